// Meeting peers of one process in one room of the scripted group server playing the meeting
// server, with file devices: each microphone plays its own tone from a WAV file, each camera a
// y4m file of the moving pattern.
#include "rora/conference/kestro/kestro_call_peer.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/fake_camera.h"
#include "platform/capture/synthetic_display.h"
#include "platform/voice/audio_device_module.h"
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/common/video_global_stats.h"
#include "rora/conference/controller/yrtp_server_info.h"
#include "rora/conference/kestro/kestro_call_quality_controller.h"
#include "rora/device/device_scanner.h"
#include "rora/network/yrtp_packet.h"
#include "rora/webrtc/modules/video_capture/device_manager_factory.h"
#include "tests/rora/conference/peer/peer_call_test.h"
#include "rora/webrtc/modules/congestion_controller/congestion_controller.h"
#include "tests/support/fake_peer/recording_kestro_app.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/media_tools/tone_meter.h"
#include "tests/support/net/local_servers.h"
#include "tests/support/pcap/pcap_file.h"
#include "tests/support/relay/group_server.h"
#include "tests/support/relay/rtcp_flood.h"
#include "tests/support/rtp/rtcp_abuse.h"
#include "tests/support/video/video_test_support.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace kestro {
namespace {

using testing_support::RecordingKestroApp;
using testing_support::TestGroupServer;
using testing_support::waitUntil;

const double kTones[2] = {500.0, 1700.0};
constexpr int32_t kFirstUser = 101;

struct Side {
  Side(const std::string& cameraId, const std::string& y4m, VideoCapturer::DeviceManagerFactory cameras = nullptr)
      : audio(AudioDevice::createSeparate()),
        camera(std::make_shared<VideoCapturer>(std::move(cameras))),
        peer(PeerDevices{[this] { return audio; }, [this] { return camera; }, {}}) {
    peer.changeVideoDevice(makeVideoDevice(cameraId, y4m));
    peer.media().setPlayoutObserver([this](const int16_t* s, size_t n, size_t ch, int rate) {
      ++playoutBlocks;
      meter.take(s, n, ch, rate);
    });
  }
  std::atomic<int64_t> playoutBlocks{0};
  std::shared_ptr<AudioDevice> audio;
  std::shared_ptr<VideoCapturer> camera;
  RecordingKestroApp app;
  // The application joinOn binds (a test may put its own in).
  RecordingKestroApp* callback = &app;
  media_tools::ToneMeter meter{std::vector<double>(kTones, kTones + 2)};
  KestroCallPeer peer;
};

std::string engineConfig(const std::string& extra) {
  return "{" + extra + "\"audioDeviceLayer\":9,\"maxWidth\":320,\"maxHeight\":240,\"minBitrate\":200,"
         "\"startupBitrate\":600,\"maxBitrate\":1200,\"x264Preset\":\"veryfast\",\"x264Tune\":\"zerolatency\"}";
}

std::string srtpKey(char c) { return "\"srtpKey\":\"" + std::string(30, c) + "\","; }

// Audio RTP as the server relays it (type 4, no token) from `ssrc`, in the clear.
std::vector<uint8_t> clearAudio(uint32_t ssrc, uint16_t seq) {
  std::vector<uint8_t> out = {kYRTPAudioRtpRecv, 0x80, 111, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                              0, 0, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                              static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16),
                              static_cast<uint8_t>(ssrc >> 8), static_cast<uint8_t>(ssrc)};
  out.resize(13 + 60, 0x11);
  return out;
}

// Two file cameras, the test's pattern and a second copy of it, for as long as the object lives.
struct TwoFileCameras {
  TwoFileCameras(const std::string& first, const std::string& second) {
    peer_test::writeY4m(second);
    cricket::SetFileCameras({{first, true}, {second, true}});
  }
  ~TwoFileCameras() { cricket::SetFileCameras({}); }
};

class KestroCallPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    y4m_ = dir_ + "/kestro_peer_pattern.y4m";
    peer_test::writeY4m(y4m_);
    for (int i = 0; i < 2; ++i) {
      media_tools::ToneParams tone;
      tone.rate = 48000;
      // A file that ends plays silence: the tone outlasts the longest join and listening waits.
      tone.seconds = 32.0;
      tone.toneHz = kTones[i];
      tone.clickEveryMs = 0;
      wav_[i] = dir_ + "/kestro_peer_tone" + std::to_string(i) + ".wav";
      ASSERT_TRUE(media_tools::writeWav(wav_[i], media_tools::makeTone(tone), 48000));
    }
    webrtc::FileAudioEnvironment::instance().reset();
    if (std::getenv("PEER_TEST_LOG")) {
      setEngineLogOutput(EngineLogOutput::Stdout);
      setLogLevelValue(2);
    }
    ASSERT_TRUE(server_.ok());
  }
  void TearDown() override {
    for (auto& s : sides_)
      if (s) s->peer.leaveMeeting(false);
    sides_.clear();
    webrtc::FileAudioEnvironment::instance().reset();
  }

  std::string serverConfig() const {
    return "{\"roraConfig\":" + engineConfig(engineExtra_) + serverExtra_ + ",\"session\":\"room-1\",\"servers\":[" +
           server_.serverJson() + "]}";
  }

  Side& add() {
    sides_.push_back(std::make_unique<Side>(cameraId_, y4m_, cameraFactory_));
    return *sides_.back();
  }

  // Meeting peer `i` (user 101 + i) joins and is confirmed.
  bool join(int i) { return joinOn(add(), i); }
  // Side `s` (user 101 + i) joins a meeting (its first or a later one) and is confirmed.
  bool joinOn(Side& s, int i, const std::string& joinExtra = std::string()) {
    const int joined = s.callback->count("onCallJoinMeetingSuccess");
    if (!s.peer.initMeeting(s.callback, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1,\"startCamera\":1}"))
      return false;
    if (!s.peer.joinMeeting(kFirstUser + i, "{" + joinExtra + "\"callId\":5,\"startAudio\":1,\"startCamera\":1}",
                            serverConfig()))
      return false;
    s.audio->startRecordFromFile(wav_[i % 2]);
    if (!s.callback->waitFor("onCallJoinMeetingSuccess", joined + 1, 10000)) return false;
    s.peer.joinMeetingSuccess();
    return s.peer.media().controller().isConfirmed();
  }

  // Each side asks every other (side j is user 101 + j) for its best video, as the layout does
  // for the tiles it shows.
  void askForVideo() {
    for (size_t i = 0; i < sides_.size(); ++i)
      for (size_t j = 0; j < sides_.size(); ++j)
        if (i != j) sides_[i]->peer.requestVideoQuality(kFirstUser + static_cast<int32_t>(j), 3);
  }

  // Both peers play the other's tone far louder than their own.
  bool bothHearEachOther(int timeoutMs) {
    for (auto& s : sides_) s->meter.reset();
    return waitUntil(
        [&] {
          for (int i = 0; i < 2; ++i) {
            double e[2];
            sides_[i]->meter.energy(e);
            const int other = 1 - i;
            if (e[other] < 1e12 || e[other] < 20 * e[i]) return false;
          }
          return true;
        },
        timeoutMs);
  }

  // Media carry the member's token, not its id.
  bool sentMedia(int32_t userId, uint8_t type) const {
    TestGroupServer::Member m;
    if (!server_.findMember(userId, m)) return false;
    for (const auto& p : server_.received(TestGroupServer::Kind::Media))
      if (p.msgType == type && p.token == m.token) return true;
    return false;
  }

  TestGroupServer server_;
  std::string engineExtra_;
  std::string serverExtra_;
  std::string cameraId_ = "video-file_test";
  VideoCapturer::DeviceManagerFactory cameraFactory_;  // empty: the engine's camera manager
  testing_support::TempDir tmp_;  // per process: ctest runs the tests side by side
  std::string dir_, y4m_, wav_[2];
  std::vector<std::unique_ptr<Side>> sides_;
};

TEST_F(KestroCallPeerTest, TwoMeetingPeersJoinOneRoomAndHearEachOther) {
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  EXPECT_TRUE(waitUntil([&] { return sides_[0]->app.has("onPartnerJoin", kFirstUser + 1); }, 10000));
  EXPECT_TRUE(waitUntil([&] { return sides_[1]->app.has("onPartnerJoin", kFirstUser); }, 10000));
  // The meeting server's join form.
  bool meetingInit = false;
  for (const auto& p : server_.received(TestGroupServer::Kind::Init)) meetingInit |= p.meeting;
  EXPECT_TRUE(meetingInit);
  ASSERT_TRUE(bothHearEachOther(20000)) << "media " << server_.count(TestGroupServer::Kind::Media);
  EXPECT_GT(sides_[0]->peer.getCallDuration(), -1);
  EXPECT_FALSE(sides_[0]->peer.getCallSummary().empty());
}

TEST_F(KestroCallPeerTest, TwoMeetingPeersSeeEachOther) {
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  askForVideo();
  // Both decode the other's pictures, at the full size once the sender's quality has risen from
  // quality 0. The full-size frame each side saw is the one checked: on a busy machine the sender's
  // quality controller steps down again for its encode time, and a scaled-down frame is not the
  // pattern at its own size.
  webrtc::VideoFrame seen[2];
  ASSERT_TRUE(waitUntil(
      [&] {
        for (int i = 0; i < 2; ++i) {
          groupcall::GroupCallPeer& media = sides_[i]->peer.media();
          const int32_t partner = kFirstUser + 1 - i;
          if (media.partnerFrames(partner) < 10) return false;
          if (seen[i].width() < 320) seen[i] = media.lastPartnerFrame(partner);
        }
        return seen[0].width() >= 320 && seen[1].width() >= 320;
      },
      45000));
  EXPECT_GT(sides_[0]->app.partnerFrames(), 0);
  for (int i = 0; i < 2; ++i) {
    ASSERT_FALSE(seen[i].IsZeroSize());
    EXPECT_GE(peer_test::bestPatternPsnr(seen[i]), 30.0) << i << ": " << seen[i].width() << "x" << seen[i].height();
  }
}

// The summary's own video bit rates are in bit/s, as each partner's: with one partner, the
// highest own receive rate and the partner's highest receive rate of the own video are within a
// factor of 3 of the partner figures (bytes per second would be 8 times below).
TEST_F(KestroCallPeerTest, TheSummarysVideoBitRatesAreBitsPerSecond) {
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  askForVideo();
  ASSERT_TRUE(waitUntil(
      [&] {
        for (int i = 0; i < 2; ++i)
          if (sides_[i]->peer.media().partnerFrames(kFirstUser + 1 - i) < 30) return false;
        return true;
      },
      45000));
  // Each side's figures over the same seconds of sending: the first seconds' rates (the sender
  // pads up to its estimate from the start) are in both.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  Json::Value v[2];
  ASSERT_TRUE(waitUntil(
      [&] {
        for (int i = 0; i < 2; ++i) {
          v[i] = Json::Value();
          if (!rora::parseJson(sides_[i]->peer.getCallSummary(), v[i]) || v[i]["Partners"].size() != 1 ||
              v[i]["Partners"][0]["Video"]["DownBitrate"][2].asInt() <= 0 || v[i]["Video"]["UpBitrate"][2].asInt() <= 0)
            return false;
        }
        return true;
      },
      15000))
      << v[0] << v[1];
  const double down = v[0]["Video"]["DownBitrate"][2].asDouble();
  const double partnerDown = v[0]["Partners"][0]["Video"]["DownBitrate"][2].asDouble();
  EXPECT_GT(down, partnerDown / 3) << v[0];
  EXPECT_LT(down, partnerDown * 3) << v[0];
  const double up = v[0]["Video"]["UpBitrate"][2].asDouble();
  const double receivedOfIt = v[1]["Partners"][0]["Video"]["DownBitrate"][2].asDouble();
  EXPECT_GT(up, receivedOfIt / 3) << v[0] << v[1];
  EXPECT_LT(up, receivedOfIt * 3) << v[0] << v[1];
}

// A partner's video quality in the meeting's figures is the level of the layers that arrive from
// it, which the decode check lowers: the server copies every layer the sender sends (it sends its
// top one for the member that asks the most), so a member that asks little still gets the top.
TEST_F(KestroCallPeerTest, APartnersVideoQualityIsTheLevelThatArrives) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(join(i)) << i;
  const int32_t sender = kFirstUser + 2;
  sides_[0]->peer.requestVideoQuality(sender, 3);
  sides_[1]->peer.requestVideoQuality(sender, 1);
  auto stats = sides_[1]->peer.media().stats();
  std::shared_ptr<groupcall::PartnerStats> p;
  EXPECT_TRUE(waitUntil(
      [&] {
        p = stats->findPartner(sender);
        return p && p->receiveQualityLevel.get() == 3 && p->videoQuality.load() == 3;
      },
      25000))
      << (p ? "received level " + std::to_string(p->receiveQualityLevel.get()) + ", video quality " +
                  std::to_string(int(p->videoQuality.load()))
            : std::string("no partner record"));
}

// The statistics the application gets once a second carry, per partner, the level of the quality
// asked of it (0 until the layout asks) and its camera flag.
TEST_F(KestroCallPeerTest, ThePartnersRequestedQualityLevelAndCameraFlagReachTheStatistics) {
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  const uint32_t partner = kFirstUser + 1;
  std::mutex m;
  std::pair<int, int> seen{-1, -1};  // level, camera flag
  sides_[0]->app.setStatsObserver([&](const PeerStats& stats) {
    auto p = stats.findPartner(partner);
    if (!p) return;
    std::lock_guard<std::mutex> g(m);
    seen = {static_cast<int>(p->requestedQualityLevel.get()), static_cast<int>(p->requestedCamera.get())};
  });
  auto reported = [&](std::pair<int, int> expected) {
    return waitUntil(
        [&] {
          std::lock_guard<std::mutex> g(m);
          return seen == expected;
        },
        15000);
  };
  auto last = [&] {
    std::lock_guard<std::mutex> g(m);
    return std::to_string(seen.first) + "," + std::to_string(seen.second);
  };
  EXPECT_TRUE(reported({0, 1})) << last();
  sides_[0]->peer.requestVideoQuality(partner, 3);
  EXPECT_TRUE(reported({3, 1})) << last();
  sides_[0]->peer.requestVideoQuality(partner, 1);
  EXPECT_TRUE(reported({1, 1})) << last();
  sides_[1]->peer.startStopVideoCapture(false);
  EXPECT_TRUE(reported({1, 0})) << last();
  sides_[0]->peer.requestVideoQuality(partner, 0);
  EXPECT_TRUE(reported({0, 0})) << last();
  sides_[0]->app.setStatsObserver(nullptr);
}

