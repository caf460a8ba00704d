// Codec and bandwidth-profile control of the media peer: the H.264 / H.265 switch by the
// partner's decode state and the local encode time, the share-screen encoder settings, and the
// upper limit of the bandwidth profiles moved by the statistics monitor's load reports.
#include <algorithm>

#include "platform/rtc/logging.h"
#include "rora/common/hevc_switch.h"
#include "rora/common/rtc_log.h"
#include "rora/common/video_global_stats.h"
#include "rora/conference/peer/peer.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace {

constexpr int64_t kBandwidthProfileChangeGapMs = 5000;
constexpr unsigned kShareScreenQpMin = 28;
constexpr unsigned kShareScreenQpMax = 34;
constexpr const char* kShareScreenTune = "film+zerolatency+fastdecode";
constexpr const char* kShareScreenPreset = "ultrafast";
constexpr int kCameraEncodeResolution = 480;

}  // namespace

// Walks the ids downwards, skipping gaps, to the first profile of another resolution. With 3 at
// 360 and 4 and 5 at 480, starting from 5 passes over 4 and returns 3. Null means that no other
// resolution exists down to lowestId.
BandwidthProfilePtr lowerResolutionProfile(BandwidthProfileManager& profiles, const BandwidthProfile& current,
                                           int lowestId) {
  for (int id = current.id - 1; id >= lowestId; --id) {
    BandwidthProfilePtr p = profiles.profileById(id);
    if (p && p->res != current.res) return p;
  }
  return nullptr;
}

// Finds the next resolution upwards and then the last profile in its run. With 3 at 360, 4 and 5
// at 480 and 6 at 720, starting from 3 returns 5. The result never lies above topId.
BandwidthProfilePtr nextResolutionStepProfile(BandwidthProfileManager& profiles, const BandwidthProfile& upper,
                                              int topId) {
  BandwidthProfilePtr target;
  int id = upper.id + 1;
  for (; id <= topId && !target; ++id) {
    BandwidthProfilePtr p = profiles.profileById(id);
    if (p && p->res != upper.res) target = p;
  }
  if (!target) return nullptr;
  // The first loop has already stepped id past the profile it found, so the search goes on from
  // the one after it.
  for (; id <= topId; ++id) {
    BandwidthProfilePtr p = profiles.profileById(id);
    if (!p) continue;
    if (p->res != target->res) break;
    target = p;
  }
  return target;
}

void Peer::resetCodecControl() {
  // checkEncoderCodec compares the controller's state with this value, so after a reset it acts
  // only on a state other than 3. The -1 values below mean that no slow period and no profile
  // change is on record.
  partnerHevcState_ = 3;
  encoderSlow_ = false;
  hevcUsed_ = false;
  slowSince_ = -1;
  lastBwProfileChangeMs_ = -1;
}

// Returns the encoder's result, where 0 is success, or -1 without a video coder. Only a success
// touches the session.
int Peer::changeCodec(int codecId) {
  RORA_LOG("Change to codec: %d", codecId);
  int result = -1;
  int resolution = 0;
  bool hardware = false;
  if (videoCoding_) {
    result = videoCoding_->changeEncoderCodec(codecId);
    hardware = videoCoding_->isHardwareEncoder();
    if (result == 0) {
      resolution = videoCoding_->getEncodeResolution();
      if (auto session = std::atomic_load(&videoRtpRtcp_)) {
        // The session needs the new codec's payload settings, and the range is applied again
        // because H.265 can have limits of its own. The key frame lets the partner's decoder start
        // on the new stream, since it cannot continue from frames of the other codec.
        session->registerPayload(videoCoding_->getCodecSettings());
        applySendingVideoRange();
      }
      onControllerKeyFrameRequest();
    }
  }
  RORA_LOG("Change codec result:%d codecId:%d res:%d", result, codecId, resolution);
  if (controller_.isActive()) controller_.noteCodecChange(result, codecId, hardware, resolution);
  // Set after a failed switch too. From then on applyPartnerHevcState does not choose H.265 again
  // until the flag is cleared, as resetCodecControl does.
  if (codecId == kCodecIdH265) hevcUsed_ = true;
  return result;
}

// Steps 3 to 5 of the partner state rule.
void Peer::applyPartnerHevcState(int state) {
  const int setting = roraCfg_.vieHevcEncEnable;
  // State 1 can turn H.265 on, while state 4 only lets a running H.265 encoder continue. In any
  // other state a running H.265 encoder goes back to H.264.
  const bool decodes = state == 1 || state == 4;
  if (setting == 1 && decodes) return;
  if (!videoCoding_) return;
  if (videoCoding_->getEncoderCodecType() == kCodecIdH264) {
    if (state == 1 && !hevcUsed_) changeCodec(kCodecIdH265);
  } else if (!decodes) {
    changeCodec(kCodecIdH264);
  }
}

