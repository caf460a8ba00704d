/*
 * Runs the engine's audio device: the module that records and plays, one local voice channel that
 * sends, and one receiving channel for each partner. Joining a peer creates and configures its
 * channel, and packets then find it through the peer-to-channel map. Codec, FEC, NACK and delay
 * settings are kept here and passed on to the channels, so that later channels start with the same
 * values. deviceLock_ covers set-up and channel deletion; where the partner, map or channel locks
 * are needed as well, they are taken after it and held briefly. Recording and playout rates are
 * counted for the whole process.
 */
#include "rora/audio_engine/audio_device.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>

#include "platform/rtc/logging.h"
#include "rora/common/limited_log.h"
#include "rora/common/rtc_log.h"
#include "rora/common/video_global_stats.h"
#include "rora/ycommon/clock.h"

namespace rora {

namespace {

std::mutex gInstanceLock;
std::shared_ptr<AudioDevice> gInstance;
std::atomic<int> gInstanceCounter{0};

// Blocks per second over the last full one-second window.
class BlockRateTracker {
 public:
  // Each finished one-second window publishes its count. Blocks every 10 ms from 5000 to 5990 make
  // 100, which the block at 6000 publishes. The start moves by exactly 1000 and not to now, so
  // late blocks do not stretch the windows; after a gap of 2000 ms or more the count begins
  // afresh.
  void add() {
    std::lock_guard<std::mutex> l(lock_);
    int64_t now = currentTimeMs();
    if (start_ == 0 || now - start_ >= 2000) {
      rate_ = 0;
      start_ = now;
      count_ = 0;
    } else if (now - start_ >= 1000) {
      rate_ = count_;
      start_ += 1000;
      count_ = 0;
    }
    ++count_;
    last_ = now;
  }
  // rate_ changes only when a block arrives, so a stalled stream would go on showing its last
  // value without the check on last_. The answer is also 0 until the first window is complete.
  int rate() {
    std::lock_guard<std::mutex> l(lock_);
    if (start_ == 0 || currentTimeMs() - last_ >= 1000) return 0;
    return rate_;
  }