// A partner whose video decodes slowly here lowers the receive limit; once it has left, its last
// decode figures no longer count: the limit comes back up while the other partner stays.
TEST_F(KestroCallPeerTest, ASlowPartnerThatLeftNoLongerHoldsTheReceiveLimitDown) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(join(i)) << i;
  const int32_t slow = kFirstUser + 1, stays = kFirstUser + 2;
  groupcall::GroupCallPeer& a = sides_[0]->peer.media();
  sides_[0]->peer.requestVideoQuality(slow, 3);
  sides_[0]->peer.requestVideoQuality(stays, 3);
  auto level = [&](int32_t id) {
    auto p = a.stats()->findPartner(static_cast<uint32_t>(id));
    return p ? static_cast<int>(p->receiveQualityLevel.get()) : -1;
  };
  ASSERT_TRUE(waitUntil([&] { return level(slow) == 3 && level(stays) == 3; }, 30000))
      << level(slow) << " " << level(stays);
  GroupCallQualityController* quality = a.qualityController();
  ASSERT_EQ(quality->receiveLimit(), 3);
  // The slow partner's frames take 200 ms each to decode here (above "maxDecodeAllowMs", 20).
  std::atomic<bool> slowDecoding{true};
  std::thread decoder([&] {
    while (slowDecoding.load()) {
      {
        rtc::CritScope lock(&VideoGlobalStats::streamStatsLock);
        VideoGlobalStats::streamStatsFor(static_cast<uint32_t>(slow)).decodeTime.add(200);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  });
  const bool lowered = waitUntil([&] { return quality->receiveLimit() < 3; }, 15000);
  slowDecoding.store(false);
  decoder.join();
  ASSERT_TRUE(lowered);
  EXPECT_TRUE(sides_[1]->peer.leaveMeeting(false));
  ASSERT_TRUE(waitUntil(
      [&] {
        auto p = a.stats()->findPartner(static_cast<uint32_t>(slow));
        return p && !p->isActive();
      },
      10000));
  const int afterLeave = quality->receiveLimit();
  // 15 s of normal decoding raise it by one.
  EXPECT_TRUE(waitUntil([&] { return quality->receiveLimit() > afterLeave; }, 25000))
      << "the receive limit stays at " << int(quality->receiveLimit());
  EXPECT_TRUE(sides_[2]->peer.media().controller().isConfirmed());
}

// With a key both ways: type 3 goes out from each peer, type 4 comes in and plays.
TEST_F(KestroCallPeerTest, SrtpMediaBothWays) {
  engineExtra_ = srtpKey('k');
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  EXPECT_TRUE(sides_[0]->peer.media().srtpActive());
  EXPECT_TRUE(sides_[1]->peer.media().srtpActive());
  ASSERT_TRUE(bothHearEachOther(20000));
  EXPECT_TRUE(sentMedia(kFirstUser, kYRTPAudioRtpSend));
  EXPECT_TRUE(sentMedia(kFirstUser + 1, kYRTPAudioRtpSend));
}

// Clear audio from a source nobody announced: without a key it is taken and the source becomes
// a partner; under an authenticated key ("srtpNoSeq" 0) it fails the check and nothing of it is
// taken.
TEST_F(KestroCallPeerTest, UnknownAudioSourceJoinsUnlessItIsInTheClearUnderAKey) {
  struct Case {
    const char* name;
    bool key;
    bool taken;
  } cases[] = {{"no key", false, true}, {"key", true, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engineExtra_ = c.key ? srtpKey('k') + "\"srtpNoSeq\":0," : std::string();
    ASSERT_TRUE(join(n));
    Side& s = *sides_.back();
    const int32_t user = kFirstUser + n;
    ++n;
    const uint32_t source = 4242;
    auto stats = s.peer.media().stats();
    for (uint16_t seq = 1; seq <= 20; ++seq) ASSERT_TRUE(server_.sendToMember(user, clearAudio(source, seq)));
    if (c.taken) {
      EXPECT_TRUE(waitUntil([&] { return s.app.has("onPartnerJoin", static_cast<int>(source)); }, 5000));
      EXPECT_NE(stats->findPartner(source), nullptr);
    } else {
      EXPECT_FALSE(waitUntil([&] { return s.app.has("onPartnerJoin", static_cast<int>(source)); }, 1000));
      EXPECT_EQ(stats->findPartner(source), nullptr);
    }
    s.peer.leaveMeeting(false);
  }
}

// Automatic device switching chosen before a meeting reaches the audio device the meeting makes.
TEST_F(KestroCallPeerTest, AutomaticSwitchingChosenBeforeTheMeetingReachesItsAudioDevice) {
  Side& s = add();
  s.peer.setAutoChangeAudioDevice(true, false);
  ASSERT_TRUE(s.peer.initMeeting(&s.app, "{\"startAudio\":0,\"startCamera\":0}"));
  ASSERT_TRUE(s.peer.joinMeeting(kFirstUser, "{\"startAudio\":0,\"startCamera\":0}", serverConfig()));
  EXPECT_TRUE(s.audio->followsDefaultRecord());
  EXPECT_FALSE(s.audio->followsDefaultPlayout());
  s.peer.leaveMeeting(false);
  s.peer.setAutoChangeAudioDevice(false, true);
  ASSERT_TRUE(s.peer.initMeeting(&s.app, "{\"startAudio\":0,\"startCamera\":0}"));
  ASSERT_TRUE(s.peer.joinMeeting(kFirstUser, "{\"startAudio\":0,\"startCamera\":0}", serverConfig()));
  EXPECT_FALSE(s.audio->followsDefaultRecord());
  EXPECT_TRUE(s.audio->followsDefaultPlayout());
}

// "opusComplex" is the complexity the encoder of the participant's voice runs at once the join
// is confirmed; a value below 0 is the highest.
TEST_F(KestroCallPeerTest, TheVoiceEncoderRunsAtTheConfiguredComplexity) {
  struct Case {
    const char* extra;
    int complexity;
  };
  for (const Case& c : {Case{"", 5}, Case{"\"opusComplex\":2,", 2}, Case{"\"opusComplex\":-1,", 10}}) {
    SCOPED_TRACE(c.extra);
    engineExtra_ = c.extra;
    Side& s = add();
    ASSERT_TRUE(joinOn(s, 0));
    EXPECT_EQ(s.audio->sendEncoderComplexity(), c.complexity);
    s.peer.leaveMeeting(false);
  }
}

// The meeting's UDP I/O thread queues failed sends for another try when "enableRetryUdpIO" says
// so; the group form's "retryNwEnable" is not the meeting's switch.
TEST_F(KestroCallPeerTest, TheUdpRetrySwitchIsEnableRetryUdpIO) {
  struct Case {
    const char* extra;
    bool retry;
  } cases[] = {{"", false}, {"\"enableRetryUdpIO\":true,", true}, {"\"retryNwEnable\":1,", false},
               {"\"enableRetryUdpIO\":false,\"retryNwEnable\":1,", false}};
  Side& s = add();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    engineExtra_ = c.extra;
    ASSERT_TRUE(s.peer.initMeeting(&s.app, "{\"startAudio\":0,\"startCamera\":0}"));
    ASSERT_TRUE(s.peer.joinMeeting(kFirstUser, "{\"startAudio\":0,\"startCamera\":0}", serverConfig()));
    EXPECT_EQ(s.peer.media().udpRetryEnabled(), c.retry);
    s.peer.leaveMeeting(false);
    EXPECT_FALSE(s.peer.media().udpRetryEnabled());
  }
}

// Audio from the server whose RTP header does not parse is counted and dropped; its log lines
// come at most once a second, each telling how many went unlogged.
TEST_F(KestroCallPeerTest, AudioThatDoesNotParseIsLoggedOnceASecond) {
  ASSERT_TRUE(join(0));
  Side& s = *sides_.back();
  auto stats = s.peer.media().stats();
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  const int32_t before = stats->audioRxPackets.get();
  constexpr int kPackets = 300;
  const auto start = std::chrono::steady_clock::now();
  // Batches small enough for the socket's receive buffer while the receiving thread waits for a core.
  constexpr int kBatch = 25;
  for (uint16_t seq = 1; seq <= kPackets; ++seq) {
    std::vector<uint8_t> bad = clearAudio(4242, seq);
    bad[1] = 0x00;  // RTP version 0
    ASSERT_TRUE(server_.sendToMember(kFirstUser, bad));
    if (seq % kBatch == 0) {
      ASSERT_TRUE(waitUntil([&] { return stats->audioRxPackets.get() - before >= seq * 9 / 10; }, 10000))
          << stats->audioRxPackets.get() - before << " of " << seq << " counted";
    }
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  int invalid = 0, unparsed = 0;
  for (const std::string& m : log.messages()) {
    if (m.find("Invalid RTP packet") != std::string::npos) ++invalid;
    if (m.find("Fail to parse RTP header") != std::string::npos) ++unparsed;
  }
  EXPECT_GE(invalid, 1);
  EXPECT_GE(unparsed, 1);
  EXPECT_LE(invalid, seconds + 2) << log.all();
  EXPECT_LE(unparsed, seconds + 2);
  EXPECT_EQ(stats->findPartner(4242), nullptr);
}

// A leave releases the media (the speaker stops playing), and the same peers meet again: the
// second meeting's settings apply, so the one who joins it muted is not heard and still hears.
TEST_F(KestroCallPeerTest, ALeaveStopsTheMediaAndTheSamePeersMeetAgainWithTheNewSetting) {
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(bothHearEachOther(20000));
  for (auto& s : sides_) EXPECT_TRUE(s->peer.media().audioModuleOnCodingThread());
  for (auto& s : sides_) EXPECT_TRUE(s->peer.leaveMeeting(false));
  for (auto& s : sides_) EXPECT_FALSE(s->peer.media().audioModuleOnCodingThread());
  const int64_t blocks[2] = {sides_[0]->playoutBlocks.load(), sides_[1]->playoutBlocks.load()};
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(sides_[i]->playoutBlocks.load(), blocks[i]) << i << ": the speaker still plays after the leave";
  EXPECT_FALSE(sides_[0]->peer.leaveMeeting(false)) << "nothing is left to leave";

  ASSERT_TRUE(joinOn(*sides_[0], 0, "\"muteAudio\":1,"));
  ASSERT_TRUE(joinOn(*sides_[1], 1));
  EXPECT_TRUE(sides_[0]->peer.media().controller().isMuteAudio());
  // Peer 0 hears peer 1; peer 1 hears nothing of peer 0 (the bound only stops a stall).
  for (auto& s : sides_) s->meter.reset();
  auto heard = [&](int by, int from) {
    double e[2];
    sides_[size_t(by)]->meter.energy(e);
    return e[from];
  };
  EXPECT_TRUE(waitUntil([&] { return heard(0, 1) > 1e12; }, 20000)) << heard(0, 1);
  for (auto& s : sides_) s->meter.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EXPECT_GT(heard(0, 1), 1e12);
  EXPECT_LT(heard(1, 0) * 1000, heard(0, 1)) << "the peer that joined muted is heard";
}

// A partner that leaves takes its audio and video receive statistics with it (a packet still on
// its way at the leave may start fresh ones).
TEST_F(KestroCallPeerTest, APartnerThatLeavesTakesItsReceiveStatisticsWithIt) {
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  askForVideo();
  groupcall::GroupCallPeer& stayed = sides_[0]->peer.media();
  const uint32_t partner = kFirstUser + 1;
  auto packets = [partner](webrtc::ReceiveStatistics* statistics) -> int64_t {
    webrtc::StreamStatistician* s = statistics ? statistics->GetStatistician(partner) : nullptr;
    if (!s) return 0;
    size_t bytes = 0;
    uint32_t count = 0;
    s->GetDataCounters(&bytes, &count);
    return count;
  };
  auto audio = [&] { return packets(stayed.audioSession()->receiveStatisticsObject()); };
  auto video = [&] { return packets(stayed.videoSession()->receiveStatistics()); };
  ASSERT_TRUE(waitUntil([&] { return audio() >= 50 && video() >= 20; }, 30000))
      << "audio " << audio() << ", video " << video();
  const int64_t audioBefore = audio(), videoBefore = video();
  EXPECT_TRUE(sides_[1]->peer.leaveMeeting(false));
  ASSERT_TRUE(waitUntil(
      [&] {
        auto p = stayed.stats()->findPartner(partner);
        return p && !p->isActive();
      },
      10000));
  EXPECT_LT(audio(), audioBefore / 2);
  EXPECT_LT(video(), videoBefore / 2);
}

// Each meeting's streams take their bandwidth profiles from that meeting's "bwProfiles".
TEST_F(KestroCallPeerTest, EachMeetingsStreamsUseItsOwnBandwidthProfiles) {
  engineExtra_ = "\"bwProfiles\":[{\"id\":1,\"bitrate\":100,\"fps\":10,\"res\":240}],";
  Side& s = add();
  ASSERT_TRUE(joinOn(s, 0));
  int fps = 0, res = 0;
  ASSERT_TRUE(s.peer.media().getLayerProfileForBitrate(0, 5000, &fps, &res));
  EXPECT_EQ(fps, 10);
  EXPECT_EQ(res, 240);
  EXPECT_TRUE(s.peer.leaveMeeting(false));
  engineExtra_ = "\"bwProfiles\":[{\"id\":1,\"bitrate\":100,\"fps\":12,\"res\":240},"
                 "{\"id\":2,\"bitrate\":900,\"fps\":25,\"res\":480}],";
  ASSERT_TRUE(joinOn(s, 0));
  ASSERT_TRUE(s.peer.media().getLayerProfileForBitrate(0, 5000, &fps, &res));
  EXPECT_EQ(fps, 25);
  EXPECT_EQ(res, 480);
}

// One peer leaves and joins the same room again while the other stays: the staying peer takes it
// as a partner again (a fresh record, the one of its first stay gone) and the two hear each other.
class KestroRejoinTest : public KestroCallPeerTest, public ::testing::WithParamInterface<bool> {};

// A partner announced again while it is in the meeting (by the room update and its first audio,
// from two threads at once) keeps its record and is reported joined once.
TEST_F(KestroCallPeerTest, APartnerAnnouncedAgainWhileInTheMeetingKeepsItsRecord) {
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  const int32_t partner = kFirstUser + 1;
  ASSERT_TRUE(waitUntil([&] { return sides_[0]->app.has("onPartnerJoin", partner); }, 10000));
  groupcall::GroupCallPeer& media = sides_[0]->peer.media();
  const auto record = media.stats()->findPartner(partner);
  ASSERT_NE(record, nullptr);
  const int joins = sides_[0]->app.count("onPartnerJoin");
  std::thread other([&] { media.onPartnerJoinCall(partner); });
  media.onPartnerJoinCall(partner);
  other.join();
  EXPECT_EQ(media.stats()->findPartner(partner), record);
  EXPECT_EQ(sides_[0]->app.count("onPartnerJoin"), joins);
}

TEST_P(KestroRejoinTest, APeerThatLeavesAndRejoinsIsHeardAgainByThePeerThatStayed) {
  // Under the key with the packets' own sequence numbers, as the meeting processes run it.
  if (GetParam()) engineExtra_ = srtpKey('k') + "\"srtpNoSeq\":0,\"audSrtpNoSeq\":0,";
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(bothHearEachOther(20000));
  groupcall::GroupCallPeer& stayed = sides_[0]->peer.media();
  const int joins = sides_[0]->app.count("onPartnerJoin");
  EXPECT_TRUE(sides_[1]->peer.leaveMeeting(false));
  ASSERT_TRUE(waitUntil(
      [&] {
        auto p = stayed.stats()->findPartner(kFirstUser + 1);
        return p && !p->isActive();
      },
      10000));
  ASSERT_TRUE(joinOn(*sides_[1], 1));
  EXPECT_TRUE(bothHearEachOther(20000));
  EXPECT_TRUE(sides_[0]->app.waitFor("onPartnerJoin", joins + 1, 5000));
  int records = 0;
  for (const auto& p : stayed.stats()->partners())
    if (p->id == uint32_t(kFirstUser + 1)) {
      ++records;
      EXPECT_TRUE(p->isActive());
    }
  EXPECT_EQ(records, 1);
}

INSTANTIATE_TEST_SUITE_P(ClearAndSrtp, KestroRejoinTest, ::testing::Bool());

// Each microphone and speaker choice in a meeting is a device event of the meeting's statistics
// file (49 microphone, 50 speaker), with the device's place in the scanner's last scan (-1 for a
// device the scanner does not list, as the file devices here).
TEST_F(KestroCallPeerTest, MicrophoneAndSpeakerChoicesAreWrittenToTheStatisticsFile) {
  Side& s = add();
  const std::string file = dir_ + "/kestro_device_events.stat";
  ASSERT_TRUE(joinOn(s, 0, "\"logFilename\":\"" + file + "\","));
  std::vector<AudioDevicePtr> microphones, speakers;
  AudioDevicePtr microphone, speaker;
  s.peer.getDeviceList(microphones, microphone, speakers, speaker);
  ASSERT_FALSE(microphones.empty());
  ASSERT_FALSE(speakers.empty());
  s.peer.changeAudioOutputDevice(speakers.back());
  s.peer.changeAudioInputDevice(microphones.front());
  s.peer.changeAudioInputDevice(microphones.back());
  EXPECT_TRUE(s.peer.leaveMeeting(false));
  const std::string text = testing_support::readFile(file);
  // [2,[time,[code,"index"]]]
  auto events = [&](int code) {
    std::vector<std::string> out;
    const std::string key = "[" + std::to_string(code) + ",\"";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      const size_t from = at + key.size();
      out.push_back(text.substr(from, text.find('"', from) - from));
    }
    return out;
  };
  DeviceScanner scanner;
  scanner.updateAudioDevices();
  EXPECT_EQ(events(49), (std::vector<std::string>{std::to_string(scanner.findRecordDeviceIndex(microphones.front()->name)),
                                                  std::to_string(scanner.findRecordDeviceIndex(microphones.back()->name))}))
      << text;
  EXPECT_EQ(events(50), (std::vector<std::string>{std::to_string(scanner.findPlayoutDeviceIndex(speakers.back()->name))}))
      << text;
}

// A speaker the audio device picks by itself (the Hands-Free speaker of the headset whose
// microphone is in use, when the user picks the headset's stereo speaker) is the meeting's
// speaker choice too: a speaker event of the statistics file, as each choice of the user is.
TEST_F(KestroCallPeerTest, ASpeakerTheAudioDevicePicksItselfIsWrittenAsTheSpeakerChoice) {
  auto& env = webrtc::FileAudioEnvironment::instance();
  env.setRecordDevices({{"Mic", "mic"}, {"Headset (BT-1 Hands-Free)", "bt-mic"}}, "mic");
  env.setPlayoutDevices({{"Speaker", "spk"}, {"Headset (BT-1 Hands-Free)", "bt-hf"}, {"Headphones (BT-1 Stereo)", "bt-st"}},
                        "spk");
  Side& s = add();
  const std::string file = dir_ + "/kestro_auto_speaker.stat";
  ASSERT_TRUE(joinOn(s, 0, "\"logFilename\":\"" + file + "\","));
  s.peer.changeAudioInputDevice(GenericAudioDevice::create(1, "Headset (BT-1 Hands-Free)", "bt-mic"));
  // The device pairs the headset's speakers once its once-a-second list refresh has seen them.
  const auto stereo = GenericAudioDevice::create(2, "Headphones (BT-1 Stereo)", "bt-st");
  int choices = 0;
  const auto begin = std::chrono::steady_clock::now();
  while (!s.app.has("onCurrentPlayoutDeviceChanged", 1)) {
    ASSERT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
    s.peer.changeAudioOutputDevice(stereo);
    ++choices;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(s.peer.leaveMeeting(false));
  int picked = 0;
  for (const auto& e : s.app.events("onCurrentPlayoutDeviceChanged")) picked += e.a == 1;
  ASSERT_GE(picked, 1);
  // One speaker event per choice of the user and one per pick of the device.
  const std::string text = testing_support::readFile(file);
  int speakerEvents = 0;
  for (size_t at = text.find("[50,\""); at != std::string::npos; at = text.find("[50,\"", at + 1)) ++speakerEvents;
  EXPECT_EQ(speakerEvents, choices + picked) << text;
}

// A camera choice in a meeting is a camera event of the statistics file whose text is the
// scanner's index of the camera's name; a meeting without a camera takes no choice and writes
// no event.
TEST_F(KestroCallPeerTest, CameraChoicesAreWrittenWithTheIndexOfTheirNameAndNeedACamera) {
  const std::string second = dir_ + "/kestro_peer_pattern2.y4m";
  TwoFileCameras fileCameras(y4m_, second);
  cameraId_ = "video-file_0";
  auto cameraEvents = [](const std::string& text) {
    std::vector<std::string> out;
    const std::string key = "[51,\"";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      const size_t from = at + key.size();
      out.push_back(text.substr(from, text.find('"', from) - from));
    }
    return out;
  };
  DeviceScanner scanner;
  scanner.updateVideoDevices();
  const int index = scanner.findVideoDeviceIndex(second);
  ASSERT_GE(index, 0);
  for (bool withCamera : {true, false}) {
    SCOPED_TRACE(withCamera);
    Side& s = add();
    if (!withCamera) s.camera.reset();
    std::vector<VideoDevicePtr> cameras;
    VideoDevicePtr current;
    s.peer.getVideoDeviceList(cameras, current);  // outside the meeting: the scanner's list
    ASSERT_EQ(cameras.size(), 2u);
    const std::string file = dir_ + "/kestro_camera_events_" + std::to_string(withCamera) + ".stat";
    ASSERT_TRUE(joinOn(s, 0, "\"logFilename\":\"" + file + "\","));
    ASSERT_EQ(cameras[1]->name, second);
    s.peer.changeVideoDevice(cameras[1]);
    EXPECT_TRUE(s.peer.leaveMeeting(false));
    const std::string text = testing_support::readFile(file);
    if (withCamera)
      EXPECT_EQ(cameraEvents(text), (std::vector<std::string>{std::to_string(index)})) << text;
    else
      EXPECT_TRUE(cameraEvents(text).empty()) << text;
    sides_.clear();
  }
}

// A frame type the camera restart cannot help is an error line, and the recovery stays blocked:
// a later MJPEG failure restarts nothing.
TEST_F(KestroCallPeerTest, AnUnhandledFrameTypeBlocksLaterCameraRecoveries) {
  ASSERT_TRUE(join(0));
  groupcall::GroupCallPeer& media = sides_[0]->peer.media();
  testing_support::LogCapture log(rtc::LS_VERBOSE, 0);  // engine log off: error lines only
  media.onCaptureIssue(11);
  ASSERT_TRUE(waitUntil([&] { return log.has("Failed video type not handled, 11"); }, 10000)) << log.all();
  EXPECT_TRUE(media.captureRecoveryBlocked());
  {
    testing_support::LogCapture all(rtc::LS_VERBOSE, 2);
    media.onCaptureIssue(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(all.any("Video capturer start setting")) << all.all();
  }
  EXPECT_TRUE(media.captureRecoveryBlocked());
}

// The meeting's camera starts at the kit's best format and, when that fails, once more at 1280x720
// on that format (its frame interval and pixel format kept); no nearest-format search follows, so a
// second failure is a failed start.
TEST_F(KestroCallPeerTest, TheMeetingCameraRetriesOnlyAt1280x720OnTheBestFormat) {
  using cricket::VideoFormat;
  auto state = std::make_shared<cricket::FakeCameraState>();
  state->cameras.push_back({{"Cam A", "cam-a"},
                            {VideoFormat(640, 480, VideoFormat::FpsToInterval(30), cricket::FOURCC_YUY2),
                             VideoFormat(1280, 720, VideoFormat::FpsToInterval(15), cricket::FOURCC_MJPG)}});
  state->start_results = {cricket::CS_FAILED, cricket::CS_FAILED};
  cameraId_ = "cam-a";
  cameraFactory_ = [state] { return std::make_unique<cricket::FakeDeviceManager>(state); };
  testing_support::LogCapture log(rtc::LS_VERBOSE, 2);
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(waitUntil([&] { return log.any("Fail to first start video capturer"); }, 10000)) << log.all();
  std::vector<VideoFormat> started;
  {
    std::lock_guard<std::mutex> g(state->mutex);
    started = state->started_formats;
  }
  ASSERT_GE(started.size(), 2u);
  EXPECT_EQ(started[0], VideoFormat(640, 480, VideoFormat::FpsToInterval(30), cricket::FOURCC_YUY2));
  EXPECT_EQ(started[1], VideoFormat(1280, 720, VideoFormat::FpsToInterval(30), cricket::FOURCC_YUY2));
  EXPECT_FALSE(log.any("Try nearest res in mapinfo"));
}

// A speaker that cannot be opened, with no other device layer to switch to: the summary holds the
// step the start reached with its code (the playout step, -5), then the failed switch (-7), and
// the start step and code begin again from 0 after each report.
TEST_F(KestroCallPeerTest, AFailedAudioStartIsReportedWithItsStepAndCode) {
  auto& env = webrtc::FileAudioEnvironment::instance();
  env.setPlayoutDevices({{"Broken", "bad"}}, "bad");
  env.setBrokenDevices({"bad"});
  ASSERT_TRUE(join(0));
  KestroCallPeer& peer = sides_[0]->peer;
  EXPECT_FALSE(peer.media().audioStarted());
  EXPECT_EQ(groupcall::GroupCallPeer::audioStartPhase(), 0);
  EXPECT_EQ(groupcall::GroupCallPeer::lastAudioStartError(), 0);
  Json::Value summary;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::string text = peer.getCallSummary();
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &summary, &errors)) << text;
  const Json::Value& events = summary["InitDevice"];
  ASSERT_EQ(events.size(), 2u) << text;
  EXPECT_EQ(events[0][1].asInt(), 2);
  EXPECT_EQ(events[0][2].asInt(), -5);
  EXPECT_EQ(events[0][3].asString(), "");
  EXPECT_EQ(events[1][1].asInt(), 0);
  EXPECT_EQ(events[1][2].asInt(), -7);
}

