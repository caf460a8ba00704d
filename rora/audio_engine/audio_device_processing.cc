// Audio device: set-up of the audio processing and the changes to it during a call.
#include <algorithm>

#include "rora/audio_engine/audio_device.h"
#include "rora/common/rtc_log.h"

namespace rora {

namespace {
// The gain control modes of the settings (1 adaptive analog, 2 adaptive digital, 3 fixed
// digital) in the library's numbering; -1 for others.
int libraryAgcMode(int mode) {
  switch (mode) {
    case 1: return VOICE_APM_AGC_ADAPTIVE_ANALOG;
    case 2: return VOICE_APM_AGC_ADAPTIVE_DIGITAL;
    case 3: return VOICE_APM_AGC_FIXED_DIGITAL;
    default: return -1;
  }
}
}  // namespace

// Creates the audio processing if needed and applies the settings to it. Only a failed creation
// returns false; a setting that can't be applied is logged and the set-up goes on. engineLock_
// keeps the audio threads from using a half-configured instance.
bool AudioDevice::audioEngineInitialize() {
  RORA_LOG("AudioDevice::_audioEngineInitialize");
  rtc::CritScope e(&engineLock_);
  if (!apm_) {
    // The engine's option map. The library's experimental analog controller stays off: the gain
    // control below is used.
    VoiceApmOptions options{};
    // These options are passed only at creation. A repeated call keeps the existing instance and
    // applies just the settings further down.
    options.extended_filter = settings_.echoOptimize;
    options.delay_agnostic = settings_.echoOptimize;
    options.agc1_enabled = settings_.agc1Enabled;
    options.agc1_adaptive_digital = settings_.agc1AdaptiveDigital;
    options.agc2_enabled = settings_.agc2Enabled;
    options.agc2_adaptive_digital = settings_.agc2AdaptiveDigital;
    options.agc2_fixed_digital_gain_db = settings_.agc2FixedDigitalGainDb;
    apm_ = voice_apm_create_with_options(&options);
    if (!apm_) {
      RORA_LOG("Error:%s", "Fail to create audio processing");
      return false;
    }
  }
  // Only modes 3 and 1 are chosen here: fixed digital with agc1Enabled, otherwise adaptive analog.
  agcMode_ = settings_.agc1Enabled ? 3 : 1;
  agcMaxLevel_ = 255;
  RORA_LOG("AGC max level:%d", agcMaxLevel_);
  // The same 0 to 255 range onto which processRecordedBlock maps the device's microphone level.
  voice_apm_set_agc_analog_limits(apm_, 0, agcMaxLevel_);
  // updateFrameSizeByVoiceActivity reads the processed input level from this estimator.
  voice_apm_enable(apm_, VOICE_APM_LEVEL_ESTIMATOR, 1);
  if (settings_.audioEngine) {
    RORA_LOG("Audio engine enable");
    if (voice_apm_enable(apm_, VOICE_APM_ECHO_CANCELLER, 1) != 0) RORA_LOG("Failed to enable echo cancellation");
    // Settings 1 and 2 become library levels 0 and 1; any other value becomes 2.
    int level = settings_.echoLevel == 1 ? 0 : settings_.echoLevel == 2 ? 1 : 2;
    if (voice_apm_set_echo_suppression(apm_, level) != 0) RORA_LOG("Failed to set suppression level");
    if (voice_apm_enable_echo_metrics(apm_, settings_.echoMetrics) != 0) RORA_LOG("Failed to set AEC metrics");
    if (voice_apm_enable_drift_compensation(apm_, 0) != 0) RORA_LOG("Failed to disable drift compensation");
    if (voice_apm_enable(apm_, VOICE_APM_VOICE_DETECTION, 1) != 0)
      RORA_LOG("Error:%s", "Fail to enable voice detection");
    // Settings 1, 2 and 3 become 0, 1 and 2; any other value becomes 3.
    int likelihood = settings_.voiceDetectionLevel == 1 ? 0
                     : settings_.voiceDetectionLevel == 2 ? 1
                     : settings_.voiceDetectionLevel == 3 ? 2
                                                          : 3;
    if (voice_apm_set_voice_likelihood(apm_, likelihood) != 0)
      RORA_LOG("Error:%s", "Fail to set voice detection like hood");
    // Takes engineLock_ a second time on the same thread, which the recursive lock allows.
    resetNoiseSuppression();
    int mode = libraryAgcMode(agcMode_);
    if (agcMode_ == 1)
      RORA_LOG("Agc mode kAdaptiveAnalog");
    else if (agcMode_ == 2)
      RORA_LOG("Agc mode kAdaptiveDigital");
    else if (agcMode_ == 3)
      RORA_LOG("Agc mode kFixedDigital");
    else
      RORA_LOG("Agc mode kDefaultAgcMode");
    // An unknown mode, given as -1, falls back to adaptive analog, so the library never receives
    // -1.
    if (voice_apm_set_agc_mode(apm_, mode < 0 ? VOICE_APM_AGC_ADAPTIVE_ANALOG : mode) != 0)
      RORA_LOG("Fail to set gain control mode");
    if (voice_apm_set_agc_analog_limits(apm_, 0, 255) != 0) RORA_LOG("Fail to set AGC analog level");
    if (voice_apm_set_agc_target_dbfs(apm_, settings_.agcTargetLevel) != 0) RORA_LOG("Fail to set AGC target level dbfs");
    if (voice_apm_set_agc_compression_gain(apm_, settings_.agcGain) != 0)
      RORA_LOG("Fail to set AGC compression gain db");
    if (voice_apm_enable(apm_, VOICE_APM_GAIN_CONTROL, 1) != 0) RORA_LOG("Error:%s", "Fail to enable auto gain control");
    if (module_ && module_->SetAGC(settings_.gainControl) != 0) RORA_LOG("Fail to set audio device agc");
    // From here on the individual settings decide. Components that were enabled above while being
    // configured are switched off again if their setting says so.
    if (settings_.echoCancellation) {
      RORA_LOG("Enable echo cancellation");
      RORA_LOG("Enable AEC engine");
      // The mobile echo controller is turned off in both branches, and before the full canceller
      // is turned on, so the two don't run together.
      voice_apm_enable(apm_, VOICE_APM_ECHO_MOBILE, 0);
      voice_apm_enable(apm_, VOICE_APM_ECHO_CANCELLER, 1);
    } else {
      RORA_LOG("Disable AEC engine");
      voice_apm_enable(apm_, VOICE_APM_ECHO_MOBILE, 0);
      voice_apm_enable(apm_, VOICE_APM_ECHO_CANCELLER, 0);
    }
    voice_apm_enable(apm_, VOICE_APM_NOISE_SUPPRESSION, settings_.noiseSuppression);
    RORA_LOG(settings_.noiseSuppression ? "Enable NS engine" : "Disable NS engine");
    voice_apm_enable(apm_, VOICE_APM_HIGH_PASS, settings_.highPassFilter);
    RORA_LOG(settings_.highPassFilter ? "Enable high pass filter engine" : "Disable high pass filter engine");
    voice_apm_enable(apm_, VOICE_APM_GAIN_CONTROL, settings_.gainControl);
    RORA_LOG(settings_.gainControl ? "Enable AGC engine" : "Disable AGC engine");
    voice_apm_enable(apm_, VOICE_APM_VOICE_DETECTION, settings_.voiceDetection);
    RORA_LOG(settings_.voiceDetection ? "Enable VAD engine" : "Disable VAD engine");
  } else {
    RORA_LOG("Audio engine disable");
    // All components go off, the level estimator from above included. The instance itself stays,
    // so recorded and played blocks still pass through it.
    for (int c : {VOICE_APM_ECHO_CANCELLER, VOICE_APM_HIGH_PASS, VOICE_APM_LEVEL_ESTIMATOR,
                  VOICE_APM_NOISE_SUPPRESSION, VOICE_APM_VOICE_DETECTION, VOICE_APM_GAIN_CONTROL,
                  VOICE_APM_ECHO_MOBILE})
      voice_apm_enable(apm_, c, 0);
  }
  statisticsInitialised_ = true;
  return true;
}

// Gives the format the processing runs at and whether it accepted the last echo reference, from
// the result that NeedMorePlayData stored. On false, referenceTaken isn't written.
bool AudioDevice::processingFormat(int* rate, int* channels, bool* referenceTaken) {
  rtc::CritScope e(&engineLock_);
  if (!apm_ || voice_apm_processing_format(apm_, rate, channels) != 0) return false;
  *referenceTaken = referenceResult_ == 0;
  return true;
}

// Reads the state back from the library and not from the settings, so it shows what really took
// effect. Without an instance it returns false and leaves the outputs alone.
bool AudioDevice::processingState(VoiceApmOptions* options, int* suppression, int* likelihood,
                                  int* agcMode, int* targetDbfs, int* compressionDb, bool enabled[7]) {
  rtc::CritScope e(&engineLock_);
  if (!apm_) return false;
  voice_apm_options(apm_, options);
  *suppression = voice_apm_echo_suppression(apm_);
  *likelihood = voice_apm_voice_likelihood(apm_);
  *agcMode = voice_apm_agc_mode(apm_);
  *targetDbfs = voice_apm_agc_target_dbfs(apm_);
  *compressionDb = voice_apm_agc_compression_gain(apm_);
  // The array is indexed by the library's component number, 0 to 6. Only an answer of exactly 1
  // counts as enabled, so an error code reads as off.
  for (int c = 0; c < 7; ++c) enabled[c] = voice_apm_is_enabled(apm_, c) == 1;
  return true;
}

// Applies level and on/off state again from the settings, and can be called during a call. Does
// nothing before the processing exists.
void AudioDevice::resetNoiseSuppression() {
  rtc::CritScope e(&engineLock_);
  if (!apm_) return;
  RORA_LOG("resetNoiseSuppression audioSetting = %d, audioNSLevel = %d", settings_.noiseSuppression,
           settings_.noiseSuppressionLevel);
  int level = settings_.noiseSuppressionLevel;
  int lib;
  const char* label;
  // Settings 2 to 4 become library levels 1 to 3; any other value, such as 1 or 0, becomes the
  // lowest.
  switch (level) {
    case 2: lib = 1; label = "Moderate"; break;
    case 3: lib = 2; label = "High"; break;
    case 4: lib = 3; label = "Very high"; break;
    default: lib = 0; label = "Low"; break;
  }
  // The level is set even when suppression is off, and before it is enabled, so it doesn't start
  // with an old level.
  if (voice_apm_set_noise_level(apm_, lib) != 0)
    RORA_LOG("Error:%s", "Fail to set noise suppression level");
  else
    RORA_LOG("Set noise suppression level: %s", label);
  if (voice_apm_enable(apm_, VOICE_APM_NOISE_SUPPRESSION, settings_.noiseSuppression) != 0)
    RORA_LOG("Error:%s", "Fail to enable noise suppression");
}

// Locks are taken in the order deviceLock_, engineLock_; another order elsewhere could deadlock.
// An unchanged value returns early without touching the processing.
void AudioDevice::setAgcLevel(int db) {
  // The settings are the device's, replaced and read under its lock (reinitialize, the engine set-up).
  rtc::CritScope cs(&deviceLock_);
  if (db == settings_.agcGain) return;
  // Stored even without a processing instance, in which case -1 is logged and
  // audioEngineInitialize applies the gain when it configures the engine.
  settings_.agcGain = db;
  rtc::CritScope e(&engineLock_);
  int r = apm_ ? voice_apm_set_agc_compression_gain(apm_, db) : -1;
  RORA_LOG("setAgcLevel level = %d, res = %d", db, r);
}

int AudioDevice::getAgcLevel() const {
  rtc::CritScope cs(&deviceLock_);
  return settings_.agcGain;
}

// Returns the gain aimed at, not the one in use: applySecondGainStage moves towards it by at most
// 0.1 dB per block. -1 means no processing; 0 also covers adaptive gain being off or no speech
// estimate yet.
float AudioDevice::getAgcAdaptiveGainDb() {
  rtc::CritScope e(&engineLock_);
  if (!apm_) return -1;
  // Second-generation gain: the adaptive digital gain that would bring the speech level to the
  // target, as far as it is on.
  if (!settings_.agc2Enabled || !settings_.agc2AdaptiveDigital || liveSpeechLevel_ <= -128) return 0;
  float speechDbfs = liveSpeechLevel_ - 127.0f;
  // With a target of 3 and a stored speech level of 97, speech is at -30 dB and the gain is -3 +
  // 30 = 27 dB. The limits of 0 to 30 dB match those of the gain stage.
  float gain = -static_cast<float>(settings_.agcTargetLevel) - speechDbfs;
  return std::max(0.0f, std::min(30.0f, gain));
}

// Returns false, with metrics not filled in, when there is no processing or the echo canceller is
// off.
bool AudioDevice::getEchoMetrics(VoiceApmEchoMetrics& metrics) {
  rtc::CritScope e(&engineLock_);
  if (!apm_ || !voice_apm_is_enabled(apm_, VOICE_APM_ECHO_CANCELLER)) return false;
  return voice_apm_echo_metrics(apm_, &metrics) == 0;
}

// Builds the analyzers that the settings ask for; the rest stay null and are skipped wherever they
// are used. One configuration serves both, with direction and path index changed between the two
// creations.
void AudioDevice::createSpectrumAnalyzers() {
  if (!settings_.playoutSpectrum && !settings_.recordSpectrum) return;
  SpectrumConfig c;
  c.sliceDurationMs = settings_.spectrumSliceDuration;
  c.multiplier = settings_.spectrumMultiplier;
  c.imageWidth = settings_.spectrumImageWidth;
  c.paths = settings_.spectrumPaths;
  c.folder = settings_.spectrumFolder;
  if (settings_.playoutSpectrum) {
    c.nextPathIndex = 0;
    c.direction = 1;
    playoutAnalyzer_ = SpectrumAnalyzer::create(c);
  }
  if (settings_.recordSpectrum) {
    // Both analyzers get the same path list. With playout on, recording starts behind the entries
    // reserved for it: a playoutSpectrumMax of 10 makes index 10 its first. Otherwise it starts at
    // 0.
    c.nextPathIndex = settings_.playoutSpectrum ? settings_.playoutSpectrumMax : 0;
    c.direction = 0;
    recordAnalyzer_ = SpectrumAnalyzer::create(c);
  }
}

void AudioDevice::startSpectrumAnalyzers() {
  if (playoutAnalyzer_) playoutAnalyzer_->start();
  if (recordAnalyzer_) recordAnalyzer_->start();
}

// Playout is copied before recording, so the caller can rely on that order in the calls; with
// neither analyzer the list isn't touched.
void AudioDevice::copySpectrumImages(std::list<SpectrumImage>& images) const {
  if (playoutAnalyzer_) playoutAnalyzer_->copyImages(images);
  if (recordAnalyzer_) recordAnalyzer_->copyImages(images);
}

}  // namespace rora
