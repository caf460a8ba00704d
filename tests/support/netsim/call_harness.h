// A one-way video call on simulated time, in any congestion-control mode: a sender with a real
// RTP/RTCP module and the mode's controller (pacer, router, send side), through a bottleneck link
// to a receiver whose controller answers over a reverse link (transport-wide feedback in modes 1
// and 2, REMB and receiver reports in mode 0). The media source follows the reported target.
//
//   cc_test::CallHarness call({.mode = 1, .forward = {.capacity_bps = 1000000}});
//   call.sim().RunFor(10000);
//   call.TargetMean(from_ms, to_ms);
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtp/receive_statistics.h"
#include "platform/rtp/rtp_rtcp.h"
#include "platform/rtp/rtp_video_header.h"
#include "rora/webrtc/call/congestion_controller.h"
#include "rora/webrtc/modules/congestion_controller/congestion_controller.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"
#include "tests/support/netsim/netsim.h"

namespace cc_test {

constexpr uint32_t kSenderSsrc = 0x1111;
constexpr uint32_t kReceiverSsrc = 0x2222;
constexpr uint8_t kTransportSeqId = 5;
constexpr uint8_t kAbsSendTimeId = 3;
constexpr int8_t kPayloadType = 96;

struct TargetLog : public webrtc::BitrateObserver {
  void OnNetworkChanged(uint32_t bitrate_bps, uint8_t fraction_loss, int64_t rtt_ms) override {
    // The video session's part in mode 0: the legacy pacer follows the target.
    if (legacy) legacy->UpdatePacerBitrate(bitrate_bps / 1000, static_cast<int>(2.5 * bitrate_bps / 1000), 0);
    last_bps = bitrate_bps;
    last_loss = fraction_loss;
    last_rtt = rtt_ms;
    ++calls;
  }
  // Not owned, and set in mode 0 alone. The controller it points to reports into this object, so
  // the harness declares targets_ ahead of sender_cc_ and it outlives the controller.
  webrtc::cc::CongestionControllerInterface* legacy = nullptr;
  // Zero until the first report. SendFrame then falls back to start_bps, while TakeSample records
  // the zero as it is.
  uint32_t last_bps = 0;
  uint8_t last_loss = 0;
  int64_t last_rtt = 0;
  int calls = 0;
};

class CallHarness : public webrtc::Transport {
 public:
  struct Options {
    int32_t mode = webrtc::cc::kModeNewSSCC;
    netsim::BottleneckLink::Config forward;
    int64_t reverse_delay_ms = 20;
    int32_t cwnd_ms = 500;
    bool loss_tracker = true;
    bool older_engine = false;  // facade modes only: the older engine's variant options (the meeting's)
    bool one_to_one = true;     // facade modes only: the one-to-one call's form, else the group call's
    int min_bps = 30000, start_bps = 300000, max_bps = 2500000;
  };

  explicit CallHarness(const Options& options) : CallHarness(options, nullptr) {}
  // A second call beside `other`, from now on: on its simulation and through its forward link (one
  // bottleneck for both; `options.forward` is not used). Destroyed before `other`.
  CallHarness(const Options& options, CallHarness& other) : CallHarness(options, &other) {}

