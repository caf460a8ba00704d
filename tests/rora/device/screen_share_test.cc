/*
 * Drives the desktop and window capturers against a synthetic display and checks what two
 * recorders receive. The sink gets converted video frames; the callback gets lists, raw desktop
 * frames and loss reports. Mode 0 hands out listings with thumbnails, mode 1 captures one chosen
 * target. A selection, or initialize for windows, comes before start, which runs a worker; tests
 * then wait on the recorded counts, or run one step themselves through captureStep or
 * onCaptureCompleted. The display is shared with the capturers, so a change made by a test shows
 * up in a later pass.
 */
#include <gtest/gtest.h>

#include "platform/capture/synthetic_display.h"
#include "rora/device/desktop_capturer.h"
#include "rora/device/window_capturer.h"
#include "rora/ycommon/clock.h"
#include "tests/support/capture/frame_sinks.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

using capture::SyntheticDisplay;
using testing_support::LogCapture;
using testing_support::pixelAt;
using testing_support::RecordingDesktopCallback;
using testing_support::RecordingFrameSink;
using testing_support::waitUntil;
using webrtc::DesktopRect;
using webrtc::DesktopSize;

class ScreenShareTest : public ::testing::Test {
 protected:
  // Screens and windows share one desktop coordinate space: the left screen spans x 0 to 63 and
  // the right one x 64 to 95. "Editor" and "Player" lie on the left, "Secret" on the right. Tests
  // probe fixed pixels, so moving a window or changing a colour here changes their expected
  // values.
  ScreenShareTest() : display_(std::make_shared<SyntheticDisplay>()) {
    display_->setScreens({{0, "left", DesktopRect::MakeXYWH(0, 0, 64, 48), true},
                          {1, "right", DesktopRect::MakeXYWH(64, 0, 32, 48), false}},
                         0xff0000ff);
    display_->setWindows({{{101, "Editor", DesktopRect::MakeXYWH(4, 4, 32, 16), 77}, 0xffff0000, icon(8)},
                          {{102, "Secret", DesktopRect::MakeXYWH(70, 4, 16, 16)}, 0xff00ff00, {}},
                          {{103, "Player", DesktopRect::MakeXYWH(40, 30, 20, 10)}, 0xffffffff, {}}});
  }
  static capture::Image icon(int size) {
    capture::Image i;
    i.width = i.height = size;
    i.pixels.assign(static_cast<size_t>(size) * size, 0xff123456);
    return i;
  }
  // The factory captures the shared pointer, not the fixture, so the display lives as long as a
  // copy of the factory does. Each call builds new options, with a detector of their own when
  // asked for.
  ROraDesktopCapturer::OptionsFactory options() {
    auto display = display_;
    return [display](bool detector) {
      webrtc::DesktopCaptureOptions o;
      o.set_display(display);
      if (detector) o.set_full_screen_window_detector(std::make_shared<webrtc::FullScreenWindowDetector>());
      return o;
    };
  }
  // Declared in the fixture like the two recorders, so they outlive a capturer that is local to a
  // test body.
  std::shared_ptr<SyntheticDisplay> display_;
  RecordingFrameSink sink_;
  RecordingDesktopCallback callback_;
};

