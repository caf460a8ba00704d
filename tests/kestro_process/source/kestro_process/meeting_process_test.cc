// A real meeting of three KestroMeet processes (the program's engine and window, frames recorded)
// through the test group server on loopback, each driven over its real FIFOs by its own chat
// client: each joins with the meeting root's sequence, each hears the other two's tones and sees
// their video under SRTP; a chat message reaches the others and stays in the sender's encrypted
// store; a participant shares its (synthetic) screen through the window's share button and
// picker, the others decode its picture and see it stop; the host mutes a participant; a
// participant leaves and the others see it go; the host ends the meeting; every process exits 0
// once its chat client closes the pipes.
#include <gtest/gtest.h>
#include <json/value.h>

#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/capture_check.h"
#include "tests/support/call_pair/meeting_processes.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/xvfb/x_screen.h"
#include "tests/support/xvfb/xvfb_server.h"

namespace testing_support {
namespace {

const std::string kMedia = RORA_MEDIA_DIR;
const std::vector<double> kTones = {440, 660, 880};

// The last 1.5 s of participant i's speaker file: the level of participant from's tone (-200
// while the file is shorter).
double lastToneDbfs(MeetingProcesses& meeting, int i, int from) {
  std::vector<int16_t> heard;
  int rate = 0;
  if (!media_tools::readWav(meeting.side(i).speakerWav(), heard, rate) || heard.size() <= size_t(rate) * 3 / 2)
    return -200.0;
  const std::vector<int16_t> last(heard.end() - long(rate) * 3 / 2, heard.end());
  return media_tools::toneDbfs(last, rate, kTones[size_t(from)]);
}

// The last "KestroMeet test: tile ID X Y W H" of each partner in a standard error text.
std::map<int, QRect> tilesOf(const std::string& err) {
  std::map<int, QRect> tiles;
  const std::string key = "KestroMeet test: tile ";
  for (size_t at = err.find(key); at != std::string::npos; at = err.find(key, at + 1)) {
    std::istringstream line(err.substr(at + key.size(), err.find('\n', at) - at - key.size()));
    int id = 0, x = 0, y = 0, w = 0, h = 0;
    if (line >> id >> x >> y >> w >> h) tiles[id] = QRect(x, y, w, h);
  }
  return tiles;
}

// The luma's standard deviation over `area`, and the mean luma difference to `other` there.
struct AreaLook {
  double spread = 0, change = 0;
};
AreaLook look(const QImage& now, const QImage& before, const QRect& area) {
  auto luma = [](QRgb c) { return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c); };
  double sum = 0, sum2 = 0, diff = 0;
  int n = 0;
  const QRect r = area.intersected(now.rect()).intersected(before.rect());
  for (int y = r.top(); y <= r.bottom(); y += 2)
    for (int x = r.left(); x <= r.right(); x += 2) {
      const double v = luma(now.pixel(x, y));
      sum += v;
      sum2 += v * v;
      diff += std::abs(v - luma(before.pixel(x, y)));
      ++n;
    }
  AreaLook l;
  if (n == 0) return l;
  const double mean = sum / n;
  l.spread = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
  l.change = diff / n;
  return l;
}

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
  // `echoCancellation` false for a test that reads the partners' tone levels: the file microphones carry no
  // echo to cancel, and on a busy machine a sender's canceller still dips its own steady tone now and then
  // (taking it for double talk against the tones it plays), which a level check reads as lost sound.
  MeetingProcesses::Options options(bool echoCancellation = true,
                                    const Json::Value& extra = Json::Value(Json::objectValue)) {
    MeetingProcesses::Options o;
    o.program = RECORDING_KESTRO_MEET_PATH;
    o.serverJson = server_.serverJson();
    o.outDir = dir_.path();
    o.cameraY4m = kMedia + "/pattern_640x360.y4m";
    o.inputWavs = wavs_;
    o.participants = 3;
    o.env["KESTRO_TEST_DESKTOP"] = "1";
    // SRTP with the packets' own sequence numbers (masked ones would repeat the key stream).
    Json::Value config = CallProcesses::srtpConfig();
    config["srtpNoSeq"] = 0;
    config["audSrtpNoSeq"] = 0;
    if (!echoCancellation) config["audioEchoCancellation"] = false;
    for (const std::string& key : extra.getMemberNames()) config[key] = extra[key];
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
  // The lines of `text` that hold `part`.
  static std::string linesWith(const std::string& text, const std::string& part) {
    std::istringstream in(text);
    std::string line, found;
    while (std::getline(in, line))
      if (line.find(part) != std::string::npos) found += line + "\n";
    return found;
  }
  // Once every participant hears the other two, `beforeSignal` runs, then the chat server hands
  // participant 2 the host's removal (508) alone: it leaves, its engine ends its session with the
  // server by one end request with its own token and room id, no removal notice comes from the
  // server, its media stop and the host and participant 1 go on hearing each other.
  void removeBySignalAlone(MeetingProcesses& meeting, const std::function<void()>& beforeSignal) {
    auto toneIn = [&](int i, int from) { return lastToneDbfs(meeting, i, from); };
    auto heard = [&](const std::vector<std::pair<int, int>>& pairs) {
      for (const auto& [i, j] : pairs)
        if (toneIn(i, j) <= -45.0) return false;
      return true;
    };
    const std::vector<std::pair<int, int>> all = {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}};
    for (int waited = 0; waited < 30000 && !heard(all); waited += 1000) ASSERT_TRUE(meeting.run(1000));
    ASSERT_TRUE(heard(all)) << meeting.describe();

    const int removed = meeting.side(2).userId;
    const size_t outBefore = CallProcesses::readText(meeting.side(2).stdoutPath()).size();
    beforeSignal();
    if (HasFatalFailure()) return;
    meeting.removeByHostSignal(2);
    ASSERT_TRUE(meeting.waitFree(2)) << meeting.describe();
    const std::string out = CallProcesses::readText(meeting.side(2).stdoutPath()).substr(outBefore);
    EXPECT_NE(out.find("Local kicked by host"), std::string::npos) << linesWith(out, "___");
    EXPECT_EQ(out.find("onMeetingEnded (rora)"), std::string::npos) << "a removal notice came from the server";
    // The end request left before "free" was reported; the bound only covers its way to the server
    // (and the end of a lagging server's pause).
    for (int waited = 0; waited < 3000 && server_.ownEndRequests(removed, 0) < 1; waited += 100)
      ASSERT_TRUE(meeting.run(100));
    EXPECT_EQ(server_.ownEndRequests(removed, 0), 1) << linesWith(out, "___");
    EXPECT_EQ(server_.endRequests(removed, 0), 1);
    EXPECT_EQ(server_.endRequests(removed, 2), 0) << "the host's engine asked for the removal";

    // Participant 2's media stop; the other two go on.
    auto goneFor = [&](int i) { return toneIn(i, 2) < -50.0; };
    for (int waited = 0; waited < 15000 && !(goneFor(0) && goneFor(1)); waited += 1000)
      ASSERT_TRUE(meeting.run(1000));
    EXPECT_TRUE(goneFor(0) && goneFor(1)) << "the removed participant is still heard";
    ASSERT_TRUE(meeting.run(2000)) << meeting.describe();
    EXPECT_TRUE(heard({{0, 1}, {1, 0}})) << meeting.describe();
    EXPECT_TRUE(meeting.inMeeting(0) && meeting.inMeeting(1));
    for (int i : {1, 0}) ASSERT_TRUE(meeting.leave(i)) << meeting.describe();
    ASSERT_TRUE(meeting.closeLinks(20000)) << meeting.describe();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(meeting.side(i).exitCode, 0) << meeting.side(i).name;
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
  // The store starts as the plain template and is keyed when the chat first writes to it; under
  // load that can come after the message shows (the bound only stops a stall).
  std::string stored = CallProcesses::readText(store);
  for (int waited = 0; waited < 15000 && stored.compare(0, 15, "SQLite format 3") == 0; waited += 200) {
    ASSERT_TRUE(meeting.run(200)) << meeting.describe();
    stored = CallProcesses::readText(store);
  }
  ASSERT_GT(stored.size(), 1000u) << store;
  EXPECT_NE(stored.compare(0, 15, "SQLite format 3"), 0) << "the store is not encrypted";
  EXPECT_EQ(stored.find(text), std::string::npos) << "the message is in the store in clear";

  // Participant 1 shares its screen as a user does: the bar's share button, the picker's screen,
  // "Start presenting". The server grants a stream of its own; the sharer's bar shows the share
  // and the others get the stream as a presenting member and decode the shared picture.
  const int sharer = 1;
  const int stream = meeting.shareStreamOf(sharer);
  ASSERT_TRUE(meeting.act(sharer, "share"));
  ASSERT_TRUE(meeting.waitForLine(sharer, "KestroMeet test: share main")) << meeting.describe();
  ASSERT_TRUE(meeting.waitForLine(sharer, "KestroMeet test: sharing 1", 20000)) << meeting.describe();
  const auto asked = meeting.commands(sharer, "serverRequest");
  EXPECT_NE(std::find(asked.begin(), asked.end(), "2072"), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), "516"), asked.end());
  for (int i : {0, 2})
    ASSERT_TRUE(meeting.waitForLine(i, partnerLine("partnerShare", stream) + " 1", 20000)) << meeting.describe();
  for (int i : {0, 2}) {
    SCOPED_TRACE(meeting.side(i).name);
    // Frames keep coming while the share runs; the bound only stops a stalled share.
    ShareFigures f;
    for (int waited = 0; waited < 30000 && (f = measureShare(meeting.side(i), stream)).frames < 10; waited += 500)
      ASSERT_TRUE(meeting.run(500)) << meeting.describe();
    std::printf("%s: the share, %d frames of %dx%d, %.1f dB, luma %d and %d\n", meeting.side(i).name.c_str(), f.frames,
                f.width, f.height, f.psnrDb, f.backgroundLuma, f.windowLuma);
    ASSERT_GE(f.frames, 10) << meeting.describe();
    EXPECT_GE(f.psnrDb, 25.0) << "the shared picture is the synthetic screen";
    EXPECT_NEAR(f.backgroundLuma, 72, 20);
    EXPECT_NEAR(f.windowLuma, 173, 20);
  }
  // The bar's share button again stops it: the stream leaves and the others see the share end.
  ASSERT_TRUE(meeting.act(sharer, "stopShare"));
  ASSERT_TRUE(meeting.waitForLine(sharer, "KestroMeet test: sharing 0")) << meeting.describe();
  for (int i : {0, 2}) {
    EXPECT_TRUE(meeting.waitForLine(i, partnerLine("partnerShare", stream) + " 0")) << meeting.describe();
    EXPECT_TRUE(meeting.waitForLine(i, partnerLine("removePartner", stream))) << meeting.describe();
  }

  // The host mutes participant 1: its own microphone goes off (the window's user 2, by the host),
  // and participant 2 sees it go off.
  const int muted = meeting.side(1).userId;
  ASSERT_TRUE(meeting.act(0, "mutePartner " + std::to_string(muted)));
  EXPECT_TRUE(meeting.waitForLine(1, "KestroMeet test: partnerMic 2 1 2")) << meeting.describe();
  EXPECT_TRUE(meeting.waitForLine(2, partnerLine("partnerMic", muted) + " 1 2")) << meeting.describe();
  // From then on the others' speakers no longer carry the muted participant's tone, and still
  // carry the third one's: the last 1.5 s of each speaker file, read again each second after the
  // mute until the tone is gone (the bound only stops a stall).
  struct Heard {
    double mutedTone = 0, otherTone = -200;
  };
  auto tail = [&](int i) {
    Heard h;
    std::vector<int16_t> heard;
    int rate = 0;
    if (!media_tools::readWav(meeting.side(i).speakerWav(), heard, rate) || heard.size() <= size_t(rate) * 3 / 2)
      return h;
    const std::vector<int16_t> last(heard.end() - long(rate) * 3 / 2, heard.end());
    h.mutedTone = media_tools::toneDbfs(last, rate, kTones[1]);
    h.otherTone = media_tools::toneDbfs(last, rate, kTones[size_t(2 - i)]);
    return h;
  };
  Heard after[3];
  for (int waited = 0; waited < 20000; waited += 1000) {
    ASSERT_TRUE(meeting.run(1000)) << meeting.describe();
    after[0] = tail(0);
    after[2] = tail(2);
    if (waited >= 2000 && after[0].mutedTone < -50.0 && after[2].mutedTone < -50.0) break;
  }
  for (int i : {0, 2}) {
    SCOPED_TRACE(meeting.side(i).name);
    std::printf("%s after the mute: %.0f Hz at %.1f dBFS, %.0f Hz at %.1f dBFS\n", meeting.side(i).name.c_str(),
                kTones[1], after[i].mutedTone, kTones[size_t(2 - i)], after[i].otherTone);
    EXPECT_LT(after[i].mutedTone, -50.0) << "the muted participant is still heard";
    EXPECT_GT(after[i].otherTone, -45.0) << "the other partner is still heard";
  }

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
  // The engine's lines are on standard output, in its own column format (thread, location, text):
  // a partner's decoder is reset when the partner goes.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(meeting.side(i).name);
    const std::string out = CallProcesses::readText(meeting.side(i).stdoutPath());
    const std::string err = CallProcesses::readText(meeting.side(i).stderrPath());
    EXPECT_NE(out.find("group_call_peer_medi:"), std::string::npos) << out;
    EXPECT_NE(out.find("onDecoderReset: partnerSsrc="), std::string::npos) << out;
    EXPECT_EQ(err.find("onDecoderReset"), std::string::npos) << err;
  }

  EXPECT_EQ(server_.stop(), 0) << server_.error();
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