 private:
  std::mutex lock_;
  int64_t start_ = 0;
  int64_t last_ = 0;
  int count_ = 0;
  int rate_ = 0;
};

BlockRateTracker gRecordRate, gPlayoutRate;
// Time one recorded block takes through processing and encoding (us), engine-wide.
VideoTimeStat gEncodeTime;

constexpr int kMaxNackPackets = 50;

}  // namespace

bool fileAudioDeviceActive() { return webrtc::FileAudioEnvironment::instance().hasWavFiles(); }

void countRecordBlock() { gRecordRate.add(); }
void countPlayoutBlock() { gPlayoutRate.add(); }
void addEncodeTime(int64_t us) { gEncodeTime.add(us); }


// ------------------------------------------------------------------ instance and set-up

std::shared_ptr<AudioDevice> AudioDevice::instance() {
  // The lock makes sure that two first callers share one device.
  std::lock_guard<std::mutex> l(gInstanceLock);
  if (!gInstance) gInstance.reset(new AudioDevice());
  return gInstance;
}

// A separate device is not stored in gInstance, so releaseInstance does not touch it and its
// lifetime is up to the caller.
std::shared_ptr<AudioDevice> AudioDevice::createSeparate() { return std::shared_ptr<AudioDevice>(new AudioDevice()); }

bool AudioDevice::releaseInstance() {
  // The pointer is swapped out under the lock but dropped after it, so a destructor that runs here
  // does not hold up other callers of instance(). The device lives on while someone else still
  // holds it.
  std::shared_ptr<AudioDevice> held;
  {
    std::lock_guard<std::mutex> l(gInstanceLock);
    held.swap(gInstance);
  }
  return held != nullptr;
}

void AudioDevice::setMeetingEngine(bool meeting) {
  // The codec list is built on demand and cached, so a change of mode has to empty it; setting the
  // same mode again keeps it.
  if (meeting_.exchange(meeting) != meeting) supportedCodecs_.clear();  // listed again in this form
}

AudioDevice::AudioDevice()
    : instanceId_(++gInstanceCounter), nackEnabled_(1), amplifier_(std::make_unique<WebRtcAmplifier>()) {
  sendCodec_ = makeCodecSettings("opus", 16000);
  // The local channel exists before initialize() and is created with the default delay limits,
  // which initialize() later replaces.
  localChannel_ = createChannel();
  webrtc::voe::Channel* local = channel(localChannel_);
  local->StopPlayout();
  local->RegisterNackCallback(this);
  // Partner channels copy their send codec from the local channel, so it needs one before the
  // first peer joins.
  local->SetSendCodec(sendCodec_);
  std::memset(silence_, 0, sizeof(silence_));
  secondQueue_.clear();
}

AudioDevice::~AudioDevice() {
  {
    rtc::CritScope e(&engineLock_);
    wavReader_.reset();
  }
  // The module is stopped and its callback removed before the analyzers, the amplifier and the
  // channels are destroyed, as audio blocks may be using them until then.
  if (module_) {
    module_->StopPlayout();
    module_->StopRecording();
    module_->RegisterAudioCallback(nullptr);
    module_->Terminate();
  }
  closeSecondModule();
  playoutAnalyzer_.reset();
  recordAnalyzer_.reset();
  amplifier_.reset();
  {
    std::lock_guard<std::mutex> l(channelsLock_);
    channels_.clear();
  }
  voice_apm_destroy(apm_);
}

// The value is only stored; it reaches the encoder with the next codec built by makeCodecSettings,
// for instance through setEncodeOptions.
void AudioDevice::setOpusComplexity(int complexity) { opusComplexity_ = complexity; }

bool AudioDevice::initialize(const AudioDeviceSettings& settings) {
  rtc::CritScope cs(&deviceLock_);
  // A repeated call succeeds without looking at the new settings; reinitialize() is the way to
  // change them on a running device.
  if (initialized_) return true;
  settings_ = settings;
  {
    // The jitter-buffer limits of every channel made from now on, and of the existing ones.
    std::lock_guard<std::mutex> l(channelsLock_);
    for (auto& c : channels_) {
      c.second->SetMaximumPlayoutDelay(settings_.maxAudioDelayMs);
      c.second->SetMinimumPlayoutDelay(settings_.minAudioDelayMs);
    }
  }
  if (!deviceInitialize()) {
    RORA_LOG("_deviceInitialize failed");
    return false;
  }
  if (!audioEngineInitialize()) return false;
  initialized_ = true;
  if (preferredRecord_) selectRecordDevice(preferredRecord_->name, preferredRecord_->index, preferredRecord_->id);
  if (preferredPlayout_) selectPlayoutDevice(preferredPlayout_->name, preferredPlayout_->index, preferredPlayout_->id);
  setEncodeOptions(settings_.codecName, settings_.sampleRate, settings_.channels, settings_.bitrate);
  encodeBitrate_.set(settings_.bitrate);
  createSpectrumAnalyzers();
  // A value of -1 leaves the amplifier as it is. Any other value switches it off, whatever its
  // size, and is then set back to -1.
  if (settings_.farEndAgcLevel != -1) {
    settings_.farEndAgcLevel = -1;
    amplifier_->setEnabled(false);
  }
  return true;
}

bool AudioDevice::reinitialize(const AudioDeviceSettings* settings) {
  rtc::CritScope cs(&deviceLock_);
  // Null keeps the present settings. On a device that is not initialized the call stores the
  // settings, opens nothing and answers true.
  if (settings) settings_ = *settings;
  RORA_LOG("reinitialize ");
  if (!initialized_) return true;
  closeDeviceModule();
  if (!deviceInitialize()) {
    RORA_LOG("_deviceInitialize failed");
    return false;
  }
  if (!startPlayout()) {
    RORA_LOG("Fail to start playout");
    return false;
  }
  if (!startRecording()) {
    RORA_LOG("Fail to start record");
    return false;
  }
  return true;
}

void AudioDevice::registerCallback(AudioDeviceCallback* callback) {
  rtc::CritScope cs(&callbackLock_);
  callback_ = callback;
}

void AudioDevice::stopDevice() {
  rtc::CritScope cs(&deviceLock_);
  // The module closes first, so that it no longer delivers or asks for blocks while the channels
  // and the processing state are taken down.
  closeDeviceModule();
  playoutWanted_.set(0);
  playoutRunning_ = false;
  recordingWanted_.set(0);
  closeSecondModule();
  {
    rtc::CritScope s(&secondSourceLock_);
    secondQueue_.clear();
  }
  removeAllPartnerChannels();
  {
    rtc::CritScope e(&engineLock_);
    voice_apm_destroy(apm_);
    // The destructor also destroys apm_, so the pointer must not keep its old value.
    apm_ = nullptr;
  }
  playoutAnalyzer_.reset();
  recordAnalyzer_.reset();
  statisticsInitialised_ = false;
  initialized_ = false;
}

bool AudioDevice::startPlayout() {
  rtc::CritScope cs(&deviceLock_);
  // The wish is recorded before the module is checked, so it stands even when this call answers
  // false.
  playoutWanted_.set(1);
  if (!module_) return false;
  if (!module_->Playing()) {
    playoutActivity_.start();
    return startModulePlayout();
  }
  playoutRunning_ = true;
  return true;
}

// The caller holds deviceLock_ and has checked module_. The module must be initialized for playout
// before it can start, and playoutRunning_ is set only once both steps have succeeded.
bool AudioDevice::startModulePlayout() {
  if (module_->InitPlayout() != 0) {
    RORA_LOG("Fail to init playout");
    return false;
  }
  if (module_->StartPlayout() != 0) {
    RORA_LOG("Fail to start playout");
    return false;
  }
  playoutRunning_ = true;
  return true;
}

bool AudioDevice::startModuleRecording() {
  if (module_->InitRecording() != 0) {
    RORA_LOG("Fail to init record");
    return false;
  }
  if (module_->StartRecording() != 0) {
    RORA_LOG("Fail to start record");
    return false;
  }
  return true;
}

bool AudioDevice::stopPlayout() {
  rtc::CritScope cs(&deviceLock_);
  playoutWanted_.set(0);
  playoutRunning_ = false;
  if (module_ && module_->Playing()) module_->StopPlayout();
  if (playoutAnalyzer_) playoutAnalyzer_->stop();
  return true;
}

bool AudioDevice::startRecording() {
  rtc::CritScope cs(&deviceLock_);
  recordingWanted_.set(1);
  if (!module_) return false;
  // When recording already runs, the activity timers below keep their values instead of starting
  // over.
  if (module_->Recording()) return true;
  recordActivity_.start();
  lastNonSilent_.start();
  if (module_->InitRecording() != 0) {
    RTC_LOG(LS_WARNING) << "Failed to initialize recording";
    return false;
  }
  if (module_->StartRecording() != 0) {
    RTC_LOG(LS_WARNING) << "Failed to start recording";
    return false;
  }
  return true;
}

bool AudioDevice::stopRecording() {
  recordActivity_.reset();
  lastNonSilent_.reset();
  if (recordAnalyzer_) recordAnalyzer_->stop();
  recordingWanted_.set(0);
  if (module_ && module_->Recording()) module_->StopRecording();
  return true;
}

// ------------------------------------------------------------------ channels and codecs

int AudioDevice::createChannel() {
  webrtc::JitterBuffer::Config config;
  config.min_delay_ms = settings_.minAudioDelayMs;
  config.max_delay_ms = settings_.maxAudioDelayMs;
  config.max_packets = settings_.jitterMax;
  // The id is drawn and the channel inserted under one lock, so two threads cannot get the same
  // id.
  std::lock_guard<std::mutex> l(channelsLock_);
  int id = nextChannelId_++;
  channels_[id] = std::make_unique<webrtc::voe::Channel>(id, config);
  return id;
}

// The lock covers the lookup alone. Partner channels are deleted under deviceLock_, so a caller
// must hold that lock for as long as it uses a partner's pointer.
webrtc::voe::Channel* AudioDevice::channel(int id) {
  std::lock_guard<std::mutex> l(channelsLock_);
  auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : it->second.get();
}

// The operation runs with channelsLock_ held, which keeps the channel alive throughout. That mutex
// is not recursive, so op must not call channel(), createChannel() or anything else that takes it.
bool AudioDevice::withVoiceChannel(int channelId, const std::function<void(webrtc::voe::Channel&)>& op) {
  std::lock_guard<std::mutex> l(channelsLock_);
  auto it = channels_.find(channelId);
  if (it == channels_.end() || !it->second) return false;
  op(*it->second);
  return true;
}

void AudioDevice::deleteChannel(int id) {
  // The channel is moved out of the map and destroyed after the lock is released, so other lookups
  // do not wait for its destructor.
  std::unique_ptr<webrtc::voe::Channel> doomed;
  {
    std::lock_guard<std::mutex> l(channelsLock_);
    auto it = channels_.find(id);
    if (it == channels_.end()) return;
    doomed = std::move(it->second);
    channels_.erase(it);
  }
}

void AudioDevice::configureChannel(webrtc::voe::Channel& ch, bool local, const webrtc::CodecInst& send,
                                   const std::vector<webrtc::CodecInst>& receive) {
  // Stopping first also discards a partly filled packet.
  ch.StopSend();
  ch.SetSendCodec(send);
  // Without a receive list, the send codec is the one registered for receiving.
  if (receive.empty()) {
    ch.RegisterReceiveCodec(send);
  } else {
    for (const auto& c : receive) ch.RegisterReceiveCodec(c);
  }
  ch.SetMaximumPlayoutDelay(settings_.maxAudioDelayMs);
  ch.SetMinimumPlayoutDelay(settings_.minAudioDelayMs);
  ch.SetCodecFEC(fec_);
  // The loss figure starts again from 0 with each configuration, so on the local channel it has to
  // be reported anew after setEncodeOptions.
  ch.SetPacketLossRate(0);
  ch.SetNACKStatus(settings_.audioNack, kMaxNackPackets);
  // The local channel sends and does not play; a partner's plays and does not send, although it is
  // given a send codec too.
  if (local) {
    ch.StartSend();
    ch.StopPlayout();
  } else {
    ch.StartPlayout();
    ch.StopSend();
  }
  ch.RegisterPacketizationCallback(this);
  ch.RegisterNackCallback(this);
}

int AudioDevice::newPeerJoin(int peerId) {
  // The device lock is held for the whole join. Without it, two joins of the same peer could both
  // miss the lookup and create two channels.
  rtc::CritScope cs(&deviceLock_);
  {
    rtc::CritScope p(&partnerLock_);
    auto it = partners_.find(peerId);
    // A repeated join answers the existing channel, with its jitter buffer and settings untouched.
    if (it != partners_.end()) return it->second;
  }
  int id = createChannel();
  webrtc::voe::Channel* ch = channel(id);
  webrtc::CodecInst send;
  webrtc::voe::Channel* local = channel(localChannel_);
  // A partner's channel registers the full list of supported codecs, so the peer need not send
  // with the codec used here.
  if (local && local->GetSendCodec(send) == 0) configureChannel(*ch, false, send, getSupportedCodecs());
  {
    rtc::CritScope p(&partnerLock_);
    partners_[peerId] = id;
  }
  {
    rtc::CritScope c(&channelMapLock_);
    channelPeers_[id] = peerId;
  }
  if (meeting_)
    RTC_LOG(LS_TRACE) << "Create channel " << id;
  else
    RTC_LOG(LS_TRACE) << "newPeerJoin(peerId=" << peerId << "), create channel channelId=" << id;
  return id;
}

int AudioDevice::getChannelIdForPeer(int peerId) {
  rtc::CritScope p(&partnerLock_);
  auto it = partners_.find(peerId);
  return it == partners_.end() ? -1 : it->second;
}

void AudioDevice::removePeer(int peerId) {
  rtc::CritScope cs(&deviceLock_);
  // An unknown peer gives -1, and then nothing is removed.
  int id = getChannelIdForPeer(peerId);
  if (id > 0) {
    {
      rtc::CritScope p(&partnerLock_);
      partners_.erase(peerId);
    }
    {
      rtc::CritScope c(&channelMapLock_);
      channelPeers_.erase(id);
    }
    // Both maps have let go of the id by now, so a lookup by peer no longer finds a channel that
    // is about to be deleted.
    if (auto* ch = channel(id)) ch->StopPlayout();
    deleteChannel(id);
  }
  RTC_LOG(LS_INFO) << "Remove channel " << id << " for peer " << peerId;
}

void AudioDevice::removeAllPartnerChannels() {
  // stopDevice calls this with deviceLock_ already held, so that lock must be re-entrant.
  rtc::CritScope cs(&deviceLock_);
  // The ids are gathered first and the channels deleted afterwards, so partnerLock_ is not held
  // while channels are being destroyed.
  std::vector<int> ids;
  {
    rtc::CritScope p(&partnerLock_);
    for (auto& e : partners_)
      if (e.second != localChannel_) ids.push_back(e.second);
    partners_.clear();
  }
  {
    rtc::CritScope c(&channelMapLock_);
    channelPeers_.clear();
  }
  for (int id : ids) {
    if (auto* ch = channel(id)) ch->StopPlayout();
    deleteChannel(id);
  }
}

void AudioDevice::startStopChannelPlayout(int peerId, bool stop) {
  rtc::CritScope cs(&deviceLock_);
  int id = getChannelIdForPeer(peerId);
  webrtc::voe::Channel* ch = id >= 0 ? channel(id) : nullptr;
  if (!ch) return;
  if (stop)
    ch->StopPlayout();
  else
    ch->StartPlayout();
}

void AudioDevice::insertAudioPacket(int peerId, const webrtc::RTPHeader& header, const uint8_t* payload,
                                    size_t length) {
  // The lock keeps ch alive until ReceivedPayload returns. That call may also invoke this object's
  // NACK callbacks on the same thread, so they run with deviceLock_ held.
  rtc::CritScope cs(&deviceLock_);
  int id = getChannelIdForPeer(peerId);
  webrtc::voe::Channel* ch = id >= 0 ? channel(id) : nullptr;
  if (!ch) return;
  int r = ch->ReceivedPayload(payload, length, header.sequenceNumber, header.timestamp, header.payloadType);
  // A late or repeated packet (a partner's or a network's) is refused here, one per packet.
  if (r != 0) RORA_LOG_LIMITED("Insert audio packet to channel error:%d", r);
}

std::vector<webrtc::CodecInst> AudioDevice::getSupportedCodecs() {
  if (supportedCodecs_.empty()) {
    using webrtc::CodecInst;
    supportedCodecs_ = {
        CodecInst::make(112, "opus", 16000, 0, 1, 20000), CodecInst::make(113, "opus", 48000, 0, 2, 32000),
        CodecInst::make(101, "dummy", 48000, 0, 2, 32000), CodecInst::make(0, "pcmu", 8000, 0, 1, 32000),
        CodecInst::make(8, "pcma", 8000, 0, 1, 32000),     CodecInst::make(13, "CN", 8000, 0, 1, 0),
        CodecInst::make(121, "CN", 16000, 0, 1, 0),        CodecInst::make(122, "CN", 32000, 0, 1, 0),
    };
    // The cut goes by position: changing the order of the first three entries above changes what a
    // meeting offers.
    if (meeting_) supportedCodecs_.resize(3);  // Opus and "dummy"
  }
  return supportedCodecs_;
}

webrtc::CodecInst AudioDevice::makeCodecSettings(const std::string& name, int sampleRate) const {
  using webrtc::CodecInst;
  CodecInst c;
  // In a meeting both PCM codecs give way to Opus. The second call has the name "opus", so it goes
  // no deeper: "pcmu" at 8000 becomes payload type 112 at 16000 Hz mono.
  if (meeting_ && (name == "pcmu" || name == "pcma")) return makeCodecSettings("opus", sampleRate);
  // The packet sizes are all 20 ms: 160 samples at 8000 Hz, 320 at 16000 and 960 at 48000. An Opus
  // request at any rate but 48000, such as 32000, gets the 16000 Hz mono form.
  if (name == "pcmu")
    c = CodecInst::make(0, "pcmu", 8000, 160, 1, 32000);
  else if (name == "pcma")
    c = CodecInst::make(8, "pcma", 8000, 160, 1, 32000);
  else if (sampleRate == 48000)
    c = CodecInst::make(113, "opus", 48000, 960, 2, 32000);
  else
    c = CodecInst::make(112, "opus", 16000, 320, 1, 20000);
  c.complexity = opusComplexity_;
  return c;
}

webrtc::CodecInst AudioDevice::getSendCodec() const { return sendCodec_; }

bool AudioDevice::setEncodeOptions(const std::string& name, int sampleRate, int channels, int kbps) {
  // The channel count is checked and logged, but the codec's own count comes from
  // makeCodecSettings.
  if (sampleRate < 1 || channels < 1) return false;
  webrtc::CodecInst c = makeCodecSettings(name, sampleRate);
  // The codec takes bits per second, so 32 becomes 32000; the PCM codecs keep the rate they were
  // made with.
  if (webrtc::codecKindOf(c) == webrtc::CodecKind::kOpus) c.rate = kbps * 1000;
  c.complexity = opusComplexity_;
  RORA_LOG("Set audio encode options, sample rate:%d, channel:%d, bitrate:%d", sampleRate, channels, kbps);
  // Partner channels are deleted under the device lock: the pointers below stay valid under it.
  rtc::CritScope cs(&deviceLock_);
  std::vector<std::pair<int, webrtc::voe::Channel*>> all;
  {
    std::lock_guard<std::mutex> l(channelsLock_);
    for (auto& e : channels_) all.emplace_back(e.first, e.second.get());
  }
  for (auto& e : all) configureChannel(*e.second, e.first == localChannel_, c, {});
  sendCodec_ = c;
  // configureChannel has just set the frame length from the codec's packet size, 20 ms, so the
  // length chosen with setFrameLength must be put back.
  if (webrtc::voe::Channel* local = channel(localChannel_)) local->SetPacketSizeMs(frameTimeMs_);
  return true;
}

void AudioDevice::setEncodeBitrate(int kbps) {
  // An unchanged bitrate does not reach the encoder, which makes frequent calls cheap.
  if (kbps <= 0 || kbps == encodeBitrate_.get()) return;
  if (webrtc::voe::Channel* local = channel(localChannel_)) local->SetBitRate(kbps * 1000);
  encodeBitrate_.set(kbps);
}

bool AudioDevice::setFrameLength(int ms) {
  webrtc::voe::Channel* local = channel(localChannel_);
  // Only a length the encoder accepted is remembered, because setEncodeOptions applies it again
  // later.
  if (!local || local->SetPacketSizeMs(ms) != 0) return false;
  frameTimeMs_ = ms;
  return true;
}

void AudioDevice::setFecEnabled(bool enabled) {
  if (enabled == fec_) return;
  rtc::CritScope cs(&deviceLock_);
  // The flag is kept as well as passed on, since configureChannel reads it for channels that join
  // later.
  fec_ = enabled;
  std::lock_guard<std::mutex> l(channelsLock_);
  for (auto& e : channels_) e.second->SetCodecFEC(enabled);
}

void AudioDevice::setNackEnabled(bool enabled) {
  if ((nackEnabled_.get() != 0) == enabled) return;
  nackEnabled_.set(enabled ? 1 : 0);
  std::lock_guard<std::mutex> l(channelsLock_);
  for (auto& e : channels_) e.second->SetNACKStatus(enabled, kMaxNackPackets);
}

void AudioDevice::setExpectedPacketLoss(int, int percent) {
  // The range is narrower than the 0 to 100 a channel accepts: a report of 70 is passed on as 40.
  // The first argument is not used.
  percent = std::max(0, std::min(40, percent));
  if (webrtc::voe::Channel* local = channel(localChannel_)) local->SetPacketLossRate(percent);
}

int AudioDevice::expectedPacketLoss() {
  webrtc::voe::Channel* local = channel(localChannel_);
  return local ? local->packetLossRate() : 0;
}

int AudioDevice::sendEncoderComplexity() {
  webrtc::voe::Channel* local = channel(localChannel_);
  return local ? local->SendEncoderComplexity() : -1;
}

int AudioDevice::setMinimumPlayoutDelay(int peerId, int ms) {
  int id = getChannelIdForPeer(peerId);
  webrtc::voe::Channel* ch = id >= 0 ? channel(id) : nullptr;
  // The answer is -1 for an unknown peer, and also when the channel refuses a delay outside 0 to
  // 10000 ms.
  if (!ch) return -1;
  return ch->SetMinimumPlayoutDelay(ms);
}

int AudioDevice::getLastDeviceError() const {
  rtc::scoped_refptr<webrtc::AudioDeviceModule> module;
  {
    // A reference is taken under the lock and used after it, so the module stays alive during
    // LastError even if module_ is released meanwhile.
    rtc::CritScope m(&moduleRefLock_);
    module = module_;
  }
  return module ? module->LastError() : -1;
}

// ------------------------------------------------------------------ mute and hold

bool AudioDevice::muteMicrophone(bool alsoSecondSource) {
  micMuted_.set(1);
  // A plain mute leaves an earlier full mute in place; unmuteMicrophone clears both.
  if (alsoSecondSource) fullMute_.set(1);
  speechReports_ = 0;
  muteTimer_.start();
  return true;
}

void AudioDevice::unmuteMicrophone() {
  micMuted_.set(0);
  fullMute_.set(0);
  muteTimer_.start();
}

void AudioDevice::muteSpeaker(bool muted) {
  rtc::CritScope cs(&deviceLock_);
  speakerMuted_.set(muted ? 1 : 0);
}

// Hold counts as muted in both directions but leaves the mute flags alone, so the user's own
// choice is still there when hold ends.
bool AudioDevice::isMicrophoneMuted() const { return micMuted_.get() || hold_.get(); }
bool AudioDevice::isSpeakerMuted() const { return speakerMuted_.get() || hold_.get(); }

// These figures come from counters shared by all devices in the process, including those from
// createSeparate.
int AudioDevice::recordBlockRate() { return gRecordRate.rate(); }
int AudioDevice::playoutBlockRate() { return gPlayoutRate.rate(); }
int AudioDevice::encodeTimeUs() { return static_cast<int>(gEncodeTime.average()); }
int AudioDevice::encodeTimeMaxUs() { return static_cast<int>(gEncodeTime.maximum()); }
void AudioDevice::resetEncodeTime() { gEncodeTime.reset(); }

}  // namespace rora
