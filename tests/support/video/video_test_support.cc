/*
 * Generates synthetic video frames, records what encoders and decoders deliver, and measures the
 * result by PSNR or NAL units. The pattern depends on size and index alone, so a decoded picture
 * can be compared with a regenerated original. The encoder collector copies bytes during the
 * callback, and rebind() keeps the captured image's pointers on those copies. The reference
 * decoder sends one packet, then drains finished pictures into `frames`; flush() after the last
 * packet brings out pictures still held back.
 */
#include "tests/support/video/video_test_support.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}
#include <libyuv/compare.h>

namespace webrtc {
namespace test {

void FillPattern(I420Buffer& buffer, int index) {
  const int w = buffer.width();
  const int h = buffer.height();
  const int box = (w < h ? w : h) / 4;
  // The modulo keeps the box inside the picture. At 640x480 the box is 120 wide, so index 100
  // gives bx = 700 % 520 = 180; a picture no wider than its box uses 1 as divisor, which pins bx
  // to 0.
  const int bx = (index * 7) % (w > box ? w - box : 1);
  const int by = (index * 3) % (h > box ? h - box : 1);
  uint8_t* y = buffer.MutableDataY();
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      // The mask wraps the sum instead of clamping it: with index 0 the bottom-right pixel is 255
      // + 128 = 383, stored as 127.
      int v = (c * 255 / (w > 1 ? w - 1 : 1) + r * 128 / (h > 1 ? h - 1 : 1) + index * 2) & 0xff;
      // The checkerboard of 4x4 cells slides left one pixel per index. The result is at most (255
      // * 3 + 64) / 4 = 207, while box pixels lie in 204..235.
      v = (v * 3 + (((c + index) / 4 + r / 4) & 1) * 64) / 4;  // fine texture
      if (c >= bx && c < bx + box && r >= by && r < by + box) v = 235 - ((c - bx + r - by) & 31);
      y[r * buffer.StrideY() + c] = static_cast<uint8_t>(v);
    }
  }
  const int cw = ChromaWidth(w);
  const int ch = ChromaHeight(h);
  for (int r = 0; r < ch; ++r) {
    for (int c = 0; c < cw; ++c) {
      buffer.MutableDataU()[r * buffer.StrideU() + c] = static_cast<uint8_t>(64 + (c * 128 / (cw > 1 ? cw : 1)));
      buffer.MutableDataV()[r * buffer.StrideV() + c] = static_cast<uint8_t>(192 - (r * 128 / (ch > 1 ? ch : 1)) + index % 8);
    }
  }
}

VideoFrame MakePatternFrame(int width, int height, int index) {
  rtc::scoped_refptr<I420Buffer> buffer = I420Buffer::Create(width, height);
  FillPattern(*buffer, index);
  // Index 30 gives timestamp 180000 and render time 1990. The unsigned timestamp wraps modulo
  // 2^32.
  VideoFrame frame(buffer, 90000u + static_cast<uint32_t>(index) * 3000u, 1000 + int64_t{index} * 33,
                   kVideoRotation_0);
  return frame;
}

double FramePsnr(const VideoFrame& reference, const VideoFrame& test) {
  // A size mismatch scores 0 instead of failing, so a minimum-PSNR check rejects it.
  if (reference.width() != test.width() || reference.height() != test.height()) return 0.0;
  const VideoFrameBuffer& a = *reference.video_frame_buffer();
  const VideoFrameBuffer& b = *test.video_frame_buffer();
  double psnr = libyuv::I420Psnr(a.DataY(), a.StrideY(), a.DataU(), a.StrideU(), a.DataV(), a.StrideV(),
                                 b.DataY(), b.StrideY(), b.DataU(), b.StrideU(), b.DataV(), b.StrideV(),
                                 reference.width(), reference.height());
  return psnr > 99.0 ? 99.0 : psnr;
}

// Scans for 00 00 01 and closes each unit where the next start code begins. For 00 00 00 01 67 AA
// 00 00 01 65 the units have offset 4, size 2, and offset 9, size 1. Bytes before the first start
// code are ignored, and a buffer without one yields an empty list.
std::vector<NalUnit> SplitAnnexB(const uint8_t* data, size_t size) {
  std::vector<NalUnit> units;
  size_t i = 0;
  auto find = [&](size_t from) {
    // Written as k + 2 < size because size - 2 would wrap around for buffers shorter than two
    // bytes.
    for (size_t k = from; k + 2 < size; ++k) {
      if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1) return k;
    }
    return size;
  };
  i = find(0);
  while (i < size) {
    NalUnit nal;
    nal.startCodeLength = (i > 0 && data[i - 1] == 0) ? 4 : 3;
    nal.startCodeOffset = i + 3 - nal.startCodeLength;
    nal.offset = i + 3;
    size_t next = find(nal.offset);
    size_t end = next;
    // A zero right before the next 00 00 01 is counted as part of a four-byte start code, matching
    // the startCodeLength test above, so it is left out of this unit's size.
    if (next < size && next > 0 && data[next - 1] == 0) --end;
    nal.size = end > nal.offset ? end - nal.offset : 0;
    units.push_back(nal);
    i = next;
  }
  return units;
}

