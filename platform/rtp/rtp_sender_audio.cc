/*
 * Turns each encoded audio frame into one RTP packet and passes it to the RTP sender. Registration
 * records which payload types are comfort noise, and SendAudio uses them with the previous frame's
 * state to decide on the marker bit. The packet is built in a stack buffer in a fixed order:
 * header, payload, audio level, send. crit_ guards the payload types, level and talk spurt state,
 * and is released before any call into the RTP sender.
 */
#include "platform/rtp/rtp_sender_audio.h"

#include <strings.h>

#include <cstring>

#include "platform/rtc/logging.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_sender.h"

namespace webrtc {

RTPSenderAudio::RTPSenderAudio(const Clock* clock, RTPSender* rtp_sender,
                               RtpAudioFeedback* audio_feedback)
    : clock_(clock), rtp_sender_(rtp_sender), audio_feedback_(audio_feedback) {}

// On success the caller owns the new record in *payload. The name tests ignore case.
int32_t RTPSenderAudio::RegisterAudioPayload(const char payload_name[kRtpPayloadNameSize],
                                             int8_t payload_type, uint32_t frequency,
                                             size_t channels, uint32_t rate, Payload** payload) {
  {
    rtc::CritScope cs(&crit_);
    // The terminator test makes this an exact match, so a longer name that merely starts with "cn"
    // is not taken for comfort noise.
    if (strncasecmp(payload_name, "cn", 2) == 0 && payload_name[2] == '\0') {
      switch (frequency) {
        case 8000:
          cng_nb_payload_type_ = payload_type;
          break;
        case 16000:
          cng_wb_payload_type_ = payload_type;
          break;
        case 32000:
          cng_swb_payload_type_ = payload_type;
          break;
        case 48000:
          cng_fb_payload_type_ = payload_type;
          break;
        default:
          // Returns before the record is allocated, so a comfort noise clock rate outside these
          // four leaves *payload untouched and nothing to free.
          return -1;
      }
    } else if (strncasecmp(payload_name, "telephone-event", 15) == 0) {
      dtmf_payload_type_ = payload_type;
    }
  }
  Payload* record = new Payload();
  std::memset(record, 0, sizeof(*record));
  // Copies one byte less than the field holds; the last byte stays zero from the memset, so even a
  // name that is cut short is terminated.
  std::strncpy(record->name, payload_name, kRtpPayloadNameSize - 1);
  record->audio = true;
  record->typeSpecific.Audio.frequency = frequency;
  record->typeSpecific.Audio.channels = static_cast<uint32_t>(channels);
  record->typeSpecific.Audio.rate = rate;
  *payload = record;
  return 0;
}

int32_t RTPSenderAudio::SendAudio(FrameType frame_type, int8_t payload_type,
                                  uint32_t capture_timestamp, const uint8_t* payload_data,
                                  size_t payload_size,
                                  const RTPFragmentationHeader* /*fragmentation*/) {
  // An empty frame counts as sent, while missing data for another frame type is an error. Both
  // return before the talk spurt state changes.
  if (payload_size == 0 || !payload_data) {
    if (frame_type == kEmptyFrame) return 0;
    return -1;
  }
  bool marker;
  uint8_t level;
  {
    rtc::CritScope cs(&crit_);
    // Unregistered comfort noise types are -1, which no valid RTP payload type (0 to 127) equals.
    const bool cng = payload_type == cng_nb_payload_type_ || payload_type == cng_wb_payload_type_ ||
                     payload_type == cng_swb_payload_type_ || payload_type == cng_fb_payload_type_;
    // RFC 3551 section 4.1: the first packet of a talk spurt carries the marker.
    const bool speech = frame_type == kAudioFrameSpeech && !cng;
    // A change of payload type during speech also sets the marker. Speech, speech, comfort noise,
    // speech on one speech payload type gives markers 1, 0, 0, 1.
    marker = speech && (!in_talk_spurt_ || last_payload_type_ != payload_type);
    in_talk_spurt_ = speech;
    last_payload_type_ = payload_type;
    level = audio_level_dbov_;
  }
  const size_t max_payload = rtp_sender_->MaxDataPayloadLength();
  if (payload_size > max_payload) {
    LOG(LS_ERROR) << "Audio payload of " << payload_size << " bytes exceeds " << max_payload;
    return -1;
  }
  uint8_t packet[kIpPacketSize];
  RapidSyncTime ntp;
  const bool speech_frame = frame_type == kAudioFrameSpeech;
  if (speech_frame) clock_->CurrentNtp(ntp.seconds, ntp.fraction);
  const int32_t header_length = rtp_sender_->BuildHeader(
      packet, payload_type, marker, capture_timestamp, clock_->TimeInMilliseconds(), true, true,
      nullptr, speech_frame ? &ntp : nullptr);
  // The sign is tested first because a negative length cast to size_t would become huge and could
  // wrap in the sum.
  if (header_length <= 0 || static_cast<size_t>(header_length) + payload_size > sizeof(packet)) {
    return -1;
  }
  std::memcpy(packet + header_length, payload_data, payload_size);
  const size_t length = static_cast<size_t>(header_length) + payload_size;
  if (rtp_sender_->IsRtpHeaderExtensionRegistered(kRtpExtensionAudioLevel)) {
    ParsedRtpHeader header;
    // The level lives in a header extension, so the finished packet is parsed to locate it before
    // it is overwritten in place.
    if (rtp_sender_->ParseWithMap(packet, length, &header)) {
      rtp_sender_->UpdateAudioLevel(packet, length, header, speech_frame, level);
    }
  }
  return rtp_sender_->SendToNetwork(packet, payload_size, static_cast<size_t>(header_length), -1,
                                    kAllowRetransmission, RtpPacketSender::kHighPriority);
}

int32_t RTPSenderAudio::SetAudioPacketSize(uint16_t packet_size_samples) {
  rtc::CritScope cs(&crit_);
  packet_size_samples_ = packet_size_samples;
  return 0;
}

int32_t RTPSenderAudio::SetAudioLevel(uint8_t level_dbov) {
  // The audio level extension has seven bits for the level, hence the limit of 127.
  if (level_dbov > 127) return -1;
  rtc::CritScope cs(&crit_);
  audio_level_dbov_ = level_dbov;
  return 0;
}

int32_t RTPSenderAudio::SetRED(int8_t payload_type) {
  // -1 is accepted and means no RED; RED then returns -1 and leaves its output untouched.
  if (payload_type < -1) return -1;
  rtc::CritScope cs(&crit_);
  red_payload_type_ = payload_type;
  return 0;
}

int32_t RTPSenderAudio::RED(int8_t* payload_type) const {
  rtc::CritScope cs(&crit_);
  if (red_payload_type_ == -1) return -1;
  *payload_type = red_payload_type_;
  return 0;
}

}  // namespace webrtc
