// The decoder interface every decoder adapter implements, and its output callback.
#pragma once

#include <cstdint>

#include "platform/media/codec_info.h"
#include "platform/media/encoded_image.h"
#include "platform/media/rtp_fragmentation_header.h"
#include "platform/media/video_codec.h"
#include "platform/media/video_error_codes.h"
#include "platform/media/video_frame.h"

namespace webrtc {

class DecodedImageCallback {
 public:
  virtual ~DecodedImageCallback() = default;
  // The frame comes by non-const reference, so the receiver can change it in place.
  virtual int32_t Decoded(VideoFrame& decoded_image) = 0;
};

// Kinds a decoder reports through decoderKind().
enum DecoderKind {
  // Lies outside the concrete kinds, which start at 0, so a decoder that does not override
  // decoderKind() is not taken for OpenH264.
  kDecoderKindUnknown = -1,
  kDecoderKindOpenH264 = 0,
  kDecoderKindFFmpegH264 = 1,
  kDecoderKindFFmpegH265 = 2,
};

// An adapter has to implement the five pure methods; the last two have defaults it may keep.
class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;

  virtual int32_t InitDecode(const VideoCodec* codec_settings, int32_t number_of_cores) = 0;
  // Default arguments follow the type the call is made through, so an override should repeat the
  // same values.
  virtual int32_t Decode(const EncodedImage& input_image, bool missing_frames,
                         const RTPFragmentationHeader* fragmentation,
                         const CodecSpecificInfo* codec_specific_info = nullptr,
                         int64_t render_time_ms = -1) = 0;
  virtual int32_t RegisterDecodeCompleteCallback(DecodedImageCallback* callback) = 0;
  virtual int32_t Release() = 0;
  virtual int32_t Reset() = 0;
  // Adapters that do not override this answer true.
  virtual bool PrefersLateDecoding() const { return true; }
  virtual int decoderKind() const { return kDecoderKindUnknown; }
};

}  // namespace webrtc
