// A real meeting of three KestroMeet processes (the program's engine and window, frames recorded)
// through the test group server on loopback, each driven over its real FIFOs by its own chat
// client: each joins with the meeting root's sequence, each hears the other two's tones and sees
// their video under SRTP; a chat message reaches the others and stays in the sender's encrypted
// store; the host mutes a participant; a participant leaves and the others see it go; the host
// ends the meeting; every process exits 0 once its chat client closes the pipes.
#include <gtest/gtest.h>
#include <json/value.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/capture_check.h"
#include "tests/support/call_pair/meeting_processes.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/media_tools/test_media.h"

namespace testing_support {
namespace {

const std::string kMedia = RORA_MEDIA_DIR;
const std::vector<double> kTones = {440, 660, 880};

class MeetingProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start(TEST_RELAY_PROGRAM, 0, 0, dir_.file("server.pcap"), true)) << server_.error();
    for (double hz : kTones) {
      media_tools::ToneParams t;
      t.toneHz = hz;
      t.seconds = 4;
      wavs_.push_back(dir_.file("tone" + std::to_string(int(hz)) + ".wav"));
      ASSERT_TRUE(media_tools::writeWav(wavs_.back(), media_tools::makeTone(t), t.rate));
    }
  }
  MeetingProcesses::Options options() {
    MeetingProcesses::Options o;
    o.program = RECORDING_KESTRO_MEET_PATH;
    o.serverJson = server_.serverJson();
    o.outDir = dir_.path();
    o.cameraY4m = kMedia + "/pattern_640x360.y4m";
    o.inputWavs = wavs_;
    o.participants = 3;
    // SRTP with the packets' own sequence numbers (masked ones would repeat the key stream).
    Json::Value config = CallProcesses::srtpConfig();
    config["srtpNoSeq"] = 0;
    config["audSrtpNoSeq"] = 0;
    o.engineConfig = CallProcesses::compact(config);
    return o;
  }
  // The position of the first message of participant i matching type, command (and state).
  static long positionOf(const CallProcesses::Side& s, const std::string& type, const std::string& command,
                         const std::string& state = "") {
    for (size_t j = 0; j < s.messages.size(); ++j) {
      const CallMessage& m = s.messages[j];
      if (m.type == type && m.command == command && (state.empty() || m.data["state"].asString() == state))
        return long(j);
    }
    return -1;
  }
  static std::string partnerLine(const std::string& what, int peer) {
    return "KestroMeet test: " + what + " " + std::to_string(peer);
  }
  TempDir dir_;
  RelayProcess server_;
  std::vector<std::string> wavs_;
};

