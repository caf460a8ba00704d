// The group call controller's echo rating and ping levels from crafted replies, and its quality
// signalling against the test group server: own and partner video states, the requested
// qualities in packets of 200.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/common/utils.h"
#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/network/byte_io.h"
#include "rora/ycommon/clock.h"
#include "tests/support/fake_peer/fake_group_peer.h"
#include "tests/support/relay/group_server.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace groupcall {
namespace {

using testing_support::FakeGroupPeer;
using testing_support::RecordingGroupApp;
using testing_support::TestGroupServer;
using Kind = TestGroupServer::Kind;
using C = GroupCallController;

constexpr int kSignalWait = 5000;

sockaddr_storage endpoint(const std::string& ip, int port) {
  sockaddr_storage a{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &v4->sin_addr);
  return a;
}

// "ip:port" of a test server.
sockaddr_storage endpoint(const std::string& address) {
  const size_t colon = address.rfind(':');
  return endpoint(address.substr(0, colon), std::stoi(address.substr(colon + 1)));
}

// The reply to an echo request as it arrives from `from`.
YRTPPacketPtr echoReply(uint32_t seq, int64_t sentMs, const sockaddr_storage& from) {
  auto p = YRTPPacket::create();
  p->setEchoRequest(static_cast<int32_t>(seq), intToString(static_cast<int>(sentMs)));
  uint8_t b[64];
  const int n = p->serializeTo(b, sizeof(b));
  auto back = YRTPPacket::create();
  back->parse(b, static_cast<size_t>(n));
  back->sourceAddress = from;
  return back;
}

class SignallingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetClockBase();
    clock.AdvanceTimeMillis(1000);
    peer.reset(new FakeGroupPeer(&app));
  }
  void TearDown() override { peer.reset(); }
  C& c() { return peer->controller(); }
  void second() {
    clock.AdvanceTimeMillis(1000);
    c().wakeTimers();
    ASSERT_TRUE(app.waitFor("onCallStatsText", ++ticks, kSignalWait));
    ASSERT_TRUE(c().flushJobs(kSignalWait));
  }
  rtc::ScopedFakeClock clock;
  RecordingGroupApp app;
  std::unique_ptr<FakeGroupPeer> peer;
  int ticks = 0;
};

TEST_F(SignallingTest, EchoRepliesRateTheCandidatesAndTheFourteenthEndsTheWindow) {
  peer->prepare(7, true, "s", "{}",
                "[{\"rtpaddr\":\"127.0.0.2:5000\",\"rtcpaddr\":\"127.0.0.2:5000\"},"
                "{\"rtpaddr\":\"127.0.0.3:5000\",\"rtcpaddr\":\"127.0.0.3:5000\"},"
                "{\"rtpaddr\":\"127.0.0.4:5000\",\"rtcpaddr\":\"127.0.0.4:5000\"}]");
  ASSERT_TRUE(c().setCallState(C::CALLING));
  ASSERT_TRUE(c().setCallState(C::INCOMING));
  EXPECT_EQ(peer->sent().size(), 60u);  // 20 rounds over three candidates, all at once
  EXPECT_EQ(peer->sent()[1].how, "to 127.0.0.3:5000");
  EXPECT_EQ(peer->sent()[1].packet->seq, 20);
  const int64_t now = currentTimeMs();
  // Candidate 1 (sequences 20..39) answers 13 times at 100 ms, candidate 2 (40..59) 14 times at 40 ms.
  for (uint32_t i = 0; i < 13; ++i) c().handleServerMessage(echoReply(20 + i, now - 100, endpoint("127.0.0.3", 5000)));
  // A reply from another address than the one asked does not count.
  c().handleServerMessage(echoReply(33, now - 100, endpoint("127.0.0.4", 5000)));
  EXPECT_TRUE(c().initList().empty());
  for (uint32_t i = 0; i < 14; ++i) c().handleServerMessage(echoReply(45 - 5 + i, now - 40, endpoint("127.0.0.4", 5000)));
  ASSERT_EQ(c().initList().size(), 1u);
  EXPECT_EQ(c().initList()[0].rtpIp, "127.0.0.4");
  const GroupServerList rated = c().echoData();
  ASSERT_EQ(rated.size(), 3u);
  EXPECT_NEAR(rated[0].rating, 0.0003f, 1e-6);
  EXPECT_NEAR(rated[1].rating, (1 - 0.8f * 100 / 2000) * 5 * (1 - 0.5f * 7 / 20) + 0.0002f, 1e-4);
  EXPECT_NEAR(rated[2].rating, (1 - 0.8f * 40 / 2000) * 5 * (1 - 0.5f * 6 / 20) + 10 + 0.0001f, 1e-4);
  // Later replies are outside the closed window; the window's own timer finds the init list full.
  c().handleServerMessage(echoReply(54, now - 40, endpoint("127.0.0.4", 5000)));
  EXPECT_EQ(c().echoData()[2].echoReplies, 14);
  clock.AdvanceTimeMillis(2000);
  c().wakeTimers();
  ASSERT_TRUE(c().flushJobs(kSignalWait));
  EXPECT_EQ(c().initList().size(), 1u);
  EXPECT_EQ(c().candidates()[0].rtpIp, "127.0.0.4");  // sorted by rating
}

