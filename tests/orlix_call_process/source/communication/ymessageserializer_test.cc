/*
 * Pins the wire text of YMessageSerializer's outbound messages by building them and comparing each
 * result with a literal. A test lists Golden rows that pair a label and a deferred serializer call
 * with the expected text; checkAll then runs the rows in order and adds shape checks. The rows of
 * one test share a serializer and a few sample records by reference, so a call that altered either
 * could show up in later rows. Two smaller tests cover the static code and call type mappings, and
 * the defaults written when a record pointer is null.
 */
#include "orlix_call_process/source/communication/ymessageserializer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <string>

// Golden texts of every outbound message: the chat client reads these, so layout (tabs, key
// order, nested texts, final line feed) is pinned byte for byte.

namespace {

using namespace rora_call;

// One row of a golden table. Rows are filled by position, as label, builder, expected text, so
// reordering these fields breaks every table below.
struct Golden {
  // Streamed into each failed expectation of the row. The checks share a single loop, so this
  // label is what tells a reader which message went wrong.
  const char* name;
  // Deferred on purpose: nothing is serialized while the table is built, only when checkAll calls
  // this. The lambdas capture the serializer and sample records by reference, so a table must be
  // checked before those locals leave scope.
  std::function<std::string()> build;
  // Written as adjacent literals that the compiler joins, one per output line, which keeps a diff
  // readable. Non-ASCII letters stand here as they are, so the source has to stay UTF-8 for the
  // comparison to hold.
  const char* text;
};

class Devices : public YDeviceListSource {
 public:
  // The record is rebuilt on each call, so the update and response rows get the same data and
  // their texts differ only in the type key.
  Json::Value& toJsonLocked(Json::Value& v) override {
    YCallDevice d;
    // Appears in the text as defaultAudInputDevice with guid, id and name. The two automatic
    // selection flags are not touched here and are expected as false.
    d.setAudioInput(1, "Mic", "g1");
    // Same id, name and guid as the default, which pins that the default device is not filtered
    // out of otherAudInputDevice.
    d.otherMics = {std::make_shared<YAudioDevice>(1, "Mic", "g1")};
    // The returned reference must not point into d, which is destroyed when this method returns.
    return d.toJson(v);
  }
};

// Runs each row once, in table order. Only EXPECT macros are used, so one wrong message does not
// hide the results of the rows after it.
void checkAll(const std::vector<Golden>& cases) {
  for (const auto& c : cases) {
    std::string text = c.build();
    // Exact comparison of the whole text: a changed indent, a space beside a colon or a lost line
    // feed fails just as a wrong value does. The checks below still run after a mismatch.
    EXPECT_EQ(text, c.text) << c.name;
    // An empty text is a legitimate result, as the listDevice row without an inventory shows. It
    // has no first or last character, and calling front or back on an empty string is undefined,
    // so the shape checks are skipped for it.
    if (!text.empty()) {
      // Nothing may precede the object, neither white space nor a byte order mark.
      EXPECT_EQ(text.front(), '{') << c.name;
      EXPECT_EQ(text.back(), '\n') << c.name;
      Json::Value v;
      // Guards against a golden that was edited together with the serializer into something that
      // is no longer JSON. Only the outer text is parsed here; a JSON text nested inside a string
      // value is just a string to this reader and is pinned by the comparison alone.
      EXPECT_TRUE(Json::Reader().parse(text, v)) << c.name;
    }
  }
}

// Covers the messages about the process itself and about calls between two parties. Each non-empty
// text has the keys command, data and type, in that order because jsoncpp keeps object members
// sorted by name, not by insertion. A new key therefore lands at its alphabetical place, and the
// golden has to change there. Rows of type sendSignal carry a numeric command, while request,
// update and response rows carry a command name.
TEST(YMessageSerializerGoldenTest, ProcessAndOneToOneMessages) {
  YMessageSerializer s;
  // Shared by the update and response rows. The row without an inventory passes nullptr instead
  // and expects an empty text, not an object with null data.
  auto dev = std::make_shared<Devices>();
  // The key naming the other party depends on the command: calleeId for 401, 416, 408 and 12006,
  // callerId for 402 and 407, toId for 409 and 405, uidTo for 12064, and partnerId for 406.
  // Copying one row to make another is therefore easy to get wrong. Most rows use different values
  // for neighbouring arguments so that a swap shows: 416 passes port 5000 and then 5001, and
  // expects them under rtpAddress and rtcpAddress respectively.
  std::vector<Golden> cases = {
      {"actionLog", [&] { return s.serializeActionLog(12); },
      "{\n"
      "\t\"command\" : \"actionLog\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"id\" : 12\n"
      "\t},\n"
      "\t\"type\" : \"request\"\n"
      "}\n"
      ""},
      {"action", [&] { return s.serializeAction(-3); },
      "{\n"
      "\t\"command\" : \"action\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"id\" : -3\n"
      "\t},\n"
      "\t\"type\" : \"request\"\n"
      "}\n"
      ""},
      {"bubble", [&] { return s.serializeBubble(true, "p9", 61); },
      "{\n"
      "\t\"command\" : \"bubble\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"duration\" : 61,\n"
      "\t\t\"partnerId\" : \"p9\",\n"
      "\t\t\"role\" : true\n"
      "\t},\n"
      "\t\"type\" : \"update\"\n"
      "}\n"
      ""},
      {"callState incall", [&] { return s.serializeCallState(true); },
      "{\n"
      "\t\"command\" : \"callState\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"state\" : \"incall\"\n"
      "\t},\n"
      "\t\"type\" : \"update\"\n"
      "}\n"
      ""},
      {"callState free", [&] { return s.serializeCallState(false); },
      "{\n"
      "\t\"command\" : \"callState\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"state\" : \"free\"\n"
      "\t},\n"
      "\t\"type\" : \"update\"\n"
      "}\n"
      ""},
      {"update listDevice", [&] { return s.serializeUpdateListDevice(dev); },
      "{\n"
      "\t\"command\" : \"listDevice\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"autoAudioInput\" : false,\n"
      "\t\t\"autoAudioOutput\" : false,\n"
      "\t\t\"defaultAudInputDevice\" : \n"
      "\t\t{\n"
      "\t\t\t\"guid\" : \"g1\",\n"
      "\t\t\t\"id\" : 1,\n"
      "\t\t\t\"name\" : \"Mic\"\n"
      "\t\t},\n"
      "\t\t\"defaultAudOutputDevice\" : null,\n"
      "\t\t\"defaultVidDevice\" : null,\n"
      "\t\t\"otherAudInputDevice\" : \n"
      "\t\t[\n"
      "\t\t\t{\n"
      "\t\t\t\t\"guid\" : \"g1\",\n"
      "\t\t\t\t\"id\" : 1,\n"
      "\t\t\t\t\"name\" : \"Mic\"\n"
      "\t\t\t}\n"
      "\t\t],\n"
      "\t\t\"otherAudOutputDevice\" : [],\n"
      "\t\t\"otherVidDevice\" : []\n"
      "\t},\n"
      "\t\"type\" : \"update\"\n"
      "}\n"
      ""},
      {"update listDevice without inventory", [&] { return s.serializeUpdateListDevice(nullptr); },
      ""},
      {"advancedOptions", [&] { return s.serializeAdvancedOptions([] { Json::Value v; v["receiveCallWhileNoMicrophoneDetected"]=true; v["receiveCallWhileNoSpeakerDetected"]=false; return v;}()); },
      "{\n"
      "\t\"command\" : \"advancedOptions\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"receiveCallWhileNoMicrophoneDetected\" : true,\n"
      "\t\t\"receiveCallWhileNoSpeakerDetected\" : false\n"
      "\t},\n"
      "\t\"type\" : \"update\"\n"
      "}\n"
      ""},
      {"getAliasName", [&] { return s.serializeGetAliasName("n1"); },
      "{\n"
      "\t\"command\" : \"getAliasName\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"noisedId\" : \"n1\"\n"
      "\t},\n"
      "\t\"type\" : \"request\"\n"
      "}\n"
      ""},
      {"killMe", [&] { return s.serializeKillMe(0); },
      "{\n"
      "\t\"command\" : \"killMe\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"reason\" : 0\n"
      "\t},\n"
      "\t\"type\" : \"request\"\n"
      "}\n"
      ""},
      {"serverTime", [&] { return s.serializeServerTime(); },
      "{\n"
      "\t\"command\" : \"serverTime\",\n"
      "\t\"data\" : null,\n"
      "\t\"type\" : \"request\"\n"
      "}\n"
      ""},
      {"response listDevice", [&] { return s.serializeResponseListDevice(dev); },
      "{\n"
      "\t\"command\" : \"listDevice\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"autoAudioInput\" : false,\n"
      "\t\t\"autoAudioOutput\" : false,\n"
      "\t\t\"defaultAudInputDevice\" : \n"
      "\t\t{\n"
      "\t\t\t\"guid\" : \"g1\",\n"
      "\t\t\t\"id\" : 1,\n"
      "\t\t\t\"name\" : \"Mic\"\n"
      "\t\t},\n"
      "\t\t\"defaultAudOutputDevice\" : null,\n"
      "\t\t\"defaultVidDevice\" : null,\n"
      "\t\t\"otherAudInputDevice\" : \n"
      "\t\t[\n"
      "\t\t\t{\n"
      "\t\t\t\t\"guid\" : \"g1\",\n"
      "\t\t\t\t\"id\" : 1,\n"
      "\t\t\t\t\"name\" : \"Mic\"\n"
      "\t\t\t}\n"
      "\t\t],\n"
      "\t\t\"otherAudOutputDevice\" : [],\n"
      "\t\t\"otherVidDevice\" : []\n"
      "\t},\n"
      "\t\"type\" : \"response\"\n"
      "}\n"
      ""},
      {"hide ok", [&] { return s.serializeResponseHide(true); },
      "{\n"
      "\t\"command\" : \"hide\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"error\" : 0,\n"
      "\t\t\"extendData\" : \"\"\n"
      "\t},\n"
      "\t\"type\" : \"response\"\n"
      "}\n"
      ""},
      {"hide failed", [&] { return s.serializeResponseHide(false); },
      "{\n"
      "\t\"command\" : \"hide\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"error\" : -1,\n"
      "\t\t\"extendData\" : \"undefined_error\"\n"
      "\t},\n"
      "\t\"type\" : \"response\"\n"
      "}\n"
      ""},
      {"show success", [&] { return s.serializeResponseMakeCall(0); },
      "{\n"
      "\t\"command\" : \"show\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"error\" : 0,\n"
      "\t\t\"extendData\" : \"success\"\n"
      "\t},\n"
      "\t\"type\" : \"response\"\n"
      "}\n"
      ""},
      {"show busy", [&] { return s.serializeResponseMakeCall(-4); },
      "{\n"
      "\t\"command\" : \"show\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"error\" : -4,\n"
      "\t\t\"extendData\" : \"busy\"\n"
      "\t},\n"
      "\t\"type\" : \"response\"\n"
      "}\n"
      ""},
      {"show -7", [&] { return s.serializeResponseMakeCall(-7); },
      "{\n"
      "\t\"command\" : \"show\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"error\" : -7,\n"
      "\t\t\"extendData\" : \"undefined_error\"\n"
      "\t},\n"
      "\t\"type\" : \"response\"\n"
      "}\n"
      ""},
      {"endCall", [&] { return s.serializeResponseEndCall(); },
      "{\n"
      "\t\"command\" : \"endCall\",\n"
      "\t\"data\" : null,\n"
      "\t\"type\" : \"response\"\n"
      "}\n"
      ""},
      {"popup", [&] { return s.serializePopup(L"Cu\u1ed9c g\u1ecdi \U0001F600", "line1\nline2"); },
      "{\n"
      "\t\"command\" : \"popup\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"content\" : \"line1\\nline2\",\n"
      "\t\t\"header\" : \"Cuộc gọi 😀\"\n"
      "\t},\n"
      "\t\"type\" : \"request\"\n"
      "}\n"
      ""},
      {"showNotification", [&] { return s.serializeShowNotification("t1", "u1", "r\"q", true); },
      "{\n"
      "\t\"command\" : \"showNotification\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"isGroup\" : true,\n"
      "\t\t\"reason\" : \"r\\\"q\",\n"
      "\t\t\"toUid\" : \"t1\",\n"
      "\t\t\"userId\" : \"u1\"\n"
      "\t},\n"
      "\t\"type\" : \"request\"\n"
      "}\n"
      ""},
      {"401", [&] { return s.serializeRequestCall("c1", 100, "{\"name\":\"opus\"}", 3); },
      "{\n"
      "\t\"command\" : 401,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 100,\n"
      "\t\t\"calleeId\" : \"c1\",\n"
      "\t\t\"codec\" : \"{\\\"name\\\":\\\"opus\\\"}\",\n"
      "\t\t\"type\" : 3\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"416", [&] { return s.serializeYRtpRequestCall("c1", 100, "1.2.3.4:5000", "1.2.3.4:5001", "co", "{}", "s1"); },
      "{\n"
      "\t\"command\" : 416,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 100,\n"
      "\t\t\"calleeId\" : \"c1\",\n"
      "\t\t\"codec\" : \"co\",\n"
      "\t\t\"extendData\" : \"{}\",\n"
      "\t\t\"rtcpAddress\" : \"1.2.3.4:5001\",\n"
      "\t\t\"rtpAddress\" : \"1.2.3.4:5000\",\n"
      "\t\t\"session\" : \"s1\"\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"402", [&] { return s.serializeAnswerCall("c2", 101, 1, "", "", "", "", "s2"); },
      "{\n"
      "\t\"command\" : 402,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 101,\n"
      "\t\t\"callerId\" : \"c2\",\n"
      "\t\t\"codec\" : \"\",\n"
      "\t\t\"extendData\" : \"\",\n"
      "\t\t\"rtcpAddress\" : \"\",\n"
      "\t\t\"rtpAddress\" : \"\",\n"
      "\t\t\"session\" : \"s2\",\n"
      "\t\t\"status\" : 1\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"408", [&] { return s.serializeAnswerAckCall("c3", 102); },
      "{\n"
      "\t\"command\" : 408,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 102,\n"
      "\t\t\"calleeId\" : \"c3\"\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"407", [&] { return s.serializeRingRingCall("c4", 103); },
      "{\n"
      "\t\"command\" : 407,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 103,\n"
      "\t\t\"callerId\" : \"c4\"\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"409", [&] { return s.serializeEndCall("c5", 104); },
      "{\n"
      "\t\"command\" : 409,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 104,\n"
      "\t\t\"toId\" : \"c5\"\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"405", [&] { return s.serializeCancelCall("c6", 105, 3, 1); },
      "{\n"
      "\t\"command\" : 405,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 105,\n"
      "\t\t\"callType\" : 3,\n"
      "\t\t\"status\" : 1,\n"
      "\t\t\"toId\" : \"c6\"\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"12006", [&] { return s.serializeOnOffMicCam("c7", 106, -1, 0, ""); },
      "{\n"
      "\t\"command\" : 12006,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 106,\n"
      "\t\t\"calleeId\" : \"c7\",\n"
      "\t\t\"data\" : \"\",\n"
      "\t\t\"isOnCam\" : -1,\n"
      "\t\t\"isOnMic\" : 0\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"12064", [&] { return s.serializeOnOffSharescreen("c8", 107, 1); },
      "{\n"
      "\t\"command\" : 12064,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 107,\n"
      "\t\t\"status\" : 1,\n"
      "\t\t\"uidTo\" : \"c8\"\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"406", [&] { return s.serializeLogEndCall(108, "p9", 2, false, "{\"x\":1}", 33); },
      "{\n"
      "\t\"command\" : 406,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 108,\n"
      "\t\t\"data\" : \"{\\\"x\\\":1}\",\n"
      "\t\t\"duration\" : 33,\n"
      "\t\t\"partnerId\" : \"p9\",\n"
      "\t\t\"role\" : false,\n"
      "\t\t\"status\" : 2\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"uploadLog", [&] { return s.serializeUploadLog(109, 5, 9, 33, "/tmp/s.log"); },
      "{\n"
      "\t\"command\" : \"uploadLog\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 109,\n"
      "\t\t\"duration\" : 33,\n"
      "\t\t\"fileName\" : \"/tmp/s.log\",\n"
      "\t\t\"ownerId\" : 5,\n"
      "\t\t\"partnerId\" : 9\n"
      "\t},\n"
      "\t\"type\" : \"request\"\n"
      "}\n"
      ""},
  };
  // Some results in this table are easy to break. A message without content writes data as null,
  // as serverTime and endCall do. Success reads differently per reply: hide gives error 0 with an
  // empty extendData, while show gives error 0 with "success". An unnamed code such as -7 is still
  // sent as the number, and only its name falls back. The isOnCam and isOnMic values are integers,
  // not booleans, so -1 must survive. A codec or data argument that is already JSON is embedded as
  // an escaped string and is not parsed into an object.
  checkAll(cases);
}

