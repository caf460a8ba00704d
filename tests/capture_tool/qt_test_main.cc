// GoogleTest main with a QApplication on the offscreen platform (unless the test sets another). The user's
// folders point into a private temporary folder, so that saved images, settings and logs stay out of the home.
#include <gtest/gtest.h>

#include <QApplication>

#include <unistd.h>

#include "tests/support/qt_setup_leaks.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_FONT_DPI", "96", 0);  // scale factor 1
  char base[] = "/tmp/capture_tool_test_XXXXXX";
  if (mkdtemp(base)) {
    const std::string home = base;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
    setenv("TMPDIR", home.c_str(), 1);
  }
  // Standard input that never ends: a command reader started by a test blocks instead of logging the end of
  // input while the process is going down.
  int quiet[2];
  if (pipe(quiet) == 0) dup2(quiet[0], 0);
  testing_support::QtSetUpLeaksIgnored pluginSetUp;
  QApplication app(argc, argv);
  pluginSetUp.end();
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // Objects the last test's threads handed back for deletion (a finished avatar loader's deleteLater):
  // deliver the queued calls, then the deferred deletions, so none is left for the leak check.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
  return result;
}
