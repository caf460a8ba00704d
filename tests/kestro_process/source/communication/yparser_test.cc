/*
 * Checks how the response parsers turn loosely typed JSON into fields, and which parser class
 * createResponseParser() picks for a command number. Texts become Json::Value through json();
 * parsed() then feeds one to a parser class named by the caller, without going through the
 * factory. The tables dwell on missing, wrongly typed and out-of-range members, because these have
 * to end in a default value and not in an exception. Clones are checked too, for keeping their
 * class, their flags and their message.
 */
#include "kestro_process/source/communication/yparser.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <memory>

namespace {

using namespace kestro_native;

// Json::Reader accepts any value at the root by default, so a bare 5 or a quoted text works here
// as well as an object.
Json::Value json(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

// P cannot be deduced from the argument, so each call names it. The parser is returned even when
// nothing in the text was usable, and its getters then give the defaults.
template <class P>
std::unique_ptr<P> parsed(const std::string& text) {
  auto p = std::make_unique<P>();
  p->parse(json(text));
  return p;
}

TEST(ResponseParsers, FactoryTable) {
  struct Case {
    int command;
    // Lambdas without captures convert to this plain function pointer, which lets each row carry
    // its own type check.
    bool (*is)(ParserBase*);
  } cases[] = {
      {511, [](ParserBase* p) { return dynamic_cast<ParserRaiseHand*>(p) != nullptr; }},
      {514, [](ParserBase* p) { return dynamic_cast<ParserHostBanShareScreen*>(p) != nullptr; }},
      {515, [](ParserBase* p) { return dynamic_cast<ParserHostChangeSetting*>(p) != nullptr; }},
      {516, [](ParserBase* p) { return dynamic_cast<ParserUserShare*>(p) != nullptr; }},
      {550, [](ParserBase* p) { return dynamic_cast<ParserTranscript*>(p) != nullptr; }},
      {553, [](ParserBase* p) { return dynamic_cast<ParserTranscript*>(p) != nullptr; }},
      {2100, [](ParserBase* p) { return dynamic_cast<ParserTranscript*>(p) != nullptr; }},
      {-13016, [](ParserBase* p) { return dynamic_cast<ParserTranscript*>(p) != nullptr; }},
      {552, [](ParserBase* p) { return dynamic_cast<ParserChat*>(p) != nullptr; }},
      {2065, [](ParserBase* p) { return dynamic_cast<ParserRoomInfo*>(p) != nullptr; }},
      {2071, [](ParserBase* p) { return dynamic_cast<ParserRoomUsers*>(p) != nullptr; }},
      {2072, [](ParserBase* p) { return dynamic_cast<ParserSharedWindows*>(p) != nullptr; }},
      {2102, [](ParserBase* p) { return dynamic_cast<ParserGetMessageOffline*>(p) != nullptr; }},
      {2103, [](ParserBase* p) { return dynamic_cast<ParserSaveChat*>(p) != nullptr; }},
      {-20071, [](ParserBase* p) { return dynamic_cast<ParserNetworkChange*>(p) != nullptr; }},
      {-13071, [](ParserBase* p) { return dynamic_cast<ParserConfigApp*>(p) != nullptr; }},
      {-13014, [](ParserBase* p) { return dynamic_cast<ParserNote*>(p) != nullptr; }},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ParserBase> p(createResponseParser(c.command));
    ASSERT_TRUE(p) << c.command;
    EXPECT_TRUE(c.is(p.get())) << c.command;
    // A clone must be of the same derived class, not merely another ParserBase. Both raw pointers
    // are owned by the caller, hence the unique_ptr around each.
    std::unique_ptr<ParserBase> copy(p->clone());
    EXPECT_TRUE(c.is(copy.get())) << c.command;
  }
  // An unknown number gives null, so callers have to check. 513 has no parser although it lies
  // between known numbers.
  for (int none : {513, 9999, 0, -1})
    EXPECT_EQ(createResponseParser(none), nullptr) << none;
}

TEST(ParserTranscript, Items) {
  auto empty = parsed<ParserTranscript>("{}");
  // A missing hasMore counts as true, so an answer must say false (or 0, as below) to end the
  // list.
  EXPECT_TRUE(empty->hasMore());
  EXPECT_EQ(empty->scrollId(), "");
  EXPECT_TRUE(empty->items().empty());
  // Items from both arrays are joined, actions first and resp after: 2 + 3 = 5.
  EXPECT_EQ(parsed<ParserTranscript>(R"({"actions":[1,2],"resp":[3,4,5]})")->items().size(), 5u);
  auto ordered = parsed<ParserTranscript>(R"({"actions":["a"],"resp":["b"]})");
  EXPECT_EQ(ordered->items()[0].asString(), "a");
  // The items may also sit in data itself or one level deeper in data.data; a data that is no
  // array gives none.
  EXPECT_EQ(parsed<ParserTranscript>(R"({"data":{"data":[1,2,3,4]}})")->items().size(), 4u);
  EXPECT_EQ(parsed<ParserTranscript>(R"({"data":[1,2]})")->items().size(), 2u);
  EXPECT_EQ(parsed<ParserTranscript>(R"({"data":"x"})")->items().size(), 0u);
  auto converted = parsed<ParserTranscript>(
      R"({"hasMore":0,"scrollId":12,"enable":true,"actionId":null})");
  EXPECT_FALSE(converted->hasMore());
  EXPECT_EQ(converted->scrollId(), "12");
  EXPECT_EQ(converted->enable(), 1);
  EXPECT_EQ(converted->actionId(), 0);
  // 1e12 is too large for a 32-bit number, and the result is 0, not a cut-off value.
  EXPECT_EQ(parsed<ParserTranscript>(R"({"actionId":1e12})")->actionId(), 0);
}

TEST(ParserChat, Table) {
  struct Case {
    const char* data;
    // The outer actionId counts only when msg is missing or null. With an object in msg the inner
    // one is used, so an outer 7 with an empty msg gives 0; a msg that is a text gives 0 as well.
    uint32_t actionId;
    // Filled only when the inner data is a text that itself holds JSON with a "text" member. The
    // same content given as an object is not read.
    std::string text;
    // Only a text is read; the number 123 leaves kUnset. The fraction is cut off, so "-0.5" gives
    // 0 while "-1" is out of range and stays unset. "abc" gives 0. 18446744073709549568 is 2^64 -
    // 2048, the largest double below 2^64, and so the highest value that fits; 2^64 itself is
    // refused.
    uint64_t ts;
    bool hasMessage = true;  // "msg" is an object
  } cases[] = {
      {R"({"actionId":7,"msg":{}})", 0, "", YMessage::kUnset},
      {R"({"actionId":7})", 7, "", YMessage::kUnset, false},
      {R"({"actionId":7,"msg":null})", 7, "", YMessage::kUnset, false},
      {R"({"actionId":7,"msg":"text"})", 0, "", YMessage::kUnset, false},
      {R"([1])", 0, "", YMessage::kUnset, false},
      {R"({"msg":{"ts":123,"actionId":3}})", 3, "", YMessage::kUnset},
      {R"({"msg":{"ts":"1700000000123.9"}})", 0, "", 1700000000123u},
      {R"({"msg":{"ts":"abc"}})", 0, "", 0},
      {R"({"msg":{"ts":"1e40"}})", 0, "", YMessage::kUnset},
      {R"({"msg":{"ts":"18446744073709551616"}})", 0, "", YMessage::kUnset},
      {R"({"msg":{"ts":"-1"}})", 0, "", YMessage::kUnset},
      {R"({"msg":{"ts":"nan"}})", 0, "", YMessage::kUnset},
      {R"({"msg":{"ts":"-0.5"}})", 0, "", 0},
      {R"({"msg":{"ts":"18446744073709549568"}})", 0, "", 18446744073709549568u},
      {R"({"msg":{"data":"{\"text\":\"hi\"}"}})", 0, "hi", YMessage::kUnset},
      {R"({"msg":{"data":{"text":"hi"}}})", 0, "", YMessage::kUnset},
      {R"({"msg":{"data":"not json"}})", 0, "", YMessage::kUnset},
      {R"({"actionId":-2,"msg":{"actionId":4294967295}})", 4294967295u, "", YMessage::kUnset},
  };
  for (const auto& c : cases) {
    auto p = parsed<ParserChat>(c.data);
    // message() is set even when the data held no msg, so only hasMessage() tells a real message
    // from an empty one.
    ASSERT_TRUE(p->message()) << c.data;
    EXPECT_EQ(p->message()->actionId, c.actionId) << c.data;
    EXPECT_EQ(p->message()->message, c.text) << c.data;
    EXPECT_EQ(p->message()->time, c.ts) << c.data;
    EXPECT_EQ(p->hasMessage(), c.hasMessage) << c.data;
    std::unique_ptr<ParserBase> copy(p->clone());
    EXPECT_EQ(static_cast<ParserChat*>(copy.get())->hasMessage(), c.hasMessage) << c.data;
  }
}

TEST(ParserChat, FullMessageAndSharedClone) {
  auto p = parsed<ParserChat>(R"({"roomId":"r","msg":{"fromId":"u1","msgId":18446744073709551615,
      "clientMsgId":5,"avatar":"a","dName":"N","toIds":["x","y"],"data":"{\"text\":\"t\"}"}})");
  const YMessagePtr& m = p->message();
  EXPECT_EQ(m->roomId, "r");
  EXPECT_EQ(m->fromId, "u1");
  // The highest 64-bit value must survive exactly, which it would not if it passed through a
  // double. A negative id, further down, is treated as missing.
  EXPECT_EQ(m->msgId, ~0ull);
  EXPECT_EQ(m->clientMsgId, 5u);
  EXPECT_EQ(m->senderAvatar, "a");
  EXPECT_EQ(m->senderName, "N");
  EXPECT_EQ(m->toIds, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(m->sendState, 4);
  std::unique_ptr<ParserBase> copy(p->clone());
  // The clone points to the same message object and does not copy it, so a change made through one
  // parser shows in the other.
  EXPECT_EQ(static_cast<ParserChat*>(copy.get())->message(), m);
  auto badIds = parsed<ParserChat>(R"({"msg":{"toIds":["x",1]}})");
  // One entry that is not a text empties the whole list; the valid "x" is not kept.
  EXPECT_TRUE(badIds->message()->toIds.empty());
  auto negative = parsed<ParserChat>(R"({"msg":{"msgId":-1}})");
  EXPECT_EQ(negative->message()->msgId, YMessage::kUnset);
}

