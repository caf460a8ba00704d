#include "tests/orlix_call_process/source/ycall/1_1/lock_gate.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>

// Under a sanitizer the lock function is the sanitizer's: the thread sanitizer must keep seeing
// every lock, and the address sanitizer's lock under the other name is not set up yet when the GL
// library's start-up locks (the forward would call nothing).
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define YCALL_TEST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define YCALL_TEST_THREAD_SANITIZER 1
#endif
#endif

namespace ycall_test {
namespace {

std::atomic<const char*> gateBegin{nullptr};
std::atomic<const char*> gateEnd{nullptr};
std::atomic<bool> held{false};
std::atomic<bool> released{false};
thread_local bool armed = false;

// Sleeps without taking any lock (the waiting thread is inside a lock call).
void pause1ms() {
  const timespec t{0, 1000000};
  nanosleep(&t, nullptr);
}

}  // namespace

void LockGate::armThisThread(const void* object, size_t size) {
  released = false;
  held = false;
  gateBegin = static_cast<const char*>(object);
  gateEnd = static_cast<const char*>(object) + size;
  armed = true;
}

bool LockGate::waitHeld(int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!held) {
    if (std::chrono::steady_clock::now() > until) return false;
    pause1ms();
  }
  return true;
}

void LockGate::release() { released = true; }

#ifdef YCALL_TEST_THREAD_SANITIZER
bool LockGate::available() { return false; }
#else
bool LockGate::available() { return true; }
#endif

}  // namespace ycall_test

#ifndef YCALL_TEST_THREAD_SANITIZER
// The C library's lock under its other exported name.
extern "C" int libcMutexLock(pthread_mutex_t* mutex);
__asm__(".symver libcMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using namespace ycall_test;
  if (armed) {
    const char* at = reinterpret_cast<const char*>(mutex);
    if (at >= gateBegin.load() && at < gateEnd.load()) {
      armed = false;
      held = true;
      while (!released) pause1ms();
    }
  }
  return libcMutexLock(mutex);
}
#endif
