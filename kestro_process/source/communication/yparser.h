// Parsers of the "data" of answers to server requests and of the chat client's own events,
// chosen by command code. Reading never fails: a missing or mistyped member keeps its default.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "kestro_process/source/kestro_common/data/ymessage.h"

namespace kestro_native {

class ParserBase {
 public:
  virtual ~ParserBase() = default;
  virtual void parse(Json::Value data) = 0;
  // A new parser of the same class with copies of every member (shared records stay shared).
  virtual ParserBase* clone() const = 0;
};

// New parser for the command, owned by the caller, or null.
ParserBase* createResponseParser(int command);

template <class Derived>
class ParserCloneable : public ParserBase {
 public:
  ParserBase* clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
};

class ParserRaiseHand : public ParserCloneable<ParserRaiseHand> {  // 511
 public:
  void parse(Json::Value data) override;
  bool enable() const { return enable_; }
  const std::string& fromId() const { return fromId_; }

 private:
  bool enable_ = false;
  std::string fromId_;
};

class ParserHostBanShareScreen : public ParserCloneable<ParserHostBanShareScreen> {  // 514
 public:
  void parse(Json::Value data) override;
  int receiver() const { return receiver_; }
  bool ban() const { return ban_; }

 private:
  int receiver_ = 0;
  bool ban_ = false;
};

class ParserHostChangeSetting : public ParserCloneable<ParserHostChangeSetting> {  // 515
 public:
  void parse(Json::Value data) override;
  int subCmd() const { return subCmd_; }
  int status1() const { return status1_; }
  int status2() const { return status2_; }

 private:
  int subCmd_ = 0;
  int status1_ = 0;
  int status2_ = 0;
};

class ParserUserShare : public ParserCloneable<ParserUserShare> {  // 516
 public:
  void parse(Json::Value data) override;
  int id() const { return id_; }
  const std::string& roomId() const { return roomId_; }
  int status() const { return status_; }

 private:
  int id_ = 0;
  std::string roomId_;
  int status_ = 0;
};

// 550, 553, 2100, -13015, -13016, -13017
class ParserTranscript : public ParserCloneable<ParserTranscript> {
 public:
  void parse(Json::Value data) override;
  bool hasMore() const { return hasMore_; }
  const std::string& scrollId() const { return scrollId_; }
  std::vector<Json::Value> items() const { return items_; }
  int enable() const { return enable_; }
  int actionId() const { return actionId_; }
  const Json::Value& resp() const { return resp_; }

 private:
  bool hasMore_ = false;
  std::string scrollId_;
  std::vector<Json::Value> items_;
  int enable_ = 0;
  int actionId_ = 0;
  Json::Value resp_;
};

class ParserChat : public ParserCloneable<ParserChat> {  // 552
 public:
  void parse(Json::Value data) override;
  // Runs parse on a copy of `value`.
  void parseValue(const Json::Value& value) { parse(value); }
  const YMessagePtr& message() const { return message_; }
  // False when the last parse found no "msg" object: the record then holds no message (empty
  // text and sender, unset ids and time).
  bool hasMessage() const { return hasMessage_; }

  // Fills `message` from one message object (its "msg" form): the sender, ids, time, recipients,
  // text and actionId.
  static void readMessage(const Json::Value& msg, YMessage& message);

 private:
  YMessagePtr message_;
  bool hasMessage_ = false;
};

class ParserRoomInfo : public ParserCloneable<ParserRoomInfo> {  // 2065
 public:
  void parse(Json::Value data) override;
  const std::string& setting() const { return setting_; }

 private:
  std::string setting_;
};

class ParserRoomUsers : public ParserCloneable<ParserRoomUsers> {  // 2071
 public:
  struct KestroRoomUserInfo {
    int peer = 0;
    std::string id;
    std::string name;
    std::string avatarUrl;
    std::string email;
    int type = 0;
    std::string gender = "male";
  };

  void parse(Json::Value data) override;
  const std::string& scrollId() const { return scrollId_; }
  int hasMore() const { return hasMore_; }
  const std::string& id() const { return id_; }
  std::vector<std::shared_ptr<KestroRoomUserInfo>> users() const { return users_; }

 private:
  std::string scrollId_;
  int hasMore_ = 0;
  std::string id_;
  std::vector<std::shared_ptr<KestroRoomUserInfo>> users_;
};

class ParserSharedWindows : public ParserCloneable<ParserSharedWindows> {  // 2072
 public:
  void parse(Json::Value data) override;
  int peerId() const { return peerId_; }
  const std::string& text() const { return text_; }

 private:
  int peerId_ = 0;
  std::string text_;
};

class ParserGetMessageOffline : public ParserCloneable<ParserGetMessageOffline> {  // 2102
 public:
  static constexpr const char* kEndOfList = "EndOfList";

  void parse(Json::Value data) override;
  std::vector<YMessagePtr> messages() const { return messages_; }
  bool hasMore() const { return hasMore_; }
  const std::string& scrollId() const { return scrollId_; }
  int maxActionId() const { return maxActionId_; }

 private:
  std::vector<YMessagePtr> messages_;
  bool hasMore_ = false;
  std::string scrollId_;
  int maxActionId_ = 0;
};

// 2103: the saved chat's path.
class ParserSaveChat : public ParserCloneable<ParserSaveChat> {
 public:
  void parse(Json::Value data) override;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class ParserNetworkChange : public ParserCloneable<ParserNetworkChange> {  // -20071
 public:
  void parse(Json::Value data) override;
  int status() const { return status_; }

 private:
  int status_ = 2;
};

class ParserConfigApp : public ParserCloneable<ParserConfigApp> {  // -13071
 public:
  void parse(Json::Value data) override;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class ParserNote : public ParserCloneable<ParserNote> {  // -13014
 public:
  void parse(Json::Value data) override;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace kestro_native
