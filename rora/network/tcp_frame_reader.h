// Reassembly of the frames the TCP relay connection carries: a 4-byte little-endian length that
// counts itself, then the packet. The reader asks for exactly the bytes of the current step, so a
// socket read never takes bytes of the next frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace rora {

class TcpFrameReader {
 public:
  static constexpr uint32_t kMinFrame = 5;
  static constexpr uint32_t kMaxFrame = 1500;  // Called by step() and TcpIoThread's send check (a constant).

  enum Result {
    kNeedMore,   // the step is not complete yet
    kFrame,      // packet() holds a whole packet until the next commit or reset
    kBadLength,  // the length field is outside kMinFrame..kMaxFrame: the stream's framing is lost
  };

  // Where the next received bytes go and how many the current step still needs (never 0).
  uint8_t* writePos();
  size_t wanted() const;
  // True while the packet bytes (not the length field) are read.
  bool readingPacket() const { return readingPacket_; }
  // Takes `n` (1..wanted()) bytes written at writePos().
  Result commit(size_t n);

  const uint8_t* packet() const { return frame_.get() + 4; }
  uint32_t packetLength() const { return frameLength_ - 4; }
  // The length field of the last frame read or refused.
  uint32_t frameLength() const { return frameLength_; }

  void reset();

 private:
  bool readingPacket_ = false;
  bool complete_ = false;
  uint8_t lengthField_[4] = {};
  uint32_t frameLength_ = 0;
  std::unique_ptr<uint8_t[]> frame_;
  uint32_t bytesRead_ = 0;
};

}  // namespace rora
