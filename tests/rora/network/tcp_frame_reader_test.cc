#include "rora/network/tcp_frame_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace rora {
namespace {

using Bytes = std::vector<uint8_t>;

struct Outcome {
  std::vector<Bytes> packets;
  std::vector<uint32_t> refused;
};

// Feeds `stream` in reads of at most `chunk` bytes, as the I/O thread does with a socket.
Outcome feed(const Bytes& stream, size_t chunk) {
  TcpFrameReader reader;
  Outcome out;
  size_t pos = 0;
  while (pos < stream.size()) {
    const size_t n = std::min({chunk, reader.wanted(), stream.size() - pos});
    std::memcpy(reader.writePos(), stream.data() + pos, n);
    pos += n;
    switch (reader.commit(n)) {
      case TcpFrameReader::kNeedMore:
        break;
      case TcpFrameReader::kFrame:
        out.packets.emplace_back(reader.packet(), reader.packet() + reader.packetLength());
        break;
      case TcpFrameReader::kBadLength:
        out.refused.push_back(reader.frameLength());
        reader.reset();
        break;
    }
  }
  return out;
}

Bytes frame(const Bytes& packet) {
  const uint32_t n = static_cast<uint32_t>(packet.size() + 4);
  Bytes out = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
               static_cast<uint8_t>(n >> 24)};
  out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

TEST(TcpFrameReaderTest, FramesArriveWholeWhateverTheReadSizes) {
  const Bytes a = {3, 1, 2, 3, 4};
  const Bytes b(1496, 0x5A);  // the largest frame: 1500 bytes with its length
  Bytes stream = frame(a);
  const Bytes fb = frame(b);
  stream.insert(stream.end(), fb.begin(), fb.end());
  for (size_t chunk : {1, 3, 4, 5, 700, 4096}) {
    SCOPED_TRACE(chunk);
    const Outcome out = feed(stream, chunk);
    ASSERT_EQ(out.packets.size(), 2u);
    EXPECT_EQ(out.packets[0], a);
    EXPECT_EQ(out.packets[1], b);
    EXPECT_TRUE(out.refused.empty());
  }
}

TEST(TcpFrameReaderTest, LengthsOutsideTheLimitsAreRefused) {
  struct Case {
    Bytes stream;
    uint32_t refused;
  } cases[] = {
      {{4, 0, 0, 0}, 4},                 // no packet byte
      {{0xDD, 5, 0, 0}, 0x5DD},          // 1501
      {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    const Outcome out = feed(c.stream, 2);
    EXPECT_TRUE(out.packets.empty());
    EXPECT_EQ(out.refused, std::vector<uint32_t>{c.refused});
  }
  // After a reset the reader starts on a new frame.
  Bytes stream = {4, 0, 0, 0};
  const Bytes next = frame({7, 7});
  stream.insert(stream.end(), next.begin(), next.end());
  const Outcome out = feed(stream, 3);
  EXPECT_EQ(out.refused, std::vector<uint32_t>{4});
  EXPECT_EQ(out.packets, std::vector<Bytes>{Bytes({7, 7})});
}

}  // namespace
}  // namespace rora
