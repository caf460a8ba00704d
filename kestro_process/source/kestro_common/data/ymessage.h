// One chat message of a meeting room, shared by the parsers, the chat and the local store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kestro_native {

struct YMessage {
  static constexpr uint64_t kUnset = ~uint64_t{0};

  std::string message;  // UTF-8
  std::string roomId;
  std::string senderAvatar;
  std::string senderName;
  std::string fromId;
  uint64_t clientMsgId = kUnset;
  uint64_t msgId = kUnset;
  uint64_t time = kUnset;  // ms since 1970
  uint32_t actionId = 0;
  int sendState = 4;  // 0 while an own message waits for the server, 4 once confirmed or received
  bool send2Me = false;
  std::vector<std::string> toIds;
};

using YMessagePtr = std::shared_ptr<YMessage>;

}  // namespace kestro_native
