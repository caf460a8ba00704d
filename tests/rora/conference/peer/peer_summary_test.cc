// The end-of-call summary of a real call: its packet totals are the packets that crossed the
// relay, and the media events the peer reports are listed.
#include <arpa/inet.h>
#include <json/json.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "tests/rora/conference/peer/peer_call_fixture.h"

namespace peer_test {
namespace {

using testing_support::TestRelay;
using testing_support::waitUntil;

// The texts of the statistics file's event lines of `kind`, in their order.
std::vector<std::string> statEvents(const std::string& path, int kind) {
  std::vector<std::string> texts;
  std::istringstream lines(testing_support::readFile(path));
  for (std::string line; std::getline(lines, line);) {
    const Json::Value v = parseJson(line);
    if (!v.isArray() || v.size() != 2 || v[0] != 2) continue;
    const Json::Value& event = v[1][1];
    if (event.isArray() && event.size() == 2 && event[0].asInt() == kind) texts.push_back(event[1].asString());
  }
  return texts;
}

// The measurement lines of `type` (5 audio, 6 video) of a statistics file: each line's groups.
std::vector<Json::Value> statMeasurements(const std::string& path, int type) {
  std::vector<Json::Value> lines;
  std::istringstream text(testing_support::readFile(path));
  for (std::string line; std::getline(text, line);) {
    const Json::Value v = parseJson(line);
    if (v.isArray() && v.size() == 2 && v[0].isInt() && v[0].asInt() == type) lines.push_back(v[1][1]);
  }
  return lines;
}

// A relay hook that loses every tenth audio and every tenth video RTP packet of each sender.
TestRelay::PacketHook everyTenthMediaPacketLost() {
  auto seen = std::make_shared<std::map<std::pair<int, uint8_t>, int>>();
  auto lock = std::make_shared<std::mutex>();
  return [seen, lock](const uint8_t* data, size_t length, int, const sockaddr_storage& from, const TestRelay::SendFn&) {
    // Media RTP on its way to the relay: the type, the 4-byte token, then the RTP packet.
    if (length < 5 + 12 || (data[0] != 3 && data[0] != 13)) return false;
    const uint8_t* rtp = data + 5;
    if ((rtp[0] & 0x20) || (rtp[1] & 0x7f) == 101) return false;  // padding, early-call filler
    const int port = from.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6&>(from).sin6_port)
                                                : ntohs(reinterpret_cast<const sockaddr_in&>(from).sin_port);
    std::lock_guard<std::mutex> g(*lock);
    return ++(*seen)[{port, data[0]}] % 10 == 0;
  };
}

// A microphone tone of `amplitude`, the same on both sides.
void setTone(int amplitude) {
  webrtc::FileAudioEnvironment::instance().setGenerator(
      [amplitude](int, int16_t* samples, size_t spc, int rate, size_t channels) {
        static thread_local double phase = 0;
        for (size_t i = 0; i < spc; ++i) {
          const int16_t v = static_cast<int16_t>(amplitude * std::sin(phase));
          phase += 2 * M_PI * kToneHz / rate;
          for (size_t c = 0; c < channels; ++c) samples[i * channels + c] = v;
        }
      });
}

class PeerSummaryTest : public PeerCallTest {
 protected:
  // The relay's counts of one media type before and after the summary is taken bound what the
  // summary may report: sent packets were counted by the sender before the relay saw them,
  // received ones after the relay forwarded them.
  struct Bounds {
    int before = 0, after = 0;
  };
  Json::Value summaryWithin(Side& side, bool caller, std::map<std::string, Bounds>& bounds) {
    auto count = [&](uint8_t type, bool fromCaller) { return relay_.relayedCount(type, fromCaller); };
    const int txAudio = count(3, caller), rxAudio = count(3, !caller);
    const int txVideo = count(13, caller), rxVideo = count(13, !caller);
    Json::Value s = parseJson(side.peer.getCallSummary(0, 0, "{}"));
    bounds["TxTotalPkt"] = {txAudio, count(3, caller)};
    bounds["RxTotalPkt"] = {rxAudio, count(3, !caller)};
    bounds["VidTxTotalPkt"] = {txVideo, count(13, caller)};
    bounds["VidRxTotalPkt"] = {rxVideo, count(13, !caller)};
    return s;
  }
};

TEST_F(PeerSummaryTest, PacketTotalsAreThePacketsThatCrossedTheRelay) {
  // Without the direct path every media packet crosses the relay.
  ASSERT_TRUE(connect(true, engineConfig(), "{\"p2p\":0}"));
  // Past the controller's first statistics periods, where per-second rates used to be added to
  // the per-packet counters.
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().getCallTimeSec() >= 6; }, 15000));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() >= 60; }, 15000));
  ASSERT_FALSE(caller_->peer.controller().isP2pActive());
  ASSERT_FALSE(callee_->peer.controller().isP2pActive());
  for (bool caller : {true, false}) {
    Side& side = caller ? *caller_ : *callee_;
    std::map<std::string, Bounds> bounds;
    const Json::Value s = summaryWithin(side, caller, bounds);
    ASSERT_TRUE(s.isObject()) << (caller ? "caller" : "callee");
    ASSERT_TRUE(s["Video"].isObject());
    const struct {
      const char* key;
      Json::Value value;
      int inFlight;  // packets the relay counted that the side may not have counted yet
    } rows[] = {
        {"TxTotalPkt", s["TxTotalPkt"], 0},
        {"RxTotalPkt", s["RxTotalPkt"], 100},
        {"VidTxTotalPkt", s["Video"]["VidTxTotalPkt"], 0},
        {"VidRxTotalPkt", s["Video"]["VidRxTotalPkt"], 400},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(caller ? "caller " : "callee ") + row.key);
      ASSERT_TRUE(row.value.isNumeric());
      const int64_t v = row.value.asInt64();
      const Bounds b = bounds[row.key];
      ASSERT_GT(b.before, 50);
      if (row.inFlight == 0) {
        // Sent: every packet the relay saw was counted (the sender counts right after the send,
        // so a few may be seen first); at most a few are still on the way.
        EXPECT_GE(v, b.before - 10);
        EXPECT_LE(v, b.after + 20);
      } else {
        // Received: never more than the relay forwarded.
        EXPECT_LE(v, b.after);
        EXPECT_GE(v, b.before - row.inFlight);
      }
    }
    // The call's datagrams: at least the RTP packets of both media each way, none refused; the
    // file device layer.
    const Json::Value& io = s["IONw"];
    ASSERT_EQ(io.size(), 3u) << s;
    EXPECT_GE(io[0].asInt64(), s["TxTotalPkt"].asInt64() + s["Video"]["VidTxTotalPkt"].asInt64()) << s;
    EXPECT_GE(io[1].asInt64(), s["RxTotalPkt"].asInt64() + s["Video"]["VidRxTotalPkt"].asInt64()) << s;
    EXPECT_GT(io[1].asInt64(), 0) << s;
    EXPECT_EQ(io[2].asInt64(), 0) << s;
    EXPECT_EQ(s["AudioLayer"].asInt(), 9) << s;
  }
}

