/*
 * Parses an encoded H.265 image for its visible picture size and for the parameter sets at its
 * start. Parse runs the parser once with a consumer that collects the size, the unit offsets and a
 * pointer to the parsed bytes. findParameterSetSpan turns the offsets into one byte range, which
 * makeCodecParameters copies into FFmpeg extradata. The consumer only borrows the bytes, so the
 * image must stay alive while the span is in use.
 */
#include "rora/webrtc/modules/video_coding/codecs/h265/hevc_parsec_consumer.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
}

namespace webrtc {
namespace {

constexpr size_t kMaxParameterSetBytes = 2048;

bool IsParameterSetUnit(const uint8_t* buffer, size_t length, size_t offset) {
  if (offset + 5 > length) return false;
  const uint8_t* p = buffer + offset;
  if (p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 1) return false;
  // The unit type sits in bits 1 to 6 of the first header byte: 0x40 >> 1 is 32 (VPS), 0x42 gives
  // 33 (SPS) and 0x44 gives 34 (PPS).
  return p[4] == 0x40 || p[4] == 0x42 || p[4] == 0x44;
}

}  // namespace

void HevcParsecConsumer::onNALUnit(std::shared_ptr<HEVC::NALUnit> unit, const HEVC::Parser::Info* /*info*/) {
  if (!unit || unit->header.type != HEVC::NAL_SPS) return;
  const auto* sps = dynamic_cast<const HEVC::SPS*>(unit.get());
  if (!sps) return;
  // The cropping offsets count chroma units, hence the subsampling factors. A coded height of 1088
  // with a bottom offset of 4 in 4:2:0 gives 1088 - 2 * 4 = 1080. The 64-bit arithmetic keeps
  // large offsets from wrapping.
  const int64_t w = static_cast<int64_t>(sps->pic_width_in_luma_samples) -
                    int64_t{sps->subWidthC()} * (int64_t{sps->conf_win_left_offset} + sps->conf_win_right_offset);
  const int64_t h = static_cast<int64_t>(sps->pic_height_in_luma_samples) -
                    int64_t{sps->subHeightC()} * (int64_t{sps->conf_win_top_offset} + sps->conf_win_bottom_offset);
  // An impossible size is ignored, so the last usable one, or -1, stays.
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
}

void HevcParsecConsumer::onWarning(const std::string& /*warning*/, const HEVC::Parser::Info* /*info*/,
                                   HEVC::Parser::WarningType /*type*/) {}

void HevcParsecConsumer::onNALUnitOffset(const uint8_t* data, size_t offset, size_t length) {
  nalOffsets.push_back(offset);
  buffer = data;
  bufferLength = length;
}

namespace {

void Parse(const EncodedImage& image, HevcParsecConsumer& consumer) {
  HEVC::HevcParserImpl parser;
  parser.addConsumer(&consumer);
  if (image._buffer && image._length > 0) parser.process(image._buffer, image._length, 0);
  parser.releaseConsumer(&consumer);
}

}  // namespace

void readPictureSize(const EncodedImage& image, int& width, int& height) {
  HevcParsecConsumer consumer;
  Parse(image, consumer);
  width = consumer.width;
  height = consumer.height;
}

ParameterSetSpan findParameterSetSpan(const HevcParsecConsumer& consumer) {
  ParameterSetSpan span;
  if (consumer.nalOffsets.empty() || !consumer.buffer) return span;
  span.offset = consumer.nalOffsets.front();
  size_t end = consumer.bufferLength;
  for (size_t i = 0; i < consumer.nalOffsets.size(); ++i) {
    if (!IsParameterSetUnit(consumer.buffer, consumer.bufferLength, consumer.nalOffsets[i])) {
      // For units at 0, 28, 70 and 80, the last one a slice, the span ends at 80. If the very
      // first unit is no parameter set, the end stays at the buffer's end.
      if (i > 0) end = consumer.nalOffsets[i];
      break;
    }
  }
  span.length = end > span.offset ? end - span.offset : 0;
  return span;
}

AVCodecParameters* makeCodecParameters(AVCodecContext* context, const EncodedImage& image) {
  HevcParsecConsumer consumer;
  Parse(image, consumer);
  if (consumer.width < 0 || consumer.height < 0) return nullptr;
  if (consumer.nalOffsets.size() < 3) {
    printf("Err - %s\n", "error, parse hevc ps failed");
    return nullptr;
  }
  const ParameterSetSpan span = findParameterSetSpan(consumer);
  if (span.length > kMaxParameterSetBytes) {
    printf("Err - %s %d\n", "error, buffer size is not enough, require:", static_cast<int>(span.length));
    return nullptr;
  }
  AVCodecParameters* parameters = avcodec_parameters_alloc();
  if (!parameters) return nullptr;
  if (context && avcodec_parameters_from_context(parameters, context) < 0) {
    avcodec_parameters_free(&parameters);
    return nullptr;
  }
  parameters->width = consumer.width;
  parameters->height = consumer.height;
  parameters->profile = 1;  // Main
  // The context's own extradata was copied along with its parameters and must be freed before the
  // pointer is replaced.
  av_freep(&parameters->extradata);
  parameters->extradata_size = 0;
  // FFmpeg may read a little past the extradata, so zeroed padding follows it; extradata_size
  // leaves the padding out. The av_ allocator is needed because avcodec_parameters_free releases
  // this block.
  parameters->extradata = static_cast<uint8_t*>(av_mallocz(span.length + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!parameters->extradata) {
    avcodec_parameters_free(&parameters);
    return nullptr;
  }
  std::memcpy(parameters->extradata, consumer.buffer + span.offset, span.length);
  parameters->extradata_size = static_cast<int>(span.length);
  return parameters;
}

}  // namespace webrtc
