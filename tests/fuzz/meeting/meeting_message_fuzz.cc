// One decrypted message from the chat client through the meeting process's dispatch.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/communication/ymessagedeseralizer.h"
#include "kestro_process/source/kestro_common/kjson.h"

namespace {

using namespace kestro_native;

// Runs the whole input as one message through a deserializer whose handler mostly just returns 0.
// Three callbacks use what the parser built: the language is read, the device list is written back
// to JSON, and a new peer's data is turned into a partner state. Signal results reach the listener
// through the registry, which is set up on the first run and kept for the life of the process.
class Sink : public YIncomingMsgHandler {
 public:
  int OnReceiveInitInfo(std::shared_ptr<YInitInfo> v) override { return v->language.size() > 0; }
  int OnReceiveUpdateLocalInfo(std::shared_ptr<YLocalInfo>) override { return 0; }
  int OnReceiveUpdateLanguage(std::string) override { return 0; }
  int OnReceiveInterrupt(const std::string&, int) override { return 0; }
  int OnReceiveReqJoinRoom(std::shared_ptr<YJoinMeetingData>) override { return 0; }
  int OnReceiveReqEndCall(std::shared_ptr<YEndCallData>) override { return 0; }
  int OnReceiveListDevice(std::shared_ptr<YCallDevice> v) override {
    Json::Value out;
    v->toJson(out);
    return 0;
  }
  int OnReceiveFriendList(std::shared_ptr<YFriendListInfo>) override { return 0; }
  int OnReceivePing(std::shared_ptr<YPingData>) override { return 0; }
  int OnReceiveSignalNewPeerJoin(std::shared_ptr<YNewPeerJoinData> v) override {
    return YPartnerState::fromSignal(v)->id;
  }
  int OnReceiveSignalPeerMute(std::shared_ptr<YPeerMuteDeviceData>) override { return 0; }
  int OnReceiveSignalPeerLeave(std::shared_ptr<YPeerLeaveMeetingData>) override { return 0; }
  int OnReceiveSignalHostEnd(std::shared_ptr<YHostEndMeetingData>) override { return 0; }
  int OnReceiveSignalHostMute(std::shared_ptr<YHostMuteData>) override { return 0; }
  int OnReceiveSignalHostMuteAll(std::shared_ptr<YHostMuteAllData>) override { return 0; }
  int OnReceiveSignalPeerReqUnmute(std::shared_ptr<YPeerReqUnmuteData>) override { return 0; }
  int OnReceiveSignalHostKickPeer(std::shared_ptr<YHostKickPeerData>) override { return 0; }
  int OnReceiveSignalPeerShareScreen(std::shared_ptr<YPeerShareScreenData>, int) override { return 0; }
  int OnReceiveSignalTextFromVoice(std::shared_ptr<YTextFromVoiceData>) override { return 0; }
  int OnReceiveSignalToggleTranscript(std::shared_ptr<YToggleTranscriptData>) override { return 0; }
  int OnReceiveCallSetting(std::shared_ptr<YCallSettingData>) override { return 0; }
};

// Takes ownership of the result: it is deleted here, so nothing may use that pointer after the
// call.
class Listener : public ASignalListener {
 public:
  void onSignal(ParserBase* result, int) override {
    // Calling clone needs the null check; the delete below does not, as deleting null does
    // nothing.
    if (result) delete result->clone();
    delete result;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sink sink;
  static Listener listener;
  // The static initialiser runs once per process, so later inputs do not add the listener again.
  // The registered address stays valid because the listener is static too.
  static bool registered = [] {
    SignalRegistry::instance().addListenerForAll(&listener);
    return true;
  }();
  (void)registered;
  // Copied with an explicit length, so zero bytes inside the input do not cut the text short.
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    YMessageDeserializer(&sink).parse(text);
  } catch (const JsonConversionError&) {
    // A number or flag given as unreadable text: the link drops the message.
  }
  return 0;
}
