// The meeting controller's move to another server against two test meeting servers over
// loopback UDP, and its partner records: device routes in the summaries, the partner recording
// events in the statistics file, the partner audio that is blocked, the camera facing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/ycommon/clock.h"
#include "tests/support/fake_peer/fake_group_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/relay/group_server.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace kestro {
namespace {

using testing_support::FakeGroupPeer;
using testing_support::RecordingGroupApp;
using testing_support::TestGroupServer;
using Kind = TestGroupServer::Kind;
using C = groupcall::GroupCallController;

// Limit in milliseconds for the waits on the servers, the app and the job queue. It only bounds a
// wait; the time the controller sees moves through advance().
constexpr int kUpdateWait = 5000;
constexpr int32_t kUpdateUser = 7;
// Compared with the value in the update request and never passed in by a test, so it has to match
// the room that the join set-up gives the controller.
constexpr int32_t kUpdateRoom = 99;

// The test server takes RTP and RTCP on one UDP port, so both halves get the same address. A test
// that needs an incomplete target blanks a field afterwards.
groupcall::GroupServerInfo serverOf(const TestGroupServer& s) {
  groupcall::GroupServerInfo info;
  info.rtpIp = info.rtcpIp = s.host();
  info.rtpPort = info.rtcpPort = s.udpPort();
  return info;
}

class MeetingUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetClockBase();
    clock.AdvanceTimeMillis(1000);
    peer.reset(new FakeGroupPeer(&app, 2, C::Flavor::Meeting));
    ASSERT_TRUE(a.ok() && b.ok());
  }
  // The peer has to go first. Left to the members' reverse destruction order, b and a would
  // disappear while the controller could still be sending to them.
  void TearDown() override { peer.reset(); }
  C& c() { return peer->controller(); }

  // Joins through server a alone and confirms the call. Returns false when a wait runs out or the
  // change to CONFIRMED is refused; the two earlier state changes are not checked. `engine` is the
  // engine configuration as JSON.
  bool joinA(const std::string& engine = "{}") {
    peer->prepare(kUpdateUser, true, "room-1", engine, "[" + a.serverJson() + "]");
    c().setCallState(C::CALLING);
    c().setCallState(C::INCOMING);
    if (!app.waitFor("onInitYrtpWithServer", 1, kUpdateWait)) return false;
    // Lets the join's two packets arrive before the test proper, because a later test counts
    // deliveries from the value it reads after joining.
    if (!peer->waitForDelivered(2, kUpdateWait)) return false;
    return c().setCallState(C::CONFIRMED);
  }
  // An update is marked as in progress before it is started. The states seen in these tests are 1
  // while it runs, 2 after a failure and 3 after success.
  void startUpdate() {
    c().setUpdateState(1);
    c()._doUpdateYRTPServer(serverOf(b));
  }
  // The clock moves first so that the woken timers find themselves due, and the flush lets callers
  // check results at once. A failed ASSERT leaves only this helper, not the calling test.
  void advance(int ms) {
    clock.AdvanceTimeMillis(ms);
    c().wakeTimers();
    ASSERT_TRUE(c().flushJobs(kUpdateWait));
  }
  // The token as the server recorded it, to hold against the controller's own; 0 when the user is
  // not a member there.
  int32_t tokenAt(TestGroupServer& s) {
    TestGroupServer::Member m;
    return s.findMember(kUpdateUser, m) ? m.token : 0;
  }
  // Every result code reported since the start of the test, in order. Comparing the whole list
  // also catches a result that is reported twice: {3} differs from {3, 3}.
  std::vector<int> updateResults() const {
    std::vector<int> out;
    for (const auto& e : app.events("onUpdateServerResult")) out.push_back(e.a);
    return out;
  }

  // Declared first so that the fake time is in place before the app, the peer and the servers are
  // built, and is removed after them.
  rtc::ScopedFakeClock clock;
  RecordingGroupApp app;
  std::unique_ptr<FakeGroupPeer> peer;
  // The meeting is joined on a; b is the server it is asked to move to.
  TestGroupServer a, b;
};

