// A meeting of two meeting processes whose sound goes through real sound servers: each on its own
// private PulseAudio server, its microphone a tone source and its speakers null sinks whose
// monitors the test records. The microphone menu of the window lists the server's devices, a
// speaker chosen there takes the partner's sound, and devices that go away mid-meeting leave the
// sound on the ones left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/call_pair/meeting_processes.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/pulse/pulse_server.h"

namespace testing_support {
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The last "audioMenu" line participant i wrote, without its prefix.
std::string lastMenu(const MeetingProcesses& m, int i) {
  const std::string text = readAll(m.side(i).stderrPath());
  const std::string key = "KestroMeet test: audioMenu ";
  const size_t at = text.rfind(key);
  if (at == std::string::npos) return "";
  const size_t end = text.find('\n', at);
  return text.substr(at + key.size(), end - at - key.size());
}

// `partnerHz`: the tone that should be heard; `ownHz`: one that should not.
struct Heard {
  double partnerDbfs = -200, ownDbfs = -200;
};

Heard analyse(const std::string& wav, double partnerHz, double ownHz) {
  std::vector<int16_t> samples;
  int rate = 0;
  Heard h;
  if (!media_tools::readWav(wav, samples, rate) || rate <= 0) return h;
  h.partnerDbfs = media_tools::toneDbfs(samples, rate, partnerHz);
  h.ownDbfs = media_tools::toneDbfs(samples, rate, ownHz);
  return h;
}

// The name of the sink each playback stream of the server plays on.
std::vector<std::string> playbackSinks(PulseServer& s) {
  std::vector<std::string> out;
  const auto inputs = s.pactl({"list", "short", "sink-inputs"});
  const auto sinks = s.pactl({"list", "short", "sinks"});
  if (!inputs || !sinks) return out;
  std::istringstream lines(*inputs);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string index, sink;
    f >> index >> sink;
    std::istringstream all(*sinks);
    std::string row;
    while (std::getline(all, row)) {
      std::istringstream g(row);
      std::string i, name;
      g >> i >> name;
      if (i == sink) out.push_back(name);
    }
  }
  return out;
}

class MeetingPulseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start(TEST_RELAY_PROGRAM, 0, 0, "", true)) << server_.error();
    ASSERT_TRUE(host_.start({{{"spk_host", "Host speakers"}, {"spk_host_head", "Host headphones"}},
                             {{"mic_host", "Host microphone", 440}, {"mic_host_usb", "Host USB microphone", 550}},
                             "",
                             ""}))
        << host_.error();
    ASSERT_TRUE(guest_.start({{{"spk_guest", "Guest speakers"}}, {{"mic_guest", "Guest microphone", 660}}, "", ""}))
        << guest_.error();
  }
  MeetingProcesses::Options options() {
    MeetingProcesses::Options o;
    o.program = RECORDING_KESTRO_MEET_PATH;
    o.serverJson = server_.serverJson();
    o.outDir = dir_.path();
    o.participants = 2;
    return o;
  }
  // No sound files: each process takes its own server.
  void useServers(MeetingProcesses& m) {
    PulseServer* servers[2] = {&host_, &guest_};
    for (int i = 0; i < 2; ++i) {
      for (const auto& [k, v] : servers[i]->clientEnv()) m.side(i).env[k] = v;
      m.side(i).env["ORLIX_AUDIO_INPUT_WAV"] = "";
      m.side(i).env["ORLIX_AUDIO_OUTPUT_WAV"] = "";
    }
  }
  // Both participants on their servers, in the meeting for a few seconds.
  void startOnServers(MeetingProcesses& m) {
    useServers(m);
    ASSERT_TRUE(m.start()) << m.describe();
    ASSERT_TRUE(m.joinAll()) << m.describe();
    ASSERT_TRUE(m.run(3000)) << m.describe();
  }
  // Opens the host's menu and waits for its rows.
  std::string openMenu(MeetingProcesses& m) {
    const std::string before = lastMenu(m, 0);
    if (!m.act(0, "audioMenu")) return "";
    for (int tries = 0; tries < 100; ++tries) {
      m.run(50);
      const std::string now = lastMenu(m, 0);
      if (!now.empty() && (now != before || tries > 20)) return now;
    }
    return "";
  }
  bool recordHostSpeaker(MeetingProcesses& m, const std::string& sink, const std::string& tag, int ms) {
    auto r = host_.record(sink + ".monitor", dir_.file(tag + ".wav"));
    if (!r) return false;
    const bool ran = m.run(ms);
    return r->stop() && ran;
  }
  TempDir dir_;
  RelayProcess server_;
  PulseServer host_, guest_;
};

