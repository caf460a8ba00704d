/*
 * Checks the small helpers for text, JSON access, socket addresses, numbers and sampling. Most
 * cases sit at the edges: empty input, wrong types, limits and rounding. Several helpers report
 * failure by their return value, and the tests also check what is left in the output argument,
 * since callers may rely on it.
 */
#include "rora/common/utils.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>

#include <cstring>

namespace {

TEST(UtilsTest, StringFormatHasNoLengthLimit) {
  std::string s300(300, 'q');
  EXPECT_EQ(rora::stringFormat("%s", s300.c_str()), s300);
  EXPECT_EQ(rora::stringFormat("%d-%s", 7, "x"), "7-x");
}

TEST(UtilsTest, TextConversions) {
  EXPECT_EQ(rora::intToString(-12), "-12");
  // Conversion stops at the first character that is not a digit. Text without a leading number
  // gives 0, which cannot be told from a real "0".
  EXPECT_EQ(rora::stringToInt("42abc"), 42);
  EXPECT_EQ(rora::stringToInt("abc"), 0);
}

TEST(UtilsTest, ShortenText) {
  EXPECT_EQ(rora::shortenText("abcdefghij", 7, "..."), "ab...hi");
  // The limit counts the filler, and text that just fits is returned unchanged. A limit of 4
  // leaves one character beside the three dots, too few for both ends, and gives an empty string.
  EXPECT_EQ(rora::shortenText("abcdefghij", 10, "..."), "abcdefghij");
  EXPECT_EQ(rora::shortenText("abcdefghij", 4, "..."), "");
}

// One member "v" of a parsed object, read by each getter: accepted or not, and the value.
TEST(UtilsTest, JsonGettersKeepTheOutputOnWrongTypes) {
  struct Case {
    const char* json;
    bool intOk; int intValue;
    bool floatOk; float floatValue;
    bool boolOk; bool stringOk;
  } cases[] = {
      {R"({"v":3})", true, 3, true, 3.0f, false, false},
      {R"({"v":3.0})", true, 3, true, 3.0f, false, false},
      {R"({"v":3.5})", false, -1, true, 3.5f, false, false},
      {R"({"v":4294967295})", false, -1, true, 4294967295.0f, false, false},
      {R"({"v":2147483647})", true, 2147483647, true, 2147483647.0f, false, false},
      {R"({"v":-2147483648})", true, -2147483647 - 1, true, -2147483648.0f, false, false},
      {R"({"v":true})", false, -1, false, -1.0f, true, false},
      {R"({"v":"7"})", false, -1, false, -1.0f, false, true},
      {R"({"v":null})", false, -1, false, -1.0f, false, false},
      {R"({"w":1})", false, -1, false, -1.0f, false, false},
      {R"([1,2])", false, -1, false, -1.0f, false, false},
  };
  for (const auto& c : cases) {
    Json::Value root;
    ASSERT_TRUE(rora::parseJson(c.json, root)) << c.json;
    // These starting values must survive a refused read, so the table lists -1 wherever a getter
    // returns false. 3.0 is accepted as an integer, but 3.5 and 4294967295, which exceeds int, are
    // not. The last case has an array as root, where a lookup by name must fail quietly.
    int i = -1;
    float f = -1.0f;
    bool b = false;
    std::string s = "keep";
    EXPECT_EQ(rora::getJsonInt("v", root, i), c.intOk) << c.json;
    EXPECT_EQ(i, c.intValue) << c.json;
    EXPECT_EQ(rora::getJsonFloat("v", root, f), c.floatOk) << c.json;
    EXPECT_FLOAT_EQ(f, c.floatValue) << c.json;
    EXPECT_EQ(rora::getJsonBool("v", root, b), c.boolOk) << c.json;
    EXPECT_EQ(rora::getJsonString("v", root, s), c.stringOk) << c.json;
    if (!c.stringOk) { EXPECT_EQ(s, "keep"); }
  }
}

TEST(UtilsTest, ParseJsonRefusesEmptyAndBrokenText) {
  Json::Value v;
  EXPECT_FALSE(rora::parseJson("", v));
  EXPECT_FALSE(rora::parseJson("{\"a\":", v));
  // Comments inside the JSON text are accepted.
  EXPECT_TRUE(rora::parseJson("{\"a\":1 /* note */}", v));
}

TEST(UtilsTest, SocketAddresses) {
  EXPECT_EQ(rora::addressFamilyOf("10.0.0.1"), 2);
  // 23 is not the AF_INET6 of Linux, so this result must not go into a socket structure;
  // makeSocketAddress fills in the platform's own constant.
  EXPECT_EQ(rora::addressFamilyOf("::1"), 23);
  EXPECT_EQ(rora::addressFamilyOf("host"), -1);

  sockaddr_storage a;
  ASSERT_TRUE(rora::makeSocketAddress(a, "::1", 5000));
  EXPECT_EQ(a.ss_family, AF_INET6);
  // The port is stored in network byte order: 5000 is 0x1388, so 0x13 comes first in memory.
  const auto* raw = reinterpret_cast<const uint8_t*>(&reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
  EXPECT_EQ(raw[0], 0x13);
  EXPECT_EQ(raw[1], 0x88);
  EXPECT_FALSE(rora::makeSocketAddress(a, "nope", 1));
  // A failed call clears the IPv6 family left by the earlier success.
  EXPECT_EQ(a.ss_family, 0);
}

TEST(UtilsTest, Numbers) {
  EXPECT_FLOAT_EQ(rora::bytesPerSecToKbps(1024), 8.0f);
  // Division truncates toward zero; an arithmetic right shift by 7 would give -2.
  EXPECT_EQ(rora::divideBy128(-255), -1);
  for (int ms : {0, 10, 140, 30}) EXPECT_FALSE(rora::isValidAudioFrameTime(ms)) << ms;
  for (int ms : {20, 40, 60, 80, 100, 120}) EXPECT_TRUE(rora::isValidAudioFrameTime(ms)) << ms;
  float ratio;
  int smaller;
  // A zero side gives the neutral ratio 1 instead of a division by zero.
  rora::aspectRatio(0, 5, ratio, smaller);
  EXPECT_FLOAT_EQ(ratio, 1.0f);
  EXPECT_EQ(smaller, 0);
  rora::aspectRatio(720, 1280, ratio, smaller);
  EXPECT_NEAR(ratio, 1.7778f, 1e-3);
  EXPECT_EQ(smaller, 720);
  int w, h;
  // The smaller side 361 is lowered to the even 360, and 360 * 1.7778 gives 640 for the longer
  // side.
  rora::scaleToEvenSize(1280, 720, 361, 1.7778f, w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 360);
  rora::scaleToEvenSize(720, 720, 361, 1.0f, w, h);
  EXPECT_EQ(w, 360);
  EXPECT_EQ(h, 360);
  EXPECT_EQ(rora::platformId(), 2);
  EXPECT_GE(rora::cpuCoreCount(), 1);
  // 0 and 100 are the percentages whose outcome does not depend on chance.
  EXPECT_FALSE(rora::randomPercentHit(0));
  EXPECT_TRUE(rora::randomPercentHit(100));
}

TEST(UtilsTest, RecentAverageAndSumOfTheNewestSamples) {
  rora::LockedIntWindow w(3);
  EXPECT_EQ(rora::recentAverage(w, 2), 0);
  // The window holds 3 samples, so the fourth push drops the 1 and leaves 2, 3, 10 with the oldest
  // at index 0. The newest two sum to 13 and average 6 in integer division. Asking for 10 uses the
  // 3 present, 15 / 3 = 5, and asking for 0 gives 0.
  for (int v : {1, 2, 3, 10}) w.push(v);
  EXPECT_EQ(w.count(), 3);
  EXPECT_EQ(w.at(0), 2);
  EXPECT_EQ(rora::recentSum(w, 2), 13);
  EXPECT_EQ(rora::recentAverage(w, 2), 6);
  EXPECT_EQ(rora::recentAverage(w, 10), 5);
  EXPECT_EQ(rora::recentAverage(w, 0), 0);
}

TEST(UtilsTest, RandomDecisionFollowsItsPercentage) {
  rora::RandomDecision d;
  // Without a percentage set, the decision is no.
  EXPECT_FALSE(d.decide());
  d.setPercent(100);
  EXPECT_TRUE(d.decide());
}

}  // namespace

namespace {

TEST(UtilsTest, SplitStringReadsLikeALineReader) {
  using V = std::vector<std::string>;
  struct Case { const char* text; V pieces; } cases[] = {
      {"", V{}},
      {"a", V{"a"}},
      {"a;b", V{"a", "b"}},
      {"a;b;", V{"a", "b"}},
      {"a;;b", V{"a", "", "b"}},
      {";b", V{"", "b"}},
      {";", V{""}},
      {";;", V{"", ""}},
      {"a;b;;", V{"a", "b", ""}},
  };
  // A separator ends a piece, as a newline ends a line for std::getline. So "a;b;" has no empty
  // piece at its end, while "a;b;;" has one.
  for (const auto& c : cases) EXPECT_EQ(rora::splitString(c.text, ';'), c.pieces) << c.text;
}

}  // namespace
