/*
 * Leaves a signal number and a backtrace on disk when the process dies. Installation does the work
 * that may allocate: it resolves the path into a static buffer and only then registers the
 * handler, which just reads that buffer.
 */
#include "platform/desktop/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace desktop {
namespace {

char g_dumpPath[PATH_MAX];

void writeText(int fd, const char* text) {
  ssize_t ignored = write(fd, text, strlen(text));
  (void)ignored;
}

void onFatalSignal(int sig) {
  // Only async-signal-safe calls from here on.
  int fd = open(g_dumpPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    char line[64] = "signal ";
    int n = sig, len = 0;
    char digits[12];
    // Digits come out lowest first, so they are copied back in reverse: signal 11 gives "signal
    // 11". The do loop still writes one digit for 0.
    do { digits[len++] = static_cast<char>('0' + n % 10); n /= 10; } while (n > 0 && len < 11);
    size_t at = strlen(line);
    while (len > 0) line[at++] = digits[--len];
    line[at++] = '\n';
    line[at] = '\0';
    writeText(fd, line);
    void* frames[128];
    int count = backtrace(frames, 128);
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
  }
  // The signal is blocked while its handler runs, so the raised one stays pending and ends the
  // process by default action on return.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

bool installCrashHandler(const std::string& dumpPath) {
  if (dumpPath.empty()) return false;
  std::string absolute = dumpPath;
  if (absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    absolute = std::string(cwd) + "/" + dumpPath;
  }
  // Equal size is refused too, as the terminating zero needs a byte.
  if (absolute.size() >= sizeof g_dumpPath) return false;
  memcpy(g_dumpPath, absolute.c_str(), absolute.size() + 1);
  // Load the unwinder now: backtrace() may allocate on its first call.
  void* warm[1];
  backtrace(warm, 1);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = onFatalSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &action, nullptr);
  return true;
}

}  // namespace desktop
