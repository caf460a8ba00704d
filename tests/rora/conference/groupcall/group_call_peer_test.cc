// Three group call peers of one process in one room of the scripted group server on loopback,
// with file devices: each microphone plays its own tone from a WAV file, each camera a y4m
// file of the moving pattern.
#include "rora/conference/groupcall/group_call_peer.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/capture/synthetic_display.h"
#include "platform/voice/audio_device_module.h"
#include "rora/common/rtc_log.h"
#include "rora/common/video_global_stats.h"
#include "rora/ycommon/ntp_offset_clock.h"
#include "tests/support/fake_peer/fake_group_peer.h"
#include "tests/support/log_capture.h"
#include "tests/rora/conference/peer/peer_call_test.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/net/local_servers.h"
#include "tests/support/pcap/pcap_file.h"
#include "tests/rora/audio_engine/test_signals.h"
#include "tests/support/media_tools/tone_meter.h"
#include "tests/support/relay/group_server.h"
#include "tests/support/relay/rtcp_flood.h"
#include "tests/support/video/video_test_support.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace groupcall {
namespace {

using testing_support::RecordingGroupApp;
using testing_support::TestGroupServer;
using testing_support::waitUntil;

const double kTones[3] = {500.0, 1000.0, 1700.0};

struct Side {
  explicit Side(const std::string& y4m)
      : audio(AudioDevice::createSeparate()),
        camera(std::make_shared<VideoCapturer>()),
        peer(PeerDevices{[this] { return audio; }, [this] { return camera; }, {}}) {
    peer.changeVideoDevice(makeVideoDevice("video-file_test", y4m));
    peer.setPlayoutObserver([this](const int16_t* s, size_t n, size_t ch, int rate) { meter.take(s, n, ch, rate); });
  }
  std::shared_ptr<AudioDevice> audio;
  std::shared_ptr<VideoCapturer> camera;
  RecordingGroupApp app;
  media_tools::ToneMeter meter{std::vector<double>(kTones, kTones + 3)};
  GroupCallPeer peer;
};

// `extra`: keys each followed by a comma; they come last, so they win over the ones here.
std::string engineConfig(std::string extra = "") {
  if (!extra.empty() && extra.back() == ',') extra.pop_back();
  return "{\"audioDeviceLayer\":9,\"maxWidth\":320,\"maxHeight\":240,\"minBitrate\":200,\"startupBitrate\":600,"
         "\"maxBitrate\":1200,\"x264Preset\":\"veryfast\",\"x264Tune\":\"zerolatency\"" +
         (extra.empty() ? std::string() : "," + extra) + "}";
}

class GroupCallPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    y4m_ = dir_ + "/group_peer_pattern.y4m";
    peer_test::writeY4m(y4m_);
    for (int i = 0; i < 3; ++i) {
      media_tools::ToneParams tone;
      tone.rate = 48000;
      // A file that ends plays silence: the tone outlasts the longest join and listening waits.
      tone.seconds = 32.0;
      tone.toneHz = kTones[i];
      tone.clickEveryMs = 0;
      wav_[i] = dir_ + "/group_peer_tone" + std::to_string(i) + ".wav";
      ASSERT_TRUE(media_tools::writeWav(wav_[i], media_tools::makeTone(tone), 48000));
    }
    webrtc::FileAudioEnvironment::instance().reset();
    if (std::getenv("PEER_TEST_LOG")) {
      setEngineLogOutput(EngineLogOutput::Stdout);
      setLogLevelValue(2);
    }
  }
  void TearDown() override {
    for (auto& s : sides_)
      if (s) s->peer.leaveMeeting(false);
    sides_.clear();
    webrtc::FileAudioEnvironment::instance().reset();
  }

  std::string callConfig() const {
    return "{\"roraConfig\":" + engineConfig(engineExtra_) + ",\"session\":\"room-1\",\"servers\":[" + server_.serverJson() + "]}";
  }

  // Joins peer `i` (user id 101 + i) and waits until it is confirmed.
  bool join(int i) {
    auto side = std::make_unique<Side>(y4m_);
    Side& s = *side;
    sides_.push_back(std::move(side));
    if (s.peer.initMeeting(&s.app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1,\"startCamera\":1}") != 0)
      return false;
    if (s.peer.makeMeeting(101 + i, "{\"callId\":5,\"startAudio\":1,\"startCamera\":1}", callConfig()) != 0)
      return false;
    s.audio->startRecordFromFile(wav_[i]);
    if (!s.app.waitFor("onInitYrtpWithServer", 1, 10000)) return false;
    return s.peer.changeToConfirmedMeeting();
  }

  // The first two members hear each other's tone.
  bool firstTwoHearEachOther(int timeoutMs) {
    return waitUntil(
        [&] {
          double e0[3], e1[3];
          sides_[0]->meter.energy(e0);
          sides_[1]->meter.energy(e1);
          return e0[1] > 1e12 && e1[0] > 1e12;
        },
        timeoutMs);
  }

  TestGroupServer server_;
  std::string engineExtra_;
  testing_support::TempDir tmp_;  // per process: ctest runs the tests side by side
  std::string dir_, y4m_, wav_[3];
  std::vector<std::unique_ptr<Side>> sides_;
};

TEST_F(GroupCallPeerTest, ThreePeersHearEachOthersTones) {
  ASSERT_TRUE(server_.ok());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(join(i)) << "peer " << i;
  // Each peer learns the other two from the room updates.
  for (auto& s : sides_)
    ASSERT_TRUE(waitUntil([&] { return s->peer.stats()->partners().size() >= 2; }, 10000));
  for (auto& s : sides_) s->meter.reset();
  // Audio: each peer plays the two partners' tones, far louder than its own.
  std::string energies;  // the last look, for the failure message
  ASSERT_TRUE(waitUntil(
      [&] {
        energies.clear();
        bool heard = true;
        for (int i = 0; i < 3; ++i) {
          double e[3];
          sides_[i]->meter.energy(e);
          energies += " peer " + std::to_string(i) + ": " + std::to_string(e[0]) + "/" + std::to_string(e[1]) + "/" +
                      std::to_string(e[2]);
          for (int t = 0; t < 3; ++t)
            if (t != i && (e[t] < 1e12 || e[t] < 20 * e[i])) heard = false;
        }
        return heard;
      },
      20000))
      << "media " << server_.count(TestGroupServer::Kind::Media) << ", tone energies" << energies;
  for (int i = 0; i < 3; ++i) {
    double e[3];
    sides_[i]->meter.energy(e);
    for (int t = 0; t < 3; ++t)
      if (t != i) {
        EXPECT_GT(e[t], 20 * e[i]) << "peer " << i << " tone " << t;
      }
    // The packet counters count what went both ways (the key check of another test reads them).
    EXPECT_GT(sides_[i]->peer.stats()->audioTxPackets.get(), 0) << "peer " << i;
    EXPECT_GT(sides_[i]->peer.stats()->audioRxPackets.get(), 0) << "peer " << i;
  }
}

TEST_F(GroupCallPeerTest, ThreePeersSeeEachOther) {
  ASSERT_TRUE(server_.ok());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(join(i)) << "peer " << i;
  // Video: every peer decodes both partners' pictures, at the full size once the senders' quality
  // has risen from the smallest layer they start with. The pictures are kept as the wait sees them:
  // a slow machine can take a sender down a layer again before they are compared.
  webrtc::VideoFrame seen[3][3];
  ASSERT_TRUE(waitUntil(
      [&] {
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) {
            if (i == j) continue;
            if (sides_[i]->peer.partnerFrames(101 + j) < 10) return false;
            seen[i][j] = sides_[i]->peer.lastPartnerFrame(101 + j);
            if (seen[i][j].width() < 320) return false;
          }
        return true;
      },
      45000))
      << [&] {
           std::string t;
           for (auto& x : sides_)
             t += " tx " + std::to_string(x->peer.stats()->videoTxPackets.get()) + " rx " +
                  std::to_string(x->peer.stats()->videoRxPackets.get()) + " enc " +
                  std::to_string(x->peer.stats()->videoEncodedPackets.get() +
                                 x->peer.stats()->videoEncodedKeyFrames.get()) +
                  " streams " + std::to_string(x->peer.incomingStreamCount());
           return t;
         }();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i == j) continue;
      const webrtc::VideoFrame& frame = seen[i][j];
      ASSERT_FALSE(frame.IsZeroSize());
      EXPECT_GE(peer_test::bestPatternPsnr(frame), 30.0)
          << i << " from " << j << " " << frame.width() << "x" << frame.height();
    }
  // Every later frame of a partner goes to the stream made for its first one: one stream a
  // partner, none replaced.
  for (auto& s : sides_) {
    EXPECT_EQ(s->peer.incomingStreamCount(), 2);
    EXPECT_EQ(s->peer.releasedStreamCount(), 0);
  }
}

// The picture-loss indications (RTCP 206, format 1) in a video RTCP datagram to the server.
int pliCount(const TestGroupServer::Packet& p) {
  int n = 0;
  for (size_t at = 5; at + 4 <= p.raw.size();) {
    const uint8_t fmt = p.raw[at] & 0x1f, type = p.raw[at + 1];
    if (type == 206 && fmt == 1) ++n;
    at += 4 * (size_t((p.raw[at + 2] << 8) | p.raw[at + 3]) + 1);
  }
  return n;
}

// A decoder that waits for a key frame asks again on every pass of its repair timer (every 10 ms):
// the peer sends the partner a key-frame request at most twice a second, not every time.
TEST_F(GroupCallPeerTest, DecoderKeyFrameRequestsGoOutAtMostTwiceASecond) {
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  GroupCallPeer& peer = sides_[0]->peer;
  ASSERT_TRUE(waitUntil([&] { return peer.partnerFrames(102) >= 10; }, 30000));
  int port = 0;
  for (const auto& p : server_.received(TestGroupServer::Kind::Init))
    if (p.userId == 101) port = p.fromPort;
  ASSERT_NE(port, 0);
  server_.clearReceived();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    peer.onDecoderKeyFrameRequest();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() + 0.3;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int plis = 0;
  for (const auto& p : server_.received(TestGroupServer::Kind::Media))
    if (p.msgType == kYRTPVideoRtcp && p.fromPort == port) plis += pliCount(p);
  EXPECT_GE(plis, 1) << "the first request goes out at once";
  // At most one per half second of the run, and one for its start.
  EXPECT_LE(plis, int(seconds * 2) + 1) << plis << " key-frame requests in " << seconds << " s";
}

TEST_F(GroupCallPeerTest, MediaPayloadAboveTheMaximumIsRefusedAndTheMaximumIsSent) {
  ASSERT_TRUE(join(0));
  GroupCallPeer& peer = sides_[0]->peer;
  std::vector<uint8_t> rtp(1401, 0);
  rtp[0] = 0x80;
  rtp[1] = 111;
  peer.onSendRtp(rtp.data(), 1401, false);
  EXPECT_EQ(peer.oversizeDrops(), 1);
  server_.clearReceived();
  peer.onSendRtp(rtp.data(), 1400, false);
  EXPECT_EQ(peer.oversizeDrops(), 1);
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& p : server_.received(TestGroupServer::Kind::Media))
          if (p.msgType == kYRTPAudioRtpSend && p.raw.size() >= 1400) return true;
        return false;
      },
      5000));
}

// The video session gets the configuration's estimation values, no suspend thresholds and no
// bitrate hold after a source change (whatever hold threshold the configuration gives).
TEST_F(GroupCallPeerTest, TheVideoSessionTakesTheEstimationValuesWithoutSuspendThresholds) {
  engineExtra_ = "\"vidThresholdBitrate\":170,\"vidThresholdTimeMs\":2500,\"vidBweMinResetMs\":1500,";
  ASSERT_TRUE(join(0));
  const VideoRtpRtcp* video = sides_[0]->peer.videoSession();
  ASSERT_NE(video, nullptr);
  const VideoRtpRtcp::BweParams p = video->bweSettings();
  EXPECT_EQ(p.holdTimeMs, 2500);
  EXPECT_EQ(p.bweMinResetMs, 1500);
  EXPECT_EQ(p.suspendThresholdKbps, 0);
  EXPECT_EQ(p.suspendTimeMs, 0);
  EXPECT_EQ(p.resumeTimeMs, 0);
  EXPECT_EQ(p.holdThresholdKbps, 0);
}

// What a sender's layers carry stays below what its link takes: the pacer pads up to the estimate,
// so the estimate grows past the layers' own rate and the sender climbs to the top quality (its
// sending range reaches what the top quality needs: every layer together).
TEST_F(GroupCallPeerTest, ASenderPadsUpToItsEstimateAndClimbsToTheTopQuality) {
  const std::string pcap = dir_ + "/server.pcap";
  ASSERT_TRUE(server_.capture(pcap));
  testing_support::LogCapture log(rtc::LS_INFO, 1);
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  GroupCallPeer& peer = sides_[0]->peer;
  ASSERT_NE(peer.qualityController(), nullptr);
  EXPECT_TRUE(waitUntil([&] { return peer.qualityController()->currentQuality() == 6; }, 25000))
      << "quality " << int(peer.qualityController()->currentQuality()) << " at "
      << peer.qualityController()->bitrateKbps() << " kbit/s";
  EXPECT_TRUE(log.has("Set video bitrate limit, [100, 1100], start:600")) << "the camera's range";
  EXPECT_TRUE(log.has("SetAllocatedSendBitrateLimits: 100000, 1100000")) << "padding up to the range's top";
  ASSERT_TRUE(server_.stopCapture());
  // Padding only: the padding bit, no payload; from the member's place in the server's list.
  int padded = 0, media = 0;
  for (const auto& r : testing_support::tsharkFields(pcap, {"udp.port==5006,rtp"}, {"udp.srcport", "rtp.padding"})) {
    if (r.size() < 2 || r[0] != "41000") continue;
    (r[1] == "1" || r[1] == "True" ? padded : media) += 1;
  }
  EXPECT_GT(padded, 100) << media << " media packets";
  EXPECT_GT(media, 100);
}

