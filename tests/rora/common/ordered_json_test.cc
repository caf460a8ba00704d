/*
 * Checks the exact text OrderedJson writes and the text it accepts. Values are built with set and
 * append or read by parse, and serialize turns them into compact JSON that is compared as a whole
 * string. That works because members come out in the order they were first set. Parsing is strict,
 * and a refused text leaves the output value null.
 */
#include "rora/common/ordered_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using rora::OrderedJson;

TEST(OrderedJsonTest, MembersKeepInsertionOrderAndReplaceInPlace) {
  OrderedJson o = OrderedJson::object();
  o.set("z", 1);
  o.set("a", "x");
  o.set("m", true);
  o.set("a", OrderedJson());  // replaced where it stands
  // set returns a reference to the stored member, so the appends below fill the array inside the
  // object and not a copy.
  OrderedJson& list = o.set("list", OrderedJson::array());
  list.append(1);
  list.append(OrderedJson::object()).set("k", -2);
  list.append(OrderedJson::array());
  EXPECT_EQ(o.serialize(), R"({"z":1,"a":null,"m":true,"list":[1,{"k":-2},[]]})");
  EXPECT_EQ(o.size(), 4u);
  ASSERT_NE(o.find("m"), nullptr);
  EXPECT_EQ(o.find("m")->type(), OrderedJson::Type::Bool);
  EXPECT_EQ(o.find("nope"), nullptr);

  // A default value is null until its first use decides the type: set makes it an object, append
  // an array.
  OrderedJson lazy;
  lazy.set("b", 2);
  EXPECT_EQ(lazy.serialize(), R"({"b":2})");
  OrderedJson lazyArray;
  lazyArray.append("s");
  EXPECT_EQ(lazyArray.serialize(), R"(["s"])");
  EXPECT_EQ(OrderedJson::object().serialize(), "{}");
}

TEST(OrderedJsonTest, NumberForms) {
  struct Case {
    OrderedJson value;
    const char* text;
  } cases[] = {
      {OrderedJson(0), "0"},
      {OrderedJson(-7), "-7"},
      {OrderedJson(4294967295u), "4294967295"},
      {OrderedJson(static_cast<long long>(std::numeric_limits<int64_t>::min())), "-9223372036854775808"},
      {OrderedJson(18446744073709551615ull), "1.8446744073709552e+19"},
      {OrderedJson(1.0), "1"},
      {OrderedJson(-0.0), "0"},
      {OrderedJson(2.5), "2.5"},
      {OrderedJson(0.1), "0.1"},
      {OrderedJson(1.0 / 3.0), "0.3333333333333333"},
      {OrderedJson(1e20), "1e+20"},
      {OrderedJson(1e300), "1e+300"},
      {OrderedJson(123456.789), "123456.789"},
      {OrderedJson(0.1f), "0.10000000149011612"},
      {OrderedJson(std::nan("")), "null"},
      {OrderedJson(std::numeric_limits<double>::infinity()), "null"},
      {OrderedJson::rounded(0.1f, 4), "0.1"},
      {OrderedJson::rounded(0.12345f, 4), "0.1235"},
      {OrderedJson::rounded(0.05, 4), "0.05"},
      {OrderedJson::rounded(2.0, 2), "2"},
      {OrderedJson::rounded(-0.00001, 2), "0"},
      {OrderedJson::rounded(12.345678, 0), "12"},
  };
  // An integer above the signed 64-bit range is written as a double, hence 1.8446744073709552e+19.
  // A float is widened to double first, so 0.1f shows extra digits unless it is rounded. NaN and
  // infinity have no JSON form and become null; negative zero loses its sign, also when rounding
  // -0.00001 yields it.
  for (const auto& c : cases) EXPECT_EQ(c.value.serialize(), c.text);
}

TEST(OrderedJsonTest, StringsAreEscaped) {
  OrderedJson o = OrderedJson::object();
  o.set("q\"k", std::string("a\"b\\c\n\t\x01/\xc3\xa9"));
  EXPECT_EQ(o.serialize(), "{\"q\\\"k\":\"a\\\"b\\\\c\\n\\t\\u0001/\xc3\xa9\"}");
  EXPECT_EQ(OrderedJson::escape("1.2.3.4:5000"), "1.2.3.4:5000");
  EXPECT_EQ(OrderedJson::escape(std::string("\r\b\f", 3)), "\\r\\b\\f");
}

TEST(OrderedJsonTest, ParseKeepsOrderAndRoundTrips) {
  OrderedJson v;
  ASSERT_TRUE(OrderedJson::parse(R"( {"sysInfo":{"os":"x","cpu":4}, "b":[1,2.5,-3e2,true,null,"\u00e9\ud83d\ude00\/"], "a":0} )", v));
  EXPECT_EQ(v.serialize(), "{\"sysInfo\":{\"os\":\"x\",\"cpu\":4},\"b\":[1,2.5,-300,true,null,\"\xc3\xa9\xf0\x9f\x98\x80/\"],\"a\":0}");
  // A repeated name keeps its first place but takes the last value.
  ASSERT_TRUE(OrderedJson::parse(R"({"k":1,"j":2,"k":3})", v));
  EXPECT_EQ(v.serialize(), R"({"k":3,"j":2})");
  // Too many digits for a 64-bit integer, so the number is kept as a Real instead of being
  // refused.
  ASSERT_TRUE(OrderedJson::parse("123456789012345678901", v));
  EXPECT_EQ(v.type(), OrderedJson::Type::Real);
  ASSERT_TRUE(OrderedJson::parse("-9223372036854775808", v));
  EXPECT_EQ(v.asInt(), std::numeric_limits<int64_t>::min());
}

TEST(OrderedJsonTest, ParseRefusesBadText) {
  // Nesting is limited: 300 levels are refused here and 200 are accepted below.
  std::string deep(300, '[');
  deep += std::string(300, ']');
  const std::string bad[] = {"",          "{",           "[1,]",      R"({"a":1,})", "01",          "1.",
                             "-",         "+1",          ".5",        "1e",          "tru",         "nul",
                             R"("abc)",   "\"a\nb\"",    R"("\x")",   R"("\ud800")", R"("\udc00x")", "{} {}",
                             R"({a:1})",  R"({"a" 1})",  "[1 2]",     deep,          "NaN",         "'s'"};
  for (const auto& text : bad) {
    // Starts as a number, so the null check shows that a failed parse overwrites the old value.
    OrderedJson v = 5;
    EXPECT_FALSE(OrderedJson::parse(text, v)) << text;
    EXPECT_TRUE(v.isNull()) << text;
  }
  std::string fine(200, '[');
  fine += std::string(200, ']');
  OrderedJson v;
  EXPECT_TRUE(OrderedJson::parse(fine, v));
}

}  // namespace
