// The start of a one-to-one call: what the media start takes from the configuration and the
// negotiation.
#include <gtest/gtest.h>

#include <string>

#include "tests/rora/conference/peer/peer_call_fixture.h"
#include "tests/support/log_capture.h"

namespace peer_test {
namespace {

using testing_support::waitUntil;

class PeerCallStartTest : public PeerCallTest {};

// The audio bitrate of an audio call: "gccAudioStartBitrate" while audio goes through the
// congestion controller's configuration, else "audioBitrate" at the configured sample rate.
TEST_F(PeerCallStartTest, AudioCallStartsAtTheConfiguredAudioBitrate) {
  struct Case {
    const char* extra;
    int kbps;
  } cases[] = {{",\"gccAudio\":true,\"gccAudioStartBitrate\":28,\"audioBitrate\":20", 28},
               {",\"gccAudio\":false,\"gccAudioStartBitrate\":28,\"audioBitrate\":22", 22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    ASSERT_TRUE(connect(false, engineConfig(c.extra)));
    EXPECT_EQ(caller_->audio->getEncodeBitrate(), c.kbps);
    EXPECT_EQ(callee_->audio->getEncodeBitrate(), c.kbps);
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

// With H.265 allowed on both sides and a partner whose decoder state says it decodes H.265, the
// video of the call starts on H.265; the key-frame period is the configured one.
TEST_F(PeerCallStartTest, PartnerThatDecodesH265GetsH265FromTheStart) {
  testing_support::LogCapture log;
  const std::string engine = engineConfig(",\"vieHevcEncEnable\":2,\"x265Preset\":\"ultrafast\",\"keyFrameIntervalMs\":1500");
  ASSERT_TRUE(dialToIncoming(true, engine));
  callee_->peer.controller().setPartnerHevcDecodeState(1);
  callee_->peer.setCallState(rora::CallController::RINGRING);
  caller_->peer.updateCallerRingring("{}");
  callee_->peer.setCallState(rora::CallController::CONNECTING);
  rora::PartnerCodecInfo answer{callee_->peer.getAudioCodecInfo(), callee_->peer.getExtendData()};
  ASSERT_TRUE(caller_->peer.updateCallerInfo(&answer));
  caller_->peer.setCallState(rora::CallController::CONFIRMED);
  callee_->peer.setCallState(rora::CallController::CONFIRMED);
  ASSERT_TRUE(caller_->app.waitFor("state5") && callee_->app.waitFor("state5"));
  EXPECT_EQ(callee_->peer.encoderCodec(), rora::kCodecIdH265);
  EXPECT_EQ(caller_->peer.encoderCodec(), rora::kCodecIdH264);  // its partner's state is still 0
  EXPECT_TRUE(log.any("KeyFrameInterval = 1500")) << log.all();
  EXPECT_TRUE(waitUntil([&] { return caller_->peer.partnerFramesDecoded() >= 10; }, 15000))
      << caller_->peer.partnerFramesDecoded();
}

}  // namespace
}  // namespace peer_test
