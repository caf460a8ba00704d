/*
 * Checks the packets EarlyCallBandwidthEstimator sends through a real RTP module into a transport
 * that records them. Most tests start and stop its thread at once and then call Process by hand on
 * a simulated clock, so the packet counts are exact. The last test leaves the thread running and
 * restarts it repeatedly. In both cases simulated time has to advance before there is anything to
 * send.
 */
#include "rora/bw_estimate/early_call_estimator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtp/rtp_rtcp.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

struct Sent {
  int payloadType;
  bool marker;
  uint32_t timestamp;
  size_t length;
};

class CaptureTransport : public webrtc::Transport {
 public:
  bool SendRtp(const uint8_t* p, size_t length, const webrtc::PacketOptions&) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Reads the fixed RTP header: the top bit of byte 1 is the marker, its lower seven bits the
    // payload type, and bytes 4 to 7 are the timestamp in network byte order.
    sent.push_back({p[1] & 0x7f, (p[1] & 0x80) != 0,
                    (uint32_t(p[4]) << 24) | (uint32_t(p[5]) << 16) | (uint32_t(p[6]) << 8) | p[7],
                    length});
    return true;
  }
  bool SendRtcp(const uint8_t*, size_t) override { return true; }
  // Guards sent, which the estimator's thread appends to while a test reads it. Tests that drive
  // Process by hand read it without the lock, as the thread has been stopped by then.
  std::mutex mutex;
  std::vector<Sent> sent;
};

class EarlyCallEstimatorTest : public ::testing::Test {
 protected:
  EarlyCallEstimatorTest() {
    webrtc::RtpRtcp::Configuration config;
    config.clock = &clock_;
    config.outgoing_transport = &transport_;
    module_.reset(webrtc::RtpRtcp::CreateRtpRtcp(config));
    module_->SetSSRC(0x1234);
    module_->SetSendingStatus(true);
    module_->SetSendingMediaStatus(true);
  }
  // Starts and stops the thread at once, then drives the steps by hand on the simulated clock.
  void startIdle(EarlyCallBandwidthEstimator& e, int kbps) {
    e.start(false, kbps);
    e.stop();
    // Whatever the thread sent before it stopped is dropped, so the counts that follow cover the
    // manual steps only.
    transport_.sent.clear();
  }
  webrtc::SimulatedClock clock_{1000000};
  CaptureTransport transport_;
  std::unique_ptr<webrtc::RtpRtcp> module_;
};

TEST_F(EarlyCallEstimatorTest, VideoFormStepCap) {
  EarlyCallBandwidthEstimator e(nullptr, module_.get(), &clock_);
  EXPECT_EQ(e.TimeUntilNextProcess(), 24);
  startIdle(e, 464);
  // A second at 464 kbit/s is 58000 bytes, while twelve packets of 1012 bytes are 12144. The count
  // is therefore set by the cap on one step and not by the budget.
  clock_.AdvanceTimeMilliseconds(1000);
  e.Process();
  ASSERT_EQ(transport_.sent.size(), 12u);
  // The sender adds its own timestamp offset.
  const uint32_t base = transport_.sent.front().timestamp - 375;
  for (const Sent& s : transport_.sent) {
    EXPECT_EQ(s.payloadType, 101);
    EXPECT_TRUE(s.marker);
    EXPECT_EQ(s.timestamp - base, 375u);
    EXPECT_EQ(s.length, 1012u);
  }
  e.Process();  // no time elapsed: only the rest of the budget
  EXPECT_GT(transport_.sent.size(), 12u);
  // All packets of one step share a timestamp, and the next step moves it on by another 375.
  EXPECT_EQ(transport_.sent.back().timestamp - base, 750u);
  EXPECT_EQ(e.estimate(), 464);
}

TEST_F(EarlyCallEstimatorTest, AudioFormStepCapAndNetworkChange) {
  EarlyCallBandwidthEstimator e(nullptr, module_.get(), &clock_);
  e.configure(101, 2, 48000, 20);
  // The rate is 1000 ms divided by the 20 ms frame time. At 32 kbit/s one such frame holds 80
  // bytes.
  EXPECT_EQ(e.packetRate(), 50);
  EXPECT_EQ(e.payloadSize(), 80);
  startIdle(e, 32);
  clock_.AdvanceTimeMilliseconds(1000);
  e.Process();
  // A second at 32 kbit/s would be 50 payloads of 80 bytes, but this form stops at five per step.
  ASSERT_EQ(transport_.sent.size(), 5u);
  for (const Sent& s : transport_.sent) EXPECT_EQ(s.timestamp, transport_.sent.front().timestamp);
  // A reported bitrate of 0 becomes the estimate, and the next step sends nothing although a full
  // second has passed.
  e.OnNetworkChanged(0, 0, 0);
  EXPECT_EQ(e.estimate(), 0);
  transport_.sent.clear();
  clock_.AdvanceTimeMilliseconds(1000);
  e.Process();
  EXPECT_TRUE(transport_.sent.empty());
}

TEST_F(EarlyCallEstimatorTest, ZeroFrameTimeAndStopBeforeStart) {
  EarlyCallBandwidthEstimator e(nullptr, module_.get(), &clock_);
  e.stop();
  EXPECT_FALSE(e.isRunning());
  // Neither frame time gives a usable rate: 0 can't be a divisor, and 1000 / 5000 is 0 in whole
  // numbers. Both leave the packet rate at 24.
  e.configure(101, 2, 48000, 0);
  EXPECT_EQ(e.packetRate(), 24);
  e.configure(101, 2, 48000, 5000);
  EXPECT_EQ(e.packetRate(), 24);
  e.Process();  // never started: nothing to send
  EXPECT_TRUE(transport_.sent.empty());
  e.start(true, 100);
  EXPECT_TRUE(e.isRunning());
  e.stop();
  EXPECT_FALSE(e.isRunning());
}

}  // namespace
}  // namespace rora

namespace rora {
namespace {

// Starting again while the process thread runs its passes replaces the thread, and the new one
// sends; the restart never waits on a pass that waits on the estimator.
TEST_F(EarlyCallEstimatorTest, StartingAgainWhileTheThreadRunsReplacesIt) {
  EarlyCallBandwidthEstimator e(nullptr, module_.get(), &clock_);
  auto sentCount = [&] {
    std::lock_guard<std::mutex> lock(transport_.mutex);
    return transport_.sent.size();
  };
  // Runs on its own thread, so that a restart that blocks shows up as a timeout below instead of
  // stopping the test here.
  auto restarts = std::async(std::launch::async, [&] {
    for (int i = 0; i < 10; ++i) {
      e.start(false, 464);
      const size_t before = sentCount();
      clock_.AdvanceTimeMilliseconds(1000);
      // Returns the index of the round in which no packet arrived, so the result 10 means that all
      // rounds sent.
      if (!testing_support::waitUntil([&] { return sentCount() > before; }, 5000)) return i;
    }
    return 10;
  });
  ASSERT_EQ(restarts.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a restart hangs";
  EXPECT_EQ(restarts.get(), 10) << "rounds whose thread sent";
  EXPECT_TRUE(e.isRunning());
  e.stop();
  EXPECT_FALSE(e.isRunning());
}

}  // namespace
}  // namespace rora
