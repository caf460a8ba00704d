// The texts the group peer reads beside its engine configuration: the meeting's send bitrate range of
// a camera layering, and a screen share's join text over the call's configuration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "rora/conference/groupcall/group_call_peer.h"

namespace rora {
namespace groupcall {
namespace {

TEST(LayeringRangeTest, Table) {
  auto layering = [](int mode, int temporal, float padding, std::vector<SpatialLayer> layers) {
    VideoLayeringConfig v;
    v.kind = mode;
    v.temporalNum = static_cast<uint8_t>(temporal);
    v.paddingRatio = padding;
    v.layers = std::move(layers);
    v.layerCount = static_cast<uint8_t>(v.layers.size());
    return v;
  };
  const std::vector<SpatialLayer> three = {{1, 4, 30000, 100000, 15, 0}, {1, 2, 150000, 300000, 15, 1},
                                           {1, 1, 500000, 700999, 24, 2}};
  struct Case {
    VideoLayeringConfig v;
    bool ok;
    int32_t min, max;
  };
  const Case cases[] = {
      {layering(2, 1, 0.0f, three), true, 30, 1100},
      {layering(2, 1, 0.5f, three), true, 30, 1650},
      {layering(2, 2, 0.0f, three), true, 30, 1650},  // 50 + 100, 150 + 300, 350 + 700
      {layering(2, 3, 0.0f, three), true, 30, 1925},  // each: 1/4 + 1/2 + 1, truncated per term
      {layering(1, 1, 0.0f, three), true, 0, 1000},
      {layering(1, 1, 0.0f, {three[0]}), true, 0, 100},
      {layering(3, 1, 0.0f, three), false, -5, -5},
      {layering(2, 0, 0.0f, three), false, -5, -5},
      {layering(2, 1, 0.0f, {}), false, -5, -5},
      // Configuration extremes: 74 and 255 temporal layers (the lowest ones halve to nothing), a
      // padding ratio that would overflow the figure, one that is not a number.
      {layering(2, 74, 0.0f, {three[0]}), true, 30, 197},  // 100 + 50 + 25 + 12 + 6 + 3 + 1
      {layering(2, 255, 0.0f, {three[0]}), true, 30, 197},
      {layering(2, 1, 1e30f, three), true, 30, INT32_MAX},
      {layering(2, 1, -1e30f, three), true, 30, -INT32_MAX},
      {layering(2, 1, std::nanf(""), three), true, 30, 0},
  };
  for (const auto& k : cases) {
    int32_t lo = -5, hi = -5;
    EXPECT_EQ(layeringBitrateRange(k.v, lo, hi), k.ok);
    EXPECT_EQ(lo, k.min);
    EXPECT_EQ(hi, k.max);
  }
}

TEST(ShareJoinTextTest, OnlyAnObjectReplacesTheMeetingConfiguration) {
  struct Case {
    const char* text;
    const char* session;
    const char* srtpKey;
  };
  const Case cases[] = {
      {"", "meeting", "meeting-key"},
      {"not json", "meeting", "meeting-key"},
      {"[1]", "meeting", "meeting-key"},
      {"{\"session\":\"share\"}", "share", "meeting-key"},
      {"{\"session\":\"share\",\"roraConfig\":null}", "share", "meeting-key"},
      {"{\"session\":5,\"roraConfig\":\"text\"}", "meeting", "meeting-key"},
      {"{\"roraConfig\":{\"srtpKey\":\"share-key\"}}", "meeting", "share-key"},
      {"{\"roraConfig\":{}}", "meeting", ""},
  };
  for (const auto& k : cases) {
    GroupRoraConfig config{GroupRoraConfig::MeetingDefaults{}};
    config.srtpKey = "meeting-key";
    std::string session = "meeting";
    applyShareJoinText(k.text, session, config);
    EXPECT_EQ(session, k.session) << k.text;
    EXPECT_EQ(config.srtpKey, k.srtpKey) << k.text;
  }
}

}  // namespace
}  // namespace groupcall
}  // namespace rora
