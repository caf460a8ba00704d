// The group call controller's texts and smaller pieces: the status JSON and the summary byte for
// byte, the state machine's acceptance rule, the host-port splitter, the server list, the NTP
// difference, the quality lookups and the received profile lists.
#include <gtest/gtest.h>
#include <json/json.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>

#include "platform/rtc/time_utils.h"
#include "rora/common/utils.h"
#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/ycommon/clock.h"
#include "tests/support/fake_peer/fake_group_peer.h"
#include "tests/support/relay/group_server.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace groupcall {
namespace {

using testing_support::FakeGroupPeer;
using testing_support::RecordingGroupApp;
using testing_support::TestGroupServer;
using C = GroupCallController;

// Fixture that drives a GroupCallController inside a FakeGroupPeer: a test sets the call up with
// prepare, moves it with setCallState, fills the peer's PeerStats by hand, and then compares the
// controller's texts with literal strings. The fake clock moves only when a test advances it,
// which is why the durations and event times in those strings can be fixed at 0.
class GroupReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetClockBase();
    clock.AdvanceTimeMillis(1000);
    peer.reset(new FakeGroupPeer(&app));
  }
  // Destroys the peer while the application object it points to and the fake clock are still
  // alive. MockupStatsTest also relies on this step coming before it deletes its files.
  void TearDown() override { peer.reset(); }
  C& c() { return peer->controller(); }
  // Both states are set to -1 so that the status JSON has a known starting value. The returned
  // pointer shares the object held by the statistics, so a test can change the partner after
  // adding it and see the change in the next text.
  std::shared_ptr<PartnerStats> addPartner(uint32_t id) {
    auto p = std::make_shared<PartnerStats>(id);
    p->videoState.set(-1);
    p->cameraState.set(-1);
    peer->stats().addPartner(p);
    return p;
  }

  // Members are destroyed in reverse order, so the clock, declared first, outlives the application
  // object and the peer.
  rtc::ScopedFakeClock clock;
  RecordingGroupApp app;
  std::unique_ptr<FakeGroupPeer> peer;
};

// From DISCONNECT the controller accepts RINGRING here and CALLING in other tests, but not a jump
// into INCOMING or CONNECTING. Once the call has begun, a state is taken only if its number is
// higher: RINGRING is 3 and INCOMING is 2, so going back is refused.
TEST_F(GroupReportsTest, StateAcceptanceRule) {
  peer->prepare(7, true, "s", "{}", "[]");
  EXPECT_FALSE(c().setCallState(C::DISCONNECT));  // the current value
  EXPECT_FALSE(c().setCallState(C::INCOMING));
  EXPECT_FALSE(c().setCallState(C::CONNECTING));
  EXPECT_TRUE(c().setCallState(C::RINGRING));
  EXPECT_FALSE(c().setCallState(C::INCOMING));  // not upward
  // No candidate server: the state is stored, the result false, and the init failure reported.
  EXPECT_FALSE(c().setCallState(C::CONNECTING));
  // A false result does not prove that the state was refused. CONNECTING returned false because
  // the init failed, yet it is now the current state, and CONFIRMED is accepted from it.
  EXPECT_EQ(c().getCallState(), C::CONNECTING);
  EXPECT_TRUE(c().setCallState(C::CONFIRMED));
  EXPECT_TRUE(c().stop());
  EXPECT_EQ(app.names(),
            (std::vector<std::string>{"onCallInit", "onInitYrtpFailed", "onCallConfirmed", "onCallEnd"}));
  // The reset cleared the bindings: a second meeting needs its own set-up.
  EXPECT_FALSE(c().isActive());
  // The keys come out in alphabetical order, so the place of "state" is one for the opening brace
  // plus the length of everything expected before it. That text has an empty session id and a
  // false role, although prepare was given "s" and true.
  EXPECT_EQ(c().getCallStatusJson().find("\"state\":6"), 1u + std::string("\"active\":false,\"cameraBack\":false,\"duration\":0,\"isRoaming\":false,\"isYrtpConnected\":false,\"localCameraOff\":-1,\"partners\":[],\"role\":false,\"rtcpAddress\":\"\",\"rtpAddress\":\"\",\"sessionId\":\"\",").size());
}

