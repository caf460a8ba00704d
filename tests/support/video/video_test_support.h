// Video fixtures for tests and measuring tools: a moving test pattern, PSNR, Annex-B splitting,
// collectors for encoder and decoder output, and a reference decoder that calls libavcodec
// directly (independent of the engine's decoder adapters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/video_decoder.h"
#include "platform/media/video_encoder.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace webrtc {
namespace test {

// Frame `index` of a deterministic moving pattern (gradients, a moving box, fine texture).
VideoFrame MakePatternFrame(int width, int height, int index);
// Fills an existing buffer with the same pattern.
void FillPattern(I420Buffer& buffer, int index);

// PSNR over the three planes (dB; 99 for identical pictures). Sizes must match.
double FramePsnr(const VideoFrame& reference, const VideoFrame& test);

struct NalUnit {
  size_t startCodeOffset;  // where the start code begins
  size_t offset;           // first byte after the start code
  size_t size;             // bytes after the start code
  int startCodeLength;     // 3 or 4
};
// NAL units of an Annex-B buffer.
std::vector<NalUnit> SplitAnnexB(const uint8_t* data, size_t size);
inline int H264NalType(const uint8_t* data, const NalUnit& nal) { return data[nal.offset] & 0x1f; }
inline int H265NalType(const uint8_t* data, const NalUnit& nal) { return (data[nal.offset] >> 1) & 0x3f; }
// The H.264 Annex B stream holds an IDR slice.
bool HasIdr(const std::vector<uint8_t>& data);

struct CapturedLayer {
  std::vector<uint8_t> data;
  uint32_t width = 0;
  uint32_t height = 0;
  FrameType frameType = kVideoFrameDelta;
};

struct CapturedImage {
  CapturedImage() = default;
  CapturedImage(const CapturedImage& other) { *this = other; }
  CapturedImage& operator=(const CapturedImage& other);
  // Points the image's buffers at this record's own bytes.
  void rebind();

  std::vector<uint8_t> data;
  EncodedImage image;  // fields of the delivered image; its buffers point into this record
  std::vector<CapturedLayer> layers;
  std::vector<std::pair<size_t, size_t>> fragments;  // offset, length
  bool hasCodecInfo = false;
  CodecSpecificInfo codecInfo;
};

class EncodedCollector : public EncodedImageCallback {
 public:
  int32_t Encoded(const EncodedImage& image, const CodecSpecificInfo* info,
                  const RTPFragmentationHeader* fragmentation) override;
  std::vector<CapturedImage> images;
  // Concatenation of every delivered image (its whole buffer).
  std::vector<uint8_t> stream;
};

class DecodedCollector : public DecodedImageCallback {
 public:
  int32_t Decoded(VideoFrame& frame) override;
  std::vector<VideoFrame> frames;  // deep copies
};

// A decoder built on libavcodec's send/receive calls.
class ReferenceDecoder {
 public:
  explicit ReferenceDecoder(const std::string& name);  // "h264" or "hevc"
  ~ReferenceDecoder();
  bool ok() const { return context_ != nullptr; }
  // Decodes one access unit (or any chunk of Annex-B data). Returns false on an error.
  bool decode(const uint8_t* data, size_t size);
  void flush();
  std::vector<VideoFrame> frames;
  int lastPixelFormat = -1;

 private:
  void drain();
  ::AVCodecContext* context_ = nullptr;
  ::AVFrame* frame_ = nullptr;
  ::AVPacket* packet_ = nullptr;
};

// A codec-specific info record of one codec type.
CodecSpecificInfo InfoFor(VideoCodecType type);

}  // namespace test
}  // namespace webrtc