// Acts at once on a state that is passed in, whereas checkEncoderCodec polls the controller for
// it. Both store the state in the video coder before the switching rule runs.
void Peer::onPartnerHevcDecodeState(int state) {
  const int codec = videoCoding_ ? videoCoding_->getEncoderCodecType() : 0;
  const bool hw = videoCoding_ && videoCoding_->isHardwareHevcEncoderSupported();
  RORA_LOG("partner hevc decode state change to: %d, hevcSetting=%d, codecId=%d, hwSupport=%d", state,
           roraCfg_.vieHevcEncEnable, codec, hw ? 1 : 0);
  if (videoCoding_) videoCoding_->setPartnerHevcDecodeState(kCodecIdH265, state);
  applyPartnerHevcState(state);
}

// Returns the codec id in use after the check, or 0 without a video coder. Beyond the first tests
// the encoder is running H.265, so the only switch made here is to H.264.
int Peer::checkEncoderCodec() {
  if (!videoCoding_) return 0;
  const int codec = videoCoding_->getEncoderCodecType();
  if (roraCfg_.vieHevcEncEnable == 0 || codec != kCodecIdH265) return codec;
  const int state = controller_.partnerHevcDecodeState();
  if (state != partnerHevcState_) {
    RORA_LOG("partner hevc decode state change to: %d, hevcSetting=%d, codecId=%d, hwSupport=%d", state,
             roraCfg_.vieHevcEncEnable, codec, videoCoding_->isHardwareHevcEncoderSupported() ? 1 : 0);
    videoCoding_->setPartnerHevcDecodeState(kCodecIdH265, state);
    applyPartnerHevcState(state);
    partnerHevcState_ = state;
  }
  // Once the encoder has been found slow, a later return to H.265 is undone at the next check
  // without measuring again.
  if (encoderSlow_) {
    changeCodec(kCodecIdH264);
    return videoCoding_->getEncoderCodecType();
  }
  const int encodeMs = callStats_ ? callStats_->media.videoEncodeTime : 0;
  // A time of 0 neither starts nor ends a slow period. With limits of 40 ms and 3000 ms, a 50 ms
  // sample at 1000 starts the period; a slow one at 4000 is not yet enough, one at 4100 is. A
  // single sample under 40 ms starts the count afresh.
  if (encodeMs > 0) {
    if (encodeMs < roraCfg_.vieMaxEncodeTimeMs) {
      slowSince_ = -1;
    } else if (slowSince_ < 0) {
      slowSince_ = currentTimeMs();
    } else if (currentTimeMs() - slowSince_ > roraCfg_.vieMaxSlowDurMs) {
      encoderSlow_ = true;
    }
  }
  if (encoderSlow_) changeCodec(kCodecIdH264);
  return videoCoding_->getEncoderCodecType();
}

// Returns 1 only when H.265 decoding is available, the setting is neither 0 nor 1, and decoding is
// not slow. The slow-encode detector is fed the decode limits and decode time here, and its true
// becomes 0.
int Peer::isHevcDecodeHealthy() {
  if (hevcDisabled.load() > 0 || VideoGlobalStats::hevcDecoderUnavailable.load() > 0) return 0;
  if (roraCfg_.vieHevcDecoder == 0 || roraCfg_.vieHevcDecoder == 1 || !videoCoding_) return 0;
  const int decodeMs = callStats_ ? callStats_->media.videoDecodeTime : 0;
  return videoCoding_->detectSlowEncode(roraCfg_.vieMaxDecodeTimeMs, roraCfg_.vieMaxSlowDurMs, decodeMs) ? 0 : 1;
}

