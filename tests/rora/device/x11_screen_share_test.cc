// The engine's screen and window capturers on a real X server (a private Xvfb).
#include <gtest/gtest.h>

#include "rora/device/desktop_capturer.h"
#include "rora/device/window_capturer.h"
#include "tests/support/capture/frame_sinks.h"
#include "tests/support/capture/x11_windows.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb/xvfb_server.h"

namespace rora {
namespace {

using testing_support::RecordingDesktopCallback;
using testing_support::RecordingFrameSink;
using testing_support::waitUntil;

class X11ScreenShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.start(640, 480, 24)) << xvfb_.error();
    xvfb_.exportDisplay();
    windows_ = std::make_unique<testing_support::X11Windows>(xvfb_.display());
    ASSERT_TRUE(windows_->ok());
    shared_ = windows_->create("Shared document", 10, 10, 120, 80, 0xff0000);
    windows_->fill(shared_, 0, 40, 120, 40, 0x00ff00);
    other_ = windows_->create("Call controls", 300, 300, 60, 40, 0x0000ff);
  }
  void TearDown() override {
    windows_.reset();
    xvfb_.stop();
  }

  testing_support::XvfbServer xvfb_;
  std::unique_ptr<testing_support::X11Windows> windows_;
  Window shared_ = 0, other_ = 0;
  RecordingFrameSink sink_;
  RecordingDesktopCallback callback_;
};

TEST_F(X11ScreenShareTest, WindowListingExcludesByTitle) {
  ROraWindowCapturer capturer(&sink_, &callback_, false, {"Call controls"}, {}, nullptr);
  ASSERT_TRUE(capturer.initialize({"", true, 0}));
  ASSERT_TRUE(capturer.start());
  ASSERT_TRUE(waitUntil([&] { return callback_.windowListCount() >= 1; }, 10000));
  capturer.stop();
  auto list = callback_.windowLists[0];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].title, "Shared document");
  EXPECT_EQ(list[0].id, static_cast<int32_t>(shared_));
  ASSERT_TRUE(list[0].thumbnail);
  EXPECT_TRUE(list[0].thumbnail->size().equals(webrtc::DesktopSize(120, 80)));
  EXPECT_EQ(testing_support::pixelAt(*list[0].thumbnail, 5, 5), 0xffff0000u);
}

TEST_F(X11ScreenShareTest, SharedWindowPixelsThenWindowClosed) {
  ROraWindowCapturer capturer(&sink_, &callback_, false, {}, {}, nullptr);
  ASSERT_TRUE(capturer.initialize({"", true, 0}));
  ASSERT_TRUE(capturer.selectWindowById(static_cast<int32_t>(shared_)));
  ASSERT_TRUE(capturer.start());
  ASSERT_TRUE(waitUntil([&] { return sink_.count() >= 2; }, 10000));
  webrtc::VideoFrame f = sink_.last();
  ASSERT_EQ(f.width(), 120);
  ASSERT_EQ(f.height(), 80);
  const auto& b = *f.video_frame_buffer();
  EXPECT_EQ(b.DataY()[20 * b.StrideY() + 60], testing_support::lumaOf(0xffff0000));
  EXPECT_EQ(b.DataY()[60 * b.StrideY() + 60], testing_support::lumaOf(0xff00ff00));
  windows_->destroy(shared_);
  ASSERT_TRUE(waitUntil([&] { return callback_.lostCount() >= 2; }, 10000));
  capturer.stop();
}

TEST_F(X11ScreenShareTest, ScreenCaptureWithCursor) {
  windows_->setSquareCursor(shared_, 4, 0);
  windows_->warpPointer(50, 20);
  ROraDesktopCapturer listing(&sink_, &callback_, true, nullptr);
  ASSERT_TRUE(listing.selectScreen({"", true, 0}));
  ASSERT_TRUE(listing.start());
  ASSERT_TRUE(waitUntil([&] { return callback_.screenListCount() >= 1; }, 10000));
  listing.stop();
  auto screens = callback_.screenLists[0];
  ASSERT_EQ(screens.size(), 1u);
  ROraDesktopCapturer capturer(&sink_, &callback_, true, nullptr);
  ASSERT_TRUE(capturer.selectScreen({screens[0].title, true, 0}));
  ROraDesktopCapturer unnamed(&sink_, &callback_, true, nullptr);  // a name no screen has: the whole desktop
  EXPECT_TRUE(unnamed.selectScreen({"no such screen", true, 0}));
  EXPECT_EQ(unnamed.selectedScreenId(), webrtc::ScreenCapturer::kFullDesktopScreenId);
  ASSERT_TRUE(capturer.start());
  ASSERT_TRUE(waitUntil([&] { return sink_.count() >= 1; }, 10000));
  capturer.stop();
  EXPECT_EQ(sink_.last().width(), 640);
  std::lock_guard<std::mutex> lock(callback_.mutex);
  EXPECT_EQ(testing_support::pixelAt(*callback_.lastFrame, 50, 20), 0xffffffffu);
  EXPECT_EQ(testing_support::pixelAt(*callback_.lastFrame, 53, 23), 0xffffffffu);
  EXPECT_EQ(testing_support::pixelAt(*callback_.lastFrame, 54, 20), 0xffff0000u);
}

TEST(X11ScreenShareNoDisplay, NoScreensAndNoWindows) {
  const char* saved = getenv("DISPLAY");
  std::string keep = saved ? saved : "";
  unsetenv("DISPLAY");
  RecordingFrameSink sink;
  RecordingDesktopCallback callback;
  {
    ROraDesktopCapturer screens(&sink, &callback, false, nullptr);
    EXPECT_FALSE(screens.selectScreen({"screen", true, 0}));
    ROraWindowCapturer windows(&sink, &callback, false, {}, {}, nullptr);
    ASSERT_TRUE(windows.initialize({"", true, 0}));
    ASSERT_TRUE(windows.start());
    ASSERT_TRUE(waitUntil([&] { return callback.windowListCount() >= 1; }));
    windows.stop();
    EXPECT_TRUE(callback.windowLists[0].empty());
  }
  if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

}  // namespace
}  // namespace rora
