/*
 * Checks how CallConfig fills its fields from JSON, mainly where a value is missing or has the
 * wrong type. Fields have a built-in value, held until an object is parsed, and may have a
 * different one for a key absent from that object.
 */
#include "rora/conference/controller/call_config.h"

#include <gtest/gtest.h>

namespace rora {
namespace {

// Parsing "{}" is not the same as not parsing: periodEchoBeforeCall becomes 200, while rejected
// text leaves it at 500.
TEST(CallConfigTest, EmptyObjectTakesAbsentValuesUnparsableKeepsBuiltIn) {
  CallConfig c;
  EXPECT_TRUE(c.parse("{}"));
  EXPECT_EQ(c.periodEchoBeforeCall, 200);
  EXPECT_EQ(c.sizeEchoBeforeCall, 200);
  EXPECT_FALSE(c.p2pEnabled);
  EXPECT_EQ(c.echoLossThreshold, 0.0);
  EXPECT_EQ(c.tracerouteInitFailed, 5);
  CallConfig d;
  EXPECT_FALSE(d.parse("not json"));
  EXPECT_FALSE(d.parse("[1,2]"));
  EXPECT_EQ(d.periodEchoBeforeCall, 500);
  EXPECT_EQ(d.sizeEchoBeforeCall, 40);
  EXPECT_TRUE(d.p2pEnabled);
  EXPECT_DOUBLE_EQ(d.echoLossThreshold, 0.3);
  EXPECT_EQ(d.tracerouteInitFailed, 2);
}

TEST(CallConfigTest, FlagsAreIntegersOne) {
  struct Case {
    const char* json;
    bool p2p;
  } cases[] = {{"{\"p2p\":1}", true}, {"{\"p2p\":true}", false}, {"{\"p2p\":2}", false}, {"{\"p2p\":\"1\"}", false}};
  // p2pEnabled is built in as true, so the false results show that parse wrote the field.
  for (const auto& c : cases) {
    CallConfig cfg;
    cfg.parse(c.json);
    EXPECT_EQ(cfg.p2pEnabled, c.p2p) << c.json;
  }
}

TEST(CallConfigTest, PingArrayFillsMissingPositions) {
  CallConfig c;
  c.parse("{\"ping\":[2,10000]}");
  EXPECT_EQ(c.ping.mode, 2);
  EXPECT_EQ(c.ping.periodMs, 10000);
  EXPECT_EQ(c.ping.host, "");
  EXPECT_EQ(c.ping.port, 0);
  EXPECT_EQ(c.ping.timeoutMs, 2000);
  EXPECT_EQ(c.ping.count, 1);
  EXPECT_EQ(c.ping.firstDelayMs, 0);
  // Zeros in the middle count as unset and give 10000, 1 and 25; the eighth element is the first
  // delay.
  c.parse("{\"traceroute\":[1,60000,\"h\",0,0,0,0,5]}");
  EXPECT_EQ(c.traceroute.timeoutMs, 10000);
  EXPECT_EQ(c.traceroute.triesPerHop, 1);
  EXPECT_EQ(c.traceroute.maxHops, 25);
  EXPECT_EQ(c.traceroute.firstDelayMs, 5);
}

TEST(CallConfigTest, NumberTriples) {
  CallConfig c;
  // A bad element falls back alone, "x" giving 1.5, but an array of four is ignored whole.
  c.parse("{\"rangeRating\":[1,\"x\",2.5],\"rangeRemoteRating\":[1,2,3,4]}");
  EXPECT_DOUBLE_EQ(c.rangeRating[0], 1.0);
  EXPECT_DOUBLE_EQ(c.rangeRating[1], 1.5);
  EXPECT_DOUBLE_EQ(c.rangeRating[2], 2.5);
  EXPECT_DOUBLE_EQ(c.rangeRemoteRating[0], 1.2);
  EXPECT_DOUBLE_EQ(c.rangeRemoteRating[2], 3.8);
}

}  // namespace
}  // namespace rora
