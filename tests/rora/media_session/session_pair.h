// Two endpoints, each with an audio and a video RTP/RTCP session over the real congestion
// controller of a mode, wired back to back through lossy in-memory links on simulated time, with
// SRTP on every packet. Every RTP/RTCP packet can be recorded before protection and after.
//
//   media_test::SessionPair pair({.mode = 0, .lossRate = 0.05});
//   pair.sim().RunFor(5000);
//   pair.b().audioFrames ...
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/media/rtp_fragmentation_header.h"
#include "rora/codec/webrtc_video_coding.h"
#include "rora/media_session/audio_rtp_rtcp.h"
#include "rora/media_session/video_rtp_rtcp.h"
#include "rora/srtp/srtp_transport.h"
#include "rora/webrtc/call/congestion_controller.h"
#include "rora/webrtc/modules/congestion_controller/congestion_controller.h"
#include "rora/ycommon/clock.h"
#include "tests/support/netsim/netsim.h"

namespace media_test {

// A process thread on simulated time: registered modules run from the simulation.
class SimProcessThread : public webrtc::ProcessThread {
 public:
  explicit SimProcessThread(netsim::Simulation* sim) : sim_(sim) {}
  void Start() override {}
  void Stop() override {}
  void WakeUp(webrtc::Module*) override {}
  void RegisterModule(webrtc::Module* module) override { sim_->AddModule(module); }
  void DeRegisterModule(webrtc::Module* module) override { sim_->RemoveModule(module); }

 private:
  netsim::Simulation* const sim_;
};

// What the harness records of one packet.
struct Recorded {
  std::vector<uint8_t> bytes;
  int64_t timeUs;
  bool audio;
  bool rtcp;
  bool fromA;
};

struct PairOptions {
  int mode = 0;               // congestion-control mode of both endpoints
  double lossRate = 0.0;      // random loss on both directions
  double reorderRate = 0.0;   // share of packets held back by `reorderDelayMs`
  int reorderDelayMs = 15;
  int64_t delayMs = 30;
  int64_t capacityBps = 4000000;
  std::string srtpKey = "0123456789abcdef0123456789abcd";  // 30 bytes: key and salt
  int srtpSuite = 1;
  uint32_t seed = 7;
  int videoExtraDelayMs = 0;               // video RTP arrives this much later than audio
  rora::AudioDevice* audioDevice = nullptr;  // the voice channels for lip sync
  bool meetingVideo = false;                // the meeting's video session form
};

class SessionPair;

// The real congestion controller of `mode` on simulated time, its modules driven by `sim`.
std::unique_ptr<webrtc::cc::CongestionControllerInterface> makeController(netsim::Simulation& sim, int mode,
                                                                         webrtc::BitrateObserver* observer);

class Endpoint : public rora::AudioRtpRtcp::AudioRtpRtcpCallback, public rora::VideoRtpRtcp::VideoRtpRtcpCallback {
 public:
  static constexpr int8_t kAudioPayloadType = 0;  // PCMU, 160 bytes per 20 ms
  static constexpr int8_t kVideoPayloadType = 100;

  Endpoint(SessionPair* pair, bool isA);
  ~Endpoint() override;

  // Sends audio frame `index` (its index in the first payload bytes).
  void sendAudioFrame(uint32_t index);
  // Sends one H.264 frame of `bytes` bytes (key frames are IDR slices).
  void sendVideoFrame(bool key, size_t bytes);
  // Sends one Annex B frame.
  void sendVideoData(bool key, const std::vector<uint8_t>& annexb);

  // ---- audio callback
  void onSendRtp(const uint8_t* data, size_t length, bool) override { send(data, length, true, false); }
  void onSendRtcp(const uint8_t* data, size_t length) override { send(data, length, true, true); }
  void onReceivedAudioPayload(const uint8_t* payload, size_t size, const webrtc::WebRtcRTPHeader& header) override;
  void onIncomingAudioPacket(uint32_t, int, int, int, bool, const sockaddr_storage&, uint16_t) override {}
  void onRtcpReport(uint32_t, const rora::RtcpReportSummary&) override { ++audioReports; }
  void onSendingFec(size_t) override {}
  void onAudioRateChange(uint32_t, int) override {}
  // ---- video callback
  void onSendVideoRtp(const uint8_t* data, size_t length, const webrtc::PacketOptions&) override {
    send(data, length, false, false);
  }
  void onSendVideoRtcp(const uint8_t* data, size_t length) override { send(data, length, false, true); }
  void onKeyFrameRequest(uint32_t) override { ++keyFrameRequests; }
  void onBandwidthProfile(const rora::BandwidthProfilePtr& profile) override { profiles.push_back(profile->id); }
  void onVideoRtt(int64_t rttMs) override { lastRttMs = rttMs; }
  uint32_t onVideoTargetBitrate(uint32_t bps) override;
  void onVideoSuspended(bool suspended, int) override;
  void onVideoNetworkChanged(uint32_t, uint8_t, int64_t, float) override { ++networkChanges; }
  bool acceptVideoPacket(const webrtc::RTPHeader& header) override {
    // New media only: not padding, not a packet sent again from the history.
    const bool fresh = !haveVideoSeq_ || static_cast<uint16_t>(header.sequenceNumber - highestVideoSeq_ - 1) < 0x8000;
    if (header.paddingLength == 0 && fresh) videoPackets.push_back({header.timestamp, header.payloadType});
    if (fresh) {
      haveVideoSeq_ = true;
      highestVideoSeq_ = header.sequenceNumber;
    }
    return true;
  }