// The chat client keeps the processes between meetings: three participants meet, leave (each
// process releases its devices and the meeting's threads, and its speaker stops writing), then
// join a second room whose setting joins the host muted. Every process is in the second meeting,
// the others do not hear the host there, and the host hears both of them.
TEST_F(MeetingProcessTest, LeaveReleasesTheMediaAndASecondRoomJoinsWithItsOwnSetting) {
  MeetingProcesses::Options o = options(false);
  o.recordReceivedVideo = false;
  MeetingProcesses meeting(o);
  ASSERT_TRUE(meeting.start()) << meeting.describe();
  ASSERT_TRUE(meeting.run(1000)) << meeting.describe();
  int idle[3], during[3];
  for (int i = 0; i < 3; ++i) idle[i] = meeting.threadCount(i);
  ASSERT_TRUE(meeting.joinAll(30000)) << meeting.describe();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i != j) {
        ASSERT_TRUE(meeting.waitForLine(i, partnerLine("addPartner", meeting.side(j).userId), 20000));
      }
    }
  ASSERT_TRUE(meeting.run(4000)) << meeting.describe();
  for (int i = 0; i < 3; ++i) during[i] = meeting.threadCount(i);
  for (int i : {2, 1, 0}) ASSERT_TRUE(meeting.leave(i)) << meeting.describe();
  // Each leave's summary counts what came from each partner and what of it was decoded and shown.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(meeting.side(i).name);
    const auto summaries = meeting.summaries(i);
    ASSERT_EQ(summaries.size(), 1u) << meeting.describe();
    std::map<int, MeetingProcesses::PartnerSummary> partners;
    for (const auto& p : summaries[0]) partners[p.id] = p;
    for (int j = 0; j < 3; ++j) {
      if (j == i) continue;
      ASSERT_TRUE(partners.count(meeting.side(j).userId)) << "no summary of " << meeting.side(j).name;
      const MeetingProcesses::PartnerSummary& p = partners[meeting.side(j).userId];
      std::printf("%s's summary of %s: %lld video packets, %lld frames decoded, %dx%d\n", meeting.side(i).name.c_str(),
                  meeting.side(j).name.c_str(), static_cast<long long>(p.videoPackets),
                  static_cast<long long>(p.decodedFrames), p.renderWidth, p.renderHeight);
      EXPECT_GT(p.videoPackets, 20);
      EXPECT_GT(p.decodedFrames, 10);
      EXPECT_LE(p.decodedFrames, p.videoPackets);
      EXPECT_GT(p.renderWidth, 0);
      EXPECT_GT(p.renderHeight, 0);
    }
  }

  // Released: the meeting's threads are gone (a stall-only bound: the leave's own workers end
  // shortly after "free"), and the speaker file no longer grows.
  auto released = [&] {
    for (int i = 0; i < 3; ++i)
      if (meeting.threadCount(i) > idle[i] + 2) return false;
    return true;
  };
  for (int waited = 0; waited < 10000 && !released(); waited += 250) ASSERT_TRUE(meeting.run(250));
  long speakerBytes[3];
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(meeting.side(i).name);
    const int after = meeting.threadCount(i);
    std::printf("%s: %d threads before the meeting, %d in it, %d after the leave\n", meeting.side(i).name.c_str(),
                idle[i], during[i], after);
    EXPECT_GT(during[i], idle[i] + 5) << "the meeting runs threads of its own";
    EXPECT_LE(after, idle[i] + 2) << "the meeting's threads outlive the leave";
    speakerBytes[i] = long(CallProcesses::readText(meeting.side(i).speakerWav()).size());
  }
  ASSERT_TRUE(meeting.run(1500)) << meeting.describe();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(long(CallProcesses::readText(meeting.side(i).speakerWav()).size()), speakerBytes[i])
        << meeting.side(i).name << ": the speaker still plays after the leave";

  // The second room: the host joins it muted.
  MeetingProcesses::RoomSetting muteHost;
  muteHost.hostAudioOn = false;
  meeting.setRoom("room-2", muteHost);
  ASSERT_TRUE(meeting.joinAll(30000)) << meeting.describe();
  for (int i = 0; i < 3; ++i) {
    const std::vector<std::string> states = meeting.states(i);
    EXPECT_EQ(std::count(states.begin(), states.end(), "inMeeting"), 2) << meeting.side(i).name;
  }
  // The speaker files are read each second until the partners' tones are there (the bound only
  // stops a stall).
  auto toneIn = [&](int i, int from) { return lastToneDbfs(meeting, i, from); };
  auto partnersHeard = [&] {
    return toneIn(0, 1) > -45.0 && toneIn(0, 2) > -45.0 && toneIn(1, 2) > -45.0 && toneIn(2, 1) > -45.0;
  };
  for (int waited = 0; waited < 30000 && !partnersHeard(); waited += 1000) ASSERT_TRUE(meeting.run(1000));
  ASSERT_TRUE(meeting.run(2000)) << meeting.describe();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(meeting.side(i).name);
    for (int j = 0; j < 3; ++j) {
      if (j == i) continue;
      const double db = toneIn(i, j);
      std::printf("%s in the second room: %s's tone at %.1f dBFS\n", meeting.side(i).name.c_str(),
                  meeting.side(j).name.c_str(), db);
      if (j == 0)
        EXPECT_LT(db, -50.0) << "the host, muted by the room's setting, is heard";
      else
        EXPECT_GT(db, -45.0) << meeting.side(j).name << " is not heard";
    }
  }
  for (int i : {2, 1, 0}) ASSERT_TRUE(meeting.leave(i)) << meeting.describe();
  ASSERT_TRUE(meeting.closeLinks(20000)) << meeting.describe();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(meeting.side(i).exitCode, 0) << meeting.side(i).name;
}

