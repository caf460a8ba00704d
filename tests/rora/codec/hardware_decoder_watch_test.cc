/*
 * Checks when a hardware decoder is judged to be stuck and what happens then. HardwareDecoderWatch
 * is told of received and decoded frames and answers each with an action: nothing, a reset, or,
 * once the resets are used up, a fallback. The first tests call it directly with times of their
 * own. The last one runs it inside the video engine, where the process-wide decoder mode decides
 * whether it is consulted.
 */
#include "rora/codec/hardware_decoder_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/codec/webrtc_video_coding.h"
#include "rora/common/video_global_stats.h"
#include "tests/support/video/coding_callback.h"

namespace rora {
namespace {

using Action = HardwareDecoderWatch::Action;

// slowMs is the decode time above which a frame counts as slow, maxMs how long decodes may stay
// slow, and limit the number of resets before the fallback.
HardwareDecoderWatch::Settings Watch(int64_t slowMs, int64_t maxMs, int limit) {
  HardwareDecoderWatch::Settings s;
  s.slowDecodeMs = slowMs;
  s.maxSlowDurationMs = maxMs;
  s.resetLimit = limit;
  return s;
}

// Decodes of {time, decode ms} and the action each one gives.
struct DecodeCase {
  const char* name;
  std::vector<std::pair<int64_t, int64_t>> decodes;
  std::vector<Action> expected;
};

class HardwareDecoderWatchSlowTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HardwareDecoderWatchSlowTest, StepsFollowTheSlowDecodes) {
  HardwareDecoderWatch watch;
  watch.configure(Watch(40, 1000, 1));
  const DecodeCase& c = GetParam();
  // The loop indexes both lists with one counter, so their lengths have to agree.
  ASSERT_EQ(c.decodes.size(), c.expected.size());
  // A pair holds the time first, but onFrameDecoded takes the decode duration first, hence second
  // before first.
  for (size_t i = 0; i < c.decodes.size(); ++i)
    EXPECT_EQ(c.expected[i], watch.onFrameDecoded(c.decodes[i].second, c.decodes[i].first)) << "decode " << i;
}

// The span runs from the first slow decode and has to exceed 1000 ms: 0 to 1000 passes, 0 to 1001
// resets. In the last case a new span starts at 1002, and 2003 is again 1001 ms later. The single
// reset is spent by then, so that gives the fallback, after which even 9000 causes nothing. The
// names become part of the test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, HardwareDecoderWatchSlowTest,
    ::testing::Values(
        DecodeCase{"FastDecodesNeverStep", {{0, 10}, {500, 40}, {2000, 5}}, {Action::None, Action::None, Action::None}},
        DecodeCase{"SlowForExactlyTheMaximumIsTolerated", {{0, 50}, {1000, 50}}, {Action::None, Action::None}},
        DecodeCase{"SlowForLongerResets", {{0, 50}, {1001, 50}}, {Action::None, Action::Reset}},
        DecodeCase{"AFastDecodeRestartsTheSpan", {{0, 50}, {900, 10}, {1000, 50}, {1900, 50}},
                   {Action::None, Action::None, Action::None, Action::None}},
        DecodeCase{"AfterTheResetLimitItFallsBackOnce",
                   {{0, 50}, {1001, 50}, {1002, 50}, {2003, 50}, {2004, 50}, {9000, 50}},
                   {Action::None, Action::Reset, Action::None, Action::Fallback, Action::None, Action::None}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(HardwareDecoderWatchTest, ManyFramesWithNothingDecodedStep) {
  HardwareDecoderWatch watch;
  watch.configure(Watch(40, 1000, 2));
  // The count has to go past kStalledFrames: that many frames pass without an action, and the next
  // one triggers the reset.
  for (int i = 0; i < HardwareDecoderWatch::kStalledFrames; ++i) ASSERT_EQ(Action::None, watch.onFrameReceived());
  EXPECT_EQ(Action::Reset, watch.onFrameReceived());
  // A decoded frame means the decoder works: the count alone no longer steps.
  watch.onFrameDecoded(5, 0);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(Action::None, watch.onFrameReceived());
  EXPECT_EQ(1, watch.steps());
}

// Default settings leave the watch disabled, and then neither 500 frames without a decode nor slow
// decodes 100 s apart lead to a step.
TEST(HardwareDecoderWatchTest, AZeroThresholdTurnsItOff) {
  HardwareDecoderWatch watch;
  EXPECT_FALSE(watch.enabled());
  for (int i = 0; i < 500; ++i) ASSERT_EQ(Action::None, watch.onFrameReceived());
  EXPECT_EQ(Action::None, watch.onFrameDecoded(1000, 0));
  EXPECT_EQ(Action::None, watch.onFrameDecoded(1000, 100000));
}

class Callback : public testing_support::QuietCodingCallback {
 public:
  void requestKeyFrame() override { ++keyRequests; }
  int keyRequests = 0;
};

// The engine acts on the watch only while the process-wide mode is 4, resets first, then falls
// back to the software mode and stops watching.
TEST(HardwareDecoderWatchEngineTest, StalledHardwareDecoderIsResetThenReplaced) {
  // The mode is shared by the whole process, so the destructor puts it back to 1 however the test
  // ends. Otherwise later tests would start in the mode left behind here.
  struct ModeGuard {
    ~ModeGuard() { VideoGlobalStats::h264DecoderMode.store(1); }
  } guard;
  WebRtcVideoCoding engine(webrtc::SFU_SIMULCAST, nullptr, nullptr, false);
  Callback cb;
  engine.registerCallback(&cb);
  engine.setHardwareDecoderWatch(Watch(40, 1000, 1));
  const uint8_t payload[4] = {1, 2, 3, 4};
  uint16_t seq = 1;
  // The sequence number carries on from one call to the next, so the engine sees one continuous
  // stream of new packets that never gives it a decoded frame.
  auto feed = [&](int n) {
    for (int i = 0; i < n; ++i) engine.incomingPacket(payload, sizeof(payload), testing_support::genericVideoHeader(9, seq++));
  };
  // The engine reports both steps on standard output, and the captured text is checked at the end.
  testing::internal::CaptureStdout();
  feed(300);
  EXPECT_EQ(0, cb.keyRequests) << "mode 1: nothing is watched";
  EXPECT_EQ(0, engine.hardwareDecoderWatch().steps());

  VideoGlobalStats::h264DecoderMode.store(4);
  feed(HardwareDecoderWatch::kStalledFrames + 2);  // the step, then the packet that carries it out
  EXPECT_EQ(1, cb.keyRequests);
  EXPECT_EQ(4, VideoGlobalStats::h264DecoderMode.load());
  // With a reset limit of 1 the second stall gives the fallback. It asks for a key frame as well,
  // since the software decoder has to start from one.
  feed(HardwareDecoderWatch::kStalledFrames + 2);
  EXPECT_EQ(2, cb.keyRequests);
  EXPECT_EQ(1, VideoGlobalStats::h264DecoderMode.load()) << "fell back to the software decoder";
  EXPECT_TRUE(engine.hardwareDecoderWatch().fellBack());
  // More than enough happened already: after the fallback the count of key requests must stay at
  // 2.
  feed(300);
  EXPECT_EQ(2, cb.keyRequests);
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_NE(text.find("Err - H264 hardware decoder reset!\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Err - H264 hardware decoder fallback to software!\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace rora
