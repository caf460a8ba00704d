// A one-to-one call between two call processes whose sound goes through real sound servers:
// each side on its own private PulseAudio server, its microphone a tone source of the server
// and its speaker a null sink whose monitor the test records. Each side lists the server's
// devices, hears the partner's tone on its speaker, follows its speaker going away mid-call and
// keeps the call when its server stops; the one-to-one and the group call window show the
// missing-device banner while the only microphone or speaker is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/call_pair/group_process_call.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/call_pair/two_process_call.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/pulse/pulse_server.h"
#include "tests/support/xvfb/xvfb_server.h"

namespace testing_support {
namespace {

// The call with the chat client's device-list request.
class PulseCall : public TwoProcessCall {
 public:
  using TwoProcessCall::TwoProcessCall;
  std::optional<CallMessage> listDevice(int i) {
    side(i).messages.clear();
    if (!send(side(i), std::string(R"({"type":"request","command":"listDevice"})"))) return std::nullopt;
    return runUntil(i, [](const CallMessage& m) { return m.type == "response" && m.command == "listDevice"; },
                    10000);
  }
};

struct Heard {
  double dominantHz = 0, partnerDbfs = -200, ownDbfs = -200;
};

Heard analyse(const std::string& wav, double partnerHz, double ownHz) {
  std::vector<int16_t> samples;
  int rate = 0;
  Heard h;
  if (!media_tools::readWav(wav, samples, rate) || rate <= 0) return h;
  h.dominantHz = media_tools::analyseAudio(samples, rate).dominantHz;
  h.partnerDbfs = media_tools::toneDbfs(samples, rate, partnerHz);
  h.ownDbfs = media_tools::toneDbfs(samples, rate, ownHz);
  return h;
}

std::vector<std::string> names(const Json::Value& list) {
  std::vector<std::string> out;
  for (const Json::Value& d : list) out.push_back(d["name"].asString() + "=" + d["guid"].asString());
  return out;
}

class PulseCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(relay_.start(TEST_RELAY_PROGRAM, 0, 0)) << relay_.error();
    ASSERT_TRUE(caller_.start({{{"spk_caller", "Caller speakers"}, {"spk_caller_head", "Caller headphones"}},
                               {{"mic_caller", "Caller microphone", 440}}, "", ""}))
        << caller_.error();
    ASSERT_TRUE(callee_.start({{{"spk_callee", "Callee speakers"}}, {{"mic_callee", "Callee microphone", 660}}, "", ""}))
        << callee_.error();
  }
  TwoProcessCall::Options options() {
    TwoProcessCall::Options o;
    o.program = ANSWERING_CALL_PROCESS_PATH;
    o.serverJson = relay_.serverJson();
    o.outDir = dir_.path();
    o.video = false;
    o.recordReceivedVideo = false;
    return o;
  }
  // No sound files: the processes take the sound server of their side.
  void useServers(CallProcesses& call) {
    PulseServer* servers[2] = {&caller_, &callee_};
    for (int i = 0; i < 2; ++i) {
      call.side(i).env = servers[i]->clientEnv();
      call.side(i).env["ORLIX_AUDIO_INPUT_WAV"] = "";
      call.side(i).env["ORLIX_AUDIO_OUTPUT_WAV"] = "";
    }
  }
  // Records both speakers for `ms` while the call runs.
  bool recordSpeakers(PulseCall& call, const std::string& callerSink, const std::string& tag, int ms) {
    auto a = caller_.record(callerSink + ".monitor", dir_.file("caller_" + tag + ".wav"));
    auto b = callee_.record("spk_callee.monitor", dir_.file("callee_" + tag + ".wav"));
    if (!a || !b) return false;
    const bool ran = call.run(ms);
    return a->stop() && b->stop() && ran;
  }
  TempDir dir_;
  RelayProcess relay_;
  PulseServer caller_, callee_;
};

