// Process-wide register of the SSRCs in use by the local senders.
#pragma once

#include <cstdint>
#include <random>
#include <set>

#include "platform/rtc/critical_section.h"

namespace webrtc {

class SSRCDatabase {
 public:
  static SSRCDatabase* GetSSRCDatabase();

  // A random non-zero SSRC not in use, now marked in use.
  uint32_t CreateSSRC();
  void RegisterSSRC(uint32_t ssrc);
  void ReturnSSRC(uint32_t ssrc);
  // Test seam: whether an SSRC is taken, which the database tests check.
  bool InUse(uint32_t ssrc) const;

 private:
  SSRCDatabase();

  rtc::CriticalSection lock_;
  std::mt19937 random_;
  std::set<uint32_t> ssrcs_;
};

}  // namespace webrtc