// The summary tells whether the call's UDP I/O thread runs its wake-up pipe.
TEST_F(PeerSummaryTest, PipeStatusComesFromTheUdpThread) {
  for (bool pipe : {true, false}) {
    ASSERT_TRUE(connect(false, engineConfig(pipe ? "" : ",\"nwPipe\":false"), "{\"p2p\":0}")) << pipe;
    for (Side* side : {caller_.get(), callee_.get()}) {
      const Json::Value s = parseJson(side->peer.getCallSummary(0, 0, "{}"));
      ASSERT_TRUE(s.isObject());
      EXPECT_EQ(s["nwPipeStatus"].asInt(), pipe ? 1 : 0) << pipe;
    }
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

// A microphone that records nothing is found by the media check: the application hears audio
// state 7, the statistics file gets event 30 with the device's report and the summary "NoMic"
// [time, report]. A stopped device reports 1; one that records only silence (with
// "checkLevelNoRecord") reports 0.
TEST_F(PeerSummaryTest, AMicrophoneThatRecordsNothingIsNoMic) {
  struct Case {
    const char* name;
    bool stalled;
    int report;
  };
  for (const Case& c : {Case{"silent", false, 0}, Case{"stopped", true, 1}}) {
    SCOPED_TRACE(c.name);
    auto& env = webrtc::FileAudioEnvironment::instance();
    if (c.stalled)
      setTone(8000);
    else
      setTone(0);
    callerStatFile_ = tmp_.file(std::string("nomic_") + c.name + ".txt");
    ASSERT_TRUE(connect(false, engineConfig(",\"timeCheckNoRecord\":2000,\"checkLevelNoRecord\":1"), "{\"p2p\":0}"));
    if (c.stalled) env.setRecordStalled(true);
    ASSERT_TRUE(caller_->app.waitFor("audio7", 25000)) << caller_->app.describe();
    const Json::Value s = parseJson(caller_->peer.getCallSummary(0, 0, "{}"));
    ASSERT_TRUE(s["NoMic"].isArray()) << caller_->peer.getCallSummary(0, 0, "{}");
    ASSERT_EQ(s["NoMic"].size(), 2u);
    EXPECT_GE(s["NoMic"][0].asInt(), 7);  // the check starts at the seventh second
    EXPECT_EQ(s["NoMic"][1].asInt(), c.report);
    EXPECT_FALSE(s.isMember("LowMic"));
    // A silent microphone: its seconds without signal count.
    if (!c.stalled) {
      EXPECT_GE(s["MicEmpty"].asInt(), 5);
    }
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
    env.setRecordStalled(false);
    EXPECT_EQ(statEvents(callerStatFile_, 30), std::vector<std::string>{std::to_string(c.report)});
  }
}

// A quiet microphone (a steady level inside "lowMicMinLvl".."lowMicMaxLvl") is reported each
// "lowMicTime" checks: audio state 14 and the summary's "LowMic" times; the fixture's loud tone is
// not.
TEST_F(PeerSummaryTest, AQuietMicrophoneIsLowMic) {
  struct Case {
    const char* name;
    int amplitude;
    bool low;
  };
  for (const Case& c : {Case{"quiet", 40, true}, Case{"loud", 8000, false}}) {
    SCOPED_TRACE(c.name);
    setTone(c.amplitude);
    ASSERT_TRUE(connect(false, engineConfig(",\"lowMicTime\":3"), "{\"p2p\":0}"));
    if (c.low) {
      ASSERT_TRUE(caller_->app.waitFor("audio14", 20000)) << caller_->app.describe();
    } else {
      ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().getCallTimeSec() >= 8; }, 20000));
      EXPECT_EQ(caller_->app.count("audio14"), 0);
    }
    const Json::Value s = parseJson(caller_->peer.getCallSummary(0, 0, "{}"));
    ASSERT_TRUE(s.isObject());
    if (c.low) {
      ASSERT_TRUE(s["LowMic"].isArray()) << caller_->peer.getCallSummary(0, 0, "{}");
      ASSERT_GE(s["LowMic"].size(), 1u);
      EXPECT_GE(s["LowMic"][0].asInt(), 5);  // from the third second, three checks
    } else {
      EXPECT_FALSE(s.isMember("LowMic")) << caller_->peer.getCallSummary(0, 0, "{}");
      // The tone is heard on both sides: hardly a second without signal or sound.
      EXPECT_LE(s["MicEmpty"].asInt(), 2);
      EXPECT_LE(s["SpeakerEmpty"].asInt(), 2);
    }
    EXPECT_FALSE(s.isMember("NoMic"));
    caller_->peer.endCall(false);
    callee_->peer.endCall(false);
  }
}

