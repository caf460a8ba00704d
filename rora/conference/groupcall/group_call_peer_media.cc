// Media, coding and controller callbacks of the group call peer: incoming audio and video
// acceptance, decoded frames and render streams, partner join and leave, the media watchdog,
// statistics sampling, video quality requests and the per-layer bandwidth profiles.
#include <algorithm>
#include <cmath>

#include "platform/voice/jitter_buffer.h"
#include "rora/common/redact.h"
#include "rora/common/rtc_log.h"
#include "rora/common/video_global_stats.h"
#include "rora/conference/fec_recovery.h"
#include "rora/conference/groupcall/group_call_peer.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtcp_layered_nack.h"
#include "rora/ycommon/clock.h"
#include "rora/ycommon/ntp_offset_clock.h"

namespace rora {
namespace groupcall {
namespace {

// An entry {byWidth, value} asks for no video when it is {0, 0} or {1, width 0}.
bool entryAsksForVideo(const std::pair<bool, int>& e) {
  return e.first ? (e.second & 0xFFFF) != 0 : e.second != 0;
}

}  // namespace

// ------------------------------------------------------------------ audio device

void GroupCallPeer::onEncodedAudio(webrtc::FrameType frameType, uint8_t payloadType, uint32_t timestamp,
                                   const uint8_t* payload, size_t size,
                                   const webrtc::RTPFragmentationHeader* fragmentation) {
  auto session = audioRtpRtcp_;
  if (stopping_ || !session || !inConfirmedCall()) return;
  if (size > 1536) {
    RORA_LOG("Too large audio frame:%d", static_cast<int>(size));
    return;
  }
  if (config_.audioLevelHeader && audioDevice_) {
    const int level = audioDevice_->getRecordAudioLevel();
    if (auto* module = session->rtpRtcpModule()) module->SetAudioLevel(static_cast<uint8_t>(level));
    // The frame is voice for the server and the partners: in a group call when the microphone's
    // voice detection found voice in it, in a meeting when it carries any signal (level 0 is
    // silence).
    const bool voice = isMeeting() ? level > 0 : audioDevice_->getRecordVoiceActivity() > 0;
    frameType = voice ? webrtc::kAudioFrameSpeech : webrtc::kAudioFrameCN;
  }
  // The own entry of the group's speaking list: the level and the voiced audio of the second.
  if (auto audio = audioDevice_; audio && !isMeeting()) {
    auto s = stats();
    s->ownAudioLevel.set(audio->getRecordAudioLevel());
    if (audio->getRecordVoiceActivity()) s->ownVoicedAudioMs.fetchAdd(std::max(10, audio->getFrameTime()));
  }
  session->sendAudioFrame(frameType, static_cast<int8_t>(payloadType), timestamp, payload, size, fragmentation);
}

int GroupCallPeer::getNackRoundTripMs() {
  auto session = audioRtpRtcp_;
  return session ? static_cast<int>(session->rtt()) : 0;
}

void GroupCallPeer::sendNackForPeer(int peerId, const std::vector<uint16_t>& sequenceNumbers) {
  auto session = audioRtpRtcp_;
  if (!session || !config_.audioNack || sequenceNumbers.empty()) return;
  size_t bytes = 0;
  if (session->sendNack(sequenceNumbers.data(), static_cast<uint16_t>(sequenceNumbers.size()), peerId, &bytes)) {
    auto s = stats();
    s->nackSent.add(1);
    if (auto p = s->findPartner(static_cast<uint32_t>(peerId))) {
      p->totalAudioNack.fetchAdd(1);
      p->audioNackRequests.add(1);
      p->audioNackPackets.add(static_cast<int32_t>(sequenceNumbers.size()));
      p->audioNackRate.add(static_cast<int>(bytes));
    }
  }
}

void GroupCallPeer::setPlayoutObserver(std::function<void(const int16_t*, size_t, size_t, int)> observer) {
  std::lock_guard<std::mutex> g(playoutObserverLock_);
  playoutObserver_ = std::move(observer);
}

bool hasSound(const void* samples, size_t count) {
  const int16_t* s = static_cast<const int16_t*>(samples);
  if (!s) return false;
  for (size_t i = 0; i < count; ++i)
    if (s[i] != 0) return true;
  return false;
}

void GroupCallPeer::onPlayoutAudio(const int16_t* samples, size_t samplesPerChannel, size_t channels, int rate) {
  if (hasSound(samples, samplesPerChannel * channels)) stats()->speakerSoundBlocks.increment();
  std::lock_guard<std::mutex> g(playoutObserverLock_);
  if (playoutObserver_) playoutObserver_(samples, samplesPerChannel, channels, rate);
}

void GroupCallPeer::onRecordDeviceAdded(rtc::scoped_refptr<GenericAudioDevice> device) {
  if (GroupCallback* cb = app()) cb->onRecordDeviceConnected(device);
}
void GroupCallPeer::onRecordDeviceRemoved(rtc::scoped_refptr<GenericAudioDevice> device) {
  if (GroupCallback* cb = app()) cb->onRecordDeviceDisconnected(device);
}
void GroupCallPeer::onPlayoutDeviceAdded(rtc::scoped_refptr<GenericAudioDevice> device) {
  if (GroupCallback* cb = app()) cb->onPlayoutDeviceConnected(device);
}
void GroupCallPeer::onPlayoutDeviceRemoved(rtc::scoped_refptr<GenericAudioDevice> device) {
  if (GroupCallback* cb = app()) cb->onPlayoutDeviceDisconnected(device);
}
void GroupCallPeer::onRecordDeviceChanged(rtc::scoped_refptr<GenericAudioDevice> device, bool automatic) {
  if (GroupCallback* cb = app()) cb->onCurrentRecordDeviceChanged(device, automatic ? 1 : 0);
}
void GroupCallPeer::onPlayoutDeviceChanged(rtc::scoped_refptr<GenericAudioDevice> device, bool automatic) {
  if (GroupCallback* cb = app()) cb->onCurrentPlayoutDeviceChanged(device, automatic ? 1 : 0);
  // The meeting takes a speaker the audio device chose by itself as its own choice.
  if (!automatic || !device || options_.flavor != GroupCallController::Flavor::Meeting) return;
  makeScanner();
  selectedPlayoutIndex_ = scanner_->findPlayoutDeviceIndex(device->name);
  controller_.onDeviceEvent(106);
}
void GroupCallPeer::onRecordLevel(int level) {
  if (GroupCallback* cb = app()) cb->onRecordDevicePower(level);
}
void GroupCallPeer::onSpeakerVolume(int volume) {
  if (GroupCallback* cb = app()) cb->onPlayoutDeviceVolume(volume);
}
void GroupCallPeer::onSpeechWhileMuted() {
  if (GroupCallback* cb = app()) cb->onMicrophoneOffReminder();
}

// ------------------------------------------------------------------ audio RTP session

void GroupCallPeer::onReceivedAudioPayload(const uint8_t* payload, size_t size, const webrtc::WebRtcRTPHeader& header) {
  auto session = audioRtpRtcp_;
  auto audio = audioDevice_;
  if (!payload || size == 0 || !audio || !session) return;
  if (session->remoteSsrc() == 0) session->setRemoteSsrc(header.header.ssrc);
  const uint32_t key = header.header.StreamSsrc();
  if (partnerAudioHeld(static_cast<int32_t>(key))) return;
  audio->insertAudioPacket(static_cast<int>(key), header.header, payload, size);
}

void GroupCallPeer::onIncomingAudioPacket(uint32_t senderSsrc, int audioLevel, int durationMs, int, bool,
                                          const sockaddr_storage&, uint16_t) {
  if (!controller_.isActive() || !controller_.isConfirmed()) return;
  controller_.updatePartnerAudio(static_cast<int32_t>(senderSsrc), audioLevel, durationMs);
}

void GroupCallPeer::onRtcpReport(uint32_t remoteSsrc, const RtcpReportSummary& summary) {
  // The voice encoder protects itself (in-band FEC) against the loss its partners report.
  if (remoteSsrc != 0)
    if (auto audio = audioDevice_) {
      const int percent = static_cast<int>(std::min<uint32_t>(summary.fractionLost, 255) * 100 / 255);
      audio->setExpectedPacketLoss(static_cast<int>(remoteSsrc), std::max(0, std::min(100, percent)));
    }
  if (summary.rttMs > 0) stats()->audioRtt.add(static_cast<int32_t>(summary.rttMs));
}

void GroupCallPeer::onSendingFec(size_t payloadBytes) {
  auto s = stats();
  s->audioFecTx.fetchAdd(1);
  s->audioFecBwUp.add(static_cast<int32_t>(payloadBytes));
}

void GroupCallPeer::onReceivedFec(uint32_t, size_t payloadBytes) {
  auto s = stats();
  s->audioFecRx.fetchAdd(1);
  s->audioFecBwDown.add(static_cast<int32_t>(payloadBytes));
}

bool GroupCallPeer::acceptAudioSsrc(uint32_t senderSsrc) {
  const int32_t id = static_cast<int32_t>(senderSsrc);
  if (config_.noRecvPartnerMute && partnerAudioHeld(id)) return false;
  if (syncUser_) {
    std::lock_guard<std::mutex> g(syncUsersLock_);
    if (!syncUsers_.count(id)) return false;
  }
  auto p = partnerOfMedia(id);
  if (!p) return false;
  if (p->micState.load() == -1) p->micState.store(1);
  auto audio = audioDevice_;
  if (audio && audio->getChannelIdForPeer(id) < 0) {
    runMediaCreationHook(false, senderSsrc);
    int channel;
    {
      // The partner may have left since the look above; its leave removes its channel under the
      // same lock.
      std::lock_guard<std::mutex> g(partnerChannelLock_);
      if (!p->isActive()) return false;
      channel = audio->newPeerJoin(id);
    }
    int made = p->voiceChannelState.load();
    if (made == -1 || made == 3) p->voiceChannelState.compare_exchange_strong(made, 1);
    if (videoCoding_) {
      RORA_LOG("Config Sync: channelId=%d, partnerId=%d", channel, id);
      videoCoding_->configureAvSync(channel, senderSsrc);
    }
  }
  return true;
}

// The group drops the audio of a partner it does not hear; the meeting only that of a partner whose
// microphone is off or that is muted here (a partner the server reports in another state plays).
bool GroupCallPeer::partnerAudioHeld(int32_t partnerId) const {
  return isMeeting() ? controller_.isPartnerAudioBlocked(partnerId) : controller_.isPartnerAudioSilent(partnerId);
}

bool GroupCallPeer::acceptAudioPacket(uint32_t senderSsrc, bool voiceActivity) {
  if (config_.maxRecvAudio <= 0 || config_.timeCheckAutoMute <= 0 || voiceActivity) return true;
  auto s = stats();
  // Partners heard in the last statistics tick.
  if (s->partnersWithAudio.load() <= config_.maxRecvAudio) return true;
  auto p = s->findPartner(senderSsrc);
  if (!p) return true;
  const int last = p->lastVoiceTimeMs.load();
  return last == 0 || static_cast<int>(currentTimeMs()) - last <= config_.timeCheckAutoMute;
}

// ------------------------------------------------------------------ video RTP session

void GroupCallPeer::onKeyFrameRequest(uint32_t) {
  if (videoCoding_) keyFrameIfDue();
}

void GroupCallPeer::keyFrameIfDue() {
  if (videoCoding_ && keyFrameTimer_.isDue()) videoCoding_->requestKeyFrame();
}

// The statistics tick reads the applied target from the session; the quality controller follows
// the network change.
uint32_t GroupCallPeer::onVideoTargetBitrate(uint32_t) { return 0; }

void GroupCallPeer::onVideoNetworkChanged(uint32_t targetBps, uint8_t, int64_t, float) {
  if (auto* quality = qualityController_.get()) quality->onBitrateChanged(targetBps);
}

bool GroupCallPeer::asksForVideo(int32_t partnerId, bool* hasEntry) {
  std::pair<bool, int> entry;
  const bool found = controller_.videoRequest(partnerId, entry);
  if (hasEntry) *hasEntry = found;
  return found && entryAsksForVideo(entry);
}

bool GroupCallPeer::acceptVideoPacket(const webrtc::RTPHeader& header) {
  const int32_t key = static_cast<int32_t>(header.StreamSsrc());
  {
    std::lock_guard<std::mutex> g(videoRequestLock_);
    if (!asksForVideo(key, nullptr)) return false;
  }
  auto p = partnerOfMedia(key);
  if (!p) return false;
  if (isMeeting() && p->videoState.get() == -1) p->videoState.set(1);
  return true;
}

// ------------------------------------------------------------------ video coding

void GroupCallPeer::onDecoderKeyFrameRequest() {
  if (!decoderKeyFrameTimer_.isDue()) return;
  if (auto session = videoRtpRtcp_) session->requestKeyFrame();
}

void GroupCallPeer::onControllerKeyFrameRequest() {
  if (videoCoding_) videoCoding_->requestKeyFrame();
}

void GroupCallPeer::resendPacketsOfLayers(const webrtc::LayerNackLists& layerLists, uint32_t partnerSsrc) {
  auto session = videoRtpRtcp_;
  if (stopping_ || !session || !config_.videoNack) return;
  webrtc::LayerNackRequest request;
  for (int id = 0; id < webrtc::kNumLayerIndexes; ++id)
    if (!layerLists[id].empty()) request[static_cast<uint8_t>(id)] = layerLists[id];
  webrtc::RtpRtcp* module = session->rtpRtcpModule();
  if (request.empty() || !module || module->SendLayerNACK(partnerSsrc, request) != 0) return;
  auto s = stats();
  s->videoNackSent.add(1);
  if (auto p = s->findPartner(partnerSsrc)) {
    p->totalVideoNack.fetchAdd(1);
    p->videoNackRequests.add(1);
    p->videoNackRate.add(static_cast<int>(webrtc::LayerNackPacketLength(webrtc::BuildLayerNackItems(request).size())));
  }
}

void GroupCallPeer::resendPackets(const uint16_t* sequenceNumbers, uint16_t count) {
  auto session = videoRtpRtcp_;
  if (config_.videoNack && session && session->sendNack(sequenceNumbers, count)) stats()->videoNackSent.add(1);
}

void GroupCallPeer::onDecodedFrame(webrtc::VideoFrame& frame) {
  if (stopping_) return;
  const uint32_t ssrc = frame.ssrc;
  runMediaCreationHook(true, ssrc);
  getOrCreateIncomingVideoStream(ssrc);
  StreamPtr stream;
  {
    std::lock_guard<std::mutex> g(streamsLock_);
    auto it = streams_.find(ssrc);
    if (it != streams_.end()) stream = it->second;
  }
  if (!stream || !stream->isEnabled()) return;
  stream->RenderFrame(ssrc, frame);
  auto p = stats()->findPartner(ssrc);
  // The summary's decoded frames of the partner.
  if (p) p->vidDecodedPkt.fetchAdd(1);
  if (p && (p->videoWidth.get() != frame.width() || p->videoHeight.get() != frame.height())) {
    p->videoWidth.set(frame.width());
    p->videoHeight.set(frame.height());
    if (GroupCallback* cb = app()) cb->onVideoSizeChange(static_cast<int32_t>(ssrc), frame.width(), frame.height());
  }
}

void GroupCallPeer::onEncodedImage(const webrtc::EncodedImage& image) {
  encodedFrames_.fetch_add(1);
  auto s = stats();
  s->encodeFps.add(1);
  s->videoEncodedBytes.add(static_cast<int32_t>(image._length));
  if (image._encodedWidth > 0 && image._encodedHeight > 0) {
    s->encodeWidth.set(static_cast<int32_t>(image._encodedWidth));
    s->encodeHeight.set(static_cast<int32_t>(image._encodedHeight));
  }
  if (image._frameType == webrtc::kVideoFrameKey) {
    s->outputKeyFrameSize.set(static_cast<int32_t>(image._length));
    s->videoEncodedKeyFrames.fetchAdd(1);
  } else {
    s->outputNormalFrameSize.add(static_cast<int32_t>(image._length));
    s->videoEncodedPackets.fetchAdd(1);
  }
}

void GroupCallPeer::onPartnerFrameDecoded(uint32_t ssrc, int64_t keyFrames, int64_t) {
  // The frame's own counts: 1 key frame or 1 delta frame.
  if (keyFrames <= 0) return;
  if (auto p = stats()->findPartner(ssrc)) p->decodedKeyFrames.fetchAdd(static_cast<int32_t>(keyFrames));
}

void GroupCallPeer::onEncoderReset(int reason) { controller_.reportEncoderReset(reason); }

void GroupCallPeer::onEncodeSizeNotSupported(int codec, int width, int height) {
  RORA_LOG("Encode size not support: codec=%d, size=%dx%d", codec, width, height);
  if (inConfirmedCall()) controller_.logVideoFormat(codec, width, height);
}

void GroupCallPeer::onSyncStream(uint32_t) {
  if (auto session = audioRtpRtcp_) {
    std::lock_guard<std::mutex> g(rttLock_);
    rttSamples_.push_back(static_cast<int>(session->rtt()));
    if (rttSamples_.size() > 100) rttSamples_.pop_front();
  }
  int median = 0;
  {
    std::lock_guard<std::mutex> g(rttLock_);
    if (!rttSamples_.empty()) {
      std::vector<int> sorted(rttSamples_.begin(), rttSamples_.end());
      std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
      median = sorted[sorted.size() / 2];
    }
  }
  bool mapped;
  int diffMs = 0;
  {
    std::shared_lock<std::shared_mutex> g(ntpLock_);
    mapped = ntpMapper_ != nullptr;
    diffMs = ntpDiffMs_;
  }
  if (serverTimeStale(mapped, median, diffMs)) controller_.requestServerTime();
}

bool serverTimeStale(bool mapped, int medianRttMs, int diffMs) {
  return !mapped || std::abs(medianRttMs * 0.5 + diffMs) > 50;
}

void GroupCallPeer::onDecoderReset(int reason, uint32_t partnerSsrc) {
  // A warning: written whatever the engine log level (the meeting's engine lines have no severity).
  RORA_LOG_ERROR("onDecoderReset: partnerSsrc=%u, reason=%d", partnerSsrc, reason);
  controller_.logDecoderReset(partnerSsrc, reason);
  if (auto p = stats()->findPartner(partnerSsrc)) p->bufFlushes.fetchAdd(1);
}

// ------------------------------------------------------------------ camera

bool GroupCallPeer::onCapturedFrame(webrtc::VideoFrame& frame, bool flag) {
  capturedFrames_.fetch_add(1);
  auto s = stats();
  s->captureFps.add(1);
  s->capturePeriod.addNow();  // the summary's average capture period
  if (frame.width() != lastCaptureWidth_.load() || frame.height() != lastCaptureHeight_.load()) {
    if (GroupCallback* cb = app()) cb->onLocalVideoSizeChange(frame.width(), frame.height());
    lastCaptureWidth_ = frame.width();
    lastCaptureHeight_ = frame.height();
    s->captureWidth.set(frame.width());
    s->captureHeight.set(frame.height());
  }
  if (!flag)
    if (GroupCallback* cb = app()) cb->onLocalVideoFrame(frame);
  frameRateLimiter_.onFrame(1);
  return cameraEnabled_ && !frameRateLimiter_.shouldDropFrame() && inConfirmedCall();
}

void GroupCallPeer::onFrameToEncode(webrtc::VideoFrame& frame) {
  if (stopping_ || !inConfirmedCall() || !videoCoding_) return;
  // Nobody asks for this participant's video: the camera runs, nothing is encoded.
  if (options_.videoOnRequest && isOffVideoEncode_ && config_.offEncodeVideoNoReq) return;
  const int64_t start = currentTimeMs();
  videoCoding_->encodeFrame(frame);
  stats()->videoEncodeTime.add(static_cast<int32_t>(currentTimeMs() - start));
}

void GroupCallPeer::onVideoDeviceAdded(VideoDevicePtr device) {
  if (GroupCallback* cb = app()) cb->onVidDeviceConnected(device);
}
void GroupCallPeer::onVideoDeviceRemoved(VideoDevicePtr device) {
  if (GroupCallback* cb = app()) cb->onVidDeviceDisconnected(device);
}
void GroupCallPeer::onVideoDeviceSelected(VideoDevicePtr device, int code) {
  if (GroupCallback* cb = app()) cb->onCurrentVideoDeviceChanged(device, code);
}

// ------------------------------------------------------------------ render streams

void GroupCallPeer::setMediaCreationHook(std::function<void(bool, uint32_t)> hook) {
  std::lock_guard<std::mutex> g(mediaCreationHookLock_);
  hasMediaCreationHook_ = static_cast<bool>(hook);
  mediaCreationHook_ = std::move(hook);
}

void GroupCallPeer::runMediaCreationHook(bool video, uint32_t ssrc) {
  if (!hasMediaCreationHook_.load()) return;
  std::function<void(bool, uint32_t)> hook;
  {
    std::lock_guard<std::mutex> g(mediaCreationHookLock_);
    hook = mediaCreationHook_;
  }
  if (hook) hook(video, ssrc);
}

// A picture of a partner that has left (still in the decoder at its leave) makes no stream.
void GroupCallPeer::getOrCreateIncomingVideoStream(uint32_t ssrc) {
  {
    std::lock_guard<std::mutex> g(streamsLock_);
    if (streams_.count(ssrc)) return;
  }
  const auto partner = stats()->findPartner(ssrc);
  if (partner && !partner->isActive()) return;
  StreamPtr stream;
  {
    std::lock_guard<std::mutex> g(releasedLock_);
    if (!released_.empty()) {
      stream = released_.front();
      released_.pop_front();
      releasedMarkMs_ = currentTimeMs();
    }
  }
  if (stream) {
    RORA_LOG("New incomming video stream from cache : ssrc=%u", ssrc);
    stream->reset(ssrc);
  } else {
    RORA_LOG("New incomming video stream created: ssrc=%u", ssrc);
    stream = rtc::make_ref_counted<IncomingVideoStream>(ssrc, false, eventManager_.get());
    stream->setRenderDelay(10);
    stream->setExternalCallback(this);
  }
  stream->start();
  bool kept = false, left = false;
  {
    std::lock_guard<std::mutex> g(streamsLock_);
    // The leave marks the partner out before it releases the partner's stream under this lock.
    left = partner && !partner->isActive();
    // A stream another decode thread started meanwhile stays; this one is stopped, not leaked.
    if (!left) kept = streams_.emplace(ssrc, stream).second;
  }
  if (kept) return;
  stream->stop();
  if (!left) return;
  std::lock_guard<std::mutex> g(releasedLock_);
  released_.push_back(stream);
  releasedMarkMs_ = currentTimeMs();
}

void GroupCallPeer::releaseStream(uint32_t ssrc) {
  StreamPtr stream;
  {
    std::lock_guard<std::mutex> g(streamsLock_);
    auto it = streams_.find(ssrc);
    if (it == streams_.end()) return;
    stream = it->second;
    streams_.erase(it);
  }
  stream->stop();
  std::lock_guard<std::mutex> g(releasedLock_);
  released_.push_back(stream);
  releasedMarkMs_ = currentTimeMs();
}

void GroupCallPeer::purgeReleasedStreams() {
  std::vector<StreamPtr> purged;
  {
    std::lock_guard<std::mutex> g(releasedLock_);
    const int64_t now = currentTimeMs();
    if (releasedMarkMs_ < 0 || now - releasedMarkMs_ < kReleasedPurgeMs || released_.empty()) return;
    const size_t n = std::max<size_t>(1, released_.size() / 2);
    for (size_t i = 0; i < n && !released_.empty(); ++i) {
      purged.push_back(released_.front());
      released_.pop_front();
    }
    releasedMarkMs_ = now;
  }
}

int GroupCallPeer::incomingStreamCount() const {
  std::lock_guard<std::mutex> g(streamsLock_);
  return static_cast<int>(streams_.size());
}

int GroupCallPeer::releasedStreamCount() const {
  std::lock_guard<std::mutex> g(releasedLock_);
  return static_cast<int>(released_.size());
}

int32_t GroupCallPeer::RenderFrame(const uint32_t streamId, const webrtc::VideoFrame& frame) {
  if (auto p = stats()->findPartner(streamId)) {
    p->renderedVideo.store(true);
    // The group's first rendered picture of a partner nothing asked for or stopped yet: receiving.
    if (!isMeeting()) p->videoState.compareExchange(-1, 1);
    p->videoFps.add(1);
    p->receivedVideoFrames.add(1);
    // The summary's size of the partner's picture as it was last rendered.
    p->renderWidth.set(frame.width());
    p->renderHeight.set(frame.height());
  }
  {
    std::lock_guard<std::mutex> g(framesLock_);
    // Decoded pictures are not written again while referenced: keep the reference, copy on request.
    lastFrames_[static_cast<int32_t>(streamId)].ShallowCopy(frame);
    ++frameCounts_[static_cast<int32_t>(streamId)];
  }
  if (GroupCallback* cb = app()) {
    if (streamId != 0) cb->onPartnerVideoFrame(static_cast<int32_t>(streamId), frame);
    else cb->onLocalVideoFrame(frame);
  }
  return 0;
}

int64_t GroupCallPeer::partnerFrames(int32_t partnerId) const {
  std::lock_guard<std::mutex> g(framesLock_);
  auto it = frameCounts_.find(partnerId);
  return it == frameCounts_.end() ? 0 : it->second;
}

webrtc::VideoFrame GroupCallPeer::lastPartnerFrame(int32_t partnerId) const {
  std::lock_guard<std::mutex> g(framesLock_);
  webrtc::VideoFrame copy;
  auto it = lastFrames_.find(partnerId);
  if (it != lastFrames_.end()) copy.CopyFrame(it->second);
  return copy;
}

// ------------------------------------------------------------------ controller callbacks

void GroupCallPeer::onPartnerJoinCall(int32_t partnerId) {
  std::lock_guard<std::mutex> joining(partnerJoinLock_);
  joinPartnerLocked(partnerId);
}

// Media come only from the call's server: a source it has not announced yet is a partner from its
// first packets. The group call also takes one back 5 s after its leave; the meeting only through
// the server (packets still queued when a partner leaves would make it a partner again).
std::shared_ptr<PartnerStats> GroupCallPeer::partnerOfMedia(int32_t partnerId) {
  auto s = stats();
  const auto id = static_cast<uint32_t>(partnerId);
  auto p = s->findPartner(id);
  if (p && p->isActive()) return p;
  if (!inConfirmedCall()) return nullptr;
  auto mayJoin = [this](const std::shared_ptr<PartnerStats>& record) {
    return !record || (!isMeeting() && record->isTimedOut());
  };
  if (!mayJoin(p)) return nullptr;
  {
    // The audio and video threads may both see the source's first packets.
    std::lock_guard<std::mutex> joining(partnerJoinLock_);
    p = s->findPartner(id);
    if (p && p->isActive()) return p;
    if (!mayJoin(p)) return nullptr;
    joinPartnerLocked(partnerId);
  }
  p = s->findPartner(id);
  return p && p->isActive() ? p : nullptr;
}

void GroupCallPeer::joinPartnerLocked(int32_t partnerId) {
  auto s = stats();
  // The meeting keeps a partner that is already in; the group call starts every join afresh.
  if (isMeeting())
    if (auto known = s->findPartner(static_cast<uint32_t>(partnerId)); known && known->isActive()) return;
  auto fresh = std::make_shared<PartnerStats>(static_cast<uint32_t>(partnerId));
  fresh->videoState.set(-1);
  fresh->cameraState.set(-1);
  RORA_LOG("onPartnerJoinCall: partnerId=%d", partnerId);
  // Every join starts the partner's figures afresh.
  s->putPartner(fresh);
  {
    // A partner back in the meeting restarts its streams; what SRTP kept of its earlier ones
    // would refuse them as replays.
    std::lock_guard<std::mutex> g(srtpLock_);
    if (audioSrtp_) audioSrtp_->forgetReceiveStream(static_cast<uint32_t>(partnerId));
    if (videoSrtp_) videoSrtp_->forgetReceiveStream(static_cast<uint32_t>(partnerId));
  }
  bool wants = !options_.videoOnRequest;
  {
    std::lock_guard<std::mutex> g(videoRequestLock_);
    bool hasEntry = false;
    if (asksForVideo(partnerId, &hasEntry)) wants = true;
    // The meeting asks for nothing until its layout does; the group asks for video at once.
    if (!hasEntry) controller_.setVideoRequest(partnerId, false, options_.videoOnRequest ? 0 : 1);
  }
  if (videoCoding_ && wants) videoCoding_->setReceiveStream(static_cast<uint32_t>(partnerId), true);
  controller_.logPartnerJoin(partnerId);
  if (GroupCallback* cb = app()) cb->onPartnerJoined(partnerId);
  // A partner that comes back starts with fresh decoder figures.
  rtc::CritScope lock(&VideoGlobalStats::streamStatsLock);
  VideoGlobalStats::streamStatsFor(static_cast<uint32_t>(partnerId)).reset();
}

void GroupCallPeer::_removePartnerMedia(int32_t partnerId) {
  {
    std::lock_guard<std::mutex> g(videoRequestLock_);
    controller_.clearVideoRequest(partnerId);
  }
  {
    // Its decoder figures go too: the last average of a slow partner would otherwise stand for
    // the rest of the meeting.
    rtc::CritScope lock(&VideoGlobalStats::streamStatsLock);
    VideoGlobalStats::streamStatsFor(static_cast<uint32_t>(partnerId)).reset();
  }
  // Its receive statistics go with it: a later stay starts them afresh.
  if (auto video = videoRtpRtcp_)
    if (auto* received = video->receiveStatistics()) received->RemoveStatistician(static_cast<uint32_t>(partnerId));
  if (auto audio = audioRtpRtcp_)
    if (auto* received = audio->receiveStatisticsObject()) received->RemoveStatistician(static_cast<uint32_t>(partnerId));
  releaseStream(static_cast<uint32_t>(partnerId));
  if (videoCoding_) videoCoding_->setReceiveStream(static_cast<uint32_t>(partnerId), false);
  controller_.onPartnerRemoved(partnerId);
  if (auto audio = audioDevice_) {
    // The receive path makes no channel for the partner from here on: it looks under this lock
    // whether the partner is still in.
    std::lock_guard<std::mutex> g(partnerChannelLock_);
    audio->removePeer(partnerId);
  }
}

void GroupCallPeer::onPartnerLeaveCall(int32_t partnerId) {
  _removePartnerMedia(partnerId);
  if (GroupCallback* cb = app()) cb->onPartnerStateChanged(partnerId, 1);
}

void GroupCallPeer::resetPartnerVideo(int32_t partnerId, bool) { releaseStream(static_cast<uint32_t>(partnerId)); }

void GroupCallPeer::getSelectedDevices(int& recording, int& playout, int& video) {
  recording = selectedRecordIndex_.load();
  playout = selectedPlayoutIndex_.load();
  video = selectedVideoIndex_.load();
}

void GroupCallPeer::onPartnerSpeakingStateChanged(const std::string& json) {
  if (GroupCallback* cb = app()) cb->onPartnerSpeakingStateChanged(json);
}

void GroupCallPeer::onPartnerSignal(int32_t a, int32_t b) {
  if (GroupCallback* cb = app()) cb->onPartnerSignal(a, b);
}

void GroupCallPeer::onServerNtpTime(uint32_t seconds, uint32_t fraction) {
  // The round trip: the meeting's audio statistics, the group's median of the playout samples.
  int rtt = 0;
  if (isMeeting()) {
    rtt = stats()->audioRtt.average();
  } else {
    std::lock_guard<std::mutex> g(rttLock_);
    if (rttSamples_.empty()) return;
    std::vector<int> sorted(rttSamples_.begin(), rttSamples_.end());
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    rtt = sorted[sorted.size() / 2];
  }
  if (rtt <= 0) return;
  const int diffMs = static_cast<int>(rtt * -0.5);
  // The local time the server's answer stands for: half a round trip back.
  webrtc::Clock* clock = webrtc::Clock::GetRealTimeClock();
  uint32_t localSeconds = 0, localFraction = 0;
  shiftedNtp(*clock, diffMs, localSeconds, localFraction);
  RORA_LOG("Server ntp sec: %u, frac: %u, diffMs: %d", seconds, fraction, diffMs);
  NtpOffsetClock::instance().setOffset(static_cast<int64_t>(seconds) - static_cast<int64_t>(localSeconds),
                                       static_cast<int64_t>(fraction) - static_cast<int64_t>(localFraction));
  auto mapper = std::make_unique<NtpTimeMapper>(clock, localSeconds, localFraction, seconds, fraction);
  std::unique_lock<std::shared_mutex> g(ntpLock_);
  ntpMapper_ = std::move(mapper);
  ntpDiffMs_ = diffMs;
}

// The sessions' per-partner receive statistics into the partner records, then the sampling.
void GroupCallPeer::getMediaStats() {
  auto s = stats();
  // The link figures of each medium: the receive loss (0..255) and jitter averaged over the
  // partners heard, and the session's round trip. Audio from nobody is a lost link (255); no video
  // stream leaves the video link clean.
  int linkLoss[2] = {255, 0}, linkJitter[2] = {0, 0}, linkRtt[2] = {0, 0};
  if (auto audio = audioRtpRtcp_) {
    std::map<uint32_t, AudioRtpRtcp::StreamStats> perSsrc;
    RtcpReportSummary own;
    audio->groupReceiveStatistics(&perSsrc, &own);
    int heard = 0, lossSum = 0, jitterSum = 0;
    for (const auto& [ssrc, rx] : perSsrc) {
      auto p = s->findPartner(ssrc);
      if (!p) continue;
      const int32_t lost = std::max(0, rx.cumulativeLost);
      p->audioRx.received.set(static_cast<int32_t>(rx.packetsReceived));
      p->audioRx.lost.set(lost);
      p->audioRx.expected.set(static_cast<int32_t>(rx.packetsReceived) + lost);
      p->audioFractionLost.set(rx.fractionLost);
      p->jitterMs = static_cast<int>(rx.jitterMs);
      if (!p->isActive() || rx.packetsReceived == 0) continue;
      ++heard;
      lossSum += static_cast<int>(std::min<uint32_t>(rx.fractionLost, 255));
      jitterSum += static_cast<int>(rx.jitterMs);
    }
    if (heard > 0) {
      linkLoss[0] = lossSum / heard;
      linkJitter[0] = jitterSum / heard;
    }
    linkRtt[0] = static_cast<int>(audio->rtt());
    // What the partners report about our own audio stream.
    s->audioFractionLost.set(static_cast<int32_t>(std::min<uint32_t>(own.fractionLost, 255)));
    s->rtcpAudioJitter.set(static_cast<int32_t>(own.jitter));
    const int32_t nacks = static_cast<int32_t>(audio->receivedNackPackets());
    if (nacks > s->totalAudioNack.get()) s->nackRequested.add(nacks - s->totalAudioNack.get());
    s->totalAudioNack.set(nacks);
  }
  if (auto video = videoRtpRtcp_) {
    std::map<uint32_t, VideoRtpRtcp::StreamStats> perSsrc;
    RtcpReportSummary own;
    video->groupRtcpStatistics(&perSsrc, &own);
    int seen = 0, lossSum = 0, jitterSum = 0;
    for (const auto& [ssrc, rx] : perSsrc) {
      auto p = s->findPartner(ssrc);
      if (!p) continue;
      const int32_t lost = std::max(0, rx.cumulativeLost);
      p->videoRx.lost.set(lost);
      p->videoRx.expected.set(p->videoRx.received.get() + lost);
      p->videoFractionLost.set(static_cast<int32_t>(rx.fractionLost));
      if (!p->isActive()) continue;
      ++seen;
      lossSum += static_cast<int>(std::min<uint32_t>(rx.fractionLost, 255));
      jitterSum += static_cast<int>(rx.jitterMs);
    }
    if (seen > 0) {
      linkLoss[1] = lossSum / seen;
      linkJitter[1] = jitterSum / seen;
    }
    linkRtt[1] = static_cast<int>(own.rttMs);
    if (webrtc::RtpRtcp* module = video->rtpRtcpModule()) {
      webrtc::RtcpPacketTypeCounter received;
      module->GetRtcpPacketTypeCounters(nullptr, &received);
      s->totalVideoNack.set(static_cast<int32_t>(received.nack_packets));
    }
    s->videoFractionLost.set(static_cast<int32_t>(std::min<uint32_t>(own.fractionLost, 255)));
    s->rtcpVideoJitter.set(static_cast<int32_t>(own.jitter));
  }
  collectMediaStats();
  for (int i = 0; i < 2; ++i) {
    s->linkLoss[i] = linkLoss[i];
    s->linkJitterMs[i] = linkJitter[i];
    s->linkRttMs[i] = linkRtt[i];
  }
  if (linkRtt[1] <= 0) s->linkRttMs[1] = s->videoRtt.last();
  s->ownAvgRttMs = s->audioRtt.average();
}

void GroupCallPeer::collectMediaStats() {
  auto s = stats();
  // A partner that left keeps its record for the summary, but nothing of it is measured any more:
  // engine figures read for it now would be what its streams left behind.
  std::vector<std::shared_ptr<PartnerStats>> partners = s->partners();
  partners.erase(std::remove_if(partners.begin(), partners.end(),
                                [](const std::shared_ptr<PartnerStats>& p) { return !p->isActive(); }),
                 partners.end());
  // Transport rates; the send-retry figures only on UDP.
  if (controller_.isTcp()) {
    if (auto tcp = currentTcp()) {
      s->network->inputBw.set(tcp->inputKbps());
      s->network->outputBw.set(tcp->outputKbps());
      s->network->inputBwWithHeader.set(tcp->inputKbpsWithHeader());
      s->network->outputBwWithHeader.set(tcp->outputKbpsWithHeader());
    }
  } else if (std::lock_guard<std::mutex> g(udpLock_); udpIOThread_) {
    int enqueueKbps = 0, queueLength = 0;
    int64_t queued = 0, resent = 0, dropped = 0;
    udpIOThread_->retryStats(enqueueKbps, queueLength, queued, resent, dropped);
    s->retryEnqueueKbps.set(enqueueKbps);
    s->retryQueueLength.set(queueLength);
    s->retryQueued.set(queued);
    s->retryResent.set(resent);
    s->retryDropped.set(dropped);
    s->network->inputBw.set(udpIOThread_->inputKbps());
    s->network->outputBw.set(udpIOThread_->outputKbps());
    s->network->inputBwWithHeader.set(udpIOThread_->inputKbpsWithHeader());
    s->network->outputBwWithHeader.set(udpIOThread_->outputKbpsWithHeader());
  }
  auto audio = audioDevice_;
  if (audio) {
    audio->updateFrameSizeByVoiceActivity();
    int input = 0, output = 0;
    audio->getAudioLevels(input, output);
    s->audioInputLevel.set(input);
    s->audioOutputLevel.set(output);
    s->microphoneInputLevel = audio->getMicrophoneInputLevel();
    s->agcAdaptiveGainDb = audio->getAgcAdaptiveGainDb();
    s->speechLevelWithMargin = audio->getSpeechLevelWithMargin();
    s->limiterAudioLevel = audio->getLimiterAudioLevel();
    s->localFTime = audio->getFrameTime();
    s->microphoneVolume.set(audio->microphoneScale());
    s->speakerVolume.set(audio->getSpeakerVolume());
    s->speakerMuted.set(audio->isSpeakerMuted() ? 1 : 0);
    s->microphoneMuted.set(audio->isMicrophoneMuted() ? 1 : 0);
    for (const auto& p : partners) p->audioDelayEstimate.set(audio->getDelayEstimate(static_cast<int>(p->id)));
  }
  if (congestion_) s->congestionRatio = congestion_->GetCongestionWindowFillRatio();
  if (auto video = videoRtpRtcp_) {
    const VideoRtpRtcp::BitrateInfo info = video->bitrateInfo();
    s->sendBwEstimate.set(info.estimateKbps);
    s->sendVideoBitrate.set(controller_.isCameraVideoOff() ? 0 : info.sendKbps);
    s->remoteBwEstimate.set(info.remoteEstimateKbps);
    s->videoTargetBitrate.set(info.targetKbps);
    if (info.rttMs > 0) s->videoRtt.add(static_cast<int32_t>(info.rttMs));
  }
  if (videoCoding_) {
    videoCoding_->getReservedStats(s->encoderValues[0], s->encoderValues[1]);
    const int codec = videoCoding_->getEncoderCodecType();
    if (codec > 0) s->vidEncCodecId = static_cast<uint32_t>(codec);
    for (const auto& p : partners) {
      const int32_t delay = videoCoding_->getReceiveStat(p->id);
      if (delay > 0) p->videoDelayEstimate.add(delay);
    }
  }
  // The engine-wide encode times: the whole frame, then the simulcast streams (us).
  s->videoEncodeDelayMaxTime = static_cast<int>(VideoGlobalStats::encodeTime.maximum());
  s->videoEncodeDelayAvgTime = static_cast<int>(VideoGlobalStats::encodeTime.average());
  for (int i = 0; i < kVideoStatsMaxStreams; ++i) {
    s->layerEncodeDelayAvgUs[i] = static_cast<int>(VideoGlobalStats::layerEncodeTime[i].average());
    s->layerEncodeDelayMaxUs[i] = static_cast<int>(VideoGlobalStats::layerEncodeTime[i].maximum());
  }
  s->recordFps = AudioDevice::recordBlockRate();
  s->playoutFps = AudioDevice::playoutBlockRate();
  // Own sending quality: 0 while no camera picture is sent.
  auto* quality = qualityController_.get();
  if (quality && !controller_.isCameraVideoOff()) {
    const int level = qualityLevelOf(static_cast<int8_t>(quality->currentQuality()));
    s->sendQuality = level;
    s->sendQualityCounts[level].increment();
  } else {
    s->sendQuality = 0;
  }
  if (audio) s->audioBitrate.set(audio->getEncodeBitrate());
  s->audioEncodeTime = AudioDevice::encodeTimeUs();
  if (audioEncodeQueue_) s->encodeQueueSize.set(static_cast<int32_t>(audioEncodeQueue_->queue().size()));

  const std::map<int32_t, std::pair<bool, int>> requests = controller_.videoRequests();
  const bool meeting = options_.flavor == GroupCallController::Flavor::Meeting;
  for (const auto& p : partners) {
    const int32_t id = static_cast<int32_t>(p->id);
    StreamPtr stream;
    {
      std::lock_guard<std::mutex> g(streamsLock_);
      auto it = streams_.find(p->id);
      if (it != streams_.end()) stream = it->second;
    }
    p->renderQueueSize.set(stream ? static_cast<int32_t>(stream->getRenderQueueSize()) : 0);
    // The level this participant asks of the partner (0: nothing, also for a partner with no
    // request entry), with the partner's camera flag. The group form's video quality is that
    // level; the meeting's is what arrives (below).
    auto request = requests.find(id);
    const int requested =
        request == requests.end()
            ? 0
            : qualityLevelOf(controller_.getPartnerQuality(id, request->second.first,
                                                           static_cast<uint16_t>(request->second.second)));
    const int camera = p->cameraState.get();
    p->requestedQualityLevel.set(requested);
    p->requestedCamera.set(camera != 0 && camera != 2 ? 1 : 0);
    if (request != requests.end() && !meeting) p->videoQuality.store(requested);
    int spatial = 0, temporal = 0, codec = 0, decodeAvg = 0, decodeMax = 0;
    {
      rtc::CritScope lock(&VideoGlobalStats::streamStatsLock);
      VideoStreamStats& entry = VideoGlobalStats::streamStatsFor(p->id);
      spatial = entry.spatialLayer.load();
      temporal = entry.temporalLayer.load();
      codec = entry.codec.load();
      decodeAvg = static_cast<int>(entry.decodeTime.average());
      decodeMax = static_cast<int>(entry.decodeTime.maximum());
      p->decodeQueueSize.set(entry.decodeQueueSize.load());
    }
    p->targetSpatialId.set(spatial);
    p->targetTemporalId.set(temporal);
    p->videoDecodeAvgTime = decodeAvg;
    p->decodeMaxTime.set(decodeMax);
    const int receiveState = p->videoState.get(), serverState = p->cameraState.get();
    const bool noVideo = receiveState == 2 || receiveState == 0 || serverState == 0 || serverState == 2;
    const int level = noVideo ? 0 : qualityLevelOf(static_cast<int8_t>(3 * spatial + temporal));
    p->receiveQualityLevel.set(level);
    if (meeting) p->videoQuality.store(level);
    p->videoQualityStats[level].increment();
    p->decodeCodecId.set(decoderCodecIdOf(codec));
    if (audio) {
      uint8_t raw[160];
      audio->getChannelNetworkStats(raw, id);
      const webrtc::NetworkStatistics network = AudioDevice::networkStatsOf(raw);
      p->audioBufferMs.set(network.current_buffer_ms);
      p->audioPreferredBufferMs.set(network.preferred_buffer_ms);
      if (const int32_t rebuilt = takeFecRecovered(network.fec_recovered, p->fecRecoveredSeen)) {
        s->audioFecRecovered.fetchAdd(rebuilt);
        p->audioRecovered.add(rebuilt);
      }
      p->audioRx.recovered.set(static_cast<int32_t>(network.fec_recovered));
    }
    if (videoCoding_) {
      p->videoReceiveDelay.set(videoCoding_->getReceiveStat(p->id));
      int relative = 0, audioDelay = 0, videoDelay = 0;
      videoCoding_->getAvSyncStats(p->id, &relative, &audioDelay, &videoDelay);
      p->avSyncRelativeDelay.set(relative);
      p->avSyncTargetAudioDelay.set(audioDelay);
      p->avSyncTargetVideoDelay.set(videoDelay);
    }
  }
}

void GroupCallPeer::onMediaCheck(int seconds) {
  if (isMeeting()) postDeviceChecks();
  if (auto audio = audioDevice_) {
    if (config_.timeCheckRecord > 0) {
      bool flag = false;
      const bool inactive = audio->checkRecordNotActive(config_.timeCheckRecord, flag);
      if (flag || (inactive && config_.checkLevelAudioDeviceReset == 1 && seconds > 2)) {
        RORA_LOG("Detect record not active");
        ++recordNotActiveCount_;
        controller_.reportError(-24);
      }
    }
    // A microphone that records nothing is reported once a meeting.
    if (seconds > 6 && config_.timeCheckNoRecord > 0 &&
        (config_.maxDurCheckNoRecord <= 0 || config_.maxDurCheckNoRecord >= seconds)) {
      bool flag = false;
      const bool inactive = audio->checkRecordNotActive(config_.timeCheckNoRecord, flag);
      if (flag || (inactive && config_.checkLevelNoRecord == 1 && seconds > 2)) {
        RORA_LOG("Cannot record data");
        controller_.reportRecordFailure(flag ? 1 : 0);
        config_.timeCheckNoRecord = 0;
      }
    }
    // Devices that deliver too few blocks a second are reported, a limited number of times.
    if (seconds > config_.minDurCheckSlow && config_.numSlowTimes > 0 && config_.slowFpsThreshold > 0 &&
        slowDeviceResets_ < config_.maxResetDeviceBySlow) {
      auto s = stats();
      const auto slow = [this](int fps) { return fps > 0 && fps <= config_.slowFpsThreshold; };
      slowRecordRun_ = slow(s->recordFps) ? slowRecordRun_ + 1 : 0;
      slowPlayoutRun_ = slow(s->playoutFps) ? slowPlayoutRun_ + 1 : 0;
      if (slowRecordRun_ >= config_.numSlowTimes) {
        slowRecordRun_ = 0;
        ++slowDeviceResets_;
        controller_.reportError(-30);
      } else if (slowPlayoutRun_ >= config_.numSlowTimes) {
        slowPlayoutRun_ = 0;
        ++slowDeviceResets_;
        controller_.reportError(-31);
      }
    }
    // Seconds without sound. Group: from the microphone (while it is on; only the encode worker's
    // path sees the recorded blocks) and to the speaker. Meeting: seconds the unmuted microphone
    // gave no signal, and seconds no partner's audio arrived.
    if (!isMeeting()) {
      auto s = stats();
      const int recorded = s->micSoundBlocks.exchange(0);
      const int played = s->speakerSoundBlocks.exchange(0);
      if (recorded == 0 && s->ownMicOn.load() && config_.audioEncodeWorker && options_.audioEncodeWorker)
        s->micEmpty.increment();
      if (played == 0) s->speakerEmpty.increment();
    } else {
      auto s = stats();
      if (s->audioInputLevel.get() == 0 && !audio->isMicrophoneMuted()) s->micEmpty.fetchAdd(1);
      if (s->partnersWithAudio.load() == 0) s->speakerEmpty.fetchAdd(1);
    }
    const int speaking = stats()->partnersWithAudio.load();
    if (config_.maxRecvAudio > 0 && config_.timeCheckAutoMute > 0 && config_.maxRecvAudio < speaking)
      audio->setNackEnabled(false);
    else
      audio->setNackEnabled(config_.audioNack);
  }
  // Without reports from the server the send estimate halves each check.
  if (videoRtpRtcp_) videoRtpRtcp_->checkRtcpTimeout();
  // The meeting's session suspends through the RTCP time-out only.
  if (videoRtpRtcp_ && !isMeeting() && seconds >= config_.durationCheckNoReportSec && !controller_.isCameraVideoOff())
    videoRtpRtcp_->checkSuspendResume(false, false);
  if (videoCoding_ && videoCoding_->getEncoderCodecType() == 4 && seconds > 2 && config_.encodeMaxReset > 0 &&
      config_.encodeFpsLow >= 0 && config_.encodeFpsNormal > 0 && config_.encodeFpsNormalThreshold > 0 &&
      config_.encodeFpsLowThreshold > 0) {
    const int64_t captured = capturedFrames_.load(), encoded = encodedFrames_.load();
    const int capture = static_cast<int>(captured - lastCapturedFrames_);
    const int enc = static_cast<int>(encoded - lastEncodedFrames_);
    lastCapturedFrames_ = captured;
    lastEncodedFrames_ = encoded;
    if (capture >= config_.captureFpsNormal && frameRateLimiter_.targetFps() >= config_.encodeFpsNormal) {
      if (enc < config_.encodeFpsNormal) {
        encodeNormalRun_ = 0;
        if (enc <= config_.encodeFpsLow) ++encodeLowRun_;
      } else {
        ++encodeNormalRun_;
        encodeLowRun_ = 0;
      }
      if (encodeNormalRun_ >= config_.encodeFpsNormalThreshold) wasNormal_ = true;
      if (encodeLowRun_ >= config_.encodeFpsLowThreshold && encoderResets_ < config_.encodeMaxReset) {
        RORA_LOG("_resetEncoderH264 %d", wasNormal_ ? 0 : 1);
        if (wasNormal_) videoCoding_->resetEncoder(2);
        else videoCoding_->resetEncoderH264();
        keyFrameIfDue();
        ++encoderResets_;
        encodeLowRun_ = encodeNormalRun_ = 0;
        wasNormal_ = false;
      }
    }
  }
  if (auto* quality = qualityController_.get()) {
    if (config_.partnerLimitVQ) quality->checkQuality(*stats(), controller_.partnerQualityFlags());
    else quality->checkQuality(*stats());
  }
  // The meeting's statistics file holds the running share's record once a second.
  if (options_.flavor == GroupCallController::Flavor::Meeting)
    if (auto share = sharePeer(); share && share->isSharing()) controller_.writeShareStats(share->getStatsLine());
  if (options_.flavor == GroupCallController::Flavor::Meeting) removeMutedPartnerChannels();
  purgeReleasedStreams();
}

void GroupCallPeer::removeMutedPartnerChannels() {
  auto audio = audioDevice_;
  if (!audio) return;
  const int64_t now = currentTimeMs();
  for (const auto& p : stats()->partners()) {
    if (p->micState.load() != 0 || p->voiceChannelState.load() == 3) continue;
    const int64_t changed = p->micStateChangedMs.get();
    if (changed < 0 || now - changed <= kMutedChannelKeepMs) continue;
    const int32_t id = static_cast<int32_t>(p->id);
    RORA_LOG("Remove partner audio channel: id=%d", id);
    p->voiceChannelState.store(3);
    audio->removePeer(id);
    if (auto rtp = audioRtpRtcp_)
      if (auto* received = rtp->receiveStatisticsObject()) received->RemoveStatistician(p->id);
  }
}

// ------------------------------------------------------------------ quality

void GroupCallPeer::OnNetworkChanged(uint32_t bitrateBps, uint8_t fractionLoss, int64_t rttMs) {
  std::lock_guard<std::mutex> g(networkChangeLock_);
  if (stopping_) return;
  if (auto video = videoRtpRtcp_) video->OnNetworkChanged(bitrateBps, fractionLoss, rttMs);
}

void GroupCallPeer::OnRequestVideoQualitySending(QualityId qualityId) {
  RORA_LOG("OnRequestVideoQualitySending: qualityId=%d", qualityId);
  if (videoCoding_) {
    videoCoding_->setSendQuality(qualityId);
    // The meeting's partners get the new layer set from a key frame at once.
    if (options_.flavor == GroupCallController::Flavor::Meeting && qualityId != kNoVideoQuality) {
      videoCoding_->requestKeyFrame();
      RORA_LOG("Force gen keyframe gen request video quality id: %d", qualityId);
    }
  }
  controller_.logSendQuality(qualityId);
}

void GroupCallPeer::OnRequestVideoQualitySendingLimit(QualityId qualityId, int32_t reason) {
  if (options_.videoOnRequest) {
    const bool off = qualityId == kNoVideoQuality;
    isOffVideoEncode_ = off;
    RORA_LOG("onRequestVideoQualitySendingLimit turn %s flag isOffVideoEncode=%d", off ? "on" : "off", off ? 1 : 0);
  }
  const bool meeting = options_.flavor == GroupCallController::Flavor::Meeting;
  if (!meeting) RORA_LOG("OnRequestVideoQualitySendingLimit: qualityId=%d, reason=%d", qualityId, reason);
  sendingQualityId_ = qualityId;
  const auto share = sharePeer();
  const bool sharing = sharesLocally() || (share && share->isSharing());
  const GroupVideoProfile& section = sharing ? config_.gcShrScreen : config_.groupcall;
  const QualityTable table = sharing ? buildShareScreenQualityTable(section, true, config_.maxWidth, config_.maxHeight)
                                     : controller_.ownQualityTable();
  QualityBitrateRange range = qualityTableRange(table, section.paddingRatio, qualityId);
  if (meeting && qualityId == kNoVideoQuality) range = QualityBitrateRange{};
  if (meeting)
    RORA_LOG("OnRequestVideoQualitySendingLimit: qualityId=%d, reason=%d, minBitrate=%d, maxBitrate= %d", qualityId,
             reason, range.minKbps, range.maxKbps);
  const bool fast = config_.fastVQR && reason == 1;
  if (fast) {
    // The meeting's controller raises its own target to the asked id; the group form sends it.
    if (!meeting) OnRequestVideoQualitySending(qualityId);
    else if (auto* quality = qualityController_.get()) quality->onPartnerQualityRequest(qualityId);
  }
  auto video = videoRtpRtcp_;
  if (video && range.minKbps > 0 && range.maxKbps >= range.minKbps)
    video->setBitrateLimit(range.minKbps, fast ? range.maxKbps : 0, range.maxKbps);
  controller_.logSendQualityLimit(qualityId, reason, range.maxKbps);
}

void GroupCallPeer::OnRequestVideoQualityReceivingLimit(uint8_t vq) {
  RORA_LOG("OnRequestVideoQualityReceivingLimit: vq=%d", vq);
  controller_.setReceiveLimit(vq);
}

void GroupCallPeer::requestVideoQuality(int partnerId, int vq) {
  if (partnerId == 0 || !controller_.isActive()) return;
  std::lock_guard<std::mutex> g(videoRequestLock_);
  const int8_t id = controller_.getPartnerQualityByType(partnerId, vq);
  // The meeting's quality ids are unsigned on its log: 255 for none.
  const int qualityId = isMeeting() ? static_cast<uint8_t>(id) : id;
  RORA_LOG("Request video quality: partnerId=%d, vq=%d, qualityId=%d", partnerId, vq, qualityId);
  // The meeting starts a partner's video only for a level above 0; a negative one is only stored.
  if (isMeeting() ? vq > 0 : vq != 0) {
    bool hasEntry = false;
    const bool wants = asksForVideo(partnerId, &hasEntry);
    if (hasEntry && !wants) {
      controller_.requestStartReceiveVideo(partnerId);
      if (videoCoding_) videoCoding_->setReceiveStream(static_cast<uint32_t>(partnerId), true);
    }
  } else if (vq == 0) {
    controller_.requestStopReceiveVideo(partnerId);
    if (videoCoding_) videoCoding_->setReceiveStream(static_cast<uint32_t>(partnerId), false);
  }
  controller_.setVideoRequest(partnerId, false, vq);
}

// ------------------------------------------------------------------ layer bandwidth profiles

std::shared_ptr<BandwidthProfileManager> GroupCallPeer::layerManager(int layer) {
  {
    std::lock_guard<std::mutex> g(layersLock_);
    auto it = layerManagers_.find(layer);
    if (it != layerManagers_.end()) return it->second;
  }
  auto manager = std::make_shared<BandwidthProfileManager>();
  BandwidthProfileIntervals intervals;
  intervals.increaseIntervalMs = config_.increaseBwIntervalMs;
  intervals.decreaseIntervalMs = config_.decreaseBwIntervalMs;
  intervals.increaseStepByStep = false;
  intervals.hevcCoef = 1.0f;
  intervals.forcedResolution = 0;
  manager->setIntervals(intervals);
  if (manager->loadProfiles(engineConfigText_, "bwProfiles")) {
    RORA_LOG("Stream: %d load profile done !!!", layer);
  } else {
    RTC_LOG(LS_WARNING) << "Stream: " << layer << "Invalid bandwidth profile: " << redactSecrets(engineConfigText_);
    RTC_LOG(LS_WARNING) << "Use default bandwidth profile";
  }
  manager->dump();
  std::lock_guard<std::mutex> g(layersLock_);
  return layerManagers_.emplace(layer, manager).first->second;
}

// The simulcast encoder reads both answers as frame rate and resolution, in the group call and the
// meeting alike: the profile's fps and res go out, and the bitrate lookup moves the current profile
// (the next adaptive step starts from it) rather than capping the usable profiles.
bool GroupCallPeer::getLayerProfile(int layer, int bitrateKbps, int* fps, int* resolution) {
  BandwidthProfilePtr profile = layerManager(layer)->selectProfile(bitrateKbps, 0);
  if (!profile) return false;
  if (fps) *fps = profile->fps;
  if (resolution) *resolution = profile->res;
  return true;
}

bool GroupCallPeer::getLayerProfileForBitrate(int layer, int bitrateKbps, int* fps, int* resolution) {
  auto manager = layerManager(layer);
  BandwidthProfilePtr profile = manager->profileFor(bitrateKbps);
  if (!profile) return false;
  manager->setCurrentProfile(profile->id);
  if (fps) *fps = profile->fps;
  if (resolution) *resolution = profile->res;
  return true;
}

}  // namespace groupcall
}  // namespace rora
