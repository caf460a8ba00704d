#include "rora/network/tcp_frame_reader.h"

#include <cstring>

namespace rora {

uint8_t* TcpFrameReader::writePos() {
  if (complete_) reset();
  return readingPacket_ ? frame_.get() + bytesRead_ : lengthField_ + bytesRead_;
}

size_t TcpFrameReader::wanted() const {
  if (complete_) return 4;
  return readingPacket_ ? frameLength_ - bytesRead_ : 4 - bytesRead_;
}

TcpFrameReader::Result TcpFrameReader::commit(size_t n) {
  if (complete_) reset();
  if (n == 0 || n > wanted()) return kNeedMore;
  bytesRead_ += static_cast<uint32_t>(n);
  if (!readingPacket_) {
    if (bytesRead_ < 4) return kNeedMore;
    frameLength_ = static_cast<uint32_t>(lengthField_[0]) | (static_cast<uint32_t>(lengthField_[1]) << 8) |
                   (static_cast<uint32_t>(lengthField_[2]) << 16) | (static_cast<uint32_t>(lengthField_[3]) << 24);
    if (frameLength_ < kMinFrame || frameLength_ > kMaxFrame) {
      bytesRead_ = 0;  // frameLength() still names the refused value
      return kBadLength;
    }
    frame_.reset(new uint8_t[frameLength_]);
    memcpy(frame_.get(), lengthField_, 4);
    readingPacket_ = true;
    return kNeedMore;
  }
  if (bytesRead_ < frameLength_) return kNeedMore;
  complete_ = true;
  return kFrame;
}

void TcpFrameReader::reset() {
  readingPacket_ = false;
  complete_ = false;
  memset(lengthField_, 0, sizeof(lengthField_));
  frameLength_ = 0;
  frame_.reset();
  bytesRead_ = 0;
}

}  // namespace rora
