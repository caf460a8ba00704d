// The meeting controller against the test group server playing a meeting server, over real
// loopback UDP and TCP, with a recording peer and a fake engine clock: the join with server
// rating, init failures and the TCP relay, close notices and room updates, host actions.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/common/utils.h"
#include "rora/conference/controller/yrtp_server_info.h"
#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/conference/kestro/kestro_call_quality_controller.h"
#include "rora/ycommon/clock.h"
#include "rora/ycommon/cpu_usage.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/fake_peer/fake_group_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/net/local_servers.h"
#include "tests/support/relay/group_server.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace kestro {
namespace {

using testing_support::FakeGroupPeer;
using testing_support::RecordingGroupApp;
using testing_support::TestGroupServer;
using testing_support::waitUntil;
using Kind = TestGroupServer::Kind;
using C = groupcall::GroupCallController;

constexpr int kWait = 5000;
constexpr int32_t kUser = 7;
constexpr int32_t kRoom = 99;

std::string list(const std::vector<std::string>& elements) {
  std::string out = "[";
  for (size_t i = 0; i < elements.size(); ++i) out += (i ? "," : "") + elements[i];
  return out + "]";
}

// An application whose monitor callbacks each wait for another thread that takes the controller's
// state lock, as the window's thread does when it asks the engine while the application's own lock
// is held. Records the callbacks whose thread did not get through.
class LockingApp : public RecordingGroupApp {
 public:
  void onCallQualityChanged(int32_t id, int level, int reserved) override {
    RecordingGroupApp::onCallQualityChanged(id, level, reserved);
    askEngine("onCallQualityChanged");
  }
  void onCallStats(const groupcall::PeerStats&) override { askEngine("onCallStats"); }
  void onPartnerSpeakingStateChanged(const std::string& json) override {
    RecordingGroupApp::onPartnerSpeakingStateChanged(json);
    askEngine("speaking");
  }
  void onCallStatsText(const std::string& text) override {
    askEngine("onCallStatsText");
    RecordingGroupApp::onCallStatsText(text);
  }
  void onCallAutoHangup() override {
    RecordingGroupApp::onCallAutoHangup();
    askEngine("onCallAutoHangup");
  }
  ~LockingApp() override { join(); }

  std::function<void()> engineCall;  // empty: the callbacks ask nothing
  void join() {
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  std::vector<std::string> blocked() const {
    std::lock_guard<std::mutex> g(lock_);
    return blocked_;
  }
  std::vector<std::string> asked() const {
    std::lock_guard<std::mutex> g(lock_);
    return asked_;
  }

 private:
  void askEngine(const std::string& name) {
    if (!engineCall) return;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> answered = done->get_future();
    threads_.emplace_back([call = engineCall, done] {
      call();
      done->set_value();
    });
    const bool through = answered.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    std::lock_guard<std::mutex> g(lock_);
    asked_.push_back(name);
    if (!through) blocked_.push_back(name);
  }
  mutable std::mutex lock_;
  std::vector<std::string> blocked_;
  std::vector<std::string> asked_;
  std::vector<std::thread> threads_;  // only the monitor's thread adds
};

class MeetingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetClockBase();
    clock.AdvanceTimeMillis(1000);
    peer.reset(new FakeGroupPeer(&app, 2, C::Flavor::Meeting));
  }
  void TearDown() override { peer.reset(); }
  C& c() { return peer->controller(); }

  bool join(const std::string& servers, bool host = true, const std::string& engine = "{}") {
    peer->prepare(kUser, host, "room-1", engine, servers);
    c().setCallState(C::CALLING);
    c().setCallState(C::INCOMING);
    return app.waitFor("onInitYrtpWithServer", 1, kWait);
  }
  bool joinAndConfirm(TestGroupServer& s, bool host = true) {
    if (!join(list({s.serverJson()}), host)) return false;
    if (!peer->waitForDelivered(2, kWait)) return false;  // init answer and room update
    return c().setCallState(C::CONFIRMED);
  }
  // Completes the current second, of which `elapsedMs` have already passed, and waits for its tick.
  void second(int elapsedMs = 0) {
    clock.AdvanceTimeMillis(1000 - elapsedMs);
    c().wakeTimers();
    ASSERT_TRUE(app.waitFor("onCallStatsText", ++ticks, kWait)) << "tick " << ticks;
    ASSERT_TRUE(c().flushJobs(kWait));
  }
  void advance(int ms) {
    clock.AdvanceTimeMillis(ms);
    c().wakeTimers();
    ASSERT_TRUE(c().flushJobs(kWait));
  }
  bool fromServer(TestGroupServer& s, const TestGroupServer::Bytes& bytes) {
    const int before = peer->delivered();
    return s.sendToMember(kUser, bytes) && peer->waitForDelivered(before + 1, kWait);
  }
  int32_t tokenAt(TestGroupServer& s, int32_t user = kUser) {
    TestGroupServer::Member m;
    return s.findMember(user, m) ? m.token : 0;
  }

  rtc::ScopedFakeClock clock;
  LockingApp app;
  std::unique_ptr<FakeGroupPeer> peer;
  int ticks = 0;
};

TEST(MeetingRatingTest, BetterRatingWins) {
  // 20 of 20 replies at 50 ms against 10 of 20 at 100 ms, the first listed first.
  EXPECT_NEAR(echoSelectionRating(20, 14, 20, 1000, 0, 2, 1000), 14.8002f, 1e-4);
  EXPECT_NEAR(echoSelectionRating(20, 14, 10, 1000, 1, 2, 1000), 3.4501f, 1e-4);
  EXPECT_FLOAT_EQ(echoSelectionRating(20, 14, 0, 0, 0, 1, 1000), 0.0001f);
  // The group servers weigh the round trip against 2 s.
  EXPECT_NEAR(echoSelectionRating(20, 14, 20, 1000, 0, 2), 14.9002f, 1e-4);
}

TEST(MeetingControllerTest, NewControllerIsDisconnectedAndOnlyCallingLeadsOn) {
  C k(C::Flavor::Meeting);
  EXPECT_EQ(k.flavor(), C::Flavor::Meeting);
  EXPECT_EQ(k.getCallState(), C::DISCONNECT);
  EXPECT_FALSE(k.setCallState(C::INCOMING));
  EXPECT_EQ(k.getCallState(), C::DISCONNECT);
  RecordingGroupApp app;
  k.init(nullptr, &app, nullptr);
  EXPECT_TRUE(k.setCallState(C::CALLING));
  EXPECT_TRUE(k.isPreConfirmed());
  EXPECT_FALSE(k.setCallState(C::CALLING));
  EXPECT_EQ(app.names(), (std::vector<std::string>{"onCallInit"}));
  k.setCallId(1234);
  EXPECT_EQ(k.getCallId(), 1234);
  EXPECT_FALSE(k.kestroKickPartner(8));  // not the host
}

// A meeting is only made: from DISCONNECT only CALLING leads on (no RINGRING); confirmed
// straight from CALLING (no server ever joined), it runs no job.
TEST_F(MeetingTest, OnlyCallingLeavesDisconnectAndAConfirmWithoutAJoinRunsNoJob) {
  EXPECT_FALSE(c().setCallState(C::RINGRING));
  EXPECT_EQ(c().getCallState(), C::DISCONNECT);
  peer->prepare(kUser, true, "room-1", "{}", "[]");
  ASSERT_TRUE(c().setCallState(C::CALLING));
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  clock.AdvanceTimeMillis(3000);
  c().wakeTimers();
  EXPECT_FALSE(c().flushJobs(500)) << "a worker runs the meeting's jobs";
  EXPECT_EQ(c().jobsEntered(), 0);
  EXPECT_EQ(app.count("onCallStatsText"), 0);
}

