/*
 * Keeps process-wide video figures in static atomics, timing windows and a map of per-stream
 * records. A timing window collects samples in add() and publishes average and maximum separately,
 * so readers see the last published pair and not the running sums. The atomics and windows can be
 * used directly, but the map needs streamStatsLock held by the caller.
 */
#include "rora/common/video_global_stats.h"

#include <algorithm>

#include "platform/rtc/time_utils.h"

namespace rora {

VideoTimeStat::VideoTimeStat(int window_ms, int period_ms) : window_ms_(window_ms), period_ms_(period_ms) {}

void VideoTimeStat::add(int64_t sample) {
  const int64_t now = rtc::TimeMillis();
  rtc::CritScope lock(&lock_);
  ++total_count_;
  if (window_start_ms_ < 0) window_start_ms_ = now;
  sum_ += sample;
  ++count_;
  window_max_ = count_ == 1 ? sample : std::max(window_max_, sample);
  const int64_t elapsed = now - window_start_ms_;
  // The first sample publishes at once; later, each sample at least period_ms_ into the window
  // does. With the defaults, samples 10, 20 and 60 at 0, 400 and 600 ms publish average 10,
  // nothing new, then average 30 and maximum 60.
  if (total_count_ == 1 || elapsed >= period_ms_) {
    average_ = sum_ / count_;
    maximum_ = window_max_;
  }
  // Runs after publishing so that the closing sample still counts; the published figures outlive
  // the restart.
  if (elapsed >= window_ms_) {
    window_start_ms_ = now;
    sum_ = 0;
    count_ = 0;
    window_max_ = 0;
  }
}

int64_t VideoTimeStat::average() const {
  rtc::CritScope lock(&lock_);
  return average_;
}

int64_t VideoTimeStat::maximum() const {
  rtc::CritScope lock(&lock_);
  return maximum_;
}

int64_t VideoTimeStat::sampleCount() const {
  rtc::CritScope lock(&lock_);
  return total_count_;
}

void VideoTimeStat::reset() {
  rtc::CritScope lock(&lock_);
  // A negative start makes the next add() open a new window at its own time.
  window_start_ms_ = -1;
  sum_ = count_ = window_max_ = average_ = maximum_ = total_count_ = 0;
}

VideoTimeStat VideoGlobalStats::encodeTime;
VideoTimeStat VideoGlobalStats::screenEncodeTime;
VideoTimeStat VideoGlobalStats::layerEncodeTime[kVideoStatsMaxStreams];
VideoTimeStat VideoGlobalStats::screenLayerEncodeTime[kVideoStatsMaxStreams];
VideoTimeStat VideoGlobalStats::decodeTime;
std::atomic<int> VideoGlobalStats::hardwareEncoder{-1};
std::atomic<int> VideoGlobalStats::screenHardwareEncoder{-1};
std::atomic<int> VideoGlobalStats::encoderLevel{-1};
std::atomic<int> VideoGlobalStats::decoderCodec{0};
std::atomic<int> VideoGlobalStats::decodeQueueSize{0};
std::atomic<int> VideoGlobalStats::hardwareDecoder{-1};
std::atomic<int> VideoGlobalStats::hevcDecoderUnavailable{0};
std::atomic<int> VideoGlobalStats::hevcDecoderMode{0};
std::atomic<int> VideoGlobalStats::h264DecoderChoice{0};
std::atomic<int> VideoGlobalStats::h264HwTimestampFix{0};
std::atomic<int> VideoGlobalStats::socHwVideoDecoder{0};
std::atomic<int> VideoGlobalStats::svcDecoderMode{1};
std::atomic<int> VideoGlobalStats::nalHeaderSize{0};
rtc::CriticalSection VideoGlobalStats::streamStatsLock;
std::map<uint32_t, VideoStreamStats> VideoGlobalStats::streamStats;

void VideoStreamStats::reset() {
  codec = 0;
  spatialLayer = 0;
  temporalLayer = 0;
  decodeTime.reset();
  hardwareEncoder = -1;
  decodeQueueSize = 0;
}

VideoStreamStats& VideoGlobalStats::streamStatsFor(uint32_t ssrc) {
  // The reference stays valid while other records are added, but reset() destroys it, so don't
  // keep it after releasing the lock.
  return streamStats[ssrc];  // default-constructs the record in place on first access
}

void VideoGlobalStats::reset() {
  encodeTime.reset();
  screenEncodeTime.reset();
  for (auto& stat : layerEncodeTime) stat.reset();
  for (auto& stat : screenLayerEncodeTime) stat.reset();
  decodeTime.reset();
  hardwareEncoder = -1;
  screenHardwareEncoder = -1;
  encoderLevel = -1;
  decoderCodec = 0;
  decodeQueueSize = 0;
  hardwareDecoder = -1;
  hevcDecoderUnavailable = 0;
  // Needed only for the map. Configuration values such as hevcDecoderMode and h264DecoderChoice
  // are not touched.
  rtc::CritScope lock(&streamStatsLock);
  streamStats.clear();
}

}  // namespace rora
