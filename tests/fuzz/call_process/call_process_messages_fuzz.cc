// The chat client's messages to the root controller: one JSON message per line, read by the
// link's reader and handed to the root, which holds, arbitrates and routes them to both
// sessions over the fake engine. "$CALL" in a line stands for the one-to-one session's current
// call id, "$GCALL" for the group session's.
#include <cstdint>
#include <memory>
#include <string>

#include "orlix_call_process/source/communication/ymessagedeseralizer.h"
#include "orlix_call_process/source/ycall/common/yutils.h"
#include "orlix_call_process/source/ycall/ycallprocess.h"
#include "tests/support/fake_engine/fake_group_call_peer.h"
#include "tests/support/fake_engine/fake_peer.h"
#include "tests/support/fake_ui/recording_ui_manager.h"

namespace {

using namespace rora_call;

void replaceAll(std::string& line, const std::string& name, int value) {
  for (size_t at; (at = line.find(name)) != std::string::npos;) line.replace(at, name.size(), std::to_string(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  YCallProcessOptions options;
  options.holdMs = 1;
  options.maxIncomingRetries = 2;
  options.oneToOne.hideWaitMs = 0;
  options.oneToOne.endWaitMs = 200;
  options.group.stillShowingPauseMs = 0;
  options.group.engineEndWaitMs = 200;
  options.oneToOne.peerFactory = []() -> std::shared_ptr<PeerInterface> {
    auto peer = std::make_shared<testing_support::FakePeer>();
    peer->setDevices({rora::GenericAudioDevice::create(0, "mic", "m")}, {rora::GenericAudioDevice::create(0, "spk", "s")},
                     {rora::makeVideoDevice("c", "cam")});
    return peer;
  };
  options.groupPeerFactory = []() -> std::shared_ptr<GroupPeerInterface> {
    auto peer = std::make_shared<testing_support::FakeGroupCallPeer>();
    peer->setDevices({rora::GenericAudioDevice::create(0, "mic", "m")}, {rora::GenericAudioDevice::create(0, "spk", "s")},
                     {rora::makeVideoDevice("c", "cam")});
    return peer;
  };
  options.makeUiManager = [](YUiEventCallback*) { return std::make_shared<testing_support::RecordingUiManager>(); };
  // Pipes that do not exist: every message the root sends is dropped by the link.
  YCallProcess root("/nonexistent/out;/nonexistent/in", options);
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    start = end + 1;
    replaceAll(line, "$GCALL", root.groupSession()->getCallId());
    replaceAll(line, "$CALL", root.oneToOneSession()->getCallId());
    try {
      YMessageDeserializer(&root).parse(line);
    } catch (const JsonConversionError&) {
      continue;
    }
  }
  return 0;
}