// The camera turned on again takes the sending range of the quality being sent, starting at its top:
// the top quality's range at first, a lower limit's range once the limit came down.
TEST_F(GroupCallPeerTest, ACameraTurnedOnAgainTakesTheRangeOfTheQualityBeingSent) {
  ASSERT_TRUE(join(0));
  GroupCallPeer& peer = sides_[0]->peer;
  testing_support::LogCapture log(rtc::LS_INFO, 1);
  peer.startStopVideoCapture(false);
  peer.startStopVideoCapture(true);
  EXPECT_TRUE(log.has("Set video bitrate limit, [30, 1100], start:1100")) << log.all();
  peer.OnRequestVideoQualitySendingLimit(3, 2);
  log.clear();
  peer.startStopVideoCapture(false);
  peer.startStopVideoCapture(true);
  EXPECT_TRUE(log.has("Set video bitrate limit, [30, 400], start:400")) << log.all();
}

// The encode check reads the time the frames really took to encode: an encoder slower than
// "maxEncodeAllowMs" for 3 s lowers the sending limit below the quality being sent.
TEST_F(GroupCallPeerTest, ASlowEncoderLowersTheSendingLimit) {
  // x264's slowest preset on every layer, against a 5 ms allowance.
  std::string layers;
  for (const char* l : {"1,\"factorDen\":2,\"minBitrateKbps\":30,\"bitrateKbps\":100,\"fps\":16",
                        "3,\"factorDen\":4,\"minBitrateKbps\":100,\"bitrateKbps\":300,\"fps\":20",
                        "1,\"factorDen\":1,\"minBitrateKbps\":300,\"bitrateKbps\":700,\"fps\":24"})
    layers += std::string(layers.empty() ? "" : ",") + "{\"factorNum\":" + l + ",\"presetIdx\":9}";
  engineExtra_ = "\"groupcall\":{\"codec\":61,\"temporalNum\":1,\"maxEncodeAllowMs\":5,\"spatialLayers\":[" + layers + "]},";
  testing_support::LogCapture log(rtc::LS_INFO, 1);
  ASSERT_TRUE(join(0));
  EXPECT_TRUE(waitUntil([&] { return log.any("Encode slow detected for: "); }, 20000)) << log.all();
  EXPECT_TRUE(log.any("High encode time detected: averageEncodeTimeMs="));
  EXPECT_TRUE(waitUntil([&] { return log.any(", reason=8"); }, 5000))
      << "the lowered limit, reported";
}

// The voice bit of each audio packet's level header is the microphone's voice detection: set for
// a member that speaks, clear for one whose microphone plays a steady tone once the detector has
// taken the tone for its floor (a steady tone has a level but no voice).
TEST_F(GroupCallPeerTest, TheVoiceFlagIsTheMicrophonesVoiceDetection) {
  // The file microphones carry no echo to cancel; on a busy machine the echo canceller still
  // dips the tone now and then, and the energy detector reads each return from a dip as voice.
  engineExtra_ = "\"audioEchoCancellation\":false,";
  std::vector<int16_t> speech(48000 * 32);
  audio_test::SpeechLikeNoise noise;
  noise.fill(speech.data(), speech.size(), 48000, 1, 0.3);
  wav_[0] = dir_ + "/group_peer_speech.wav";
  ASSERT_TRUE(media_tools::writeWav(wav_[0], speech, 48000));
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(firstTwoHearEachOther(15000));
  TestGroupServer::Member speaker, tone;
  ASSERT_TRUE(server_.findMember(101, speaker));
  ASSERT_TRUE(server_.findMember(102, tone));
  struct Flags {
    int voice = 0, other = 0;
  };
  // Windows of 2 s until the detector's floor has reached the tone (a gap in a busy machine's
  // file microphone lowers the floor again for a while).
  Flags s, t;
  for (int window = 0; window < 8; ++window) {
    server_.clearReceived();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::map<int32_t, Flags> byToken;
    for (const auto& p : server_.received(TestGroupServer::Kind::Media)) {
      const int flag = TestGroupServer::voiceFlag(p);
      if (flag >= 0) (flag ? byToken[p.token].voice : byToken[p.token].other)++;
    }
    s = byToken[speaker.token];
    t = byToken[tone.token];
    if (t.other > 20 && t.voice <= t.other / 10) break;
  }
  EXPECT_GT(s.voice, 20) << s.other << " without";
  EXPECT_GT(t.other, 20);
  EXPECT_LE(t.voice, t.other / 10) << "a steady tone is no voice";
}

// The quality controller follows the video session's network change, not the applied target.
TEST_F(GroupCallPeerTest, TheQualityControllerFollowsTheNetworkChange) {
  ASSERT_TRUE(join(0));
  GroupCallPeer& peer = sides_[0]->peer;
  ASSERT_NE(peer.qualityController(), nullptr);
  // Repeated: the running session reports its own changes too.
  EXPECT_TRUE(waitUntil(
      [&] {
        peer.onVideoNetworkChanged(7654000, 0, 20, 0.0f);
        return peer.qualityController()->bitrateKbps() == 7654;
      },
      5000));
  peer.onVideoTargetBitrate(4321000);
  EXPECT_NE(peer.qualityController()->bitrateKbps(), 4321u);
}

TEST_F(GroupCallPeerTest, FlaggedSendsAreCountedInPacketsPerMedium) {
  ASSERT_TRUE(join(0));  // alone in the room: no partner asks for resends
  GroupCallPeer& peer = sides_[0]->peer;
  auto s = peer.stats();
  const int audioBefore = s->audioNackPktUpload.sum();
  const int videoBefore = s->videoNackPktUpload.sum();
  std::vector<uint8_t> rtp(200, 0);
  rtp[0] = 0x80;
  rtp[1] = 111;
  for (bool flag : {true, false, true, true, false}) peer.onSendRtp(rtp.data(), rtp.size(), flag);
  rtp[1] = 96;
  for (bool flag : {true, false, true, false}) {
    webrtc::PacketOptions options;
    options.is_retransmit = flag;
    peer.onSendVideoRtp(rtp.data(), rtp.size(), options);
  }
  EXPECT_EQ(s->audioNackPktUpload.sum() - audioBefore, 3);
  EXPECT_EQ(s->videoNackPktUpload.sum() - videoBefore, 2);
}

TEST_F(GroupCallPeerTest, VideoQualityRequestsStopStartAndLeaveAlone) {
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  GroupCallPeer& peer = sides_[0]->peer;
  ASSERT_TRUE(waitUntil([&] { return peer.stats()->findPartner(102) != nullptr; }, 10000));
  auto partner = peer.stats()->findPartner(102);
  std::pair<bool, int> entry;
  ASSERT_TRUE(peer.controller().videoRequest(102, entry));  // a joining partner is asked for video
  EXPECT_EQ(entry, std::make_pair(false, 1));
  peer.requestVideoQuality(102, 0);
  EXPECT_EQ(partner->videoState.get(), 0);  // stop sent
  ASSERT_TRUE(peer.controller().videoRequest(102, entry));
  EXPECT_EQ(entry, std::make_pair(false, 0));
  peer.requestVideoQuality(102, 2);
  EXPECT_EQ(partner->videoState.get(), 1);  // start sent
  partner->videoState.set(7);               // marks whether a further request touches it
  peer.requestVideoQuality(102, 3);
  EXPECT_EQ(partner->videoState.get(), 7);  // already asking for video: nothing sent
  ASSERT_TRUE(peer.controller().videoRequest(102, entry));
  EXPECT_EQ(entry, std::make_pair(false, 3));
  // A partner without an entry gets no start request.
  peer.requestVideoQuality(999, 2);
  ASSERT_TRUE(peer.controller().videoRequest(999, entry));
  EXPECT_EQ(entry, std::make_pair(false, 2));
}

// The requested qualities go to the server 200 entries a packet; a partner whose profiles are
// not known is asked for quality 255 (none).
TEST_F(GroupCallPeerTest, QualityRequestListsGoOutTwoHundredEntriesAPacket) {
  ASSERT_TRUE(join(0));
  GroupCallPeer& peer = sides_[0]->peer;
  for (int id = 1000; id < 1250; ++id) peer.requestVideoQuality(id, 2);
  server_.clearReceived();
  std::vector<TestGroupServer::Packet> lists;
  ASSERT_TRUE(waitUntil(
      [&] {
        lists.clear();
        for (const auto& p : server_.received(TestGroupServer::Kind::Relayed))
          if (p.subCmd == 13) lists.push_back(p);
        return lists.size() >= 2;
      },
      5000));
  const std::string& first = lists[0].text2;
  const std::string& second = lists[1].text2;
  ASSERT_EQ(static_cast<uint8_t>(first[0]), 200);
  ASSERT_EQ(first.size(), 1u + 200 * 5);
  ASSERT_EQ(static_cast<uint8_t>(second[0]), 50);
  ASSERT_EQ(second.size(), 1u + 50 * 5);
  // Entries: partner id (little-endian 32 bits) and the quality byte.
  auto id = [](const std::string& t, size_t i) {
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = v << 8 | static_cast<uint8_t>(t[1 + i * 5 + static_cast<size_t>(b)]);
    return v;
  };
  EXPECT_EQ(id(first, 0), 1000u);
  EXPECT_EQ(id(second, 49), 1249u);
  for (size_t i = 0; i < 200; ++i) EXPECT_EQ(static_cast<uint8_t>(first[1 + i * 5 + 4]), 255) << i;
}

// With a key both peers protect their media: the tone still arrives, and what the server relays
// is not the clear RTP the encoder made.
TEST_F(GroupCallPeerTest, SrtpKeyProtectsTheMediaBetweenPeers) {
  engineExtra_ = "\"srtpKey\":\"" + std::string(30, 'k') + "\",";
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  EXPECT_TRUE(sides_[0]->peer.srtpActive());
  ASSERT_TRUE(waitUntil([&] { return sides_[1]->peer.stats()->partners().size() >= 1; }, 10000));
  sides_[1]->meter.reset();
  ASSERT_TRUE(waitUntil(
      [&] {
        double e[3];
        sides_[1]->meter.energy(e);
        return e[0] > 1e12 && e[0] > 20 * e[1];
      },
      20000));
}

// A peer with another key receives the packets but cannot make a tone of them.
// With the packets' own sequence numbers the SRTP suite authenticates (the masked default form
// does not: another key's packets decrypt to noise and are played as such).
TEST_F(GroupCallPeerTest, AnotherKeyHearsNothing) {
  const std::string authenticated = "\"srtpNoSeq\":0,\"audSrtpNoSeq\":0,";
  engineExtra_ = authenticated + "\"srtpKey\":\"" + std::string(30, 'k') + "\",";
  ASSERT_TRUE(join(0));
  engineExtra_ = authenticated + "\"srtpKey\":\"" + std::string(30, 'w') + "\",";
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(waitUntil([&] { return sides_[1]->peer.stats()->partners().size() >= 1; }, 10000));
  sides_[1]->meter.reset();
  const int relayed = server_.count(TestGroupServer::Kind::Media);
  ASSERT_TRUE(waitUntil([&] { return server_.count(TestGroupServer::Kind::Media) - relayed >= 300; }, 20000));
  double e[3];
  sides_[1]->meter.energy(e);
  // No partner tone stands out of what plays (compare the partners' 20-fold margin when heard).
  EXPECT_LE(e[0], 5 * e[1]) << e[0] << " " << e[1];
  // The packets fail their check and never reach the audio session.
  EXPECT_LT(sides_[1]->peer.stats()->audioRxPackets.get(), 10);
}

// A key that does not take fails the meeting instead of sending in the clear.
TEST_F(GroupCallPeerTest, SrtpKeyThatDoesNotTakeFailsTheMeeting) {
  engineExtra_ = "\"srtpKey\":\"short\",";
  auto side = std::make_unique<Side>(y4m_);
  ASSERT_EQ(side->peer.initMeeting(&side->app, "{\"maxWidth\":320,\"maxHeight\":240}"), 0);
  EXPECT_EQ(side->peer.makeMeeting(101, "{}", callConfig()), kGroupErrorSrtpSetup);
  EXPECT_FALSE(side->peer.srtpActive());
  EXPECT_TRUE(side->app.waitFor("onCallErr", 1, 2000));
  EXPECT_EQ(server_.count(TestGroupServer::Kind::Init), 0);
  side->peer.leaveMeeting(false);
}