TEST_F(ScreenShareTest, ScreenListingPassesHandOutThumbnails) {
  ROraDesktopCapturer capturer(&sink_, &callback_, true, options());
  EXPECT_FALSE(capturer.start());  // before selectScreen
  EXPECT_FALSE(capturer.workerRunning());
  ASSERT_TRUE(capturer.selectScreen({"", true, 0}));
  EXPECT_EQ(capturer.mode(), 0);
  ASSERT_TRUE(capturer.start());
  ASSERT_TRUE(waitUntil([&] { return callback_.screenListCount() >= 1; }));
  auto list = callback_.screenLists[0];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].title, "left");
  EXPECT_EQ(list[0].isScreen, 1);
  ASSERT_TRUE(list[1].thumbnail);
  // The thumbnail keeps the screen's 32x48 size here, so its pixel (8, 8) is desktop pixel (72,
  // 8), inside "Secret", which covers x 70 to 85 and y 4 to 19.
  EXPECT_TRUE(list[1].thumbnail->size().equals(DesktopSize(32, 48)));
  EXPECT_EQ(pixelAt(*list[1].thumbnail, 8, 8), 0xff00ff00u);  // "Secret" lies on the right screen
  // A screen that can no longer be captured loses its thumbnail in the worker's next pass.
  display_->setScreens({{0, "left", DesktopRect::MakeXYWH(0, 0, 64, 48), true},
                        {1, "right", DesktopRect::MakeXYWH(64, 0, 0, 0), false}});
  // Counted after the change. A pass already under way may still add one list with the old
  // screens, so the wait asks for two more: with 3 lists now, the fifth is the first sure to have
  // begun after the change.
  const size_t passes = callback_.screenListCount();
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard<std::mutex> lock(callback_.mutex);
    return callback_.screenLists.size() > passes + 1;
  }));
  {
    std::lock_guard<std::mutex> lock(callback_.mutex);
    list = callback_.screenLists.back();
  }
  ASSERT_EQ(list.size(), 2u);
  EXPECT_TRUE(list[0].thumbnail);
  EXPECT_FALSE(list[1].thumbnail);
  // A screen unplugged between passes leaves the map.
  display_->setScreens({{0, "left", DesktopRect::MakeXYWH(0, 0, 64, 48), true}});
  int32_t extra = 0;
  // Runs one pass on the calling thread, so its list is there on return and needs no wait.
  capturer.captureStep(&extra);
  list = callback_.screenLists.back();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, 0);
  // A failed screen list keeps the previous map and tells nothing.
  const size_t before = callback_.screenListCount();
  display_->setFailScreenList(true);
  capturer.captureStep(&extra);
  EXPECT_EQ(callback_.screenListCount(), before);
  capturer.stop();
  EXPECT_FALSE(capturer.workerRunning());
  // Listing passes reach the callback alone; the frame sink stays untouched.
  EXPECT_EQ(sink_.count(), 0u);
}

TEST_F(ScreenShareTest, ScreenSelectionByName) {
  struct Case {
    const char* name;
    bool ok;
    int mode;
    // -1 has two meanings, told apart by the mode: nothing selected in mode 0, the whole desktop
    // in mode 1.
    int32_t id;
  } cases[] = {
      {"", true, 0, -1},
      {"right", true, 1, 1},
      {"left", true, 1, 0},
      {"THE_MISTERIOUS_SCREEN", true, 1, 1},
      {"nope", true, 1, -1},  // the whole desktop
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture logs;
    ROraDesktopCapturer capturer(&sink_, &callback_, false, options());
    EXPECT_EQ(capturer.selectScreen({c.name, true, 0}), c.ok);
    EXPECT_EQ(capturer.mode(), c.mode);
    EXPECT_EQ(capturer.selectedScreenId(), c.id);
    EXPECT_TRUE(logs.any(std::string("screenQt:") + c.name));
    if (c.mode == 1) {
      // No rate was set, so capturing runs at 40 ms, or 25 passes a second, against 1000 ms while
      // listing.
      EXPECT_EQ(capturer.workerIntervalMs(), 40u);
      // A second selection changes nothing.
      EXPECT_TRUE(capturer.selectScreen({"left", true, 0}));
      EXPECT_EQ(capturer.selectedScreenId(), c.id);
    }
  }
  // Nothing to capture for a name: the capturer does not start (no listing passes either).
  display_->setScreens({});
  ROraDesktopCapturer none(&sink_, &callback_, false, options());
  EXPECT_FALSE(none.selectScreen({"left", true, 0}));
  EXPECT_FALSE(none.start());
  EXPECT_FALSE(none.workerRunning());
}

// The interval is 1000 divided by the rate with the remainder dropped: 30 gives 33 and 15 gives
// 66. A rate set before the selection wins over the 40 ms that capturing otherwise starts with.
TEST_F(ScreenShareTest, FrameRates) {
  ROraDesktopCapturer capturer(&sink_, &callback_, false, options());
  EXPECT_EQ(capturer.workerIntervalMs(), 1000u);  // listing
  capturer.setFrameRate(30);
  EXPECT_EQ(capturer.workerIntervalMs(), 33u);
  capturer.setFrameRate(15);
  EXPECT_EQ(capturer.workerIntervalMs(), 66u);
  ASSERT_TRUE(capturer.selectScreen({"left", true, 0}));
  EXPECT_EQ(capturer.workerIntervalMs(), 66u);  // the capture mode keeps the rate set
}