// A participant that leaves and joins the same room again while the others stay is heard again by
// them, and hears them: the partners' engines take it as a new partner, not as the one that left.
TEST_F(MeetingProcessTest, AParticipantThatLeavesAndRejoinsTheRoomIsHeardAgain) {
  MeetingProcesses::Options o = options(false);
  o.recordReceivedVideo = false;
  MeetingProcesses meeting(o);
  ASSERT_TRUE(meeting.start()) << meeting.describe();
  ASSERT_TRUE(meeting.joinAll(30000)) << meeting.describe();
  auto toneIn = [&](int i, int from) { return lastToneDbfs(meeting, i, from); };
  auto allHeard = [&] {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (i != j && toneIn(i, j) <= -45.0) return false;
    return true;
  };
  // Each wait is read once a second; its bound only stops a stall.
  for (int waited = 0; waited < 30000 && !allHeard(); waited += 1000) ASSERT_TRUE(meeting.run(1000));
  ASSERT_TRUE(allHeard()) << meeting.describe();

  ASSERT_TRUE(meeting.leave(2)) << meeting.describe();
  auto goneFor = [&](int i) { return toneIn(i, 2) < -50.0; };
  for (int waited = 0; waited < 15000 && !(goneFor(0) && goneFor(1)); waited += 1000) ASSERT_TRUE(meeting.run(1000));
  EXPECT_TRUE(goneFor(0) && goneFor(1)) << "the participant that left is still heard";

  ASSERT_TRUE(meeting.join(2, 30000)) << meeting.describe();
  for (int waited = 0; waited < 30000 && !allHeard(); waited += 1000) ASSERT_TRUE(meeting.run(1000));
  ASSERT_TRUE(meeting.run(2000)) << meeting.describe();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(meeting.side(i).name);
    for (int j = 0; j < 3; ++j) {
      if (j == i) continue;
      const double db = toneIn(i, j);
      std::printf("%s after %s's rejoin: %s's tone at %.1f dBFS\n", meeting.side(i).name.c_str(),
                  meeting.side(2).name.c_str(), meeting.side(j).name.c_str(), db);
      EXPECT_GT(db, -45.0) << meeting.side(j).name << " is not heard";
    }
  }
  for (int i : {2, 1, 0}) ASSERT_TRUE(meeting.leave(i)) << meeting.describe();
  ASSERT_TRUE(meeting.closeLinks(20000)) << meeting.describe();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(meeting.side(i).exitCode, 0) << meeting.side(i).name;
}

