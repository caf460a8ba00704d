/*
 * Runs the capability handshake between two call controllers without a network, by handing JSON
 * texts from one to the other. The caller's getAudioCodecJson and buildExtendData feed the
 * callee's negotiateIncomingCall, and the callee's own two texts then go back through the caller's
 * updateCallerInfo. prepareCall has to come first, since it sets the role, session and
 * configuration from which the offers are built. Further tests feed hand-written offers, broken
 * ones among them, or call the codec choice, SRTP and integer helpers directly from tables.
 */
#include "rora/conference/controller/capability_exchange.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>

#include "platform/voice/audio_codec.h"
#include "tests/support/fake_peer/fake_peer.h"
#include "tests/support/log_capture.h"

namespace rora {
namespace {

using testing_support::FakeCallApp;
using testing_support::FakePeer;

// Both ends of a test call are prepared with this same session text.
const std::string kSession = "0123456789abcdefghijKLMNOPQRSTuvwxyz";

// Uses EXPECT because the ASSERT macros need a function returning void. After a failed parse the
// test therefore goes on with whatever v holds.
Json::Value parsed(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(parseJson(text, v)) << text;
  return v;
}

TEST(CapabilityExchangeTest, CalleeNegotiatesAndCallerTakesTheAnswer) {
  // The apps are declared before the peers that take pointers to them, so they are destroyed after
  // them.
  FakeCallApp appA, appB;
  FakePeer caller(&appA), callee(&appB);
  const std::string engine = "{\"srtpMode\":1,\"srtpRTCP\":true,\"gccMode\":1}";
  // The two ends mirror each other: the first argument is true for the caller, the two user
  // numbers are swapped, and the call number 3 is shared.
  caller.prepareCall(true, 1, 2, 3, kSession, engine, "{\"voipFTimeWifi\":20,\"voipFTime3G\":40}");
  callee.prepareCall(false, 2, 1, 3, kSession, engine, "{\"voipFTimeWifi\":20,\"voipFTime3G\":40}");
  CallController& a = caller.controller();
  CallController& b = callee.controller();

  const std::string offer = compactJson(a.getAudioCodecJson());
  // Comparing whole texts works because Json::Value keeps object members sorted by key. The frame
  // time is the 20 of voipFTimeWifi, not the 40 of voipFTime3G.
  EXPECT_EQ(offer, "[{\"dynamicFptime\":0,\"frmPtime\":20,\"name\":\"opus/16000/1\",\"payload\":112}]");
  const std::string extend = compactJson(a.buildExtendData());
  const Json::Value e = parsed(extend);
  EXPECT_EQ(e["platform"].asInt(), 2);
  EXPECT_EQ(e["newRora"].asInt(), 1);
  EXPECT_EQ(e["srtpMode"].asInt(), 1);
  EXPECT_EQ(e["srtcp"].asInt(), 1);
  EXPECT_EQ(e["gccMode"].asInt(), 1);
  EXPECT_EQ(e["gccAudio"].asInt(), 1);
  EXPECT_EQ(e["maxFT"].asInt(), 120);
  EXPECT_FALSE(e.isMember("p2p"));

  ASSERT_TRUE(b.negotiateIncomingCall(offer, extend));
  EXPECT_EQ(b.agreedAudioCodec().name, "opus/16000/1");
  EXPECT_EQ(b.frameTime(), 20);
  EXPECT_EQ(b.partnerPlatform(), 2);
  EXPECT_EQ(b.srtpMode(), 1);
  EXPECT_TRUE(b.isSrtcp());
  EXPECT_TRUE(b.isGccAudio());
  EXPECT_EQ(b.getMaxFrameTime(), 120);
  // This matches srtpAuthTagLength, which gives 10 for mode 1.
  EXPECT_EQ(b.srtpOverhead(), 10);
  EXPECT_EQ(b.partnerSupportHevcDecode(), 1);

  // Taken after negotiateIncomingCall, when the callee already holds an agreed codec and the
  // partner's capabilities. Built earlier, the texts could not reflect the agreement.
  const std::string answerCodec = compactJson(b.getAudioCodecJson());
  const std::string answerExtend = compactJson(b.buildExtendData());
  EXPECT_EQ(parsed(answerExtend)["maxFT"].asInt(), 120);
  ASSERT_TRUE(a.updateCallerInfo(answerCodec, answerExtend));
  EXPECT_EQ(a.agreedAudioCodec().name, "opus/16000/1");
  EXPECT_EQ(a.partnerPlatform(), 2);
  EXPECT_EQ(a.srtpMode(), 1);
  EXPECT_TRUE(a.partnerNewRora());
  EXPECT_FALSE(a.srtpNotAgreed());
  // A second update with the same platform only repeats the agreement.
  EXPECT_TRUE(a.updateCallerInfo(answerCodec, answerExtend));
  EXPECT_EQ(a.srtpMode(), 1);
  // Agreeing on SRTP, even twice, must not drop the keyed transports.
  EXPECT_EQ(caller.countCalls("releaseSRTP"), 0);
}

// Codecs the peer adds are offered beside wide-band Opus, the last added first; the callee's own
// order decides which common codec is taken.
TEST(CapabilityExchangeTest, AddedCodecsAreOfferedBesideWideBandOpus) {
  FakeCallApp appA, appB, appC;
  FakePeer caller(&appA), pcmuCallee(&appB), opusCallee(&appC);
  const std::string config = "{\"voipFTimeWifi\":20,\"voipFTime3G\":40}";
  caller.prepareCall(true, 1, 2, 3, kSession, "{}", config);
  pcmuCallee.prepareCall(false, 2, 1, 3, kSession, "{}", config);
  opusCallee.prepareCall(false, 2, 1, 3, kSession, "{}", config);
  // The fourth argument is the frame length in samples: 160 at 8000 Hz is 20 ms, as is 960 at
  // 48000 Hz for the Opus entry below.
  const webrtc::CodecInst pcmu = webrtc::CodecInst::make(0, "pcmu", 8000, 160, 1, 32000);
  caller.controller().addAudioCodec(webrtc::CodecInst::make(113, "opus", 48000, 960, 2, 32000));
  caller.controller().addAudioCodec(pcmu);
  pcmuCallee.controller().addAudioCodec(pcmu);
  // The two added codecs plus the wide-band Opus that the controller has from the start.
  ASSERT_EQ(caller.controller().audioCodecs().size(), 3u);

  const std::string offer = compactJson(caller.controller().getAudioCodecJson());
  EXPECT_EQ(offer,
            "[{\"dynamicFptime\":0,\"frmPtime\":20,\"name\":\"pcmu/8000/1\",\"payload\":0},"
            "{\"dynamicFptime\":0,\"frmPtime\":20,\"name\":\"opus/48000/2\",\"payload\":113},"
            "{\"dynamicFptime\":0,\"frmPtime\":20,\"name\":\"opus/16000/1\",\"payload\":112}]");
  const std::string extend = compactJson(caller.controller().buildExtendData());
  ASSERT_TRUE(pcmuCallee.controller().negotiateIncomingCall(offer, extend));
  // This callee added pcmu itself, so pcmu stands before Opus in its own list and wins. The callee
  // below has no codec but opus/16000/1 and passes over the first two entries of the same offer.
  EXPECT_EQ(pcmuCallee.controller().agreedAudioCodec().name, "pcmu/8000/1");
  EXPECT_EQ(pcmuCallee.controller().agreedAudioCodec().payload, 0);
  ASSERT_TRUE(opusCallee.controller().negotiateIncomingCall(offer, extend));
  EXPECT_EQ(opusCallee.controller().agreedAudioCodec().name, "opus/16000/1");

  // Nothing is agreed before the partner answers: the caller still offers its whole list.
  EXPECT_TRUE(caller.controller().agreedAudioCodec().name.empty());
  // A reset drops the added codecs, so a reused controller begins its next call with wide-band
  // Opus alone.
  caller.controller().reset();
  EXPECT_EQ(caller.controller().audioCodecs().size(), 1u);
}

// When the modes differ, neither is taken: the callee falls back to mode 0, releases its keyed
// transports once and flags the call, which still goes through.
TEST(CapabilityExchangeTest, SrtpModeMismatchIsLoggedAndShown) {
  testing_support::LogCapture logs;
  FakeCallApp appA, appB;
  FakePeer caller(&appA), callee(&appB);
  caller.prepareCall(true, 1, 2, 3, kSession, "{\"srtpMode\":2,\"srtpRTCP\":true}", "");
  callee.prepareCall(false, 2, 1, 3, kSession, "{\"srtpMode\":1,\"srtpRTCP\":true}", "");
  CallController& a = caller.controller();
  CallController& b = callee.controller();
  ASSERT_TRUE(b.negotiateIncomingCall(compactJson(a.getAudioCodecJson()), compactJson(a.buildExtendData())));
  EXPECT_EQ(b.srtpMode(), 0);
  EXPECT_FALSE(b.isSrtcp());
  EXPECT_FALSE(b.isSP2P());
  EXPECT_EQ(callee.countCalls("releaseSRTP"), 1);
  EXPECT_TRUE(b.srtpNotAgreed());
  EXPECT_GE(logs.count("_parseExtendData: SRTP mode 1 not agreed by the partner (2), the call goes on without SRTP"), 1);
  EXPECT_TRUE(parsed(b.getCallStatusJson())["srtpNotAgreed"].asBool());
  // The caller has not received an answer yet, so it knows of no mismatch. Its status leaves the
  // member out instead of writing false.
  EXPECT_FALSE(parsed(a.getCallStatusJson()).isMember("srtpNotAgreed"));
  // Capabilities that are not JSON: the keyed transports go too, and the call says so.
  FakeCallApp appC;
  FakePeer callee3(&appC);
  callee3.prepareCall(false, 2, 1, 3, kSession, "{\"srtpMode\":1,\"srtpRTCP\":true}", "");
  // Without a mode in place beforehand, the check for 0 after the negotiation would prove nothing.
  ASSERT_NE(callee3.controller().srtpMode(), 0);
  // The codec list is a separate text and still readable, so the negotiation succeeds although the
  // capabilities are lost.
  ASSERT_TRUE(callee3.controller().negotiateIncomingCall(compactJson(a.getAudioCodecJson()), "not json"));
  EXPECT_EQ(callee3.controller().srtpMode(), 0);
  EXPECT_EQ(callee3.countCalls("releaseSRTP"), 1);
  EXPECT_TRUE(callee3.controller().srtpNotAgreed());
}

TEST(CapabilityExchangeTest, OldPartnerTurnsFeaturesOff) {
  FakeCallApp app;
  FakePeer callee(&app);
  callee.prepareCall(false, 2, 1, 3, kSession, "{\"gccMode\":1}", "");
  CallController& b = callee.controller();
  // The payload is given as the text "112", which the audio side accepts; the video side refuses
  // the same form, as VideoCodecPayloadMustBeAnInteger shows.
  const std::string offer = "[{\"name\":\"opus/16000/1\",\"payload\":\"112\",\"frmPtime\":20,\"dynamicFptime\":0}]";
  // The extend data has no gccMode, newRora or maxFT, so what the callee had switched on itself
  // goes off again. callType is a boolean here and not a number, and the call stays audio.
  ASSERT_TRUE(b.negotiateIncomingCall(offer, "{\"platform\":1,\"callType\":true}"));
  EXPECT_EQ(b.getGccMode(), 0);
  EXPECT_FALSE(b.isGccAudio());
  EXPECT_FALSE(b.isGccEarlyCall());
  EXPECT_FALSE(b.partnerNewRora());
  // -1 means that the partner said nothing about HEVC, as opposed to the 1 reported in the first
  // test.
  EXPECT_EQ(b.partnerSupportHevcDecode(), -1);
  EXPECT_EQ(b.partnerHevcDecodeState(), -1);
  EXPECT_FALSE(b.isVideoCall());
  EXPECT_EQ(b.partnerPlatform(), 1);
  // Unparsable extend data: the safe values.
  FakePeer callee2(&app);
  callee2.prepareCall(false, 2, 1, 3, kSession, "{\"gccMode\":1,\"packetMode\":3}", "");
  ASSERT_TRUE(callee2.controller().negotiateIncomingCall(offer, "not json"));
  // The callee's own packetMode of 3 is lowered to 2 and the maximum frame time to 60, where two
  // current peers agree on 120.
  EXPECT_EQ(callee2.controller().packetMode(), 2);
  EXPECT_EQ(callee2.controller().getGccMode(), 0);
  EXPECT_EQ(callee2.controller().getMaxFrameTime(), 60);
  // No SRTP mode was configured on this side, so unreadable capabilities leave nothing to release,
  // unlike in the mismatch test.
  EXPECT_EQ(callee2.countCalls("releaseSRTP"), 0);
}

// Both lists go in as raw text. The first row shows that the own order wins over the partner's;
// later rows show that names are case-sensitive, that payloads must be equal, and that list
// entries which are not objects are skipped.
TEST(CapabilityExchangeTest, AudioCodecChoiceTable) {
  struct Case {
    const char* own;
    const char* partner;
    // The two configured frame times influence which side's value is taken: for frmPtime 20
    // against 60, the pair 20/40 gives 60 and the pair 40/20 gives 20.
    int wifi, mobile;
    // An empty name with both times 0 stands for no common codec, whether the lists do not match
    // or are not usable.
    const char* name;
    // In the second row the dynamic times are 20 and 40 but the agreed frame time is 60, so 60 is
    // reported. In the third the agreed time is 20, and the own dynamic 60 stands.
    int frameTime, dynamic;
  } cases[] = {
      {"[{\"name\":\"opus\",\"payload\":112,\"frmPtime\":20,\"dynamicFptime\":0},"
       "{\"name\":\"pcmu\",\"payload\":0,\"frmPtime\":20}]",
       "[{\"name\":\"pcmu\",\"payload\":0,\"frmPtime\":20},{\"name\":\"opus\",\"payload\":112,\"frmPtime\":20}]", 20,
       40, "opus", 20, 0},
      {"[{\"name\":\"opus\",\"payload\":112,\"frmPtime\":20,\"dynamicFptime\":20}]",
       "[{\"name\":\"opus\",\"payload\":112,\"frmPtime\":60,\"dynamicFptime\":40}]", 20, 40, "opus", 60, 60},  // dynamic: the agreed frame time
      {"[{\"name\":\"opus\",\"payload\":112,\"frmPtime\":20,\"dynamicFptime\":60}]",
       "[{\"name\":\"opus\",\"payload\":112,\"frmPtime\":60,\"dynamicFptime\":40}]", 40, 20, "opus", 20, 60},
      {"[{\"name\":\"opus\",\"payload\":112,\"frmPtime\":30}]", "[{\"name\":\"opus\",\"payload\":\"112\",\"frmPtime\":10}]",
       20, 40, "opus", 20, 0},
      {"[{\"name\":\"opus\",\"payload\":112}]", "[{\"name\":\"OPUS\",\"payload\":112}]", 20, 40, "", 0, 0},
      {"[{\"name\":\"opus\",\"payload\":112}]", "[{\"name\":\"opus\",\"payload\":113}]", 20, 40, "", 0, 0},
      {"{}", "[]", 20, 40, "", 0, 0},
      {"[1,{\"name\":\"a\",\"payload\":1,\"frmPtime\":40}]", "[\"x\",{\"name\":\"a\",\"payload\":1,\"frmPtime\":40}]",
       20, 40, "a", 40, 0},
  };
  for (const auto& c : cases) {
    const AudioCodecInfo r = selectAudioCodec(c.own, c.partner, c.wifi, c.mobile);
    EXPECT_EQ(r.name, c.name) << c.own << " / " << c.partner;
    EXPECT_EQ(r.frameTime, c.frameTime) << c.own << " / " << c.partner;
    EXPECT_EQ(r.dynamicFrameTime, c.dynamic) << c.own << " / " << c.partner;
  }
}

// The call's dynamicFptime switch picks between the two times of the agreed codec: for an offer of
// 40 with dynamic 60, switch 1 gives 60 and switch 0 gives 40.
TEST(CapabilityExchangeTest, FrameTimeInUseTable) {
  struct Case {
    const char* callConfig;
    const char* offer;
    int frameTime;
  } cases[] = {
      {"{\"dynamicFptime\":1}", "[{\"name\":\"opus/16000/1\",\"payload\":112,\"frmPtime\":40,\"dynamicFptime\":60}]", 60},
      {"{\"dynamicFptime\":0}", "[{\"name\":\"opus/16000/1\",\"payload\":112,\"frmPtime\":40,\"dynamicFptime\":60}]", 40},
      {"{\"dynamicFptime\":1,\"voipFTimeWifi\":40}",
       "[{\"name\":\"opus/16000/1\",\"payload\":112,\"frmPtime\":40,\"dynamicFptime\":40}]", 40},
  };
  for (const auto& c : cases) {
    FakeCallApp app;
    // Every row gets a new peer, so no agreement carries over from the row before.
    FakePeer callee(&app);
    callee.prepareCall(false, 2, 1, 3, kSession, "{}", c.callConfig);
    ASSERT_TRUE(callee.controller().negotiateIncomingCall(c.offer, "{}")) << c.callConfig;
    EXPECT_EQ(callee.controller().frameTime(), c.frameTime) << c.callConfig;
  }
}

TEST(CapabilityExchangeTest, VideoCodecPayloadMustBeAnInteger) {
  const Json::Value own = CallController::offeredVideoCodecsJson();
  EXPECT_EQ(compactJson(own), "[{\"name\":\"h264\",\"payload\":97}]");
  EXPECT_EQ(selectVideoCodec(own, parsed("[{\"name\":\"h264\",\"payload\":97}]")).name, "h264");
  EXPECT_EQ(selectVideoCodec(own, parsed("[{\"name\":\"h264\",\"payload\":\"97\"}]")).name, "");
  // A null value, as from an offer without video codecs, gives an empty name and no failure.
  EXPECT_EQ(selectVideoCodec(own, Json::Value()).name, "");
}

TEST(CapabilityExchangeTest, VideoCallNegotiation) {
  FakeCallApp appA, appB;
  FakePeer caller(&appA), callee(&appB);
  caller.prepareCall(true, 1, 2, 3, kSession, "{}", "", true);
  // The callee is prepared without the video flag. It becomes a video call through callType 1 in
  // the caller's extend data.
  callee.prepareCall(false, 2, 1, 3, kSession, "{}", "");
  // Set on both sides before the extend data is built and read, as the video codec has to be
  // offered by one and matched by the other.
  caller.controller().setVideoSupported(true);
  callee.controller().setVideoSupported(true);
  const std::string extend = compactJson(caller.controller().buildExtendData());
  EXPECT_EQ(parsed(extend)["callType"].asInt(), 1);
  ASSERT_TRUE(callee.controller().negotiateIncomingCall(compactJson(caller.controller().getAudioCodecJson()), extend));
  EXPECT_TRUE(callee.controller().isVideoCall());
  EXPECT_EQ(callee.controller().videoCodecName(), "h264");
  EXPECT_EQ(callee.controller().videoCodecPayload(), 97);
  EXPECT_EQ(compactJson(parsed(compactJson(callee.controller().buildExtendData()))["video"]),
            "{\"codec\":[{\"name\":\"h264\",\"payload\":97}]}");
}

TEST(CapabilityExchangeTest, AnAnswerWithoutACodecListFails) {
  FakeCallApp app;
  // A codec list that is not an array of objects fails the answer.
  FakePeer caller2(&app);
  caller2.prepareCall(true, 1, 2, 3, kSession, "{}", "");
  EXPECT_FALSE(caller2.controller().updateCallerInfo("[]", "{}"));
  EXPECT_FALSE(caller2.controller().updateCallerInfo("oops", "{}"));
  // The entry is an object but has no name, so there is nothing to match against the own codecs.
  EXPECT_FALSE(caller2.controller().updateCallerInfo("[{\"payload\":1}]", "{}"));
}

TEST(CapabilityExchangeTest, SetAudioCodecAndExtraInfo) {
  CallController c;
  c.setAudioCodec("pcma", 8000, 1, 20);
  EXPECT_EQ(c.agreedAudioCodec().name, "pcma/8000/1");
  EXPECT_EQ(c.agreedAudioCodec().payload, 8);
  // The name is unknown, so Opus takes its place. The requested rate, channels and frame time are
  // kept, giving opus/48000/2 with payload 113 and 40 ms.
  c.setAudioCodec("speex", 48000, 2, 40);
  EXPECT_EQ(c.agreedAudioCodec().name, "opus/48000/2");
  EXPECT_EQ(c.agreedAudioCodec().payload, 113);
  EXPECT_EQ(c.agreedAudioCodec().frameTime, 40);
  // Valid JSON but not an object, so the type stays at -1, which marks a call without extra
  // information.
  c.setExtraInfo("[1]");
  EXPECT_EQ(c.extraInfoType(), -1);
  c.setExtraInfo("{\"type\":4,\"id\":77}");
  EXPECT_EQ(c.extraInfoType(), 4);
  EXPECT_EQ(c.extraInfoId(), 77);
  EXPECT_TRUE(c.buildExtendData().empty());  // not active
}

// The extra information of the call information, as the peer hands it over, travels to the
// callee in extendData; the next call starts without it.
TEST(CapabilityExchangeTest, ExtraInfoOfTheCallReachesTheCallee) {
  FakeCallApp appA, appB;
  FakePeer caller(&appA), callee(&appB);
  caller.prepareCall(true, 1, 2, 3, kSession, "{}", "{}");
  callee.prepareCall(false, 2, 1, 3, kSession, "{}", "{}");
  caller.controller().setExtraInfo("{\"type\":4,\"id\":77,\"note\":\"x\"}");
  EXPECT_EQ(caller.controller().extraInfoType(), 4);
  const Json::Value extend = caller.controller().buildExtendData();
  ASSERT_TRUE(extend["extraInfo"].isObject()) << compactJson(extend);
  // "note" is a key the type and id getters do not cover; it arrives because the object is
  // forwarded whole.
  EXPECT_EQ(extend["extraInfo"]["note"].asString(), "x");
  ASSERT_TRUE(callee.controller().negotiateIncomingCall(compactJson(caller.controller().getAudioCodecJson()),
                                                        compactJson(extend)));
  EXPECT_EQ(callee.controller().extraInfoType(), 4);
  EXPECT_EQ(callee.controller().extraInfoId(), 77);
  // Type and id go back to -1 and 0, so a controller used for another call does not send the old
  // information again.
  caller.controller().reset();
  EXPECT_EQ(caller.controller().extraInfoType(), -1);
  EXPECT_EQ(caller.controller().extraInfoId(), 0);
}

// The helpers answer different questions: mode 3 is valid with a key length of 30 but has no tag
// length, while 7 and 8 count as GCM modes and yet are not valid here.
TEST(CapabilityExchangeTest, SrtpModeTable) {
  for (int mode : {0, 1, 2, 3, 7, 8}) {
    int k = 0, s = 0;
    EXPECT_EQ(isValidSrtpMode(mode), mode >= 1 && mode <= 3);
    EXPECT_EQ(srtpKeyLength(mode), isValidSrtpMode(mode) ? 30 : 0);
    EXPECT_EQ(srtpKeySaltLengths(mode, k, s), isValidSrtpMode(mode));
    EXPECT_EQ(srtpAuthTagLength(mode), mode == 1 || mode == 2 ? 10 : 0);
    EXPECT_EQ(isGcmSrtpMode(mode), mode == 7 || mode == 8);
  }
}

TEST(CapabilityExchangeTest, IntegerReading) {
  const Json::Value v = parsed("{\"a\":1.0,\"b\":1.5,\"c\":true,\"d\":\"12x\",\"e\":3000000000}");
  EXPECT_EQ(readJsonInt(v, "a"), 1);
  EXPECT_EQ(readJsonInt(v, "b", -1), -1);
  EXPECT_EQ(readJsonInt(v, "c"), 0);
  EXPECT_EQ(readJsonInt(v, "d"), 0);
  // The lenient reader takes the leading digits of a text, so "12x" gives 12 where readJsonInt
  // gives 0.
  EXPECT_EQ(readIntOrText(v, "d"), 12);
  EXPECT_EQ(readJsonInt(v, "e", 7), 7);
  EXPECT_EQ(readJsonInt(v, "missing", 5), 5);
}

}  // namespace
}  // namespace rora
