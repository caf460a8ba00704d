// The free memory the allocator keeps in its arenas, given back to the system. With many threads
// allocating and freeing media buffers, glibc's per-thread arenas keep freed pages resident, and a
// long call's resident size creeps up although its live heap does not grow.
#pragma once

namespace os {

// Every arena's free pages are given back; true when some memory was released.
bool releaseFreeHeap();

// How often the call and meeting processes release it.
constexpr int kHeapReleaseIntervalMs = 30000;

}  // namespace os
