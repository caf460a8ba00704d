#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/toastcorner.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/yavatar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace kestro_native {
namespace {

std::vector<ToastCorner*> visibleNotices() {
  std::vector<ToastCorner*> out;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* n = qobject_cast<ToastCorner*>(w);
    if (n && n->isVisible()) out.push_back(n);
  }
  std::sort(out.begin(), out.end(), [](ToastCorner* a, ToastCorner* b) { return a->slot() < b->slot(); });
  return out;
}

int liveNotices() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<ToastCorner*>(w)) ++n;
  return n;
}

class CornerNoticeTest : public ::testing::Test {
 protected:
  void SetUp() override { manager.setSlideMs(0); }
  void TearDown() override {
    clock.advance(20000);
    flush();
  }
  void advance(int ms) {
    clock.advance(ms);
    flush();
  }
  static void flush() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  void add(const QString& name, int flag = -1) { manager.addToast(7, name, " joins the meeting", QPixmap(), nullptr, flag); }

  ManualKitTimer clock;
  ToastCornerManager manager{&clock};
};

TEST_F(CornerNoticeTest, OneNoticeRestsInTheCornerThenLeaves) {
  add("Anna");
  auto shown = visibleNotices();
  ASSERT_EQ(shown.size(), 1u);
  ToastCorner* n = shown[0];
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect desk = screen->virtualGeometry();
  const QRect avail = screen->availableGeometry();
  EXPECT_GE(n->width(), 270);
  EXPECT_GE(n->height(), 70);
  EXPECT_EQ(n->geometry().right(), desk.right());
  EXPECT_EQ(n->geometry().bottom(), avail.bottom());
  EXPECT_EQ(n->belowRect().top(), desk.bottom() + 1);
  EXPECT_TRUE(n->windowFlags() & Qt::WindowStaysOnTopHint);
  advance(1999);
  EXPECT_EQ(visibleNotices().size(), 1u);
  advance(1);
  EXPECT_TRUE(visibleNotices().empty());
  EXPECT_EQ(liveNotices(), 0);
  EXPECT_EQ(manager.shown(), 0);
  EXPECT_TRUE(manager.slotIsFree(0));
}

TEST_F(CornerNoticeTest, FiveNoticesStackUpwards) {
  for (int i = 0; i < 5; ++i) add(QString("P%1").arg(i));
  auto shown = visibleNotices();
  ASSERT_EQ(shown.size(), 5u);
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(shown[i]->slot(), i);
    EXPECT_EQ(shown[i - 1]->y() - shown[i]->y(), shown[i]->height() + 5);
    EXPECT_EQ(shown[i]->x(), shown[0]->x());
  }
}

TEST_F(CornerNoticeTest, SixthWaitsForTheRetryAfterAFreedSlot) {
  for (int i = 0; i < 5; ++i) add(QString("P%1").arg(i));
  advance(1000);
  add("sixth");
  EXPECT_EQ(manager.waitingCount(), 1);
  advance(1000);  // the first five leave
  EXPECT_TRUE(visibleNotices().empty());
  EXPECT_EQ(manager.waitingCount(), 1);
  advance(1099);
  EXPECT_TRUE(visibleNotices().empty());
  advance(1);  // 2100 ms after it was added
  auto shown = visibleNotices();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->slot(), 0);
  EXPECT_EQ(shown[0]->nameLabel()->text(), "sixth");
}

TEST_F(CornerNoticeTest, ElevenAtOnceDropTheSixth) {
  for (int i = 1; i <= 11; ++i) add(QString("P%1").arg(i));
  EXPECT_EQ(manager.shown(), 5);
  EXPECT_EQ(manager.waitingCount(), 5);
  advance(2100);
  QStringList names;
  for (ToastCorner* n : visibleNotices()) names << n->nameLabel()->text();
  EXPECT_EQ(names, QStringList({"P7", "P8", "P9", "P10", "P11"}));
  EXPECT_EQ(manager.waitingCount(), 0);
}

TEST_F(CornerNoticeTest, FreedBottomSlotIsTakenFirst) {
  add("A");
  advance(1000);
  for (int i = 0; i < 4; ++i) add(QString("B%1").arg(i));
  advance(1500);  // "A" has left slot 0, the others stay
  EXPECT_TRUE(manager.slotIsFree(0));
  add("late");
  auto shown = visibleNotices();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0]->nameLabel()->text(), "late");
  EXPECT_EQ(shown[0]->slot(), 0);
  EXPECT_GT(shown[0]->y(), shown[1]->y());
}

TEST_F(CornerNoticeTest, LongNameIsElidedAndTextsArePlain) {
  add("<b>A very long participant display name that goes on</b>");
  auto shown = visibleNotices();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0]->nameLabel()->text().endsWith(QChar(0x2026)));
  EXPECT_EQ(shown[0]->nameLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(shown[0]->textLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(shown[0]->textLabel()->text(), " joins the meeting");
}

TEST_F(CornerNoticeTest, RaiseHandFlagAddsTheIcon) {
  add("Hand", 1);
  add("Plain", -1);
  auto shown = visibleNotices();
  ASSERT_EQ(shown.size(), 2u);
  ASSERT_NE(shown[0]->icon(), nullptr);
  EXPECT_EQ(shown[0]->icon()->size(), QSize(24, 24));
  EXPECT_EQ(shown[1]->icon(), nullptr);
  EXPECT_EQ(shown[0]->avatar()->size(), QSize(48, 48));
}

}  // namespace
}  // namespace kestro_native
