// What a group call peer takes from its set-up and keeps between meetings, against the scripted
// group server on loopback with file devices: the key-frame interval, the meeting's decode
// threads, the configuration a second join reads over the first, the device monitor and the
// device choices, and the camera's frame-type recovery around the peer's stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/voice/audio_device_module.h"
#include "rora/conference/groupcall/group_call_peer.h"
#include "rora/conference/kestro/kestro_call_peer.h"
#include "rora/device/device_scanner.h"
#include "tests/rora/conference/peer/peer_call_test.h"
#include "tests/support/fake_peer/fake_group_peer.h"
#include "tests/support/fake_peer/recording_kestro_app.h"
#include "tests/support/log_capture.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/relay/group_server.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace groupcall {
namespace setup_test {

using testing_support::RecordingGroupApp;
using testing_support::TestGroupServer;
using testing_support::waitUntil;

// The application events of the device monitor, counted.
class HealthApp : public RecordingGroupApp {
 public:
  void onVideoCaptureStalled(int) override { ++reports; }
  void onRecordStalled(int) override { ++reports; }
  void onPlayoutStalled(int) override { ++reports; }
  void onMicrophoneSilent(int) override { ++reports; }
  std::atomic<int> reports{0};
};

struct Member {
  explicit Member(const std::string& y4m)
      : audio(AudioDevice::createSeparate()),
        camera(std::make_shared<VideoCapturer>()),
        peer(PeerDevices{[this] { return audio; }, [this] { return camera; }, {}}) {
    peer.changeVideoDevice(makeVideoDevice("video-file_test", y4m));
  }
  std::shared_ptr<AudioDevice> audio;
  std::shared_ptr<VideoCapturer> camera;
  HealthApp app;
  GroupCallPeer peer;
};

// A microphone and a speaker the scanner lists, by the audio module factory it is given.
class ListedDevices : public DeviceScanner::AudioDeviceLister {
 public:
  int32_t Init() override { return 0; }
  int16_t PlayoutDevices() override { return 2; }
  int16_t RecordingDevices() override { return 2; }
  int32_t PlayoutDeviceName(uint16_t index, char name[kNameSize], char guid[kNameSize]) override {
    return fill(index == 0 ? "spk-a" : "spk-b", name, guid);
  }
  int32_t RecordingDeviceName(uint16_t index, char name[kNameSize], char guid[kNameSize]) override {
    return fill(index == 0 ? "mic-a" : "mic-b", name, guid);
  }

 private:
  static int32_t fill(const char* text, char name[kNameSize], char guid[kNameSize]) {
    std::strncpy(name, text, kNameSize - 1);
    std::strncpy(guid, text, kNameSize - 1);
    return 0;
  }
};

class GroupCallPeerSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    y4m_ = dir_ + "/setup_pattern.y4m";
    peer_test::writeY4m(y4m_);
    webrtc::FileAudioEnvironment::instance().reset();
    ASSERT_TRUE(server_.ok());
  }
  void TearDown() override {
    for (auto& m : members_) m->peer.leaveMeeting(false);
    members_.clear();
    webrtc::FileAudioEnvironment::instance().reset();
  }

  std::string callConfig(const std::string& extra = "") const {
    return "{\"roraConfig\":{" + extra +
           "\"audioDeviceLayer\":9,\"maxWidth\":320,\"maxHeight\":240,\"x264Preset\":\"veryfast\","
           "\"x264Tune\":\"zerolatency\"},\"session\":\"room-p\",\"servers\":[" +
           server_.serverJson() + "]}";
  }
  Member& add() {
    members_.push_back(std::make_unique<Member>(y4m_));
    return *members_.back();
  }
  // initMeeting and makeMeeting; the server's answer is waited for.
  bool make(Member& m, int userId, const std::string& extra = "") {
    const int answers = m.app.count("onInitYrtpWithServer");
    if (m.peer.initMeeting(&m.app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1,\"startCamera\":1}") != 0)
      return false;
    if (m.peer.makeMeeting(userId, "{\"callId\":5,\"startAudio\":1,\"startCamera\":1}", callConfig(extra)) != 0)
      return false;
    return m.app.waitFor("onInitYrtpWithServer", answers + 1, 20000);
  }
  bool host(Member& m, int userId, const std::string& extra = "") {
    return make(m, userId, extra) && m.peer.changeToConfirmedMeeting();
  }

  TestGroupServer server_;
  testing_support::TempDir tmp_;
  std::string dir_, y4m_;
  std::vector<std::unique_ptr<Member>> members_;
};

