/*
 * Checks H.265 images and passes them to an FFmpeg core, which decodes them and gets the callback
 * and the buffer pool to deliver with. InitDecode opens the core and Decode refuses images until
 * that has succeeded and a callback is registered. A core that cannot be opened also raises the
 * process-wide hevcDecoderUnavailable flag, which nothing here lowers again. Release closes the
 * core but keeps the callback and the settings, which Reset uses to open it anew.
 */
#include "rora/webrtc/modules/video_coding/codecs/h265/h265_decoder_impl.h"

#include <cstdio>

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "rora/common/hevc_switch.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/codecs/common/decoder_common.h"

namespace webrtc {

H265Decoder* H265Decoder::Create() {
  if (rora::VideoGlobalStats::hevcDecoderMode == 1) {
    rora::VideoGlobalStats::hevcDecoderUnavailable = 1;
    rora::hevcDisabled.exchange(1);  // H.265 decoding stays off for the rest of the process
    return nullptr;
  }
  return new H265DecoderImpl();
}

H265DecoderImpl::H265DecoderImpl() = default;

H265DecoderImpl::~H265DecoderImpl() { Release(); }

int32_t H265DecoderImpl::InitDecode(const VideoCodec* codec_settings, int32_t /*number_of_cores*/) {
  if (!codec_settings) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  // Copied because Reset hands in codecSettings_ itself; the member is replaced only after the
  // core has opened.
  const VideoCodec settings = *codec_settings;
  if (Release() < 0) {
    rora::VideoGlobalStats::hevcDecoderUnavailable = 1;
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  int open_error = 0;
  // Each failing case returns before initialized_ is set, so a later Decode answers with the
  // uninitialized code.
  switch (core_.open("hevc", &open_error)) {
    case FFmpegDecoderCore::OpenResult::kOk:
      break;
    case FFmpegDecoderCore::OpenResult::kNoDecoder:
      printf("Err - %s\n", "Codec not found, hevc");
      rora::VideoGlobalStats::hevcDecoderUnavailable = 1;
      return WEBRTC_VIDEO_CODEC_ERROR;
    case FFmpegDecoderCore::OpenResult::kNoContext:
      printf("Err - %s\n", "Could not allocate video codec context, hevc");
      rora::VideoGlobalStats::hevcDecoderUnavailable = 1;
      return WEBRTC_VIDEO_CODEC_ERROR;
    case FFmpegDecoderCore::OpenResult::kOpenFailed:
      printf("Err - Could not open codec errCode = %d, hevc\n", open_error);
      rora::VideoGlobalStats::hevcDecoderUnavailable = 1;
      return WEBRTC_VIDEO_CODEC_ERROR;
  }
  codecSettings_ = settings;
  initialized_ = true;
  hardware_ = false;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t H265DecoderImpl::Decode(const EncodedImage& input_image, bool /*missing_frames*/,
                                const RTPFragmentationHeader* /*fragmentation*/,
                                const CodecSpecificInfo* codec_specific_info, int64_t /*render_time_ms*/) {
  NoteDecodeStart(kStatsCodecH265, hardware_ ? 1 : 0, input_image, false);
  if (!initialized_) {
    LOG(LS_ERROR) << "H265DecoderImpl::Decode, decoder is not initialized";
    return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  }
  if (!callback_) {
    LOG(LS_ERROR) << "H265DecoderImpl::Decode, decode complete call back is not set";
    return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  }
  // To FFmpeg an empty packet means the end of the stream, so an image without bytes is stopped
  // here.
  if (!input_image._buffer || input_image._length == 0) {
    LOG(LS_ERROR) << "H265DecoderImpl::Decode, null buffer";
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  }
  if (!codec_specific_info) {
    LOG(LS_ERROR) << "H265DecoderImpl::Decode, no codec info";
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  if (codec_specific_info->codecType != kVideoCodecH265) {
    LOG(LS_ERROR) << "H265DecoderImpl::Decode, non h265 codec " << codec_specific_info->codecType;
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  // Starts at zero so that the time noted below is defined even if the core leaves it unset.
  int64_t decode_ms = 0;
  int32_t result = core_.decode(input_image, callback_, bufferPool_, &decode_ms);
  // The meeting form's failures are logged by the core.
  const bool meeting = FFmpegDecoderCore::meetingForm();
  NoteDecodeTime(decode_ms, input_image.ssrc, !meeting);
  uint64_t unlogged = 0;
  // The limiter's note() stands last in the condition, so only failures outside the meeting form
  // reach it. Placed earlier, it would also be asked about good frames and would use up its
  // logging turn.
  if (result == WEBRTC_VIDEO_CODEC_ERROR && !meeting && failedLog_.note(rtc::TimeMillis(), unlogged))
    LOG(LS_ERROR) << "H265DecoderImpl::Decode, decoding failed" << rora::RefusalLog::unloggedSuffix(unlogged);
  return result;
}

int32_t H265DecoderImpl::RegisterDecodeCompleteCallback(DecodedImageCallback* callback) {
  callback_ = callback;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t H265DecoderImpl::Release() {
  core_.close();
  initialized_ = false;
  hardware_ = false;
  bufferPool_.Release();
  return WEBRTC_VIDEO_CODEC_OK;
}

// InitDecode releases first, so a failed Reset leaves the decoder uninitialized. Another Reset is
// then refused, and the caller must go through InitDecode.
int32_t H265DecoderImpl::Reset() {
  if (!initialized_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  return InitDecode(&codecSettings_, 1);
}

}  // namespace webrtc
