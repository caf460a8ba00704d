/*
 * Feeds small JSON values to the records of the chat client, the join, the peer signals and the
 * call statistics, and checks which fields, sub-records and map entries come out. The records take
 * a value parsed by the json helper, except KestroStatInfo, which takes the raw text. Bad input
 * leaves a default in silence, leaves a default with a log line that StdoutLog catches, or throws
 * JsonConversionError, and the cases pin down which. Duplicates and non-object list entries are
 * treated differently from record to record.
 */
#include <gtest/gtest.h>

#include <json/reader.h>

#include <limits>

#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_common/data/signaldata.h"
#include "kestro_process/source/kestro_common/data/ycommondata.h"
#include "kestro_process/source/kestro_common/kjson.h"
#include "tests/kestro_process/source/kestro_common/stdout_log.h"

namespace {

using namespace kestro_native;
using kestro_test::StdoutLog;

// The parse result is not checked, so callers must pass valid JSON. The reader's default settings
// accept a bare number or string as the root, which the non-object cases need.
Json::Value json(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

// ---------------------------------------------------------------- chat-client records

TEST(InitInfo, EmptyObjectGivesDefaultsWithBothSubRecords) {
  YInitInfo info(json("{}"));
  EXPECT_EQ(info.clientVersion, 0);
  EXPECT_EQ(info.osInfo, "undefined");
  EXPECT_EQ(info.language, "vi");
  EXPECT_EQ(info.logPath, "");
  EXPECT_EQ(info.renderType, 0);
  EXPECT_EQ(info.userMode, -1);
  ASSERT_TRUE(info.localUser);
  EXPECT_EQ(info.localUser->peerId, 0u);
  ASSERT_TRUE(info.devices);
  EXPECT_FALSE(info.devices->autoAudioInput);
}

// Differs from the empty object, which does create both sub-records. Code that reads localUser or
// devices has to test the pointers first, because a non-object leaves them null.
TEST(InitInfo, NonObjectKeepsDefaultsAndNoPointers) {
  for (const char* text : {"5", "null", "[1]", "\"x\""}) {
    YInitInfo info(json(text));
    EXPECT_EQ(info.language, "vi") << text;
    EXPECT_FALSE(info.localUser) << text;
    EXPECT_FALSE(info.devices) << text;
  }
}

TEST(InitInfo, LanguageIsVietnameseUntilNamed) {
  EXPECT_EQ(YInitInfo(json("{}")).language, "vi");
  EXPECT_EQ(YInitInfo(json(R"({"language":"fr"})")).language, "fr");
}

// A text is read as a leading integer: blanks before it and letters after it are ignored, so "
// -7abc" gives -7. A text with no digits, or with a number too large for int, throws, while a
// boolean just gives 0.
TEST(InitInfo, ClientVersionForms) {
  struct Case {
    const char* data;
    int expected;
  } cases[] = {{R"({"clientVersion":"123"})", 123},
               {R"({"clientVersion":45})", 45},
               {R"({"clientVersion":true})", 0},
               {R"({"clientVersion":" -7abc"})", -7}};
  for (const auto& c : cases) EXPECT_EQ(YInitInfo(json(c.data)).clientVersion, c.expected) << c.data;
  EXPECT_THROW(YInitInfo(json(R"({"clientVersion":"abc"})")), JsonConversionError);
  EXPECT_THROW(YInitInfo(json(R"({"clientVersion":"99999999999"})")), JsonConversionError);
}

TEST(LocalInfo, LanguageOnly) {
  YLocalInfo info(json(R"({"language":"en"})"));
  EXPECT_EQ(info.language, "en");
  // The default differs from YInitInfo, where a missing osInfo reads "undefined".
  EXPECT_EQ(info.osInfo, "");
  EXPECT_EQ(info.userMode, -1);
  EXPECT_TRUE(info.devices);
  EXPECT_TRUE(info.localUser);
  YLocalInfo fromNumber(json("7"));
  EXPECT_TRUE(fromNumber.devices);
}

TEST(FriendList, DuplicatesKeepTheLaterAndBadListLogs) {
  // Four entries end as two keys. The second "a" replaces the first, and both the entry without an
  // id and the number 7 fall under the empty key.
  YFriendListInfo list(json(R"({"friendList":[{"id":"a","name":"one"},{"id":"a","name":"two",
      "kestroUser":true},{"name":"noid"},7]})"));
  ASSERT_EQ(list.friends.size(), 2u);
  EXPECT_EQ(list.friends["a"]->name, "two");
  EXPECT_TRUE(list.friends["a"]->isKestroUser);
  EXPECT_EQ(list.friends["a"]->displayName(), "two");
  EXPECT_EQ(list.friends[""]->name, "");  // the number 7 came last under the empty id
  StdoutLog log(2);
  YFriendListInfo bad(json(R"({"friendList":{"a":1}})"));
  EXPECT_TRUE(bad.friends.empty());
  EXPECT_TRUE(log.has("failed to parse friendList"));
}

