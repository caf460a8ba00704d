// The media figures the call controller samples into the call's statistics record once per
// statistics period (on the controller's schedule thread).
#include <algorithm>

#include "rora/common/rtc_log.h"
#include "rora/common/video_global_stats.h"
#include "rora/conference/fec_recovery.h"
#include "rora/conference/peer/peer.h"
#include "rora/ycommon/clock.h"

namespace rora {

namespace {

// The four bandwidth meters (kbit/s) of an I/O thread, UDP or TCP.
template <typename IOThread>
void readRates(IOThread& io, MediaStats& m) {
  m.outputBw = io.outputKbps();
  m.inputBw = io.inputKbps();
  m.outputBwWithHeader = io.outputKbpsWithHeader();
  m.inputBwWithHeader = io.inputKbpsWithHeader();
}

}  // namespace

void Peer::fillCallStats() {
  CallStats* stats = callStats_.get();
  if (!stats) return;
  MediaStats& m = stats->media;
  sampleNetworkFigures(m);
  sampleTrafficRates(m);
  sampleAudioFigures(*stats);
  if (const auto cc = congestionControllerRef()) m.congestionRatio = static_cast<float>(cc->GetCongestionWindowFillRatio());
  sampleRoundTrips(*stats);
  sampleVideoBitrates(*stats);
  sampleCodingCounters(*stats);
  sampleAudioBitrate(*stats);
  sampleVideoFigures(m);
  sampleQueueSizes(m);
  sampleCodingFigures(m);
  sampleEchoMetrics(m);
  adjustAutoAgc(m);
  m.hevcDecodeHealthy = isHevcDecodeHealthy();
  m.lastVideoEncodeTime = m.videoEncodeTime;
  m.bwProfileId = stats->bandwidthProfileId.load();
  m.vidKeyFrameEncode = stats->encodedKeyFrames.load();
  m.vidKeyFrameDecode = stats->decodedKeyFrames.load();
  sampleDecoderSwitches(m);
  if (auto session = std::atomic_load(&audioRtpRtcp_)) m.totalAudioLostPacket = session->lostPackets();
  stats->summary.audioLostPackets = std::max(0, m.totalAudioLostPacket);
  // Handed to the transport (sent or refused) and refused: the sending watchdog's input.
  const int32_t ioSent = ioSentPackets_.load(std::memory_order_relaxed);
  m.totalSendFailedPackets = ioRefusedPackets_.load(std::memory_order_relaxed);
  m.totalSentPackets = ioSent + m.totalSendFailedPackets;
  // NACK requests this side sent and the packets it sent again when asked, with their rate.
  m.totalVideoNack = static_cast<int32_t>(stats->videoNackTotal.get());
  m.totalAudioNack = static_cast<int32_t>(stats->audioNackTotal.get());
  m.audioNackBwUpload = stats->audioNackUploadRate.rate();
  m.videoNackBwUpload = stats->videoNackUploadRate.rate();
  CallSummaryFigures& f = stats->summary;
  f.networkIo[0] = ioSent;
  f.networkIo[1] = ioReceivedPackets_.load(std::memory_order_relaxed);
  f.networkIo[2] = m.totalSendFailedPackets;
  if (auto device = std::atomic_load(&audioDevice_)) f.audioLayer = device->settings().deviceLayer;
  copyAudioQuality();
}

// The bandwidth figures come from the transport that carries the call: the relay's TCP connection
// or the UDP call socket. The retry queue is the UDP thread's either way.
void Peer::sampleNetworkFigures(MediaStats& m) {
  if (controller_.isTcpTransport()) {
    if (auto tcp = currentTcp()) readRates(*tcp, m);
  } else if (udpIOThread_) {
    readRates(*udpIOThread_, m);
  }
  if (!udpIOThread_) return;
  udpIOThread_->retryStats(m.retryEnqueueKbps, m.retryQueueLength, m.retryQueued, m.retryResent, m.retryDropped);
}

void Peer::resetTraffic() {
  for (int k = 0; k < kTrafficKinds; ++k) trafficBytes_[k] = 0;
  lastTraffic_ = TrafficSample();
  lastFrames_ = FrameSample();
}

// A rate over a shorter window is noise: a second sample within the same tick (the controller
// samples, then its media check samples again) keeps the figures of the last full window.
constexpr int64_t kMinRateWindowMs = 500;

void Peer::sampleFrameRates(StreamStats& videoRecv, StreamStats& videoSend) {
  FrameSample now{currentTimeMs(), partnerFrames_.load(), encodedFrames_.load(),
                  callStats_ ? callStats_->captureFrames.count() : 0};
  const FrameSample before = lastFrames_;
  const int64_t elapsed = before.atMs < 0 ? kMinRateWindowMs : now.atMs - before.atMs;
  if (elapsed < kMinRateWindowMs) return;
  lastFrames_ = now;
  if (before.atMs < 0) return;
  videoRecv.frameRate = static_cast<int32_t>((now.decoded - before.decoded) * 1000 / elapsed);
  videoSend.frameRate = static_cast<int32_t>((now.encoded - before.encoded) * 1000 / elapsed);
  if (callStats_) {
    callStats_->media.videoFps = videoRecv.frameRate;
    callStats_->media.encodeFps = videoSend.frameRate;
    // Camera (or shared screen) frames delivered per second: the media check's capture rate.
    callStats_->media.captureFps = static_cast<int32_t>((now.captured - before.captured) * 1000 / elapsed);
  }
}

// Packets per second and payload bytes per second of each media flow since the last sample; the
// controller rates the link and detects a lost connection from them.
void Peer::sampleTrafficRates(MediaStats& m) {
  TrafficSample now;
  now.atMs = currentTimeMs();
  packetTotals(now.packets);
  for (int k = 0; k < kTrafficKinds; ++k) now.bytes[k] = trafficBytes_[k].load(std::memory_order_relaxed);
  const TrafficSample before = lastTraffic_;
  const int64_t elapsed = before.atMs < 0 ? kMinRateWindowMs : now.atMs - before.atMs;
  if (elapsed < kMinRateWindowMs) return;
  lastTraffic_ = now;
  if (before.atMs < 0) return;
  auto perSecond = [&](const int64_t* a, const int64_t* b, Traffic k) {
    return static_cast<int32_t>((a[k] - b[k]) * 1000 / elapsed);
  };
  m.audioPacketPerSec = perSecond(now.packets, before.packets, kAudioIn);
  m.audioUpPacketRate = perSecond(now.packets, before.packets, kAudioOut);
  m.audioRtcpPacketRate = perSecond(now.packets, before.packets, kAudioRtcpIn);
  m.videoPacketPerSec = perSecond(now.packets, before.packets, kVideoIn);
  m.videoUpPacketRate = perSecond(now.packets, before.packets, kVideoOut);
  m.videoRtcpPacketRate = perSecond(now.packets, before.packets, kVideoRtcpIn);
  m.inputAudioBw = perSecond(now.bytes, before.bytes, kAudioIn);
  m.outputAudioBw = perSecond(now.bytes, before.bytes, kAudioOut);
  m.inputVideoBw = perSecond(now.bytes, before.bytes, kVideoIn);
  m.outputVideoBw = perSecond(now.bytes, before.bytes, kVideoOut);
}

void Peer::packetTotals(int64_t* packets) const {
  for (int k = 0; k < kTrafficKinds; ++k) packets[k] = 0;
  const CallStats* s = callStats_.get();
  if (!s) return;
  packets[kAudioIn] = s->audioPacketsReceived.sum64();
  packets[kAudioOut] = s->audioPacketsSent.sum64();
  packets[kAudioRtcpIn] = s->audioRtcpPackets.sum64();
  packets[kVideoIn] = s->videoPacketsReceived.sum64();
  packets[kVideoOut] = s->videoPacketsSent.sum64();
  packets[kVideoRtcpIn] = s->videoRtcpPackets.sum64();
}

void Peer::sampleAudioFigures(CallStats& stats) {
  MediaStats& m = stats.media;
  auto device = std::atomic_load(&audioDevice_);
  if (!device) return;
  auto session = std::atomic_load(&audioRtpRtcp_);
  const int partner = session ? static_cast<int>(session->remoteSsrc()) : 0;
  m.audioDelayEstimate = device->getDelayEstimate();
  device->updateFrameSizeByVoiceActivity();
  device->getAudioLevels(m.inputLevel, m.outputLevel);
  m.localFTime = device->getFrameTime();
  m.lastDeviceError = device->getLastDeviceError();
  m.agcAdaptiveGainDb = device->getAgcAdaptiveGainDb();
  m.microphoneInputLevel = device->getMicrophoneInputLevel();
  m.speechLevelWithMargin = device->getSpeechLevelWithMargin();
  m.limiterAudioLevel = device->getLimiterAudioLevel();
  if (partner != 0) {
    m.partnerAudioQuality = device->getChannelQualityScore(partner);
    stats.partnerAudioQuality.add(m.partnerAudioQuality);
    // The score is the partner channel's jitter buffer's: the summary's "neteqScore".
    stats.summary.jitterBufferScore.add(m.partnerAudioQuality);
  }
}

void Peer::sampleAudioBitrate(CallStats& stats) {
  MediaStats& m = stats.media;
  auto device = std::atomic_load(&audioDevice_);
  if (!device) return;
  m.audioBitrate = device->getEncodeBitrate();
  m.totalAudioLoss = 0;
  uint8_t raw[160];
  device->getFirstChannelNetworkStats(raw);
  const webrtc::NetworkStatistics network = AudioDevice::networkStatsOf(raw);
  m.audioBufferMs = network.current_buffer_ms;
  m.audioPreferredBufferMs = network.preferred_buffer_ms;
  // Packets the jitter buffer threw away (late, duplicate, overflow, undecodable).
  stats.summary.audioLatePackets = static_cast<int32_t>(network.packets_discarded);
  CallSummaryFigures& f = stats.summary;
  if (const int32_t rebuilt = takeFecRecovered(network.fec_recovered, f.fecRecoveredSeen)) f.fecRecovered.add(rebuilt);
}

// "rtt" is the audio session's round trip in an audio call and 0 in a video call; the audio round
// trip feeds the call's audio round-trip counter once a period, the video session adds its own
// samples as they come (onVideoRtt).
void Peer::sampleRoundTrips(CallStats& stats) {
  MediaStats& m = stats.media;
  int64_t audioRtt = 0;
  if (auto audio = std::atomic_load(&audioRtpRtcp_)) audioRtt = audio->rtt();
  m.rtt = mediaType_ == 1 ? static_cast<int32_t>(audioRtt) : 0;
  if (audioRtt > 0) stats.audioRtt.add(static_cast<int32_t>(audioRtt));
}

void Peer::sampleVideoBitrates(CallStats& stats) {
  MediaStats& m = stats.media;
  auto audio = std::atomic_load(&audioRtpRtcp_);
  const int audioEstimate = audio ? static_cast<int>(audio->targetBitrateBps() / 1000) : 0;
  int sendEstimate = 0, sendBitrate = 0, remoteEstimate = 0;
  const bool cameraOff = controller_.isLocalVideoOff();
  VideoRtpRtcp::BitrateInfo info;
  auto video = std::atomic_load(&videoRtpRtcp_);
  if (video) {
    info = video->bitrateInfo();
    sendEstimate = info.estimateKbps;
    sendBitrate = info.sendKbps;
    remoteEstimate = info.remoteEstimateKbps;
    // The camera is stopped: the video session has no share of the target any more, what the
    // controller's target leaves beside the audio sent is padding.
    if (cameraOff && roraCfg_.gccAudioPaddingRatio > 0) {
      const auto cc = congestionControllerRef();
      const uint32_t target = cc ? cc->GetEstimatedBitrate(true) : 0;
      uint32_t audioSent = 0, media = 0, fec = 0, nack = 0;
      if (audio && audio->rtpRtcpModule()) audio->rtpRtcpModule()->BitrateSent(&audioSent, &media, &fec, &nack);
      sendEstimate = sendBitrate = target > audioSent ? static_cast<int>((target - audioSent) / 1000) : 0;
    }
    // The partner's stream is expected at the frame rate of the profile its rate reaches.
    if (roraCfg_.feedFpsToBwe) {
      const int id = video->profileIdForBitrate(std::min(roraCfg_.maxBitrate, remoteEstimate));
      if (id > 0) video->applyProfileId(id);
    }
    VideoRtpRtcp::StreamStats loss;
    RtcpReportSummary report;
    video->rtcpStatistics(&report, &loss);
    m.remoteVideoJitter = static_cast<int32_t>(loss.jitterMs);
    stats.summary.videoLostPackets = std::max(0, loss.cumulativeLost);
  }
  applyEarlyCallFigures(m, sendEstimate, cameraOff ? 0 : sendBitrate, remoteEstimate, audioEstimate);
  if (!video) return;
  // The end-of-call summary's bit-rate figures (kbit/s).
  CallSummaryFigures& f = stats.summary;
  if (!cameraOff && m.sendVideoBitrate > 0) f.upBitrate.add(m.sendVideoBitrate);
  if (info.targetKbps > 0) f.upEncoderBitrate.add(info.targetKbps);
  const int downKbps = static_cast<int>(int64_t{m.inputVideoBw} * 8 / 1000);
  if (downKbps > 0) f.downBitrate.add(downKbps);
}

// While the early-call estimator runs its estimate stands for the video send figures (and, on
// the callee of an audio call, for the audio one); there is no remote estimate yet.
void Peer::applyEarlyCallFigures(MediaStats& m, int sendEstimate, int sendBitrate, int remoteEstimate,
                                 int audioEstimate) {
  if (!isEarlyCallEstimating()) {
    m.sendBwEstimate = sendEstimate;
    m.sendVideoBitrate = sendBitrate;
    m.remoteBwEstimate = remoteEstimate;
    m.audioSendBwEstimate = audioEstimate;
    return;
  }
  auto estimator = earlyCallEstimator();
  const int early = estimator ? estimator->estimate() : 0;
  const bool videoCall = controller_.isVideoCall();
  m.remoteBwEstimate = 0;
  if (videoCall) m.sendBwEstimate = m.sendVideoBitrate = early;
  if (controller_.isCaller())
    m.audioSendBwEstimate = audioEstimate;
  else
    m.audioSendBwEstimate = videoCall ? 0 : early;
}

void Peer::sampleCodingCounters(CallStats& stats) {
  MediaStats& m = stats.media;
  if (const auto cc = congestionControllerRef()) m.packetLossRate = cc->GetPacketLossRate();
  if (WebRtcVideoCoding* coding = videoCoding_.get()) {
    m.encodeResolution = coding->getEncodeResolution();
    m.hevcEncodeSeconds = coding->getHevcEncodeSeconds();
    const int32_t delay = coding->getReceiveStatDefault();
    m.videoDelayEstimate = delay;
    if (delay > 0) stats.videoDelay.add(delay);
    m.reservedVideoStat1 = m.reservedVideoStat2 = 0;
    if (encoderCodec() > 0) m.vidEncCodecId = encoderCodec();
  }
  m.recordFps = AudioDevice::recordBlockRate();
  m.playoutFps = AudioDevice::playoutBlockRate();
  m.audioEncodeTime = AudioDevice::encodeTimeUs();
}

void Peer::sampleQueueSizes(MediaStats& m) {
  auto stream = renderStream();
  m.renderQueueSize = stream ? static_cast<int32_t>(stream->getRenderQueueSize()) : 0;
  m.audioEncodeQueueSize = audioEncodeQueue_ ? static_cast<int32_t>(audioEncodeQueue_->queue().size()) : 0;
  m.decodeQueueSize = VideoGlobalStats::decodeQueueSize.load();
}

void Peer::sampleEchoMetrics(MediaStats& m) {
  auto device = std::atomic_load(&audioDevice_);
  if (!roraCfg_.aecStats || !device) return;
  VoiceApmEchoMetrics metrics{};
  if (!device->getEchoMetrics(metrics)) return;
  m.echoReturnLoss = metrics.echo_return_loss[1];
  m.echoReturnLossEnhancement = metrics.echo_return_loss_enhancement[1];
}

void Peer::sampleVideoFigures(MediaStats& m) {
  m.encodeWidth = encodedWidth_.load();
  m.encodeHeight = encodedHeight_.load();
  // The size of the last captured frame, the camera's or the shared screen's.
  m.captureWidth = capturedWidth_.load();
  m.captureHeight = capturedHeight_.load();
  sampledCaptureWidth_ = m.captureWidth;
  sampledCaptureHeight_ = m.captureHeight;
  {
    std::lock_guard<std::mutex> lock(renderLock_);
    m.videoWidth = lastRenderedFrame_.width();
    m.videoHeight = lastRenderedFrame_.height();
  }
}

}  // namespace rora
