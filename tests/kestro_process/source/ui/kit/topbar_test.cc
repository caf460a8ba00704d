#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ytopbar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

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

// A busy GUI thread: every due call runs `lateMs` after its time.
class LateKitTimer : public KitTimer {
 public:
  explicit LateKitTimer(int lateMs) : late_(lateMs) {}
  int64_t nowMs() override { return now_; }
  void callAfter(int ms, QObject*, std::function<void()> fn) override {
    calls_.push_back({now_ + std::max(ms, 0), std::move(fn)});
  }
  // Runs the due calls, each late, until the clock reaches `untilMs`.
  void runUntil(int64_t untilMs) {
    while (!calls_.empty()) {
      auto next = std::min_element(calls_.begin(), calls_.end(),
                                   [](const Call& a, const Call& b) { return a.due < b.due; });
      const int64_t at = std::max(now_, next->due + late_);
      if (at > untilMs) break;
      now_ = at;
      std::function<void()> fn = std::move(next->fn);
      calls_.erase(next);
      fn();
    }
    now_ = untilMs;
  }

 private:
  struct Call {
    int64_t due;
    std::function<void()> fn;
  };
  int late_;
  int64_t now_ = 0;
  std::vector<Call> calls_;
};

TEST(YTopbarTest, ClockKeepsTimeWhenEachTickIsLate) {
  // Each tick handled 300 ms late: the next one is still due a whole second after the last one's
  // due time, so a minute of meeting shows 59 ticks, not one per 1.3 s.
  LateKitTimer clock(300);
  FakeMeetingWindow window;
  YTopbar bar(&window, &clock);
  bar.startTimer(0);
  clock.runUntil(60000);
  EXPECT_EQ(bar.clock()->text().toStdString(), "00:00:59");
  // A GUI thread blocked for longer than a second: the missed ticks are not run in a burst, and the
  // clock still shows the time passed since the start (ticks handled at 3.5 s, 6.5 s and 9.5 s).
  LateKitTimer stalled(2500);
  YTopbar other(&window, &stalled);
  other.startTimer(100);
  stalled.runUntil(10000);
  EXPECT_EQ(other.clock()->text().toStdString(), "00:01:49");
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
