// A one-to-one call through the test relay whose callee gets, for 10 s, every kind of hostile
// RTCP from a partner that speaks the call's SRTCP with the call's key.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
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

// The transport-wide number (header extension 5) of an RTP packet the relay received from a client
// (type and token in front); -1 without one.
int transportNumberOf(const uint8_t* data, size_t length) {
  if (length < 5 + 12) return -1;
  const uint8_t* rtp = data + 5;
  const size_t size = length - 5;
  if ((rtp[0] & 0x10) == 0) return -1;
  size_t pos = 12 + 4 * size_t(rtp[0] & 0x0F);
  if (pos + 4 > size || rtp[pos] != 0xBE || rtp[pos + 1] != 0xDE) return -1;
  const size_t end = std::min(size, pos + 4 + 4 * size_t((rtp[pos + 2] << 8) | rtp[pos + 3]));
  for (pos += 4; pos < end;) {
    const uint8_t id = rtp[pos] >> 4, len = (rtp[pos] & 0x0F) + 1;
    if (rtp[pos] == 0) {
      ++pos;
      continue;
    }
    if (id == 15 || pos + 1 + len > end) return -1;
    if (id == 5 && len == 2) return (rtp[pos + 1] << 8) | rtp[pos + 2];
    pos += 1 + len;
  }
  return -1;
}

