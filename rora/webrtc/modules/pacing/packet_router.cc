/*
 * Hands paced packets and padding to the registered RTP modules and gives out transport-wide
 * sequence numbers. The module list is guarded by modules_crit_, while the number counter is
 * atomic and needs no lock.
 */
#include "rora/webrtc/modules/pacing/packet_router.h"

#include <algorithm>

#include "platform/rtp/rtp_rtcp.h"
#include "rora/webrtc/modules/congestion_controller/pacing/packet_router.h"

namespace webrtc {

void PacketRouter::AddRtpModule(RtpRtcp* rtp_module, bool /*remb_candidate*/) {
  rtc::CritScope cs(&modules_crit_);
  // A module registered twice is listed once, so a single removal is enough.
  if (std::find(rtp_modules_.begin(), rtp_modules_.end(), rtp_module) == rtp_modules_.end())
    rtp_modules_.push_back(rtp_module);
}

void PacketRouter::RemoveRtpModule(RtpRtcp* rtp_module) {
  rtc::CritScope cs(&modules_crit_);
  rtp_modules_.remove(rtp_module);
}

bool PacketRouter::TimeToSendPacket(uint32_t ssrc, uint16_t sequence_number, int64_t capture_timestamp,
                                    bool retransmission, bool audio) {
  // Held during the whole send, so RemoveRtpModule cannot return while a module is still in use
  // here.
  rtc::CritScope cs(&modules_crit_);
  return cc::SendPacketOnModules(rtp_modules_, ssrc, sequence_number, capture_timestamp, retransmission, audio);
}

size_t PacketRouter::TimeToSendPadding(size_t bytes_to_send) {
  rtc::CritScope cs(&modules_crit_);
  return cc::SendPaddingOnModules(rtp_modules_, bytes_to_send);
}

uint16_t PacketRouter::AllocateSequenceNumber() { return cc::NextSequenceNumber(&transport_seq_); }

}  // namespace webrtc