TEST(ParserGetMessageOffline, PagingAndMaxAction) {
  auto last = parsed<ParserGetMessageOffline>(R"({"hasMore":false,"scrollId":"s"})");
  // When nothing more follows, the scrollId that was sent ("s") is replaced by this fixed text.
  EXPECT_EQ(last->scrollId(), "EndOfList");
  auto page = parsed<ParserGetMessageOffline>(R"({"hasMore":true,"scrollId":"next",
      "data":[{"actionId":4},{"actionId":9,"msgId":2},{"actionId":2}]})");
  EXPECT_EQ(page->scrollId(), "next");
  // The highest of 4, 9 and 2, wherever it stands in the list, and not the last one.
  EXPECT_EQ(page->maxActionId(), 9);
  ASSERT_EQ(page->messages().size(), 3u);
  EXPECT_EQ(page->messages()[1]->msgId, 2u);
  EXPECT_EQ(page->messages()[0]->roomId, "");
}

TEST(ParserRoomUsers, Users) {
  auto p = parsed<ParserRoomUsers>(R"({"hasMore":"1","id":"r","scrollId":"s",
      "listUser":[{"peer":"123","id":"a"},{"peer":"xyz","gender":"female"},null]})");
  EXPECT_EQ(p->hasMore(), 1);
  auto users = p->users();
  // The null entry still makes a user with default fields, so the result has as many users as
  // listUser has entries.
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0]->peer, 123);
  EXPECT_EQ(users[0]->gender, "male");
  // A peer that is no number gives 0 and does not throw.
  EXPECT_EQ(users[1]->peer, 0);
  EXPECT_EQ(users[1]->gender, "female");
  EXPECT_EQ(users[2]->id, "");
  // Negative values are raised to 0, while the text "1" above is converted to 1.
  EXPECT_EQ(parsed<ParserRoomUsers>(R"({"hasMore":-3})")->hasMore(), 0);
}

