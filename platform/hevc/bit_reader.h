// Reads bits MSB first from an RBSP, with unsigned and signed exp-Golomb codes. Reading past
// the end sets the error flag and yields 0; it never reads outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace HEVC {

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t readBits(int count);  // count 0..32
  bool readFlag() { return readBits(1) != 0; }
  void skipBits(size_t count);
  uint32_t readUE();

  bool error() const { return error_; }
  size_t bitsLeft() const { return error_ ? 0 : size_ * 8 - position_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;  // in bits
  bool error_ = false;
};

// The RBSP of a NAL unit payload: every 0x03 that follows two zero bytes is removed.
std::vector<uint8_t> removeEmulationPrevention(const uint8_t* data, size_t size);

}  // namespace HEVC
