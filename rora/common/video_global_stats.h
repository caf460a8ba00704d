// Engine-wide video statistics written by the encoders and decoders and read by the statistics
// reports. Every value is an atomic or a locked sample counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "platform/rtc/critical_section.h"

namespace rora {

// Samples of one kind (times in ms or us): the average and maximum of the samples since the
// window began, refreshed at most every period; the window restarts every `window` ms.
class VideoTimeStat {
 public:
  explicit VideoTimeStat(int window_ms = 1000, int period_ms = 500);
  void add(int64_t sample);
  // Figures of the last refresh (0 before the first).
  int64_t average() const;
  int64_t maximum() const;
  // Samples added since construction or reset.
  int64_t sampleCount() const;  // Test seam: tests see the peer's frames reach the figures
  void reset();

 private:
  const int window_ms_;
  const int period_ms_;
  mutable rtc::CriticalSection lock_;
  int64_t window_start_ms_ = -1;
  int64_t sum_ = 0;
  int64_t count_ = 0;
  int64_t window_max_ = 0;
  int64_t average_ = 0;
  int64_t maximum_ = 0;
  int64_t total_count_ = 0;
};

struct VideoStreamStats {
  std::atomic<int> codec{0};
  std::atomic<int> spatialLayer{0};
  std::atomic<int> temporalLayer{0};
  VideoTimeStat decodeTime;
  std::atomic<int> hardwareEncoder{-1};
  std::atomic<int> decodeQueueSize{0};  // frames ready for the stream's decoder (group calls)
  // Back to the values of a new record. Caller holds streamStatsLock.
  void reset();
};

constexpr int kVideoStatsMaxStreams = 4;

struct VideoGlobalStats {
  // Whole-frame encode times (ms): camera encoders and frame-dropper (screen) encoders.
  static VideoTimeStat encodeTime;
  static VideoTimeStat screenEncodeTime;
  // Per simulcast stream encode times (us).
  static VideoTimeStat layerEncodeTime[kVideoStatsMaxStreams];
  static VideoTimeStat screenLayerEncodeTime[kVideoStatsMaxStreams];
  // Decode times (ms).
  static VideoTimeStat decodeTime;

  static std::atomic<int> hardwareEncoder;        // -1 until an encoder runs, 0 software
  static std::atomic<int> screenHardwareEncoder;  // the same for frame-dropper encoders
  static std::atomic<int> decodeQueueSize;        // frames ready for the one-to-one decoder
  static std::atomic<int> encoderLevel;           // x264 preset level of the last initialisation
  static std::atomic<int> decoderCodec;           // 2 H.264, 10 H.265, 11 layered H.264
  static std::atomic<int> hardwareDecoder;        // -1, then 0 or 1 for the last decoder used
  // Above 0: no H.265 decoder could be created or opened, or H.265 decoding was turned off.
  static std::atomic<int> hevcDecoderUnavailable;
  static std::atomic<int> hevcDecoderMode;    // 1: no H.265 decoder is created
  static std::atomic<int> h264DecoderChoice;  // 1: FFmpeg instead of OpenH264 for H.264
  // Switches the one-to-one peer copies from its configuration for the platform decoders.
  static std::atomic<int> h264HwTimestampFix;
  static std::atomic<int> socHwVideoDecoder;
  // The group and meeting peers' layered-decoder mode ("svcDecMod") and NAL header size (the
  // NAL-header switch is on when it is not 0).
  static std::atomic<int> svcDecoderMode;
  static std::atomic<int> nalHeaderSize;

  // Per-stream records by SSRC; access them only under streamStatsLock.
  static rtc::CriticalSection streamStatsLock;
  static std::map<uint32_t, VideoStreamStats> streamStats;
  // The record of `ssrc`, created on first access. Caller holds streamStatsLock.
  static VideoStreamStats& streamStatsFor(uint32_t ssrc);

  // Back to the start values (the engine's statistics reset); the two mode values stay.
  static void reset();
};

}  // namespace rora
