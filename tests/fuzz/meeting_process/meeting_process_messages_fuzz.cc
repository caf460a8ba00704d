// The chat client's messages to the meeting process root: one JSON message per line, read by the
// link's dispatch and handed to the root, which runs them through the meeting manager over the
// recording engine (a join succeeds at once) and the recording UI manager.
#include <cstdint>
#include <memory>
#include <string>

#include "kestro_process/source/communication/ymessagedeseralizer.h"
#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_process/kestroprocess.h"
#include "tests/support/fake_engine/fake_kestro_peer.h"
#include "tests/support/fake_ui/recording_kestro_ui_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestro_native;
  auto peer = std::make_shared<testing_support::FakeKestroPeer>();
  peer->setDevices({rora::GenericAudioDevice::create(0, "mic", "m")}, {rora::GenericAudioDevice::create(0, "spk", "s")},
                   {rora::makeVideoDevice("c", "cam")});
  peer->onJoin([](rora::KestroCallback* cb) {
    if (cb) cb->onCallJoinMeetingSuccess("a", "b");
  });
  KestroProcessOptions options;
  options.meeting.peerFactory = [peer] { return peer; };
  options.meeting.leaveWaitMs = 200;
  options.meeting.exitProcess = [](int) {};
  options.uiFactory = [](YUiEventCallback*) { return std::make_shared<testing_support::RecordingKestroUiManager>(); };
  options.linkFactory = [](const std::string& names, YIncomingMsgHandler* handler) {
    // No key: the pipes are never opened and every request is dropped.
    return std::make_shared<YMessageTransfer>(names, handler, rora_call::PipeCipherSettings());
  };
  KestroProcess root("/nonexistent/out;/nonexistent/in", std::move(options));
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    start = end + 1;
    try {
      YMessageDeserializer(&root).parse(line);
    } catch (const JsonConversionError&) {
      continue;
    }
  }
  // Server requests wait for answers that never come here; each input starts with none.
  PendingRequestTable::instance().clear();
  return 0;
}