// The network's media limit is the group call's 1400 bytes (the meeting's 1450 is the video
// codec's payload); what is larger is refused before it reaches a packet.
TEST_F(KestroCallPeerTest, RtpAboveTheMediaMaximumIsRefusedAndTheMaximumIsSent) {
  ASSERT_TRUE(join(0));
  groupcall::GroupCallPeer& media = sides_[0]->peer.media();
  std::vector<uint8_t> rtp(1451, 0);
  rtp[0] = 0x80;
  rtp[1] = 111;
  media.onSendRtp(rtp.data(), 1451, false);
  media.onSendRtp(rtp.data(), 1401, false);
  EXPECT_EQ(media.oversizeDrops(), 2);
  server_.clearReceived();
  media.onSendRtp(rtp.data(), 1400, false);
  EXPECT_EQ(media.oversizeDrops(), 2);
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& p : server_.received(TestGroupServer::Kind::Media))
          if (p.msgType == kYRTPAudioRtpSend && p.raw.size() == 5 + 1400) return true;
        return false;
      },
      5000));
}

// The summary's capture period is the average interval between captured camera frames.
TEST_F(KestroCallPeerTest, SummaryCarriesTheCapturePeriod) {
  ASSERT_TRUE(join(0));
  KestroCallPeer& peer = sides_[0]->peer;
  ASSERT_TRUE(waitUntil([&] { return peer.media().stats()->capturePeriod.count() >= 10; }, 15000))
      << "no capture intervals counted";
  Json::Value v;
  ASSERT_TRUE(rora::parseJson(peer.getCallSummary(), v));
  EXPECT_GT(v["Video"]["PeriodCapture"].asInt(), 0);
  EXPECT_LT(v["Video"]["PeriodCapture"].asInt(), 1000);
}

// A leave takes the summary on its own thread, also while the confirmed join starts the audio and notes how
// long the microphone and the speaker took.
TEST_F(KestroCallPeerTest, ASummaryTakenWhileTheJoinStartsTheAudioReadsItsStartTimes) {
  Side& s = add();
  ASSERT_TRUE(s.peer.initMeeting(&s.app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1,\"startCamera\":1}"));
  ASSERT_TRUE(s.peer.joinMeeting(kFirstUser, "{\"callId\":5,\"startAudio\":1,\"startCamera\":1}", serverConfig()));
  s.audio->startRecordFromFile(wav_[0]);
  ASSERT_TRUE(s.app.waitFor("onCallJoinMeetingSuccess", 1, 10000));
  std::atomic<bool> done{false};
  std::atomic<int> summaries{0};
  std::thread leave([&] {
    while (!done) {
      Json::Value v;
      if (rora::parseJson(s.peer.getCallSummary(), v) && v.isMember("StartMic")) ++summaries;
    }
  });
  s.peer.joinMeetingSuccess();
  const bool read = waitUntil([&] { return summaries.load() > 1; }, 10000);
  done = true;
  leave.join();
  ASSERT_TRUE(read);
  ASSERT_TRUE(s.peer.media().controller().isConfirmed());
  Json::Value v;
  ASSERT_TRUE(rora::parseJson(s.peer.getCallSummary(), v));
  EXPECT_GE(v["StartMic"].asInt(), 0);
  EXPECT_GE(v["StartSpeaker"].asInt(), 0);
}

// Side 0 records a silent file: it counts the seconds its unmuted microphone gives no signal
// ("MicEmpty"); alone in the meeting it counts the seconds without received audio
// ("SpeakerEmpty"), which stop once side 1's audio arrives. Side 1, with its tone, counts no silent
// microphone seconds.
TEST_F(KestroCallPeerTest, SilentMicrophoneAndNoAudioSecondsAreCounted) {
  media_tools::ToneParams silence;
  silence.rate = 48000;
  silence.seconds = 32.0;
  silence.toneDbfs = -200.0;
  silence.clickEveryMs = 0;
  wav_[0] = dir_ + "/kestro_peer_silence.wav";
  ASSERT_TRUE(media_tools::writeWav(wav_[0], media_tools::makeTone(silence), 48000));
  struct Empty {
    int mic = 0, speaker = 0;
  };
  auto empty = [&](int i) {
    Json::Value v;
    EXPECT_TRUE(rora::parseJson(sides_[static_cast<size_t>(i)]->peer.getCallSummary(), v));
    return Empty{v["MicEmpty"].asInt(), v["SpeakerEmpty"].asInt()};
  };
  ASSERT_TRUE(join(0));
  EXPECT_TRUE(waitUntil([&] { return empty(0).mic >= 3 && empty(0).speaker >= 3; }, 15000))
      << "alone with a silent microphone: " << empty(0).mic << " silent, " << empty(0).speaker << " without audio";
  ASSERT_TRUE(join(1));
  // Side 0 hears side 1's tone.
  ASSERT_TRUE(waitUntil(
      [&] {
        double e[2];
        sides_[0]->meter.energy(e);
        return e[1] > 1e12;
      },
      15000));
  const Empty hearing = empty(0), tone = empty(1);
  EXPECT_TRUE(waitUntil([&] { return empty(0).mic >= hearing.mic + 3; }, 15000))
      << hearing.mic << " -> " << empty(0).mic;
  // A tick may have begun before the partner's first packet.
  EXPECT_LE(empty(0).speaker - hearing.speaker, 1);
  EXPECT_LE(empty(1).mic - tone.mic, 1);
}

// The JSON of a text; null while there is none yet.
Json::Value jsonOf(const std::string& text) {
  Json::Value v;
  if (!text.empty() && !rora::parseJson(text, v)) ADD_FAILURE() << text;
  return v;
}

// With in-band FEC on (and no retransmission) and every fifth audio packet lost on the path, the
// reports make each voice encoder protect its frames: each side learns the loss of its stream,
// sends and receives frames with FEC, rebuilds lost frames from them, and its statistics give the
// FEC rates both ways.
TEST_F(KestroCallPeerTest, AudioLostOnThePathIsRebuiltFromInbandFec) {
  // A steady tone carries no voice: 5 s in, the audio device would switch to its no-voice frame size
  // (60 ms packets were seen to carry no FEC). The test keeps the 20 ms frames of speech.
  engineExtra_ = "\"audioFecInband\":true,\"audioNack\":false,\"audioNoVoiceFrameSize\":20,";
  // Tones that outlast the test: a microphone file that ends sends silence, which needs no FEC.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(media_tools::writeSteadyTone(wav_[i], kTones[i], 120.0));
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(bothHearEachOther(20000));
  server_.loseAudioRtpEvery(5);
  // Highest FEC rates seen in the statistics, sent and received, per side. Each side learns the
  // loss of its stream; the encoder spends FEC on the frames it finds worth it, so at least one
  // direction (which one varies with the tones) carries it.
  int up[2] = {0, 0}, down[2] = {0, 0}, reported[2] = {0, 0};
  Json::Value summary[2];
  const bool protectedOneWay = waitUntil(
      [&] {
        for (size_t i = 0; i < 2; ++i) {
          const Json::Value v = jsonOf(sides_[i]->peer.media().stats()->lastStatsJson());
          up[i] = std::max(up[i], v["audioFecBwUp"].asInt());
          down[i] = std::max(down[i], v["audioFecBwDown"].asInt());
          reported[i] = std::max(reported[i], v["remoteAudioLoss"].asInt());
          summary[i] = jsonOf(sides_[i]->peer.getCallSummary());
        }
        if (reported[0] < 10 || reported[1] < 10) return false;
        for (size_t from = 0; from < 2; ++from) {
          const size_t to = 1 - from;
          if (up[from] > 0 && summary[from]["TxFecPkt"].asInt() > 0 && down[to] > 0 &&
              summary[to]["RxFecPkt"].asInt() > 0 && summary[to]["RecoverFecPkt"].asInt() > 0)
            return true;
        }
        return false;
      },
      40000);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_TRUE(protectedOneWay) << "side " << i << ": reported loss " << reported[i] << ", FEC up " << up[i]
                                 << ", down " << down[i] << ", summary " << summary[i];
}

// The NACK group of partner `id`'s item in the last statistics-file audio line: [NACKs sent for its
// audio, those of the last second, their bytes per second]; empty when the line has no item.
Json::Value partnerNackGroup(KestroCallPeer& peer, uint32_t id) {
  const Json::Value v = jsonOf(peer.media().stats()->lastOwnLine());
  for (const auto& item : v[1][1][10])
    if (item[0].asUInt() == id) return item[1][4];
  return Json::Value();
}

// Every fourth audio packet lost on the path with retransmission on: each side asks its partner
// for the lost packets; its audio line counts them and their bytes per second for that partner,
// and its summary the requests sent. The configured gain-control gain is in the statistics.
TEST_F(KestroCallPeerTest, AudioNacksToAPartnerAreCountedWithTheirBytes) {
  engineExtra_ = "\"audioNack\":true,\"agcGain\":14,";
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(bothHearEachOther(20000));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(sides_[static_cast<size_t>(i)]->peer.media().stats()->agcGain.get(), 14);
  server_.loseAudioRtpEvery(4);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    KestroCallPeer& peer = sides_[static_cast<size_t>(i)]->peer;
    const uint32_t partner = static_cast<uint32_t>(kFirstUser + 1 - i);
    EXPECT_TRUE(waitUntil([&] { return partnerNackGroup(peer, partner)[2].asInt() > 0; }, 20000))
        << peer.media().stats()->lastOwnLine();
    const Json::Value group = partnerNackGroup(peer, partner);
    EXPECT_GT(group[0].asInt(), 0) << group;
    EXPECT_GT(jsonOf(peer.getCallSummary())["NACKAudSend"].asInt(), 0);
  }
  server_.loseAudioRtpEvery(0);
}

// The frames' voice flag (the V bit of the audio-level header, extension 2) follows the device's
// record level: set for a microphone that plays a tone, clear for one that records silence.
TEST_F(KestroCallPeerTest, TheVoiceFlagFollowsTheRecordLevel) {
  media_tools::ToneParams silence;
  silence.rate = 48000;
  silence.seconds = 32.0;
  silence.toneDbfs = -200.0;
  silence.clickEveryMs = 0;
  wav_[0] = dir_ + "/kestro_peer_silence.wav";
  ASSERT_TRUE(media_tools::writeWav(wav_[0], media_tools::makeTone(silence), 48000));
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(waitUntil(
      [&] {
        double e[2];
        sides_[0]->meter.energy(e);
        return e[1] > 1e12;
      },
      15000));
  server_.clearReceived();
  ASSERT_TRUE(waitUntil([&] { return server_.count(TestGroupServer::Kind::Media) > 0; }, 5000));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // The V bit of each sent audio packet carrying the level header, by sender.
  struct Flags {
    int voice = 0, other = 0;
  };
  std::map<int32_t, Flags> byToken;
  for (const auto& p : server_.received(TestGroupServer::Kind::Media)) {
    const int flag = TestGroupServer::voiceFlag(p);
    if (flag >= 0) (flag ? byToken[p.token].voice : byToken[p.token].other)++;
  }
  TestGroupServer::Member silent, tone;
  ASSERT_TRUE(server_.findMember(kFirstUser, silent));
  ASSERT_TRUE(server_.findMember(kFirstUser + 1, tone));
  const Flags s = byToken[silent.token], t = byToken[tone.token];
  EXPECT_GT(s.other, 20);
  EXPECT_EQ(s.voice, 0);
  EXPECT_GT(t.voice, 20);
  EXPECT_LE(t.other, t.voice / 10);
}

TEST_F(KestroCallPeerTest, VideoGateOpensAfterAQualityRequest) {
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  KestroCallPeer& peer = sides_[0]->peer;
  const int32_t partner = kFirstUser + 1;
  ASSERT_TRUE(waitUntil([&] { return peer.media().stats()->findPartner(partner) != nullptr; }, 10000));
  webrtc::RTPHeader header{};
  header.ssrc = partner;
  peer.requestVideoQuality(partner, 0);
  EXPECT_FALSE(peer.media().acceptVideoPacket(header));
  // No frame decoded while closed ...
  const int64_t frames = peer.media().partnerFrames(partner);
  EXPECT_FALSE(waitUntil([&] { return peer.media().partnerFrames(partner) > frames + 5; }, 1500));
  peer.requestVideoQuality(partner, 2);
  EXPECT_TRUE(peer.media().acceptVideoPacket(header));
  // ... and the picture comes back once open.
  EXPECT_TRUE(waitUntil([&] { return peer.media().partnerFrames(partner) > frames + 5; }, 15000));
}

