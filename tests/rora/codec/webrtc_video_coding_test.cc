/*
 * Runs a video engine through its public calls and checks what reaches its edges: the registered
 * callback, the payload router, the log and the getters. Tests build their own engine, and those
 * that encode hand over the parameters before they initialise the encoder. Recording doubles stand
 * in for the callback and the router, so a test sends a frame, packet or error count in and then
 * reads what was recorded. Hold times and silences are checked on a fake clock, while the tests
 * that start threads poll with real time limits. Stream states are read as numbers: 0 for a stream
 * that is gone, 1 for one in audio-video sync, 2 for one received outside sync.
 */
#include "rora/codec/webrtc_video_coding.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/support/wait_until.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/rtc/event.h"
#include "platform/rtc/module.h"
#include "platform/rtc/time_utils.h"
#include "tests/support/log_capture.h"
#include "tests/support/video/coding_callback.h"
#include "tests/support/video/video_test_support.h"

namespace rora {
namespace {

// Counts or stores what the engine reports. The fields are plain and unlocked, so they suit calls
// made on the test's own thread; a subclass that is called from another thread has to bring its
// own atomics, as JoinOnReset does.
class CodingCallback : public testing_support::QuietCodingCallback {
 public:
  void requestKeyFrame() override { ++keyRequests; }
  void resendPacketsOfLayers(const webrtc::LayerNackLists&, uint32_t) override { ++layerResends; }
  void resendPackets(const uint16_t*, uint16_t) override { ++resends; }
  void onEncodedImage(const webrtc::EncodedImage& image) override {
    sizes.emplace_back(image._encodedWidth, image._encodedHeight);
  }
  void onEncoderReset(int reason) override { resets.push_back(reason); }
  void onDecoderReset(int reason, uint32_t ssrc) override { decoderResets.emplace_back(reason, ssrc); }
  int keyRequests = 0, layerResends = 0, resends = 0;
  std::vector<std::pair<int, int>> sizes;
  std::vector<int> resets;
  std::vector<std::pair<int, uint32_t>> decoderResets;
};

// Stands in for the sending side. A packet is recorded before the answer is given, so refused
// sends are counted in `sent` too, and a test can tell a refused send from one that was never
// tried.
class Router : public webrtc::PayloadRouter {
 public:
  bool RoutePayload(webrtc::FrameType, int8_t, uint32_t, int64_t, const uint8_t*, size_t size,
                    const webrtc::RTPFragmentationHeader*, const webrtc::RTPVideoHeader* header) override {
    // A null header is recorded as 255 in both layer fields, which keeps it apart from the layer
    // indexes 0 to 2 that the tests expect.
    sent.push_back({size, header ? header->layer.spatialId : 255, header ? header->layer.secondSpatialId : 255});
    return accept;
  }
  struct Sent {
    size_t size;
    int spatial;
    int target;
  };
  std::vector<Sent> sent;
  bool accept = true;
};

// Common starting point for the tests. It leaves the codec and the decoder reset threshold at
// their defaults, so a test that depends on either sets it on the returned copy before handing it
// to the engine.
WebRtcVideoCoding::EncoderParams CodingParams() {
  WebRtcVideoCoding::EncoderParams p;
  p.x264Tune = "zerolatency";
  p.x264Preset = "ultrafast";
  p.encodeThreads = 1;
  return p;
}

webrtc::WebRtcRTPHeader Header(uint32_t ssrc, uint16_t seq) { return testing_support::genericVideoHeader(ssrc, seq); }

// Brings a stream into being: the first packet of an unknown SSRC makes the engine set up a
// receiver. The four bytes are no real picture, so this serves tests of stream handling and not of
// decoding.
void Feed(WebRtcVideoCoding& engine, uint32_t ssrc, uint16_t seq = 1) {
  const uint8_t payload[4] = {1, 2, 3, 4};
  engine.incomingPacket(payload, sizeof(payload), Header(ssrc, seq));
}

// Call types 1 and 2 get four decode threads, 0 and 3 get one. The balancing tests further down
// rely on the four threads of a group call.
TEST(WebRtcVideoCodingTest, DecodeThreadsByCallType) {
  struct Case {
    int call_type;
    int threads;
  } cases[] = {{0, 1}, {1, 4}, {2, 4}, {3, 1}};
  for (const Case& c : cases) {
    WebRtcVideoCoding engine(static_cast<webrtc::CallType>(c.call_type), nullptr, nullptr);
    // Asserted rather than expected, because the loop below uses the count as its bound for
    // decodeThread(i) and would ask for a thread that does not exist if the engine had fewer.
    ASSERT_EQ(c.threads, engine.numberOfDecodeThreads()) << c.call_type;
    for (int i = 0; i < c.threads; ++i)
      EXPECT_EQ("videoDecodeThread_" + std::to_string(i), engine.decodeThread(i)->name());
    EXPECT_EQ(10000, engine.TimeUntilNextProcess());
  }
}

TEST(WebRtcVideoCodingTest, ForwardingAndSmallGetters) {
  WebRtcVideoCoding engine;
  CodingCallback cb;
  const uint16_t seqs[2] = {1, 2};
  engine.ResendPackets(seqs, 2);
  EXPECT_EQ(0, cb.resends) << "no callback yet";
  engine.registerCallback(&cb);
  engine.ResendPackets(seqs, 2);
  engine.ResendPacketsOfLayers(webrtc::LayerNackLists{}, 5);
  EXPECT_EQ(1, cb.resends);
  EXPECT_EQ(1, cb.layerResends);
  engine.RequestKeyFrame();
  EXPECT_EQ(1, cb.keyRequests);
  // Both start at 7 so that the zeros checked below prove the call wrote to each of them.
  int first = 7, second = 7;
  engine.getReservedStats(first, second);
  EXPECT_EQ(0, first);
  EXPECT_EQ(0, second);
  EXPECT_EQ(0, engine.getHevcEncodeSeconds());
  EXPECT_EQ(2u, engine.getReceiveCodecs().size());
}

TEST(WebRtcVideoCodingTest, EncoderParamsAcceptance) {
  WebRtcVideoCoding engine;
  // The same `p` is carried through all the steps, so each call differs from the one before only
  // by the fields set just above it. A refused set leaves the configured codec as it was, which is
  // why H.264 is still reported after the first two calls.
  WebRtcVideoCoding::EncoderParams p = CodingParams();
  p.codec = kCodecIdH265;
  p.qpMax = 52;
  engine.setEncoderParams(p);
  EXPECT_EQ(kCodecIdH264, engine.getConfiguredCodec()) << "qpMax 52 is refused";
  // Both quantiser bounds are now acceptable, as the third call shows, which leaves the empty tune
  // as the sole reason for the second refusal.
  p.qpMax = 51;
  p.qpMin = 0;
  p.x265Tune.clear();
  engine.setEncoderParams(p);
  EXPECT_EQ(kCodecIdH264, engine.getConfiguredCodec()) << "H.265 without a tune is refused";
  p.x265Tune = "grain";
  engine.setEncoderParams(p);
  EXPECT_EQ(kCodecIdH265, engine.getConfiguredCodec());
  // The unknown id is caught at the latest by initEncoder, so a caller has to check that result
  // and cannot rely on setEncoderParams, whose outcome is not returned here.
  p.codec = 7;
  engine.setEncoderParams(p);
  EXPECT_FALSE(engine.initEncoder()) << "unknown codec id";
}

TEST(WebRtcVideoCodingTest, CodecChangeNeedsAPartnerThatDecodesHevc) {
  WebRtcVideoCoding engine;
  engine.setEncoderParams(CodingParams());
  ASSERT_TRUE(engine.initEncoder());
  // With the partner's state at 2 the change is refused with -28. The running encoder stays H.264
  // while the configured codec moves to H.265, so the two getters may disagree and must not be
  // used in place of each other.
  engine.setPartnerHevcDecodeState(kCodecIdH265, 2);
  EXPECT_EQ(-28, engine.changeEncoderCodec(kCodecIdH265));
  EXPECT_EQ(kCodecIdH264, engine.getEncoderCodecType());
  EXPECT_EQ(kCodecIdH265, engine.getConfiguredCodec());
  EXPECT_EQ(-28, engine.changeEncoderCodec(50));
}

// The meeting engine's form: its simulcast encoder encodes profile "baseline" at level 3.1
// whatever the configuration asks, and its encoder resets carry no reason (0 unless x264 replaced
// a hardware encoder).
TEST(WebRtcVideoCodingTest, TheMeetingFormEncodesBaselineAndReportsResetsWithoutAReason) {
  // Reads profile and level out of the encoded bytes themselves, so the test sees what was really
  // produced and not what was asked for.
  class SpsCallback : public CodingCallback {
   public:
    void onEncodedImage(const webrtc::EncodedImage& image) override {
      CodingCallback::onEncodedImage(image);
      const webrtc::EncodedLayerBuffer& layer = image.layerBuffers[0];
      // Looks for the first sequence parameter set and stops once profile is set, so later frames
      // do not overwrite it. The highest byte read is i + 6, which the bound i + 7 < length keeps
      // inside the layer; adding on the left also avoids an unsigned underflow for layers shorter
      // than 7 bytes.
      for (size_t i = 0; profile < 0 && i + 7 < layer.length; ++i) {
        const uint8_t* b = layer.data + i;
        // Matches the start code 0 0 1 followed by NAL unit type 7. A four-byte start code 0 0 0 1
        // is found too, one position later. After the NAL header come the profile, a byte of
        // constraint flags, which is skipped, and the level.
        if (b[0] == 0 && b[1] == 0 && b[2] == 1 && (b[3] & 0x1f) == 7) {
          profile = b[4];
          level = b[6];
        }
      }
    }
    int profile = -1, level = -1;
  };
  struct Case {
    bool meeting;
    // Values as they stand in an H.264 stream: profile 100 is high and 66 is baseline, and the
    // level is ten times its name, so 40 is 4.0 and 31 is 3.1.
    int profile, level, reset;
  } cases[] = {{false, 100, 40, kResetH264}, {true, 66, 31, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meeting ? "meeting" : "group call");
    WebRtcVideoCoding engine(webrtc::SFU_SIMULCAST, nullptr, nullptr, c.meeting);
    SpsCallback cb;
    engine.registerCallback(&cb);
    WebRtcVideoCoding::EncoderParams p = CodingParams();
    p.codec = kCodecIdH264SimulcastX264;
    p.profileH264 = 2;  // "high"
    p.levelH264 = 4;    // 4.0
    p.layers.spatialLayers = 1;
    p.layers.temporalLayers = 1;
    p.layers.layers.push_back(webrtc::SpatialLayer{1, 1, 100000, 500000, 500000, 30, 1});
    engine.setEncoderParams(p);
    ASSERT_TRUE(engine.initEncoder());
    engine.encodeFrame(webrtc::test::MakePatternFrame(640, 360, 0));
    EXPECT_EQ(c.profile, cb.profile);
    EXPECT_EQ(c.level, cb.level);
    // A second frame is encoded before the check, so one report is expected whether the reset call
    // or the next frame raises it.
    engine.resetEncoder(kResetH264);
    engine.encodeFrame(webrtc::test::MakePatternFrame(640, 360, 1));
    ASSERT_EQ(1u, cb.resets.size());
    EXPECT_EQ(c.reset, cb.resets[0]);
  }
}

// A configured codec id without an encoder (1 to 3) still sets the send codec up, and the frames
// it cannot encode are logged at most once a second, with the count of those left out.
TEST(WebRtcVideoCodingTest, FramesOfACodecWithoutAnEncoderAreLoggedOnceASecond) {
  rtc::ScopedFakeClock clock;
  clock.AdvanceTimeMillis(100000);
  for (int codec : {kCodecIdVp8, kCodecIdVp9, kCodecIdNone}) {
    SCOPED_TRACE(codec);
    testing_support::LogCapture log(rtc::LS_INFO);
    WebRtcVideoCoding engine;
    WebRtcVideoCoding::EncoderParams p = CodingParams();
    p.codec = codec;
    engine.setEncoderParams(p);
    ASSERT_TRUE(engine.initEncoder());
    // 60 frames 33 ms apart cover 1980 ms. With a line at 33 ms the next is due at 1056 ms, so the
    // loop gives two lines and the frame after the pause a third, within the bound of 4.
    for (int i = 0; i < 60; ++i) {
      clock.AdvanceTimeMillis(33);
      engine.encodeFrame(webrtc::test::MakePatternFrame(640, 360, i));
    }
    clock.AdvanceTimeMillis(1000);
    engine.encodeFrame(webrtc::test::MakePatternFrame(640, 360, 60));  // its line counts the rest
    const testing_support::RefusalLines failed = testing_support::refusalLines(log, "Encode failed, err code=");
    EXPECT_LE(failed.lines, 4);
    // The 60 frames of the loop and the one after the pause: the lines and their counts together
    // must leave no frame out.
    EXPECT_EQ(61, failed.accounted);
    // The frames keep one size, so the resolution message must not come back with each frame that
    // fails.
    EXPECT_LE(testing_support::refusalLines(log, "Change encoder resolution from").lines, 1);
  }
}

// A bandwidth profile may ask for a hardware encoder: there is none, so x264 stays.
TEST(WebRtcVideoCodingTest, AHardwareEncoderIsRefusedAndX264Stays) {
  testing_support::LogCapture log(rtc::LS_INFO);
  WebRtcVideoCoding engine;
  CodingCallback cb;
  engine.registerCallback(&cb);
  engine.setEncoderParams(CodingParams());
  ASSERT_TRUE(engine.initEncoder());
  EXPECT_FALSE(engine.isHardwareEncoder());
  // A refused request leaves the encoder in place; the later call with 1 and 1 is accepted and
  // still ends with H.264.
  EXPECT_EQ(-28, engine.registerEncoder(kCodecIdH264, 2, 0));
  engine.reconfigureEncoder(0, 2, 0);
  // One line comes from registerEncoder and one from reconfigureEncoder, so both ways of asking
  // are refused separately.
  EXPECT_EQ(2, log.count("change to hw encoder but device or setting not support"));
  EXPECT_EQ(0, engine.registerEncoder(kCodecIdH264, 1, 1));
  EXPECT_EQ(kCodecIdH264, engine.getEncoderCodecType());
  engine.encodeFrame(webrtc::test::MakePatternFrame(640, 360, 0));
  EXPECT_FALSE(cb.sizes.empty()) << "x264 still encodes";
}

TEST(WebRtcVideoCodingTest, FramesAreScaledToTheEncodeResolution) {
  WebRtcVideoCoding engine;
  CodingCallback cb;
  engine.registerCallback(&cb);
  engine.setEncoderParams(CodingParams());
  ASSERT_TRUE(engine.initEncoder());
  webrtc::VideoFrame hd = webrtc::test::MakePatternFrame(1280, 720, 0);
  hd.set_timestamp(3000);
  engine.encodeFrame(hd);
  ASSERT_FALSE(cb.sizes.empty());
  EXPECT_EQ(std::make_pair(640, 360), cb.sizes.back());
  // Lifts the scaling to 640x360 seen above. The 1279x721 frame then comes out at 1278x720, each
  // side brought down to an even number.
  engine.setFixedResolution(0, false);
  webrtc::VideoFrame odd = webrtc::test::MakePatternFrame(1279, 721, 1);
  odd.set_timestamp(6000);
  engine.encodeFrame(odd);
  EXPECT_EQ(std::make_pair(1278, 720), cb.sizes.back());
  engine.resetEncoder(kResetToScreenShare);
  engine.encodeFrame(hd);
  ASSERT_EQ(1u, cb.resets.size());
  EXPECT_EQ(kResetToScreenShare, cb.resets[0]);
}

TEST(WebRtcVideoCodingTest, ResolutionIncreaseWaitsForTheHoldTime) {
  rtc::ScopedFakeClock clock;
  WebRtcVideoCoding engine;
  engine.setEncoderParams(CodingParams());
  ASSERT_TRUE(engine.initEncoder());
  ASSERT_EQ(360, engine.getEncodeResolution());
  // The first request for a larger size only starts the wait. Time passing is not enough, as the
  // size changes inside a later call: at 1999 ms the repeated request still gives 360, at 2000 ms
  // it gives 720.
  engine.changeEncodeResolution(720);
  clock.AdvanceTimeMillis(1999);
  engine.changeEncodeResolution(720);
  EXPECT_EQ(360, engine.getEncodeResolution());
  clock.AdvanceTimeMillis(1);
  engine.changeEncodeResolution(720);
  EXPECT_EQ(720, engine.getEncodeResolution());
  // A decrease cancels a pending increase.
  engine.changeEncodeResolution(480);
  EXPECT_EQ(480, engine.getEncodeResolution());
  // This request is 3000 ms old when 720 is asked for again, past the 2000 ms hold. The size still
  // stays at 360, because the decrease halfway dropped the wait and the last request starts a new
  // one.
  engine.changeEncodeResolution(720);
  clock.AdvanceTimeMillis(1500);
  engine.changeEncodeResolution(360);
  clock.AdvanceTimeMillis(1500);
  engine.changeEncodeResolution(720);
  EXPECT_EQ(360, engine.getEncodeResolution());
  // A fixed size pins the resolution: the following request for 240 is ignored, although decreases
  // otherwise take effect at once.
  engine.setFixedResolution(540, true);
  engine.changeEncodeResolution(240);
  EXPECT_EQ(540, engine.getEncodeResolution());
}

TEST(WebRtcVideoCodingTest, SlowEncodeLatches) {
  rtc::ScopedFakeClock clock;
  WebRtcVideoCoding engine;
  // The arguments are the limit, the time a slow run must last, and the sample. 50 is over 40 and
  // opens a run; the 20 at 2000 ms ends it, the next 50 opens another, and 3001 ms later that run
  // has outlasted 3000.
  EXPECT_FALSE(engine.detectSlowEncode(40, 3000, 50));
  clock.AdvanceTimeMillis(2000);
  EXPECT_FALSE(engine.detectSlowEncode(40, 3000, 20)) << "a fast sample restarts the measurement";
  EXPECT_FALSE(engine.detectSlowEncode(40, 3000, 50));
  clock.AdvanceTimeMillis(3001);
  EXPECT_TRUE(engine.detectSlowEncode(40, 3000, 50));
  // A sample of 10 is well under the limit, yet the answer stays true: once slow encoding is
  // detected, a fast sample no longer clears it.
  EXPECT_TRUE(engine.detectSlowEncode(40, 3000, 10));
}

// Layer 1 is left without data and is skipped, so three possible layers give two sends, numbered 0
// and 2 by their place in the array and not by the order of sending.
TEST(WebRtcVideoCodingTest, LayerBuffersGoOutOneByOneInGroupCalls) {
  WebRtcVideoCoding engine(webrtc::SFU_SIMULCAST, nullptr, nullptr);
  Router router;
  engine.setRtpRtcpModule(&router);
  uint8_t a[10] = {}, c[30] = {};
  webrtc::EncodedImage image;
  image.layerBuffers[0].data = a;
  image.layerBuffers[0].length = sizeof(a);
  image.layerBuffers[2].data = c;
  image.layerBuffers[2].length = sizeof(c);
  image.targetSpatialIndex = 2;
  // In group calls 1 means sent and 0 means not sent. One-to-one calls answer with 0 and -1 for
  // the same outcomes, so a caller must not read the result without knowing the call type.
  EXPECT_EQ(1, engine.SendData(100, image, nullptr, nullptr));
  ASSERT_EQ(2u, router.sent.size());
  EXPECT_EQ(0, router.sent[0].spatial);
  EXPECT_EQ(2, router.sent[1].spatial);
  EXPECT_EQ(30u, router.sent[1].size);
  // A target beyond the layer buffers stays inside them.
  router.sent.clear();
  image.targetSpatialIndex = 200;
  // Two sends are still recorded below although the router refuses them: a refusal of the first
  // layer does not keep the next from being tried.
  router.accept = false;
  EXPECT_EQ(0, engine.SendData(100, image, nullptr, nullptr));
  EXPECT_EQ(2u, router.sent.size());
  // Detaching the router is allowed; sending then reports 0 and does not touch the old one.
  engine.setRtpRtcpModule(nullptr);
  EXPECT_EQ(0, engine.SendData(100, image, nullptr, nullptr));
}

// The sending quality reaches the simulcast encoder as it is: the encoder sends the layers of an
// id it has, and an id it has no layers for ("none", 255, or one beyond its streams) leaves the
// layers it sent.
TEST(WebRtcVideoCodingTest, TheSendingQualityChoosesTheLayersSent) {
  WebRtcVideoCoding engine(webrtc::SFU_SIMULCAST, nullptr, nullptr);
  Router router;
  engine.setRtpRtcpModule(&router);
  WebRtcVideoCoding::EncoderParams p = CodingParams();
  p.codec = 61;
  p.layers.spatialLayers = 3;
  p.layers.temporalLayers = 1;
  // Three rows to match the three spatial layers. A row's first number becomes the layer's second
  // field, with 3 in front of it for 4 and 1 otherwise, giving the pairs 1 and 2, 3 and 4, 1 and
  // 1. The second number is used for two fields.
  for (const auto& l : {std::array<int, 4>{2, 100000, 30000, 16}, {4, 300000, 100000, 20}, {1, 700000, 300000, 24}})
    p.layers.layers.push_back(webrtc::SpatialLayer{l[0] == 4 ? 3 : 1, l[0], l[1], l[2], l[1], l[3], 1});
  engine.setEncoderParams(p);
  ASSERT_TRUE(engine.initEncoder());
  int index = 0;
  // The target layer of the next encoded frame.
  auto targetSent = [&] {
    router.sent.clear();
    engine.encodeFrame(webrtc::test::MakePatternFrame(640, 360, index++));
    return router.sent.empty() ? -1 : router.sent.back().target;
  };
  // The order matters: 255 and 9 follow quality 3, so seeing target 1 again proves that they kept
  // the layers already chosen. The last two steps then show that valid ids still take effect, up
  // to 2 and down to 0.
  struct Step {
    uint8_t quality;
    int target;
  } steps[] = {{3, 1}, {255, 1}, {9, 1}, {6, 2}, {0, 0}};
  for (const Step& step : steps) {
    engine.setSendQuality(step.quality);
    // The getter returns the number last set, even when the encoder has no layers for it, so it
    // does not tell which layers are being sent.
    EXPECT_EQ(engine.getSendQuality(), step.quality);
    EXPECT_EQ(targetSent(), step.target) << "quality " << static_cast<int>(step.quality);
  }
}

TEST(WebRtcVideoCodingTest, WholeImageInOneToOneCalls) {
  WebRtcVideoCoding engine;
  Router router;
  engine.setRtpRtcpModule(&router);
  uint8_t bytes[50] = {};
  webrtc::EncodedImage image(bytes, sizeof(bytes), sizeof(bytes));
  EXPECT_EQ(0, engine.SendData(100, image, nullptr, nullptr));
  router.accept = false;
  EXPECT_EQ(-1, engine.SendData(100, image, nullptr, nullptr));
  EXPECT_EQ(2u, router.sent.size());
}

TEST(WebRtcVideoCodingTest, DecoderResetPolicy) {
  rtc::ScopedFakeClock clock;
  clock.AdvanceTimeMillis(100000);
  WebRtcVideoCoding engine(webrtc::SFU_SIMULCAST, nullptr, nullptr);
  CodingCallback cb;
  engine.registerCallback(&cb);
  WebRtcVideoCoding::EncoderParams p = CodingParams();
  p.resetDecoderOnError = 5;
  engine.setEncoderParams(p);
  ASSERT_TRUE(engine.initEncoder());
  // The stream has to exist first, since errors for an unknown SSRC are ignored, as the last call
  // of this test shows.
  Feed(engine, 77);
  // With the threshold at 5, a count of 4 does nothing and 5 resets. The next reset must wait 5000
  // ms: the counts 6 and 9 at 1000 and 4999 ms pass without one, and 1 ms later the same count of
  // 9 resets again.
  struct Step {
    int advance_ms;
    int count;
    bool reset;
  } steps[] = {{0, 4, false}, {0, 5, true}, {1000, 6, false}, {3999, 9, false}, {1, 9, true}};
  size_t resets = 0;
  for (const Step& s : steps) {
    clock.AdvanceTimeMillis(s.advance_ms);
    engine.OnDecoderError(s.count, 0, 77);
    if (s.reset) { ++resets; }
    ASSERT_EQ(resets, cb.decoderResets.size()) << "count " << s.count;
    if (s.reset) { EXPECT_EQ(std::make_pair(3, 77u), cb.decoderResets.back()); }
  }
  engine.OnDecoderError(50, 0, 99);  // no such stream
  EXPECT_EQ(resets, cb.decoderResets.size());
}

// A decoder that keeps failing is reset from the coding module's process turn. Meanwhile a new
// partner's first packet makes the module file a receiver: the reset must not hold the module's
// receiver map while the engine acts on the failure.
TEST(WebRtcVideoCodingTest, AFailingDecoderIsResetWhileANewPartnerJoins) {
  // Lets a new partner join from inside the reset report and holds the reporting thread until the
  // join is done, so a lock kept across the report would show up as a timeout.
  class JoinOnReset : public CodingCallback {
   public:
    void onDecoderReset(int reason, uint32_t ssrc) override {
      // Acts on the first report with reason 3 only. Assigning to a std::thread that is still
      // joinable would terminate the program, and a decoder that keeps failing may report more
      // than once.
      if (reason != 3 || join.joinable()) return;
      resetSsrc = ssrc;
      // Joined by the test once this turn is over: a join held up by the turn ends with it.
      join = std::thread([this] {
        Feed(*engine, 88);
        joinDone.Set();
      });
      // The limit keeps a blocked join from hanging the test: after 3000 ms the callback returns,
      // the turn ends, and the failure is reported through timedOut.
      if (joinDone.Wait(3000))
        joined = true;
      else
        timedOut = true;
    }
    WebRtcVideoCoding* engine = nullptr;
    std::thread join;
    rtc::Event joinDone{false, false};
    // Written on the process thread and polled by the test, hence atomic.
    std::atomic<bool> joined{false}, timedOut{false};
    std::atomic<uint32_t> resetSsrc{0};
  };
  WebRtcVideoCoding engine;
  JoinOnReset cb;
  cb.engine = &engine;
  engine.registerCallback(&cb);
  WebRtcVideoCoding::EncoderParams p = CodingParams();
  // With a threshold of 1 a single failure is enough, so one bad packet can set off the reset.
  p.resetDecoderOnError = 1;
  engine.setEncoderParams(p);
  ASSERT_TRUE(engine.initEncoder());
  ASSERT_EQ(0, engine.start());
  // The video session drives the module on its process thread.
  std::unique_ptr<webrtc::ProcessThread> sessionThread = webrtc::ProcessThread::Create("sessionProcessThread");
  sessionThread->RegisterModule(engine.getCodingModule());
  sessionThread->Start();
  webrtc::WebRtcRTPHeader key = Header(77, 1);
  key.frameType = webrtc::kVideoFrameKey;
  key.type.Video.width = 4;
  key.type.Video.height = 2;
  // A start code and the header byte of an H.264 key slice, followed by filler. No parameter sets
  // came before it, so the decoder cannot decode it.
  const uint8_t undecodable[8] = {0, 0, 0, 1, 0x65, 0xff, 0xff, 0xff};
  engine.incomingPacket(undecodable, sizeof(undecodable), key);
  // Waits for either outcome, so a blocked join ends the wait as soon as it is known and not after
  // the full 20 seconds.
  EXPECT_TRUE(testing_support::waitUntil([&] { return cb.joined.load() || cb.timedOut.load(); }, 20000));
  sessionThread->Stop();
  sessionThread->DeRegisterModule(engine.getCodingModule());
  // Joined only after the process thread has stopped, when no callback can start another join. It
  // must happen before `cb` goes away, because destroying a joinable std::thread terminates the
  // program.
  if (cb.join.joinable()) cb.join.join();
  EXPECT_EQ(0, engine.stop());
  EXPECT_TRUE(cb.joined.load()) << "the new partner waited for the reset to end";
  EXPECT_EQ(77u, cb.resetSsrc.load());
  // State 2: the new partner is received, and no sync was configured for it.
  EXPECT_EQ(2, engine.streamState(88));
}

// The parameters leave resetDecoderOnError at its default, which has to mean off: even a count of
// 100 on a known stream brings no reset.
TEST(WebRtcVideoCodingTest, NoResetWhenTheThresholdIsOff) {
  WebRtcVideoCoding engine;
  CodingCallback cb;
  engine.registerCallback(&cb);
  engine.setEncoderParams(CodingParams());
  ASSERT_TRUE(engine.initEncoder());
  Feed(engine, 5);
  engine.OnDecoderError(100, 0, 5);
  EXPECT_TRUE(cb.decoderResets.empty());
}

// Builds a chosen spread of receivers over the four decode threads of a group call. The engine is
// not started, so nothing but the test's own calls moves receivers and the counts can be compared
// exactly.
class BalanceTest : public ::testing::Test {
 protected:
  BalanceTest() : engine_(webrtc::SFU_SIMULCAST, nullptr, nullptr) {
    engine_.setEncoderParams(CodingParams());
    engine_.initEncoder();
  }
  // Puts `counts[i]` receivers on thread i; SSRCs 100 * (i + 1) + k.
  void Place(std::initializer_list<int> counts) {
    int i = 0;
    for (int count : counts) {
      for (int k = 0; k < count; ++k) {
        const uint32_t ssrc = 100 * (i + 1) + k;
        auto receiver = engine_.getCodingModule()->getOrCreateReceiver(ssrc);
        // The thread and the receiver are both told about the pairing; removal and balancing work
        // from a receiver placed this way as if a packet had created it.
        engine_.decodeThread(i)->addReceiver(receiver);
        receiver->attachToDecodeThread(engine_.decodeThread(i));
      }
      ++i;
    }
  }
  std::vector<int> Counts() {
    std::vector<int> out;
    for (int i = 0; i < 4; ++i) out.push_back(engine_.decodeThread(i)->receiverCount());
    return out;
  }
  WebRtcVideoCoding engine_;
};

TEST_F(BalanceTest, RemovalWithoutImbalanceMovesNothing) {
  Place({3, 1, 1, 1});
  // Stream 100 is on thread 0, so the counts go from 3, 1, 1, 1 to 2, 1, 1, 1. A difference of one
  // is left alone, and the removed receiver goes to the cache.
  engine_.setReceiveStream(100, false);
  EXPECT_EQ((std::vector<int>{2, 1, 1, 1}), Counts());
  EXPECT_EQ(1u, engine_.receiverCacheSize());
}

TEST_F(BalanceTest, RemovalThatLeavesAGapMovesOneReceiver) {
  Place({3, 1, 1, 0});
  testing_support::LogCapture log(rtc::LS_INFO);
  // Stream 200 is the only one on thread 1, so the counts become 3, 0, 1, 0 before balancing. One
  // receiver then moves from thread 0 to thread 1; thread 3 is empty as well but gets none, since
  // a removal moves a single receiver.
  engine_.setReceiveStream(200, false);
  EXPECT_EQ((std::vector<int>{2, 1, 1, 0}), Counts());
  EXPECT_TRUE(log.any("Move 1 receiver from [videoDecodeThread_0] --> [videoDecodeThread_1]"));
}

TEST_F(BalanceTest, RemovingAnUnknownStreamOnlyLogs) {
  testing_support::LogCapture log(rtc::LS_INFO);
  engine_.setReceiveStream(12345, false);
  EXPECT_TRUE(log.any("NOT FOUND RECEIVER ssrc=12345 to remove !!!"));
}

// A one-to-one engine has a single decode thread, so both streams must end up on it.
TEST(WebRtcVideoCodingStreamsTest, NewStreamsLandOnTheLeastLoadedThread) {
  WebRtcVideoCoding one;
  one.setEncoderParams(CodingParams());
  one.initEncoder();
  Feed(one, 1);
  Feed(one, 2);
  EXPECT_EQ(2, one.decodeThread(0)->receiverCount());
  EXPECT_EQ(2, one.streamState(1));
}

TEST(WebRtcVideoCodingStreamsTest, CacheIsTrimmedByHalvesWhenUnused) {
  rtc::ScopedFakeClock clock;
  WebRtcVideoCoding engine(webrtc::MCU, nullptr, nullptr);
  engine.setEncoderParams(CodingParams());
  engine.initEncoder();
  for (uint32_t ssrc = 1; ssrc <= 5; ++ssrc) Feed(engine, ssrc);
  for (uint32_t ssrc = 1; ssrc <= 5; ++ssrc) engine.setReceiveStream(ssrc, false);
  ASSERT_EQ(5u, engine.receiverCacheSize());
  // Each pass after 10 seconds drops half of the cache, rounded down but at least one: 5 loses 2,
  // 3 loses 1, 2 loses 1, and the last one goes as well, so the cache does empty.
  for (size_t expected : {3u, 2u, 1u, 0u}) {
    clock.AdvanceTimeMillis(10000);
    engine.Process();
    EXPECT_EQ(expected, engine.receiverCacheSize());
  }
  // A re-added stream takes a receiver from the cache.
  Feed(engine, 9);
  engine.setReceiveStream(9, false);
  ASSERT_EQ(1u, engine.receiverCacheSize());
  // SSRC 10 takes the receiver left by SSRC 9: cached receivers are not tied to the stream they
  // served.
  Feed(engine, 10);
  EXPECT_EQ(0u, engine.receiverCacheSize());
}

TEST(WebRtcVideoCodingStreamsTest, SilentStreamLeavesSyncAndComesBack) {
  rtc::ScopedFakeClock clock;
  WebRtcVideoCoding engine(webrtc::SFU_SIMULCAST, nullptr, nullptr);
  engine.setEncoderParams(CodingParams());
  engine.initEncoder();
  EXPECT_EQ(0, engine.configureAvSync(3, 55));
  Feed(engine, 55, 1);
  Feed(engine, 55, 2);
  EXPECT_EQ(1, engine.streamState(55));
  // Six seconds without a packet. The engine is not started, so its pass is run by hand, and it is
  // this pass that takes the stream out of sync; the next packet puts it back.
  clock.AdvanceTimeMillis(6000);
  engine.Process();
  EXPECT_EQ(2, engine.streamState(55));
  Feed(engine, 55, 3);
  EXPECT_EQ(1, engine.streamState(55));
  WebRtcVideoCoding one;
  EXPECT_EQ(-1, one.configureAvSync(3, 55)) << "one-to-one calls sync elsewhere";
}

// Answers with a fixed, successful delay estimate, which gives the sync step audio figures to work
// with. NoVoiceSync below is the opposite and fails each call.
class RecordingVoiceSync : public webrtc::VoEVideoSync {
 public:
  int GetDelayEstimate(int, int* jitter, int* playout) override {
    *jitter = 40;
    *playout = 20;
    return 0;
  }
  int SetMinimumPlayoutDelay(int, int) override { return 0; }
  int GetRtpRtcp(int, webrtc::RtpRtcp**, webrtc::RtpReceiver**) override { return -1; }
};

// The server's base target playout for a partner holds after the partner's voice channel changes.
TEST(WebRtcVideoCodingStreamsTest, TheServersBaseTargetOutlivesANewVoiceChannel) {
  constexpr uint32_t kSsrc = 55;
  RecordingVoiceSync voice;
  auto audioTiming = std::make_shared<webrtc::RtpSyncStatistician>();
  auto videoTiming = std::make_shared<webrtc::RtpSyncStatistician>();
  WebRtcVideoCoding engine(webrtc::SFU_SIMULCAST, audioTiming, videoTiming);
  engine.setAudioVideoSync(&voice);
  engine.setEncoderParams(CodingParams());
  ASSERT_TRUE(engine.initEncoder());
  ASSERT_EQ(0, engine.start());
  EXPECT_EQ(0, engine.configureAvSync(3, kSsrc));
  Feed(engine, kSsrc, 1);
  ASSERT_EQ(1, engine.streamState(kSsrc));
  // The base target of 400 is set while voice channel 3 is in use. The switch to channel 4 and the
  // packet after it put the stream in sync anew, which is where the target could get lost.
  ASSERT_TRUE(engine.onMultiSyncUpdate(kSsrc, 400));
  EXPECT_EQ(0, engine.configureAvSync(4, kSsrc));
  Feed(engine, kSsrc, 2);
  ASSERT_EQ(1, engine.streamState(kSsrc));
  // Sender reports from here on: video arrives 300 ms later than audio, so audio is delayed,
  // and the video delay stays at least the base target.
  int relative = 0, targetAudio = 0, targetVideo = 0;
  int second = 1;
  const bool stepped = testing_support::waitUntil(
      [&] {
        // Each poll moves both streams on by one second of sender time. For second 1, video has
        // 90000 ticks and arrives at 51300, audio has 48000 ticks and arrives at 51000; the gap of
        // 300 repeats each time and is the `relative` checked below.
        uint32_t secs = static_cast<uint32_t>(10 + second), frac = 0;
        videoTiming->updatePacketTiming(kSsrc, secs, frac, static_cast<uint32_t>(90000 * second), 0, 0);
        audioTiming->updatePacketTiming(kSsrc, secs, frac, static_cast<uint32_t>(48000 * second), 0, 0);
        videoTiming->updateRtpTiming(kSsrc, static_cast<uint32_t>(90000 * second), 50000 + second * 1000 + 300);
        audioTiming->updateRtpTiming(kSsrc, static_cast<uint32_t>(48000 * second), 50000 + second * 1000);
        ++second;
        engine.getAvSyncStats(kSsrc, &relative, &targetAudio, &targetVideo);
        return targetAudio > 0;
      },
      20000);
  // Stopped before the assertion, which leaves the test early on failure, so the threads are
  // stopped either way.
  EXPECT_EQ(0, engine.stop());
  ASSERT_TRUE(stepped) << "no synchronisation step";
  EXPECT_EQ(300, relative);
  EXPECT_GE(targetVideo, 400);
}

// Runs once on the process thread, holding that thread's lock: tells it is in, waits until the
// stream removal holds the set-up lock, then runs the engine's pass as the thread would.
class PassUnderProcessLock : public webrtc::Module {
 public:
  PassUnderProcessLock(WebRtcVideoCoding& engine, const testing_support::LogCapture& log)
      : engine_(engine), log_(log) {}
  // Due at once until it has run, then not again for a minute, which keeps it out of the way for
  // the rest of the test.
  int64_t TimeUntilNextProcess() override { return ran_ ? 60000 : 0; }
  void Process() override {
    // The exchange sets the flag and tests it in one step, so a later turn returns without running
    // the pass again.
    if (ran_.exchange(true)) return;
    entered_.Set();
    // The log line is the signal that the removal is under way. If its text changes, the wait runs
    // out after 10 seconds, removing_ stays false and the test fails on it.
    removing_ = testing_support::waitUntil([&] { return log_.any("-receiver=55"); }, 10000);
    engine_.Process();
    passed_.Set();
  }
  rtc::Event entered_{true, false};
  rtc::Event passed_{true, false};
  std::atomic<bool> removing_{false};

