// A video coding callback that does nothing: tests override the events they look at.
#pragma once

#include <cstdint>

#include "rora/codec/webrtc_video_coding.h"

namespace testing_support {

// Every override has an empty body, so a derived class defines just the events it checks and the
// rest are swallowed. Key-frame and resend requests therefore get no answer unless the derived
// class gives one.
class QuietCodingCallback : public rora::WebRtcVideoCoding::WebRtcVideoCodingCallback {
 public:
  void requestKeyFrame() override {}
  void resendPacketsOfLayers(const webrtc::LayerNackLists&, uint32_t) override {}
  void resendPackets(const uint16_t*, uint16_t) override {}
  void onDecodedFrame(webrtc::VideoFrame&) override {}
  void onEncodedImage(const webrtc::EncodedImage&) override {}
  void onDecodedFrameTotals(int64_t, int64_t) override {}
  void onProtectionRequest(const webrtc::FecProtectionParams*, const webrtc::FecProtectionParams*, uint32_t*,
                           uint32_t*, uint32_t*) override {}
  void onEncoderReset(int) override {}
  void onEncodeSizeNotSupported(int, int, int) override {}
  void onEncoderTypeChange(bool) override {}
  void onSyncStream(uint32_t) override {}
  void onDecoderReset(int, uint32_t) override {}
  void onDecoderChange(int) override {}
};

// A one-packet generic video frame's RTP header.
inline webrtc::WebRtcRTPHeader genericVideoHeader(uint32_t ssrc, uint16_t seq) {
  webrtc::WebRtcRTPHeader h{};
  webrtc::ClearRtpHeader(&h.header);
  h.header.ssrc = ssrc;
  h.header.sequenceNumber = seq;
  // At the 90 kHz video clock 3000 ticks are one frame at 30 a second, so seq 2 gives 6000. The
  // largest seq, 65535, gives 196605000, which still fits 32 bits.
  h.header.timestamp = seq * 3000u;
  h.header.payloadType = 100;
  // Marker bit and isFirstPacket are both set because one packet both opens and closes the frame.
  h.header.markerBit = true;
  h.frameType = webrtc::kVideoFrameDelta;
  h.type.Video.codec = webrtc::kRtpVideoGeneric;
  h.type.Video.isFirstPacket = true;
  return h;
}

}  // namespace testing_support
