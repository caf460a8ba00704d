// The group engine configuration with the meeting's defaults, read from "roraConfig": its own defaults and repairs, a full
// object, a damaged one, and the layering records.
#include "rora/conference/groupcall/group_rora_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace rora {
namespace {

// Reads engine configurations from JSON and checks the resulting fields, mostly for the meeting's
// set of defaults and in a few places against the group's. Each text is first turned into a JSON
// value by the helper below, which marks the test as failed on a syntax error but lets it go on.
// The configuration then starts from its defaults, takes the keys it accepts and repairs the rest
// one by one. Some tests also capture the log, because which keys are complained about is part of
// the behaviour. A configuration object may be read more than once, and the tests fix what a later
// reading keeps and what it forgets.
Json::Value parseJson(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errors)) << errors;
  return v;
}

TEST(MeetingRoraConfigTest, MeetingDefaults) {
  GroupRoraConfig c{GroupRoraConfig::MeetingDefaults{}};
  EXPECT_TRUE(c.isMeeting());
  EXPECT_EQ(c.minBitrate, 30);
  EXPECT_EQ(c.maxBitrate, 800);
  EXPECT_EQ(c.startupBitrate, 200);
  EXPECT_EQ(c.maxAudioDelayMs, 1000);
  EXPECT_EQ(c.h264Decoder, 1);
  EXPECT_TRUE(c.partnerLimitVQ);
  EXPECT_EQ(c.pingAlivePeriod, 5000);
  EXPECT_EQ(c.echoCallPeriod, 2000);
  EXPECT_EQ(c.maxRetryInitYRTP, 5);
  EXPECT_TRUE(c.pingJson.isNull());
  const VideoLayeringConfig& cam = c.groupcall;
  EXPECT_EQ(cam.codec, 61);
  EXPECT_EQ(cam.kind, 2);
  // Stops the test on a wrong count, since the next line reads layer 1.
  ASSERT_EQ(cam.layerCount, 3);
  EXPECT_EQ(cam.layers[1].bitrate, 300000);
  EXPECT_FALSE(cam.useBwProfile);
  const VideoLayeringConfig& screen = c.gcShrScreen;
  ASSERT_EQ(screen.layerCount, 2);
  EXPECT_EQ(screen.layers[0].fps, -15);
  EXPECT_EQ(screen.maxEncodeAllowMs, 60);
  // The group copy keeps its own.
  GroupRoraConfig g;
  EXPECT_EQ(g.minBitrate, 0);
  EXPECT_EQ(g.maxAudioDelayMs, 2000);
}

