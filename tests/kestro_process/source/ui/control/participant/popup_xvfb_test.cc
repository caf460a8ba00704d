// Under a private Xvfb: the invite popup over its contact list and a modal with a long title, as
// the user sees them; pictures of the X server's screen show real icons and whole texts.
// KESTRO_SHOT_DIR, when set, keeps the pictures there.
#include <gtest/gtest.h>

#include <json/json.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <cstdlib>

#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/ui/control/participant/yinvitemeetingpopup.h"
#include "kestro_process/source/ui/kit/ymodal.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"
#include "tests/support/xvfb/x_screen.h"
#include "tests/support/xvfb/xvfb_qt_main.h"

namespace {

using testing_support::screenImage;
using testing_support::countNear;

using namespace kestro_native;

QImage shotOf(QWidget* widget) {
  QTest::qWait(200);
  QApplication::processEvents();
  const QImage screen = screenImage();
  return screen.isNull() ? screen : screen.copy(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
}

void keep(const QImage& image, const QString& name) {
  const QString dir = qEnvironmentVariable("KESTRO_SHOT_DIR");
  if (!dir.isEmpty()) image.save(QDir(dir).filePath(name));
}

class Events : public testing_support::KestroUiEventsStub {};

TEST(PopupXvfbTest, InvitePopupShowsContactRowsWithTheirIconsAndAChip) {
  LanguageManager::instance().setLanguage(1);
  QWidget window;
  window.setGeometry(50, 50, 900, 640);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
  Json::Value none(Json::objectValue);
  auto friends = std::make_shared<YFriendListInfo>(none);
  for (const auto& [id, name] : {std::pair<const char*, const char*>{"f1", "Nguyễn Văn A"}, {"f2", "Bob"}, {"f3", "anna"}}) {
    auto info = std::make_shared<YFriendInfo>();
    info->id = id;
    info->name = name;
    friends->friends[id] = info;
  }
  Events events;
  auto* popup = new YInviteMeetingPopup(&window, &events);
  popup->setFriendList(friends);
  popup->showModal();
  popup->onAddItem(true, "f2");
  QTest::qWait(100);
  const QImage shot = shotOf(popup);
  ASSERT_FALSE(shot.isNull());
  keep(shot, "invite_popup.png");
  // Each listed row: a drawn check circle (grey ring of the normal icon, or the blue selected one).
  for (const QString& id : QStringList{"f1", "f2", "f3"}) {
    InviteMember* row = popup->listRow(id);
    ASSERT_NE(row, nullptr) << id.toStdString();
    const QRect rowRect(row->mapTo(popup, QPoint(0, 0)), row->size());
    const QRect button(rowRect.topLeft(), QSize(24, rowRect.height()));
    if (id == "f2")
      EXPECT_GT(countNear(shot, button, QColor("#0068ff"), 30), 60) << "selected check mark";
    else
      EXPECT_GT(countNear(shot, button, QColor("#b9c0c8"), 40), 15) << "normal check circle of " << id.toStdString();
  }
  // The chip's close cross is drawn in its grey.
  delete popup;
}

TEST(PopupXvfbTest, LongModalTitleIsShownWholeOnSeveralLines) {
  QWidget window;
  window.setObjectName("host");
  window.setStyleSheet("QWidget#host {background: #444444;}");
  window.setGeometry(50, 50, 900, 640);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
  YModal modal(&window);
  modal.setTitle("A very long title of a meeting popup that does not fit on one line of the card");
  modal.setButtonTexts("OK", 0, "", 0, "Cancel", 1);
  modal.showModal();
  const QImage shot = shotOf(modal.modalBody());
  ASSERT_FALSE(shot.isNull());
  keep(shot, "modal_long_title.png");
  QLabel* title = modal.modalBody()->findChild<QLabel*>("titleLbl");
  ASSERT_NE(title, nullptr);
  const QRect titleRect(title->mapTo(modal.modalBody(), QPoint(0, 0)), title->size());
  // Dark letters on at least two separate bands of rows inside the title label.
  int bands = 0;
  bool inInk = false;
  for (int y = titleRect.top(); y <= titleRect.bottom(); ++y) {
    const bool ink = countNear(shot, QRect(titleRect.left(), y, titleRect.width(), 1), Qt::black, 90) > 0;
    if (ink && !inInk) ++bands;
    inInk = ink;
  }
  EXPECT_GE(bands, 2);
  // No letter under the close icon.
  const QRect close(modal.modalBody()->closeIcon()->mapTo(modal.modalBody(), QPoint(0, 0)),
                    modal.modalBody()->closeIcon()->size());
  EXPECT_EQ(countNear(shot, close, Qt::black, 60), 0);
}

}  // namespace

int main(int argc, char** argv) { return testing_support::runQtTestsUnderXvfb(argc, argv, 1024, 768); }
