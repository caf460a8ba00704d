// Real X11 paths of the desktop layer under a private Xvfb: the window manager's window list, the
// _NET_ACTIVE_WINDOW request and whether a window is uncovered.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/foreground.h"
#include "platform/desktop/window_list.h"
#include "platform/desktop/window_state.h"
#include "tests/support/xvfb/xvfb_server.h"

// Xlib last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace desktop {
namespace {

// Xlib calls an error handler as a plain function with no user pointer, so the code it catches has
// to travel through a global. It holds the last error only and must be set to 0 before a check.
int lastXError = 0;

// gtest builds a new fixture for each test, so each one gets its own X server and connection.
// Windows, atoms and root properties left by one test cannot reach the next.
class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT here skips the test body, but TearDown still runs, which is why display_
    // starts as null and is tested there.
    ASSERT_TRUE(xvfb_.start(1024, 768)) << xvfb_.error();
    display_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so the connection closes while xvfb_ still
    // exists.
    if (display_) XCloseDisplay(display_);
  }
  // The parent is the root window, so x and y are screen coordinates. A new window starts on top
  // of its siblings, which makes the order of these calls the stacking order. XSync returns only
  // after the server has handled the requests, so a second connection sees the window too.
  Window makeWindow(int x, int y, int w, int h, const char* title) {
    Window win = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, w, h, 0, 0, 0);
    XStoreName(display_, win, title);
    XMapWindow(display_, win);
    XSync(display_, False);
    return win;
  }
  // Same as makeWindow but without the XMapWindow call: the window exists on the server and is
  // never shown.
  Window unmappedWindow(int x, int y, int w, int h) {
    Window win = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, w, h, 0, 0, 0);
    XSync(display_, False);
    return win;
  }
  void setAtoms(Window win, const char* property, const std::vector<const char*>& names) {
    std::vector<Atom> atoms;
    for (const char* n : names) atoms.push_back(XInternAtom(display_, n, False));
    // For format 32, Xlib reads the data as an array of C long, whatever the width of long. Atom
    // is an unsigned long, so the vector can be passed as it is; an array of 32-bit integers would
    // be misread where long has 64 bits. Nothing is synced here: callers follow with setStacking
    // or XSync.
    XChangeProperty(display_, win, XInternAtom(display_, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(atoms.data()), int(atoms.size()));
  }
  // What a window manager publishes: the stacking list, bottom first.
  void setStacking(const std::vector<Window>& windows) {
    // The copy gives XChangeProperty a writable array of long-sized ids, as format 32 needs.
    std::vector<unsigned long> ids(windows.begin(), windows.end());
    XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_CLIENT_LIST_STACKING", False),
                    XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(ids.data()), int(ids.size()));
    XSync(display_, False);
  }
  testing_support::XvfbServer xvfb_;
  Display* display_ = nullptr;
};

// The root window has no _NET_CLIENT_LIST_STACKING property here, and the answer is an empty list.
TEST_F(X11Test, EmptyWithoutAWindowManagerList) { EXPECT_TRUE(listDesktopWindows(display_).isEmpty()); }

