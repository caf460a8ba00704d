// The meeting's client information at initMeeting, and the join's texts as the meeting peer reads
// them (the group peer's reading in the meeting's form).
#include "rora/conference/groupcall/group_call_peer.h"
#include "rora/conference/kestro/kestro_client_info.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>


namespace rora {
namespace kestro {
namespace {


// Feeds JSON texts to the join reader and to the initMeeting reader and checks what ends up in the
// controller, the engine configuration and the init record. The join tests go through one fixture
// helper that passes the same controller and outputs each time, so values from an earlier join
// remain unless a test resets them or the reader replaces them. Much of the checking concerns
// types: an integer 1 is not the same as true or "1", and a value of the wrong type usually counts
// as absent. The server list below is a bare object member without outer braces, so that a test
// can splice it into a larger text.
constexpr const char* kServers =
    "\"servers\":[{\"rtpaddr\":\"10.0.0.1:5000\",\"rtcpaddr\":\"10.0.0.1:5001\",\"spTcp\":1}]";

class ClientInfoTest : public ::testing::Test {
 protected:
  // Joins as user 7 and returns whether both texts were accepted. The results land in the
  // fixture's members, which is where the tests look for them.
  bool join(const std::string& clientInfo, const std::string& serverConfig) {
    return groupcall::readJoinTexts(c, 7, clientInfo, serverConfig, config, sync, engineText);
  }
  groupcall::GroupCallController c{groupcall::GroupCallController::Flavor::Meeting};
  GroupRoraConfig config{GroupRoraConfig::MeetingDefaults{}};
  bool sync = false;
  std::string engineText;
};

TEST_F(ClientInfoTest, EveryKeyReachesTheController) {
  ASSERT_TRUE(join("{\"osInfo\":\"Linux 6\",\"clientVersion\":321,\"logFilename\":\"/tmp/s.log\",\"muteAudio\":1,"
                   "\"debugLoopback\":1,\"syncUser\":1}",
                   std::string("{\"session\":\"sess\",\"roomId\":99,\"host\":1,") + kServers +
                       ",\"roraConfig\":{\"srtpKey\":\"key-1\",\"maxRetryInitYRTP\":3}}"));
  // The user id comes from the join's own argument and not from either text, while the call id is
  // the "roomId" of the server text.
  EXPECT_EQ(c.getUserId(), 7);
  EXPECT_EQ(c.getCallId(), 99);
  EXPECT_TRUE(c.isHost());
  EXPECT_EQ(c.getSession(), "sess");
  EXPECT_TRUE(c.isMuteAudio());
  EXPECT_TRUE(c.isDebugLoopback());
  // "slowDevice" was not given, and absent means false.
  EXPECT_FALSE(c.isSlowDevice());
  EXPECT_TRUE(sync);
  EXPECT_EQ(config.srtpKey, "key-1");
  EXPECT_EQ(config.maxRetryInitYRTP, 3);
  ASSERT_EQ(c.candidates().size(), 1u);
  EXPECT_EQ(c.candidates()[0].rtpAddressText(), "10.0.0.1:5000");
  // Compares the controller with the configuration it was joined with, so the check holds whatever
  // the default of supportTCP is.
  EXPECT_TRUE(c.supportsTcp() == (config.supportTCP > 0));
}

// For audio, a missing key, -1 or a text keeps the earlier choice. Other integers decide: 1 turns
// it on, 0 and 2 turn it off. For the camera, 1 turns it on, and the JSON value true leaves it as
// it was.
TEST_F(ClientInfoTest, StartChoicesKeepTheInitMeetingValueUnlessGiven) {
  struct Case {
    const char* member;  // inside the client information object
    bool audioBefore;
    bool audio;
    bool camera;
  };
  const Case cases[] = {
      {"", true, true, false},
      {"\"startAudio\":-1", true, true, false},
      {"\"startAudio\":-1", false, false, false},
      {"\"startAudio\":0", true, false, false},
      {"\"startAudio\":1", false, true, false},
      {"\"startAudio\":2", true, false, false},
      {"\"startAudio\":\"0\"", true, true, false},  // a text counts as absent
      {"\"startCamera\":1", true, true, true},
      {"\"startCamera\":true", true, true, false},
  };
  for (const auto& k : cases) {
    // The reset comes first and the earlier choices are set after it, so nothing the reset does to
    // them can affect the row.
    c.resetCall();
    c.setStartAudio(k.audioBefore);
    c.setStartCamera(false);
    ASSERT_TRUE(join(std::string("{") + k.member + "}", "{}")) << k.member;
    EXPECT_EQ(c.isStartAudio(), k.audio) << k.member;
    EXPECT_EQ(c.isStartCamera(), k.camera) << k.member;
  }
}

TEST_F(ClientInfoTest, OnlyTheIntegerOneMakesTheHost) {
  // Each item is pasted in as raw JSON, so "\"1\"" becomes a text and "1" an integer. Only the
  // latter may make the host.
  for (const char* host : {"1", "true", "\"1\"", "2", "0"}) {
    c.resetCall();
    ASSERT_TRUE(join("{}", std::string("{\"host\":") + host + "}"));
    EXPECT_EQ(c.isHost(), std::string(host) == "1") << host;
  }
}

TEST_F(ClientInfoTest, SlowDeviceChoosesTheFastestPreset) {
  ASSERT_TRUE(join("{\"slowDevice\":1}", "{\"roraConfig\":{\"x264Preset\":\"medium\"}}"));
  EXPECT_TRUE(c.isSlowDevice());
  EXPECT_EQ(config.x264Preset, "ultrafast");
  // Joined again without a reset: 2 does not mean slow, so the flag goes back to false and the
  // configured "medium" is used in place of "ultrafast".
  ASSERT_TRUE(join("{\"slowDevice\":2}", "{\"roraConfig\":{\"x264Preset\":\"medium\"}}"));
  EXPECT_FALSE(c.isSlowDevice());
  EXPECT_EQ(config.x264Preset, "medium");
}

// Covers an array, broken JSON and a bare null, on either side.
TEST_F(ClientInfoTest, TextsThatAreNotObjectsStoreNothing) {
  for (const auto& texts : {std::make_pair("[1]", "{}"), std::make_pair("{}", "not json"),
                            std::make_pair("{\"osInfo\":", "{}"), std::make_pair("{}", "null")}) {
    c.resetCall();
    EXPECT_FALSE(join(texts.first, std::string(texts.second) + "")) << texts.first << " " << texts.second;
    // The id 7 was passed in but is not stored, so a refused join leaves the controller untouched
    // even when the other text was good.
    EXPECT_EQ(c.getUserId(), 0);
  }
  // The session can be read before the text breaks off, yet it must not be stored from a text that
  // fails as a whole.
  EXPECT_FALSE(join("{}", "{\"session\":\"secret\",\"srtpKey\":\"k\""));
  EXPECT_EQ(c.getSession(), "");
}

TEST_F(ClientInfoTest, WithoutAnEngineConfigurationTheDefaultsAndTheBuiltInLayeringRange) {
  // A value left from before, to show that a join without "roraConfig" still puts the defaults
  // back.
  config.srtpKey = "stale";
  ASSERT_TRUE(join("{}", "{\"session\":\"s\"}"));
  EXPECT_EQ(config.srtpKey, "");
  // The built-in camera layering: mode 2, one temporal layer, no padding.
  EXPECT_EQ(config.minBitrate, 30);
  // The bare meeting defaults have 800 here; the join raises the maximum to fit the built-in
  // layering.
  EXPECT_EQ(config.maxBitrate, 1100);
  EXPECT_TRUE(c.candidates().empty());
}

// An engine configuration that is missing or not an object joins with the defaults, and the
// parser says so; an object, even an empty one, is read without that line.
TEST_F(ClientInfoTest, AnEngineConfigurationThatIsNotAnObjectIsReported) {
  struct Case {
    const char* serverConfig;
    bool reported;
    int retries;  // "maxRetryInitYRTP" afterwards (5 by default)
  };
  const Case cases[] = {
      {"{\"session\":\"s\"}", true, 5},
      {"{\"roraConfig\":null}", true, 5},
      {"{\"roraConfig\":\"text\"}", true, 5},
      {"{\"roraConfig\":[1]}", true, 5},
      {"{\"roraConfig\":{}}", false, 5},
      {"{\"roraConfig\":{\"maxRetryInitYRTP\":3}}", false, 3},
  };
  for (const auto& k : cases) {
    // A new capture for each row, so a line logged by an earlier row cannot count for this one.
    testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
    // 9 is neither the default 5 nor the configured 3, so either result proves that the value was
    // written again.
    config.maxRetryInitYRTP = 9;
    ASSERT_TRUE(join("{}", k.serverConfig)) << k.serverConfig;
    EXPECT_EQ(log.any("Config is not json"), k.reported) << k.serverConfig;
    EXPECT_EQ(config.maxRetryInitYRTP, k.retries) << k.serverConfig;
  }
}

// Unlike the join, an accepted text does not keep earlier choices: a missing key gets its default,
// which is size 0, audio on and camera off. A refused text leaves the record as it was.
TEST(InitInfoTest, ReadsSizesAndStartChoices) {
  struct Case {
    const char* text;
    bool ok;
    int32_t width, height;
    bool audio, camera;
  };
  const Case cases[] = {
      {"{\"maxWidth\":1280,\"maxHeight\":720,\"startAudio\":1,\"startCamera\":1}", true, 1280, 720, true, true},
      {"{\"startAudio\":0}", true, 0, 0, false, false},
      {"{}", true, 0, 0, true, false},
      {"{\"startAudio\":\"0\",\"startCamera\":\"1\"}", true, 0, 0, true, false},
      {"[]", false, 9, 9, false, true},
      {"{", false, 9, 9, false, true},
  };
  for (const auto& k : cases) {
    MeetingInitInfo info;
    // Each field starts with a value that differs from its default. So "{}" must turn 9, 9, false,
    // true into 0, 0, true, false, while "[]" must leave all four alone.
    info.maxWidth = info.maxHeight = 9;
    info.startAudio = false;
    info.startCamera = true;
    EXPECT_EQ(readInitInfo(k.text, info), k.ok) << k.text;
    EXPECT_EQ(info.maxWidth, k.width) << k.text;
    EXPECT_EQ(info.maxHeight, k.height) << k.text;
    EXPECT_EQ(info.startAudio, k.audio) << k.text;
    EXPECT_EQ(info.startCamera, k.camera) << k.text;
  }
}

}  // namespace
}  // namespace kestro
}  // namespace rora
