// A byte stream from the TCP relay, cut into reads of varying sizes: every frame the reader
// completes must hold the bytes its length field announced, and the packet must decode or fail
// cleanly as YRTP.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "rora/network/tcp_frame_reader.h"
#include "rora/network/yrtp_packet.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // First byte: the read sizes (a small step pattern), the rest: the stream.
  fuzzing::FuzzInput in(data, size);
  const uint8_t pattern = in.u8();
  std::vector<uint8_t> stream = in.rest();
  rora::TcpFrameReader reader;
  size_t pos = 0;
  size_t step = 0;
  while (pos < stream.size()) {
    const size_t chunk = 1 + ((pattern >> (step++ % 8)) & 1) * 700;
    const size_t n = std::min({chunk, reader.wanted(), stream.size() - pos});
    memcpy(reader.writePos(), stream.data() + pos, n);
    pos += n;
    switch (reader.commit(n)) {
      case rora::TcpFrameReader::kNeedMore:
        break;
      case rora::TcpFrameReader::kBadLength:
        reader.reset();  // the connection would be closed; read on as a new one
        break;
      case rora::TcpFrameReader::kFrame: {
        if (reader.packetLength() + 4 != reader.frameLength()) __builtin_trap();
        rora::YRTPPacketPtr packet = rora::YRTPPacket::create();
        packet->parse(reader.packet(), reader.packetLength());
        reader.reset();
        break;
      }
    }
  }
  return 0;
}
