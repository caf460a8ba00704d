// main() body of a widget test program whose windows need a real X server: starts a private Xvfb,
// points Qt's xcb platform at it and runs the tests inside one QApplication.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/qt_setup_leaks.h"
#include <cstdio>
#include <cstdlib>

#include "tests/support/xvfb/xvfb_server.h"

namespace testing_support {

inline int runQtTestsUnderXvfb(int argc, char** argv, int width = 1024, int height = 768) {
  XvfbServer xvfb;
  if (!xvfb.start(width, height)) {
    fprintf(stderr, "Xvfb: %s\n", xvfb.error().c_str());
    return 1;
  }
  xvfb.exportDisplay();
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  keepGlDriverLoaded();
  QtSetUpLeaksIgnored pluginSetUp;
  QApplication app(argc, argv);
  pluginSetUp.end();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace testing_support
