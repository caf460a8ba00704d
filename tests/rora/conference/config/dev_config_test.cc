/*
 * Checks how two config records react to full, partial and malformed JSON. DevConfig is all or
 * nothing: its keys except codec are required, and one bad key leaves the record as it was.
 * LowDataModeConfig is lenient: absent or wrongly typed keys keep their current values, yet text
 * that is not an object puts its defaults back. Most DevConfig cases derive their input from one
 * complete text, so they differ from a good text in a single member.
 */
#include "rora/conference/config/dev_config.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/log_capture.h"

namespace {

using rora::DevConfig;
using rora::LowDataModeConfig;
using testing_support::LogCapture;

// Each value differs from the DevConfig default, so a member that parse skipped would show up.
// devTextWith relies on no value containing a comma or closing brace.
const char kFullDevText[] =
    R"({"audioLossPercent":5,"videoLossPercent":7,"videoBitrate":900,"videoEncodeFps":15,"videoNack":false,)"
    R"("audioNack":false,"enableBwEstimate":false,"audioBitrate":32,"encodeRes":720,"audioChannel":1,)"
    R"("audioSampleRate":16000,"codec":"pcmu"})";

// kFullDevText with one member's value replaced by `value`, or removed when `value` is null.
std::string devTextWith(const std::string& key, const char* value) {
  std::string text = kFullDevText;
  // The key must be present in the text, since a failed search is not handled.
  size_t start = text.find("\"" + key + "\":");
  size_t end = text.find_first_of(",}", start);
  if (!value) {
    // One neighbouring comma goes with the member to keep the JSON valid: the one after it, or for
    // codec, which is last, the one before it.
    if (text[end] == ',') ++end;
    else if (text[start - 1] == ',') --start;
    return text.erase(start, end - start);
  }
  // Skips two quotes and the colon, so this is the index of the value's first character: for
  // codec, 5 + 3 = 8 past the opening quote.
  size_t colon = start + key.size() + 3;
  return text.replace(colon, end - colon, value);
}

TEST(DevConfigTest, DefaultsAndFullText) {
  DevConfig c;
  EXPECT_EQ(c.audioLossPercent, 0);
  EXPECT_EQ(c.videoLossPercent, 0);
  EXPECT_EQ(c.videoBitrate, 300);
  EXPECT_EQ(c.videoEncodeFps, 30);
  EXPECT_TRUE(c.videoNack);
  EXPECT_EQ(c.encodeRes, 360);
  EXPECT_TRUE(c.audioNack);
  EXPECT_EQ(c.audioBitrate, 20);
  EXPECT_EQ(c.audioChannel, 2);
  EXPECT_EQ(c.audioSampleRate, 48000);
  EXPECT_EQ(c.codec, "opus");
  EXPECT_TRUE(c.enableBwEstimate);

  ASSERT_TRUE(c.parse(kFullDevText));
  EXPECT_EQ(c.audioLossPercent, 5);
  EXPECT_EQ(c.videoLossPercent, 7);
  EXPECT_EQ(c.videoBitrate, 900);
  EXPECT_EQ(c.videoEncodeFps, 15);
  EXPECT_FALSE(c.videoNack);
  EXPECT_EQ(c.encodeRes, 720);
  EXPECT_FALSE(c.audioNack);
  EXPECT_EQ(c.audioBitrate, 32);
  EXPECT_EQ(c.audioChannel, 1);
  EXPECT_EQ(c.audioSampleRate, 16000);
  EXPECT_EQ(c.codec, "pcmu");
  EXPECT_FALSE(c.enableBwEstimate);

  c.reset();
  EXPECT_EQ(c.videoBitrate, 300);
  EXPECT_EQ(c.codec, "opus");
}

TEST(DevConfigTest, CodecIsOptional) {
  DevConfig c;
  ASSERT_TRUE(c.parse(devTextWith("codec", "\"pcma\"")));
  EXPECT_EQ(c.codec, "pcma");
  // A missing codec goes back to the default and does not keep the "pcma" of the previous parse.
  ASSERT_TRUE(c.parse(devTextWith("codec", nullptr)));
  EXPECT_EQ(c.codec, "opus");
  ASSERT_TRUE(c.parse(devTextWith("codec", "5")));
  EXPECT_EQ(c.codec, "opus");
}

// Each required key, missing or wrongly typed, fails the whole parse and changes nothing; the
// message is written whatever the engine log level.
TEST(DevConfigTest, FirstBadRequiredKeyFailsAndKeepsTheRecord) {
  struct Case {
    const char* key;
    const char* value;  // null: removed
  } cases[] = {{"audioLossPercent", nullptr}, {"videoLossPercent", "\"7\""}, {"videoBitrate", "1.5"},
               {"videoEncodeFps", "true"},    {"videoNack", "1"},          {"audioNack", nullptr},
               {"enableBwEstimate", "0"},     {"audioBitrate", nullptr},   {"encodeRes", "null"},
               {"audioChannel", nullptr},     {"audioSampleRate", "[]"}};
  for (const auto& c : cases) {
    DevConfig config;
    // 1234 is neither the default 300 nor the 900 of the text parsed next, so the check below
    // catches both a reset and a partly applied parse.
    ASSERT_TRUE(config.parse(devTextWith("videoBitrate", "1234")));
    LogCapture log(rtc::LS_INFO, 0);
    std::string text = devTextWith(c.key, c.value);
    EXPECT_FALSE(config.parse(text)) << text;
    EXPECT_TRUE(log.has(std::string("Invalid ") + c.key)) << text << "\n" << log.all();
    EXPECT_EQ(config.videoBitrate, 1234) << text;
    EXPECT_EQ(config.codec, "pcmu") << text;
    EXPECT_FALSE(config.enableBwEstimate) << text;
  }
}

TEST(DevConfigTest, TextThatIsNotAnObjectChangesNothing) {
  DevConfig config;
  ASSERT_TRUE(config.parse(kFullDevText));
  // Valid JSON of another type, such as an array or a number, gets the same message as broken
  // text.
  for (const char* text : {"", "{", "[1]", "3"}) {
    LogCapture log(rtc::LS_INFO, 0);
    EXPECT_FALSE(config.parse(text)) << text;
    EXPECT_TRUE(log.any("Config is not json:")) << text;
    EXPECT_EQ(config.videoBitrate, 900);
  }
}

TEST(LowDataModeConfigTest, DefaultsPartialUpdatesAndReset) {
  LowDataModeConfig c;
  auto expectDefaults = [](const LowDataModeConfig& c) {
    EXPECT_EQ(c.minBitrate, 10);
    EXPECT_EQ(c.maxBitrate, 300);
    EXPECT_EQ(c.mobileNwMaxBitrate, 300);
    EXPECT_EQ(c.gccAudioMaxBitrate, 20);
    EXPECT_EQ(c.increaseBwIntervalMs, 1000);
    EXPECT_EQ(c.decreaseBwIntervalMs, 500);
    EXPECT_FALSE(c.increaseBwStepByStep);
    EXPECT_FLOAT_EQ(c.hevcCoef, 1.0f);
  };
  expectDefaults(c);
  // No key is required here, so an empty object succeeds and changes nothing.
  ASSERT_TRUE(c.parse("{}"));
  expectDefaults(c);

  ASSERT_TRUE(c.parse(R"({"minBitrate":20,"maxBitrate":400,"mobileNwMaxBitrate":250,"gccAudioMaxBitrate":16,)"
                      R"("increaseBwIntervalMs":2000,"decreaseBwIntervalMs":700,"increaseBwStepByStep":true,)"
                      R"("hevcCoef":0.5})"));
  EXPECT_EQ(c.minBitrate, 20);
  EXPECT_EQ(c.mobileNwMaxBitrate, 250);
  EXPECT_EQ(c.gccAudioMaxBitrate, 16);
  EXPECT_EQ(c.increaseBwIntervalMs, 2000);
  EXPECT_EQ(c.decreaseBwIntervalMs, 700);
  EXPECT_TRUE(c.increaseBwStepByStep);
  EXPECT_FLOAT_EQ(c.hevcCoef, 0.5f);

  // Only the given key changes; wrong types keep the current value.
  ASSERT_TRUE(c.parse(R"({"maxBitrate":120,"minBitrate":"30","increaseBwStepByStep":0,"hevcCoef":2})"));
  // 120 is taken. The string "30" leaves minBitrate at 20, the integer 0 is no boolean and leaves
  // the flag true, but the integer 2 is accepted for the float hevcCoef.
  EXPECT_EQ(c.maxBitrate, 120);
  EXPECT_EQ(c.minBitrate, 20);
  EXPECT_TRUE(c.increaseBwStepByStep);
  EXPECT_FLOAT_EQ(c.hevcCoef, 2.0f);

  LogCapture log;
  // Unlike DevConfig, a failed parse discards the values set above.
  EXPECT_FALSE(c.parse("[1,2]"));
  EXPECT_TRUE(log.has("can not parse low data config"));
  expectDefaults(c);
}

}  // namespace
