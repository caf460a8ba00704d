/*
 * Decodes H.264 with OpenH264 and also holds the factory that picks between this decoder and the
 * FFmpeg one. InitDecode creates a fresh OpenH264 decoder; Decode checks its input, decodes one
 * image without delay and delivers the picture if one is ready; Release destroys the decoder.
 * Reset goes through InitDecode again with the stored settings, so it starts with a new decoder as
 * well.
 */
#include "rora/webrtc/modules/video_coding/codecs/h264/h264_decoder_impl.h"

#include <cstring>

#include <wels/codec_api.h>

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/codecs/common/decoder_common.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/ffmpeg_h264_decoder.h"

namespace webrtc {

// The choice is read at creation: changing it later affects new decoders, not those already
// running. The caller owns the result.
H264Decoder* H264Decoder::Create() {
  if (rora::VideoGlobalStats::h264DecoderChoice == 1) return new FFmpegH264Decoder();
  return new H264DecoderImpl();
}

ISVCDecoder* CreateOpenH264Decoder() {
  ISVCDecoder* decoder = nullptr;
  if (WelsCreateDecoder(&decoder) != 0 || !decoder) return nullptr;
  SDecodingParam params;
  // Zeroing first gives the parameters not named below a defined value.
  std::memset(&params, 0, sizeof(params));
  params.pFileNameRestructed = nullptr;
  params.uiCpuLoad = 0;
  // 255 lies above the real layer ids, so decoding goes up to the highest layer in the stream.
  params.uiTargetDqLayer = 255;
  // With concealment off, damaged data shows up as an error state instead of a patched picture.
  params.eEcActiveIdc = ERROR_CON_DISABLE;
  params.bParseOnly = false;
  params.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_SVC;
  if (decoder->Initialize(&params) != 0) {
    // WelsCreateDecoder has succeeded by now, so the object has to be destroyed here or it would
    // leak.
    decoder->Uninitialize();
    WelsDestroyDecoder(decoder);
    return nullptr;
  }
  return decoder;
}

// Null is accepted, which lets Release run twice or before any InitDecode.
void DestroyOpenH264Decoder(ISVCDecoder* decoder) {
  if (!decoder) return;
  decoder->Uninitialize();
  WelsDestroyDecoder(decoder);
}

H264DecoderImpl::H264DecoderImpl() = default;

H264DecoderImpl::~H264DecoderImpl() { Release(); }

int32_t H264DecoderImpl::InitDecode(const VideoCodec* codec_settings, int32_t /*number_of_cores*/) {
  if (!codec_settings) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  const VideoCodec settings = *codec_settings;
  int32_t released = Release();
  if (released < 0) return released;
  if (!decoder_) {
    decoder_ = CreateOpenH264Decoder();
    if (!decoder_) return WEBRTC_VIDEO_CODEC_ERROR;
  }
  // Stored after the decoder exists, so a failed InitDecode keeps the earlier settings.
  codecSettings_ = settings;
  initialized_ = true;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t H264DecoderImpl::Decode(const EncodedImage& input_image, bool /*missing_frames*/,
                                const RTPFragmentationHeader* /*fragmentation*/,
                                const CodecSpecificInfo* codec_specific_info, int64_t /*render_time_ms*/) {
  // Comes before the checks, so images refused below are noted as started too.
  NoteDecodeStart(kStatsCodecH264, 0, input_image, true);
  if (!initialized_) {
    LOG(LS_ERROR) << "H264DecoderImpl::Decode, decoder is not initialized";
    return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  }
  if (!callback_) {
    LOG(LS_ERROR) << "H264DecoderImpl::Decode, decode complete call back is not set";
    return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  }
  if (!input_image._buffer || input_image._length == 0) {
    LOG(LS_ERROR) << "H264DecoderImpl::Decode, null buffer";
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  }
  if (!codec_specific_info) {
    LOG(LS_ERROR) << "H264DecoderImpl::Decode, no codec info";
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  if (codec_specific_info->codecType != kVideoCodecH264) {
    LOG(LS_ERROR) << "H264DecoderImpl::Decode, non h264 codec " << codec_specific_info->codecType;
    return WEBRTC_VIDEO_CODEC_ERROR;
  }

  // OpenH264 points these at its own picture memory; nothing is allocated or freed here.
  uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  SBufferInfo info;
  std::memset(&info, 0, sizeof(info));
  const int64_t start_ms = rtc::TimeMillis();
  DECODING_STATE state = decoder_->DecodeFrameNoDelay(input_image._buffer, static_cast<int>(input_image._length),
                                                      planes, &info);
  // Anything but dsErrorFree ends the call: no decode time is noted, and a picture that came out
  // with the error is not delivered.
  if (state != dsErrorFree) {
    uint64_t unlogged = 0;
    if (decodeFailureLog_.note(rtc::TimeMillis(), unlogged))
      LOG(LS_ERROR) << "H264DecoderImpl::Decode, decoding failed, state " << static_cast<int>(state)
                    << rora::RefusalLog::unloggedSuffix(unlogged);
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  // Taken before delivery, so the time the callback needs is not part of it.
  NoteDecodeTime(rtc::TimeMillis() - start_ms, input_image.ssrc, true);

  // An error-free call can end without a picture, for example when the data held only parameter
  // sets; that falls through to OK.
  if (info.iBufferStatus > 0 && planes[0] && planes[1] && planes[2]) {
    const SSysMEMBuffer& picture = info.UsrData.sSystemBuffer;
    // OpenH264 gives two strides, one for luma and one shared by both chroma planes, hence
    // iStride[1] twice.
    return DeliverI420(bufferPool_, callback_, input_image, planes[0], picture.iStride[0], planes[1],
                       picture.iStride[1], planes[2], picture.iStride[1], picture.iWidth, picture.iHeight);
  }
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t H264DecoderImpl::RegisterDecodeCompleteCallback(DecodedImageCallback* callback) {
  callback_ = callback;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t H264DecoderImpl::Release() {
  DestroyOpenH264Decoder(decoder_);
  decoder_ = nullptr;
  initialized_ = false;
  bufferPool_.Release();
  return WEBRTC_VIDEO_CODEC_OK;
}

// Replaces the whole decoder, so all reference pictures are gone and the stream has to resume with
// a key frame. InitDecode ignores the core count, so the 1 has no effect. The callback stays
// registered.
int32_t H264DecoderImpl::Reset() {
  if (!initialized_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  return InitDecode(&codecSettings_, 1);
}

}  // namespace webrtc