// Video only on request: a partner starts asking for nothing, so until someone asks nobody's
// camera picture is encoded or accepted; once peer 1 asks for peer 0's video, peer 0 encodes and
// peer 1 decodes it, and peer 1, whom nobody asked, still encodes nothing.
TEST_F(KestroCallPeerTest, NoVideoIsEncodedOrReceivedBeforeAPartnerAsks) {
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(sides_[0]->app.waitFor("onPartnerJoin", 1, 10000));
  ASSERT_TRUE(sides_[1]->app.waitFor("onPartnerJoin", 1, 10000));
  auto videoSentBy = [&](int32_t user) {
    TestGroupServer::Member m;
    if (!server_.findMember(user, m)) return 0;
    int n = 0;
    for (const auto& p : server_.received(TestGroupServer::Kind::Media))
      if (p.msgType == kYRTPVideoRtpSend && p.token == m.token) ++n;
    return n;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  EXPECT_EQ(videoSentBy(kFirstUser), 0);
  EXPECT_EQ(videoSentBy(kFirstUser + 1), 0);
  webrtc::RTPHeader header{};
  header.ssrc = kFirstUser;
  EXPECT_FALSE(sides_[1]->peer.media().acceptVideoPacket(header)) << "a new partner's video is taken unasked";
  EXPECT_EQ(sides_[1]->peer.media().partnerFrames(kFirstUser), 0);

  sides_[1]->peer.requestVideoQuality(kFirstUser, 3);
  EXPECT_TRUE(sides_[1]->peer.media().acceptVideoPacket(header));
  EXPECT_TRUE(waitUntil([&] { return sides_[1]->peer.media().partnerFrames(kFirstUser) >= 10; }, 20000));
  EXPECT_GT(videoSentBy(kFirstUser), 0);
  EXPECT_EQ(videoSentBy(kFirstUser + 1), 0) << "video nobody asked for is sent";
  EXPECT_EQ(sides_[0]->peer.media().partnerFrames(kFirstUser + 1), 0);
}

// The limit lines' (reason, minimum, maximum) for `qualityId`, in the order they were logged.
struct LimitLine {
  int reason, minKbps, maxKbps;
};
std::vector<LimitLine> limitLines(const testing_support::LogCapture& log, int qualityId) {
  std::vector<LimitLine> out;
  for (const std::string& m : log.messages()) {
    int id = -1;
    LimitLine l{};
    char tail = 0;
    if (std::sscanf(m.c_str(), "OnRequestVideoQualitySendingLimit: qualityId=%d, reason=%d, minBitrate=%d, maxBitrate= %d%c",
                    &id, &l.reason, &l.minKbps, &l.maxKbps, &tail) == 4 &&
        id == qualityId)
      out.push_back(l);
  }
  return out;
}

// The camera starts at quality 0 with no sending limit; a partner's request raises the
// controller's target to the asked id at once, the encoder follows with a key frame, and the
// partner's picture grows to the full size.
TEST_F(KestroCallPeerTest, TheCameraStartsAtQualityZeroAndAPartnersRequestRaisesTheTarget) {
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(sides_[0]->app.waitFor("onPartnerJoin", 1, 10000));
  ASSERT_TRUE(sides_[1]->app.waitFor("onPartnerJoin", 1, 10000));
  groupcall::GroupCallPeer& a = sides_[0]->peer.media();
  ASSERT_NE(a.qualityController(), nullptr);
  EXPECT_EQ(a.encoderSendQuality(), 0);
  EXPECT_EQ(a.qualityController()->currentQuality(), 0);
  // No video limit: an empty range.
  const std::vector<LimitLine> none = limitLines(log, 255);
  ASSERT_FALSE(none.empty());
  EXPECT_EQ(none.front().minKbps, 0);
  EXPECT_EQ(none.front().maxKbps, 0);
  EXPECT_FALSE(log.any("Force gen keyframe gen request video quality id: "));

  sides_[1]->peer.requestVideoQuality(kFirstUser, 3);
  ASSERT_TRUE(waitUntil([&] { return log.any("Force increase video quality id by partner: 0 --> "); }, 20000));
  // The encoder follows the controller's target, with a key frame.
  int raised = -1;
  ASSERT_TRUE(waitUntil(
      [&] {
        raised = a.qualityController()->currentQuality();
        return raised > 0 && raised != 255 && a.encoderSendQuality() == raised &&
               log.has("Force gen keyframe gen request video quality id: " + std::to_string(raised));
      },
      20000))
      << "target " << raised << ", encoder " << a.encoderSendQuality();
  bool partnerUp = false;
  for (const LimitLine& l : limitLines(log, raised))
    if (l.reason == 1) {
      partnerUp = true;
      EXPECT_GT(l.minKbps, 0);
      EXPECT_GE(l.maxKbps, l.minKbps);
    }
  EXPECT_TRUE(partnerUp) << "no limit line for quality " << raised << " asked by the partner";
  ASSERT_TRUE(waitUntil(
      [&] {
        return sides_[1]->peer.media().partnerFrames(kFirstUser) >= 10 &&
               sides_[1]->peer.media().lastPartnerFrame(kFirstUser).width() >= 320;
      },
      45000))
      << "width " << sides_[1]->peer.media().lastPartnerFrame(kFirstUser).width();
  // The encoded bytes reach the summary's encoder bitrate.
  EXPECT_TRUE(waitUntil([&] { return a.stats()->videoEncoderBitrate.max() > 0; }, 10000));
}

// The statistics' own sending quality follows the controller's target while the camera sends
// and is 0 once the camera is stopped.
TEST_F(KestroCallPeerTest, TheSendingQualityFigureIsZeroWhileTheCameraIsOff) {
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(sides_[1]->app.waitFor("onPartnerJoin", 1, 10000));
  groupcall::GroupCallPeer& a = sides_[0]->peer.media();
  sides_[1]->peer.requestVideoQuality(kFirstUser, 3);
  ASSERT_TRUE(waitUntil([&] { return a.stats()->sendQuality > 0; }, 30000));
  sides_[0]->peer.startStopVideoCapture(false);
  ASSERT_TRUE(a.controller().isCameraVideoOff());
  EXPECT_TRUE(waitUntil([&] { return a.stats()->sendQuality == 0; }, 10000));
}

// With "muteLimitVQ" 1 a muted microphone caps the own video at the lowest quality by the mute
// limit; the partners' limit (what the partner asks for) stays, and unmuting lifts the cap.
TEST_F(KestroCallPeerTest, MutingCapsTheOwnVideoByTheMuteLimitAndLeavesThePartnersLimit) {
  engineExtra_ = "\"muteLimitVQ\":1,";
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(sides_[1]->app.waitFor("onPartnerJoin", 1, 10000));
  groupcall::GroupCallPeer& a = sides_[0]->peer.media();
  auto* quality = static_cast<KestroCallQualityController*>(a.qualityController());
  const QualityId top = a.controller().ownQualityTable().back().qualityId;
  ASSERT_GT(top, 0);
  sides_[1]->peer.requestVideoQuality(kFirstUser, 3);
  ASSERT_TRUE(waitUntil([&] { return quality->partnerLimit() == top && quality->currentLimit() == top; }, 30000))
      << int(quality->partnerLimit());
  EXPECT_EQ(quality->muteLimit(), top);
  sides_[0]->peer.mute(true);
  EXPECT_EQ(quality->muteLimit(), 0);
  EXPECT_TRUE(waitUntil([&] { return quality->currentLimit() == 0; }, 5000));
  EXPECT_EQ(quality->partnerLimit(), top);
  sides_[0]->peer.mute(false);
  EXPECT_EQ(quality->muteLimit(), top);
  EXPECT_TRUE(waitUntil([&] { return quality->currentLimit() == top; }, 5000));
}

// A partner muted for more than 3000 ms loses its voice channel (once); its audio makes a new
// one when it speaks again.
TEST_F(KestroCallPeerTest, AMutedPartnersVoiceChannelIsRemovedAfterThreeSeconds) {
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  const int32_t partner = kFirstUser + 1;
  AudioDevice& audio = *sides_[0]->audio;
  ASSERT_TRUE(waitUntil([&] { return audio.getChannelIdForPeer(partner) >= 0; }, 20000));
  const std::string removed = "Remove partner audio channel: id=" + std::to_string(partner);
  EXPECT_FALSE(log.has(removed));

  const auto mutedAt = std::chrono::steady_clock::now();
  sides_[1]->peer.mute(true);
  sides_[0]->peer.notifyPartnerRecordingStateChanged(partner, 0);
  ASSERT_TRUE(waitUntil([&] { return log.has(removed); }, 20000));
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - mutedAt).count(),
            3000);
  auto p = sides_[0]->peer.media().stats()->findPartner(static_cast<uint32_t>(partner));
  ASSERT_NE(p, nullptr);
  // The statistics thread logs the removal, then marks and removes the channel.
  EXPECT_TRUE(waitUntil([&] { return audio.getChannelIdForPeer(partner) < 0 && p->voiceChannelState.load() == 3; }, 2000))
      << "channel " << audio.getChannelIdForPeer(partner) << ", state " << p->voiceChannelState.load();
  // Later media checks leave it removed.
  EXPECT_FALSE(waitUntil([&] { return log.count(removed) > 1 || audio.getChannelIdForPeer(partner) >= 0; }, 2500));

  sides_[1]->peer.mute(false);
  sides_[0]->peer.notifyPartnerRecordingStateChanged(partner, 1);
  // The receiving thread marks the channel made just after it makes it.
  ASSERT_TRUE(waitUntil(
      [&] { return audio.getChannelIdForPeer(partner) >= 0 && p->voiceChannelState.load() == 1; }, 20000))
      << "channel " << audio.getChannelIdForPeer(partner) << ", state " << p->voiceChannelState.load();
  EXPECT_EQ(log.count(removed), 1);
}

TEST_F(KestroCallPeerTest, SrtpKeyThatDoesNotTakeFailsTheMeetingAndIsReported) {
  engineExtra_ = "\"srtpKey\":\"short\",";
  Side& s = add();
  ASSERT_TRUE(s.peer.initMeeting(&s.app, "{\"maxWidth\":320,\"maxHeight\":240}"));
  EXPECT_FALSE(s.peer.joinMeeting(kFirstUser, "{}", serverConfig()));
  EXPECT_FALSE(s.peer.media().srtpActive());
  EXPECT_TRUE(s.app.waitFor("onCallErr", 1, 2000));
  EXPECT_TRUE(s.app.has("onCallErr", groupcall::kGroupErrorSrtpSetup));
  EXPECT_EQ(server_.count(TestGroupServer::Kind::Init), 0);
  EXPECT_EQ(server_.count(TestGroupServer::Kind::Media), 0);
}

TEST_F(KestroCallPeerTest, InitMeetingRefusals) {
  Side& s = add();
  RecordingKestroApp other;
  EXPECT_FALSE(s.peer.initMeeting(nullptr, "{}"));
  EXPECT_FALSE(s.peer.initMeeting(&s.app, "[1]"));
  EXPECT_TRUE(s.app.has("onCallInitMeetingFailed", -2));
  EXPECT_FALSE(s.peer.isActive());
  // The microphone flag starts on whatever the preparation says; the host flag waits for the join.
  ASSERT_TRUE(s.peer.initMeeting(&s.app, "{\"startAudio\":0,\"startCamera\":1}"));
  EXPECT_TRUE(s.peer.media().controller().isStartAudio());
  EXPECT_TRUE(s.peer.media().controller().isStartCamera());
  EXPECT_FALSE(s.peer.media().controller().isHost());
  EXPECT_FALSE(s.peer.kickPartner(kFirstUser + 1));
  EXPECT_TRUE(s.peer.isActive());
  EXPECT_EQ(s.peer.media().controller().getCallState(), groupcall::GroupCallController::CALLING);
  // A second meeting is refused on its own callback; the running one keeps the first.
  EXPECT_FALSE(s.peer.initMeeting(&other, "{}"));
  EXPECT_TRUE(other.has("onCallInitMeetingFailed", -1));
  EXPECT_EQ(s.app.count("onCallInitMeetingFailed"), 1);
  EXPECT_TRUE(s.peer.isActive());
  EXPECT_TRUE(s.peer.joinMeeting(kFirstUser, "{}", serverConfig()));
  // A join that does not name "startAudio" keeps the flag initMeeting set.
  EXPECT_TRUE(s.peer.media().controller().isStartAudio());
  // The built-in camera layering (mode 2, one temporal layer) replaces the configured 200..1200:
  // its lowest layer's minimum and the sum of its layers (100 + 300 + 700).
  EXPECT_EQ(s.peer.media().config().minBitrate, 30);
  EXPECT_EQ(s.peer.media().config().maxBitrate, 1100);
  EXPECT_TRUE(s.app.waitFor("onCallJoinMeetingSuccess", 1, 10000));
  EXPECT_EQ(other.count("onCallJoinMeetingSuccess"), 0);
}

// The meeting's audio device runs in the meeting process's form: Opus and "dummy" only.
TEST_F(KestroCallPeerTest, TheMeetingsAudioDeviceRunsInTheMeetingForm) {
  Side& s = add();
  EXPECT_FALSE(s.audio->meetingEngine());
  ASSERT_TRUE(s.peer.initMeeting(&s.app, "{\"startAudio\":0}"));
  EXPECT_TRUE(s.audio->meetingEngine());
  EXPECT_EQ(s.audio->getSupportedCodecs().size(), 3u);
}

// Preparing a meeting starts the engine's coding figures afresh and puts the decoder choices back
// to their defaults: H.264 from the built-in decoder, H.265 decoding allowed.
TEST_F(KestroCallPeerTest, InitMeetingResetsTheCodingFiguresAndTheDecoderChoices) {
  VideoGlobalStats::encodeTime.add(25);
  VideoGlobalStats::decodeTime.add(12);
  VideoGlobalStats::hardwareDecoder = 1;
  VideoGlobalStats::hevcDecoderUnavailable = 1;
  VideoGlobalStats::h264DecoderChoice = 1;
  VideoGlobalStats::hevcDecoderMode = 1;
  Side& s = add();
  ASSERT_TRUE(s.peer.initMeeting(&s.app, "{\"startAudio\":0}"));
  EXPECT_EQ(VideoGlobalStats::encodeTime.sampleCount(), 0);
  EXPECT_EQ(VideoGlobalStats::decodeTime.sampleCount(), 0);
  EXPECT_EQ(VideoGlobalStats::hardwareDecoder.load(), -1);
  EXPECT_EQ(VideoGlobalStats::hevcDecoderUnavailable.load(), 0);
  EXPECT_EQ(VideoGlobalStats::h264DecoderChoice.load(), 0);
  EXPECT_EQ(VideoGlobalStats::hevcDecoderMode.load(), 2);
  // A refused second preparation leaves the running meeting's figures alone.
  VideoGlobalStats::decodeTime.add(12);
  EXPECT_FALSE(s.peer.initMeeting(&s.app, "{}"));
  EXPECT_EQ(VideoGlobalStats::decodeTime.sampleCount(), 1);
}

// Sent RTCP counts as sent media of its kind (no microphone, no camera: nothing else is sent).
TEST_F(KestroCallPeerTest, SentRtcpCountsAsSentAudioAndVideo) {
  Side& s = add();
  ASSERT_TRUE(s.peer.initMeeting(&s.app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":0,\"startCamera\":0}"));
  ASSERT_TRUE(s.peer.joinMeeting(kFirstUser, "{\"callId\":5,\"startAudio\":0,\"startCamera\":0}", serverConfig()));
  ASSERT_TRUE(s.app.waitFor("onCallJoinMeetingSuccess", 1, 10000));
  s.peer.joinMeetingSuccess();
  groupcall::GroupCallPeer& media = s.peer.media();
  ASSERT_TRUE(media.controller().isConfirmed());
  std::shared_ptr<groupcall::PeerStats> st = media.stats();
  const int32_t audio = st->audioTxPackets.get(), video = st->videoTxPackets.get();
  // A receiver report of 8 bytes.
  const uint8_t rr[8] = {0x80, 201, 0, 1, 0, 0, 0, kFirstUser};
  for (int i = 0; i < 5; ++i) {
    media.onSendRtcp(rr, sizeof(rr));
    media.onSendVideoRtcp(rr, sizeof(rr));
  }
  EXPECT_GE(st->audioTxPackets.get() - audio, 5);
  EXPECT_GE(st->videoTxPackets.get() - video, 5);
}

// The video session gets the meeting's bandwidth-estimation record: the configured RTCP time-out
// pair, no suspend thresholds, and no bitrate floor after a source change, from the start and
// again at the confirmed join.
TEST_F(KestroCallPeerTest, TheVideoSessionTakesTheMeetingsEstimationRecord) {
  engineExtra_ = "\"noRtcpDecBwTime\":4321,\"noRtcpDecByStep\":true,\"vidThresholdBitrate\":170,";
  Side& s = add();
  ASSERT_TRUE(s.peer.initMeeting(&s.app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":0,\"startCamera\":0}"));
  ASSERT_TRUE(s.peer.joinMeeting(kFirstUser, "{\"startAudio\":0,\"startCamera\":0}", serverConfig()));
  const VideoRtpRtcp* video = s.peer.media().videoSession();
  ASSERT_NE(video, nullptr);
  VideoRtpRtcp::BweParams p = video->bweSettings();
  EXPECT_EQ(p.rtcpTimeoutMs, 4321);
  EXPECT_TRUE(p.decreaseByStep);
  EXPECT_EQ(p.suspendThresholdKbps, 0);
  EXPECT_EQ(p.suspendTimeMs, 0);
  EXPECT_EQ(p.resumeTimeMs, 0);
  EXPECT_EQ(p.holdThresholdKbps, 0);
  ASSERT_TRUE(s.app.waitFor("onCallJoinMeetingSuccess", 1, 10000));
  s.peer.joinMeetingSuccess();
  p = s.peer.media().videoSession()->bweSettings();
  EXPECT_EQ(p.rtcpTimeoutMs, 4321);
  EXPECT_EQ(p.holdThresholdKbps, 0);
}

