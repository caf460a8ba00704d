// The end-of-call summary of a real call: its packet totals are the packets that crossed the
// relay.
#include <json/json.h>

#include "tests/rora/conference/peer/peer_call_fixture.h"

namespace peer_test {
namespace {

using testing_support::TestRelay;
using testing_support::waitUntil;

class PeerSummaryTest : public PeerCallTest {
 protected:
  // The relay's counts of one media type before and after the summary is taken bound what the
  // summary may report: sent packets were counted by the sender before the relay saw them,
  // received ones after the relay forwarded them.
  struct Bounds {
    int before = 0, after = 0;
  };
  Json::Value summaryWithin(Side& side, bool caller, std::map<std::string, Bounds>& bounds) {
    auto count = [&](uint8_t type, bool fromCaller) { return relay_.relayedCount(type, fromCaller); };
    const int txAudio = count(3, caller), rxAudio = count(3, !caller);
    const int txVideo = count(13, caller), rxVideo = count(13, !caller);
    Json::Value s = parseJson(side.peer.getCallSummary(0, 0, "{}"));
    bounds["TxTotalPkt"] = {txAudio, count(3, caller)};
    bounds["RxTotalPkt"] = {rxAudio, count(3, !caller)};
    bounds["VidTxTotalPkt"] = {txVideo, count(13, caller)};
    bounds["VidRxTotalPkt"] = {rxVideo, count(13, !caller)};
    return s;
  }
};

TEST_F(PeerSummaryTest, PacketTotalsAreThePacketsThatCrossedTheRelay) {
  // Without the direct path every media packet crosses the relay.
  ASSERT_TRUE(connect(true, engineConfig(), "{\"p2p\":0}"));
  // Past the controller's first statistics periods, where per-second rates used to be added to
  // the per-packet counters.
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().getCallTimeSec() >= 6; }, 15000));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 60; }, 15000));
  ASSERT_FALSE(caller_->peer.controller().isP2pActive());
  ASSERT_FALSE(callee_->peer.controller().isP2pActive());
  for (bool caller : {true, false}) {
    Side& side = caller ? *caller_ : *callee_;
    std::map<std::string, Bounds> bounds;
    const Json::Value s = summaryWithin(side, caller, bounds);
    ASSERT_TRUE(s.isObject()) << (caller ? "caller" : "callee");
    ASSERT_TRUE(s["Video"].isObject());
    const struct {
      const char* key;
      Json::Value value;
      int inFlight;  // packets the relay counted that the side may not have counted yet
    } rows[] = {
        {"TxTotalPkt", s["TxTotalPkt"], 0},
        {"RxTotalPkt", s["RxTotalPkt"], 100},
        {"VidTxTotalPkt", s["Video"]["VidTxTotalPkt"], 0},
        {"VidRxTotalPkt", s["Video"]["VidRxTotalPkt"], 400},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(caller ? "caller " : "callee ") + row.key);
      ASSERT_TRUE(row.value.isNumeric());
      const int64_t v = row.value.asInt64();
      const Bounds b = bounds[row.key];
      ASSERT_GT(b.before, 50);
      if (row.inFlight == 0) {
        // Sent: every packet the relay saw was counted (the sender counts right after the send,
        // so a few may be seen first); at most a few are still on the way.
        EXPECT_GE(v, b.before - 10);
        EXPECT_LE(v, b.after + 20);
      } else {
        // Received: never more than the relay forwarded.
        EXPECT_LE(v, b.after);
        EXPECT_GE(v, b.before - row.inFlight);
      }
    }
  }
}

// The summary tells whether the call's UDP I/O thread runs its wake-up pipe.
TEST_F(PeerSummaryTest, PipeStatusComesFromTheUdpThread) {
  for (bool pipe : {true, false}) {
    ASSERT_TRUE(connect(false, engineConfig(pipe ? "" : ",\"nwPipe\":false"), "{\"p2p\":0}")) << pipe;
    for (Side* side : {caller_.get(), callee_.get()}) {
      const Json::Value s = parseJson(side->peer.getCallSummary(0, 0, "{}"));
      ASSERT_TRUE(s.isObject());
      EXPECT_EQ(s["nwPipeStatus"].asInt(), pipe ? 1 : 0) << pipe;
    }
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

}  // namespace
}  // namespace peer_test