TEST_F(MeetingUpdateTest, UpdateMovesTheMeetingToTheNewServer) {
  ASSERT_TRUE(joinA());
  const int32_t oldToken = c().getToken();
  // A zero token would make the later comparison with the request's token meaningless.
  ASSERT_NE(oldToken, 0);
  startUpdate();
  // The server files the update request under KeepAlive, so the first one at b is the request
  // itself and the first ordinary keep-alive there is number two.
  ASSERT_TRUE(b.waitForCount(Kind::KeepAlive, 1, kUpdateWait));
  const auto request = b.received(Kind::KeepAlive)[0];
  EXPECT_FALSE(request.tcp);
  EXPECT_TRUE(request.meeting);
  EXPECT_EQ(request.cmd, 51);
  EXPECT_EQ(request.subCmd, 0);
  EXPECT_EQ(request.userId, kUpdateUser);
  // The request still carries the token from a, since b has not answered yet.
  EXPECT_EQ(request.token, oldToken);
  EXPECT_EQ(request.value, kUpdateRoom);
  EXPECT_EQ(request.text1, "room-1");
  ASSERT_TRUE(app.waitFor("onUpdateServerResult", 1, kUpdateWait));
  EXPECT_EQ(updateResults(), std::vector<int>{3});
  EXPECT_EQ(c().updateState(), 3);
  EXPECT_EQ(c().currentServer().rtpAddressText(), b.udpAddress());
  // After the answer the controller must hold the token b gave this user, not the one it joined
  // with.
  EXPECT_EQ(c().getToken(), tokenAt(b));
  EXPECT_EQ(c().updateTarget().initText, b.host() + "|" + std::to_string(peer->localPort()));
  EXPECT_EQ(c().updateTarget().extra, 0x0100007F);
  EXPECT_EQ(peer->calls().back(), "addServerAddress " + b.udpAddress() + " 0");
  // The keep-alive now goes to the new server with its token; no more update time-outs.
  const int atA = a.count(Kind::KeepAlive);
  // Five seconds cover both the next keep-alive and several of the one-second update time-outs, so
  // a timer left running would show up as an extra result below.
  advance(5000);
  ASSERT_TRUE(b.waitForCount(Kind::KeepAlive, 2, kUpdateWait));
  EXPECT_EQ(b.received(Kind::KeepAlive)[1].token, tokenAt(b));
  EXPECT_EQ(a.count(Kind::KeepAlive), atA);
  EXPECT_EQ(updateResults(), std::vector<int>{3});
}

// With a limit of 3 the requests leave at 0, 1000 and 2000 ms. The time-out at 3000 ms finds the
// limit reached, sends nothing and reports -99.
TEST_F(MeetingUpdateTest, UpdateWithoutAnswerGivesUpAtTheTryLimit) {
  ASSERT_TRUE(joinA("{\"maxRetryInitYRTP\":3}"));
  // With -1 no request gets an answer for the rest of the test. Dropped requests are still
  // counted, which the waits below rely on.
  b.dropNext(Kind::KeepAlive, -1);
  startUpdate();
  ASSERT_TRUE(b.waitForCount(Kind::KeepAlive, 1, kUpdateWait));
  advance(1000);
  // The packet travels in real time while the clock is fake, so each request must be seen at b
  // before the clock moves again.
  ASSERT_TRUE(b.waitForCount(Kind::KeepAlive, 2, kUpdateWait));
  advance(1000);
  ASSERT_TRUE(b.waitForCount(Kind::KeepAlive, 3, kUpdateWait));
  EXPECT_TRUE(updateResults().empty());
  advance(1000);
  EXPECT_EQ(updateResults(), std::vector<int>{-99});
  EXPECT_EQ(c().updateState(), 2);
  // One more interval shows that the retries have ended: the count stays at three.
  advance(1000);
  EXPECT_EQ(b.count(Kind::KeepAlive), 3);
  EXPECT_EQ(c().currentServer().rtpAddressText(), a.udpAddress());
}

