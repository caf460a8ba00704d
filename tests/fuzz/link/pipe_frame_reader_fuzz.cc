// Text read from the chat client's pipe, cut into reads: frames, part frames and their assembly,
// then the cipher text of each whole message.
#include <cstdint>
#include <string>
#include <vector>

#include "orlix_call_process/yipc/messagepartassembler.h"
#include "orlix_call_process/yipc/ycrytomessage.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // First byte: read size pattern; then the stream. A small tail limit reaches the discard path.
  fuzzing::FuzzInput in(data, size);
  const uint8_t pattern = in.u8();
  rora_call::MessageFrameReader reader(512);
  static const rora_call::YCrytoMessage crypto(std::string(16, 'k'), std::string(16, 'i'));
  std::vector<std::string> messages;
  size_t step = 0;
  while (!in.empty()) {
    const size_t chunk = (pattern & (1u << (step++ % 8))) ? 1 + in.remaining() / 2 : 7;
    reader.feed(in.text(chunk), messages);
  }
  for (const std::string& hex : messages) {
    std::string plain;
    crypto.decrypt(hex, plain);
  }
  return 0;
}
