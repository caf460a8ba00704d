// Start options of one of the desktop tools under test: a private home, runtime and temporary
// folder (so single-instance names do not meet those of other tests), the offscreen platform or
// the given X display, and no session bus: its address is a socket that is not there, so the D-Bus
// library gives up at once (without an address it would fork the tool to launch a bus over X, and under
// AddressSanitizer that child can hang in the allocator with the tool waiting on it). The tool is killed
// when the test process dies.
#pragma once

#include <string>

#include "tests/support/child_process/child_process.h"

namespace testing_support {

inline ChildProcess::Options toolOptions(const std::string& program, const std::string& home,
                                         const std::string& display = "") {
  ChildProcess::Options options;
  options.args = {program};
  options.env = {{"HOME", home},
                 {"TMPDIR", home},
                 {"XDG_CONFIG_HOME", home + "/.config"},
                 {"XDG_DATA_HOME", home + "/.local/share"},
                 {"XDG_RUNTIME_DIR", home},
                 {"QT_QPA_PLATFORM", display.empty() ? "offscreen" : "xcb"},
                 {"QT_FONT_DPI", "96"},
                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-session-bus"}};
  if (display.empty()) {
    options.unsetEnv.push_back("DISPLAY");
  } else {
    options.env["DISPLAY"] = display;
  }
  options.workDir = home;
  options.endWithParent = true;
  return options;
}

}  // namespace testing_support