 private:
  WebRtcVideoCoding& engine_;
  const testing_support::LogCapture& log_;
  std::atomic<bool> ran_{false};
};

class NoVoiceSync : public webrtc::VoEVideoSync {
 public:
  int GetDelayEstimate(int, int*, int*) override { return -1; }
  int SetMinimumPlayoutDelay(int, int) override { return -1; }
  int GetRtpRtcp(int, webrtc::RtpRtcp**, webrtc::RtpReceiver**) override { return -1; }
};

TEST(WebRtcVideoCodingStreamsTest, RemovingASyncedStreamDuringAProcessPassDoesNotDeadlock) {
  testing_support::LogCapture log(rtc::LS_INFO);
  NoVoiceSync voice;
  WebRtcVideoCoding engine(webrtc::SFU_SIMULCAST, nullptr, nullptr);
  engine.setAudioVideoSync(&voice);
  engine.setEncoderParams(CodingParams());
  engine.initEncoder();
  ASSERT_EQ(0, engine.configureAvSync(3, 55));
  Feed(engine, 55, 1);
  Feed(engine, 55, 2);
  ASSERT_EQ(1, engine.streamState(55)) << "the stream's sync module is on the process thread";
  ASSERT_EQ(0, engine.start());
  PassUnderProcessLock pass(engine, log);
  engine.getProcessThread()->RegisterModule(&pass);
  // The removal may start only once the process thread is inside its pass; otherwise the two might
  // run one after the other and the test would prove nothing.
  ASSERT_TRUE(pass.entered_.Wait(10000));
  // The partner leaves while the process thread is in its pass: the removal takes the set-up lock
  // and drops the sync module from the process thread.
  std::atomic<bool> removed{false};
  std::thread leave([&] {
    engine.setReceiveStream(55, false);
    removed = true;
  });
  const bool passed = pass.passed_.Wait(10000);
  const bool done = testing_support::waitUntil([&] { return removed.load(); }, 10000);
  // Joining `leave` or destroying the engine would hang when the two threads block each other, so
  // the process ends here. _Exit does not flush stdio, hence the explicit flush to get the failure
  // printed.
  if (!passed || !done) {
    ADD_FAILURE() << "the process pass and the stream removal wait for each other";
    std::fflush(stdout);
    std::_Exit(1);  // both threads stay blocked: nothing can be torn down
  }
  leave.join();
  EXPECT_TRUE(pass.removing_.load());
  EXPECT_EQ(0, engine.streamState(55));
  // `pass` lives on this stack frame, so the process thread must let go of it before the test
  // returns.
  engine.getProcessThread()->DeRegisterModule(&pass);
  EXPECT_EQ(0, engine.stop());
}

TEST(WebRtcVideoCodingStreamsTest, MeetingFormThreadsSleepWithoutAWakeEvent) {
  for (bool wakeEvent : {true, false}) {
    // The fourth argument selects the meeting form, whose decode threads have no wake event, hence
    // the negation. Both forms must keep turning while idle and come to a stop.
    WebRtcVideoCoding engine(webrtc::SFU_SIMULCAST, nullptr, nullptr, !wakeEvent);
    for (int i = 0; i < engine.numberOfDecodeThreads(); ++i)
      EXPECT_EQ(engine.decodeThread(i)->hasWakeEvent(), wakeEvent);
    EXPECT_EQ(0, engine.start());
    // Idle threads keep turning, one turn per 100 ms wait.
    EXPECT_TRUE(testing_support::waitUntil([&] { return engine.decodeThread(0)->turns() >= 2; }, 5000));
    EXPECT_EQ(0, engine.stop());
    EXPECT_FALSE(engine.decodeThread(0)->running());
  }
}

TEST(WebRtcVideoCodingStreamsTest, StartAndStopTheThreads) {
  WebRtcVideoCoding engine(webrtc::SFU_SIMULCAST, nullptr, nullptr);
  EXPECT_EQ(0, engine.start());
  // Index 3 is the last of the four threads, so start has to reach beyond the first.
  EXPECT_TRUE(engine.decodeThread(3)->running());
  EXPECT_EQ(0, engine.stop());
  EXPECT_FALSE(engine.decodeThread(0)->running());
}

}  // namespace
}  // namespace rora
