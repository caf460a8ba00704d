// The video coding module as its users see it: the kit's send side and a receive side that
// serves any number of incoming streams, each operation addressed by the stream's SSRC (0: all
// receivers for settings, the first receiver for queries).
#pragma once

#include <cstdint>

#include "platform/rtc/module.h"

namespace webrtc {

class VideoCodingModule : public Module {
 public:
  ~VideoCodingModule() override = default;

  // Current target delay of the stream's receiver in ms; -3 without a receiver.
  virtual int32_t Delay(uint32_t ssrc) = 0;
  virtual int32_t SetMinimumPlayoutDelay(uint32_t min_playout_delay_ms, uint32_t ssrc) = 0;
};

}  // namespace webrtc