// A partner that speaks the call's SRTCP sends the callee, every 20 ms beside the real partner's
// feedback, transport feedback that names packets the callee has not sent yet (20000 numbers ahead,
// and eight times 65535 statuses in 44 bytes whose only received packet wraps ahead), four that
// report every packet since the call's first as missing, up to one from long ago, an empty one and
// one about a stream that is not the callee's. Meanwhile the callee's link narrows below what it
// sends (300 kbit/s, less on a machine too busy for the callee to send 500) and opens again: its
// estimate comes down to the link and stays near it (it neither ignores the link nor collapses),
// its receive path keeps up with the caller's media, and each kind of refused feedback is logged
// at most once a second.
TEST_F(PeerCallTest, TransportFeedbackForPacketsNotYetSentLeavesTheEstimateFollowingTheLink) {
  const std::string engine =
      "{\"audioDeviceLayer\":9,\"srtpMode\":1,\"srtpRTCP\":true,\"minBitrate\":100,\"startupBitrate\":800,"
      "\"maxBitrate\":1500,\"x264Preset\":\"veryfast\",\"x264Tune\":\"zerolatency\"}";
  ASSERT_TRUE(connect(true, engine, "{\"p2p\":0}"));
  ASSERT_TRUE(waitUntil(
      [&] { return caller_->peer.partnerFramesDecoded() >= 10 && callee_->peer.partnerFramesDecoded() >= 10; },
      15000));
  const rora::CallController& controller = callee_->peer.controller();
  ASSERT_NE(controller.srtpMode(), 0);
  testing_support::SrtpPartner partner(controller.srtpMode(), controller.srtpKey());
  ASSERT_TRUE(partner.ok());
  CalleeOnTheRelay callee;
  ASSERT_TRUE(waitUntil([&] { return findCallee(relay_, callee); }, 10000));
  relay_.setRecording(false);
  // The callee's newest transport-wide number the relay saw.
  auto newestSeen = std::make_shared<std::atomic<int>>(-1);
  std::atomic<int>& newest = *newestSeen;
  // The callee's media bytes into the relay.
  auto mediaBytes = std::make_shared<std::atomic<int64_t>>(0);
  const int32_t calleeToken = callee.token;
  relay_.setPacketHook([newestSeen, mediaBytes, calleeToken](const uint8_t* data, size_t length, int,
                                                             const sockaddr_storage&, const TestRelay::SendFn&) {
    // Type, the token (little-endian) and the RTP packet.
    if (length > 5 && (data[0] == 3 || data[0] == 13) &&
        int32_t(data[1] | (uint32_t(data[2]) << 8) | (uint32_t(data[3]) << 16) | (uint32_t(data[4]) << 24)) ==
            calleeToken) {
      const int n = transportNumberOf(data, length);
      if (n >= 0) *newestSeen = n;
      *mediaBytes += static_cast<int64_t>(length);
    }
    return false;
  });
  ASSERT_TRUE(waitUntil([&] { return newest.load() >= 0; }, 5000)) << "no transport-wide number in the callee's RTP";
  webrtc::cc::CongestionControllerInterface* cc = callee_->peer.congestionController();
  ASSERT_NE(cc, nullptr);
  ASSERT_TRUE(waitUntil([&] { return cc->GetEstimatedBitrate(true) >= 500000; }, 10000))
      << "the open link's estimate: " << cc->GetEstimatedBitrate(true);
  // The narrowed link must be narrower than what the callee sends, or nothing makes the estimate
  // come down: 300 kbit/s, or three fifths of its media rate over two seconds when that is less.
  const int64_t bytesBefore = mediaBytes->load();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int sendingKbps = static_cast<int>((mediaBytes->load() - bytesBefore) * 8 / 2000);
  const int linkKbps = std::max(100, std::min(300, sendingKbps * 3 / 5));
  std::printf("the callee sends %d kbit/s; the link narrows to %d kbit/s\n", sendingKbps, linkKbps);

  std::atomic<bool> abusing{true};
  std::atomic<uint32_t> rounds{0};
  std::atomic<bool> sent{true};
  std::thread abuser([&] {
    const uint32_t sender = 0x5EED0002;
    while (abusing) {
      const uint32_t r = rounds.load();
      const uint16_t n = static_cast<uint16_t>(newest.load());
      using testing_support::rtcp_abuse::transportFeedback;
      std::vector<TestRelay::Bytes> forged = {
          transportFeedback(sender, callee.videoSsrc, static_cast<uint16_t>(n + 20000), 0, 5, r, uint8_t(r)),
          transportFeedback(sender, callee.videoSsrc, n, 0, 0, r, uint8_t(r)),
          transportFeedback(sender, 0x0BADF00D, static_cast<uint16_t>(n - 20), 0, 20, r, uint8_t(r)),
      };
      for (int k = 0; k < 8; ++k) {
        forged.push_back(
            transportFeedback(sender, callee.videoSsrc, static_cast<uint16_t>(n - 100 * k), 65534, 1, r, uint8_t(r)));
        // From the call's first number to one sent long ago.
        if (k < 4 && n > 1000)
          forged.push_back(
              transportFeedback(sender, callee.videoSsrc, 0, static_cast<uint16_t>(n - 600 - k), 1, r, uint8_t(r)));
      }
      for (const auto& rtcp : forged) {
        TestRelay::Bytes protectedRtcp = partner.protect(rtcp);
        if (protectedRtcp.empty()) {
          sent = false;
          continue;
        }
        TestRelay::Bytes out = {15, static_cast<uint8_t>(callee.partnerToken >> 24),
                                static_cast<uint8_t>(callee.partnerToken >> 16),
                                static_cast<uint8_t>(callee.partnerToken >> 8),
                                static_cast<uint8_t>(callee.partnerToken)};
        out.insert(out.end(), protectedRtcp.begin(), protectedRtcp.end());
        if (!relay_.sendUdp(callee.address, out)) sent = false;
      }
      ++rounds;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // The reported target every 100 ms for `seconds`: its lowest, its highest, and its lowest from
  // `settleSeconds` on.
  struct Range {
    uint32_t low = UINT32_MAX, high = 0, settledLow = UINT32_MAX;
  };
  auto phase = [&](int seconds, int settleSeconds) {
    Range range;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds)) {
      const uint32_t t = cc->GetEstimatedBitrate(true);
      range.low = std::min(range.low, t);
      range.high = std::max(range.high, t);
      if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(settleSeconds))
        range.settledLow = std::min(range.settledLow, t);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return range;
  };
  const int64_t dropsBefore = callee_->peer.droppedReceivePackets();
  const int64_t framesBefore = callee_->peer.partnerFramesDecoded();
  Range shaped, open;
  std::map<std::string, int> tooOften;
  bool refusalsLogged = false;
  {
    testing_support::TimedLogLines lines(rtc::LS_INFO);
    const uint32_t before = cc->GetEstimatedBitrate(true);
    relay_.setRateLimit(false, linkKbps, 400);
    shaped = phase(10, 5);
    relay_.setRateLimit(false, 0, 0);
    open = phase(8, 0);
    abusing = false;
    abuser.join();
    std::printf("estimate: %u before; at %d kbit/s %u..%u, %u from 5 s on; open %u..%u; %u rounds\n", before,
                linkKbps, shaped.low, shaped.high, shaped.settledLow, open.low, open.high, rounds.load());
    for (const auto& kind : lines.kindsFasterThan())
      if (kind.first.find("ransport feedback") != std::string::npos) tooOften.insert(kind);
    refusalsLogged = lines.contains("Transport feedback names packets not yet sent") &&
                     lines.contains("Empty transport feedback packet received.") &&
                     lines.contains("not a stream of this call");
  }
  ASSERT_TRUE(sent.load());
  EXPECT_GT(rounds.load(), 400u);
  EXPECT_LT(shaped.low, static_cast<uint32_t>(linkKbps) * 4000 / 3) << "the estimate did not come down to the link";
  EXPECT_GE(std::min(shaped.settledLow, open.low), static_cast<uint32_t>(linkKbps) * 500)
      << "the estimate collapsed under the link";
  EXPECT_TRUE(refusalsLogged);
  for (const auto& kind : tooOften) ADD_FAILURE() << kind.second << " lines, more than one a second: " << kind.first;
  // The forged feedback costs the receive path little: it keeps up with the caller's media (a
  // receive path busy with it drops thousands).
  const int64_t drops = callee_->peer.droppedReceivePackets() - dropsBefore;
  const int64_t frames = callee_->peer.partnerFramesDecoded() - framesBefore;
  std::printf("the callee dropped %lld received packets and decoded %lld frames meanwhile\n",
              static_cast<long long>(drops), static_cast<long long>(frames));
  EXPECT_LE(drops, 50);
  EXPECT_GT(frames, 50);
  relay_.setPacketHook(nullptr);
}

}  // namespace
}  // namespace peer_test