TEST_F(GroupCallPeerTest, OneDeviceNotifierAtATime) {
  Side side(y4m_);
  EXPECT_TRUE(side.peer.registerDeviceNotifier(&side.app));
  EXPECT_EQ(side.peer.deviceWorkerName(), "notify_devices_worker");
  EXPECT_TRUE(side.peer.registerDeviceNotifier(&side.app));  // changes nothing
  EXPECT_TRUE(side.peer.unRegisterDeviceNotifier());
  EXPECT_FALSE(side.peer.hasDeviceWorker());
  EXPECT_TRUE(side.peer.unRegisterDeviceNotifier());  // none held: nothing
  EXPECT_FALSE(side.peer.hasDeviceWorker());
  // The next registration starts a worker again.
  EXPECT_TRUE(side.peer.registerDeviceNotifier(&side.app));
  EXPECT_TRUE(side.peer.hasDeviceWorker());
  EXPECT_TRUE(side.peer.unRegisterDeviceNotifier());
}

TEST_F(GroupCallPeerTest, CameraFrameTypeRecovery) {
  ASSERT_TRUE(join(0));
  GroupCallPeer& peer = sides_[0]->peer;
  // Type 10 restarts the camera with MJPG and clears the flag.
  peer.onCaptureIssue(10);
  EXPECT_TRUE(waitUntil([&] { return !peer.captureRecoveryBlocked(); }, 5000));
  // Another type is not handled and blocks later recoveries.
  peer.onCaptureIssue(7);
  EXPECT_TRUE(waitUntil([&] { return peer.captureRecoveryBlocked(); }, 5000));
  peer.onCaptureIssue(10);
  EXPECT_TRUE(peer.captureRecoveryBlocked());
}

// The share joins the group server as a member of its own, with the share config's session.
TEST_F(GroupCallPeerTest, ScreenShareJoinsWithItsOwnSession) {
  ASSERT_TRUE(join(0));
  GroupCallPeer& peer = sides_[0]->peer;
  EXPECT_FALSE(peer.isSharingScreen());
  EXPECT_EQ(peer.startShareScreen(555, "", "{\"session\":\"share-room\"}"), 0);
  EXPECT_TRUE(peer.isSharingScreen());
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& p : server_.received(TestGroupServer::Kind::Init))
          if (p.userId == 555 && p.text1 == "share-room") return true;
        return false;
      },
      5000));
  // A second start replaces the first share.
  EXPECT_EQ(peer.startShareScreen(556, "", ""), 0);
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& p : server_.received(TestGroupServer::Kind::Init))
          if (p.userId == 556 && p.text1 == "room-1") return true;
        return false;
      },
      5000));
  peer.stopShareScreen();
  EXPECT_FALSE(peer.isSharingScreen());
}

TEST_F(GroupCallPeerTest, AFailedIncomingMeetingLeavesTheControllerInactive) {
  Side side(y4m_);
  EXPECT_EQ(side.peer.incomingMeeting(&side.app, 7, "not json", "{}"), kResultInvalidArgument);
  EXPECT_FALSE(side.peer.controller().isActive());
  EXPECT_EQ(side.peer.initMeeting(&side.app, "{}"), 0);
  side.peer.leaveMeeting(false);
}

// Texts that fail to parse are logged with their keys and sessions blanked: the client info of
// initMeeting and of a join, the call configuration, a server configuration update, and the
// engine configuration when its bandwidth profiles do not load.
TEST_F(GroupCallPeerTest, TextsThatFailToParseAreLoggedWithoutTheirSecrets) {
  const std::string key = "KEYVALUE0123456789abcdefghijkl";  // 30 characters: a key that takes
  const std::string session = "SESSIONVALUE-42";
  const std::string broken = "{\"srtpKey\":\"" + key + "\",\"session\":\"" + session + "\",";
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  auto secretsLeft = [&] { return log.any(key) || log.any(session); };
  {
    Side side(y4m_);
    EXPECT_EQ(side.peer.initMeeting(&side.app, broken), kResultInvalidArgument);
    EXPECT_TRUE(log.any("initMeeting clientInfo invalid"));
    EXPECT_FALSE(secretsLeft()) << log.all();
    log.clear();
    EXPECT_EQ(side.peer.incomingMeeting(&side.app, 7, broken, "{}"), kResultInvalidArgument);
    EXPECT_TRUE(log.any("_initClientInfo clientInfo invalid"));
    EXPECT_FALSE(secretsLeft()) << log.all();
    log.clear();
    EXPECT_EQ(side.peer.incomingMeeting(&side.app, 7, "{}", broken), kResultInvalidArgument);
    EXPECT_TRUE(log.any("_initClientInfo serverConfig invalid"));
    EXPECT_FALSE(secretsLeft()) << log.all();
  }
  // A call whose engine configuration carries the key and no bandwidth profiles.
  engineExtra_ = "\"srtpKey\":\"" + key + "\",";
  ASSERT_TRUE(join(0));
  GroupCallPeer& peer = sides_[0]->peer;
  RecordingGroupApp& app = sides_[0]->app;
  log.clear();
  EXPECT_FALSE(peer.updateServerConfig(broken));
  EXPECT_TRUE(log.any("updateServerConfig serverConfig invalid"));
  EXPECT_FALSE(secretsLeft()) << log.all();
  bool logged = false;
  for (const auto& e : app.events("log")) {
    EXPECT_EQ(e.text.find(key), std::string::npos) << e.text;
    EXPECT_EQ(e.text.find(session), std::string::npos) << e.text;
    logged = logged || e.text.find("updateServerConfig serverConfig invalid") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  log.clear();
  int fps = 0, resolution = 0;
  peer.getLayerProfile(7, 300, &fps, &resolution);
  EXPECT_TRUE(log.any("Invalid bandwidth profile"));
  EXPECT_FALSE(secretsLeft()) << log.all();
}

// The call process keeps one peer for its group calls: each call's streams take their bandwidth
// profiles from that call's "bwProfiles".
TEST_F(GroupCallPeerTest, EachCallsStreamsUseItsOwnBandwidthProfiles) {
  ASSERT_TRUE(server_.ok());
  Side side(y4m_);
  auto call = [&](int round) {
    if (side.peer.initMeeting(&side.app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1,\"startCamera\":1}") != 0)
      return false;
    if (side.peer.makeMeeting(101, "{\"callId\":" + std::to_string(5 + round) + ",\"startAudio\":1,\"startCamera\":1}",
                              callConfig()) != 0)
      return false;
    return side.app.waitFor("onInitYrtpWithServer", round + 1, 10000) && side.peer.changeToConfirmedMeeting();
  };
  engineExtra_ = "\"bwProfiles\":[{\"id\":1,\"bitrate\":100,\"fps\":10,\"res\":240}],";
  ASSERT_TRUE(call(0));
  int fps = 0, res = 0;
  ASSERT_TRUE(side.peer.getLayerProfileForBitrate(0, 5000, &fps, &res));
  EXPECT_EQ(fps, 10);
  EXPECT_EQ(res, 240);
  side.peer.leaveMeeting(false);
  engineExtra_ = "\"bwProfiles\":[{\"id\":1,\"bitrate\":100,\"fps\":12,\"res\":240},"
                 "{\"id\":2,\"bitrate\":900,\"fps\":25,\"res\":480}],";
  ASSERT_TRUE(call(1));
  ASSERT_TRUE(side.peer.getLayerProfileForBitrate(0, 5000, &fps, &res));
  EXPECT_EQ(fps, 25);
  EXPECT_EQ(res, 480);
  ASSERT_TRUE(side.peer.getLayerProfileForBitrate(0, 500, &fps, &res));
  EXPECT_EQ(fps, 12);
  side.peer.leaveMeeting(false);
}

// Datagrams that are not from the call's server are refused before any media session sees them:
// a stranger replaying a partner's audio, video and RTCP, as the server forwards them, changes no
// received count. Media from the server itself still arrives.
TEST_F(GroupCallPeerTest, MediaFromAnyoneButTheServerIsRefused) {
  ASSERT_TRUE(server_.ok());
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  GroupCallPeer& peer = sides_[0]->peer;
  auto s = peer.stats();
  TestGroupServer::Member own, partner;
  ASSERT_TRUE(server_.findMember(101, own));
  ASSERT_TRUE(server_.findMember(102, partner));
  // The partner's media of each kind, in the form the server forwards it to peer 0.
  std::vector<TestGroupServer::Bytes> forged;
  int kinds[16] = {0};
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& p : server_.received(TestGroupServer::Kind::Media)) {
          if (p.token != partner.token || kinds[p.msgType] >= 20) continue;
          ++kinds[p.msgType];
          TestGroupServer::Bytes out;
          if (p.msgType == 3 || p.msgType == 13) {
            out.push_back(p.msgType == 3 ? 4 : 14);
            out.insert(out.end(), p.raw.begin() + 5, p.raw.end());
          } else {
            out = p.raw;
            for (int b = 0; b < 4; ++b) out[1 + b] = static_cast<uint8_t>(own.token >> (8 * b));
          }
          forged.push_back(out);
        }
        server_.clearReceived();
        return kinds[3] >= 20 && kinds[13] >= 20 && kinds[5] >= 1 && kinds[15] >= 1;
      },
      20000))
      << kinds[3] << " " << kinds[13] << " " << kinds[5] << " " << kinds[15];
  EXPECT_GT(s->audioRxPackets.get(), 0);
  EXPECT_EQ(peer.refusedMediaPackets(), 0);
  // From now on the server forwards nothing.
  server_.dropNext(TestGroupServer::Kind::Media, -1);
  ASSERT_TRUE(waitUntil(
      [&] {
        const int before = s->audioRxPackets.get() + s->videoRxPackets.get();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return s->audioRxPackets.get() + s->videoRxPackets.get() == before;
      },
      10000));
  const int audioRx = s->audioRxPackets.get();
  const int videoRx = s->videoRxPackets.get();
  auto stats102 = s->findPartner(102);
  ASSERT_NE(stats102, nullptr);
  const int partnerVideo = stats102->videoRx.received.get();
  s->audioRtcpPacketRate.takeRate();
  s->videoRtcpPacketRate.takeRate();
  testing_support::UdpPeer stranger(server_.host());
  ASSERT_TRUE(stranger.ok());
  for (const auto& d : forged) ASSERT_TRUE(stranger.sendTo(server_.host(), testing_support::portOf(own.address), d));
  // Every forged datagram is either refused or counted as received.
  EXPECT_TRUE(waitUntil(
      [&] {
        return peer.refusedMediaPackets() + (s->audioRxPackets.get() - audioRx) + (s->videoRxPackets.get() - videoRx) >=
               static_cast<int64_t>(forged.size()) - kinds[5] - kinds[15];
      },
      5000));
  EXPECT_TRUE(waitUntil([&] { return peer.refusedMediaPackets() >= static_cast<int64_t>(forged.size()); }, 2000))
      << peer.refusedMediaPackets() << " of " << forged.size();
  EXPECT_EQ(peer.refusedMediaPackets(), static_cast<int64_t>(forged.size()));
  EXPECT_EQ(s->audioRxPackets.get(), audioRx);
  EXPECT_EQ(s->videoRxPackets.get(), videoRx);
  EXPECT_EQ(stats102->videoRx.received.get(), partnerVideo);
  EXPECT_EQ(s->audioRtcpPacketRate.maxAmount(), 0);
  EXPECT_EQ(s->videoRtcpPacketRate.maxAmount(), 0);
}

