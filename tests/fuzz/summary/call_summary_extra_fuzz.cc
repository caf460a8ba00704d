// The application's extra JSON text merged into the end-of-call summary of an idle controller
// and of a call being set up; the result must stay one JSON object.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rora/common/ordered_json.h"
#include "rora/conference/controller/call_controller.h"
#include "tests/support/fake_peer/fake_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string extra(reinterpret_cast<const char*>(data), size);
  static rora::CallController idle;
  static testing_support::FakeCallApp app;
  static testing_support::FakePeer peer(&app);
  static bool started = false;
  if (!started) {
    peer.prepareCall(true, 1, 2, 3, "session", "{}", "{}");
    peer.controller().setCallState(rora::CallController::CALLING);
    started = true;
  }
  for (rora::CallController* c : {&idle, &peer.controller()}) {
    const std::string text = c->getCallSummary(0, 0, extra);
    rora::OrderedJson parsed;
    if (!rora::OrderedJson::parse(text, parsed) || !parsed.isObject()) std::abort();
  }
  return 0;
}