// The host removes participant 2, again and again: the host's engine asks the meeting server to
// remove it while the chat server hands the removal (508) to everyone, so the two notices reach
// participant 2 in either order. Each time it leaves, and its engine ends its session with the
// server at most once: by its own end request, unless the server's removal notice came first (the
// server has dropped it then, and a leave after that sends none).
TEST_F(MeetingProcessTest, ARemovedParticipantLeavesAndItsSessionEndsOnceWhicheverNoticeComesFirst) {
  MeetingProcesses::Options o = options();
  o.recordReceivedVideo = false;
  o.debugLog = true;  // the manager's lines tell which notice came first
  MeetingProcesses meeting(o);
  ASSERT_TRUE(meeting.start()) << meeting.describe();
  ASSERT_TRUE(meeting.joinAll(30000)) << meeting.describe();
  const int removed = meeting.side(2).userId;
  const int kRemovals = 4;
  int serverFirst = 0, endsBefore = 0;
  auto occurrences = [](const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; ++at) ++count;
    return count;
  };
  for (int n = 1; n <= kRemovals; ++n) {
    SCOPED_TRACE("removal " + std::to_string(n));
    const size_t outBefore = CallProcesses::readText(meeting.side(2).stdoutPath()).size();
    ASSERT_TRUE(meeting.act(0, "kick " + std::to_string(removed)));
    ASSERT_TRUE(meeting.waitFree(2)) << meeting.describe();
    // The host's window takes the removed participant out (the n-th time).
    const std::string gone = partnerLine("removePartner", removed) + " ";
    for (int waited = 0; waited < 15000 && occurrences(CallProcesses::readText(meeting.side(0).stderrPath()), gone) < n;
         waited += 100)
      ASSERT_TRUE(meeting.run(100));
    EXPECT_EQ(occurrences(CallProcesses::readText(meeting.side(0).stderrPath()), gone), n) << meeting.describe();
    // The host's engine asked the server to remove it (the bound only stops a stall).
    for (int waited = 0; waited < 5000 && server_.endRequests(removed, 2) < n; waited += 100)
      ASSERT_TRUE(meeting.run(100));
    ASSERT_EQ(server_.endRequests(removed, 2), n);
    // The leave's end request, when it sends one, is on its way before "free" is reported.
    ASSERT_TRUE(meeting.run(300)) << meeting.describe();
    const int ends = server_.endRequests(removed, 0);
    const std::string out = CallProcesses::readText(meeting.side(2).stdoutPath()).substr(outBefore);
    const bool notice = out.find("onMeetingEnded (rora), 1") != std::string::npos;
    std::printf("removal %d: %s the server's notice, %d end requests in all\n", n, notice ? "with" : "without", ends);
    EXPECT_NE(out.find("Local kicked by host"), std::string::npos) << linesWith(out, "___");
    EXPECT_GE(ends, endsBefore);
    EXPECT_LE(ends, endsBefore + 1) << "one leave, one end request at most";
    if (ends == endsBefore) {
      EXPECT_TRUE(notice) << "no end request and no removal notice from the server:\n" << linesWith(out, "___");
    }
    serverFirst += ends == endsBefore;
    endsBefore = ends;
    if (n < kRemovals) {
      ASSERT_TRUE(meeting.join(2, 30000)) << meeting.describe();
    }
  }
  std::printf("the server's notice made the end request unneeded in %d of %d removals\n", serverFirst, kRemovals);
  for (int i : {1, 0}) ASSERT_TRUE(meeting.leave(i)) << meeting.describe();
  ASSERT_TRUE(meeting.closeLinks(20000)) << meeting.describe();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(meeting.side(i).exitCode, 0) << meeting.side(i).name;
}