// A flood of malformed media and of media from a stranger writes one line per kind, then at most
// one a second, each with the count of those it left out: every refusal is accounted for.
TEST_F(GroupCallPeerTest, AFloodOfRefusedMediaIsLoggedOnceASecondWithACount) {
  ASSERT_TRUE(server_.ok());
  ASSERT_TRUE(join(0));
  GroupCallPeer& peer = sides_[0]->peer;
  TestGroupServer::Member own;
  ASSERT_TRUE(server_.findMember(101, own));
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  testing_support::UdpPeer stranger(server_.host());
  ASSERT_TRUE(stranger.ok());
  const TestGroupServer::Bytes malformed = {5, 0, 0, 0};  // RTCP without its token
  const TestGroupServer::Bytes foreign = {4, 0x80, 0, 1};  // parses, but not from the server
  const int64_t malformedBefore = peer.malformedMediaPackets();
  const int64_t refusedBefore = peer.refusedMediaPackets();
  auto burst = [&](int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(stranger.sendTo(server_.host(), testing_support::portOf(own.address), malformed));
      ASSERT_TRUE(stranger.sendTo(server_.host(), testing_support::portOf(own.address), foreign));
      // A little pacing keeps the flood within the socket's buffer.
      if (i % 20 == 19) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  // Waits until both counts stop moving.
  auto settle = [&] {
    waitUntil(
        [&] {
          const int64_t before = peer.malformedMediaPackets() + peer.refusedMediaPackets();
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          return peer.malformedMediaPackets() + peer.refusedMediaPackets() == before;
        },
        10000);
  };
  const auto start = std::chrono::steady_clock::now();
  burst(200);
  settle();
  const int seconds =
      static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
  // UDP may lose some of the flood on a loaded machine, most arrive.
  EXPECT_GE(peer.malformedMediaPackets() - malformedBefore, 100);
  EXPECT_GE(peer.refusedMediaPackets() - refusedBefore, 100);
  const std::string malformedText = "Fail to deserialize RORA rtcp packet:4";
  const std::string foreignText = "Media type 4 from ";
  for (const std::string& text : {malformedText, foreignText}) {
    SCOPED_TRACE(text);
    const testing_support::RefusalLines first = testing_support::refusalLines(log, text);
    EXPECT_GE(first.lines, 1);
    EXPECT_LE(first.lines, 1 + seconds) << log.all();
  }
  // A second later more of each write a line that counts those left out.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const int64_t malformedMid = peer.malformedMediaPackets();
  const int64_t refusedMid = peer.refusedMediaPackets();
  while (peer.malformedMediaPackets() == malformedMid || peer.refusedMediaPackets() == refusedMid) {
    burst(1);
    settle();
    ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  }
  EXPECT_EQ(testing_support::refusalLines(log, malformedText).accounted, peer.malformedMediaPackets() - malformedBefore) << log.all();
  EXPECT_EQ(testing_support::refusalLines(log, foreignText).accounted, peer.refusedMediaPackets() - refusedBefore) << log.all();
  const int total =
      static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
  EXPECT_LE(testing_support::refusalLines(log, malformedText).lines, 1 + total);
  EXPECT_LE(testing_support::refusalLines(log, foreignText).lines, 1 + total);
}

// A network that brings every audio packet twice: the member's jitter buffer refuses each second
// copy, and says so at most once a second with a count, while the call goes on.
TEST_F(GroupCallPeerTest, AudioPacketsThatComeTwiceAreRefusedWithALineASecond) {
  ASSERT_TRUE(server_.ok());
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(firstTwoHearEachOther(20000));
  TestGroupServer::Member partner;
  ASSERT_TRUE(server_.findMember(102, partner));
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  const std::string text = "Insert audio packet to channel error:";
  server_.clearReceived();
  size_t done = 0;
  int copies = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(4)) {
    const auto media = server_.received(TestGroupServer::Kind::Media);
    for (; done < media.size(); ++done) {
      const auto& p = media[done];
      if (p.msgType != 3 || p.token != partner.token || p.raw.size() <= 5) continue;
      TestGroupServer::Bytes copy = {4};  // as the server forwards audio
      copy.insert(copy.end(), p.raw.begin() + 5, p.raw.end());
      ASSERT_TRUE(server_.sendToMember(101, copy));
      ++copies;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const int seconds = static_cast<int>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
  EXPECT_GT(copies, 100);
  const testing_support::RefusalLines lines = testing_support::refusalLines(log, text);
  EXPECT_GE(lines.lines, 1) << "the copies did not reach the jitter buffer";
  EXPECT_LE(lines.lines, 2 + seconds) << log.all();
  for (auto& side : sides_) side->meter.reset();
  EXPECT_TRUE(firstTwoHearEachOther(20000));
}

// The decoder switches of the call's configuration apply to the decoders of the call.
TEST_F(GroupCallPeerTest, TheConfiguredDecoderSwitchesArePublished) {
  struct Case {
    std::string extra;
    int h264Decoder, timestampFix, socDecoder;
  };
  const Case cases[] = {{"\"h264Decoder\":1,\"h264ToolboxTsFix\":false,\"mtkHwVideoDecoder\":true,", 1, 0, 1},
                        {"", 0, 1, 0}};
  VideoGlobalStats::h264DecoderChoice = 7;
  VideoGlobalStats::h264HwTimestampFix = 7;
  VideoGlobalStats::socHwVideoDecoder = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    engineExtra_ = c.extra;
    Side side(y4m_);
    ASSERT_EQ(side.peer.initMeeting(&side.app, "{\"maxWidth\":320,\"maxHeight\":240}"), 0);
    ASSERT_EQ(side.peer.makeMeeting(101, "{}", callConfig()), 0);
    EXPECT_EQ(VideoGlobalStats::h264DecoderChoice.load(), c.h264Decoder);
    EXPECT_EQ(VideoGlobalStats::h264HwTimestampFix.load(), c.timestampFix);
    EXPECT_EQ(VideoGlobalStats::socHwVideoDecoder.load(), c.socDecoder);
    side.peer.leaveMeeting(false);
  }
}

// Audio that starts tells the application it is starting and leaves phase 3 and no error; a
// speaker that cannot be opened, with no other device layer to switch to, leaves the playout
// phase and -7.
TEST_F(GroupCallPeerTest, AudioStartPhaseAndErrorWithoutADeviceToSwitchTo) {
  ASSERT_TRUE(join(0));
  EXPECT_TRUE(sides_[0]->peer.audioStarted());
  EXPECT_EQ(GroupCallPeer::audioStartPhase(), 3);
  EXPECT_EQ(GroupCallPeer::lastAudioStartError(), 0);
  int starting = 0;
  for (const auto& e : sides_[0]->app.events("onCallAudioState"))
    if (e.a == 0 && e.b == 13) ++starting;
  EXPECT_EQ(starting, 1);
  sides_[0]->peer.leaveMeeting(false);
  sides_.clear();
  auto& env = webrtc::FileAudioEnvironment::instance();
  env.setPlayoutDevices({{"Broken", "bad"}}, "bad");
  env.setBrokenDevices({"bad"});
  ASSERT_TRUE(join(1));
  EXPECT_FALSE(sides_[0]->peer.audioStarted());
  EXPECT_EQ(GroupCallPeer::audioStartPhase(), 2);
  EXPECT_EQ(GroupCallPeer::lastAudioStartError(), -7);
}

// The quality controller's sending limit reads the running share on the coding thread while the
// wrapper thread replaces and ends shares (a race the thread sanitizer build catches).
TEST_F(GroupCallPeerTest, SharesComeAndGoWhileTheSendingLimitReadsThem) {
  ASSERT_TRUE(join(0));
  GroupCallPeer& peer = sides_[0]->peer;
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread coding([&] {
    while (!done) {
      peer.OnRequestVideoQualitySendingLimit(0, 0);
      ++reads;
    }
  });
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(peer.startShareScreen(555 + i, "", ""), 0);
    EXPECT_TRUE(peer.isSharingScreen());
    const int before = reads.load();
    EXPECT_TRUE(waitUntil([&] { return reads.load() > before + 10; }, 5000));
    if (i % 2) peer.stopShareScreen();
  }
  done = true;
  coding.join();
  peer.stopShareScreen();
  EXPECT_FALSE(peer.isSharingScreen());
}

// The quality controller's requests go to the statistics log: the sent quality (108), the
// sending limit with its reason and maximum (109), and the receive limit (110), which the
// controller keeps.
TEST_F(GroupCallPeerTest, QualityRequestsAreRecordedInTheStatisticsLog) {
  const std::string path = dir_ + "/group_quality.stat";
  Side& side = *sides_.emplace_back(std::make_unique<Side>(y4m_));
  ASSERT_EQ(side.peer.initMeeting(&side.app, "{\"maxWidth\":320,\"maxHeight\":240}"), 0);
  ASSERT_EQ(side.peer.makeMeeting(101, "{\"callId\":5,\"logFilename\":\"" + path + "\"}", callConfig()), 0);
  ASSERT_TRUE(side.app.waitFor("onInitYrtpWithServer", 1, 10000));
  ASSERT_TRUE(side.peer.changeToConfirmedMeeting());
  side.peer.OnRequestVideoQualitySending(1);
  side.peer.OnRequestVideoQualitySendingLimit(2, 4);
  side.peer.OnRequestVideoQualityReceivingLimit(1);
  EXPECT_EQ(side.peer.controller().receiveLimit(), 1);
  side.peer.leaveMeeting(false);
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(",[108,1]]]"), std::string::npos) << text;
  EXPECT_NE(text.find(",[109,\"2,4,"), std::string::npos) << text;
  EXPECT_NE(text.find(",[110,1]]]"), std::string::npos) << text;
}

// The server's announcement of member 102 never reaches member 101: 101 hears and sees 102 from
// its first packets. When the server then tells 101 that 102 left while 102's media still come,
// 101 takes it back only 5 s after the leave, and hears and sees it again.
TEST_F(GroupCallPeerTest, AMemberNobodyAnnouncedIsHeardAndSeenFromItsMediaAndRejoinsFiveSecondsAfterALeave) {
  // The file microphones carry no echo to cancel. With both tones playing, the sender's echo
  // canceller takes its own steady tone for double talk and holds it down, on a busy machine for
  // longer than the wait: the rejoined member's audio then plays, all but silent.
  engineExtra_ = "\"audioEchoCancellation\":false,";
  ASSERT_TRUE(server_.ok());
  server_.setAutoRoomUpdates(false);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(join(i)) << "peer " << i;
  ASSERT_TRUE(server_.sendRoomUpdate(102, {101, 102}));
  Side& listener = *sides_[0];
  auto heardAndSeen = [&](int64_t framesBefore) {
    return waitUntil(
        [&] {
          double e[3];
          listener.meter.energy(e);
          return e[1] > 1e12 && listener.peer.partnerFrames(102) >= framesBefore + 10;
        },
        30000);
  };
  ASSERT_TRUE(heardAndSeen(0)) << "frames " << listener.peer.partnerFrames(102);
  EXPECT_EQ(listener.app.count("onPartnerJoined"), 1);
  ASSERT_EQ(listener.app.events("onPartnerJoined").size(), 1u);
  EXPECT_EQ(listener.app.events("onPartnerJoined")[0].a, 102);
  auto record = listener.peer.stats()->findPartner(102);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->isActive());
  // The announced side was never in doubt.
  EXPECT_TRUE(firstTwoHearEachOther(20000));

  const auto closed = std::chrono::steady_clock::now();
  ASSERT_TRUE(server_.sendClose(101, 102, 0));
  ASSERT_TRUE(listener.app.waitFor("onPartnerStateChanged", 1, 5000));
  ASSERT_TRUE(listener.app.waitFor("onPartnerJoined", 2, 20000));
  const auto rejoinedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed).count();
  EXPECT_GE(rejoinedMs, 5000);
  EXPECT_EQ(listener.app.events("onPartnerJoined")[1].a, 102);
  const int64_t frames = listener.peer.partnerFrames(102);
  const int64_t audioPackets = listener.peer.stats()->audioRxPackets.get();
  listener.meter.reset();
  EXPECT_TRUE(heardAndSeen(frames)) << [&] {
    double e[3];
    listener.meter.energy(e);
    return "frames " + std::to_string(listener.peer.partnerFrames(102) - frames) + ", audio packets " +
           std::to_string(listener.peer.stats()->audioRxPackets.get() - audioPackets) + ", tone energy " +
           std::to_string(e[1]);
  }();
  auto again = listener.peer.stats()->findPartner(102);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->isActive());
  EXPECT_NE(again, record);
}

// The server tells member 101 that 102 left while 102's media arrive: first just after 101's
// receive path found 102 in and before it made 102's audio channel, then (102 back) just after a
// picture of 102 was decoded. No channel and no render stream is made for 102 once it has left;
// back through its media 5 s after the leave, 102 gets a fresh channel and is heard.
TEST_F(GroupCallPeerTest, AMemberLeavingWhileItsMediaArriveKeepsNoChannelOrStreamAndComesBackHeard) {
  engineExtra_ = "\"audioEchoCancellation\":false,";  // as above: the steady tones are no double talk
  ASSERT_TRUE(server_.ok());
  ASSERT_TRUE(join(0));
  Side& listener = *sides_[0];
  struct Leave {
    std::atomic<int> calls{0};
    std::atomic<bool> done{false}, returned{false};
  };
  // Sends 102's leave from the hook of `video` once and waits there until `left` holds.
  auto leaveFromHook = [&](bool video, std::shared_ptr<Leave> leave, std::function<bool()> left) {
    listener.peer.setMediaCreationHook([this, video, leave, left](bool isVideo, uint32_t ssrc) {
      if (isVideo != video || ssrc != 102 || leave->calls.fetch_add(1) != 0) return;
      leave->done = server_.sendClose(101, 102, 0) && waitUntil(left, 10000);
      leave->returned = true;
    });
  };
  auto audioLeave = std::make_shared<Leave>();
  leaveFromHook(false, audioLeave, [&] { return listener.app.count("onPartnerStateChanged") >= 1; });
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(waitUntil([&] { return audioLeave->returned.load(); }, 20000));
  ASSERT_TRUE(audioLeave->done.load());
  auto record = listener.peer.stats()->findPartner(102);
  ASSERT_NE(record, nullptr);
  // The packet that met the leave, and a few after it, are through.
  const int64_t packets = listener.peer.stats()->audioRxPackets.get();
  ASSERT_TRUE(waitUntil([&] { return listener.peer.stats()->audioRxPackets.get() >= packets + 3; }, 5000));
  ASSERT_FALSE(record->isActive());
  EXPECT_LT(listener.audio->getChannelIdForPeer(102), 0);
  EXPECT_EQ(listener.peer.incomingStreamCount(), 0);
  ASSERT_EQ(listener.peer.stats()->findPartner(102), record) << "back already";

  // Back from its media: a fresh record with a fresh channel, heard and seen.
  ASSERT_TRUE(listener.app.waitFor("onPartnerJoined", 2, 20000));
  listener.meter.reset();
  ASSERT_TRUE(waitUntil(
      [&] {
        double e[3];
        listener.meter.energy(e);
        return e[1] > 1e12 && listener.peer.partnerFrames(102) >= 10;
      },
      30000))
      << "frames " << listener.peer.partnerFrames(102);
  auto back = listener.peer.stats()->findPartner(102);
  ASSERT_NE(back, nullptr);
  EXPECT_NE(back, record);
  EXPECT_TRUE(back->isActive());
  EXPECT_GE(listener.audio->getChannelIdForPeer(102), 0);
  EXPECT_EQ(back->voiceChannelState.load(), 1);
  EXPECT_EQ(listener.peer.incomingStreamCount(), 1);

  // The leave after a decoded picture, once 102's stream is released: the picture makes none.
  const int changes = listener.app.count("onPartnerStateChanged");
  auto videoLeave = std::make_shared<Leave>();
  leaveFromHook(true, videoLeave, [&] { return listener.peer.incomingStreamCount() == 0; });
  ASSERT_TRUE(waitUntil([&] { return videoLeave->returned.load(); }, 10000));
  ASSERT_TRUE(videoLeave->done.load());
  // The leave ends (its decoder taken off) only after the picture's turn.
  ASSERT_TRUE(listener.app.waitFor("onPartnerStateChanged", changes + 1, 10000));
  EXPECT_EQ(listener.peer.incomingStreamCount(), 0);
  EXPECT_LT(listener.audio->getChannelIdForPeer(102), 0);
  listener.peer.setMediaCreationHook(nullptr);
}

