/*
 * Remembers the sequence numbers of marker packets and, for any other packet, looks for one
 * exactly one lower. Timestamps already reported sit in an LRU cache, so later packets of the same
 * frame answer false.
 */
#include "rora/ycommon/frame_start_detector.h"

#include <vector>

namespace rora {

bool FrameStartDetector::isNewFrameStart(bool markerBit, uint16_t sequenceNumber, uint32_t timestamp) {
  const int seq = sequenceNumber;
  if (markerBit) {
    rtc::CritScope cs(&historyLock_);
    if (static_cast<int>(markers_.size()) > kHistoryLimit) markers_.pop_front();
    markers_.push_back(seq);
    return false;
  }
  const int64_t key = static_cast<int64_t>(timestamp);
  {
    rtc::CritScope cs(&cacheLock_);
    if (cache_.touch(key)) return false;
  }
  // Searched as a copy, so historyLock_ and cacheLock_ are never held together.
  std::vector<int> history;
  {
    rtc::CritScope cs(&historyLock_);
    history.assign(markers_.begin(), markers_.end());
  }
  for (int marker : history) {
    if (marker + 1 == seq) {
      rtc::CritScope cs(&cacheLock_);
      cache_.put(key, seq, 3);
      return true;
    }
  }
  return false;
}

}  // namespace rora
