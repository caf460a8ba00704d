// SRTP of a one-to-one call as the two sides negotiated it: protected from the controller's
// keying on when both agreed, in the clear (and said so) when the partner did not.
#include <gtest/gtest.h>

#include <string>

#include "tests/rora/conference/peer/peer_call_fixture.h"
#include "tests/support/log_capture.h"

namespace peer_test {
namespace {

using testing_support::TestRelay;
using testing_support::waitUntil;

std::string engineWithSrtpMode(int mode) {
  return "{\"audioDeviceLayer\":9,\"srtpMode\":" + std::to_string(mode) +
         ",\"srtpRTCP\":true,\"minBitrate\":300,\"startupBitrate\":800,\"maxBitrate\":1500,"
         "\"x264Preset\":\"veryfast\",\"x264Tune\":\"zerolatency\"}";
}

int linesWith(const testing_support::LogCapture& log, const std::string& part) {
  int n = 0;
  for (const std::string& m : log.messages())
    if (m.find(part) != std::string::npos) ++n;
  return n;
}

struct MismatchCase {
  const char* what;
  int calleeMode;           // the callee's configured SRTP mode (the caller's is 1)
  const char* offered;      // the capabilities the callee is told the caller has (empty: the caller's own)
  bool video;               // a video call, else audio only
  bool callerNotAgreed, calleeNotAgreed;
};

class PeerSrtpMismatchTest : public PeerCallTest, public ::testing::WithParamInterface<MismatchCase> {};

// The partner did not agree SRTP: the call runs unprotected with media both ways, each side that
// had SRTP configured writes one line and flags the call's statistics, and nothing is dropped
// for want of keys.
TEST_P(PeerSrtpMismatchTest, CallGoesOnInTheClearWithMediaBothWays) {
  const MismatchCase& c = GetParam();
  testing_support::LogCapture log;
  calleeEngine_ = engineWithSrtpMode(c.calleeMode);
  offeredExtendData_ = c.offered;
  ASSERT_TRUE(connect(c.video, engineWithSrtpMode(1)));
  for (Side* side : {caller_.get(), callee_.get()}) {
    EXPECT_EQ(side->peer.controller().srtpMode(), 0);
    EXPECT_FALSE(side->peer.srtpActive());
  }
  ASSERT_TRUE(waitUntil(
      [&] {
        return caller_->peer.callStats()->audioPacketsReceived.sum() > 50 &&
               callee_->peer.callStats()->audioPacketsReceived.sum() > 50;
      },
      10000))
      << caller_->peer.callStats()->audioPacketsReceived.sum() << " "
      << callee_->peer.callStats()->audioPacketsReceived.sum() << " drops " << caller_->peer.unkeyedSendDrops()
      << " " << callee_->peer.unkeyedSendDrops();
  const size_t from = speaker_.size();
  double hz = 0;
  EXPECT_TRUE(waitUntil([&] { return speaker_.loudBlocks(from, &hz) >= 100; }, 10000));
  EXPECT_NEAR(hz, kToneHz, 100);
  if (c.video) {
    EXPECT_TRUE(waitUntil(
        [&] { return caller_->peer.partnerFramesDecoded() >= 10 && callee_->peer.partnerFramesDecoded() >= 10; },
        15000))
        << caller_->peer.partnerFramesDecoded() << " " << callee_->peer.partnerFramesDecoded();
  }
  EXPECT_EQ(caller_->peer.unkeyedSendDrops(), 0u);
  EXPECT_EQ(callee_->peer.unkeyedSendDrops(), 0u);
  EXPECT_FALSE(log.any("Invalid RTP packet")) << [&] {
    const auto m = log.messages();
    std::string out;
    for (size_t i = 0; i < m.size(); ++i)
      if (m[i].find("Invalid RTP packet") != std::string::npos) {
        for (size_t j = i > 12 ? i - 12 : 0; j <= i; ++j) out += m[j] + "\n";
        break;
      }
    return out;
  }();
  EXPECT_EQ(caller_->peer.controller().srtpNotAgreed(), c.callerNotAgreed);
  EXPECT_EQ(callee_->peer.controller().srtpNotAgreed(), c.calleeNotAgreed);
  EXPECT_EQ(parseJson(caller_->peer.getCallStatus())["srtpNotAgreed"].asBool(), c.callerNotAgreed);
  EXPECT_EQ(parseJson(callee_->peer.getCallStatus())["srtpNotAgreed"].asBool(), c.calleeNotAgreed);
  EXPECT_EQ(linesWith(log, "without SRTP"), (c.callerNotAgreed ? 1 : 0) + (c.calleeNotAgreed ? 1 : 0))
      << log.all();
}

INSTANTIATE_TEST_SUITE_P(
    Partner, PeerSrtpMismatchTest,
    ::testing::Values(MismatchCase{"another mode", 2, "", true, true, true},
                      MismatchCase{"no SRTP", 0, "", true, true, false},
                      MismatchCase{"no SRTP, audio call", 0, "", false, true, false}),
    [](const ::testing::TestParamInfo<MismatchCase>& i) {
      std::string n;
      for (const char* p = i.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
      return n;
    });

// With SRTP agreed the keys of the call configuration carry the caller's ringing audio: the callee
// takes it before the call is answered and no packet is held back for want of keys.
TEST_F(PeerCallTest, RingingAudioOfAnSrtpCallReachesThePartner) {
  ASSERT_TRUE(dialToIncoming(false));
  EXPECT_TRUE(caller_->peer.srtpActive());
  EXPECT_TRUE(callee_->peer.srtpActive());
  callee_->peer.setCallState(rora::CallController::RINGRING);
  caller_->peer.setCallState(rora::CallController::RINGRING);
  ASSERT_EQ(caller_->peer.controller().getCallState(), rora::CallController::RINGRING);
  ASSERT_NE(caller_->peer.controller().srtpMode(), 0);
  EXPECT_TRUE(waitUntil([&] { return callee_->peer.callStats()->audioPacketsReceived.sum() > 25; }, 10000))
      << "received " << callee_->peer.callStats()->audioPacketsReceived.sum() << " relayed "
      << relay_.relayedCount(3, true) << " held back " << caller_->peer.unkeyedSendDrops();
  EXPECT_EQ(caller_->peer.unkeyedSendDrops(), 0u);
  EXPECT_EQ(callee_->peer.unkeyedSendDrops(), 0u);
  // The same transports carry the answered call.
  callee_->peer.setCallState(rora::CallController::CONNECTING);
  rora::PartnerCodecInfo answer{callee_->peer.getAudioCodecInfo(), callee_->peer.getExtendData()};
  ASSERT_TRUE(caller_->peer.updateCallerInfo(&answer));
  caller_->peer.setCallState(rora::CallController::CONFIRMED);
  callee_->peer.setCallState(rora::CallController::CONFIRMED);
  ASSERT_TRUE(caller_->app.waitFor("state5") && callee_->app.waitFor("state5"));
  EXPECT_TRUE(caller_->peer.srtpActive());
  const int64_t before = caller_->peer.callStats()->audioPacketsReceived.sum();
  EXPECT_TRUE(waitUntil([&] { return caller_->peer.callStats()->audioPacketsReceived.sum() > before + 25; }, 10000));
  const size_t from = speaker_.size();
  EXPECT_TRUE(waitUntil([&] { return speaker_.loudBlocks(from, nullptr) >= 50; }, 10000));
  EXPECT_EQ(caller_->peer.unkeyedSendDrops(), 0u);
  EXPECT_EQ(callee_->peer.unkeyedSendDrops(), 0u);
}

}  // namespace
}  // namespace peer_test
