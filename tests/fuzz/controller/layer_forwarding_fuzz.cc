// What the forwarding group server reads from its members: RTP and RTCP of either medium and the
// quality lists, in any order, with the server's own ticks between them. The input is a run of
// records: a kind byte (low 3 bits: 0 video RTP, 1 audio RTP, 2 video RTCP, 3 audio RTCP, 4 a
// quality list, 5 a tick; the rest picks the member), a length byte, then that many bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/relay/layer_forwarding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing_support::LayerForwarding f(size > 0 && (data[0] & 0x80) ? "0123456789abcdefghijklmnopqrst" : "");
  const std::vector<int32_t> tokens = {0x2001, 0x2002, 0x2003};
  std::vector<testing_support::LayerForwarding::Out> out;
  int64_t now = 1000000;
  size_t pos = size > 0 ? 1 : 0;
  while (pos + 2 <= size) {
    const uint8_t kind = data[pos] & 0x07;
    const int32_t from = tokens[(data[pos] >> 3) % tokens.size()];
    const size_t length = std::min<size_t>(data[pos + 1], size - pos - 2);
    const uint8_t* body = data + pos + 2;
    pos += 2 + length;
    now += 7000;
    std::vector<int32_t> to;
    for (int32_t t : tokens)
      if (t != from) to.push_back(t);
    switch (kind) {
      case 0:
      case 1:
        f.onRtp(from, kind == 0, body, length, now, to, out);
        break;
      case 2:
      case 3:
        f.onRtcp(from, kind == 2, body, length, now, to, out);
        break;
      case 4:
        f.onRequests(from, std::string(reinterpret_cast<const char*>(body), length));
        break;
      default:
        now += 500000;
        f.tick(now, out);
        break;
    }
    out.clear();
  }
  return 0;
}