// "pingJson": an array sets every probe setting, 0 for what it lacks (time-out 2000 and count 1
// below 1); anything else leaves the reset values.
TEST(MeetingProbeSettingsTest, PingJsonArraysAndOtherValues) {
  struct Case {
    const char* ping;
    int kind, period;
    const char* host;
    int port, timeout, count;
  } cases[] = {
      {"[2, 10000]", 2, 10000, "", 0, 2000, 1},
      {"[1]", 1, 0, "", 0, 2000, 1},
      {"[1, 3000, \"10.0.0.1\", 53, 500, 4]", 1, 3000, "10.0.0.1", 53, 500, 4},
      {"[1, 3000, 7, 53, 0, -2]", 1, 3000, "", 53, 2000, 1},
      {"{\"mode\": 1}", 0, 5000, "9.9.9.9", 33433, 3000, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ping);
    GroupRoraConfig config{GroupRoraConfig::MeetingDefaults{}};
    ASSERT_TRUE(config.parse(std::string("{\"pingJson\":") + k.ping + "}"));
    C c(C::Flavor::Meeting);
    c.setConfig(config);
    const C::ProbeSettings p = c.probeSettings();
    EXPECT_EQ(p.kind, k.kind);
    EXPECT_EQ(p.periodMs, k.period);
    EXPECT_EQ(p.host, k.host);
    EXPECT_EQ(p.port, k.port);
    EXPECT_EQ(p.timeoutMs, k.timeout);
    EXPECT_EQ(p.count, k.count);
  }
}

// The meeting's names of the quality lookups, over own profile lists of 0 to 3 layers (quality
// ids 0, 3, 6) and partner lists of 0 to 3 entries.
TEST(MeetingQualityLookupTest, OwnAndPartnerTablesByTypeWidthAndLayer) {
  auto withLayers = [](size_t n) {
    GroupRoraConfig config{GroupRoraConfig::MeetingDefaults{}};
    config.maxWidth = 1280;
    config.maxHeight = 720;
    config.groupcall.temporalNum = 1;
    config.groupcall.layers.clear();
    const int32_t factors[3] = {1, 2, 4};
    for (size_t i = 0; i < n; ++i) config.groupcall.layers.push_back({factors[i], 4, 100, 300, 15, 0});
    config.groupcall.layerCount = static_cast<uint8_t>(n);
    return config;
  };
  struct OwnCase {
    size_t layers;
    int type;
    int expected;  // as the signed id; -1 is 255
  } own[] = {{0, 0, -1}, {0, 2, 0}, {0, 3, 0}, {1, 0, -1}, {1, 2, 0}, {1, 3, 0}, {1, 1, 0},
             {3, 0, -1}, {3, 1, 0}, {3, 2, 3}, {3, 3, 6}, {3, 7, 0}, {2, 2, 0}, {2, 3, 3}};
  for (const OwnCase& c : own) {
    SCOPED_TRACE(testing::Message() << c.layers << " layers, type " << c.type);
    C k(C::Flavor::Meeting);
    k.setConfig(withLayers(c.layers));
    ASSERT_EQ(k.ownProfiles().size(), c.layers);
    EXPECT_EQ(k.getOwnQualityByType(c.type), c.expected);
  }

  C k(C::Flavor::Meeting);
  groupcall::QualityProfileList three(3);
  const uint16_t widths[3] = {320, 640, 1280};
  for (size_t i = 0; i < 3; ++i) {
    three[i].qualityId = static_cast<uint8_t>(i * 3);
    three[i].width = widths[i];
  }
  k.setPartnerProfiles(8, three);
  k.setPartnerProfiles(9, groupcall::QualityProfileList());
  k.setPartnerProfiles(10, groupcall::QualityProfileList(three.begin() + 1, three.begin() + 2));
  struct PartnerCase {
    int32_t partner;
    bool byWidth;
    uint16_t value;
    int expected;
  } partner[] = {
      {8, false, 0, -1},   {8, false, 1, 0},    {8, false, 2, 3},     {8, false, 3, 6},   {9, false, 2, -1},
      {77, false, 3, -1},  {10, false, 2, 3},   {10, false, 3, 3},    {8, true, 0, -1},   {8, true, 100, 0},
      {8, true, 320, 0},   {8, true, 639, 0},   {8, true, 640, 3},    {8, true, 5000, 6}, {9, true, 640, -1},
      {77, true, 640, -1},
  };
  for (const PartnerCase& c : partner) {
    SCOPED_TRACE(testing::Message() << "partner " << c.partner << (c.byWidth ? " width " : " type ") << c.value);
    EXPECT_EQ(k.getPartnerQuality(c.partner, c.byWidth, c.value), c.expected);
    if (c.byWidth) EXPECT_EQ(k.getPartnerQualityByWidth(c.partner, c.value), c.expected);
    else EXPECT_EQ(k.getPartnerQualityByType(c.partner, c.value), c.expected);
  }

  const std::pair<uint8_t, int> layers[] = {{3, 2}, {6, 3}, {255, 0}, {0, 1}, {1, 1}, {2, 1}, {4, 1}, {254, 1}};
  for (const auto& l : layers) EXPECT_EQ(groupcall::qualityLevelOf(static_cast<int8_t>(l.first)), l.second) << int(l.first);
}

TEST_F(MeetingTest, JoinRatesTwoServersInitsTheBestAndRunsTheMeetingJobs) {
  TestGroupServer a, b;
  ASSERT_TRUE(a.ok() && b.ok());
  b.dropNext(Kind::Echo, 10);
  ASSERT_TRUE(join(list({a.serverJson(), b.serverJson()})));
  ASSERT_TRUE(b.waitForCount(Kind::Echo, 20, kWait));
  EXPECT_EQ(a.count(Kind::Echo) + b.count(Kind::Echo), 40);

  ASSERT_TRUE(a.waitForCount(Kind::Init, 1, kWait));
  const auto init = a.received(Kind::Init)[0];
  EXPECT_TRUE(init.meeting);
  EXPECT_EQ(init.cmd, 12);
  EXPECT_EQ(init.subCmd, 6);
  EXPECT_EQ(init.flag, 0);
  EXPECT_EQ(init.userId, kUser);
  EXPECT_EQ(init.value, kRoom);
  EXPECT_TRUE(init.host);
  EXPECT_FALSE(init.debugLoopback);
  EXPECT_EQ(init.text1, "room-1");
  EXPECT_EQ(init.text2, std::string("\x01", 1));  // video state unknown: on
  EXPECT_EQ(b.count(Kind::Init), 0);
  const auto rated = c().echoData();
  ASSERT_EQ(rated.size(), 2u);
  EXPECT_EQ(rated[0].echoReplies, 14);  // the fourteenth reply ended the rating at once
  EXPECT_NEAR(rated[0].rating, 10 + 5 * (1 - 0.5f * 6 / 20) + 0.0002f, 1e-4);
  EXPECT_LT(rated[1].rating, 10.0f);
  EXPECT_EQ(c().getToken(), tokenAt(a));
  EXPECT_EQ(app.events("onInitYrtpWithServer")[0].text, a.udpAddress() + " " + a.udpAddress());

  ASSERT_TRUE(peer->waitForDelivered(2, kWait));
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  EXPECT_EQ(c().getCallState(), 5);
  EXPECT_EQ(app.names(), (std::vector<std::string>{"onCallInit", "onInitYrtpWithServer", "onCallConfirmed"}));
  ASSERT_TRUE(a.waitForCount(Kind::Relayed, 1, kWait));
  for (int i = 1; i <= 5; ++i) {
    second();
    ASSERT_TRUE(a.waitForCount(Kind::Relayed, 1 + i, kWait)) << i;
  }
  for (const auto& r : a.received(Kind::Relayed)) {
    EXPECT_EQ(r.cmd, 32);
    EXPECT_EQ(r.subCmd, 12);
  }
  ASSERT_TRUE(a.waitForCount(Kind::Echo, 24, kWait));  // two echoes at 2 s and at 4 s
  const auto echoes = a.received(Kind::Echo);
  EXPECT_EQ(echoes[20].seq, 20000);
  EXPECT_EQ(echoes[23].seq, 20003);
  ASSERT_TRUE(a.waitForCount(Kind::KeepAlive, 1, kWait));  // keep-alive at 5 s
  const auto keep = a.received(Kind::KeepAlive)[0];
  EXPECT_TRUE(keep.meeting);
  EXPECT_EQ(keep.cmd, 51);
  EXPECT_EQ(keep.subCmd, 0);
  EXPECT_EQ(keep.flag, 0);
  EXPECT_EQ(keep.token, tokenAt(a));
  EXPECT_EQ(keep.value, kRoom);
  EXPECT_EQ(keep.text1, "room-1");
  EXPECT_EQ(a.count(Kind::KeepAlive), 1);
  EXPECT_EQ(peer->countCalls("requestKeyFrame"), 5);

  const int32_t token = tokenAt(a);
  EXPECT_TRUE(c().checkEndMeeting(false));
  ASSERT_TRUE(a.waitForCount(Kind::End, 1, kWait));
  const auto end = a.received(Kind::End)[0];
  EXPECT_EQ(end.cmd, 3);
  EXPECT_EQ(end.subCmd, 0);
  EXPECT_EQ(end.flag, 0);
  EXPECT_EQ(end.token, token);
  EXPECT_EQ(end.value, kRoom);
  EXPECT_EQ(b.count(Kind::End), 0);
  EXPECT_EQ(app.names().back(), "onCallEnd");
  EXPECT_EQ(c().getCallState(), C::DISCONNECT);
}

