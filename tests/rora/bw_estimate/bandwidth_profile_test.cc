/*
 * Drives BandwidthProfileManager on a fake clock and checks which profile id a bandwidth leads to.
 * The current profile starts at id 4 of the built-in table, and a selection moves it down or up
 * only after the matching interval has passed, so most tests go through selectLater, which
 * advances the clock by a second first. The callback supplies the capture resolution and the codec
 * type, and the codec type decides which bitrate column a lookup compares against. Limits, RTT
 * demands and resolution can hold an increase back. Loading JSON replaces the table, or leaves it
 * untouched when an entry is bad.
 */
#include "rora/bw_estimate/bandwidth_profile.h"

#include <gtest/gtest.h>

#include "tests/rora/ycommon/clock_fixture.h"
#include "tests/support/log_capture.h"

namespace rora {
namespace {

// Answers the manager's questions from plain fields, so a test can change the codec or the capture
// size between two selections. Resolution 0 holds nothing back in these tests, and codec 4
// compares against the plain bitrate while 5 compares against the lower HEVC one.
class FakeCb : public BandwidthProfileManager::BandwidthProfileManagerCb {
 public:
  int currentResolution() override { return resolution; }
  int currentCodecType() override { return codec; }
  int resolution = 0;
  int codec = 4;
};

class BandwidthProfileTest : public FakeEngineClockTest {
 protected:
  int currentId() { return mgr_.currentProfile()->id; }
  // Selection after both timers had time to fall due.
  int selectLater(int kbps, int rtt = 0) {
    // One second matches the default increase and decrease intervals of 1000 ms, so neither timer
    // can be the reason for an unchanged profile.
    advance(1000);
    return mgr_.selectProfile(kbps, rtt)->id;
  }
  BandwidthProfileManager mgr_;
  FakeCb cb_;
};

// The lookup takes the highest profile whose bitrate fits: 899 kbps gives 9 and 900 gives 10. With
// codec 5 the HEVC bitrates count, so 180 already reaches profile 4, which needs 300 with codec 4.
// A rate below the lowest profile, such as 10, still gives id 1 rather than nothing.
TEST_F(BandwidthProfileTest, BuiltInTableLookupByRate) {
  struct Case {
    int codec, kbps, id;
  } cases[] = {
      {4, 250, 3}, {4, 30, 1}, {4, 10, 1}, {4, 1500, 16}, {4, 5000, 16}, {4, 899, 9},
      {4, 900, 10}, {5, 180, 4}, {5, 179, 3}, {5, 900, 16}, {5, 17, 1},
  };
  mgr_.setCallback(&cb_);
  for (const Case& c : cases) {
    cb_.codec = c.codec;
    auto p = mgr_.profileFor(c.kbps);
    ASSERT_TRUE(p) << c.kbps;
    EXPECT_EQ(p->id, c.id) << "codec " << c.codec << " kbps " << c.kbps;
  }
  // profileFor is a pure lookup: after eleven calls the current profile is still the initial one.
  EXPECT_EQ(currentId(), 4);
  EXPECT_EQ(mgr_.lowestProfile()->id, 1);
  EXPECT_EQ(mgr_.highestProfile()->id, 16);
  EXPECT_FALSE(mgr_.isLimited());
  EXPECT_FALSE(mgr_.profileById(1)->reserved);
  EXPECT_TRUE(mgr_.profileById(10)->reserved);
  EXPECT_EQ(mgr_.profileById(7)->fps, 24);
}

// With codec type 6 the lookup comes back empty, and selection then keeps the current profile for
// a low rate as well as for a high one.
TEST_F(BandwidthProfileTest, OtherCodecTypeSelectsNothing) {
  cb_.codec = 6;
  mgr_.setCallback(&cb_);
  EXPECT_FALSE(mgr_.profileFor(500));
  EXPECT_EQ(selectLater(100), 4);
  EXPECT_EQ(selectLater(1500), 4);
}

// Consecutive decreases grow: the first goes two ids down, 10 to 8, and the second four, 8 to 4,
// although 100 kbps would fit only a lower profile from the start. The change count records how
// many there were.
TEST_F(BandwidthProfileTest, DecreaseStepsDeeperEachTime) {
  mgr_.setCurrentProfile(10);
  EXPECT_EQ(selectLater(100), 8);
  EXPECT_EQ(selectLater(100), 4);
  EXPECT_EQ(mgr_.changeCount(), 2);
}

TEST_F(BandwidthProfileTest, DecreaseWaitsForTimer) {
  mgr_.setCurrentProfile(10);
  EXPECT_EQ(selectLater(100), 8);
  // Only 10 ms have passed since the last decrease, so the interval of 1000 ms is still running
  // and the low rate has no effect yet.
  advance(10);
  EXPECT_EQ(mgr_.selectProfile(100, 0)->id, 8);
}

// Moving to the lowest profile has to be asked for three times. The first two decisions leave the
// profile at 2 and only raise the bottom count, and the third one carries the move out.
TEST_F(BandwidthProfileTest, BottomNeedsThreeDecisions) {
  mgr_.setCurrentProfile(2);
  EXPECT_EQ(selectLater(10), 2);
  EXPECT_EQ(selectLater(10), 2);
  EXPECT_EQ(selectLater(10), 1);
  EXPECT_EQ(mgr_.bottomCount(), 3);
}

TEST_F(BandwidthProfileTest, IncreaseJumpsOrStepsAndResetsChangeCount) {
  BandwidthProfileIntervals iv;
  iv.increaseStepByStep = true;
  mgr_.setIntervals(iv);
  // Step by step, 1500 kbps moves one id per selection, 4 to 5 to 6, even though the rate would
  // fit profile 16.
  EXPECT_EQ(selectLater(1500), 5);
  EXPECT_EQ(selectLater(1500), 6);
  iv.increaseStepByStep = false;
  mgr_.setIntervals(iv);
  // Without steps the increase goes straight from 6 to the profile that fits 1200 kbps.
  EXPECT_EQ(selectLater(1200), 13);
  // The first decrease after an increase is two ids again, 13 to 11. The increase to 16 below then
  // puts the change count back to 0, so a later dip would start small once more.
  EXPECT_EQ(selectLater(100), 11);
  EXPECT_EQ(mgr_.changeCount(), 1);
  EXPECT_EQ(selectLater(1500), 16);
  EXPECT_EQ(mgr_.changeCount(), 0);
  // Highest reached: no further increase.
  EXPECT_EQ(selectLater(5000), 16);
}

TEST_F(BandwidthProfileTest, IncreaseRespectsTimerLimitRttAndResolution) {
  mgr_.setCallback(&cb_);
  // setMaxProfile caps later increases but leaves the current profile alone, unlike
  // setProfileLimit, which also moves it.
  mgr_.setMaxProfile(6);
  EXPECT_TRUE(mgr_.isLimited());
  EXPECT_EQ(mgr_.limitProfile()->id, 6);
  mgr_.setMaxProfile(17);  // above highest: ignored
  EXPECT_EQ(mgr_.limitProfile()->id, 6);
  EXPECT_EQ(selectLater(500), 6);
  EXPECT_EQ(selectLater(1500), 6);  // at the limit


  // A second manager with its own three-profile table isolates the two other brakes. It shares the
  // fake clock, but selectLater works on mgr_, so the clock is advanced by hand here. 500 kbps
  // exceeds every bitrate in the table, which leaves RTT and resolution as the only reasons to
  // stay.
  BandwidthProfileManager m2;
  m2.setCallback(&cb_);
  BandwidthProfileIntervals iv;
  iv.increaseStepByStep = true;
  m2.setIntervals(iv);
  ASSERT_TRUE(m2.loadProfiles(R"({"p":[{"id":1,"fps":1,"bitrate":100,"res":0},)"
                              R"({"id":2,"fps":1,"bitrate":200,"res":0,"requireRttMs":100},)"
                              R"({"id":3,"fps":1,"bitrate":300,"res":720}]})",
                              "p"));
  m2.setCurrentProfile(1);
  advance(1000);
  EXPECT_EQ(m2.selectProfile(500, 150)->id, 1);  // RTT not below 100
  advance(1000);
  EXPECT_EQ(m2.selectProfile(500, 50)->id, 2);
  cb_.resolution = 360;
  advance(1000);
  EXPECT_EQ(m2.selectProfile(500, 50)->id, 2);  // capture smaller than 720
  // With the resolution back at 0 the demand for 720 no longer blocks, and the same rate and RTT
  // now reach profile 3.
  cb_.resolution = 0;
  advance(1000);
  EXPECT_EQ(m2.selectProfile(500, 50)->id, 3);
}

TEST_F(BandwidthProfileTest, ProfileLimitMakesTheProfileCurrentAndCapsTheIncrease) {
  mgr_.setCallback(&cb_);
  ASSERT_EQ(currentId(), 4);
  mgr_.setProfileLimit(9);
  EXPECT_EQ(currentId(), 9);
  EXPECT_EQ(mgr_.limitProfile()->id, 9);
  EXPECT_TRUE(mgr_.isLimited());
  EXPECT_EQ(selectLater(5000), 9);  // no step above the limit
  // A limit below the current profile brings the current one down with it.
  mgr_.setProfileLimit(2);
  EXPECT_EQ(currentId(), 2);
  EXPECT_EQ(selectLater(5000), 2);
  // Ids the table lacks or above the highest change nothing.
  mgr_.setProfileLimit(17);
  mgr_.setProfileLimit(0);
  EXPECT_EQ(currentId(), 2);
  EXPECT_EQ(mgr_.limitProfile()->id, 2);
  // Id 16 is the highest in the table, so a limit there counts as no limit at all, while the
  // current profile still moves up to it.
  mgr_.setProfileLimit(16);
  EXPECT_EQ(currentId(), 16);
  EXPECT_FALSE(mgr_.isLimited());
}

// The limit a load report set holds after a bandwidth dip took the current profile below it: an
// increase goes at most up to the limit, whatever the bandwidth, also one step at a time.
TEST_F(BandwidthProfileTest, IncreaseFromBelowTheLimitStopsAtTheLimit) {
  mgr_.setCallback(&cb_);
  // dipKbps takes the profile from the limit down to dipId. The rate kbps is then selected twice,
  // giving id and nextId. In the last row the first selection steps from 7 to 8 and the second
  // from 8 to the limit 9.
  struct Case {
    bool stepByStep;
    int limit, dipKbps, dipId, kbps, id, nextId;
  } cases[] = {
      {false, 3, 100, 2, 1500, 3, 3},
      {false, 9, 250, 7, 1500, 9, 9},
      {false, 9, 250, 7, 700, 8, 8},  // a bandwidth that fits below the limit picks its own profile
      {true, 3, 100, 2, 1500, 3, 3},
      {true, 9, 250, 7, 1500, 8, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "limit " << c.limit << " at " << c.kbps << (c.stepByStep ? " step" : ""));
    BandwidthProfileIntervals iv;
    iv.increaseStepByStep = c.stepByStep;
    mgr_.setIntervals(iv);
    // Raising the limit to the highest id first clears what the previous row left. The increases
    // at the end of each row have also reset the change count, so a dip from 9 is again a first
    // decrease and lands on 7.
    mgr_.setProfileLimit(16);
    mgr_.setProfileLimit(c.limit);
    ASSERT_EQ(currentId(), c.limit);
    ASSERT_EQ(selectLater(c.dipKbps), c.dipId);
    EXPECT_EQ(selectLater(c.kbps), c.id);
    EXPECT_EQ(selectLater(c.kbps), c.nextId);
    // A rate above the whole table still ends at the limit, also for the third row, which had
    // stopped at 8 because 700 kbps fits no higher.
    EXPECT_EQ(selectLater(5000), c.limit);
    EXPECT_EQ(mgr_.limitProfile()->id, c.limit);
  }
}

TEST_F(BandwidthProfileTest, IncreaseWaitsForItsInterval) {
  EXPECT_EQ(selectLater(600), 7);
  // 10 ms after the increase to 7 the interval still runs, so 1500 kbps changes nothing until
  // selectLater lets it pass.
  advance(10);
  EXPECT_EQ(mgr_.selectProfile(1500, 0)->id, 7);
  EXPECT_EQ(selectLater(1500), 16);
}

TEST_F(BandwidthProfileTest, LoadReplacesTableAndDefaultsHevc) {
  BandwidthProfileIntervals iv;
  // Set before the load, because profiles without an HEVC bitrate of their own get one from this
  // factor. The product is cut to a whole number: 100 gives 70, and 299 times 0.7 is 209.3 and
  // gives 209.
  iv.hevcCoef = 0.7f;
  mgr_.setIntervals(iv);
  ASSERT_TRUE(mgr_.loadProfiles(
      R"({"bwProfiles":[{"id":3,"fps":10,"bitrate":100,"res":240},)"
      R"({"id":4,"fps":15,"bitrate":299,"res":360,"requireRttMs":200,"encId":7}]})",
      "bwProfiles"));
  EXPECT_EQ(mgr_.profileById(3)->hevcBitrate, 70);
  EXPECT_EQ(mgr_.profileById(4)->hevcBitrate, 209);
  EXPECT_EQ(mgr_.profileById(4)->encId, 7);
  EXPECT_FALSE(mgr_.profileById(4)->reserved);
  EXPECT_FALSE(mgr_.profileById(1));
  EXPECT_EQ(mgr_.lowestProfile()->id, 3);
  EXPECT_EQ(mgr_.highestProfile()->id, 4);
  // The current profile is the built-in one until something selects.
  EXPECT_EQ(currentId(), 4);
  // Both tables have an id 4, so the bitrate tells them apart: 300 is the built-in one, the loaded
  // one has 299.
  EXPECT_EQ(mgr_.currentProfile()->bitrate, 300);
}

// One bad entry rejects the whole load, even next to valid ones, and the old table stays in use.
// The numeric rows lie outside the 32-bit range, such as -2147483649, one below the smallest int,
// and 4294967296, which would become 0 if it were cut to 32 bits.
TEST_F(BandwidthProfileTest, FailedLoadKeepsTableAndRedactsLog) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"not json", "Config is not json:"},
      {R"({"bwProfiles":{}})", "Profiles is not array:"},
      {R"({"bwProfiles":[]})", "Profiles Array empty"},
      {R"({"bwProfiles":[1]})", "Profile is not object:"},
      {R"({"bwProfiles":[{"fps":1,"bitrate":1}]})", "Invalid profile id:"},
      {R"({"bwProfiles":[{"id":1,"fps":1,"bitrate":"x"}]})", "Invalid profile bitrate:"},
      {R"({"bwProfiles":[{"id":777777777777777771,"fps":1,"bitrate":1},{"id":1,"fps":1,"bitrate":2}]})",
       "Invalid profile id:"},
      {R"({"bwProfiles":[{"id":-2147483649,"fps":1,"bitrate":1}]})", "Invalid profile id:"},
      {R"({"bwProfiles":[{"id":1,"fps":1,"bitrate":4294967296}]})", "Invalid profile bitrate:"},
      {R"({"srtpKey":"abc","bwProfiles":[{"id":1,"fps":1,"bitrate":1},{"id":2,"bitrate":1}]})",
       "Invalid profile fps:"},
  };
  for (const Case& c : cases) {
    // A fresh capture for each row, so a message logged for an earlier row can't satisfy this one.
    testing_support::LogCapture logs;
    EXPECT_FALSE(mgr_.loadProfiles(c.text, "bwProfiles")) << c.text;
    EXPECT_TRUE(logs.any(c.message)) << c.text;
    // The value of srtpKey in the last row stands for configuration that must not reach the log
    // when the profiles next to it are rejected.
    EXPECT_FALSE(logs.any("abc")) << c.text;
    EXPECT_EQ(mgr_.highestProfile()->id, 16);
    EXPECT_EQ(mgr_.profileById(9)->bitrate, 800);
  }
}

