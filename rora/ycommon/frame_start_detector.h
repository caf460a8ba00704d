// Tells, for received video RTP packets, whether a packet starts a frame not seen before: it
// directly follows a packet that carried the marker bit, and its timestamp is new.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/rtc/critical_section.h"
#include "rora/ycommon/lru_cache.h"

namespace rora {

class FrameStartDetector {
 public:
  static constexpr int kHistoryLimit = 30;
  static constexpr int kCacheCapacity = 30;

  FrameStartDetector() : cache_(kCacheCapacity) {}

  bool isNewFrameStart(bool markerBit, uint16_t sequenceNumber, uint32_t timestamp);
  // Any parsed RTP header with markerBit, sequenceNumber and timestamp members.
  template <class Header>
  bool isNewFrameStart(const Header& header) {
    return isNewFrameStart(header.markerBit, header.sequenceNumber, header.timestamp);
  }

 private:
  rtc::CriticalSection historyLock_;
  std::deque<int> markers_;  // sequence numbers of recent marker packets, oldest first
  rtc::CriticalSection cacheLock_;
  lru_cache_using_std<int64_t, int> cache_;
};

}  // namespace rora