// Checks the status text twice, before and after the call is confirmed and the video states are
// set. In the first text the partner's quality stays 0 although its level is already 4.
TEST_F(GroupReportsTest, StatusJsonGolden) {
  peer->prepare(7, false, "sess-1", "{}", "[]");
  ASSERT_TRUE(c().setCallState(C::RINGRING));
  auto p = addPartner(8);
  p->qualityLevel.store(4);
  // Only slot 2 has a count, so the later text gives qualityOverall as 2: the index of the slot,
  // not the 9 stored in it.
  p->qualityStats[2].set(9);
  // An inactive partner is left out of the "partners" array, so both texts list partner 8 alone.
  addPartner(9)->active.store(false);
  EXPECT_EQ(c().getCallStatusJson(),
            "{\"active\":true,\"cameraBack\":false,\"duration\":0,\"isRoaming\":false,\"isYrtpConnected\":false,"
            "\"localCameraOff\":-1,\"partners\":[{\"cameraState\":-1,\"id\":8,\"quality\":0,\"qualityOverall\":0,"
            "\"videoState\":-1}],\"role\":false,\"rtcpAddress\":\"\",\"rtpAddress\":\"\",\"sessionId\":\"sess-1\","
            "\"state\":3,\"type\":1,\"yrtpInitDuration\":0}\n");
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  ASSERT_TRUE(c().setVideoState(2));
  p->videoState.set(1);
  p->cameraState.set(2);
  EXPECT_EQ(c().getCallStatusJson(),
            "{\"active\":true,\"cameraBack\":false,\"duration\":0,\"isRoaming\":false,\"isYrtpConnected\":false,"
            "\"localCameraOff\":2,\"partners\":[{\"cameraState\":2,\"id\":8,\"quality\":4,\"qualityOverall\":2,"
            "\"videoState\":1}],\"role\":false,\"rtcpAddress\":\"\",\"rtpAddress\":\"\",\"sessionId\":\"sess-1\","
            "\"state\":5,\"type\":1,\"yrtpInitDuration\":0}\n");
}

// An id above the int32 range arrives as a negative number and must be printed as unsigned.
// 3000000000 is also too large for the plain integer form, so it appears with six decimals.
TEST_F(GroupReportsTest, SummaryBeforeConfirmedGolden) {
  peer->prepare(static_cast<int32_t>(3000000000u), true, "sess-2",
                "{}", "[{\"rtpaddr\":\"127.0.0.2:5000\",\"rtcpaddr\":\"127.0.0.2:5001\"},"
                      "{\"rtpaddr\":\"[::1]:5002\",\"rtcpaddr\":\"[::1]:5003\"}]");
  c().setSlowDevice(true);
  ASSERT_TRUE(c().setCallState(C::CALLING));
  ASSERT_TRUE(c().setCallState(C::INCOMING));
  // The echo window ends without replies.
  clock.AdvanceTimeMillis(2000);
  // The clock has to move first: the timers are woken to look at a time that already lies past the
  // echo window. The results may arrive on another thread, so the test polls for both entries
  // before it reads the summary.
  c().wakeTimers();
  ASSERT_TRUE(testing_support::waitUntil([&] { return c().echoData().size() == 2; }));
  // The two fields passed in end up in different places: Duration opens the summary, while Extra
  // comes near the end, just before CurState. CurState 2 is INCOMING.
  EXPECT_EQ(c().getCallSummary("{\"Extra\":0.5,\"Duration\":3}"),
            "{\"Duration\":3,\"PeerId\":3000000000.000000,\"rtpAddr\":\"\",\"Session\":\"sess-2\","
            "\"ListServer\":[\"127.0.0.2:5000\",\"[::1]:5002\"],"
            "\"EchoData\":[{\"server\":\"127.0.0.2:5000\",\"numRecv\":0,\"rttAvg\":0,\"rating\":0.0002},"
            "{\"server\":\"[::1]:5002\",\"numRecv\":0,\"rttAvg\":0,\"rating\":0.000100}],"
            "\"joinMeeting\":0,\"changeToConfirmed\":0,\"slowEncode\":1,\"Extra\":0.5,\"CurState\":2}");
  // Two servers were probed but only one is taken for the init. With no replies from either, it is
  // the first in the list, whose rating 0.0002 is above the second's 0.0001.
  EXPECT_EQ(c().initList().size(), 1u);
  EXPECT_EQ(c().initList()[0].rtpIp, "127.0.0.2");
}