// Keys such as res, encType and the encoder level are optional: a missing or mistyped one is
// logged, but the load succeeds. The forced resolution then fills in the res the profile lacks.
TEST_F(BandwidthProfileTest, LoadLogsOptionalKeysAndForcesResolution) {
  BandwidthProfileIntervals iv;
  iv.forcedResolution = 480;
  mgr_.setIntervals(iv);
  testing_support::LogCapture logs;
  ASSERT_TRUE(mgr_.loadProfiles(R"({"p":[{"id":1,"fps":1,"bitrate":1,"encType":"h"}]})", "p"));
  EXPECT_TRUE(logs.any("Invalid profile res:"));
  EXPECT_TRUE(logs.has("Force resolution 480"));
  EXPECT_TRUE(logs.any("Invalid profile codecType:"));
  EXPECT_TRUE(logs.any("Invalid profile encoderLevel:"));
  EXPECT_EQ(mgr_.profileById(1)->res, 480);
  // Drops the load's messages, so the lines expected next can only come from dump.
  logs.clear();
  mgr_.dump();
  EXPECT_TRUE(logs.has("Total video profile:1, min:1, max:1, limit:1"));
  EXPECT_TRUE(logs.has("[Id:1, Bitrate:1, HevcBitrate:0, Fps:1, res:480, audioBitrate:0]"));
  EXPECT_TRUE(logs.has("Increase interval:1000, decrease interval:1000, increase step by step:false"));
}

