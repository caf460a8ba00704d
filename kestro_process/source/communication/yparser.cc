/*
 * Turns the data of an answer or event into typed members that callers read through getters after
 * parse. createResponseParser picks the class by command code, and parse then fills it. Members
 * are read in two ways: the getJson functions and readNonNegativeIntOrText leave a field as it was
 * when nothing usable is found, while intOr, boolOr and textOr return a default that is assigned
 * over the earlier value. This matters when one parser object parses twice.
 */
#include "kestro_process/source/communication/yparser.h"

#include <climits>
#include <cstdlib>

#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"

namespace kestro_native {

namespace {

// "Value with default" reading: a present member converts to the field's kind (null reads as
// false, 0 or empty text); any other kind, or a number outside the range, gives the default.
int intOr(const Json::Value& data, const char* key, int fallback) {
  const Json::Value* v = jsonMember(key, data);
  if (!v) return fallback;
  if (v->isNull()) return 0;
  if (v->isBool()) return v->asBool() ? 1 : 0;
  if (v->isInt()) return v->asInt();
  if (v->isDouble()) {
    double d = v->asDouble();
    // The range check must come before the cast, which is undefined for values that do not fit.
    // 2.9 gives 2, while 3000000000 gives the fallback.
    if (d >= INT_MIN && d <= INT_MAX) return static_cast<int>(d);
  }
  return fallback;
}

bool boolOr(const Json::Value& data, const char* key, bool fallback) {
  const Json::Value* v = jsonMember(key, data);
  if (!v) return fallback;
  if (v->isNull()) return false;
  if (v->isBool()) return v->asBool();
  if (v->isNumeric()) return v->asDouble() != 0.0;
  return fallback;
}

std::string textOr(const Json::Value& data, const char* key, const std::string& fallback) {
  const Json::Value* v = jsonMember(key, data);
  if (!v) return fallback;
  if (v->isNull()) return std::string();
  if (v->isString() || v->isNumeric() || v->isBool()) return v->asString();
  return fallback;
}

// A number or a text that starts with a decimal integer in the int range, never negative.
void readNonNegativeIntOrText(const Json::Value& data, const char* key, int& out) {
  const Json::Value* v = jsonMember(key, data);
  if (!v || v->isBool()) return;
  // 5 is taken. 3000000000 fits an unsigned int but not an int, so it falls through and, not being
  // a text, leaves the output unchanged, as -3 does.
  if (v->isUInt() && v->asUInt() <= static_cast<unsigned>(INT_MAX)) {
    out = static_cast<int>(v->asUInt());
    return;
  }
  if (!v->isString()) return;
  try {
    // A text that cannot be converted throws before the assignment, so the output keeps its value.
    out = rora_call::decimalTextToInt(v->asString());
  } catch (const JsonConversionError&) {
  }
}

void appendArray(const Json::Value& array, std::vector<Json::Value>& items) {
  if (!array.isArray()) return;
  for (const Json::Value& element : array) items.push_back(element);
}

}  // namespace

// Each call makes a new object, so no state passes from one answer to the next. An unknown code
// gives null, which the caller must check before parsing.
ParserBase* createResponseParser(int command) {
  switch (command) {
    case 511: return new ParserRaiseHand();
    case 514: return new ParserHostBanShareScreen();
    case 515: return new ParserHostChangeSetting();
    case 516: return new ParserUserShare();
    case 550:
    case 553:
    case 2100:
    case -13015:
    case -13016:
    case -13017: return new ParserTranscript();
    case 552: return new ParserChat();
    case 2065: return new ParserRoomInfo();
    case 2071: return new ParserRoomUsers();
    case 2072: return new ParserSharedWindows();
    case 2102: return new ParserGetMessageOffline();
    case 2103: return new ParserSaveChat();
    case -20071: return new ParserNetworkChange();
    case -13071: return new ParserConfigApp();
    case -13014: return new ParserNote();
    default: return nullptr;
  }
}

void ParserRaiseHand::parse(Json::Value data) {
  if (data.isNull()) return;
  int enable = 0;
  // Any nonzero number means true. A missing value keeps the current flag.
  if (getJsonInt("enable", data, enable)) enable_ = enable != 0;
  getJsonString("fromId", data, fromId_);
}

void ParserHostBanShareScreen::parse(Json::Value data) {
  getJsonInt("receiver", data, receiver_);
  int ban = 0;
  if (getJsonInt("ban", data, ban)) ban_ = ban != 0;
}

void ParserHostChangeSetting::parse(Json::Value data) {
  getJsonInt("subCmd", data, subCmd_);
  // The sub-command decides which field takes the status, so it has to be read first. With subCmd
  // 2 and status 1, status2_ becomes 1 and status1_ stays as it was; other sub-commands store no
  // status.
  if (subCmd_ == 1) getJsonInt("status", data, status1_);
  else if (subCmd_ == 2) getJsonInt("status", data, status2_);
}

void ParserUserShare::parse(Json::Value data) {
  readNonNegativeIntOrText(data, "id", id_);
  readNonNegativeIntOrText(data, "status", status_);
  getJsonString("roomId", data, roomId_);
}

void ParserTranscript::parse(Json::Value data) {
  // Absent means true here, although the field starts as false; an explicit null reads as false.
  hasMore_ = boolOr(data, "hasMore", true);
  scrollId_ = textOr(data, "scrollId", std::string());
  enable_ = intOr(data, "enable", 0);
  actionId_ = intOr(data, "actionId", 0);
  const Json::Value* resp = jsonMember("resp", data);
  resp_ = resp ? *resp : Json::Value();
  items_.clear();
  // Items come from "actions" first, then from one more source: "resp" if it is not null,
  // otherwise "data". With actions [a], resp [b] and data [c] the result is a, b; without resp it
  // is a, c.
  if (const Json::Value* actions = jsonMember("actions", data)) appendArray(*actions, items_);
  // A resp that is not an array adds no items, yet still keeps "data" from being read.
  if (!resp_.isNull()) {
    appendArray(resp_, items_);
    return;
  }
  const Json::Value* inner = jsonMember("data", data);
  if (!inner) return;
  // The inner data may be the list itself or an object that wraps the list in its own "data"
  // member.
  if (inner->isArray()) {
    appendArray(*inner, items_);
  } else if (inner->isObject()) {
    if (const Json::Value* list = jsonMember("data", *inner)) appendArray(*list, items_);
  }
}

void ParserChat::readMessage(const Json::Value& msg, YMessage& message) {
  getJsonString("fromId", msg, message.fromId);
  getJsonString("avatar", msg, message.senderAvatar);
  getJsonString("dName", msg, message.senderName);
  getJsonUInt64("msgId", msg, message.msgId);
  getJsonUInt64("clientMsgId", msg, message.clientMsgId);
  std::string ts;
  if (getJsonString("ts", msg, ts)) {
    // Text with no leading number converts to 0 and so gives time 0. "-0.5" passes the check and
    // truncates to 0; "1e20" lies above 2^64 and is refused.
    const double d = std::strtod(ts.c_str(), nullptr);
    // A time outside the unsigned 64-bit range (or not a number) cannot be converted: the
    // message keeps no time.
    if (d > -1.0 && d < 18446744073709551616.0)
      message.time = static_cast<uint64_t>(d);
    else
      KLOG_ERROR_LIMITED("chat message time out of range, ignored");
  }
  getJsonStringList("toIds", msg, message.toIds);
  std::string dataText;
  // The message body is JSON held inside a text, so it is parsed a second time. The old text is
  // cleared only once that succeeds: {"text":"hi"} gives hi, an object without text gives an empty
  // message, and an unreadable body changes nothing.
  if (getJsonString("data", msg, dataText) && !dataText.empty()) {
    Json::Value parsed;
    if (parseJson(dataText, parsed)) {
      message.message.clear();
      getJsonString("text", parsed, message.message);
    }
  }
  // Reset first, so a message without an actionId does not keep the number of an earlier read.
  message.actionId = 0;
  getJsonUInt("actionId", msg, message.actionId);
}

void ParserChat::parse(Json::Value data) {
  // The record is created once and then refilled. A pointer taken from message(), or held by a
  // clone, therefore sees the values of the next parse.
  if (!message_) message_ = std::make_shared<YMessage>();
  message_->actionId = 0;
  getJsonUInt("actionId", data, message_->actionId);
  message_->roomId.clear();
  getJsonString("roomId", data, message_->roomId);
  const Json::Value* msg = jsonMember("msg", data);
  hasMessage_ = msg && msg->isObject();
  // Without a message the record still carries the actionId and roomId read above from the outer
  // data.
  if (!msg || msg->isNull()) return;
  readMessage(*msg, *message_);
}

void ParserRoomInfo::parse(Json::Value data) {
  const Json::Value* setting = jsonMember("setting", data);
  // Kept as JSON text for the reader to parse. A missing or null setting leaves the previous text.
  if (setting && !setting->isNull()) setting_ = jsonToString(*setting);
}

void ParserRoomUsers::parse(Json::Value data) {
  readNonNegativeIntOrText(data, "hasMore", hasMore_);
  getJsonString("id", data, id_);
  getJsonString("scrollId", data, scrollId_);
  // Cleared before the list is checked, so users() holds just the latest page and is empty when
  // the list is missing.
  users_.clear();
  const Json::Value* list = jsonMember("listUser", data);
  if (!list || !list->isArray()) return;
  for (const Json::Value& element : *list) {
    // Every element yields a user, even one with unreadable members, which keep the defaults of
    // the struct.
    auto user = std::make_shared<KestroRoomUserInfo>();
    readNonNegativeIntOrText(element, "peer", user->peer);
    readNonNegativeIntOrText(element, "type", user->type);
    getJsonString("id", element, user->id);
    getJsonString("name", element, user->name);
    getJsonString("avatarUrl", element, user->avatarUrl);
    getJsonString("email", element, user->email);
    getJsonString("gender", element, user->gender);
    users_.push_back(user);
  }
}

void ParserSharedWindows::parse(Json::Value data) {
  const Json::Value* found = jsonMember("callSetting", data);
  Json::Value callSetting = found ? *found : Json::Value();
  // Without call settings the peer id keeps its value; settings that lack a usable peerId set it
  // to 0.
  if (!callSetting.isNull()) peerId_ = intOr(callSetting, "peerId", 0);
  Json::Value out(Json::objectValue);
  const Json::Value* session = jsonMember("session", callSetting);
  const Json::Value* config = jsonMember("roraConfig", callSetting);
  // Both members are always written, as null when absent, so readers of the text can rely on
  // finding them.
  out["session"] = session ? *session : Json::Value();
  out["roraConfig"] = config ? *config : Json::Value();
  text_ = jsonToCompactString(out);
}

void ParserGetMessageOffline::parse(Json::Value data) {
  getJsonBool("hasMore", data, hasMore_);
  if (hasMore_) getJsonString("scrollId", data, scrollId_);
  else scrollId_ = kEndOfList;
  const Json::Value* list = jsonMember("data", data);
  if (!list || !list->isArray()) return;
  for (const Json::Value& element : *list) {
    auto message = std::make_shared<YMessage>();
    ParserChat::readMessage(element, *message);
    // The maximum starts at 0 and only grows, so the cast to unsigned keeps its value. Ids above
    // INT_MAX are skipped because they would not fit: 5, 3000000000 and 9 give 9, though all three
    // messages are stored.
    if (message->actionId > static_cast<uint32_t>(maxActionId_) &&
        message->actionId <= static_cast<uint32_t>(INT_MAX))
      maxActionId_ = static_cast<int>(message->actionId);
    // Messages are added to those of earlier parses, so a parser used for several pages collects
    // them all.
    messages_.push_back(message);
  }
}

void ParserSaveChat::parse(Json::Value data) {
  // Data of another kind leaves the path as it was, empty on a new parser.
  if (data.isString()) text_ = data.asString();
}

// Without a readable status the field keeps its value, which is 2 on a new parser.
void ParserNetworkChange::parse(Json::Value data) { getJsonInt("status", data, status_); }

// Accepts data of any shape and keeps all of it as JSON text.
void ParserConfigApp::parse(Json::Value data) { text_ = jsonToString(data); }

void ParserNote::parse(Json::Value data) {
  if (data.isString()) text_ = data.asString();
}

}  // namespace kestro_native
