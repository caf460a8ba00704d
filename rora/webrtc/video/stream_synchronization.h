// Audio/video delay computation of lip sync: the relative delay of two streams from their
// sender reports and receive times, and the extra delays that bring them together step by step.
#pragma once

#include <cstdint>
#include <list>

namespace webrtc {

// One RTCP sender report: NTP time and the RTP time stamp it names.
struct RtcpMeasurement {
  uint32_t ntp_secs = 0;
  uint32_t ntp_frac = 0;
  uint32_t rtp_timestamp = 0;
};
typedef std::list<RtcpMeasurement> RtcpList;  // newest first, at most two

// Adds a sender report to the front unless it is the one already there or older; keeps two.
// `new_rtcp_sr` tells whether it was added.
bool UpdateRtcpList(uint32_t ntp_secs, uint32_t ntp_frac, uint32_t rtp_timestamp, RtcpList* rtcp_list,
                    bool* new_rtcp_sr);
// The sender's NTP time in ms of an RTP time stamp, from two sender reports.
bool RtpToNtpMs(int64_t rtp_timestamp, const RtcpList& rtcp, int64_t* rtp_timestamp_in_ms);

class StreamSynchronization {
 public:
  struct Measurements {
    RtcpList rtcp;
    int64_t latest_receive_time_ms = 0;
    uint32_t latest_timestamp = 0;
  };
  static constexpr int kMaxRelativeDelayMs = 2000;
  static constexpr int kFilterThresholdMs = 30;
  static constexpr int kMaxChangeMs = 500;
  static constexpr int kMaxDelayAboveBaseMs = 2000;

  StreamSynchronization(uint32_t video_primary_ssrc, int audio_channel_id);

  // Video minus audio transport delay; false without two reports per stream, for an unknown
  // capture time, or beyond +-2000 ms.
  static bool ComputeRelativeDelay(const Measurements& audio_measurement, const Measurements& video_measurement,
                                   int* relative_delay_ms);
  // New total targets (true), or false when nothing has to change.
  bool ComputeDelays(int relative_delay_ms, int current_audio_delay_ms, int* total_audio_delay_target_ms,
                     int* total_video_delay_target_ms);
  void SetTargetBufferingDelay(int target_delay_ms);

  struct ChannelDelay {
    int extra_video_delay_ms = 0;
    int last_video_delay_ms = 0;
    int extra_audio_delay_ms = 0;
    int last_audio_delay_ms = 0;
    int network_delay = 120;
  };
  const ChannelDelay& channelDelay() const { return channel_delay_; }  // Read by tests: the extras move with the base target

 private:
  ChannelDelay channel_delay_;
  const uint32_t video_primary_ssrc_;
  const int audio_channel_id_;
  int base_target_delay_ms_ = 0;
  int avg_diff_ms_ = 0;
};

}  // namespace webrtc