// A speaker that cannot be opened fails the audio start with no other device layer to switch to:
// the summary's "InitDevice" holds the step the start reached with its code (the speaker step 2,
// -5), then the failed switch (-7) after the step was cleared. The call goes on.
TEST_F(PeerSummaryTest, AFailedAudioStartIsListedWithItsStepAndCode) {
  auto& env = webrtc::FileAudioEnvironment::instance();
  env.setPlayoutDevices({{"Broken", "bad"}}, "bad");
  env.setBrokenDevices({"bad"});
  ASSERT_TRUE(connect(false, engineConfig(), "{\"p2p\":0}"));
  for (Side* side : {caller_.get(), callee_.get()}) {
    const std::string text = side->peer.getCallSummary(0, 0, "{}");
    const Json::Value s = parseJson(text);
    const Json::Value& events = s["InitDevice"];
    ASSERT_EQ(events.size(), 2u) << text;
    EXPECT_EQ(events[0][1].asInt(), 2);
    EXPECT_EQ(events[0][2].asInt(), -5);
    EXPECT_EQ(events[0][3].asString(), "");
    EXPECT_EQ(events[1][1].asInt(), 0);
    EXPECT_EQ(events[1][2].asInt(), -7);
    EXPECT_FALSE(s.isMember("SwitchDevice")) << text;  // the file layer has no other layer
  }
  EXPECT_TRUE(caller_->peer.isCallConfirmed());
}