// The meeting's own quality profiles, from the camera layering in bit/s: one per spatial and
// temporal layer (id 3i + t) in kbit/s, each temporal layer half the next; the server gets the
// per-layer list, the sending controller the cumulative one, and a sending limit takes its
// bitrate range (kbit/s) from the cumulative list.
TEST_F(MeetingTest, OwnQualityProfilesPerSpatialAndTemporalLayerInKbps) {
  TestGroupServer s;
  ASSERT_TRUE(s.ok());
  const std::string engine =
      "{\"maxWidth\":640,\"maxHeight\":360,\"groupcall\":{\"codec\":61,\"temporalNum\":2,\"spatialLayers\":["
      "{\"factorNum\":1,\"factorDen\":2,\"minBitrateKbps\":30,\"bitrateKbps\":100,\"fps\":16,\"presetIdx\":1},"
      "{\"factorNum\":3,\"factorDen\":4,\"minBitrateKbps\":100,\"bitrateKbps\":300,\"fps\":20,\"presetIdx\":2},"
      "{\"factorNum\":1,\"factorDen\":1,\"minBitrateKbps\":300,\"bitrateKbps\":700,\"fps\":24,\"presetIdx\":2}]}}";
  ASSERT_TRUE(join(list({s.serverJson()}), true, engine));
  struct Row {
    int id, baseKbps, kbps, width, height;
  };
  const Row perLayer[] = {{0, 50, 50, 320, 180},  {1, 100, 100, 320, 180}, {3, 150, 150, 480, 270},
                          {4, 300, 300, 480, 270}, {6, 350, 350, 640, 360}, {7, 700, 700, 640, 360}};
  const Row cumulative[] = {{0, 30, 50, 320, 180},    {1, 80, 150, 320, 180},   {3, 250, 300, 480, 270},
                            {4, 400, 600, 480, 270},  {6, 900, 950, 640, 360},  {7, 1250, 1650, 640, 360}};
  auto expectRows = [](const groupcall::QualityProfileList& got, const Row* want, size_t n) {
    ASSERT_EQ(got.size(), n);
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(testing::Message() << "row " << i);
      EXPECT_EQ(got[i].qualityId, want[i].id);
      EXPECT_EQ(got[i].bitrate, want[i].baseKbps);
      EXPECT_EQ(got[i].bitrateKbps, want[i].kbps);
      EXPECT_EQ(got[i].width, want[i].width);
      EXPECT_EQ(got[i].height, want[i].height);
    }
  };
  expectRows(c().ownProfiles(), perLayer, 6);
  expectRows(c().ownQualityTable(), cumulative, 6);
  EXPECT_EQ(c().getOwnQualityByType(2), 6);
  EXPECT_EQ(c().getOwnQualityByType(3), 7);

  // On the wire (32/12, once CONFIRMED): the count, then id, kbit/s, width, height, little-endian.
  ASSERT_TRUE(peer->waitForDelivered(2, kWait));
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  std::string body;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& p : s.received(Kind::Relayed))
          if (p.cmd == 32 && p.subCmd == 12) body = p.text2;
        return !body.empty();
      },
      kWait));
  std::string want(1, char(6));
  for (const Row& r : perLayer) {
    const uint32_t k = uint32_t(r.kbps);
    const char entry[9] = {char(r.id),         char(k & 0xFF),          char((k >> 8) & 0xFF),
                           char((k >> 16) & 0xFF), char(k >> 24),        char(r.width & 0xFF),
                           char(r.width >> 8), char(r.height & 0xFF),   char(r.height >> 8)};
    want.append(entry, 9);
  }
  EXPECT_EQ(body, want);

  // The limits a sending limit gives the video session: (first base, top of the id's row).
  struct Limit {
    int id, minKbps, maxKbps;
  } limits[] = {{0, 30, 50}, {1, 30, 150}, {3, 30, 300}, {4, 30, 600}, {6, 30, 950}, {7, 30, 1650}, {2, 30, 50}};
  for (const Limit& l : limits) {
    SCOPED_TRACE(testing::Message() << "quality " << l.id);
    const QualityBitrateRange r = qualityTableRange(c().ownQualityTable(), 0.0f, QualityId(l.id));
    EXPECT_EQ(r.minKbps, l.minKbps);
    EXPECT_EQ(r.maxKbps, l.maxKbps);
  }
}

TEST_F(MeetingTest, InitFailuresReachTheApplication) {
  {
    SCOPED_TRACE("silence: five requests, -99 at 5 s");
    TestGroupServer a;
    a.dropNext(Kind::Init, -1);
    peer->prepare(kUser, true, "room-1", "{}", list({a.serverJson()}));
    c().setCallState(C::CALLING);
    c().setCallState(C::INCOMING);
    ASSERT_TRUE(a.waitForCount(Kind::Init, 1, kWait));
    for (int k = 2; k <= 5; ++k) {
      advance(1000);
      ASSERT_TRUE(a.waitForCount(Kind::Init, k, kWait)) << k;
    }
    EXPECT_EQ(app.count("onInitYrtpFailed"), 0);
    advance(1000);
    ASSERT_TRUE(app.waitFor("onInitYrtpFailed", 1, kWait));
    EXPECT_EQ(app.events("onInitYrtpFailed")[0].a, -99);
    advance(1000);
    EXPECT_EQ(a.count(Kind::Init), 5);
  }
  {
    SCOPED_TRACE("refused with a code");
    TestGroupServer a;
    a.refuseInit(77);
    app.clear();
    peer->prepare(kUser, false, "room-1", "{}", list({a.serverJson()}));
    c().setCallState(C::CALLING);
    c().setCallState(C::INCOMING);
    ASSERT_TRUE(app.waitFor("onInitYrtpFailed", 1, kWait));
    EXPECT_EQ(app.events("onInitYrtpFailed")[0].a, 77);
    EXPECT_FALSE(a.received(Kind::Init)[0].host);
    advance(1000);
    EXPECT_EQ(a.count(Kind::Init), 1);
  }
  {
    SCOPED_TRACE("no server at all");
    app.clear();
    const size_t sentBefore = peer->sent().size();
    peer->prepare(kUser, true, "room-1", "{}", "[]");
    c().setCallState(C::CALLING);
    EXPECT_FALSE(c().setCallState(C::INCOMING));
    EXPECT_EQ(c().getCallState(), C::INCOMING);
    ASSERT_EQ(app.count("onInitYrtpFailed"), 1);
    EXPECT_EQ(app.events("onInitYrtpFailed")[0].a, -99);
    EXPECT_EQ(peer->sent().size(), sentBefore);
  }
}

