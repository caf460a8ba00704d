// Routes one decrypted message from the chat client: answers to pending requests, the chat
// client's events, the keep-alive network state, or one handler call with a fresh record.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kestro_process/source/communication/yparsergeneric.h"

namespace kestro_native {

class YMessageDeserializer {
 public:
  // Receives the network state of every "resKeepConnect" (2 good, 1 not), on the GUI thread.
  // The info cache installs itself here.
  using NetworkStateSink = std::function<void(int state)>;
  static void setNetworkStateSink(NetworkStateSink sink);

  explicit YMessageDeserializer(YIncomingMsgHandler* handler) : handler_(handler) {}

  // One message; a ParseResult. Throws JsonConversionError when a record cannot read a number
  // or flag given as text, and for a "command" that is an array or an object.
  int parse(const std::string& text);

  static std::shared_ptr<YParserGeneric> createParser(const std::string& type);

 private:
  YIncomingMsgHandler* const handler_;
};

}  // namespace kestro_native
