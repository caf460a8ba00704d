// The share-screen peer against the scripted group server: the init request and its retries, the
// refused init, the state chain to sharing with one started event, the ping and the quality
// report on the scheduler's clock, the end request, a failed window selection; and the shared
// synthetic screen decoded by another member of the room.
#include "rora/conference/groupcall/share_screen_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/synthetic_display.h"
#include "platform/rtc/time_utils.h"
#include "rora/network/byte_io.h"
#include "rora/webrtc/modules/congestion_controller/congestion_controller.h"
#include "rora/ycommon/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/net/local_servers.h"
#include "tests/support/relay/group_server.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace groupcall {
namespace {

using testing_support::TestGroupServer;
using testing_support::waitUntil;
using Kind = TestGroupServer::Kind;

constexpr int kWaitMs = 10000;
constexpr int32_t kPeerId = 0x5001;

struct Owner : GroupCallback {
  void onShareScreenStarted() override {
    std::lock_guard<std::mutex> l(lock);
    events.push_back(0);
  }
  void onShareScreenError(int code) override {
    std::lock_guard<std::mutex> l(lock);
    events.push_back(code);
  }
  void onSharedWindowClosed() override { ++windowClosed; }
  void onShareScreenFrame(const webrtc::DesktopFrame& frame) override {
    width = frame.size().width();
    ++frames;
  }
  // 0 for each started event, the code of each error, in order.
  std::vector<int> seen() {
    std::lock_guard<std::mutex> l(lock);
    return events;
  }
  std::mutex lock;
  std::vector<int> events;
  std::atomic<int> windowClosed{0};
  std::atomic<int> frames{0};
  std::atomic<int> width{0};  // of the last frame
};

class ShareScreenPeerTest : public ::testing::Test {
 protected:
  ShareScreenPeerTest() : display_(std::make_shared<capture::SyntheticDisplay>()) {
    display_->setScreens({{0, "main", webrtc::DesktopRect::MakeXYWH(0, 0, 320, 240), true}}, 0xff2040a0);
    display_->setWindows({{{101, "Editor", webrtc::DesktopRect::MakeXYWH(20, 20, 160, 120), 77}, 0xffe0c020, {}}});
  }
  void TearDown() override {
    if (peer_) peer_->stop();
    peer_.reset();
    clock_.reset();  // the peer's threads read it until they have ended
  }
  // A fake clock that outlives the peer: a test's own local clock would be gone before TearDown
  // stops the peer.
  rtc::ScopedFakeClock& fakeClock() {
    clock_ = std::make_unique<rtc::ScopedFakeClock>();
    return *clock_;
  }

  ShareScreenPeer::CaptureOptions options() {
    auto display = display_;
    return [display](bool detector) {
      webrtc::DesktopCaptureOptions o;
      o.set_display(display);
      if (detector) o.set_full_screen_window_detector(std::make_shared<webrtc::FullScreenWindowDetector>());
      return o;
    };
  }
  ShareScreenPeerConfig config() {
    ShareScreenPeerConfig c;
    c.session = "group-session-42";
    c.roomId = 4242;
    c.direct = 1;  // join clears it: init command 12
    c.sourceId = "main";
    c.serverHost = server_.host();
    c.serverPort = static_cast<uint16_t>(server_.udpPort());
    c.groupConfig.minShrScreenRes = 240;
    c.groupConfig.encodeThread = 1;
    c.groupConfig.keyFrameIntervalMs = 1000;
    return c;
  }
  void start(ShareScreenPeerConfig c) {
    peer_ = std::make_unique<ShareScreenPeer>(&owner_, options());
    ASSERT_EQ(peer_->join(kPeerId, std::move(c)), 0);
  }
  // Fake time forward, then a scheduler pass.
  void advance(rtc::ScopedFakeClock& clock, int ms) {
    clock.AdvanceTimeMillis(ms);
    peer_->wakeTimers();
  }
  // Steps of 100 ms up to `ms`, each followed by a scheduler pass that has time to run.
  void advanceInSteps(rtc::ScopedFakeClock& clock, int ms) {
    for (int t = 0; t < ms; t += 100) {
      advance(clock, 100);
      std::this_thread::yield();
    }
  }

