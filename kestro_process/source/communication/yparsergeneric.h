// Parsers of one message type each: they route by "command" and hand the record they build to
// the incoming-message handler. Result codes are those of YMessageDeserializer.
#pragma once

#include <string>

#include <json/value.h>

#include "kestro_process/source/communication/yincomingmsghandler.h"

namespace kestro_native {

enum ParseResult {
  kParseOk = 0,
  kParseNotObject = -1,
  kParseNoHandler = -2,
  kParseUndefinedType = -3,
  kParseUnknownCommand = -4,
  kParseBadSignal = -5,
};

class YParserGeneric {
 public:
  virtual ~YParserGeneric() = default;
  virtual int parse(YIncomingMsgHandler* handler, const std::string& command,
                    const Json::Value& data) = 0;
};

class YParserRequest : public YParserGeneric {
 public:
  int parse(YIncomingMsgHandler* handler, const std::string& command,
            const Json::Value& data) override;
};

class YParserResponse : public YParserGeneric {
 public:
  int parse(YIncomingMsgHandler* handler, const std::string& command,
            const Json::Value& data) override;
};

class YParserUpdate : public YParserGeneric {
 public:
  int parse(YIncomingMsgHandler* handler, const std::string& command,
            const Json::Value& data) override;
};

class YParserRecvSignal : public YParserGeneric {
 public:
  int parse(YIncomingMsgHandler* handler, const std::string& command,
            const Json::Value& data) override;
};

}  // namespace kestro_native