// The host removes participant 2, and only the chat server's signal reaches it: the host's engine
// asks the meeting server nothing, so no removal notice comes from there. Participant 2 leaves and
// its engine ends its session with the server itself (one end request with its own token and room
// id), its media stop, and the host and participant 1 go on hearing each other.
TEST_F(MeetingProcessTest, AParticipantRemovedByTheSignalAloneEndsItsSessionWithTheServer) {
  MeetingProcesses::Options o = options(false);
  o.recordReceivedVideo = false;
  o.debugLog = true;  // the manager's lines
  MeetingProcesses meeting(o);
  ASSERT_TRUE(meeting.start()) << meeting.describe();
  ASSERT_TRUE(meeting.joinAll(30000)) << meeting.describe();
  removeBySignalAlone(meeting, [] {});
}

// The same removal on the other send paths of participant 2's engine:
//  - over the server's TCP side (its UDP goes unanswered), the server's TCP as behind a narrow link,
//    while the server takes nothing of participant 2's stream from 1.5 s before the signal until
//    0.5 s after it: the end request waits in participant 2's socket behind its media when its
//    engine stops, and reaches the server once the server reads again;
//  - over UDP with the retry path on.
enum class RemovalPath { TcpWhileTheServerLags, UdpWithRetry };

class MeetingRemovalPathTest : public MeetingProcessTest, public ::testing::WithParamInterface<RemovalPath> {};

