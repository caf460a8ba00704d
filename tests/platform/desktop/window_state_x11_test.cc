// Whether a window can be seen, under a private Xvfb with real X windows stacked over it.
#include <gtest/gtest.h>

#include "platform/desktop/window_state.h"
#include "tests/support/xvfb/xvfb_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace desktop {
namespace {

class WindowStateX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.start(1024, 768)) << xvfb_.error();
    display_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }
  Window makeWindow(int x, int y, int w, int h, bool map = true) {
    Window win = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, w, h, 0, 0, 0);
    if (map) XMapWindow(display_, win);
    XSync(display_, False);
    return win;
  }
  void makeDock(Window win) {
    Atom dock = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display_, win, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
    XSync(display_, False);
  }
  testing_support::XvfbServer xvfb_;
  Display* display_ = nullptr;
};

TEST_F(WindowStateX11Test, MappedThenCoveredThenUncoveredAgain) {
  const Window call = makeWindow(100, 100, 300, 200);
  EXPECT_TRUE(isWindowUncovered(display_, call));

  const Window partial = makeWindow(0, 0, 300, 250);  // leaves the right part free
  EXPECT_TRUE(isWindowUncovered(display_, call));

  const Window cover = makeWindow(50, 50, 500, 400);
  EXPECT_FALSE(isWindowUncovered(display_, call));

  XRaiseWindow(display_, call);
  XSync(display_, False);
  EXPECT_TRUE(isWindowUncovered(display_, call)) << "windows below never cover";

  XLowerWindow(display_, call);
  XUnmapWindow(display_, cover);
  XSync(display_, False);
  EXPECT_TRUE(isWindowUncovered(display_, call));
  (void)partial;
}

TEST_F(WindowStateX11Test, UnmappedWindowIsNotUncovered) {
  const Window call = makeWindow(100, 100, 300, 200, false);
  EXPECT_FALSE(isWindowUncovered(display_, call));
  EXPECT_FALSE(isWindowUncovered(display_, 0));
}

TEST_F(WindowStateX11Test, DockWindowsNeverCover) {
  const Window call = makeWindow(0, 700, 300, 60);
  const Window panel = makeWindow(0, 690, 1024, 78);
  EXPECT_FALSE(isWindowUncovered(display_, call));
  makeDock(panel);
  EXPECT_TRUE(isWindowUncovered(display_, call));
}

}  // namespace
}  // namespace desktop
