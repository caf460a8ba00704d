// What every decoder adapter shares: delivery of decoded pictures as pooled I420 frames and the
// engine-wide decoder statistics.
#pragma once

#include <cstdint>

#include "platform/media/i420_buffer_pool.h"
#include "platform/media/video_decoder.h"

namespace webrtc {

// Codec numbers the decoders store in the statistics.
constexpr int kStatsCodecH264 = 2;
constexpr int kStatsCodecH265 = 10;
constexpr int kStatsCodecH264Svc = 11;

// Copies a planar 4:2:0 picture into a pooled buffer and hands it to `callback` with the image's
// RTP time stamp, key-frame flag and SSRC. Returns 0 once the picture is handed over, whatever the
// callback answers; -1 without a callback or a size.
int32_t DeliverI420(I420BufferPool& pool, DecodedImageCallback* callback, const EncodedImage& image,
                    const uint8_t* y, int stride_y, const uint8_t* u, int stride_u, const uint8_t* v,
                    int stride_v, int width, int height);
// The same for semi-planar 4:2:0 (NV12: U first; NV21: V first), converted to I420.
int32_t DeliverNV12(I420BufferPool& pool, DecodedImageCallback* callback, const EncodedImage& image,
                    const uint8_t* y, int stride_y, const uint8_t* uv, int stride_uv, int width, int height,
                    bool vu_order);

// Before decoding: the codec number, the hardware flag and the stream's codec and layers
// (the temporal layer only when `with_temporal`).
void NoteDecodeStart(int codec, int hardware, const EncodedImage& image, bool with_temporal);
// After decoding: the decode time, engine-wide and (when `per_stream`) for the image's stream.
void NoteDecodeTime(int64_t decode_ms, uint32_t ssrc, bool per_stream);

}  // namespace webrtc
