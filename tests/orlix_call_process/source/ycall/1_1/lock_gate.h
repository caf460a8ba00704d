// Holds one thread at its next lock of a mutex that lies inside a given object, until released: a
// test that must run other threads' work between a call's steps stops the call at the object's lock.
// It replaces the C library's pthread_mutex_lock in the program it is linked into (forwarding every
// lock), so it is linked only into a program of its own.
#pragma once

#include <cstddef>

namespace ycall_test {

class LockGate {
 public:
  // False where the lock function belongs to a sanitizer (the thread sanitizer must keep seeing
  // every lock; the address sanitizer's cannot be forwarded to at start-up).
  static bool available();
  // The calling thread's next lock of a mutex in [object, object + size) waits at the gate.
  static void armThisThread(const void* object, size_t size);
  // Whether an armed thread waits at the gate, within `timeoutMs`.
  static bool waitHeld(int timeoutMs);
  // Lets the waiting thread take its lock; the gate is then unarmed.
  static void release();
};

}  // namespace ycall_test