  std::unique_ptr<rtc::ScopedFakeClock> clock_;
  TestGroupServer server_;
  std::shared_ptr<capture::SyntheticDisplay> display_;
  Owner owner_;
  std::unique_ptr<ShareScreenPeer> peer_;
};

TEST_F(ShareScreenPeerTest, PeerIdZeroStartsNothing) {
  ShareScreenPeer peer(&owner_, options());
  EXPECT_EQ(peer.join(0, config()), 2);
  EXPECT_EQ(peer.state(), kSspIdle);
  peer.stop();  // the end request goes nowhere
  EXPECT_EQ(server_.count(Kind::Init), 0);
  EXPECT_EQ(server_.count(Kind::End), 0);
}

TEST_F(ShareScreenPeerTest, SilentServerGetsFiveInitsASecondApartThenMinus99) {
  rtc::ScopedFakeClock& clock = fakeClock();
  clock.AdvanceTimeMillis(100000);
  server_.dropNext(Kind::Init, -1);
  start(config());
  ASSERT_TRUE(server_.waitForCount(Kind::Init, 1, kWaitMs));
  EXPECT_EQ(peer_->state(), kSspInitSent);
  for (int n = 2; n <= 5; ++n) {
    advance(clock, 999);
    EXPECT_EQ(server_.count(Kind::Init), n - 1);
    advance(clock, 1);
    ASSERT_TRUE(server_.waitForCount(Kind::Init, n, kWaitMs)) << n;
  }
  advance(clock, 1000);
  ASSERT_TRUE(waitUntil([&] { return !owner_.seen().empty(); }, kWaitMs));
  EXPECT_EQ(owner_.seen(), (std::vector<int>{kShareErrorNoInitResponse}));
  EXPECT_EQ(peer_->state(), kSspFailed);
  advance(clock, 5000);
  EXPECT_EQ(server_.count(Kind::Init), 5);
  for (const auto& p : server_.received(Kind::Init)) {
    EXPECT_EQ(p.msgType, 1);
    EXPECT_EQ(p.cmd, 12);
    EXPECT_EQ(p.subCmd, 4);
    EXPECT_EQ(p.flag, 0x7E);
    EXPECT_EQ(p.userId, kPeerId);
    EXPECT_EQ(p.token, 0);
    EXPECT_EQ(p.text1, "group-session-42");
    EXPECT_EQ(p.text2, std::string("\x00\xff\x01\x00", 4));
    // two 32-bit zeros after the 21-byte header
    ASSERT_GE(p.raw.size(), 29u);
    EXPECT_EQ(std::vector<uint8_t>(p.raw.begin() + 21, p.raw.begin() + 29), std::vector<uint8_t>(8, 0));
  }
  peer_->stop();
  EXPECT_TRUE(server_.waitForCount(Kind::End, 1, kWaitMs));
}

TEST_F(ShareScreenPeerTest, RefusedInitReportsMinusTheResult) {
  server_.refuseInit(7);
  start(config());
  ASSERT_TRUE(waitUntil([&] { return !owner_.seen().empty(); }, kWaitMs));
  EXPECT_EQ(owner_.seen(), (std::vector<int>{-7}));
  EXPECT_EQ(peer_->state(), kSspFailed);
  EXPECT_EQ(peer_->errorCode(), -7);
  EXPECT_FALSE(peer_->isSharing());
}

// Only the server asked answers: a stranger's socket answering for the right id is ignored in
// both forms; the group's share also wants its own id.
TEST_F(ShareScreenPeerTest, AnswersFromElsewhereOrForAnotherIdAreIgnored) {
  for (bool meetingForm : {false, true}) {
    SCOPED_TRACE(meetingForm ? "meeting" : "group");
    rtc::ScopedFakeClock& clock = fakeClock();
    clock.AdvanceTimeMillis(100000);
    server_.setDelay(Kind::Init, 600000);  // the server keeps its own answer
    ShareScreenPeerConfig c = config();
    c.meetingForm = meetingForm;
    start(c);
    ASSERT_TRUE(server_.waitForCount(Kind::Init, 1, kWaitMs));
    const int peerPort = peer_->localPort();
    ASSERT_GT(peerPort, 0);
    TestGroupServer::Packet request = server_.received(Kind::Init).front();
    testing_support::UdpPeer stranger;
    ASSERT_TRUE(stranger.sendTo("127.0.0.1", peerPort, TestGroupServer::initAnswer(request, 0, kPeerId, 99, "x")));
    if (!meetingForm) {
      TestGroupServer::Packet other = request;
      other.userId = kPeerId + 1;
      ASSERT_TRUE(server_.sendToMember(kPeerId, TestGroupServer::initAnswer(other, 0, kPeerId, 99, "x")));
    }
    advance(clock, 500);
    EXPECT_FALSE(waitUntil([&] { return peer_->state() != kSspInitSent; }, 300));
    EXPECT_EQ(peer_->token(), 0);
    peer_->stop();
    peer_.reset();
    clock_.reset();
    server_.setDelay(Kind::Init, 0);
    server_.clearReceived();
  }
}

// Malformed media write one line, then at most one a second that counts those left out.
TEST_F(ShareScreenPeerTest, MalformedMediaAreLoggedOnceASecondWithACount) {
  rtc::ScopedFakeClock& clock = fakeClock();
  clock.AdvanceTimeMillis(100000);
  server_.setDelay(Kind::Init, 600000);
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  start(config());
  ASSERT_TRUE(server_.waitForCount(Kind::Init, 1, kWaitMs));
  const int peerPort = peer_->localPort();
  ASSERT_GT(peerPort, 0);
  const std::vector<uint8_t> malformed = {15, 1, 2, 3};  // video RTCP without its token
  const std::string text = "Fail to deserialize RORA rtcp packet:4";
  auto lines = [&] { return testing_support::refusalLines(log, text); };
  testing_support::UdpPeer stranger;
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(stranger.sendTo("127.0.0.1", peerPort, malformed));
  auto settled = [&] {
    return waitUntil(
        [&] {
          const int64_t before = peer_->stats()->malformedPackets.load();
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          return before > 0 && peer_->stats()->malformedPackets.load() == before;
        },
        kWaitMs);
  };
  ASSERT_TRUE(settled());
  const int64_t first = peer_->stats()->malformedPackets.load();
  EXPECT_EQ(lines().lines, 1) << log.all();
  clock.AdvanceTimeMillis(1000);
  ASSERT_TRUE(stranger.sendTo("127.0.0.1", peerPort, malformed));
  ASSERT_TRUE(waitUntil([&] { return peer_->stats()->malformedPackets.load() > first; }, kWaitMs));
  ASSERT_TRUE(settled());
  EXPECT_EQ(lines().lines, 2) << log.all();
  EXPECT_EQ(lines().accounted, peer_->stats()->malformedPackets.load()) << log.all();
}

TEST_F(ShareScreenPeerTest, ScreenShareRunsToSharingPingsAndReportsThenEndsOnce) {
  rtc::ScopedFakeClock& clock = fakeClock();
  clock.AdvanceTimeMillis(100000);
  start(config());
  ASSERT_TRUE(waitUntil([&] { return peer_->isSharing(); }, kWaitMs));
  ASSERT_TRUE(waitUntil([&] { return !owner_.seen().empty(); }, kWaitMs));
  EXPECT_EQ(owner_.seen(), (std::vector<int>{0}));
  TestGroupServer::Member member;
  ASSERT_TRUE(server_.findMember(kPeerId, member));
  EXPECT_EQ(peer_->token(), member.token);
  // The quality tables of the default layers at base height 240.
  const QualityTable server = peer_->serverQualityTable();
  ASSERT_EQ(server.size(), 2u);
  EXPECT_EQ(peer_->controllerQualityTable().back().bitrateKbps, 2000);

  EXPECT_EQ(server_.count(Kind::KeepAlive), 0);
  EXPECT_EQ(server_.count(Kind::Relayed), 0);
  advance(clock, 1000);
  ASSERT_TRUE(server_.waitForCount(Kind::Relayed, 1, kWaitMs));
  const TestGroupServer::Packet report = server_.received(Kind::Relayed).front();
  EXPECT_EQ(report.cmd, 32);
  EXPECT_EQ(report.subCmd, 12);
  EXPECT_EQ(report.flag, 1);
  EXPECT_EQ(report.seq, 0);
  EXPECT_EQ(report.userId, kPeerId);
  EXPECT_EQ(report.token, member.token);
  const std::string expected("\x02"
                             "\x00\xf4\x01\x00\x00\x00\x00\xc0\x00"
                             "\x03\xdc\x05\x00\x00\x00\x00\xf0\x00",
                             19);
  EXPECT_EQ(report.text2, expected);
  // One report a second; the first ping 5000 ms after the init answer.
  for (int s = 2; s <= 4; ++s) {
    advance(clock, 1000);
    ASSERT_TRUE(server_.waitForCount(Kind::Relayed, s, kWaitMs));
  }
  advance(clock, 999);
  EXPECT_FALSE(server_.waitForCount(Kind::KeepAlive, 1, 200));
  advance(clock, 1);
  ASSERT_TRUE(server_.waitForCount(Kind::KeepAlive, 1, kWaitMs));
  const TestGroupServer::Packet ping = server_.received(Kind::KeepAlive).front();
  EXPECT_EQ(ping.cmd, 51);
  EXPECT_EQ(ping.subCmd, 1);
  EXPECT_EQ(ping.flag, 0x7E);
  EXPECT_EQ(ping.userId, kPeerId);
  EXPECT_EQ(ping.token, member.token);
  EXPECT_EQ(ping.text1, "group-session-42");
  EXPECT_TRUE(ping.text2.empty());

  peer_->stop();
  EXPECT_FALSE(peer_->isSharing());
  EXPECT_EQ(peer_->state(), kSspIdle);
  ASSERT_TRUE(server_.waitForCount(Kind::End, 1, kWaitMs));
  const TestGroupServer::Packet end = server_.received(Kind::End).front();
  EXPECT_EQ(end.subCmd, 0);
  EXPECT_EQ(end.flag, 0x7E);
  EXPECT_EQ(end.userId, kPeerId);
  EXPECT_EQ(end.token, member.token);
  EXPECT_EQ(end.value, 4242);
  peer_->stop();
  EXPECT_FALSE(server_.waitForCount(Kind::End, 2, 300));
  EXPECT_EQ(owner_.seen(), (std::vector<int>{0}));
}

TEST_F(ShareScreenPeerTest, FailedWindowSelectionStopsAt102WithoutPingsOrReports) {
  rtc::ScopedFakeClock& clock = fakeClock();
  clock.AdvanceTimeMillis(100000);
  ShareScreenPeerConfig c = config();
  c.windowId = 999;  // not on the display
  c.sourceId = "Gone";
  start(c);
  ASSERT_TRUE(waitUntil([&] { return !owner_.seen().empty(); }, kWaitMs));
  EXPECT_EQ(peer_->state(), kSspCaptureFailed);
  advanceInSteps(clock, 6000);
  EXPECT_FALSE(server_.waitForCount(Kind::KeepAlive, 1, 300));
  EXPECT_EQ(server_.count(Kind::Relayed), 0);
  EXPECT_EQ(owner_.seen(), (std::vector<int>{kShareErrorWindowSelection}));
  EXPECT_FALSE(peer_->isSharing());
}

// The share's socket retries failed sends by the switch of its form: the meeting's
// "enableRetryUdpIO", the group's "retryNwEnable".
TEST_F(ShareScreenPeerTest, TheSocketsRetrySwitchIsThatOfTheShareForm) {
  struct Case {
    bool meetingForm, enableRetryUdpIO;
    int retryNwEnable;
    bool retry;
  } cases[] = {{true, true, 0, true}, {true, false, 1, false}, {false, true, 0, false}, {false, false, 1, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.meetingForm ? "meeting" : "group") + (k.enableRetryUdpIO ? ", enableRetryUdpIO" : "") +
                 (k.retryNwEnable ? ", retryNwEnable" : ""));
    ShareScreenPeerConfig c = config();
    c.meetingForm = k.meetingForm;
    c.groupConfig.enableRetryUdpIO = k.enableRetryUdpIO;
    c.groupConfig.retryNwEnable = k.retryNwEnable;
    start(c);
    ASSERT_TRUE(server_.waitForCount(Kind::Init, 1, kWaitMs));
    EXPECT_EQ(peer_->udpRetryEnabled(), k.retry);
    peer_->stop();
    peer_.reset();
    server_.clearReceived();
  }
}

