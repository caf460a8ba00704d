/*
 * Feeds encoded images to a libavcodec decoder and hands each picture that comes out to the
 * delivery helper for its pixel format. open() has to succeed before decode(); flush() and close()
 * do nothing without a context. decode() copies the image into a padded buffer, sends it as one
 * packet and then reads pictures until the decoder wants more input. The log callback and the
 * meeting form belong to the whole process, while the context, the padded buffer and the failure
 * gates belong to one core.
 */
#include "rora/webrtc/modules/video_coding/codecs/common/ffmpeg_decoder_core.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/video_coding/codecs/common/decoder_common.h"

namespace webrtc {
namespace {

// libavcodec reports damaged input frame after frame on standard error: its lines pass at most
// once a second per level, each with how many were held back.
void LimitedLibavLog(void* object, int level, const char* format, va_list args) {
  // Higher numbers are less severe in libavutil. Lines above the set level leave here, before the
  // gate, and so do not add to its count of held-back lines.
  if (level > av_log_get_level()) return;
  static rora::RefusalLog gates[3];
  // Errors and worse, warnings, and the rest each have their own gate, so a flood of warnings
  // cannot hold back an error. The gates are static: all decoders of the process share them.
  rora::RefusalLog& gate = gates[level <= AV_LOG_ERROR ? 0 : level <= AV_LOG_WARNING ? 1 : 2];
  uint64_t unlogged = 0;
  if (!gate.note(rtc::TimeMillis(), unlogged)) return;
  char line[1024];
  // Set to 1 for each call, as no state is kept between calls on whether the previous text ended
  // its line.
  int printPrefix = 1;
  av_log_format_line(object, level, format, args, line, sizeof(line), &printPrefix);
  std::string text(line);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::fprintf(stderr, "%s%s\n", text.c_str(), rora::RefusalLog::unloggedSuffix(unlogged).c_str());
}

// Atomic, because it may be switched while decoders on other threads read it.
std::atomic<bool> gMeetingForm{false};

}  // namespace

void FFmpegDecoderCore::setMeetingForm(bool on) { gMeetingForm = on; }

bool FFmpegDecoderCore::meetingForm() { return gMeetingForm.load(); }

FFmpegDecoderCore::FFmpegDecoderCore() {
  static std::once_flag installed;
  // libavutil has one log callback for the process, so the first core installs it and later ones
  // leave it alone.
  std::call_once(installed, [] { av_log_set_callback(LimitedLibavLog); });
}

FFmpegDecoderCore::~FFmpegDecoderCore() { close(); }

FFmpegDecoderCore::OpenResult FFmpegDecoderCore::open(const char* name, int* open_error) {
  // Frees the context of an earlier open(), which would leak when codec_ and context_ are set
  // again below.
  close();
  codec_ = avcodec_find_decoder_by_name(name);
  if (!codec_) return OpenResult::kNoDecoder;
  context_ = avcodec_alloc_context3(codec_);
  if (!context_) return OpenResult::kNoContext;
  // Opened without options: a frame with a bitstream error is concealed and still gives a
  // picture. libavcodec checks its input itself, so damaged or hostile input cannot crash it.
  int result = avcodec_open2(context_, codec_, nullptr);
  if (result < 0) {
    if (open_error) *open_error = result;
    // Also sets context_ to null, so decode() after a failed open reports UNINITIALIZED.
    avcodec_free_context(&context_);
    return OpenResult::kOpenFailed;
  }
  return OpenResult::kOk;
}

void FFmpegDecoderCore::close() {
  if (context_) avcodec_free_context(&context_);
  context_ = nullptr;
}

// Drops the pictures and references the decoder holds but keeps the context open, so decoding can
// go on without another open().
void FFmpegDecoderCore::flush() {
  if (context_) avcodec_flush_buffers(context_);
}

int32_t FFmpegDecoderCore::decode(const EncodedImage& image, DecodedImageCallback* callback, I420BufferPool& pool,
                                  int64_t* decode_ms) {
  if (!context_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  // The packet size is an int, and the padding is added on top of the image's length; this bound
  // keeps both sums in range.
  if (image._length > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  }
  // The vector keeps its memory between images, and a smaller resize does not clear it. After an
  // image of 1000 bytes, one of 600 finds old bytes from offset 600 on, which is why the padding
  // is zeroed for each image.
  padded_.resize(image._length + AV_INPUT_BUFFER_PADDING_SIZE);
  std::memcpy(padded_.data(), image._buffer, image._length);
  std::memset(padded_.data() + image._length, 0, AV_INPUT_BUFFER_PADDING_SIZE);

  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (!packet || !frame) {
    printf("Err - %s\n", "Could not allocate video frame");
    // Both free functions accept a null pointer, so it does not matter which of the two
    // allocations failed.
    av_packet_free(&packet);
    av_frame_free(&frame);
    return WEBRTC_VIDEO_CODEC_MEMORY;
  }
  // The packet borrows padded_ without a buffer reference; freeing the packet later leaves the
  // vector's memory alone.
  packet->data = padded_.data();
  packet->size = static_cast<int>(image._length);

  const int64_t start_ms = rtc::TimeMillis();
  int32_t result = WEBRTC_VIDEO_CODEC_OK;
  uint64_t unlogged = 0;
  int sent = avcodec_send_packet(context_, packet);
  if (sent < 0 && sent != AVERROR(EAGAIN)) {
    // Outside the meeting form the core stays silent here and leaves the failure line to its
    // caller. The form is tested first, so the gate counts nothing that was not meant to be
    // logged.
    if (meetingForm() && sendLog_.note(rtc::TimeMillis(), unlogged))
      LOG(LS_ERROR) << "codec: sending video packet failed !!!" << rora::RefusalLog::unloggedSuffix(unlogged);
    result = WEBRTC_VIDEO_CODEC_ERROR;
  } else {
    // One packet can give no picture, one or several. Reading until EAGAIN empties the decoder,
    // which lets it take the next packet.
    while (true) {
      int received = avcodec_receive_frame(context_, frame);
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
      if (received < 0) {
        if (meetingForm() && receiveLog_.note(rtc::TimeMillis(), unlogged))
          LOG(LS_ERROR) << "codec: receiving video frame failed !!!" << rora::RefusalLog::unloggedSuffix(unlogged);
        result = WEBRTC_VIDEO_CODEC_ERROR;
        break;
      }
      int32_t delivered = deliver(frame, image, callback, pool);
      av_frame_unref(frame);
      // A failed delivery is remembered but does not stop the loop: the remaining pictures are
      // still read, and a later success does not overwrite the failure.
      if (delivered != WEBRTC_VIDEO_CODEC_OK) result = delivered;
    }
  }
  // The time covers the deliveries made inside the loop as well as libavcodec's own work.
  if (decode_ms) *decode_ms = rtc::TimeMillis() - start_ms;
  av_frame_free(&frame);
  av_packet_free(&packet);
  return result;
}

int32_t FFmpegDecoderCore::deliver(const AVFrame* frame, const EncodedImage& image, DecodedImageCallback* callback,
                                   I420BufferPool& pool) {
  switch (frame->format) {
    case AV_PIX_FMT_YUV420P:
    // The planes lie as in YUV420P; the format differs in its full sample range, which is not
    // passed on as an argument here.
    case AV_PIX_FMT_YUVJ420P:
      return DeliverI420(pool, callback, image, frame->data[0], frame->linesize[0], frame->data[1],
                         frame->linesize[1], frame->data[2], frame->linesize[2], frame->width, frame->height);
    case AV_PIX_FMT_NV12:
      return DeliverNV12(pool, callback, image, frame->data[0], frame->linesize[0], frame->data[1],
                         frame->linesize[1], frame->width, frame->height, false);
    // NV21 stores V before U in the shared chroma plane, NV12 U before V; the last argument tells
    // the helper which order it gets.
    case AV_PIX_FMT_NV21:
      return DeliverNV12(pool, callback, image, frame->data[0], frame->linesize[0], frame->data[1],
                         frame->linesize[1], frame->width, frame->height, true);
    default: {
      uint64_t unlogged = 0;
      if (formatLog_.note(rtc::TimeMillis(), unlogged))
        printf("Err - Error: decoded format not support: %d%s\n", frame->format,
               rora::RefusalLog::unloggedSuffix(unlogged).c_str());
      return WEBRTC_VIDEO_CODEC_ERR_OUTPUT_FORMAT;
    }
  }
}

}  // namespace webrtc
