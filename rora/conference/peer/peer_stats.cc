// The media figures the call controller samples into the call's statistics record once per
// statistics period (on the controller's schedule thread).
#include "rora/common/rtc_log.h"
#include "rora/conference/peer/peer.h"
#include "rora/ycommon/clock.h"

namespace rora {

void Peer::fillCallStats() {
  CallStats* stats = callStats_.get();
  if (!stats) return;
  MediaStats& m = stats->media;
  sampleNetworkFigures(m);
  sampleTrafficRates(m);
  sampleAudioFigures(m);
  if (auto cc = congestionController_.get()) m.congestionRatio = static_cast<float>(cc->GetCongestionWindowFillRatio());
  sampleRoundTrips(*stats);
  sampleVideoBitrates(*stats);
  sampleVideoFigures(m);
  sampleCodingFigures(m);
  adjustAutoAgc(m);
  copyAudioQuality();
}

void Peer::sampleNetworkFigures(MediaStats& m) {
  // A TCP relay keeps no bandwidth meters; the UDP figures are then those of the call socket.
  if (!udpIOThread_) return;
  m.outputBw = udpIOThread_->outputKbps();
  m.inputBw = udpIOThread_->inputKbps();
  m.outputBwWithHeader = udpIOThread_->outputKbpsWithHeader();
  m.inputBwWithHeader = udpIOThread_->inputKbpsWithHeader();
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
  FrameSample now{currentTimeMs(), partnerFrames_.load(), encodedFrames_.load()};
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

void Peer::sampleAudioFigures(MediaStats& m) {
  auto device = audioDevice_;
  if (!device) return;
  m.audioDelayEstimate = device->getDelayEstimate();
  device->updateFrameSizeByVoiceActivity();
  device->getAudioLevels(m.inputLevel, m.outputLevel);
  m.localFTime = device->getFrameTime();
  m.audioBitrate = device->getEncodeBitrate();
  m.totalAudioLoss = 0;
  m.recordFps = AudioDevice::recordBlockRate();
  m.playoutFps = AudioDevice::playoutBlockRate();
  if (auto session = audioRtpRtcp_) m.totalAudioLostPacket = session->lostPackets();
}

// "rtt" is the audio session's round trip in an audio call and 0 in a video call; the audio round
// trip feeds the call's audio round-trip counter once a period, the video session adds its own
// samples as they come (onVideoRtt).
void Peer::sampleRoundTrips(CallStats& stats) {
  MediaStats& m = stats.media;
  int64_t audioRtt = 0;
  if (auto audio = audioRtpRtcp_) audioRtt = audio->rtt();
  m.rtt = mediaType_ == 1 ? static_cast<int32_t>(audioRtt) : 0;
  if (audioRtt > 0) stats.audioRtt.add(static_cast<int32_t>(audioRtt));
}

void Peer::sampleVideoBitrates(CallStats& stats) {
  MediaStats& m = stats.media;
  auto audio = audioRtpRtcp_;
  const int audioEstimate = audio ? static_cast<int>(audio->targetBitrateBps() / 1000) : 0;
  auto video = videoRtpRtcp_;
  if (!video) {
    m.sendBwEstimate = m.sendVideoBitrate = m.remoteBwEstimate = 0;
    m.audioSendBwEstimate = audioEstimate;
    return;
  }
  const VideoRtpRtcp::BitrateInfo info = video->bitrateInfo();
  int sendEstimate = info.estimateKbps;
  int sendBitrate = info.sendKbps;
  const bool cameraOff = controller_.isLocalVideoOff();
  if (cameraOff && roraCfg_.gccAudioPaddingRatio > 0) {
    const int target = info.targetKbps;
    const int audioSent = audio ? static_cast<int>(audio->targetBitrateBps() / 1000) : 0;
    sendEstimate = sendBitrate = target > audioSent ? target - audioSent : 0;
  }
  VideoRtpRtcp::StreamStats loss;
  RtcpReportSummary report;
  video->rtcpStatistics(&report, &loss);
  m.remoteVideoJitter = static_cast<int32_t>(loss.jitterMs);
  m.sendBwEstimate = sendEstimate;
  m.sendVideoBitrate = cameraOff ? 0 : sendBitrate;
  m.remoteBwEstimate = info.estimateKbps;
  m.audioSendBwEstimate = audioEstimate;
  // The end-of-call summary's bit-rate figures (kbit/s).
  CallSummaryFigures& f = stats.summary;
  if (!cameraOff && m.sendVideoBitrate > 0) f.upBitrate.add(m.sendVideoBitrate);
  if (info.targetKbps > 0) f.upEncoderBitrate.add(info.targetKbps);
  const int downKbps = static_cast<int>(int64_t{m.inputVideoBw} * 8 / 1000);
  if (downKbps > 0) f.downBitrate.add(downKbps);
}

void Peer::sampleVideoFigures(MediaStats& m) {
  m.encodeWidth = encodedWidth_.load();
  m.encodeHeight = encodedHeight_.load();
  if (videoCapturer_) {
    m.captureWidth = videoCapturer_->getCaptureWidth();
    m.captureHeight = videoCapturer_->getCaptureHeight();
  }
  {
    std::lock_guard<std::mutex> lock(renderLock_);
    m.videoWidth = lastRenderedFrame_.width();
    m.videoHeight = lastRenderedFrame_.height();
  }
  m.vidEncCodecId = encoderCodec() > 0 ? encoderCodec() : m.vidEncCodecId;
}

}  // namespace rora