// "mockup_stats.json" in the working directory stands in for the measured encode time of a
// running call every second, for as long as it is there.
TEST_F(GroupCallPeerTest, MockupStatsInTheWorkingDirectoryReplaceTheMeasuredEncodeTime) {
  ASSERT_TRUE(server_.ok());
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  struct Back {
    const char* dir;
    ~Back() { EXPECT_EQ(chdir(dir), 0); }
  } back{cwd};
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  ASSERT_TRUE(join(0));
  auto s = sides_[0]->peer.stats();
  // The measured time first: no file yet.
  ASSERT_TRUE(waitUntil([&] { return sides_[0]->peer.controller().getCallTimeSec() >= 2; }, 10000));
  EXPECT_NE(s->avgEncodeTimeMs.load(), 987);
  std::ofstream(dir_ + "/mockup_stats.json") << "{\"video.encoder.avgEncodeTimeMs\":987}";
  EXPECT_TRUE(waitUntil([&] { return s->avgEncodeTimeMs.load() == 987; }, 10000)) << s->avgEncodeTimeMs.load();
  std::remove((dir_ + "/mockup_stats.json").c_str());
  EXPECT_TRUE(waitUntil([&] { return s->avgEncodeTimeMs.load() != 987; }, 10000));
}

// Two peers with video: the sampled statistics carry what the devices, the coding and the
// decoders measured, in the record and in the statistics JSON.
TEST_F(GroupCallPeerTest, SampledStatisticsCarryTheMediaFigures) {
  ASSERT_TRUE(server_.ok());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(join(i)) << "peer " << i;
  ASSERT_TRUE(waitUntil(
      [&] { return sides_[0]->peer.partnerFrames(102) >= 30 && sides_[1]->peer.partnerFrames(101) >= 30; }, 30000));
  GroupCallPeer& peer = sides_[0]->peer;
  auto s = peer.stats();
  auto partner = s->findPartner(102);
  ASSERT_NE(partner, nullptr);
  int sendCounts = 0;
  for (const auto& c : s->sendQualityCounts) sendCounts += c.get();
  int receiveCounts = 0;
  for (const auto& c : partner->videoQualityStats) receiveCounts += c.get();
  // The playout buffer and the synchronisation need a moment of audio.
  ASSERT_TRUE(waitUntil(
      [&] {
        peer.getMediaStats();
        return partner->audioDelayEstimate.get() > 10 && partner->audioBufferMs.get() > 0 &&
               s->recordFps > 50 && s->playoutFps > 50;
      },
      10000))
      << "delay " << partner->audioDelayEstimate.get() << " buffer " << partner->audioBufferMs.get() << " fps "
      << s->recordFps << "/" << s->playoutFps;
  peer.getMediaStats();
  // Each sample counts the own sending level and the partner's receive level once.
  int sendAfter = 0;
  for (const auto& c : s->sendQualityCounts) sendAfter += c.get();
  int receiveAfter = 0;
  for (const auto& c : partner->videoQualityStats) receiveAfter += c.get();
  EXPECT_GE(sendAfter - sendCounts, 2);
  EXPECT_EQ(sendAfter - sendCounts, receiveAfter - receiveCounts);
  EXPECT_EQ(s->sendQuality.load(), qualityLevelOf(static_cast<int8_t>(peer.qualityController()->currentQuality())));
  // The partner's camera is decoded: the registry's H.264 decoder and a receive level above 0.
  EXPECT_EQ(partner->decodeCodecId.get(), 4);
  EXPECT_GT(partner->receiveQualityLevel.get(), 0);
  EXPECT_GT(partner->videoDecodeAvgTime + partner->decodeMaxTime.get(), 0);
  EXPECT_GE(partner->audioPreferredBufferMs.get(), 0);
  EXPECT_EQ(partner->videoQuality.load(), qualityLevelOf(peer.controller().getPartnerQualityByType(102, 1)));
  // The sender side: x264 simulcast timings, the session's estimate and the codec.
  EXPECT_GT(s->layerEncodeDelayAvgUs[0], 0);
  EXPECT_GT(s->sendBwEstimate.get(), 0);
  // The remote estimate: what the receive side makes of the partner's video on loopback, not the
  // own estimate (held to the sending range's top, 1100 kbit/s).
  EXPECT_TRUE(waitUntil(
      [&] {
        peer.getMediaStats();
        return s->remoteBwEstimate.get() > 1100;
      },
      5000))
      << "remote " << s->remoteBwEstimate.get() << ", own " << s->sendBwEstimate.get() << " kbit/s";
  EXPECT_GT(s->vidEncCodecId, 0u);
  EXPECT_EQ(s->localFTime, 20);
  // The sessions' receive statistics of the partner: nothing lost on loopback.
  EXPECT_GT(partner->audioRx.received.get(), 50);
  EXPECT_EQ(partner->audioRx.expected.get(), partner->audioRx.received.get() + partner->audioRx.lost.get());
  EXPECT_EQ(partner->audioFractionLost.get(), 0);
  // The received count runs live and the expected one is set by each sample: a count taken before
  // a sample is at most what that sample expects.
  const int videoReceived = partner->videoRx.received.get();
  EXPECT_GT(videoReceived, 30);
  peer.getMediaStats();
  EXPECT_GE(partner->videoRx.expected.get(), videoReceived);
  // UDP transport: the send-retry figures are the thread's (nothing is dropped on loopback).
  s->retryQueueLength.set(-7);
  peer.getMediaStats();
  EXPECT_GE(s->retryQueueLength.get(), 0);
  EXPECT_EQ(s->retryDropped.get(), 0);

  Json::Value v;
  ASSERT_TRUE(Json::Reader().parse(s->statsJson(), v));
  EXPECT_EQ(v["recordFps"].asInt(), s->recordFps);
  EXPECT_GT(v["playoutFps"].asInt(), 50);
  EXPECT_GT(v["layerVideoEncodeDelayAvgTimesUs"][0].asInt(), 0);
  EXPECT_EQ(v["sendQuality"].asInt(), s->sendQuality.load());
  EXPECT_EQ(v["localFTime"].asInt(), 20);
  // The encoder's key frames so far (its first picture is one) and the voice encoder's time.
  EXPECT_GE(v["vidKeyFrameEncode"].asInt(), 1) << v;
  EXPECT_EQ(v["vidKeyFrameEncode"].asInt(), s->videoEncodedKeyFrames.get()) << v;
  EXPECT_GT(v["audioEncodeTime"].asInt(), 0) << v;
  ASSERT_EQ(v["partners"].size(), 1u);
  const Json::Value& p = v["partners"][0];
  EXPECT_EQ(p["id"].asUInt(), 102u);
  EXPECT_GT(p["audioDelayEstimate"].asInt(), 10);
  EXPECT_EQ(p["partnerFTime"].asInt(), 20);  // the partner's audio frames
  EXPECT_EQ(p["videoQuality"].asInt(), partner->videoQuality.load());
  EXPECT_EQ(p["targetSpatialId"].asInt(), partner->targetSpatialId.get());
  EXPECT_GE(p["renderQueueSize"].asInt(), 0);
}

TEST_F(GroupCallPeerTest, APartnerWithoutAStreamHasAnEmptyRenderQueueAndNoReceiveLevel) {
  ASSERT_TRUE(join(0));
  GroupCallPeer& peer = sides_[0]->peer;
  peer.onPartnerJoinCall(4711);
  auto partner = peer.stats()->findPartner(4711);
  ASSERT_NE(partner, nullptr);
  partner->renderQueueSize.set(9);
  partner->cameraState.set(0);  // the server reports the camera off
  peer.getMediaStats();
  EXPECT_EQ(partner->renderQueueSize.get(), 0);
  EXPECT_EQ(partner->receiveQualityLevel.get(), 0);
  EXPECT_EQ(partner->videoQualityStats[0].get(), 1);
  EXPECT_EQ(partner->decodeCodecId.get(), -1);
  EXPECT_EQ(partner->audioDelayEstimate.get(), 0);
}

// The local share capturers list the shareable windows without the excluded ones; a share start
// stops them and hands the exclusions to the share, which keeps those windows out of its picture.
TEST_F(GroupCallPeerTest, ExcludedAppsStayOutOfTheListsAndGoToTheShare) {
  auto display = std::make_shared<capture::SyntheticDisplay>();
  display->setScreens({{0, "main", webrtc::DesktopRect::MakeXYWH(0, 0, 320, 240), true}});
  display->setWindows({{{31, "Orlix Call", webrtc::DesktopRect::MakeXYWH(0, 0, 50, 50), 1}, 0xff0000ff, {}},
                       {{32, "Editor", webrtc::DesktopRect::MakeXYWH(60, 0, 50, 50), 2}, 0xff00ff00, {}},
                       {{33, "Notes", webrtc::DesktopRect::MakeXYWH(120, 0, 50, 50), 3}, 0xffff0000, {}}});
  ASSERT_TRUE(join(0));
  GroupCallPeer& peer = sides_[0]->peer;
  RecordingGroupApp& app = sides_[0]->app;
  peer.setShareCaptureOptions([display](bool) {
    webrtc::DesktopCaptureOptions o;
    o.set_display(display);
    return o;
  });
  peer.setShareScreenExcludedApps(true, {"Orlix Call"}, {33});
  EXPECT_TRUE(peer.hasLocalShareCapturers());
  ASSERT_TRUE(app.waitFor("onShareWindowList", 1, 5000));
  ASSERT_TRUE(app.waitFor("onShareScreenList", 1, 5000));
  EXPECT_EQ(app.events("onShareWindowList")[0].text, "Editor");
  // A second call keeps the running capturers.
  peer.setShareScreenExcludedApps(true, {}, {});
  EXPECT_TRUE(peer.hasLocalShareCapturers());
  ASSERT_TRUE(app.waitFor("onShareWindowList", 2, 5000));
  EXPECT_EQ(app.events("onShareWindowList").back().text, "Editor");
  peer.setShareScreenExcludedApps(false, {}, {});
  EXPECT_FALSE(peer.hasLocalShareCapturers());

  peer.setShareScreenExcludedApps(true, {"Orlix Call"}, {33});
  ASSERT_TRUE(peer.hasLocalShareCapturers());
  EXPECT_EQ(peer.startShareScreen(556, "main", ""), 0);
  EXPECT_FALSE(peer.hasLocalShareCapturers());
  ASSERT_NE(peer.shareScreenPeer(), nullptr);
  EXPECT_EQ(peer.shareScreenPeer()->excludedTitles(), std::vector<std::string>{"Orlix Call"});
  EXPECT_EQ(peer.shareScreenPeer()->excludedIds(), std::vector<int32_t>{33});
  peer.stopShareScreen();
}

