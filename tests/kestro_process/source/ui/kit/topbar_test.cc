#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ytopbar.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>

namespace kestro_native {

// Stands in for the meeting window's slots.
class FakeMeetingWindow : public QWidget {
  Q_OBJECT
 public:
  int info = 0, grid = 0, speaker = 0;
 public slots:
  void showInfoMeeting() { ++info; }
  void changeToGridView() { ++grid; }
  void changeToSpeakerView() { ++speaker; }
};

namespace {

void clickBar(QWidget* w) {
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
  QCoreApplication::sendEvent(w, &release);
}

TEST(YTopbarTest, ClockTicksFromTheGivenSeconds) {
  ManualKitTimer clock;
  FakeMeetingWindow window;
  YTopbar bar(&window, &clock);
  bar.startTimer(3599);
  EXPECT_EQ(bar.clock()->text(), "00:00:00");
  clock.advance(1000);
  EXPECT_EQ(bar.clock()->text(), "01:00:00");
  clock.advance(61000);
  EXPECT_EQ(bar.clock()->text(), "01:01:01");
  bar.stopTimer();
  EXPECT_EQ(bar.clock()->text(), "00:00:00");
  clock.advance(5000);
  EXPECT_EQ(bar.clock()->text(), "00:00:00");
  bar.startTimer(10);
  bar.startTimer(20);  // a restart does not double the ticks
  clock.advance(1000);
  EXPECT_EQ(bar.clock()->text(), "00:00:21");
  EXPECT_EQ(YTopbar::clockText(86400 + 5), "00:00:05");
}

TEST(YTopbarTest, ViewSwitchFollowsGridViewAndReachesTheWindow) {
  FakeMeetingWindow window;
  YTopbar bar(&window);
  QSignalSpy toGrid(&bar, &YTopbar::changeToGridView);
  clickBar(bar.viewSwitch());
  clickBar(bar.viewSwitch());  // the window has not answered: same signal again
  EXPECT_EQ(toGrid.count(), 2);
  EXPECT_EQ(window.grid, 2);
  bar.setGridView(true);
  clickBar(bar.viewSwitch());
  EXPECT_EQ(window.speaker, 1);
  EXPECT_EQ(bar.viewSwitch()->toolTipId(), 31);
  bar.setGridView(false);
  EXPECT_EQ(bar.viewSwitch()->toolTipId(), 30);
  clickBar(bar.info());
  EXPECT_EQ(window.info, 1);
}

TEST(YTopbarTest, LongNameElidedKeeping100Pixels) {
  FakeMeetingWindow window;
  window.resize(1000, 100);
  window.show();
  YTopbar bar(&window);
  bar.resize(300, 60);
  bar.show();
  bar.setRoomName("A weekly planning meeting with a rather long title for everyone");
  EXPECT_EQ(bar.room()->width(), 200);
  EXPECT_TRUE(bar.room()->text().endsWith(QChar(0x2026)));
  bar.resize(1000, 60);
  QCoreApplication::processEvents();
  EXPECT_EQ(bar.room()->text(), "A weekly planning meeting with a rather long title for everyone");
  bar.setLocked(true);
  EXPECT_TRUE(bar.lock()->isVisibleTo(&bar));
  bar.setLocked(false);
  EXPECT_FALSE(bar.lock()->isVisibleTo(&bar));
}

}  // namespace
}  // namespace kestro_native

#include "topbar_test.moc"
