// Counting the frames a receive buffer rebuilt from in-band FEC between two looks at its total.
#pragma once

#include <cstdint>

namespace rora {

// The frames rebuilt since the previous look, given the receive buffer's running total; `seen`
// keeps the total for the next look. A new receive buffer counts from 0 again.
inline int32_t takeFecRecovered(uint32_t total, uint32_t& seen) {
  const int32_t rebuilt = total > seen ? static_cast<int32_t>(total - seen) : 0;
  seen = total;
  return rebuilt;
}

}  // namespace rora