  // Delivery from the link (still protected).
  void deliver(std::vector<uint8_t> bytes, bool audio, bool rtcp);

  rora::AudioRtpRtcp& audio() { return *audio_; }
  rora::VideoRtpRtcp& video() { return *video_; }
  webrtc::cc::CongestionControllerInterface& cc() { return *cc_; }
  webrtc::RtpRtcp& videoModule() { return *video_->rtpRtcpModule(); }
  rora::WebRtcVideoCoding& coding() { return *coding_; }

  // Received audio frame indexes in arrival order, and the sequence numbers asked for again.
  std::vector<uint32_t> audioFrames;
  std::set<uint16_t> audioNacked;
  int audioReports = 0;
  int keyFrameRequests = 0;
  std::vector<int> profiles;
  std::vector<uint32_t> targets;
  std::vector<int64_t> targetTimesMs;
  std::vector<bool> suspensions;
  std::vector<int64_t> suspensionTimesMs;
  struct VideoPacket {
    uint32_t timestamp;
    uint8_t payloadType;
  };
  std::vector<VideoPacket> videoPackets;  // new media packets received
  uint32_t videoTimestamp() const { return videoTimestamp_; }
  // The size of the next video frame: the current target at 30 frames per second.
  size_t frameBytesForTarget() const {
    const uint32_t target = targets.empty() ? 600000 : targets.back();
    return std::max<size_t>(300, target / 8 / 30);
  }
  int networkChanges = 0;
  int64_t lastRttMs = 0;
  int unprotectFailures = 0;
  bool blockRtcpIn = false;  // drops every RTCP packet arriving here
  // Thread CPU time spent here sending media and taking received packets.
  int64_t sendCpuNs = 0, receiveCpuNs = 0;
  // Where received audio payloads go besides the records (a voice channel).
  std::function<void(const uint8_t*, size_t, const webrtc::RTPHeader&)> audioSink;

 private:
  // Forwards the controller's target to the video session (created after the controller).
  struct TargetRelay : public webrtc::BitrateObserver {
    void OnNetworkChanged(uint32_t bps, uint8_t loss, int64_t rtt) override {
      if (video) video->OnNetworkChanged(bps, loss, rtt);
    }
    rora::VideoRtpRtcp* video = nullptr;
  };
  void send(const uint8_t* data, size_t length, bool audio, bool rtcp);

  SessionPair* const pair_;
  const bool isA_;
  TargetRelay relay_;
  SimProcessThread thread_;
  std::unique_ptr<webrtc::cc::CongestionControllerInterface> cc_;
  std::unique_ptr<rora::WebRtcVideoCoding> coding_;
  std::shared_ptr<rora::AudioRtpRtcp> audio_;
  std::unique_ptr<rora::VideoRtpRtcp> video_;
  rora::SrtpTransport srtpAudio_{0, 0, false}, srtpVideo_{0, 0, false};
  uint32_t videoTimestamp_ = 0;
  bool haveAudioSeq_ = false, haveVideoSeq_ = false;
  uint16_t highestVideoSeq_ = 0;
  uint16_t highestAudioSeq_ = 0;
};

class SessionPair {
 public:
  explicit SessionPair(const PairOptions& options)
      : options_(options),
        baseReset_((rora::resetClockBase(), 0)),
        ab_(&sim_, linkConfig(options, 1)),
        ba_(&sim_, linkConfig(options, 2)),
        random_(options.seed) {
    sim_.RunFor(1000);  // engine timers read 0 as "not started"
    a_ = std::make_unique<Endpoint>(this, true);
    b_ = std::make_unique<Endpoint>(this, false);
  }
  ~SessionPair() {
    sim_.Clear();
    a_.reset();
    b_.reset();
  }

  netsim::Simulation& sim() { return sim_; }
  Endpoint& a() { return *a_; }
  Endpoint& b() { return *b_; }
  const PairOptions& options() const { return options_; }
  netsim::BottleneckLink& link(bool fromA) { return fromA ? ab_ : ba_; }

  // Called with every packet before protection and after.
  std::function<void(const Recorded&)> onPlain, onProtected;

  // Puts protected bytes on the link towards the other endpoint.
  void carry(bool fromA, std::vector<uint8_t> bytes, bool audio, bool rtcp) {
    const bool holdBack = options_.reorderRate > 0 && std::uniform_real_distribution<>(0, 1)(random_) < options_.reorderRate;
    link(fromA).Send(bytes.size() + 28, [this, fromA, bytes, audio, rtcp, holdBack](int64_t) {
      auto deliver = [this, fromA, bytes, audio, rtcp]() { (fromA ? *b_ : *a_).deliver(bytes, audio, rtcp); };
      const int extra = (holdBack ? options_.reorderDelayMs : 0) + (!audio && !rtcp ? options_.videoExtraDelayMs : 0);
      if (extra > 0) sim_.After(extra, deliver);
      else deliver();
    });
  }

 private:
  static netsim::BottleneckLink::Config linkConfig(const PairOptions& o, uint32_t salt) {
    netsim::BottleneckLink::Config c;
    c.capacity_bps = o.capacityBps;
    c.loss_rate = o.lossRate;
    c.delay_ms = o.delayMs;
    c.seed = o.seed * 31 + salt;
    return c;
  }

  PairOptions options_;
  netsim::Simulation sim_;
  int baseReset_;
  netsim::BottleneckLink ab_, ba_;
  std::mt19937 random_;
  std::unique_ptr<Endpoint> a_, b_;
};

}  // namespace media_test