// The shared screen by its name, in both forms: a name no screen has shares the whole desktop; the
// last-screen name picks the last listed screen in the group's form and is just a name in the
// meeting's, which also writes no selection lines.
TEST_F(ShareScreenPeerTest, TheScreenNameSelectsTheSharedScreenInEachForm) {
  display_->setScreens({{0, "main", webrtc::DesktopRect::MakeXYWH(0, 0, 320, 240), true},
                        {1, "side", webrtc::DesktopRect::MakeXYWH(320, 0, 160, 240), false}},
                       0xff2040a0);
  struct Case {
    bool meetingForm;
    const char* name;
    int width;
  } cases[] = {
      {false, "side", 160}, {true, "side", 160}, {false, "gone", 480}, {true, "gone", 480},
      {false, "THE_MISTERIOUS_SCREEN", 160}, {true, "THE_MISTERIOUS_SCREEN", 480},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.meetingForm ? "meeting " : "group ") + k.name);
    testing_support::LogCapture log;
    ShareScreenPeerConfig c = config();
    c.meetingForm = k.meetingForm;
    c.sourceId = k.name;
    owner_.frames = 0;
    owner_.width = 0;
    start(c);
    ASSERT_TRUE(waitUntil([&] { return owner_.frames.load() >= 2; }, kWaitMs)) << peer_->state();
    EXPECT_TRUE(peer_->screenCaptureStarted());
    EXPECT_EQ(owner_.width.load(), k.width);
    EXPECT_EQ(log.any("screenQt:"), !k.meetingForm);
    EXPECT_EQ(log.any("screenName:"), !k.meetingForm);
    peer_->stop();
    EXPECT_FALSE(peer_->screenCaptureStarted());
    peer_.reset();
    server_.clearReceived();
    std::lock_guard<std::mutex> l(owner_.lock);
    owner_.events.clear();
  }
}

