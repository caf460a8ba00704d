// The audio device on a real sound server (a private PulseAudio the test starts): its device
// lists are the server's sinks and sources, and what the server does mid-call (a device loaded
// or unloaded, the server gone) reaches the peer as the device notices of the refreshes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <mutex>
#include <sstream>
#include <functional>
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "platform/voice/audio_device_module.h"
#include "rora/audio_engine/audio_device.h"
#include "tests/support/pulse/pulse_server.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

using testing_support::PulseServer;

// The peer's side of the device notices.
class NoticeRecorder : public AudioDevice::AudioDeviceCallback {
 public:
  void onEncodedAudio(webrtc::FrameType, uint8_t, uint32_t, const uint8_t*, size_t,
                      const webrtc::RTPFragmentationHeader*) override {}
  void onRecordedAudio(const void*, size_t, size_t, size_t, uint32_t, uint32_t, int32_t, uint32_t, bool) override {}
  int getNackRoundTripMs() override { return 30; }
  void sendNackForPeer(int, const std::vector<uint16_t>&) override {}
  void onPlayoutAudio(const int16_t*, size_t, size_t, int) override { ++playoutBlocks; }
  void onRecordDeviceAdded(rtc::scoped_refptr<GenericAudioDevice> d) override { add("rec+ " + d->id); }
  void onRecordDeviceRemoved(rtc::scoped_refptr<GenericAudioDevice> d) override { add("rec- " + d->id); }
  void onPlayoutDeviceAdded(rtc::scoped_refptr<GenericAudioDevice> d) override { add("play+ " + d->id); }
  void onPlayoutDeviceRemoved(rtc::scoped_refptr<GenericAudioDevice> d) override { add("play- " + d->id); }
  void onRecordDeviceChanged(rtc::scoped_refptr<GenericAudioDevice> d, bool a) override {
    add("rec= " + d->id + (a ? " auto" : ""));
  }
  void onPlayoutDeviceChanged(rtc::scoped_refptr<GenericAudioDevice> d, bool a) override {
    add("play= " + d->id + (a ? " auto" : ""));
  }
  void onRecordLevel(int) override {}
  void onSpeakerVolume(int) override {}
  void onSpeechWhileMuted() override {}

  void add(const std::string& e) {
    std::lock_guard<std::mutex> l(lock);
    events.push_back(e);
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> l(lock);
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }
  std::mutex lock;
  std::vector<std::string> events;
  std::atomic<int> playoutBlocks{0};
};

const PulseServer::Options kDesk = {
    {{"spk_desk", "Desk speakers"}, {"spk_head", "Headphones"}},
    {{"mic_desk", "Desk microphone", 440}, {"mic_head", "Headset microphone", 660}},
    "spk_head",
    "mic_desk"};

bool streamOnDevice(PulseServer& s, const std::string& kind, const std::string& device);

class PulseAudioDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start(kDesk)) << server_.error();
    for (const auto& [k, v] : server_.clientEnv()) setenv(k.c_str(), v.c_str(), 1);
    settings_.deviceLayer = webrtc::AudioDeviceModule::kPulse;
    settings_.audioEngine = false;
    settings_.sampleRate = 16000;
    settings_.channels = 1;
    settings_.bitrate = 32;
  }
  void TearDown() override {
    if (device_) {
      device_->registerCallback(nullptr);
      device_->stopDevice();
      device_->removeAllPartnerChannels();
    }
    device_.reset();
    AudioDevice::releaseInstance();
    for (const auto& [k, v] : server_.clientEnv()) unsetenv(k.c_str());
  }
  void start(bool followDefault) {
    device_ = AudioDevice::instance();
    device_->setFollowDefaultDevices(followDefault, followDefault);
    ASSERT_TRUE(device_->initialize(settings_));
    device_->registerCallback(&peer_);
    ASSERT_TRUE(device_->startPlayout());
    ASSERT_TRUE(device_->startRecording());
    // The first monitor pass takes the server's defaults when following them (the device opens
    // on the first of each list until then).
    settled_ = monitor(2, 1);
  }
  // The device monitor's pass, once a second as the peers run it, until `want` notices came;
  // the notices of at most `passes` passes.
  std::vector<std::string> monitor(size_t want, int passes) {
    std::vector<std::string> seen;
    for (int i = 0; i < passes && seen.size() < want; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      device_->refreshRecordDevices();
      device_->refreshPlayoutDevices();
      for (auto& e : peer_.take()) seen.push_back(e);
    }
    return seen;
  }
  bool streamOn(const std::string& kind, const std::string& device) { return streamOnDevice(server_, kind, device); }
  PulseServer server_;
  AudioDeviceSettings settings_;
  std::shared_ptr<AudioDevice> device_;
  NoticeRecorder peer_;
  std::vector<std::string> settled_;
};

