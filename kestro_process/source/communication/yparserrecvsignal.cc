/*
 * Turns pings and meeting signals into typed records and passes them to the handler. A "pingData"
 * value becomes its record as a whole. A "socketData" value is an envelope: its numbers "cmd",
 * "subCmd" and "err" steer the dispatch, and its inner "data" object is what the records are built
 * from.
 */
#include "kestro_process/source/communication/yparsergeneric.h"
#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"

namespace kestro_native {

int YParserRecvSignal::parse(YIncomingMsgHandler* handler, const std::string& command,
                             const Json::Value& data) {
  if (!handler) return kParseNoHandler;
  if (command == "pingData") {
    handler->OnReceivePing(std::make_shared<YPingData>(data));
    return kParseOk;
  }
  if (command != "socketData") {
    KLOG_ERROR_LIMITED("YParserRecvSignal but kUndefinedCmd %s", command.c_str());
    return kParseUnknownCommand;
  }
  int cmd = 0, subCmd = 0, err = 0;
  getJsonInt("cmd", data, cmd);
  getJsonInt("subCmd", data, subCmd);
  getJsonInt("err", data, err);
  const Json::Value* inner = jsonMember("data", data);
  // This check precedes the switch, so a signal whose inner value is missing, null or an array
  // ends here even when its cmd is a known one.
  if (!inner || !inner->isObject()) return kParseBadSignal;
  const Json::Value& d = *inner;
  switch (cmd) {
    case 502:
      handler->OnReceiveSignalNewPeerJoin(std::make_shared<YNewPeerJoinData>(d));
      break;
    case 503: {
      auto record = std::make_shared<YPeerMuteDeviceData>(d);
      // A non-zero subCmd of the envelope wins over what the record took from the inner object; 0
      // leaves the record as built. With 3 outside, the handler sees 3. Cases 506 and 510 follow
      // the same rule.
      if (subCmd != 0) record->subCmd = subCmd;
      handler->OnReceiveSignalPeerMute(record);
      break;
    }
    case 504:
      handler->OnReceiveSignalPeerLeave(std::make_shared<YPeerLeaveMeetingData>(d));
      break;
    case 505:
      handler->OnReceiveSignalHostEnd(std::make_shared<YHostEndMeetingData>(d));
      break;
    case 506: {
      auto record = std::make_shared<YHostMuteData>(d);
      if (subCmd != 0) record->subCmd = subCmd;
      handler->OnReceiveSignalHostMute(record);
      break;
    }
    case 507:
      handler->OnReceiveSignalPeerReqUnmute(std::make_shared<YPeerReqUnmuteData>(d));
      break;
    case 508:
      handler->OnReceiveSignalHostKickPeer(std::make_shared<YHostKickPeerData>(d));
      break;
    case 509:
      handler->OnReceiveSignalHostMuteAll(std::make_shared<YHostMuteAllData>(d));
      break;
    case 510: {
      auto record = std::make_shared<YPeerShareScreenData>(d);
      if (subCmd != 0) record->subCmd = subCmd;
      // The envelope's err travels beside the record without being judged here, so the handler has
      // to look at it.
      handler->OnReceiveSignalPeerShareScreen(record, err);
      break;
    }
    case 512:
      handler->OnReceiveCallSetting(std::make_shared<YCallSettingData>(d));
      break;
    case 551:
      handler->OnReceiveSignalTextFromVoice(std::make_shared<YTextFromVoiceData>(d));
      break;
    case 553:
      handler->OnReceiveSignalToggleTranscript(std::make_shared<YToggleTranscriptData>(d));
      break;
    default:
      return kParseBadSignal;
  }
  return kParseOk;
}

}  // namespace kestro_native
