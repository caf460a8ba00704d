/*
 * Tests the JSON getters, the parser wrapper, the JSON writers, the UTF-8 conversions, the tick
 * clocks and formatString. Getters answer with a bool and write to an output argument, so the
 * number tables fill it with -1 beforehand to see whether a refused value left it alone. The plain
 * getters refuse other types quietly; the OrString ones also convert text and throw
 * JsonConversionError when the text holds no usable number.
 */
#include "orlix_call_process/source/ycall/common/yutils.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <climits>

#include "tests/orlix_call_process/source/ycall/common/parsed_json.h"

namespace {

using namespace rora_call;
using ycall_test::parsed;

TEST(YUtilsTest, IntGetters) {
  // A real number counts as an integer only without a fraction, so 5.0 passes and 5.5 does not.
  // 4294967296 is 2^32, too big for int but fine for 64 bits; 18446744073709551615 is 2^64 - 1 and
  // fits neither.
  struct Case { const char* json; bool intOk; int intValue; bool int64Ok; int64_t int64Value; } cases[] = {
      {R"({"v":5})", true, 5, true, 5},
      {R"({"v":5.0})", true, 5, true, 5},
      {R"({"v":5.5})", false, -1, false, -1},
      {R"({"v":"5"})", false, -1, false, -1},
      {R"({"v":4294967296})", false, -1, true, 4294967296LL},
      {R"({"v":-9223372036854775808})", false, -1, true, INT64_MIN},
      {R"({"v":18446744073709551615})", false, -1, false, -1},
      {R"({"v":true})", false, -1, false, -1},
      {R"({"v":null})", false, -1, false, -1},
      {R"({})", false, -1, false, -1},
  };
  for (const auto& c : cases) {
    Json::Value v = parsed(c.json);
    int i = -1;
    int64_t l = -1;
    EXPECT_EQ(getJsonInt("v", v, i), c.intOk) << c.json;
    EXPECT_EQ(i, c.intValue) << c.json;
    EXPECT_EQ(getJsonInt64("v", v, l), c.int64Ok) << c.json;
    EXPECT_EQ(l, c.int64Value) << c.json;
  }
  Json::Value array(Json::arrayValue);
  array.append(1);
  int i = -1;
  // Looking up a name in an array is an error in jsoncpp, so the getter has to check for an object
  // first.
  EXPECT_FALSE(getJsonInt("v", array, i));
  EXPECT_EQ(i, -1);
}

TEST(YUtilsTest, IntOrStringGetters) {
  // Text is read up to the first character that does not belong to the number: leading space and
  // sign are accepted, and " 7x" gives 7. No digits at the start, or a value past the int range
  // such as 2147483648, throws. A wrong type or an absent key only answers false.
  struct Case { const char* json; int expect; bool ok; bool raises; } cases[] = {
      {R"({"v":"-42"})", -42, true, false},
      {R"({"v":" 7x"})", 7, true, false},
      {R"({"v":"+3"})", 3, true, false},
      {R"({"v":12})", 12, true, false},
      {R"({"v":"x7"})", -1, false, true},
      {R"({"v":""})", -1, false, true},
      {R"({"v":"2147483648"})", -1, false, true},
      {R"({"v":true})", -1, false, false},
      {R"({"v":5.5})", -1, false, false},
      {R"({"w":1})", -1, false, false},
  };
  for (const auto& c : cases) {
    Json::Value v = parsed(c.json);
    int out = -1;
    if (c.raises) {
      EXPECT_THROW(getJsonIntOrString("v", v, out), JsonConversionError) << c.json;
    } else {
      EXPECT_EQ(getJsonIntOrString("v", v, out), c.ok) << c.json;
    }
    // Also checked after a throw: the output keeps its -1.
    EXPECT_EQ(out, c.expect) << c.json;
  }
  int64_t big = 0;
  EXPECT_TRUE(getJsonInt64OrString("v", parsed(R"({"v":"1700000000000"})"), big));
  EXPECT_EQ(big, 1700000000000LL);
  EXPECT_THROW(getJsonInt64OrString("v", parsed(R"({"v":"99999999999999999999"})"), big),
               JsonConversionError);
}

TEST(YUtilsTest, OtherGetters) {
  Json::Value v = parsed(R"({"i":3,"r":2.5,"b":true,"s":"t","a":[1,2,"x",4],"e":[],"ok":[7,8]})");
  float f = 0;
  EXPECT_TRUE(getJsonFloat("i", v, f));
  EXPECT_FLOAT_EQ(f, 3.0f);
  EXPECT_TRUE(getJsonFloat("r", v, f));
  EXPECT_FLOAT_EQ(f, 2.5f);
  // A boolean is not taken for a number, nor a number for a boolean below.
  EXPECT_FALSE(getJsonFloat("b", v, f));
  bool b = false;
  EXPECT_TRUE(getJsonBool("b", v, b) && b);
  EXPECT_FALSE(getJsonBool("i", v, b));
  std::string s;
  EXPECT_TRUE(getJsonString("s", v, s) && s == "t");
  EXPECT_FALSE(getJsonString("i", v, s));
  std::vector<int> list{9};
  // The old 9 is cleared, then reading stops at the first element that is no integer: 1 and 2 are
  // kept, and the 4 after "x" is never reached. A false answer can therefore leave a partial list.
  EXPECT_FALSE(getJsonIntList("a", v, list));
  EXPECT_EQ(list, (std::vector<int>{1, 2}));
  EXPECT_TRUE(getJsonIntList("e", v, list));
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(getJsonIntList("ok", v, list));
  EXPECT_EQ(list, (std::vector<int>{7, 8}));
  // A value that is no array clears the list too, so the 7 and 8 from before are gone.
  EXPECT_FALSE(getJsonIntList("s", v, list));
  EXPECT_TRUE(list.empty());
}

TEST(YUtilsTest, ParseJsonNeedsAnObject) {
  // Starts with a value, to show that a failed parse resets the output to null and leaves no stale
  // content.
  Json::Value v = 5;
  EXPECT_FALSE(parseJson("[1,2]", v));
  EXPECT_TRUE(v.isNull());
  EXPECT_FALSE(parseJson("", v));
  EXPECT_FALSE(parseJson("{broken", v));
  EXPECT_TRUE(v.isNull());
  EXPECT_TRUE(parseJson("{}", v));
  EXPECT_TRUE(v.isObject());
  EXPECT_TRUE(parseJson("// note\n{\"a\":1 /* c */}", v));
  EXPECT_EQ(v["a"].asInt(), 1);
}

TEST(YUtilsTest, Lists) {
  Json::Value out = "kept";
  // An empty list answers false and does not touch the output, so no empty array is written.
  EXPECT_FALSE(stringListToJson({}, out));
  EXPECT_EQ(out.asString(), "kept");
  EXPECT_TRUE(stringListToJson({"a", "b"}, out));
  EXPECT_EQ(jsonToCompactString(out), "[\"a\",\"b\"]\n");
}

TEST(YUtilsTest, JsonTextForms) {
  Json::Value v(Json::objectValue);
  v["z"] = 1;
  // A quote, a line feed, a control byte and a letter outside ASCII: the first three must come out
  // escaped, while the letter stays as UTF-8.
  v["a"] = "t\"\n\x01é";
  v["list"].append(1);
  v["list"].append(2);
  EXPECT_EQ(jsonToString(v),
            "{\n\t\"a\" : \"t\\\"\\n\\u0001é\",\n\t\"list\" : [ 1, 2 ],\n\t\"z\" : 1\n}\n");
  EXPECT_EQ(jsonToString(Json::Value()), "null\n");
  EXPECT_EQ(jsonToCompactString(v), "{\"a\":\"t\\\"\\n\\u0001é\",\"list\":[1,2],\"z\":1}\n");
}

TEST(YUtilsTest, Utf8ConversionCoversTheWholeUnicodeRange) {
  const std::string text = "Nguy\xE1\xBB\x85n \xF0\x9F\x98\x80 a";  // Nguyễn 😀 a
  std::wstring wide = utf8ToWide(text);
  // Six letters, a space, the emoji, a space and a letter make 10 units; the emoji takes a single
  // one, at index 7, since wchar_t is 32 bits wide here.
  ASSERT_EQ(wide.size(), 10u);
  EXPECT_EQ(wide[7], static_cast<wchar_t>(0x1F600));
  EXPECT_EQ(wideToUtf8(wide), text);
  // A UTF-16 surrogate pair in wide units joins into one character.
  std::wstring pair = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  EXPECT_EQ(wideToUtf8(pair), "\xF0\x9F\x98\x80");
  // Malformed input gives U+FFFD and goes on.
  EXPECT_EQ(utf8ToWide("a\xC3" "b"), (std::wstring{L'a', static_cast<wchar_t>(0xFFFD), L'b'}));
  // An overlong encoding of "/" must not decode to it; each of the two bytes gives its own
  // replacement character.
  EXPECT_EQ(utf8ToWide("\xC0\xAF"), (std::wstring{static_cast<wchar_t>(0xFFFD), static_cast<wchar_t>(0xFFFD)}));
  // Half a surrogate pair on its own is no character, and neither is 0x110000, one past the end of
  // Unicode; both become U+FFFD.
  EXPECT_EQ(wideToUtf8(std::wstring{static_cast<wchar_t>(0xDC00)}), "\xEF\xBF\xBD");
  EXPECT_EQ(wideToUtf8(std::wstring{static_cast<wchar_t>(0x110000)}), "\xEF\xBF\xBD");
}

TEST(YUtilsTest, ClocksAndFormatting) {
  uint32_t tick = getTickMs();
  // Read after the tick, so it can only be equal or a little later. The sum below works modulo
  // 2^31 to survive a wrap between the two reads: tick 2147483647 and a low part of 1 give 1 -
  // 2147483647 + 2147483648 = 2.
  int64_t full = getTickMs64();
  EXPECT_LE(tick, 0x7FFFFFFFu);
  EXPECT_GT(full, 1600000000000LL);
  // The 31-bit tick is the low part of the full clock (read a moment later).
  EXPECT_LT(((full & 0x7FFFFFFF) - static_cast<int64_t>(tick) + 0x80000000LL) % 0x80000000LL, 1000);
  // Long enough to show that the result is not cut to a small fixed buffer.
  std::string long300(300, 'w');
  EXPECT_EQ(formatString("%s!", long300.c_str()), long300 + "!");
  EXPECT_EQ(formatString("%d-%s", 4, "x"), "4-x");
}

}  // namespace
