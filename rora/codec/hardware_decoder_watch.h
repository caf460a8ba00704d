// Watches a hardware H.264 decoder and decides when it needs recovery: decode times above a
// threshold for longer than a maximum duration, or more than 100 frames handed to it while none
// has been decoded, make one recovery step. The first `resetLimit` steps reset the decoder; the
// next one falls back to the software decoder, after which the watch stays quiet.
#pragma once

#include <cstdint>
#include <mutex>

namespace rora {

class HardwareDecoderWatch {
 public:
  static constexpr int kStalledFrames = 100;
  struct Settings {
    // Test seam: the watch's thresholds (see WebRtcVideoCoding::setHardwareDecoderWatch).
    int64_t slowDecodeMs = 0;      // a decode above this is slow; 0 turns the watch off
    // Test seam: see slowDecodeMs.
    int64_t maxSlowDurationMs = 0;  // slow decodes for longer than this make a step
    // Test seam: see slowDecodeMs.
    int resetLimit = 3;             // resets before the fall-back
  };
  enum class Action { None, Reset, Fallback };

  void configure(const Settings& settings);
  bool enabled() const;
  // A frame handed to the decoder.
  Action onFrameReceived();
  // A frame decoded in `decodeMs`, at `nowMs`.
  Action onFrameDecoded(int64_t decodeMs, int64_t nowMs);
  int steps() const;
  // Test seam: whether the watch gave up on the hardware decoder.
  bool fellBack() const;

 private:
  Action stepLocked();

  mutable std::mutex mutex_;
  Settings settings_;
  int64_t received_ = 0;
  int64_t decoded_ = 0;
  int64_t slowSinceMs_ = -1;
  int steps_ = 0;
  bool fellBack_ = false;
};

}  // namespace rora
