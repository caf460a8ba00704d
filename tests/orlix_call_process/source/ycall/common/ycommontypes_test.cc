/*
 * Checks how the call records are filled from JSON: the defaults for absent fields, the value
 * types each field accepts, and the nested records that get created. It also pins the JSON written
 * for devices and the text of the two statistics overlays. Records are built from a parsed
 * Json::Value or, for status and statistics, straight from text. A field of the wrong type keeps
 * its default in the cases here, while text that should be a number and is not raises
 * JsonConversionError.
 */
#include "orlix_call_process/source/ycall/common/ycommontypes.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include "orlix_call_process/source/ycall/common/yutils.h"
#include "tests/orlix_call_process/source/ycall/common/parsed_json.h"

namespace {

using namespace rora_call;
using ycall_test::parsed;

TEST(YCommonTypesTest, UserFromAnythingButAnObjectHasDefaults) {
  // Null, a number and a string all give a default user. Its state record exists even then, with
  // callState 1, so it can be read without a null check.
  for (const Json::Value& v : {Json::Value(), Json::Value(5), Json::Value("x")}) {
    YCallUserInfo user(v);
    EXPECT_EQ(user.userId, 0);
    EXPECT_TRUE(user.id.empty());
    ASSERT_TRUE(user.state);
    EXPECT_EQ(user.state->callState, 1);
  }
  YCallUserInfo user(parsed(R"({"userId":7,"id":"n7","name":"An","avatar":"u","extraText":"no"})"));
  EXPECT_EQ(user.userId, 7);
  EXPECT_EQ(user.id, "n7");
  EXPECT_EQ(user.getName(), "An");
  EXPECT_EQ(user.getAvatar(), "u");
  // extraText is not taken from the JSON, although the key is there.
  EXPECT_EQ(user.extraText, "");
}

TEST(YCommonTypesTest, PingUserData) {
  YPingUserData d(parsed(R"({"userId":3,"audioState":1,"videoState":"1","lastActivate":1700000000000,"ownerId":9})"));
  EXPECT_EQ(d.userId, 3);
  EXPECT_EQ(d.audioState, 1);
  // The string "1" is not converted for this field, so it stays 0; callState is absent and starts
  // at 1.
  EXPECT_EQ(d.videoState, 0);
  EXPECT_EQ(d.callState, 1);
  EXPECT_EQ(d.lastActivate, 1700000000000LL);
  EXPECT_EQ(d.ownerId, 9);
}

TEST(YCommonTypesTest, DeviceListsReadAndWrite) {
  // The element 1 is no object and is skipped, so the list holds just the microphone.
  YCallDevice d(parsed(R"({"otherAudInputDevice":[1,{"id":2,"name":"Mic"}]})"));
  ASSERT_EQ(d.otherMics.size(), 1u);
  EXPECT_EQ(d.otherMics[0]->id, 2);
  EXPECT_EQ(d.otherMics[0]->name, "Mic");
  EXPECT_EQ(d.otherMics[0]->guid, "");
  // Built from JSON, the record has its three default devices even when the keys are absent; they
  // are empty ones with id 0.
  ASSERT_TRUE(d.defaultMic && d.defaultSpeaker && d.defaultCamera);
  EXPECT_EQ(d.defaultMic->id, 0);
  EXPECT_FALSE(d.autoAudioInput);
  EXPECT_FALSE(d.autoAudioOutput);

  // Booleans and numbers count, and a number is true when it is not zero; 0.5 shows that it is not
  // cut to an integer first. Strings and arrays read as false, even "true".
  struct Case { const char* json; bool value; } flags[] = {
      {R"({"autoAudioInput":"true"})", false}, {R"({"autoAudioInput":1})", true},
      {R"({"autoAudioInput":0})", false},      {R"({"autoAudioInput":true})", true},
      {R"({"autoAudioInput":0.5})", true},     {R"({"autoAudioInput":[1]})", false},
  };
  for (const auto& c : flags) EXPECT_EQ(YCallDevice(parsed(c.json)).autoAudioInput, c.value) << c.json;

  Json::Value out;
  YCallDevice().toJson(out);
  // The exact text is pinned: keys in sorted order, tab indents, null for each unset default and
  // an empty array for each empty list.
  EXPECT_EQ(jsonToString(out),
            "{\n\t\"autoAudioInput\" : false,\n\t\"autoAudioOutput\" : false,\n"
            "\t\"defaultAudInputDevice\" : null,\n\t\"defaultAudOutputDevice\" : null,\n"
            "\t\"defaultVidDevice\" : null,\n\t\"otherAudInputDevice\" : [],\n"
            "\t\"otherAudOutputDevice\" : [],\n\t\"otherVidDevice\" : []\n}\n");

  YCallDevice full;
  full.setAudioInput(1, "Mic A", "g1");
  full.setAudioOutput(2, "Spk", "g2");
  full.setVideoDevice("cam0", "Cam");
  // The null pointer is written as a JSON null, so the array keeps its length of two; reading
  // skips that element and leaves one.
  full.otherMics = {std::make_shared<YAudioDevice>(1, "Mic A", "g1"), nullptr};
  full.otherCameras = {std::make_shared<YVideoDevice>("cam0", "Cam")};
  full.autoAudioOutput = true;
  full.toJson(out);
  EXPECT_TRUE(out["otherAudInputDevice"][1].isNull());
  YCallDevice back(out);
  EXPECT_EQ(back.defaultMic->guid, "g1");
  EXPECT_EQ(back.defaultSpeaker->name, "Spk");
  EXPECT_EQ(back.defaultCamera->id, "cam0");
  EXPECT_EQ(back.otherMics.size(), 1u) << "the null element is skipped";
  EXPECT_EQ(back.otherCameras[0]->name, "Cam");
  EXPECT_TRUE(back.autoAudioOutput);
}

TEST(YCommonTypesTest, InitInfoDefaultsAndNestedRecords) {
  YInitInfo info(parsed(R"({"roraLogPath":"/logs","clientVersion":"512","local":{"userId":4},
                            "defaultVidDevice":{"id":"c","name":"Cam"}})"));
  EXPECT_EQ(info.osInfo, "undefined");
  EXPECT_EQ(info.language, "vi");
  // The version came as the string "512" and is converted. Text without a number, as in "abc"
  // below, makes the constructor throw.
  EXPECT_EQ(info.clientVersion, 512);
  EXPECT_EQ(info.roraLogPath, "/logs");
  EXPECT_EQ(info.enablePreviewDeviceOutgoing, 1);
  ASSERT_TRUE(info.local && info.devices);
  EXPECT_EQ(info.local->userId, 4);
  // The device keys lie directly in the init object; the nested device record is read from that
  // same object.
  EXPECT_EQ(info.devices->defaultCamera->name, "Cam");
  // For a value that is no object the nested records stay null, so unlike the user's state they
  // need a check before use.
  YInitInfo empty{Json::Value(3)};
  EXPECT_FALSE(empty.local);
  EXPECT_FALSE(empty.devices);
  EXPECT_THROW(YInitInfo(parsed(R"({"clientVersion":"abc"})")), JsonConversionError);
}

TEST(YCommonTypesTest, MakeCallInfo) {
  YMakeCallInfo info(parsed(R"({"partner":[{},5],"isFirstCall":true})"));
  EXPECT_EQ(info.type, 1);
  EXPECT_TRUE(info.isFirstCall);
  // Unlike the device lists, the partner list keeps an element that is no object, so {} and 5 give
  // two partners. The first has no id, hence the empty firstPartnerId().
  ASSERT_EQ(info.partners.size(), 2u);
  EXPECT_EQ(info.firstPartnerId(), "");
  ASSERT_TRUE(info.groupInfo);
  EXPECT_EQ(info.groupInfo->maxUsers, 0);

  auto partner = std::make_shared<YCallUserInfo>(parsed(R"({"id":"p1"})"));
  YMakeCallInfo again(partner, 3);
  EXPECT_EQ(again.type, 3);
  EXPECT_EQ(again.firstPartnerId(), "p1");
  // The very same shared object, not a copy: later changes to the partner show in the call info.
  EXPECT_EQ(again.firstPartner(), partner);
  YMakeCallInfo withGroup(parsed(R"({"type":5,"groupInfo":{"name":"G","id":"g1","maxUsers":9}})"));
  EXPECT_EQ(withGroup.type, 5);
  EXPECT_EQ(withGroup.groupInfo->id, "g1");
  EXPECT_EQ(withGroup.groupInfo->maxUsers, 9);
}

TEST(YCommonTypesTest, SmallRecords) {
  // The call id is accepted both as a number and as numeric text.
  EXPECT_EQ(YAnswerAckInfo(parsed(R"({"callId":"12"})")).callId, 12);
  EXPECT_EQ(YCancelInfo(parsed(R"({"callId":13})")).callId, 13);
  YConfigLayout layout(parsed("{}"));
  EXPECT_EQ(layout.gridMaxUser, 25);
  EXPECT_EQ(layout.gridMaxUserHigh, 1);
  EXPECT_EQ(layout.gridMaxUserMedium, 4);

  auto response = std::make_shared<YRequestCallResponseInfo>();
  response->showDebugInfo = true;
  response->showShareScreenBtn = false;
  // The display settings can be taken from several kinds of record, and both flags are carried
  // over. A group call that sets only the debug flag still shows the share button, which is on by
  // default.
  YShowCallSetting fromResponse(response);
  EXPECT_TRUE(fromResponse.showDebugInfo);
  EXPECT_FALSE(fromResponse.showShareScreenBtn);
  auto group = std::make_shared<YGroupIncomingCallInfo>();
  group->showDebugInfo = true;
  EXPECT_TRUE(YShowCallSetting(group).showShareScreenBtn);
  // The pointer is typed to pick the constructor for incoming calls; being empty, it gives the
  // defaults.
  YShowCallSetting none(std::shared_ptr<YIncomingCallInfo>{});
  EXPECT_FALSE(none.showDebugInfo);
  EXPECT_TRUE(none.showShareScreenBtn);
  auto copy = std::make_shared<YShowCallSetting>(fromResponse);
  EXPECT_FALSE(YShowCallSetting(copy).showShareScreenBtn);
}

TEST(YCallStatsTest, CallStatusDefaults) {
  YCallStatusInfo s("{}");
  // An absent duration reads as -1, which keeps it apart from a call of zero length; type is true
  // unless the JSON says otherwise.
  EXPECT_EQ(s.duration, -1);
  EXPECT_EQ(s.lostConnectionSide, -1);
  EXPECT_TRUE(s.type);
  EXPECT_FALSE(s.active);
  YCallStatusInfo t(R"({"duration":65,"active":true,"type":false,"rtpAddress":"1.2.3.4:5"})");
  EXPECT_EQ(t.duration, 65);
  EXPECT_TRUE(t.active);
  EXPECT_FALSE(t.type);
  EXPECT_EQ(t.rtpAddress, "1.2.3.4:5");
}

TEST(YCallStatsTest, CodecTextsAndOverlay) {
  // The text joins codec and implementation: id 5 with hardware flag 0 gives "H265(Sw)". The
  // decoder has a flag but no codec id, so only the first half is "Unknown".
  YCallStatInfo a(R"({"vidEncCodecId":5,"vidHwEnc":0,"vidHwDec":1,"rtt":40,"srtpMode":-2})");
  EXPECT_EQ(a.encoderText, "H265(Sw)");
  EXPECT_EQ(a.decoderText, "Unknown(Hw)");
  YCallStatInfo b(R"({"vidEncCodecId":4,"vidHwEnc":1})");
  EXPECT_EQ(b.encoderText, "H264(Hw)");
  EXPECT_EQ(b.decoderText, "Unknown(Unknown)");

  // Text that does not parse leaves the codec texts empty, where a parsed record without codec
  // fields gives "Unknown(Unknown)". The overlay still prints each label, with zeros or blanks.
  YCallStatInfo broken("not json");
  EXPECT_EQ(broken.encoderText, "");
  EXPECT_EQ(callStatsToText(broken),
            "rtt:0ms outputBw:0 inputBw:0"
            "\nAud: BwUp:0 bwDown:0 pkgUp:0 pkgDown:0 delay:0"
            "\nNack: VidReq:0 AudReq:0 AudSent:0 VidSent:0"
            "\nFec: up:0 down:0"
            "\nLoss: local:0 remote:0 num:0"
            "\nVid: up:0 down:0 pkgUp:0 pkgDown:0 delay:0"
            "\nBwe: send:0 remb:0 real:0"
            "\nDec: decoder: keyNum:0 time:0"
            "\nEnc: encoder: keyNum:0 time:0 fps:0 width:0 height:0"
            "\ncaptureWidth:0 captureHeight:0"
            "\nVideo: fps:0 width:0 height:0"
            "\nrenderQueueSize:0 renderRemoteFps:0 renderer:Unknown"
            "\n Audio: levelIn:0 levelOut:0 capFrameLocal:0 capFramePartner:0 devcIn:Unknown"
            "\nrtpServer:\np2pAddress:\npartnerServer:"
            "\nsrtpMode:0 srtpRTCP:0");
  // The renderer is set on the record by hand here and shows up in place of "Unknown".
  a.rendererText = "OpenGl";
  std::string text = callStatsToText(a);
  EXPECT_EQ(text.substr(0, 8), "rtt:40ms");
  EXPECT_NE(text.find("Enc: encoder:H265(Sw) keyNum"), std::string::npos);
  EXPECT_NE(text.find(" renderer:OpenGl\n"), std::string::npos);
  EXPECT_NE(text.find("\nsrtpMode:-2 srtpRTCP:0"), std::string::npos);
}

TEST(YCallStatsTest, GroupStatsAndPartners) {
  YCoreStatInfo s(R"({"congestionRatio":0.5,"audioBitrate":32,"rtpServer":"r1",
      "layerVideoEncodeDelayAvgTimesUs":[1,2],
      "partners":[{"id":7,"videoFps":30},{"id":7,"videoFps":1},5,{"videoFps":2,"name":"a b"}]})");
  EXPECT_EQ(s.audioBitrate, 32);
  EXPECT_EQ(s.layerVideoEncodeDelayAvgTimesUs, (std::vector<int>{1, 2}));
  // Partners are keyed by id and the first one wins: the second 7 is dropped, the element 5 is
  // skipped, and the partner without an id lands under 0.
  ASSERT_EQ(s.partners.size(), 2u);
  EXPECT_EQ(s.partners[7]->toText(), "{id:7 videoFps:30}");
  // Only the fields that were given are printed, and the space inside the name is taken out.
  EXPECT_EQ(s.partners[0]->toText(), "{name:ab videoFps:2}");
  std::string text = groupStatsToText(s);
  EXPECT_EQ(text.substr(0, 30), "AUDIO bitrate:32 delayEstimate");
  // Ratios are printed with six decimals, so 0.5 becomes 0.500000.
  EXPECT_NE(text.find("\ncongestionRatio:0.500000\nEncodefps:0"), std::string::npos);
  EXPECT_NE(text.find("\nrtpServer:r1\nsendBwEstimate:0"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 15), " UpPacketRate:0");
}

}  // namespace
