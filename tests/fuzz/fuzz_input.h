// Cursor over a fuzz input, for targets that split one input into several values or pieces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzing {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool empty() const { return pos_ >= size_; }
  size_t remaining() const { return size_ - pos_; }

  // 0 once the input is used up.
  uint8_t u8() { return empty() ? 0 : data_[pos_++]; }
  uint16_t u16() { return static_cast<uint16_t>(u8() << 8 | u8()); }
  uint32_t u32() { return static_cast<uint32_t>(u16()) << 16 | u16(); }

  // Up to `n` bytes (fewer at the end).
  std::vector<uint8_t> bytes(size_t n) {
    n = std::min(n, remaining());
    std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return out;
  }
  std::vector<uint8_t> rest() { return bytes(remaining()); }
  // A piece whose length is the next byte (or 16-bit value with `wide`).
  std::vector<uint8_t> piece(bool wide = false) { return bytes(wide ? u16() : u8()); }
  std::string text(size_t n) {
    std::vector<uint8_t> b = bytes(n);
    return std::string(b.begin(), b.end());
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Calls fn(line) for every piece of the input between line feeds (the last one also without a line end).
template <typename Fn>
void forEachLine(const uint8_t* data, size_t size, Fn fn) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t from = 0;
  while (from <= input.size()) {
    size_t end = input.find('\n', from);
    if (end == std::string::npos) end = input.size();
    fn(input.substr(from, end - from));
    from = end + 1;
  }
}

}  // namespace fuzzing