TEST_F(MeetingTest, TcpRelayJoinsTheInitAtTheConfiguredTry) {
  std::unique_ptr<TestGroupServer> s;
  for (int i = 0; i < 20 && !(s && s->ok()); ++i) {
    const int port = testing_support::freeUdpPort();
    s.reset(new TestGroupServer("127.0.0.1", port, port));
  }
  ASSERT_TRUE(s && s->ok());
  s->dropNext(Kind::Init, 3);  // the UDP request at 0, 1 and 2 s
  peer->prepare(kUser, true, "room-1", "{\"supportTCP\":1,\"timeTryTCP\":2}", list({s->serverJson(1)}));
  c().setCallState(C::CALLING);
  c().setCallState(C::INCOMING);
  ASSERT_TRUE(s->waitForCount(Kind::Init, 1, kWait));
  advance(1000);
  ASSERT_TRUE(s->waitForCount(Kind::Init, 2, kWait));
  EXPECT_EQ(peer->countCalls("connectWithTCPServer"), 0);
  advance(1000);
  ASSERT_TRUE(app.waitFor("onInitYrtpWithServer", 1, kWait));
  const auto inits = s->received(Kind::Init);
  ASSERT_EQ(inits.size(), 4u);
  EXPECT_FALSE(inits[2].tcp);
  EXPECT_TRUE(inits[3].tcp);
  EXPECT_TRUE(inits[3].meeting);
  EXPECT_TRUE(c().isTcp());
  EXPECT_EQ(peer->countCalls("connectWithTCPServer"), 1);
}

TEST_F(MeetingTest, CloseNoticesAndRoomUpdates) {
  TestGroupServer a;
  ASSERT_TRUE(joinAndConfirm(a));
  const int32_t t = tokenAt(a);
  ASSERT_TRUE(fromServer(a, TestGroupServer::roomUpdate(kUser, t, {kUser, 8, 9})));
  EXPECT_EQ(peer->countCalls("onPartnerJoinCall"), 2);
  ASSERT_TRUE(fromServer(a, TestGroupServer::roomUpdate(kUser, t, {kUser, 8, 9, 10})));
  EXPECT_EQ(peer->countCalls("onPartnerJoinCall"), 3);  // only the new id
  EXPECT_EQ(peer->countCalls("onPartnerJoinCall 10"), 1);

  struct Case {
    int32_t partner;
    uint8_t reason;
    int leaveCalls;      // onPartnerLeaveCall for that partner afterwards
    int stateReason;     // onPartnerStateChanged reason, -1 none
  };
  const Case leaves[] = {{8, 0, 1, 0}, {9, 98, 1, 98}};
  for (const auto& k : leaves) {
    const int before = app.count("onPartnerStateChanged");
    ASSERT_TRUE(fromServer(a, TestGroupServer::close(k.partner, t, k.reason)));
    EXPECT_EQ(peer->countCalls("onPartnerLeaveCall " + std::to_string(k.partner)), k.leaveCalls);
    ASSERT_EQ(app.count("onPartnerStateChanged"), before + 2);  // the peer's own event, then the reason
    EXPECT_EQ(app.events("onPartnerStateChanged").back().a, k.partner);
    EXPECT_EQ(app.events("onPartnerStateChanged").back().b, k.stateReason);
  }
  // A partner that left is announced again by the next room update, at once.
  ASSERT_TRUE(fromServer(a, TestGroupServer::roomUpdate(kUser, t, {kUser, 8, 10})));
  EXPECT_EQ(peer->countCalls("onPartnerJoinCall 8"), 2);
  EXPECT_EQ(peer->countCalls("onPartnerJoinCall 10"), 1);

  // The meeting server's messages count whatever token they carry (the server need not give
  // each receiver its own): a room update and a close notice from the current server.
  ASSERT_TRUE(fromServer(a, TestGroupServer::roomUpdate(kUser, 0, {kUser, 8, 10, 11})));
  EXPECT_EQ(peer->countCalls("onPartnerJoinCall 11"), 1);
  ASSERT_TRUE(fromServer(a, TestGroupServer::close(kUser, t + 1, 1)));  // own id with 1: nothing
  EXPECT_EQ(app.count("onMeetingEnded"), 0);
  ASSERT_TRUE(fromServer(a, TestGroupServer::close(10, t + 1, 1)));
  ASSERT_EQ(app.count("onMeetingEnded"), 1);
  EXPECT_EQ(app.events("onMeetingEnded")[0].a, 0);
  EXPECT_EQ(c().endReason(), 1);
}

// The controller's lines for the application reach the engine log in a meeting.
TEST_F(MeetingTest, ControllerLinesReachTheEngineLog) {
  testing_support::LogCapture log;
  TestGroupServer a;
  ASSERT_TRUE(joinAndConfirm(a));
  EXPECT_TRUE(log.has("onCallInit calling")) << log.all();
  ASSERT_TRUE(fromServer(a, TestGroupServer::close(10, tokenAt(a), 1)));
  EXPECT_TRUE(log.has("Meeting end by host !!!")) << log.all();
  EXPECT_EQ(app.count("onMeetingEnded"), 1);
}

TEST_F(MeetingTest, RemovedUserLeavesWithoutAnEndRequest) {
  TestGroupServer a;
  ASSERT_TRUE(joinAndConfirm(a, false));
  ASSERT_TRUE(fromServer(a, TestGroupServer::close(kUser, tokenAt(a), 2)));
  ASSERT_EQ(app.count("onMeetingEnded"), 1);
  EXPECT_EQ(app.events("onMeetingEnded")[0].a, 1);
  EXPECT_TRUE(c().checkEndMeeting(true));
  EXPECT_EQ(c().getCallState(), C::DISCONNECT);
  EXPECT_EQ(app.names().back(), "onCallEnd");
  for (const auto& s : peer->sent()) EXPECT_NE(s.packet->cmd, 3) << "an end request went out";
}

TEST_F(MeetingTest, SpoofedCloseFromAnotherAddressIsIgnored) {
  TestGroupServer a;
  ASSERT_TRUE(joinAndConfirm(a));
  // The same bytes as the real server would send, from another socket.
  testing_support::TestGroupServer::Bytes bytes = TestGroupServer::close(kUser, tokenAt(a), 2);
  const int before = peer->delivered();
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(peer->localPort()));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
            static_cast<ssize_t>(bytes.size()));
  close(fd);
  ASSERT_TRUE(peer->waitForDelivered(before + 1, kWait));
  EXPECT_EQ(app.count("onMeetingEnded"), 0);
  EXPECT_EQ(c().endReason(), 0);
}