TEST_P(MeetingRemovalPathTest, AParticipantRemovedByTheSignalAloneEndsItsSessionWithTheServer) {
  const bool tcp = GetParam() == RemovalPath::TcpWhileTheServerLags;
  Json::Value extra(Json::objectValue);
  if (tcp) {
    // The list's entry offers the TCP side on the UDP side's port number.
    server_.stop();
    ASSERT_TRUE(server_.startOnOnePort(TEST_RELAY_PROGRAM, dir_.file("server.pcap"), true)) << server_.error();
    extra["supportTCP"] = 1;
    extra["timeTryTCP"] = 1;
  } else {
    extra["enableRetryUdpIO"] = true;
  }
  MeetingProcesses::Options o = options(false, extra);
  if (tcp) o.serverJson = server_.serverJson(1);
  o.recordReceivedVideo = false;
  o.debugLog = true;
  MeetingProcesses meeting(o);
  ASSERT_TRUE(meeting.start()) << meeting.describe();
  const int removed = meeting.side(2).userId;
  if (tcp) {
    ASSERT_TRUE(server_.refuseUdpOf(removed)) << server_.error();
    // Some 100 KB wait in participant 2's socket once the server stops reading, not megabytes.
    ASSERT_TRUE(server_.limitTcpBuffers(1400, 16384)) << server_.error();
  }
  ASSERT_TRUE(meeting.joinAll(40000)) << meeting.describe();
  EXPECT_EQ(server_.transportOf(removed), tcp ? "tcp" : "udp");
  EXPECT_EQ(server_.transportOf(meeting.side(0).userId), "udp");
  removeBySignalAlone(meeting, [&] {
    if (!tcp) return;
    ASSERT_TRUE(server_.stallTcp(removed, 2000));
    ASSERT_TRUE(meeting.run(1500)) << meeting.describe();
  });
}