TEST_F(PulseCallTest, EachSideListsItsServersDevicesAndHearsThePartnerOnItsSpeaker) {
  PulseCall call(options());
  useServers(call);
  ASSERT_TRUE(call.start()) << call.describe();
  ASSERT_TRUE(call.placeCall(40000)) << call.describe();

  // The device lists are the servers' sinks and sources, by description and server name.
  auto list = call.listDevice(0);
  ASSERT_TRUE(list) << call.describe();
  EXPECT_EQ(names(list->data["otherAudOutputDevice"]),
            (std::vector<std::string>{"Caller speakers=spk_caller", "Caller headphones=spk_caller_head"}))
      << list->text;
  EXPECT_EQ(names(list->data["otherAudInputDevice"]), (std::vector<std::string>{"Caller microphone=mic_caller"}))
      << list->text;
  EXPECT_EQ(list->data["defaultAudOutputDevice"]["guid"].asString(), "spk_caller") << list->text;
  EXPECT_EQ(list->data["defaultAudInputDevice"]["guid"].asString(), "mic_caller") << list->text;
  list = call.listDevice(1);
  ASSERT_TRUE(list) << call.describe();
  EXPECT_EQ(names(list->data["otherAudOutputDevice"]), (std::vector<std::string>{"Callee speakers=spk_callee"}))
      << list->text;

  // Each speaker plays the partner's tone, not its own microphone's.
  ASSERT_TRUE(recordSpeakers(call, "spk_caller", "call", 6000)) << call.describe();
  const Heard atCaller = analyse(dir_.file("caller_call.wav"), 660, 440);
  const Heard atCallee = analyse(dir_.file("callee_call.wav"), 440, 660);
  EXPECT_NEAR(atCaller.dominantHz, 660, 10) << call.describe();
  EXPECT_NEAR(atCallee.dominantHz, 440, 10) << call.describe();
  EXPECT_GT(atCaller.partnerDbfs, atCaller.ownDbfs + 20);
  EXPECT_GT(atCallee.partnerDbfs, atCallee.ownDbfs + 20);

  ASSERT_TRUE(call.endCall(0)) << call.describe();
  ASSERT_TRUE(call.bye()) << call.describe();
  EXPECT_EQ(call.side(0).exitCode, 0);
  EXPECT_EQ(call.side(1).exitCode, 0);
}

TEST_F(PulseCallTest, TheSpeakerUnpluggedMidCallMovesThePartnerToTheOtherSpeaker) {
  PulseCall call(options());
  useServers(call);
  ASSERT_TRUE(call.start()) << call.describe();
  ASSERT_TRUE(call.placeCall(40000)) << call.describe();
  ASSERT_TRUE(call.run(2000)) << call.describe();
  call.side(0).messages.clear();
  ASSERT_TRUE(caller_.unloadModule(caller_.ownerModule("sinks", "spk_caller")));
  // The chat client is told the new speaker (the device monitor's pass, once a second).
  auto update = call.runUntil(
      0,
      [](const CallMessage& m) {
        return m.type == "update" && m.command == "listDevice" &&
               m.data["defaultAudOutputDevice"]["guid"].asString() == "spk_caller_head";
      },
      10000);
  ASSERT_TRUE(update) << call.describe();
  EXPECT_EQ(names(update->data["otherAudOutputDevice"]),
            (std::vector<std::string>{"Caller headphones=spk_caller_head"}))
      << update->text;
  const std::string log = call.side(0).callLog();
  EXPECT_NE(log.find("onPlyDevcDisConnt, Caller speakers"), std::string::npos) << log;
  EXPECT_NE(log.find("onCurPlyDevcChng, Caller headphones"), std::string::npos) << log;
  // The partner is heard on the headphones now.
  ASSERT_TRUE(recordSpeakers(call, "spk_caller_head", "moved", 5000)) << call.describe();
  const Heard moved = analyse(dir_.file("caller_moved.wav"), 660, 440);
  EXPECT_NEAR(moved.dominantHz, 660, 10) << call.describe();
  ASSERT_TRUE(call.endCall(0)) << call.describe();
  ASSERT_TRUE(call.bye()) << call.describe();
  EXPECT_EQ(call.side(0).exitCode, 0);
  EXPECT_EQ(call.side(1).exitCode, 0);
}