TEST_F(ScreenShareTest, CapturedScreenBecomesI420WithPaddedRows) {
  // Padding makes a row longer than 4 x 64 = 256 bytes. A conversion that stepped by the width
  // instead of the stride would shift every later row, and the luma probes at rows 10, 35 and 40
  // would miss their colours.
  display_->setRowPadding(40);  // rows wider than 4 x width
  ROraDesktopCapturer capturer(&sink_, &callback_, false, options());
  ASSERT_TRUE(capturer.selectScreen({"left", true, 1234}));
  ASSERT_TRUE(capturer.start());
  ASSERT_TRUE(waitUntil([&] { return sink_.count() >= 2; }));
  capturer.stop();
  webrtc::VideoFrame f = sink_.last();
  ASSERT_EQ(f.width(), 64);
  ASSERT_EQ(f.height(), 48);
  const auto& b = *f.video_frame_buffer();
  EXPECT_EQ(b.DataY()[10 * b.StrideY() + 10], testing_support::lumaOf(0xffff0000));  // inside "Editor"
  EXPECT_EQ(b.DataY()[40 * b.StrideY() + 2], testing_support::lumaOf(0xff0000ff));   // background
  EXPECT_EQ(b.DataY()[35 * b.StrideY() + 50], testing_support::lumaOf(0xffffffff));  // "Player"
  // The 1234 given at selection is a clock offset in milliseconds, added to the render time. The
  // RTP timestamp is that sum at 90 ticks per millisecond, cut to 32 bits.
  EXPECT_EQ(f.ntp_time_ms(), f.render_time_ms() + 1234);
  EXPECT_EQ(f.timestamp(), static_cast<uint32_t>(f.ntp_time_ms() * 90));
  EXPECT_TRUE(sink_.flags[0]);
  EXPECT_EQ(sink_.encoded, static_cast<int>(sink_.count()));
  EXPECT_GE(callback_.desktopFrames, 2);
}

// With the second selection field false, the timestamp is the millisecond clock itself cut to 32
// bits, without offset or factor 90, so it must fall between the two clock readings.
TEST_F(ScreenShareTest, TimestampsWithoutRtpMode) {
  ROraDesktopCapturer capturer(&sink_, &callback_, false, options());
  ASSERT_TRUE(capturer.selectScreen({"left", false, 0}));
  const uint32_t before = static_cast<uint32_t>(currentTimeMs());
  // Set before start, so the worker's first frame is already refused. The sink still counts
  // refused frames, which is why the wait below can end.
  sink_.accept = false;
  ASSERT_TRUE(capturer.start());
  ASSERT_TRUE(waitUntil([&] { return sink_.count() >= 1; }));
  capturer.stop();
  const uint32_t after = static_cast<uint32_t>(currentTimeMs());
  const uint32_t ts = sink_.captured[0].timestamp();
  EXPECT_GE(ts, before);
  EXPECT_LE(ts, after);
  EXPECT_EQ(sink_.encoded, 0);  // refused frames are not encoded
}

TEST_F(ScreenShareTest, CursorIsDrawnAtItsHotSpot) {
  capture::MouseCursor cursor;
  cursor.image.width = cursor.image.height = 3;
  cursor.image.pixels.assign(9, 0xffffffff);
  cursor.image.pixels[4] = 0x00000000;  // transparent centre
  // The hot spot is the image pixel placed at the cursor position: (21, 11) minus (1, 1) puts the
  // 3x3 image on x 20 to 22 and y 10 to 12. Pixel 4, the transparent centre, lands on (21, 11),
  // while x 19 and x 23 lie just outside.
  cursor.hotspot = {1, 1};
  cursor.position = {21, 11};  // on "Editor"
  display_->setCursor(cursor);
  ROraDesktopCapturer capturer(&sink_, &callback_, true, options());
  ASSERT_TRUE(capturer.selectScreen({"left", true, 0}));
  ASSERT_TRUE(capturer.start());
  ASSERT_TRUE(waitUntil([&] { return sink_.count() >= 1; }));
  capturer.stop();
  std::lock_guard<std::mutex> lock(callback_.mutex);
  const auto& f = *callback_.lastFrame;
  EXPECT_EQ(pixelAt(f, 20, 10), 0xffffffffu);
  EXPECT_EQ(pixelAt(f, 22, 12), 0xffffffffu);
  EXPECT_EQ(pixelAt(f, 21, 11), 0xffff0000u);  // transparent: the window shows through
  EXPECT_EQ(pixelAt(f, 23, 11), 0xffff0000u);
  EXPECT_EQ(pixelAt(f, 19, 11), 0xffff0000u);
}

