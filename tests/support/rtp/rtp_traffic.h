// What the RTP/RTCP module sends in a short call, recorded on a fake clock: video with every
// header extension, audio, padding-only packets and one compound of each RTCP type we send. For
// checks of our bytes by outside tools and for fuzz seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/rtp_fragmentation_header.h"

namespace testing_support {

using Packet = std::vector<uint8_t>;

struct RtpTraffic {
  std::vector<Packet> video;    // H.264: single NAL units and FU-A fragments, layer and time extensions
  std::vector<Packet> audio;    // Opus at 48 kHz with the audio level extension
  std::vector<Packet> padding;  // padding-only packets of the video stream
  std::vector<Packet> rtcp;     // SR, RR, SDES, BYE, NACK, layered NACK, PLI, FIR, REMB, transport feedback
};

struct RtpTrafficIds {
  uint32_t videoSsrc = 0x0A0B0C0D;
  uint32_t audioSsrc = 0x0A0B0C0E;
  uint32_t peerSsrc = 0x01020304;  // feedback and report blocks name this stream
  int8_t videoPayloadType = 100;
  int8_t audioPayloadType = 111;
  uint16_t firstVideoSequenceNumber = 1000;
};

// Extension ids: every extension under the id equal to its type.
RtpTraffic recordRtpTraffic(const RtpTrafficIds& ids = RtpTrafficIds());

// The fragmentation of an Annex B frame: one fragment per NAL unit (start codes excluded).
void fragmentAtStartCodes(const uint8_t* frame, size_t size, webrtc::RTPFragmentationHeader* fragmentation);

}  // namespace testing_support
