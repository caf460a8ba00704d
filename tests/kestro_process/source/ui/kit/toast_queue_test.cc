/*
 * Drives YToastManager and Toast on a manual clock to pin down when a request is shown, replaces
 * the current toast or waits. A toast lasts 3000 ms; a request replaces it from 300 ms after its
 * start until 300 ms before its end, and outside that span it waits for the end. When the time is
 * up the newest waiting toast is shown and the rest are dropped. Toasts are children of the window
 * set on the manager, so the tests count them there to see that finished ones are deleted.
 */
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ytoast.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace kestro_native {
namespace {

class ToastQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resize(800, 600);
    window.show();
    manager.setParentWidget(&window);
  }
  // Toasts delete themselves through deleteLater, which takes effect when deferred deletes are
  // delivered. Without this step a finished toast would still be found among the window's
  // children.
  void advance(int ms) {
    clock.advance(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Gives an empty string when there is no toast or it is hidden, so one comparison covers both
  // text and visibility.
  QString shownText() const {
    Toast* t = manager.currentToast();
    return t && t->isVisible() ? t->text() : QString();
  }
  int visibleToasts() const {
    int n = 0;
    for (Toast* t : window.findChildren<Toast*>())
      if (t->isVisible()) ++n;
    return n;
  }

  // Destruction runs in reverse order: the manager goes first, then the window with its toasts,
  // and last the clock they use.
  ManualKitTimer clock;
  QWidget window;
  YToastManager manager{&clock};
};

TEST_F(ToastQueueTest, EmptyTextChangesNothing) {
  manager.showToast(QString(), 0);
  EXPECT_EQ(manager.waitingCount(), 0);
  EXPECT_EQ(manager.currentToast(), nullptr);
  EXPECT_FALSE(manager.timerRunning());
  EXPECT_TRUE(window.findChildren<Toast*>().isEmpty());
}

TEST_F(ToastQueueTest, IdleRequestShowsAtOnceForThreeSeconds) {
  manager.showToast("first", 0);
  EXPECT_EQ(shownText(), "first");
  advance(2999);
  EXPECT_EQ(shownText(), "first");
  // This is millisecond 3000: the toast is still up at 2999 and gone here.
  advance(1);
  EXPECT_EQ(visibleToasts(), 0);
  EXPECT_FALSE(manager.timerRunning());
  EXPECT_TRUE(window.findChildren<Toast*>().isEmpty());  // deleted once hidden
}

TEST_F(ToastQueueTest, RequestAfterOneSecondReplacesAndStaysFullTime) {
  manager.showToast("first", 0);
  advance(1000);
  manager.showToast("second", 0);
  EXPECT_EQ(shownText(), "second");
  EXPECT_EQ(visibleToasts(), 1);
  // The second toast gets its own 3000 ms, not the 2000 ms the first had left.
  advance(2999);
  EXPECT_EQ(shownText(), "second");
  advance(1);
  EXPECT_EQ(visibleToasts(), 0);
}

TEST_F(ToastQueueTest, RequestInFirst300MsWaitsForTheEnd) {
  manager.showToast("first", 0);
  advance(100);
  manager.showToast("second", 0);
  EXPECT_EQ(shownText(), "first");
  EXPECT_EQ(manager.waitingCount(), 1);
  // 100 + 2899 = 2999 ms, one short of the first toast's end.
  advance(2899);
  EXPECT_EQ(shownText(), "first");
  advance(1);
  EXPECT_EQ(shownText(), "second");
  EXPECT_EQ(visibleToasts(), 1);
  advance(3000);
  EXPECT_EQ(visibleToasts(), 0);
}

TEST_F(ToastQueueTest, RequestInLast300MsWaitsTheRemainingTime) {
  manager.showToast("first", 0);
  advance(2800);
  manager.showToast("second", 0);
  EXPECT_EQ(shownText(), "first");
  // At 2800 ms the first toast has 200 ms left, so the second appears after 199 + 1 ms more.
  advance(199);
  EXPECT_EQ(shownText(), "first");
  advance(1);
  EXPECT_EQ(shownText(), "second");
}

TEST_F(ToastQueueTest, ReplacementWindowEdgesAreIncluded) {
  manager.showToast("first", 0);
  advance(300);  // 2700 ms left: replaced
  manager.showToast("second", 0);
  EXPECT_EQ(shownText(), "second");
  advance(2700);  // 300 ms left: replaced
  manager.showToast("third", 0);
  EXPECT_EQ(shownText(), "third");
}

TEST_F(ToastQueueTest, OnlyTheNewestWaitingToastIsShown) {
  manager.showToast("first", 0);
  advance(50);
  manager.showToast("second", 0);
  advance(50);
  manager.showToast("third", 0);
  advance(50);
  manager.showToast("fourth", 0);
  EXPECT_EQ(manager.waitingCount(), 3);
  // The three steps of 50 ms plus 2850 ms complete the first toast's 3000 ms. "second" and "third"
  // are then discarded unseen.
  advance(2850);
  EXPECT_EQ(shownText(), "fourth");
  EXPECT_EQ(manager.waitingCount(), 0);
  EXPECT_EQ(window.findChildren<Toast*>().size(), 1);
}

TEST_F(ToastQueueTest, KindsDropWaitingToastsOfTheirKind) {
  manager.showToast("current", 0);
  advance(100);
  manager.showToast("mic 1", 2);
  manager.showToast("mic 2", 2);
  EXPECT_EQ(manager.waitingCount(), 1);
  // Kinds 1 and 2 are kept apart: a camera request leaves "mic 2" waiting, and a second camera
  // request replaces only the first.
  manager.showToast("camera", 1);
  EXPECT_EQ(manager.waitingCount(), 2);
  manager.showToast("camera 2", 1);
  EXPECT_EQ(manager.waitingCount(), 2);
  // Kind 3 clears waiting toasts of the other kinds as well, which leaves itself alone in the
  // queue.
  manager.showToast("all", 3);
  EXPECT_EQ(manager.waitingCount(), 1);
  advance(2900);
  EXPECT_EQ(shownText(), "all");
}

TEST_F(ToastQueueTest, CameraNoticeNewestWins) {
  manager.showToast("current", 0);
  advance(100);
  manager.showToast("mic 1", 2);
  manager.showToast("mic 2", 2);
  manager.showToast("camera", 1);
  advance(2900);
  EXPECT_EQ(shownText(), "camera");
  EXPECT_EQ(window.findChildren<Toast*>().size(), 1);
}

TEST_F(ToastQueueTest, ToastTextIsPlain) {
  manager.showToast("<b>Mallory</b> joined", 0);
  ASSERT_NE(manager.currentToast(), nullptr);
  EXPECT_EQ(manager.currentToast()->textFormat(), Qt::PlainText);
}

// Toasts waiting behind one in its first 300 ms go with the window they belong to; the queue
// then shows the next request as usual.
TEST_F(ToastQueueTest, ToastsWaitingWhenTheirWindowGoesAreForgotten) {
  auto* other = new QWidget();
  other->resize(600, 400);
  other->show();
  manager.setParentWidget(other);
  manager.showToast("first", 0);
  advance(100);
  manager.showToast("waits", 0);
  manager.showToast("waits too", 0);
  ASSERT_EQ(manager.waitingCount(), 2);
  // The manager still has this window as its parent, so it has to drop the current toast and the
  // waiting ones by itself.
  delete other;  // the window goes with its toasts
  EXPECT_EQ(manager.waitingCount(), 0);
  EXPECT_EQ(manager.currentToast(), nullptr);
  manager.setParentWidget(&window);
  advance(2900);  // the first toast's time ends: nothing is left to show
  EXPECT_EQ(visibleToasts(), 0);
  EXPECT_FALSE(manager.timerRunning());
  manager.showToast("later", 0);
  EXPECT_EQ(shownText(), "later");
}

// A toast closes once, shown or never shown, through either call; built to, it deletes itself.
TEST(ToastTest, AToastNeverShownClosesAndDeletesItself) {
  QWidget parent;
  parent.resize(400, 300);
  for (bool viaSlot : {false, true}) {
    SCOPED_TRACE(viaSlot);
    ManualKitTimer clock;
    QPointer<Toast> toast = new Toast(&parent, "never shown", 3000, true, 0, &clock);
    int closes = 0;
    QObject::connect(toast.data(), &QObject::destroyed, [&closes] { ++closes; });
    // Calling by name needs onHideSlot to be known to the meta-object; invokeMethod returns false
    // if it is not.
    if (viaSlot)
      EXPECT_TRUE(QMetaObject::invokeMethod(toast.data(), "onHideSlot"));
    else
      toast->hideAndDelete();
    // The deletion is deferred, so the QPointer is checked after this delivery. Counting destroyed
    // as well proves that closing happened once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(toast.isNull());
    EXPECT_EQ(closes, 1);
  }
  // This toast lives on the stack and is built not to delete itself, so closing must only hide it.
  Toast kept(&parent, "kept", -1, false, 0);
  kept.showToast();
  EXPECT_TRUE(QMetaObject::invokeMethod(&kept, "onHideSlot"));
  EXPECT_FALSE(kept.isShown());
  EXPECT_TRUE(kept.isHidden());
  kept.showToast();  // shown again, it can be closed again
  EXPECT_TRUE(kept.isShown());
  kept.hideAndDelete();
  EXPECT_FALSE(kept.isShown());
}

TEST(ToastTest, CentredOnParentAndFollowsResize) {
  ManualKitTimer clock;
  QWidget parent;
  parent.resize(400, 300);
  parent.show();
  Toast toast(&parent, "hello", 3000, false, 0, &clock);
  toast.showToast();
  EXPECT_EQ(toast.geometry().center().x(), parent.rect().center().x());
  parent.resize(1000, 700);
  QCoreApplication::sendPostedEvents();
  // QRect::center() rounds down, so a width of 1000 gives 499; the tolerance of 1 allows for that.
  EXPECT_NEAR(toast.geometry().center().x(), 500, 1);
  EXPECT_NEAR(toast.geometry().center().y(), 350, 1);
  clock.advance(3000);
  EXPECT_FALSE(toast.isVisible());
  EXPECT_FALSE(toast.isShown());
}

}  // namespace
}  // namespace kestro_native
