/*
 * Drives both directions of a call's video through one coding module. Outgoing frames enter at
 * encodeFrame, which scales them, applies a pending reset or size change and hands them to the
 * module; encoded images come back through SendData and go to the payload router. Incoming packets
 * first get their stream set up, with a receiver on the least loaded decode thread, and then go to
 * the module, whose decoded frames reach the callback through FrameToRender. encoderLock_ guards
 * the encoder state, streamSetupLock_ serialises stream state changes, and cacheLock_ guards
 * parked receivers. setEncoderParams must come before initEncoder, which builds the encoder from
 * those parameters.
 */
#include "rora/codec/webrtc_video_coding.h"


#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "rora/common/refusal_log.h"
#include "rora/common/rtc_log.h"
#include "rora/common/stage_trace.h"
#include "rora/common/utils.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/h264.h"
#include "rora/webrtc/modules/video_coding/codecs/h264smc/openh264_smc_encoder.h"
#include "rora/webrtc/modules/video_coding/codecs/h264svc/openh264_svc_encoder.h"
#include "rora/webrtc/modules/video_coding/codecs/h265/h265.h"
#include "rora/webrtc/modules/video_coding/codecs/x264smc/x264_smc_encoder_impl.h"
#include "rora/ycommon/clock.h"

namespace rora {

namespace {

constexpr int kBitrateObserverWindowSeconds = 6;
constexpr int kDecodeThreadPriority = 2;
// In bits per second: the same value setEncodeBitrate(300) would pass. It holds until that method
// is called.
constexpr uint32_t kInitialChannelBitrateBps = 300000;
constexpr int64_t kInitialRttMs = 20;

// The range test relies on the ids from VP8 to H265 being consecutive. VP8 and VP9 pass although
// createEncoder has nothing for them, so initEncoder succeeds without an encoder and encodeFrame
// then only logs failures.
bool KnownCodec(int codec) {
  return (codec >= kCodecIdVp8 && codec <= kCodecIdH265) || codec == kCodecIdH264Layered ||
         codec == kCodecIdH264SimulcastOpenH264 || codec == kCodecIdH264SimulcastX264;
}

// Codecs whose record takes its spatial and temporal layers from params_.layers.
bool LayeredCodec(int codec) {
  return codec == kCodecIdH264Layered || codec == kCodecIdH264SimulcastOpenH264 ||
         codec == kCodecIdH264SimulcastX264;
}

// A text longer than kEncoderTextSize is replaced as a whole, since a cut tune or preset would be
// a different name. An empty text is copied as it is, with no fallback.
void SetText(char* field, size_t size, const std::string& text, const char* fallback) {
  webrtc::SetCodecText(field, size, text.size() > webrtc::kEncoderTextSize ? fallback : text.c_str());
}

}  // namespace

WebRtcVideoCoding::WebRtcVideoCoding() : WebRtcVideoCoding(webrtc::ONE_VS_ONE, nullptr, nullptr) {}

// The records made here use the default parameters. initEncoder builds the send record again once
// the real ones are stored.
WebRtcVideoCoding::WebRtcVideoCoding(webrtc::CallType callType,
                                     std::shared_ptr<webrtc::RtpSyncStatistician> audioSyncStatistician,
                                     std::shared_ptr<webrtc::RtpSyncStatistician> videoSyncStatistician,
                                     bool meetingForm)
    : callType_(callType),
      meetingForm_(meetingForm),
      processThread_(webrtc::ProcessThread::Create("videoProcessThread")),
      audioSyncStatistician_(std::move(audioSyncStatistician)),
      videoSyncStatistician_(std::move(videoSyncStatistician)) {
  sendCodec_ = buildCodecSettings(configuredCodec_, 0, 0);
  // Setting parameters later does not rebuild this list; getReceiveCodecs returns it as made here.
  receiveCodecs_.push_back(buildCodecSettings(kCodecIdH264, 0, 0));
  receiveCodecs_.push_back(buildCodecSettings(kCodecIdH265, 0, 0));
  codingModule_.reset(webrtc::VideoCodingModuleImpl::Create(webrtc::Clock::GetRealTimeClock(), this, callType));
  // There is at least one thread, so setUpStream can use the result of leastLoadedThread without a
  // null check. In a group call five streams spread as 2, 1, 1, 1.
  const int threads = webrtc::IsGroupCall(callType) ? 4 : 1;
  for (int i = 0; i < threads; ++i) {
    char name[32];
    // With one digit the name takes 20 bytes including its terminator, well within the 32.
    std::snprintf(name, sizeof(name), "videoDecodeThread_%d", i);
    decodeThreads_.push_back(std::make_unique<RoraDecoderThread>(name, kDecodeThreadPriority, !meetingForm));
  }
  processThread_->RegisterModule(this);
  RORA_LOG("Create WebRtcVideoCoding: _callType=%d, numberOfDecodeThread=%d", static_cast<int>(callType), threads);
}

WebRtcVideoCoding::~WebRtcVideoCoding() {
  {
    // Taking the lock waits for a payload that SendData is routing. A later SendData finds null
    // and returns without sending.
    rtc::CritScope cs(&transportLock_);
    rtpRtcpModule_ = nullptr;
  }
  // Goes first so that no idle pass of Process changes the sync registrations while they are
  // collected below.
  processThread_->DeRegisterModule(this);
  // Deregistering takes the process thread's module lock, which Process holds while it takes the
  // streams lock: the registered modules are collected first and dropped without the streams lock.
  std::vector<std::shared_ptr<VideoStreamInfo>> registered;
  {
    std::unique_lock<std::shared_mutex> lock(streamsLock_);
    for (auto& entry : streams_)
      if (entry.second->syncRegistered) registered.push_back(entry.second);
  }
  // The vector shares ownership, so each sync module stays alive while it is being deregistered.
  for (auto& info : registered) processThread_->DeRegisterModule(info->syncModule.get());
  for (auto& thread : decodeThreads_) thread->clearReceivers();
  codingModule_.reset();
  {
    rtc::CritScope cs(&cacheLock_);
    receiverCache_.clear();
  }
  audioSyncStatistician_.reset();
  videoSyncStatistician_.reset();
  // Streams collected in `registered` are still shared by it. It was declared before this lock, so
  // it lets them go after the lock is released.
  std::unique_lock<std::shared_mutex> lock(streamsLock_);
  streams_.clear();
}

// The result is that of the last decode thread: -1 when it was already running, otherwise 0.
int WebRtcVideoCoding::start() {
  processThread_->Start();
  int result = 0;
  for (auto& thread : decodeThreads_) result = thread->start();
  return result;
}

// Stops the periodic work before the decoding. A thread's receivers are taken off it after it has
// stopped, and also when it was not running, in which case its result is -1.
int WebRtcVideoCoding::stop() {
  processThread_->Stop();
  int result = 0;
  for (auto& thread : decodeThreads_) {
    result = thread->stop();
    thread->clearReceivers();
  }
  return result;
}

// ---------------------------------------------------------------- set-up

webrtc::VideoCodec WebRtcVideoCoding::buildCodecSettings(int codec, int width, int height) const {
  // Reads params_ without locking: callers hold encoderLock_, except the constructor, where nobody
  // else can reach the object yet.
  webrtc::VideoCodec settings;
  switch (codec) {
    case kCodecIdVp8: webrtc::VCMCodecDataBase::Codec(webrtc::kVideoCodecVP8, &settings); break;
    case kCodecIdVp9: webrtc::VCMCodecDataBase::Codec(webrtc::kVideoCodecVP9, &settings); break;
    case kCodecIdH265: webrtc::VCMCodecDataBase::Codec(webrtc::kVideoCodecH265, &settings); break;
    case kCodecIdH264Layered: webrtc::VCMCodecDataBase::Codec(webrtc::kVideoCodecOpenH264SVC, &settings); break;
    case kCodecIdH264SimulcastOpenH264: webrtc::VCMCodecDataBase::Codec(webrtc::kVideoCodecH264SMC, &settings); break;
    // The x264 simulcast encoder starts from the plain H264 record; the simulcast stream count set
    // below tells the two apart.
    case kCodecIdH264:
    case kCodecIdH264SimulcastX264: webrtc::VCMCodecDataBase::Codec(webrtc::kVideoCodecH264, &settings); break;
    default: break;  // an empty record
  }
  if (LayeredCodec(codec)) {
    const LayerConfig& layers = params_.layers;
    // The count is capped by the size of the record's layer array, and the loop also stops at the
    // layers really supplied. With a count of 3 and two supplied layers, two are copied and the
    // third keeps the record's own values.
    settings.numberOfSpatialLayers = static_cast<unsigned char>(std::min<int>(layers.spatialLayers, webrtc::kMaxSpatialLayers));
    settings.numberOfTemporalLayers = static_cast<unsigned char>(layers.temporalLayers);
    for (int i = 0; i < settings.numberOfSpatialLayers && i < static_cast<int>(layers.layers.size()); ++i)
      settings.spatialLayers[i] = layers.layers[i];
    // Only the two simulcast codecs take the size provider; the layered codec relies on the layer
    // records alone.
    if (codec != kCodecIdH264Layered) settings.layerSizeProvider = layers.layerSizeProvider;
    if (codec == kCodecIdH264SimulcastX264) settings.numberOfSimulcastStreams = settings.numberOfSpatialLayers;
  }
  // The size is taken as a pair: if either side is zero or negative, both come from the current
  // encode size. A request for 640x0 therefore does not produce a mixed size.
  settings.width = static_cast<unsigned short>(width > 0 && height > 0 ? width : encodeWidth_);
  settings.height = static_cast<unsigned short>(width > 0 && height > 0 ? height : encodeHeight_);
  settings.startBitrate = static_cast<unsigned>(params_.startBitrate);
  settings.maxBitrate = static_cast<unsigned>(params_.maxBitrate);
  settings.minBitrate = static_cast<unsigned>(params_.minBitrate);
  settings.targetBitrate = 500;
  settings.maxFramerate = static_cast<unsigned char>(params_.maxFramerate);
  settings.qpMax = static_cast<unsigned>(params_.qpMax);
  settings.qpMin = static_cast<unsigned>(params_.qpMin);
  settings.encodeThreads = params_.encodeThreads;
  settings.timebaseEncoding = params_.timebaseEncoding;
  // The default mode, which setPacketMode also falls back to. registerEncoder overwrites it with
  // the mode in use when it changes the encoder.
  settings.packetMode = 2;
  settings.rateControl = params_.rateControl;
  settings.codecFlag = codec != kCodecIdNone && params_.codecFlag;
  settings.hwBitrateMode = params_.hwBitrateMode;
  // Any negative profile or level is stored as -1, so -5 and -1 mean the same to the encoder.
  settings.profileH264 = params_.profileH264 < 0 ? -1 : params_.profileH264;
  settings.levelH264 = params_.levelH264 < 0 ? -1 : params_.levelH264;
  settings.presetLevel = 0;
  // Chosen by codec id, not by record type, because only the x264 and x265 encoders have a tune
  // and a preset. The OpenH264 codecs keep what their record came with.
  if (codec == kCodecIdH264 || codec == kCodecIdH264SimulcastX264) {
    SetText(settings.encoderTune, sizeof(settings.encoderTune), params_.x264Tune, "film,zerolatency");
    SetText(settings.encoderPreset, sizeof(settings.encoderPreset), params_.x264Preset, "veryfast");
  } else if (codec == kCodecIdH265) {
    SetText(settings.encoderTune, sizeof(settings.encoderTune), params_.x265Tune, "grain,zerolatency");
    SetText(settings.encoderPreset, sizeof(settings.encoderPreset), params_.x265Preset, "veryfast");
  }
  // H265 shares the H264 part of codecSpecific. VP8 and VP9 records are left with the values they
  // were given by the codec database.
  if (settings.codecType == webrtc::kVideoCodecH264 || settings.codecType == webrtc::kVideoCodecH265 ||
      settings.codecType == webrtc::kVideoCodecOpenH264SVC || settings.codecType == webrtc::kVideoCodecH264SMC) {
    settings.codecSpecific.H264.frameDroppingOn = params_.frameDropper;
    settings.codecSpecific.H264.keyFrameInterval = 0;
  }
  return settings;
}

// The caller owns the result; both callers hand it to encoder_. Ids without an encoder give null,
// which encodeFrame checks for. `meetingForm` matters only to the x264 simulcast encoder.
webrtc::VideoEncoder* WebRtcVideoCoding::createEncoder(int codec, bool meetingForm) {
  switch (codec) {
    case kCodecIdH264: return webrtc::H264Encoder::Create();
    case kCodecIdH265: return webrtc::H265Encoder::Create();
    case kCodecIdH264Layered: return new webrtc::OpenH264SvcEncoder();
    case kCodecIdH264SimulcastOpenH264: return new webrtc::OpenH264SmcEncoder();
    case kCodecIdH264SimulcastX264: return new webrtc::X264SmcEncoderImpl(meetingForm);
    default: return nullptr;
  }
}

// Stores the parameters for the next initEncoder or registerEncoder; an encoder already running is
// not rebuilt here. A refused set is dropped whole and without a message, leaving the earlier
// parameters in force.
void WebRtcVideoCoding::setEncoderParams(const EncoderParams& params) {
  if (params.qpMax > 51 || params.qpMin < 0) return;
  // An empty tune or preset is refused only for the codec that is chosen, because SetText would
  // pass the empty text on to the encoder.
  if (params.codec == kCodecIdH264 && (params.x264Tune.empty() || params.x264Preset.empty())) return;
  if (params.codec == kCodecIdH265 && (params.x265Tune.empty() || params.x265Preset.empty())) return;
  rtc::CritScope cs(&encoderLock_);
  params_ = params;
  configuredCodec_ = params.codec;
  runningCodec_ = params.codec;
  bitrateObserver_.configure(params.bitrateNotWorkingRatio, params.bitrateNotWorkingSeconds);
}

// Returns false before changing anything when the configured id is unknown. Otherwise it builds
// the encoder and connects this object to the module as its callbacks.
bool WebRtcVideoCoding::initEncoder() {
  rtc::CritScope cs(&encoderLock_);
  const int codec = configuredCodec_;
  if (!KnownCodec(codec)) return false;
  sendCodec_ = buildCodecSettings(codec, params_.width, params_.height);
  numberOfCores_ = std::max(1, cpuCoreCount());
  hardwareHevcEncoderSupported_ = false;  // no hardware encoder on this platform
  RORA_LOG("Support hardware HEVC encoder=%d, decoder=%d", hardwareHevcEncoderSupported_ ? 1 : 0, 0);
  // These are registered whatever codec is sent, since the partner's stream need not use the same
  // one.
  for (int id : {kCodecIdH264, kCodecIdH265, kCodecIdH264Layered}) {
    const webrtc::VideoCodec receive = buildCodecSettings(id, encodeWidth_, encodeHeight_);
    codingModule_->RegisterReceiveCodec(&receive, numberOfCores_);
  }
  hardwareSelected_ = false;  // no platform encoder on this system
  encoder_.reset(createEncoder(codec, meetingForm_));
  codingModule_->RegisterDecoderTimingCallback(this);
  codingModule_->RegisterFrameTypeCallback(this);
  codingModule_->RegisterPacketRequestCallback(this);
  codingModule_->RegisterProtectionCallback(this);
  codingModule_->RegisterReceiveCallback(this);
  // The encoder is made known under its payload type before RegisterSendCodec asks for that type.
  // The module gets a plain pointer, and encoder_ stays the owner.
  codingModule_->RegisterExternalEncoder(encoder_.get(), sendCodec_.plType, false);
  codingModule_->RegisterRenderBufferSizeCallback(this);
  codingModule_->RegisterSendCodec(&sendCodec_, static_cast<uint32_t>(numberOfCores_),
                                   static_cast<uint32_t>(maxPayloadSize_));
  codingModule_->RegisterTransportCallback(this);
  codingModule_->RegisterSendStatisticsCallback(&bitrateObserver_);
  codingModule_->RegisterReceiveStatisticsCallback(this);
  // Retransmission is on either way; the parameter only adds forward error correction to it.
  codingModule_->SetVideoProtection(params_.videoFec ? webrtc::kProtectionNackFEC : webrtc::kProtectionNack, true);
  codingModule_->SetChannelParameters(kInitialChannelBitrateBps, 0, kInitialRttMs);
  codingModule_->EnableFrameDropper(params_.frameDropper);
  codingModule_->SetMinimumPlayoutDelay(static_cast<uint32_t>(params_.minVideoDelayMs), 0);
  codingModule_->SetMaxJitterEstimateMs(params_.maxVideoDelayMs);
  codingModule_->SetRenderDelay(10);
  codingModule_->SetMinReceiverDelay(params_.minVideoDelayMs);
  codingModule_->SetDecodeErrorMode(webrtc::kNoErrors);
  codingModule_->SetNackSettings(50, 250, 1000);
  RORA_LOG("Increase resolution timer:%d", params_.incResTime);
  increaseTimerPeriodMs_ = params_.incResTime;
  // -1 means that no wait for a higher resolution is running; see changeEncodeResolution.
  increaseTimerStartMs_ = -1;
  runningCodec_ = codec;
  hardwareRunning_ = hardwareSelected_.load();
  return true;
}

// The pointer is atomic, and each user loads it once and tests that copy, so it may be replaced or
// set to null while calls run. A call that has already loaded the old callback still uses it, so
// that object must live on until such calls end.
void WebRtcVideoCoding::registerCallback(WebRtcVideoCodingCallback* callback) { callback_ = callback; }

// SendData holds the same lock while it routes, so once this returns the previous router is no
// longer in use here. Null stops the sending.
void WebRtcVideoCoding::setRtpRtcpModule(webrtc::PayloadRouter* module) {
  rtc::CritScope cs(&transportLock_);
  rtpRtcpModule_ = module;
}

std::vector<webrtc::VideoCodec> WebRtcVideoCoding::getReceiveCodecs() const { return receiveCodecs_; }

webrtc::VideoCodec WebRtcVideoCoding::getCodecSettings() const {
  rtc::CritScope cs(&encoderLock_);
  return sendCodec_;
}

// Only stores the record; the module sees it at the next RegisterSendCodec, for instance on a size
// change. A change of encoder builds a new record and keeps just the packet mode of this one.
void WebRtcVideoCoding::setCodecSettings(const webrtc::VideoCodec& codec) {
  rtc::CritScope cs(&encoderLock_);
  sendCodec_ = codec;
}

// The times alternate between start and end of H265 encoding, and a start without an end counts up
// to now. With 1000, 4000 and 10000 stored and the clock at 12500, the sum is 3000 + 2500 = 5500
// ms, reported as 5 seconds.
int64_t WebRtcVideoCoding::getHevcEncodeSeconds() const {
  rtc::CritScope cs(&encoderLock_);
  int64_t total_ms = 0;
  for (size_t i = 0; i < hevcOnOffTimes_.size(); i += 2) {
    const int64_t end = i + 1 < hevcOnOffTimes_.size() ? hevcOnOffTimes_[i + 1] : currentTimeMs();
    total_ms += end - hevcOnOffTimes_[i];
  }
  return total_ms / 1000;
}

int32_t WebRtcVideoCoding::getReceiveStat(uint32_t ssrc) {
  return codingModule_ ? codingModule_->Delay(ssrc) : 0;
}

void WebRtcVideoCoding::getReservedStats(int& first, int& second) {
  first = 0;
  second = 0;
}

// Asks our own encoder for a key frame. RequestKeyFrame serves the other direction and passes the
// receivers' wish to the callback.
int32_t WebRtcVideoCoding::requestKeyFrame() { return codingModule_ ? codingModule_->IntraFrameRequest(0) : 0; }

// Takes kilobits and hands the module bits: 500 becomes 500000. The other arguments are zero loss
// and a round trip of 10 ms.
int32_t WebRtcVideoCoding::setEncodeBitrate(int kbps) {
  if (!codingModule_) return 0;
  return codingModule_->SetChannelParameters(static_cast<uint32_t>(kbps) * 1000, 0, 10);
}

void WebRtcVideoCoding::setPacketMode(int mode) {
  // A mode outside 1 to 4 is replaced by 2, not refused. Storing it in sendCodec_ lets
  // registerEncoder carry it over to a new encoder.
  if (mode < 1 || mode > 4) mode = 2;
  rtc::CritScope cs(&encoderLock_);
  sendCodec_.packetMode = mode;
  if (encoder_) encoder_->setPacketMode(mode);
}

size_t WebRtcVideoCoding::receiverCacheSize() const {
  rtc::CritScope cs(&cacheLock_);
  return receiverCache_.size();
}

// 0 means the stream still needs a receiver placed on a decode thread, 2 that it has one but its
// audio sync is not configured, 1 that the sync was configured. -1 stands for an unknown stream.
int WebRtcVideoCoding::streamState(uint32_t ssrc) const {
  auto info = findStream(ssrc);
  return info ? info->state : -1;
}

// ---------------------------------------------------------------- encoder side

int WebRtcVideoCoding::registerEncoder(int codec, int mode, int bitrateMode) {
  // Also called by methods that already hold this lock, such as encodeFrame, so the lock has to be
  // recursive.
  rtc::CritScope cs(&encoderLock_);
  if (codec != kCodecIdH264 && codec != kCodecIdH265) return -28;
  // H265 stays refused until setPartnerHevcDecodeState has reported a partner that can decode it.
  if (codec == kCodecIdH265 && !partnerCanDecodeHevc_) return -28;
  // Mode 1 asks for software and mode 2 for hardware; any other value keeps the current selection.
  const bool hardware = mode == 1 ? false : (mode == 2 ? true : hardwareSelected_.load());
  // The right encoder is already running, so it is kept. Only a different bitrate mode makes the
  // module register the send codec again.
  if (codec == runningCodec_ && hardware == hardwareRunning_) {
    if (bitrateMode != bitrateMode_) {
      bitrateMode_ = bitrateMode;
      sendCodec_.presetLevel = bitrateMode;
      codingModule_->RegisterSendCodec(&sendCodec_, static_cast<uint32_t>(numberOfCores_),
                                       static_cast<uint32_t>(maxPayloadSize_));
    }
    return 0;
  }
  // Refused before the running encoder is touched, so encoding goes on with it unchanged.
  if (hardware) {
    RORA_LOG(hardwareSelected_ ? "change to hw encoder platform not support"
                               : "change to hw encoder but device or setting not support");
    return -28;
  }
  // The module must drop its plain pointer before encoder_ destroys the old encoder below.
  codingModule_->RegisterExternalEncoder(nullptr, sendCodec_.plType, false);
  if (encoder_) encoder_->Release();
  const int packetMode = sendCodec_.packetMode;
  sendCodec_ = buildCodecSettings(codec, encodeWidth_, encodeHeight_);
  // The new encoder keeps the packetization agreed with the partner and takes the requested bitrate
  // mode: a fresh record would start it in mode 2 at level 0 while the mode is recorded as applied,
  // and the same request would then be skipped above.
  sendCodec_.packetMode = packetMode;
  sendCodec_.presetLevel = bitrateMode;
  encoder_.reset(createEncoder(codec, meetingForm_));
  // hardwareRunning_ still describes the old encoder here and is cleared afterwards, so the
  // callback hears only of a change from hardware to software.
  if (WebRtcVideoCodingCallback* callback = callback_.load(); hardwareRunning_ && callback)
    callback->onEncoderTypeChange(false);
  runningCodec_ = codec;
  bitrateMode_ = bitrateMode;
  hardwareRunning_ = false;
  codingModule_->RegisterExternalEncoder(encoder_.get(), sendCodec_.plType, false);
  codingModule_->RegisterSendCodec(&sendCodec_, static_cast<uint32_t>(numberOfCores_),
                                   static_cast<uint32_t>(maxPayloadSize_));
  // A switch from H264 to H265 adds a start time, and the switch back adds the end. An odd count
  // shows an open interval; without one, H264 adds nothing. getHevcEncodeSeconds sums the pairs.
  if (codec == kCodecIdH265 || (codec == kCodecIdH264 && hevcOnOffTimes_.size() % 2 == 1))
    hevcOnOffTimes_.push_back(currentTimeMs());
  return 0;
}

void WebRtcVideoCoding::reconfigureEncoder(int codec, int mode, int bitrateMode) {
  // A codec of 0 stands for the configured one. The result is not passed on: after a refusal the
  // running encoder simply stays.
  rtc::CritScope cs(&encoderLock_);
  registerEncoder(codec == 0 ? configuredCodec_.load() : codec, mode, bitrateMode);
}

int WebRtcVideoCoding::changeEncoderCodec(int codec) {
  rtc::CritScope cs(&encoderLock_);
  if (codec != kCodecIdH264 && codec != kCodecIdH265) return -28;
  // Set before the attempt and kept if it is refused. When H265 is turned down because of the
  // partner, a later reconfigureEncoder with codec 0 asks for H265 again.
  configuredCodec_ = codec;
  const int result = registerEncoder(codec, 0, 0);
  // After a success the configuration follows what really runs, so later calls with mode 0 keep
  // the same kind of encoder.
  if (result == 0) {
    configuredCodec_ = runningCodec_.load();
    hardwareSelected_ = hardwareRunning_.load();
  }
  return result;
}

// States 1 and 4 allow H265, other states forbid it, and other codecs are ignored. The running
// encoder is not changed: the answer counts at the next registerEncoder. The state is returned as
// it came in.
int WebRtcVideoCoding::setPartnerHevcDecodeState(int codec, int state) {
  rtc::CritScope cs(&encoderLock_);
  if (codec == kCodecIdH265) partnerCanDecodeHevc_ = state == 1 || state == 4;
  return state;
}

void WebRtcVideoCoding::encodeFrame(const webrtc::VideoFrame& frame) {
  // Held for the whole frame, so the encoder cannot be replaced between the size change and the
  // encoding.
  rtc::CritScope cs(&encoderLock_);
  markStage("encode", frame.timestamp());
  if (!encoder_) {
    // Codec ids 1 to 3 have no encoder: each frame would log a size change and a failed encode.
    logEncodeFailure(WEBRTC_VIDEO_CODEC_UNINITIALIZED);
    return;
  }
  webrtc::VideoFrame working = frame;
  float ratio = 1.0f;
  int short_side = 0;
  aspectRatio(frame.width(), frame.height(), ratio, short_side);
  // Read once: the same value scales the frame and is later recorded by applyFrameSize as working
  // or refused, even if another thread changes the setting meanwhile.
  const int r = encodeResolution_.load();
  int target_w = frame.width(), target_h = frame.height();
  bool scale = false;
  // The resolution is compared with the frame's short side, and frames are only scaled down. With
  // a short side of 720, 360 scales the frame, while 720, 1080 or 0 leaves its size alone.
  if (r >= 1 && r < short_side) {
    scaleToEvenSize(frame.width(), frame.height(), r, ratio, target_w, target_h);
    if (hardwareRunning_)
      RORA_LOG("Hardware encoder not support on this platform");
    else
      scale = true;
  } else if ((frame.width() % 2) || (frame.height() % 2)) {
    // I420 chroma planes have half the width and height, so odd sides lose one pixel: 641x361
    // becomes 640x360.
    target_w = frame.width() & ~1;
    target_h = frame.height() & ~1;
    scale = true;
  }
  if (scale) {
    webrtc::VideoFrame scaled;
    if (scaler_.Set(frame.width(), frame.height(), target_w, target_h, webrtc::VideoType::kI420,
                    webrtc::VideoType::kI420, webrtc::kScaleBox) == 0 &&
        scaler_.Scale(frame, &scaled) == 0) {
      working = scaled;
    } else {
      // `working` is still the unscaled frame here, so it is encoded at its own size and
      // applyFrameSize below adjusts the encoder to it.
      RORA_LOG_ERROR("Fail to scale frame, source:%dx%d, destination:%dx%d", frame.width(), frame.height(),
                     target_w, target_h);
    }
  }
  // resetEncoder only leaves a request; it is carried out here, between two frames and under
  // encoderLock_.
  if (resetPending_.load()) {
    // Mode 1 below forces the software encoder. If one of these conditions is missing, the running
    // encoder is kept and merely reset.
    if (h264HardwareFallback_.load() && hardwareRunning_ && params_.videoEncoderFb) {
      RORA_LOG("Fall back to software encoder");
      registerEncoder(kCodecIdH264, 1, bitrateMode_);
      configuredCodec_ = runningCodec_.load();
      // The software encoder runs now: the selection follows it (taking the old selection back
      // would mark the software encoder as the platform's).
      hardwareSelected_ = hardwareRunning_.load();
      resetReason_ = kResetSoftwareFallback;
    }
    codingModule_->ResetEncoder();
    // The meeting engine's resets carry no reason: it tells only whether x264 replaced a hardware encoder.
    const int reported = meetingForm_ ? (resetReason_.load() == kResetSoftwareFallback ? 1 : 0) : resetReason_.load();
    if (WebRtcVideoCodingCallback* callback = callback_.load()) callback->onEncoderReset(reported);
    resetPending_ = false;
  }
  // The frame goes to the module whatever comes of the size change. After a refused size
  // encodeResolution_ already holds the fallback, which the next frame uses.
  applyFrameSize(working, r);
  const int32_t err = codingModule_->AddVideoFrame(working);
  if (err != 0) logEncodeFailure(err);
}

void WebRtcVideoCoding::logEncodeFailure(int32_t err) {
  // May be called for frame after frame, so encodeFailureLog_ decides by the time whether this
  // failure is logged. The count it gives back is added to the message.
  uint64_t unlogged = 0;
  if (encodeFailureLog_.note(currentTimeMs(), unlogged))
    RORA_LOG_ERROR("Encode failed, err code=%d%s", err, RefusalLog::unloggedSuffix(unlogged).c_str());
}

void WebRtcVideoCoding::applyFrameSize(const webrtc::VideoFrame& frame, int resolution) {
  // The comparison uses the size the module has registered, not sendCodec_, which can be changed
  // without the module knowing. The caller holds encoderLock_.
  const webrtc::VideoCodec& current = codingModule_->GetSendCodec();
  const int codec = runningCodec_.load();
  if (current.width != frame.width() || current.height != frame.height()) {
    RORA_LOG("Change encoder resolution from [%dx%d] to [%dx%d]", current.width, current.height, frame.width(),
             frame.height());
    sendCodec_.width = static_cast<unsigned short>(frame.width());
    sendCodec_.height = static_cast<unsigned short>(frame.height());
    const int32_t result = codingModule_->RegisterSendCodec(&sendCodec_, static_cast<uint32_t>(numberOfCores_),
                                                            static_cast<uint32_t>(maxPayloadSize_));
    // Given again after the registration, so the encoder works at the new size with the quality
    // last chosen through setSendQuality.
    if (encoder_) encoder_->setSendQuality(qualityId_.load());
    encodeWidth_ = frame.width();
    encodeHeight_ = frame.height();
    // The encoder does not support this size. The resolution is noted once per codec, and the next
    // frames use the last one that worked: with 720 accepted earlier and 1080 refused now,
    // encodeResolution_ becomes 720. Without a positive earlier value the default is used.
    if (result == -16) {
      std::vector<int>& refused = codec == kCodecIdH265 ? unsupportedResolutionsH265_ : unsupportedResolutionsH264_;
      if (std::find(refused.begin(), refused.end(), resolution) == refused.end()) refused.push_back(resolution);
      const int fallback = codec == kCodecIdH265 ? fallbackResolutionH265_.load() : fallbackResolutionH264_.load();
      encodeResolution_ = fallback > 0 ? fallback : kDefaultEncodeResolution;
      RORA_LOG("Encode failed in res %dp, fallback to res %dp", resolution, encodeResolution_.load());
      if (WebRtcVideoCodingCallback* callback = callback_.load())
        callback->onEncodeSizeNotSupported(codec, frame.width(), frame.height());
      return;
    }
    // Other failures neither mark the resolution as refused nor let it become the fallback.
    if (result != 0) return;
  }
  // Reached when the size was accepted or had not changed, so this resolution is known to work and
  // becomes the fallback for its codec.
  if (codec == kCodecIdH264) fallbackResolutionH264_ = resolution;
  if (codec == kCodecIdH265) fallbackResolutionH265_ = resolution;
}

void WebRtcVideoCoding::changeEncodeResolution(int resolution) {
  rtc::CritScope cs(&encoderLock_);
  const std::vector<int>& refused =
      runningCodec_ == kCodecIdH265 ? unsupportedResolutionsH265_ : unsupportedResolutionsH264_;
  // The list of refused sizes only holds back a hardware encoder; a software encoder may try them.
  if (hardwareRunning_ && std::find(refused.begin(), refused.end(), resolution) != refused.end()) {
    RORA_LOG("Encoder not support this resolution, codec=%d res=%d", runningCodec_.load(), resolution);
    return;
  }
  if (fixedResolution_) return;
  const int current = encodeResolution_.load();
  // An increase has to be asked for again after a waiting time. With a period of 5000 ms and 360
  // in use, a request for 720 at 0 starts the wait, one at 3000 changes nothing, and one at 5000
  // switches. The time is only checked in these calls, and the latest request decides the target.
  if (current >= 1 && current < resolution) {
    const int64_t now = currentTimeMs();
    if (increaseTimerStartMs_ < 0) {
      increaseTimerStartMs_ = now;
    } else if (now - increaseTimerStartMs_ >= increaseTimerPeriodMs_) {
      encodeResolution_ = resolution;
      increaseTimerStartMs_ = -1;
    }
    return;
  }
  // An equal or lower resolution, or a change from a value below 1, applies at once. It also ends
  // a running wait, so the next increase starts from the beginning.
  increaseTimerStartMs_ = -1;
  encodeResolution_ = resolution;
}

void WebRtcVideoCoding::setFixedResolution(int resolution, bool fixed) {
  rtc::CritScope cs(&encoderLock_);
  fixedResolution_ = fixed;
  // Applied at once in both cases, past the increase wait. Only while `fixed` is true does
  // changeEncodeResolution leave it alone.
  encodeResolution_ = resolution;
}

int WebRtcVideoCoding::setSendQuality(uint8_t qualityId) {
  rtc::CritScope cs(&encoderLock_);
  // Kept even when there is no encoder yet, because applyFrameSize sends it again after each size
  // change.
  qualityId_ = qualityId;
  // An id the encoder has no layers for ("none" among them) leaves the layers it sends.
  if (encoder_) encoder_->setSendQuality(qualityId);
  return 0;
}

void WebRtcVideoCoding::setEncoderFramerate(int fps) {
  rtc::CritScope cs(&encoderLock_);
  // The rate is not stored: the record for an encoder created later starts from
  // params_.maxFramerate.
  if (encoder_) encoder_->setEncoderFramerate(fps);
}

void WebRtcVideoCoding::resetEncoder(int reason) {
  RORA_LOG("resetEncoder(): ResetEncodertReason::reason=%d", reason);
  // The reason is written before the flag, so encodeFrame finds it once it sees the flag. Two
  // requests before the next frame lead to one reset, with the later reason.
  resetReason_ = reason;
  resetPending_ = true;
}

void WebRtcVideoCoding::resetEncoderH264() {
  // Set before the reset is requested and not cleared by it: later resets also switch to software
  // whenever a hardware encoder is running and params_ allows it.
  h264HardwareFallback_ = true;
  resetEncoder(kResetH264HardwareFallback);
}

// Only a hardware encoder is checked, and only with the fix switched on. Clearing the observer
// makes it judge the encoder anew, so the same finding does not cause a second reset.
bool WebRtcVideoCoding::resetEncoderIfBitrateIgnored() {
  if (!hardwareRunning_ || !params_.bitrateNotWorkingFix) return false;
  if (!bitrateObserver_.isBitrateNotWorking()) return false;
  resetEncoder(kResetBitrateIgnored);
  bitrateObserver_.reset();
  return true;
}

// Once found slow, the result stays true. With a threshold of 50 and a limit of 2000, a first 50
// ms frame at time 0 starts the run, one at 2000 is still within the limit, and one at 2001 sets
// the flag. One faster frame ends the run; a measurement of 0 or less is ignored.
bool WebRtcVideoCoding::detectSlowEncode(int thresholdMs, int maxSlowDurationMs, int measuredMs) {
  if (slowEncode_ || measuredMs <= 0) return slowEncode_;
  if (measuredMs < thresholdMs) {
    slowEncodeStartMs_ = -1;
  } else if (slowEncodeStartMs_ < 0) {
    slowEncodeStartMs_ = currentTimeMs();
  } else if (currentTimeMs() - slowEncodeStartMs_ > maxSlowDurationMs) {
    slowEncode_ = true;
  }
  return slowEncode_;
}

int32_t WebRtcVideoCoding::SendData(uint8_t payloadType, const webrtc::EncodedImage& image,
                                    const webrtc::RTPFragmentationHeader* fragmentation,
                                    const webrtc::RTPVideoHeader* rtpVideoHdr) {
  markStage("encoded", image._timeStamp);
  // The callback sees the image before transportLock_ is taken, and also when nothing is sent
  // afterwards.
  if (WebRtcVideoCodingCallback* callback = callback_.load()) callback->onEncodedImage(image);
  rtc::CritScope cs(&transportLock_);
  // With no router or with sending disabled the image is dropped, and 0 is returned so that this
  // does not count as a failure.
  if (!rtpRtcpModule_ || params_.sendDisabled) return 0;
  webrtc::RTPVideoHeader header{};
  if (rtpVideoHdr) header = *rtpVideoHdr;
  if (webrtc::IsGroupCall(callType_)) {
    bool all = true;
    // The image's target index comes from the encoder; the layer buffers end at kMaxLayerBuffers.
    const int top = std::min<int>(image.targetSpatialIndex, webrtc::kMaxLayerBuffers - 1);
    for (int i = 0; i <= top; ++i) {
      const webrtc::EncodedLayerBuffer& layer = image.layerBuffers[i];
      // A layer without data is left out and does not count as a failed send.
      if (layer.length == 0) continue;
      webrtc::RTPVideoHeader layer_header = header;
      // Each payload names its own layer and the image's target. With target 2 and an empty layer
      // 1, layers 0 and 2 go out with spatialId 0 and 2, both with secondSpatialId 2.
      layer_header.layer.spatialId = static_cast<uint8_t>(i);
      layer_header.layer.temporalId = image.temporalIndex;
      layer_header.layer.secondSpatialId = image.targetSpatialIndex;
      layer_header.layer.secondTemporalId = image.targetTemporalIndex;
      // The layer is sent as one fragment covering its full length; the fragmentation passed in is
      // not used for group calls.
      webrtc::RTPFragmentationHeader single;
      single.VerifyAndAllocateFragmentationHeader(1);
      single.fragmentationOffset[0] = 0;
      single.fragmentationLength[0] = layer.length;
      if (!rtpRtcpModule_->RoutePayload(layer.frameType, static_cast<int8_t>(payloadType), image._timeStamp,
                                        image.capture_time_ms_, layer.data, layer.length, &single, &layer_header))
        all = false;
    }
    return all ? 1 : 0;
  }
  // Outside group calls the image goes out whole, with the fragmentation and header pointers
  // passed on as received, so the header may be null here.
  return rtpRtcpModule_->RoutePayload(image._frameType, static_cast<int8_t>(payloadType), image._timeStamp,
                                      image.capture_time_ms_, image._buffer, image._length, fragmentation,
                                      rtpVideoHdr)
             ? 0
             : -1;
}

int WebRtcVideoCoding::ProtectionRequest(const webrtc::FecProtectionParams* deltaFecParams,
                                         const webrtc::FecProtectionParams* keyFecParams, uint32_t* sentVideoRate,
                                         uint32_t* sentNackRate, uint32_t* sentFecRate) {
  // The callback fills in the three sent rates; without one they keep the values the caller put
  // there.
  if (WebRtcVideoCodingCallback* callback = callback_.load())
    callback->onProtectionRequest(deltaFecParams, keyFecParams, sentVideoRate, sentNackRate, sentFecRate);
  return 0;
}

// ---------------------------------------------------------------- receive side

std::shared_ptr<WebRtcVideoCoding::VideoStreamInfo> WebRtcVideoCoding::findStream(uint32_t ssrc) const {
  // The returned pointer shares ownership, so the stream can be used after the lock is released
  // even if the map is cleared.
  std::shared_lock<std::shared_mutex> lock(streamsLock_);
  auto it = streams_.find(ssrc);
  return it == streams_.end() ? nullptr : it->second;
}

std::shared_ptr<WebRtcVideoCoding::VideoStreamInfo> WebRtcVideoCoding::findOrCreateStream(uint32_t ssrc) {
  // The common case needs just the shared lock. A new entry is built before the exclusive lock is
  // taken, which keeps that lock short.
  if (auto found = findStream(ssrc)) return found;
  auto info = std::make_shared<VideoStreamInfo>();
  info->lastUsedMs = currentTimeMs();
  info->syncModule = std::make_unique<webrtc::ViESyncModuleCG>();
  std::unique_lock<std::shared_mutex> lock(streamsLock_);
  // If another thread inserted the stream in between, emplace keeps that entry and this one is
  // dropped, so both callers get the same stream.
  auto inserted = streams_.emplace(ssrc, info);
  return inserted.first->second;
}

// On a tie the earlier thread wins. The counts are read one by one under each thread's own lock,
// so the choice is a good guess and not an exact balance.
RoraDecoderThread* WebRtcVideoCoding::leastLoadedThread() {
  RoraDecoderThread* best = nullptr;
  for (auto& thread : decodeThreads_)
    if (!best || thread->receiverCount() < best->receiverCount()) best = thread.get();
  return best;
}

WebRtcVideoCoding::ReceiverPtr WebRtcVideoCoding::popCachedReceiver() {
  rtc::CritScope cs(&cacheLock_);
  // Asking counts as use even when the cache is empty, which puts off the trimming in Process.
  cacheLastAccessMs_ = currentTimeMs();
  if (receiverCache_.empty()) return nullptr;
  ReceiverPtr receiver = receiverCache_.front();
  receiverCache_.pop_front();
  return receiver;
}

// The caller holds streamSetupLock_, which keeps the flag in step with the process thread's list.
// A second call does nothing.
void WebRtcVideoCoding::unregisterSync(VideoStreamInfo& info) {
  if (info.syncRegistered) {
    processThread_->DeRegisterModule(info.syncModule.get());
    info.syncRegistered = false;
  }
}

int32_t WebRtcVideoCoding::setUpStream(uint32_t ssrc) {
  // Runs for nearly every incoming packet. Once the stream is set up it only looks it up and notes
  // the time.
  rtc::CritScope cs(&streamSetupLock_);
  std::shared_ptr<VideoStreamInfo> info = findOrCreateStream(ssrc);
  if (info->state == 0) {
    // A receiver the module already has for this SSRC comes first, then a parked one, and a new
    // one is made last.
    ReceiverPtr receiver = codingModule_->findReceiver(ssrc);
    if (!receiver) {
      receiver = popCachedReceiver();
      if (receiver) {
        // The receiver takes its new partner before the module lists it, so a lookup by SSRC does
        // not return one still bound to the old partner.
        receiver->reuseForPartner(ssrc);
        codingModule_->pushOrUpdate(ssrc, receiver);
      } else {
        receiver = codingModule_->getOrCreateReceiver(ssrc);
      }
    }
    RoraDecoderThread* thread = leastLoadedThread();
    // The receiver joins the thread's list before it is linked to the thread, so a packet that
    // wakes the thread through the link finds a receiver that is already polled.
    thread->addReceiver(receiver);
    receiver->attachToDecodeThread(thread);
    info->state = 2;
  }
  // A negative voice channel means that none was set, and the stream stays in state 2 with its
  // video decoded without sync.
  if (info->state == 2 && info->voiceChannel >= 0) {
    const int result = info->syncModule->ConfigureSync(info->voiceChannel, ssrc, codingModule_.get(), audioVideoSync_,
                                                       videoSyncStatistician_, audioSyncStatistician_, this);
    // The module may already be registered when configureAvSync gave a running stream another
    // channel; then it is only configured again.
    if (result >= 0 && !info->syncRegistered) {
      processThread_->RegisterModule(info->syncModule.get());
      info->syncRegistered = true;
    }
    info->syncModule->SetSyncEnabled(true);
    // Set whatever ConfigureSync returned, so a failure is not tried again with each packet.
    // configureAvSync or an idle spell found by Process brings the stream back to 2.
    info->state = 1;
    return result;
  }
  // Process measures the idle time of the stream from here.
  info->lastUsedMs = currentTimeMs();
  return 0;
}

int32_t WebRtcVideoCoding::incomingPacket(const uint8_t* payload, size_t length, const webrtc::WebRtcRTPHeader& header) {
  const uint32_t key = header.header.StreamSsrc();
  // A padding-only packet keeps a stream's sequence numbers whole; it brings no receiver of its
  // own, or a sender of padding alone would hold a receiver on a decode thread.
  if (length == 0 && header.header.paddingLength > 0 && !codingModule_->findReceiver(key)) return 0;
  // Must come before the packet is handed over, so that its receiver exists and is polled. The
  // result is ignored: a failed sync set-up does not hold back the video.
  setUpStream(key);
  return codingModule_->IncomingPacket(payload, length, header, key);
}

void WebRtcVideoCoding::setReceiveStream(uint32_t ssrc, bool add) {
  rtc::CritScope cs(&streamSetupLock_);
  if (add) {
    // An unknown stream needs no preparation, because its first packet creates it.
    std::shared_ptr<VideoStreamInfo> info = findStream(ssrc);
    if (!info) return;
    if (!params_.removeUnusedReceiver) {
      ReceiverPtr cached = popCachedReceiver();
      if (cached && !codingModule_->findReceiver(ssrc)) {
        cached->reuseForPartner(ssrc);
        codingModule_->pushOrUpdate(ssrc, cached);
      }
    }
    // Adding only marks the stream; the next packet makes setUpStream place a receiver on a decode
    // thread.
    info->state = 0;
    return;
  }
  ReceiverPtr receiver;
  for (auto& thread : decodeThreads_) {
    // receivers() returns a copy, so dropping one from the thread does not disturb this loop.
    for (const ReceiverPtr& r : thread->receivers()) {
      if (r->partnerSsrc() == ssrc) {
        receiver = r;
        thread->dropReceiver(r);
        break;
      }
    }
    if (receiver) break;
  }
  if (!receiver) {
    RORA_LOG("NOT FOUND RECEIVER ssrc=%u to remove !!!", ssrc);
    return;
  }
  // From here the module no longer finds a receiver under this SSRC. The local pointer keeps it
  // alive for the steps below.
  codingModule_->removeReceiver(ssrc);
  receiver->detachFromDecodeThread();
  // Done before parking, so the next partner does not inherit this stream's decoder state.
  receiver->ResetDecoder(0);
  if (!params_.removeUnusedReceiver) {
    rtc::CritScope cache(&cacheLock_);
    receiverCache_.push_back(receiver);
    cacheLastAccessMs_ = currentTimeMs();
  }
  RoraDecoderThread* fewest = nullptr;
  RoraDecoderThread* most = nullptr;
  for (auto& thread : decodeThreads_) {
    if (!fewest || thread->receiverCount() < fewest->receiverCount()) fewest = thread.get();
    if (!most || thread->receiverCount() > most->receiverCount()) most = thread.get();
  }
  // One receiver moves when the counts differ by at least two: 3 and 1 become 2 and 2, while 2 and
  // 1 stay, since a move would only swap them.
  if (fewest && most && fewest->receiverCount() + 1 < most->receiverCount()) {
    RORA_LOG("Move 1 receiver from [%s] --> [%s]", most->name().c_str(), fewest->name().c_str());
    // Null if the list was emptied since it was counted.
    if (ReceiverPtr moved = most->popLastReceiver()) {
      fewest->addReceiver(moved);
      moved->attachToDecodeThread(fewest);
    }
  }
  // The voice channel is kept, so if packets arrive again setUpStream configures the sync for the
  // same channel without a new configureAvSync.
  if (std::shared_ptr<VideoStreamInfo> info = findStream(ssrc)) {
    info->state = 0;
    info->syncModule->SetSyncEnabled(false);
    unregisterSync(*info);
  }
}

int WebRtcVideoCoding::configureAvSync(int voiceChannel, uint32_t ssrc) {
  // Audio sync set up this way exists only in group calls.
  if (!webrtc::IsGroupCall(callType_)) return -1;
  rtc::CritScope cs(&streamSetupLock_);
  std::shared_ptr<VideoStreamInfo> info = findOrCreateStream(ssrc);
  info->voiceChannel = voiceChannel;
  // Sends a configured stream through the sync step of setUpStream again, at its next packet, with
  // the new channel. A stream in state 0 stays there, as it needs a receiver first.
  if (info->state == 1) info->state = 2;
  return 0;
}

void WebRtcVideoCoding::getAvSyncStats(uint32_t ssrc, int* relativeDelay, int* targetAudioDelay,
                                       int* targetVideoDelay) {
  *relativeDelay = *targetAudioDelay = *targetVideoDelay = 0;
  if (auto info = findStream(ssrc)) info->syncModule->getStats(relativeDelay, targetAudioDelay, targetVideoDelay);
}

bool WebRtcVideoCoding::onMultiSyncUpdate(uint32_t ssrc, int value) {
  auto info = findStream(ssrc);
  return info ? info->syncModule->SetBaseTargetPlayout(value) : false;
}

void WebRtcVideoCoding::setAvSyncEnabled(uint32_t ssrc, bool on) {
  if (auto info = findStream(ssrc)) info->syncModule->SetSyncEnabled(on);
}

void WebRtcVideoCoding::Process() {
  const int64_t now = currentTimeMs();
  // Serialised with the stream set-up, which changes the same states and registrations. The set-up
  // registers and drops sync modules on this thread while it holds its lock, and that waits for
  // this pass to end: a busy set-up leaves the idle check to the next pass.
  std::unique_lock<rtc::CriticalSection> setup(streamSetupLock_, std::try_to_lock);
  if (setup.owns_lock()) {
    // Shared copies are taken so that the deregistering below runs without the streams lock, for
    // the lock order explained in the destructor.
    std::vector<std::shared_ptr<VideoStreamInfo>> snapshot;
    {
      std::shared_lock<std::shared_mutex> lock(streamsLock_);
      for (auto& entry : streams_) snapshot.push_back(entry.second);
    }
    for (auto& info : snapshot) {
      // Without packets for longer than kSyncIdleMs the sync module stops running, but the
      // receiver stays on its decode thread. The next packet configures and registers the sync
      // again.
      if (info->state == 1 && now - info->lastUsedMs > kSyncIdleMs) {
        info->state = 2;
        unregisterSync(*info);
      }
    }
    setup.unlock();
  }
  rtc::CritScope cache(&cacheLock_);
  // Trims only when the cache has not been touched for a full interval and holds more than
  // cacheKeepCount_. A negative time means it was never used.
  if (cacheLastAccessMs_ >= 0 && now - cacheLastAccessMs_ >= kCacheTrimIntervalMs &&
      receiverCache_.size() > cacheKeepCount_) {
    // Half the surplus goes each time, but at least one. With 9 parked and 2 to keep, 3 go and 6
    // remain; later passes leave 4, 3 and then 2. The front holds those parked longest.
    const size_t n = std::max<size_t>(1, (receiverCache_.size() - cacheKeepCount_) / 2);
    for (size_t i = 0; i < n && !receiverCache_.empty(); ++i) receiverCache_.pop_front();
    // Restarts the interval, so the next trim waits its full length again.
    cacheLastAccessMs_ = now;
    RORA_LOG("cache_receivers_ remove long unused object, count=%zu, size remain=%zu", n, receiverCache_.size());
  }
}

int32_t WebRtcVideoCoding::FrameToRender(webrtc::VideoFrame& frame) {
  const bool key = frame.isKeyFrame;
  // One of the two totals rises per frame. Decode threads may run this at the same time, so the
  // value comes from the increment itself and not from a second read.
  const int64_t keys = key ? ++decodedKeyFrames_ : decodedKeyFrames_.load();
  const int64_t deltas = key ? decodedDeltaFrames_.load() : ++decodedDeltaFrames_;
  if (WebRtcVideoCodingCallback* callback = callback_.load()) {
    callback->onDecodedFrame(frame);
    callback->onDecodedFrameTotals(keys, deltas);
    callback->onPartnerFrameDecoded(frame.ssrc, key ? 1 : 0, key ? 0 : 1);
  }
  return 0;
}

void WebRtcVideoCoding::OnDecoderChange(int value) {
  if (WebRtcVideoCodingCallback* callback = callback_.load()) callback->onDecoderChange(value);
}

void WebRtcVideoCoding::OnDecoderError(int consecutiveCount, int totalResetDecoder, uint32_t partnerSsrc) {
  RORA_LOG("OnDecoderError: partnerSsrc=%u, consecutiveCount=%d, totalResetDecoder=%d", partnerSsrc,
           consecutiveCount, totalResetDecoder);
  // 0 switches the automatic decoder reset off.
  if (params_.resetDecoderOnError == 0) return;
  std::shared_ptr<VideoStreamInfo> info = findStream(partnerSsrc);
  if (!info) return;
  const int64_t now = currentTimeMs();
  // After a reset further errors are ignored for kDecoderResetHoldMs, which gives the decoder time
  // to recover. A negative time means this stream had no such reset yet.
  if (info->lastDecoderResetMs >= 0 && now - info->lastDecoderResetMs < kDecoderResetHoldMs) return;
  // With a setting of 5, the fifth failure in a row resets the decoder of this partner alone;
  // fewer only leave the log entry above.
  if (consecutiveCount >= params_.resetDecoderOnError) {
    RORA_LOG("Reset decoder partnerSsrc=%u because failed count=%d", partnerSsrc, consecutiveCount);
    codingModule_->ResetDecoder(partnerSsrc, 3);
    info->lastDecoderResetMs = now;
  }
}

void WebRtcVideoCoding::OnDecoderReset(int reason, uint32_t partnerSsrc) {
  if (WebRtcVideoCodingCallback* callback = callback_.load()) callback->onDecoderReset(reason, partnerSsrc);
}

int32_t WebRtcVideoCoding::RequestKeyFrame() {
  if (WebRtcVideoCodingCallback* callback = callback_.load()) callback->requestKeyFrame();
  return 0;
}

// Retransmission requests always pass: nothing switches them off.
int32_t WebRtcVideoCoding::ResendPacketsOfLayers(const webrtc::LayerNackLists& layerLists, uint32_t partnerSsrc) {
  // Without a callback the request is dropped, and 0 is returned all the same.
  if (WebRtcVideoCodingCallback* callback = callback_.load())
    callback->resendPacketsOfLayers(layerLists, partnerSsrc);
  return 0;
}

int32_t WebRtcVideoCoding::ResendPackets(const uint16_t* sequenceNumbers, uint16_t length) {
  if (WebRtcVideoCodingCallback* callback = callback_.load())
    callback->resendPackets(sequenceNumbers, length);
  return 0;
}

void WebRtcVideoCoding::OnSyncStream(uint32_t ssrc) {
  if (WebRtcVideoCodingCallback* callback = callback_.load()) callback->onSyncStream(ssrc);
}

}  // namespace rora