// The callee's sound server stops mid-call: its devices are gone (removed notices, empty lists
// for the chat client), the process does not crash and the call goes on until it is ended.
void stopServerMidCall(PulseCall& call, PulseServer& callee) {
  ASSERT_TRUE(call.start()) << call.describe();
  ASSERT_TRUE(call.placeCall(40000)) << call.describe();
  ASSERT_TRUE(call.run(2000)) << call.describe();
  ASSERT_TRUE(callee.stop());
  ASSERT_TRUE(call.run(4000)) << call.describe();
  const std::string log = call.side(1).callLog();
  EXPECT_NE(log.find("onPlyDevcDisConnt, Callee speakers"), std::string::npos) << log;
  EXPECT_NE(log.find("onRcrdDevcDisConnt, Callee microphone"), std::string::npos) << log;
  auto list = call.listDevice(1);
  ASSERT_TRUE(list) << call.describe();
  EXPECT_EQ(list->data["otherAudOutputDevice"].size(), 0u) << list->text;
  EXPECT_EQ(list->data["otherAudInputDevice"].size(), 0u) << list->text;
  ASSERT_TRUE(call.endCall(0)) << call.describe();
}

TEST_F(PulseCallTest, TheServerStoppingMidCallLeavesTheCallRunningWithoutDevices) {
  PulseCall call(options());
  useServers(call);
  stopServerMidCall(call, callee_);
}

// The capture stream's read must not hold on to the server's memory between blocks: when the
// server went away the stream's loop waited for it and the capture thread for the loop, so the
// process never ended on "bye".
TEST_F(PulseCallTest, TheProcessEndsOnByeAfterItsServerStopped) {
  PulseCall call(options());
  useServers(call);
  stopServerMidCall(call, callee_);
  ASSERT_TRUE(call.bye()) << call.describe();
  EXPECT_EQ(call.side(0).exitCode, 0);
  EXPECT_EQ(call.side(1).exitCode, 0) << call.describe();
}

// The first line of side i's standard error after `from` that starts with `prefix`; empty while none.
std::string lineAfter(const CallProcesses::Side& s, size_t from, const std::string& prefix) {
  const std::string text = CallProcesses::readText(s.stderrPath());
  const size_t at = from < text.size() ? text.find(prefix, from) : std::string::npos;
  if (at == std::string::npos) return "";
  const size_t end = text.find('\n', at);
  return end == std::string::npos ? "" : text.substr(at, end - at);
}

// The only microphone or speaker of a side goes away mid-call and comes back: its call window, on
// an X server, gets the device state codes and shows and then drops the missing-device banner.
struct Unplug {
  const char* label;
  bool microphone;
  const char* current;  // the code for the current device going away
  const char* gone;     // the last code, with the banner's messages then
  const char* back;
  // The same in the group window of an audio call, whose banner also holds the missing camera
  // (not primary, 155), with its microphone button (disabled while no microphone is left).
  const char* groupGone;
  const char* groupBack;
  int shownCode;  // the action code the chat client gets when the banner shows the missing device
};

void PrintTo(const Unplug& u, std::ostream* os) { *os << u.label; }

const auto kUnplugs =
    ::testing::Values(Unplug{"Microphone", true, "2", "4 banner 153", "3 banner", "4 banner 153 155 mic 0",
                             "3 banner 155 mic 1", 1150413},
                      Unplug{"Speaker", false, "6", "8 banner 154", "7 banner", "8 banner 154 155 mic 1",
                             "7 banner 155 mic 1", 1150419});
std::string unplugName(const ::testing::TestParamInfo<Unplug>& info) { return info.param.label; }

// Whether side i's chat client gets the action code `code` in a message after the first `from`,
// within five seconds.
bool getsActionLog(CallProcesses& call, int i, size_t from, int code) {
  for (int waited = 0; waited <= 5000; waited += 100) {
    const auto& messages = call.side(i).messages;
    for (size_t k = from; k < messages.size(); ++k)
      if (messages[k].type == "request" && messages[k].command == "actionLog" && messages[k].data["id"].asInt() == code)
        return true;
    if (!call.run(100)) return false;
  }
  return false;
}

