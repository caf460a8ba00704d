/*
 * Checks how call settings and the server clock estimate react to good, odd and out-of-range
 * input. The settings are reached in two ways: a whole message goes through the deserializer to a
 * living YConfigApp, while the malformed texts go straight to apply. ServerTimeOffset runs on a
 * local time set by hand, so its results are plain arithmetic.
 */
#include <gtest/gtest.h>

#include "kestro_process/source/communication/ymessagedeseralizer.h"
#include "kestro_process/source/kestro_common/config/servertimeoffset.h"
#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"

namespace {

using namespace kestro_native;

class ConfigAppTest : public ::testing::Test {
 protected:
  void SetUp() override { UIExecutor::instance(); }  // this thread is the GUI thread
};

TEST_F(ConfigAppTest, TakesOverTheConfigurationEvent) {
  YConfigApp config;  // registered for -13071 while it lives
  YMessageDeserializer d(nullptr);
  d.parse(R"({"type":"resLocalRequest","command":-13071,"data":{"feature":{
      "common":{"max_room_name_length":40,"time_show_raise_hand":"30"},
      "meeting":{"host_force_login":1},"transcript":{"enable":1},
      "chat":{"message_retry_timeout":60}}}})");
  EXPECT_EQ(config.maxRoomNameLength, 40);
  EXPECT_EQ(config.timeShowRaiseHand, 20) << "a text keeps the value";
  EXPECT_EQ(config.hostForceLogin, 1);
  EXPECT_EQ(config.transcriptEnable, 1);
  // The message gives seconds and the field holds milliseconds, so 60 becomes 60000.
  EXPECT_EQ(config.messageRetryTimeout, 60000);
}

TEST_F(ConfigAppTest, RetryTimeoutAndMalformedTexts) {
  // 180000 is what stays when no usable number arrives, and a negative number becomes 0. The
  // largest 32-bit number times 1000 needs the 64-bit field.
  struct Case {
    const char* text;
    int64_t retry;
  } cases[] = {
      {R"({"feature":{"common":{}}})", 180000},
      {R"({"feature":{"chat":{"message_retry_timeout":-5}}})", 0},
      {R"({"feature":{"chat":{"message_retry_timeout":60}}})", 60000},
      {R"({"feature":{"chat":{"message_retry_timeout":2147483647}}})", 2147483647000},
      {R"({"feature":{"chat":[1]}})", 180000},
      {R"({"feature":5})", 180000},
      {R"({"other":1})", 180000},
      {"[1,2]", 180000},
      {"not json", 180000},
      {"", 180000},
  };
  for (const auto& c : cases) {
    YConfigApp config;
    config.apply(c.text);
    EXPECT_EQ(config.messageRetryTimeout, c.retry) << c.text;
  }
}

TEST(ServerTimeOffsetTest, Samples) {
  int64_t local = 1000000;
  ServerTimeOffset offset([&] { return local; });
  EXPECT_EQ(offset.now(), local) << "no sample yet";
  offset.update(local - 20001, 5000000);
  EXPECT_EQ(offset.now(), local) << "too old";
  offset.update(local + 1, 5000000);
  EXPECT_EQ(offset.now(), local) << "start in the local future";
  // The age limit is inclusive: 20001 was refused, 20000 is taken. The sample puts server time
  // 5000000 at local 980000, so local 1000000 reads 5020000.
  offset.update(local - 20000, 5000000);
  EXPECT_EQ(offset.now(), 5000000 + 20000);
  offset.update(local - 10, 5000000);
  EXPECT_EQ(offset.now(), 5000000 + 20000) << "the same server time is ignored";
  offset.update(local - 10, 4000000);
  EXPECT_EQ(offset.now(), 5000000 + 20000) << "an older server time is ignored";
  local += 500;
  EXPECT_EQ(offset.now(), 5000000 + 20500);
  // Local time is now 1000500 and the sample started 100 earlier, hence 6000100.
  offset.update(local - 100, 6000000);
  EXPECT_EQ(offset.now(), 6000100);
}

}  // namespace
