/*
 * Adapts FFmpegDecoderCore to the H.264 decoder interface. InitDecode opens the core and
 * RegisterDecodeCompleteCallback sets the receiver; Decode needs both, checks its input, lets the
 * core decode and deliver, and then records the statistics. Release closes the core and empties
 * the buffer pool, while Reset only flushes.
 */
#include "rora/webrtc/modules/video_coding/codecs/h264/ffmpeg_h264_decoder.h"

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/codecs/common/decoder_common.h"

namespace webrtc {

FFmpegH264Decoder::FFmpegH264Decoder() = default;

FFmpegH264Decoder::~FFmpegH264Decoder() { Release(); }

int32_t FFmpegH264Decoder::InitDecode(const VideoCodec* codec_settings, int32_t /*number_of_cores*/) {
  if (!codec_settings) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  const VideoCodec settings = *codec_settings;
  int32_t released = Release();
  if (released < 0) return released;
  // Release has already cleared initialized_, so after a failed open Decode keeps refusing images
  // until an InitDecode succeeds.
  if (core_.open("h264", nullptr) != FFmpegDecoderCore::OpenResult::kOk) return WEBRTC_VIDEO_CODEC_ERROR;
  codecSettings_ = settings;
  initialized_ = true;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t FFmpegH264Decoder::Decode(const EncodedImage& input_image, bool /*missing_frames*/,
                                  const RTPFragmentationHeader* /*fragmentation*/,
                                  const CodecSpecificInfo* codec_specific_info, int64_t /*render_time_ms*/) {
  if (!initialized_) {
    LOG(LS_ERROR) << "FFmpegH264Decoder::Decode, decoder is not initialized";
    return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  }
  if (!callback_) {
    LOG(LS_ERROR) << "FFmpegH264Decoder::Decode, decode complete call back is not set";
    return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  }
  if (!input_image._buffer || input_image._length == 0) {
    LOG(LS_ERROR) << "FFmpegH264Decoder::Decode, null buffer";
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  }
  if (!codec_specific_info) {
    LOG(LS_ERROR) << "FFmpegH264Decoder::Decode, no codec info";
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  if (codec_specific_info->codecType != kVideoCodecH264) {
    LOG(LS_ERROR) << "FFmpegH264Decoder::Decode, non h264 codec " << codec_specific_info->codecType;
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  // Comes after the checks, so a refused image does not enter the statistics.
  NoteDecodeStart(kStatsCodecH264, 0, input_image, true);

  int64_t decode_ms = 0;
  int32_t result = core_.decode(input_image, callback_, bufferPool_, &decode_ms);
  // Noted whatever the result, so the time of a failed decode counts too.
  NoteDecodeTime(decode_ms, input_image.ssrc, false);
  rora::VideoGlobalStats::decoderCodec = kStatsCodecH264;
  rora::VideoGlobalStats::hardwareDecoder = 0;
  // The meeting form's failures are logged by the core.
  uint64_t unlogged = 0;
  // A picture in a format that cannot be delivered returns another code and is logged by the core,
  // so it gets no second line here. The form is tested before the gate, which keeps the gate's
  // count to failures this decoder would log itself.
  if (result == WEBRTC_VIDEO_CODEC_ERROR && !FFmpegDecoderCore::meetingForm() &&
      failedLog_.note(rtc::TimeMillis(), unlogged))
    LOG(LS_ERROR) << "FFmpegH264Decoder::Decode, decoding failed" << rora::RefusalLog::unloggedSuffix(unlogged);
  return result;
}

// The pointer is kept as it is, not owned: the receiver has to outlive its use in Decode. Null is
// accepted and makes Decode refuse images.
int32_t FFmpegH264Decoder::RegisterDecodeCompleteCallback(DecodedImageCallback* callback) {
  callback_ = callback;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t FFmpegH264Decoder::Release() {
  core_.close();
  initialized_ = false;
  bufferPool_.Release();
  return WEBRTC_VIDEO_CODEC_OK;
}

// Flushing keeps the context, the settings and the buffer pool, which is cheaper than opening
// again, and decoding goes on without a new InitDecode.
int32_t FFmpegH264Decoder::Reset() {
  if (!initialized_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  core_.flush();
  return WEBRTC_VIDEO_CODEC_OK;
}

}  // namespace webrtc