// Client information and server configuration that do not parse are logged with their secrets
// blanked.
TEST_F(KestroCallPeerTest, TextsThatFailToParseAreLoggedWithoutTheirSecrets) {
  const std::string key = "KEYVALUE0123456789abcdefghijkl";
  const std::string session = "SESSIONVALUE-42";
  const std::string broken = "{\"srtpKey\":\"" + key + "\",\"session\":\"" + session + "\",";
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  Side& s = add();
  EXPECT_FALSE(s.peer.initMeeting(&s.app, broken));
  EXPECT_TRUE(log.any("initMeeting clientInfo invalid"));
  EXPECT_FALSE(log.any(key) || log.any(session)) << log.all();
  log.clear();
  ASSERT_TRUE(join(0));
  EXPECT_FALSE(sides_.back()->peer.updateServerConfig(broken));
  EXPECT_TRUE(log.any("updateServerConfig serverConfig invalid"));
  EXPECT_FALSE(log.any(key) || log.any(session)) << log.all();
}

// A resumed camera whose first frame comes before its restart returns: that frame starts the
// capture period's count again, and the pause adds no interval.
TEST_F(KestroCallPeerTest, AResumedCamerasFrameBeforeItsRestartReturnsAddsNoInterval) {
  using cricket::VideoFormat;
  auto state = std::make_shared<cricket::FakeCameraState>();
  state->cameras.push_back(
      {{"Cam A", "cam-a"}, {VideoFormat(640, 480, VideoFormat::FpsToInterval(30), cricket::FOURCC_YUY2)}});
  auto resuming = std::make_shared<std::atomic<int>>(0);
  state->on_started = [resuming](cricket::FakeVideoCapturer& camera) {
    if (resuming->load() == 1 && resuming->exchange(2) == 1) camera.PushFrame(640, 480);
  };
  cameraId_ = "cam-a";
  cameraFactory_ = [state] { return std::make_unique<cricket::FakeDeviceManager>(state); };
  Side& s = add();
  ASSERT_TRUE(joinOn(s, 0));
  auto running = [&]() -> cricket::FakeVideoCapturer* {
    std::lock_guard<std::mutex> g(state->mutex);
    return state->last_opened && state->last_opened->IsRunning() ? state->last_opened : nullptr;
  };
  ASSERT_TRUE(waitUntil([&] { return running() != nullptr; }, 10000)) << "the camera did not start";
  auto stats = s.peer.media().stats();
  for (int i = 0; i < 5; ++i) {
    running()->PushFrame(640, 480, i);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(stats->capturePeriod.count(), 4);
  s.peer.startStopVideoCapture(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  *resuming = 1;
  s.peer.startStopVideoCapture(true);
  ASSERT_EQ(resuming->load(), 2) << "the resume did not start the camera";
  EXPECT_EQ(stats->capturePeriod.count(), 4) << "the pause counted as a capture interval";
  ASSERT_NE(running(), nullptr);
  running()->PushFrame(640, 480, 6);
  EXPECT_EQ(stats->capturePeriod.count(), 5);
}

// The operations' own lines are in the engine log; a camera resumed by the user gets the sending
// range the join set (the layering's 30..1100 kbit/s, starting at "startupBitrate").
TEST_F(KestroCallPeerTest, OperationLinesAndTheResumedCamerasRange) {
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  ASSERT_TRUE(join(0));
  KestroCallPeer& peer = sides_[0]->peer;
  EXPECT_TRUE(log.has("initMeeting")) << log.all();
  EXPECT_TRUE(log.has("initMeeting with wxh = 320x240, audio = 1, camera = 1"));
  EXPECT_TRUE(log.has("joinMeeting"));
  EXPECT_TRUE(log.has("joinMeetingSuccess"));
  EXPECT_EQ(peer.media().config().minBitrate, 30);
  EXPECT_EQ(peer.media().config().maxBitrate, 1100);
  peer.startStopVideoCapture(false);
  EXPECT_TRUE(log.has("startStopVideoCapture start = 0"));
  EXPECT_TRUE(log.has("Stop video capturer"));
  log.clear();
  peer.startStopVideoCapture(true);
  EXPECT_TRUE(log.has("startStopVideoCapture start = 1"));
  EXPECT_TRUE(log.has("Resume video capturer"));
  EXPECT_TRUE(log.has("Set video bitrate limit, [30, 1100], start:600")) << log.all();
}

// A resumed camera runs again before the partners hear it is on, and its pause is not taken for a
// capture interval (the summary's capture period).
TEST_F(KestroCallPeerTest, AResumedCameraRestartsBeforeItIsAnnouncedAndItsPauseIsNoCaptureInterval) {
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  struct OrderApp : RecordingKestroApp {
    testing_support::LogCapture* log = nullptr;
    std::atomic<int> restartedWhenOn{-1};
    void onCallVideoState(int32_t id, int32_t state) override {
      if (id == 0 && state == 5) restartedWhenOn = log->has("Restart video device") ? 1 : 0;
      RecordingKestroApp::onCallVideoState(id, state);
    }
  } app;
  app.log = &log;
  Side& s = add();
  s.callback = &app;
  // The meeting ends before the test's application goes.
  struct Leave {
    KestroCallPeer& peer;
    ~Leave() { peer.leaveMeeting(false); }
  } leave{s.peer};
  ASSERT_TRUE(joinOn(s, 0));
  auto stats = s.peer.media().stats();
  ASSERT_TRUE(waitUntil([&] { return stats->capturePeriod.count() >= 10; }, 15000));
  s.peer.startStopVideoCapture(false);
  ASSERT_TRUE(s.peer.media().controller().isCameraVideoOff());
  const int intervals = stats->capturePeriod.count();
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  app.restartedWhenOn = -1;
  log.clear();
  s.peer.startStopVideoCapture(true);
  EXPECT_EQ(app.restartedWhenOn.load(), 1) << "the camera was announced on before its restart";
  ASSERT_TRUE(waitUntil([&] { return stats->capturePeriod.count() >= intervals + 10; }, 15000));
  EXPECT_LT(stats->capturePeriod.max(), 3000) << "the pause counted as a capture interval";
}

// A join with the camera off stops the camera that the meeting's preparation started: no light,
// no frames, and the partners hear it is off.
TEST_F(KestroCallPeerTest, AJoinWithTheCameraOffStopsTheCameraThePreparationStarted) {
  Side& s = add();
  ASSERT_TRUE(s.peer.initMeeting(&s.app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1,\"startCamera\":1}"));
  auto stats = s.peer.media().stats();
  ASSERT_TRUE(waitUntil([&] { return stats->capturePeriod.count() >= 5; }, 15000)) << "the preview does not run";
  ASSERT_TRUE(s.peer.joinMeeting(kFirstUser, "{\"callId\":5,\"startAudio\":1,\"startCamera\":0}", serverConfig()));
  EXPECT_TRUE(s.camera->isStopped());
  EXPECT_TRUE(s.peer.media().controller().isCameraVideoOff());
  ASSERT_TRUE(s.app.waitFor("onCallJoinMeetingSuccess", 1, 10000));
  s.peer.joinMeetingSuccess();
  const int frames = stats->capturePeriod.count();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_LE(stats->capturePeriod.count(), frames + 1);
  EXPECT_FALSE(sentMedia(kFirstUser, kYRTPVideoRtpSend)) << "video went out with the camera off";
}

// The application's notes about a partner the meeting has no record of make the record first
// (the partner joins), then apply; the recording state is in the statistics file.
TEST_F(KestroCallPeerTest, PartnerNotificationsForAnUnknownPartnerMakeItsRecord) {
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  const std::string file = dir_ + "/kestro_partner_notes.stat";
  Side& s = add();
  ASSERT_TRUE(joinOn(s, 0, "\"logFilename\":\"" + file + "\","));
  s.peer.notifyPartnerRecordingStateChanged(555, 0);
  auto p = s.peer.media().stats()->findPartner(555);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->isActive());
  EXPECT_EQ(p->micState.load(), 0);
  EXPECT_TRUE(s.app.has("onPartnerJoin", 555));
  EXPECT_TRUE(log.has("partner does not exist? partnerId=555"));
  s.peer.notifyPartnerRecordingStateChanged(555, 1);
  EXPECT_EQ(p->micState.load(), 1);
  EXPECT_EQ(s.app.count("onPartnerJoin"), 1);
  // A partner without quality profiles has no quality id for a view level.
  s.peer.requestVideoQuality(555, 2);
  EXPECT_TRUE(log.has("Request video quality: partnerId=555, vq=2, qualityId=255")) << log.all();
  // A negative level starts nothing; it is only stored.
  s.peer.media().onPartnerJoinCall(557);
  s.peer.requestVideoQuality(557, -1);
  auto r = s.peer.media().stats()->findPartner(557);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->videoState.get(), -1);
  std::pair<bool, int> entry;
  ASSERT_TRUE(s.peer.media().controller().videoRequest(557, entry));
  EXPECT_EQ(entry.second, -1);
  s.peer.notifyPartnerVideoCaptureStateChanged(556, 1);
  auto q = s.peer.media().stats()->findPartner(556);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->cameraState.get(), 1);
  EXPECT_TRUE(s.app.has("onPartnerJoin", 556));
  EXPECT_TRUE(s.peer.leaveMeeting(false));
  const std::string text = testing_support::readFile(file);
  EXPECT_NE(text.find("[102,555]"), std::string::npos) << text;
  EXPECT_NE(text.find("[103,555]"), std::string::npos) << text;
}

// The meeting refuses the audio of a partner whose microphone is off or that is muted here, and
// plays a partner the server reports in any other hearing state.
TEST_F(KestroCallPeerTest, PartnerAudioIsRefusedOnlyWhenItsMicrophoneIsOffOrItIsMutedHere) {
  ASSERT_TRUE(join(0));
  groupcall::GroupCallPeer& media = sides_[0]->peer.media();
  media.onPartnerJoinCall(555);
  auto p = media.stats()->findPartner(555);
  ASSERT_NE(p, nullptr);
  struct Case {
    int mic, hearing;
    bool accepted;
  };
  const Case cases[] = {{1, 1, true}, {-1, 3, true}, {1, 3, true}, {1, -1, true}, {0, 1, false}, {1, 0, false}, {1, 2, false}};
  for (const Case& c : cases) {
    p->micState.store(c.mic);
    p->hearingState.store(c.hearing);
    EXPECT_EQ(media.acceptAudioSsrc(555), c.accepted) << "mic " << c.mic << ", hearing " << c.hearing;
  }
}

// With more partners heard in the last statistics tick than "maxRecvAudio", a partner silent for
// longer than "timeCheckAutoMute" loses its packets without voice; partners that spoke earlier but
// not in that tick do not count.
TEST_F(KestroCallPeerTest, TheAudioGateCountsThePartnersHeardInTheLastTick) {
  engineExtra_ = "\"maxRecvAudio\":1,\"timeCheckAutoMute\":100,";
  ASSERT_TRUE(join(0));
  groupcall::GroupCallPeer& media = sides_[0]->peer.media();
  for (int32_t id : {555, 556}) {
    media.onPartnerJoinCall(id);
    auto p = media.stats()->findPartner(static_cast<uint32_t>(id));
    ASSERT_NE(p, nullptr);
    p->receivedAudioMs = 2000;
    p->lastVoiceTimeMs = static_cast<int>(currentTimeMs()) - 5000;
  }
  EXPECT_TRUE(media.acceptAudioPacket(555, false));
  EXPECT_TRUE(media.acceptAudioPacket(555, true));
}

// The loss a partner's receiver report gives (fraction of 255, in percent) is what the voice
// encoder protects against, at most 40; a report without a sender changes nothing.
TEST_F(KestroCallPeerTest, ReportedAudioLossReachesTheVoiceEncoder) {
  ASSERT_TRUE(join(0));
  groupcall::GroupCallPeer& media = sides_[0]->peer.media();
  AudioDevice& audio = *sides_[0]->audio;
  ASSERT_EQ(audio.expectedPacketLoss(), 0);
  struct Case {
    uint32_t ssrc, fractionLost;
    int percent;
  };
  const Case cases[] = {{555, 51, 20}, {555, 25, 9}, {555, 255, 40}, {0, 51, 40}, {555, 0, 0}};
  for (const Case& c : cases) {
    RtcpReportSummary summary;
    summary.fractionLost = c.fractionLost;
    media.onRtcpReport(c.ssrc, summary);
    EXPECT_EQ(audio.expectedPacketLoss(), c.percent) << c.ssrc << " " << c.fractionLost;
  }
}

// A peer dropped in the middle of a meeting says goodbye to the server first.
TEST_F(KestroCallPeerTest, DestroyingAPeerInAMeetingLeavesIt) {
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(sides_[1]->app.waitFor("onPartnerJoin", 1, 10000));
  sides_[0].reset();
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& p : server_.received(TestGroupServer::Kind::End))
          if (p.userId == kFirstUser) return true;
        return false;
      },
      5000));
  EXPECT_TRUE(sides_[1]->app.waitFor("onPartnerLeave", 1, 5000));
}

// Device operations during a meeting, with the application reading the lists, the summary and
// the volume from a thread of its own while the worker changes devices. Two file cameras.
TEST_F(KestroCallPeerTest, DeviceChangesDuringAMeeting) {
  const std::string second = dir_ + "/kestro_peer_pattern2.y4m";
  TwoFileCameras fileCameras(y4m_, second);
  cameraId_ = "video-file_0";
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  askForVideo();
  KestroCallPeer& peer = sides_[0]->peer;
  std::vector<AudioDevicePtr> microphones, speakers;
  AudioDevicePtr microphone, speaker;
  EXPECT_EQ(peer.getDeviceList(microphones, microphone, speakers, speaker), 0);
  EXPECT_FALSE(microphones.empty());
  EXPECT_FALSE(speakers.empty());
  std::vector<VideoDevicePtr> cameras;
  VideoDevicePtr camera;
  EXPECT_EQ(peer.getVideoDeviceList(cameras, camera), 0);
  ASSERT_EQ(cameras.size(), 2u);
  ASSERT_TRUE(camera != nullptr);
  EXPECT_EQ(camera->id, "video-file_0");

  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, summaries{0};
  std::thread reader([&] {
    while (!done) {
      std::vector<AudioDevicePtr> m, s;
      AudioDevicePtr cm, cs;
      peer.getDeviceList(m, cm, s, cs);
      std::vector<VideoDevicePtr> c;
      VideoDevicePtr cc;
      peer.getVideoDeviceList(c, cc);
      if (!peer.getCallSummary().empty()) ++summaries;
      peer.changeAudioVolume(50, 50);
      ++reads;
    }
  });
  for (int i = 0; i < 3; ++i) {
    peer.changeVideoDevice(cameras[static_cast<size_t>((i + 1) % 2)]);
    peer.changeAudioInputDevice(microphones.front());
    peer.changeAudioOutputDevice(speakers.front());
  }
  ASSERT_TRUE(waitUntil([&] { return reads.load() > 20; }, 10000));
  done = true;
  reader.join();
  EXPECT_EQ(summaries.load(), reads.load());
  EXPECT_EQ(peer.getVideoDeviceList(cameras, camera), 0);
  ASSERT_TRUE(camera != nullptr);
  EXPECT_EQ(camera->id, "video-file_1");
  // The partner gets the new camera's picture, also after the camera was stopped and started.
  auto partnerFramesGrow = [&] {
    const int64_t frames = sides_[1]->peer.media().partnerFrames(kFirstUser);
    return waitUntil([&] { return sides_[1]->peer.media().partnerFrames(kFirstUser) > frames + 5; }, 15000);
  };
  EXPECT_TRUE(partnerFramesGrow());
  peer.startStopVideoCapture(false);
  peer.startStopVideoCapture(true);
  EXPECT_TRUE(partnerFramesGrow());
}

// The application's share exclusions run the source capturers, whose lists leave the excluded
// windows out and reach the application; turning them off stops the capturers.
TEST_F(KestroCallPeerTest, ShareExclusionsListTheSourcesWithoutTheExcludedWindows) {
  auto display = std::make_shared<capture::SyntheticDisplay>();
  display->setScreens({{0, "main", webrtc::DesktopRect::MakeXYWH(0, 0, 320, 240), true}});
  display->setWindows({{{31, "Kestro", webrtc::DesktopRect::MakeXYWH(0, 0, 50, 50), 1}, 0xff0000ff, {}},
                       {{32, "Editor", webrtc::DesktopRect::MakeXYWH(60, 0, 50, 50), 2}, 0xff00ff00, {}}});
  ASSERT_TRUE(join(0));
  KestroCallPeer& peer = sides_[0]->peer;
  RecordingKestroApp& app = sides_[0]->app;
  peer.media().setShareCaptureOptions([display](bool) {
    webrtc::DesktopCaptureOptions o;
    o.set_display(display);
    return o;
  });
  EXPECT_FALSE(peer.isSharingScreen());
  peer.setShareScreenExcludedApps(true, {"Kestro"}, {});
  // The picker's capturers count as sharing for the sending quality's layering.
  EXPECT_TRUE(peer.isSharingScreen());
  ASSERT_TRUE(app.waitFor("onWindowListChanged", 1, 5000));
  ASSERT_TRUE(app.waitFor("onScreenListChanged", 1, 5000));
  EXPECT_EQ(app.events("onWindowListChanged")[0].a, 1);
  EXPECT_EQ(app.events("onWindowListChanged")[0].b, 32);
  EXPECT_EQ(app.events("onScreenListChanged")[0].a, 1);
  EXPECT_TRUE(peer.media().hasLocalShareCapturers());
  peer.setShareScreenExcludedApps(false, {}, {});
  EXPECT_FALSE(peer.media().hasLocalShareCapturers());
  EXPECT_FALSE(peer.isSharingScreen());
}

