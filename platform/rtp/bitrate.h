// Bitrate meter of the RTP senders: bytes and packets added as they pass, a rate recomputed about
// once a second and reported to an observer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/rtp_rtcp_defines.h"

namespace webrtc {

class Bitrate {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void BitrateUpdated(const BitrateStatistics& stats) = 0;
  };

  static constexpr int64_t kProcessIntervalMs = 1000;

  Bitrate(const Clock* clock, Observer* observer);

  // Counts one packet of `bytes`.
  void Update(size_t bytes);
  // Recomputes the rate once the interval has passed and reports it.
  void Process();
  // When Process next recomputes the rate (ms).
  int64_t NextProcessTimeMs() const;
  // Rate over the packets counted since the last computation when that spans at least 100 ms,
  // else the last computed rate (bit/s).
  uint32_t BitrateNow() const;
  uint32_t BitrateLast() const;

 private:
  const Clock* clock_;
  Observer* const observer_;
  rtc::CriticalSection lock_;
  int64_t window_start_ms_;
  size_t bytes_ = 0;
  uint32_t packets_ = 0;
  uint32_t bitrate_ = 0;
  uint32_t packet_rate_ = 0;
  int64_t time_last_rate_update_ = 0;
};

}  // namespace webrtc
