#include "rora/webrtc/modules/desktop_capture/cropping_window_capturer.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/capture/synthetic_display.h"

namespace webrtc {
namespace {

using capture::ScreenInfo;
using capture::SyntheticDisplay;

class Collector : public DesktopCapturer::Callback {
 public:
  void onCaptureCompleted(std::unique_ptr<DesktopFrame> frame) override {
    ++calls;
    last = std::move(frame);
  }
  int calls = 0;
  std::unique_ptr<DesktopFrame> last;
};

uint32_t PixelAt(const DesktopFrame& f, int x, int y) {
  return *reinterpret_cast<const uint32_t*>(f.GetFrameDataAtPos(DesktopVector(x, y)));
}

class CroppingTest : public ::testing::Test {
 protected:
  CroppingTest() : display_(std::make_shared<SyntheticDisplay>()) {
    display_->setScreens({{0, "left", DesktopRect::MakeXYWH(0, 0, 200, 100), false},
                          {1, "right", DesktopRect::MakeXYWH(200, 0, 200, 100), true}},
                         0xff000000);
    SyntheticDisplay::Window a{{11, "A", DesktopRect::MakeXYWH(220, 10, 40, 30)}, 0xffff0000, {}};
    SyntheticDisplay::Window b{{12, "B", DesktopRect::MakeXYWH(10, 10, 50, 50)}, 0xff00ff00, {}};
    display_->setWindows({a, b});
    options_.set_display(display_);
  }
  std::shared_ptr<SyntheticDisplay> display_;
  DesktopCaptureOptions options_;
};

TEST_F(CroppingTest, UncoveredWindowFramesAreCutFromTheScreen) {
  auto capturer = CroppingWindowCapturer::CreateCapturer(options_);
  Collector out;
  capturer->Start(&out);
  ASSERT_TRUE(capturer->SelectWindow(11));
  capturer->Capture(DesktopRegion());
  ASSERT_TRUE(out.last);
  // The window's own size and content, never the whole screen.
  EXPECT_TRUE(out.last->size().equals(DesktopSize(40, 30)));
  EXPECT_EQ(out.last->top_left(), DesktopVector(220, 10));
  EXPECT_EQ(PixelAt(*out.last, 0, 0), 0xffff0000u);
  EXPECT_EQ(PixelAt(*out.last, 39, 29), 0xffff0000u);
  // A window put over it: the window capturer takes over.
  display_->addWindow({{13, "C", DesktopRect::MakeXYWH(250, 0, 30, 30)}, 0xff0000ff, {}});
  capturer->Capture(DesktopRegion());
  EXPECT_EQ(out.calls, 2);
  EXPECT_EQ(PixelAt(*out.last, 39, 0), 0xffff0000u);  // its own content, not the covering window
}

TEST_F(CroppingTest, WindowOffThePrimaryScreenIsCapturedItself) {
  auto capturer = CroppingWindowCapturer::CreateCapturer(options_);
  Collector out;
  capturer->Start(&out);
  ASSERT_TRUE(capturer->SelectWindow(12));  // on "left"; the primary screen is "right"
  capturer->Capture(DesktopRegion());
  ASSERT_TRUE(out.last);
  EXPECT_EQ(out.calls, 1);
  EXPECT_TRUE(out.last->size().equals(DesktopSize(50, 50)));
  EXPECT_EQ(PixelAt(*out.last, 49, 49), 0xff00ff00u);
}

TEST_F(CroppingTest, GoneWindowGivesNullFrames) {
  auto capturer = CroppingWindowCapturer::CreateCapturer(options_);
  Collector out;
  capturer->Start(&out);
  EXPECT_FALSE(capturer->SelectWindow(99));
  ASSERT_TRUE(capturer->SelectWindow(11));
  display_->removeWindow(11);
  capturer->Capture(DesktopRegion());
  EXPECT_EQ(out.calls, 1);
  EXPECT_FALSE(out.last);
}

TEST_F(CroppingTest, ExcludedWindowDoesNotCount) {
  display_->addWindow({{13, "overlay", DesktopRect::MakeXYWH(230, 20, 10, 10)}, 0xff0000ff, {}});
  auto capturer = CroppingWindowCapturer::CreateCapturer(options_);
  Collector out;
  capturer->Start(&out);
  ASSERT_TRUE(capturer->SelectWindow(11));
  capturer->SetExcludedWindow(13);
  capturer->Capture(DesktopRegion());
  ASSERT_TRUE(out.last);
  EXPECT_TRUE(out.last->size().equals(DesktopSize(40, 30)));
  // Screen pixels, so the excluded window shows in the picture.
  EXPECT_EQ(PixelAt(*out.last, 15, 15), 0xff0000ffu);
}

TEST(CroppingPrimaryScreen, LookupTable) {
  const ScreenCapturer::ScreenList screens = {{0, "DP-1"}, {1, "HDMI-1"}, {2, "HDMI-1"}};
  struct Case {
    std::vector<ScreenInfo> monitors;
    int32_t expected;
  } cases[] = {
      {{{0, "DP-1", {}, false}, {1, "HDMI-1", {}, true}}, 1},
      {{{0, "DP-1", {}, true}, {1, "HDMI-1", {}, true}}, 0},
      {{{0, "VGA-9", {}, true}}, -1},
      {{{0, "DP-1", {}, false}}, -1},
      {{}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CroppingWindowCapturer::FindPrimaryScreen(c.monitors, screens), c.expected);
}

}  // namespace
}  // namespace webrtc
