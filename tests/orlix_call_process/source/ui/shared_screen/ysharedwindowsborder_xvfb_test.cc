// Under a private Xvfb: the border frames a real X window of another client, follows it when the test
// moves it (through frames of the real window capture), hides while the window is covered and comes back,
// never counting its own ring as covering.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QTest>
#include <QTimer>

#include <cstdlib>

#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsborder.h"
#include "platform/capture/display_source.h"
#include "tests/orlix_call_process/source/ui/shared_screen/share_fixtures.h"
#include "tests/support/xvfb/xvfb_qt_main.h"

#include <X11/Xlib.h>

namespace {

using namespace share_test;
using rora_call::YSharedWindowsBorder;

// Checks the border against a real X server, with a second client connection owning the shared
// window and the window that covers it. The window id goes through the manager as the selected
// source, captured frames supply the rectangle, and the border's track timer is fired by hand to
// re-check covering. X requests are asynchronous, so each change is synced before the border is
// asked to react.
TEST(YSharedWindowsBorderXvfbTest, BorderFollowsAMovedWindowAndHidesWhileCovered) {
  resetManager();
  Display* other = XOpenDisplay(getenv("DISPLAY"));
  ASSERT_NE(other, nullptr);
  Window shared = XCreateSimpleWindow(other, DefaultRootWindow(other), 100, 120, 320, 200, 0, 0, 0xffffff);
  XMapRaised(other, shared);
  XSync(other, False);

  auto windows = emptyMap();
  auto info = std::make_shared<rora::DesktopFrameNSP::WindowInfo>();
  // The X window id itself serves as the source id, so the same number later selects the window
  // for capture.
  info->id = static_cast<int32_t>(shared);
  info->title = "shared";
  (*windows)[info->id] = info;
  YSharedWindowsManager* m = YSharedWindowsManager::instance();
  m->updateWindowList(windows);

  YSharedWindowsBorder border;
  // The callback refers to the local border. The share is stopped and the manager reset before the
  // test returns, so the reference does not outlive it.
  m->setShareScreenStateCallback([&border](bool on) {
    if (on) border.updateBorder();
    else border.closeAll();
  });
  m->selectSource(info->id, -1);
  m->requestShare();
  m->onShareStarted(answer(0, 6));

  std::shared_ptr<capture::DisplaySource> x11 = capture::openX11Display(getenv("DISPLAY"), false);
  ASSERT_NE(x11, nullptr);
  auto captureAndWait = [&](const QRect& expected) {
    auto frame = x11->captureWindow(info->id);
    ASSERT_NE(frame, nullptr);
    m->updateSharedRect(frame.get());
    // The rectangle reaches the border through the event loop, and the frame is created only once
    // a rectangle exists, so both conditions are polled together.
    QTRY_VERIFY_WITH_TIMEOUT(border.borderFrame() && border.borderFrame()->geometry() == expected, 10000);
  };
  // Three pixels on each side: 100 - 3, 120 - 3, 320 + 6 and 200 + 6.
  captureAndWait(QRect(97, 117, 326, 206));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(border.borderFrame(), 10000));

  XMoveWindow(other, shared, 400, 300);
  XSync(other, False);
  // The capture connection is separate from the one that moved the window. Waiting until it
  // reports 400, 300 keeps the next frame from carrying the old position.
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        webrtc::DesktopRect r;
        return x11->windowRect(info->id, &r) && r.left() == 400 && r.top() == 300;
      }(),
      10000);
  captureAndWait(QRect(397, 297, 326, 206));

  // Its own ring lies over the window and does not count as covering it.
  QMetaObject::invokeMethod(border.trackTimer(), "timeout");
  EXPECT_TRUE(border.borderFrame()->isVisible());

  // From the origin, 1024 by 768 covers the whole shared window, which now spans 400 to 720 and
  // 300 to 500.
  Window cover = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1024, 768, 0, 0, 0);
  XMapRaised(other, cover);
  XSync(other, False);
  QMetaObject::invokeMethod(border.trackTimer(), "timeout");
  EXPECT_FALSE(border.borderFrame()->isVisible());

  XUnmapWindow(other, cover);
  XSync(other, False);
  QMetaObject::invokeMethod(border.trackTimer(), "timeout");
  EXPECT_TRUE(border.borderFrame()->isVisible());
  // Coming back into view must not activate the ring, or it would take the keyboard from the
  // user's window.
  EXPECT_NE(QApplication::activeWindow(), border.borderFrame());

  m->stopShare();
  EXPECT_EQ(border.borderFrame(), nullptr);
  resetManager();
  XDestroyWindow(other, cover);
  XDestroyWindow(other, shared);
  XCloseDisplay(other);
}

}  // namespace

int main(int argc, char** argv) { return testing_support::runQtTestsUnderXvfb(argc, argv); }
