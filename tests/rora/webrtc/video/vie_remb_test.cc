/*
 * Checks when VieRemb sends a receive-bitrate estimate, with which value and through which RTP
 * module. OnReceiveBitrateChanged gives VieRemb an estimate, which it passes to one of the
 * registered modules; SentRemb then runs a module's process turn and reads the REMB back out of
 * the captured RTCP. Time comes from one simulated clock shared by these objects, so the tests
 * move it past the send interval by hand.
 */
#include "rora/webrtc/video/vie_remb.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/rtp/rtcp_feedback.h"
#include "platform/rtp/rtcp_packet.h"
#include "platform/rtp/rtp_rtcp.h"
#include "tests/platform/rtp/rtp_test_helpers.h"

namespace webrtc {
namespace {

// A real module whose RTCP is captured; the REMB it sends is read back with the RTCP parser.
struct RembModule {
  explicit RembModule(const Clock* clock, uint32_t ssrc) {
    RtpRtcp::Configuration config;
    config.clock = clock;
    config.outgoing_transport = &transport;
    config.receiver_only = true;
    module.reset(RtpRtcp::CreateRtpRtcp(config));
    module->SetSSRC(ssrc);
    module->SetRTCPStatus(kRtcpCompound);
    module->SetREMBStatus(true);
  }
  // Bitrate of the REMB in the RTCP sent at the next process turn, -1 when none.
  int64_t SentRemb(std::vector<uint32_t>* ssrcs = nullptr) {
    // Earlier packets are dropped first, so a REMB from a previous turn cannot be read again. One
    // buffer may hold several RTCP packets, so the loop steps from header to header until it meets
    // a REMB; a part that does not parse ends the walk of that buffer.
    transport.rtcp.clear();
    module->Process();
    for (const auto& packet : transport.rtcp) {
      const uint8_t* p = packet.data();
      const uint8_t* end = p + packet.size();
      while (p < end) {
        rtcp::CommonHeader header;
        if (!header.Parse(p, static_cast<size_t>(end - p))) break;
        rtcp::Remb remb;
        if (header.type() == rtcp::Remb::kPacketType && header.fmt() == rtcp::Remb::kFeedbackMessageType &&
            remb.Parse(header)) {
          if (ssrcs) *ssrcs = remb.ssrcs();
          return static_cast<int64_t>(remb.bitrate_bps());
        }
        p = header.NextPacket();
      }
    }
    return -1;
  }
  // Declared before the module, which is given its address, so that it is destroyed after the
  // module.
  rtp_test::RecordingTransport transport;
  std::unique_ptr<RtpRtcp> module;
};

class VieRembTest : public ::testing::Test {
 protected:
  VieRembTest() : clock_(5000000), remb_(&clock_), a_(&clock_, 11), b_(&clock_, 22) {}
  SimulatedClock clock_;
  VieRemb remb_;
  RembModule a_;
  RembModule b_;
};

TEST_F(VieRembTest, EstimateAboveTheLimitIsReportedAsTheLimit) {
  remb_.AddReceiveChannel(a_.module.get());
  // The limit is in kbit/s and the estimate in bit/s: 500 * 1000 = 500000 is below 800000.
  remb_.SetMaxBitrate(500);
  clock_.AdvanceTimeMilliseconds(200);
  remb_.OnReceiveBitrateChanged({1234}, 800000);
  std::vector<uint32_t> ssrcs;
  EXPECT_EQ(500000, a_.SentRemb(&ssrcs));
  EXPECT_EQ(std::vector<uint32_t>{1234}, ssrcs);
}

TEST_F(VieRembTest, LargeDropGoesOutAtOnceSmallDropWaits) {
  remb_.AddReceiveChannel(a_.module.get());
  clock_.AdvanceTimeMilliseconds(200);
  remb_.OnReceiveBitrateChanged({1}, 1000000);
  EXPECT_EQ(1000000, a_.SentRemb());
  clock_.AdvanceTimeMilliseconds(50);
  remb_.OnReceiveBitrateChanged({1}, 980000);  // 2 % lower: waits
  EXPECT_EQ(-1, a_.SentRemb());
  clock_.AdvanceTimeMilliseconds(50);
  // The drop is measured from the previous estimate: 1000000 - 980000 + 960000 is within 3 %.
  remb_.OnReceiveBitrateChanged({1}, 960000);
  // Only 100 ms have passed since the last send, so the interval does not push it out either.
  EXPECT_EQ(-1, a_.SentRemb());
  remb_.OnReceiveBitrateChanged({1}, 920000);  // 1000000 - 960000 + 920000 < 970000: at once
  EXPECT_EQ(920000, a_.SentRemb());
  clock_.AdvanceTimeMilliseconds(10);
  remb_.OnReceiveBitrateChanged({1}, 1200000);  // a rise waits for the interval
  EXPECT_EQ(-1, a_.SentRemb());
  clock_.AdvanceTimeMilliseconds(200);
  remb_.OnReceiveBitrateChanged({1}, 1200000);
  EXPECT_EQ(1200000, a_.SentRemb());
}

TEST_F(VieRembTest, SenderIsTheFirstRembSenderElseTheFirstReceiveModule) {
  remb_.AddReceiveChannel(a_.module.get());
  remb_.AddReceiveChannel(a_.module.get());  // once only
  remb_.AddRembSender(b_.module.get());
  clock_.AdvanceTimeMilliseconds(200);
  remb_.OnReceiveBitrateChanged({1}, 300000);
  EXPECT_EQ(300000, b_.SentRemb());
  EXPECT_EQ(-1, a_.SentRemb());
  remb_.RemoveRembSender(b_.module.get());
  clock_.AdvanceTimeMilliseconds(200);
  // An unchanged estimate goes out again once the interval has passed, now through the receive
  // module since no REMB sender is left.
  remb_.OnReceiveBitrateChanged({1}, 300000);
  EXPECT_EQ(300000, a_.SentRemb());
}

TEST_F(VieRembTest, NothingIsSentWithoutReceiveModulesOrSsrcs) {
  // A REMB sender alone is not enough: a receive module must be registered too, and the SSRC list
  // must not be empty.
  remb_.AddRembSender(b_.module.get());
  clock_.AdvanceTimeMilliseconds(200);
  remb_.OnReceiveBitrateChanged({1}, 300000);
  EXPECT_EQ(-1, b_.SentRemb());
  remb_.AddReceiveChannel(a_.module.get());
  clock_.AdvanceTimeMilliseconds(200);
  remb_.OnReceiveBitrateChanged({}, 300000);
  EXPECT_EQ(-1, b_.SentRemb());
}

}  // namespace
}  // namespace webrtc