// Fills the counters with values whose results are easy to check. Audio loss is 10 / (90 + 10) =
// 0.1, video loss is 3 / (1000 + 3), rounded to 0.003, and the two audio round trips 40 and 60
// give lowest, average and highest as 40, 50, 60.
TEST_F(GroupReportsTest, ConfirmedSummaryGolden) {
  peer->prepare(7, true, "sess-3", "{\"audioFecInband\":true}", "[]");
  PeerStats& st = peer->stats();
  st.audioRxPackets.set(90);
  st.audioLoss.totalLoss.set(10);
  st.audioTxPackets.set(120);
  st.audioFecRx.set(3);
  st.audioRtt.add(40);
  st.audioRtt.add(60);
  st.videoRxPackets.set(1000);
  st.videoLoss.totalLoss.set(3);
  st.captureWidth.set(640);
  st.captureHeight.set(360);
  st.encodeWidth.set(320);
  st.encodeHeight.set(180);
  st.network->sentPackets.set(5);
  st.network->receivedPackets.set(6);
  st.network->sendFailedPackets.set(1);
  addPartner(8);
  ASSERT_TRUE(c().setCallState(C::CALLING));
  // Muting and the device events happen before CONFIRMED and must still reach the summary. Each
  // entry begins with its time, 0 on the stopped clock, so the switch to 3 becomes [0,3]; the
  // quotes in the device name have to come out escaped.
  c().mute(true);
  c().logAudioDeviceEvent(0, 5, "dev \"A\"");
  c().logAudioDeviceSwitch(3);
  c().setStartDuration(true, 120);
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  c().setVideoState(1);
  c().reportRecordFailure(2);
  c().setSummaryFlag(-1);
  // The partner's part is taken from its own summaryJson call, so this comparison covers where the
  // partner object stands in the summary but not what it contains.
  EXPECT_EQ(c().getCallSummary("{\"Duration\":7}"),
            "{\"Duration\":7,\"AutoHangup\":0,\"PeerId\":7,\"RxPktStat\":[0.1,0,0],\"RTT\":[40,50,60],"
            "\"Network\":[0,0,0],\"Codec\":[\"opus/16000/1\",\"20\"],\"RTPIP\":[],\"RxTotalPkt\":90,"
            "\"TxTotalPkt\":120,\"CallToken\":0,\"InitYrtpDuration\":0,\"nwProtocol\":0,\"FecInband\":1,"
            "\"RxFecPkt\":3,\"TxFecPkt\":0,\"RecoverFecPkt\":0,\"EchoData\":[],\"TotalAudioLoss\":10,\"NACKAud\":0,"
            "\"NACKAudSend\":0,\"IONw\":[5,6,1],\"Mute\":[[0,1]],\"AudioLayer\":-1,\"SwitchDevice\":[[0,3]],"
            "\"NoMic\":[0,2],\"InitDevice\":[[0,0,5,\"dev \\\"A\\\"\"]],\"StartMic\":120,\"StartSpeaker\":0,"
            "\"MicEmpty\":0,\"SpeakerEmpty\":0,\"agcModeStatus\":23,\"joinMeeting\":0,\"changeToConfirmed\":0,"
            "\"CallType\":2,\"Video\":{\"RxPktStat\":[0.003,0,0],\"RTT\":[0,0,0],\"VidRxTotalPkt\":1000,"
            "\"VidTxTotalPkt\":0,\"VidEncodedPkt\":0,\"VidEncodedKeyframe\":0,\"CaptureWidth\":640,"
            "\"CaptureHeight\":360,\"EncodeWidth\":320,\"EncodeHeight\":180,\"UpBitrate\":[0,0,0],"
            "\"DownBitrate\":[0,0,0],\"UpEncoderBitrate\":[0,0,0],\"CameraOnOff\":[[0,1]],\"SwitchCamera\":[],"
            "\"PeriodCapture\":0,\"NACKVid\":0,\"NACKVidSend\":0,\"SendQualityStats\":[0,0,0,0]},"
            "\"Partners\":[" +
                peer->stats().findPartner(8)->summaryJson(10).serialize(OrderedJson::NumberStyle::CFormat) +
                "],\"nwPipeStatus\":-1}");
  EXPECT_GE(peer->countCalls("getMediaStats"), 1);
  c().stop();
  // Stopping clears the call, and the summary is then an empty string, not an empty JSON object. A
  // caller that wants the text must fetch it before stop.
  EXPECT_EQ(c().getCallSummary(""), "");
}

