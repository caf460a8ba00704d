// The only translation unit that sees the audio processing library.
#define VOICE_APM_BUILD 1
#include "platform/voice/apm/voice_apm.h"

// The library tells its options apart by the address of a static in an inline template
// (webrtc::Config::identifier<T>), so that header keeps default visibility and binds to the
// library's own copies; everything else in this file stays hidden.
#pragma GCC visibility push(default)
#include <webrtc/common.h>
#pragma GCC visibility pop
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <cstring>
#include <memory>
#include <new>

// The handle behind the C functions. Capture and render each have their own frame, so a render
// call does not overwrite the capture block.
struct VoiceApm {
  std::unique_ptr<webrtc::AudioProcessing> apm;
  VoiceApmOptions options;
  webrtc::AudioFrame frame;
  webrtc::AudioFrame render;
};

namespace {

// Accepts only 10 ms blocks of one or two channels: 48000 Hz needs spc 480, which is 960 samples
// in stereo. The size test keeps the copy in fill within the frame's fixed array.
bool validBlock(const VoiceApm* a, const int16_t* s, int spc, int rate, int ch) {
  return a && a->apm && s && ch >= 1 && ch <= 2 && rate > 0 && spc == rate / 100 &&
         static_cast<size_t>(spc * ch) <= webrtc::AudioFrame::kMaxDataSizeSamples;
}

// spc counts samples per channel, so spc * ch interleaved samples are copied. Callers must have
// passed validBlock first.
void fill(webrtc::AudioFrame& f, const int16_t* s, int spc, int rate, int ch) {
  f.samples_per_channel_ = static_cast<size_t>(spc);
  f.sample_rate_hz_ = rate;
  f.num_channels_ = ch;
  std::memcpy(f.data_, s, sizeof(int16_t) * spc * ch);
}

// The order instant, average, maximum, minimum is what callers of voice_apm_echo_metrics index by.
void copyStat(const webrtc::AudioProcessing::Statistic& s, int out[4]) {
  out[0] = s.instant;
  out[1] = s.average;
  out[2] = s.maximum;
  out[3] = s.minimum;
}

}  // namespace

extern "C" {

VoiceApm* voice_apm_create_with_options(const VoiceApmOptions* options) {
  if (!options) return nullptr;
  // These options have to be in place before Create, which reads them from config. Config owns the
  // objects passed to Set and frees them when it goes out of scope.
  webrtc::Config config;
  config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(options->extended_filter != 0));
  config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(options->delay_agnostic != 0));
  config.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(options->experimental_agc != 0));
  std::unique_ptr<webrtc::AudioProcessing> apm(webrtc::AudioProcessing::Create(config));
  if (!apm) return nullptr;
  VoiceApm* a = new (std::nothrow) VoiceApm();
  // The local unique_ptr still owns the library object here, so it is freed on this return.
  if (!a) return nullptr;
  a->apm = std::move(apm);
  a->options = *options;
  return a;
}

VoiceApm* voice_apm_create(int extended_filter, int delay_agnostic, int experimental_agc) {
  // Value-initialised, so a field not assigned below is zero.
  VoiceApmOptions options{};
  options.extended_filter = extended_filter;
  options.delay_agnostic = delay_agnostic;
  options.experimental_agc = experimental_agc;
  return voice_apm_create_with_options(&options);
}

// Gives back the options as passed at creation; voice_apm_enable and the setters do not change
// them.
int voice_apm_options(VoiceApm* a, VoiceApmOptions* out) {
  if (!a || !out) return -1;
  *out = a->options;
  return 0;
}

// Also frees the library object through its unique_ptr; a null handle is a no-op.
void voice_apm_destroy(VoiceApm* apm) { delete apm; }

