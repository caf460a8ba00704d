// Device, session and video coding callbacks of the media peer, and the media figures the call
// controller asks for.
#include <algorithm>
#include <cstdio>

#include "platform/rtc/logging.h"
#include "rora/common/rtc_log.h"
#include "rora/common/stage_trace.h"
#include "rora/conference/peer/peer.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace {

constexpr int64_t kKeyFrameIntervalMs = 1000;

void fillFrom(StreamStats& out, const AudioRtpRtcp::StreamStats& in) {
  out.packets = in.packetsReceived;
  out.bytes = static_cast<uint32_t>(in.bytesReceived);
  out.highestSeq = in.extendedHighestSequenceNumber;
  out.fractionLost = in.fractionLost;
  out.jitter = in.jitterMs;
  out.rttMs = static_cast<int32_t>(in.rttMs);
}

void fillFrom(StreamStats& out, const RtcpReportSummary& report) {
  out.highestSeq = report.extendedHighestSequenceNumber;
  out.fractionLost = static_cast<uint8_t>(std::min<uint32_t>(report.fractionLost, 255));
  out.jitter = report.jitter;
  out.rttMs = static_cast<int32_t>(report.rttMs);
}

}  // namespace

// ------------------------------------------------------------------ audio

void Peer::onPlayoutAudio(const int16_t* samples, size_t samplesPerChannel, size_t channels, int rate) {
  if (auto quality = std::atomic_load(&audioQuality_))
    quality->pushAudio(samples, static_cast<int>(channels), rate, static_cast<int>(samplesPerChannel));
}

void Peer::copyAudioQuality() {
  auto quality = std::atomic_load(&audioQuality_);
  if (!quality || !callStats_) return;
  CallSummaryFigures& s = callStats_->summary;
  quality->getQuality(s.audioQualityMean, s.audioQualityStdDev, s.audioQualityDuration);
}

int Peer::getNackRoundTripMs() {
  auto session = std::atomic_load(&audioRtpRtcp_);
  return session ? static_cast<int>(session->rtt()) : 0;
}

void Peer::onReceivedAudioPayload(const uint8_t* payload, size_t size, const webrtc::WebRtcRTPHeader& header) {
  auto session = std::atomic_load(&audioRtpRtcp_);
  if (!session || !payload || size == 0) return;
  const uint32_t ssrc = header.header.ssrc;
  const uint32_t current = session->remoteSsrc();
  if (current == 0 || (roraCfg_.changeSSRC != 0 && ssrc != current)) {
    if (audioDevice_) {
      // One voice channel per partner: a changed source replaces the old channel.
      if (current != 0 && current != ssrc) audioDevice_->removePeer(static_cast<int>(current));
      audioDevice_->newPeerJoin(static_cast<int>(ssrc));
    }
    session->setRemoteSsrc(ssrc);
  }
  // The stream's own source when the header carries one after the SSRC.
  const uint32_t source = header.header.originalSsrc != 0 ? header.header.originalSsrc : ssrc;
  if (!session->hasCsrc(source)) {
    session->addCsrc(source);
    auto video = std::atomic_load(&videoRtpRtcp_);
    if (audioDevice_ && video && controller_.isVideoCall())
      video->configureAvSync(audioDevice_->getChannelIdForPeer(static_cast<int>(ssrc)), source);
  }
  // Nothing is queued for a speaker that does not play.
  if (audioDevice_ && audioDevice_->isPlayoutRunning() && header.header.payloadType != AudioRtpRtcp::kFillerPayloadType)
    audioDevice_->insertAudioPacket(static_cast<int>(ssrc), header.header, payload, size);
}

// ------------------------------------------------------------------ camera and video coding

void Peer::onEncodedImage(const webrtc::EncodedImage& image) {
  ++encodedFrames_;
  if (image._encodedWidth > 0) {
    encodedWidth_ = static_cast<int>(image._encodedWidth);
    encodedHeight_ = static_cast<int>(image._encodedHeight);
  }
  if (callStats_) {
    callStats_->encodedFrames.add(1);
    callStats_->summary.encodedFrames.add(1);
    if (image._frameType == webrtc::kVideoFrameKey) ++callStats_->encodedKeyFrames;
  }
  if (image._frameType == webrtc::kVideoFrameKey && stageTraceEnabled()) noteStage("key_frame", image._timeStamp);
}

void Peer::onDecodedFrame(webrtc::VideoFrame& frame) {
  ++partnerFrames_;
  rtc::scoped_refptr<IncomingVideoStream> stream = renderStream();
  if (!stream) return;
  const uint32_t partnerSsrc = controller_.partnerVideoSsrc();
  if (roraCfg_.changeSSRC != 0 && partnerSsrc != 0 && frame.ssrc != partnerSsrc) frame.ssrc = partnerSsrc;
  if (callStats_) callStats_->summary.decodedFrames.add(1);
  stream->RenderFrame(kRenderStreamId, frame);
  if (frame.width() != partnerWidth_ || frame.height() != partnerHeight_) {
    if (CallCallback* cb = app()) {
      cb->onVideoSizeChange(frame.width(), frame.height(), false);
      partnerWidth_ = frame.width();
      partnerHeight_ = frame.height();
    }
  }
}

