// The bandwidth-profile limit steps over a profile ladder, and the codec rules of a peer that has
// no video coding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rora/conference/peer/peer.h"

namespace rora {
namespace {

struct Rung {
  int id;
  int res;
};

// A ladder of profiles with these ids and resolutions (bitrate 100 kbit/s per id).
std::string ladder(const std::vector<Rung>& rungs) {
  std::string text = "{\"bwProfiles\":[";
  for (size_t i = 0; i < rungs.size(); ++i) {
    if (i) text += ",";
    text += "{\"id\":" + std::to_string(rungs[i].id) + ",\"bitrate\":" + std::to_string(rungs[i].id * 100) +
            ",\"fps\":30,\"res\":" + std::to_string(rungs[i].res) + "}";
  }
  return text + "]}";
}

struct StepCase {
  const char* name;
  std::vector<Rung> rungs;
  int from;   // the current profile (down) or the limit (up)
  int bound;  // the lowest id (down) or the top id (up)
  int expected;  // 0: none
};

TEST(BandwidthProfileLimitStepTest, DownToTheFirstProfileOfAnotherResolution) {
  const std::vector<StepCase> cases = {
      {"same size below is skipped", {{1, 240}, {2, 480}, {3, 720}, {4, 720}}, 4, 1, 2},
      {"missing ids are skipped", {{1, 240}, {3, 480}, {6, 720}}, 6, 1, 3},
      {"the next size down", {{1, 240}, {2, 360}, {3, 480}}, 3, 1, 2},
      {"one size to the bottom", {{1, 720}, {2, 720}, {3, 720}}, 3, 1, 0},
      {"not below the lowest id", {{1, 240}, {2, 720}, {3, 720}}, 3, 2, 0},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    BandwidthProfileManager profiles;
    ASSERT_TRUE(profiles.loadProfiles(ladder(c.rungs), "bwProfiles"));
    BandwidthProfilePtr from = profiles.profileById(c.from);
    ASSERT_TRUE(from);
    BandwidthProfilePtr step = lowerResolutionProfile(profiles, *from, c.bound);
    EXPECT_EQ(step ? step->id : 0, c.expected);
  }
}

TEST(BandwidthProfileLimitStepTest, UpToTheHighestProfileOfTheNextResolution) {
  const std::vector<StepCase> cases = {
      {"the whole next size", {{1, 240}, {2, 480}, {3, 720}, {4, 720}, {5, 1080}}, 2, 5, 4},
      {"never past the top", {{1, 240}, {2, 480}, {3, 720}, {4, 720}, {5, 720}}, 2, 4, 4},
      {"same size above is skipped", {{1, 240}, {2, 240}, {3, 480}, {5, 480}, {6, 720}}, 1, 6, 5},
      {"to the top", {{1, 240}, {2, 480}, {3, 720}}, 2, 3, 3},
      {"no other size up to the top", {{1, 240}, {2, 240}, {3, 240}}, 1, 3, 0},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    BandwidthProfileManager profiles;
    ASSERT_TRUE(profiles.loadProfiles(ladder(c.rungs), "bwProfiles"));
    BandwidthProfilePtr from = profiles.profileById(c.from);
    ASSERT_TRUE(from);
    BandwidthProfilePtr step = nextResolutionStepProfile(profiles, *from, c.bound);
    EXPECT_EQ(step ? step->id : 0, c.expected);
  }
}

TEST(PeerCodecTest, WithoutVideoCodingTheRulesChangeNothing) {
  Peer peer;
  EXPECT_EQ(peer.changeCodec(kCodecIdH265), -1);
  EXPECT_EQ(peer.checkEncoderCodec(), 0);
  EXPECT_EQ(peer.isHevcDecodeHealthy(), 0);
  EXPECT_EQ(peer.getH265EncodeDuration(), 0);
  EXPECT_EQ(peer.applyShareScreenEncoderSettings(true), -1);
  EXPECT_EQ(peer.currentCodecType(), kCodecIdH264);
  EXPECT_EQ(peer.currentResolution(), 0);
  // No video session: the limit stays.
  EXPECT_EQ(peer.onEncoderUsageHigh(), -1);
  EXPECT_EQ(peer.onPartnerDecoderUsageLow(), -1);
  EXPECT_EQ(peer.getShareScreenDuration(), 0);
}

TEST(PeerControllerSideTest, PartnerVideoFlagAnswersThePreviousValue) {
  Peer peer;
  EXPECT_EQ(peer.exchangePartnerVideoFlag(0), 0);
  EXPECT_EQ(peer.exchangePartnerVideoFlag(1), 0);
  EXPECT_EQ(peer.exchangePartnerVideoFlag(0), 1);
  EXPECT_EQ(peer.exchangePartnerVideoFlag(0), 0);
}

}  // namespace
}  // namespace rora
