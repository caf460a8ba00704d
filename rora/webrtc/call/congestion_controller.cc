/*
 * Wires pacing, bandwidth estimation and feedback together for a call. For received media the
 * controller offers either the wrapping estimator, which works with remb_, or the proxy, which
 * works with the packet router. For sent media the legacy adapter matches feedback to sent
 * packets, replays them into an absolute-send-time estimator and passes the resulting bitrate to
 * the bandwidth observer, and so to the bitrate controller. That adapter is created on first
 * request, so the minimum bitrate and the call stats are kept for it until then; adapter_lock_
 * guards its creation and use.
 */
#include "rora/webrtc/call/congestion_controller.h"

#include <algorithm>

#include "platform/rtc/logging.h"
#include "platform/rtp/rtcp_transport_feedback.h"
#include "platform/rtp/rtp_rtcp.h"

namespace webrtc {
namespace {
constexpr int kPacerStartKbps = 300;
}  // namespace

LegacyTransportFeedbackAdapter::LegacyTransportFeedbackAdapter(RtcpBandwidthObserver* bandwidth_observer,
                                                               const Clock* clock, ProcessThread* process_thread)
    : bandwidth_observer_(bandwidth_observer), clock_(clock), process_thread_(process_thread), adapter_(clock) {
}

// The process thread holds a raw pointer to the estimator, so it has to let go before the
// estimator is freed.
LegacyTransportFeedbackAdapter::~LegacyTransportFeedbackAdapter() {
  if (process_thread_ && bitrate_estimator_) process_thread_->DeRegisterModule(bitrate_estimator_.get());
}

// The old estimator is deregistered before the assignment destroys it. A null estimator is allowed
// and turns feedback replay off.
void LegacyTransportFeedbackAdapter::SetBitrateEstimator(std::unique_ptr<RemoteBitrateEstimator> rbe) {
  if (process_thread_ && bitrate_estimator_) process_thread_->DeRegisterModule(bitrate_estimator_.get());
  bitrate_estimator_ = std::move(rbe);
  if (process_thread_ && bitrate_estimator_) process_thread_->RegisterModule(bitrate_estimator_.get());
}

void LegacyTransportFeedbackAdapter::OnSentPacket(uint16_t sequence_number, int64_t send_time_ms) {
  adapter_.OnSentPacket(sequence_number, send_time_ms);
}

// Registers a packet before it is sent; OnSentPacket later adds its send time under the same
// sequence number.
void LegacyTransportFeedbackAdapter::AddPacket(uint16_t sequence_number, size_t length, int32_t /*flag*/) {
  adapter_.AddPacket(0, sequence_number, length, PacedPacketInfo());
}

// Lets the adapter match the feedback to the sent packets, then presents each one to the estimator
// as if it had just been received with an absolute send time extension. The estimator can thus run
// at the sender on the receiver's arrival times.
void LegacyTransportFeedbackAdapter::OnTransportFeedback(const rtcp::TransportFeedback& feedback) {
  adapter_.OnTransportFeedback(feedback);
  if (!bitrate_estimator_) return;
  for (const PacketFeedback& packet : adapter_.GetTransportFeedbackVector()) {
    // A negative time means that the send time is unknown or the packet was not received, so there
    // is no delay to measure.
    if (packet.send_time_ms < 0 || packet.arrival_time_ms < 0) continue;
    RTPHeader header;
    ClearRtpHeader(&header);
    header.hasAbsoluteSendTime = true;
    // Milliseconds to 24-bit fixed point seconds with 18 fraction bits, rounded: 1000 ms gives
    // 262144, which is 1.0 s. The mask makes the value wrap every 64 s, so 64000 ms gives 0. The
    // shift is done in 64 bits, before the narrowing cast.
    header.absoluteSendTime = static_cast<uint32_t>(((packet.send_time_ms << 18) + 500) / 1000) & 0x00FFFFFF;
    bitrate_estimator_->IncomingPacket(packet.arrival_time_ms, packet.payload_size, header, 1);
  }
}

void LegacyTransportFeedbackAdapter::OnRttUpdate(int64_t avg_rtt_ms, int64_t max_rtt_ms) {
  if (bitrate_estimator_) bitrate_estimator_->OnRttUpdate(avg_rtt_ms, max_rtt_ms);
}

// The estimator calls this with its new bitrate, as the adapter is its observer. The SSRCs are
// dropped because the estimate covers the whole transport.
void LegacyTransportFeedbackAdapter::OnReceiveBitrateChanged(const std::vector<uint32_t>& /*ssrcs*/, uint32_t bitrate) {
  if (bandwidth_observer_) bandwidth_observer_->OnReceivedEstimatedBitrate(bitrate);
}

CongestionController::CongestionController(ProcessThread* process_thread, CallStats* call_stats,
                                           BitrateObserver* bitrate_observer)
    : CongestionController(process_thread, call_stats, bitrate_observer, Environment()) {}

// Members initialise in the order of their declaration, not of this list. clock_, remb_ and
// packet_router_ are passed to others here, so they must stay declared before them. The pacer
// starts at 300 kbps with a maximum of 750 and a minimum of 0.
CongestionController::CongestionController(ProcessThread* process_thread, CallStats* call_stats,
                                           BitrateObserver* bitrate_observer, const Environment& environment)
    : clock_(environment.clock ? environment.clock : Clock::GetRealTimeClock()),
      remb_(std::make_unique<VieRemb>(clock_)),
      packet_router_(std::make_unique<PacketRouter>()),
      pacer_(std::make_unique<PacedSender>(clock_, packet_router_.get(), kPacerStartKbps,
                                           static_cast<int>(2.5 * kPacerStartKbps), 0)),
      remote_bitrate_estimator_(std::make_unique<WrappingBitrateEstimator>(remb_.get(), clock_)),
      remote_estimator_proxy_(std::make_unique<RemoteEstimatorProxy>(clock_, packet_router_.get())),
      process_thread_(process_thread) {
  // Without a pacer thread the pacer is registered nowhere here; the process thread does not take
  // it over.
  if (environment.pacer_thread) pacer_thread_ = ProcessThread::Create("PacerThread");
  bitrate_controller_.reset(BitrateController::CreateBitrateController(clock_, bitrate_observer));
  rtcp_bandwidth_observer_.reset(bitrate_controller_->CreateRtcpBandwidthObserver());
  if (call_stats) {
    call_stats->RegisterStatsObserver(remote_bitrate_estimator_.get());
    // Remembered so that an adapter created later can be registered with it too.
    call_stats_list_.push_back(call_stats);
  }
  if (pacer_thread_) {
    pacer_thread_->RegisterModule(pacer_.get());
    pacer_thread_->Start();
  }
  if (process_thread_) {
    process_thread_->RegisterModule(remote_estimator_proxy_.get());
    process_thread_->RegisterModule(remote_bitrate_estimator_.get());
    process_thread_->RegisterModule(bitrate_controller_.get());
  }
}

// The modules leave their threads first, so nothing runs on them while they are torn down. The
// resets then free users before what they point to: the adapter before the bandwidth observer, the
// proxy and the pacer before the packet router, the wrapping estimator before remb_.
CongestionController::~CongestionController() {
  if (pacer_thread_) {
    pacer_thread_->DeRegisterModule(pacer_.get());
    pacer_thread_->Stop();
  }
  if (process_thread_) {
    process_thread_->DeRegisterModule(bitrate_controller_.get());
    process_thread_->DeRegisterModule(remote_bitrate_estimator_.get());
    process_thread_->DeRegisterModule(remote_estimator_proxy_.get());
  }
  transport_feedback_adapter_.reset();
  bitrate_controller_.reset();
  pacer_thread_.reset();
  call_stats_list_.clear();
  rtcp_bandwidth_observer_.reset();
  remote_estimator_proxy_.reset();
  remote_bitrate_estimator_.reset();
  pacer_.reset();
  packet_router_.reset();
  remb_.reset();
}

// The lock covers both the list and the adapter pointer, which is null until
// GetTransportFeedbackObserver has created it.
void CongestionController::RegisterCallStats(CallStats* call_stats) {
  rtc::CritScope cs(&adapter_lock_);
  cc::RegisterCallStatsObservers(call_stats, &call_stats_list_,
                                 {remote_bitrate_estimator_.get(), transport_feedback_adapter_.get()});
}

void CongestionController::DeregisterCallStats(CallStats* call_stats) {
  rtc::CritScope cs(&adapter_lock_);
  cc::DeregisterCallStatsObservers(call_stats, &call_stats_list_,
                                   {remote_bitrate_estimator_.get(), transport_feedback_adapter_.get()});
}

// A start bitrate of 0 or less leaves the current one alone, which SetMinMaxBitrates relies on.
// The minimum goes to both estimators, the maximum only to the bitrate controller.
void CongestionController::SetBweBitrates(int min_bitrate_bps, int start_bitrate_bps, int max_bitrate_bps) {
  if (start_bitrate_bps > 0) bitrate_controller_->SetStartBitrate(start_bitrate_bps);
  bitrate_controller_->SetMinMaxBitrate(min_bitrate_bps, max_bitrate_bps);
  remote_bitrate_estimator_->SetMinBitrate(min_bitrate_bps);
  {
    rtc::CritScope cs(&adapter_lock_);
    if (transport_feedback_adapter_ && transport_feedback_adapter_->GetBitrateEstimator())
      transport_feedback_adapter_->GetBitrateEstimator()->SetMinBitrate(min_bitrate_bps);
  }
  // An adapter created later takes its minimum from here.
  min_bitrate_bps_ = min_bitrate_bps;
}

void CongestionController::SetMinMaxBitrates(int min_bitrate_bps, int max_bitrate_bps) {
  SetBweBitrates(min_bitrate_bps, 0, max_bitrate_bps);
}

// Sets both roles anew on each call: a false flag removes the module from that role, and with both
// false its REMB is switched off. A null module is ignored.
void CongestionController::SetRembStatus(bool sender, bool receiver, RtpRtcp* module) {
  if (!module) return;
  module->SetREMBStatus(sender || receiver);
  if (sender) {
    remb_->AddRembSender(module);
  } else {
    remb_->RemoveRembSender(module);
  }
  if (receiver) {
    remb_->AddReceiveChannel(module);
  } else {
    remb_->RemoveReceiveChannel(module);
  }
}

// Zero means that the network is up; any other value pauses the pacer.
void CongestionController::SignalNetworkState(int32_t state) {
  if (state != 0) {
    pacer_->Pause();
  } else {
    pacer_->Resume();
  }
}

// The controller keeps ownership, so the pointer is valid only as long as the controller is.
RemoteBitrateEstimator* CongestionController::GetRemoteBitrateEstimator(bool send_side_bwe) {
  if (send_side_bwe) return remote_estimator_proxy_.get();
  return remote_bitrate_estimator_.get();
}

TransportFeedbackObserver* CongestionController::GetTransportFeedbackObserver() {
  rtc::CritScope cs(&adapter_lock_);
  if (!transport_feedback_adapter_) {
    transport_feedback_adapter_ = std::make_unique<LegacyTransportFeedbackAdapter>(rtcp_bandwidth_observer_.get(),
                                                                                   clock_, process_thread_);
    // The adapter has to exist first, since the estimator is given it as its observer: the two
    // point at each other, and the adapter owns the estimator.
    transport_feedback_adapter_->SetBitrateEstimator(
        std::make_unique<RemoteBitrateEstimatorAbsSendTime>(transport_feedback_adapter_.get(), clock_));
    transport_feedback_adapter_->GetBitrateEstimator()->SetMinBitrate(min_bitrate_bps_);
    for (CallStats* call_stats : call_stats_list_) call_stats->RegisterStatsObserver(transport_feedback_adapter_.get());
  }
  return transport_feedback_adapter_.get();
}

void CongestionController::UpdatePacerBitrate(int bitrate_kbps, int max_bitrate_kbps, int min_bitrate_kbps) {
  pacer_->UpdateBitrate(bitrate_kbps, max_bitrate_kbps, min_bitrate_kbps);
}

// An id of -1 marks a packet without a transport sequence number. Other ids are cut to 16 bits, so
// 65537 is recorded as 1. Before the adapter exists, sent packets are not recorded.
void CongestionController::OnSentPacket(const SentPacket& sent_packet) {
  rtc::CritScope cs(&adapter_lock_);
  if (transport_feedback_adapter_ && sent_packet.packet_id != -1)
    transport_feedback_adapter_->OnSentPacket(static_cast<uint16_t>(sent_packet.packet_id), sent_packet.send_time_ms);
}

// Returns 0 when the bitrate controller has no estimate to give. The argument has no effect.
uint32_t CongestionController::GetEstimatedBitrate(bool /*last_target*/) {
  uint32_t bandwidth = 0;
  if (!bitrate_controller_->AvailableBandwidth(&bandwidth)) return 0;
  return bandwidth;
}

}  // namespace webrtc