// Bursts of encoded key frames (a key frame's layers arrive within a few ms) over `ms`.
int keyFrameBursts(GroupCallPeer& peer, int ms) {
  using Clock = std::chrono::steady_clock;
  auto s = peer.stats();
  int64_t seen = s->videoEncodedKeyFrames.get();
  int bursts = 0;
  Clock::time_point lastBurst = Clock::now() - std::chrono::seconds(10);
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int64_t now = s->videoEncodedKeyFrames.get();
    if (now == seen) continue;
    seen = now;
    if (Clock::now() - lastBurst > std::chrono::milliseconds(400)) ++bursts;
    lastBurst = Clock::now();
  }
  return bursts;
}

// The configured interval paces the key frames the controller asks for: a member alone in the
// room, with one layer (no change of the sent layers makes key frames), encodes a key frame every
// interval.
TEST_F(GroupCallPeerSetupTest, TheConfiguredKeyFrameIntervalPacesTheKeyFrames) {
  struct Case {
    int intervalMs;
    int fewest, most;  // bursts in 7.5 s
  };
  const Case cases[] = {{2500, 2, 4}, {1000, 5, 9}};
  int user = 301;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.intervalMs);
    testing_support::LogCapture log(rtc::LS_INFO, 1);
    Member& m = add();
    ASSERT_TRUE(host(m, user++,
                     "\"keyFrameIntervalMs\":" + std::to_string(c.intervalMs) +
                         ",\"groupcall\":{\"temporalNum\":1,\"spatialLayers\":[{\"factorNum\":1,\"factorDen\":1,"
                         "\"minBitrateKbps\":30,\"bitrateKbps\":300,\"fps\":15,\"presetIdx\":1}]},"));
    EXPECT_TRUE(log.has("KeyFrameInterval = " + std::to_string(c.intervalMs))) << log.all();
    ASSERT_TRUE(waitUntil([&] { return m.peer.stats()->videoEncodedPackets.get() > 10; }, 20000));
    const int bursts = keyFrameBursts(m.peer, 7500);
    EXPECT_GE(bursts, c.fewest);
    EXPECT_LE(bursts, c.most);
    m.peer.leaveMeeting(false);
  }
}

// The meeting peer builds the meeting's form of the decode threads (no wake event); the group
// call keeps the one that a stop wakes.
TEST_F(GroupCallPeerSetupTest, TheMeetingPeerBuildsDecodeThreadsWithoutAWakeEvent) {
  Member& group = add();
  ASSERT_TRUE(make(group, 311));
  EXPECT_TRUE(group.peer.decodeThreadsWakeOnStop());

  auto audio = AudioDevice::createSeparate();
  auto camera = std::make_shared<VideoCapturer>();
  testing_support::RecordingKestroApp app;
  kestro::KestroCallPeer meeting(PeerDevices{[&] { return audio; }, [&] { return camera; }, {}});
  meeting.changeVideoDevice(makeVideoDevice("video-file_test", y4m_));
  ASSERT_TRUE(meeting.initMeeting(&app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1,\"startCamera\":1}"));
  ASSERT_TRUE(meeting.joinMeeting(312, "{\"callId\":5,\"startAudio\":1,\"startCamera\":1}", callConfig()));
  EXPECT_FALSE(meeting.media().decodeThreadsWakeOnStop());
  ASSERT_TRUE(app.waitFor("onCallJoinMeetingSuccess", 1, 20000));
  meeting.joinMeetingSuccess();
  EXPECT_FALSE(meeting.media().decodeThreadsWakeOnStop());
  meeting.leaveMeeting(false);
}

