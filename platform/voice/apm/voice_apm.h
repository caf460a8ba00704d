// C interface of the audio processing library (echo cancellation, noise suppression, gain
// control, high-pass filter, voice detection, level estimate). The library lives behind this
// interface in its own shared object, built with hidden visibility, because its own C++ symbols
// share names with the kit stand-ins; nothing but these functions leaves that object.
#pragma once

#include <stdint.h>

#if defined(VOICE_APM_BUILD)
#define VOICE_APM_API __attribute__((visibility("default")))
#else
#define VOICE_APM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VoiceApm VoiceApm;

enum VoiceApmComponent {
  VOICE_APM_ECHO_CANCELLER = 0,
  VOICE_APM_ECHO_MOBILE = 1,
  VOICE_APM_GAIN_CONTROL = 2,
  VOICE_APM_HIGH_PASS = 3,
  VOICE_APM_LEVEL_ESTIMATOR = 4,
  VOICE_APM_NOISE_SUPPRESSION = 5,
  VOICE_APM_VOICE_DETECTION = 6,
};

// Gain control modes: 0 adaptive analog, 1 adaptive digital, 2 fixed digital.
enum VoiceApmAgcMode { VOICE_APM_AGC_ADAPTIVE_ANALOG = 0, VOICE_APM_AGC_ADAPTIVE_DIGITAL = 1, VOICE_APM_AGC_FIXED_DIGITAL = 2 };

typedef struct VoiceApmEchoMetrics {
  // Instant, average, maximum and minimum of each figure, dB.
  int residual_echo_return_loss[4];
  int echo_return_loss[4];
  int echo_return_loss_enhancement[4];
  int a_nlp[4];
} VoiceApmEchoMetrics;

// The engine's option map, given at creation: extended filter and delay-agnostic echo
// cancellation and the library's experimental analog gain controller (options of the library),
// and the first- and second-generation gain controller options (kept with the processing, read
// back by voice_apm_options).
typedef struct VoiceApmOptions {
  int extended_filter;
  int delay_agnostic;
  int experimental_agc;
  int agc1_enabled;
  int agc1_adaptive_digital;
  int agc2_enabled;
  int agc2_adaptive_digital;
  int agc2_fixed_digital_gain_db;
} VoiceApmOptions;

// Null when the library cannot be set up.
VOICE_APM_API VoiceApm* voice_apm_create_with_options(const VoiceApmOptions* options);
// voice_apm_create_with_options with the three library options and no gain controller options.
VOICE_APM_API VoiceApm* voice_apm_create(int extended_filter, int delay_agnostic, int experimental_agc);
// The options the processing was created with; -1 without one.
VOICE_APM_API int voice_apm_options(VoiceApm* apm, VoiceApmOptions* out);
VOICE_APM_API void voice_apm_destroy(VoiceApm* apm);

// Capture side: processes one 10 ms block of interleaved 16-bit samples in place. 0 on success,
// the library's negative error otherwise.
VOICE_APM_API int voice_apm_process_capture(VoiceApm* apm, int16_t* samples, int samples_per_channel,
                                            int sample_rate, int channels);
// Render side: analyses one 10 ms far-end block (the echo reference).
VOICE_APM_API int voice_apm_process_render(VoiceApm* apm, const int16_t* samples, int samples_per_channel,
                                           int sample_rate, int channels);
VOICE_APM_API int voice_apm_set_stream_delay_ms(VoiceApm* apm, int delay_ms);

// Switches a component (VoiceApmComponent) on or off; 0 on success.
VOICE_APM_API int voice_apm_enable(VoiceApm* apm, int component, int enable);
VOICE_APM_API int voice_apm_is_enabled(VoiceApm* apm, int component);

// Echo canceller: suppression level 0 low, 1 moderate, 2 high; metrics; drift compensation.
VOICE_APM_API int voice_apm_set_echo_suppression(VoiceApm* apm, int level);
VOICE_APM_API int voice_apm_echo_suppression(VoiceApm* apm);
VOICE_APM_API int voice_apm_enable_echo_metrics(VoiceApm* apm, int enable);
VOICE_APM_API int voice_apm_enable_drift_compensation(VoiceApm* apm, int enable);
VOICE_APM_API int voice_apm_echo_metrics(VoiceApm* apm, VoiceApmEchoMetrics* out);

// Noise suppression level 0 low .. 3 very high.
VOICE_APM_API int voice_apm_set_noise_level(VoiceApm* apm, int level);
// Test seam: tests read the level back from the library.
VOICE_APM_API int voice_apm_noise_level(VoiceApm* apm);

// Voice detection likelihood 0 very low .. 3 high.
VOICE_APM_API int voice_apm_set_voice_likelihood(VoiceApm* apm, int likelihood);
VOICE_APM_API int voice_apm_voice_likelihood(VoiceApm* apm);

// Gain control.
VOICE_APM_API int voice_apm_set_agc_mode(VoiceApm* apm, int mode);
VOICE_APM_API int voice_apm_agc_mode(VoiceApm* apm);
VOICE_APM_API int voice_apm_set_agc_analog_limits(VoiceApm* apm, int minimum, int maximum);
VOICE_APM_API int voice_apm_set_agc_target_dbfs(VoiceApm* apm, int dbfs);
VOICE_APM_API int voice_apm_agc_target_dbfs(VoiceApm* apm);
VOICE_APM_API int voice_apm_set_agc_compression_gain(VoiceApm* apm, int db);
VOICE_APM_API int voice_apm_agc_compression_gain(VoiceApm* apm);
VOICE_APM_API int voice_apm_set_stream_analog_level(VoiceApm* apm, int level);
VOICE_APM_API int voice_apm_stream_analog_level(VoiceApm* apm);

// The library's level estimate: RMS of the processed blocks since the last call, dB below full
// scale (0..127).
VOICE_APM_API int voice_apm_level_rms(VoiceApm* apm);
// Test seam: the rate and channel count the capture side was last processed at (0 before a block),
// for the tests of the format the device hands the processing.
VOICE_APM_API int voice_apm_processing_format(VoiceApm* apm, int* rate, int* channels);

#ifdef __cplusplus
}
#endif
