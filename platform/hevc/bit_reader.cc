#include "platform/hevc/bit_reader.h"

namespace HEVC {

uint32_t BitReader::readBits(int count) {
  if (count <= 0 || error_) return 0;
  if (count > 32 || position_ + static_cast<size_t>(count) > size_ * 8) {
    error_ = true;
    return 0;
  }
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    const uint8_t byte = data_[position_ >> 3];
    value = (value << 1) | ((byte >> (7 - (position_ & 7))) & 1u);
    ++position_;
  }
  return value;
}

void BitReader::skipBits(size_t count) {
  if (error_) return;
  if (position_ + count > size_ * 8) {
    error_ = true;
    return;
  }
  position_ += count;
}

uint32_t BitReader::readUE() {
  int leading_zeros = 0;
  while (!error_ && readBits(1) == 0) {
    if (++leading_zeros > 31) {
      error_ = true;
      return 0;
    }
  }
  if (error_) return 0;
  if (leading_zeros == 0) return 0;
  const uint64_t value = (uint64_t{1} << leading_zeros) - 1 + readBits(leading_zeros);
  if (error_ || value > UINT32_MAX) {
    error_ = true;
    return 0;
  }
  return static_cast<uint32_t>(value);
}

std::vector<uint8_t> removeEmulationPrevention(const uint8_t* data, size_t size) {
  std::vector<uint8_t> rbsp;
  rbsp.reserve(size);
  int zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = data[i];
    if (zeros >= 2 && byte == 0x03) {
      zeros = 0;
      continue;
    }
    rbsp.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return rbsp;
}

}  // namespace HEVC
