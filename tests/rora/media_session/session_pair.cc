/*
 * Builds one end of a simulated call and moves its packets both ways. Media frames enter the audio
 * or video session, whose send callbacks end in `send`, which protects the bytes and hands them to
 * the pair's link; the link later calls `deliver` on the other endpoint, which unprotects them and
 * routes them by audio/RTCP flags. Received audio drives the NACK requests, while controller
 * targets reach the video session through a relay. Construction and teardown order matter, because
 * sessions, controller and simulation hold raw pointers to each other.
 */
#include "tests/rora/media_session/session_pair.h"

#include <time.h>

#include "platform/voice/audio_codec.h"
#include "rora/network/yrtp_packet.h"
#include "tests/support/rtp/rtp_traffic.h"

namespace media_test {
namespace {

// CPU time of the calling thread, so time spent waiting does not count. Seconds are widened to 64
// bits before scaling: 2 s and 5 ns give 2000000005.
int64_t threadCpuNs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Adds the thread CPU time of its scope to a counter.
class CpuScope {
 public:
  explicit CpuScope(int64_t* total) : total_(total), start_(threadCpuNs()) {}
  ~CpuScope() { *total_ += threadCpuNs() - start_; }

 private:
  int64_t* const total_;
  const int64_t start_;
};

}  // namespace

std::unique_ptr<webrtc::cc::CongestionControllerInterface> makeController(netsim::Simulation& sim, int mode,
                                                                         webrtc::BitrateObserver* observer) {
  // One mode runs on the legacy controller, the others on the facade. In both, the pacer gets no
  // thread of its own and is run as a simulation module. The simulation keeps raw module pointers,
  // so it must be cleared before the controller dies, as the pair's destructor does.
  if (mode == webrtc::cc::kModeOrgREMB) {
    webrtc::CongestionController::Environment env;
    env.clock = sim.clock();
    env.pacer_thread = false;
    auto legacy = std::make_unique<webrtc::CongestionController>(nullptr, nullptr, observer, env);
    sim.AddModule(legacy->legacy_pacer());
    sim.AddModule(legacy->GetBitrateController());
    sim.AddModule(legacy->GetRemoteBitrateEstimator(false));
    return legacy;
  }
  webrtc::cc::CongestionController::Environment env;
  env.clock = sim.clock();
  env.task_runner = sim.task_runner();
  env.pacer_thread = false;
  auto facade = std::make_unique<webrtc::cc::CongestionController>(nullptr, nullptr, observer, nullptr, mode, env);
  sim.AddModule(facade->paced_sender());
  sim.AddModule(facade->GetRemoteBitrateEstimator(true));
  // Hybrid mode runs both bitrate estimators, so the second one must be driven as well.
  if (mode == webrtc::cc::kModeHybrid) sim.AddModule(facade->GetRemoteBitrateEstimator(false));
  return facade;
}

Endpoint::Endpoint(SessionPair* pair, bool isA) : pair_(pair), isA_(isA), thread_(&pair->sim()) {
  netsim::Simulation& sim = pair->sim();
  // The controller gets the relay before the video session exists; until `relay_.video` is set
  // below, its targets are dropped.
  cc_ = makeController(sim, pair->options().mode, &relay_);
  coding_ = std::make_unique<rora::WebRtcVideoCoding>();

  rora::AudioRtpRtcp::Config audioConfig;
  audioConfig.processThread = &thread_;
  audioConfig.clock = sim.clock();
  audio_ = std::make_shared<rora::AudioRtpRtcp>(audioConfig);
  // The SSRCs mirror each other: what A sends as 0xA0001, B expects as its remote. Video uses
  // separate numbers ending in 2.
  audio_->setLocalSsrc(isA ? 0xA0001 : 0xB0001);
  audio_->setRemoteSsrc(isA ? 0xB0001 : 0xA0001);
  // 160 samples at 8000 Hz are 20 ms, and at 64000 bit/s also 160 bytes, the payload size
  // `sendAudioFrame` uses.
  const webrtc::CodecInst pcmu = webrtc::CodecInst::make(0, "PCMU", 8000, 160, 1, 64000);
  audio_->registerSendPayload(pcmu);
  audio_->registerReceivePayloads({pcmu});
  audio_->setCallback(this);

  rora::VideoRtpRtcp::Config videoConfig;
  videoConfig.processThread = &thread_;
  videoConfig.congestionController = cc_.get();
  videoConfig.videoCoding = coding_.get();
  videoConfig.audioSession = audio_;
  videoConfig.audioDevice = pair->options().audioDevice;
  videoConfig.clock = sim.clock();
  videoConfig.keepStartOnZero = pair->options().meetingVideo;
  videoConfig.deliverPaddedPayloads = pair->options().meetingVideo;
  video_ = std::make_unique<rora::VideoRtpRtcp>(videoConfig);
  video_->setLocalSsrc(isA ? 0xA0002 : 0xB0002);
  video_->setBitrateLimit(200, 600, 1500);
  for (const webrtc::VideoCodec& codec : coding_->getReceiveCodecs()) video_->registerPayload(codec);
  video_->setCallback(this);
  relay_.video = video_.get();

  const PairOptions& o = pair->options();
  // Both directions and both endpoints use the same key, so each end can open what the other
  // protected.
  srtpAudio_.setKeys(o.srtpSuite, o.srtpKey, o.srtpKey);
  srtpVideo_.setKeys(o.srtpSuite, o.srtpKey, o.srtpKey);
  cc_->SignalNetworkState(0);
}

Endpoint::~Endpoint() {
  // The controller outlives this body, so the relay is cut first to keep a late target from
  // reaching a destroyed session. Video goes before audio, and both before the controller, codec
  // and process thread they point to.
  relay_.video = nullptr;
  video_.reset();
  audio_.reset();
}

// The index also sets the RTP timestamp, 160 ticks per frame: index 3 gives 480. The rest of the
// payload is 0xFF, silence in PCMU.
void Endpoint::sendAudioFrame(uint32_t index) {
  CpuScope cpu(&sendCpuNs);
  uint8_t payload[160];
  std::memset(payload, 0xFF, sizeof(payload));
  std::memcpy(payload, &index, sizeof(index));
  audio_->sendAudioFrame(webrtc::kAudioFrameSpeech, kAudioPayloadType, index * 160, payload, sizeof(payload), nullptr);
}

void Endpoint::sendVideoFrame(bool key, size_t bytes) {
  // A start code and one NAL header byte: 0x65 is an IDR slice, 0x41 a non-IDR one. The 0x5A
  // filler holds no zeros, so no further start code can appear. `bytes` below 5 would cut into
  // this prefix.
  std::vector<uint8_t> frame = {0, 0, 0, 1, static_cast<uint8_t>(key ? 0x65 : 0x41)};
  frame.resize(bytes, 0x5A);
  sendVideoData(key, frame);
}

void Endpoint::sendVideoData(bool key, const std::vector<uint8_t>& frame) {
  CpuScope cpu(&sendCpuNs);
  webrtc::RTPFragmentationHeader fragmentation;
  testing_support::fragmentAtStartCodes(frame.data(), frame.size(), &fragmentation);
  webrtc::RTPVideoHeader header{};
  header.codec = webrtc::kRtpVideoH264;
  header.width = 1280;
  header.height = 720;
  // 3000 ticks are 1/30 s on the 90 kHz video clock, whatever simulated time has passed. Advancing
  // before sending makes `videoTimestamp()` the stamp of the last frame sent.
  videoTimestamp_ += 3000;
  video_->payloadRouter()->RoutePayload(key ? webrtc::kVideoFrameKey : webrtc::kVideoFrameDelta, kVideoPayloadType,
                                        videoTimestamp_, pair_->sim().NowMs(), frame.data(), frame.size(),
                                        &fragmentation, &header);
}

void Endpoint::onReceivedAudioPayload(const uint8_t* payload, size_t size, const webrtc::WebRtcRTPHeader& header) {
  if (audioSink) audioSink(payload, size, header.header);
  // The index needs four bytes; shorter payloads still reach the sink but are neither recorded nor
  // used for gap tracking.
  if (size < 4) return;
  uint32_t index;
  std::memcpy(&index, payload, sizeof(index));
  audioFrames.push_back(index);
  // The owner's NACK: ask once for every gap behind the highest sequence number.
  const uint16_t seq = header.header.sequenceNumber;
  if (!haveAudioSeq_) {
    haveAudioSeq_ = true;
    highestAudioSeq_ = seq;
    return;
  }
  // The 16-bit difference survives wraparound: from 65534 to 1 it is 3, and 65535 and 0 are
  // missing. Zero is a duplicate, and 0x8000 or more is a late or re-sent packet that opens no
  // gap.
  const uint16_t ahead = static_cast<uint16_t>(seq - highestAudioSeq_);
  if (ahead == 0 || ahead >= 0x8000) return;
  std::vector<uint16_t> missing;
  for (uint16_t s = static_cast<uint16_t>(highestAudioSeq_ + 1); s != seq; ++s) missing.push_back(s);
  highestAudioSeq_ = seq;
  if (!missing.empty()) {
    audioNacked.insert(missing.begin(), missing.end());
    audio_->sendNack(missing.data(), static_cast<uint16_t>(missing.size()));
  }
}

uint32_t Endpoint::onVideoTargetBitrate(uint32_t bps) {
  // Read before the push, so the caller gets the preceding target, or 0 on the first call.
  const uint32_t previous = targets.empty() ? 0 : targets.back();
  targets.push_back(bps);
  targetTimesMs.push_back(pair_->sim().NowMs());
  return previous;
}

void Endpoint::onVideoSuspended(bool suspended, int) {
  suspensions.push_back(suspended);
  suspensionTimesMs.push_back(pair_->sim().NowMs());
}

void Endpoint::send(const uint8_t* data, size_t length, bool audio, bool rtcp) {
  const int64_t now = pair_->sim().NowUs();
  if (pair_->onPlain) pair_->onPlain({std::vector<uint8_t>(data, data + length), now, audio, rtcp, isA_});
  // `protect` works in place and lengthens the packet, so the buffer needs room for the trailer.
  std::vector<uint8_t> buffer(length + rora::kSrtpMaxTrailer);
  std::memcpy(buffer.data(), data, length);
  rora::SrtpTransport& srtp = audio ? srtpAudio_ : srtpVideo_;
  const int protectedLength = srtp.protect(buffer.data(), static_cast<int>(length), static_cast<int>(buffer.size()));
  if (protectedLength < 0) return;
  buffer.resize(static_cast<size_t>(protectedLength));
  if (pair_->onProtected) pair_->onProtected({buffer, now, audio, rtcp, isA_});
  pair_->carry(isA_, std::move(buffer), audio, rtcp);
}

// The bytes come by value because `unprotect` rewrites them in place.
void Endpoint::deliver(std::vector<uint8_t> bytes, bool audio, bool rtcp) {
  CpuScope cpu(&receiveCpuNs);
  // Blocked RTCP is dropped before SRTP sees it, so it does not count as an unprotect failure.
  if (rtcp && blockRtcpIn) return;
  rora::SrtpTransport& srtp = audio ? srtpAudio_ : srtpVideo_;
  const int length = srtp.unprotect(bytes.data(), static_cast<int>(bytes.size()));
  if (length < 0) {
    ++unprotectFailures;
    return;
  }
  auto packet = rora::YRTPPacket::create();
  packet->msgType = audio ? (rtcp ? rora::kYRTPAudioRtcp : rora::kYRTPAudioRtpRecv)
                          : (rtcp ? rora::kYRTPVideoRtcp : rora::kYRTPVideoRtpRecv);
  if (!packet->setPayload(bytes.data(), static_cast<size_t>(length))) return;
  if (audio && rtcp) {
    audio_->incomingRtcpPacket(packet->payload, static_cast<size_t>(packet->payloadLength));
  } else if (audio) {
    audio_->incomingRtpPacket(packet.get(), pair_->sim().NowUs());
  } else if (rtcp) {
    video_->incomingRtcpPacket(packet.get());
  } else {
    webrtc::RTPHeader header;
    video_->incomingRtpPacket(rora::PacketTime(pair_->sim().NowUs(), 0), packet.get(), &header);
  }
}

}  // namespace media_test