TEST_F(MeetingProcessTest, ThreeProcessesMeetChatMuteLeaveEndAndExitWhenThePipesClose) {
  MeetingProcesses meeting(options());
  ASSERT_TRUE(meeting.start()) << meeting.describe();
  ASSERT_TRUE(meeting.joinAll(30000)) << meeting.describe();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(meeting.side(i).name);
    const CallProcesses::Side& s = meeting.side(i);
    // The join sequence, in order.
    const long init = positionOf(s, "localRequest", "-2001", "initMeeting");
    const long ready = positionOf(s, "localRequest", "-1301");
    const long join = positionOf(s, "serverRequest", "502");
    const long in = positionOf(s, "localRequest", "-2001", "inMeeting");
    const long after = positionOf(s, "localRequest", "-13011");
    ASSERT_GE(init, 0) << meeting.describe();
    EXPECT_LT(init, ready);
    EXPECT_LT(ready, join);
    EXPECT_LT(join, in);
    EXPECT_LT(in, after);
    const CallMessage& request = s.messages[size_t(join)];
    EXPECT_EQ(request.data["peerId"].asInt(), s.userId);
    EXPECT_EQ(request.data["roomId"].asString(), meeting.room());
    EXPECT_EQ(request.data["isOwner"].asBool(), i == 0);
  }
  // Everyone sees the other two join.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (i != j) {
        ASSERT_TRUE(meeting.waitForLine(i, partnerLine("addPartner", meeting.side(j).userId), 20000))
            << meeting.describe();
      }
  ASSERT_TRUE(meeting.run(8000)) << meeting.describe();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(meeting.side(i).name);
    const GroupFigures f = measureGroupSide(meeting, i, kMedia + "/pattern_640x360.y4m", kTones);
    std::printf("%s", formatGroupFigures(meeting.side(i).name, f).c_str());
    ASSERT_EQ(f.partners.size(), 2u);
    for (const PartnerFigures& p : f.partners) {
      SCOPED_TRACE("from " + p.name);
      EXPECT_GT(p.frames, 10) << meeting.describe();
      EXPECT_GT(p.psnrFrames, 5);
      EXPECT_GE(p.psnrDb, 30.0);
      EXPECT_GT(p.toneDbfs, -45.0) << "the partner's tone";
    }
    std::vector<int16_t> heard;
    int rate = 0;
    ASSERT_TRUE(media_tools::readWav(meeting.side(i).speakerWav(), heard, rate));
    EXPECT_LT(media_tools::toneDbfs(heard, rate, kTones[size_t(i)]), -50.0) << "nobody hears itself";
  }

  // Chat: the host's message reaches the others and is kept, encrypted, in the host's store.
  const std::string text = "hello from the host";
  ASSERT_TRUE(meeting.act(0, "chat " + text));
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(meeting.waitForLine(i, "KestroMeet test: chat " + meeting.side(0).noisedId + " " + text))
        << meeting.describe();
  // The others' lists name the sender, not its id.
  for (int i = 1; i < 3; ++i)
    EXPECT_TRUE(meeting.waitForLine(i, "KestroMeet test: chatFrom " + meeting.side(0).noisedId + " " +
                                           meeting.side(0).displayName))
        << meeting.describe();
  const std::string store = meeting.side(0).folder + "/Kestro/Kestro/database/" + meeting.side(0).noisedId + "/kestro_db.db";
  const std::string stored = CallProcesses::readText(store);
  ASSERT_GT(stored.size(), 1000u) << store;
  EXPECT_NE(stored.compare(0, 15, "SQLite format 3"), 0) << "the store is not encrypted";
  EXPECT_EQ(stored.find(text), std::string::npos) << "the message is in the store in clear";

  // The host mutes participant 1: its own microphone goes off (the window's user 2, by the host),
  // and participant 2 sees it go off.
  const int muted = meeting.side(1).userId;
  ASSERT_TRUE(meeting.act(0, "mutePartner " + std::to_string(muted)));
  EXPECT_TRUE(meeting.waitForLine(1, "KestroMeet test: partnerMic 2 1 2")) << meeting.describe();
  EXPECT_TRUE(meeting.waitForLine(2, partnerLine("partnerMic", muted) + " 1 2")) << meeting.describe();

  // Participant 2 leaves: the others get the partner's leave.
  ASSERT_TRUE(meeting.leave(2)) << meeting.describe();
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(meeting.waitForLine(i, partnerLine("removePartner", meeting.side(2).userId))) << meeting.describe();

  // The host ends the meeting for all: participant 1 is taken out by the server's end.
  ASSERT_TRUE(meeting.act(0, "end"));
  ASSERT_TRUE(meeting.waitFree(0)) << meeting.describe();
  ASSERT_TRUE(meeting.waitFree(1)) << meeting.describe();
  const auto hostSent = meeting.commands(0, "serverRequest");
  EXPECT_NE(std::find(hostSent.begin(), hostSent.end(), "2068"), hostSent.end());
  EXPECT_TRUE(meeting.waitForLine(1, "KestroMeet test: leaveMeeting 4")) << meeting.describe();

  ASSERT_TRUE(meeting.closeLinks(20000)) << meeting.describe();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(meeting.side(i).exitCode, 0) << meeting.side(i).name;

  EXPECT_EQ(server_.stop(), 0);
  const CaptureFindings c = readSrtpCapture(dir_.file("server.pcap"));
  ASSERT_FALSE(c.toolMissing()) << "tshark is listed in deps/ and must be installed";
  ASSERT_EQ(c.run.exitCode, 0) << c.run.errors;
  ASSERT_GT(c.rows, 100u);
  EXPECT_TRUE(c.malformed.empty()) << "malformed: " << c.malformed.front();
  EXPECT_TRUE(c.badRtp.empty()) << c.badRtp.front();
  EXPECT_GT(c.video, 20);
  EXPECT_GT(c.videoForbiddenBit, c.video / 4) << "video payloads look like plain H.264";
  EXPECT_GT(c.audioFirstBytes.size(), 10u) << "audio payloads look like plain Opus frames";
}

}  // namespace
}  // namespace testing_support
