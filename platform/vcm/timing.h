// The kit's receive timing: maps RTP time stamps to local time, keeps the target and current
// playout delay (jitter, decode time, render delay, minimum playout delay) and gives each frame
// its render time and the time a decoder may still wait for it.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"

namespace webrtc {

class VCMTiming {
 public:
  // The current delay never moves by more than this many ms per second of video.
  static constexpr int kDelayMaxChangeMsPerS = 100;

  explicit VCMTiming(const Clock* clock);
  VCMTiming(const VCMTiming&) = delete;
  VCMTiming& operator=(const VCMTiming&) = delete;

  void Reset();

  void set_render_delay(uint32_t render_delay_ms);
  void set_min_playout_delay(uint32_t min_playout_delay_ms);
  // Test seam: tests read the playout delay a receiver gives each layer's timing.
  uint32_t min_playout_delay() const;
  void SetJitterDelay(uint32_t required_delay_ms);

  // Moves the current delay towards the target, limited by the video time since the last call.
  void UpdateCurrentDelay(uint32_t frame_timestamp);
  // A frame was decoded later than planned: the current delay grows by the lateness.
  void UpdateCurrentDelay(int64_t render_time_ms, int64_t actual_decode_time_ms);
  // Records one decode time.
  void StopDecodeTimer(uint32_t time_stamp, int32_t decode_time_ms, int64_t now_ms, int64_t render_time_ms);
  // A frame's time stamp arrived (complete) at `now_ms`.
  void IncomingTimestamp(uint32_t time_stamp, int64_t now_ms);

  int64_t RenderTimeMs(uint32_t frame_timestamp, int64_t now_ms) const;
  // Render time minus now, the decode time and the render delay (negative when late).
  int32_t MaxWaitingTime(int64_t render_time_ms, int64_t now_ms) const;
  uint32_t TargetVideoDelay() const;
  uint32_t CurrentDelay() const;  // Test seam: tests follow the limited change of the delay
  bool GetTimings(int* decode_ms, int* max_decode_ms, int* current_delay_ms, int* target_delay_ms,
                  int* jitter_buffer_ms, int* min_playout_delay_ms, int* render_delay_ms) const;

 private:
  int RequiredDecodeTimeMs() const;
  uint32_t TargetDelayInternal() const;
  int64_t ExtrapolateLocalTime(uint32_t timestamp) const;

  rtc::CriticalSection crit_;
  const Clock* const clock_;
  uint32_t render_delay_ms_ = 10;
  uint32_t min_playout_delay_ms_ = 0;
  uint32_t jitter_delay_ms_ = 0;
  uint32_t current_delay_ms_ = 0;
  int last_decode_ms_ = 0;
  uint32_t prev_frame_timestamp_ = 0;
  std::deque<int> decode_times_;

  // Local time of RTP time stamp `base_ts_`: the earliest arrival seen, creeping up slowly so
  // that a lasting increase of the network delay is followed.
  bool extrapolator_init_ = false;
  int64_t base_unwrapped_ts_ = 0;
  uint32_t last_ts_ = 0;
  double offset_ms_ = 0.0;  // local ms at unwrapped time stamp 0
};

}  // namespace webrtc
