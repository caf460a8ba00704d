#include "tests/rora/conference/peer/peer_call_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "rora/common/rtc_log.h"

namespace peer_test {
namespace {

using testing_support::TestRelay;
using testing_support::waitUntil;

class PeerCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    y4m_ = std::string(testing::TempDir()) + "/peer_call_pattern.y4m";
    writeY4m(y4m_);
    auto& env = webrtc::FileAudioEnvironment::instance();
    env.reset();
    env.setGenerator([](int, int16_t* samples, size_t spc, int rate, size_t channels) {
      static thread_local double phase = 0;
      for (size_t i = 0; i < spc; ++i) {
        const int16_t v = static_cast<int16_t>(8000 * std::sin(phase));
        phase += 2 * M_PI * kToneHz / rate;
        for (size_t c = 0; c < channels; ++c) samples[i * channels + c] = v;
      }
    });
    env.setSink([this](const int16_t* s, size_t spc, int rate, size_t ch) { speaker_.take(s, spc, rate, ch); });
    threadsBefore_ = liveThreads();
    if (std::getenv("PEER_TEST_LOG")) {
      rora::setEngineLogOutput(rora::EngineLogOutput::Stdout);
      rora::setLogLevelValue(2);
    }
  }
  void TearDown() override {
    caller_.reset();
    callee_.reset();
    webrtc::FileAudioEnvironment::instance().reset();
  }

  // Places the call the way the call sessions drive it and waits until both sides are
  // confirmed.
  bool connect(bool video, const std::string& engine = engineConfig(), const std::string& call = "") {
    caller_ = std::make_unique<Side>(y4m_);
    callee_ = std::make_unique<Side>(y4m_);
    callerInfo_ = callInfo(true, video, engine, call);
    calleeInfo_ = callInfo(false, video, engine, call);
    if (!caller_->peer.makeCall(&callerInfo_, &caller_->app, "[" + relay_.serverJson() + "]")) return false;
    if (!caller_->app.waitFor("init")) return false;
    std::string server;
    {
      std::lock_guard<std::mutex> lock(caller_->app.mutex);
      server = caller_->app.server;
    }
    rora::PartnerCodecInfo offer{caller_->peer.getAudioCodecInfo(), caller_->peer.getExtendData()};
    if (!callee_->peer.incomingCall(&calleeInfo_, &callee_->app, &offer, server, server, "")) return false;
    if (!callee_->app.waitFor("incoming")) return false;
    callee_->peer.setCallState(rora::CallController::RINGRING);
    caller_->peer.updateCallerRingring("{}");
    callee_->peer.setCallState(rora::CallController::CONNECTING);
    rora::PartnerCodecInfo answer{callee_->peer.getAudioCodecInfo(), callee_->peer.getExtendData()};
    if (!caller_->peer.updateCallerInfo(&answer)) return false;
    caller_->peer.setCallState(rora::CallController::CONFIRMED);
    callee_->peer.setCallState(rora::CallController::CONFIRMED);
    return caller_->app.waitFor("state5") && callee_->app.waitFor("state5");
  }

  std::string y4m_;
  TestRelay relay_;
  Speaker speaker_;
  int threadsBefore_ = 0;
  rora::PeerCallInfo callerInfo_, calleeInfo_;
  std::unique_ptr<Side> caller_, callee_;
};

TEST_F(PeerCallTest, AudioCallConnectsAndTheToneArrives) {
  ASSERT_TRUE(connect(false));
  EXPECT_TRUE(caller_->peer.srtpActive());
  EXPECT_TRUE(callee_->peer.srtpActive());
  const size_t from = speaker_.size();
  ASSERT_TRUE(waitUntil([&] { return speaker_.loudBlocks(from, nullptr) >= 100; }, 10000))
      << "blocks " << speaker_.size() << " media " << relay_.count(TestRelay::Kind::Media) << " sentA "
      << caller_->peer.callStats()->audioPacketsSent.sum() << " recvB "
      << callee_->peer.callStats()->audioPacketsReceived.sum() << " refused " << callee_->peer.refusedSourcePackets() << " eventsA " << ::testing::PrintToString(caller_->app.events)
      << " eventsB " << ::testing::PrintToString(callee_->app.events);
  double hz = 0;
  speaker_.loudBlocks(from, &hz);
  EXPECT_NEAR(hz, kToneHz, 100);
  // What arrived went through the relay, protected.
  EXPECT_GT(relay_.count(TestRelay::Kind::Media), 50);
}

TEST_F(PeerCallTest, VideoCallCarriesThePatternBothWays) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.partnerFramesDecoded() >= 30 && callee_->peer.partnerFramesDecoded() >= 30; }, 15000))
      << caller_->peer.partnerFramesDecoded() << " " << callee_->peer.partnerFramesDecoded();
  for (Side* side : {caller_.get(), callee_.get()}) {
    webrtc::VideoFrame frame = side->peer.lastPartnerFrame();
    ASSERT_EQ(frame.width(), kWidth);
    ASSERT_EQ(frame.height(), kHeight);
    double best = 0;
    for (int i = 0; i < kFrames; ++i)
      best = std::max(best, webrtc::test::FramePsnr(webrtc::test::MakePatternFrame(kWidth, kHeight, i), frame));
    EXPECT_GE(best, 30.0);
    EXPECT_GT(side->app.frames.load(), 0);
  }
}

}  // namespace
}  // namespace peer_test