INSTANTIATE_TEST_SUITE_P(Paths, MeetingRemovalPathTest,
                         ::testing::Values(RemovalPath::TcpWhileTheServerLags, RemovalPath::UdpWithRetry),
                         [](const ::testing::TestParamInfo<RemovalPath>& p) {
                           return std::string(p.param == RemovalPath::TcpWhileTheServerLags ? "TcpWhileTheServerLags"
                                                                                            : "UdpWithRetry");
                         });

// A chat client that goes away mid-meeting closes the pipes with every participant still in the
// meeting and media flowing: each process leaves and exits 0 (no crash, no dump).
TEST_F(MeetingProcessTest, PipesClosedMidMeetingEndEveryProcessCleanly) {
  XvfbServer x;
  ASSERT_TRUE(x.start(1920, 600)) << x.error();
  MeetingProcesses::Options o = options();
  o.display = x.display();
  MeetingProcesses meeting(o);
  for (int i = 0; i < 3; ++i) meeting.side(i).env["KESTRO_TEST_WINDOW_X"] = std::to_string(640 * i);
  ASSERT_TRUE(meeting.start()) << meeting.describe();
  ASSERT_TRUE(meeting.joinAll(30000)) << meeting.describe();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i != j) {
        ASSERT_TRUE(meeting.waitForLine(i, partnerLine("addPartner", meeting.side(j).userId), 20000));
      }
    }
  ASSERT_TRUE(meeting.run(2000)) << meeting.describe();
  ASSERT_TRUE(meeting.closeLinks(20000)) << meeting.describe();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(meeting.side(i).exitCode, 0) << meeting.side(i).name << meeting.describe();
}