// On the TCP relay the transport rates are the connection's and the UDP retry figures are not read.
TEST_F(GroupCallPeerTest, OnTheTcpRelayTheRatesAreTheConnections) {
  std::unique_ptr<TestGroupServer> relay;
  for (int i = 0; i < 20 && !(relay && relay->ok()); ++i) {
    const int port = testing_support::freeUdpPort();
    relay.reset(new TestGroupServer("127.0.0.1", port, port));
  }
  ASSERT_TRUE(relay && relay->ok());
  relay->dropNext(TestGroupServer::Kind::Init, 2);  // the UDP init and its repetition
  Side& side = *sides_.emplace_back(std::make_unique<Side>(y4m_));
  ASSERT_EQ(side.peer.initMeeting(&side.app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1}"), 0);
  const std::string config = "{\"roraConfig\":" + engineConfig("\"supportTCP\":1,\"timeTryTCP\":1,") +
                             ",\"session\":\"room-1\",\"servers\":[" + relay->serverJson(1) + "]}";
  ASSERT_EQ(side.peer.makeMeeting(101, "{\"callId\":5,\"startAudio\":1}", config), 0);
  side.audio->startRecordFromFile(wav_[0]);
  ASSERT_TRUE(side.app.waitFor("onInitYrtpWithServer", 1, 10000));
  ASSERT_TRUE(side.peer.changeToConfirmedMeeting());
  ASSERT_TRUE(side.peer.controller().isTcp());
  auto s = side.peer.stats();
  s->retryQueueLength.set(-7);
  s->retryDropped.set(-3);
  ASSERT_TRUE(waitUntil(
      [&] {
        side.peer.getMediaStats();
        return s->network->outputBwWithHeader.get() > 0;
      },
      10000));
  EXPECT_EQ(s->retryQueueLength.get(), -7);
  EXPECT_EQ(s->retryDropped.get(), -3);
}

// A relay connection that is gone fails every media packet: each kind of failed send writes one
// line a second, which counts the failures it stands for.
TEST_F(GroupCallPeerTest, FailedSendsAreLoggedOnceASecondPerKind) {
  std::unique_ptr<TestGroupServer> relay;
  for (int i = 0; i < 20 && !(relay && relay->ok()); ++i) {
    const int port = testing_support::freeUdpPort();
    relay.reset(new TestGroupServer("127.0.0.1", port, port));
  }
  ASSERT_TRUE(relay && relay->ok());
  relay->dropNext(TestGroupServer::Kind::Init, 2);  // the UDP init and its repetition
  Side& side = *sides_.emplace_back(std::make_unique<Side>(y4m_));
  ASSERT_EQ(side.peer.initMeeting(&side.app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1}"), 0);
  const std::string config = "{\"roraConfig\":" + engineConfig("\"supportTCP\":1,\"timeTryTCP\":1,") +
                             ",\"session\":\"room-1\",\"servers\":[" + relay->serverJson(1) + "]}";
  ASSERT_EQ(side.peer.makeMeeting(101, "{\"callId\":5,\"startAudio\":1}", config), 0);
  side.audio->startRecordFromFile(wav_[0]);
  ASSERT_TRUE(side.app.waitFor("onInitYrtpWithServer", 1, 10000));
  ASSERT_TRUE(side.peer.changeToConfirmedMeeting());
  ASSERT_TRUE(side.peer.controller().isTcp());
  testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
  relay.reset();
  const std::string text = "Fail to send RTP audio packet";
  ASSERT_TRUE(waitUntil([&] { return testing_support::refusalLines(log, text).accounted >= 100; }, 20000))
      << log.all();
  const auto begin = std::chrono::steady_clock::now();
  const int before = testing_support::refusalLines(log, text).lines;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto r = testing_support::refusalLines(log, text);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // At most one line a second (and one for the second under way), however many packets failed.
  EXPECT_LE(r.lines - before, static_cast<int>(seconds) + 1) << log.all();
  EXPECT_GT(r.accounted, r.lines);
}

// A server configuration's audio bitrate (67: the bitrate, whether the encoder took it) and a
// partner's decoder reset (57: partner, reason) go to the statistics log.
TEST_F(GroupCallPeerTest, AudioBitrateUpdatesAndDecoderResetsAreRecordedInTheStatisticsLog) {
  const std::string path = dir_ + "/group_updates.stat";
  Side& side = *sides_.emplace_back(std::make_unique<Side>(y4m_));
  ASSERT_EQ(side.peer.initMeeting(&side.app, "{\"maxWidth\":320,\"maxHeight\":240}"), 0);
  ASSERT_EQ(side.peer.makeMeeting(101, "{\"callId\":5,\"logFilename\":\"" + path + "\"}", callConfig()), 0);
  ASSERT_TRUE(side.app.waitFor("onInitYrtpWithServer", 1, 10000));
  ASSERT_TRUE(side.peer.changeToConfirmedMeeting());
  EXPECT_TRUE(side.peer.updateServerConfig("{\"audioBitrate\":32}"));
  EXPECT_TRUE(side.peer.updateServerConfig("{\"audioBitrate\":0}"));
  static_cast<WebRtcVideoCoding::WebRtcVideoCodingCallback&>(side.peer).onDecoderReset(3, 202);
  {
    // Statistics lines every second; a busy thread of this process meanwhile, so the sampled CPU
    // figures have something to show on an otherwise idle machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
    std::thread busyThread([until] {
      volatile uint64_t spin = 0;
      while (std::chrono::steady_clock::now() < until) spin = spin + 1;
    });
    busyThread.join();
  }
  side.peer.leaveMeeting(false);
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(",[67,\"[32,1]\"]]"), std::string::npos) << text;
  EXPECT_NE(text.find(",[67,\"[0,0]\"]]"), std::string::npos) << text;
  EXPECT_NE(text.find(",[57,\"202,3\"]]"), std::string::npos) << text;
  // The CPU lines carry the sampled system and process figures.
  int cpuLines = 0, busy = 0;
  for (size_t at = text.find("[10,["); at != std::string::npos; at = text.find("[10,[", at + 1)) {
    int tick = 0, system = 0, process = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "[10,[%d,[%d,%d]]]", &tick, &system, &process), 3) << text;
    ++cpuLines;
    EXPECT_GE(system, 0);
    EXPECT_LE(system, 100);
    EXPECT_GE(process, -1);
    if (system > 0 || process > 0) ++busy;
  }
  EXPECT_GE(cpuLines, 2) << text;
  EXPECT_GT(busy, 0) << text;
  int done = 0;
  for (const auto& e : side.app.events("log"))
    if (e.text == "updateServerConfig done audioBitrate = 32, audioBitrateConfigured = 1" ||
        e.text == "updateServerConfig done audioBitrate = 0, audioBitrateConfigured = 0")
      ++done;
  EXPECT_EQ(done, 2);
}

int countOf(const RecordingGroupApp& app, const std::string& name, int a, int b) {
  int n = 0;
  for (const auto& e : app.events(name))
    if (e.a == a && e.b == b) ++n;
  return n;
}

// Devices that deliver fewer blocks a second than the threshold are reported (-30 recording
// first), no more often than the configured number of resets. The check waits for both devices to
// run (a busy machine may start the recorder a second after the speaker, whose slow run would then
// come first).
TEST_F(GroupCallPeerTest, SlowAudioDevicesAreReportedALimitedNumberOfTimes) {
  engineExtra_ = "\"minDurCheckSlow\":3,\"slowFpsThreshold\":100000,\"numSlowTimes\":2,\"maxResetDeviceBySlow\":1,";
  ASSERT_TRUE(join(0));
  RecordingGroupApp& app = sides_[0]->app;
  ASSERT_TRUE(waitUntil([&] { return countOf(app, "onCallErr", -30, 0) > 0; }, 30000))
      << "speaker reports " << countOf(app, "onCallErr", -31, 0) << ", " << sides_[0]->peer.stats()->lastOwnLine();
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  EXPECT_EQ(countOf(app, "onCallErr", -30, 0), 1);
  EXPECT_EQ(countOf(app, "onCallErr", -31, 0), 0);
}

// A microphone that records only silence is reported to the application once a meeting
// (audio state 7), after the first six seconds.
TEST_F(GroupCallPeerTest, AMicrophoneThatRecordsNothingIsReportedOnce) {
  engineExtra_ = "\"timeCheckNoRecord\":1000,\"checkLevelNoRecord\":1,";
  ASSERT_TRUE(join(0));
  sides_[0]->audio->stopRecordFromFile(true);
  RecordingGroupApp& app = sides_[0]->app;
  ASSERT_TRUE(waitUntil([&] { return countOf(app, "onCallAudioState", 0, 7) > 0; }, 15000));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(countOf(app, "onCallAudioState", 0, 7), 1);
}

// Without ping replies only what arrives keeps a call: two peers whose media flow stay in the
// call well past the hang-up time; once nothing reaches one of them any more, it is asked to
// hang up after the configured seconds, and its call quality says so.
TEST_F(GroupCallPeerTest, TheCallHangsUpOnceNothingArrivesAnyMore) {
  engineExtra_ = "\"autoHangupTime\":3,";
  ASSERT_TRUE(server_.ok());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(join(i)) << "peer " << i;
  server_.dropNext(TestGroupServer::Kind::Echo, -1);
  GroupCallPeer& peer = sides_[0]->peer;
  RecordingGroupApp& app = sides_[0]->app;
  ASSERT_TRUE(waitUntil([&] { return peer.stats()->audioRxPackets.get() > 0; }, 10000));
  // Ten seconds of media: the echo periods of before the drop are long over.
  const int ticks = app.count("onCallStatsText");
  ASSERT_TRUE(app.waitFor("onCallStatsText", ticks + 10, 20000));
  EXPECT_EQ(app.count("onCallAutoHangup"), 0);
  EXPECT_EQ(peer.getCallQuality() % 10, 0);
  // The network dies: the server passes nothing on and answers nothing.
  for (auto kind : {TestGroupServer::Kind::Media, TestGroupServer::Kind::KeepAlive, TestGroupServer::Kind::Relayed,
                    TestGroupServer::Kind::ServerTime, TestGroupServer::Kind::Other})
    server_.dropNext(kind, -1);
  ASSERT_TRUE(app.waitFor("onCallAutoHangup", 1, 20000)) << "input " << peer.stats()->network->inputBw.get();
  EXPECT_EQ(peer.getCallQuality() % 10, 1);
  ASSERT_TRUE(app.waitFor("onCallAutoHangup", 2, 5000));  // again every second
}

Json::Value summaryOf(GroupCallPeer& peer) {
  const std::string text = peer.getCallSummaryEx();
  Json::Value v;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &v, nullptr)) ADD_FAILURE() << text;
  return v;
}

// The end-of-meeting figures of a real call move as the call does: peer 0 records silence and
// is alone at first, then peer 1 (its tone) joins and both send video.
TEST_F(GroupCallPeerTest, TheSummaryFiguresAreMeasuredFromTheCall) {
  ASSERT_TRUE(server_.ok());
  wav_[0] = dir_ + "/group_peer_silence.wav";
  ASSERT_TRUE(media_tools::writeWav(wav_[0], std::vector<int16_t>(48000 * 32, 0), 48000));
  y4m_ = dir_ + "/group_peer_pattern_640.y4m";
  peer_test::writeY4m(y4m_, peer_test::kFrames, 640, 480);
  ASSERT_TRUE(join(0));
  GroupCallPeer& peer0 = sides_[0]->peer;
  RecordingGroupApp& app0 = sides_[0]->app;
  const int start = app0.count("onCallStatsText");
  ASSERT_TRUE(app0.waitFor("onCallStatsText", start + 3, 10000));
  const Json::Value alone = summaryOf(peer0);
  EXPECT_GE(alone["MicEmpty"].asInt(), 2) << alone;
  EXPECT_GE(alone["SpeakerEmpty"].asInt(), 2) << alone;

  ASSERT_TRUE(join(1));
  GroupCallPeer& peer1 = sides_[1]->peer;
  ASSERT_TRUE(waitUntil(
      [&] {
        double e[3];
        sides_[0]->meter.energy(e);
        return e[1] > 1e12 && peer0.partnerFrames(102) >= 30 && peer1.partnerFrames(101) >= 30;
      },
      45000));
  const Json::Value before0 = summaryOf(peer0), before1 = summaryOf(peer1);
  const int now = app0.count("onCallStatsText");
  ASSERT_TRUE(app0.waitFor("onCallStatsText", now + 5, 15000));
  const Json::Value s0 = summaryOf(peer0), s1 = summaryOf(peer1);
  // Peer 0's silence counts every second, peer 1's tone not (a second a stalled machine may have
  // lost aside); peer 0 hears the tone.
  EXPECT_GE(s0["MicEmpty"].asInt() - before0["MicEmpty"].asInt(), 4) << s0;
  EXPECT_LE(s1["MicEmpty"].asInt() - before1["MicEmpty"].asInt(), 1) << s1;
  EXPECT_LE(s0["SpeakerEmpty"].asInt() - before0["SpeakerEmpty"].asInt(), 1) << s0;
  for (const Json::Value* s : {&s0, &s1}) {
    const Json::Value& v = (*s)["Video"];
    for (const char* key : {"UpBitrate", "DownBitrate", "UpEncoderBitrate"}) {
      EXPECT_GT(v[key][1].asInt(), 0) << key << " " << *s;  // average
      EXPECT_GE(v[key][2].asInt(), v[key][1].asInt()) << key << " " << *s;
    }
    EXPECT_GT(v["EncodeWidth"].asInt(), 0) << *s;
    EXPECT_GT(v["EncodeHeight"].asInt(), 0) << *s;
    EXPECT_LE(v["EncodeWidth"].asInt(), v["CaptureWidth"].asInt()) << *s;
    // Media datagrams: at least the RTP packets of both media, both ways; none refused.
    const Json::Value& io = (*s)["IONw"];
    ASSERT_EQ(io.size(), 3u) << *s;
    EXPECT_GE(io[0].asInt(), (*s)["TxTotalPkt"].asInt() + v["VidTxTotalPkt"].asInt()) << *s;
    EXPECT_GE(io[1].asInt(), (*s)["RxTotalPkt"].asInt() + v["VidRxTotalPkt"].asInt()) << *s;
    EXPECT_GT(io[1].asInt(), 0) << *s;
    EXPECT_EQ(io[2].asInt(), 0) << *s;
    EXPECT_EQ((*s)["AudioLayer"].asInt(), 9) << *s;
    ASSERT_EQ((*s)["Partners"].size(), 1u) << *s;
    EXPECT_GT((*s)["Partners"][0]["Video"]["DownBitrate"][1].asInt(), 0) << *s;
    // The partner's first picture is a key frame; the delta frames after it keep the count.
    EXPECT_GE((*s)["Partners"][0]["Video"]["VidDecodedKeyFrame"].asInt(), 1) << *s;
  }
}