TEST(SmallParsers, Table) {
  EXPECT_TRUE(parsed<ParserRaiseHand>(R"({"enable":2})")->enable());
  EXPECT_EQ(parsed<ParserHostBanShareScreen>(R"({"ban":1})")->receiver(), 0);
  EXPECT_TRUE(parsed<ParserHostBanShareScreen>(R"({"ban":1})")->ban());
  // subCmd decides which field takes the status: 1 fills status1, 2 fills status2, and 3 fills
  // neither.
  auto s3 = parsed<ParserHostChangeSetting>(R"({"subCmd":3,"status":5})");
  EXPECT_EQ(s3->status1(), 0);
  EXPECT_EQ(s3->status2(), 0);
  EXPECT_EQ(parsed<ParserHostChangeSetting>(R"({"subCmd":2,"status":5})")->status2(), 5);
  EXPECT_EQ(parsed<ParserHostChangeSetting>(R"({"subCmd":1,"status":5})")->status1(), 5);
  auto share = parsed<ParserUserShare>(R"({"id":"42","status":3,"roomId":"r"})");
  EXPECT_EQ(share->id(), 42);
  EXPECT_EQ(share->status(), 3);
  // A missing status means 2, which must stay distinct from a 0 that was really sent.
  EXPECT_EQ(parsed<ParserNetworkChange>("{}")->status(), 2);
  EXPECT_EQ(parsed<ParserNetworkChange>(R"({"status":0})")->status(), 0);
  EXPECT_EQ(parsed<ParserNote>("{}")->text(), "");
  EXPECT_EQ(parsed<ParserNote>(R"("note")")->text(), "note");
  // A number is not turned into text here; only a string is taken as the path.
  EXPECT_EQ(parsed<ParserSaveChat>("5")->text(), "");
  EXPECT_EQ(parsed<ParserSaveChat>(R"("/p/chat.txt")")->text(), "/p/chat.txt");
  EXPECT_EQ(parsed<ParserRoomInfo>(R"({"setting":null})")->setting(), "");
  Json::Value setting;
  // setting() returns JSON as text. It is parsed again so that the check does not depend on how
  // the writer spaces it.
  Json::Reader().parse(parsed<ParserRoomInfo>(R"({"setting":{"a":1}})")->setting(), setting);
  EXPECT_EQ(setting["a"].asInt(), 1);
  Json::Value config;
  Json::Reader().parse(parsed<ParserConfigApp>(R"({"feature":{}})")->text(), config);
  EXPECT_TRUE(config["feature"].isObject());
}

