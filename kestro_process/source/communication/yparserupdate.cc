/*
 * Passes state pushed to this process on to the handler, after one null test that covers every
 * command. Most commands wrap the whole value in a record, while "interrupt" and "updateLang" pick
 * out plain fields.
 */
#include "kestro_process/source/communication/yparsergeneric.h"
#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"

namespace kestro_native {

int YParserUpdate::parse(YIncomingMsgHandler* handler, const std::string& command,
                         const Json::Value& data) {
  if (!handler) return kParseNoHandler;
  if (command == "init") {
    handler->OnReceiveInitInfo(std::make_shared<YInitInfo>(data));
    return kParseOk;
  }
  if (command == "updateLocal") {
    handler->OnReceiveUpdateLocalInfo(std::make_shared<YLocalInfo>(data));
    return kParseOk;
  }
  if (command == "interrupt") {
    std::string roomId;
    // Zero stands for "no peer id", so a missing id, an unreadable one and a literal 0 all end in
    // the same test below.
    int peerId = 0;
    getJsonString("roomId", data, roomId);
    try {
      getJsonIntOrString("peerId", data, peerId);
    } catch (const JsonConversionError&) {
      peerId = 0;  // a text that is no number counts as missing
    }
    KLOG_ERROR_LIMITED("YParserUpdate receiv event interrupt");
    if (roomId.empty() || peerId == 0) {
      KLOG_ERROR_LIMITED("YParserUpdate receiv event interrupt but data invalid");
      return kParseNoHandler;
    }
    handler->OnReceiveInterrupt(roomId, peerId);
    return kParseOk;
  }
  if (command == "updateLang") {
    std::string language;
    getJsonString("language", data, language);
    // Unlike the interrupt fields, the language is not tested here, so the handler must cope with
    // an empty one.
    handler->OnReceiveUpdateLanguage(language);
    return kParseOk;
  }
  if (command == "listDevice") {
    handler->OnReceiveListDevice(std::make_shared<YCallDevice>(data));
    return kParseOk;
  }
  KLOG_ERROR_LIMITED("YParserUpdate but kUndefinedCmd %s", command.c_str());
  return kParseUnknownCommand;
}

}  // namespace kestro_native