// Covers group messages, where much of the content travels as JSON text inside a string value.
// Each nesting level escapes the quotes and line feeds of the level below again, so one changed
// key in an inner object alters a long run of backslashes in the golden. The inner texts keep
// their own final line feed, which shows up as an escaped one before the closing quote.
TEST(YMessageSerializerGoldenTest, GroupCallMessages) {
  YMessageSerializer s;
  // One record feeds the screen sharing, ping and broadcast rows. Ping and broadcast write all
  // four of its values, whereas 12044 leaves out callState.
  auto user = std::make_shared<YPingUserData>();
  user->userId = 42;
  user->audioState = 1;
  user->videoState = 0;
  // Differs from the 1 that is written when no record is given, so a ping that ignored the record
  // would fail its golden.
  user->callState = 3;
  auto group = std::make_shared<YGroupInfo>();
  group->name = "Nh\xC3\xB3m";
  group->avatar = "http://a/b.png";
  // A string here, so 12433 writes groupId in quotes. Other group calls take the number 77 and
  // write it bare, and the differing values keep the two forms apart.
  group->id = "g77";
  // Partner lists take several forms. In 12433 partners is a text, and noiseId is the same array
  // text once more inside the data text, so its quotes are escaped twice over. In 12434 noiseId is
  // a real array, but sits in a data text inside another data text. With no partners the forms
  // part: partners becomes "[]" plus a line feed, while noiseId becomes the text "null" plus a
  // line feed in 12433 and a bare null in 12434. In addUser and addFriend partners is a plain
  // array of numbers.
  std::vector<Golden> cases = {
      {"addUser", [&] { return s.serializeAddUser({3, 4}, 9, 77); },
      "{\n"
      "\t\"command\" : \"addUser\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"groupId\" : 77,\n"
      "\t\t\"maxUsers\" : 9,\n"
      "\t\t\"partners\" : [ 3, 4 ]\n"
      "\t},\n"
      "\t\"type\" : \"request\"\n"
      "}\n"
      ""},
      {"addFriend empty", [&] { return s.serializeAddFriend({}, 9); },
      "{\n"
      "\t\"command\" : \"addFriend\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"maxUsers\" : 9,\n"
      "\t\t\"partners\" : []\n"
      "\t},\n"
      "\t\"type\" : \"request\"\n"
      "}\n"
      ""},
      {"12433", [&] { return s.serializeRequestGroupCall(200, 6, "", {"a1", "b2"}, 9, group); },
      "{\n"
      "\t\"command\" : 12433,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 200,\n"
      "\t\t\"data\" : \"{\\n\\t\\\"extraData\\\" : \\\"\\\",\\n\\t\\\"groupAvatar\\\" : \\\"http://a/b.png\\\",\\n\\t\\\"groupId\\\" : \\\"g77\\\",\\n\\t\\\"groupName\\\" : \\\"Nhóm\\\",\\n\\t\\\"maxUsers\\\" : 9,\\n\\t\\\"noiseId\\\" : \\\"[ \\\\\\\"a1\\\\\\\", \\\\\\\"b2\\\\\\\" ]\\\\n\\\"\\n}\\n\",\n"
      "\t\t\"groupId\" : \"g77\",\n"
      "\t\t\"partners\" : \"[ \\\"a1\\\", \\\"b2\\\" ]\\n\",\n"
      "\t\t\"typeRequest\" : 1\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"12433 no partners", [&] { return s.serializeRequestGroupCall(200, 5, "", {}, 9, group); },
      "{\n"
      "\t\"command\" : 12433,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 200,\n"
      "\t\t\"data\" : \"{\\n\\t\\\"extraData\\\" : \\\"\\\",\\n\\t\\\"groupAvatar\\\" : \\\"http://a/b.png\\\",\\n\\t\\\"groupId\\\" : \\\"g77\\\",\\n\\t\\\"groupName\\\" : \\\"Nhóm\\\",\\n\\t\\\"maxUsers\\\" : 9,\\n\\t\\\"noiseId\\\" : \\\"null\\\\n\\\"\\n}\\n\",\n"
      "\t\t\"groupId\" : \"g77\",\n"
      "\t\t\"partners\" : \"[]\\n\",\n"
      "\t\t\"typeRequest\" : 0\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"12434", [&] { return s.serializeGroupYRtpRequestCall(1, 201, 5, "gs", {"a1"}, "g77", 9, "r:1", "r:2", "", "", "Nhóm", "av"); },
      "{\n"
      "\t\"command\" : 12434,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 201,\n"
      "\t\t\"callType\" : 0,\n"
      "\t\t\"data\" : \"{\\n\\t\\\"codec\\\" : \\\"\\\",\\n\\t\\\"data\\\" : \\\"{\\\\n\\\\t\\\\\\\"groupAvatar\\\\\\\" : \\\\\\\"av\\\\\\\",\\\\n\\\\t\\\\\\\"groupName\\\\\\\" : \\\\\\\"Nhóm\\\\\\\",\\\\n\\\\t\\\\\\\"hostCall\\\\\\\" : 1,\\\\n\\\\t\\\\\\\"maxUsers\\\\\\\" : 9,\\\\n\\\\t\\\\\\\"noiseId\\\\\\\" : [ \\\\\\\"a1\\\\\\\" ]\\\\n}\\\\n\\\",\\n\\t\\\"extendData\\\" : \\\"\\\",\\n\\t\\\"rtcpAddress\\\" : \\\"r:2\\\",\\n\\t\\\"rtpAddress\\\" : \\\"r:1\\\"\\n}\\n\",\n"
      "\t\t\"groupId\" : \"g77\",\n"
      "\t\t\"partners\" : \"[ \\\"a1\\\" ]\\n\",\n"
      "\t\t\"session\" : \"gs\"\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"12434 no partners", [&] { return s.serializeGroupYRtpRequestCall(1, 201, 3, "gs", {}, "g77", 9, "r:1", "r:2", "", "", "n", "av"); },
      "{\n"
      "\t\"command\" : 12434,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 201,\n"
      "\t\t\"callType\" : -1,\n"
      "\t\t\"data\" : \"{\\n\\t\\\"codec\\\" : \\\"\\\",\\n\\t\\\"data\\\" : \\\"{\\\\n\\\\t\\\\\\\"groupAvatar\\\\\\\" : \\\\\\\"av\\\\\\\",\\\\n\\\\t\\\\\\\"groupName\\\\\\\" : \\\\\\\"n\\\\\\\",\\\\n\\\\t\\\\\\\"hostCall\\\\\\\" : 1,\\\\n\\\\t\\\\\\\"maxUsers\\\\\\\" : 9,\\\\n\\\\t\\\\\\\"noiseId\\\\\\\" : null\\\\n}\\\\n\\\",\\n\\t\\\"extendData\\\" : \\\"\\\",\\n\\t\\\"rtcpAddress\\\" : \\\"r:2\\\",\\n\\t\\\"rtpAddress\\\" : \\\"r:1\\\"\\n}\\n\",\n"
      "\t\t\"groupId\" : \"g77\",\n"
      "\t\t\"partners\" : \"[]\\n\",\n"
      "\t\t\"session\" : \"gs\"\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"12435", [&] { return s.serializeGroupAddUser(1, 202, 6, "gs", {"a1"}, 77, 9, "r:1", "r:2", "", "", "n", "av"); },
      "{\n"
      "\t\"command\" : 12435,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 202,\n"
      "\t\t\"callType\" : 1,\n"
      "\t\t\"data\" : \"{\\n\\t\\\"codec\\\" : \\\"\\\",\\n\\t\\\"data\\\" : \\\"{\\\\n\\\\t\\\\\\\"groupAvatar\\\\\\\" : \\\\\\\"av\\\\\\\",\\\\n\\\\t\\\\\\\"groupId\\\\\\\" : 77,\\\\n\\\\t\\\\\\\"groupName\\\\\\\" : \\\\\\\"n\\\\\\\",\\\\n\\\\t\\\\\\\"hostCall\\\\\\\" : 1,\\\\n\\\\t\\\\\\\"maxUsers\\\\\\\" : 9\\\\n}\\\\n\\\",\\n\\t\\\"extendData\\\" : \\\"\\\",\\n\\t\\\"rtcpAddress\\\" : \\\"r:2\\\",\\n\\t\\\"rtpAddress\\\" : \\\"r:1\\\"\\n}\\n\",\n"
      "\t\t\"groupId\" : 77,\n"
      "\t\t\"hostCall\" : 1,\n"
      "\t\t\"partners\" : \"[ \\\"a1\\\" ]\\n\",\n"
      "\t\t\"session\" : \"gs\"\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"12436", [&] { return s.serializeGroupAnswerCall(1, 203, 6, "gs", 0, "", "", 77); },
      "{\n"
      "\t\"command\" : 12436,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 203,\n"
      "\t\t\"data\" : \"{\\n\\t\\\"callType\\\" : 1,\\n\\t\\\"codec\\\" : \\\"\\\",\\n\\t\\\"extendData\\\" : \\\"\\\",\\n\\t\\\"groupId\\\" : 77,\\n\\t\\\"status\\\" : 0\\n}\\n\",\n"
      "\t\t\"hostCall\" : 1,\n"
      "\t\t\"session\" : \"gs\",\n"
      "\t\t\"status\" : 0\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"12437", [&] { return s.serializeGroupCancelCall(1, 204, 5, 77, 0, ""); },
      "{\n"
      "\t\"command\" : 12437,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 204,\n"
      "\t\t\"data\" : \"{\\n\\t\\\"callType\\\" : 0,\\n\\t\\\"duration\\\" : 0,\\n\\t\\\"extraData\\\" : \\\"\\\",\\n\\t\\\"groupId\\\" : 77\\n}\\n\",\n"
      "\t\t\"hostCall\" : 1\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"12438", [&] { return s.serializeGroupEndCall(1, 205, 5, 77, 60, 2, "x"); },
      "{\n"
      "\t\"command\" : 12438,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 205,\n"
      "\t\t\"data\" : \"{\\n\\t\\\"callType\\\" : 0,\\n\\t\\\"duration\\\" : 60,\\n\\t\\\"extraData\\\" : \\\"x\\\",\\n\\t\\\"groupId\\\" : 77,\\n\\t\\\"status\\\" : 2\\n}\\n\",\n"
      "\t\t\"hostCall\" : 1\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"12439", [&] { return s.serializeGroupRingRing(1, 206, 6, "gs"); },
      "{\n"
      "\t\"command\" : 12439,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 206,\n"
      "\t\t\"data\" : \"{\\n\\t\\\"callType\\\" : 1,\\n\\t\\\"extraData\\\" : \\\"\\\",\\n\\t\\\"status\\\" : 1\\n}\\n\",\n"
      "\t\t\"hostCall\" : 1,\n"
      "\t\t\"session\" : \"gs\",\n"
      "\t\t\"status\" : 1\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"12044", [&] { return s.serializeGroupShareScreen(1, 207, 1, user, 8); },
      "{\n"
      "\t\"command\" : 12044,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"audioState\" : 1,\n"
      "\t\t\"callId\" : 207,\n"
      "\t\t\"data\" : \"{\\\"shareScreenId\\\":8}\\n\",\n"
      "\t\t\"hostCall\" : 1,\n"
      "\t\t\"status\" : 1,\n"
      "\t\t\"userId\" : 42,\n"
      "\t\t\"videoState\" : 0\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"12446", [&] { return s.serializeLogEndCallGroup(1, 208, 6, {"a1", "b2"}, 0, "{\"k\":2}", 61, 1700000000123LL); },
      "{\n"
      "\t\"command\" : 12446,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 208,\n"
      "\t\t\"callType\" : 1,\n"
      "\t\t\"data\" : \"{\\\"k\\\":2}\",\n"
      "\t\t\"duration\" : 61,\n"
      "\t\t\"hostCall\" : 1,\n"
      "\t\t\"joinTime\" : 1700000000123,\n"
      "\t\t\"partners\" : \"[ \\\"a1\\\", \\\"b2\\\" ]\\n\",\n"
      "\t\t\"status\" : 0\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"12097", [&] { return s.serializePing(1, 209, user); },
      "{\n"
      "\t\"command\" : 12097,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"audioState\" : 1,\n"
      "\t\t\"callId\" : 209,\n"
      "\t\t\"callState\" : 3,\n"
      "\t\t\"hostCall\" : 1,\n"
      "\t\t\"userId\" : 42,\n"
      "\t\t\"videoState\" : 0\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"12098", [&] { return s.serializeBroadcast(1, 210, user); },
      "{\n"
      "\t\"command\" : 12098,\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"audioState\" : 1,\n"
      "\t\t\"callId\" : 210,\n"
      "\t\t\"callState\" : 3,\n"
      "\t\t\"hostCall\" : 1,\n"
      "\t\t\"userId\" : 42,\n"
      "\t\t\"videoState\" : 0\n"
      "\t},\n"
      "\t\"type\" : \"sendSignal\"\n"
      "}\n"
      ""},
      {"uploadLogGroup", [&] { return s.serializeUploadLogGroup(211, 1, 61, 1700000000123LL, "/tmp/g.log", 3, 5); },
      "{\n"
      "\t\"command\" : \"uploadLogGroup\",\n"
      "\t\"data\" : \n"
      "\t{\n"
      "\t\t\"callId\" : 211,\n"
      "\t\t\"duration\" : 61,\n"
      "\t\t\"fileName\" : \"/tmp/g.log\",\n"
      "\t\t\"hostCall\" : 1,\n"
      "\t\t\"joinTime\" : 1700000000123,\n"
      "\t\t\"logType\" : 3,\n"
      "\t\t\"ownerId\" : 5\n"
      "\t},\n"
      "\t\"type\" : \"request\"\n"
      "}\n"
      ""},
  };
  // Call types are mapped before they are written: 6 is sent as 1, 5 as 0, and the 3 in the second
  // 12434 row as -1. Answering a group call writes status twice, beside the nested data text and
  // within it. For 12439 status is 1 and extraData is empty although the caller passes neither.
  // The 12044 data text is compact, without tabs or spaces, unlike the other nested objects. The
  // joinTime value 1700000000123 does not fit in 32 bits, so a narrowed parameter would fail the
  // last rows.
  checkAll(cases);
}