TEST(MeetingRoraConfigTest, FullAndDamagedObjects) {
  // One configuration text and the fields expected after reading it; pingJson tells whether a ping
  // array was kept.
  struct Case {
    const char* name;
    const char* json;
    int minBitrate, maxBitrate, startupBitrate, qpMin, audioFrameTime, pingAlivePeriod, echoCallPeriod, supportTCP,
        timeTryTCP, audSrtpNoSeq, layers, codec;
    bool pingJson;
    const char* srtpKey;
  };
  // A bad value does not always end up as the default of a missing one. A minBitrate of 0 becomes
  // 200 and a maxBitrate of -5 becomes 1500, where the empty object gives 30 and 800. A qpMin of
  // -3 becomes 0, where a missing one gives 2, and a qpMin of 35 is lowered to the qpMax of 30. An
  // echoCallPeriod of 0 is accepted, but a pingAlivePeriod of 0 falls back to 5000. A list with no
  // usable layer leaves 0 layers, while a missing list keeps the three built-in ones.
  const Case cases[] = {
      {"full",
       R"({"minBitrate":100,"maxBitrate":1200,"startupBitrate":500,"qpMax":30,"qpMin":35,"audioFrameTime":40,
           "pingAlivePeriod":3000,"echoCallPeriod":0,"supportTCP":1,"timeTryTCP":3,"srtpNoSeq":0,
           "pingJson":[1,5000,"10.0.0.1"],"srtpKey":"k",
           "groupcall":{"codec":60,"temporalNum":2,"spatialLayers":[
              {"factorNum":1,"factorDen":2,"minBitrateKbps":50,"bitrateKbps":150,"fps":15,"presetIdx":1},
              {"factorNum":1,"factorDen":1,"minBitrateKbps":150,"bitrateKbps":600,"fps":24,"presetIdx":2}]}})",
       100, 1200, 500, 30, 40, 3000, 0, 1, 3, 0, 2, 60, true, "k"},
      {"damaged",
       R"({"minBitrate":0,"maxBitrate":-5,"startupBitrate":"fast","qpMin":-3,"audioFrameTime":30,
           "pingAlivePeriod":0,"echoCallPeriod":-1,"supportTCP":true,"timeTryTCP":2.5,"pingJson":{"a":1},
           "srtpKey":7,"groupcall":{"codec":"x","spatialLayers":[{"factorNum":1},7]}})",
       200, 1500, 200, 0, 20, 5000, 2000, 0, 1, 1, 0, 61, false, ""},
      {"empty", "{}", 30, 800, 200, 2, 20, 5000, 2000, 0, 1, 1, 3, 61, false, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // A new configuration for each row, so the repairs of one text cannot show up in the next.
    GroupRoraConfig c{GroupRoraConfig::MeetingDefaults{}};
    // Reading succeeds for the damaged object too: bad values are replaced key by key and do not
    // make the whole object fail.
    ASSERT_TRUE(c.parseJson(parseJson(k.json)));
    EXPECT_EQ(c.minBitrate, k.minBitrate);
    EXPECT_EQ(c.maxBitrate, k.maxBitrate);
    EXPECT_EQ(c.startupBitrate, k.startupBitrate);
    EXPECT_EQ(c.qpMin, k.qpMin);
    EXPECT_EQ(c.audioFrameTime, k.audioFrameTime);
    EXPECT_EQ(c.pingAlivePeriod, k.pingAlivePeriod);
    EXPECT_EQ(c.echoCallPeriod, k.echoCallPeriod);
    EXPECT_EQ(c.supportTCP, k.supportTCP);
    EXPECT_EQ(c.timeTryTCP, k.timeTryTCP);
    EXPECT_EQ(c.audSrtpNoSeq, k.audSrtpNoSeq);
    EXPECT_EQ(c.groupcall.layerCount, k.layers);
    EXPECT_EQ(c.groupcall.codec, k.codec);
    EXPECT_EQ(c.pingJson.isArray(), k.pingJson);
    EXPECT_EQ(c.srtpKey, k.srtpKey);
  }
}

// A refused text still resets the object: the 5 set by hand is back at the default 30 although the
// call returns false.
TEST(MeetingRoraConfigTest, NotAnObjectKeepsTheDefaults) {
  GroupRoraConfig c{GroupRoraConfig::MeetingDefaults{}};
  c.minBitrate = 5;
  EXPECT_FALSE(c.parseJson(parseJson("[1,2]")));
  EXPECT_EQ(c.minBitrate, 30);
  // The same rule through the overload that takes raw text, where the failure is in the syntax and
  // not in the kind of value.
  EXPECT_FALSE(c.parse(std::string("not json")));
  EXPECT_EQ(c.maxBitrate, 800);
}

// The shared screen's layering takes its temporal layers and its time limits from the camera's
// object; its own object gives only its layers.
TEST(MeetingRoraConfigTest, ScreenLayeringTakesTemporalLayersAndTimeLimitsFromTheCamera) {
  struct Case {
    const char* name;
    const char* json;
    int screenTemporal, screenEncodeMs, screenDecodeMs, screenLayers;
  };
  // In the first row the screen's own 3, 90 and 91 are ignored and the built-in 1, 60 and 60 stay,
  // because there is no camera object. In the second the camera's 3, 45 and 46 are taken over. In
  // the third the camera object is there but lacks the keys, which gives 0 temporal layers and not
  // the built-in 1, with the limits at 60. The layer count follows the screen's own list: one if
  // given, otherwise the built-in two.
  const Case cases[] = {
      {"screen keys only", R"({"gcShrScreen":{"temporalNum":3,"maxEncodeAllowMs":90,"maxDecodeAllowMs":91}})", 1, 60,
       60, 2},
      {"camera keys", R"({"groupcall":{"temporalNum":3,"maxEncodeAllowMs":45,"maxDecodeAllowMs":46},"gcShrScreen":{}})",
       3, 45, 46, 2},
      {"camera without them",
       R"({"groupcall":{"codec":61},"gcShrScreen":{"spatialLayers":[
           {"factorNum":1,"factorDen":1,"minBitrateKbps":100,"bitrateKbps":900,"presetIdx":0}]}})",
       0, 60, 60, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    GroupRoraConfig c{GroupRoraConfig::MeetingDefaults{}};
    ASSERT_TRUE(c.parseJson(parseJson(k.json)));
    EXPECT_EQ(c.gcShrScreen.temporalNum, k.screenTemporal);
    EXPECT_EQ(c.gcShrScreen.maxEncodeAllowMs, k.screenEncodeMs);
    EXPECT_EQ(c.gcShrScreen.maxDecodeAllowMs, k.screenDecodeMs);
    EXPECT_EQ(c.gcShrScreen.layerCount, k.screenLayers);
  }
  // The group copy reads the screen's own object.
  GroupRoraConfig g;
  ASSERT_TRUE(g.parseJson(parseJson(cases[0].json)));
  EXPECT_EQ(g.gcShrScreen.temporalNum, 3);
  EXPECT_EQ(g.gcShrScreen.maxEncodeAllowMs, 90);
}

