// The share manager fed by the engine's window and screen capturers, as the group call hands their
// lists on: a list the manager keeps stays as it was handed over while later listing passes run, and
// the GUI side's lookups go on while a listing thread keeps changing the windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "rora/device/desktop_capturer.h"
#include "rora/device/window_capturer.h"
#include "tests/orlix_call_process/source/ui/shared_screen/share_fixtures.h"
#include "tests/support/capture/frame_sinks.h"

namespace {

using namespace share_test;
using rora_call::YSharedWindowsManager;

// Hands each list to the manager, as the group peer and the group session do, while `forward` is set
// (the peer drops the lists when it has no application).
class ToManager : public rora::DesktopFrameNSP::DesktopFrameCallback {
 public:
  void onDesktopFrame(webrtc::DesktopFrame*) override {}
  void onWindowList(rora::DesktopFrameNSP::WindowListMapPtr map) override {
    if (forward) YSharedWindowsManager::instance()->updateWindowList(std::move(map));
  }
  void onScreenList(rora::DesktopFrameNSP::WindowListMapPtr map) override {
    if (forward) YSharedWindowsManager::instance()->updateScreenList(std::move(map));
  }
  std::atomic<bool> forward{true};
};

class ShareCaptureListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetManager();
    display_->setScreens({{0, "screen-a", webrtc::DesktopRect::MakeXYWH(0, 0, 64, 48), true},
                          {1, "screen-b", webrtc::DesktopRect::MakeXYWH(64, 0, 32, 48), false}});
    display_->setWindows({window(42, "Editor", 4, 4, 32, 16), window(7, "Terminal", 10, 20, 16, 16)});
  }
  void TearDown() override { resetManager(); }

  rora::DesktopCaptureBase::OptionsFactory options() {
    auto display = display_;
    return [display](bool detector) {
      webrtc::DesktopCaptureOptions o;
      o.set_display(display);
      if (detector) o.set_full_screen_window_detector(std::make_shared<webrtc::FullScreenWindowDetector>());
      return o;
    };
  }

  std::shared_ptr<capture::SyntheticDisplay> display_ = std::make_shared<capture::SyntheticDisplay>();
  testing_support::RecordingFrameSink sink_;
  ToManager lists_;
  YSharedWindowsManager* m_ = YSharedWindowsManager::instance();
};

TEST_F(ShareCaptureListsTest, AKeptListDoesNotChangeWithTheCapturersLaterPasses) {
  rora::ROraWindowCapturer windows(&sink_, &lists_, false, {}, {}, options());
  rora::ROraDesktopCapturer screens(&sink_, &lists_, false, options());
  ASSERT_TRUE(windows.initialize({"", true, 0}));
  ASSERT_TRUE(screens.selectScreen({"", true, 0}));
  // The workers' own passes (once a second) change nothing below: they see what the steps see.
  ASSERT_TRUE(windows.start());
  ASSERT_TRUE(screens.start());
  int32_t extra = 0;
  windows.captureStep(&extra);
  screens.captureStep(&extra);
  ASSERT_TRUE(m_->findSource(42));
  ASSERT_TRUE(m_->findSource(1));
  EXPECT_EQ(m_->windows().size(), 2u);

  // A window closes and one opens, a screen goes; the passes that see it reach no receiver.
  lists_.forward = false;
  display_->removeWindow(42);
  display_->addWindow(window(9, "Mail", 0, 30, 8, 8));
  display_->setScreens({{0, "screen-a", webrtc::DesktopRect::MakeXYWH(0, 0, 64, 48), true}});
  windows.captureStep(&extra);
  screens.captureStep(&extra);
  ASSERT_TRUE(m_->findSource(42)) << "the manager's list is the one it was given";
  EXPECT_EQ(m_->findSource(42)->title, "Editor");
  EXPECT_FALSE(m_->findSource(9));
  EXPECT_TRUE(m_->findSource(1));

  // The next list handed over has the change.
  lists_.forward = true;
  windows.captureStep(&extra);
  screens.captureStep(&extra);
  EXPECT_FALSE(m_->findSource(42));
  ASSERT_TRUE(m_->findSource(9));
  EXPECT_EQ(m_->findSource(9)->title, "Mail");
  EXPECT_FALSE(m_->findSource(1));
  windows.stop();
  screens.stop();
}

// Windows come and go on a listing thread while the GUI side looks sources up and starts and stops
// shares; every lookup finds a whole record (run under the thread sanitizer to see the lists shared).
TEST_F(ShareCaptureListsTest, LookupsWhileAListingThreadChangesTheWindows) {
  RecordingSession session;
  session.install();
  rora::ROraWindowCapturer windows(&sink_, &lists_, false, {}, {}, options());
  ASSERT_TRUE(windows.initialize({"", true, 0}));
  ASSERT_TRUE(windows.start());
  int32_t extra = 0;
  windows.captureStep(&extra);
  std::atomic<bool> done{false};
  std::thread listing([&] {
    for (int i = 0; i < 300; ++i) {
      const int id = 100 + i % 40;
      if (i % 2 == 0)
        display_->addWindow(window(id, "W" + std::to_string(id), i % 50, i % 30, 8, 8));
      else
        display_->removeWindow(100 + (i / 2) % 40);
      int32_t wait = 0;
      windows.captureStep(&wait);
    }
    done = true;
  });
  int lookups = 0;
  while (!done) {
    for (int id = 100; id < 140; ++id) {
      if (auto record = m_->findSource(id)) {
        EXPECT_EQ(record->id, id);
        EXPECT_EQ(record->title, "W" + std::to_string(id));
      }
      ++lookups;
    }
    m_->selectSource(7, -1);
    m_->requestShare();
    m_->onShareStarted(answer(0, 5));
    m_->stopShare();
    for (const auto& record : m_->windows()) EXPECT_TRUE(record);
  }
  listing.join();
  windows.stop();
  EXPECT_GT(lookups, 0);
  ASSERT_TRUE(m_->findSource(7));
  EXPECT_EQ(m_->findSource(7)->title, "Terminal");
  EXPECT_NE(std::find(session.calls.begin(), session.calls.end(), "window 1 7 5"), session.calls.end());
}

}  // namespace
