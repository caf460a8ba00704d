// A one-to-one call uses the link it has: the caller's link in the network lab follows the rate cases
// of tests/support/netlab/link_cases.h (net_bench measures the same cases over several runs), and
// each limited step must be used well, without overshooting the link and with little loss.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "tests/support/capture/y4m_files.h"
#include "tests/support/netlab/link_cases.h"
#include "tests/support/netlab/net_lab.h"

namespace testing_support {
namespace {

const std::string kMedia = RORA_MEDIA_DIR;

struct Floor {
  const char* name;
  double minShare;      // % of the link from 10 s after each step the link limits began
  double minClimbShare; // % of the call maximum from 10 s after each step above it began
  double maxPeak;       // % of the link: the highest 2 s mean offered from 10 s on
  double maxLoss;       // % the bottleneck dropped
  double minCallShare;  // shared case: each call's % of the link from 20 s on
};

void PrintTo(const Floor& f, std::ostream* os) { *os << f.name; }

class NetCongestionTest : public ::testing::TestWithParam<Floor> {
 protected:
  void SetUp() override {
    const std::string why = NetLab::skipReason();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  TempDir dir_;
};

std::string describe(const LinkCaseRun& r) {
  std::string out;
  char line[256];
  for (const StepFigures& f : r.steps) {
    std::snprintf(line, sizeof(line),
                  "  %s: 85 %% after %.1f s, share %.0f %%, peak %.0f %%, loss %.2f %%, queuing %.0f ms, calls %.0f/%.0f %%\n",
                  f.name.c_str(), f.reachSeconds, f.sharePercent, f.peakPercent, f.lossPercent, f.queueMs,
                  f.callSharePercent[0], f.callSharePercent[1]);
    out += line;
  }
  return out;
}

TEST_P(NetCongestionTest, TheCallUsesTheLinkItHas) {
  const Floor& floor = GetParam();
  const std::vector<LinkCase> cases = linkCases();
  const LinkCase* c = findLinkCase(cases, floor.name);
  ASSERT_NE(c, nullptr);
  LinkCasePaths paths{ANSWERING_CALL_PROCESS_PATH, TEST_RELAY_PROGRAM, kMedia + "/pattern_640x360.y4m",
                      kMedia + "/tone440_click.wav", kMedia + "/tone660_click.wav", dir_.path(), false};
  const LinkCaseRun r = runLinkCase(*c, paths);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.steps.size(), c->steps.size());
  std::printf("%s\n%s", floor.name, describe(r).c_str());
  for (size_t k = 0; k < r.steps.size(); ++k) {
    const StepFigures& f = r.steps[k];
    SCOPED_TRACE(f.name);
    if (f.linkKbps <= 0 || f.linkKbps >= 5000) continue;  // the open step is the reference
    // Above the call's maximum the link is not the limit (and headers come on top of the maximum).
    const bool linkLimited = f.linkKbps <= kCallMaxKbps * c->calls;
    EXPECT_GE(f.sharePercent, linkLimited ? floor.minShare : floor.minClimbShare) << describe(r);
    if (linkLimited) {
      EXPECT_LE(f.peakPercent, floor.maxPeak) << "2 s offered above the link\n" << describe(r);
      EXPECT_LT(f.lossPercent, floor.maxLoss) << describe(r);
    }
    // The queuing figure is the step's glass-to-glass delay less the open link's, so it also holds
    // the slower frames of the lower quality step and a jitter buffer that grew: with two cases
    // running at once it read 105 ms once over a 50 ms queue (its median in net_bench: 14 ms).
    if (std::string(floor.name) == "queue_short") {
      EXPECT_LT(f.queueMs, 150.0) << describe(r);
    }
    for (int i = 0; i < c->calls && c->calls == 2; ++i) {
      EXPECT_GE(f.callSharePercent[i], floor.minCallShare) << "call " << i + 1 << " starves\n" << describe(r);
    }
  }
}

// Full-length steps: the share is measured from 10 s after each change, so shorter steps would
// measure mostly the climb. The floors are what the runs of each case showed (net_bench --runs 5 and
// these cases two at a time beside it), with a margin. A call climbs from its start rate by at most
// 8 % a second (and the video by its quality ladder), so the changing link's rise from 300 to
// 1000 kbit/s, a step above the call's maximum, is still climbing 10 s in: it kept 74 to 98 % of
// the maximum in eight runs, and 73.6 % once beside every other test. On the shared link both calls
// see the same overuse, but a back-off goes to 0.85 of what got through and never above the
// estimate: the call that climbs slowly near its last maximum sends 1.1 to 1.35 times its estimate
// (the window pushback lets the target rise to 1.2 times it) and keeps its rate, up to its maximum
// (72 % of the link); the other, whose estimate climbed ahead of its encoder since its last
// back-off, falls to 0.6 to 0.8 of it each time. The worst of sixteen runs left that call 15 % of
// the link.
INSTANTIATE_TEST_SUITE_P(Cases, NetCongestionTest,
                         ::testing::Values(Floor{"fixed", 75, 75, 140, 4, 0}, Floor{"changing", 75, 65, 140, 4, 0},
                                           Floor{"queue_short", 75, 75, 140, 5, 0}, Floor{"queue_long", 75, 75, 140, 4, 0},
                                           Floor{"shared", 75, 75, 140, 4, 15}, Floor{"direct", 75, 75, 140, 4, 0}),
                         [](const ::testing::TestParamInfo<Floor>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testing_support