// A desktop without screens: the meeting's share starts no capturer and ends with 102, never
// reaching sharing; the group's starts the capturer all the same (and it delivers nothing).
TEST_F(ShareScreenPeerTest, AShareWithoutAScreenEndsTheMeetingsShareWith102AndStartsTheGroupsCapturer) {
  display_->setScreens({}, 0xff2040a0);
  for (bool meetingForm : {true, false}) {
    SCOPED_TRACE(meetingForm ? "meeting" : "group");
    ShareScreenPeerConfig c = config();
    c.meetingForm = meetingForm;
    c.sourceId = "gone";
    start(c);
    if (meetingForm) {
      ASSERT_TRUE(waitUntil([&] { return !owner_.seen().empty(); }, kWaitMs));
      EXPECT_EQ(owner_.seen(), (std::vector<int>{kShareErrorWindowSelection}));
      EXPECT_EQ(peer_->errorCode(), kShareErrorWindowSelection);
    } else {
      ASSERT_TRUE(waitUntil([&] { return peer_->isSharing(); }, kWaitMs)) << peer_->state();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(peer_->screenCaptureStarted(), !meetingForm);
    EXPECT_EQ(peer_->isSharing(), !meetingForm);
    peer_->stop();
    EXPECT_FALSE(peer_->screenCaptureStarted());
    peer_.reset();
    server_.clearReceived();
    std::lock_guard<std::mutex> l(owner_.lock);
    owner_.events.clear();
  }
}

// ---- the picture at another member

// Another member of the room: joins with the share's session, decodes the video the server
// forwards with its own video coding and session, and sends its RTCP back to the share.
class RoomMember : public VideoRtpRtcp::VideoRtpRtcpCallback,
                   public WebRtcVideoCoding::WebRtcVideoCodingCallback,
                   public webrtc::BitrateObserver {
 public:
  RoomMember(const std::string& host, int port, const std::string& session, const std::string& srtpKey = "")
      : host_(host), port_(port) {
    if (!srtpKey.empty()) {
      srtp_ = std::make_unique<SrtpTransport>(1, 1, false);
      srtp_->setKeys(1, srtpKey, srtpKey);
    }
    thread_ = webrtc::ProcessThread::Create("member_process");
    thread_->Start();
    coding_ = std::make_unique<WebRtcVideoCoding>(webrtc::SFU_SIMULCAST, nullptr, nullptr);
    // The encoder set-up also registers the decoders.
    WebRtcVideoCoding::EncoderParams params;
    params.x264Tune = "zerolatency";
    params.x264Preset = "ultrafast";
    params.encodeThreads = 1;
    coding_->setEncoderParams(params);
    coding_->initEncoder();
    cc_ = std::make_unique<webrtc::cc::CongestionController>(thread_.get(), nullptr, this, 2);
    VideoRtpRtcp::Config config;
    config.processThread = thread_.get();
    config.congestionController = cc_.get();
    config.videoCoding = coding_.get();
    config.callType = 2;
    session_ = std::make_unique<VideoRtpRtcp>(config);
    session_->setLocalSsrc(0x7001);
    session_->setCallback(this);
    for (const webrtc::VideoCodec& codec : coding_->getReceiveCodecs()) session_->registerPayload(codec);
    coding_->registerCallback(this);
    coding_->start();
    auto init = YRTPPacket::create();
    init->setInitRequest(0x7001, 0, false, session, 0, std::string("\x00\x01\x01\x00", 4));
    uint8_t buffer[1500];
    const int n = init->serializeTo(buffer, sizeof(buffer));
    socket_.sendTo(host_, port_, testing_support::Bytes(buffer, buffer + n));
    receiver_ = std::thread([this] { receive(); });
  }
  ~RoomMember() override {
    running_ = false;
    receiver_.join();
    thread_->Stop();
    coding_->stop();
    coding_->registerCallback(nullptr);
    session_.reset();
    cc_.reset();
    coding_.reset();
  }
  int decoded() const { return decoded_.load(); }
  int width() const { return width_.load(); }
  int height() const { return height_.load(); }
  int mediaPackets() const { return media_.load(); }
  int backgroundLuma() const { return backgroundLuma_.load(); }
  int windowLuma() const { return windowLuma_.load(); }

  void onSendVideoRtp(const uint8_t*, size_t, const webrtc::PacketOptions&) override {}
  void onSendVideoRtcp(const uint8_t* data, size_t length) override {
    const int32_t token = token_.load();
    if (token == 0) return;
    auto p = YRTPPacket::create();
    p->setVideoMedia(false, 0, token, false, true);
    if (!p->setPayload(data, length)) return;
    uint8_t buffer[1500];
    const int n = p->serializeTo(buffer, sizeof(buffer));
    if (n > 0) socket_.sendTo(host_, port_, testing_support::Bytes(buffer, buffer + n));
  }
  void onKeyFrameRequest(uint32_t) override {}
  void onBandwidthProfile(const BandwidthProfilePtr&) override {}
  void onVideoRtt(int64_t) override {}
  uint32_t onVideoTargetBitrate(uint32_t) override { return 0; }
  void onVideoSuspended(bool, int) override {}
  void onVideoNetworkChanged(uint32_t, uint8_t, int64_t, float) override {}

  void requestKeyFrame() override { session_->requestKeyFrame(); }
  void resendPacketsOfLayers(const webrtc::LayerNackLists&, uint32_t) override {}
  void resendPackets(const uint16_t* list, uint16_t count) override { session_->sendNack(list, count); }
  void onDecodedFrame(webrtc::VideoFrame& frame) override {
    const int w = frame.width(), h = frame.height();
    const uint8_t* y = frame.video_frame_buffer()->DataY();
    if (w <= 0 || h <= 0 || !y) return;
    // Luma at a point of the 320x240 screen, scaled to the decoded size.
    auto at = [&](int sx, int sy) { return int{y[(sy * h / 240) * frame.video_frame_buffer()->StrideY() + sx * w / 320]}; };
    backgroundLuma_ = at(10, 10);
    windowLuma_ = at(100, 80);
    width_ = w;
    height_ = h;
    ++decoded_;
  }
  void onEncodedImage(const webrtc::EncodedImage&) override {}
  void onDecodedFrameTotals(int64_t, int64_t) override {}
  void onProtectionRequest(const webrtc::FecProtectionParams*, const webrtc::FecProtectionParams*, uint32_t*,
                           uint32_t*, uint32_t*) override {}
  void onEncoderReset(int) override {}
  void onEncodeSizeNotSupported(int, int, int) override {}
  void onEncoderTypeChange(bool) override {}
  void onSyncStream(uint32_t) override {}
  void onDecoderReset(int, uint32_t) override {}
  void onDecoderChange(int) override {}
  void OnNetworkChanged(uint32_t, uint8_t, int64_t) override {}

 private:
  void receive() {
    while (running_) {
      testing_support::UdpPeer::Datagram d;
      if (!socket_.receive(d, 50) || d.data.empty()) continue;
      auto p = YRTPPacket::create();
      if (!p->parseFrom(d.data.data(), d.data.size(), d.from)) continue;
      if (p->msgType == kYRTPResponse && p->cmd == kYRTPCmdInitCallee && p->result == 0) {
        token_ = p->token;
      } else if (p->msgType == kYRTPVideoRtpRecv) {
        ++media_;
        if (srtp_) {
          const int n = srtp_->unprotect(p->payload, p->payloadLength);
          if (n < 0) continue;
          p->payloadLength = n;
        }
        webrtc::RTPHeader header;
        session_->incomingRtpPacket(PacketTime(static_cast<int64_t>(currentTimeUs()), 0), p.get(), &header);
      } else if (p->msgType == kYRTPVideoRtcp) {
        session_->incomingRtcpPacket(p.get());
      }
    }
  }

  const std::string host_;
  const int port_;
  testing_support::UdpPeer socket_;
  std::unique_ptr<SrtpTransport> srtp_;
  std::unique_ptr<webrtc::ProcessThread> thread_;
  std::unique_ptr<WebRtcVideoCoding> coding_;
  std::unique_ptr<webrtc::cc::CongestionController> cc_;
  std::unique_ptr<VideoRtpRtcp> session_;
  std::atomic<bool> running_{true};
  std::atomic<int32_t> token_{0};
  std::atomic<int> decoded_{0}, width_{0}, height_{0}, media_{0}, backgroundLuma_{0}, windowLuma_{0};
  std::thread receiver_;
};

TEST_F(ShareScreenPeerTest, SharedScreenArrivesDecodedAtAnotherMember) {
  ShareScreenPeerConfig c = config();
  RoomMember member(server_.host(), server_.udpPort(), c.session);
  ASSERT_TRUE(waitUntil([&] { return server_.members().size() == 1; }, kWaitMs));
  start(c);
  ASSERT_TRUE(waitUntil([&] { return peer_->isSharing(); }, kWaitMs));
  ASSERT_TRUE(waitUntil([&] { return member.decoded() >= 3; }, 20000))
      << "media packets " << member.mediaPackets() << ", encoded " << peer_->stats()->encodedFrames.load()
      << ", send failures " << peer_->stats()->sendFailures.load();
  EXPECT_GT(owner_.frames.load(), 0);  // the owner sees the captured screen too
  EXPECT_GT(member.width(), 0);
  EXPECT_LE(member.height(), 240);
  // The picture is the synthetic screen: blue background (luma about 72), yellow window (173).
  EXPECT_NEAR(member.backgroundLuma(), 72, 20);
  EXPECT_NEAR(member.windowLuma(), 173, 20);
  // The member's feedback reaches the share's session.
  EXPECT_TRUE(waitUntil([&] { return peer_->stats()->rtcpReceived.load() > 0; }, kWaitMs));
  peer_->stop();
}

TEST_F(ShareScreenPeerTest, ExcludedWindowIsLeftOutOfTheSharedScreen) {
  ShareScreenPeerConfig c = config();
  RoomMember member(server_.host(), server_.udpPort(), c.session);
  ASSERT_TRUE(waitUntil([&] { return server_.members().size() == 1; }, kWaitMs));
  peer_ = std::make_unique<ShareScreenPeer>(&owner_, options());
  peer_->setExcludedWindows({"Editor"}, {});
  ASSERT_EQ(peer_->join(kPeerId, c), 0);
  ASSERT_TRUE(waitUntil([&] { return peer_->isSharing(); }, kWaitMs));
  ASSERT_TRUE(waitUntil([&] { return member.decoded() >= 3; }, 20000)) << "media packets " << member.mediaPackets();
  // The blue background stays; where the yellow window was the picture is black (luma 16).
  EXPECT_NEAR(member.backgroundLuma(), 72, 20);
  EXPECT_NEAR(member.windowLuma(), 16, 12);
  peer_->stop();
}

TEST_F(ShareScreenPeerTest, SrtpKeyProtectsTheVideoAndLeavesRtcpClear) {
  ShareScreenPeerConfig c = config();
  c.groupConfig.srtpKey = std::string(30, 'k');
  RoomMember member(server_.host(), server_.udpPort(), c.session, c.groupConfig.srtpKey);
  ASSERT_TRUE(waitUntil([&] { return server_.members().size() == 1; }, kWaitMs));
  start(c);
  ASSERT_TRUE(waitUntil([&] { return member.decoded() >= 3; }, 20000))
      << "media packets " << member.mediaPackets() << ", encoded " << peer_->stats()->encodedFrames.load();
  EXPECT_NEAR(member.backgroundLuma(), 72, 20);
  EXPECT_NEAR(member.windowLuma(), 173, 20);
  // The share's RTCP reaches the server in the clear: version 2, a report type, the share's SSRC.
  TestGroupServer::Member share;
  ASSERT_TRUE(server_.findMember(kPeerId, share));
  auto fromShare = [&](const TestGroupServer::Packet& p) {
    return p.msgType == kYRTPVideoRtcp && p.token == share.token && p.raw.size() >= 13;
  };
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& p : server_.received(Kind::Media))
          if (fromShare(p)) return true;
        return false;
      },
      kWaitMs));
  int rtcp = 0;
  for (const auto& p : server_.received(Kind::Media)) {
    if (!fromShare(p)) continue;
    ++rtcp;
    EXPECT_EQ(p.raw[5] >> 6, 2);
    EXPECT_GE(p.raw[6], 200);
    EXPECT_LE(p.raw[6], 206);
    const uint32_t ssrc = (uint32_t{p.raw[9]} << 24) | (uint32_t{p.raw[10]} << 16) | (uint32_t{p.raw[11]} << 8) |
                          p.raw[12];
    EXPECT_EQ(ssrc, static_cast<uint32_t>(kPeerId));
  }
  EXPECT_GT(rtcp, 0);
  // Without the key the member decodes nothing sensible: the picture is protected.
  RoomMember blind(server_.host(), server_.udpPort(), c.session);
  ASSERT_TRUE(waitUntil([&] { return blind.mediaPackets() > 30; }, 20000));
  EXPECT_FALSE(blind.decoded() > 0 && std::abs(blind.backgroundLuma() - 72) < 20 &&
               std::abs(blind.windowLuma() - 173) < 20);
}