// A second reading starts from the defaults: screen-share figures of the first are gone.
TEST(MeetingRoraConfigTest, SecondReadingForgetsTheScreenFiguresOfTheFirst) {
  GroupRoraConfig c{GroupRoraConfig::MeetingDefaults{}};
  ASSERT_TRUE(c.parseJson(parseJson(R"({"minMbShrScreenBr":300,"maxMbShrScreenBr":900,"minShrScreenRes":720,)"
                                    R"("maxShrScreenRes":360,"startMicLevel":40})")));
  // Makes sure the first text took effect; without this, the 1080 expected after the second
  // reading could simply never have changed.
  EXPECT_EQ(c.minShrScreenRes, 720);
  ASSERT_TRUE(c.parseJson(parseJson("{}")));
  EXPECT_EQ(c.minMbShrScreenBr, 200);
  EXPECT_EQ(c.maxMbShrScreenBr, 800);
  EXPECT_EQ(c.minShrScreenRes, 1080);
  EXPECT_EQ(c.maxShrScreenRes, 480);
  EXPECT_EQ(c.startMicLevel, 40);  // kept by the defaults step
}

// Reading an empty object complains only about the four keys whose absence is logged.
TEST(MeetingRoraConfigTest, OnlyFourKeysAreComplainedAboutWhenMissing) {
  // Set up before the configuration, so that messages logged while it is constructed are captured
  // as well.
  testing_support::LogCapture log;
  GroupRoraConfig c{GroupRoraConfig::MeetingDefaults{}};
  ASSERT_TRUE(c.parseJson(parseJson("{}")));
  std::vector<std::string> complaints;
  // Keeps the messages that start with "Invalid "; rfind with position 0 matches at the beginning
  // and nowhere else.
  for (const std::string& m : log.messages())
    if (m.rfind("Invalid ", 0) == 0) complaints.push_back(m);
  // Sorted so that the order in which the keys are read does not matter. A key reported twice
  // would still fail the comparison.
  std::sort(complaints.begin(), complaints.end());
  EXPECT_EQ(complaints, (std::vector<std::string>{"Invalid autoHangupTime", "Invalid vieMaxDecodeTimeMs",
                                                  "Invalid vieMaxEncodeTimeMs", "Invalid vieMaxSlowDurMs"}));
}

// "autoHangupTime" is taken above 0; only a missing or non-integer value is complained about.
TEST(MeetingRoraConfigTest, AutoHangupTimeComplaints) {
  struct Case {
    const char* json;
    int value;
    bool complaint;
  };
  // 0 and -4 are integers, so they are replaced by 30 silently; the text "x" and the missing key
  // give the same 30 with a complaint.
  const Case cases[] = {
      {R"({"autoHangupTime":12})", 12, false},
      {R"({"autoHangupTime":0})", 30, false},
      {R"({"autoHangupTime":-4})", 30, false},
      {R"({"autoHangupTime":"x"})", 30, true},
      {"{}", 30, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.json);
    // Starts empty for each row, as two rows expect a complaint that must not be seen by the
    // others.
    testing_support::LogCapture log;
    GroupRoraConfig c{GroupRoraConfig::MeetingDefaults{}};
    ASSERT_TRUE(c.parseJson(parseJson(k.json)));
    EXPECT_EQ(c.autoHangupTime, k.value);
    EXPECT_EQ(log.has("Invalid autoHangupTime"), k.complaint) << log.all();
  }
}

}  // namespace
}  // namespace rora