 private:
  // With other null the call creates its own simulation and forward link. Otherwise own_sim_ and
  // own_forward_ stay null and the references bind to those of other, which therefore has to live
  // longer. The reverse link belongs to this call in both cases, so two calls compete for the
  // forward link alone.
  CallHarness(const Options& options, CallHarness* other)
      : options_(options),
        own_sim_(other ? nullptr : std::make_unique<netsim::Simulation>()),
        sim_(other ? other->sim_ : *own_sim_),
        own_forward_(other ? nullptr : std::make_unique<netsim::BottleneckLink>(&sim_, options.forward)),
        forward_(other ? other->forward_ : *own_forward_),
        reverse_(&sim_, ReverseConfig(options.reverse_delay_ms)),
        receiver_transport_(this),
        parser_(webrtc::RtpHeaderParser::Create()) {
    const bool legacy = options.mode == webrtc::cc::kModeOrgREMB;
    if (legacy) {
      webrtc::CongestionController::Environment env;
      env.clock = sim_.clock();
      env.pacer_thread = false;
      auto sender = std::make_unique<webrtc::CongestionController>(nullptr, nullptr, &targets_, env);
      auto receiver = std::make_unique<webrtc::CongestionController>(nullptr, nullptr, nullptr, env);
      sim_.AddModule(sender->legacy_pacer());
      sim_.AddModule(sender->GetBitrateController());
      sim_.AddModule(receiver->GetRemoteBitrateEstimator(false));
      // Set before SetBweBitrates and the other calls below, so that a target reported from within
      // them already reaches the pacer.
      targets_.legacy = sender.get();
      sender_cc_ = std::move(sender);
      receiver_cc_ = std::move(receiver);
    } else {
      // older_engine is tested first, so it wins although one_to_one is true by default. The group
      // call's form takes both being false.
      webrtc::cc::CongestionController::Environment env =
          options.older_engine ? webrtc::cc::CongestionController::Environment::olderEngine()
          : options.one_to_one ? webrtc::cc::CongestionController::Environment::oneToOneCall()
                               : webrtc::cc::CongestionController::Environment();
      env.clock = sim_.clock();
      env.task_runner = sim_.task_runner();
      env.pacer_thread = false;
      auto sender = std::make_unique<webrtc::cc::CongestionController>(nullptr, nullptr, &targets_, nullptr, options.mode, env);
      auto receiver = std::make_unique<webrtc::cc::CongestionController>(nullptr, nullptr, nullptr, nullptr, options.mode, env);
      sim_.AddModule(sender->paced_sender());
      sim_.AddModule(receiver->GetRemoteBitrateEstimator(true));
      // In hybrid mode OnMediaArrival picks the estimator for each packet, so both have to be
      // driven.
      if (options.mode == webrtc::cc::kModeHybrid) sim_.AddModule(receiver->GetRemoteBitrateEstimator(false));
      // Taken before the move empties sender. It stays null in mode 0, which in_flight and the
      // destructor use as their test for the mode.
      facade_ = sender.get();
      sender_cc_ = std::move(sender);
      receiver_cc_ = std::move(receiver);
    }
    receive_statistics_.reset(webrtc::ReceiveStatistics::Create(sim_.clock()));

    webrtc::RtpRtcp::Configuration config;
    config.clock = sim_.clock();
    config.outgoing_transport = this;
    config.paced_sender = sender_cc_->pacer();
    config.transport_sequence_number_allocator = sender_cc_->packet_router();
    config.transport_feedback_callback = sender_cc_->GetTransportFeedbackObserver();
    config.bandwidth_callback = sender_cc_->GetBandwidthObserver();
    sender_.reset(webrtc::RtpRtcp::CreateRtpRtcp(config));
    sender_->SetSSRC(kSenderSsrc);
    sender_->SetRemoteSSRC(kReceiverSsrc);
    sender_->SetRTCPStatus(webrtc::kRtcpCompound);
    sender_->SetStorePacketsStatus(true, 2000);
    sender_->SetMaxTransferUnit(1228);
    sender_->RegisterSendPayload("GENERIC", kPayloadType, 90000, 0, 0);
    // Mode 0 stamps packets with a send time and the facade modes with a transport-wide number.
    // The parser below registers both, so OnMediaArrival can read either kind.
    if (legacy) {
      sender_->RegisterSendRtpHeaderExtension(webrtc::kRtpExtensionAbsoluteSendTime, kAbsSendTimeId);
    } else {
      sender_->RegisterSendRtpHeaderExtension(webrtc::kRtpExtensionTransportSequenceNumber, kTransportSeqId);
    }
    sender_->SetSendingStatus(true);
    sender_->SetSendingMediaStatus(true);
    sender_cc_->packet_router()->AddRtpModule(sender_.get(), options.mode == webrtc::cc::kModeHybrid);

    webrtc::RtpRtcp::Configuration rconfig;
    rconfig.clock = sim_.clock();
    rconfig.outgoing_transport = &receiver_transport_;
    rconfig.receiver_only = true;
    rconfig.receive_statistics = receive_statistics_.get();
    receiver_.reset(webrtc::RtpRtcp::CreateRtpRtcp(rconfig));
    receiver_->SetSSRC(kReceiverSsrc);
    receiver_->SetRemoteSSRC(kSenderSsrc);
    receiver_->SetRTCPStatus(webrtc::kRtcpCompound);
    if (legacy) {
      receiver_cc_->SetRembStatus(false, true, receiver_.get());
    } else {
      receiver_cc_->packet_router()->AddReceiveRtpModule(receiver_.get(), false);
    }
    parser_->RegisterRtpHeaderExtension(webrtc::kRtpExtensionTransportSequenceNumber, kTransportSeqId);
    parser_->RegisterRtpHeaderExtension(webrtc::kRtpExtensionAbsoluteSendTime, kAbsSendTimeId);

    sender_cc_->SetBweBitrates(options.min_bps, options.start_bps, options.max_bps);
    sender_cc_->SetPacingFactor(2.5f);
    sender_cc_->SetCwndMs(options.cwnd_ms);
    sender_cc_->EnablePacketLossTracker(options.loss_tracker);
    sender_cc_->SignalNetworkState(0);
    receiver_cc_->SignalNetworkState(0);

    // Added once everything is configured, because AddModule asks a module for its next process
    // time at once. The two timers start last: frames are due 33, 66 and 99 ms from now, so three
    // have been handed over when the first sample is taken at 100 ms.
    sim_.AddModule(sender_.get());
    sim_.AddModule(receiver_.get());
    sim_.Every(33, [this]() { SendFrame(); });
    sim_.Every(100, [this]() { TakeSample(); });
  }