// Side i's device "mic_callee" or "spk_callee" of `server` goes and comes back while the call runs;
// the last codes, with the banner's messages then, are `gone` and `back`; the chat client gets
// `shownCode` while the banner shows the device missing, and `backShownCode` (when not 0) once it is back.
void unplugAndPlugBack(CallProcesses& call, int i, PulseServer& server, const Unplug& u, const std::string& gone,
                       const std::string& back, int backShownCode = 0) {
  const CallProcesses::Side& side = call.side(i);
  size_t mark = CallProcesses::readText(side.stderrPath()).size();
  size_t messageMark = side.messages.size();
  ASSERT_TRUE(server.unloadModule(u.microphone ? server.ownerModule("sources", "mic_callee")
                                               : server.ownerModule("sinks", "spk_callee")));
  const std::string goneCode = gone.substr(0, gone.find(" banner") + 1);
  std::string goneLine;
  for (int waited = 0; waited < 10000 && goneLine.empty(); waited += 100) {
    ASSERT_TRUE(call.run(100)) << call.describe();
    goneLine = lineAfter(side, mark, "OrlixCall test: deviceState " + goneCode);
  }
  EXPECT_EQ(goneLine, "OrlixCall test: deviceState " + gone)
      << CallProcesses::readText(side.stderrPath());
  EXPECT_NE(lineAfter(side, mark, std::string("OrlixCall test: deviceState ") + u.current + " "), "")
      << "it was the current device";
  EXPECT_TRUE(getsActionLog(call, i, messageMark, u.shownCode)) << call.describe();
  mark = CallProcesses::readText(side.stderrPath()).size();
  messageMark = side.messages.size();
  ASSERT_GE(u.microphone ? server.loadToneSource({"mic_callee", "Callee microphone", 660})
                         : server.loadSink({"spk_callee", "Callee speakers"}),
            0);
  const std::string backCode = back.substr(0, back.find(" banner") + 1);
  std::string backLine;
  for (int waited = 0; waited < 10000 && backLine.empty(); waited += 100) {
    ASSERT_TRUE(call.run(100)) << call.describe();
    backLine = lineAfter(side, mark, "OrlixCall test: deviceState " + backCode);
  }
  EXPECT_EQ(backLine, "OrlixCall test: deviceState " + back)
      << CallProcesses::readText(side.stderrPath());
  if (backShownCode) {
    EXPECT_TRUE(getsActionLog(call, i, messageMark, backShownCode)) << call.describe();
  }
}

class PulseBannerTest : public PulseCallTest, public ::testing::WithParamInterface<Unplug> {};

TEST_P(PulseBannerTest, TheOnlyDeviceUnpluggedMidCallShowsTheCallWindowsBanner) {
  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.start()) << xvfb.error();
  TwoProcessCall::Options o = options();
  o.display = xvfb.display();
  PulseCall call(o);
  useServers(call);
  ASSERT_TRUE(call.start()) << call.describe();
  ASSERT_TRUE(call.placeCall(40000)) << call.describe();
  ASSERT_TRUE(call.run(2000)) << call.describe();
  unplugAndPlugBack(call, 1, callee_, GetParam(), GetParam().gone, GetParam().back);
  ASSERT_TRUE(call.endCall(0)) << call.describe();
  ASSERT_TRUE(call.bye()) << call.describe();
  EXPECT_EQ(call.side(1).exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Server, PulseBannerTest, kUnplugs, unplugName);

// The same in a group call: the member's group window shows and drops the banner.
class PulseGroupBannerTest : public PulseCallTest, public ::testing::WithParamInterface<Unplug> {};

TEST_P(PulseGroupBannerTest, TheOnlyDeviceUnpluggedMidCallShowsTheGroupWindowsBanner) {
  RelayProcess groupServer;
  ASSERT_TRUE(groupServer.start(TEST_RELAY_PROGRAM, 0, 0, "", true)) << groupServer.error();
  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.start()) << xvfb.error();
  GroupProcessCall::Options o;
  o.program = ANSWERING_CALL_PROCESS_PATH;
  o.serverJson = groupServer.serverJson();
  o.outDir = dir_.path();
  o.members = 2;
  o.video = false;
  o.recordReceivedVideo = false;
  o.display = xvfb.display();
  GroupProcessCall call(o);
  useServers(call);
  ASSERT_TRUE(call.start()) << call.describe();
  ASSERT_TRUE(call.placeCall(40000)) << call.describe();
  ASSERT_TRUE(call.run(2000)) << call.describe();
  // The missing camera's message comes back on show.
  unplugAndPlugBack(call, 1, callee_, GetParam(), GetParam().groupGone, GetParam().groupBack, 1150425);
  ASSERT_TRUE(call.leave(1)) << call.describe();
  ASSERT_TRUE(call.leave(0)) << call.describe();
  ASSERT_TRUE(call.bye()) << call.describe();
  EXPECT_EQ(call.side(1).exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Server, PulseGroupBannerTest, kUnplugs, unplugName);

}  // namespace
}  // namespace testing_support
