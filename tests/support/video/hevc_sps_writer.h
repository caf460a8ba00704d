// Builds HEVC sequence parameter sets bit by bit: the parameter sets of hand-made H.265 streams.
#pragma once

#include <cstdint>
#include <vector>

namespace HEVC {
namespace test {

class BitWriter {
 public:
  void bits(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1u);
  }
  void bit(uint32_t b) {
    if (used_ == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<uint8_t>(0x80u >> used_);
    used_ = (used_ + 1) & 7;
  }
  void ue(uint32_t value) {
    const uint64_t v = uint64_t{value} + 1;
    int length = 0;
    while ((v >> length) > 1) ++length;
    bits(0, length);
    for (int i = length; i >= 0; --i) bit((v >> i) & 1u);
  }
  // rbsp_trailing_bits
  std::vector<uint8_t> finish() {
    bit(1);
    while (used_ != 0) bit(0);
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

struct SpsFields {
  uint32_t maxSubLayersMinus1 = 0;
  uint32_t chromaFormatIdc = 1;
  uint32_t width = 1920;
  uint32_t height = 1088;
  bool window = true;
  uint32_t left = 0, right = 0, top = 0, bottom = 4;
};

// Inserts emulation-prevention bytes into an RBSP.
inline std::vector<uint8_t> AddEmulationPrevention(const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// A whole SPS NAL unit with a four-byte start code.
inline std::vector<uint8_t> MakeSps(const SpsFields& f) {
  BitWriter w;
  w.bits(0, 4);                    // sps_video_parameter_set_id
  w.bits(f.maxSubLayersMinus1, 3);
  w.bit(1);                        // temporal_id_nesting
  w.bits(0, 2);                    // profile_space
  w.bit(0);                        // tier
  w.bits(1, 5);                    // profile_idc Main
  w.bits(0x60000000u, 32);         // compatibility flags
  w.bits(0x9, 4);                  // progressive, interlaced, non-packed, frame-only
  w.bits(0, 32);
  w.bits(0, 11);                   // 43 constraint bits
  w.bit(0);                        // inbld
  w.bits(120, 8);                  // level_idc
  for (uint32_t i = 0; i < f.maxSubLayersMinus1; ++i) {
    w.bit(1);  // sub_layer_profile_present
    w.bit(1);  // sub_layer_level_present
  }
  if (f.maxSubLayersMinus1 > 0) {
    for (uint32_t i = f.maxSubLayersMinus1; i < 8; ++i) w.bits(0, 2);
  }
  for (uint32_t i = 0; i < f.maxSubLayersMinus1; ++i) {
    w.bits(0, 32);
    w.bits(0, 32);
    w.bits(0, 24);  // 88 profile bits
    w.bits(90, 8);  // level
  }
  w.ue(0);  // sps_seq_parameter_set_id
  w.ue(f.chromaFormatIdc);
  if (f.chromaFormatIdc == 3) w.bit(0);
  w.ue(f.width);
  w.ue(f.height);
  w.bit(f.window ? 1 : 0);
  if (f.window) {
    w.ue(f.left);
    w.ue(f.right);
    w.ue(f.top);
    w.ue(f.bottom);
  }
  w.ue(0);  // bit_depth_luma_minus8
  w.ue(0);  // bit_depth_chroma_minus8
  std::vector<uint8_t> nal = {0, 0, 0, 1, 0x42, 0x01};
  std::vector<uint8_t> payload = AddEmulationPrevention(w.finish());
  nal.insert(nal.end(), payload.begin(), payload.end());
  return nal;
}

}  // namespace test
}  // namespace HEVC
