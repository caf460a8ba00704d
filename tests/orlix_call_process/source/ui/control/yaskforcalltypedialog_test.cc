/*
 * Checks a call prompt dialog from the outside: its texts and picture for several content ids in
 * two languages, a language switch on open dialogs, the results of its buttons and the look of its
 * frameless card. The tests read the widgets through the dialog's accessors or by object name and
 * compare them with literal strings. The language is shared state in LocalizedTextTable, so a test
 * sets it before it builds a dialog, and the fixture puts English back afterwards.
 */
#include <gtest/gtest.h>

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "orlix_call_process/source/ui/control/yaskforcalltypedialog.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

namespace {

using rora_call::LocalizedTextTable;
using rora_call::YAskForCallTypeDialog;

class AskForCallTypeDialogTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so a test that stops halfway in Vietnamese does not pass that
  // language on to the next one.
  void TearDown() override { LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish); }
};

QSize pictureSize(const YAskForCallTypeDialog& dialog) {
  const QPixmap picture = dialog.imageLabel()->pixmap(Qt::ReturnByValue);
  // A null pixmap reports 0 x 0, while QSize() is the invalid -1 x -1. Mapping null to QSize()
  // gives "no picture" one distinct value to compare with.
  return picture.isNull() ? QSize() : picture.size();
}

TEST_F(AskForCallTypeDialogTest, ContentChoosesTitlePictureAndCancelText) {
  struct Case {
    // The language goes straight to setLanguage(): rows with 1 expect English, rows with 0
    // Vietnamese.
    int content, accept, language;
    const char* title;  // also the window title, or nullptr for none
    const char* message;
    const char* cancel;
    const char* acceptText;
    int picture;  // 0: none
  } cases[] = {
      {174, 163, 1, "Unable to make call", "We cannot detect your microphone", "Call later", "See instructions", 40},
      {175, 163, 1, "Unable to make call", "We cannot detect your speakers", "Call later", "See instructions", 40},
      {164, 166, 1, "Unable to make video call", "We cannot detect your camera", "Cancel", "Switch to audio call",
       40},
      {165, 167, 1, nullptr, "Great, camera is connected\nStart video call now!", "Cancel", "Start video call", 36},
      {165, 167, 0, nullptr, "Tuyệt, camera đã kết nối\nBắt đầu gọi video ngay!", "Hủy", "Bắt đầu gọi video", 36},
      {174, 163, 0, "Không thể thực hiện cuộc gọi", "Không tìm thấy micro của bạn", "Gọi sau", "Xem hướng dẫn", 40},
      {118, 111, 1, nullptr, "Device problem", "Cancel", "OK", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.content << " language " << c.language);
    LocalizedTextTable::setLanguage(c.language);
    YAskForCallTypeDialog dialog(c.content, c.accept, nullptr);
    // Rows without a title of their own fall back to this form title in the heading, while the
    // window title stays empty. Content 165 in English shows "Notification" but has windowTitle()
    // "".
    const QString formTitle = c.language == 1 ? "Notification" : QString::fromUtf8("Thông báo");
    EXPECT_EQ(dialog.titleLabel()->text(), c.title ? QString::fromUtf8(c.title) : formTitle);
    EXPECT_EQ(dialog.windowTitle(), c.title ? QString::fromUtf8(c.title) : QString());
    EXPECT_EQ(dialog.contentLabel()->text(), QString::fromUtf8(c.message));
    EXPECT_EQ(dialog.cancelButton()->text(), QString::fromUtf8(c.cancel));
    EXPECT_EQ(dialog.acceptButton()->text(), QString::fromUtf8(c.acceptText));
    EXPECT_EQ(pictureSize(dialog), c.picture ? QSize(c.picture, c.picture) : QSize());
  }
}