// Malformed profile lists are errors, logged whatever the log level, and a flood of them or of
// short server times gives a line a second per kind; a server time is taken without a line.
TEST_F(MeetingTest, MalformedServerMessagesAreLoggedOnceASecondPerKind) {
  TestGroupServer a;
  ASSERT_TRUE(joinAndConfirm(a));
  const int32_t t = tokenAt(a);
  auto profiles = [&](const std::string& body) {
    auto p = YRTPPacket::create();
    p->setP2pRequest(8, t, 12, 0, body);
    TestGroupServer::Bytes b(1500);
    b.resize(static_cast<size_t>(p->serializeTo(b.data(), 1500)));
    return b;
  };
  // A server time whose text holds 5 bytes: the seconds and one byte of the fraction.
  TestGroupServer::Bytes shortTime = TestGroupServer::responseHeader(kUser, t, 33, 15);
  for (uint8_t byte : {0, 0, 0, 0, 5, 0, 1, 0, 0, 0, 2}) shortTime.push_back(byte);
  {
    testing_support::LogCapture errors(rtc::LS_VERBOSE, 0);  // engine log off: errors only
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(fromServer(a, profiles(std::string("\x02\x03", 2))));
    EXPECT_EQ(errors.count("Invalid requireBitrateKbps !"), 1) << errors.all();
    advance(1000);
    ASSERT_TRUE(fromServer(a, profiles(std::string("\x01", 1))));
    const auto lines = testing_support::refusalLines(errors, "Invalid ");
    EXPECT_EQ(lines.lines, 2) << errors.all();
    EXPECT_EQ(lines.accounted, 6);
  }
  groupcall::QualityProfileList kept;
  EXPECT_FALSE(c().partnerProfiles(8, kept));
  testing_support::LogCapture log;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(fromServer(a, shortTime));
  EXPECT_EQ(log.count("Read ntp frac failed."), 1) << log.all();
  EXPECT_EQ(peer->countCalls("onServerNtpTime"), 0);
  ASSERT_TRUE(fromServer(a, TestGroupServer::serverTime(kUser, t, 7, 9)));
  EXPECT_EQ(peer->countCalls("onServerNtpTime 7 9"), 1);
  EXPECT_FALSE(log.any("_handleYRTPReqGroupCallMessage")) << log.all();
}

struct NoQualityCallback : KestroCallQualityController::Callback {
  void OnRequestVideoQualitySending(QualityId) override {}
  void OnRequestVideoQualitySendingLimit(QualityId q, int32_t reasons) override { limits.push_back({q, reasons}); }
  void OnRequestVideoQualityReceivingLimit(uint8_t) override {}
  std::vector<std::pair<int, int>> limits;
};

TEST_F(MeetingTest, PartnerQualityRequestsRaiseThePartnerLimitAndOwnRequestsGoInBatches) {
  TestGroupServer a;
  ASSERT_TRUE(joinAndConfirm(a));
  const int32_t t = tokenAt(a);
  NoQualityCallback cb;
  KestroCallQualityController q(&cb);
  KestroCallQualityController::Profiles table(3);
  for (int i = 0; i < 3; ++i) table[i].qualityId = static_cast<uint8_t>(i * 3);
  q.setupConfigs(table, 30, 20, kNoVideoQuality);
  EXPECT_EQ(q.partnerLimit(), kNoVideoQuality);

  // Partner 8 asks this user for quality 3 (32/13: count, then partner id and quality).
  std::string body(1, '\x01');
  body += std::string("\x07\x00\x00\x00\x03", 5);
  auto p = YRTPPacket::create();
  p->setGroupListRequest13(8, t, 0, body);
  TestGroupServer::Bytes bytes(1500);
  bytes.resize(static_cast<size_t>(p->serializeTo(bytes.data(), 1500)));
  ASSERT_TRUE(fromServer(a, bytes));
  ASSERT_EQ(c().partnerQualityFlag(8), 3);
  q.checkAll(peer->stats(), {static_cast<QualityId>(c().partnerQualityFlag(8))});
  EXPECT_EQ(q.partnerLimit(), 3);  // at once
  q.Process();
  EXPECT_EQ(cb.limits.back(), std::make_pair(3, 1));

  // 450 requested partners go out as 200, 200 and 50.
  for (int i = 0; i < 450; ++i) c().setVideoRequest(1000 + i, false, 3);
  a.clearReceived();
  second();
  ASSERT_TRUE(waitUntil([&] {
    int n = 0;
    for (const auto& r : a.received(Kind::Relayed)) n += r.subCmd == 13;
    return n == 3;
  }));
  std::vector<int> counts;
  for (const auto& r : a.received(Kind::Relayed))
    if (r.subCmd == 13) counts.push_back(static_cast<uint8_t>(r.text2[0]));
  EXPECT_EQ(counts, (std::vector<int>{200, 200, 50}));
}

// The once-a-second monitor calls the application without the controller's state lock: each
// callback can wait for a thread that asks the engine, and the monitor goes on with its next run.
TEST_F(MeetingTest, TheMonitorCallsTheApplicationWithoutTheStateLock) {
  TestGroupServer a;
  ASSERT_TRUE(joinAndConfirm(a));
  app.engineCall = [this] { (void)c().endReason(); };
  for (int i = 0; i < 2; ++i) second();
  app.join();
  const auto asked = app.asked();
  for (const char* name : {"speaking", "onCallStats", "onCallStatsText"})
    EXPECT_NE(std::find(asked.begin(), asked.end(), name), asked.end()) << name;
  EXPECT_EQ(app.blocked(), std::vector<std::string>());
  app.engineCall = nullptr;
}

TEST_F(MeetingTest, StatisticsFileLines) {
  testing_support::TempDir dir;
  const std::string file = dir.file("stats.log");
  TestGroupServer a;
  ASSERT_TRUE(join(list({a.serverJson()})));
  ASSERT_TRUE(peer->waitForDelivered(2, kWait));
  c().setLogFilename(file);
  c().setClientVersion(321);
  c().setOsInfo("Linux \"6.1\"\\x");
  c().mute(true);  // before the file opens: held back until CONFIRMED
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  for (int i = 0; i < 2; ++i) second();
  c().reportError(-24);
  EXPECT_TRUE(c().checkEndMeeting(false));
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[4,[[321,\"Linux \\\"6.1\\\"\\\\x\", \"host\", 2],[\"opus/16000/1/20\"],[\"" +
                          a.udpAddress() + "\"],[\"\"],[0]]]");
  EXPECT_EQ(lines[1], "[2,[0,[5,\"\"]]]");
  EXPECT_EQ(lines.back(), "[2,[2,[27,\"-24\"]]]");
  int audio = 0, video = 0, cpu = 0;
  for (const auto& l : lines) {
    audio += l.rfind("[5,[", 0) == 0;
    video += l.rfind("[6,[", 0) == 0;
    cpu += l.rfind("[10,[", 0) == 0;
  }
  EXPECT_EQ(audio, 2);
  EXPECT_EQ(video, 2);
  EXPECT_EQ(cpu, 2);
}

// What the monitor works out each second reaches the statistics: the echo factors (only the
// rating before the first echo period closes) and the partner's audio scores in the audio line,
// the network levels as "callQuality" of the statistics JSON. The own audio score weighs jitter
// against 500 ms and the round trip against 1 s.
TEST_F(MeetingTest, MonitorFiguresReachTheAudioLineAndTheStatisticsJson) {
  testing_support::TempDir dir;
  const std::string file = dir.file("stats.log");
  TestGroupServer a;
  a.dropNext(Kind::Echo, -1);
  ASSERT_TRUE(join(list({a.serverJson()})));
  ASSERT_TRUE(peer->waitForDelivered(2, kWait));
  c().setLogFilename(file);
  auto partner = std::make_shared<groupcall::PartnerStats>(8);
  peer->stats().addPartner(partner);
  peer->stats().linkLoss[0] = 51;  // exp(-0.8)
  peer->stats().linkJitterMs[0] = 250;
  peer->stats().linkRttMs[0] = 500;
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  second();
  EXPECT_EQ(peer->stats().pingLoss, 0.0f) << "no echo period closed yet";
  EXPECT_NEAR(partner->ownScore, 0.449329f * 0.85f * 0.6f, 1e-5);
  const std::string text = peer->stats().lastStatsJson();
  Json::Value json;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &json, nullptr)) << text;
  EXPECT_EQ(json["callQuality"].asInt(), 5) << text;
  ASSERT_EQ(json["partners"].size(), 1u) << text;
  EXPECT_EQ(json["partners"][0]["callQuality"].asInt(), 5) << text;
  second();
  second();  // the echo job closed a period without replies
  EXPECT_TRUE(c().checkEndMeeting(false));
  std::ifstream in(file);
  std::vector<std::string> audio;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("[5,[", 0) == 0) audio.push_back(line);
  ASSERT_EQ(audio.size(), 3u);
  EXPECT_NE(audio[0].find(",[[0,0],[0.00,0.00,0.00],"), std::string::npos) << audio[0];
  EXPECT_NE(audio[2].find(",[[0,0],[0.00,1.00,0.50],"), std::string::npos) << audio[2];
  // The meeting's partner item: three rates, then the scores.
  EXPECT_NE(audio[2].find("[8,[[0,0,0],[1.00,0.23,5.00],"), std::string::npos) << audio[2];
}

