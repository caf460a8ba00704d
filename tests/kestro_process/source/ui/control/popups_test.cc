#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>

#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/yinfomeeting.h"
#include "kestro_process/source/ui/control/ymoresetting.h"
#include "kestro_process/source/ui/kit/yraisehand.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ymodal.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "tests/kestro_process/source/ui/qt_app.h"

namespace kestro_native {
namespace {

struct AppFirst {
  AppFirst() {
    testing_support::ensureOffscreenApp();
    LanguageManager::instance().setLanguage(1);
  }
};

QString text(int id) { return LanguageManager::instance().getText(id); }

class InfoPopupTest : public ::testing::Test, private AppFirst {
 protected:
  QWidget window;
  ManualKitTimer clock;
  YToastManager toasts{&clock};
};

TEST_F(InfoPopupTest, JoinNoticeByFlags) {
  const struct {
    bool mic, cam;
    int notice;
    int icons;
  } rows[] = {{false, false, 0, 0}, {true, false, 119, 1}, {false, true, 120, 1}, {true, true, 121, 2}};
  auto room = std::make_shared<YRoomInfo>();
  room->name = "<i>Topic</i>";
  for (const auto& r : rows) {
    auto* popup = new YInfoJoinMeeting(room, r.mic, r.cam, &window);
    EXPECT_EQ(popup->notice()->isHidden(), r.notice == 0);
    if (r.notice) {
      EXPECT_EQ(popup->notice()->text(), text(r.notice));
    }
    EXPECT_EQ(popup->findChildren<YSvgButton*>().size(), static_cast<size_t>(r.icons));
    EXPECT_EQ(popup->topic()->textFormat(), Qt::PlainText);
    delete popup;
  }
}

TEST_F(InfoPopupTest, ShortUrlGroupedIdAndCopy) {
  const QString url35 = "https://meet.example.com/j/abcdefgh";
  ASSERT_EQ(url35.size(), 35);
  EXPECT_EQ(YInfoMeetingPopup::shortUrl(url35, 0), url35);
  EXPECT_EQ(YInfoMeetingPopup::shortUrl(url35, 1), url35.left(28) + "..." + url35.right(4));
  const QString url36 = url35 + "x";
  EXPECT_EQ(YInfoMeetingPopup::shortUrl(url36, 0), url36.left(31) + "..." + url36.right(4));
  window.resize(800, 600);
  window.show();
  toasts.setParentWidget(&window);
  auto* popup = new YInfoMeetingPopup(&window, false);
  popup->setToastManager(&toasts);
  popup->setMeetingId("123456789");
  EXPECT_EQ(popup->idLabel()->fullText(), "1234-5678-9");
  QGuiApplication::clipboard()->setText("before");
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(popup->copyUrl(), &release);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");  // no URL: nothing copied
  EXPECT_EQ(toasts.currentToast(), nullptr);
  popup->setMeetingUrl(url36);
  QApplication::sendEvent(popup->copyUrl(), &release);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), url36);
  ASSERT_NE(toasts.currentToast(), nullptr);
  EXPECT_EQ(toasts.currentToast()->text(), text(110));
  QSignalSpy copies(SignalSender::instance(), &SignalSender::actionCopyInfoRoomMeeting);
  QPointer<YInfoMeetingPopup> alive(popup);
  emit popup->onSecondaryClick();
  EXPECT_EQ(copies.count(), 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(alive);  // deleted after closing
}

}  // namespace
}  // namespace kestro_native

namespace kestro_native {
namespace {

class HostMenuTest : public ::testing::Test, private AppFirst {
 protected:
  QWidget window;
};

TEST_F(HostMenuTest, LanguageSetsWidthAndRelabelsEveryRowWithTheLockState) {
  LanguageManager::instance().setLanguage(0);
  YMoreSetting menu(true, 1, &window);
  EXPECT_EQ(menu.width(), 300);
  menu.setMeetingLocked(true);
  LanguageManager::instance().setLanguage(1);
  emit SignalSender::instance()->actionChangeLanguage();
  EXPECT_EQ(menu.width(), 270);
  EXPECT_EQ(menu.row(6)->textLabel()->text(), text(63));  // "Unlock meeting"
  EXPECT_EQ(menu.row(11)->textLabel()->text(), text(68));
  EXPECT_EQ(static_cast<QLabel*>(menu.item(23))->text(), text(61));
  // A text wider than the row is elided, whole in the tooltip.
  const QString shown = menu.row(10)->textLabel()->text();
  EXPECT_TRUE(shown == text(160) || (shown.endsWith(QChar(0x2026)) && !menu.row(10)->toolTip().isEmpty()));
}

TEST_F(HostMenuTest, LockEntriesToggleAndReportThroughTheHub) {
  YMoreSetting menu(true, 0, &window);
  QSignalSpy locks(SignalSender::instance(), &SignalSender::actionLockMeeting);
  QSignalSpy shareLocks(SignalSender::instance(), &SignalSender::actionLockAllShareScreen);
  emit menu.row(6)->mouseClicked();
  emit menu.row(6)->mouseClicked();
  emit menu.row(10)->mouseClicked();
  ASSERT_EQ(locks.count(), 2);
  EXPECT_TRUE(locks.at(0).at(0).toBool());
  EXPECT_FALSE(locks.at(1).at(0).toBool());
  EXPECT_EQ(shareLocks.count(), 1);
  EXPECT_EQ(menu.row(6)->textLabel()->text(), text(62));
  EXPECT_EQ(menu.row(14), nullptr);  // user mode 0: no transcript or note entries
  EXPECT_EQ(menu.row(18), nullptr);
  emit SignalSender::instance()->actionEndMeeting();  // the meeting ends: unlocked
  emit menu.row(6)->mouseClicked();
  EXPECT_TRUE(locks.at(2).at(0).toBool());
}

}  // namespace
}  // namespace kestro_native