// Screen sharing resets the encoder (reason 1 at the start, 0 at the end): the statistics file
// gets event 24 and 33 with the reason and the summary's "ResetEncoder" both; the decoder the
// partner's video made is "ChangeDecCodec".
TEST_F(PeerSummaryTest, EncoderResetsAndDecoderChangesAreListed) {
  callerStatFile_ = tmp_.file("encoder_reset_stats.txt");
  // Video is not suspended at a low estimate here. The still screen goes out at a few kbit/s, and
  // a delay rise while it is shared (a busy machine handling packets late is one) cuts the
  // estimate to about that rate: the suspended video, the screen's and then the camera's, would
  // wait for the padding to raise the estimate past the camera's minimum, far beyond the waits.
  ASSERT_TRUE(connect(true, engineConfig(",\"gccSuspendVideoLowBitrate\":false"), "{\"p2p\":0}"));
  rora::Peer& peer = caller_->peer;
  ASSERT_FALSE(peer.controller().isGccSVLR());
  ASSERT_TRUE(waitUntil([&] { return peer.controller().isStatLogOpen(); }, 10000));
  const int decodedBefore = callee_->peer.partnerFramesDecoded();
  peer.startShareScreen("main");
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() > decodedBefore + 10; }, 10000));
  peer.stopShareScreen();
  const int decodedShared = callee_->peer.partnerFramesDecoded();
  // A stall here says what each side sent, received and decoded meanwhile.
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.partnerFramesDecoded() > decodedShared + 10; }, 10000))
      << callee_->peer.partnerFramesDecoded() - decodedShared << " decoded since the share ended\ncaller: "
      << peer.getCallSummary(0, 0, "{}") << "\ncallee: " << callee_->peer.getCallSummary(0, 0, "{}");
  const std::string text = peer.getCallSummary(0, 0, "{}");
  const Json::Value s = parseJson(text);
  // The media check may reset a slow encoder too (reason 2): the sharing's resets are looked for.
  const Json::Value& resets = s["Video"]["ResetEncoder"];
  int startAt = -1, endAt = -1;
  for (const Json::Value& r : resets) {
    if (r[1].asInt() == 1 && startAt < 0) startAt = r[0].asInt();
    if (r[1].asInt() == 0 && startAt >= 0 && endAt < 0) endAt = r[0].asInt();
  }
  EXPECT_GE(startAt, 0) << text;
  EXPECT_GE(endAt, startAt) << text;
  for (Side* side : {caller_.get(), callee_.get()}) {
    const std::string summary = side->peer.getCallSummary(0, 0, "{}");
    const Json::Value decoders = parseJson(summary)["Video"]["ChangeDecCodec"];
    ASSERT_GE(decoders.size(), 1u) << summary;
    EXPECT_EQ(decoders[0][1].asInt(), side->peer.decoderKind()) << summary;
  }
  peer.endCall(false);
  callee_->peer.endCall(false);
  EXPECT_EQ(statEvents(callerStatFile_, 24), std::vector<std::string>{"1"});
  const std::vector<std::string> others = statEvents(callerStatFile_, 33);
  EXPECT_NE(std::find(others.begin(), others.end(), "0"), others.end()) << testing::PrintToString(others);
}


// The statistics file's header starts with the application's version from the call information;
// the call's state changes are warning lines of the engine log.
TEST_F(PeerSummaryTest, TheStatisticsHeaderCarriesTheApplicationsVersion) {
  testing_support::LogCapture warnings(rtc::LS_WARNING);
  callerStatFile_ = tmp_.file("versioned_stats.txt");
  callerClientVersion_ = 4321;
  ASSERT_TRUE(connect(false));
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().isStatLogOpen(); }, 10000));
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
  const std::string stats = testing_support::readFile(callerStatFile_);
  EXPECT_NE(stats.find("\n[4,[[4321,\"\", \"caller\", 0],"), std::string::npos) << stats;
  EXPECT_EQ(warnings.count("setCallState state=CONFIRMED, currentState=CONNECTING"), 2) << warnings.all();
  int stateLines = 0;
  for (const std::string& m : warnings.messages()) stateLines += m.rfind("setCallState state=", 0) == 0 ? 1 : 0;
  EXPECT_GE(stateLines, 10);  // each side from its first state to DISCONNECT
  EXPECT_EQ(warnings.count(std::string(61, '=')), 2 * stateLines) << warnings.all();
}

// A caller that starts its audio while the callee rings sends media then, and the summary says so;
// a call configured as slow to encode says that too.
TEST_F(PeerSummaryTest, TheSummaryTellsMediaSentWhileRingingAndASlowEncoder) {
  const std::string engine = engineConfig(",\"startAudioInRingring\":1");
  ASSERT_TRUE(dialToIncoming(false, engine, "{\"isSlowEncode\":1}"));
  caller_->peer.setCallState(rora::CallController::RINGRING);
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.callStats()->audioPacketsSent.sum() >= 10; }, 10000));
  callee_->peer.setCallState(rora::CallController::CONNECTING);
  rora::PartnerCodecInfo answer{callee_->peer.getAudioCodecInfo(), callee_->peer.getExtendData()};
  ASSERT_TRUE(caller_->peer.updateCallerInfo(&answer));
  caller_->peer.setCallState(rora::CallController::CONFIRMED);
  callee_->peer.setCallState(rora::CallController::CONFIRMED);
  ASSERT_TRUE(waitStep(*caller_, "caller", "state5", 8000));
  const Json::Value s = parseJson(caller_->peer.getCallSummary(0, 0, "{}"));
  EXPECT_EQ(s["sendDataRinging"].asInt(), 1) << s;
  EXPECT_EQ(s["slowEncode"].asInt(), 1) << s;
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
}