int Peer::applyShareScreenEncoderSettings(bool on) {
  if (!videoCoding_) return -1;
  // Works on a copy of the settings, so the encoder sees the changes only when the whole set is
  // handed back by setCodecSettings.
  webrtc::VideoCodec settings = videoCoding_->getCodecSettings();
  if (on) {
    settings.qpMin = kShareScreenQpMin;
    settings.qpMax = kShareScreenQpMax;
    webrtc::SetCodecText(settings.encoderTune, sizeof(settings.encoderTune), kShareScreenTune);
    webrtc::SetCodecText(settings.encoderPreset, sizeof(settings.encoderPreset), kShareScreenPreset);
    // Frame dropping is set in two places, the codec settings and the coding module, and both
    // branches keep them equal.
    settings.codecSpecific.H264.frameDroppingOn = true;
    if (auto* module = videoCoding_->getCodingModule()) module->EnableFrameDropper(true);
    videoCoding_->setCodecSettings(settings);
    videoCoding_->setFixedResolution(controller_.partnerPlatform() == 1 ? roraCfg_.maxShrScreenRes
                                                                        : roraCfg_.minShrScreenRes,
                                     true);
  } else {
    // The camera's values are taken from the configuration, not from a copy saved when sharing
    // began.
    settings.qpMin = static_cast<unsigned>(roraCfg_.qpMin);
    settings.qpMax = static_cast<unsigned>(roraCfg_.qpMax);
    webrtc::SetCodecText(settings.encoderTune, sizeof(settings.encoderTune), roraCfg_.x264Tune.c_str());
    webrtc::SetCodecText(settings.encoderPreset, sizeof(settings.encoderPreset), roraCfg_.x264Preset.c_str());
    settings.codecSpecific.H264.frameDroppingOn = roraCfg_.frameDropper;
    if (auto* module = videoCoding_->getCodingModule()) module->EnableFrameDropper(roraCfg_.frameDropper);
    videoCoding_->setCodecSettings(settings);
    videoCoding_->setFixedResolution(kCameraEncodeResolution, false);
  }
  return 0;
}

// The expected video bitrate range of the running encoder and the partner's platform.
void Peer::applyVideoBitrateRange() {
  int minKbps = 0, maxKbps = 0;
  getExpectedMinMaxVideoBitrate(minKbps, maxKbps);
  // The same condition under which onVideoPauseChanged pads for a stopped camera, so that a codec
  // change meanwhile keeps the reduced ceiling: a ratio of 0.5 turns 800 into 400. Both calls pass
  // a start of 0, since only the range changes.
  const bool cameraOff = videoPaused_ && audioThroughController() && roraCfg_.gccAudioPaddingRatio > 0;
  if (cameraOff)
    applyBitrateLimits(minKbps, 0, static_cast<int>(maxKbps * roraCfg_.gccAudioPaddingRatio),
                       roraCfg_.gccAudioMaxBitrate, false);
  else
    applyBitrateLimits(minKbps, 0, maxKbps, roraCfg_.gccAudioMaxBitrate, true);
}

// The range of what is sent now: a shared screen keeps its own range and no padding, whatever the
// encoder or the camera; otherwise the camera's expected range.
void Peer::applySendingVideoRange() {
  if (!sharingScreen_) {
    applyVideoBitrateRange();
    return;
  }
  const bool mobile = controller_.partnerPlatform() == 1;
  applyBitrateLimits(mobile ? roraCfg_.minMbShrScreenBr : roraCfg_.minShareScrBitrate, 0,
                     mobile ? roraCfg_.maxMbShrScreenBr : roraCfg_.maxShareScrBitrate);
  onVideoPauseChanged();  // ends the padding of a stopped camera
}

// While a screen is shared the given camera range is ignored and the screen's own range is applied
// again.
void Peer::applySendingVideoRange(int cameraMinKbps, int cameraMaxKbps) {
  if (sharingScreen_) applySendingVideoRange();
  else applyBitrateLimits(cameraMinKbps, 0, cameraMaxKbps);
}

// ------------------------------------------------------------------ bandwidth-profile limit

bool Peer::bandwidthProfileChangeDue() const {
  // A negative time means no change yet, so the first one is allowed at once. After a change at
  // 10000 the next is possible from 15001. Raising and lowering share this gap, and only a
  // successful change restarts it.
  const int64_t last = lastBwProfileChangeMs_.load();
  return last < 0 || currentTimeMs() - last > kBandwidthProfileChangeGapMs;
}

