// The chat client's messages to a group session: one JSON message per line, read by the link's
// reader and handed to the session as the root controller routes them. "$CALL" in a line stands
// for the session's current call id, so inputs can follow an outgoing call.
#include <cstdint>
#include <memory>
#include <string>

#include "orlix_call_process/source/communication/ymessagedeseralizer.h"
#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "orlix_call_process/source/ycall/common/yutils.h"
#include "orlix_call_process/source/ycall/device/ydeviceinfo.h"
#include "orlix_call_process/source/ycall/group/ycallgroupinfo.h"
#include "tests/orlix_call_process/source/communication/recording_callback.h"
#include "tests/support/fake_engine/fake_group_call_peer.h"
#include "tests/support/fake_ui/recording_ui_manager.h"

namespace {

using namespace rora_call;

// Parses each line of the input as one message and passes the calls recorded from it, by callback
// name, to a group session. The session and its fake engine are built anew for every input, so
// call state builds up from line to line but ends with the input; the link is static and is shared
// by all inputs. A name without a branch here is ignored. Each branch reads the recorded argument
// as one fixed type, so a callback's name and its type must be changed together.
void route(YCallGroupInfo& session, const testsupport::RecordedCall& call) {
  const std::string& n = call.name;
  // onAliasName is the one branch that reads texts by index, so it first checks for exactly two of
  // them. With another count it falls through the remaining tests and nothing is called.
  if (n == "onInit") session.recvInitInf(call.as<YInitInfo>());
  else if (n == "cmdMakeCall" || n == "cmdCheckDevice") session.requestGroupCall(call.as<YMakeCallInfo>());
  else if (n == "cmdEndCall") session._endCurrentCall();
  else if (n == "onUpdateListDevice") session.recvUpdateListDevice(call.as<YCallDevice>(), false, 0);
  else if (n == "onAliasName" && call.texts.size() == 2) session.recvAliasName(call.texts[0], call.texts[1]);
  else if (n == "onGroupCallResponse") session.recvGroupCallResponse(call.as<YGroupReqCallRespInfo>());
  else if (n == "onGroupCreateCallResponse") session.receiveCreateCallResponse(call.as<YGroupReqCreateCallRespInfo>());
  else if (n == "OnReceiveIncomingGroupCall") session.recvIncomGroupCall(call.as<YGroupIncomingCallInfo>());
  else if (n == "OnReceiveGroupRingRing") session.recvGroupRing(call.as<YGroupRingingInfo>());
  else if (n == "OnReceiveGroupAnswer") session.recvGroupAnswer(call.as<YGroupAnswerInfo>());
  else if (n == "OnReceiveGroupCancel") session.recvGroupCancel(call.as<YGroupCancelInfo>());
  else if (n == "OnReceiveGroupEndcall") session.recvGroupEndCall(call.as<YGroupEndCallInfo>());
  else if (n == "OnReceiveResponseAddUser") session.receiveAddUser(call.as<YGroupAddUserInternal>());
  else if (n == "OnReceiveAddUsersInfo") session.recvGroupAddUser(call.as<YGroupAddUsersInfo>());
  else if (n == "OnReceiveResponseAnswerCall") session.recvAnswerResponse(call.as<YGroupResponseAnswerInfo>());
  else if (n == "OnReceiveResponseRingring") session.recvRingResponse(call.as<YGroupResponseRingringInfo>());
  else if (n == "OnReceiveResponsePing") session.recvPingResponse(call.as<YGroupResponsePing>());
  else if (n == "OnReceiveBroadcast") session.recvBroadcast(call.as<YGroupBroadcast>());
  else if (n == "OnReceiveConfig") session.recvBroadcastConfig(call.as<YGroupBroadcastConfig>());
  else if (n == "onGroupShareScreenResponse") session.recvShareScreenResponse(call.as<YGroupResponseShareScreen>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Declared before the link, which is given its address: statics are destroyed in reverse order,
  // so the callback outlives it.
  static testsupport::RecordingCallback linkCallback;
  static std::shared_ptr<YMessageTransfer> link = [] {
    YIpcClientFifo::Options options;
    options.openWaitMs = 1;
    return std::make_shared<YMessageTransfer>("/nonexistent/a;/nonexistent/b", &linkCallback,
                                              PipeCipherSettings{std::string(16, 'k'), std::string(16, 'i')}, options);
  }();
  auto engine = std::make_shared<testing_support::FakeGroupCallPeer>();
  engine->setDevices({rora::GenericAudioDevice::create(0, "mic", "m")},
                     {rora::GenericAudioDevice::create(0, "spk", "s")}, {rora::makeVideoDevice("c", "cam")});
  YCallGroupInfo::Options options;
  options.stillShowingPauseMs = 0;
  // The factory holds its own reference to the engine and returns the same peer each time it is
  // called, with the devices set above already in place.
  YCallGroupInfo session(std::make_shared<testing_support::RecordingUiManager>(), link,
                         std::make_shared<YDeviceInfo>(), [engine] { return engine; }, options);
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  // With <= an empty input still gives one empty line, and so does the end of an input that closes
  // with a line feed: "a\n" yields "a" and then "".
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    start = end + 1;
    // Replaces every occurrence with the id the session has now, after the lines before this one
    // were routed. The loop ends because the number put in can't form another "$CALL".
    for (size_t at; (at = line.find("$CALL")) != std::string::npos;)
      line.replace(at, 5, std::to_string(session.getCallId()));
    // A fresh recorder for each line, so that calls from earlier lines are not routed again.
    testsupport::RecordingCallback callback;
    try {
      YMessageDeserializer(&callback).parse(line);
    } catch (const JsonConversionError&) {
      // Calls recorded before the exception are dropped together with the line; the next line is
      // still read. Only the parse is inside the try, so an exception from the session's own
      // handlers leaves this function.
      continue;
    }
    for (const auto& call : callback.calls()) route(session, call);
  }
  return 0;
}