// Under a private X server the three meeting windows are mapped side by side; once video flows
// and the join's popups are closed, every partner tile that shows in a window shows a moving
// picture (the partner's pattern), not a flat box: checked on two pictures of the X screen a
// second apart.
TEST_F(MeetingProcessTest, UnderXvfbEveryWindowsTilesShowThePartnersMovingPattern) {
  XvfbServer x;
  ASSERT_TRUE(x.start(1920, 600)) << x.error();
  MeetingProcesses::Options o = options();
  o.display = x.display();
  o.recordReceivedVideo = false;
  MeetingProcesses meeting(o);
  for (int i = 0; i < 3; ++i) meeting.side(i).env["KESTRO_TEST_WINDOW_X"] = std::to_string(640 * i);
  ASSERT_TRUE(meeting.start()) << meeting.describe();
  ASSERT_TRUE(meeting.joinAll(30000)) << meeting.describe();
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      if (i == j) continue;
      ASSERT_TRUE(meeting.waitForLine(i, partnerLine("addPartner", meeting.side(j).userId), 20000));
    }
  // Video flows: every participant has rendered frames of both others (a stall-only bound).
  auto flowing = [&] {
    for (int i = 0; i < 3; ++i) {
      std::map<int, int> frames;
      for (const FrameTime& t : readFrameTimes(meeting.side(i).frameTimes()))
        if (t.partner) ++frames[t.partnerId];
      for (int j = 0; j < 3; ++j)
        if (j != i && frames[meeting.side(j).userId] < 20) return false;
    }
    return true;
  };
  for (int waited = 0; waited < 30000 && !flowing(); waited += 500) ASSERT_TRUE(meeting.run(500)) << meeting.describe();
  ASSERT_TRUE(flowing()) << meeting.describe();
  // The join's information popups are closed, as a user would, so the tiles show whole.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(meeting.act(i, "dismiss"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(meeting.waitForLine(i, "KestroMeet test: action dismiss"));
  ASSERT_TRUE(meeting.run(1000)) << meeting.describe();
  setenv("DISPLAY", x.display().c_str(), 1);
  const QImage before = screenImage();
  ASSERT_TRUE(meeting.run(1000)) << meeting.describe();
  const QImage now = screenImage();
  ASSERT_FALSE(now.isNull());
  const std::string picture = dir_.file("meeting_windows.png");
  now.save(QString::fromStdString(picture));
  std::printf("the X screen: %s\n", picture.c_str());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(meeting.side(i).name);
    const QRect window(640 * i, 0, 640, 600);
    const std::map<int, QRect> tiles = tilesOf(CallProcesses::readText(meeting.side(i).stderrPath()));
    int shown = 0;
    for (const auto& [id, r] : tiles) {
      if (!window.contains(r)) {
        ADD_FAILURE() << "tile " << id << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                      << " is outside its window";
        continue;
      }
      const AreaLook l = look(now, before, r.adjusted(4, 4, -4, -4));
      std::printf("%s: tile %d %dx%d at %d,%d: spread %.1f, change %.1f\n", meeting.side(i).name.c_str(), id,
                  r.width(), r.height(), r.x(), r.y(), l.spread, l.change);
      EXPECT_GT(l.spread, 12.0) << "tile " << id << " is a flat box";
      EXPECT_GT(l.change, 1.0) << "tile " << id << " does not move";
      ++shown;
    }
    EXPECT_GE(shown, 1) << "no partner tile shows";
  }
  // One leaves, the host ends the meeting for the other, and the pipes close.
  ASSERT_TRUE(meeting.leave(2)) << meeting.describe();
  ASSERT_TRUE(meeting.act(0, "end"));
  ASSERT_TRUE(meeting.waitFree(0)) << meeting.describe();
  ASSERT_TRUE(meeting.waitFree(1)) << meeting.describe();
  ASSERT_TRUE(meeting.closeLinks(20000)) << meeting.describe();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(meeting.side(i).exitCode, 0) << meeting.side(i).name;
}

}  // namespace
}  // namespace testing_support