// A refusal ends the update at once and its code reaches the app unchanged (77), unlike the -99 of
// an update that got no answer. Token and server stay those of a.
TEST_F(MeetingUpdateTest, RefusalKeepsTheCurrentServer) {
  ASSERT_TRUE(joinA());
  const int32_t token = c().getToken();
  b.refuseInit(77);
  startUpdate();
  ASSERT_TRUE(app.waitFor("onUpdateServerResult", 1, kUpdateWait));
  EXPECT_EQ(updateResults(), std::vector<int>{77});
  EXPECT_EQ(c().updateState(), 2);
  EXPECT_EQ(c().getToken(), token);
  EXPECT_EQ(c().currentServer().rtpAddressText(), a.udpAddress());
  advance(1000);  // the time-out finds the update over
  EXPECT_EQ(b.count(Kind::KeepAlive), 1);
}

TEST_F(MeetingUpdateTest, AnswerFromAnotherAddressIsIgnored) {
  ASSERT_TRUE(joinA());
  const int32_t token = c().getToken();
  // b stays silent, so the only answer the controller can get during this update is the one sent
  // from a.
  b.dropNext(Kind::KeepAlive, -1);
  startUpdate();
  ASSERT_TRUE(b.waitForCount(Kind::KeepAlive, 1, kUpdateWait));
  // a never received an update request, so the request that the answer refers to is filled in by
  // hand with the member's own user and token.
  TestGroupServer::Packet r;
  r.userId = kUpdateUser;
  r.token = token;
  r.cmd = 12;
  r.subCmd = 6;
  // Read before sending: once the count has risen by one the answer has reached the peer, and the
  // unchanged state below means it was ignored rather than still on its way.
  const int before = peer->delivered();
  ASSERT_TRUE(a.sendToMember(kUpdateUser, TestGroupServer::initAnswer(r, 0, kUpdateUser, 0x5555, "x")));
  ASSERT_TRUE(peer->waitForDelivered(before + 1, kUpdateWait));
  EXPECT_EQ(c().updateState(), 1);
  EXPECT_EQ(c().getToken(), token);
  EXPECT_TRUE(updateResults().empty());
  advance(1000);  // the time-outs go on
  ASSERT_TRUE(b.waitForCount(Kind::KeepAlive, 2, kUpdateWait));
}

// Neither the current server nor an incomplete one is asked anything; the update is answered at
// once (done, failed) instead of staying in progress.
TEST_F(MeetingUpdateTest, UpdateToTheCurrentOrAnIncompleteServerSendsNothingAndIsAnsweredAtOnce) {
  ASSERT_TRUE(joinA());
  const int atA = a.count(Kind::KeepAlive);
  c().setUpdateState(1);
  c()._doUpdateYRTPServer(serverOf(a));
  // Checked without a wait, because the result is reported before the call returns.
  EXPECT_EQ(updateResults(), std::vector<int>{3});
  EXPECT_EQ(c().updateState(), 3);
  groupcall::GroupServerInfo incomplete = serverOf(b);
  // One missing port is enough to fail the update, even though the RTP half of the address is
  // complete.
  incomplete.rtcpPort = 0;
  // The first update left the state at 3, so the second has to be marked as in progress again.
  c().setUpdateState(1);
  c()._doUpdateYRTPServer(incomplete);
  EXPECT_EQ(updateResults(), (std::vector<int>{3, -99}));
  EXPECT_EQ(c().updateState(), 2);
  // One second is the retry interval, so a request or time-out left behind by either update would
  // show in the checks below.
  advance(1000);
  EXPECT_EQ(a.count(Kind::KeepAlive), atA);
  EXPECT_EQ(b.count(Kind::KeepAlive), 0);
  // Neither attempt may leave a target behind.
  EXPECT_TRUE(c().updateTarget().rtpIp.empty());
  EXPECT_EQ(updateResults(), (std::vector<int>{3, -99}));
  EXPECT_EQ(c().currentServer().rtpAddressText(), a.udpAddress());
}