// Whether a stream of this process is on that sink or source ("Sink: N" / "Source: N" of the
// long listing against the device's index).
bool streamOnDevice(PulseServer& s, const std::string& kind, const std::string& device) {
  const bool sink = kind == "sink-inputs";
  const auto devices = s.pactl({"list", "short", sink ? "sinks" : "sources"});
  const auto streams = s.pactl({"list", kind});
  if (!devices || !streams) return false;
  std::istringstream in(*devices);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string index, name;
    w >> index >> name;
    if (name == device) return streams->find(std::string(sink ? "Sink: " : "Source: ") + index + "\n") != std::string::npos;
  }
  return false;
}

std::string describe(const std::vector<rtc::scoped_refptr<GenericAudioDevice>>& list) {
  std::string out;
  for (const auto& d : list) out += std::to_string(d->index) + ":" + d->name + ":" + d->id + " ";
  return out;
}

TEST_F(PulseAudioDeviceTest, TheListsAreTheServersSinksAndSourcesWithItsDefaults) {
  start(true);
  std::vector<rtc::scoped_refptr<GenericAudioDevice>> record, playout;
  rtc::scoped_refptr<GenericAudioDevice> mic, speaker;
  device_->listDevices(record, playout, mic, speaker);
  // Descriptions are the names, server names the ids; monitors of the sinks are no microphones.
  EXPECT_EQ(describe(playout), "0:Desk speakers:spk_desk 1:Headphones:spk_head ");
  EXPECT_EQ(describe(record), "0:Desk microphone:mic_desk 1:Headset microphone:mic_head ");
  ASSERT_TRUE(mic && speaker);
  EXPECT_EQ(speaker->id, "spk_head");
  EXPECT_EQ(mic->id, "mic_desk");
  EXPECT_EQ(settled_, (std::vector<std::string>{"rec= mic_desk", "play= spk_head"}));
  // The streams are on those devices of the server.
  EXPECT_TRUE(testing_support::waitUntil([&] { return streamOn("sink-inputs", "spk_head"); }, 5000));
  EXPECT_TRUE(testing_support::waitUntil([&] { return streamOn("source-outputs", "mic_desk"); }, 5000));
  EXPECT_TRUE(testing_support::waitUntil([&] { return peer_.playoutBlocks > 50; }, 10000))
      << "the server takes the playout";
}

struct PlugCase {
  const char* name;
  bool followDefault;
  // What the server does: load a sink / source, unload one of the fixture's, change the default.
  std::function<bool(PulseServer&)> act;
  std::vector<std::string> notices;
};

class PulsePlugTest : public PulseAudioDeviceTest, public ::testing::WithParamInterface<int> {};

int moduleOf(PulseServer& s, const std::string& kind, const std::string& name) {
  const auto text = s.pactl({"list", "short", kind});
  if (!text) return -1;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream w(line);
    std::string index, n, driver;
    w >> index >> n;
    if (n == name) {
      // The module is the owner of the sink or source: ask the long listing.
      const auto full = s.pactl({"list", kind});
      if (!full) return -1;
      const size_t at = full->find("Name: " + name + "\n");
      const size_t owner = full->find("Owner Module: ", at);
      if (at == std::string::npos || owner == std::string::npos) return -1;
      return std::atoi(full->c_str() + owner + 14);
    }
  }
  return -1;
}

