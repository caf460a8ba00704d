// The process-wide H.265-off switch: 0 at start, any value above 0 turns H.265 decoding off for
// the rest of the process (set with an atomic exchange, never reset).
#pragma once

#include <atomic>
#include <cstdint>

namespace rora {

extern std::atomic<int32_t> hevcDisabled;

}  // namespace rora
