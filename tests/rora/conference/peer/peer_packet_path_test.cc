// The send and receive path of a peer in a call: simulated loss from the developer settings, the
// received audio's source ids and playout, direct-path RTCP, the TCP relay connections, and what
// the media sessions are answered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rora/network/yrtp_packet.h"
#include "rora/video_render/step_marker.h"
#include "tests/rora/conference/peer/peer_call_fixture.h"
#include "tests/support/log_capture.h"

namespace peer_test {
namespace {

using testing_support::TestRelay;
using testing_support::waitUntil;

class PeerPacketPathTest : public PeerCallTest {};

// The source id the header carries after the SSRC is the one listed and synchronised; without
// one the SSRC is.
TEST_F(PeerPacketPathTest, ReceivedAudioIsListedUnderTheSourceItsHeaderNames) {
  ASSERT_TRUE(connect(false));
  rora::AudioRtpRtcp* session = callee_->peer.audioSession();
  ASSERT_TRUE(session != nullptr);
  ASSERT_TRUE(waitUntil([&] { return session->remoteSsrc() != 0; }, 5000));
  webrtc::WebRtcRTPHeader header{};
  webrtc::ClearRtpHeader(&header.header);
  header.header.ssrc = session->remoteSsrc();
  header.header.payloadType = rora::AudioRtpRtcp::kFillerPayloadType;  // listed, not played
  header.header.originalSsrc = 0x51525354;
  const uint8_t payload[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_FALSE(session->hasCsrc(0x51525354));
  callee_->peer.onReceivedAudioPayload(payload, sizeof(payload), header);
  EXPECT_TRUE(session->hasCsrc(0x51525354));
  EXPECT_TRUE(session->hasCsrc(header.header.ssrc));
}

// Received audio goes to the partner's channel only while the speaker plays.
TEST_F(PeerPacketPathTest, NothingIsQueuedForASpeakerThatDoesNotPlay) {
  ASSERT_TRUE(connect(false));
  rora::AudioRtpRtcp* session = callee_->peer.audioSession();
  ASSERT_TRUE(session != nullptr);
  ASSERT_TRUE(waitUntil([&] { return session->remoteSsrc() != 0; }, 5000));
  rora::AudioDevice& device = *callee_->audio;
  const int channel = device.getChannelIdForPeer(static_cast<int>(session->remoteSsrc()));
  ASSERT_GE(channel, 0);
  auto inserted = [&] {
    uint32_t n = 0;
    device.withVoiceChannel(channel, [&](webrtc::voe::Channel& ch) { n = ch.GetNetworkStatistics().packets_received; });
    return n;
  };
  ASSERT_TRUE(waitUntil([&] { return inserted() > 10; }, 5000));
  ASSERT_TRUE(device.isPlayoutRunning());
  device.stopPlayout();
  EXPECT_FALSE(device.isPlayoutRunning());
  const rora::StatCounter& received = callee_->peer.callStats()->audioPacketsReceived;
  // A packet already past the check may still land.
  int32_t mark = received.sum();
  ASSERT_TRUE(waitUntil([&] { return received.sum() > mark + 2; }, 5000));
  const uint32_t stopped = inserted();
  mark = received.sum();
  ASSERT_TRUE(waitUntil([&] { return received.sum() > mark + 25; }, 10000));
  EXPECT_EQ(inserted(), stopped);
  ASSERT_TRUE(device.startPlayout());
  EXPECT_TRUE(device.isPlayoutRunning());
  EXPECT_TRUE(waitUntil([&] { return inserted() > stopped + 10; }, 10000));
}

// A switch of the partner's audio between 16 kHz mono and 48 kHz stereo is counted once.
TEST_F(PeerPacketPathTest, AChangeOfTheReceivedAudioFormatIsCounted) {
  ASSERT_TRUE(connect(false));
  const rora::CallStats& stats = *callee_->peer.callStats();
  ASSERT_TRUE(waitUntil([&] { return stats.audioPacketsReceived.sum() > 10; }, 5000));
  EXPECT_EQ(stats.receivedAudioFormatChanges.sum(), 0);
  const webrtc::CodecInst now = caller_->audio->getSendCodec();
  const bool wide = now.plfreq == 48000;
  caller_->peer.changeAudioCodec("opus", wide ? 16000 : 48000, wide ? 1 : 2);
  ASSERT_TRUE(waitUntil([&] { return caller_->audio->getSendCodec().plfreq != now.plfreq; }, 5000));
  EXPECT_TRUE(waitUntil([&] { return stats.receivedAudioFormatChanges.sum() == 1; }, 5000))
      << stats.receivedAudioFormatChanges.sum();
  const int32_t packets = stats.audioPacketsReceived.sum();
  ASSERT_TRUE(waitUntil([&] { return stats.audioPacketsReceived.sum() > packets + 25; }, 5000));
  EXPECT_EQ(stats.receivedAudioFormatChanges.sum(), 1) << "the same format again is no change";
}

// Received RTCP is counted in bytes per medium beside its packets.
TEST_F(PeerPacketPathTest, ReceivedRtcpBytesAreCountedPerMedium) {
  ASSERT_TRUE(connect(true));
  const rora::CallStats& stats = *callee_->peer.callStats();
  ASSERT_TRUE(waitUntil([&] { return stats.audioRtcpPackets.sum() > 0 && stats.videoRtcpPackets.sum() > 0; }, 15000));
  // The largest RTCP packet so far: at least a receiver report's header, at most one payload.
  for (const rora::RateCounter* bytes : {&stats.audioRtcpInputRate, &stats.videoRtcpInputRate}) {
    EXPECT_GE(bytes->maxAmount(), 8);
    EXPECT_LE(bytes->maxAmount(), rora::YRTPPacket::kMaxPayloadSize);
  }
}

// Receive errors of the sockets reach the kit's log (the engine log is off here), one line a
// second with the count of those left out.
TEST(PeerNetworkErrorTest, ReceiveErrorsAreLoggedOnceASecond) {
  rora::Peer peer;
  testing_support::LogCapture log(rtc::LS_INFO, 0);
  for (int i = 0; i < 20; ++i) peer.onNetworkError(111);
  EXPECT_EQ(log.count("Network error: error=111"), 1) << log.all();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  peer.onNetworkError(90);
  EXPECT_TRUE(log.has("Network error: error=90 (19 more since the last line)")) << log.all();
}

// The video session is answered the target it replaces; the audio session's congestion query
// follows the call configuration, which congestion-controlled audio switches off.
TEST_F(PeerPacketPathTest, TheVideoSessionIsAnsweredThePreviousTarget) {
  ASSERT_TRUE(connect(false));
  const uint32_t held = caller_->peer.callStats()->targetVideoBitrate.load();
  EXPECT_EQ(caller_->peer.onVideoTargetBitrate(123000), held);
  EXPECT_EQ(caller_->peer.onVideoTargetBitrate(456000), 123000u);
  EXPECT_EQ(caller_->peer.callStats()->targetVideoBitrate.load(), 456000u);
}

// The controller's disconnect and the stop pass their steps through the process-wide marker,
// which the end's overrun report reads.
TEST_F(PeerPacketPathTest, TheStopLeavesItsLastStepInTheMarker) {
  ASSERT_TRUE(connect(false));
  EXPECT_EQ(caller_->peer.getStepMarker(), rora::stepMarker());
  std::atomic<int> atDisconnect{-1};
  caller_->app.stateHook = [&](int state) {
    if (state == rora::CallController::DISCONNECT) atDisconnect = caller_->peer.getStepMarker();
  };
  caller_->peer.endCall(false);
  EXPECT_EQ(atDisconnect.load(), 6);  // the statistics file closed, the application not yet told
  EXPECT_EQ(caller_->peer.getStepMarker(), 19);
  callee_->peer.endCall(false);
}

// ---- direct path

class PeerDirectRtcpTest : public PeerCallTest {
 protected:
  // Hands a datagram to the callee as if it came from ip:port.
  void deliver(const std::vector<uint8_t>& bytes, const std::string& ip, int port) {
    ASSERT_FALSE(bytes.empty());
    sockaddr_storage from{};
    auto* a = reinterpret_cast<sockaddr_in*>(&from);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(inet_pton(AF_INET, ip.c_str(), &a->sin_addr), 1) << ip;
    rora::PacketTime time;
    callee_->peer.onPacket(time, bytes.data(), static_cast<int>(bytes.size()), 0, from, sizeof(sockaddr_in));
  }
};

// An empty receiver report in the clear, as the bytes leave the RTCP sender.
const uint8_t kClearReceiverReport[8] = {0x80, 201, 0x00, 0x01, 0x0A, 0x0B, 0x0C, 0x0D};

// With SRTCP on, the partner's direct RTCP arrives in the clear and is taken; relayed RTCP in
// the clear is still refused.
TEST_F(PeerDirectRtcpTest, DirectRtcpIsTakenInTheClearAndRelayedRtcpIsNot) {
  ASSERT_TRUE(connect(false));
  ASSERT_TRUE(callee_->peer.controller().isSrtcp());
  ASSERT_TRUE(callee_->peer.controller().isSP2P());
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().isP2pActive() && callee_->peer.controller().isP2pActive(); },
                        15000));
  const rora::CallStats& stats = *callee_->peer.callStats();
  const std::string partnerIp = callee_->peer.controller().getP2pAddress();
  const int partnerPort = callee_->peer.controller().getP2pPort();
  const rora::YRTPServerInfo relay = callee_->peer.controller().currentServer();
  const struct {
    bool direct;
    bool taken;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direct ? "direct" : "relayed");
    const int32_t before = stats.audioRtcpPackets.sum();
    // The partner's own RTCP arrives about once a second: 60 at once stand out from it.
    std::vector<uint8_t> bytes;
    if (c.direct) {
      auto p = rora::YRTPPacket::create();
      p->setAudioMedia(true, 33, 0, true, true);
      ASSERT_EQ(p->msgType, rora::kYRTPDirect);
      ASSERT_EQ(p->cmd, rora::kDirectAudioRtcp);
      ASSERT_TRUE(p->setPayload(kClearReceiverReport, sizeof(kClearReceiverReport)));
      bytes.resize(1500);
      bytes.resize(static_cast<size_t>(std::max(0, p->serializeTo(bytes.data(), 1500))));
      // The direct framing: type, flag, role, session id, command, then the RTCP bytes.
      ASSERT_EQ(bytes.size(), 9u + sizeof(kClearReceiverReport));
      EXPECT_EQ(0, memcmp(bytes.data() + 9, kClearReceiverReport, sizeof(kClearReceiverReport)));
    } else {
      // Relayed RTCP as the relay delivers it: the type byte, then the RTCP bytes.
      bytes.push_back(rora::kYRTPAudioRtcp);
      bytes.insert(bytes.end(), kClearReceiverReport, kClearReceiverReport + sizeof(kClearReceiverReport));
    }
    for (int i = 0; i < 60; ++i) {
      if (c.direct) deliver(bytes, partnerIp, partnerPort);
      else deliver(bytes, relay.rtpIp, relay.rtpPort);
    }
    if (c.taken) {
      EXPECT_TRUE(waitUntil([&] { return stats.audioRtcpPackets.sum() >= before + 60; }, 5000))
          << stats.audioRtcpPackets.sum() - before;
    } else {
      waitUntil([] { return false; }, 500);
      EXPECT_LT(stats.audioRtcpPackets.sum(), before + 30) << stats.audioRtcpPackets.sum() - before;
    }
  }
  // What this side sends on the direct path leaves in the clear too: a NACK the caller sends
  // there makes the callee send its packets again, which it could not read if protected.
  rora::AudioRtpRtcp* callerSession = caller_->peer.audioSession();
  ASSERT_TRUE(callerSession != nullptr);
  ASSERT_TRUE(callee_->peer.audioSession()->rtpRtcpModule() != nullptr);
  // 17 of the callee's last packets, all still in its send history.
  const uint16_t first = static_cast<uint16_t>(callee_->peer.audioSession()->rtpRtcpModule()->SequenceNumber() - 20);
  const uint32_t sender = callerSession->localSsrc();
  const uint32_t media = callee_->peer.audioSession()->localSsrc();
  // A receiver report, then the NACK.
  const uint8_t nack[24] = {0x80, 201, 0, 1,
                            static_cast<uint8_t>(sender >> 24), static_cast<uint8_t>(sender >> 16),
                            static_cast<uint8_t>(sender >> 8), static_cast<uint8_t>(sender),
                            0x81, 205, 0, 3,
                            static_cast<uint8_t>(sender >> 24), static_cast<uint8_t>(sender >> 16),
                            static_cast<uint8_t>(sender >> 8), static_cast<uint8_t>(sender),
                            static_cast<uint8_t>(media >> 24), static_cast<uint8_t>(media >> 16),
                            static_cast<uint8_t>(media >> 8), static_cast<uint8_t>(media),
                            static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first), 0xFF, 0xFF};
  const int32_t resent = stats.audioRetransmittedPackets.sum();
  caller_->peer.onSendRtcp(nack, sizeof(nack));
  EXPECT_TRUE(waitUntil([&] { return stats.audioRetransmittedPackets.sum() > resent; }, 5000))
      << first << " " << sender << " " << media;
}

