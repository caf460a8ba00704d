// YRTP datagrams and TCP frame bodies from the relay or the partner: decode, and encode back
// whatever decoded; a ping answer, recognised by its header, never decodes. An encodable record encodes to exactly its size; a failed encoding (too small
// a buffer, or a kind the program never encodes) reports no bytes.
#include <cstdint>
#include <vector>

#include "rora/network/yrtp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rora::YRTPPacketPtr packet = rora::YRTPPacket::create();
  sockaddr_storage from{};
  const bool pingAnswer = rora::YRTPPacket::isPingResponse(data, size);
  if (!packet->parseFrom(data, size, from)) return 0;
  if (pingAnswer) __builtin_trap();
  packet->toString();
  const uint32_t encoded = packet->encodedSize();
  std::vector<uint8_t> buffer(1500 + encoded + 1, 0xA5);
  uint32_t length = encoded > 0 ? encoded - 1 : 1500;
  if (packet->serialize(buffer.data(), length) || length != 0) __builtin_trap();
  if (encoded == 0) return 0;
  length = encoded;
  if (!packet->serialize(buffer.data(), length)) {
    if (length != 0) __builtin_trap();
  } else if (length != encoded || buffer[encoded] != 0xA5) {
    __builtin_trap();
  }
  return 0;
}