// The test hook "mockup_stats.json" is read from the working directory every second; the decode
// times are an array of objects of partner ids.
TEST_F(MeetingTest, MockupStatsFromTheWorkingDirectory) {
  testing_support::TempDir dir;
  const std::string file = dir.file("mockup_stats.json");
  std::ofstream(file) << "{\"video.decoder.avgDecodeTimeMs\":[{\"7\":55,\"x\":1},{\"9\":\"a\"},3]}";
  TestGroupServer a;
  ASSERT_TRUE(joinAndConfirm(a));
  auto seven = std::make_shared<groupcall::PartnerStats>(7);
  auto nine = std::make_shared<groupcall::PartnerStats>(9);
  peer->stats().addPartner(seven);
  peer->stats().addPartner(nine);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  {
    testing_support::LogCapture log;
    second();
    EXPECT_TRUE(log.has("Invalid video.encoder.avgEncodeTimeMs")) << log.all();
  }
  EXPECT_EQ(seven->videoDecodeAvgTime, 55);
  EXPECT_EQ(nine->videoDecodeAvgTime, 0);
  std::ofstream(file) << "{\"video.encoder.avgEncodeTimeMs\":80}";
  second();
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(peer->stats().avgEncodeTimeMs.load(), 80);
}

// The speaker list: by speech value, then by the second key (the local user's is ten times the
// recording frame rate), above "thresholdSpeechMs" only.
TEST_F(MeetingTest, ActiveSpeakersOrderedBySpeechThenBySecondKey) {
  TestGroupServer a;
  ASSERT_TRUE(joinAndConfirm(a));
  auto seven = std::make_shared<groupcall::PartnerStats>(7);
  seven->voicedAudioMs = 200;
  seven->receivedAudioMs = 400;
  auto nine = std::make_shared<groupcall::PartnerStats>(9);
  nine->voicedAudioMs = 90;  // not above the threshold
  peer->stats().addPartner(seven);
  peer->stats().addPartner(nine);
  peer->stats().ownVoicedAudioMs.set(200);
  peer->stats().recordFps = 50;
  second();
  ASSERT_FALSE(app.events("speaking").empty());
  EXPECT_EQ(app.events("speaking").back().text, "[0,7]");
  // Nobody spoke in the next second: the list holds who speaks now, not who spoke before.
  const size_t lists = app.events("speaking").size();
  second();
  ASSERT_GT(app.events("speaking").size(), lists);
  EXPECT_EQ(app.events("speaking").back().text, "[]");
}

// The probe target of the call description: the configured host or the current server's, and in
// mode 2 the current server's RTP port when no port is set.
TEST_F(MeetingTest, ProbeTargetInTheCallDescription) {
  testing_support::TempDir dir;
  const std::string file = dir.file("stats.log");
  struct Case {
    const char* ping;
    bool serverHost, serverPort;  // the target's host and port are the server's
    const char* host;
    int port;
  } cases[] = {
      {"[2, 5000, \"10.0.0.9\"]", false, true, "10.0.0.9", 0},
      {"[2, 5000]", true, true, "", 0},
      {"[1, 5000]", true, false, "", 0},
      {"[1, 5000, \"10.0.0.9\", 53]", false, false, "10.0.0.9", 53},
      {"[0, 5000, \"10.0.0.9\", 53]", false, false, nullptr, 0},
  };
  int joins = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ping);
    TestGroupServer a;
    const int delivered = peer->delivered();
    peer->prepare(kUser, true, "room-1", std::string("{\"pingJson\":") + k.ping + "}", list({a.serverJson()}));
    ASSERT_TRUE(c().setCallState(C::CALLING));
    ASSERT_TRUE(c().setCallState(C::INCOMING));
    ASSERT_TRUE(app.waitFor("onInitYrtpWithServer", ++joins, kWait));
    ASSERT_TRUE(peer->waitForDelivered(delivered + 2, kWait));  // init answer and room update
    c().setLogFilename(file);
    ASSERT_TRUE(c().setCallState(C::CONFIRMED));
    EXPECT_TRUE(c().checkEndMeeting(false));
    const std::string server = a.udpAddress();
    const std::string serverIp = server.substr(0, server.rfind(':'));
    const std::string serverPort = server.substr(server.rfind(':') + 1);
    std::string target;
    if (k.host)
      target = (k.serverHost ? serverIp : std::string(k.host)) + ":" +
               (k.serverPort ? serverPort : std::to_string(k.port));
    std::ifstream in(file);
    std::string first;
    ASSERT_TRUE(static_cast<bool>(std::getline(in, first)));
    EXPECT_NE(first.find("],[\"" + server + "\"],[\"" + target + "\"],["), std::string::npos) << first;
    unlink(file.c_str());
  }
}

