// The video coding module as its users see it: the kit's send side and a receive side that
// serves any number of incoming streams, each receive operation addressed by the stream's SSRC
// (0: all receivers for settings, the first receiver for queries).
#pragma once

#include <cstdint>

#include "platform/rtc/module.h"
#include "platform/vcm/jitter_buffer.h"
#include "platform/vcm/video_coding_defines.h"

namespace webrtc {

enum VCMVideoProtection {
  kProtectionNone = 0,
  kProtectionNack = 1,
  kProtectionFEC = 2,
  kProtectionNackFEC = 3,
};

// Result codes of the coding module.
constexpr int32_t VCM_FRAME_NOT_READY = 3;
constexpr int32_t VCM_REQUEST_SLI = 2;
constexpr int32_t VCM_MISSING_CALLBACK = 1;
constexpr int32_t VCM_NO_RECEIVER = -3;
constexpr int32_t VCM_PARAMETER_ERROR = -4;
constexpr int32_t VCM_NO_CODEC_REGISTERED = -8;
constexpr int32_t VCM_ERROR_REQUEST_SLI = -12;
constexpr int32_t VCM_NOT_IMPLEMENTED = -20;

class VideoCodingModule : public Module {
 public:
  enum ReceiverRobustness { kNone = 0, kHardNack = 1, kSoftNack = 2, kReferenceSelection = 3 };

  ~VideoCodingModule() override = default;

  // Current target delay of the stream's receiver in ms; -3 without a receiver.
  virtual int32_t Delay(uint32_t ssrc) = 0;
  virtual int32_t SetMinimumPlayoutDelay(uint32_t min_playout_delay_ms, uint32_t ssrc) = 0;
};

// Every receive setting the module was given, handed to each receiver it creates.
struct ReceiverSettings {
  VCMReceiveCallback* receive_callback = nullptr;
  VCMReceiveStatisticsCallback* receive_stats_callback = nullptr;
  VCMDecoderTimingCallback* decoder_timing_callback = nullptr;
  VCMFrameTypeCallback* frame_type_callback = nullptr;
  VCMPacketRequestCallback* packet_request_callback = nullptr;
  VCMRenderBufferSizeCallback* render_buffer_size_callback = nullptr;
  uint32_t min_playout_delay_ms = 0;
  int32_t max_jitter_estimate_ms = 0;
  uint32_t render_delay_ms = 0;
  int32_t min_receiver_delay_ms = 0;
  // SetMinReceiverDelay was called; only then is it replayed (it also sets the minimum playout
  // delay, which it would otherwise reset to 0).
  bool min_receiver_delay_set = false;
  int64_t rtt_ms = 0;
  uint32_t max_nack_list_size = 0;
  int32_t max_packet_age_to_nack = 0;
  int32_t max_incomplete_time_ms = 0;
  VideoCodingModule::ReceiverRobustness robustness_mode = VideoCodingModule::kNone;
  VCMDecodeErrorMode robustness_error_mode = kNoErrors;
  VCMDecodeErrorMode decode_error_mode = kNoErrors;
};

}  // namespace webrtc
