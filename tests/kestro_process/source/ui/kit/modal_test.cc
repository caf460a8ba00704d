#include "kestro_process/source/ui/kit/ymodal.h"
#include "orlix_call_process/source/ui/control/ypushbutton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>

namespace kestro_native {
namespace {

bool pressEscape(QWidget* target) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  return press.isAccepted();
}

class ModalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(900, 700);
    window.show();
  }
  QWidget window;
};

TEST_F(ModalTest, EscapeGoesOnlyToTheVisibleModalOnTop) {
  auto* first = new YModal(&window);
  first->showModal();
  auto* second = new YModal(&window);  // constructed later, hidden
  QSignalSpy firstClose(first, &YModal::onClose);
  QSignalSpy secondClose(second, &YModal::onClose);

  pressEscape(&window);
  EXPECT_EQ(firstClose.count(), 1);
  EXPECT_EQ(secondClose.count(), 0);
  EXPECT_FALSE(first->isVisible());

  first->showModal();
  second->showModal();
  pressEscape(&window);
  EXPECT_EQ(secondClose.count(), 1);
  EXPECT_EQ(firstClose.count(), 1);
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(second->isVisible());

  pressEscape(&window);
  EXPECT_EQ(firstClose.count(), 2);
  EXPECT_EQ(secondClose.count(), 1);
  EXPECT_FALSE(first->isVisible());

  // Nothing shown: Escape reaches nobody.
  pressEscape(&window);
  EXPECT_EQ(firstClose.count(), 2);
  EXPECT_EQ(secondClose.count(), 1);
  delete first;
  delete second;
}

TEST_F(ModalTest, ShownModalCoversTheWindowAndFollowsItsSize) {
  YModal modal(&window);
  auto* content = new QLabel("content");
  content->setFixedHeight(100);
  modal.setBodyWidget(content);
  modal.showModal();
  EXPECT_EQ(modal.size(), window.size());
  window.resize(1200, 800);
  QCoreApplication::processEvents();
  EXPECT_EQ(modal.size(), QSize(1200, 800));
  QCoreApplication::processEvents();
  EXPECT_EQ(modal.contentArea()->width(), 440);
  EXPECT_NEAR(modal.contentArea()->geometry().center().x(), 600, 1);
  EXPECT_NEAR(modal.contentArea()->geometry().center().y(), 400, 1);
  modal.hideModal();
  EXPECT_FALSE(modal.isVisible());
}

TEST_F(ModalTest, BodyWithoutTitleHasNoTitleBar) {
  YModal modal(&window);
  EXPECT_EQ(modal.modalBody()->titleBarFrame()->height(), 0);
  modal.setTitle("Leave meeting");
  EXPECT_GT(modal.modalBody()->titleBarFrame()->maximumHeight(), 0);
}

TEST_F(ModalTest, ButtonsStateAndRemoval) {
  YModal modal(&window);
  modal.setTexts("OK", "Cancel", "More");
  YModalBody* body = modal.modalBody();
  ASSERT_NE(body->primary(), nullptr);
  ASSERT_NE(body->secondary(), nullptr);
  ASSERT_NE(body->extra(), nullptr);
  EXPECT_EQ(body->primary()->type(), 0);
  EXPECT_EQ(body->secondary()->type(), 1);
  EXPECT_EQ(body->extra()->type(), 3);
  const int areaHeight = body->buttonAreaFrame()->height();
  EXPECT_EQ(body->buttonAreaFrame()->maximumHeight(), 80);

  modal.setButtonState(false, 7);
  EXPECT_FALSE(body->primary()->isEnabled());
  EXPECT_FALSE(body->secondary()->isEnabled());
  EXPECT_FALSE(body->extra()->isEnabled());
  modal.setButtonState(true, 1);
  EXPECT_TRUE(body->primary()->isEnabled());
  EXPECT_FALSE(body->secondary()->isEnabled());

  QSignalSpy primary(&modal, &YModal::onPrimaryClick);
  body->primary()->click();
  EXPECT_EQ(primary.count(), 1);

  modal.setTexts(QString(), QString(), QString());
  EXPECT_EQ(body->primary(), nullptr);
  EXPECT_EQ(body->secondary(), nullptr);
  EXPECT_EQ(body->extra(), nullptr);
  EXPECT_EQ(body->buttonAreaFrame()->height(), areaHeight);
}

TEST_F(ModalTest, PressOnDimmedLayerClosesAndCardPressDoesNot) {
  YModal modal(&window);
  modal.setBodyWidget(new QLabel("x"));
  modal.showModal();
  QSignalSpy closed(&modal, &YModal::onClose);
  QMouseEvent cardPress(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(modal.modalBody(), &cardPress);
  EXPECT_EQ(closed.count(), 0);
  QMouseEvent layerPress(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&modal, &layerPress);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(modal.isVisible());
}

}  // namespace
}  // namespace kestro_native

namespace kestro_native {
namespace {

TEST_F(ModalTest, LongTitleWrapsBesideTheCloseIconAndKeepsEveryWord) {
  YModal modal(&window);
  modal.setTitle("Short");
  modal.showModal();
  QCoreApplication::processEvents();
  QLabel* title = modal.modalBody()->findChild<QLabel*>("titleLbl");
  ASSERT_NE(title, nullptr);
  const int oneLine = title->height();
  const QString longTitle =
      "Invite participants to join meeting with a much longer title than the card is wide, in several words";
  modal.setTitle(longTitle);
  modal.adjustBodySize();
  QCoreApplication::processEvents();
  EXPECT_EQ(modal.modalBody()->width(), 440);
  EXPECT_GE(title->height(), 2 * oneLine - 4);  // two lines or more
  EXPECT_GE(title->height(), title->heightForWidth(title->width()));  // every line fits
  EXPECT_EQ(title->text(), longTitle);                                 // nothing elided
  const QRect close = modal.modalBody()->closeIcon()->geometry();
  EXPECT_LE(title->geometry().right(), close.left());
  EXPECT_LE(title->mapTo(modal.modalBody(), QPoint(title->width(), 0)).x(), 440);
  modal.setTitle("Short");  // back to one line
  EXPECT_EQ(title->maximumHeight(), oneLine);
}

}  // namespace
}  // namespace kestro_native