// An echo reply's text counts by its leading decimal digits only; a text without them, or one
// reading below 1, leaves the rating alone.
TEST_F(SignallingTest, EchoReplyTextReadsItsLeadingDigits) {
  peer->prepare(7, true, "s", "{}",
                "[{\"rtpaddr\":\"127.0.0.2:5000\",\"rtcpaddr\":\"127.0.0.2:5000\"},"
                "{\"rtpaddr\":\"127.0.0.3:5000\",\"rtcpaddr\":\"127.0.0.3:5000\"}]");
  ASSERT_TRUE(c().setCallState(C::CALLING));
  ASSERT_TRUE(c().setCallState(C::INCOMING));
  const std::string sent = intToString(static_cast<int>(currentTimeMs() - 30));
  struct Case {
    std::string text;
    int replies;  // of the first server afterwards
  } cases[] = {{"abc", 0}, {"0", 0}, {"-" + sent, 0}, {" " + sent, 0}, {"+" + sent, 0},
               {sent + "ms", 1}, {sent, 2}};
  uint32_t seq = 0;
  for (const Case& k : cases) {
    auto p = YRTPPacket::create();
    p->setEchoRequest(static_cast<int32_t>(seq++), k.text);
    uint8_t b[64];
    const int n = p->serializeTo(b, sizeof(b));
    auto reply = YRTPPacket::create();
    ASSERT_TRUE(reply->parse(b, static_cast<size_t>(n)));
    reply->sourceAddress = endpoint("127.0.0.2", 5000);
    c().handleServerMessage(reply);
    EXPECT_EQ(c().candidates()[0].echoReplies, k.replies) << "\"" << k.text << "\"";
  }
  EXPECT_EQ(c().candidates()[0].echoTotalRtt, 60u);
}

TEST_F(SignallingTest, PingLevelFromTheRing) {
  struct Case {
    const char* name;
    std::vector<int> rtts;  // replies to the latest ping
    int level;
  };
  const Case cases[] = {
      {"no reply", {}, 2},
      {"one reply", {100}, 4},
      {"two slow", {1000, 1000}, 3},
      {"two fast", {150, 150}, 5},
      {"two medium", {200, 200}, 4},
  };
  TestGroupServer server;
  server.dropNext(Kind::Echo, -1);  // the replies below are the only ones
  peer->prepare(7, true, "s", "{}", "[" + server.serverJson() + "]");
  ASSERT_TRUE(c().setCallState(C::CALLING));
  ASSERT_TRUE(c().setCallState(C::INCOMING));
  ASSERT_TRUE(app.waitFor("onInitYrtpWithServer", 1, kSignalWait));
  ASSERT_TRUE(peer->waitForDelivered(2, kSignalWait));
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  const sockaddr_storage from = endpoint(server.udpAddress());
  EXPECT_EQ(c().pingQualityLevel(), 1);  // before the first ping
  uint32_t seq = 20000;
  for (const auto& k : cases) {
    second();
    second();  // a ping round every two seconds
    const int64_t now = currentTimeMs();
    for (int rtt : k.rtts) c().handleServerMessage(echoReply(seq, now - rtt, from));
    seq += 2;
    // With no reply yet the previous round counts, so look only where this round answered.
    if (!k.rtts.empty()) {
      EXPECT_EQ(c().pingQualityLevel(), k.level) << k.name;
    }
  }
  // Two rounds without any reply.
  second();
  second();
  second();
  second();
  EXPECT_EQ(c().pingQualityLevel(), 2);
}