// A second join reads its configuration over the record the first one filled: the keys it gives
// and those the defaults set start afresh, the members the defaults leave alone keep the first
// join's values.
TEST_F(GroupCallPeerSetupTest, ASecondJoinKeepsWhatTheDefaultsLeaveAlone) {
  Member& m = add();
  ASSERT_TRUE(host(m, 321,
                   "\"startMicLevel\":80,\"minShrScreenRes\":720,\"muteLimitVQ\":2,"
                   "\"groupcall\":{\"paddingRatio\":0.25,\"partnerTimeout\":9,\"maxEncodeAllowMs\":45,"
                   "\"maxDecodeAllowMs\":35},"));
  EXPECT_EQ(m.peer.config().startMicLevel, 80);
  EXPECT_EQ(m.peer.config().groupcall.maxEncodeAllowMs, 45);
  m.peer.leaveMeeting(false);

  ASSERT_TRUE(host(m, 321, "\"groupcall\":{\"codec\":61},"));
  const GroupRoraConfig& c = m.peer.config();
  EXPECT_EQ(c.startMicLevel, 80);
  EXPECT_EQ(c.minShrScreenRes, 720);
  EXPECT_EQ(c.groupcall.maxEncodeAllowMs, 45);
  EXPECT_EQ(c.groupcall.maxDecodeAllowMs, 35);
  EXPECT_EQ(c.groupcall.partnerTimeout, 25) << "a present camera object reads its own";
  EXPECT_FLOAT_EQ(c.groupcall.paddingRatio, 0.0f) << "a present camera object reads its own";
  EXPECT_EQ(c.muteLimitVQ, -1) << "a keyed value starts from its default";
  EXPECT_EQ(c.groupcall.layerCount, 3);
  m.peer.leaveMeeting(false);

  // Without a configuration object the record takes the defaults, again keeping those members.
  ASSERT_EQ(m.peer.initMeeting(&m.app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1}"), 0);
  ASSERT_EQ(m.peer.makeMeeting(321, "{\"callId\":5}",
                               "{\"session\":\"room-p\",\"servers\":[" + server_.serverJson() + "]}"),
            0);
  EXPECT_EQ(m.peer.config().startMicLevel, 80);
  EXPECT_EQ(m.peer.config().groupcall.maxEncodeAllowMs, 45);
  EXPECT_EQ(m.peer.config().maxWidth, 640);
}

// The device monitor raises the device health on every run, unless the audio runs from the file
// device's WAV files: then it does nothing.
TEST_F(GroupCallPeerSetupTest, TheDeviceMonitorDoesNothingWhileTheAudioRunsFromFiles) {
  const std::string in = dir_ + "/monitor_in.wav", out = dir_ + "/monitor_out.wav";
  media_tools::ToneParams tone;
  tone.rate = 48000;
  tone.seconds = 10.0;
  ASSERT_TRUE(media_tools::writeWav(in, media_tools::makeTone(tone), 48000));
  for (bool files : {false, true}) {
    SCOPED_TRACE(files ? "WAV files" : "no files");
    auto& env = webrtc::FileAudioEnvironment::instance();
    env.reset();
    if (files) {
      ASSERT_TRUE(env.setInputWav(in));
      ASSERT_TRUE(env.setOutputWav(out));
    }
    EXPECT_EQ(fileAudioDeviceActive(), files);
    Member& m = add();
    ASSERT_TRUE(host(m, files ? 332 : 331));
    if (files) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5000));
      EXPECT_EQ(m.app.reports.load(), 0);
    } else {
      EXPECT_TRUE(waitUntil([&] { return m.app.reports.load() >= 4; }, 10000)) << m.app.reports.load();
    }
    m.peer.leaveMeeting(false);
  }
}