// Checks the two static mappings directly, including codes that no golden row uses.
TEST(YMessageSerializerTest, ResultCodeNamesAndWireCallTypes) {
  // Named codes are 0, -2 to -6 and -11. The other rows pin the fallback: -1, the gap from -7 to
  // -10, and the values just outside the range at 1 and -12. Giving one of these a name means
  // changing its row here.
  struct Case { int code; const char* name; } codes[] = {
      {0, "success"}, {-2, "device_not_ready"}, {-3, "module_not_ready"}, {-4, "busy"},
      {-5, "another_call"}, {-6, "invalid_info"}, {-11, "init_error"}, {-1, "undefined_error"},
      {-7, "undefined_error"}, {-8, "undefined_error"}, {-9, "undefined_error"},
      {-10, "undefined_error"}, {1, "undefined_error"}, {-12, "undefined_error"}};
  // STREQ compares the characters; EXPECT_EQ on two char pointers would compare addresses and
  // could fail for equal names.
  for (const auto& c : codes) EXPECT_STREQ(YMessageSerializer::resultCodeName(c.code), c.name) << c.code;
  EXPECT_EQ(YMessageSerializer::groupCallTypeToWire(5), 0);
  EXPECT_EQ(YMessageSerializer::groupCallTypeToWire(6), 1);
  // 3 is neither of the two group call types, so it maps to -1 instead of being passed through.
  EXPECT_EQ(YMessageSerializer::groupCallTypeToWire(3), -1);
}

// A null record must still yield a complete message, not a crash or an empty text. This differs
// from the device list, where null gives an empty text.
TEST(YMessageSerializerTest, MissingRecordsAreWrittenWithDefaults) {
  YMessageSerializer s;
  // A null user is reported with callState 1. Only this fragment is checked, so the other default
  // values are not pinned here.
  EXPECT_NE(s.serializePing(1, 2, nullptr).find("\"callState\" : 1"), std::string::npos);
  // The pattern has unescaped quotes, so it can match only the outer groupId. The copy inside the
  // nested data text has a backslash before each quote and would not satisfy the search.
  EXPECT_NE(s.serializeRequestGroupCall(1, 5, "", {}, 9, nullptr).find("\"groupId\" : \"\""),
            std::string::npos);
}

}  // namespace