 public:
  ~CallHarness() override {
    // Pending events hold a pointer to this object, so they go first. Clear empties the whole
    // queue, so on a shared simulation the other call's timers and packets in flight end here too.
    // The modules then leave the routers while both still exist.
    sim_.Clear();
    sender_cc_->packet_router()->RemoveRtpModule(sender_.get());
    if (facade_) receiver_cc_->packet_router()->RemoveReceiveRtpModule(receiver_.get());
  }

  // Transport of the sender.
  bool SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions& options) override {
    if (options.packet_id >= 0) newest_transport_number_ = options.packet_id;
    // Reported as sent before the link decides the packet's fate. The result of forward_.Send is
    // not used, so the sender counts a packet dropped at the queue as sent and learns of the loss
    // through RTCP alone.
    sender_cc_->OnSentPacket(webrtc::SentPacket(options.packet_id, sim_.NowMs()));
    std::vector<uint8_t> bytes(packet, packet + length);
    forward_.Send(length, [this, bytes](int64_t arrival_ms) { OnMediaArrival(bytes, arrival_ms); });
    return true;
  }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    std::vector<uint8_t> bytes(packet, packet + length);
    // The sender's own RTCP skips the bottleneck. It takes reverse_, the link the receiver's
    // answers use, and arrives after that link's fixed delay.
    reverse_.Send(length, [this, bytes](int64_t) { receiver_->IncomingRtcpPacket(bytes.data(), bytes.size()); });
    return true;
  }

  // An RTCP packet reaches the sender's module now, as from its partner (any partner: a forged one).
  void DeliverRtcpToSender(const std::vector<uint8_t>& packet) {
    sender_->IncomingRtcpPacket(packet.data(), packet.size());
  }
  // The transport-wide number of the newest media packet sent; -1 before the first.
  int newest_transport_number() const { return newest_transport_number_; }
  // Bytes the sender counts in flight.
  int64_t in_flight() const { return facade_ ? static_cast<int64_t>(facade_->send_side()->GetOutstandingBytes()) : 0; }

  netsim::Simulation& sim() { return sim_; }
  netsim::BottleneckLink& forward() { return forward_; }
  webrtc::cc::CongestionControllerInterface& sender_cc() { return *sender_cc_; }
  const TargetLog& targets() const { return targets_; }
  uint32_t target_bps() const { return targets_.last_bps; }

  // The target and the bytes in flight every 100 ms.
  struct Sample {
    // Simulation time, not time since the call began. A simulation of the harness's own starts at
    // 100000 ms, so the first sample is at 100100, and RunFor(10000) right after construction
    // gives 100 samples up to 110000.
    int64_t time_ms;
    uint32_t target_bps;
    int64_t in_flight;
  };
  const std::vector<Sample>& samples() const { return samples_; }
  // Lowest and highest target over [from_ms, to_ms] of the samples; {0, UINT32_MAX} without any,
  // so that no bound holds.
  std::pair<uint32_t, uint32_t> TargetRange(int64_t from_ms, int64_t to_ms) const {
    uint32_t lo = UINT32_MAX, hi = 0;
    bool any = false;
    for (const auto& s : samples_) {
      if (s.time_ms < from_ms || s.time_ms > to_ms) continue;
      any = true;
      lo = std::min(lo, s.target_bps);
      hi = std::max(hi, s.target_bps);
    }
    if (!any) return {0, UINT32_MAX};
    return {lo, hi};
  }
  // Mean target over [from_ms, to_ms] of the samples; 0 without any.
  double TargetMean(int64_t from_ms, int64_t to_ms) const {
    double sum = 0;
    int n = 0;
    for (const auto& s : samples_) {
      if (s.time_ms < from_ms || s.time_ms > to_ms) continue;
      // Samples from before the first report count as 0 and pull the mean down: 0 and 300000 give
      // 150000.
      sum += s.target_bps;
      ++n;
    }
    return n ? sum / n : 0.0;
  }
  // Counts frame bytes as SendFrame hands them over, whether or not they have left the pacer, and
  // without RTP headers or retransmissions.
  int64_t media_bytes_sent() const { return media_bytes_; }

 private:
  class ReceiverTransport : public webrtc::Transport {
   public:
    explicit ReceiverTransport(CallHarness* h) : h_(h) {}
    bool SendRtp(const uint8_t*, size_t, const webrtc::PacketOptions&) override { return false; }
    bool SendRtcp(const uint8_t* packet, size_t length) override {
      std::vector<uint8_t> bytes(packet, packet + length);
      h_->reverse_.Send(length, [h = h_, bytes](int64_t) { h->sender_->IncomingRtcpPacket(bytes.data(), bytes.size()); });
      return true;
    }

   private:
    CallHarness* const h_;
  };

  static netsim::BottleneckLink::Config ReverseConfig(int64_t delay_ms) {
    netsim::BottleneckLink::Config c;
    // 0 turns the bottleneck off, so Send neither queues nor drops for lack of room, and the loss
    // rate keeps its default of 0. With a delay of 20 ms each packet arrives exactly 20 ms after
    // it was sent.
    c.capacity_bps = 0;
    c.delay_ms = delay_ms;
    return c;
  }

  void OnMediaArrival(const std::vector<uint8_t>& bytes, int64_t arrival_ms) {
    webrtc::ParsedRtpHeader header;
    if (!parser_->Parse(bytes.data(), bytes.size(), &header)) return;
    // RTP packets do not carry their clock rate, so it is filled in by hand. It has to match the
    // rate of SendFrame's timestamps and of the registered payload.
    header.payloadTypeFrequency = 90000;
    // headerLength covers the extensions too, so the estimator gets the size without them while
    // the statistics get the whole packet.
    const size_t payload = bytes.size() - static_cast<size_t>(header.headerLength);
    receive_statistics_->IncomingPacket(header, bytes.size(), false);
    const bool send_side = webrtc::cc::UseSendSideEstimator(options_.mode, header);
    receiver_cc_->GetRemoteBitrateEstimator(send_side)->IncomingPacket(arrival_ms, payload, header, 1);
  }

  void SendFrame() {
    uint32_t target = targets_.last_bps ? targets_.last_bps : static_cast<uint32_t>(options_.start_bps);
    // One thirtieth of a second at the target: 300000 bps gives 300000 / 8 / 30 = 1250 bytes. The
    // floor of 200 bytes takes over below 48000 bps, so at the default min_bps of 30000 a frame
    // has 200 bytes, not 125, and the source produces more than the target.
    size_t frame_bytes = std::max<size_t>(200, target / 8 / 30);
    std::vector<uint8_t> frame(frame_bytes, 0x5A);
    webrtc::RTPVideoHeader video{};
    video.codec = webrtc::kRtpVideoGeneric;
    // 33 ms on the 90 kHz clock is 33 * 90 = 2970 ticks, so this changes together with the period
    // of the frame timer. The unsigned value wraps round, as RTP timestamps may.
    timestamp_ += 2970;
    sender_->SendOutgoingData(webrtc::kVideoFrameDelta, kPayloadType, timestamp_, sim_.NowMs(), frame.data(),
                              frame.size(), nullptr, &video);
    media_bytes_ += static_cast<int64_t>(frame_bytes);
  }

  void TakeSample() {
    samples_.push_back({sim_.NowMs(), targets_.last_bps, in_flight()});
  }

  const Options options_;
  // The order of the members matters. The owners come before the references bound to them, and the
  // simulation is destroyed after everything that uses its clock.
  std::unique_ptr<netsim::Simulation> own_sim_;
  netsim::Simulation& sim_;
  std::unique_ptr<netsim::BottleneckLink> own_forward_;
  netsim::BottleneckLink& forward_;
  netsim::BottleneckLink reverse_;
  ReceiverTransport receiver_transport_;
  std::unique_ptr<webrtc::RtpHeaderParser> parser_;
  TargetLog targets_;
  std::unique_ptr<webrtc::ReceiveStatistics> receive_statistics_;
  std::unique_ptr<webrtc::cc::CongestionControllerInterface> sender_cc_;
  std::unique_ptr<webrtc::cc::CongestionControllerInterface> receiver_cc_;
  webrtc::cc::CongestionController* facade_ = nullptr;
  // Declared after the controllers and receive_statistics_, whose pointers the modules hold, so
  // the modules are destroyed first.
  std::unique_ptr<webrtc::RtpRtcp> sender_;
  std::unique_ptr<webrtc::RtpRtcp> receiver_;
  uint32_t timestamp_ = 0;
  int newest_transport_number_ = -1;
  int64_t media_bytes_ = 0;
  std::vector<Sample> samples_;
};

}  // namespace cc_test
