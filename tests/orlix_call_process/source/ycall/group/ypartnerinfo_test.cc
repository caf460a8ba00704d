#include "orlix_call_process/source/ycall/group/ypartnerinfo.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace rora_call {
namespace {

// Every (current, requested) pair against the transition table.
TEST(YPartnerInfoTest, TransitionTable) {
  const std::vector<std::vector<int>> acceptedFrom = {
      {},                 // 0 never
      {0},                // 1
      {0, 1},             // 2
      {0, 1, 2, 8},       // 3
      {0, 1, 2},          // 4
      {0, 1, 2},          // 5
      {7},                // 6
      {0, 1, 2, 5, 6},    // 7
      {0, 1},             // 8
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},  // 9
  };
  for (int requested = -1; requested <= 10; ++requested) {
    for (int current = 0; current <= 9; ++current) {
      bool expected = false;
      if (requested >= 0 && requested <= 9)
        for (int from : acceptedFrom[requested]) expected |= from == current;
      EXPECT_EQ(YPartnerInfo::accepts(current, requested), expected)
          << "from " << current << " to " << requested;
    }
  }
}

TEST(YPartnerInfoTest, SetStateFollowsTheRuleAndReportsChanges) {
  YPartnerInfo partner(std::make_shared<YCallUserInfo>());
  EXPECT_EQ(partner.getState(), 0);
  EXPECT_FALSE(partner.setState(0));
  EXPECT_TRUE(partner.setState(1));
  EXPECT_TRUE(partner.setState(8));   // did not answer
  EXPECT_FALSE(partner.setState(7));  // in call refused after 8
  EXPECT_EQ(partner.getState(), 8);
  EXPECT_TRUE(partner.setState(3));   // busy after 8
  EXPECT_TRUE(partner.setState(9));
  EXPECT_FALSE(partner.setState(7));
  EXPECT_TRUE(partner.setState(9));
  EXPECT_EQ(partner.getState(), 9);
}

TEST(YPartnerInfoTest, InCallPartnerCanBeLostAndComeBack) {
  YPartnerInfo partner(nullptr);
  ASSERT_NE(partner.getUser(), nullptr);
  EXPECT_TRUE(partner.setState(7));
  EXPECT_TRUE(partner.setState(6));
  EXPECT_TRUE(partner.setState(7));
}

TEST(YPartnerInfoTest, FirstActivityKeepsTheFirstNonZeroValue) {
  YPartnerInfo partner(nullptr);
  EXPECT_EQ(partner.setFirstActivity(0), 0);
  EXPECT_EQ(partner.setFirstActivity(5000000000LL), 5000000000LL);  // beyond 32 bits
  EXPECT_EQ(partner.setFirstActivity(7), 5000000000LL);
  EXPECT_EQ(partner.getFirstActivity(), 5000000000LL);
}

// Two threads asking for ringing and rejected from state 1 at once: exactly one change is seen
// for each request that the final state explains.
TEST(YPartnerInfoTest, ConcurrentRequestsAreOneStepEach) {
  for (int round = 0; round < 200; ++round) {
    YPartnerInfo partner(nullptr);
    partner.setState(1);
    std::atomic<int> accepted{0};
    std::thread a([&] { accepted += partner.setState(7); });
    std::thread b([&] { accepted += partner.setState(8); });
    a.join();
    b.join();
    // 7 then 8 is refused; 8 then 7 is refused: exactly one wins.
    EXPECT_EQ(accepted.load(), 1);
  }
}

}  // namespace
}  // namespace rora_call
