// Routes each encoded frame to the RTP/RTCP module of its simulcast stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtp/rtp_rtcp.h"

namespace webrtc {

// Holds plain pointers to the modules, indexed by simulcast stream, and guards them and the active
// flag with one lock. The modules are not owned, so they must outlive their stay in the list.
class PayloadRouter {
 public:
  PayloadRouter() = default;
  PayloadRouter(const PayloadRouter&) = delete;
  PayloadRouter& operator=(const PayloadRouter&) = delete;

  // RoutePayload sends with the same lock held, so once this returns no frame is still on its way
  // from here into a module of the old list.
  void SetSendingRtpModules(const std::vector<RtpRtcp*>& modules) {
    rtc::CritScope cs(&lock_);
    modules_ = modules;
  }
  void set_active(bool active) {
    rtc::CritScope cs(&lock_);
    active_ = active;
  }
  // True when the module of the header's simulcast index took the frame.
  virtual bool RoutePayload(FrameType frame_type, int8_t payload_type, uint32_t time_stamp, int64_t capture_time_ms,
                            const uint8_t* payload_data, size_t payload_size,
                            const RTPFragmentationHeader* fragmentation, const RTPVideoHeader* rtp_video_hdr) {
    rtc::CritScope cs(&lock_);
    const size_t index = rtp_video_hdr ? rtp_video_hdr->simulcastIdx : 0;
    // With two modules, index 2 is refused, as is a null slot; a missing video header means index
    // 0.
    if (!active_ || index >= modules_.size() || !modules_[index]) return false;
    return modules_[index]->SendOutgoingData(frame_type, payload_type, time_stamp, capture_time_ms, payload_data,
                                             payload_size, fragmentation, rtp_video_hdr) == 0;
  }
  virtual ~PayloadRouter() = default;

 private:
  rtc::CriticalSection lock_;
  std::vector<RtpRtcp*> modules_;
  bool active_ = true;
};

}  // namespace webrtc