// ---------------------------------------------------------------- join and room records

const char* kRoom = R"({"id":"r1","name":"Room","startTime":1700000000000,"password":"p",
  "hasTranscript":false,"locked":true,"owner":{"peerId":3,"id":"u3","name":"Host","avatarUrl":"a"},
  "setting":{"hostVideoOn":true,"shareScreenConfig":2,"allowParticipantChat":1,
             "transcript":{"enable":true}}})";

TEST(JoinMeetingData, FullJoin) {
  std::string text = std::string(R"({"callData":{"room":)") + kRoom +
                     R"(,"callSetting":{"session":"s","roraConfig":"{}","peerId":9,
      "servers":[{"rtpaddr":"1.2.3.4:5"},7],"layout":{},"debugLog":true}}})";
  StdoutLog log(2);
  YJoinMeetingData join(json(text));
  ASSERT_TRUE(join.room);
  EXPECT_EQ(join.room->id, "r1");
  EXPECT_EQ(join.room->startTime, 1700000000000);
  EXPECT_TRUE(join.room->locked);
  EXPECT_TRUE(join.room->hasTranscript) << "setting.transcript.enable wins";
  ASSERT_TRUE(join.room->owner);
  EXPECT_EQ(join.room->owner->peerId, 3u);
  ASSERT_TRUE(join.room->setting);
  EXPECT_EQ(join.room->setting->shareScreenConfig, 2);
  ASSERT_TRUE(join.callInfo);
  EXPECT_EQ(join.callInfo->peerId, 9u);
  // The entry 7 is not dropped: it becomes a server with an empty address and logs one line.
  // Positions in the vector therefore still match the list in the message.
  ASSERT_EQ(join.callInfo->servers.size(), 2u);
  EXPECT_EQ(join.callInfo->servers[0]->rtpAddress, "1.2.3.4:5");
  EXPECT_EQ(join.callInfo->servers[1]->rtpAddress, "");
  ASSERT_TRUE(join.callInfo->layout);
  EXPECT_EQ(join.callInfo->layout->gridMaxUser, 25);
  EXPECT_TRUE(join.debugLog);
  EXPECT_FALSE(join.histogramLog);
  EXPECT_EQ(log.count("failed to parse rtcpaddr"), 1);
}

TEST(JoinMeetingData, MalformedParts) {
  // A callSetting that is not an object costs only callInfo, and the room survives. A missing room
  // costs both, even though callSetting is a good object there. A negative peerId or an absent
  // layout is logged but keeps callInfo.
  struct Case {
    std::string data;
    bool room;
    bool callInfo;
    const char* line;
  } cases[] = {
      {std::string(R"({"callData":{"room":)") + kRoom + R"(,"callSetting":"text"}})", true, false,
       "failed to parse callSetting"},
      {R"({"callData":{"callSetting":{"peerId":1}}})", false, false, "failed to parse room"},
      {R"({"callData":5})", false, false, "failed to parse callData"},
      {std::string(R"({"callData":{"room":)") + kRoom + R"(,"callSetting":{"peerId":-4}}})", true,
       true, "failed to parse peerId"},
      {std::string(R"({"callData":{"room":)") + kRoom + R"(,"callSetting":{}}})", true, true,
       "failed to parse layout"},
  };
  for (const auto& c : cases) {
    StdoutLog log(2);
    YJoinMeetingData join(json(c.data));
    EXPECT_EQ(static_cast<bool>(join.room), c.room) << c.data;
    EXPECT_EQ(static_cast<bool>(join.callInfo), c.callInfo) << c.data;
    EXPECT_TRUE(log.has(c.line)) << c.data << "\n" << log.text();
  }
}

// The owner is read before the setting, and its absence ends the reading. The setting is present
// in the input, so the null pointer without a log line shows it was never tried.
TEST(RoomInfo, WithoutOwnerStopsBeforeSetting) {
  StdoutLog log(2);
  YRoomInfo room(json(R"({"id":"x","setting":{}})"));
  EXPECT_EQ(room.id, "x");
  EXPECT_FALSE(room.owner);
  EXPECT_FALSE(room.setting);
  EXPECT_TRUE(log.has("failed to parse room owner"));
  EXPECT_FALSE(log.has("failed to parse room setting"));
}