// The per-second lines of a video call carry what the call measured: the capture, encode and
// decode sizes with the key frames, and the datagrams the call sent, refused and received; the
// summary's jitter-buffer score is the partner channel's (a clean stream scores 4.5).
TEST_F(PeerSummaryTest, MeasurementLinesCarryTheCallsSizesKeyFramesAndDatagrams) {
  callerStatFile_ = tmp_.file("measured_stats.txt");
  ASSERT_TRUE(connect(true, engineConfig(), "{\"p2p\":0}"));
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().getCallTimeSec() >= 5; }, 15000));
  ASSERT_TRUE(waitUntil(
      [&] { return caller_->peer.partnerFramesDecoded() >= 30 && callee_->peer.partnerFramesDecoded() >= 30; }, 15000));
  // Two more lines, written after the frames above were counted.
  const int at = caller_->peer.controller().getCallTimeSec();
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().getCallTimeSec() >= at + 2; }, 10000));
  const std::string summary = caller_->peer.getCallSummary(0, 0, "{}");
  const Json::Value s = parseJson(summary);
  const Json::Value json = parseJson(caller_->app.lastStats());
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
  EXPECT_EQ(json["srtpMode"].asInt(), 1) << json;
  EXPECT_EQ(json["srtpRTCP"].asInt(), 1) << json;
  EXPECT_NEAR(s["neteqScore"].asDouble(), 4.5, 0.3) << summary;
  EXPECT_LT(s["RxPktStat"][0].asDouble(), 0.02) << summary;

  const std::vector<Json::Value> video = statMeasurements(callerStatFile_, 6);
  ASSERT_GE(video.size(), 3u);
  const Json::Value& v = video.back();
  EXPECT_EQ(v[3][0].asInt(), kWidth) << v;  // capture
  EXPECT_EQ(v[3][1].asInt(), kHeight) << v;
  EXPECT_GT(v[4][0].asInt(), 0) << v;  // encoded frames, encode size, decoded frames
  EXPECT_GT(v[4][1].asInt(), 0) << v;
  EXPECT_GT(v[4][2].asInt(), 0) << v;
  EXPECT_GT(v[4][3].asInt(), 0) << v;
  EXPECT_EQ(v[4][1].asInt(), s["Video"]["EncodeWidth"].asInt()) << v;
  EXPECT_EQ(v[5][0].asInt(), s["Video"]["RenderWidth"].asInt()) << v;  // decode size
  EXPECT_EQ(v[5][1].asInt(), s["Video"]["RenderHeight"].asInt()) << v;
  EXPECT_GT(v[5][0].asInt(), 0) << v;
  EXPECT_GE(v[6][0].asInt(), 1) << v;  // key frames encoded and decoded
  EXPECT_GE(v[6][1].asInt(), 1) << v;
  // The summary's resolution seconds: the call's 320x240 is the 240-line class (the fifth).
  EXPECT_EQ(s["Video"]["ResolutionEncode"][4][0].asInt(), 240) << summary;
  EXPECT_GE(s["Video"]["ResolutionEncode"][4][1].asInt(), 3) << summary;
  EXPECT_GE(s["Video"]["ResolutionDecode"][4][1].asInt(), 3) << summary;

  const std::vector<Json::Value> audio = statMeasurements(callerStatFile_, 5);
  ASSERT_GE(audio.size(), 3u);
  const Json::Value& a = audio.back();
  // Datagrams sent (at least the audio RTP packets of the line), refused, received.
  EXPECT_GE(a[11][0].asInt64(), a[6][0].asInt64()) << a;
  EXPECT_GT(a[6][0].asInt64(), 100) << a;
  EXPECT_EQ(a[11][1].asInt(), 0) << a;
  EXPECT_GE(a[11][2].asInt64(), a[6][1].asInt64()) << a;
  EXPECT_GT(a[11][2].asInt64(), 100) << a;
  // The call's SRTP mode (the fixture keys mode 1 with SRTCP), also in the statistics JSON.
  EXPECT_EQ(a[16][0].asInt(), 1) << a;
  EXPECT_EQ(s["SrtpMode"].asInt(), 1) << summary;
}