TEST_F(GroupReportsTest, ConfirmedStatusWithTheServerAndTheProbeInTheSummary) {
  TestGroupServer server;
  ASSERT_TRUE(server.ok());
  peer->prepare(7, true, "sess-4", "{\"pingJson\":[1,1000,\"127.0.0.9\",33433,0,0]}", "[" + server.serverJson() + "]");
  ASSERT_TRUE(c().setCallState(C::CALLING));
  ASSERT_TRUE(c().setCallState(C::INCOMING));
  // The server is chosen asynchronously. Without this wait the status below could be read before
  // the address and the connected flag are set.
  ASSERT_TRUE(app.waitFor("onInitYrtpWithServer", 1, 5000));
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  const std::string a = server.udpAddress();
  EXPECT_EQ(c().getCallStatusJson(),
            "{\"active\":true,\"cameraBack\":false,\"duration\":0,\"isRoaming\":false,\"isYrtpConnected\":true,"
            "\"localCameraOff\":-1,\"partners\":[],\"role\":true,\"rtcpAddress\":\"" + a + "\",\"rtpAddress\":\"" + a +
                "\",\"sessionId\":\"sess-4\",\"state\":5,\"type\":1,\"yrtpInitDuration\":0}\n");
  // The probe (an empty operation: nothing sent) runs on its own worker once a second.
  clock.AdvanceTimeMillis(1000);
  c().wakeTimers();
  ASSERT_TRUE(testing_support::waitUntil([&] { return c().getCallSummary("").find("\"Ping\"") != std::string::npos; }));
  const std::string summary = c().getCallSummary("");
  EXPECT_NE(summary.find("\"Ping\":{\"Server\":\"127.0.0.9:33433\",\"Loss\":0,\"Rtt\":[0,0,0]}"), std::string::npos);
  EXPECT_NE(summary.find("\"RTPIP\":[\"" + a + "\"],\"RTCPIP\":\"" + a + "\""), std::string::npos);
  // The token is not a constant in the test, so the expected text is built from the one the server
  // holds for member 7.
  TestGroupServer::Member m;
  ASSERT_TRUE(server.findMember(7, m));
  EXPECT_NE(summary.find("\"CallToken\":" + std::to_string(m.token) + ","), std::string::npos);
  c().stop();
}

TEST(OrderedJsonCFormat, NumberForms) {
  struct Case {
    OrderedJson value;
    const char* text;
  };
  // Whole numbers within the int range print plainly, and beyond it with six decimals. Fractions
  // print short at 0.5 and 99.5, but with six decimals at 100.5, at 0.00005 and below zero. The
  // lowest int is written as a subtraction because 2147483648 does not fit an int literal.
  const Case cases[] = {
      {OrderedJson(5), "5"},
      {OrderedJson(-2147483647 - 1), "-2147483648"},
      {OrderedJson(2147483648ll), "2147483648.000000"},
      {OrderedJson(0.5), "0.5"},
      {OrderedJson(99.5), "99.5"},
      {OrderedJson(100.5), "100.500000"},
      {OrderedJson(0.00005), "0.000050"},
      {OrderedJson(-0.5), "-0.500000"},
      {OrderedJson(3.0), "3"},
      {OrderedJson::rounded(15.00029, 4), "15.0003"},
  };
  for (const auto& k : cases) EXPECT_EQ(k.value.serialize(OrderedJson::NumberStyle::CFormat), k.text);
}

// The split is made at the last colon, which is why "fe80::1:5000" gives host "fe80::1" and port
// 5000. A port that does not fit or is not a number makes the result false, but the host has been
// filled in by then, so callers must go by the result.
TEST(SplitHostPort, Table) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"10.0.0.7:5000", true, "10.0.0.7", 5000},
      {"10.0.0.7:", false, "", 0},
      {":5000", false, "", 0},
      {"[::1]:5000", true, "[::1]", 5000},
      {"fe80::1:5000", true, "fe80::1", 5000},
      {"10.0.0.7:65535", true, "10.0.0.7", 65535},
      {"10.0.0.7:65536", false, "10.0.0.7", 0},
      {"10.0.0.7:70000", false, "10.0.0.7", 0},
      {"10.0.0.7:99999999999", false, "10.0.0.7", 0},
      {"host:abc", false, "host", 0},
      {"nohost", false, "", 0},
  };
  for (const auto& k : cases) {
    std::string host;
    int port = 0;
    EXPECT_EQ(splitHostPort(k.text, ':', host, port), k.ok) << k.text;
    // An empty host in a row means that the output is not checked, not that it must be empty.
    if (*k.host) {
      EXPECT_EQ(host, k.host) << k.text;
    }
    if (k.ok) {
      EXPECT_EQ(port, k.port) << k.text;
    }
  }
}

