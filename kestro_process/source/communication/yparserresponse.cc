/*
 * Passes a friend list answer to the handler as one record; a null handler is reported before the
 * command is looked at, so it hides an unknown command.
 */
#include "kestro_process/source/communication/yparsergeneric.h"
#include "kestro_process/source/kestro_common/klog.h"

namespace kestro_native {

int YParserResponse::parse(YIncomingMsgHandler* handler, const std::string& command,
                           const Json::Value& data) {
  if (!handler) return kParseNoHandler;
  if (command == "getFriendList") {
    handler->OnReceiveFriendList(std::make_shared<YFriendListInfo>(data));
    return kParseOk;
  }
  KLOG_ERROR_LIMITED("YParserResponse but kUndefinedCmd %s", command.c_str());
  return kParseUnknownCommand;
}

}  // namespace kestro_native