// ---- TCP relay

class PeerTcpLinkTest : public PeerCallTest {};

// Two TCP relays on one host: the connection that was established is the one started, though
// the other relay's address sorts after it.
TEST_F(PeerTcpLinkTest, OfTwoTcpRelaysOnOneHostTheConnectedOneIsStarted) {
  TestRelay tcp;
  relay_.dropNext(TestRelay::Kind::Init, -1);
  tcp.dropNext(TestRelay::Kind::Init, 0);
  // Port 9 refuses connections; "127.0.0.1:9" sorts after the relay's address.
  ASSERT_LT(tcp.tcpAddress(), std::string("127.0.0.1:9"));
  const std::string engine = engineConfig(",\"tcpServers\":\"[{\\\"rtp\\\":\\\"127.0.0.1:9\\\"},{\\\"rtp\\\":\\\"" +
                                          tcp.tcpAddress() + "\\\"}]\"");
  ASSERT_TRUE(connect(false, engine));
  EXPECT_TRUE(caller_->peer.controller().isTcpTransport());
  EXPECT_TRUE(callee_->peer.controller().isTcpTransport());
  const size_t from = speaker_.size();
  EXPECT_TRUE(waitUntil([&] { return speaker_.loudBlocks(from, nullptr) >= 50; }, 10000));
}

// A sending error makes the caller re-create its sockets: the direct path that ran over the old
// ones stops on both sides (the partner is told), and the media go back to the relay.
TEST_F(PeerDirectRtcpTest, ASocketResetStopsTheDirectPathOnBothSides) {
  ASSERT_TRUE(connect(false));
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().isP2pActive() && callee_->peer.controller().isP2pActive(); },
                        15000));
  EXPECT_TRUE(caller_->peer.OnReportSendingPacketHasError());
  EXPECT_FALSE(caller_->peer.controller().isP2pActive());
  EXPECT_TRUE(waitUntil([&] { return !callee_->peer.controller().isP2pActive(); }, 5000))
      << "the callee's direct-path state " << callee_->peer.controller().p2pState();
  EXPECT_EQ(caller_->peer.controller().getP2pPort(), 0);
}

}  // namespace
}  // namespace peer_test