// A tenth of the media lost on the relay (without NACK to fill the gaps) is the summary's
// receive loss on both sides, audio and video, and the statistics lines' loss rate.
TEST_F(PeerSummaryTest, MediaLostOnTheWayIsTheReceiveLoss) {
  callerStatFile_ = tmp_.file("lossy_stats.txt");
  relay_.setPacketHook(everyTenthMediaPacketLost());
  ASSERT_TRUE(connect(true, engineConfig(",\"audioNack\":false,\"videoNack\":false"), "{\"p2p\":0}"));
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().getCallTimeSec() >= 12; }, 30000));
  ASSERT_TRUE(waitUntil([&] { return callee_->peer.controller().getCallTimeSec() >= 12; }, 30000));
  for (Side* side : {caller_.get(), callee_.get()}) {
    SCOPED_TRACE(side == caller_.get() ? "caller" : "callee");
    const std::string summary = side->peer.getCallSummary(0, 0, "{}");
    const Json::Value s = parseJson(summary);
    ASSERT_TRUE(s.isObject()) << summary;
    EXPECT_GT(s["RxPktStat"][0].asDouble(), 0.05) << summary;
    EXPECT_LT(s["RxPktStat"][0].asDouble(), 0.16) << summary;
    // The video figure is the receive statistics' cumulative loss as of their last report: on a
    // busy machine that report may lag well behind the packets lost since.
    EXPECT_GT(s["Video"]["RxPktStat"][0].asDouble(), 0.01) << summary;
    EXPECT_LT(s["Video"]["RxPktStat"][0].asDouble(), 0.2) << summary;
  }
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
  // The caller's lines: its own receive loss rate, and the loss the partner reports of the
  // caller's audio and video (send records, remote loss percent).
  double worst = 0;
  int sendFraction = 0, remotePercent = 0, videoSendFraction = 0;
  for (const Json::Value& a : statMeasurements(callerStatFile_, 5)) {
    worst = std::max(worst, a[5][0].asDouble());
    sendFraction = std::max(sendFraction, a[1][3].asInt());
    remotePercent = std::max(remotePercent, a[13][4].asInt());
  }
  for (const Json::Value& v : statMeasurements(callerStatFile_, 6))
    videoSendFraction = std::max(videoSendFraction, v[1][3].asInt());
  EXPECT_GT(worst, 0.03);
  EXPECT_LE(worst, 1.0);
  EXPECT_GT(sendFraction, 255 / 20) << testing::PrintToString(statMeasurements(callerStatFile_, 5).back());
  EXPECT_LT(sendFraction, 255 / 3);
  EXPECT_GE(remotePercent, 5);
  EXPECT_LT(remotePercent, 35);
  EXPECT_GT(videoSendFraction, 255 / 40);
}

// With NACK, the lost tenth is asked for and sent again: each side's summary counts the requests
// it sent ("NACKAud", "NACKVid") and the packets it sent again ("NACKAudSend", "NACKVidSend"),
// and the statistics JSON the same.
TEST_F(PeerSummaryTest, LostMediaIsAskedForAndSentAgain) {
  relay_.setPacketHook(everyTenthMediaPacketLost());
  ASSERT_TRUE(connect(true, engineConfig(), "{\"p2p\":0}"));
  for (Side* side : {caller_.get(), callee_.get()}) {
    ASSERT_TRUE(waitUntil(
        [&] {
          const Json::Value s = parseJson(side->peer.getCallSummary(0, 0, "{}"));
          return s["NACKAud"].asInt() > 5 && s["NACKAudSend"].asInt() > 5 && s["Video"]["NACKVid"].asInt() > 0 &&
                 s["Video"]["NACKVidSend"].asInt() > 0;
        },
        20000))
        << (side == caller_.get() ? "caller " : "callee ") << side->peer.getCallSummary(0, 0, "{}");
  }
  // The statistics JSON carries the same counts (the call's totals so far), and the line the call
  // handed over last may be older than the summary's totals read above: the next lines are awaited.
  Json::Value json;
  EXPECT_TRUE(waitUntil(
      [&] {
        json = parseJson(caller_->app.lastStats());
        return json["totalAudioNack"].asInt() > 0 && json["totalVideoNack"].asInt() > 0 &&
               json["audioNackPktUpload"].asInt() > 0 && json["videoNackPktUpload"].asInt() > 0;
      },
      10000))
      << json;
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
}