// Processes the block in place. A rejected block gives -1, and otherwise the library's own code is
// returned.
int voice_apm_process_capture(VoiceApm* a, int16_t* s, int spc, int rate, int ch) {
  if (!validBlock(a, s, spc, rate, ch)) return -1;
  fill(a->frame, s, spc, rate, ch);
  int r = a->apm->ProcessStream(&a->frame);
  // Copied back only on success, so after an error the caller still has its unprocessed samples.
  if (r == 0) std::memcpy(s, a->frame.data_, sizeof(int16_t) * spc * ch);
  return r;
}

// Hands the library the far-end signal that echo cancellation compares the capture with. The
// library works on the copy in a->render, so the caller's samples stay unchanged.
int voice_apm_process_render(VoiceApm* a, const int16_t* s, int spc, int rate, int ch) {
  if (!validBlock(a, s, spc, rate, ch)) return -1;
  fill(a->render, s, spc, rate, ch);
  return a->apm->ProcessReverseStream(&a->render);
}

// The delay applies to the capture block that follows, so set it before voice_apm_process_capture.
int voice_apm_set_stream_delay_ms(VoiceApm* a, int d) { return a ? a->apm->set_stream_delay_ms(d) : -1; }

// Any nonzero enable switches the component on. The library's result is passed through, so a
// refusal reaches the caller; an unknown component gives -1.
int voice_apm_enable(VoiceApm* a, int component, int enable) {
  if (!a) return -1;
  bool on = enable != 0;
  switch (component) {
    case VOICE_APM_ECHO_CANCELLER: return a->apm->echo_cancellation()->Enable(on);
    case VOICE_APM_ECHO_MOBILE: return a->apm->echo_control_mobile()->Enable(on);
    case VOICE_APM_GAIN_CONTROL: return a->apm->gain_control()->Enable(on);
    case VOICE_APM_HIGH_PASS: return a->apm->high_pass_filter()->Enable(on);
    case VOICE_APM_LEVEL_ESTIMATOR: return a->apm->level_estimator()->Enable(on);
    case VOICE_APM_NOISE_SUPPRESSION: return a->apm->noise_suppression()->Enable(on);
    case VOICE_APM_VOICE_DETECTION: return a->apm->voice_detection()->Enable(on);
    default: return -1;
  }
}

// 0 stands for disabled, a null handle and an unknown component alike.
int voice_apm_is_enabled(VoiceApm* a, int component) {
  if (!a) return 0;
  switch (component) {
    case VOICE_APM_ECHO_CANCELLER: return a->apm->echo_cancellation()->is_enabled();
    case VOICE_APM_ECHO_MOBILE: return a->apm->echo_control_mobile()->is_enabled();
    case VOICE_APM_GAIN_CONTROL: return a->apm->gain_control()->is_enabled();
    case VOICE_APM_HIGH_PASS: return a->apm->high_pass_filter()->is_enabled();
    case VOICE_APM_LEVEL_ESTIMATOR: return a->apm->level_estimator()->is_enabled();
    case VOICE_APM_NOISE_SUPPRESSION: return a->apm->noise_suppression()->is_enabled();
    case VOICE_APM_VOICE_DETECTION: return a->apm->voice_detection()->is_enabled();
    default: return 0;
  }
}