Json::Value statsJsonOf(GroupCallPeer& peer) {
  Json::Value v;
  const std::string text = peer.stats()->lastStatsJson();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &v, nullptr)) ADD_FAILURE() << text;
  return v;
}

// The NACK byte rate of the audio asked for from partner `id` in the last statistics-file audio
// line: the first value of the sixth group of its partner item; -1 when the line has no item.
int partnerAudioNackBytes(GroupCallPeer& peer, uint32_t id) {
  Json::Value v;
  const std::string text = peer.stats()->lastOwnLine();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &v, nullptr)) return -1;
  for (const auto& item : v[1][1][10])
    if (item[0].asUInt() == id) return item[1][5][0].asInt();
  return -1;
}

// Audio lost on the path (every fourth audio packet the server gets) moves the loss figures of
// both ends. Without retransmission each receiver's own audio link falls below its clean level
// and its partner's network level falls to 2 by the run of seconds with loss, and each sender
// learns the loss of its stream from the reports; with it, each receiver asks its partner for the
// lost packets (in bytes per second in its statistics line) and each sender receives them.
// One call per case: the figures follow real seconds, so a slow machine takes each case longer.
class GroupCallAudioLossTest : public GroupCallPeerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(GroupCallAudioLossTest, AudioLostOnThePathMovesTheLossFigures) {
  const bool nack = GetParam();
  // The summaries and statistics texts are built and parsed on each poll: a poll each 50 ms
  // leaves the machine to the call.
  const auto poll = [](const std::function<bool()>& pred, int timeoutMs) {
    return waitUntil(
        [&] {
          if (pred()) return true;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          return false;
        },
        timeoutMs);
  };
  ASSERT_TRUE(server_.ok());
  engineExtra_ = nack ? "\"audioNack\":true," : "\"audioNack\":false,";
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  GroupCallPeer* peers[2] = {&sides_[0]->peer, &sides_[1]->peer};
  ASSERT_TRUE(firstTwoHearEachOther(30000));
  // A clean path: both own audio links at their best (a clean link scores 1, level 3), and the
  // tick that set them has built its statistics text.
  ASSERT_TRUE(waitUntil(
      [&] {
        for (GroupCallPeer* p : peers)
          if (p->stats()->ownLinkLevel[0] != 3 || p->stats()->lastStatsJson().empty()) return false;
        return true;
      },
      10000));
  for (GroupCallPeer* p : peers) EXPECT_EQ(statsJsonOf(*p)["remoteAudioLoss"].asInt(), 0);
  const Json::Value clean[2] = {summaryOf(*peers[0]), summaryOf(*peers[1])};
  const size_t qualityBefore[2] = {sides_[0]->app.events("onCallQualityChanged").size(),
                                   sides_[1]->app.events("onCallQualityChanged").size()};
  server_.loseAudioRtpEvery(4);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    if (nack) {
      EXPECT_TRUE(poll([&] { return summaryOf(*peers[i])["NACKAud"].asInt() > clean[i]["NACKAud"].asInt() + 5; },
                       15000))
          << summaryOf(*peers[i]);
      const Json::Value lossy = summaryOf(*peers[i]);
      EXPECT_GT(lossy["NACKAudSend"].asInt(), clean[i]["NACKAudSend"].asInt()) << lossy;
      // The requests to the partner go into its byte rate of the second.
      EXPECT_TRUE(poll([&] { return partnerAudioNackBytes(*peers[i], 102 - i) > 0; }, 15000))
          << peers[i]->stats()->lastOwnLine();
      continue;
    }
    const int32_t partner = 102 - i;
    RecordingGroupApp& app = sides_[static_cast<size_t>(i)]->app;
    EXPECT_TRUE(poll([&] { return peers[i]->stats()->ownLinkLevel[0] < 3; }, 15000));
    EXPECT_TRUE(poll(
        [&] {
          const auto events = app.events("onCallQualityChanged");
          for (size_t k = qualityBefore[i]; k < events.size(); ++k)
            if (events[k].a == partner && events[k].b == 2) return true;
          return false;
        },
        15000));
    EXPECT_TRUE(poll([&] { return statsJsonOf(*peers[i])["remoteAudioLoss"].asInt() >= 10; }, 15000))
        << statsJsonOf(*peers[i]);
    EXPECT_EQ(summaryOf(*peers[i])["NACKAudSend"].asInt(), 0);
  }
  server_.loseAudioRtpEvery(0);
}

INSTANTIATE_TEST_SUITE_P(Nack, GroupCallAudioLossTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithNack" : "WithoutNack";
                         });

// Video lost on the path (every fourth video packet the server gets) reaches each sender
// through its partner's receive reports: its remote video loss leaves 0 (jitter is read from the
// same reports). Without NACK, so that no resent packet fills a gap before the report.
TEST_F(GroupCallPeerTest, VideoLostOnThePathMovesTheRemoteVideoLoss) {
  ASSERT_TRUE(server_.ok());
  engineExtra_ = "\"videoNack\":false,";
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  GroupCallPeer* peers[2] = {&sides_[0]->peer, &sides_[1]->peer};
  ASSERT_TRUE(waitUntil(
      [&] {
        for (GroupCallPeer* p : peers)
          if (p->stats()->lastStatsJson().empty() || statsJsonOf(*p)["outputVideoBw"].asInt() <= 0) return false;
        return true;
      },
      30000));
  for (GroupCallPeer* p : peers) EXPECT_EQ(statsJsonOf(*p)["remoteVideoLoss"].asInt(), 0) << statsJsonOf(*p);
  server_.loseVideoRtpEvery(4);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(waitUntil([&] { return statsJsonOf(*peers[i])["remoteVideoLoss"].asInt() > 0; }, 20000))
        << statsJsonOf(*peers[i]);
  }
  server_.loseVideoRtpEvery(0);
}

// The configured gain-control gain is recorded in the statistics when the media start.
TEST_F(GroupCallPeerTest, TheConfiguredGainIsRecordedInTheStatistics) {
  ASSERT_TRUE(server_.ok());
  engineExtra_ = "\"agcGain\":14,";
  ASSERT_TRUE(join(0));
  EXPECT_EQ(sides_[0]->peer.stats()->agcGain.get(), 14);
}

// A partner whose camera is on: its first rendered picture makes its video received. When its
// pictures stop reaching us (the server loses all its video), its video stall counts the seconds
// without a picture and drags its quality level down to 2; once they come back the stall ends.
TEST_F(GroupCallPeerTest, APartnerWhosePicturesStopStallsItsVideo) {
  ASSERT_TRUE(server_.ok());
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  GroupCallPeer& peer0 = sides_[0]->peer;
  RecordingGroupApp& app0 = sides_[0]->app;
  ASSERT_TRUE(waitUntil([&] { return peer0.stats()->findPartner(102) != nullptr; }, 10000));
  // The chat client tells that the partner's camera is on; its first picture makes it received.
  peer0.notifyPartnerVideoCaptureStateChanged(102, 1);
  std::shared_ptr<PartnerStats> p;
  ASSERT_TRUE(waitUntil(
      [&] {
        p = peer0.stats()->findPartner(102);
        return p && peer0.partnerFrames(102) >= 30 && p->cameraState.get() == 1 && p->videoState.get() == 1 &&
               p->videoStall.load() == 0;
      },
      45000))
      << "frames " << peer0.partnerFrames(102) << " camera " << (p ? p->cameraState.get() : -9) << " receive "
      << (p ? p->videoState.get() : -9) << " stall " << (p ? p->videoStall.load() : -9);
  const size_t before = app0.events("onCallQualityChanged").size();
  server_.loseVideoRtpEvery(1);
  EXPECT_TRUE(waitUntil([&] { return p->videoStall.load() >= 4; }, 20000)) << p->videoStall.load();
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto events = app0.events("onCallQualityChanged");
        for (size_t k = before; k < events.size(); ++k)
          if (events[k].a == 102 && events[k].b == 2) return true;
        return false;
      },
      10000));
  server_.loseVideoRtpEvery(0);
  const int64_t frames = peer0.partnerFrames(102);
  EXPECT_TRUE(waitUntil([&] { return peer0.partnerFrames(102) > frames + 10 && p->videoStall.load() == 0; }, 30000))
      << p->videoStall.load();
}

// The groups of partner `id`'s item in the last statistics-file video line; null without one.
Json::Value partnerVideoItem(GroupCallPeer& peer, uint32_t id) {
  Json::Value v;
  const std::string text = peer.stats()->lastVideoLine();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &v, nullptr)) return Json::Value();
  for (const auto& item : v[1][1][10])
    if (item[0].asUInt() == id) return item[1];
  return Json::Value();
}

// Video lost on the path with retransmission on: each side asks its partner for the lost
// packets; its video line counts, for that partner, the requests of the second and their bytes.
TEST_F(GroupCallPeerTest, VideoNacksToAPartnerAreCountedWithTheirBytes) {
  ASSERT_TRUE(server_.ok());
  engineExtra_ = "\"videoNack\":true,";
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(waitUntil(
      [&] { return sides_[0]->peer.partnerFrames(102) >= 30 && sides_[1]->peer.partnerFrames(101) >= 30; }, 45000));
  server_.loseVideoRtpEvery(4);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    GroupCallPeer& peer = sides_[static_cast<size_t>(i)]->peer;
    const uint32_t partner = static_cast<uint32_t>(102 - i);
    int requests = 0, bytes = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
          const Json::Value item = partnerVideoItem(peer, partner);
          requests = std::max(requests, item[3][1].asInt());  // [total NACKs, of the second, ...]
          bytes = std::max(bytes, item[3][2].asInt());        // [..., NACK bytes per second]
          return requests > 0 && bytes > 0;
        },
        20000))
        << "requests " << requests << ", bytes " << bytes << ": " << peer.stats()->lastVideoLine();
  }
  server_.loseVideoRtpEvery(0);
}

// Every join of a partner gives it a fresh statistics record and tells the application, also
// while its earlier record is active; its video request stays as it was.
TEST_F(GroupCallPeerTest, APartnerThatJoinsAgainGetsAFreshRecord) {
  Side side(y4m_);
  ASSERT_EQ(side.peer.initMeeting(&side.app, "{\"maxWidth\":320,\"maxHeight\":240}"), 0);
  auto& callbacks = static_cast<GroupCallController::CallControllerCallback&>(side.peer);
  callbacks.onPartnerJoinCall(77);
  auto first = side.peer.stats()->findPartner(77);
  ASSERT_TRUE(first);
  first->vidDecodedPkt.set(12);
  side.peer.controller().setVideoRequest(77, true, 0x01400000);
  callbacks.onPartnerJoinCall(77);
  auto second = side.peer.stats()->findPartner(77);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_TRUE(second->isActive());
  EXPECT_EQ(second->vidDecodedPkt.get(), 0);
  EXPECT_EQ(side.peer.stats()->partners().size(), 1u);
  EXPECT_EQ(side.app.count("onPartnerJoined"), 2);
  std::pair<bool, int> entry;
  ASSERT_TRUE(side.peer.controller().videoRequest(77, entry));
  EXPECT_TRUE(entry.first);
  EXPECT_EQ(entry.second, 0x01400000);
}

// The local-address probe connects towards the configured resolver: a loopback resolver gives the
// loopback address, a text that is no IPv4 address gives 0.
TEST_F(GroupCallPeerTest, TheLocalAddressProbeUsesTheConfiguredResolver) {
  struct Case {
    const char* resolver;
    const char* expected;
  };
  for (const Case& k : {Case{"127.0.0.1", "127.0.0.1"}, Case{"not-an-address", "0.0.0.0"}}) {
    SCOPED_TRACE(k.resolver);
    for (auto& s : sides_) s->peer.leaveMeeting(false);
    sides_.clear();
    engineExtra_ = std::string("\"resolverAddress\":\"") + k.resolver + "\",";
    ASSERT_TRUE(join(0));
    const uint32_t ip = static_cast<GroupCallController::CallControllerCallback&>(sides_[0]->peer).getLocalIPv4();
    in_addr want{};
    ASSERT_EQ(inet_pton(AF_INET, k.expected, &want), 1);
    EXPECT_EQ(ip, want.s_addr);
  }
}