const std::vector<PlugCase>& plugCases() {
  static const std::vector<PlugCase> cases = {
      {"SpeakerPlugged", true, [](PulseServer& s) { return s.loadSink({"spk_usb", "USB speaker"}) >= 0; },
       {"play+ spk_usb"}},
      {"MicrophonePlugged", true,
       [](PulseServer& s) { return s.loadToneSource({"mic_usb", "USB microphone", 880}) >= 0; }, {"rec+ mic_usb"}},
      // The current speaker goes: the removed notice, then the change to the server's new default.
      {"CurrentSpeakerUnplugged", true,
       [](PulseServer& s) { return s.unloadModule(moduleOf(s, "sinks", "spk_head")); },
       {"play- spk_head", "play= spk_desk"}},
      {"CurrentMicrophoneUnplugged", true,
       [](PulseServer& s) { return s.unloadModule(moduleOf(s, "sources", "mic_desk")); },
       {"rec- mic_desk", "rec= mic_head"}},
      // Without following the default, the first device takes over.
      {"CurrentSpeakerUnpluggedNotFollowing", false,
       [](PulseServer& s) { return s.unloadModule(moduleOf(s, "sinks", "spk_head")); },
       {"play- spk_head", "play= spk_desk"}},
      {"OtherSpeakerUnplugged", true,
       [](PulseServer& s) { return s.unloadModule(moduleOf(s, "sinks", "spk_desk")); }, {"play- spk_desk"}},
      // The user picks another default in the desktop's sound settings: the call follows it.
      {"DefaultSpeakerChanged", true, [](PulseServer& s) { return s.setDefaultSink("spk_desk"); },
       {"play= spk_desk"}},
      {"DefaultMicrophoneChanged", true, [](PulseServer& s) { return s.setDefaultSource("mic_head"); },
       {"rec= mic_head"}},
  };
  return cases;
}

TEST_P(PulsePlugTest, TheServersChangeReachesThePeerAtTheNextMonitorPass) {
  const PlugCase& c = plugCases()[static_cast<size_t>(GetParam())];
  start(c.followDefault);
  if (!c.followDefault) {
    // The user's choice, as the peer passes it.
    ASSERT_TRUE(device_->selectPlayoutDevice("Headphones", 1, "spk_head"));
    ASSERT_TRUE(device_->selectRecordDevice("Desk microphone", 0, "mic_desk"));
  }
  EXPECT_TRUE(monitor(1, 1).empty()) << "no notice before the change";
  ASSERT_TRUE(c.act(server_));
  // The first pass may run before the server's event has arrived; the next one has it.
  const auto seen = monitor(c.notices.size(), 3);
  EXPECT_EQ(seen, c.notices) << "settled with " << ::testing::PrintToString(settled_);
  const auto current = device_->currentPlayoutDevice().id;
  const auto currentMic = device_->currentRecordDevice().id;
  EXPECT_TRUE(testing_support::waitUntil([&] { return streamOn("sink-inputs", current); }, 5000)) << current;
  EXPECT_TRUE(testing_support::waitUntil([&] { return streamOn("source-outputs", currentMic); }, 5000)) << currentMic;
  // The audio goes on on the device now current.
  const int before = peer_.playoutBlocks;
  EXPECT_TRUE(testing_support::waitUntil([&] { return peer_.playoutBlocks > before + 50; }, 10000));
}

INSTANTIATE_TEST_SUITE_P(Server, PulsePlugTest, ::testing::Range(0, int(plugCases().size())),
                         [](const ::testing::TestParamInfo<int>& p) { return plugCases()[size_t(p.param)].name; });

