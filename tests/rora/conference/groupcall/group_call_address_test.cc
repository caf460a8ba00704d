// Server addresses in the forms a server list may carry: a host name, IPv6 text in a long or
// bracketed form, and IPv4. The group peer and the share peer resolve the name, open a socket of
// the server's family and take the server's answers and media by socket address.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/capture/synthetic_display.h"
#include "platform/voice/audio_device_module.h"
#include "rora/common/utils.h"
#include "rora/conference/groupcall/group_call_peer.h"
#include "rora/conference/groupcall/share_screen_peer.h"
#include "tests/rora/conference/peer/peer_call_test.h"
#include "tests/support/fake_peer/fake_group_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/net/local_servers.h"
#include "tests/support/relay/group_server.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace groupcall {
namespace {

using testing_support::RecordingGroupApp;
using testing_support::TestGroupServer;
using testing_support::waitUntil;

constexpr int kWaitMs = 15000;

struct AddressCase {
  const char* serverHost;  // where the test server listens
  const char* listedHost;  // how the server list names it
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.listedHost << " for " << c.serverHost; }

std::string caseName(const ::testing::TestParamInfo<AddressCase>& info) {
  static const char* const kNames[] = {"HostName", "IPv6Loopback", "LongIPv6", "BracketedIPv6", "IPv4"};
  return kNames[info.index];
}

const AddressCase kCases[] = {
    {"127.0.0.1", "localhost"},
    {"::1", "::1"},
    {"::1", "0:0:0:0:0:0:0:1"},
    {"::1", "[0::0:1]"},
    {"127.0.0.1", "127.0.0.1"},
};

TEST(ResolveHostAddressTest, NumbersStayAndNamesResolve) {
  std::string out;
  ASSERT_TRUE(resolveHostAddress("0:0::1", out));
  EXPECT_EQ(out, "0:0::1");
  ASSERT_TRUE(resolveHostAddress("10.1.2.3", out));
  EXPECT_EQ(out, "10.1.2.3");
  ASSERT_TRUE(resolveHostAddress("localhost", out));
  EXPECT_TRUE(out == "127.0.0.1" || out == "::1") << out;
  out = "kept";
  EXPECT_FALSE(resolveHostAddress("", out));
  EXPECT_FALSE(resolveHostAddress("no-such-host.invalid", out));
  EXPECT_EQ(out, "kept");
}

struct Member {
  explicit Member(const std::string& y4m)
      : audio(AudioDevice::createSeparate()),
        camera(std::make_shared<VideoCapturer>()),
        peer(PeerDevices{[this] { return audio; }, [this] { return camera; }, {}}) {
    peer.changeVideoDevice(makeVideoDevice("video-file_test", y4m));
  }
  std::shared_ptr<AudioDevice> audio;
  std::shared_ptr<VideoCapturer> camera;
  RecordingGroupApp app;
  GroupCallPeer peer;
};

class GroupCallAddressFixture {
 protected:
  static std::string serverEntry(const std::string& address) {
    return "{\"rtpaddr\":\"" + address + "\",\"rtcpaddr\":\"" + address + "\",\"spTcp\":0}";
  }
  // `engineExtra`: further keys of the engine configuration, each after a comma.
  static std::string callConfig(const std::string& servers, const std::string& engineExtra = "") {
    return "{\"roraConfig\":{\"audioDeviceLayer\":9,\"maxWidth\":320,\"maxHeight\":240,\"minBitrate\":200,"
           "\"startupBitrate\":600,\"maxBitrate\":1200,\"x264Preset\":\"veryfast\",\"x264Tune\":\"zerolatency\"" +
           engineExtra + "},\"session\":\"room-address\",\"servers\":[" + servers + "]}";
  }

  void setUpMedia() {
    y4m_ = tmp_.path() + "/group_address_pattern.y4m";
    peer_test::writeY4m(y4m_);
    webrtc::FileAudioEnvironment::instance().reset();
  }
  void tearDownMedia() {
    for (auto& m : members_) m->peer.leaveMeeting(false);
    members_.clear();
    webrtc::FileAudioEnvironment::instance().reset();
  }