TEST_F(ShareScreenPeerTest, SrtpKeyThatDoesNotTakeFailsTheShare) {
  ShareScreenPeerConfig c = config();
  c.groupConfig.srtpKey = "short";
  start(c);
  ASSERT_TRUE(waitUntil([&] { return !owner_.seen().empty(); }, kWaitMs));
  EXPECT_EQ(owner_.seen(), (std::vector<int>{kShareErrorMediaSetup}));
  EXPECT_EQ(peer_->state(), kSspFailed);
  EXPECT_FALSE(peer_->isSharing());
  EXPECT_EQ(server_.count(Kind::Media), 0);
}

TEST_F(ShareScreenPeerTest, SharedWindowClosingIsReportedAndChangesNothing) {
  ShareScreenPeerConfig c = config();
  c.windowId = 101;
  c.sourceId = "Editor";
  start(c);
  ASSERT_TRUE(waitUntil([&] { return peer_->isSharing(); }, kWaitMs));
  ASSERT_TRUE(waitUntil([&] { return peer_->stats()->encodedFrames.load() > 0; }, kWaitMs));
  EXPECT_EQ(owner_.windowClosed.load(), 0);
  display_->removeWindow(101);
  ASSERT_TRUE(waitUntil([&] { return owner_.windowClosed.load() > 0; }, kWaitMs));
  EXPECT_TRUE(peer_->isSharing());
  EXPECT_EQ(owner_.seen(), (std::vector<int>{0}));
}

TEST_F(ShareScreenPeerTest, OversizedPacketsAreDroppedAndSendingWithoutSocketFails) {
  ShareScreenPeerConfig c = config();
  c.groupConfig.keyFrameIntervalMs = 0;
  start(c);
  ASSERT_TRUE(waitUntil([&] { return peer_->isSharing(); }, kWaitMs));
  auto counters = peer_->stats();
  const std::vector<uint8_t> big(1401, 0x80), fits(1400, 0x80);
  const int64_t dropped = counters->droppedPackets.load();
  peer_->onSendVideoRtp(big.data(), big.size(), webrtc::PacketOptions());
  EXPECT_EQ(counters->droppedPackets.load(), dropped + 1);
  peer_->onSendVideoRtp(fits.data(), fits.size(), webrtc::PacketOptions());
  EXPECT_TRUE(waitUntil(
      [&] {
        for (const auto& p : server_.received(Kind::Media))
          if (p.raw.size() == 1405) return true;
        return false;
      },
      kWaitMs));
  for (const auto& p : server_.received(Kind::Media)) EXPECT_LE(p.raw.size(), 1405u);
  peer_->stop();
  const int64_t failures = counters->sendFailures.load();
  peer_->onSendVideoRtcp(fits.data(), 100);
  EXPECT_EQ(counters->sendFailures.load(), failures + 1);
}