TEST_F(AskForCallTypeDialogTest, LanguageSwitchChangesEveryTextAndKeepsThePicture) {
  // Both dialogs must be built in Vietnamese, otherwise the English texts checked below would
  // prove nothing about the switch.
  LocalizedTextTable::setLanguage(LocalizedTextTable::kVietnamese);
  YAskForCallTypeDialog microphone(174, 163, nullptr);
  YAskForCallTypeDialog found(165, 167, nullptr);
  EXPECT_EQ(found.titleLabel()->text(), QString::fromUtf8("Thông báo"));
  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
  // The test tells each dialog by hand after the table has changed, because updateLanguage() reads
  // the new language.
  microphone.updateLanguage();
  found.updateLanguage();
  EXPECT_EQ(microphone.titleLabel()->text(), "Unable to make call");
  EXPECT_EQ(microphone.windowTitle(), "Unable to make call");
  EXPECT_EQ(microphone.contentLabel()->text(), "We cannot detect your microphone");
  EXPECT_EQ(microphone.cancelButton()->text(), "Call later");
  EXPECT_EQ(microphone.acceptButton()->text(), "See instructions");
  EXPECT_EQ(pictureSize(microphone), QSize(40, 40));
  EXPECT_EQ(found.titleLabel()->text(), "Notification");
  EXPECT_EQ(found.cancelButton()->text(), "Cancel");
  EXPECT_EQ(pictureSize(found), QSize(36, 36));
}

TEST_F(AskForCallTypeDialogTest, ButtonsGiveTheStandardResults) {
  struct Case {
    const char* button;
    // Serves as the dialog result and also as the expected number of accepted() signals, with 1 -
    // result for rejected(). For btnExit that is result 0, no accepted() and one rejected().
    int result;
  } cases[] = {{"btnAccept", 1}, {"btnCancel", 0}, {"btnExit", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    // On the heap behind a QPointer, which turns null if the dialog deletes itself; that is how
    // the ownership check below can notice it.
    QPointer<YAskForCallTypeDialog> dialog = new YAskForCallTypeDialog(164, 166, nullptr);
    dialog->show();
    QSignalSpy accepted(dialog.data(), &QDialog::accepted);
    QSignalSpy rejected(dialog.data(), &QDialog::rejected);
    auto* button = dialog->findChild<QPushButton*>(c.button);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), c.result);
    EXPECT_EQ(accepted.size(), c.result);
    EXPECT_EQ(rejected.size(), 1 - c.result);
    EXPECT_FALSE(dialog->isVisible());
    // Forces through a pending deleteLater(), such as one from a delete-on-close attribute, which
    // would otherwise wait for an event loop and go unnoticed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(dialog.isNull());  // the owner deletes it
    delete dialog.data();
  }
}

TEST_F(AskForCallTypeDialogTest, FramelessCardWithRoundedCornersAndASoftShadow) {
  YAskForCallTypeDialog dialog(174, 163, nullptr);
  dialog.show();
  EXPECT_TRUE(dialog.isWindow());
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowTitleHint);
  EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
  auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(dialog.graphicsEffect());
  // The cast gives null for no effect or for one of another kind, so the test has to stop here
  // before it uses the pointer.
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->blurRadius(), 10);
  EXPECT_EQ(shadow->offset(), QPointF(0, 0));
  auto* card = dialog.findChild<QWidget*>("mainWidget");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->styleSheet(), "#mainWidget{background-color:#ffffff;border-radius:8px;}");
  EXPECT_GE(card->width(), 448);
  EXPECT_TRUE(dialog.contentLabel()->wordWrap());
  EXPECT_TRUE(dialog.contentLabel()->openExternalLinks());

  // The card is painted white inside its rounded corners; outside them the window stays see-through.
  const QImage image = dialog.grab().toImage();
  // The position is relative to the card's parent, so it works as an image coordinate as long as
  // the card sits directly in the dialog and one unit is one pixel.
  const QPoint corner = card->pos();
  EXPECT_EQ(image.pixelColor(corner + QPoint(card->width() / 2, 1)), QColor(Qt::white));
  // The corner pixel may carry some shadow, so it is only required to be not fully opaque. The
  // window's own corner, farther out, must be fully clear.
  EXPECT_LT(image.pixelColor(corner).alpha(), 255);
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

}  // namespace