// ---- records

class MeetingRecordsTest : public ::testing::Test {
 protected:
  // No servers here: these tests drive the controller's states directly and read its reports. The
  // fake clock is already installed when this runs.
  void SetUp() override {
    resetClockBase();
    clock.AdvanceTimeMillis(1000);
    peer.reset(new FakeGroupPeer(&app, 2, C::Flavor::Meeting));
  }
  void TearDown() override { peer.reset(); }
  C& c() { return peer->controller(); }
  // Adds an active partner to the peer's statistics and returns the shared record, so a test can
  // go on changing the fields that the controller reads.
  std::shared_ptr<groupcall::PartnerStats> addPartner(uint32_t id) {
    auto p = std::make_shared<groupcall::PartnerStats>(id);
    p->active.store(true);
    peer->stats().addPartner(p);
    return p;
  }
  rtc::ScopedFakeClock clock;
  RecordingGroupApp app;
  std::unique_ptr<FakeGroupPeer> peer;
};

TEST_F(MeetingRecordsTest, DeviceRoutesInTheJoinAndMeetingSummaries) {
  peer->prepare(kUpdateUser, false, "s", "{}", "[]");
  c().setActive(false);
  c().onDeviceEvent(101);  // not active: nothing
  c().setActive(true);
  ASSERT_TRUE(c().setCallState(C::CALLING));
  c().onDeviceEvent(102);
  // Not every device event is a route: 110 appears in neither summary, and the expected list
  // closes right after 102.
  c().onDeviceEvent(110);
  std::string join = c().getCallSummary("");
  EXPECT_NE(join.find("\"joinMeetingSuccess\":0,\"DeviceRoute\":[[0,102]],\"CurState\":1"), std::string::npos)
      << join;
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  // Routes are stamped in whole seconds, so the event at 3500 ms is listed as [3,104], while 102
  // at the very start has 0.
  clock.AdvanceTimeMillis(3500);
  c().onDeviceEvent(104);
  // The members of the JSON passed in are merged without their braces, between the route list and
  // "CallType".
  const std::string meeting = c().getCallSummary("{\"x\":1}");
  EXPECT_NE(meeting.find("\"joinMeetingSuccess\":0,\"DeviceRoute\":[[0,102],[3,104]],\"x\":1,\"CallType\":2"),
            std::string::npos)
      << meeting;
  // The first summary of the next meeting has no routes.
  c().resetCall();
  peer->prepare(kUpdateUser, false, "s", "{}", "[]");
  c().setActive(true);
  ASSERT_TRUE(c().setCallState(C::CALLING));
  EXPECT_EQ(c().getCallSummary("").find("DeviceRoute"), std::string::npos);
}

