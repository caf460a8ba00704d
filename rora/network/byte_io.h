// Bounded little-endian byte cursors. Every operation fails without moving when fewer bytes are
// left than it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace rora {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t length) : pos_(data), left_(length) {}

  size_t remaining() const { return left_; }
  const uint8_t* position() const { return pos_; }

  bool readUInt8(uint8_t& out) {
    if (left_ < 1) return false;
    out = pos_[0];
    advance(1);
    return true;
  }
  bool readUInt16(uint16_t& out) {
    if (left_ < 2) return false;
    out = static_cast<uint16_t>(pos_[0] | (pos_[1] << 8));
    advance(2);
    return true;
  }
  bool readUInt32(uint32_t& out) {
    if (left_ < 4) return false;
    out = static_cast<uint32_t>(pos_[0]) | (static_cast<uint32_t>(pos_[1]) << 8) |
          (static_cast<uint32_t>(pos_[2]) << 16) | (static_cast<uint32_t>(pos_[3]) << 24);
    advance(4);
    return true;
  }
  bool readInt32(int32_t& out) {
    uint32_t v;
    if (!readUInt32(v)) return false;
    out = static_cast<int32_t>(v);
    return true;
  }
  // The length prefix is consumed even when the text that follows is short.
  bool readString16(std::string& out) {
    uint16_t n;
    if (!readUInt16(n)) return false;
    return readText(out, n);
  }
  bool readString32(std::string& out) {
    uint32_t n;
    if (!readUInt32(n)) return false;
    return readText(out, n);
  }

 private:
  void advance(size_t n) {
    pos_ += n;
    left_ -= n;
  }
  bool readText(std::string& out, size_t n) {
    if (left_ < n) return false;
    out.assign(reinterpret_cast<const char*>(pos_), n);
    advance(n);
    return true;
  }

  const uint8_t* pos_;
  size_t left_;
};

class ByteWriter {
 public:
  ByteWriter(uint8_t* data, size_t length) : start_(data), pos_(data), left_(length) {}

  size_t written() const { return static_cast<size_t>(pos_ - start_); }

  bool writeUInt8(uint8_t v) {
    if (left_ < 1) return false;
    pos_[0] = v;
    advance(1);
    return true;
  }
  bool writeUInt16(uint16_t v) {
    if (left_ < 2) return false;
    pos_[0] = static_cast<uint8_t>(v);
    pos_[1] = static_cast<uint8_t>(v >> 8);
    advance(2);
    return true;
  }
  bool writeUInt32(uint32_t v) {
    if (left_ < 4) return false;
    pos_[0] = static_cast<uint8_t>(v);
    pos_[1] = static_cast<uint8_t>(v >> 8);
    pos_[2] = static_cast<uint8_t>(v >> 16);
    pos_[3] = static_cast<uint8_t>(v >> 24);
    advance(4);
    return true;
  }
  bool writeInt32(int32_t v) { return writeUInt32(static_cast<uint32_t>(v)); }
  bool writeBytes(const void* data, size_t n) {
    if (left_ < n) return false;
    if (n) memcpy(pos_, data, n);
    advance(n);
    return true;
  }
  bool writeZeros(size_t n) {
    if (left_ < n) return false;
    if (n) memset(pos_, 0, n);
    advance(n);
    return true;
  }
  // Room for the prefix and the whole text is needed at once.
  bool writeString16(const std::string& text) {
    if (text.size() > 0xFFFF || left_ < 2 + text.size()) return false;
    writeUInt16(static_cast<uint16_t>(text.size()));
    return writeBytes(text.data(), text.size());
  }
  bool writeString32(const std::string& text) {
    if (text.size() > 0xFFFFFFFFu || left_ < 4 + text.size()) return false;
    writeUInt32(static_cast<uint32_t>(text.size()));
    return writeBytes(text.data(), text.size());
  }

 private:
  void advance(size_t n) {
    pos_ += n;
    left_ -= n;
  }

  uint8_t* start_;
  uint8_t* pos_;
  size_t left_;
};

}  // namespace rora