// Returns 0 after a step down and -1 when nothing changed. It steps from the profile in use, while
// the increase steps from the limit.
int Peer::decreaseMaxBanwidthProfileLimit(int reason) {
  if (!bandwidthProfileChangeDue()) return -1;
  auto session = std::atomic_load(&videoRtpRtcp_);
  if (!session) return -1;
  BandwidthProfileManager& profiles = session->profiles();
  BandwidthProfilePtr current = profiles.currentProfile();
  BandwidthProfilePtr lowest = profiles.lowestProfile();
  if (!current || !lowest) return -1;
  if (lowest->id >= current->id) {
    LOG(LS_ERROR) << "LimitBWProfile: already decrease to MIN profileId=" << current->id << ", res=" << current->res;
    return -1;
  }
  BandwidthProfilePtr target = lowerResolutionProfile(profiles, *current, lowest->id);
  if (!target) {
    LOG(LS_ERROR) << "LimitBWProfile: already decrease to MIN RES=" << current->id << ", res=" << current->res;
    return -1;
  }
  // The limit stays with the session's profiles, where getExpectedMinMaxVideoBitrate reads it for
  // later ranges.
  profiles.setMaxProfile(target->id);
  profiles.setProfileLimit(target->id);
  // Keeps the maximum from falling below the minimum passed with it: a profile of 80 with a
  // minimum of 100 gives 100.
  const int limit = std::max(roraCfg_.minBitrate, target->bitrate);
  LOG(LS_INFO) << "_decreaseMaxBanwidthProfileLimit reason=" << reason << " -> Set Bandwidth profile from: "
               << current->id << " to: " << target->id << ", bitrateLimitKbps=" << limit << ", res=" << target->res;
  applySendingVideoRange(roraCfg_.minBitrate, limit);
  // Three ints of up to 11 characters, two commas and the terminator need 36 bytes at most.
  char text[48];
  std::snprintf(text, sizeof(text), "%d,%d,%d", reason, target->id, limit);
  controller_.writeStatEvent(58, text);
  lastBwProfileChangeMs_ = currentTimeMs();
  return 0;
}

// Returns 2 when the top profile is reached, 1 for a step below it and -1 for no change. The top
// is the profile that belongs to the configured maximum bitrate.
int Peer::increaseMaxBanwidthProfileLimit(int reason) {
  if (!bandwidthProfileChangeDue()) return -1;
  auto session = std::atomic_load(&videoRtpRtcp_);
  if (!session) return -1;
  BandwidthProfileManager& profiles = session->profiles();
  BandwidthProfilePtr upper = profiles.limitProfile();
  BandwidthProfilePtr top = profiles.profileFor(roraCfg_.maxBitrate);
  if (!upper || !top || upper->id >= top->id) return -1;
  BandwidthProfilePtr target = nextResolutionStepProfile(profiles, *upper, top->id);
  if (!target) return -1;
  profiles.setMaxProfile(target->id);
  profiles.setProfileLimit(target->id);
  const bool reachedTop = target->id == top->id;
  // At the top the configured maximum applies instead of the profile's own bitrate: with a maximum
  // of 1000 and a top profile of 900 the limit is 1000, while a step to a 600 profile gives 600.
  int limit = controller_.partnerPlatform() == 1 ? roraCfg_.maxMbBr : roraCfg_.maxBitrate;
  if (!reachedTop) limit = target->bitrate;
  LOG(LS_INFO) << "_increaseMaxBanwidthProfileLimit reason=" << reason << " -> Set Bandwidth profile from: "
               << upper->id << " to: " << target->id << ", bitrateLimitKbps=" << limit << ", res=" << target->res;
  applySendingVideoRange(roraCfg_.minBitrate, limit);
  char text[48];
  std::snprintf(text, sizeof(text), "%d,%d,%d", reason, target->id, limit);
  controller_.writeStatEvent(58, text);
  lastBwProfileChangeMs_ = currentTimeMs();
  return reachedTop ? 2 : 1;
}

// The low-data mode would answer -1 here; nothing in the call process switches it on.
int Peer::onEncoderUsageHigh() { return decreaseMaxBanwidthProfileLimit(0); }
// Reasons 0 and 1 stand for the local encoder's load, 2 and 3 for the partner's decoder; even
// numbers lower the limit and odd ones raise it.
int Peer::onEncoderUsageLow() { return increaseMaxBanwidthProfileLimit(1); }
int Peer::onPartnerDecoderUsageHigh() { return decreaseMaxBanwidthProfileLimit(2); }
int Peer::onPartnerDecoderUsageLow() { return increaseMaxBanwidthProfileLimit(3); }

int Peer::currentResolution() {
  if (!callStats_) return 0;
  // The shorter side counts, so 1280x720 and 720x1280 both give 720.
  return std::min(sampledCaptureWidth_.load(), sampledCaptureHeight_.load());
}

// Without a video coder the answer is H.264, unlike checkEncoderCodec, which returns 0 then.
int Peer::currentCodecType() {
  std::lock_guard<std::mutex> lock(videoCodingLock_);
  return videoCoding_ ? videoCoding_->getEncoderCodecType() : kCodecIdH264;
}

}  // namespace rora