void Peer::createRenderStream() {
  releaseRenderStream();
  auto stream = rtc::make_ref_counted<IncomingVideoStream>(0, false, nullptr);
  stream->setRenderDelay(10);
  stream->setExternalCallback(this);
  std::lock_guard<std::mutex> lock(renderStreamLock_);
  incomingVideoStream_ = stream;
}

void Peer::releaseRenderStream() {
  rtc::scoped_refptr<IncomingVideoStream> stream;
  {
    std::lock_guard<std::mutex> lock(renderStreamLock_);
    stream.swap(incomingVideoStream_);
  }
  if (!stream) return;
  stream->stop();
  stream->setExternalCallback(nullptr);
}

int32_t Peer::RenderFrame(const uint32_t, const webrtc::VideoFrame& frame) {
  ++renderedFrames_;
  if (callStats_) callStats_->receivedVideoFrames.add(1);
  if (hasCallMedia()) controller_.onPartnerVideoShown();
  if (CallCallback* cb = app()) cb->onPartnerVideoFrame(static_cast<int>(controller_.partnerVideoSsrc()), frame);
  std::lock_guard<std::mutex> lock(renderLock_);
  // Decoded pictures are not written again while referenced: keep the reference, copy on request.
  lastRenderedFrame_.ShallowCopy(frame);
  return 0;
}

// The partner's encoder, at most once per "requestKeyFrameRateMs".
void Peer::onDecoderKeyFrameRequest() {
  const int gap = roraCfg_.requestKeyFrameRateMs;
  if (gap > 0) {
    const int64_t now = currentTimeMs();
    const int64_t last = lastKeyFrameRequestMs_.load();
    if (last >= 0 && now - last < gap) return;
    lastKeyFrameRequestMs_ = now;
  }
  ++partnerKeyFrameRequests_;
  if (auto session = std::atomic_load(&videoRtpRtcp_)) session->requestKeyFrame();
}

void Peer::onControllerKeyFrameRequest() {
  if (!videoCoding_) return;
  const int64_t now = currentTimeMs();
  const int64_t last = lastEncoderKeyFrameMs_.load();
  if (last >= 0 && now - last < kKeyFrameIntervalMs) return;
  lastEncoderKeyFrameMs_ = now;
  videoCoding_->requestKeyFrame();
}

void Peer::onControllerKeyFrame() {
  if (videoCoding_) videoCoding_->requestKeyFrame();
}

void Peer::onKeyFrameRequest(uint32_t) { onControllerKeyFrameRequest(); }

void Peer::resendPackets(const uint16_t* sequenceNumbers, uint16_t count) {
  if (!roraCfg_.videoNack || !devConfig_.videoNack || !sequenceNumbers || count == 0) return;
  auto session = std::atomic_load(&videoRtpRtcp_);
  if (session && session->sendNack(sequenceNumbers, count) && callStats_) callStats_->videoNackTotal.fetchAdd(1);
}

void Peer::onProtectionRequest(const webrtc::FecProtectionParams* deltaFecParams,
                               const webrtc::FecProtectionParams* keyFecParams, uint32_t* sentVideoRate,
                               uint32_t* sentNackRate, uint32_t* sentFecRate) {
  if (!roraCfg_.videoFec) return;
  if (auto session = std::atomic_load(&videoRtpRtcp_))
    session->setProtection(deltaFecParams, keyFecParams, sentVideoRate, sentNackRate, sentFecRate);
}

void Peer::onDecodedFrameTotals(int64_t keyFrames, int64_t) {
  if (callStats_) callStats_->decodedKeyFrames = static_cast<int32_t>(keyFrames);
}

void Peer::onEncoderReset(int reason) { controller_.noteEncoderReset(reason); }

void Peer::onEncodeSizeNotSupported(int codec, int width, int height) {
  RORA_LOG("Encode size not support: codec=%d, size=%dx%d", codec, width, height);
  if (isCallConfirmed()) controller_.noteEncodeSizeNotSupported(codec, width, height);
}

void Peer::onEncoderTypeChange(bool hardware) {
  RORA_LOG("Encoder type change to %s", hardware ? "hardware" : "software");
  controller_.setHwEncodeEnd(hardware);
  onControllerKeyFrameRequest();
}

void Peer::onDecoderReset(int reason, uint32_t partnerSsrc) {
  LOG(LS_ERROR) << "onDecoderReset: partnerSsrc=" << partnerSsrc << ", reason= " << reason;
  char text[32];
  std::snprintf(text, sizeof(text), "%d,%d", static_cast<int32_t>(partnerSsrc), reason);
  controller_.writeStatEvent(57, text);
}

void Peer::onDecoderChange(int value) {
  RORA_LOG("onDecoderChange: %d", value);
  decoderKind_ = value;
  controller_.noteDecoderChange(0, value);
}