int32_t EncodedCollector::Encoded(const EncodedImage& image, const CodecSpecificInfo* info,
                                  const RTPFragmentationHeader* fragmentation) {
  CapturedImage captured;
  captured.image = image;
  if (image._buffer && image._length > 0) captured.data.assign(image._buffer, image._buffer + image._length);
  // A record is pushed for empty layers too, so that layers[i] keeps matching layerBuffers[i],
  // which rebind() relies on.
  for (const EncodedLayerBuffer& layer : image.layerBuffers) {
    CapturedLayer copy;
    if (layer.data && layer.length > 0) copy.data.assign(layer.data, layer.data + layer.length);
    copy.width = layer.width;
    copy.height = layer.height;
    copy.frameType = layer.frameType;
    captured.layers.push_back(copy);
  }
  if (fragmentation) {
    for (uint16_t i = 0; i < fragmentation->fragmentationVectorSize; ++i) {
      captured.fragments.emplace_back(fragmentation->fragmentationOffset[i], fragmentation->fragmentationLength[i]);
    }
  }
  if (info) {
    captured.hasCodecInfo = true;
    captured.codecInfo = *info;
  }
  // Only the main buffer goes into `stream`; layer bytes stay in the captured record.
  stream.insert(stream.end(), captured.data.begin(), captured.data.end());
  captured.rebind();
  // push_back copies through operator=, which rebinds, so the stored element points at its own
  // vectors and not at the local's. The same happens when `images` grows and relocates its
  // elements.
  images.push_back(captured);
  return 0;
}

// Copying `image` brings along pointers into the other record's vectors. rebind() therefore has to
// come last, once `data` and `layers` hold this record's bytes.
CapturedImage& CapturedImage::operator=(const CapturedImage& other) {
  if (this == &other) return *this;
  data = other.data;
  image = other.image;
  layers = other.layers;
  fragments = other.fragments;
  hasCodecInfo = other.hasCodecInfo;
  codecInfo = other.codecInfo;
  rebind();
  return *this;
}

// Call this again after changing `data` or `layers`, since a reallocation moves the bytes. Empty
// vectors give a null pointer with length 0, and layer slots beyond layers.size() are left
// untouched.
void CapturedImage::rebind() {
  image._buffer = data.empty() ? nullptr : data.data();
  image._length = data.size();
  image._size = data.size();
  for (int i = 0; i < kMaxLayerBuffers; ++i) {
    if (static_cast<size_t>(i) >= layers.size()) break;
    image.layerBuffers[i].data = layers[i].data.empty() ? nullptr : layers[i].data.data();
    image.layerBuffers[i].length = layers[i].data.size();
    image.layerBuffers[i].capacity = layers[i].data.size();
  }
}

int32_t DecodedCollector::Decoded(VideoFrame& frame) {
  VideoFrame copy;
  copy.CopyFrame(frame);
  frames.push_back(copy);
  return 0;
}

// Any failure up to opening the codec leaves context_ null, which ok() reports and decode() and
// flush() check. avcodec_free_context also resets the pointer, and the destructor's free calls
// accept null members.
ReferenceDecoder::ReferenceDecoder(const std::string& name) {
  const AVCodec* codec = avcodec_find_decoder_by_name(name.c_str());
  if (!codec) return;
  context_ = avcodec_alloc_context3(codec);
  if (!context_) return;
  if (avcodec_open2(context_, codec, nullptr) < 0) {
    avcodec_free_context(&context_);
    return;
  }
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
}

ReferenceDecoder::~ReferenceDecoder() {
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&context_);
}

// Receives until libavcodec returns nonzero, which covers both "needs more input" and end of
// stream. The pixel format is recorded before the 4:2:0 test, so lastPixelFormat shows what
// arrived even when the picture is not stored.
void ReferenceDecoder::drain() {
  while (avcodec_receive_frame(context_, frame_) == 0) {
    lastPixelFormat = frame_->format;
    if (frame_->format == AV_PIX_FMT_YUV420P || frame_->format == AV_PIX_FMT_YUVJ420P) {
      VideoFrame out;
      out.CreateFrame(frame_->data[0], frame_->data[1], frame_->data[2], frame_->width, frame_->height,
                      frame_->linesize[0], frame_->linesize[1], frame_->linesize[2]);
      frames.push_back(out);
    }
    av_frame_unref(frame_);
  }
}

// The result tells whether the packet was accepted, not whether a picture came out: a decoder that
// reorders or delays may return true and add nothing to `frames` yet.
bool ReferenceDecoder::decode(const uint8_t* data, size_t size) {
  if (!context_) return false;
  // libavcodec requires zeroed padding after the input because its bitstream readers may read past
  // the end. packet_->size excludes it.
  std::vector<uint8_t> padded(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(padded.data(), data, size);
  packet_->data = padded.data();
  packet_->size = static_cast<int>(size);
  // The packet carries no reference-counted buffer, so libavcodec makes its own copy of the data
  // and `padded` may go when this call returns.
  int result = avcodec_send_packet(context_, packet_);
  drain();
  return result >= 0;
}

void ReferenceDecoder::flush() {
  if (!context_) return;
  // A null packet starts draining, and the delayed pictures then come out. Later packets are
  // refused in this state, so flush() belongs after the last decode().
  avcodec_send_packet(context_, nullptr);
  drain();
}

CodecSpecificInfo InfoFor(VideoCodecType type) {
  CodecSpecificInfo info;
  info.codecType = type;
  return info;
}

bool HasIdr(const std::vector<uint8_t>& data) {
  for (const auto& nal : SplitAnnexB(data.data(), data.size())) {
    // The type is the low five bits of the first header byte, so 0x65 gives 5, an IDR slice. HEVC
    // headers are laid out differently and need H265NalType.
    if (H264NalType(data.data(), nal) == 5) return true;
  }
  return false;
}

}  // namespace test
}  // namespace webrtc

// x265 3.5 keeps some allocations of an encoder after it is closed; they are not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
