// A received encoded frame as the receive side hands it to a decoder: an owned copy of the
// bitstream with its payload type and codec.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/codec_info.h"
#include "platform/media/encoded_image.h"
#include "platform/media/rtp_fragmentation_header.h"
#include "platform/media/video_codec.h"
#include "platform/rtp/rtp_video_header.h"

namespace webrtc {

class VCMEncodedFrame {
 public:
  VCMEncodedFrame();
  // Copies the image's bytes; layer buffers are not carried.
  VCMEncodedFrame(const EncodedImage& image, uint8_t payloadType, VideoCodecType codec);
  VCMEncodedFrame(const VCMEncodedFrame& other);
  VCMEncodedFrame& operator=(const VCMEncodedFrame& other);

  const webrtc::EncodedImage& EncodedImage() const { return image_; }
  uint8_t PayloadType() const { return payload_type_; }
  uint32_t EncodedWidth() const { return image_._encodedWidth; }
  uint32_t EncodedHeight() const { return image_._encodedHeight; }
  uint32_t TimeStamp() const { return image_._timeStamp; }
  webrtc::FrameType FrameType() const { return image_._frameType; }
  const uint8_t* Buffer() const { return image_._buffer; }
  size_t Length() const { return image_._length; }
  int64_t RenderTimeMs() const { return render_time_ms_; }
  void SetRenderTime(int64_t render_time_ms) { render_time_ms_ = render_time_ms; }
  // The sending stream; decoders copy it into their pictures.
  void SetSsrc(uint32_t ssrc) { image_.ssrc = ssrc; }
  bool MissingFrame() const { return missing_frame_; }
  void SetMissingFrame(bool missing) { missing_frame_ = missing; }
  const CodecSpecificInfo* CodecSpecific() const { return &codec_specific_info_; }
  bool Complete() const { return image_._completeFrame; }
  // Arrival time (ms) of the frame's newest packet, -1 when unknown, and whether that packet
  // was a retransmission.
  int64_t LatestPacketTimeMs() const { return latest_packet_time_ms_; }
  bool Retransmitted() const { return retransmitted_; }
  void SetLatestPacketTime(int64_t time_ms, bool retransmitted) {
    latest_packet_time_ms_ = time_ms;
    retransmitted_ = retransmitted;
  }

  // Layered decoding: one payload slot per spatial index. The frame announces its highest
  // spatial index; AddLayer copies a layer frame's payload into slot `spatial_index` and reports
  // the frame complete once the layers up to the announced index have been added.
  enum AddLayerResult { kLayerError = -1, kLayerPending = 0, kLayerComplete = 1 };
  void SetHighestSpatialIndex(int index) { highest_spatial_index_ = index; }
  AddLayerResult AddLayer(const VCMEncodedFrame& layer_frame, int spatial_index);
  const RTPFragmentationHeader* FragmentationHeader() const { return &fragmentation_; }

 private:
  void Bind();

  webrtc::EncodedImage image_;
  std::vector<uint8_t> data_;
  uint8_t payload_type_ = 0;
  VideoCodecType codec_ = kVideoCodecNone;
  int64_t render_time_ms_ = -1;
  bool missing_frame_ = false;
  CodecSpecificInfo codec_specific_info_;
  RTPFragmentationHeader fragmentation_;
  int64_t latest_packet_time_ms_ = -1;
  bool retransmitted_ = false;
  std::vector<uint8_t> layer_slots_[kMaxLayerBuffers];
  int highest_spatial_index_ = 0;
  int layer_count_ = 0;
};

}  // namespace webrtc
