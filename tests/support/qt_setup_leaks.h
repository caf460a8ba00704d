// Qt's platform plugins keep what they make for their screens past the application object's end
// (the offscreen plugin's screens and cursor, for example). Under LeakSanitizer the allocations made
// while the application object is set up are not counted; everything after is checked as ever.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define RORA_TEST_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RORA_TEST_LSAN 1
#endif
#endif

#ifdef RORA_TEST_LSAN
#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace testing_support {

// Construct before the application object, call end() right after it.
class QtSetUpLeaksIgnored {
 public:
  QtSetUpLeaksIgnored() {
#ifdef RORA_TEST_LSAN
    __lsan_disable();
#endif
  }
  void end() {
#ifdef RORA_TEST_LSAN
    if (active_) __lsan_enable();
#endif
    active_ = false;
  }
  ~QtSetUpLeaksIgnored() { end(); }
  QtSetUpLeaksIgnored(const QtSetUpLeaksIgnored&) = delete;
  QtSetUpLeaksIgnored& operator=(const QtSetUpLeaksIgnored&) = delete;

 private:
  bool active_ = true;
};

// Mesa unloads its software GL driver when the display closes, so what the driver leaks would be
// reported without a module to suppress by; loaded here once and never unloaded, it keeps its name.
inline void keepGlDriverLoaded() {
#ifdef RORA_TEST_LSAN
  dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE);
#endif
}

}  // namespace testing_support
