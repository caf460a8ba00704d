// A real call window under a private Xvfb: shown, it is mapped and uncovered; an X window of
// another client stacked over it covers it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <cstdlib>

#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"
#include "tests/support/xvfb/xvfb_qt_main.h"

#include <X11/Xlib.h>

namespace {

TEST(YWindowHelpersXvfbTest, ShownWindowIsUncoveredUntilCovered) {
  QWidget call;
  call.setGeometry(100, 100, 320, 240);
  EXPECT_FALSE(rora_call::isWindowUncovered(&call));
  rora_call::bringWindowToFront(&call);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&call, 10000));
  EXPECT_TRUE(rora_call::isWindowUncovered(&call));

  Display* other = XOpenDisplay(getenv("DISPLAY"));
  ASSERT_NE(other, nullptr);
  Window cover = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1024, 768, 0, 0, 0);
  XMapRaised(other, cover);
  XSync(other, False);
  EXPECT_FALSE(rora_call::isWindowUncovered(&call));

  XUnmapWindow(other, cover);
  XSync(other, False);
  EXPECT_TRUE(rora_call::isWindowUncovered(&call));
  XCloseDisplay(other);
}

}  // namespace

int main(int argc, char** argv) { return testing_support::runQtTestsUnderXvfb(argc, argv); }
