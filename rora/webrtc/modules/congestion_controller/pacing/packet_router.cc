/*
 * Hands paced packets and padding to the registered send modules, numbers packets across the
 * transport, and passes feedback and REMB to modules that can send them. One REMB module is active
 * at a time, chosen again whenever a candidate joins or leaves. modules_crit_ guards the module
 * lists and that choice, remb_crit_ the throttling state, and the two are never held together.
 * Modules are kept as raw pointers, so they must be removed here before they are destroyed.
 */
#include "rora/webrtc/modules/congestion_controller/pacing/packet_router.h"

#include <algorithm>
#include <limits>

#include "platform/rtc/logging.h"
#include "platform/rtp/rtcp_transport_feedback.h"
#include "platform/rtp/rtp_rtcp.h"

namespace webrtc {
namespace cc {
namespace {
constexpr int64_t kRembSendIntervalMs = 200;
constexpr int kSendThresholdPercent = 97;
}  // namespace

// Counting from construction holds back the first REMB of OnReceiveBitrateChanged until 200 ms
// have passed.
PacketRouter::PacketRouter(const Clock* clock)
    : clock_(clock),
      last_remb_time_ms_(clock->TimeInMilliseconds()),
      max_bitrate_bps_(std::numeric_limits<int64_t>::max()) {}

PacketRouter::~PacketRouter() = default;

void PacketRouter::AddSendRtpModule(RtpRtcp* rtp_module, bool remb_candidate) {
  rtc::CritScope cs(&modules_crit_);
  if (std::find(rtp_send_modules_.begin(), rtp_send_modules_.end(), rtp_module) != rtp_send_modules_.end()) return;
  rtp_send_modules_.push_back(rtp_module);
  if (remb_candidate) AddRembModuleCandidate(rtp_module, true);
}

void PacketRouter::RemoveSendRtpModule(RtpRtcp* rtp_module) {
  rtc::CritScope cs(&modules_crit_);
  // Drops the module's REMB role first, so active_remb_module_ does not keep pointing at a module
  // that has left. Sends run under the same lock, so none is still inside the module once this
  // returns.
  MaybeRemoveRembModuleCandidate(rtp_module, true);
  rtp_send_modules_.remove(rtp_module);
}

void PacketRouter::AddReceiveRtpModule(RtcpFeedbackSenderInterface* rtcp_sender, bool remb_candidate) {
  rtc::CritScope cs(&modules_crit_);
  rtcp_feedback_senders_.push_back(rtcp_sender);
  if (remb_candidate) AddRembModuleCandidate(rtcp_sender, false);
}

void PacketRouter::RemoveReceiveRtpModule(RtcpFeedbackSenderInterface* rtcp_sender) {
  rtc::CritScope cs(&modules_crit_);
  MaybeRemoveRembModuleCandidate(rtcp_sender, false);
  auto it = std::find(rtcp_feedback_senders_.begin(), rtcp_feedback_senders_.end(), rtcp_sender);
  if (it != rtcp_feedback_senders_.end()) rtcp_feedback_senders_.erase(it);
}

bool SendPacketOnModules(const std::list<RtpRtcp*>& modules, uint32_t ssrc, uint16_t sequence_number,
                         int64_t capture_timestamp, bool retransmission, bool audio) {
  for (auto* rtp_module : modules) {
    if (!rtp_module->SendingMedia()) continue;
    // An audio and a video module may share an SSRC, so the kind has to match as well.
    if (ssrc == rtp_module->SSRC() && rtp_module->IsAudio() == audio)
      return rtp_module->TimeToSendPacket(ssrc, sequence_number, capture_timestamp, retransmission);
  }
  return true;
}

size_t SendPaddingOnModules(const std::list<RtpRtcp*>& modules, size_t bytes_to_send) {
  size_t total_bytes_sent = 0;
  for (auto* module : modules) {
    if (module->SendingMedia()) {
      // Asks each module just for what is still lacking: of 1000 bytes, if the first sends 600,
      // the second is asked for 400. A module may send more than asked, so the total can exceed
      // the request.
      total_bytes_sent += module->TimeToSendPadding(bytes_to_send - total_bytes_sent);
      if (total_bytes_sent >= bytes_to_send) break;
    }
  }
  return total_bytes_sent;
}

uint16_t NextSequenceNumber(std::atomic<uint16_t>* transport_seq) {
  uint16_t prev = transport_seq->load();
  uint16_t next;
  do {
    next = static_cast<uint16_t>(prev + 1);
  } while (!transport_seq->compare_exchange_weak(prev, next));
  // A failed exchange reloads prev with the current value, so the loop retries from there and
  // concurrent callers get different numbers. After 65535 comes 0.
  return next;
}

bool PacketRouter::TimeToSendPacket(uint32_t ssrc, uint16_t sequence_number, int64_t capture_timestamp,
                                    bool retransmission, bool audio) {
  rtc::CritScope cs(&modules_crit_);
  return SendPacketOnModules(rtp_send_modules_, ssrc, sequence_number, capture_timestamp, retransmission, audio);
}

size_t PacketRouter::TimeToSendPadding(size_t bytes_to_send) {
  rtc::CritScope cs(&modules_crit_);
  return SendPaddingOnModules(rtp_send_modules_, bytes_to_send);
}

// The next allocated number is one above the value stored here.
void PacketRouter::SetTransportWideSequenceNumber(uint16_t sequence_number) { transport_seq_.store(sequence_number); }

uint16_t PacketRouter::AllocateSequenceNumber() { return NextSequenceNumber(&transport_seq_); }

void PacketRouter::OnReceiveBitrateChanged(const std::vector<uint32_t>& ssrcs, uint32_t bitrate_bps) {
  int64_t send_bitrate;
  {
    rtc::CritScope cs(&remb_crit_);
    int64_t now_ms = clock_->TimeInMilliseconds();
    if (last_send_bitrate_bps_ > 0) {
      int64_t new_remb_bitrate_bps = last_send_bitrate_bps_ - bitrate_bps_ + bitrate_bps;
      // A clear drop skips the wait. With 1000000 both last sent and last reported, a new 960000
      // is below the 970000 threshold and goes out at once, while 980000 waits for the interval.
      if (new_remb_bitrate_bps < kSendThresholdPercent * last_send_bitrate_bps_ / 100) {
        // Backdating makes the elapsed time exactly 200 ms, which passes the check below.
        last_remb_time_ms_ = now_ms - kRembSendIntervalMs;
      }
    }
    bitrate_bps_ = bitrate_bps;
    if (now_ms - last_remb_time_ms_ < kRembSendIntervalMs) return;
    last_remb_time_ms_ = now_ms;
    last_send_bitrate_bps_ = bitrate_bps;
    send_bitrate = std::min<int64_t>(bitrate_bps, max_bitrate_bps_);
  }
  // Called after remb_crit_ is released, since SendRemb takes modules_crit_.
  SendRemb(send_bitrate, ssrcs);
}

void PacketRouter::SetMaxDesiredReceiveBitrate(int64_t bitrate_bps) {
  {
    rtc::CritScope cs(&remb_crit_);
    max_bitrate_bps_ = bitrate_bps;
    // Nothing needs sending when a recent REMB already fits under the new ceiling: 500000 sent 50
    // ms ago satisfies a ceiling of 800000. Otherwise the ceiling itself is sent, with no SSRCs.
    if (clock_->TimeInMilliseconds() - last_remb_time_ms_ < kRembSendIntervalMs && last_send_bitrate_bps_ > 0 &&
        last_send_bitrate_bps_ <= max_bitrate_bps_) {
      return;
    }
  }
  SendRemb(bitrate_bps, {});
}

bool PacketRouter::SendRemb(int64_t bitrate_bps, const std::vector<uint32_t>& ssrcs) {
  rtc::CritScope cs(&modules_crit_);
  if (!active_remb_module_) return false;
  // SetRemb gets an unsigned 32-bit rate, so a negative value becomes 0 and a larger one
  // UINT32_MAX instead of wrapping.
  active_remb_module_->SetRemb(static_cast<uint32_t>(std::clamp<int64_t>(bitrate_bps, 0, UINT32_MAX)), ssrcs);
  return true;
}

bool PacketRouter::SendsMediaSsrc(uint32_t ssrc) const {
  rtc::CritScope cs(&modules_crit_);
  // Unlike the sending path, this also matches modules that are not sending media at the moment.
  for (auto* rtp_module : rtp_send_modules_)
    if (rtp_module->SSRC() == ssrc) return true;
  return false;
}

bool PacketRouter::SendTransportFeedback(const rtcp::TransportFeedback& packet) {
  RTC_LOG_SEV(rtc::LS_VERBOSE) << "SendTransportFeedback: base_seq_no=" << packet.GetBaseSequence()
                               << ", count=" << packet.GetPacketStatusCount();
  rtc::CritScope cs(&modules_crit_);
  // The sender SSRC is rewritten for each module tried, so the work is done on a copy. Send
  // modules are tried before the receive-side senders, and the first to accept ends the search.
  rtcp::TransportFeedback copy = packet;
  for (auto* rtp_module : rtp_send_modules_) {
    copy.SetSenderSsrc(rtp_module->SSRC());
    if (rtp_module->SendFeedbackPacket(copy)) return true;
  }
  for (auto* sender : rtcp_feedback_senders_) {
    copy.SetSenderSsrc(sender->SSRC());
    if (sender->SendFeedbackPacket(copy)) return true;
  }
  return false;
}

// Runs with modules_crit_ held by the caller, like the other REMB helpers below.
void PacketRouter::AddRembModuleCandidate(RtcpFeedbackSenderInterface* candidate_module, bool sender) {
  auto& candidates = sender ? sender_remb_candidates_ : receiver_remb_candidates_;
  if (std::find(candidates.begin(), candidates.end(), candidate_module) != candidates.end()) return;
  candidates.push_back(candidate_module);
  DetermineActiveRembModule();
}

void PacketRouter::MaybeRemoveRembModuleCandidate(RtcpFeedbackSenderInterface* candidate_module, bool sender) {
  auto& candidates = sender ? sender_remb_candidates_ : receiver_remb_candidates_;
  auto it = std::find(candidates.begin(), candidates.end(), candidate_module);
  if (it == candidates.end()) return;
  if (*it == active_remb_module_) UnsetActiveRembModule();
  // Erased before the new choice is made, so this list cannot offer the leaving module again.
  candidates.erase(it);
  DetermineActiveRembModule();
}

void PacketRouter::UnsetActiveRembModule() {
  if (!active_remb_module_) {
    RTC_LOG_SEV(rtc::LS_ERROR) << "Check failed: active_remb_module_";
    return;
  }
  active_remb_module_->UnsetRemb();
  active_remb_module_ = nullptr;
}

// The oldest send candidate wins, and receive candidates count only when there is no send
// candidate. Adding a first send candidate therefore takes the role from an active receive module.
void PacketRouter::DetermineActiveRembModule() {
  RtcpFeedbackSenderInterface* new_active = nullptr;
  if (!sender_remb_candidates_.empty()) {
    new_active = sender_remb_candidates_.front();
  } else if (!receiver_remb_candidates_.empty()) {
    new_active = receiver_remb_candidates_.front();
  }
  // The former module is told to drop its REMB before the role moves; if the choice is unchanged,
  // it is left alone.
  if (new_active != active_remb_module_ && active_remb_module_) UnsetActiveRembModule();
  active_remb_module_ = new_active;
}

}  // namespace cc
}  // namespace webrtc