TEST_F(GroupReportsTest, ServerListWithTcpAndDuplicates) {
  peer->prepare(7, true, "s", "{}",
                "[{\"rtpaddr\":\"127.0.0.2:5000\",\"rtcpaddr\":\"127.0.0.2:5001\",\"sent\":20,\"recv\":70000,"
                "\"rtt\":70000,\"spTcp\":1},"
                "{\"rtpaddr\":\"127.0.0.2:5000\",\"rtcpaddr\":\"127.0.0.2:5009\"},"
                "{\"rtpaddr\":\"127.0.0.3:\",\"rtcpaddr\":\"127.0.0.3:1\"}, 5]");
  // One server is left of four entries. The second repeats the first's RTP address and is dropped
  // even though its RTCP port differs, the third has no port, and the last is not an object.
  const GroupServerList candidates = c().candidates();
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].echoSent, 20);
  // The counters are 16 bits wide, so 70000 wraps to 70000 - 65536 = 4464 instead of being refused
  // or capped.
  EXPECT_EQ(candidates[0].echoReplies, static_cast<int16_t>(70000));
  EXPECT_EQ(candidates[0].echoTotalRtt, 70000u & 0xFFFF);
  EXPECT_EQ(candidates[0].type, 0);
}

// A server's TCP copy carries RTP and RTCP on one connection: its RTCP address is its RTP
// address, whatever host name the RTCP address had.
TEST_F(GroupReportsTest, ATcpCopyTakesTheRtpAddressForItsRtcp) {
  peer->prepare(7, true, "s", "{}", "[{\"rtpaddr\":\"127.0.0.1:5000\",\"rtcpaddr\":\"localhost:5001\",\"spTcp\":1}]");
  const GroupServerList tcp = c().tcpServers();
  ASSERT_EQ(tcp.size(), 1u);
  EXPECT_EQ(tcp[0].type, 1);
  EXPECT_EQ(tcp[0].rtpAddressText(), "127.0.0.1:5000");
  EXPECT_EQ(tcp[0].rtcpAddressText(), "127.0.0.1:5000");
  // Making the TCP copy must not touch the UDP candidate, which keeps its own RTCP host and port.
  ASSERT_EQ(c().candidates().size(), 1u);
  EXPECT_EQ(c().candidates()[0].rtcpAddressText(), "localhost:5001");
}

// A bracketed IPv6 server is named with its brackets and reached at the address inside; a port
// above 65535 is no server.
TEST_F(GroupReportsTest, ServerListKeepsTheBracketsOfAnIpv6HostAndRefusesPortsAbove65535) {
  peer->prepare(7, true, "s", "{}",
                "[{\"rtpaddr\":\"[::1]:5002\",\"rtcpaddr\":\"[::1]:5003\"},"
                "{\"rtpaddr\":\"127.0.0.2:70000\",\"rtcpaddr\":\"127.0.0.2:5001\"},"
                "{\"rtpaddr\":\"127.0.0.3:5000\",\"rtcpaddr\":\"127.0.0.3:65536\"}]");
  // Either port can rule a server out: the second entry fails on its RTP port and the third on its
  // RTCP port, which leaves only the IPv6 one.
  const GroupServerList candidates = c().candidates();
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].rtpIp, "::1");
  EXPECT_EQ(candidates[0].rtpPort, 5002);
  EXPECT_EQ(candidates[0].rtcpIp, "::1");
  EXPECT_EQ(candidates[0].rtpAddressText(), "[::1]:5002");
  EXPECT_EQ(candidates[0].rtcpAddressText(), "[::1]:5003");
  ASSERT_TRUE(c().setCallState(C::CALLING));
  const std::string summary = c().getCallSummary("");
  EXPECT_NE(summary.find("\"ListServer\":[\"[::1]:5002\"]"), std::string::npos) << summary;
}