TEST(ParserSharedWindows, SessionAndConfig) {
  auto none = parsed<ParserSharedWindows>("{}");
  EXPECT_EQ(none->peerId(), 0);
  // Both keys are written even when missing, as null, in sorted order and with a line break at the
  // end. Other members, such as "other" below, are left out.
  EXPECT_EQ(none->text(), "{\"roraConfig\":null,\"session\":null}\n");
  auto full = parsed<ParserSharedWindows>(
      R"({"callSetting":{"peerId":"7","session":"s","roraConfig":{"k":1},"other":2}})");
  EXPECT_EQ(full->peerId(), 0) << "a text counts as missing";
  // Only a real number is accepted for this peerId, unlike the id of ParserUserShare, where "42"
  // gives 42.
  EXPECT_EQ(parsed<ParserSharedWindows>(R"({"callSetting":{"peerId":7}})")->peerId(), 7);
  EXPECT_EQ(full->text(), "{\"roraConfig\":{\"k\":1},\"session\":\"s\"}\n");
}

TEST(Parsers, NonObjectDataKeepsDefaults) {
  for (int command : {511, 514, 515, 516, 550, 552, 2065, 2071, 2072, 2102, 2103, -20071, -13014}) {
    // All of these are valid JSON but not objects. Looking up a member by name in an array,
    // number, text or bool makes jsoncpp throw, so each parser has to check the type first.
    for (const char* text : {"null", "[]", "3", "\"s\"", "true"}) {
      std::unique_ptr<ParserBase> p(createResponseParser(command));
      p->parse(json(text));  // must not throw or crash
    }
  }
  // An array leaves the same default status as an empty object does.
  EXPECT_EQ(parsed<ParserNetworkChange>("[1]")->status(), 2);
}

}  // namespace