// The meeting's audio and video lines of a tick: the tick number, the tick's lost and expected
// packets, the remote figures and the partner groups where the meeting's layout puts them; the
// statistics JSON names the current server.
TEST_F(MeetingTest, StatisticsLinesInTheMeetingLayout) {
  testing_support::TempDir dir;
  const std::string file = dir.file("stats.log");
  TestGroupServer a;
  ASSERT_TRUE(join(list({a.serverJson()})));
  ASSERT_TRUE(peer->waitForDelivered(2, kWait));
  c().setLogFilename(file);
  auto p = std::make_shared<groupcall::PartnerStats>(8);
  groupcall::PeerStats& s = peer->stats();
  ASSERT_TRUE(s.addPartner(p));
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  // Expected packets are the received and the lost ones, as the receive statistics give them.
  p->audioRx.expected.set(103);
  p->audioRx.received.set(100);
  p->audioRx.lost.set(3);
  p->videoRx.expected.set(200);
  p->videoRx.received.set(200);
  second();
  p->audioRx.expected.set(150);
  p->audioRx.received.set(140);
  p->audioRx.lost.set(10);
  p->audioFractionLost.set(255);
  p->videoRx.expected.set(239);
  p->videoRx.received.set(230);
  p->videoRx.lost.set(9);
  p->videoFractionLost.set(128);
  s.audioFractionLost.set(128);
  s.rtcpAudioJitter.set(33);
  s.videoFractionLost.set(255);
  s.rtcpVideoJitter.set(44);
  s.totalAudioNack.set(6);
  p->videoState.set(2);  // no signal in one tick of two
  for (int i = 0; i < 3; ++i) {
    p->inputVideoBw.add(1000);
    clock.AdvanceTimeMillis(300);
  }
  const int videoBytesPerSecond = p->inputVideoBw.rate();
  ASSERT_GT(videoBytesPerSecond, 0);
  second();
  // The partner's received video rate in bit/s is sampled for the summary.
  EXPECT_EQ(p->downBitrate.max(), videoBytesPerSecond * 8);
  EXPECT_NE(s.lastStatsJson().find("\"rtpServer\":\"" + a.udpAddress() + "\""), std::string::npos)
      << s.lastStatsJson();
  // The partners' cumulative losses, the no-signal share as a fraction, no figures of other forms.
  const std::string json = s.lastStatsJson();
  EXPECT_NE(json.find("\"totalAudioLoss\":10,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"videoNoSignal\":0.5,"), std::string::npos) << json;
  for (const char* key : {"inputBwWithHeader", "outputBwWithHeader", "microphoneInputLevel", "agcAdaptiveGainDb",
                          "speechLevelWithMargin", "limiterAudioLevel"})
    EXPECT_EQ(json.find(key), std::string::npos) << key;
  EXPECT_TRUE(c().checkEndMeeting(false));
  std::ifstream in(file);
  Json::Value audio, video;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("[5,[2,", 0) == 0) {
      ASSERT_TRUE(parseJson(line, audio)) << line;
    }
    if (line.rfind("[6,[2,", 0) == 0) {
      ASSERT_TRUE(parseJson(line, video)) << line;
    }
  }
  ASSERT_TRUE(audio.isArray()) << "no audio line of the second tick";
  ASSERT_TRUE(video.isArray()) << "no video line of the second tick";
  auto ints = [](const Json::Value& group) {
    std::vector<int> out;
    for (const auto& v : group) out.push_back(v.asInt());
    return out;
  };
  const Json::Value& own = audio[1][1];
  ASSERT_EQ(own.size(), 11u);  // ten groups and the partners
  EXPECT_EQ(ints(own[3]), (std::vector<int>{7, 47, 10, 140}));  // lost, expected, total lost, received
  EXPECT_EQ(own[4][1].asInt(), 50);                            // remote loss
  EXPECT_EQ(own[4][3].asInt(), 33);                            // remote jitter
  EXPECT_EQ(own[5][0].asInt(), 6);                             // NACKs
  ASSERT_EQ(own[10].size(), 1u);
  const Json::Value& partner = own[10][0];
  EXPECT_EQ(partner[0].asUInt(), 8u);
  ASSERT_EQ(partner[1].size(), 8u);
  std::vector<size_t> sizes;
  for (const auto& g : partner[1]) sizes.push_back(g.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{3, 3, 4, 2, 3, 3, 4, 3}));
  EXPECT_EQ(partner[1][2][0].asInt(), 7);   // lost in the tick
  EXPECT_EQ(partner[1][2][1].asInt(), 47);  // expected in the tick
  EXPECT_EQ(partner[1][3][0].asInt(), 100);  // loss percent
  EXPECT_EQ(partner[1][6][2].asInt(), 0);    // audio delay estimate

  const Json::Value& vown = video[1][1];
  ASSERT_EQ(vown.size(), 11u);
  EXPECT_EQ(ints(vown[2]), (std::vector<int>{9, 39, 9, 230}));
  EXPECT_EQ(vown[3][1].asInt(), 100);
  EXPECT_EQ(vown[3][3].asInt(), 44);
  ASSERT_EQ(vown[10].size(), 1u);
  const Json::Value& vpartner = vown[10][0];
  ASSERT_EQ(vpartner[1].size(), 8u);
  EXPECT_EQ(vpartner[1][1][0].asInt(), 9);   // lost in the tick
  EXPECT_EQ(vpartner[1][1][1].asInt(), 39);  // videoExpectPacketPerSec
  EXPECT_EQ(ints(vpartner[1][2]), (std::vector<int>{50, 9}));  // loss percent, lost
}

// The average encode time the quality controller checks is the measured one of the tick, as the
// statistics JSON reports it.
TEST_F(MeetingTest, TheCheckedEncodeTimeIsTheMeasuredOne) {
  TestGroupServer a;
  ASSERT_TRUE(joinAndConfirm(a));
  groupcall::PeerStats& s = peer->stats();
  for (int i = 0; i < 3; ++i) {
    s.videoEncodeTime.add(48);
    clock.AdvanceTimeMillis(300);
  }
  second();
  EXPECT_EQ(s.avgEncodeTimeMs.load(), 48);
  EXPECT_NE(s.lastStatsJson().find("\"videoEncodeTime\":48"), std::string::npos) << s.lastStatsJson();
}

// The summary's own video bit-rate statistics are the sent and received video rates (bit/s) of
// the ticks from the third on.
TEST_F(MeetingTest, SummaryVideoBitratesAreTheSampledRates) {
  TestGroupServer a;
  ASSERT_TRUE(joinAndConfirm(a));
  groupcall::PeerStats& s = peer->stats();
  std::vector<int> sent, received;
  for (int tick = 1; tick <= 4; ++tick) {
    for (int i = 0; i < 3; ++i) {
      s.outputVideoBw.add(1000 * tick);
      s.inputVideoBw.add(500 * tick);
      clock.AdvanceTimeMillis(300);
    }
    if (tick >= 3) {
      sent.push_back(s.outputVideoBw.rate() * 8);
      received.push_back(s.inputVideoBw.rate() * 8);
    }
    second(900);
  }
  ASSERT_GT(sent[0], 0);
  Json::Value v;
  ASSERT_TRUE(parseJson(c().getCallSummary(""), v));
  const Json::Value& video = v["Video"];
  EXPECT_EQ(video["UpBitrate"][0].asInt(), std::min(sent[0], sent[1]));
  EXPECT_EQ(video["UpBitrate"][2].asInt(), std::max(sent[0], sent[1]));
  EXPECT_EQ(video["DownBitrate"][0].asInt(), std::min(received[0], received[1]));
  EXPECT_EQ(video["DownBitrate"][2].asInt(), std::max(received[0], received[1]));
}

// The summary's encoder bitrate is sampled once a tick from the encoded bytes, in kbit/s, while
// the encoder produces frames.
TEST_F(MeetingTest, SummaryEncoderBitrateIsSampledWhileEncoding) {
  TestGroupServer a;
  ASSERT_TRUE(joinAndConfirm(a));
  groupcall::PeerStats& s = peer->stats();
  std::vector<int> kbps;
  for (int tick = 1; tick <= 3; ++tick) {
    if (tick != 2) {  // nothing encoded in the second tick
      for (int i = 0; i < 3; ++i) {
        s.videoEncodedBytes.add(5000 * tick);
        clock.AdvanceTimeMillis(300);
      }
      kbps.push_back(s.videoEncodedBytes.rate() * 8 / 1000);
    } else {
      clock.AdvanceTimeMillis(900);
    }
    second(900);
  }
  ASSERT_GT(kbps[0], 0);
  Json::Value v;
  ASSERT_TRUE(parseJson(c().getCallSummary(""), v));
  const Json::Value& bitrate = v["Video"]["UpEncoderBitrate"];
  EXPECT_EQ(bitrate[0].asInt(), std::min(kbps[0], kbps[1]));
  EXPECT_EQ(bitrate[2].asInt(), std::max(kbps[0], kbps[1]));
}

// The CPU line of a tick holds the process's load, then the machine's.
TEST_F(MeetingTest, CpuLineHoldsTheProcessLoadThenTheMachineLoad) {
  testing_support::TempDir dir;
  const std::string file = dir.file("stats.log");
  TestGroupServer a;
  ASSERT_TRUE(join(list({a.serverJson()})));
  ASSERT_TRUE(peer->waitForDelivered(2, kWait));
  c().setLogFilename(file);
  c().setCpuSampler([] {
    CpuUsage::Sample s;
    s.process = 7;
    s.system = 55;
    return s;
  });
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  second();
  EXPECT_TRUE(c().checkEndMeeting(false));
  std::ifstream in(file);
  std::vector<std::string> cpu;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("[10,[", 0) == 0) cpu.push_back(line);
  EXPECT_EQ(cpu, std::vector<std::string>{"[10,[1,[7,55]]]"});
}