TEST(EndCallData, Reads) {
  YEndCallData end(json(R"({"reason":"bye","roomId":"r"})"));
  EXPECT_EQ(end.reason, "bye");
  EXPECT_EQ(end.roomId, "r");
}

// ---------------------------------------------------------------- peer signals

TEST(PingData, PartnersByIdLaterWinsAndNoiseIdWins) {
  // The text "17" and the number 17 are the same key, and the later entry replaces the whole
  // record. The bare 3 becomes an empty partner under key 0. The time is the largest 64-bit
  // unsigned value, which a signed read could not hold.
  YPingData ping(json(R"({"id":"room","uTimeMs":18446744073709551615,"startTimePing":5,
    "listPeer":[{"id":"17","name":"a","userId":"u","noiseId":"n"},{"id":17,"name":"b","userId":"u"},3]})"));
  EXPECT_EQ(ping.roomId, "room");
  EXPECT_EQ(ping.uTimeMs, std::numeric_limits<uint64_t>::max());
  ASSERT_EQ(ping.partners.size(), 2u);
  EXPECT_EQ(ping.partners[17]->name, "b");
  EXPECT_EQ(ping.partners[17]->userId, "u");
  EXPECT_EQ(ping.partners[0]->name, "");
  // When both ids are present, noiseId "b" takes the place of userId "a".
  YPingData first(json(R"({"listPeer":[{"id":1,"userId":"a","noiseId":"b"}]})"));
  EXPECT_EQ(first.partners[1]->userId, "b");
  StdoutLog log(2);
  YPingData none(json("{}"));
  EXPECT_TRUE(log.has("failed to parse list peer"));
  EXPECT_THROW(YPingData(json(R"({"listPeer":[{"id":"x1"}]})")), JsonConversionError);
}

// lastActive counts for neither comparison, so a mere sign of life is no change. Video belongs to
// the media state and isOwner to the profile.
TEST(PartnerState, Differences) {
  YPartnerState a(json(R"({"id":1,"name":"n","avatar":"v","audio":1,"video":0,"lastActive":5})"));
  YPartnerState b = a;
  b.lastActive = 99;
  EXPECT_FALSE(a.profileDiffers(b));
  EXPECT_FALSE(a.mediaStateDiffers(b));
  b.video = 1;
  EXPECT_TRUE(a.mediaStateDiffers(b));
  b.isOwner = true;
  EXPECT_TRUE(a.profileDiffers(b));
  auto join = std::make_shared<YNewPeerJoinData>(
      json(R"({"id":"4","name":"j","audio":1,"profile":{"type":"2","id":"pid"}})"));
  EXPECT_EQ(join->profileType, 2);
  // The numeric id comes from the signal itself ("4" gives 4), but userId comes from the id inside
  // its profile.
  auto state = YPartnerState::fromSignal(join);
  EXPECT_EQ(state->id, 4);
  EXPECT_EQ(state->userId, "pid");
  EXPECT_EQ(state->audio, 1);
}

TEST(SignalRecords, Defaults) {
  EXPECT_TRUE(YHostMuteAllData(json(R"({"mute":false})")).mute);
  YPeerShareScreenData share(json("{}"));
  EXPECT_EQ(share.status, 1);
  EXPECT_EQ(share.subCmd, 1);
  // Only a number counts here: the boolean true leaves 0, the number 1 gives 1.
  EXPECT_EQ(YToggleTranscriptData(json(R"({"enable":true})")).enable, 0);
  EXPECT_EQ(YToggleTranscriptData(json(R"({"enable":1})")).enable, 1);
  EXPECT_EQ(YHostMuteData(json(R"({"subCmd":1})")).subCmd, 1);
  EXPECT_EQ(YHostMuteData(json("{}")).subCmd, 2);
  EXPECT_EQ(YHostKickPeerData(json(R"({"id":"5","receiver":6})")).receiver, 6);
}