// The meeting's share joins as a member of its own in the meeting server's form: room id 0 in
// the body, the host byte of the meeting and client byte 255 in its first init. The (synthetic)
// screen is shared and reported started; a window that does not exist ends in the selection
// error and never in a started event; the stop's end request 3/0 carries the room id.
TEST_F(KestroCallPeerTest, ScreenShareFromTheMeetingPeer) {
  serverExtra_ = ",\"roomId\":77,\"host\":1";
  ASSERT_TRUE(join(0));
  KestroCallPeer& peer = sides_[0]->peer;
  RecordingKestroApp& app = sides_[0]->app;
  peer.startShareScreen(555, "", "{\"session\":\"share-room\",\"roraConfig\":null}");
  EXPECT_TRUE(peer.isSharingScreen());
  TestGroupServer::Packet init;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& p : server_.received(TestGroupServer::Kind::Init))
          if (p.userId == 555 && p.text1 == "share-room") {
            init = p;
            return true;
          }
        return false;
      },
      5000));
  EXPECT_TRUE(init.meeting);
  EXPECT_EQ(init.subCmd, 6);
  EXPECT_EQ(init.clientByte, 255);
  EXPECT_EQ(init.value, 0);
  EXPECT_TRUE(init.host);
  EXPECT_TRUE(init.text2.empty());
  EXPECT_TRUE(app.waitFor("onShareScreenStarted", 1, 10000));
  EXPECT_EQ(app.count("onShareScreenError"), 0);
  // The local share's own stream is never played: its recording state is kept at 0.
  peer.notifyPartnerRecordingStateChanged(555, 1);
  auto shared = peer.media().stats()->findPartner(555);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->micState.load(), 0);
  // The share's congestion control is the meeting's older variant too.
  const auto* shareCc = dynamic_cast<const webrtc::cc::CongestionController*>(
      peer.media().shareScreenPeer()->congestionController());
  ASSERT_NE(shareCc, nullptr);
  EXPECT_FALSE(shareCc->environment().drain_large_queues);
  EXPECT_EQ(shareCc->environment().loss_tracker_window_ms, 5000);
  TestGroupServer::Member share;
  ASSERT_TRUE(server_.findMember(555, share));
  peer.stopShareScreen();
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& p : server_.received(TestGroupServer::Kind::End))
          if (p.userId == 555) return p.value == 77 && p.subCmd == 0 && p.flag == 0 && p.token == share.token;
        return false;
      },
      5000));
  peer.startShareScreen(555, "", "{\"session\":\"share-room\"}");
  EXPECT_TRUE(app.waitFor("onShareScreenStarted", 2, 10000));

  peer.startShareScreenEx(556, 424242, "no such window", "");
  EXPECT_TRUE(app.waitFor("onShareScreenError", 1, 10000));
  EXPECT_TRUE(app.has("onShareScreenError", 102));
  EXPECT_EQ(app.count("onShareScreenStarted"), 2);
  peer.stopShareScreen();
  EXPECT_FALSE(peer.isSharingScreen());
}

// A move to a server named by its host name reaches it and takes its answer.
TEST_F(KestroCallPeerTest, AMoveToAServerGivenByHostNameReachesIt) {
  TestGroupServer target("127.0.0.1");
  ASSERT_TRUE(target.ok());
  ASSERT_TRUE(join(0));
  KestroCallPeer& peer = sides_[0]->peer;
  const std::string port = std::to_string(target.udpPort());
  EXPECT_TRUE(peer.updateServerConfig("{\"server_ip\":\"localhost\",\"rtp_port\":" + port + ",\"rtcp_port\":" + port +
                                      "}"));
  ASSERT_TRUE(target.waitForCount(TestGroupServer::Kind::KeepAlive, 1, 5000));
  ASSERT_TRUE(sides_[0]->app.waitFor("onUpdateServerResult", 1, 5000));
  EXPECT_TRUE(sides_[0]->app.has("onUpdateServerResult", 3));
  // Reports name the server as the configuration did; the media go to its address.
  EXPECT_EQ(peer.media().controller().currentServer().rtpAddressText(), "localhost:" + port);
  EXPECT_TRUE(target.waitForCount(TestGroupServer::Kind::Media, 10, 5000));
}

// A move the controller cannot start is answered at once and leaves no update in progress: a host
// that does not resolve, a port of 0 or above 65535 fail (-99); the current server is where the
// meeting already is (3). The meeting stays on its server.
TEST_F(KestroCallPeerTest, AServerMoveThatCannotStartIsAnsweredAtOnce) {
  ASSERT_TRUE(join(0));
  KestroCallPeer& peer = sides_[0]->peer;
  const std::string current = peer.media().controller().currentServer().rtpAddressText();
  const std::string port = std::to_string(server_.udpPort());
  struct Case {
    std::string host, rtp, rtcp;
    int result, state;
  };
  const Case cases[] = {
      {"no-such-host.invalid", port, port, -99, 2},
      {server_.host(), "0", port, -99, 2},
      {server_.host(), port, "70000", -99, 2},
      {server_.host(), std::to_string(server_.udpPort() + 65536), port, -99, 2},
      {server_.host(), port, port, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + " " + c.rtp + " " + c.rtcp);
    const int before = sides_[0]->app.count("onUpdateServerResult");
    EXPECT_TRUE(peer.updateServerConfig("{\"server_ip\":\"" + c.host + "\",\"rtp_port\":" + c.rtp +
                                        ",\"rtcp_port\":" + c.rtcp + "}"));
    const auto results = sides_[0]->app.events("onUpdateServerResult");
    ASSERT_EQ(static_cast<int>(results.size()), before + 1) << "no answer";
    EXPECT_EQ(results.back().a, c.result);
    EXPECT_EQ(peer.media().controller().updateState(), c.state);
    EXPECT_EQ(peer.media().controller().currentServer().rtpAddressText(), current);
  }
  // No late answer follows (no update time-out runs).
  const int answered = sides_[0]->app.count("onUpdateServerResult");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(sides_[0]->app.count("onUpdateServerResult"), answered);
}

// While the meeting's share runs, every second of the meeting writes the share's record (11) to
// the statistics file: 24 values in seven groups, among them the captured and encoded frames
// and the captured size; each record counts only what happened since the one before.
TEST_F(KestroCallPeerTest, TheRunningShareWritesItsRecordToTheStatisticsFileEverySecond) {
  auto display = std::make_shared<capture::SyntheticDisplay>();
  display->setScreens({{0, "main", webrtc::DesktopRect::MakeXYWH(0, 0, 320, 240), true}}, 0xff2040a0);
  Side& s = add();
  const std::string file = dir_ + "/kestro_share_record.stat";
  ASSERT_TRUE(joinOn(s, 0, "\"logFilename\":\"" + file + "\","));
  s.peer.media().setShareCaptureOptions([display](bool) {
    webrtc::DesktopCaptureOptions o;
    o.set_display(display);
    return o;
  });
  s.peer.startShareScreen(555, "main", "{\"session\":\"share-room\"}");
  ASSERT_TRUE(s.app.waitFor("onShareScreenStarted", 1, 10000));
  ASSERT_NE(s.peer.media().shareScreenPeer(), nullptr);
  const auto shareStats = s.peer.media().shareScreenPeer()->stats();
  ASSERT_TRUE(waitUntil([&] { return shareStats->encodedFrames.load() > 0; }, 10000))
      << shareStats->capturedFrames.load() << " captured, " << shareStats->rtpPackets.load() << " sent";
  const int ticks = s.app.statsTicks();
  ASSERT_TRUE(waitUntil([&] { return s.app.statsTicks() >= ticks + 3; }, 15000));
  s.peer.stopShareScreen();
  const int64_t captured = shareStats->capturedFrames.load();
  EXPECT_TRUE(s.peer.leaveMeeting(false));
  const std::string text = testing_support::readFile(file);
  std::vector<std::vector<double>> records;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("[11,[", 0) != 0) continue;
    const size_t body = line.find(",[[");
    ASSERT_NE(body, std::string::npos) << line;
    std::string numbers = line.substr(body + 2);
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), '['), 7) << line;  // seven groups
    for (char& c : numbers)
      if (c == '[' || c == ']' || c == ',') c = ' ';
    std::istringstream in(numbers);
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    ASSERT_EQ(v.size(), 24u) << line;
    records.push_back(v);
  }
  ASSERT_GE(records.size(), 2u) << text;
  double capturedSum = 0, encodedSum = 0;
  for (const auto& v : records) {
    capturedSum += v[10];
    encodedSum += v[13];
  }
  EXPECT_GT(encodedSum, 0);
  EXPECT_GT(records.back()[11], 0) << text;  // captured width
  EXPECT_GT(records.back()[12], 0) << text;  // captured height
  // Rates since the previous record: together at most what was captured in all.
  EXPECT_GT(capturedSum, 0);
  EXPECT_LE(capturedSum, static_cast<double>(captured));
}

// updateServerConfig: the server fields move the meeting to another server (the application
// hears 3 and the media follow); a text that is not an object is refused; the audio bitrate
// alone is taken without a move.
TEST_F(KestroCallPeerTest, UpdateServerConfigMovesTheMeeting) {
  TestGroupServer target;
  ASSERT_TRUE(target.ok());
  const std::string file = dir_ + "/kestro_server_update.stat";
  ASSERT_TRUE(joinOn(add(), 0, "\"logFilename\":\"" + file + "\","));
  KestroCallPeer& peer = sides_[0]->peer;
  EXPECT_FALSE(peer.updateServerConfig("not json"));
  EXPECT_TRUE(peer.updateServerConfig("{\"audioBitrate\":24}"));
  EXPECT_EQ(peer.media().config().audioBitrate, 24);
  EXPECT_EQ(target.count(TestGroupServer::Kind::KeepAlive), 0);
  const std::string port = std::to_string(target.udpPort());
  const std::string move =
      "{\"server_ip\":\"" + target.host() + "\",\"rtp_port\":" + port + ",\"rtcp_port\":" + port + "}";
  EXPECT_TRUE(peer.updateServerConfig(move));
  ASSERT_TRUE(target.waitForCount(TestGroupServer::Kind::KeepAlive, 1, 5000));
  EXPECT_EQ(target.received(TestGroupServer::Kind::KeepAlive)[0].userId, kFirstUser);
  ASSERT_TRUE(sides_[0]->app.waitFor("onUpdateServerResult", 1, 5000));
  EXPECT_TRUE(sides_[0]->app.has("onUpdateServerResult", 3));
  EXPECT_EQ(peer.media().controller().currentServer().rtpAddressText(), target.udpAddress());
  // Audio now reaches the new server.
  EXPECT_TRUE(target.waitForCount(TestGroupServer::Kind::Media, 10, 5000));
  // The statistics file has the server the application named (once: the audio-only update and
  // the refused text name none).
  EXPECT_TRUE(peer.leaveMeeting(false));
  const std::string text = testing_support::readFile(file);
  const std::string record = "[111,\"" + target.host() + "," + port + "," + port + "\"]";
  EXPECT_NE(text.find(record), std::string::npos) << text;
  EXPECT_EQ(text.find("[111,"), text.rfind("[111,")) << text;
  // The audio bitrate is not a record of the meeting's file.
  EXPECT_EQ(text.find("[67,"), std::string::npos) << text;
}

// A running share follows the meeting: its keep-alive (in the meeting's form, with the share's
// id) goes to the new server, which takes it, and the share is started there again.
TEST_F(KestroCallPeerTest, UpdateServerConfigMovesTheRunningShare) {
  TestGroupServer target;
  ASSERT_TRUE(target.ok());
  ASSERT_TRUE(join(0));
  KestroCallPeer& peer = sides_[0]->peer;
  RecordingKestroApp& app = sides_[0]->app;
  peer.startShareScreen(555, "", "{\"session\":\"share-room\"}");
  ASSERT_TRUE(app.waitFor("onShareScreenStarted", 1, 10000));
  const std::string port = std::to_string(target.udpPort());
  ASSERT_TRUE(peer.updateServerConfig("{\"server_ip\":\"" + target.host() + "\",\"rtp_port\":" + port +
                                      ",\"rtcp_port\":" + port + "}"));
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& p : target.received(TestGroupServer::Kind::KeepAlive))
          if (p.userId == 555 && p.meeting && p.text1 == "share-room") return true;
        return false;
      },
      5000));
  EXPECT_TRUE(app.waitFor("onShareScreenStarted", 2, 10000));
  EXPECT_TRUE(peer.media().shareScreenPeer()->isSharing());
  TestGroupServer::Member moved;
  ASSERT_TRUE(target.findMember(555, moved));
  EXPECT_EQ(peer.media().shareScreenPeer()->token(), moved.token);
  // The share's video reaches the new server.
  EXPECT_TRUE(waitUntil(
      [&] {
        for (const auto& p : target.received(TestGroupServer::Kind::Media))
          if (p.token == moved.token) return true;
        return false;
      },
      10000));
  EXPECT_EQ(app.count("onShareScreenError"), 0);
}