TEST_F(ScreenShareTest, WindowListingExcludesAndCarriesIcons) {
  // One window is excluded by title and one by id, which leaves 101 of the three.
  ROraWindowCapturer capturer(&sink_, &callback_, true, {"Secret"}, {103}, options());
  ASSERT_TRUE(capturer.initialize({"", true, 0}));
  ASSERT_TRUE(capturer.start());
  ASSERT_TRUE(waitUntil([&] { return callback_.windowListCount() >= 1; }));
  auto list = callback_.windowLists[0];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, 101);
  EXPECT_EQ(list[0].title, "Editor");
  EXPECT_EQ(list[0].isScreen, 0);
  ASSERT_TRUE(list[0].icon);
  EXPECT_EQ(list[0].icon->width, 8);
  ASSERT_TRUE(list[0].thumbnail);
  EXPECT_TRUE(list[0].thumbnail->size().equals(DesktopSize(32, 16)));
  EXPECT_EQ(pixelAt(*list[0].thumbnail, 31, 15), 0xffff0000u);
  // A new window, and a window closed between the listing and its thumbnail.
  display_->addWindow({{104, "Ghost", DesktopRect::MakeXYWH(0, 0, 8, 8)}, 0xff000000, {}, true});
  display_->addWindow({{105, "Mail", DesktopRect::MakeXYWH(0, 30, 8, 8)}, 0xff00ffff, {}});
  LogCapture logs;
  int32_t extra = 0;
  capturer.captureStep(&extra);
  EXPECT_TRUE(logs.any("SelectWindow failed: windowId=104"));
  // One window that cannot be selected stops thumbnails, but not the listing: "Editor", "Ghost"
  // and "Mail" are all in the list. The flag is clear again after a stop and start.
  EXPECT_TRUE(capturer.thumbnailsStopped());
  list = callback_.windowLists.back();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].title, "Mail");
  EXPECT_FALSE(list[2].icon);
  capturer.stop();
  capturer.start();
  EXPECT_FALSE(capturer.thumbnailsStopped());
  capturer.stop();
}

// Frames are fed in by hand without a worker, so each step has one exact outcome. Frames of width
// 1 do not count as a size change: the 32x16 frame after them is delivered at once, whereas the
// first 40x20 frame is dropped.
TEST_F(ScreenShareTest, WindowFrameDropRules) {
  ROraWindowCapturer capturer(&sink_, &callback_, false, {}, {}, options());
  ASSERT_TRUE(capturer.initialize({"", true, 0}));
  auto frame = [](int w, int h) { return std::make_unique<webrtc::BasicDesktopFrame>(DesktopSize(w, h)); };
  struct Step {
    int w, h;  // 0x0: a failed capture
    // Running totals, not amounts per step.
    size_t delivered;
    int lost;
  } steps[] = {
      {32, 16, 0, 0},  // the first frame is dropped
      {32, 16, 1, 0},  {32, 16, 2, 0},
      {1, 1, 2, 0},    // minimised: dropped without a callback
      {1, 16, 2, 0},   {32, 16, 3, 0},
      {40, 20, 3, 0},  // a new size drops exactly one frame
      {40, 20, 4, 0},  {0, 0, 4, 1}, {0, 0, 4, 2},
  };
  for (const auto& s : steps) {
    capturer.onCaptureCompleted(s.w ? frame(s.w, s.h) : nullptr);
    EXPECT_EQ(sink_.count(), s.delivered) << s.w << "x" << s.h;
    EXPECT_EQ(callback_.lostCount(), s.lost);
  }
  EXPECT_EQ(sink_.last().width(), 40);
}

TEST_F(ScreenShareTest, SharedWindowFramesAndLoss) {
  ROraWindowCapturer capturer(&sink_, &callback_, false, {}, {}, options());
  ASSERT_TRUE(capturer.initialize({"", true, 0}));
  EXPECT_FALSE(capturer.selectWindowById(999));
  EXPECT_EQ(capturer.mode(), 0);
  // A successful selection raises the window and moves the capturer from listing to capturing; the
  // unknown id before it left the mode at 0.
  ASSERT_TRUE(capturer.selectWindowById(103));
  EXPECT_EQ(display_->raiseCount(103), 1);
  EXPECT_EQ(capturer.mode(), 1);
  EXPECT_EQ(capturer.workerIntervalMs(), 40u);
  ASSERT_TRUE(capturer.start());
  ASSERT_TRUE(waitUntil([&] { return sink_.count() >= 2; }));
  webrtc::VideoFrame f = sink_.last();
  EXPECT_EQ(f.width(), 20);
  EXPECT_EQ(f.height(), 10);
  EXPECT_EQ(f.video_frame_buffer()->DataY()[0], testing_support::lumaOf(0xffffffff));
  display_->removeWindow(103);
  // Loss is reported for each failed pass, and the worker keeps trying: three reports need three
  // passes after the window has gone.
  ASSERT_TRUE(waitUntil([&] { return callback_.lostCount() >= 3; }));
  capturer.stop();
  capturer.release();
}

}  // namespace
}  // namespace rora