TEST(NtpDifference, WholeSixtyFourBitValue) {
  // Half a second of fraction borrowed from the seconds.
  EXPECT_EQ(ntpDifferenceMs(10, 0x00000000u, 9, 0xC0000000u), 250);
  // The fraction counts in units of 1/2^32 second, so 0xC0000000 is 0.75 s, and 9.75 s minus 10 s
  // gives -250. The result is signed and the order of the arguments matters.
  EXPECT_EQ(ntpDifferenceMs(9, 0xC0000000u, 10, 0x00000000u), -250);
  EXPECT_EQ(ntpDifferenceMs(100, 0x80000000u, 100, 0x00000000u), 500);
  EXPECT_EQ(ntpDifferenceMs(0, 0, 0xFFFFFFFFu, 0), 1000);  // across the era wrap
}

// Maps quality ids to the levels 1 to 3 and a negative id to 0. getPartnerQualityByType, tested
// next, goes the other way: type 2 finds id 3 and type 3 finds id 6.
TEST(QualityLevelOf, Table) {
  EXPECT_EQ(qualityLevelOf(-1), 0);
  EXPECT_EQ(qualityLevelOf(3), 2);
  EXPECT_EQ(qualityLevelOf(6), 3);
  EXPECT_EQ(qualityLevelOf(0), 1);
}

TEST_F(GroupReportsTest, QualityLookups) {
  peer->prepare(7, true, "s", "{}", "[]");
  QualityProfileList list(3);
  list[0].qualityId = 0;
  list[0].width = 320;
  list[1].qualityId = 3;
  list[1].width = 640;
  list[2].qualityId = 6;
  list[2].width = 1280;
  c().setPartnerProfiles(8, list);
  // A width between two rows does not move up: 700 gives the 640 row, not the 1280 one. A width
  // below the smallest row still gets that row, while 0 and an unknown partner give -1.
  EXPECT_EQ(c().getPartnerQualityByWidth(8, 700), 3);
  EXPECT_EQ(c().getPartnerQualityByWidth(8, 1280), 6);
  EXPECT_EQ(c().getPartnerQualityByWidth(8, 100), 0);
  EXPECT_EQ(c().getPartnerQualityByWidth(8, 0), -1);
  EXPECT_EQ(c().getPartnerQualityByType(8, 2), 3);
  EXPECT_EQ(c().getPartnerQualityByType(8, 3), 6);
  EXPECT_EQ(c().getPartnerQualityByType(8, 1), 0);
  EXPECT_EQ(c().getPartnerQualityByType(8, 0), -1);
  EXPECT_EQ(c().getPartnerQualityByWidth(9, 640), -1);
  // The half-open range copies only the middle row. Type 2 still finds id 3 in this list of one,
  // so the lookup goes by the quality id and not by the position in the list.
  c().setPartnerProfiles(10, QualityProfileList(list.begin() + 1, list.begin() + 2));
  EXPECT_EQ(c().getPartnerQualityByType(10, 2), 3);
  c().onPartnerRemoved(8);
  EXPECT_EQ(c().getPartnerQualityByType(8, 3), -1);
}

TEST_F(GroupReportsTest, PartnerControls) {
  peer->prepare(7, true, "s", "{}", "[]");
  auto p = addPartner(8);
  c().mutePartner(8, true);
  EXPECT_EQ(p->hearingState.load(), 0);
  EXPECT_TRUE(c().isPartnerAudioSilent(8));
  c().mutePartner(8, true);  // refused
  EXPECT_EQ(p->hearingState.load(), 0);
  c().mutePartner(8, false);
  EXPECT_FALSE(c().isPartnerAudioSilent(8));
  EXPECT_FALSE(c().isPartnerAudioSilent(99));
  c().requestStartReceiveVideo(8);
  c().requestStartReceiveVideo(8);
  c().requestStopReceiveVideo(8);
  c().requestStopReceiveVideo(8);
  // Four requests leave two calls on the peer: repeating a request that is already in effect does
  // not reach it again.
  EXPECT_EQ(peer->calls(), (std::vector<std::string>{"resetPartnerVideo 8 0", "resetPartnerVideo 8 1"}));
  ASSERT_TRUE(c().setCallState(C::CALLING));
  ASSERT_TRUE(c().setCallState(C::CONFIRMED));
  c().updatePartnerAudio(8, 30, 30);  // not a frame time
  EXPECT_EQ(p->receivedAudioMs, 0);
  // The level is added by its magnitude, so -40 adds 40. The 20 ms count as received audio but not
  // as voiced.
  c().updatePartnerAudio(8, -40, 20);
  EXPECT_EQ(p->levelSum, 40);
  EXPECT_EQ(p->receivedAudioMs, 20);
  EXPECT_EQ(p->voicedAudioMs, 0);
}

