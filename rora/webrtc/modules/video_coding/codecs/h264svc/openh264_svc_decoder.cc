/*
 * Joins the layers of one image into a single bitstream and decodes it with the OpenH264 decoder
 * kept for the targeted layer. InitDecode releases what is there and creates one decoder for each
 * possible target. Decode works only after InitDecode has succeeded and a callback is registered,
 * in either order, and it hands out the picture through that callback. The callback and the saved
 * settings outlive Release, so Reset can set the decoders up again without the caller's help.
 */
#include "rora/webrtc/modules/video_coding/codecs/h264svc/openh264_svc_decoder.h"

#include <cstdio>
#include <cstring>

#include <wels/codec_api.h>

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/codecs/common/decoder_common.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/h264_decoder_impl.h"

namespace webrtc {

SvcVideoDecoder* SvcVideoDecoder::Create() { return new OpenH264SvcDecoder(); }

OpenH264SvcDecoder::OpenH264SvcDecoder() = default;

OpenH264SvcDecoder::~OpenH264SvcDecoder() { Release(); }

int32_t OpenH264SvcDecoder::InitDecode(const VideoCodec* codec_settings, int32_t /*number_of_cores*/) {
  if (!codec_settings) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  // Reset passes a pointer to codecSettings_ itself. The local copy keeps the values apart from
  // the member, which is written only once every decoder exists.
  const VideoCodec settings = *codec_settings;
  int32_t released = Release();
  if (released != 0) return released;
  for (ISVCDecoder*& decoder : decoders_) {
    if (decoder) continue;
    decoder = CreateOpenH264Decoder();
    // The decoders made so far stay in decoders_ while initialized_ is false; the next Release
    // destroys them.
    if (!decoder) return WEBRTC_VIDEO_CODEC_ERROR;
  }
  codecSettings_ = settings;
  initialized_ = true;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t OpenH264SvcDecoder::Decode(const EncodedImage& input_image, bool /*missing_frames*/,
                                   const RTPFragmentationHeader* /*fragmentation*/,
                                   const CodecSpecificInfo* codec_specific_info, int64_t /*render_time_ms*/) {
  // The statistics are written before the checks, so a refused image updates them too.
  rora::VideoGlobalStats::decoderCodec = kStatsCodecH264Svc;
  {
    rtc::CritScope lock(&rora::VideoGlobalStats::streamStatsLock);
    rora::VideoStreamStats& stats = rora::VideoGlobalStats::streamStatsFor(input_image.ssrc);
    stats.codec = kStatsCodecH264Svc;
    stats.spatialLayer = input_image.targetSpatialIndex;
  }
  rora::VideoGlobalStats::hardwareDecoder = 0;

  if (!initialized_) {
    LOG(LS_ERROR) << "OpenH264SvcDecoder::Decode, decoder is not initialized";
    return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  }
  const int target = input_image.targetSpatialIndex;
  // The target is a zero-based index. With five decoders, target 4 passes (5 > 5 is false) and
  // target 5 is refused (6 > 5).
  if (target + 1 > kSvcDecoderCount) {
    LOG(LS_ERROR) << "OpenH264SvcDecoder::Decode, not enough decoder for this video layer";
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  if (!callback_) {
    LOG(LS_ERROR) << "OpenH264SvcDecoder::Decode, decode complete call back is not set";
    return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  }
  if (!input_image._buffer) {
    LOG(LS_ERROR) << "OpenH264SvcDecoder::Decode, null buffer";
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  }
  if (!codec_specific_info) {
    LOG(LS_ERROR) << "OpenH264SvcDecoder::Decode, no codec info";
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  if (codec_specific_info->codecType != kVideoCodecH264) {
    LOG(LS_ERROR) << "OpenH264SvcDecoder::Decode, non h264 svc codec " << codec_specific_info->codecType;
    return WEBRTC_VIDEO_CODEC_ERROR;
  }

  bitstream_.clear();
  // Layers must go in from the lowest up, since a higher one is predicted from those below. Empty
  // layers are skipped: lengths 900, 0 and 2000 with target 2 give 2900 bytes.
  for (int i = 0; i <= target; ++i) {
    const EncodedLayerBuffer& layer = input_image.layerBuffers[i];
    if (layer.data && layer.length > 0) bitstream_.insert(bitstream_.end(), layer.data, layer.data + layer.length);
  }
  if (bitstream_.empty()) {
    LOG(LS_ERROR) << "OpenH264SvcDecoder::Decode, no layer data";
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  }

  uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  SBufferInfo info;
  std::memset(&info, 0, sizeof(info));
  const int64_t start_ms = rtc::TimeMillis();
  DECODING_STATE state =
      decoders_[target]->DecodeFrameNoDelay(bitstream_.data(), static_cast<int>(bitstream_.size()), planes, &info);
  // Noted before the state is looked at, so failed decodes count in the timing as well.
  NoteDecodeTime(rtc::TimeMillis() - start_ms, input_image.ssrc, true);
  if (state != dsErrorFree) {
    uint64_t unlogged = 0;
    if (decodeFailureLog_.note(rtc::TimeMillis(), unlogged))
      printf("Err - %s%s\n", "decoded failed", rora::RefusalLog::unloggedSuffix(unlogged).c_str());
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  // No finished picture is not an error: the call succeeds without reaching the callback.
  if (info.iBufferStatus <= 0 || !planes[0] || !planes[1] || !planes[2]) return WEBRTC_VIDEO_CODEC_OK;
  const SSysMEMBuffer& picture = info.UsrData.sSystemBuffer;
  // OpenH264 reports one stride for luma and one shared by both chroma planes, hence iStride[1]
  // twice.
  return DeliverI420(bufferPool_, callback_, input_image, planes[0], picture.iStride[0], planes[1], picture.iStride[1],
                     planes[2], picture.iStride[1], picture.iWidth, picture.iHeight);
}

int32_t OpenH264SvcDecoder::RegisterDecodeCompleteCallback(DecodedImageCallback* callback) {
  callback_ = callback;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t OpenH264SvcDecoder::Release() {
  initialized_ = false;
  for (ISVCDecoder*& decoder : decoders_) {
    DestroyOpenH264Decoder(decoder);
    // Cleared so that a second Release, such as the destructor's after an explicit one, finds no
    // stale pointer.
    decoder = nullptr;
  }
  bufferPool_.Release();
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t OpenH264SvcDecoder::Reset() {
  if (!initialized_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  InitDecode(&codecSettings_, 1);
  return WEBRTC_VIDEO_CODEC_OK;
}

}  // namespace webrtc