TEST_F(MeetingRecordsTest, MeetingSummaryGolden) {
  peer->prepare(kUpdateUser, false, "s", "{}", "[]");
  c().setActive(true);
  ASSERT_TRUE(c().setCallState(C::CALLING));
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  // Whole seconds again: this gives "Duration":2 and the leading 2 of each event entry, such as
  // "Mute":[[2,1]].
  clock.AdvanceTimeMillis(2000);
  peer->stats().captureWidth.set(1280);
  peer->stats().captureHeight.set(720);
  peer->stats().encodeWidth.set(640);
  peer->stats().encodeHeight.set(360);
  c().mute(true);
  // Has to come before setVideoState, because the video state event checked at the end carries the
  // camera that is in use at that moment.
  c().setFrontCamera(false);
  c().setVideoState(1);
  c().onDeviceEvent(101);
  // The text is compared whole, so key order, number format and empty lists all count. Adding or
  // moving a field in the summary means changing it here too.
  EXPECT_EQ(
      c().getCallSummary(""),
      "{\"Duration\":2,\"AutoHangup\":0,\"PeerId\":7,\"RxPktStat\":[0,0,0],\"RTT\":[0,0,0],\"Network\":[0,0,0],"
      "\"Codec\":[\"opus/16000/1\",\"20\"],\"RTPIP\":[],\"RxTotalPkt\":0,\"TxTotalPkt\":0,\"CallToken\":0,"
      "\"InitYrtpDuration\":0,\"nwProtocol\":0,\"FecInband\":0,\"EchoData\":[],\"TotalAudioLoss\":0,\"NACKAud\":0,"
      "\"NACKAudSend\":0,\"IONw\":[0,0,0],\"Mute\":[[2,1]],\"AudioLayer\":-1,\"StartMic\":0,\"StartSpeaker\":0,"
      "\"MicEmpty\":0,\"SpeakerEmpty\":0,\"joinMeeting\":0,\"joinMeetingSuccess\":0,\"DeviceRoute\":[[2,101]],"
      "\"CallType\":2,\"Video\":{\"RxPktStat\":[0,0,0],\"RTT\":[0,0,0],\"VidRxTotalPkt\":0,\"VidTxTotalPkt\":0,"
      "\"VidEncodedPkt\":0,\"VidEncodedKeyframe\":0,\"CaptureWidth\":1280,\"CaptureHeight\":720,\"EncodeWidth\":640,"
      "\"EncodeHeight\":360,\"UpBitrate\":[0,0,0],\"DownBitrate\":[0,0,0],\"UpEncoderBitrate\":[0,0,0],"
      "\"CameraOnOff\":[[2,1]],\"SwitchCamera\":[[2,0]],\"PeriodCapture\":0,\"NACKVid\":0,\"NACKVidSend\":0,"
      "\"SendQualityStats\":[0,0,0,0]},\"Partners\":[]}");
  EXPECT_NE(c().getCallStatusJson().find("\"cameraBack\":true"), std::string::npos);
  EXPECT_EQ(app.events("onCallVideoState").front().b, 18);  // rear camera
}

TEST_F(MeetingRecordsTest, PartnerRecordingEventsInTheStatisticsFile) {
  // mkdtemp writes the generated name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/kestro_recordingXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string file = std::string(pattern) + "/stats.log";
  peer->prepare(kUpdateUser, false, "s", "{\"maxLogDuration\":-1}", "[]");
  addPartner(8);
  c().setLogFilename(file);
  c().setActive(true);
  ASSERT_TRUE(c().setCallState(C::CALLING));
  c().notifyPartnerRecordingState(8, 0);  // the file is not open: never queued
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  // Puts the 4 into every expected line: [2,[4,[102,8]]] is event 102 for partner 8, four seconds
  // in.
  clock.AdvanceTimeMillis(4000);
  struct Case {
    std::function<void()> call;
    const char* line;  // "" when nothing is written
  };
  // The cases run in order on one partner and build on each other: the second mute writes nothing
  // because the first already took effect. State 0 and a mute both give 102, state 1 and an unmute
  // 103, the removal 101, and state 2 nothing.
  const Case cases[] = {
      {[&] { c().notifyPartnerRecordingState(8, 0); }, "[2,[4,[102,8]]]"},
      {[&] { c().notifyPartnerRecordingState(8, 1); }, "[2,[4,[103,8]]]"},
      {[&] { c().notifyPartnerRecordingState(8, 2); }, ""},
      {[&] { c().mutePartner(8, true); }, "[2,[4,[102,8]]]"},
      {[&] { c().mutePartner(8, true); }, ""},
      {[&] { c().mutePartner(8, false); }, "[2,[4,[103,8]]]"},
      {[&] { c().onPartnerRemoved(8); }, "[2,[4,[101,8]]]"},
  };
  std::string expected;
  for (const auto& k : cases) {
    k.call();
    if (*k.line) expected += std::string(k.line) + "\n";
  }
  // The meeting is ended before the file is read, so that its lines are complete.
  EXPECT_TRUE(c().checkEndMeeting(false));
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  // Skips the file's first line. Without any newline, npos + 1 wraps to 0 and the whole text is
  // compared.
  EXPECT_EQ(all.substr(all.find('\n') + 1), expected);
  // The file goes first, since rmdir removes only an empty directory.
  unlink(file.c_str());
  rmdir(pattern);
}

