/*
 * Passes encoded frames to a decoder and carries each render time across to the matching decoded
 * picture. Decode() stores the time under the frame's RTP time stamp, and Decoded() looks it up
 * when the decoder delivers. The callback's lock guards both that queue and the user callback
 * pointer.
 */
#include "platform/vcm/generic_decoder.h"

#include <iterator>

namespace webrtc {

void VCMDecodedFrameCallback::SetUserReceiveCallback(VCMReceiveCallback* receive_callback) {
  rtc::CritScope lock(&lock_);
  receive_callback_ = receive_callback;
}

VCMReceiveCallback* VCMDecodedFrameCallback::UserReceiveCallback() {
  rtc::CritScope lock(&lock_);
  return receive_callback_;
}

void VCMDecodedFrameCallback::Map(uint32_t timestamp, int64_t render_time_ms) {
  rtc::CritScope lock(&lock_);
  render_times_.emplace_back(timestamp, render_time_ms);
  while (render_times_.size() > kMaxMapped) render_times_.pop_front();
}

// The lock is held through FrameToRender, so SetUserReceiveCallback() on another thread waits
// until a running delivery ends. A picture without a stored match keeps the render time it came
// with.
int32_t VCMDecodedFrameCallback::Decoded(VideoFrame& decoded_image) {
  rtc::CritScope lock(&lock_);
  for (auto it = render_times_.begin(); it != render_times_.end(); ++it) {
    if (it->first != decoded_image.timestamp()) continue;
    decoded_image.set_render_time_ms(it->second);
    // Removes the match and everything queued before it, so entries of frames that gave no picture
    // do not pile up.
    render_times_.erase(render_times_.begin(), std::next(it));
    break;
  }
  if (!receive_callback_) return 0;
  return receive_callback_->FrameToRender(decoded_image);
}

VCMGenericDecoder::VCMGenericDecoder(VideoDecoder* decoder, bool is_external)
    : decoder_(decoder), is_external_(is_external) {}

VCMGenericDecoder::~VCMGenericDecoder() = default;

int32_t VCMGenericDecoder::InitDecode(const VideoCodec* settings, int32_t number_of_cores) {
  if (!decoder_) return WEBRTC_VIDEO_CODEC_ERROR;
  if (settings) codec_type_ = settings->codecType;
  return decoder_->InitDecode(settings, number_of_cores);
}

int32_t VCMGenericDecoder::Decode(const VCMEncodedFrame& frame, int64_t /*now_ms*/) {
  if (!decoder_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  // Stored before decoding because a decoder may deliver the picture from inside Decode().
  if (callback_) callback_->Map(frame.TimeStamp(), frame.RenderTimeMs());
  return decoder_->Decode(frame.EncodedImage(), frame.MissingFrame(), frame.FragmentationHeader(),
                          frame.CodecSpecific(), frame.RenderTimeMs());
}

int32_t VCMGenericDecoder::Release() { return decoder_ ? decoder_->Release() : 0; }

int32_t VCMGenericDecoder::Reset() { return decoder_ ? decoder_->Reset() : WEBRTC_VIDEO_CODEC_UNINITIALIZED; }

// Register before the first Decode(); without a callback no render times are stored.
int32_t VCMGenericDecoder::RegisterDecodeCompleteCallback(VCMDecodedFrameCallback* callback) {
  callback_ = callback;
  if (!decoder_) return WEBRTC_VIDEO_CODEC_ERROR;
  return decoder_->RegisterDecodeCompleteCallback(callback);
}

// Without a decoder the answer is true.
bool VCMGenericDecoder::PrefersLateDecoding() const { return !decoder_ || decoder_->PrefersLateDecoding(); }

int VCMGenericDecoder::decoderKind() const { return decoder_ ? decoder_->decoderKind() : kDecoderKindUnknown; }

}  // namespace webrtc