TEST_F(X11Test, ListsWindowsTopmostFirstWithTheirStates) {
  const Window editor = makeWindow(10, 20, 300, 200, "Editor");
  const Window panel = makeWindow(0, 740, 1024, 28, "Panel");
  const Window big = makeWindow(0, 0, 1024, 740, "Big");
  // The first character takes two bytes, so a title read as Latin-1 would not match. makeWindow
  // has already set "Editor" as the plain name, so the check on windows[0] also shows that
  // _NET_WM_NAME wins over it.
  const char* utf8Title = "\xc3\x81nh";
  XChangeProperty(display_, editor, XInternAtom(display_, "_NET_WM_NAME", False),
                  XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8Title), int(strlen(utf8Title)));
  // The order is left, right, top, bottom. With the client area at 10,20 and 300x200, the frame
  // starts at 10-2=8 and 20-24=-4 and measures 300+2+3=305 by 200+24+4=228.
  unsigned long extents[4] = {2, 3, 24, 4};
  XChangeProperty(display_, editor, XInternAtom(display_, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(extents), 4);
  setAtoms(panel, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
  setAtoms(big, "_NET_WM_STATE", {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
  // The property goes from bottom to top and the result from top to bottom, so editor, last here,
  // comes back as windows[0] and big as windows[2].
  setStacking({big, panel, editor});

  const QVector<DesktopWindow> windows = listDesktopWindows(display_);
  ASSERT_EQ(windows.size(), 3);
  EXPECT_EQ(windows[0].id, editor);
  EXPECT_EQ(windows[0].title, QString::fromUtf8(utf8Title));
  EXPECT_EQ(windows[0].geometry, QRect(10, 20, 300, 200));
  EXPECT_EQ(windows[0].frameGeometry, QRect(8, -4, 305, 228));
  EXPECT_FALSE(windows[0].maximized);
  EXPECT_EQ(windows[1].title, "Panel");
  EXPECT_TRUE(windows[1].dock);
  EXPECT_EQ(windows[2].title, "Big");
  EXPECT_TRUE(windows[2].maximized);
  EXPECT_FALSE(windows[2].hidden);
}

TEST_F(X11Test, VanishedWindowsAreSkipped) {
  const Window live = makeWindow(0, 0, 50, 50, "Live");
  const Window gone = makeWindow(0, 0, 50, 50, "Gone");
  setStacking({live, gone});
  // The list is published first, so it still names the destroyed window, as can happen when a
  // window closes before its manager updates the property. Asking the server about such an id
  // raises BadWindow, and Xlib's default handler would end the process.
  XDestroyWindow(display_, gone);
  XSync(display_, False);
  const QVector<DesktopWindow> windows = listDesktopWindows(display_);
  ASSERT_EQ(windows.size(), 1);
  EXPECT_EQ(windows[0].title, "Live");
}

// Size hints: only equal minimum and maximum sizes make a window fixed-size.
TEST_F(X11Test, FixedSizeHintsMakeAWindowNotResizable) {
  struct Case {
    const char* title;
    long flags;
    int minW, minH, maxW, maxH;
    bool resizable;
  };
  // Fixed has 200x100 as both minimum and maximum. WidthOnly agrees on width (200 and 200) but not
  // on height (100 and 300), so it can still be resized. MinOnly leaves PMaxSize out, so its zero
  // maximum carries no meaning.
  const Case cases[] = {
      {"NoHints", 0, 0, 0, 0, 0, true},
      {"Fixed", PMinSize | PMaxSize, 200, 100, 200, 100, false},
      {"Range", PMinSize | PMaxSize, 100, 100, 400, 300, true},
      {"MinOnly", PMinSize, 200, 100, 0, 0, true},
      {"WidthOnly", PMinSize | PMaxSize, 200, 100, 200, 300, true},
  };
  std::vector<Window> stack;
  for (const Case& c : cases) {
    const Window win = makeWindow(0, 0, 200, 100, c.title);
    // NoHints sets no property at all, which differs from setting one with empty flags.
    if (c.flags) {
      XSizeHints hints{};
      hints.flags = c.flags;
      hints.min_width = c.minW;
      hints.min_height = c.minH;
      hints.max_width = c.maxW;
      hints.max_height = c.maxH;
      XSetWMNormalHints(display_, win, &hints);
    }
    // Inserting at the front puts the last case at the bottom of the stack. listDesktopWindows
    // turns the order round, so windows[i] matches cases[i].
    stack.insert(stack.begin(), win);
  }
  setStacking(stack);
  const QVector<DesktopWindow> windows = listDesktopWindows(display_);
  ASSERT_EQ(windows.size(), int(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(windows[int(i)].title, cases[i].title);
    EXPECT_EQ(windows[int(i)].resizable, cases[i].resizable) << cases[i].title;
  }
}

TEST_F(X11Test, ActivationRequestReachesTheWindowManager) {
  // A second connection plays the window manager and watches the root window.
  Display* wm = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_NE(wm, nullptr);
  // A client message sent to the root window reaches only clients that selected a matching event
  // mask. The XSync makes sure the selection is in force before the request goes out; otherwise
  // the message could be lost.
  XSelectInput(wm, DefaultRootWindow(wm), SubstructureNotifyMask);
  XSync(wm, False);
  const Window target = makeWindow(5, 5, 40, 40, "Target");
  // 1234 is the time stamp and must arrive in data.l[1]. The 1 expected in data.l[0] marks the
  // sender as a normal application.
  ASSERT_TRUE(requestActiveWindow(display_, target, 1234));
  bool seen = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // XNextEvent blocks when the queue is empty, so it is called only after XPending reports an
  // event. A request that never arrives then fails after ten seconds instead of hanging the run.
  while (!seen && std::chrono::steady_clock::now() < end) {
    while (XPending(wm) > 0) {
      XEvent e;
      XNextEvent(wm, &e);
      // The same mask also delivers the create and map events of the target window, so other event
      // types are passed over.
      if (e.type == ClientMessage && e.xclient.message_type == XInternAtom(wm, "_NET_ACTIVE_WINDOW", False)) {
        EXPECT_EQ(e.xclient.window, target);
        EXPECT_EQ(e.xclient.data.l[0], 1);
        EXPECT_EQ(e.xclient.data.l[1], 1234);
        seen = true;
      }
    }
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(seen);
  EXPECT_FALSE(requestActiveWindow(nullptr, target, 0));
  XCloseDisplay(wm);
}

TEST_F(X11Test, MappedThenCoveredThenUncoveredAgain) {
  // Covers x 100 to 400 and y 100 to 300; the windows below are placed against this area.
  const Window call = makeWindow(100, 100, 300, 200, "W");
  EXPECT_TRUE(isWindowUncovered(display_, call));

  // Reaches x 300 and y 250, so the strip from x 300 to 400 stays visible. A partial overlap still
  // counts as uncovered.
  const Window partial = makeWindow(0, 0, 300, 250, "W");  // leaves the right part free
  EXPECT_TRUE(isWindowUncovered(display_, call));

  // Spans x 50 to 550 and y 50 to 450, which contains the first window entirely.
  const Window cover = makeWindow(50, 50, 500, 400, "W");
  EXPECT_FALSE(isWindowUncovered(display_, call));

  XRaiseWindow(display_, call);
  XSync(display_, False);
  EXPECT_TRUE(isWindowUncovered(display_, call)) << "windows below never cover";

  // Now both other windows lie above this one. With cover unmapped, only partial is left over it,
  // and that does not hide it all, so an unmapped window must not count.
  XLowerWindow(display_, call);
  XUnmapWindow(display_, cover);
  XSync(display_, False);
  EXPECT_TRUE(isWindowUncovered(display_, call));
  (void)partial;
}

TEST_F(X11Test, UnmappedWindowIsNotUncovered) {
  const Window call = unmappedWindow(100, 100, 300, 200);
  EXPECT_FALSE(isWindowUncovered(display_, call));
  EXPECT_FALSE(isWindowUncovered(display_, 0));
}

TEST_F(X11Test, DockWindowsNeverCover) {
  const Window call = makeWindow(0, 700, 300, 60, "W");
  // Spans y 690 to 768 over the full width and so contains the window at y 700 to 760. The first
  // check proves that this geometry covers; after that only the window type changes, so the type
  // alone explains the new result.
  const Window panel = makeWindow(0, 690, 1024, 78, "W");
  EXPECT_FALSE(isWindowUncovered(display_, call));
  setAtoms(panel, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
  XSync(display_, False);
  EXPECT_TRUE(isWindowUncovered(display_, call));
}

// Atoms are numbered by each X server: what one display's server named must not be taken for another's.
int recordXError(Display*, XErrorEvent* e) {
  // Xlib ignores the return value and carries on after the handler returns, whereas its default
  // handler exits the process.
  lastXError = e->error_code;
  return 0;
}

TEST_F(X11Test, DockTypeIsReadOnEachDisplaysOwnServer) {
  // On the first server the window type atoms get numbers the second server has not given out.
  for (int i = 0; i < 64; ++i) XInternAtom(display_, ("PAD_" + std::to_string(i)).c_str(), False);
  const Window call = makeWindow(0, 700, 300, 60, "W");
  const Window panel = makeWindow(0, 690, 1024, 78, "W");
  setAtoms(panel, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
  XSync(display_, False);
  EXPECT_TRUE(isWindowUncovered(display_, call));

  testing_support::XvfbServer other;
  ASSERT_TRUE(other.start(1024, 768)) << other.error();
  Display* second = XOpenDisplay(other.display().c_str());
  ASSERT_NE(second, nullptr);
  lastXError = 0;
  // The handler is shared by all connections in the process, so it goes in before the first
  // request to the second server and the previous one is put back at the end.
  XErrorHandler previous = XSetErrorHandler(recordXError);
  const Window call2 = XCreateSimpleWindow(second, DefaultRootWindow(second), 0, 700, 300, 60, 0, 0, 0);
  const Window panel2 = XCreateSimpleWindow(second, DefaultRootWindow(second), 0, 690, 1024, 78, 0, 0, 0);
  XMapWindow(second, call2);
  XMapWindow(second, panel2);
  // This server did not get the PAD_ names, so its number for the atom differs from the first
  // server's. An atom number remembered from display_ would be unknown here or mean another name.
  const Atom dock = XInternAtom(second, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(second, panel2, XInternAtom(second, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&dock), 1);
  XSync(second, False);
  EXPECT_TRUE(isWindowUncovered(second, call2));
  // X errors arrive asynchronously. The round trip brings in any still on their way before
  // lastXError is read.
  XSync(second, False);
  EXPECT_EQ(lastXError, 0) << "X error " << lastXError;
  XSetErrorHandler(previous);
  XCloseDisplay(second);
}

}  // namespace
}  // namespace desktop
