// A one-to-one call through the test relay whose callee gets, for 10 s, every kind of hostile
// RTCP from a partner that speaks the call's SRTCP with the call's key.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/rora/conference/peer/peer_call_fixture.h"
#include "tests/support/relay/srtp_partner.h"
#include "tests/support/rtp/rtcp_abuse.h"
#include "tests/support/timed_log_lines.h"

namespace peer_test {
namespace {

using testing_support::TestRelay;
using testing_support::waitUntil;

uint32_t ssrcOf(const TestRelay::Packet& p) {
  return (uint32_t{p.raw[13]} << 24) | (uint32_t{p.raw[14]} << 16) | (uint32_t{p.raw[15]} << 8) | p.raw[16];
}

// The callee's side of the relay: where its packets come from, its token, its partner's token and
// its audio and video SSRCs, read from what the relay received.
struct CalleeOnTheRelay {
  sockaddr_storage address{};
  int32_t token = 0, partnerToken = 0;
  uint32_t audioSsrc = 0, videoSsrc = 0;
  uint16_t newestAudioSeq = 0;
};

bool findCallee(const TestRelay& relay, CalleeOnTheRelay& out) {
  int calleePort = 0;
  for (const auto& p : relay.received(TestRelay::Kind::Init))
    if (p.userId == 22) calleePort = p.fromPort;
  if (calleePort == 0) return false;
  for (const auto& p : relay.received(TestRelay::Kind::Media)) {
    if (p.raw.size() < 17) continue;
    if (p.fromPort == calleePort) {
      out.address = p.from;
      out.token = p.token;
      if (p.msgType == 3) {
        out.audioSsrc = ssrcOf(p);
        out.newestAudioSeq = static_cast<uint16_t>((p.raw[7] << 8) | p.raw[8]);
      }
      if (p.msgType == 13) out.videoSsrc = ssrcOf(p);
    } else if (p.msgType == 5 || p.msgType == 15) {
      out.partnerToken = p.token;
    }
  }
  return out.token != 0 && out.partnerToken != 0 && out.audioSsrc != 0 && out.videoSsrc != 0;
}

// The call goes on both ways (sound plays, pictures are decoded), each kind of warning comes at
// most once a second, and the callee resends no audio and no more video than its budget allows.
TEST_F(PeerCallTest, AFloodOfHostileSrtcpLeavesTheCallGoing) {
  ASSERT_TRUE(connect(true, engineConfig(), "{\"p2p\":0}"));
  ASSERT_TRUE(waitUntil(
      [&] { return caller_->peer.partnerFramesDecoded() >= 10 && callee_->peer.partnerFramesDecoded() >= 10; },
      15000));
  const rora::CallController& controller = callee_->peer.controller();
  ASSERT_NE(controller.srtpMode(), 0);
  testing_support::SrtpPartner partner(controller.srtpMode(), controller.srtpKey());
  ASSERT_TRUE(partner.ok());
  CalleeOnTheRelay callee;
  ASSERT_TRUE(waitUntil([&] { return findCallee(relay_, callee); }, 10000));
  const rora::CallStats* stats = callee_->peer.callStats();
  const int64_t resentAudioBefore = stats->audioRetransmittedBytes.sum();
  const int64_t resentVideoBefore = stats->videoRetransmittedBytes.sum();

  // A stream of its own: the partner's real SRTCP index does not collide with this one's.
  const uint32_t sender = 0x5EED0001;
  uint32_t rounds = 0;
  bool sent = true;
  double seconds = 0;
  std::map<std::string, int> tooOften;
  bool reachedTheParser = false;
  {
    testing_support::TimedLogLines lines;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      for (uint8_t type : {uint8_t{5}, uint8_t{15}}) {
        const uint32_t media = type == 5 ? callee.audioSsrc : callee.videoSsrc;
        for (const auto& rtcp :
             testing_support::rtcp_abuse::oneRoundOfEverything(sender, media, callee.newestAudioSeq, rounds)) {
          // What cannot be protected (not version 2, too short) goes as it is: the unprotect refuses it.
          TestRelay::Bytes protectedRtcp = partner.protect(rtcp);
          if (protectedRtcp.empty()) protectedRtcp = rtcp;
          TestRelay::Bytes out = {type, static_cast<uint8_t>(callee.partnerToken >> 24),
                                  static_cast<uint8_t>(callee.partnerToken >> 16),
                                  static_cast<uint8_t>(callee.partnerToken >> 8),
                                  static_cast<uint8_t>(callee.partnerToken)};
          out.insert(out.end(), protectedRtcp.begin(), protectedRtcp.end());
          sent = relay_.sendUdp(callee.address, out) && sent;
        }
      }
      ++rounds;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tooOften = lines.kindsFasterThan();
    // The partner's SRTCP was taken in: the parser saw the truncated feedback header.
    reachedTheParser = lines.contains("Invalid RTCP packet: Too little data");
  }
  ASSERT_TRUE(sent);
  EXPECT_TRUE(reachedTheParser);
  EXPECT_GT(rounds, 100u);
  const int64_t framesAfter[2] = {caller_->peer.partnerFramesDecoded(), callee_->peer.partnerFramesDecoded()};
  const size_t from = speaker_.size();
  EXPECT_TRUE(waitUntil(
      [&] {
        return caller_->peer.partnerFramesDecoded() > framesAfter[0] + 10 &&
               callee_->peer.partnerFramesDecoded() > framesAfter[1] + 10;
      },
      15000));
  EXPECT_TRUE(waitUntil([&] { return speaker_.loudBlocks(from, nullptr) >= 50; }, 10000));
  for (const auto& kind : tooOften) ADD_FAILURE() << kind.second << " lines, more than one a second: " << kind.first;
  EXPECT_EQ(stats->audioRetransmittedBytes.sum() - resentAudioBefore, 0);
  // The video budget: at most the highest target (1500 kbit/s) over the flood and a second.
  EXPECT_LE(stats->videoRetransmittedBytes.sum() - resentVideoBefore, (seconds + 1) * 1500000 / 8);
}

}  // namespace
}  // namespace peer_test
