/*
 * Holds the server offset as one 64-bit fixed-point number and does NTP shifts in that same
 * format, where the high 32 bits are seconds.
 */
#include "rora/ycommon/ntp_offset_clock.h"

namespace rora {

NtpOffsetClock& NtpOffsetClock::instance() {
  static NtpOffsetClock clock;
  return clock;
}

void NtpOffsetClock::setOffset(int64_t secondsDiff, int64_t fractionDiff) {
  // Unsigned arithmetic lets negative differences wrap: 1 second and fraction -1 give 4294967295.
  offset_.store(static_cast<int64_t>(static_cast<uint64_t>(secondsDiff) * (uint64_t{1} << 32) +
                                     static_cast<uint64_t>(fractionDiff)));
  set_.store(true);
}

void NtpOffsetClock::clear() {
  offset_.store(0);
  set_.store(false);
}

void shiftedNtp(const webrtc::Clock& clock, int shiftMs, uint32_t& seconds, uint32_t& fraction) {
  clock.CurrentNtp(seconds, fraction);
  // 500 ms becomes 2147483648, half of 2^32. A negative shift wraps when added as unsigned, which
  // subtracts it and borrows from the seconds.
  const int64_t shift = static_cast<int64_t>(shiftMs) * static_cast<int64_t>(uint64_t{1} << 32) / 1000;
  const uint64_t moved = ((uint64_t{seconds} << 32) | fraction) + static_cast<uint64_t>(shift);
  seconds = static_cast<uint32_t>(moved >> 32);
  fraction = static_cast<uint32_t>(moved);
}

}  // namespace rora