int voice_apm_set_echo_suppression(VoiceApm* a, int level) {
  // Checked before the cast, so that only values the library's enum names (0 to 2) reach it.
  if (!a || level < 0 || level > 2) return -1;
  return a->apm->echo_cancellation()->set_suppression_level(
      static_cast<webrtc::EchoCancellation::SuppressionLevel>(level));
}
int voice_apm_echo_suppression(VoiceApm* a) { return a ? a->apm->echo_cancellation()->suppression_level() : -1; }
// Metrics must be switched on here before voice_apm_echo_metrics can succeed.
int voice_apm_enable_echo_metrics(VoiceApm* a, int e) { return a ? a->apm->echo_cancellation()->enable_metrics(e != 0) : -1; }
int voice_apm_enable_drift_compensation(VoiceApm* a, int e) {
  return a ? a->apm->echo_cancellation()->enable_drift_compensation(e != 0) : -1;
}
int voice_apm_echo_metrics(VoiceApm* a, VoiceApmEchoMetrics* out) {
  if (!a || !out) return -1;
  webrtc::EchoCancellation::Metrics m;
  int r = a->apm->echo_cancellation()->GetMetrics(&m);
  // On failure out is left untouched.
  if (r != 0) return r;
  copyStat(m.residual_echo_return_loss, out->residual_echo_return_loss);
  copyStat(m.echo_return_loss, out->echo_return_loss);
  copyStat(m.echo_return_loss_enhancement, out->echo_return_loss_enhancement);
  copyStat(m.a_nlp, out->a_nlp);
  return 0;
}
int voice_apm_set_noise_level(VoiceApm* a, int level) {
  // Noise suppression has four levels, 0 to 3, one more than echo suppression.
  if (!a || level < 0 || level > 3) return -1;
  return a->apm->noise_suppression()->set_level(static_cast<webrtc::NoiseSuppression::Level>(level));
}
int voice_apm_noise_level(VoiceApm* a) { return a ? a->apm->noise_suppression()->level() : -1; }

int voice_apm_set_voice_likelihood(VoiceApm* a, int l) {
  if (!a || l < 0 || l > 3) return -1;
  return a->apm->voice_detection()->set_likelihood(static_cast<webrtc::VoiceDetection::Likelihood>(l));
}
int voice_apm_voice_likelihood(VoiceApm* a) { return a ? a->apm->voice_detection()->likelihood() : -1; }

int voice_apm_set_agc_mode(VoiceApm* a, int mode) {
  if (!a || mode < 0 || mode > 2) return -1;
  return a->apm->gain_control()->set_mode(static_cast<webrtc::GainControl::Mode>(mode));
}
int voice_apm_agc_mode(VoiceApm* a) { return a ? a->apm->gain_control()->mode() : -1; }
// The limits get no range test here; the library's result tells whether it took them.
int voice_apm_set_agc_analog_limits(VoiceApm* a, int mn, int mx) {
  return a ? a->apm->gain_control()->set_analog_level_limits(mn, mx) : -1;
}
// The library takes the distance below full scale as a positive number, so 3 means -3 dBFS.
int voice_apm_set_agc_target_dbfs(VoiceApm* a, int d) { return a ? a->apm->gain_control()->set_target_level_dbfs(d) : -1; }
int voice_apm_agc_target_dbfs(VoiceApm* a) { return a ? a->apm->gain_control()->target_level_dbfs() : -1; }
int voice_apm_set_agc_compression_gain(VoiceApm* a, int d) {
  return a ? a->apm->gain_control()->set_compression_gain_db(d) : -1;
}
int voice_apm_agc_compression_gain(VoiceApm* a) { return a ? a->apm->gain_control()->compression_gain_db() : -1; }
// In analog gain mode, pass the current microphone level before each capture block and read the
// suggested new one with voice_apm_stream_analog_level after it.
int voice_apm_set_stream_analog_level(VoiceApm* a, int l) { return a ? a->apm->gain_control()->set_stream_analog_level(l) : -1; }
int voice_apm_stream_analog_level(VoiceApm* a) { return a ? a->apm->gain_control()->stream_analog_level() : -1; }

// The library reports the level as negated dBFS, from 0 for full scale to 127 for silence, so a
// null handle reads as silence.
int voice_apm_level_rms(VoiceApm* a) { return a ? a->apm->level_estimator()->RMS() : 127; }

// The rate is the one the library processes at internally, which can differ from that of the
// blocks passed in.
int voice_apm_processing_format(VoiceApm* a, int* rate, int* channels) {
  if (!a || !rate || !channels) return -1;
  *rate = a->apm->proc_sample_rate_hz();
  *channels = static_cast<int>(a->apm->num_input_channels());
  return 0;
}

}  // extern "C"