// The meeting server's forms: a silent server gets five inits a second apart, the first with
// client byte 255 and the others with 3, room id 0 in the body; -99 after the fifth; the end
// request 3/0 carries the room id.
TEST_F(ShareScreenPeerTest, MeetingFormInitsStartWith255ThenSilenceGivesMinus99AndEndCarriesTheRoom) {
  rtc::ScopedFakeClock& clock = fakeClock();
  clock.AdvanceTimeMillis(100000);
  server_.dropNext(Kind::Init, -1);
  ShareScreenPeerConfig c = config();
  c.meetingForm = true;
  c.host = true;
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  start(c);
  ASSERT_TRUE(server_.waitForCount(Kind::Init, 1, kWaitMs));
  for (int n = 2; n <= 5; ++n) {
    advance(clock, 1000);
    ASSERT_TRUE(server_.waitForCount(Kind::Init, n, kWaitMs)) << n;
  }
  EXPECT_TRUE(owner_.seen().empty());
  advance(clock, 1000);
  ASSERT_TRUE(waitUntil([&] { return !owner_.seen().empty(); }, kWaitMs));
  EXPECT_EQ(owner_.seen(), (std::vector<int>{kShareErrorNoInitResponse}));
  EXPECT_EQ(peer_->state(), kSspFailed);
  advance(clock, 5000);
  const auto inits = server_.received(Kind::Init);
  ASSERT_EQ(inits.size(), 5u);
  for (size_t i = 0; i < inits.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& p = inits[i];
    EXPECT_TRUE(p.meeting);
    EXPECT_EQ(p.cmd, 12);
    EXPECT_EQ(p.subCmd, 6);
    EXPECT_EQ(p.flag, 0);
    EXPECT_EQ(p.userId, kPeerId);
    EXPECT_EQ(p.value, 0);
    EXPECT_TRUE(p.host);
    EXPECT_EQ(p.clientByte, i == 0 ? 255 : 3);
    EXPECT_FALSE(p.debugLoopback);
    EXPECT_EQ(p.text1, "group-session-42");
    EXPECT_TRUE(p.text2.empty());
  }
  // The first request enters state 1; the repeats do not enter it again.
  EXPECT_EQ(log.count("_onStateChanged: 1"), 1) << log.all();
  peer_->stop();
  ASSERT_TRUE(server_.waitForCount(Kind::End, 1, kWaitMs));
  const auto end = server_.received(Kind::End).front();
  EXPECT_EQ(end.cmd, 3);
  EXPECT_EQ(end.subCmd, 0);
  EXPECT_EQ(end.flag, 0);
  EXPECT_EQ(end.userId, kPeerId);
  EXPECT_EQ(end.token, 0);
  EXPECT_EQ(end.value, 4242);
}

class ShareScreenUpdateTest : public ShareScreenPeerTest {
 protected:
  ShareScreenPeerConfig meeting() {
    ShareScreenPeerConfig c = config();
    c.meetingForm = true;
    c.groupConfig.keyFrameIntervalMs = 0;
    return c;
  }
  TestGroupServer target_;
};

// A running share moves to another server with its keep-alive: the new server takes it as a
// join, the share starts again and its keep-alive and video go to the new server. An update to
// the server it already talks to does nothing.
TEST_F(ShareScreenUpdateTest, UpdateServerMovesTheKeepAliveAndTheMedia) {
  rtc::ScopedFakeClock& clock = fakeClock();
  clock.AdvanceTimeMillis(100000);
  start(meeting());
  ASSERT_TRUE(waitUntil([&] { return peer_->isSharing(); }, kWaitMs));
  TestGroupServer::Member first;
  ASSERT_TRUE(server_.findMember(kPeerId, first));
  peer_->updateServer(server_.host(), server_.udpPort());
  EXPECT_TRUE(peer_->isSharing());
  EXPECT_EQ(server_.count(Kind::KeepAlive), 0);

  ASSERT_TRUE(target_.ok());
  peer_->updateServer(target_.host(), target_.udpPort());
  ASSERT_TRUE(target_.waitForCount(Kind::KeepAlive, 1, kWaitMs));
  const auto update = target_.received(Kind::KeepAlive).front();
  EXPECT_TRUE(update.meeting);
  EXPECT_EQ(update.cmd, 51);
  EXPECT_EQ(update.subCmd, 0);
  EXPECT_EQ(update.userId, kPeerId);
  EXPECT_EQ(update.token, first.token);
  EXPECT_EQ(update.clientByte, 3);
  EXPECT_EQ(update.value, 0);
  ASSERT_TRUE(waitUntil([&] { return owner_.seen().size() == 2u; }, kWaitMs));
  EXPECT_EQ(owner_.seen(), (std::vector<int>{0, 0}));
  EXPECT_TRUE(peer_->isSharing());
  TestGroupServer::Member moved;
  ASSERT_TRUE(target_.findMember(kPeerId, moved));
  EXPECT_EQ(peer_->token(), moved.token);
  // The keep-alive of the running share now goes to the new server only.
  server_.clearReceived();
  const int updates = target_.count(Kind::KeepAlive);
  advanceInSteps(clock, 5000);
  ASSERT_TRUE(target_.waitForCount(Kind::KeepAlive, updates + 1, kWaitMs));
  const auto alive = target_.received(Kind::KeepAlive).back();
  EXPECT_EQ(alive.token, moved.token);
  EXPECT_EQ(server_.count(Kind::KeepAlive), 0);
  // Media follow (a packet of the video session, as the encoder would hand it on).
  const std::vector<uint8_t> rtp(1200, 0x80);
  peer_->onSendVideoRtp(rtp.data(), rtp.size(), webrtc::PacketOptions());
  EXPECT_TRUE(waitUntil(
      [&] {
        for (const auto& p : target_.received(Kind::Media))
          if (p.raw.size() == 5 + rtp.size() && p.token == moved.token) return true;
        return false;
      },
      kWaitMs));
  EXPECT_EQ(server_.count(Kind::Media), 0);
  peer_->stop();
  ASSERT_TRUE(target_.waitForCount(Kind::End, 1, kWaitMs));
  EXPECT_EQ(target_.received(Kind::End).front().token, moved.token);
  EXPECT_EQ(server_.count(Kind::End), 0);
}

