// A private X server for tests: starts Xvfb on a display it picks itself (-displayfd), waits until clients can
// connect, and stops it on destruction. Tests that need X call start() and fail when it returns false.
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Starts "Xvfb -displayfd ... -screen 0 WxHxDEPTH -nolisten tcp". False (with `error()` set) when Xvfb is
  // missing or does not come up within `timeoutMs`.
  bool start(int width = 1280, int height = 800, int depth = 24, int timeoutMs = 15000);
  void stop();

  bool running() const { return pid_ > 0; }
  // ":N", the value for DISPLAY.
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }
  // Sets DISPLAY in this process's environment (for in-process X clients and child processes).
  void exportDisplay() const;

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

}  // namespace testing_support