// Packets sent again while the callee answers do not count in the call's statistics periods: the
// first period after the confirmation counts only what was sent again after it, and the periods
// together what the call sent again since. The lost tenth keeps the requests coming throughout.
TEST_F(PeerSummaryTest, PacketsSentAgainBeforeTheConfirmationAreNotInTheFirstPeriod) {
  calleeEngine_ = engineConfig(",\"startAudioInConnecting\":1,\"startAudioInRingring\":1");
  // No early-call ticks: the caller's first statistics line is its first period after confirming.
  const std::string caller = engineConfig(",\"gccEarlyCall\":false,\"startAudioInRingring\":1");
  relay_.setPacketHook(everyTenthMediaPacketLost());
  ASSERT_TRUE(dialToIncoming(false, caller));
  callee_->peer.setCallState(rora::CallController::RINGRING);
  caller_->peer.setCallState(rora::CallController::RINGRING);
  callee_->peer.setCallState(rora::CallController::CONNECTING);
  rora::PartnerCodecInfo answer{callee_->peer.getAudioCodecInfo(), callee_->peer.getExtendData()};
  ASSERT_TRUE(caller_->peer.updateCallerInfo(&answer));
  const rora::CallStats& stats = *caller_->peer.callStats();
  ASSERT_TRUE(waitUntil([&] { return stats.audioNackUploadPackets.sum() > 5; }, 20000))
      << stats.audioNackUploadPackets.sum();

  // Each period's figures with the counter's total read right after the period.
  struct Period {
    int audio, video, total;
  };
  auto periods = std::make_shared<std::vector<Period>>();
  auto lock = std::make_shared<std::mutex>();
  const rora::CallStats* record = &stats;
  caller_->app.statsHook = [periods, lock, record](const std::string&) {
    const Period p{record->media.audioNackPktUpload, record->media.videoNackPktUpload,
                   record->audioNackUploadPackets.sum()};
    std::lock_guard<std::mutex> g(*lock);
    periods->push_back(p);
  };
  const int before = stats.audioNackUploadPackets.sum();  // sent again before the confirmation
  caller_->peer.setCallState(rora::CallController::CONFIRMED);
  callee_->peer.setCallState(rora::CallController::CONFIRMED);
  ASSERT_TRUE(waitStep(*caller_, "caller", "state5", 8000));
  auto copy = [&] {
    std::lock_guard<std::mutex> g(*lock);
    return *periods;
  };
  auto counted = [](const std::vector<Period>& v) {
    int n = 0;
    for (const Period& p : v) n += p.audio;
    return n;
  };
  EXPECT_TRUE(waitUntil(
      [&] {
        const std::vector<Period> v = copy();
        return v.size() >= 3 && counted(v) > 0;
      },
      30000));
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
  const std::vector<Period> v = copy();
  ASSERT_FALSE(v.empty());
  std::string text;
  for (const Period& p : v)
    text += "[" + std::to_string(p.audio) + "," + std::to_string(p.video) + "," + std::to_string(p.total) + "]";
  text += " before " + std::to_string(before);
  EXPECT_GE(v.front().audio, 0) << text;
  EXPECT_LE(v.front().audio, v.front().total - before) << text;
  EXPECT_GT(counted(v), 0) << text;
  EXPECT_LE(counted(v), v.back().total - before) << text;
  for (const Period& p : v) EXPECT_EQ(p.video, 0) << text;  // an audio call sends no video again
}

// A partner video judged not rendered (every frame rate is below "renderFpsLow") is the
// summary's no-signal share.
TEST_F(PeerSummaryTest, PartnerVideoNotRenderedIsNoSignal) {
  ASSERT_TRUE(connect(true, engineConfig(",\"renderFpsLow\":500"), "{\"p2p\":0}"));
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().getCallTimeSec() >= 12; }, 25000));
  const std::string text = caller_->peer.getCallSummary(0, 0, "{}");
  const Json::Value s = parseJson(text);
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
  EXPECT_GT(s["Video"]["VidNoSignal"].asDouble(), 0.2) << text;
  EXPECT_LT(s["Video"]["VidNoSignal"].asDouble(), 1.0) << text;
}

// Once the media take the direct path, its datagrams are the call's datagrams too: "IONw" counts
// what was received there.
TEST_F(PeerSummaryTest, DatagramsOfTheDirectPathAreCounted) {
  ASSERT_TRUE(connect(true));
  ASSERT_TRUE(waitUntil(
      [&] { return caller_->peer.controller().isP2pActive() && callee_->peer.controller().isP2pActive(); }, 15000));
  const int relayed = relay_.count(TestRelay::Kind::Media);
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().getCallTimeSec() >= 6; }, 15000));
  // Most of the media came the direct way.
  ASSERT_LT(relay_.count(TestRelay::Kind::Media) - relayed, 50);
  for (Side* side : {caller_.get(), callee_.get()}) {
    const std::string text = side->peer.getCallSummary(0, 0, "{}");
    const Json::Value s = parseJson(text);
    const Json::Value& io = s["IONw"];
    ASSERT_EQ(io.size(), 3u) << text;
    EXPECT_GE(io[0].asInt64(), s["TxTotalPkt"].asInt64() + s["Video"]["VidTxTotalPkt"].asInt64()) << text;
    EXPECT_GE(io[1].asInt64(), s["RxTotalPkt"].asInt64() + s["Video"]["VidRxTotalPkt"].asInt64()) << text;
    EXPECT_GT(s["RxTotalPkt"].asInt64(), 200) << text;
  }
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
}