// A new server that never answers: the update is sent five times a second apart, then the
// meeting's share ends the update with -99 without telling the application and stays off the new
// server.
TEST_F(ShareScreenUpdateTest, SilentNewServerEndsInUpdateFailedUnreported) {
  rtc::ScopedFakeClock& clock = fakeClock();
  clock.AdvanceTimeMillis(100000);
  start(meeting());
  ASSERT_TRUE(waitUntil([&] { return peer_->isSharing(); }, kWaitMs));
  ASSERT_TRUE(waitUntil([&] { return owner_.seen().size() == 1u; }, kWaitMs));
  ASSERT_TRUE(target_.ok());
  target_.dropNext(Kind::KeepAlive, -1);
  peer_->updateServer(target_.host(), target_.udpPort());
  EXPECT_EQ(peer_->state(), kSspUpdatingServer);
  EXPECT_FALSE(peer_->isSharing());
  ASSERT_TRUE(target_.waitForCount(Kind::KeepAlive, 1, kWaitMs));
  for (int n = 2; n <= 5; ++n) {
    advance(clock, 1000);
    ASSERT_TRUE(target_.waitForCount(Kind::KeepAlive, n, kWaitMs)) << n;
  }
  EXPECT_EQ(peer_->state(), kSspUpdatingServer);
  advance(clock, 1000);
  ASSERT_TRUE(waitUntil([&] { return peer_->state() == kSspUpdateFailed; }, kWaitMs));
  EXPECT_EQ(peer_->errorCode(), kShareErrorNoInitResponse);
  advance(clock, 3000);
  EXPECT_EQ(target_.count(Kind::KeepAlive), 5);
  EXPECT_EQ(owner_.seen(), (std::vector<int>{0}));
}

// The meeting's share is not held back for requests: its quality controller starts at the table's
// top quality and reports that limit as soon as the media start; the group's share reports none.
TEST_F(ShareScreenUpdateTest, TheMeetingsShareStartsAtItsTopQuality) {
  for (bool meetingForm : {false, true}) {
    SCOPED_TRACE(meetingForm);
    testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
    ShareScreenPeerConfig c = meeting();
    c.meetingForm = meetingForm;
    start(c);
    ASSERT_TRUE(waitUntil([&] { return peer_->isSharing(); }, kWaitMs));
    const QualityTable table = peer_->controllerQualityTable();
    ASSERT_FALSE(table.empty());
    const std::string line = "OnRequestVideoQualitySendingLimit: qualityId=" +
                             std::to_string(static_cast<int>(table.back().qualityId)) + ", reason=2";
    EXPECT_EQ(log.any(line), meetingForm) << log.all();
    peer_->stop();
    peer_.reset();
    server_.clearReceived();
  }
}