// Starts at the profile that fits the rate and walks down while its resolution is above the
// capture's. If it moved, the result is the bitrate of the profile it stopped at: with 240, 700
// kbps starts at 8, stops at 3 and gives 200. Without a callback the answer is 0, and with an
// unknown resolution the rate passes through unchanged.
TEST_F(BandwidthProfileTest, RttAndResolutionCeiling) {
  EXPECT_EQ(mgr_.limitByRttAndResolution(1000, 0), 0);  // no callback
  mgr_.setCallback(&cb_);
  cb_.resolution = 0;
  EXPECT_EQ(mgr_.limitByRttAndResolution(1000, 0), 1000);
  struct Case {
    int resolution, kbps, result;
  } cases[] = {
      {240, 700, 200},    // 8 steps down to 3 (res 240)
      {360, 700, 700},    // no step taken
      {720, 1000, 1000},  // 11 has no resolution limit
      {100, 700, 30},     // steps to the lowest and stops there
  };
  for (const Case& c : cases) {
    cb_.resolution = c.resolution;
    EXPECT_EQ(mgr_.limitByRttAndResolution(c.kbps, 0), c.result)
        << c.resolution << " " << c.kbps;
  }
}

// Ids at both ends of the 32-bit range: lookups walk the profiles, not the ids between them.
TEST_F(BandwidthProfileTest, FarApartIdsSelectByRate) {
  ASSERT_TRUE(mgr_.loadProfiles(
      R"({"p":[{"id":-2147483648,"fps":8,"bitrate":30,"res":240},{"id":0,"fps":15,"bitrate":300},)"
      R"({"id":2147483647,"fps":30,"bitrate":1500}]})",
      "p"));
  mgr_.setCallback(&cb_);
  struct Case {
    // The lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit an
    // int, and the minus sign is applied to it only afterwards.
    int kbps, id;
  } cases[] = {{10, -2147483647 - 1}, {299, -2147483647 - 1}, {300, 0}, {1499, 0}, {1500, 2147483647}};
  for (const Case& c : cases) EXPECT_EQ(mgr_.profileFor(c.kbps)->id, c.id) << c.kbps;

  mgr_.setCurrentProfile(2147483647);
  EXPECT_EQ(selectLater(400), 0);
  EXPECT_EQ(selectLater(100), 0);  // the bottom takes three decisions
  EXPECT_EQ(selectLater(100), 0);
  EXPECT_EQ(selectLater(100), -2147483647 - 1);

  // The resolution ceiling stops at the lowest id instead of stepping below it.
  cb_.resolution = 100;
  // The rate already maps to the lowest profile, so no step is taken and the input of 200 comes
  // back, not that profile's bitrate of 30.
  EXPECT_EQ(mgr_.limitByRttAndResolution(200, 0), 200);

  BandwidthProfileIntervals iv;
  iv.increaseStepByStep = true;
  mgr_.setIntervals(iv);
  cb_.resolution = 0;
  // A single step looks for exactly the current id plus one. The next profile here has id 0, far
  // away, so the current one stays.
  EXPECT_EQ(selectLater(2000), -2147483647 - 1);  // no profile at the next id up
}

TEST_F(BandwidthProfileTest, StartBitrateSetsCurrent) {
  mgr_.setStartBitrate(650);
  EXPECT_EQ(currentId(), 7);
  // Id 42 is not in the table, so the call is ignored and the profile picked by the start bitrate
  // remains.
  mgr_.setCurrentProfile(42);
  EXPECT_EQ(currentId(), 7);
}

}  // namespace
}  // namespace rora
