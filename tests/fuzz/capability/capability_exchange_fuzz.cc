// The partner's call signalling texts into the capability exchange: the input is split at its
// first newline into a codec list text and an extend data text; a callee negotiates them and a
// caller takes them as its answer.
#include <cstdint>
#include <string>

#include "rora/conference/controller/capability_exchange.h"
#include "tests/support/fake_peer/fake_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  const std::string codecs = input.substr(0, cut);
  const std::string extend = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  static testing_support::FakeCallApp app;
  static testing_support::FakePeer callee(&app), caller(&app);
  const std::string engine = "{\"srtpMode\":1,\"gccMode\":1}";
  const std::string session = "0123456789abcdefghijKLMNOPQRSTuvwxyz";
  callee.prepareCall(false, 2, 1, 3, session, engine, "{\"p2p\":1,\"dynamicFptime\":1}");
  callee.controller().negotiateIncomingCall(codecs, extend);
  callee.controller().buildExtendData();
  caller.prepareCall(true, 1, 2, 3, session, engine, "{\"p2p\":1}");
  caller.controller().updateCallerInfo(codecs, extend);
  caller.controller().buildExtendData();
  return 0;
}