void Peer::onVideoSuspended(bool suspended, int reason) {
  controller_.noteVideoSuspend(suspended, reason);
  if (!suspended) onControllerKeyFrameRequest();
  // Only the send-side controllers pace padding; the legacy one is never asked for limits.
  if (const auto cc = congestionControllerRef(); cc && cc->IsSendSideMode()) {
    const int64_t padding = suspended ? int64_t{roraCfg_.minBitrate + roraCfg_.gccAudioMaxBitrate} * 1000 : 0;
    cc->SetAllocatedSendBitrateLimits(0, padding, 0);
    if (suspended)
      LOG(LS_INFO) << "Turn padding on maxBitrateBps=" << padding;
    else
      LOG(LS_INFO) << "Turn padding off";
  }
  if (controller_.isGccSVLR()) {
    videoSuspended_ = suspended;
    controller_.sendVideoSuspend(suspended, reason);
  }
}

void Peer::OnNetworkChanged(uint32_t bitrateBps, uint8_t fractionLoss, int64_t rttMs) {
  if (stopping_) return;
  // The allocator shares the target between the sessions (and the early-call estimator).
  if (auto allocator = bitrateAllocator()) allocator->OnNetworkChanged(bitrateBps, fractionLoss, rttMs);
}

// ------------------------------------------------------------------ what the controller asks

void Peer::getMediaStats(StreamStats& audioRecv, StreamStats& audioSend, StreamStats& videoRecv,
                         StreamStats& videoSend) {
  auto audio = std::atomic_load(&audioRtpRtcp_);
  if (!audio) return;
  AudioRtpRtcp::StreamStats stats;
  RtcpReportSummary summary;
  if (audio->receiveStatistics(&summary, &stats)) fillFrom(audioRecv, stats);
  // The send records: the partner's last receiver report about this side's streams.
  fillFrom(audioSend, summary);
  if (callStats_) {
    audioSend.packets = static_cast<uint32_t>(callStats_->audioPacketsSent.sum());
    videoSend.packets = static_cast<uint32_t>(callStats_->videoPacketsSent.sum());
  }
  audioSend.bytes = static_cast<uint32_t>(trafficBytes_[kAudioOut].load(std::memory_order_relaxed));
  videoSend.bytes = static_cast<uint32_t>(trafficBytes_[kVideoOut].load(std::memory_order_relaxed));
  if (auto video = std::atomic_load(&videoRtpRtcp_)) {
    VideoRtpRtcp::StreamStats v;
    RtcpReportSummary vs;
    video->rtcpStatistics(&vs, &v);
    fillFrom(videoSend, vs);
    videoRecv.highestSeq = v.extendedHighestSequenceNumber;
    videoRecv.fractionLost = static_cast<uint8_t>(v.fractionLost);
    videoRecv.jitter = v.jitterMs;
    if (callStats_) videoRecv.packets = static_cast<uint32_t>(callStats_->videoPacketsReceived.sum());
    sampleFrameRates(videoRecv, videoSend);
  }
  copySpectrumImages();
}

// The summary lists the spectrum images written so far; the analysers keep running.
void Peer::copySpectrumImages() {
  auto device = std::atomic_load(&audioDevice_);
  if (!device || !callStats_) return;
  std::list<SpectrumImage> images;
  device->copySpectrumImages(images);
  std::vector<SpectrumRecording> recordings;
  recordings.reserve(images.size());
  for (const SpectrumImage& image : images) {
    SpectrumRecording r;
    r.path = image.path;
    r.startTime = image.startTimeMs;
    r.endTime = image.endTimeMs;
    r.sampleRate = image.sampleRate;
    r.type = image.direction == 1;
    r.bandwidth = image.frequencyResolution;
    recordings.push_back(std::move(r));
  }
  callStats_->summary.spectrum = std::move(recordings);
}

// The controller's note that the partner's video is too slow to show, or shown again: kept for the
// controller's exchange only, the partner's frames are rendered as they come.
int Peer::setVideoRenderPaused(int paused) { return exchangePartnerVideoFlag(paused); }

int Peer::getH265EncodeDuration() { return videoCoding_ ? static_cast<int>(videoCoding_->getHevcEncodeSeconds()) : 0; }

// The chosen devices' positions in the scanner's lists, as the last choice left them.
int Peer::getCurrentDeviceIndexes(int& mic, int& speaker, int& camera) {
  mic = speaker = camera = -1;
  mic = microphoneIndex_.load();
  speaker = speakerIndex_.load();
  camera = cameraIndex_.load();
  return 0;
}

// Lip sync follows the partner's camera: off while its video is off (states 0 and 2), on again
// with it (state 1).
void Peer::onPartnerVideoState(int mode, int value) {
  controller_.onPartnerVideoStateChanged(mode, value);
  if (auto session = std::atomic_load(&videoRtpRtcp_)) session->setAvSyncActive(mode == 0 || mode == 2);
}

int Peer::partnerMaxVideoDelayMs() const {
  std::lock_guard<std::mutex> lock(videoCodingLock_);
  if (!videoCoding_ || !videoCoding_->getCodingModule()) return -1;
  auto receiver = videoCoding_->getCodingModule()->findReceiver(controller_.partnerVideoSsrc());
  return receiver ? receiver->receiver().maxVideoDelayMs() : -1;
}

}  // namespace rora