// The camera's frames per second are the statistics' "captureFps", which the media check's
// encoder rate check compares with "captureFpsNormal"; the fixture's camera delivers 30.
TEST_F(PeerSummaryTest, CaptureRateIsMeasured) {
  ASSERT_TRUE(connect(true, engineConfig(), "{\"p2p\":0}"));
  ASSERT_TRUE(waitUntil([&] { return caller_->peer.controller().getCallTimeSec() >= 4; }, 15000));
  // A busy machine may deliver fewer frames in a second, never more than the camera's rate.
  ASSERT_TRUE(waitUntil([&] { return parseJson(caller_->app.lastStats())["captureFps"].asInt() >= 10; },
                        10000))
      << caller_->app.lastStats();
  const Json::Value json = parseJson(caller_->app.lastStats());
  EXPECT_LE(json["captureFps"].asInt(), 40) << json;
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
}

// A relay hook that loses every `nth` audio RTP packet of each sender and counts them in `lost`.
TestRelay::PacketHook everyNthAudioPacketLost(int nth, std::shared_ptr<std::atomic<int>> lost) {
  auto seen = std::make_shared<std::map<int, int>>();
  auto lock = std::make_shared<std::mutex>();
  return [nth, lost, seen, lock](const uint8_t* data, size_t length, int, const sockaddr_storage& from,
                                 const TestRelay::SendFn&) {
    // Audio RTP on its way to the relay: the type, the 4-byte token, then the RTP packet.
    if (length < 5 + 12 || data[0] != 3) return false;
    const uint8_t* rtp = data + 5;
    if ((rtp[0] & 0x20) || (rtp[1] & 0x7f) == 101) return false;  // padding, early-call filler
    const int port = from.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6&>(from).sin6_port)
                                                : ntohs(reinterpret_cast<const sockaddr_in&>(from).sin_port);
    std::lock_guard<std::mutex> g(*lock);
    if (++(*seen)[port] % nth != 0) return false;
    ++*lost;
    return true;
  };
}

// The demo application's call with Opus in-band FEC: its FEC type is 1, and with a fifth of the
// audio lost on the relay (no NACK to fill the gaps) each side's summary counts the FEC packets
// it sent and received and the frames its receive buffer rebuilt from them.
TEST_F(PeerSummaryTest, DemoCallCountsTheFecSentReceivedAndRecovered) {
  demo_ = true;
  audioFecMode_ = 3;
  auto lost = std::make_shared<std::atomic<int>>(0);
  relay_.setPacketHook(everyNthAudioPacketLost(5, lost));
  ASSERT_TRUE(connect(false, engineConfig(",\"audioNack\":false"), "{\"p2p\":0}"));
  ASSERT_FALSE(caller_->peer.controller().isP2pActive());
  // Opus adds its in-band FEC only for an expected loss above 0.
  caller_->audio->setExpectedPacketLoss(0, 20);
  callee_->audio->setExpectedPacketLoss(0, 20);
  auto summary = [](Side& side) { return parseJson(side.peer.getCallSummary(0, 0, "{}")); };
  auto moved = [&](Side& side) {
    const Json::Value s = summary(side);
    return s["TxFecPkt"].asInt64() > 20 && s["RxFecPkt"].asInt64() > 20 && s["RecoverFecPkt"].asInt64() > 5;
  };
  ASSERT_TRUE(waitUntil([&] { return moved(*caller_) && moved(*callee_); }, 30000))
      << "caller " << summary(*caller_) << "\ncallee " << summary(*callee_);
  // Receive figures are taken before the partner's send figures and the relay's losses.
  int64_t recovered = 0;
  for (bool caller : {true, false}) {
    SCOPED_TRACE(caller ? "caller" : "callee");
    const Json::Value s = summary(caller ? *caller_ : *callee_);
    const Json::Value p = summary(caller ? *callee_ : *caller_);
    EXPECT_EQ(s["FecType"].asInt(), 1) << s;
    // Received: never more than the partner sent; sent: only audio packets.
    EXPECT_LE(s["RxFecPkt"].asInt64(), p["TxFecPkt"].asInt64()) << s << "\n" << p;
    EXPECT_LE(s["TxFecPkt"].asInt64(), s["TxTotalPkt"].asInt64()) << s;
    recovered += s["RecoverFecPkt"].asInt64();
  }
  // Every rebuilt frame is one the relay lost.
  EXPECT_LE(recovered, lost->load());
  caller_->peer.endCall(false);
  callee_->peer.endCall(false);
}

}  // namespace
}  // namespace peer_test