TEST_F(MeetingPulseTest, TheMicrophoneMenuListsTheServersDevicesAndAChosenSpeakerTakesTheSound) {
  MeetingProcesses meeting(options());
  ASSERT_NO_FATAL_FAILURE(startOnServers(meeting));

  // The rows are the server's sources and sinks by description and name, in the server's order;
  // the automatic choice is checked.
  const std::string menu = openMenu(meeting);
  // The chat client gave no device setting: no automatic choice, the first device of each kind.
  EXPECT_EQ(menu,
            "mic Host microphone=mic_host*|Host USB microphone=mic_host_usb|default "
            "speaker Host speakers=spk_host*|Host headphones=spk_host_head|default")
      << meeting.describe();
  // The partner plays on the server's default sink.
  EXPECT_EQ(playbackSinks(host_), std::vector<std::string>{"spk_host"});
  ASSERT_TRUE(recordHostSpeaker(meeting, "spk_host", "before", 4000)) << meeting.describe();
  const Heard before = analyse(dir_.file("before.wav"), 660, 440);
  EXPECT_GT(before.partnerDbfs, -45);
  EXPECT_GT(before.partnerDbfs, before.ownDbfs + 20);

  // The headphones chosen in the menu: the partner is heard there, the speakers go quiet.
  ASSERT_TRUE(meeting.act(0, "chooseSpeaker spk_host_head")) << meeting.describe();
  for (int i = 0; i < 100 && playbackSinks(host_) != std::vector<std::string>{"spk_host_head"}; ++i)
    meeting.run(100);
  EXPECT_EQ(playbackSinks(host_), std::vector<std::string>{"spk_host_head"}) << meeting.describe();
  auto onSpeakers = host_.record("spk_host.monitor", dir_.file("speakers_after.wav"));
  ASSERT_TRUE(onSpeakers);
  ASSERT_TRUE(recordHostSpeaker(meeting, "spk_host_head", "headphones", 4000)) << meeting.describe();
  ASSERT_TRUE(onSpeakers->stop());
  EXPECT_GE(onSpeakers->recordedMs(), 2000) << "the speakers' recording covers the time on the headphones";
  const Heard head = analyse(dir_.file("headphones.wav"), 660, 440);
  EXPECT_GT(head.partnerDbfs, -45);
  EXPECT_GT(head.partnerDbfs, head.ownDbfs + 20);
  EXPECT_LT(analyse(dir_.file("speakers_after.wav"), 660, 440).partnerDbfs, -60);

  // The menu shows the choice.
  EXPECT_EQ(openMenu(meeting),
            "mic Host microphone=mic_host*|Host USB microphone=mic_host_usb|default "
            "speaker Host speakers=spk_host|Host headphones=spk_host_head*|default")
      << meeting.describe();

  // A microphone chosen there is what the partner hears.
  ASSERT_TRUE(meeting.act(0, "audioMenu")) << meeting.describe();
  ASSERT_TRUE(meeting.act(0, "chooseMic mic_host_usb")) << meeting.describe();
  // The chat client is told the new setting.
  ASSERT_TRUE(meeting.runUntil(
      0,
      [](const CallMessage& m) {
        return m.type == "localRequest" && m.command == "-201997" &&
               m.data["defaultAudInputDevice"]["guid"].asString() == "mic_host_usb" &&
               m.data["defaultAudOutputDevice"]["guid"].asString() == "spk_host_head";
      },
      10000))
      << meeting.describe();
  // The new microphone's sound reaches the guest at the engine's pace (the first one's may still
  // be on its way): recordings of 2 s until one holds the new one alone, or 20 s have passed.
  Heard atGuestNow;
  for (int i = 0; i < 10; ++i) {
    auto atGuest = guest_.record("spk_guest.monitor", dir_.file("guest.wav"));
    ASSERT_TRUE(atGuest);
    ASSERT_TRUE(meeting.run(2000)) << meeting.describe();
    ASSERT_TRUE(atGuest->stop());
    atGuestNow = analyse(dir_.file("guest.wav"), 550, 440);
    if (atGuestNow.partnerDbfs > -45 && atGuestNow.partnerDbfs > atGuestNow.ownDbfs + 20) break;
  }
  EXPECT_GT(atGuestNow.partnerDbfs, -45);
  EXPECT_GT(atGuestNow.partnerDbfs, atGuestNow.ownDbfs + 20) << "the first microphone is still heard";

  ASSERT_TRUE(meeting.leave(1)) << meeting.describe();
  ASSERT_TRUE(meeting.leave(0)) << meeting.describe();
  ASSERT_TRUE(meeting.closeLinks(20000)) << meeting.describe();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(meeting.side(i).exitCode, 0) << meeting.side(i).name;
}