  // Starts member `userId` up to its init requests.
  bool start(int userId, const std::string& servers, const std::string& engineExtra = "") {
    members_.push_back(std::make_unique<Member>(y4m_));
    Member& m = *members_.back();
    if (m.peer.initMeeting(&m.app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1,\"startCamera\":0}") != 0)
      return false;
    return m.peer.makeMeeting(userId, "{\"callId\":5,\"startAudio\":1,\"startCamera\":0}",
                              callConfig(servers, engineExtra)) == 0;
  }
  // Waits until the last member started is accepted by a server, and confirms it.
  bool confirmLast() {
    Member& m = *members_.back();
    return m.app.waitFor("onInitYrtpWithServer", 1, kWaitMs) && m.peer.changeToConfirmedMeeting();
  }
  bool join(int userId, const std::string& servers) { return start(userId, servers) && confirmLast(); }

  testing_support::TempDir tmp_;
  std::string y4m_;
  std::vector<std::unique_ptr<Member>> members_;
};

class GroupCallAddressTest : public GroupCallAddressFixture, public ::testing::TestWithParam<AddressCase> {
 protected:
  void SetUp() override { setUpMedia(); }
  void TearDown() override { tearDownMedia(); }
  std::string listedServer(const TestGroupServer& server) const {
    return serverEntry(std::string(GetParam().listedHost) + ":" + std::to_string(server.udpPort()));
  }
};

class MixedFamilyTest : public GroupCallAddressFixture, public ::testing::Test {
 protected:
  void SetUp() override { setUpMedia(); }
  void TearDown() override { tearDownMedia(); }
};

// Both members reach the server, are accepted by its answer and get each other's audio, which the
// peers take only from the call's server.
TEST_P(GroupCallAddressTest, MembersJoinAndHearEachOtherThroughTheListedServer) {
  TestGroupServer server(GetParam().serverHost);
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(join(201, listedServer(server))) << "first member, init requests seen "
                                               << server.count(TestGroupServer::Kind::Init);
  ASSERT_TRUE(join(202, listedServer(server))) << "second member";
  // The application hears of the server as the list named it (an IPv6 text with its brackets).
  const std::string listed = std::string(GetParam().listedHost) + ":" + std::to_string(server.udpPort());
  EXPECT_EQ(members_[0]->app.events("onInitYrtpWithServer").front().text, listed + " " + listed);
  for (auto& m : members_) {
    ASSERT_TRUE(waitUntil([&] { return m->peer.stats()->audioRxPackets.get() > 20; }, kWaitMs))
        << "received " << m->peer.stats()->audioRxPackets.get() << ", refused " << m->peer.refusedMediaPackets();
  }
  for (auto& m : members_) EXPECT_EQ(m->peer.refusedMediaPackets(), 0);
}

// The server's answer and its media go to two queues of the peer, so the first media of a joining
// member can be handled before its init answer. Here the server keeps the answer back until the
// media flows: the media counts from the first packet, a stranger's is refused with its line before
// the answer and after it.
TEST_P(GroupCallAddressTest, MediaThatOvertakesTheInitAnswerCountsAndAStrangersIsRefused) {
  TestGroupServer server(GetParam().serverHost);
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(join(201, listedServer(server)));
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  server.holdAnswers(TestGroupServer::Kind::Init);
  // The init is retried for a minute: the answer comes when the test lets it go.
  ASSERT_TRUE(start(202, listedServer(server), ",\"maxRetryInitYRTP\":60"));
  Member& late = *members_.back();
  auto s = late.peer.stats();
  TestGroupServer::Member seen;
  ASSERT_TRUE(waitUntil([&] { return server.findMember(202, seen); }, kWaitMs));
  ASSERT_TRUE(waitUntil([&] { return s->audioRxPackets.get() > 10; }, kWaitMs))
      << "received " << s->audioRxPackets.get() << ", refused " << late.peer.refusedMediaPackets();
  EXPECT_EQ(late.app.count("onInitYrtpWithServer"), 0) << "the answer was held back";
  EXPECT_EQ(late.peer.refusedMediaPackets(), 0);
  EXPECT_FALSE(log.any("refused: not the call's server")) << log.all();

  testing_support::UdpPeer stranger(GetParam().serverHost);
  ASSERT_TRUE(stranger.ok());
  const std::vector<uint8_t> foreign = {4, 0x80, 0, 1};  // parses as audio the server forwards
  const int memberPort = testing_support::portOf(seen.address);
  ASSERT_TRUE(stranger.sendTo(GetParam().serverHost, memberPort, foreign));
  EXPECT_TRUE(waitUntil([&] { return late.peer.refusedMediaPackets() >= 1; }, kWaitMs));
  const std::string line = "Media type 4 from " + std::string(GetParam().serverHost) + ":" +
                           std::to_string(stranger.port()) + " refused: not the call's server";
  EXPECT_TRUE(waitUntil([&] { return log.count(line) == 1; }, kWaitMs)) << log.all();

  server.releaseAnswers(TestGroupServer::Kind::Init);
  ASSERT_TRUE(confirmLast());
  const int before = s->audioRxPackets.get();
  EXPECT_TRUE(waitUntil([&] { return s->audioRxPackets.get() > before + 20; }, kWaitMs));
  ASSERT_TRUE(stranger.sendTo(GetParam().serverHost, memberPort, foreign));
  EXPECT_TRUE(waitUntil([&] { return late.peer.refusedMediaPackets() >= 2; }, kWaitMs));
  EXPECT_EQ(late.peer.refusedMediaPackets(), 2);
  EXPECT_EQ(members_[0]->peer.refusedMediaPackets(), 0);
}

INSTANTIATE_TEST_SUITE_P(ServerForms, GroupCallAddressTest, ::testing::ValuesIn(kCases), caseName);

// A list with an IPv6 server gets a dual-stack socket; the IPv4 server of the same list is reached
// through it and carries the call when the IPv6 one stays silent.
TEST_F(MixedFamilyTest, AnIPv4ServerIsReachedFromTheDualStackSocketOfAMixedList) {
  TestGroupServer silent("::1");
  TestGroupServer server("127.0.0.1");
  ASSERT_TRUE(silent.ok() && server.ok());
  silent.dropNext(TestGroupServer::Kind::Echo, -1);
  silent.dropNext(TestGroupServer::Kind::Init, -1);
  const std::string servers = serverEntry("[::1]:" + std::to_string(silent.udpPort())) + "," +
                              serverEntry("127.0.0.1:" + std::to_string(server.udpPort()));
  ASSERT_TRUE(join(301, servers)) << "echo requests at the IPv4 server " << server.count(TestGroupServer::Kind::Echo)
                                  << ", at the IPv6 one " << silent.count(TestGroupServer::Kind::Echo);
  ASSERT_TRUE(join(302, servers));
  EXPECT_GT(silent.count(TestGroupServer::Kind::Echo), 0) << "the IPv6 server was asked too";
  EXPECT_EQ(members_[0]->app.events("onInitYrtpWithServer").front().text,
            "127.0.0.1:" + std::to_string(server.udpPort()) + " 127.0.0.1:" + std::to_string(server.udpPort()));
  for (auto& m : members_)
    ASSERT_TRUE(waitUntil([&] { return m->peer.stats()->audioRxPackets.get() > 20; }, kWaitMs))
        << "received " << m->peer.stats()->audioRxPackets.get();
}

struct ShareOwner : GroupCallback {
  void onShareScreenStarted() override { events.push_back(0); }
  void onShareScreenError(int code) override { events.push_back(code); }
  std::vector<int> events;
};

class ShareAddressTest : public ::testing::TestWithParam<AddressCase> {};

// A refused init reaches the share as the server's own result: the request went out and the answer
// was taken as the server's. A share that never hears its server would end with -99.
TEST_P(ShareAddressTest, TheShareReachesTheListedServer) {
  TestGroupServer server(GetParam().serverHost);
  ASSERT_TRUE(server.ok());
  server.refuseInit(7);
  auto display = std::make_shared<capture::SyntheticDisplay>();
  display->setScreens({{0, "main", webrtc::DesktopRect::MakeXYWH(0, 0, 320, 240), true}}, 0xff2040a0);
  ShareOwner owner;
  ShareScreenPeer peer(&owner, [display](bool) {
    webrtc::DesktopCaptureOptions o;
    o.set_display(display);
    return o;
  });
  ShareScreenPeerConfig c;
  c.session = "group-session-42";
  c.roomId = 4242;
  c.sourceId = "main";
  std::string host = GetParam().listedHost;
  if (host.front() == '[') host = host.substr(1, host.size() - 2);
  c.serverHost = host;
  c.serverPort = static_cast<uint16_t>(server.udpPort());
  ASSERT_EQ(peer.join(0x5001, c), 0);
  ASSERT_TRUE(server.waitForCount(TestGroupServer::Kind::Init, 1, kWaitMs));
  EXPECT_TRUE(waitUntil([&] { return peer.state() == kSspFailed; }, kWaitMs));
  EXPECT_EQ(peer.errorCode(), -7);
  peer.stop();
}

INSTANTIATE_TEST_SUITE_P(ServerForms, ShareAddressTest, ::testing::ValuesIn(kCases), caseName);

}  // namespace
}  // namespace groupcall
}  // namespace rora
