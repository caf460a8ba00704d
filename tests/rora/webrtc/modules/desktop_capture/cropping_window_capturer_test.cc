#include "rora/webrtc/modules/desktop_capture/cropping_window_capturer.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/capture/synthetic_display.h"
#include "rora/webrtc/modules/desktop_capture/window_capturer_differ_wrapper.h"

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

std::unique_ptr<DesktopFrame> Filled(int w, int h, uint32_t color, int stride = 0) {
  auto f = std::make_unique<BasicDesktopFrame>(DesktopSize(w, h), stride);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) *reinterpret_cast<uint32_t*>(f->GetFrameDataAtPos(DesktopVector(x, y))) = color;
  f->mutable_updated_region()->SetRect(DesktopRect::MakeWH(w, h));
  return f;
}

// Feeds frames straight into the wrapper's callback slot.
class FeedCapturer : public WindowCapturer {
 public:
  void Start(Callback* cb) override { callback = cb; }
  void Capture(const DesktopRegion&) override {}
  bool GetWindowList(WindowList*) override { return true; }
  bool SelectWindow(int32_t) override { return true; }
  bool BringSelectedWindowToFront() override { return true; }
  Callback* callback = nullptr;
};

TEST(DifferWrapper, MarksChangedBlocks) {
  auto feed = std::make_unique<FeedCapturer>();
  FeedCapturer* raw = feed.get();
  WindowCapturerDifferWrapper wrapper(std::move(feed));
  Collector out;
  wrapper.Start(&out);
  ASSERT_EQ(raw->callback, &wrapper);
  auto regionOf = [&](std::unique_ptr<DesktopFrame> f) {
    raw->callback->onCaptureCompleted(std::move(f));
    return out.last ? out.last->updated_region().rects() : std::vector<DesktopRect>{};
  };
  // First frame: changed everywhere.
  auto r = regionOf(Filled(100, 70, 0xff101010));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], DesktopRect::MakeWH(100, 70));
  // Unchanged: empty region.
  EXPECT_TRUE(regionOf(Filled(100, 70, 0xff101010)).empty());
  // Pixels changed in blocks (0,0), (1,0) and the narrow last block of row 2 (x 96..99, y 64..69).
  auto f = Filled(100, 70, 0xff101010);
  for (auto p : {DesktopVector(3, 3), DesktopVector(40, 31), DesktopVector(99, 69)})
    *reinterpret_cast<uint32_t*>(f->GetFrameDataAtPos(p)) = 0xffffffff;
  r = regionOf(std::move(f));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], DesktopRect::MakeLTRB(0, 0, 64, 32));
  EXPECT_EQ(r[1], DesktopRect::MakeLTRB(96, 64, 100, 70));
  // A new stride (or size) is changed everywhere again.
  r = regionOf(Filled(100, 70, 0xff101010, 100 * 4 + 64));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], DesktopRect::MakeWH(100, 70));
  // A failed capture passes through as null.
  raw->callback->onCaptureCompleted(nullptr);
  EXPECT_FALSE(out.last);
}

TEST(DifferWrapper, CroppingCapturerWrapsWhenAsked) {
  auto display = std::make_shared<SyntheticDisplay>();
  display->setScreens({{0, "s", DesktopRect::MakeWH(100, 100), true}});
  display->setWindows({{{6, "top", DesktopRect::MakeXYWH(0, 0, 10, 10)}, 0xff303030, {}},
                       {{5, "w", DesktopRect::MakeXYWH(0, 0, 64, 64)}, 0xff202020, {}}});
  DesktopCaptureOptions options;
  options.set_display(display);
  options.set_detect_updated_region(true);
  auto capturer = CroppingWindowCapturer::CreateCapturer(options);
  Collector out;
  capturer->Start(&out);
  ASSERT_TRUE(capturer->SelectWindow(5));  // covered by "top": window frames through the differ
  capturer->Capture(DesktopRegion());
  capturer->Capture(DesktopRegion());
  ASSERT_TRUE(out.last);
  EXPECT_TRUE(out.last->updated_region().is_empty());
}

}  // namespace
}  // namespace webrtc