// The microphone and speaker start with the confirmed join, not with the join itself; a join whose
// client information turns the microphone off never starts it.
TEST_F(KestroCallPeerTest, AudioStartsAtTheConfirmedJoinAndOnlyWhenAsked) {
  struct Case {
    const char* name;
    const char* initInfo;
    const char* joinInfo;
    bool audio;
  } cases[] = {{"startAudio 1", "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1}", "{\"callId\":5}", true},
               // Only the join's client information turns the microphone off.
               {"startAudio 0 at init", "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":0}", "{\"callId\":5}", true},
               {"startAudio 0 at join", "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1}",
                "{\"callId\":5,\"startAudio\":0}", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t user = kFirstUser + n;
    Side& s = add();
    ASSERT_TRUE(s.peer.initMeeting(&s.app, c.initInfo));
    ASSERT_TRUE(s.peer.joinMeeting(user, c.joinInfo, serverConfig()));
    s.audio->startRecordFromFile(wav_[n % 2]);
    ++n;
    ASSERT_TRUE(s.app.waitFor("onCallJoinMeetingSuccess", 1, 10000));
    EXPECT_FALSE(s.peer.media().audioStarted());
    EXPECT_FALSE(waitUntil([&] { return sentMedia(user, kYRTPAudioRtpSend); }, 1000));
    s.peer.joinMeetingSuccess();
    EXPECT_EQ(s.peer.media().audioStarted(), c.audio);
    EXPECT_EQ(waitUntil([&] { return sentMedia(user, kYRTPAudioRtpSend); }, c.audio ? 5000 : 1500), c.audio);
    s.peer.leaveMeeting(false);
  }
}

// An encoded audio frame of 1537 bytes is refused before the RTP session with its log line; one
// of 1536 passes that gate (the RTP session's own packet limit is the next); a usual frame
// reaches the server.
TEST_F(KestroCallPeerTest, AudioFramesAbove1536BytesAreRefused) {
  ASSERT_TRUE(join(0));
  groupcall::GroupCallPeer& media = sides_[0]->peer.media();
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  std::vector<uint8_t> frame(1537, 0x5a);
  const uint8_t pt = static_cast<uint8_t>(sides_[0]->audio->getSendCodec().pltype);
  const int64_t drops = media.oversizeDrops();
  media.onEncodedAudio(webrtc::kAudioFrameSpeech, pt, 960, frame.data(), 1537, nullptr);
  EXPECT_TRUE(log.has("Too large audio frame:1537"));
  EXPECT_EQ(media.oversizeDrops(), drops);
  media.onEncodedAudio(webrtc::kAudioFrameSpeech, pt, 1920, frame.data(), 1536, nullptr);
  EXPECT_FALSE(log.any("Too large audio frame:1536"));
  server_.clearReceived();
  media.onEncodedAudio(webrtc::kAudioFrameSpeech, pt, 2880, frame.data(), 1000, nullptr);
  EXPECT_TRUE(waitUntil(
      [&] {
        for (const auto& p : server_.received(TestGroupServer::Kind::Media))
          if (p.msgType == kYRTPAudioRtpSend && p.raw.size() >= 5 + 12 + 1000) return true;
        return false;
      },
      5000));
}

// A camera that stops delivering (a file played once) is refreshed by the device check once the
// frame rate it measures stays at 0 for five checks: once, with its current format, and the
// partner sees its video again.
TEST_F(KestroCallPeerTest, CameraThatStopsDeliveringIsRefreshedOnceAndItsVideoComesBack) {
  const std::string once = dir_ + "/kestro_peer_once.y4m";
  // 5 s: the picture is sent only once the partner has asked for it, well before the file ends.
  peer_test::writeY4m(once, 150);
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  const std::string looped = y4m_;
  y4m_ = once;
  cameraId_ = "video-file_0";
  cameraFactory_ = [once] {
    return cricket::CreateFileCameraManager([once] { return std::vector<cricket::FileCamera>{{once, false}}; });
  };
  ASSERT_TRUE(join(0));
  y4m_ = looped;
  cameraId_ = "video-file_test";
  cameraFactory_ = nullptr;
  ASSERT_TRUE(join(1));
  askForVideo();
  groupcall::GroupCallPeer& partner = sides_[1]->peer.media();
  auto framesGrow = [&](int64_t by, int timeoutMs) {
    const int64_t frames = partner.partnerFrames(kFirstUser);
    return waitUntil([&] { return partner.partnerFrames(kFirstUser) > frames + by; }, timeoutMs);
  };
  ASSERT_TRUE(framesGrow(5, 20000));
  // The file ends: the check reports the stalled camera, then refreshes it.
  EXPECT_TRUE(waitUntil([&] { return sides_[0]->app.has("onVideoDeviceProblem", 1); }, 30000));
  EXPECT_EQ(log.count("Refresh capturer with current format"), 0);
  ASSERT_TRUE(waitUntil([&] { return log.count("Refresh capturer with current format") >= 1; }, 60000));
  EXPECT_TRUE(framesGrow(5, 15000));
  EXPECT_EQ(log.count("Refresh capturer with current format"), 1);
  EXPECT_EQ(log.count("Refresh capturer with 640x480 format"), 0);
}

// Every device check reads the device lists again: a microphone, a speaker and a camera that
// come during the meeting reach the application and the peer's lists.
TEST_F(KestroCallPeerTest, EachDeviceCheckRereadsTheDeviceLists) {
  struct Cameras {
    std::mutex mutex;
    std::vector<cricket::FileCamera> list;
    std::vector<cricket::FileCamera> get() {
      std::lock_guard<std::mutex> g(mutex);
      return list;
    }
    void set(std::vector<cricket::FileCamera> cameras) {
      std::lock_guard<std::mutex> g(mutex);
      list = std::move(cameras);
    }
  };
  auto cameras = std::make_shared<Cameras>();
  cameras->set({{y4m_, true}});
  cameraId_ = "video-file_0";
  cameraFactory_ = [cameras] { return cricket::CreateFileCameraManager([cameras] { return cameras->get(); }); };
  ASSERT_TRUE(join(0));
  KestroCallPeer& peer = sides_[0]->peer;
  RecordingKestroApp& app = sides_[0]->app;
  ASSERT_TRUE(app.waitFor("onVideoDeviceProblem", 1, 10000));  // the checks run
  EXPECT_EQ(app.count("onRecordDeviceConnected"), 0);
  EXPECT_EQ(app.count("onPlayoutDeviceConnected"), 0);
  EXPECT_EQ(app.count("onVidDeviceConnected"), 0);

  webrtc::FileAudioEnvironment& files = webrtc::FileAudioEnvironment::instance();
  std::vector<webrtc::FileAudioDevice> microphones = files.recordDevices(), speakers = files.playoutDevices();
  microphones.push_back({"Second microphone", "microphone-2"});
  speakers.push_back({"Second speaker", "speaker-2"});
  files.setRecordDevices(microphones, files.defaultRecordGuid());
  files.setPlayoutDevices(speakers, files.defaultPlayoutGuid());
  const std::string second = dir_ + "/kestro_peer_second.y4m";
  peer_test::writeY4m(second, 30);
  cameras->set({{y4m_, true}, {second, true}});
  EXPECT_TRUE(app.waitFor("onRecordDeviceConnected", 1, 15000));
  EXPECT_TRUE(app.waitFor("onPlayoutDeviceConnected", 1, 15000));
  EXPECT_TRUE(app.waitFor("onVidDeviceConnected", 1, 15000));

  std::vector<AudioDevicePtr> mics, outs;
  AudioDevicePtr mic, out;
  peer.getDeviceList(mics, mic, outs, out);
  auto listed = [](const std::vector<AudioDevicePtr>& list, const std::string& id) {
    for (const auto& d : list)
      if (d && d->id == id) return true;
    return false;
  };
  EXPECT_TRUE(listed(mics, "microphone-2"));
  EXPECT_TRUE(listed(outs, "speaker-2"));
  std::vector<VideoDevicePtr> cams;
  VideoDevicePtr cam;
  peer.getVideoDeviceList(cams, cam);
  EXPECT_EQ(cams.size(), 2u);
  ASSERT_TRUE(cam != nullptr);
  EXPECT_EQ(cam->id, "video-file_0");  // the camera in use stays
}

// A 1536-byte encoded audio frame passes the meeting's frame gate (1537 does not) but not the
// RTP session's payload limit; a frame at that limit is larger, as RTP, than the meeting's media
// maximum ("maxPacketSize" 1400; the packet's payload holds 1401 bytes), so the network path
// refuses it with its log line and counts it. The largest frame the path takes (the maximum less
// the RTP header) goes out and reaches the other meeting peer.
TEST_F(KestroCallPeerTest, AudioFrameSizesFromTheFrameGateToTheOtherPeer) {
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(waitUntil([&] { return sides_[1]->app.has("onPartnerJoin", kFirstUser); }, 10000));
  groupcall::GroupCallPeer& media = sides_[0]->peer.media();
  const uint8_t pt = static_cast<uint8_t>(sides_[0]->audio->getSendCodec().pltype);
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  // The number after `prefix` in the last line that starts with it; 0 when none.
  auto logged = [&](const std::string& prefix) {
    int value = 0;
    for (const std::string& m : log.messages())
      if (m.compare(0, prefix.size(), prefix) == 0) value = std::atoi(m.c_str() + prefix.size());
    return value;
  };
  const int64_t drops = media.oversizeDrops();
  std::vector<uint8_t> frame(1536, 0x5a);
  media.onEncodedAudio(webrtc::kAudioFrameSpeech, pt, 960, frame.data(), frame.size(), nullptr);
  EXPECT_FALSE(log.any("Too large audio frame:"));
  const std::string sessionLimit = "Audio payload of 1536 bytes exceeds ";
  const int limit = logged(sessionLimit);
  ASSERT_GT(limit, 1400) << log.all();
  ASSERT_LT(limit, 1536);
  frame.assign(static_cast<size_t>(limit), 0x5a);
  media.onEncodedAudio(webrtc::kAudioFrameSpeech, pt, 1920, frame.data(), frame.size(), nullptr);
  const int rtpSize = logged("Too large RTP audio data size:");
  EXPECT_EQ(media.oversizeDrops(), drops + 1);
  const int header = rtpSize - limit;
  ASSERT_GE(header, 12) << log.all();

  groupcall::GroupCallPeer& other = sides_[1]->peer.media();
  auto largestFrom = [&] {
    auto partner = other.stats()->findPartner(kFirstUser);
    return partner ? partner->inputAudioBw.maxAmount() : 0;
  };
  ASSERT_TRUE(waitUntil([&] { return largestFrom() > 0; }, 10000));  // the usual frames arrive
  EXPECT_LT(largestFrom(), 1400);
  frame.assign(static_cast<size_t>(1400 - header), 0x5a);
  server_.clearReceived();
  bool arrived = false;
  // Sent again until seen: the receiver's per-second statistics clear the largest size it took.
  for (int i = 0; i < 20 && !arrived; ++i) {
    media.onEncodedAudio(webrtc::kAudioFrameSpeech, pt, 960 * static_cast<uint32_t>(i + 3), frame.data(),
                         frame.size(), nullptr);
    arrived = waitUntil([&] { return largestFrom() == 1400; }, 500);
  }
  EXPECT_TRUE(arrived);
  // Every refusal is of the one packet at the session's limit: its send, and any resend the other
  // peer's repair request for its missing number asks for.
  const std::string refused = "Too large RTP audio data size:";
  int others = 0;
  for (const std::string& m : log.messages())
    if (m.compare(0, refused.size(), refused) == 0 && std::atoi(m.c_str() + refused.size()) != rtpSize) ++others;
  EXPECT_EQ(others, 0) << "a frame within the maximum was refused";
  EXPECT_GE(media.oversizeDrops(), drops + 1);
  bool sent = false;
  for (const auto& p : server_.received(TestGroupServer::Kind::Media))
    sent |= p.msgType == kYRTPAudioRtpSend && p.raw.size() >= 1400;
  EXPECT_TRUE(sent);
}

// The device checks of a meeting reach the application once a second (file devices: nothing is
// wrong).
TEST_F(KestroCallPeerTest, DeviceCheckReportsReachTheApplication) {
  ASSERT_TRUE(join(0));
  KestroCallPeer& peer = sides_[0]->peer;
  RecordingKestroApp& app = sides_[0]->app;
  EXPECT_TRUE(app.waitFor("onRecordDeviceProblem", 1, 5000));
  EXPECT_TRUE(app.waitFor("onPlayoutDeviceProblem", 1, 5000));
  EXPECT_TRUE(app.waitFor("onVideoDeviceProblem", 1, 5000));
  EXPECT_FALSE(app.has("onRecordDeviceProblem", 1));
  EXPECT_FALSE(app.has("onVideoDeviceProblem", 1));
  // The meeting's congestion control is the older variant; the group's is not.
  const auto* cc = dynamic_cast<const webrtc::cc::CongestionController*>(peer.media().congestionController());
  ASSERT_NE(cc, nullptr);
  EXPECT_TRUE(cc->environment().report_changes_only);
  EXPECT_FALSE(cc->environment().loss_based_control);
  EXPECT_FALSE(cc->environment().own_streams_feedback_only) << "the server's feedback is taken as it comes";
  EXPECT_TRUE(groupcall::GroupPeerOptions().startAudioAtJoin);
  EXPECT_FALSE(groupcall::GroupPeerOptions().olderCongestion);
}

// The meeting server's configuration says who hosts: only the host removes a partner.
TEST_F(KestroCallPeerTest, OnlyTheHostRemovesAPartner) {
  serverExtra_ = ",\"roomId\":77,\"host\":1";
  ASSERT_TRUE(join(0));
  serverExtra_ = ",\"roomId\":77";
  ASSERT_TRUE(join(1));
  EXPECT_EQ(sides_[0]->peer.media().controller().getCallId(), 77);
  ASSERT_TRUE(sides_[0]->app.waitFor("onPartnerJoin", 1, 10000));
  EXPECT_FALSE(sides_[1]->peer.kickPartner(kFirstUser));
  EXPECT_TRUE(sides_[0]->peer.kickPartner(kFirstUser + 1));
  EXPECT_TRUE(sides_[1]->app.waitFor("onMeetingEnded", 1, 5000));
}

// What the meeting puts on the wire, read by tshark: audio and video RTP of version 2 from the
// two members' SSRCs (their user ids), RTCP beside them, nothing malformed; under a key the RTP
// headers stay readable.
TEST_F(KestroCallPeerTest, TsharkReadsTheMeetingsMedia) {
  for (bool key : {false, true}) {
    SCOPED_TRACE(key ? "key" : "no key");
    engineExtra_ = key ? srtpKey('k') : std::string();
    const int first = static_cast<int>(sides_.size());
    ASSERT_TRUE(join(first));
    ASSERT_TRUE(join(first + 1));
    askForVideo();
    ASSERT_TRUE(waitUntil([&] { return sides_.back()->peer.media().partnerFrames(kFirstUser + first) > 0; }, 15000));
    const std::string path = dir_ + "/kestro_meeting_" + std::to_string(key ? 1 : 0) + ".pcap";
    ASSERT_TRUE(server_.capture(path));
    const int media = server_.count(TestGroupServer::Kind::Media);
    // Long enough for both kinds: the video, at its full layers, outnumbers the audio.
    ASSERT_TRUE(waitUntil([&] { return server_.count(TestGroupServer::Kind::Media) > media + 600; }, 15000));
    ASSERT_TRUE(server_.stopCapture());
    testing_support::ToolRun run;
    const auto rows = testing_support::tsharkFields(
        path, {"udp.port==5004,rtp", "udp.port==5005,rtcp", "udp.port==5006,rtp", "udp.port==5007,rtcp"},
        {"udp.dstport", "_ws.col.Protocol", "_ws.malformed", "rtp.version", "rtp.ssrc", "rtp.padding"}, &run);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GT(rows.size(), 200u);
    std::map<std::string, int> perPort;
    std::set<uint32_t> ssrcs;
    for (const auto& r : rows) {
      ASSERT_GE(r.size(), 5u);
      ++perPort[r[0]];
      EXPECT_TRUE(r[2].empty()) << "malformed frame to " << r[0];
      if (r[0] == "5004" || r[0] == "5006") {
        // Padding goes out under the stream's registered payload type, 100, which tshark takes for
        // telephone events; it carries no payload to name.
        const bool padding = r.size() > 5 && (r[5] == "1" || r[5] == "True");
        if (!padding) {
          EXPECT_EQ(r[1], "RTP");
        }
        EXPECT_EQ(r[3], "2");
        ssrcs.insert(static_cast<uint32_t>(std::stoul(r[4], nullptr, 16)));
      } else {
        EXPECT_EQ(r[1], "RTCP");
      }
    }
    EXPECT_GT(perPort["5004"], 50);
    EXPECT_GT(perPort["5006"], 10);
    EXPECT_GT(perPort["5005"] + perPort["5007"], 0);
    EXPECT_EQ(ssrcs, (std::set<uint32_t>{static_cast<uint32_t>(kFirstUser + first),
                                         static_cast<uint32_t>(kFirstUser + first + 1)}));
    for (int i = first; i < first + 2; ++i) sides_[static_cast<size_t>(i)]->peer.leaveMeeting(false);
  }
}

// The media peer's events reach the meeting application's operations of the same meaning.
TEST(KestroCallbackAdapterMedia, DeviceAndShareEventsReachTheApplication) {
  RecordingKestroApp app;
  KestroCallbackAdapter adapter;
  adapter.bind(&app);
  GroupCallback& events = adapter;
  events.onShareScreenStarted();
  events.onShareScreenError(102);
  events.onSharedWindowClosed();
  events.onDeviceAvailability(2, false);
  events.onLocalCameraStateChanged(0);
  events.onVideoCaptureStalled(1);
  events.onRecordStalled(0);
  events.onPlayoutStalled(1);
  events.onMicrophoneSilent(1);
  events.onCurrentVideoDeviceChanged(nullptr, 4);
  events.onRecordDeviceConnected(nullptr);
  struct Expect {
    const char* name;
    int a;
    int b;
  } expected[] = {{"onShareScreenStarted", 0, 0},   {"onShareScreenError", 102, 0},   {"onScreenCaptureFailed", 0, 0},
                  {"onDeviceScanResult", 2, 0},     {"onVideoDeviceStartFailed", 0, 0}, {"onVideoDeviceProblem", 1, 0},
                  {"onRecordDeviceProblem", 0, 0},  {"onPlayoutDeviceProblem", 1, 0}, {"onRecordInputProblem", 1, 0},
                  {"onCurrentVideoDeviceChanged", 4, 0}, {"onRecordDeviceConnected", 0, 0}};
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.name);
    auto got = app.events(e.name);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].a, e.a);
    EXPECT_EQ(got[0].b, e.b);
  }
  // Unbound: nothing reaches anybody.
  adapter.bind(nullptr);
  events.onShareScreenStarted();
  EXPECT_EQ(app.count("onShareScreenStarted"), 1);
}

// With every media packet held 40 ms by the server, the partner's reports about our streams
// measure the round trip through it (about 80 ms): the meeting summary's audio and video "RTT"
// carry it.
TEST_F(KestroCallPeerTest, ThePartnersRoundTripThroughTheServerReachesTheSummary) {
  server_.setDelay(TestGroupServer::Kind::Media, 40);
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  askForVideo();
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Json::Value s;
    EXPECT_TRUE(waitUntil(
        [&] {
          s = jsonOf(sides_[i]->peer.getCallSummary());
          return s["RTT"][0].asInt() > 0 && s["Video"]["RTT"][0].asInt() > 0;
        },
        30000))
        << s;
    for (const Json::Value* rtt : {&s["RTT"], &s["Video"]["RTT"]}) {
      EXPECT_GE((*rtt)[0].asInt(), 75) << s;  // two 40 ms holds
      EXPECT_LT((*rtt)[1].asInt(), 3000) << s;
    }
  }
}

namespace meeting_history {

uint16_t seqOf(const TestGroupServer::Packet& p) {
  return static_cast<uint16_t>((p.raw[7] << 8) | p.raw[8]);
}

// How often the server got member `token`'s audio RTP with number `seq`.
int timesSent(const TestGroupServer& server, int32_t token, uint16_t seq) {
  int n = 0;
  for (const auto& p : server.received(TestGroupServer::Kind::Media))
    if (p.msgType == kYRTPAudioRtpSend && p.token == token && p.raw.size() > 9 && seqOf(p) == seq) ++n;
  return n;
}

// The number of member `token`'s newest audio RTP packet so far; false when none came yet.
bool newestAudio(const TestGroupServer& server, int32_t token, uint16_t& seq) {
  bool any = false;
  for (const auto& p : server.received(TestGroupServer::Kind::Media))
    if (p.msgType == kYRTPAudioRtpSend && p.token == token && p.raw.size() > 9) {
      seq = seqOf(p);
      any = true;
    }
  return any;
}

}  // namespace meeting_history