TEST_F(SignallingTest, VideoStatesAndRequestedQualitiesThroughTheServer) {
  TestGroupServer s;
  peer->prepare(7, true, "room", "{}", "[" + s.serverJson() + "]");
  ASSERT_TRUE(c().setCallState(C::CALLING));
  ASSERT_TRUE(c().setCallState(C::INCOMING));
  ASSERT_TRUE(app.waitFor("onInitYrtpWithServer", 1, kSignalWait));
  ASSERT_TRUE(peer->waitForDelivered(2, kSignalWait));  // the init answer and the room update after it
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  TestGroupServer::Member m;
  ASSERT_TRUE(s.findMember(7, m));

  EXPECT_TRUE(c().setVideoState(1));
  EXPECT_FALSE(c().setVideoState(1));
  EXPECT_FALSE(c().setVideoState(3));
  EXPECT_TRUE(c().setVideoState(2));
  ASSERT_TRUE(testing_support::waitUntil([&] {
    int n = 0;
    for (const auto& p : s.received(Kind::Relayed)) n += p.subCmd == 7 || p.subCmd == 9;
    return n == 2;
  }));
  auto codes = app.events("onCallVideoState");
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0].b, 5);
  EXPECT_EQ(codes[1].b, 7);
  EXPECT_TRUE(c().isCameraVideoOff());

  // A partner's camera, then its screen share.
  const int before = peer->delivered();
  ASSERT_TRUE(s.sendToMember(7, TestGroupServer::roomUpdate(7, m.token, {7, 8})));
  ASSERT_TRUE(peer->waitForDelivered(before + 1, kSignalWait));
  auto relayed = [&](uint8_t sub) {
    auto p = YRTPPacket::create();
    p->setP2pRequest(8, m.token, sub, 0, "");
    TestGroupServer::Bytes b(64);
    b.resize(static_cast<size_t>(p->serializeTo(b.data(), 64)));
    const int n = peer->delivered();
    ASSERT_TRUE(s.sendToMember(7, b));
    ASSERT_TRUE(peer->waitForDelivered(n + 1, kSignalWait));
  };
  relayed(7);
  relayed(9);
  relayed(9);  // the same state again: nothing
  codes = app.events("onCallVideoState");
  ASSERT_EQ(codes.size(), 4u);
  EXPECT_EQ(codes[2].a, 8);
  EXPECT_EQ(codes[2].b, 9);
  EXPECT_EQ(codes[3].b, 10);
  EXPECT_EQ(peer->countCalls("resetPartnerVideo 8 1"), 1);

  // 450 requested partners: three packets of 200, 200 and 50 entries every second; no profile: 255.
  for (int32_t id = 1; id <= 450; ++id) c().setVideoRequest(1000 + id, false, 3);
  const int relayedBefore = s.count(Kind::Relayed);
  second();
  ASSERT_TRUE(s.waitForCount(Kind::Relayed, relayedBefore + 4, kSignalWait));  // three lists and the profiles
  std::vector<int> counts;
  for (const auto& p : s.received(Kind::Relayed)) {
    if (p.subCmd != 13) continue;
    ASSERT_FALSE(p.text2.empty());
    counts.push_back(static_cast<uint8_t>(p.text2[0]));
    EXPECT_EQ(p.text2.size(), 1u + 5u * static_cast<uint8_t>(p.text2[0]));
    EXPECT_EQ(static_cast<uint8_t>(p.text2[5]), 255);
  }
  EXPECT_EQ(counts, (std::vector<int>{200, 200, 50}));
  c().stop();
}

}  // namespace
}  // namespace groupcall
}  // namespace rora