// Adds a temporary directory holding a mockup_stats.json. Besides the good entry for partner 8,
// the decode times include a key that is not an id and a value that is not a number, so reading
// has to get past both.
class MockupStatsTest : public GroupReportsTest {
 protected:
  void SetUp() override {
    GroupReportsTest::SetUp();
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/mockup_statsXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    std::ofstream(dir + "/mockup_stats.json")
        << "{\"video.encoder.avgEncodeTimeMs\":80,\"video.decoder.avgDecodeTimeMs\":{\"8\":33,\"x\":1,\"9\":\"a\"}}";
  }
  void TearDown() override {
    GroupReportsTest::TearDown();
    // The file has to go first, because rmdir removes only an empty directory. For the same reason
    // a test that adds a file here must delete it itself.
    unlink((dir + "/mockup_stats.json").c_str());
    rmdir(dir.c_str());
  }
  // Advances one second and waits for the statistics callback. The argument is the total number of
  // callbacks expected since the start of the test, not a number of seconds, so successive calls
  // pass 1, 2, 3.
  void tick(int n) {
    clock.AdvanceTimeMillis(1000);
    c().wakeTimers();
    ASSERT_TRUE(app.waitFor("onCallStatsText", n, 5000));
  }
  std::string dir;
};

TEST_F(MockupStatsTest, ReadFromTheWorkingDirectoryEverySecond) {
  // The working directory belongs to the whole process, so it is saved here and restored before
  // TearDown removes the temporary one.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  peer->prepare(7, true, "s", "{}", "[]");
  auto p = addPartner(8);
  c().setCallState(C::CALLING);
  c().setCallState(C::CONFIRMED);
  tick(1);
  // Not in the working directory: nothing is read.
  EXPECT_EQ(peer->stats().avgEncodeTimeMs.load(), 0);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  tick(2);
  EXPECT_EQ(peer->stats().avgEncodeTimeMs.load(), 80);
  EXPECT_EQ(p->videoDecodeAvgTime, 33) << "the time the decode check reads";
  // Overwrites the value that was read, so that finding 80 again can only come from another read
  // of the file.
  peer->stats().avgEncodeTimeMs.store(5);
  tick(3);
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(peer->stats().avgEncodeTimeMs.load(), 80) << "read again the next second";
}

TEST_F(MockupStatsTest, StatisticsFileWithMemberLineAndHeldBackRecords) {
  const std::string file = dir + "/stats.log";
  peer->prepare(7, true, "s", "{}", "[]");
  c().setLogFilename(file);
  c().setClientVersion(321);
  c().setOsInfo("Linux");
  c().setCallState(C::CALLING);
  c().mute(true);        // before the file opens: held back
  c().onDeviceEvent(107);  // held with the camera's index, written with an empty text
  // The file opens here. The member line is written first, and the two held-back records follow in
  // the order they were made, ahead of the later error.
  c().setCallState(C::CONFIRMED);
  c().reportError(-24);
  c().stop();
  // Read only after stop, when the controller has finished writing its records.
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "[4,[[321,\"Linux\", \"host\", 2],[\"opus/16000/1/20\"],[\"\"],[\"\"],[0]]]\n"
            "[2,[0,[5,\"\"]]]\n"
            "[2,[0,[51,\"\"]]]\n"
            "[2,[0,[27,\"-24\"]]]\n");
  unlink(file.c_str());
  EXPECT_EQ(app.count("onCallErr"), 1);
}

// Overrides nothing, so each event ends in the default body of GroupCallback, which counts it.
struct BareApp : GroupCallback {};

TEST(GroupCallbackDefaults, AnEventTheApplicationLeftOutIsLoggedAndIgnored) {
  rtc::ScopedFakeClock clock;
  resetClockBase();
  clock.AdvanceTimeMillis(1000);
  BareApp app;
  GroupCallController c;
  c.init(nullptr, &app, std::make_shared<PeerStats>());
  c.setActive(true);
  // The counter is shared by the whole process and other tests may have raised it, so only the
  // difference is compared. The five are the events named beside the calls below.
  const int before = GroupCallback::unimplementedCount();
  EXPECT_TRUE(c.setCallState(C::CALLING));     // onCallInit
  EXPECT_TRUE(c.setCallState(C::CONFIRMED));   // getNetworkType, onCallConfirmed
  c.notifyAudioStarting();                     // onCallAudioState
  EXPECT_TRUE(c.stop());                       // onCallEnd
  EXPECT_EQ(GroupCallback::unimplementedCount(), before + 5);
  EXPECT_EQ(c.getCallState(), C::DISCONNECT);
}

