#include "orlix_call_process/source/ycall/ycrashdump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE};
constexpr size_t kAltStackSize = 64 * 1024;
constexpr int kMaxFrames = 64;

// Read by the handler without a lock: written before the handler is installed and afterwards
// only under gMutex, as a whole NUL-terminated text.
char gDumpPath[kCrashDumpPathMax + 1];
std::mutex gMutex;
std::atomic<bool> gInstalled{false};

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    default: return "signal";
  }
}

void writeText(int fd, const char* text) {
  size_t left = strlen(text);
  while (left > 0) {
    ssize_t n = write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= size_t(n);
  }
}

void writeNumber(int fd, long value) {
  char digits[24];
  char* end = digits + sizeof(digits);
  char* p = end;
  *--p = '\0';
  bool negative = value < 0;
  unsigned long v = negative ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    *--p = char('0' + v % 10);
    v /= 10;
  } while (v != 0 && p > digits + 1);
  if (negative) *--p = '-';
  writeText(fd, p);
}

void crashHandler(int signal, siginfo_t*, void*) {
  writeCrashDump(signal);
  // The action was reset to the default on entry and the signal is not blocked: this ends the
  // process with the signal (for a fault, returning would raise it again anyway).
  raise(signal);
}

}  // namespace

bool isUsableCrashDumpPath(const std::string& path, std::string* why) {
  const char* problem = nullptr;
  if (path.empty())
    problem = "empty";
  else if (path.size() > kCrashDumpPathMax)
    problem = "longer than 255 characters";
  else if (path.find('\0') != std::string::npos)
    problem = "holds a NUL byte";
  else if (path[0] != '/')
    problem = "not absolute";
  else if (path.back() == '/')
    problem = "names a folder";
  if (problem && why) *why = problem;
  return problem == nullptr;
}

void prepareCrashStack() {
  thread_local bool prepared = false;
  if (prepared) return;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) {
    prepared = true;  // someone else gave this thread one
    return;
  }
  // Kept for the thread's life: the handler may run on it at any time.
  void* memory = malloc(kAltStackSize);
  if (!memory) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAltStackSize;
  stack.ss_flags = 0;
  if (sigaltstack(&stack, nullptr) != 0) {
    free(memory);
    return;
  }
  prepared = true;
}

bool setCrashDumpFile(const std::string& path) {
  std::string why;
  if (!isUsableCrashDumpPath(path, &why)) {
    YCALL_LOG(kLogError, "crash dump not set up: the dump path is %s", why.c_str());
    return false;
  }
  prepareCrashStack();
  std::lock_guard<std::mutex> lock(gMutex);
  memcpy(gDumpPath, path.c_str(), path.size() + 1);
  if (gInstalled.exchange(true)) return true;
  // Loads the unwinder now, so the handler does not have to.
  void* frames[2];
  backtrace(frames, 2);
  struct sigaction action {};
  action.sa_sigaction = &crashHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
  YCALL_LOG(kLogFlow, "crash dump set up");
  return true;
}

void writeCrashDump(int signal) {
  if (gDumpPath[0] == '\0') return;
  int fd = open(gDumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return;
  }
  writeText(fd, "OrlixCall crash\nsignal: ");
  writeNumber(fd, signal);
  writeText(fd, " (");
  writeText(fd, signalName(signal));
  writeText(fd, ")\nprocess: ");
  writeNumber(fd, long(getpid()));
  writeText(fd, "\nthread: ");
  writeNumber(fd, long(syscall(SYS_gettid)));
  writeText(fd, "\nbacktrace:\n");
  void* frames[kMaxFrames];
  int count = backtrace(frames, kMaxFrames);
  backtrace_symbols_fd(frames, count, fd);
  close(fd);
}

}  // namespace rora_call