// Before the meeting is confirmed the monitor stores the microphone's and the speaker's block
// rates in the statistics (the statistics tick does it from then on).
TEST_F(GroupCallPeerSetupTest, TheMonitorStoresTheBlockRatesBeforeTheConfirmation) {
  Member& m = add();
  ASSERT_TRUE(make(m, 341));
  auto s = m.peer.stats();
  EXPECT_TRUE(waitUntil([&] { return s->recordFps.load() > 50 && s->playoutFps.load() > 50; }, 10000))
      << s->recordFps.load() << "/" << s->playoutFps.load();
  EXPECT_FALSE(m.peer.controller().isConfirmed());
}

// A group call keeps a selected index for its camera choice only: the microphone and speaker
// choices leave theirs unset. The meeting keeps all three.
TEST_F(GroupCallPeerSetupTest, MicrophoneAndSpeakerChoicesMoveOnlyTheMeetingsSelectedIndexes) {
  DeviceScanner::setDefaultAudioModuleFactory(
      [](int32_t, int) -> std::unique_ptr<DeviceScanner::AudioDeviceLister> {
        return std::make_unique<ListedDevices>();
      });
  struct Restore {
    ~Restore() { DeviceScanner::setDefaultAudioModuleFactory(nullptr); }
  } restore;
  const auto microphone = rtc::make_ref_counted<GenericAudioDevice>(1, "mic-b", "mic-b");
  const auto speaker = rtc::make_ref_counted<GenericAudioDevice>(1, "spk-b", "spk-b");
  int recording = -2, playout = -2, video = -2;
  std::vector<AudioDevicePtr> microphones, speakers;
  AudioDevicePtr currentMicrophone, currentSpeaker;

  GroupCallPeer group;
  group.getDeviceList(microphones, currentMicrophone, speakers, currentSpeaker);
  ASSERT_EQ(microphones.size(), 2u);
  group.changeAudioInputDevice(microphone);
  group.changeAudioOutputDevice(speaker);
  group.getSelectedDevices(recording, playout, video);
  EXPECT_EQ(recording, -1);
  EXPECT_EQ(playout, -1);

  kestro::KestroCallPeer meeting;
  meeting.getDeviceList(microphones, currentMicrophone, speakers, currentSpeaker);
  meeting.changeAudioInputDevice(microphone);
  meeting.changeAudioOutputDevice(speaker);
  meeting.media().getSelectedDevices(recording, playout, video);
  EXPECT_EQ(recording, 1);
  EXPECT_EQ(playout, 1);
}

// A capture issue before any meeting (no device thread) leaves the recovery free: a later issue in
// a meeting restarts the camera with MJPG.
TEST_F(GroupCallPeerSetupTest, AnIssueBeforeTheMeetingDoesNotBlockALaterRecovery) {
  Member& m = add();
  m.peer.onCaptureIssue(10);
  EXPECT_FALSE(m.peer.captureRecoveryBlocked());
  ASSERT_TRUE(host(m, 351));
  testing_support::LogCapture log(rtc::LS_INFO, 1);
  m.peer.onCaptureIssue(10);
  EXPECT_TRUE(waitUntil([&] { return log.has("Video capturer start setting:320x240"); }, 5000)) << log.all();
  EXPECT_TRUE(waitUntil([&] { return !m.peer.captureRecoveryBlocked(); }, 5000));
}

// Capture issues reported while the peer stops: the recoveries they start end before the device
// thread goes, and none starts after it (the thread sanitizer checks the device thread's hand-over).
TEST_F(GroupCallPeerSetupTest, CaptureIssuesDuringTheStopEndWithIt) {
  Member& m = add();
  ASSERT_TRUE(host(m, 361));
  std::atomic<bool> done{false};
  std::thread capture([&] {
    while (!done.load()) {
      m.peer.onCaptureIssue(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(m.peer.leaveMeeting(false));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  done = true;
  capture.join();
  EXPECT_FALSE(m.peer.captureRecoveryBlocked()) << "no recovery started without a device thread";
}

}  // namespace setup_test
}  // namespace groupcall
}  // namespace rora
