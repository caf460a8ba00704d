// Bilinear downscaling that gives exactly the bytes of libyuv's kFilterBilinear scaling on an
// x86-64 machine, with the column filter run from tables made once per geometry:
// - PlaneScaler, one 8-bit plane as ScalePlane, where each output pixel steps less than two source
//   pixels (a view a little smaller than its frame): sixteen pixels at a time;
// - ArgbScaler, 32-bit pixels as ARGBScale, for its general bilinear downscale: eight pixels at a time.
// Every other case, and a machine without AVX2, is left to libyuv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rora_call {

class PlaneScaler {
 public:
  void scale(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstStride, int dstWidth,
             int dstHeight);

  // Test seam: whether the last scale took the table path (libyuv otherwise).
  bool lastUsedTables() const { return lastUsedTables_; }

 private:
  bool prepare(int srcWidth, int srcHeight, int dstWidth, int dstHeight);
  void filterRow(const uint8_t* row, uint8_t* dst) const;

  int srcWidth_ = 0, srcHeight_ = 0, dstWidth_ = 0, dstHeight_ = 0;
  bool usable_ = false;
  bool lastUsedTables_ = false;
  int y_ = 0, dy_ = 0;
  // Per group of eight output pixels: the first source pixel it reads, 16 shuffle bytes (the
  // pairs it blends, from that pixel) and 16 weight bytes (128 - f, f per pixel).
  std::vector<int32_t> base_;
  std::vector<uint8_t> shuffle_, weight_;
  std::vector<uint8_t> row_;  // the vertically blended source row, with room for a 16-byte read past it
};

class ArgbScaler {
 public:
  // Strides in bytes; widths and heights in pixels. False where libyuv refuses the pointers or sizes.
  bool scale(const uint8_t* src, int srcStride, int srcWidth, int srcHeight, uint8_t* dst, int dstStride, int dstWidth,
             int dstHeight);

  // Test seam: whether the last scale took the table path (libyuv otherwise).
  bool lastUsedTables() const { return lastUsedTables_; }

 private:
  bool prepare(int srcWidth, int srcHeight, int dstWidth, int dstHeight);

  int srcWidth_ = 0, srcHeight_ = 0, dstWidth_ = 0, dstHeight_ = 0;
  bool usable_ = false;
  bool lastUsedTables_ = false;
  int y_ = 0, dy_ = 0;
  // Per output pixel: the byte offset of the left source pixel it blends, and eight weight bytes
  // (127 - f, f per channel).
  std::vector<int32_t> offset_;
  std::vector<uint8_t> weight_;
  std::vector<uint8_t> row_;  // the vertically blended source row
};

}  // namespace rora_call