// Profile and quality lists a server sends, as the dispatcher stores them.
TEST(GroupServerMessages, ProfileListsAndQualityFlags) {
  rtc::ScopedFakeClock clock;
  resetClockBase();
  clock.AdvanceTimeMillis(1000);
  TestGroupServer s;
  RecordingGroupApp app;
  FakeGroupPeer peer(&app);
  peer.prepare(7, true, "room", "{}", "[" + s.serverJson() + "]");
  auto& c = peer.controller();
  c.setCallState(C::CALLING);
  c.setCallState(C::INCOMING);
  ASSERT_TRUE(app.waitFor("onInitYrtpWithServer", 1, 5000));
  // Both messages must be in before the first send. Otherwise a late one would raise the delivered
  // count and end the wait in send too early.
  ASSERT_TRUE(peer.waitForDelivered(2, 5000));  // the init answer and the room update after it
  TestGroupServer::Member m;
  ASSERT_TRUE(s.findMember(7, m));
  // Wraps a body in a request carrying the member's token, cuts the buffer to the serialized size
  // and has the server send it. It returns once the peer's delivered count has gone up, so the
  // checks after it see the result.
  auto send = [&](int32_t about, uint8_t sub, const std::string& body) {
    auto p = YRTPPacket::create();
    p->setP2pRequest(about, m.token, sub, 0, body);
    TestGroupServer::Bytes b(1500);
    b.resize(static_cast<size_t>(p->serializeTo(b.data(), 1500)));
    const int before = peer.delivered();
    ASSERT_TRUE(s.sendToMember(7, b));
    ASSERT_TRUE(peer.waitForDelivered(before + 1, 5000));
  };
  // One count byte and two entries of nine bytes (id, bitrate, width, height) make 19. The length
  // must be given because the zero bytes would otherwise end the string early.
  const std::string two9("\x02" "\x03" "\x64\x00\x00\x00" "\x40\x01" "\xB4\x00"
                         "\x06" "\xC8\x00\x00\x00" "\x80\x02" "\x68\x01", 19);
  send(8, 12, two9);
  QualityProfileList got;
  ASSERT_TRUE(c.partnerProfiles(8, got));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].qualityId, 6);
  EXPECT_EQ(got[1].bitrateKbps, 200);
  EXPECT_EQ(got[1].width, 640);
  EXPECT_EQ(got[1].height, 360);
  // The shorter form has no width or height, so an entry takes five bytes and the body 1 + 2 * 5 =
  // 11. Sizes that were not sent are stored as 0.
  const std::string two5("\x02" "\x03" "\x64\x00\x00\x00" "\x06" "\xC8\x00\x00\x00", 11);
  send(9, 12, two5);
  ASSERT_TRUE(c.partnerProfiles(9, got));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].width, 0);
  std::string three = two5;
  three[0] = 3;  // a third entry announced but missing
  send(10, 12, three);
  // A list that ends too early is refused as a whole: the two complete entries are not stored
  // either.
  EXPECT_FALSE(c.partnerProfiles(10, got));
  send(7, 12, std::string("\x00", 1));  // addressed to us: the 32 keys, empty lists
  // A true result with an empty list means that a list was stored and has no rows; false means
  // that nothing is stored under the key. The keys run from 1000000 to 1000031, so 1000032 is the
  // first one missing.
  ASSERT_TRUE(c.partnerProfiles(1000000, got));
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(c.partnerProfiles(1000031, got));
  EXPECT_FALSE(c.partnerProfiles(1000032, got));
  // Quality flags: one entry about us from 8, one about someone else (skipped), one truncated.
  send(8, 13, std::string("\x03" "\x07\x00\x00\x00" "\x05" "\x09\x00\x00\x00" "\x02" "\x07\x00", 13));
  // The flag is filed under partner 8, whom the message is about, not under our own id 7 inside
  // the entry. Unlike a profile list, a truncated last entry does not undo the complete ones
  // before it.
  EXPECT_EQ(c.partnerQualityFlag(8), 5);
  EXPECT_EQ(c.partnerQualityFlag(9), -1);
  c.stop();
}

}  // namespace
}  // namespace groupcall
}  // namespace rora
