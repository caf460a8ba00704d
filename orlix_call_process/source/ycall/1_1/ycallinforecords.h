// Records the one-to-one session hands to the media peer: the call configuration, the caller's
// codec offer (incoming call) and the callee's answer (outgoing call).
#pragma once

#include <string>

namespace rora_call {

struct YPeerCallConfig {
  int userId = 0;
  int partnerId = 0;
  int callId = 0;
  std::string sessionId;
  int protocol = 0;
  bool videoCall = false;
  bool audioOnlyAnswer = false;
  bool serverChangeAllowed = false;
  int protocolMode = 3;
  bool videoAllowed = false;
  std::string statFilename;
  std::string osInfo;
  int clientVersion = 0;
  std::string settings;      // call configuration JSON text
  std::string engineConfig;  // engine configuration JSON text
  std::string extraInfo;
};

struct YPeerCallerRecord {
  std::string codec;
  std::string extendData;
};

struct YPeerAnswerRecord {
  std::string codec;
  std::string extendData;
};

}  // namespace rora_call