// The "deviceList" notices participant i wrote after `from` (a length of its standard error).
std::vector<int> deviceNotices(const MeetingProcesses& m, int i, size_t from) {
  const std::string text = readAll(m.side(i).stderrPath());
  const std::string key = "KestroMeet test: deviceList ";
  std::vector<int> out;
  for (size_t at = text.find(key, from); at != std::string::npos; at = text.find(key, at + 1))
    out.push_back(std::atoi(text.c_str() + at + key.size()));
  return out;
}

std::vector<std::string> deviceNames(const Json::Value& list) {
  std::vector<std::string> out;
  for (const Json::Value& d : list) out.push_back(d["name"].asString() + "=" + d["guid"].asString());
  return out;
}

// The host's speaker and then its microphone go away mid-meeting: the meeting manager's notices
// (the current device gone, then the list changed), the engine's fallback to the other device
// of the kind, the chat client told the new speaker, and the sound on the devices left.
TEST_F(MeetingPulseTest, DevicesUnpluggedMidMeetingFallBackToTheOthersAndTheChatClientIsTold) {
  MeetingProcesses meeting(options());
  ASSERT_NO_FATAL_FAILURE(startOnServers(meeting));
  ASSERT_EQ(playbackSinks(host_), std::vector<std::string>{"spk_host"});

  size_t mark = readAll(meeting.side(0).stderrPath()).size();
  ASSERT_TRUE(host_.unloadModule(host_.ownerModule("sinks", "spk_host")));
  auto told = meeting.runUntil(
      0,
      [](const CallMessage& m) {
        return m.type == "localRequest" && m.command == "-201997" &&
               m.data["defaultAudOutputDevice"]["guid"].asString() == "spk_host_head";
      },
      15000);
  ASSERT_TRUE(told) << meeting.describe();
  EXPECT_EQ(deviceNames(told->data["otherAudOutputDevice"]), std::vector<std::string>{"Host headphones=spk_host_head"})
      << told->text;
  EXPECT_EQ(told->data["defaultAudInputDevice"]["guid"].asString(), "mic_host") << told->text;
  for (int i = 0; i < 50 && deviceNotices(meeting, 0, mark).size() < 2; ++i) meeting.run(100);
  EXPECT_EQ(deviceNotices(meeting, 0, mark), (std::vector<int>{6, 8})) << "the current speaker went";
  EXPECT_EQ(playbackSinks(host_), std::vector<std::string>{"spk_host_head"});
  ASSERT_TRUE(recordHostSpeaker(meeting, "spk_host_head", "fallback", 4000)) << meeting.describe();
  const Heard head = analyse(dir_.file("fallback.wav"), 660, 440);
  EXPECT_GT(head.partnerDbfs, -45);
  EXPECT_GT(head.partnerDbfs, head.ownDbfs + 20);

  // The microphone in use goes: the partner hears the one left.
  mark = readAll(meeting.side(0).stderrPath()).size();
  ASSERT_TRUE(host_.unloadModule(host_.ownerModule("sources", "mic_host")));
  for (int i = 0; i < 100 && deviceNotices(meeting, 0, mark).size() < 2; ++i) meeting.run(100);
  EXPECT_EQ(deviceNotices(meeting, 0, mark), (std::vector<int>{2, 4})) << "the current microphone went";
  ASSERT_TRUE(meeting.run(2000)) << meeting.describe();
  auto atGuest = guest_.record("spk_guest.monitor", dir_.file("guest_fallback.wav"));
  ASSERT_TRUE(atGuest);
  ASSERT_TRUE(meeting.run(4000)) << meeting.describe();
  ASSERT_TRUE(atGuest->stop());
  const Heard usb = analyse(dir_.file("guest_fallback.wav"), 550, 440);
  EXPECT_GT(usb.partnerDbfs, -45) << "the other microphone";

  // The speakers plugged back in: a new-device notice; the sound stays on the device the engine
  // chose, also when the server makes the speakers its default again.
  mark = readAll(meeting.side(0).stderrPath()).size();
  ASSERT_GE(host_.loadSink({"spk_host", "Host speakers"}), 0);
  for (int i = 0; i < 100 && deviceNotices(meeting, 0, mark).empty(); ++i) meeting.run(100);
  EXPECT_EQ(deviceNotices(meeting, 0, mark), std::vector<int>{7});
  // The server's default sink is the speakers again; the engine's choice holds.
  ASSERT_TRUE(meeting.run(1000)) << meeting.describe();
  EXPECT_EQ(playbackSinks(host_), std::vector<std::string>{"spk_host_head"})
      << host_.pactl({"list", "sink-inputs"}).value_or("");

  ASSERT_TRUE(meeting.leave(1)) << meeting.describe();
  ASSERT_TRUE(meeting.leave(0)) << meeting.describe();
  ASSERT_TRUE(meeting.closeLinks(20000)) << meeting.describe();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(meeting.side(i).exitCode, 0) << meeting.side(i).name;
}

}  // namespace
}  // namespace testing_support