TEST_F(MeetingRecordsTest, BlockedPartnerAudio) {
  peer->prepare(kUpdateUser, false, "s", "{}", "[]");
  auto p = addPartner(8);
  struct Case {
    int mic;
    int heard;
    bool blocked;
  };
  // A mic state of 0 blocks the audio, and so does a hearing state of 0 or 2. A mic state of -1
  // does not block by itself: {-1, 1} is heard, {-1, 2} is not.
  const Case cases[] = {
      {-1, 1, false}, {1, 1, false}, {0, 1, true}, {1, 0, true}, {1, 2, true}, {1, 3, false}, {-1, 2, true},
  };
  for (const auto& k : cases) {
    p->micState.store(k.mic);
    p->hearingState.store(k.heard);
    EXPECT_EQ(c().isPartnerAudioBlocked(8), k.blocked) << k.mic << " " << k.heard;
  }
  // A partner without a record counts as not blocked.
  EXPECT_FALSE(c().isPartnerAudioBlocked(9));
}

TEST_F(MeetingRecordsTest, StatusJsonPartnerGolden) {
  peer->prepare(kUpdateUser, true, "s", "{}", "[]");
  auto p = addPartner(8);
  p->qualityLevel.store(4);
  // "qualityOverall" comes from these counters: the single count at index 3 gives 3, while
  // "quality" is the current level, 4.
  p->qualityStats[3].increment();
  p->videoState.set(1);
  p->cameraState.set(2);
  auto gone = addPartner(9);
  gone->active.store(false);  // only active partners are listed
  c().setActive(true);
  ASSERT_TRUE(c().setCallState(C::CALLING));
  // Before CONFIRMED the partner is listed with default figures (-1 and 0), although its record
  // already holds others.
  EXPECT_NE(c().getCallStatusJson().find(
                "\"partners\":[{\"cameraState\":-1,\"id\":8,\"quality\":0,\"qualityOverall\":0,\"videoState\":-1}]"),
            std::string::npos)
      << c().getCallStatusJson();
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  clock.AdvanceTimeMillis(2500);
  EXPECT_EQ(c().getCallStatusJson(),
            "{\"active\":true,\"cameraBack\":false,\"duration\":2,\"isRoaming\":false,\"isYrtpConnected\":false,"
            "\"localCameraOff\":-1,\"partners\":[{\"cameraState\":2,\"id\":8,\"quality\":4,\"qualityOverall\":3,"
            "\"videoState\":1}],\"role\":true,\"rtcpAddress\":\"\",\"rtpAddress\":\"\",\"sessionId\":\"***\","
            "\"state\":5,\"type\":1,\"yrtpInitDuration\":0}\n");
}

