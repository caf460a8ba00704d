/*
 * Checks audio and video synchronisation at two levels: StreamSynchronization gets hand-made
 * timing measurements, and ViESyncModuleCG runs against fakes for the coding module, the voice
 * engine and the callback. In the module tests Feed writes sender reports and arrival times into
 * the two statistics objects shared with the module, Process turns them into delay targets, and
 * the fakes keep the last value they were handed. They start at -1, so -1 means not set and 0
 * means reset. A relative delay needs two sender reports per stream, hence two feeds before a
 * delay is expected.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <memory>

#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/video_coding/include/video_coding.h"
#include "rora/webrtc/video/stream_synchronization.h"
#include "rora/webrtc/video/vie_sync_module_cg.h"
#include "tests/support/log_capture.h"

namespace webrtc {
namespace {

// Splits milliseconds into NTP seconds and a 32-bit binary fraction: 1500 ms gives secs 1 and frac
// (500 << 32) / 1000 = 2147483648, half of 2^32. The shift is done in 64 bits.
void NtpFromMs(int64_t ms, uint32_t* secs, uint32_t* frac) {
  *secs = static_cast<uint32_t>(ms / 1000);
  *frac = static_cast<uint32_t>(((ms % 1000) << 32) / 1000);
}

RtcpMeasurement Sr(int64_t ntp_ms, uint32_t rtp) {
  RtcpMeasurement m;
  NtpFromMs(ntp_ms, &m.ntp_secs, &m.ntp_frac);
  m.rtp_timestamp = rtp;
  return m;
}

// Two sender reports one second apart starting at NTP 10 s; the latest packet was captured at
// NTP 12 s and received at `receive_ms`.
StreamSynchronization::Measurements Measured(int khz, int64_t receive_ms) {
  StreamSynchronization::Measurements m;
  // The newer report goes in first, so the last element is the older one. With khz 90 the reports
  // pair 11000 ms with RTP 90000 and 10000 ms with RTP 0; the latest packet at 180000 lies one
  // second past the newer report, at 12000 ms.
  m.rtcp.push_back(Sr(11000, static_cast<uint32_t>(khz * 1000)));
  m.rtcp.push_back(Sr(10000, 0));
  m.latest_timestamp = static_cast<uint32_t>(khz * 2000);
  m.latest_receive_time_ms = receive_ms;
  return m;
}

// Audio is received at 12100 ms and both streams were captured at 12000 ms, so the relative delay
// is simply video_receive - 12100. Exactly 2000 ms either way is accepted, 2001 is not.
TEST(StreamSynchronizationTest, RelativeDelayIsBoundedAtTwoSeconds) {
  struct Case {
    int64_t video_receive;
    bool accepted;
  } cases[] = {{12100 + 2000, true}, {12100 + 2001, false}, {12100 - 2000, true}, {12100 - 2001, false},
               {12100 + 40, true}};
  for (const Case& c : cases) {
    int relative = -12345;
    const bool ok = StreamSynchronization::ComputeRelativeDelay(Measured(48, 12100), Measured(90, c.video_receive),
                                                                &relative);
    EXPECT_EQ(c.accepted, ok) << c.video_receive;
    if (ok) { EXPECT_EQ(c.video_receive - 12100, relative); }
  }
  StreamSynchronization::Measurements one = Measured(90, 12100);
  // Leaves one report, which gives no second point for mapping RTP time to NTP time.
  one.rtcp.pop_back();
  int relative;
  EXPECT_FALSE(StreamSynchronization::ComputeRelativeDelay(Measured(48, 12100), one, &relative));
}

TEST(StreamSynchronizationTest, SmallAverageDifferenceChangesNothing) {
  StreamSynchronization sync(5, 1);
  int audio = 0, video = 0;
  EXPECT_FALSE(sync.ComputeDelays(58, 0, &audio, &video));  // average (0 + 58) / 2 = 29
  StreamSynchronization rebased(5, 1);
  rebased.SetTargetBufferingDelay(100);
  EXPECT_EQ(100, rebased.channelDelay().extra_video_delay_ms);
  EXPECT_EQ(100, rebased.channelDelay().extra_audio_delay_ms);
  // ComputeDelays takes the current video delay in this variable and writes the target back to it,
  // so it is set to 0 again before the next call.
  video = 0;
  EXPECT_FALSE(rebased.ComputeDelays(58, 0, &audio, &video));
  video = 0;
  EXPECT_TRUE(rebased.ComputeDelays(200, 0, &audio, &video));  // average (29 + 200) / 2
}

// The difference is 2000 + 1000 = 3000 ms in every round, past the cap. Audio may grow by at most
// 500 ms a call and must end at 2000, which takes at least four of the ten rounds.
TEST(StreamSynchronizationTest, StepsAreLimitedAndDelaysCapped) {
  StreamSynchronization sync(5, 1);
  int last_audio = 0;
  for (int i = 0; i < 10; ++i) {
    int audio = 0, video = 2000;  // video runs 2000 ms behind plus 1000 ms transport
    ASSERT_TRUE(sync.ComputeDelays(1000, 0, &audio, &video));
    EXPECT_LE(audio - last_audio, 500);
    EXPECT_LE(audio, 2000);
    EXPECT_LE(video, 2000);
    last_audio = audio;
  }
  EXPECT_EQ(2000, last_audio);
  // Audio ahead: the audio delay comes down again before video is delayed.
  int audio = 0, video = 0;
  ASSERT_TRUE(sync.ComputeDelays(-1000, 0, &audio, &video));
  EXPECT_LT(sync.channelDelay().extra_audio_delay_ms, 5000);
  EXPECT_EQ(0, video);
}

class FakeCodingModule : public VideoCodingModule {
 public:
  int64_t TimeUntilNextProcess() override { return 1000; }
  void Process() override {}
  int32_t Delay(uint32_t) override { return delay; }
  int32_t SetMinimumPlayoutDelay(uint32_t ms, uint32_t ssrc) override {
    min_playout = static_cast<int>(ms);
    min_playout_ssrc = ssrc;
    return 0;
  }
  int delay = 100;
  int min_playout = -1;
  uint32_t min_playout_ssrc = 0;
};

class FakeVoe : public VoEVideoSync {
 public:
  // Fills in both estimates even when fail is set, so it is the return value, not the outputs,
  // that tells the module of the failure.
  int GetDelayEstimate(int, int* jitter, int* playout) override {
    *jitter = 40;
    *playout = 20;
    return fail ? -1 : 0;
  }
  int SetMinimumPlayoutDelay(int, int ms) override {
    min_playout = ms;
    return 0;
  }
  int GetRtpRtcp(int, RtpRtcp**, RtpReceiver**) override { return 0; }
  int min_playout = -1;
  bool fail = false;
};

class Callback : public ViESyncCGCallback {
 public:
  void OnSyncStream(uint32_t ssrc) override {
    ++calls;
    last = ssrc;
  }
  int calls = 0;
  uint32_t last = 0;
};

class SyncModuleTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSsrc = 777;
  SyncModuleTest()
      : video_(std::make_shared<RtpSyncStatistician>()), audio_(std::make_shared<RtpSyncStatistician>()) {}
  int Configure() { return module_.ConfigureSync(3, kSsrc, &vcm_, &voe_, video_, audio_, &callback_); }
  // One second of both streams: a new sender report each and the latest packet; video arrives
  // `video_late_ms` later than audio relative to capture.
  void Feed(int second, int video_late_ms) {
    uint32_t secs, frac;
    NtpFromMs(10000 + second * 1000, &secs, &frac);
    video_->updatePacketTiming(kSsrc, secs, frac, static_cast<uint32_t>(90000 * second), 0, 0);
    audio_->updatePacketTiming(kSsrc, secs, frac, static_cast<uint32_t>(48000 * second), 0, 0);
    // The latest packet carries the same RTP timestamp as the sender report, so its capture time
    // is the report's NTP time. After Feed(2, 300) audio has arrived at 52000 and video at 52300,
    // a relative delay of 300.
    video_->updateRtpTiming(kSsrc, static_cast<uint32_t>(90000 * second), 50000 + second * 1000 + video_late_ms);
    audio_->updateRtpTiming(kSsrc, static_cast<uint32_t>(48000 * second), 50000 + second * 1000);
  }

  rtc::ScopedFakeClock clock_;
  FakeCodingModule vcm_;
  FakeVoe voe_;
  Callback callback_;
  std::shared_ptr<RtpSyncStatistician> video_;
  std::shared_ptr<RtpSyncStatistician> audio_;
  // Declared last, so it is built after the clock and the objects it is given, and destroyed
  // before them.
  ViESyncModuleCG module_;
};

TEST_F(SyncModuleTest, ProcessRunsOnceASecondAndDelaysTheStreamAhead) {
  EXPECT_EQ(0, Configure());
  EXPECT_EQ(1000, module_.TimeUntilNextProcess());
  clock_.AdvanceTimeMillis(400);
  EXPECT_EQ(600, module_.TimeUntilNextProcess());
  Feed(1, 0);
  // Runs a full step although 600 ms are left: keeping the interval is up to the caller.
  module_.Process();
  EXPECT_EQ(1, callback_.calls);
  EXPECT_EQ(kSsrc, callback_.last);
  EXPECT_EQ(-1, voe_.min_playout) << "one sender report is not enough";
  // Video arrives 300 ms later than audio: audio is delayed.
  Feed(2, 300);
  module_.Process();
  int relative, target_audio, target_video;
  module_.getStats(&relative, &target_audio, &target_video);
  EXPECT_EQ(300, relative);
  EXPECT_GT(voe_.min_playout, 0);
  EXPECT_EQ(target_audio, voe_.min_playout);
  EXPECT_EQ(target_video, vcm_.min_playout);
  EXPECT_EQ(kSsrc, vcm_.min_playout_ssrc);
}

// The sync callback runs without the module's lock: a thread that holds what the callback waits
// for may switch the module off meanwhile (a partner leaving while the controller is busy).
TEST_F(SyncModuleTest, TheCallbackRunsWithoutTheModulesLock) {
  class Blocking : public ViESyncCGCallback {
   public:
    explicit Blocking(ViESyncModuleCG& module) : module_(module) {}
    void OnSyncStream(uint32_t) override {
      // If the module called back with its lock held, SetSyncEnabled would block here until the
      // callback returned; the wait below would run out after 10 s and leave switched false, so
      // the test fails instead of hanging. OnSyncStream may run once per object, since assigning
      // over a joinable thread ends the process.
      other_ = std::thread([this] {
        module_.SetSyncEnabled(false);
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        changed_.notify_all();
      });
      std::unique_lock<std::mutex> lock(mutex_);
      switched = changed_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; });
    }
    // The thread uses the mutex and the condition variable, so it is joined before they are
    // destroyed.
    ~Blocking() {
      if (other_.joinable()) other_.join();
    }
    bool switched = false;

   private:
    ViESyncModuleCG& module_;
    std::thread other_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
  };
  Blocking blocking(module_);
  ASSERT_EQ(0, module_.ConfigureSync(3, kSsrc, &vcm_, &voe_, video_, audio_, &blocking));
  module_.SetSyncEnabled(true);
  EXPECT_EQ(-1, module_.ProcessStep()) << "switched off during the callback";
  EXPECT_TRUE(blocking.switched) << "the switch-off waited for the callback";
  EXPECT_EQ(0, voe_.min_playout) << "the switch-off reset the audio delay";
}

TEST_F(SyncModuleTest, DisablingResetsBothPlayoutDelaysAtOnce) {
  Configure();
  Feed(1, 0);
  module_.Process();
  Feed(2, 300);
  module_.Process();
  ASSERT_GT(voe_.min_playout, 0);
  module_.SetSyncEnabled(false);
  EXPECT_EQ(0, voe_.min_playout);
  EXPECT_EQ(0, vcm_.min_playout);
  int relative, a, v;
  module_.getStats(&relative, &a, &v);
  EXPECT_EQ(0, relative);
  EXPECT_EQ(0, a);
  callback_.calls = 0;
  module_.Process();
  EXPECT_EQ(0, callback_.calls) << "a disabled module does nothing";
}

TEST_F(SyncModuleTest, BaseTargetPlayout) {
  testing_support::LogCapture log(rtc::LS_INFO);
  EXPECT_FALSE(module_.SetBaseTargetPlayout(100));
  EXPECT_TRUE(log.has("No sync stream configured yet."));
  Configure();
  EXPECT_TRUE(module_.SetBaseTargetPlayout(100));
  EXPECT_TRUE(log.has("Set stream 777 base target playout: 100"));
  log.clear();
  EXPECT_FALSE(module_.SetBaseTargetPlayout(100));
  EXPECT_FALSE(log.any("base target playout"));
}

// SetBaseTargetPlayout returns false for the value it already holds, which makes it a probe for
// state that survived ConfigureSync. 100 is refused after both later calls, so neither dropped the
// base target; 200 is new and accepted.
TEST_F(SyncModuleTest, ReconfigureKeepsStateOnlyWhenNothingChanged) {
  EXPECT_EQ(-1, module_.ConfigureSync(-1, kSsrc, &vcm_, &voe_, video_, audio_, &callback_));
  EXPECT_EQ(-1, module_.ConfigureSync(3, kSsrc, &vcm_, nullptr, video_, audio_, &callback_));
  Configure();
  EXPECT_TRUE(module_.SetBaseTargetPlayout(100));
  EXPECT_EQ(0, Configure());
  EXPECT_FALSE(module_.SetBaseTargetPlayout(100)) << "same arguments keep the synchronisation";
  EXPECT_EQ(0, module_.ConfigureSync(4, kSsrc, &vcm_, &voe_, video_, audio_, &callback_));
  EXPECT_FALSE(module_.SetBaseTargetPlayout(100)) << "a new voice channel keeps the base target";
  EXPECT_TRUE(module_.SetBaseTargetPlayout(200));
}

// The feeds are the ones that produce a delay in the tests above, so the -1 left in both fakes
// comes from the failed estimate.
TEST_F(SyncModuleTest, MissingAudioEstimateLeavesDelaysAlone) {
  Configure();
  voe_.fail = true;
  Feed(1, 0);
  module_.Process();
  Feed(2, 300);
  module_.Process();
  EXPECT_EQ(-1, voe_.min_playout);
  EXPECT_EQ(-1, vcm_.min_playout);
}

}  // namespace
}  // namespace webrtc