TEST_F(MeetingTest, EventRecordsInTheStatisticsFile) {
  testing_support::TempDir dir;
  const std::string file = dir.file("stats.log");
  TestGroupServer a;
  a.dropNext(Kind::Echo, -1);
  peer->prepare(kUser, true, "room-1", "{\"maxLogDuration\":-1}", list({a.serverJson()}));
  c().setLogFilename(file);
  c().setCallState(C::CALLING);
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  struct Case {
    std::function<void()> call;
    const char* line;  // "" when nothing is written
  };
  const Case cases[] = {
      {[&] { c().mute(true); }, "[2,[0,[5,\"\"]]]"},
      {[&] { c().mute(false); }, "[2,[0,[6,\"\"]]]"},
      {[&] { c().setSpeakerOn(true); }, "[2,[0,[31,\"\"]]]"},
      {[&] { c().setSpeakerOn(false); }, "[2,[0,[32,\"\"]]]"},
      {[&] { c().onDeviceEvent(101); }, "[2,[0,[42,\"\"]]]"},
      {[&] { c().onDeviceEvent(104); }, "[2,[0,[45,\"\"]]]"},
      {[&] { c().onDeviceEvent(105); }, "[2,[0,[49,\"1\"]]]"},
      {[&] { c().onDeviceEvent(106); }, "[2,[0,[50,\"2\"]]]"},
      {[&] { c().onDeviceEvent(107); }, "[2,[0,[51,\"3\"]]]"},
      {[&] { c().onDeviceEvent(108); }, "[2,[0,[54,\"\"]]]"},
      {[&] { c().onDeviceEvent(110); }, ""},
      {[&] { c().reportError(-3); }, "[2,[0,[27,\"-3\"]]]"},
  };
  std::string expected;
  for (const auto& k : cases) {
    k.call();
    if (*k.line) expected += std::string(k.line) + "\n";
  }
  EXPECT_TRUE(c().checkEndMeeting(false));
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const size_t first = all.find('\n') + 1;  // after the description line
  EXPECT_EQ(all.substr(first), expected);
}

TEST_F(MeetingTest, SessionAndSrtpKeyNeverReachTheLog) {
  testing_support::LogCapture log(rtc::LS_VERBOSE, 3);
  TestGroupServer a;
  peer->prepare(kUser, true, "s3cr3t-session", "{\"srtpKey\":\"k3y-value\"}", list({a.serverJson()}));
  c().setCallState(C::CALLING);
  c().setCallState(C::INCOMING);
  ASSERT_TRUE(app.waitFor("onInitYrtpWithServer", 1, kWait));
  ASSERT_TRUE(peer->waitForDelivered(2, kWait));
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  second();
  c().getCallSummary("");
  c().getCallStatusJson();
  EXPECT_TRUE(c().checkEndMeeting(false));
  EXPECT_TRUE(log.any("Send request init YRTP to KESTRO Meeting server"));
  EXPECT_FALSE(log.any("s3cr3t")) << log.all();
  EXPECT_FALSE(log.any("k3y-value"));
}

class TwoMembersTest : public MeetingTest {
 protected:
  void SetUp() override {
    MeetingTest::SetUp();
    partner.reset(new FakeGroupPeer(&partnerApp, 2, C::Flavor::Meeting));
  }
  void TearDown() override {
    partner.reset();
    MeetingTest::TearDown();
  }
  // The host (kUser) and partner 8 join the same room on `s`.
  void bothJoin(TestGroupServer& s, bool partnerIsHost = false) {
    ASSERT_TRUE(joinAndConfirm(s));
    partner->prepare(8, partnerIsHost, "room-1", "{}", list({s.serverJson()}));
    partner->controller().setCallState(C::CALLING);
    partner->controller().setCallState(C::INCOMING);
    ASSERT_TRUE(partnerApp.waitFor("onInitYrtpWithServer", 1, kWait));
    ASSERT_TRUE(partner->waitForDelivered(2, kWait));
    ASSERT_TRUE(partner->controller().setCallState(C::CONFIRMED));
    ASSERT_TRUE(peer->waitForCall("onPartnerJoinCall 8", 1, kWait));
  }
  RecordingGroupApp partnerApp;
  std::unique_ptr<FakeGroupPeer> partner;
};

TEST_F(TwoMembersTest, HostRemovesAPartner) {
  TestGroupServer a;
  bothJoin(a);
  EXPECT_FALSE(partner->controller().kestroKickPartner(kUser));  // not the host
  EXPECT_TRUE(c().kestroKickPartner(8));
  ASSERT_TRUE(a.waitForCount(Kind::End, 1, kWait));
  const auto kick = a.received(Kind::End)[0];
  EXPECT_EQ(kick.subCmd, 2);
  EXPECT_EQ(kick.flag, 1);
  EXPECT_EQ(kick.userId, 8);
  EXPECT_EQ(kick.value, kRoom);
  EXPECT_EQ(kick.token, tokenAt(a));
  ASSERT_TRUE(partnerApp.waitFor("onMeetingEnded", 1, kWait));
  EXPECT_EQ(partnerApp.events("onMeetingEnded")[0].a, 1);
  ASSERT_TRUE(peer->waitForCall("onPartnerLeaveCall 8", 1, kWait));
  // The peer's own leave event, then the controller's with the reason.
  ASSERT_TRUE(app.waitFor("onPartnerStateChanged", 2, kWait));
  EXPECT_EQ(app.events("onPartnerStateChanged").back().b, 2);
}

// A partner whose video goes off (0) or to a screen (2) starts its per-tick decode history anew.
TEST_F(TwoMembersTest, PartnerVideoOffOrScreenEmptiesItsTickHistory) {
  TestGroupServer a;
  bothJoin(a);
  // The partner's record is made beside the join event, not before it.
  decltype(peer->stats().findPartner(8)) record;
  ASSERT_TRUE(waitUntil([&] { return (record = peer->stats().findPartner(8)) != nullptr; }, kWait));
  for (int state : {0, 2}) {
    SCOPED_TRACE(state);
    ASSERT_TRUE(partner->controller().setVideoState(1));
    ASSERT_TRUE(waitUntil([&] { return record->cameraState.get() == 1; }, kWait));
    for (int i = 0; i < 2; ++i) second();
    ASSERT_FALSE(record->deltaHistory().empty());
    ASSERT_TRUE(partner->controller().setVideoState(state));
    ASSERT_TRUE(waitUntil([&] { return record->cameraState.get() == state; }, kWait));
    EXPECT_TRUE(record->deltaHistory().empty());
  }
}

TEST_F(TwoMembersTest, HostEndsTheMeetingForEverybodyANonHostCannot) {
  TestGroupServer a;
  bothJoin(a);
  EXPECT_TRUE(partner->controller().checkEndMeeting(true));  // a partner's true becomes false
  ASSERT_TRUE(a.waitForCount(Kind::End, 1, kWait));
  EXPECT_EQ(a.received(Kind::End)[0].subCmd, 0);
  EXPECT_EQ(a.received(Kind::End)[0].userId, 8);
  EXPECT_EQ(app.count("onMeetingEnded"), 0);

  TestGroupServer b;
  app.clear();
  partnerApp.clear();
  peer.reset(new FakeGroupPeer(&app, 2, C::Flavor::Meeting));
  partner.reset(new FakeGroupPeer(&partnerApp, 2, C::Flavor::Meeting));
  bothJoin(b);
  EXPECT_TRUE(c().checkEndMeeting(true));
  ASSERT_TRUE(b.waitForCount(Kind::End, 1, kWait));
  EXPECT_EQ(b.received(Kind::End)[0].subCmd, 1);
  ASSERT_TRUE(partnerApp.waitFor("onMeetingEnded", 1, kWait));
  EXPECT_EQ(partnerApp.events("onMeetingEnded")[0].a, 0);
}

}  // namespace
}  // namespace kestro
}  // namespace rora