// The meeting's packet history refuses repair requests for audio last sent more than 500 ms ago
// and answers younger ones: the partner asks for one packet of each age in one request.
TEST_F(KestroCallPeerTest, AudioRepairRequestsForPacketsOlderThanHalfASecondAreRefused) {
  engineExtra_ = "\"audioNack\":true,";
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(bothHearEachOther(20000));
  TestGroupServer::Member sender;
  ASSERT_TRUE(server_.findMember(kFirstUser, sender));
  server_.clearReceived();
  uint16_t old = 0, young = 0;
  ASSERT_TRUE(waitUntil([&] { return meeting_history::newestAudio(server_, sender.token, old); }, 5000));
  const auto oldSeen = std::chrono::steady_clock::now();
  // The old packet ages past the limit with margin; the young one is the newest when asked for.
  ASSERT_TRUE(waitUntil([&] { return std::chrono::steady_clock::now() - oldSeen > std::chrono::milliseconds(1200); },
                        5000));
  ASSERT_TRUE(meeting_history::newestAudio(server_, sender.token, young));
  ASSERT_NE(old, young);
  ASSERT_EQ(meeting_history::timesSent(server_, sender.token, old), 1);
  ASSERT_EQ(meeting_history::timesSent(server_, sender.token, young), 1);

  TestGroupServer::Bytes rtcp = {kYRTPAudioRtcp, static_cast<uint8_t>(sender.token >> 24),
                                 static_cast<uint8_t>(sender.token >> 16), static_cast<uint8_t>(sender.token >> 8),
                                 static_cast<uint8_t>(sender.token)};
  const auto nack = testing_support::rtcp_abuse::nack(kFirstUser + 1, kFirstUser, {old, young});
  rtcp.insert(rtcp.end(), nack.begin(), nack.end());
  ASSERT_TRUE(server_.sendToMember(kFirstUser, rtcp));
  // The request is answered in its order: once the young packet came again, the old one would
  // have come before it.
  EXPECT_TRUE(waitUntil([&] { return meeting_history::timesSent(server_, sender.token, young) == 2; }, 5000));
  EXPECT_EQ(meeting_history::timesSent(server_, sender.token, old), 1);
}

// For 10 s the partner sends a member every kind of hostile RTCP on both streams: truncated and
// malformed packets, repair requests for packets never sent and long gone, layered requests naming
// thousands of counters, key-frame request storms and sender reports with absurd times. The
// meeting goes on both ways, each kind of warning comes at most once a second, and the member
// resends nothing of its audio and no more video than its budget allows.
TEST_F(KestroCallPeerTest, AFloodOfHostileRtcpLeavesTheMeetingGoing) {
  engineExtra_ = "\"audioNack\":true,";
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  askForVideo();
  ASSERT_TRUE(bothHearEachOther(20000));
  const int64_t framesBefore[2] = {sides_[0]->peer.media().partnerFrames(kFirstUser + 1),
                                   sides_[1]->peer.media().partnerFrames(kFirstUser)};
  const auto flood = testing_support::floodMemberWithRtcp(server_, kFirstUser, kFirstUser + 1, std::chrono::seconds(10));
  ASSERT_TRUE(flood.sent);
  EXPECT_TRUE(flood.reachedTheParser);
  EXPECT_TRUE(bothHearEachOther(20000));
  EXPECT_TRUE(waitUntil(
      [&] {
        return sides_[0]->peer.media().partnerFrames(kFirstUser + 1) > framesBefore[0] + 10 &&
               sides_[1]->peer.media().partnerFrames(kFirstUser) > framesBefore[1] + 10;
      },
      20000));
  EXPECT_GT(flood.rounds, 100u);
  for (const auto& kind : flood.fasterThanOnceASecond)
    ADD_FAILURE() << kind.second << " lines, more than one a second: " << kind.first;
  EXPECT_EQ(flood.resentAudioBytes, 0u);
  // The video budget: at most the highest target (1200 kbit/s) over the flood and a second.
  EXPECT_LE(flood.resentVideoBytes, (flood.seconds + 1) * 1200000 / 8);
}

// Over the TCP relay the host's removal of a partner (3/2) is not its own end: the relay
// connection that drops afterwards is made again and the host's media go on through it.
TEST_F(KestroCallPeerTest, AHostsRemovalOfAPartnerLeavesItsRelayReconnecting) {
  std::unique_ptr<TestGroupServer> relay;
  for (int i = 0; i < 20 && !(relay && relay->ok()); ++i) {
    const int port = testing_support::freeUdpPort();
    relay.reset(new TestGroupServer("127.0.0.1", port, port));
  }
  ASSERT_TRUE(relay && relay->ok());
  relay->dropNext(TestGroupServer::Kind::Init, 2);  // the UDP init and its repetition
  Side& s = add();
  ASSERT_TRUE(s.peer.initMeeting(&s.app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1,\"startCamera\":1}"));
  const std::string config = "{\"roraConfig\":" + engineConfig("\"supportTCP\":1,\"timeTryTCP\":1,") +
                             ",\"host\":1,\"session\":\"room-1\",\"servers\":[" + relay->serverJson(1) + "]}";
  ASSERT_TRUE(s.peer.joinMeeting(kFirstUser, "{\"callId\":5,\"startAudio\":1,\"startCamera\":1}", config));
  s.audio->startRecordFromFile(wav_[0]);
  ASSERT_TRUE(s.app.waitFor("onCallJoinMeetingSuccess", 1, 10000));
  s.peer.joinMeetingSuccess();
  ASSERT_TRUE(s.peer.media().controller().isTcp());
  ASSERT_TRUE(s.peer.media().controller().isHost());
  ASSERT_TRUE(s.peer.kickPartner(kFirstUser + 1));
  ASSERT_TRUE(waitUntil([&] { return relay->endRequests(kFirstUser + 1, 2) == 1; }, 5000));
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  // A frame longer than the relay's framing allows: the engine closes the connection.
  ASSERT_TRUE(relay->sendToMember(kFirstUser, TestGroupServer::Bytes(1600, 0)));
  EXPECT_TRUE(waitUntil([&] { return log.any("TcpIOThread::HandleClose reconnect"); }, 5000)) << log.all();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  relay->clearReceived();
  TestGroupServer::Member m;
  ASSERT_TRUE(relay->findMember(kFirstUser, m));
  EXPECT_TRUE(waitUntil(
      [&] {
        for (const auto& p : relay->received(TestGroupServer::Kind::Media))
          if (p.tcp && p.token == m.token) return true;
        return false;
      },
      10000));
}

// ---- senders, queues and the server's end of a share

// A YRTP packet's bytes.
TestGroupServer::Bytes bytesOf(const YRTPPacketPtr& p) {
  TestGroupServer::Bytes b(1500);
  b.resize(static_cast<size_t>(p->serializeTo(b.data(), 1500)));
  return b;
}

// Partner `from` asks user `of` for quality `quality` (32/13: count, then partner id and quality).
TestGroupServer::Bytes qualityRequest(int32_t from, int32_t of, uint8_t quality, int32_t token) {
  std::string body(1, '\x01');
  for (int i = 0; i < 4; ++i) body += static_cast<char>((of >> (8 * i)) & 0xff);
  body += static_cast<char>(quality);
  auto p = YRTPPacket::create();
  p->setGroupListRequest13(from, token, 0, body);
  return bytesOf(p);
}

// Server messages count only from the meeting's server: a stranger that knows the client's port
// announces no partner and sets no quality a partner asks of this participant, and its datagrams
// are logged once a second; the same messages from the server are taken.
TEST_F(KestroCallPeerTest, ServerMessagesCountOnlyFromTheMeetingsServer) {
  ASSERT_TRUE(join(0));
  KestroCallPeer& peer = sides_[0]->peer;
  RecordingKestroApp& app = sides_[0]->app;
  TestGroupServer::Member me;
  ASSERT_TRUE(server_.findMember(kFirstUser, me));
  const std::string host = socketAddressToString(me.address);
  const int port = socketAddressPort(me.address);
  const TestGroupServer::Bytes update = TestGroupServer::roomUpdate(kFirstUser, me.token, {kFirstUser, 900});
  const TestGroupServer::Bytes request = qualityRequest(901, kFirstUser, 3, me.token);
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  testing_support::UdpPeer stranger;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(stranger.sendTo(host, port, update));
    ASSERT_TRUE(stranger.sendTo(host, port, request));
  }
  const std::string refused = "Server message type 2 from 127.0.0.1:" + std::to_string(stranger.port());
  ASSERT_TRUE(waitUntil([&] { return log.any(refused); }, 5000)) << log.all();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(app.has("onPartnerJoin", 900));
  EXPECT_EQ(peer.media().controller().partnerQualityFlag(901), -1);
  EXPECT_EQ(testing_support::refusalLines(log, "Server message type").lines, 1) << log.all();

  ASSERT_TRUE(server_.sendToMember(kFirstUser, update));
  ASSERT_TRUE(server_.sendToMember(kFirstUser, request));
  EXPECT_TRUE(waitUntil([&] { return app.has("onPartnerJoin", 900); }, 5000));
  EXPECT_TRUE(waitUntil([&] { return peer.media().controller().partnerQualityFlag(901) == 3; }, 5000));
}

// The receive queues hold a bounded number of packets: while the media worker is held, a
// stranger's audio is refused as it arrives and takes no place, and a burst from the server
// beyond the queue's room is dropped and logged (a line a second, with the count); so is a burst
// of server messages while their worker waits for the controller.
TEST_F(KestroCallPeerTest, TheReceiveQueuesAreBoundedAndStrangersTakeNoPlaceInThem) {
  ASSERT_TRUE(join(0));
  groupcall::GroupCallPeer& media = sides_[0]->peer.media();
  TestGroupServer::Member me;
  ASSERT_TRUE(server_.findMember(kFirstUser, me));
  const std::string host = socketAddressToString(me.address);
  const int port = socketAddressPort(me.address);
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, open = false;
  };
  auto gate = std::make_shared<Gate>();
  media.setMediaCreationHook([gate](bool video, uint32_t ssrc) {
    if (video || ssrc != 7000) return;
    std::unique_lock<std::mutex> g(gate->mutex);
    gate->entered = true;
    gate->changed.notify_all();
    gate->changed.wait_for(g, std::chrono::seconds(30), [&] { return gate->open; });
  });
  auto release = [gate] {
    std::lock_guard<std::mutex> g(gate->mutex);
    gate->open = true;
    gate->changed.notify_all();
  };
  struct Opener {
    std::function<void()> f;
    ~Opener() { f(); }
  } opener{release};
  ASSERT_TRUE(server_.sendToMember(kFirstUser, clearAudio(7000, 1)));
  {
    std::unique_lock<std::mutex> g(gate->mutex);
    ASSERT_TRUE(gate->changed.wait_for(g, std::chrono::seconds(10), [&] { return gate->entered; }));
  }
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  const int64_t refused = media.refusedMediaPackets();
  testing_support::UdpPeer stranger;
  for (uint16_t i = 0; i < 3000; ++i) {
    ASSERT_TRUE(stranger.sendTo(host, port, clearAudio(7001, i)));
    if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // within the socket's buffer
  }
  EXPECT_TRUE(waitUntil([&] { return media.refusedMediaPackets() >= refused + 2000; }, 10000))
      << media.refusedMediaPackets() - refused << " refused while the worker is held";
  // The bursts are paced within the socket's buffer too: a starved reader would leave the kernel
  // to drop what the queue should.
  const auto burst = std::chrono::steady_clock::now();
  for (uint16_t i = 0; i < 8000; ++i) {
    ASSERT_TRUE(server_.sendToMember(kFirstUser, clearAudio(7000, i + 2)));
    if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::string full = "rora_network_queue full, packet dropped";
  EXPECT_TRUE(waitUntil([&] { return log.any(full); }, 10000)) << log.all();
  release();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A line a second, whatever the burst's length on this machine.
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - burst).count();
  EXPECT_LE(testing_support::refusalLines(log, full).lines, 2 + seconds) << log.all();

  const std::string signalFull = "network_receive_job_queue full, packet dropped";
  media.controller().withStateLock([&] {
    for (int i = 0; i < 1500; ++i) {
      ASSERT_TRUE(server_.sendToMember(kFirstUser, TestGroupServer::serverTime(kFirstUser, me.token, 7, 9)));
      if (i % 50 == 49) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(waitUntil([&] { return log.any(signalFull); }, 10000)) << log.all();
  });
  media.setMediaCreationHook(nullptr);
}

// A meeting share on a desktop without screens ends with 102 and is never reported as started
// (a name no screen has shares the whole desktop, so only a desktop without screens cannot share).
TEST_F(KestroCallPeerTest, AShareWithoutAScreenFailsWith102) {
  auto display = std::make_shared<capture::SyntheticDisplay>();
  display->setScreens({}, 0xff2040a0);
  ASSERT_TRUE(join(0));
  KestroCallPeer& peer = sides_[0]->peer;
  RecordingKestroApp& app = sides_[0]->app;
  peer.media().setShareCaptureOptions([display](bool) {
    webrtc::DesktopCaptureOptions o;
    o.set_display(display);
    return o;
  });
  peer.startShareScreen(555, "main", "{\"session\":\"share-room\"}");
  ASSERT_TRUE(app.waitFor("onShareScreenError", 1, 10000));
  EXPECT_TRUE(app.has("onShareScreenError", 102));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(app.count("onShareScreenStarted"), 0);
  ASSERT_NE(peer.media().shareScreenPeer(), nullptr);
  EXPECT_FALSE(peer.media().shareScreenPeer()->isSharing());
  peer.stopShareScreen();
  // Once the screen is there, it is shared.
  display->setScreens({{0, "main", webrtc::DesktopRect::MakeXYWH(0, 0, 320, 240), true}}, 0xff2040a0);
  peer.startShareScreen(555, "main", "{\"session\":\"share-room\"}");
  EXPECT_TRUE(app.waitFor("onShareScreenStarted", 1, 10000));
}

// The end request of a share leaves at once even while its UDP thread holds sends for another
// try (here an update to a server its socket cannot reach): the server ends the share.
TEST_F(KestroCallPeerTest, AStoppedSharesEndRequestPassesItsRetryQueue) {
  engineExtra_ = "\"enableRetryUdpIO\":true,\"retryNwTimeMs\":60000,";
  ASSERT_TRUE(join(0));
  KestroCallPeer& peer = sides_[0]->peer;
  RecordingKestroApp& app = sides_[0]->app;
  peer.startShareScreen(555, "", "{\"session\":\"share-room\"}");
  ASSERT_TRUE(app.waitFor("onShareScreenStarted", 1, 10000));
  ASSERT_NE(peer.media().shareScreenPeer(), nullptr);
  EXPECT_TRUE(peer.media().shareScreenPeer()->udpRetryEnabled());
  TestGroupServer::Member share;
  ASSERT_TRUE(server_.findMember(555, share));
  // The share's IPv4 socket cannot send to ::1: its update waits in the retry queue.
  const std::string port = std::to_string(server_.udpPort());
  ASSERT_TRUE(peer.updateServerConfig("{\"server_ip\":\"::1\",\"rtp_port\":" + port + ",\"rtcp_port\":" + port + "}"));
  ASSERT_TRUE(waitUntil([&] { return peer.media().shareScreenPeer()->state() == groupcall::kSspUpdatingServer; },
                        5000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  peer.stopShareScreen();
  EXPECT_TRUE(waitUntil(
      [&] {
        for (const auto& p : server_.received(TestGroupServer::Kind::End))
          if (p.userId == 555 && p.token == share.token) return true;
        return false;
      },
      5000));
}

// A move the meeting refuses at once moves nothing: the running share stays on the meeting's
// server and never asks the other one.
TEST_F(KestroCallPeerTest, AMoveTheMeetingRefusesLeavesTheRunningShareWhereItIs) {
  TestGroupServer target;
  ASSERT_TRUE(target.ok());
  ASSERT_TRUE(join(0));
  KestroCallPeer& peer = sides_[0]->peer;
  RecordingKestroApp& app = sides_[0]->app;
  peer.startShareScreen(555, "", "{\"session\":\"share-room\"}");
  ASSERT_TRUE(app.waitFor("onShareScreenStarted", 1, 10000));
  const std::string port = std::to_string(target.udpPort());
  // An RTCP port outside 1..65535: the meeting answers -99 at once.
  EXPECT_TRUE(peer.updateServerConfig("{\"server_ip\":\"" + target.host() + "\",\"rtp_port\":" + port +
                                      ",\"rtcp_port\":70000}"));
  ASSERT_TRUE(app.has("onUpdateServerResult", -99));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(target.count(TestGroupServer::Kind::KeepAlive), 0);
  EXPECT_TRUE(peer.media().shareScreenPeer()->isSharing());
  EXPECT_EQ(app.count("onShareScreenStarted"), 1);
}

// The device checks of a meeting run from its once-a-second media check: none before the join
// is confirmed, and no device monitor thread of their own.
TEST_F(KestroCallPeerTest, TheDeviceChecksRunFromTheConfirmedMeetingsMediaCheck) {
  Side& s = add();
  ASSERT_TRUE(s.peer.initMeeting(&s.app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1,\"startCamera\":1}"));
  ASSERT_TRUE(s.peer.joinMeeting(kFirstUser, "{\"callId\":5,\"startAudio\":1,\"startCamera\":1}", serverConfig()));
  s.audio->startRecordFromFile(wav_[0]);
  ASSERT_TRUE(s.app.waitFor("onCallJoinMeetingSuccess", 1, 10000));
  EXPECT_FALSE(s.peer.media().hasDeviceWorker());
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(s.app.count("onRecordDeviceProblem"), 0);
  EXPECT_EQ(s.app.count("onVideoDeviceProblem"), 0);
  s.peer.joinMeetingSuccess();
  EXPECT_TRUE(s.app.waitFor("onRecordDeviceProblem", 1, 5000));
  EXPECT_TRUE(s.app.waitFor("onPlayoutDeviceProblem", 1, 5000));
  EXPECT_TRUE(s.app.waitFor("onVideoDeviceProblem", 2, 5000));
  EXPECT_FALSE(s.peer.media().hasDeviceWorker());
}

}  // namespace
}  // namespace kestro
}  // namespace rora
