// Reads the picture size of an H.265 frame and cuts its leading parameter sets out, through the
// HEVC parser kit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/hevc/hevc_parser.h"
#include "platform/media/encoded_image.h"

struct AVCodecContext;
struct AVCodecParameters;

namespace webrtc {

class HevcParsecConsumer : public HEVC::Parser::Consumer {
 public:
  HevcParsecConsumer() = default;

  void onNALUnit(std::shared_ptr<HEVC::NALUnit> unit, const HEVC::Parser::Info* info) override;
  void onWarning(const std::string& warning, const HEVC::Parser::Info* info,
                 HEVC::Parser::WarningType type) override;
  void onNALUnitOffset(const uint8_t* buffer, size_t offset, size_t length) override;

  // Picture size of the last sequence parameter set, -1 when none was seen.
  int width = -1;
  int height = -1;
  const uint8_t* buffer = nullptr;
  size_t bufferLength = 0;
  std::vector<size_t> nalOffsets;
};

// Parses the image and reports the picture size (-1 each when no sequence parameter set).
// Called by no product code, as makeCodecParameters: the H.265 decoder's hardware re-set-up,
// which this platform never enters (it has no hardware decoder).
void readPictureSize(const EncodedImage& image, int& width, int& height);

// Where the leading VPS/SPS/PPS units lie in a parsed buffer (each with a four-byte start
// code); the whole buffer when none or all of the units are parameter sets.
struct ParameterSetSpan {
  size_t offset = 0;
  size_t length = 0;
};
ParameterSetSpan findParameterSetSpan(const HevcParsecConsumer& consumer);

// Decoder parameters from a key frame: the context's parameters with the parsed size, profile
// Main and the parameter sets as extradata. Null when the frame has no sequence parameter set,
// fewer than three NAL units, or parameter sets longer than 2048 bytes. Free the result with
// avcodec_parameters_free. Called by no product code (see readPictureSize).
AVCodecParameters* makeCodecParameters(AVCodecContext* context, const EncodedImage& image);

}  // namespace webrtc
