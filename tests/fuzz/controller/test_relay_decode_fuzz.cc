// What the test relay reads from its clients: the request decoder and the responses built from it.
#include <cstdint>

#include "tests/support/relay/test_relay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  testing_support::TestRelay::Packet p;
  if (!testing_support::TestRelay::decode(data, size, p)) return 0;
  if (p.kind == testing_support::TestRelay::Kind::Init) testing_support::TestRelay::initResponse(p, 0, 7, p.text);
  testing_support::TestRelay::simpleResponse(p, 0);
  return 0;
}
