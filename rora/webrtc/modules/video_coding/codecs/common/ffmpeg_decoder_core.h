// One libavcodec decoder found by name, fed one encoded image at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/media/i420_buffer_pool.h"
#include "platform/media/video_decoder.h"
#include "rora/common/refusal_log.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;

namespace webrtc {

class FFmpegDecoderCore {
 public:
  enum class OpenResult { kOk, kNoDecoder, kNoContext, kOpenFailed };

  // The first core routes libavcodec's log through a once-a-second gate.
  FFmpegDecoderCore();
  // The meeting process's form, for every decoder of the process: a packet libavcodec refuses
  // and a picture it cannot give each write a failure line of their own (once a second, with the
  // count), and the decoders add no decode time to the per-stream figures.
  static void setMeetingForm(bool on);
  static bool meetingForm();
  ~FFmpegDecoderCore();

  // Finds the decoder by name, allocates a context and opens it without options.
  // `open_error` gets libavcodec's code when opening fails.
  OpenResult open(const char* name, int* open_error);
  void close();
  void flush();

  // Decodes the image and delivers every picture that comes out; `decode_ms` gets the time
  // spent. Returns 0 (also when nothing came out), -1 when libavcodec refused the data, -15 for
  // a picture whose pixel format cannot be delivered as I420.
  int32_t decode(const EncodedImage& image, DecodedImageCallback* callback, I420BufferPool& pool,
                 int64_t* decode_ms);

 private:
  int32_t deliver(const AVFrame* frame, const EncodedImage& image, DecodedImageCallback* callback,
                  I420BufferPool& pool);

  const AVCodec* codec_ = nullptr;
  AVCodecContext* context_ = nullptr;
  // The image's bytes followed by the zero padding libavcodec's readers need.
  std::vector<uint8_t> padded_;
  // Pictures in a format we cannot deliver come frame after frame: one line a second.
  rora::RefusalLog formatLog_;
  // The meeting form's failure lines, one a second each.
  rora::RefusalLog sendLog_;
  rora::RefusalLog receiveLog_;
};

}  // namespace webrtc
