// The end-of-call summary: its three forms, one scripted confirmed call byte for byte, escaping
// of outside texts and the absence of the session id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rora/common/ordered_json.h"
#include "rora/conference/controller/call_controller.h"
#include "tests/rora/conference/controller/scripted_call.h"

namespace rora {
namespace {

using testing_support::Second;

// Given to prepare as the session, and distinct enough that a plain search of the finished summary
// shows whether it got into any member.
const std::string kSecretSession = "SEYVOFT-0h8d4y9f8c7e90794978";
const std::string kExtra =
    "{\"sysInfo\":{\"os\":\"Linux \\\"6.1\\\"\\n\",\"cores\":4},\"devcInfo\":\"mic\\ttab \\u00e9\\u0001\"}";

class CallSummaryTest : public testing_support::ScriptedCallTest {};

// Built without prepare or any state change, the controller gives the short form. The outside
// members are appended after the marker members.
TEST_F(CallSummaryTest, NeverStartedControllerTellsWhy) {
  // The marker and its text are static in CallProgress, so values left behind by another test in
  // the same process would show up in this summary.
  CallProgress::incomingMarker() = 0;
  CallProgress::setIncomingMarkerText("");
  CallController c;
  EXPECT_EQ(c.getCallSummary(0, 0, "{\"sysInfo\":{\"a\":1},\"devcInfo\":[]}"),
            "{\"requestState\":0,\"CurState\":6,\"IncomingDebug\":0,\"IncomingDebugStr\":\"\",\"sysInfo\":{\"a\":1},"
            "\"devcInfo\":[]}");
  // An extra text that is not a JSON object adds nothing.
  for (const char* extra : {"", "[1,2]", "{\"a\":", "\"text\"", "{\"a\":1}}"})
    EXPECT_EQ(c.getCallSummary(0, 0, extra),
              "{\"requestState\":0,\"CurState\":6,\"IncomingDebug\":0,\"IncomingDebugStr\":\"\"}")
        << extra;
  // The marker text is an outside text too.
  CallProgress::incomingMarker() = 8;
  CallProgress::setIncomingMarkerText("2\"\\");
  EXPECT_EQ(c.getCallSummary(0, 0, ""),
            "{\"requestState\":0,\"CurState\":6,\"IncomingDebug\":8,\"IncomingDebugStr\":\"2\\\"\\\\\"}");
  // The static marker outlives this controller, so it is put back for the tests that follow.
  CallProgress::incomingMarker() = 0;
  CallProgress::setIncomingMarkerText("");
}

// A call that is prepared but not yet confirmed gives the second form. Here the outside members
// stand before CurState, which closes the text with 3 for RINGRING.
TEST_F(CallSummaryTest, SetUpRecordWithoutServersOrSession) {
  prepare("", "{}", false, kSecretSession);
  c().setCallState(CallController::CALLING);
  c().setCallState(CallController::RINGRING);
  const std::string text = c().getCallSummary(0, 0, kExtra);
  // A find result of 0 means that the text begins with this prefix. The address and EchoData are
  // present but empty, as no server was added.
  EXPECT_EQ(text.find("{\"rtpAddr\":\"\",\"EchoData\":[],\"recv415\":0,"), 0u) << text;
  EXPECT_EQ(text.find("rtpAddrIPv6"), std::string::npos);
  EXPECT_EQ(text.find(kSecretSession), std::string::npos);
  // This also fails on a member name that contains the word, not just on the session value.
  EXPECT_EQ(text.find("Session"), std::string::npos);
  const std::string tail =
      ",\"sysInfo\":{\"os\":\"Linux \\\"6.1\\\"\\n\",\"cores\":4},\"devcInfo\":\"mic\\ttab \xc3\xa9\\u0001\","
      "\"CurState\":3}";
  // With a text shorter than the tail, the unsigned subtraction below would wrap and substr would
  // throw instead of reporting a plain failure.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  // The checks above compare the two ends of the text; parsing it covers the middle.
  OrderedJson parsed;
  EXPECT_TRUE(OrderedJson::parse(text, parsed));
}

TEST_F(CallSummaryTest, NoSummaryWhenDisconnectedOrWithoutStatistics) {
  prepare("", "{}", false);
  c().setCallState(CallController::CALLING);
  c().setCallState(CallController::DISCONNECT);
  // Set after the disconnect, so the empty text belongs to a controller marked active and cannot
  // be put down to inactivity.
  c().setActive(true);
  EXPECT_EQ(c().getCallSummary(0, 0, kExtra), "");
  prepare("", "{}", false);
  // Detached after prepare and before confirm: a confirmed call with no statistics object gives an
  // empty text, not a record full of zeros.
  c().setCallStats(nullptr);
  confirm();
  EXPECT_EQ(c().getCallSummary(0, 0, kExtra), "");
}

// Uses one address for both RTP and RTCP. Echo counts and round trips keep their defaults until
// the test sets them.
YRTPServerInfo server(const std::string& address) {
  YRTPServerInfo s;
  s.parseRtpAddress(address, ':');
  s.parseRtcpAddress(address, ':');
  return s;
}

// One scripted call: two call servers, partner results, a mute, five quality seconds, statistics
// of the peer, two direct-path attempts and two spectrum recordings.
TEST_F(CallSummaryTest, ScriptedCallByteForByte) {
  // Several keys can be traced in the golden text: qualityStorage 4 limits QualityLast to four
  // entries, badConnectionTime 2 decides when LostConnection reports, and p2pReNegotiate 2 appears
  // as renegoConfig.
  prepare(
      "\"newRating\":false,\"allowNoDown\":true,\"dependPartnerDown\":false,\"lossPkgRatePoor\":101,"
      "\"manualControlPkt\":false,\"gccAudio\":false,\"qualityStorage\":4,\"logQualityChange\":1,"
      "\"badConnectionTime\":2",
      "{\"timeInitStat\":0,\"rangeRating\":[1.5,2.5,3.5],\"p2p\":1,\"p2pReNegotiate\":2,\"dynamicFptime\":1}", false,
      kSecretSession);
  c().addCallServer(server("198.51.100.7:4000"), true);
  c().addCallServer(server("203.0.113.9:4002"), true);
  YRTPServerInfo result = server("203.0.113.9:4002");
  result.echoRecv = 4;
  // The round trips of all answers added up: 200 over 4 answers gives rttAvg 50.
  result.echoRtt = 200;
  c().setPartnerServerResults({result});
  // The first attempt fills the "p2p" object itself and the second goes into its "renegotiate"
  // list. The second starts as a copy, so only status and ip tell them apart; the quote in its ip
  // exercises escaping.
  c().setP2pAttemptSource([] {
    P2pAttemptSummary first;
    first.status = 6;
    first.times[0] = 10;
    first.times[1] = 20;
    first.times[2] = 30;
    first.times[3] = 40;
    first.type = 1;
    first.ip = "192.0.2.5:50000";
    P2pAttemptSummary second = first;
    second.status = 7;
    second.ip = "192.0.2.6:\"50002";
    return std::vector<P2pAttemptSummary>{first, second};
  });
  confirm();
  // The default second scores 5, a sendFraction of 33 scores 4 and 81 scores 2. A second without
  // audio packets is counted under 2 as well.
  Second five, four, two, dead;
  four.sendFraction = 33;
  two.sendFraction = 81;
  dead.audioPps = 0;
  tick(five);
  // Events between ticks are stamped with the seconds done so far. Muting after one tick and
  // unmuting after three gives Mute [[1,1],[3,0]], and the quality change after the third gives
  // DynamicQuality [[3,1]].
  c().setMuted(true);
  tick(four);
  tick(two);
  c().adjustDynamicQuality(1, false);
  c().setMuted(false);
  tick(two);
  // Two seconds without audio in a row reach badConnectionTime at second 6, and second 7 ends the
  // gap: LostConnection [[6,1],[7,0]].
  tick(dead);
  tick(dead);
  // The scores are now 5,4,2,2,2,2,5. QualityStats counts them by index, QualityLast lists the
  // newest first as 5,2,2,2, and QualityChange notes when a class began: 4 at second 2, 2 at 3 and
  // 5 at 7. The opening 5 is not noted as a change.
  tick(five);
  CallStats& st = peer->stats;
  // Samples of 30 and 50 become RTT [30,40,50]: smallest, mean and largest.
  st.audioRtt.add(30);
  st.audioRtt.add(50);
  st.audioPacketsReceived.add(95);
  st.audioPacketsSent.add(40);
  // TxTotalPkt comes out as 2, which matches the number of samples and not their sum of 81, while
  // RxTotalPkt is the 95 added above.
  st.audioPacketsSent.add(41);
  st.audioNackTotal.set(7);
  st.media.totalAudioLoss = 3;
  st.media.totalAudioLostPacket = 5;
  CallSummaryFigures& f = st.summary;
  f.audioLostPackets = 5;
  f.audioLatePackets = 2;
  // Written with two decimals, so 4.256 reads 4.26.
  f.jitterBufferScore.add(4.256f);
  f.bufferFlushes = 1;
  f.networkIo[0] = 1;
  f.networkIo[1] = 2;
  f.networkIo[2] = 3;
  f.audioLayer = 9;
  f.gainControlFlags[0] = f.gainControlFlags[2] = true;
  // The summary keeps the part after the last separator, for backslash and slash paths alike, so
  // directories stay out of it. The quotes in this name must come out escaped.
  f.spectrum.push_back({"C:\\rec\\mic \"1\".jpg", 1000, 2000, 16000, true, 8});
  f.spectrum.push_back({"/tmp/rec/spk.jpg", 3000, 4000, 48000, false, 20});
  const std::string text = c().getCallSummary(0, 0, kExtra);
  // Compared as one string, so member order and number format count too; a member added or moved
  // in the summary means changing this text.
  const std::string golden =
      "{\"RxPktStat\":[0.05,0,0.02],\"RTT\":[30,40,50],\"Network\":[0,0,1],\"neteqScore\":4.26,"
      "\"Codec\":[\"opus/16000/1\",\"20\"],\"RTPIP\":[\"\"],\"RTCPIP\":[\"\"],\"RxTotalPkt\":95,\"TxTotalPkt\":2,"
      "\"LastEchoRating\":0,\"FecType\":0,\"TotalLoss\":5,\"BufFlushes\":1,\"PartialBufFlushes\":0,"
      "\"ListServer\":[\"198.51.100.7:4000\",\"203.0.113.9:4002\"],\"EchoData\":[],"
      "\"ResultServers\":[{\"server\":\"203.0.113.9:4002\",\"numRecv\":4,\"rttAvg\":50}],"
      "\"DynamicQuality\":[[3,1]],"
      "\"p2p\":{\"enable\":1,\"time\":[10,20,30,40],\"ip\":\"192.0.2.5:50000\",\"type\":1,\"status\":6,"
      "\"renegoConfig\":2,\"renegotiate\":[{\"time\":[10,20,30,40],\"ip\":\"192.0.2.6:\\\"50002\",\"type\":1,"
      "\"status\":7}]},"
      "\"NewRORA\":1,\"SrtpMode\":0,\"TotalAudioLoss\":3,\"NACKAud\":7,\"NACKAudSend\":0,\"IONw\":[1,2,3],"
      "\"Mute\":[[1,1],[3,0]],\"AudioLayer\":9,\"StartMic\":0,\"StartSpeaker\":0,\"MicEmpty\":0,"
      "\"SpeakerEmpty\":0,\"QualityStats\":[0,0,4,0,1,2],\"QualityLast\":[5,2,2,2],"
      "\"QualityChange\":[[],[],[3],[],[2],[7]],\"TimeListen\":0,\"packetMode\":2,\"gccMode\":1,"
      "\"gccAudio\":0,\"gccEarlyCall\":1,\"startBitrate\":0,\"gccSVLB\":0,\"maxFT\":60,"
      "\"recv415\":0,\"recv407\":0,\"recv403\":0,\"cacheServerType\":0,\"sendDataRinging\":0,"
      "\"initNewServer\":0,\"CallToken\":0,"
      "\"InitYrtpDuration\":0,\"localNwProtocol\":0,\"partnerNwProtocol\":0,\"nwPipeStatus\":0,"
      "\"sysInfo\":{\"os\":\"Linux \\\"6.1\\\"\\n\",\"cores\":4},\"devcInfo\":\"mic\\ttab \xc3\xa9\\u0001\","
      "\"CallType\":0,\"LostConnection\":[[6,1],[7,0]],"
      "\"spectrum\":[{\"filename\":\"mic \\\"1\\\".jpg\",\"startTime\":1000,\"endTimne\":2000,"
      "\"sampleRate\":16000,\"type\":1,\"bandwidth\":8},{\"filename\":\"spk.jpg\",\"startTime\":3000,"
      "\"endTimne\":4000,\"sampleRate\":48000,\"type\":0,\"bandwidth\":20}],\"agcModeStatus\":11}";
  EXPECT_EQ(text, golden);
  EXPECT_EQ(text.find(kSecretSession), std::string::npos);
  EXPECT_EQ(text.find("Video"), std::string::npos);  // an audio-only call
  OrderedJson parsed;
  EXPECT_TRUE(OrderedJson::parse(text, parsed));
  // The summary can be taken again; the second text is the same.
  EXPECT_EQ(c().getCallSummary(0, 0, kExtra), text);
}

// A listen start that no audio packet turned into a duration reads as -1, and stays so.
// Probes that answer nothing (this platform has no probe service) still give the summary its
// "Ping" member: no loss measured, no round trip.
TEST_F(CallSummaryTest, ProbeWithoutAnswersStillReportsPing) {
  startCall("\"manualControlPkt\":false,\"lossPkgRatePoor\":101",
            "{\"timeInitStat\":0,\"ping\":[1,600000,\"10.1.2.3\",7,100,3,600000]}");
  c()._networkProbeJob();
  c()._networkProbeJob();
  const std::string text = c().getCallSummary(0, 0, "");
  EXPECT_NE(text.find(",\"Ping\":{\"Server\":\"10.1.2.3:7\",\"Loss\":0,\"Rtt\":[0,0,0]},"), std::string::npos)
      << text;
}

TEST_F(CallSummaryTest, VideoCallAddsTheVideoObject) {
  // With logQualityChange at 0 the ResEncodeChange and ResDecodeChange lists stay out of the
  // expected keys; the sampler test below turns them on.
  prepare("\"manualControlPkt\":false,\"lossPkgRatePoor\":101,\"logQualityChange\":0,\"audQualityEst\":true", "{}",
          true);
  confirm();
  tick(Second());
  peer->stats.summary.audioQualityMean = 3.5f;
  peer->stats.summary.audioQualityStdDev = 0.5f;
  peer->stats.summary.audioQualityDuration = 40;
  // The slots are reported counting from one and empty ones are left out: index 1 with 2 failures
  // gives [2,2], index 3 gives [4,1].
  peer->stats.summary.decoderFailures[1] = 2;
  peer->stats.summary.decoderFailures[3] = 1;
  const std::string text = c().getCallSummary(0, 0, "");
  OrderedJson parsed;
  ASSERT_TRUE(OrderedJson::parse(text, parsed)) << text;
  const OrderedJson* video = parsed.find("Video");
  ASSERT_NE(video, nullptr) << text;
  std::vector<std::string> keys;
  // The keys are collected in written order, so the comparison fails on a moved, missing or
  // additional member.
  for (const auto& m : video->members()) keys.push_back(m.key);
  const std::vector<std::string> expected = {
      "RxPktStat",   "RTT",          "VidRxTotalPkt",     "VidTxTotalPkt",    "VidEncodedPkt",  "VidDecodedPkt",
      "VidEncodedKeyframe", "VidDecodedKeyFrame", "CaptureWidth", "CaptureHeight", "EncodeWidth", "EncodeHeight",
      "RenderWidth", "RenderHeight", "VidNoSignal",       "VidDelay",         "UpBitrate",      "UpEncoderBitrate",
      "DownBitrate", "CameraOnOff",  "SwitchCamera",      "PeriodCapture",    "NACKVid",        "NACKVidSend",
      "HwEncodeStart", "HwEncodeEnd", "HwDecodeType",     "H265EncDur",       "enableH265",     "shrScrnDur",
      "enbShrScrn",  "DownStats",     "ResolutionEncode", "DecFail",        "ResolutionDecode",
      "DetectLossVideo"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(video->find("DecFail")->serialize(), "[[2,2],[4,1]]");
  // One second sampled before any frame was encoded: class 2.
  EXPECT_EQ(video->find("ResolutionEncode")->serialize(),
            "[[0,0],[1,0],[2,1],[144,0],[240,0],[360,0],[480,0],[720,0],[1080,0]]");
  // After "Video" only the last member.
  EXPECT_EQ(parsed.members().back().key, "agcModeStatus");
  EXPECT_EQ(parsed.find("CallType")->asInt(), 1);
  EXPECT_NE(text.find(",\"AudQualityEst\":1,\"AQMOS\":3.5,\"AQStdDev\":0.5,\"AQDur\":40,\"BufFlushes\":"),
            std::string::npos)
      << text;
}

// The per-second video sampler behind "DownStats", "ResolutionEncode"/"ResolutionDecode" and the
// change lists: classes 1 (video off), 2 (no frame yet), the size classes, and the partner states.
TEST_F(CallSummaryTest, VideoSamplerFillsTheResolutionHistogramsAndChanges) {
  prepare("\"manualControlPkt\":false,\"lossPkgRatePoor\":101,\"logQualityChange\":1,\"renderFpsLow\":0", "{}", true);
  confirm();
  c().setVideoState(1, 0);
  Second s;
  s.videoFps = 15;
  tick(s);  // nothing encoded or decoded yet: 2 and 2; partner state not known: class 4
  // Once frames have been counted the sampler leaves class 2, and the sizes set below decide the
  // class from the next tick on.
  peer->stats.summary.encodedFrames.add(30);
  peer->stats.summary.decodedFrames.add(30);
  peer->stats.media.encodeWidth = 360;  // upright: 360 lines
  peer->stats.media.encodeHeight = 640;
  peer->stats.media.videoWidth = 1280;  // wide: 720 lines
  peer->stats.media.videoHeight = 720;
  tick(s);
  tick(s);
  c().onPartnerVideoStateChanged(0, 0);  // partner camera off: decode class 1, state class 0
  tick(s);
  c().setVideoState(0, 0);  // own camera off: encode class 1
  // The new width must not show in the result, because a camera that is off gives class 1 whatever
  // the frame size.
  peer->stats.media.encodeWidth = 500;
  tick(s);
  const std::string text = c().getCallSummary(0, 0, "");
  OrderedJson parsed;
  ASSERT_TRUE(OrderedJson::parse(text, parsed)) << text;
  const OrderedJson* video = parsed.find("Video");
  ASSERT_NE(video, nullptr) << text;
  // Three seconds with the partner state unknown land in class 4, the two after its camera went
  // off in class 0.
  EXPECT_EQ(video->find("DownStats")->serialize(), "[2,0,0,0,3]");
  // Second by second the encode classes are 2, 360, 360, 360, 1 and the decode classes 2, 720,
  // 720, 1, 1.
  EXPECT_EQ(video->find("ResolutionEncode")->serialize(),
            "[[0,0],[1,1],[2,1],[144,0],[240,0],[360,3],[480,0],[720,0],[1080,0]]");
  EXPECT_EQ(video->find("ResolutionDecode")->serialize(),
            "[[0,0],[1,2],[2,1],[144,0],[240,0],[360,0],[480,0],[720,2],[1080,0]]");
  // The change lists hold the times of the seconds a class began, per class.
  const OrderedJson* encodeChanges = video->find("ResEncodeChange");
  const OrderedJson* decodeChanges = video->find("ResDecodeChange");
  ASSERT_NE(encodeChanges, nullptr) << text;
  ASSERT_NE(decodeChanges, nullptr) << text;
  // The lists follow the order of the histogram, so 360 has index 5 and 720 index 7. Unlike
  // QualityChange in the scripted call, the class of the first second is listed.
  EXPECT_EQ(encodeChanges->serialize(), "[[],[5],[1],[],[],[2],[],[],[]]") << text;
  EXPECT_EQ(decodeChanges->serialize(), "[[],[4],[1],[],[],[],[],[2],[]]") << text;
}

}  // namespace
}  // namespace rora
