#include "rora/webrtc/modules/video_coding/codecs/common/decoder_common.h"

#include <libyuv/convert.h>
#include <libyuv/planar_functions.h>

#include "rora/common/video_global_stats.h"

namespace webrtc {
namespace {

int32_t Hand(DecodedImageCallback* callback, const rtc::scoped_refptr<I420Buffer>& buffer,
             const EncodedImage& image) {
  VideoFrame frame(buffer, image._timeStamp, 0, kVideoRotation_0);
  if (image._frameType == kVideoFrameKey) frame.isKeyFrame = true;
  frame.ssrc = image.ssrc;
  return callback->Decoded(frame);
}

}  // namespace

int32_t DeliverI420(I420BufferPool& pool, DecodedImageCallback* callback, const EncodedImage& image,
                    const uint8_t* y, int stride_y, const uint8_t* u, int stride_u, const uint8_t* v,
                    int stride_v, int width, int height) {
  if (!callback || width <= 0 || height <= 0) return WEBRTC_VIDEO_CODEC_ERROR;
  rtc::scoped_refptr<I420Buffer> buffer = pool.CreateBuffer(width, height);
  libyuv::I420Copy(y, stride_y, u, stride_u, v, stride_v, buffer->MutableDataY(), buffer->StrideY(),
                   buffer->MutableDataU(), buffer->StrideU(), buffer->MutableDataV(), buffer->StrideV(),
                   width, height);
  Hand(callback, buffer, image);
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t DeliverNV12(I420BufferPool& pool, DecodedImageCallback* callback, const EncodedImage& image,
                    const uint8_t* y, int stride_y, const uint8_t* uv, int stride_uv, int width, int height,
                    bool vu_order) {
  if (!callback || width <= 0 || height <= 0) return WEBRTC_VIDEO_CODEC_ERROR;
  rtc::scoped_refptr<I420Buffer> buffer = pool.CreateBuffer(width, height);
  if (vu_order) {
    libyuv::NV21ToI420(y, stride_y, uv, stride_uv, buffer->MutableDataY(), buffer->StrideY(),
                       buffer->MutableDataU(), buffer->StrideU(), buffer->MutableDataV(), buffer->StrideV(),
                       width, height);
  } else {
    libyuv::NV12ToI420(y, stride_y, uv, stride_uv, buffer->MutableDataY(), buffer->StrideY(),
                       buffer->MutableDataU(), buffer->StrideU(), buffer->MutableDataV(), buffer->StrideV(),
                       width, height);
  }
  Hand(callback, buffer, image);
  return WEBRTC_VIDEO_CODEC_OK;
}

void NoteDecodeStart(int codec, int hardware, const EncodedImage& image, bool with_temporal) {
  using rora::VideoGlobalStats;
  VideoGlobalStats::decoderCodec = codec;
  VideoGlobalStats::hardwareDecoder = hardware;
  rtc::CritScope lock(&VideoGlobalStats::streamStatsLock);
  rora::VideoStreamStats& stats = VideoGlobalStats::streamStatsFor(image.ssrc);
  stats.codec = codec;
  stats.spatialLayer = image.targetSpatialIndex;
  if (with_temporal) stats.temporalLayer = image.targetTemporalIndex;
}

void NoteDecodeTime(int64_t decode_ms, uint32_t ssrc, bool per_stream) {
  using rora::VideoGlobalStats;
  VideoGlobalStats::decodeTime.add(decode_ms);
  if (!per_stream) return;
  rtc::CritScope lock(&VideoGlobalStats::streamStatsLock);
  VideoGlobalStats::streamStatsFor(ssrc).decodeTime.add(decode_ms);
}

}  // namespace webrtc