// A sending limit raised by the partners' requests (reason 1) with fastVQR switches the sending
// quality first and starts the range at its top; any other reason only sets the range, start 0.
// The range's floor is the table's first minimum (default layers: rows 0 100/500, 3 1000/2000).
TEST_F(ShareScreenPeerTest, SendingLimitOfThePartnersSwitchesTheQualityBeforeTheRange) {
  start(config());
  ASSERT_TRUE(waitUntil([&] { return peer_->isSharing(); }, kWaitMs));
  struct Case {
    QualityId id;
    int32_t reasons;
    const char* limit;
    bool switches;
  };
  const Case cases[] = {
      {3, 1, "Set video bitrate limit, [100, 2000], start:2000", true},
      {0, 3, "Set video bitrate limit, [100, 500], start:0", false},
      {3, 2, "Set video bitrate limit, [100, 2000], start:0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
    peer_->OnRequestVideoQualitySendingLimit(c.id, c.reasons);
    const std::vector<std::string> lines = log.messages();
    const std::string sending = "OnRequestVideoQualitySending: qualityId=" + std::to_string(static_cast<int>(c.id));
    auto at = [&](const std::string& text) {
      for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
      return -1;
    };
    ASSERT_GE(at(c.limit), 0) << log.all();
    if (c.switches) {
      ASSERT_GE(at(sending), 0) << log.all();
      EXPECT_LT(at(sending), at(c.limit));
    }
  }
}

// During a move only the server asked answers: an update answer from another server (here the
// one the share came from) changes nothing, and the update ends unanswered.
TEST_F(ShareScreenUpdateTest, AnUpdateAnswerFromAnotherServerIsIgnored) {
  rtc::ScopedFakeClock& clock = fakeClock();
  clock.AdvanceTimeMillis(100000);
  start(meeting());
  ASSERT_TRUE(waitUntil([&] { return peer_->isSharing(); }, kWaitMs));
  ASSERT_TRUE(waitUntil([&] { return owner_.seen().size() == 1u; }, kWaitMs));
  const int32_t token = peer_->token();
  ASSERT_TRUE(target_.ok());
  target_.dropNext(Kind::KeepAlive, -1);
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  peer_->updateServer(target_.host(), target_.udpPort());
  ASSERT_TRUE(target_.waitForCount(Kind::KeepAlive, 1, kWaitMs));
  TestGroupServer::Packet asked = target_.received(Kind::KeepAlive).front();
  asked.cmd = 12;
  asked.subCmd = 6;
  ASSERT_TRUE(server_.sendToMember(kPeerId, TestGroupServer::initAnswer(asked, 0, kPeerId, 99, "x")));
  ASSERT_TRUE(waitUntil([&] { return log.any("not the server asked"); }, kWaitMs)) << log.all();
  EXPECT_EQ(peer_->state(), kSspUpdatingServer);
  EXPECT_EQ(peer_->token(), token);
  EXPECT_EQ(owner_.seen(), (std::vector<int>{0}));
  for (int n = 2; n <= 5; ++n) {
    advance(clock, 1000);
    ASSERT_TRUE(target_.waitForCount(Kind::KeepAlive, n, kWaitMs)) << n;
  }
  advance(clock, 1000);
  ASSERT_TRUE(waitUntil([&] { return peer_->state() == kSspUpdateFailed; }, kWaitMs));
  EXPECT_EQ(peer_->token(), token);
}

// A share that names no screen: it reaches sharing but captures nothing (its capturer only lists
// the screens), so only what a test hands to its send path goes out.
class ShareScreenQuietTest : public ShareScreenPeerTest {
 protected:
  ShareScreenPeerConfig quiet(bool meetingForm) {
    ShareScreenPeerConfig c = config();
    c.sourceId.clear();
    c.meetingForm = meetingForm;
    c.groupConfig.keyFrameIntervalMs = 0;
    return c;
  }
  // An RTP packet of `length` bytes with sequence number `seq`.
  static std::vector<uint8_t> rtp(size_t length, uint16_t seq) {
    std::vector<uint8_t> out(length, 0x55);
    out[0] = 0x80;
    out[1] = 96;
    out[2] = static_cast<uint8_t>(seq >> 8);
    out[3] = static_cast<uint8_t>(seq);
    return out;
  }
  // The values of one statistics line, in order.
  static std::vector<double> values(const std::string& line) {
    std::vector<double> out;
    std::string number;
    for (char ch : line + ",") {
      if ((ch >= '0' && ch <= '9') || ch == '.' || ch == '-') {
        number += ch;
      } else if (!number.empty()) {
        out.push_back(std::stod(number));
        number.clear();
      }
    }
    return out;
  }
};

// Video RTCP reaches the share's session only from its server (the group's share also wants its
// token): a stranger's report is dropped in both forms.
TEST_F(ShareScreenQuietTest, VideoRtcpCountsOnlyFromTheSharesServer) {
  for (bool meetingForm : {true, false}) {
    SCOPED_TRACE(meetingForm);
    start(quiet(meetingForm));
    ASSERT_TRUE(waitUntil([&] { return peer_->isSharing(); }, kWaitMs));
    auto counters = peer_->stats();
    const int64_t dropped = counters->droppedPackets.load();
    // A receiver report with token 0, then with the share's token.
    const uint8_t report[] = {0x80, 201, 0x00, 0x01, 0x00, 0x00, 0x70, 0x01};
    auto reportWith = [&](int32_t token) {
      YRTPPacketPtr packet = YRTPPacket::create();
      packet->setVideoMedia(false, 0, token, false, true);
      EXPECT_TRUE(packet->setPayload(report, sizeof(report)));
      uint8_t buffer[1500];
      const int n = packet->serializeTo(buffer, sizeof(buffer));
      EXPECT_GT(n, 0);
      return testing_support::Bytes(buffer, buffer + std::max(n, 0));
    };
    testing_support::UdpPeer stranger;
    // Sent again until counted: the media are ready only just after the share reached sharing.
    auto fromStranger = [&] {
      EXPECT_TRUE(stranger.sendTo("127.0.0.1", peer_->localPort(), reportWith(peer_->token())));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    EXPECT_TRUE(waitUntil([&] { return fromStranger(), counters->droppedPackets.load() > dropped; }, kWaitMs));
    EXPECT_EQ(counters->rtcpReceived.load(), 0);
    auto fromServer = [&] {
      EXPECT_TRUE(server_.sendToMember(kPeerId, reportWith(meetingForm ? 0 : peer_->token())));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    EXPECT_TRUE(waitUntil([&] { return fromServer(), counters->rtcpReceived.load() > 0; }, kWaitMs));
    peer_->stop();
    peer_.reset();
  }
}

// The statistics line: the round-trip samples of the whole share (1, 2), the RTP bytes as sent
// after SRTP (5, 6), no RTX stream (7, 8) and the retransmissions (9, 10).
TEST_F(ShareScreenQuietTest, TheStatisticsLineCountsWhatWasSent) {
  ShareScreenPeerConfig c = quiet(true);
  c.groupConfig.srtpKey = std::string(30, 'k');
  c.groupConfig.srtpNoSeq = 0;  // the suite with an authentication tag
  start(c);
  ASSERT_TRUE(waitUntil([&] { return peer_->isSharing(); }, kWaitMs));
  TestGroupServer::Member share;
  ASSERT_TRUE(server_.findMember(kPeerId, share));
  peer_->getStatsLine();  // the line before covers the start
  peer_->onVideoRtt(40);
  peer_->onVideoRtt(61);
  webrtc::PacketOptions plain, again;
  again.is_retransmit = true;
  const std::vector<uint8_t> a = rtp(1200, 1), b = rtp(1000, 2), d = rtp(800, 3);
  peer_->onSendVideoRtp(a.data(), a.size(), plain);
  peer_->onSendVideoRtp(b.data(), b.size(), plain);
  peer_->onSendVideoRtp(d.data(), d.size(), again);
  // What reached the server, by the sequence number the packets carry (after the 5-byte header).
  std::map<int, int> sent;
  ASSERT_TRUE(waitUntil(
      [&] {
        sent.clear();
        for (const auto& p : server_.received(Kind::Media))
          if (p.msgType == kYRTPVideoRtpSend && p.token == share.token && p.raw.size() > 9)
            sent[(p.raw[7] << 8) | p.raw[8]] = static_cast<int>(p.raw.size()) - 5;
        return sent.size() == 3u;
      },
      kWaitMs));
  EXPECT_GT(sent[1], 1200);  // protected: longer than given
  const std::vector<double> v = values(peer_->getStatsLine());
  ASSERT_EQ(v.size(), 24u);
  EXPECT_EQ(v[0], 50);
  EXPECT_EQ(v[1], 61);
  EXPECT_EQ(v[4], sent[1] + sent[2] + sent[3]);
  EXPECT_EQ(v[5], 3);
  EXPECT_EQ(v[6], 0);
  EXPECT_EQ(v[7], 0);
  EXPECT_EQ(v[8], 1);
  EXPECT_EQ(v[9], sent[3]);
  // The next line covers only what came after; the round-trip figures stay.
  const std::vector<double> next = values(peer_->getStatsLine());
  ASSERT_EQ(next.size(), 24u);
  EXPECT_EQ(next[0], 50);
  EXPECT_EQ(next[4], 0);
  EXPECT_EQ(next[6], 0);
  EXPECT_EQ(next[8], 0);
}

// The quality controller takes the bitrate of the session's network change; the target the
// session passes to the encoder is only kept for the statistics line (value 23).
TEST_F(ShareScreenQuietTest, TheQualityControllerFollowsTheNetworkChange) {
  start(quiet(true));
  ASSERT_TRUE(waitUntil([&] { return peer_->isSharing(); }, kWaitMs));
  // The running session reports its own estimate and target at any moment: each report of the
  // test is made again until no report of the session's came between it and the read.
  EXPECT_TRUE(waitUntil(
      [&] {
        peer_->onVideoNetworkChanged(7654000, 0, 20, 0.0f);
        return peer_->qualityBitrateKbps() == 7654;
      },
      kWaitMs));
  // A target never reaches the quality controller (the session's own reports never carry 4321).
  peer_->onVideoTargetBitrate(4321000);
  EXPECT_NE(peer_->qualityBitrateKbps(), 4321u);
  std::vector<double> v;
  EXPECT_TRUE(waitUntil(
      [&] {
        peer_->onVideoTargetBitrate(4321000);
        v = values(peer_->getStatsLine());
        return v.size() == 24u && v[22] == 4321;
      },
      kWaitMs))
      << v.size() << " values, the target " << (v.size() == 24u ? v[22] : -1);
  EXPECT_NE(peer_->qualityBitrateKbps(), 4321u);
}

// The stop writes its steps in order, and a second stop (the destructor's) writes them again.
TEST_F(ShareScreenQuietTest, TheStopWritesItsStepsInOrder) {
  start(quiet(true));
  ASSERT_TRUE(waitUntil([&] { return peer_->isSharing(); }, kWaitMs));
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  peer_->stop();
  peer_->stop();
  const std::vector<std::string> steps = {"Stop desktop capture...", "Stop networking...", "Stop peer...",
                                          "Stop _scheduleHandler...", "Stop _workerThread..."};
  std::vector<std::string> seen;
  for (const std::string& m : log.messages())
    if (std::find(steps.begin(), steps.end(), m) != steps.end()) seen.push_back(m);
  std::vector<std::string> twice = steps;
  twice.insert(twice.end(), steps.begin(), steps.end());
  EXPECT_EQ(seen, twice) << log.all();
}

}  // namespace
}  // namespace groupcall
}  // namespace rora