// Device choices and share events made while joining wait for the statistics file and are
// written with their texts (the device indexes) when it opens.
TEST_F(MeetingRecordsTest, EventsBeforeTheFileOpensKeepTheirTexts) {
  char pattern[] = "/tmp/kestro_pendingXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string file = std::string(pattern) + "/stats.log";
  peer->prepare(kUpdateUser, false, "s", "{\"maxLogDuration\":-1}", "[]");
  c().setLogFilename(file);
  c().setActive(true);
  ASSERT_TRUE(c().setCallState(C::CALLING));
  c().onDeviceEvent(105);
  c().onDeviceEvent(107);
  c().onDeviceEvent(109);
  // The clock has not moved since CALLING, so all four events carry second 0. They are expected in
  // the order they were made: 105, 107 and 109 become 49, 51 and 55, and the mute becomes 5.
  c().mute(true);
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  EXPECT_TRUE(c().checkEndMeeting(false));
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  EXPECT_EQ(all.substr(all.find('\n') + 1),
            "[2,[0,[49,\"1\"]]]\n[2,[0,[51,\"3\"]]]\n[2,[0,[55,\"\"]]]\n[2,[0,[5,\"\"]]]\n");
  unlink(file.c_str());
  rmdir(pattern);
}

// The join summary belongs to CALLING and INCOMING; no other state before CONFIRMED has one.
TEST_F(MeetingRecordsTest, JoinSummaryOnlyWhileCallingOrIncoming) {
  peer->prepare(kUpdateUser, false, "s", "{}", "[]");
  c().setActive(true);
  ASSERT_TRUE(c().setCallState(C::CALLING));
  EXPECT_NE(c().getCallSummary("").find("\"CurState\":1"), std::string::npos);
  for (int state : {C::RINGRING, C::CONNECTING}) {
    c().setCallState(state);  // CONNECTING without a server reports the init failure
    // The state itself is checked, not the return value of setCallState, so that an empty summary
    // is known to belong to this state.
    ASSERT_EQ(c().getCallState(), state);
    EXPECT_EQ(c().getCallSummary(""), "") << state;
  }
}

// A partner's report in the meeting summary: its audio block holds only the receive figures.
TEST_F(MeetingRecordsTest, PartnerReportInTheMeetingSummary) {
  peer->prepare(kUpdateUser, false, "s", "{}", "[]");
  auto p = addPartner(8);
  // A figure that must stay out of the audio block: the expected text closes that block right
  // after "RxPktStats".
  p->bufFlushes.set(4);
  c().setActive(true);
  ASSERT_TRUE(c().setCallState(C::CALLING));
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  const std::string summary = c().getCallSummary("");
  EXPECT_NE(summary.find("\"Audio\":{\"RxPktStats\":[0,0,0]},\"Video\":{"), std::string::npos) << summary;
}

// The local controls of a partner complain at error level: the lines appear with the engine log
// level at 0.
TEST_F(MeetingRecordsTest, PartnerControlRefusalsAreErrors) {
  peer->prepare(kUpdateUser, false, "s", "{}", "[]");
  auto p = addPartner(8);
  // These start states decide which calls are refused: a partner already heard cannot be unmuted,
  // and video at 0 cannot be stopped. The first start request is then accepted and the second
  // refused, so each message appears once and the video is reset once.
  p->hearingState.store(1);
  p->videoState.set(0);
  testing_support::LogCapture log(rtc::LS_VERBOSE, 0);
  c().mutePartner(8, false);
  c().requestStopReceiveVideo(8);
  c().requestStartReceiveVideo(8);
  c().requestStartReceiveVideo(8);
  EXPECT_EQ(log.count("Invalid state when unmute partner!"), 1) << log.all();
  EXPECT_EQ(log.count("Invalid state when request stop receiving video on partnerId=8"), 1) << log.all();
  EXPECT_EQ(log.count("requestStartReceiveVideo invalid state parnterId=8"), 1) << log.all();
  EXPECT_EQ(peer->countCalls("resetPartnerVideo 8 0"), 1);
  // The first mute is accepted and changes the state; only the second is refused, which gives the
  // single line.
  c().mutePartner(8, true);
  c().mutePartner(8, true);
  EXPECT_EQ(log.count("Invalid state when mute partner!"), 1) << log.all();
}

}  // namespace
}  // namespace kestro
}  // namespace rora
