/*
 * Passes join and end-call requests to the handler as records built from the whole value. The
 * command is matched before the handler is tested, so an unknown command returns
 * kParseUnknownCommand even when the handler is null.
 */
#include "kestro_process/source/communication/yparsergeneric.h"
#include "kestro_process/source/kestro_common/klog.h"

namespace kestro_native {

int YParserRequest::parse(YIncomingMsgHandler* handler, const std::string& command,
                          const Json::Value& data) {
  if (command == "joinRoom") {
    if (!handler) return kParseNoHandler;
    handler->OnReceiveReqJoinRoom(std::make_shared<YJoinMeetingData>(data));
    return kParseOk;
  }
  if (command == "endCall") {
    if (!handler) return kParseNoHandler;
    handler->OnReceiveReqEndCall(std::make_shared<YEndCallData>(data));
    return kParseOk;
  }
  KLOG_ERROR_LIMITED("YParserRequest but kUndefinedCmd %s", command.c_str());
  return kParseUnknownCommand;
}

}  // namespace kestro_native
