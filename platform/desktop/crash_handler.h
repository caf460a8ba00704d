// Fatal-signal handler: writes a backtrace to a dump file, then lets the signal end the process as usual.
#pragma once

#include <string>

namespace desktop {

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. `dumpPath` is made absolute against the
// current folder now; the file is created anew (an older dump replaced) when a fatal signal arrives. False when
// the path is empty or too long.
bool installCrashHandler(const std::string& dumpPath);

}  // namespace desktop
