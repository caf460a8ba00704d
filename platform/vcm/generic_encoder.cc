#include "platform/vcm/generic_encoder.h"

#include "platform/media/codec_info.h"
#include "platform/rtp/rtp_video_header.h"

namespace webrtc {

void VCMEncodedFrameCallback::SetTransportCallback(VCMPacketizationCallback* transport) {
  rtc::CritScope lock(&lock_);
  transport_ = transport;
}

int32_t VCMEncodedFrameCallback::Encoded(const EncodedImage& encoded_image,
                                         const CodecSpecificInfo* codec_specific_info,
                                         const RTPFragmentationHeader* fragmentation) {
  rtc::CritScope lock(&lock_);
  if (!transport_) return 0;
  if (!codec_specific_info || codec_specific_info->codecType != kVideoCodecH264)
    return transport_->SendData(payload_type_, encoded_image, fragmentation, nullptr);
  // The H.264 encoders' packetization hint goes on to the packetizer: flags 7 select the relay's
  // pieces of the Annex B stream, the only form a partner of the old version reads (and the form
  // the receive path expects from it). Dropped here, the frames went out as NAL units.
  RTPVideoHeader header{};
  header.width = static_cast<uint16_t>(encoded_image._encodedWidth);
  header.height = static_cast<uint16_t>(encoded_image._encodedHeight);
  header.rotation = encoded_image.rotation_;
  header.codec = kRtpVideoH264;
  header.simulcastIdx = codec_specific_info->codecSpecific.H264.simulcastIdx;
  header.codecHeader.H264.packetizationMode = kH264NonInterleaved;
  header.codecHeader.H264.packetizationFlags = codec_specific_info->codecSpecific.H264.packetizationFlags;
  return transport_->SendData(payload_type_, encoded_image, fragmentation, &header);
}

VCMGenericEncoder::VCMGenericEncoder(VideoEncoder* encoder, VideoEncoderRateObserver* rate_observer,
                                     VCMEncodedFrameCallback* encoded_frame_callback, bool internal_source)
    : encoder_(encoder),
      rate_observer_(rate_observer),
      encoded_frame_callback_(encoded_frame_callback),
      internal_source_(internal_source) {}

VCMGenericEncoder::~VCMGenericEncoder() = default;

int32_t VCMGenericEncoder::InitEncode(const VideoCodec* settings, int32_t number_of_cores,
                                      size_t max_payload_size) {
  if (!encoder_) return WEBRTC_VIDEO_CODEC_ERROR;
  encoder_->RegisterEncodeCompleteCallback(encoded_frame_callback_);
  return encoder_->InitEncode(settings, number_of_cores, max_payload_size);
}

int32_t VCMGenericEncoder::Release() { return encoder_ ? encoder_->Release() : 0; }

int32_t VCMGenericEncoder::Encode(const VideoFrame& frame, const CodecSpecificInfo* codec_specific,
                                  const std::vector<FrameType>& frame_types) {
  if (!encoder_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  return encoder_->Encode(frame, codec_specific, &frame_types);
}

int32_t VCMGenericEncoder::SetPeriodicKeyFrames(bool enable) {
  return encoder_ ? encoder_->SetPeriodicKeyFrames(enable) : -1;
}

}  // namespace webrtc
