// Audio payload sender: one RTP packet per encoded audio frame, with the marker bit on the first
// packet of a talk spurt, the rapid-sync time on speech packets and the audio level rewritten
// in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/media/frame_type.h"
#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/rtp_rtcp_defines.h"
#include "platform/rtp/rtp_video_header.h"

namespace webrtc {

class RTPFragmentationHeader;
class RTPSender;

class RTPSenderAudio {
 public:
  RTPSenderAudio(const Clock* clock, RTPSender* rtp_sender, RtpAudioFeedback* audio_feedback);

  int32_t RegisterAudioPayload(const char payload_name[kRtpPayloadNameSize], int8_t payload_type,
                               uint32_t frequency, size_t channels, uint32_t rate,
                               Payload** payload);
  int32_t SendAudio(FrameType frame_type, int8_t payload_type, uint32_t capture_timestamp,
                    const uint8_t* payload_data, size_t payload_size,
                    const RTPFragmentationHeader* fragmentation);

  int32_t SetAudioPacketSize(uint16_t packet_size_samples);
  // Level of the next frames in -dBov (0..127).
  int32_t SetAudioLevel(uint8_t level_dbov);
  int32_t SetRED(int8_t payload_type);
  int32_t RED(int8_t* payload_type) const;

 private:
  const Clock* const clock_;
  RTPSender* const rtp_sender_;
  RtpAudioFeedback* const audio_feedback_;
  mutable rtc::CriticalSection crit_;
  uint16_t packet_size_samples_ = 160;
  uint8_t audio_level_dbov_ = 0;
  int8_t red_payload_type_ = -1;
  int8_t cng_nb_payload_type_ = -1;
  int8_t cng_wb_payload_type_ = -1;
  int8_t cng_swb_payload_type_ = -1;
  int8_t cng_fb_payload_type_ = -1;
  int8_t dtmf_payload_type_ = -1;
  int8_t last_payload_type_ = -1;
  bool in_talk_spurt_ = false;
};

}  // namespace webrtc