// A device listed before the chosen ones is unplugged: the next restart (the peer's
// reinitialize) opens the chosen speaker and microphone again, not the ones now at their places.
TEST_F(PulseAudioDeviceTest, ARestartAfterAnEarlierDeviceWentKeepsTheChosenDevices) {
  start(false);
  ASSERT_GE(server_.loadSink({"spk_usb", "USB speaker"}), 0);
  ASSERT_GE(server_.loadToneSource({"mic_usb", "USB microphone", 880}), 0);
  monitor(2, 3);
  // Where a device is in the device's lists now, -1 when absent.
  auto place = [&](bool playout, const std::string& id) {
    std::vector<rtc::scoped_refptr<GenericAudioDevice>> record, playoutList;
    rtc::scoped_refptr<GenericAudioDevice> mic, speaker;
    device_->listDevices(record, playoutList, mic, speaker);
    for (const auto& d : playout ? playoutList : record)
      if (d->id == id) return d->index;
    return -1;
  };
  ASSERT_EQ(place(true, "spk_head"), 1) << "after spk_desk, before spk_usb";
  ASSERT_EQ(place(false, "mic_head"), 1);
  // The user's choice, as the peer passes it.
  ASSERT_TRUE(device_->selectPlayoutDevice("Headphones", 1, "spk_head"));
  ASSERT_TRUE(device_->selectRecordDevice("Headset microphone", 1, "mic_head"));
  ASSERT_TRUE(server_.unloadModule(moduleOf(server_, "sinks", "spk_desk")));
  ASSERT_TRUE(server_.unloadModule(moduleOf(server_, "sources", "mic_desk")));
  auto seen = monitor(2, 3);
  std::sort(seen.begin(), seen.end());  // a pass may see one removal before the other
  EXPECT_EQ(seen, (std::vector<std::string>{"play- spk_desk", "rec- mic_desk"}));
  EXPECT_EQ(device_->currentPlayoutDevice().id, "spk_head");
  EXPECT_EQ(device_->currentPlayoutDevice().index, place(true, "spk_head")) << "its place in the list now";
  EXPECT_EQ(device_->currentRecordDevice().id, "mic_head");
  EXPECT_EQ(device_->currentRecordDevice().index, place(false, "mic_head"));
  ASSERT_TRUE(device_->reinitialize(nullptr));
  EXPECT_TRUE(testing_support::waitUntil([&] { return streamOn("sink-inputs", "spk_head"); }, 5000));
  EXPECT_TRUE(testing_support::waitUntil([&] { return streamOn("source-outputs", "mic_head"); }, 5000));
  EXPECT_FALSE(streamOn("sink-inputs", "spk_usb"));
  EXPECT_FALSE(streamOn("source-outputs", "mic_usb"));
  const int before = peer_.playoutBlocks;
  EXPECT_TRUE(testing_support::waitUntil([&] { return peer_.playoutBlocks > before + 50; }, 10000));
}

TEST_F(PulseAudioDeviceTest, TheServerGoneRemovesEveryDeviceAndStopsCleanly) {
  start(true);
  EXPECT_TRUE(testing_support::waitUntil([&] { return peer_.playoutBlocks > 20; }, 10000));
  ASSERT_TRUE(server_.stop());
  // One removed notice per direction (a refresh reports one of the devices it lost).
  const auto seen = monitor(2, 3);
  auto count = [&](const std::string& prefix) {
    return std::count_if(seen.begin(), seen.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(count("play- spk_"), 1) << ::testing::PrintToString(seen);
  EXPECT_EQ(count("rec- mic_"), 1) << ::testing::PrintToString(seen);
  EXPECT_EQ(count("play= ") + count("rec= "), 0) << "nothing to change to";
  std::vector<rtc::scoped_refptr<GenericAudioDevice>> record, playout;
  rtc::scoped_refptr<GenericAudioDevice> mic, speaker;
  device_->listDevices(record, playout, mic, speaker);
  EXPECT_TRUE(record.empty() && playout.empty()) << describe(record) << describe(playout);
  EXPECT_EQ(device_->currentPlayoutDevice().id, "");
  // The device threads do not hang on the dead streams.
  const auto begin = std::chrono::steady_clock::now();
  device_->stopDevice();
  EXPECT_LT(testing_support::msSince(begin), 5000);
}

TEST_F(PulseAudioDeviceTest, ANewServerBringsTheDevicesBack) {
  start(true);
  ASSERT_TRUE(server_.stop());
  monitor(2, 3);
  ASSERT_TRUE(server_.start(kDesk)) << server_.error();
  // The lists come back within the reconnection's second; the speaker follows the default again.
  std::vector<std::string> seen;
  for (int pass = 0; pass < 5 && std::find(seen.begin(), seen.end(), "play= spk_head") == seen.end(); ++pass) {
    if (pass > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the monitor's period
    for (auto& e : monitor(1, 1)) seen.push_back(e);
  }
  EXPECT_NE(std::find(seen.begin(), seen.end(), "play= spk_head"), seen.end()) << ::testing::PrintToString(seen);
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& e) { return e.rfind("play+ ", 0) == 0; }),
            1)
      << ::testing::PrintToString(seen);
  EXPECT_TRUE(testing_support::waitUntil([&] { return streamOn("sink-inputs", "spk_head"); }, 5000));
}

}  // namespace
}  // namespace rora