// A server time gives the process its server time, its local reference half a round trip back;
// before any round trip is known it changes nothing. The meeting's round trip is its audio
// statistics' (4 s here: the reference lies 2 s back, so the server is 2 s further ahead).
TEST_F(GroupCallPeerTest, AServerTimeSetsTheProcessServerTimeOnceARoundTripIsKnown) {
  struct Case {
    const char* name;
    GroupCallController::Flavor flavor;
    int audioRttMs;  // 0: none
    bool offset;
  };
  const Case cases[] = {
      {"group without a round trip", GroupCallController::Flavor::Group, 0, false},
      {"meeting without a round trip", GroupCallController::Flavor::Meeting, 0, false},
      {"meeting", GroupCallController::Flavor::Meeting, 4000, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    NtpOffsetClock::instance().clear();
    GroupPeerOptions options;
    options.flavor = k.flavor;
    GroupCallPeer peer(PeerDevices(), options);
    if (k.audioRttMs > 0) peer.stats()->audioRtt.add(k.audioRttMs);
    uint32_t s = 0, f = 0;
    webrtc::Clock::GetRealTimeClock()->CurrentNtp(s, f);
    // The server's clock is 5 s ahead of this one.
    static_cast<GroupCallController::CallControllerCallback&>(peer).onServerNtpTime(s + 5, f);
    EXPECT_EQ(NtpOffsetClock::instance().hasOffset(), k.offset);
    if (k.offset) {
      const double offsetSeconds = static_cast<double>(NtpOffsetClock::instance().offset()) / 4294967296.0;
      EXPECT_NEAR(offsetSeconds, 7.0, 1.0);
    }
  }
  NtpOffsetClock::instance().clear();
}

// The own entry of the speaking list (id 0) counts the voiced audio of the local microphone: a
// participant alone with its tone is listed as speaking.
TEST_F(GroupCallPeerTest, TheLocalSpeakerIsInTheSpeakingList) {
  ASSERT_TRUE(join(0));
  RecordingGroupApp& app = sides_[0]->app;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& e : app.events("speaking"))
          if (e.text == "[0]") return true;
        return false;
      },
      15000))
      << "own voiced ms " << sides_[0]->peer.stats()->ownVoicedAudioMs.get();
}

// The summary carries the state of the UDP thread's wake-up pipe (2: created).
TEST_F(GroupCallPeerTest, TheSummaryCarriesTheUdpPipeState) {
  ASSERT_TRUE(join(0));
  const std::string summary = sides_[0]->peer.getCallSummaryEx();
  EXPECT_NE(summary.find("\"nwPipeStatus\":2"), std::string::npos) << summary;
}

// A partner that joins again starts with fresh figures in the decoders' per-partner registry.
TEST_F(GroupCallPeerTest, AJoiningPartnerStartsWithFreshDecoderFigures) {
  Side side(y4m_);
  {
    rtc::CritScope lock(&VideoGlobalStats::streamStatsLock);
    VideoStreamStats& entry = VideoGlobalStats::streamStatsFor(4343);
    entry.codec = 10;
    entry.spatialLayer = 2;
    entry.decodeQueueSize = 7;
  }
  static_cast<GroupCallController::CallControllerCallback&>(side.peer).onPartnerJoinCall(4343);
  rtc::CritScope lock(&VideoGlobalStats::streamStatsLock);
  VideoStreamStats& entry = VideoGlobalStats::streamStatsFor(4343);
  EXPECT_EQ(entry.codec.load(), 0);
  EXPECT_EQ(entry.spatialLayer.load(), 0);
  EXPECT_EQ(entry.decodeQueueSize.load(), 0);
  EXPECT_EQ(entry.hardwareEncoder.load(), -1);
}

// With every media packet held 40 ms by the server, each partner's reports about our streams
// measure the round trip through it (about 80 ms): the summary's audio and video "RTT" carry it.
TEST_F(GroupCallPeerTest, EachPartnersRoundTripThroughTheServerReachesTheSummary) {
  ASSERT_TRUE(server_.ok());
  server_.setDelay(TestGroupServer::Kind::Media, 40);
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  GroupCallPeer* peers[2] = {&sides_[0]->peer, &sides_[1]->peer};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    Json::Value s;
    EXPECT_TRUE(waitUntil(
        [&] {
          s = summaryOf(*peers[i]);
          return s["RTT"][0].asInt() > 0 && s["Video"]["RTT"][0].asInt() > 0;
        },
        30000))
        << s;
    for (const char* medium : {"audio", "video"}) {
      const Json::Value& rtt = std::string(medium) == "audio" ? s["RTT"] : s["Video"]["RTT"];
      EXPECT_GE(rtt[0].asInt(), 75) << medium << " " << s;  // two 40 ms holds
      EXPECT_LT(rtt[1].asInt(), 3000) << medium << " " << s;
    }
  }
}

// Every repair request in the RTCP of one datagram a member sent, counted by what it asks for:
// (media SSRC, layer id, layer counter) for a layered NACK (205/14), (media SSRC, 255, sequence
// number) for a generic NACK (205/1).
using RepairAsks = std::map<std::tuple<uint32_t, int, uint16_t>, int>;
void addRepairAsks(const TestGroupServer::Packet& p, RepairAsks* asks) {
  const std::vector<uint8_t>& b = p.raw;
  for (size_t at = 5; at + 12 <= b.size();) {
    const uint8_t fmt = b[at] & 0x1f, type = b[at + 1];
    const size_t end = std::min(b.size(), at + 4 * (size_t((b[at + 2] << 8) | b[at + 3]) + 1));
    const uint32_t media = (uint32_t(b[at + 8]) << 24) | (uint32_t(b[at + 9]) << 16) | (uint32_t(b[at + 10]) << 8) | b[at + 11];
    if (type == 205 && fmt == 1) {
      for (size_t i = at + 12; i + 4 <= end; i += 4) {
        const uint16_t first = uint16_t((b[i] << 8) | b[i + 1]), mask = uint16_t((b[i + 2] << 8) | b[i + 3]);
        ++(*asks)[{media, 255, first}];
        for (int k = 0; k < 16; ++k)
          if (mask & (1 << k)) ++(*asks)[{media, 255, uint16_t(first + k + 1)}];
      }
    } else if (type == 205 && fmt == 14) {
      for (size_t i = at + 12; i + 5 <= end; i += 5) {
        const uint16_t first = uint16_t((b[i] << 8) | b[i + 1]), mask = uint16_t((b[i + 2] << 8) | b[i + 3]);
        const int layer = b[i + 4];
        ++(*asks)[{media, layer, first}];
        for (int k = 0; k < 16; ++k)
          if (mask & (1 << k)) ++(*asks)[{media, layer, uint16_t(first + k + 1)}];
      }
    }
    at = end;
  }
}

// On a path with a 60 ms hold at the server and steady loss of audio and video, each receiver asks
// for a lost packet and waits a round trip for it before asking again, not once every pass of its
// repair timer (video, every 10 to 20 ms) or every received packet (audio). A resend is lost now and
// then too and is asked for again; a video resend may queue behind the sender's paced packets a
// little longer than the measured round trip, so video allows a second request per loss.
TEST_F(GroupCallPeerTest, ALossIsAskedForAgainOnlyAfterARoundTrip) {
  ASSERT_TRUE(server_.ok());
  engineExtra_ = "\"audioNack\":true,\"videoNack\":true,";
  // A camera file that outlasts the test (one that ends sends no more video).
  y4m_ = dir_ + "/group_peer_pattern_long.y4m";
  peer_test::writeY4m(y4m_, 3 * peer_test::kFrames);
  server_.setDelay(TestGroupServer::Kind::Media, 60);
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  GroupCallPeer* peers[2] = {&sides_[0]->peer, &sides_[1]->peer};
  ASSERT_TRUE(waitUntil(
      [&] { return peers[0]->partnerFrames(102) >= 10 && peers[1]->partnerFrames(101) >= 10; }, 30000));
  // Once the reports have measured the round trip (or after a while without it, as before).
  waitUntil(
      [&] {
        for (GroupCallPeer* p : peers) {
          const Json::Value s = summaryOf(*p);
          if (s["RTT"][0].asInt() <= 0 || s["Video"]["RTT"][0].asInt() <= 0) return false;
        }
        return true;
      },
      20000);
  // Loss the send-side estimate holds its rate at (about 7 % of the packets it sees), so that the
  // video keeps flowing.
  server_.loseAudioRtpEvery(10);
  server_.loseVideoRtpEvery(20);
  server_.clearReceived();
  std::this_thread::sleep_for(std::chrono::seconds(8));
  server_.loseAudioRtpEvery(0);
  server_.loseVideoRtpEvery(0);
  RepairAsks audio, video;
  for (const auto& p : server_.received(TestGroupServer::Kind::Media)) {
    if (p.msgType == kYRTPAudioRtcp) addRepairAsks(p, &audio);
    if (p.msgType == kYRTPVideoRtcp) addRepairAsks(p, &video);
  }
  const struct {
    const char* medium;
    const RepairAsks* asks;
    double mostPerLoss;
  } cases[] = {{"audio", &audio, 1.8}, {"video", &video, 3.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.medium);
    int total = 0;
    for (const auto& kv : *c.asks) total += kv.second;
    ASSERT_GE(c.asks->size(), 8u) << "the losses were asked for";
    EXPECT_LE(double(total) / double(c.asks->size()), c.mostPerLoss)
        << total << " requests for " << c.asks->size() << " losses";
  }
}

// With in-band FEC on (and no retransmission) and every fifth audio packet lost on the path, the
// partners' reports make each voice encoder protect its frames: each side learns the loss of its
// stream, and at least one direction sends, receives and rebuilds frames from FEC (the encoder
// spends it on the frames it finds worth it).
TEST_F(GroupCallPeerTest, AudioLostOnThePathIsRebuiltFromInbandFec) {
  ASSERT_TRUE(server_.ok());
  // A steady tone carries no voice: 5 s in, the audio device would switch to its no-voice frame size
  // (60 ms packets were seen to carry no FEC). The test keeps the 20 ms frames of speech.
  engineExtra_ = "\"audioFecInband\":true,\"audioNack\":false,\"audioNoVoiceFrameSize\":20,";
  // Tones that outlast the test: a microphone file that ends sends silence, which needs no FEC.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(media_tools::writeSteadyTone(wav_[i], kTones[i], 120.0));
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(firstTwoHearEachOther(30000));
  const Json::Value clean[2] = {summaryOf(sides_[0]->peer), summaryOf(sides_[1]->peer)};
  for (const Json::Value& c : clean) EXPECT_EQ(c["FecInband"].asInt(), 1) << c;
  server_.loseAudioRtpEvery(5);
  int reported[2] = {0, 0};
  Json::Value summary[2];
  const bool protectedOneWay = waitUntil(
      [&] {
        for (size_t i = 0; i < 2; ++i) {
          if (!sides_[i]->peer.stats()->lastStatsJson().empty())
            reported[i] = std::max(reported[i], statsJsonOf(sides_[i]->peer)["remoteAudioLoss"].asInt());
          summary[i] = summaryOf(sides_[i]->peer);
        }
        if (reported[0] < 10 || reported[1] < 10) return false;
        for (size_t from = 0; from < 2; ++from) {
          const size_t to = 1 - from;
          if (summary[from]["TxFecPkt"].asInt() > clean[from]["TxFecPkt"].asInt() &&
              summary[to]["RxFecPkt"].asInt() > clean[to]["RxFecPkt"].asInt() &&
              summary[to]["RecoverFecPkt"].asInt() > clean[to]["RecoverFecPkt"].asInt())
            return true;
        }
        return false;
      },
      40000);
  server_.loseAudioRtpEvery(0);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_TRUE(protectedOneWay) << "side " << i << ": reported loss " << reported[i] << ", summary " << summary[i];
}

// For 10 s a partner sends a member every kind of hostile RTCP on both streams (truncated and
// malformed packets, repair requests for packets never sent and long gone, layered requests naming
// thousands of counters, key-frame request storms, sender reports with absurd times): the call
// goes on both ways, each kind of warning comes at most once a second, and the member resends no
// audio and no more video than its budget allows.
TEST_F(GroupCallPeerTest, AFloodOfHostileRtcpLeavesTheCallGoing) {
  ASSERT_TRUE(server_.ok());
  ASSERT_TRUE(join(0));
  ASSERT_TRUE(join(1));
  ASSERT_TRUE(firstTwoHearEachOther(20000));
  ASSERT_TRUE(waitUntil(
      [&] { return sides_[0]->peer.partnerFrames(102) >= 10 && sides_[1]->peer.partnerFrames(101) >= 10; }, 30000));
  const auto flood = testing_support::floodMemberWithRtcp(server_, 101, 102, std::chrono::seconds(10));
  ASSERT_TRUE(flood.sent);
  EXPECT_TRUE(flood.reachedTheParser);
  for (auto& side : sides_) side->meter.reset();
  EXPECT_TRUE(firstTwoHearEachOther(20000));
  const int64_t framesAfter[2] = {sides_[0]->peer.partnerFrames(102), sides_[1]->peer.partnerFrames(101)};
  EXPECT_TRUE(waitUntil(
      [&] {
        return sides_[0]->peer.partnerFrames(102) > framesAfter[0] + 10 &&
               sides_[1]->peer.partnerFrames(101) > framesAfter[1] + 10;
      },
      20000));
  EXPECT_GT(flood.rounds, 100u);
  for (const auto& kind : flood.fasterThanOnceASecond)
    ADD_FAILURE() << kind.second << " lines, more than one a second: " << kind.first;
  EXPECT_EQ(flood.resentAudioBytes, 0u);
  // The video budget: at most the highest target (1200 kbit/s) over the flood and a second.
  EXPECT_LE(flood.resentVideoBytes, (flood.seconds + 1) * 1200000 / 8);
}

}  // namespace
}  // namespace groupcall
}  // namespace rora