// The data field is JSON text inside JSON and is parsed a second time. Without a msg object, msg
// still exists and takes its text from the same data; with one, msg reads its own data. A broken
// inner text gives empty strings, not an exception, and fromId goes before userFrom.
TEST(TextFromVoice, TextFromDataAndMessage) {
  YTextFromVoiceData line(json(R"({"peerId":"3","fromId":"f","userFrom":"u",
      "data":"{\"text\":\"hello\"}"})"));
  EXPECT_EQ(line.peerId, 3);
  EXPECT_EQ(line.userFrom, "f");
  EXPECT_EQ(line.text, "hello");
  ASSERT_TRUE(line.msg);
  EXPECT_EQ(line.msg->text, "hello");
  YTextFromVoiceData bad(json(R"({"data":"{not json"})"));
  EXPECT_EQ(bad.text, "");
  EXPECT_EQ(bad.msg->text, "");
  YTextFromVoiceData inner(json(R"({"msg":{"dName":"D","data":"{\"text\":\"m\"}"}})"));
  EXPECT_EQ(inner.msg->dName, "D");
  EXPECT_EQ(inner.msg->text, "m");
}

// ---------------------------------------------------------------- common records

TEST(CallDevice, EmptyObjectAndFlags) {
  YCallDevice d(json("{}"));
  ASSERT_TRUE(d.defaultMic && d.defaultSpeaker && d.defaultCamera);
  EXPECT_EQ(d.defaultMic->name, "");
  EXPECT_TRUE(d.otherCameras.empty());
  EXPECT_FALSE(d.autoAudioInput);
  EXPECT_EQ(d.micVolume, 255);
  EXPECT_FALSE(YCallDevice(json(R"({"autoAudioInput":0})")).autoAudioInput);
  EXPECT_TRUE(YCallDevice(json(R"({"autoAudioInput":2})")).autoAudioInput);
  EXPECT_THROW(YCallDevice(json(R"({"autoAudioOutput":"yes"})")), JsonConversionError);
  // A default-constructed device has automatic input on, while one read from an empty object has
  // it off.
  YCallDevice fresh;
  EXPECT_TRUE(fresh.autoAudioInput);
}

// Unlike the server list of a join, this list drops the bare 5, so positions can shift. An object
// without an id stays, with an empty one. Reading back the written JSON must give the same cameras
// and microphone.
TEST(CallDevice, CameraListSkipsNonObjectsAndRoundTrips) {
  YCallDevice d(json(R"({"otherVidDevice":[{"id":"c1","name":"Cam"},5,{"name":"Only"}],
      "defaultAudInputDevice":{"id":2,"name":"Mic","guid":"g"}})"));
  ASSERT_EQ(d.otherCameras.size(), 2u);
  EXPECT_EQ(d.otherCameras[1]->id, "");
  Json::Value out;
  d.toJson(out);
  YCallDevice back(out);
  EXPECT_EQ(back.defaultMic->guid, "g");
  EXPECT_EQ(back.otherCameras.size(), 2u);
}

// The -1 does not fit the unsigned peerId, which stays 0. Missing name and avatarUrl are logged
// too, but a missing noised id is not.
TEST(UserInfo, BadKeysLogAtFlowLevel) {
  StdoutLog log(3);
  KestroUserInfo user(json(R"({"peerId":-1,"id":"u"})"));
  EXPECT_EQ(user.peerId, 0u);
  EXPECT_EQ(user.id, "u");
  EXPECT_TRUE(log.has("Invalid user id"));
  EXPECT_TRUE(log.has("Invalid user name"));
  EXPECT_TRUE(log.has("Invalid user avatarUrl"));
  EXPECT_FALSE(log.has("Invalid user noised id"));
}

TEST(StatInfo, ReadsPartnersAndFormats) {
  // Here the first entry of an id wins: the second one with quality 0 does not change partner 1.
  // The bare 8 is skipped. Partner 2 shows the words used for absent values: Bad for the network
  // and OFF for the video.
  KestroStatInfo stats(R"({"callQuality":4,"inputAudioBw":10,"partners":[{"id":1,"callQuality":5,
      "videoQuality":3,"inputAudioBw":32,"inputVideoBw":900,"videoWidth":1280,"videoHeight":720,
      "videoFps":30},{"id":1,"callQuality":0},8,{"id":2,"inputAudioBw":-3}]})");
  EXPECT_EQ(stats.callQuality, 4);
  ASSERT_EQ(stats.partners.size(), 2u);
  EXPECT_EQ(stats.partners[1]->format(),
            "DownAudio:32\nDownVideo:900\nNwQuality:Good\nVideoQuality:HIGH\n1280x720:30");
  EXPECT_EQ(stats.partners[2]->format(),
            "DownAudio:-3\nDownVideo:0\nNwQuality:Bad\nVideoQuality:OFF\n0x0:0");
  KestroStatInfo empty("not json");
  EXPECT_TRUE(empty.partners.empty());
  // A missing partner list does not keep the top-level numbers from being read.
  KestroStatInfo noPartners(R"({"inputVideoBw":7})");
  EXPECT_EQ(noPartners.inputVideoBw, 7);
}

}  // namespace
