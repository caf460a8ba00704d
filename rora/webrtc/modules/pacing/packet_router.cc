#include "rora/webrtc/modules/pacing/packet_router.h"

#include <algorithm>

#include "platform/rtp/rtp_rtcp.h"

namespace webrtc {

void PacketRouter::AddRtpModule(RtpRtcp* rtp_module, bool /*remb_candidate*/) {
  rtc::CritScope cs(&modules_crit_);
  if (std::find(rtp_modules_.begin(), rtp_modules_.end(), rtp_module) == rtp_modules_.end())
    rtp_modules_.push_back(rtp_module);
}

void PacketRouter::RemoveRtpModule(RtpRtcp* rtp_module) {
  rtc::CritScope cs(&modules_crit_);
  rtp_modules_.remove(rtp_module);
}

bool PacketRouter::TimeToSendPacket(uint32_t ssrc, uint16_t sequence_number, int64_t capture_timestamp,
                                    bool retransmission, bool audio) {
  rtc::CritScope cs(&modules_crit_);
  for (auto* rtp_module : rtp_modules_) {
    if (rtp_module->SendingMedia() && ssrc == rtp_module->SSRC() && rtp_module->IsAudio() == audio)
      return rtp_module->TimeToSendPacket(ssrc, sequence_number, capture_timestamp, retransmission);
  }
  return true;
}

size_t PacketRouter::TimeToSendPadding(size_t bytes_to_send) {
  size_t total_bytes_sent = 0;
  rtc::CritScope cs(&modules_crit_);
  for (auto* module : rtp_modules_) {
    if (module->SendingMedia()) {
      total_bytes_sent += module->TimeToSendPadding(bytes_to_send - total_bytes_sent);
      if (total_bytes_sent >= bytes_to_send) break;
    }
  }
  return total_bytes_sent;
}

uint16_t PacketRouter::AllocateSequenceNumber() {
  uint16_t prev = transport_seq_.load();
  uint16_t next;
  do {
    next = static_cast<uint16_t>(prev + 1);
  } while (!transport_seq_.compare_exchange_weak(prev, next));
  return next;
}

}  // namespace webrtc
