/*
 * Checks both sides of the codec database. The receive side maps a frame's payload type to a
 * decoder, which is kept, switched or refused, and is fed with pictures really encoded by x264.
 * The send side decides when new settings need the encoder initialised again, which a fake encoder
 * makes visible by counting calls. Some receive tests change switches in VideoGlobalStats; these
 * are shared by the whole process, so the tests set them back to 0.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "platform/rtc/logging.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/codec_database.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/x264_encoder_impl.h"
#include "tests/rora/webrtc/modules/video_coding/codecs/codec_test_settings.h"
#include "tests/support/log_lines.h"
#include "tests/support/video/video_test_support.h"

namespace webrtc {
namespace {

// Stands in for a real encoder: it keeps the arguments of the latest InitEncode and counts the
// calls, so a test can tell an encoder that was kept from one that was set up again.
class FakeEncoder : public VideoEncoder {
 public:
  int32_t InitEncode(const VideoCodec* settings, int32_t cores, size_t max_payload_size) override {
    // Counting and recording come before the result is returned, so a failed initialisation is
    // counted as well.
    ++inits;
    last = *settings;
    lastCores = cores;
    lastPayloadSize = max_payload_size;
    return initResult;
  }
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback) override {
    this->callback = callback;
    return 0;
  }
  int32_t Release() override {
    ++releases;
    return 0;
  }
  int32_t Encode(const VideoFrame&, const CodecSpecificInfo*, const std::vector<FrameType>*) override { return 0; }
  int32_t SetChannelParameters(uint32_t, int64_t) override { return 0; }
  int32_t SetRates(uint32_t, uint32_t) override { return 0; }
  int32_t SetPeriodicKeyFrames(bool enable) override {
    periodic = enable;
    return 0;
  }
  void setPacketMode(int) override {}

  int inits = 0;
  int releases = 0;
  // Returned by InitEncode as it is; a negative value makes the database see a failed start.
  int32_t initResult = 0;
  int lastCores = 0;
  size_t lastPayloadSize = 0;
  bool periodic = false;
  VideoCodec last;
  EncodedImageCallback* callback = nullptr;
};

// Keeps the callbacks in the order they arrive, so a test can check both how often a decoder was
// announced and in which sequence.
class ReceiveRecorder : public VCMReceiveCallback {
 public:
  int32_t FrameToRender(VideoFrame& frame) override {
    frames.push_back(frame);
    return 0;
  }
  void OnIncomingPayloadType(int payload_type) override { payloadTypes.push_back(payload_type); }
  void OnDecoderChange(int value) override { decoderChanges.push_back(value); }
  std::vector<VideoFrame> frames;
  std::vector<int> payloadTypes;
  std::vector<int> decoderChanges;
};

// One codec variable is filled again and again, so a field left over from the previous type would
// show up in the next checks.
TEST(CodecDatabaseTest, DefaultSettingsPerType) {
  VideoCodec codec;
  VCMCodecDataBase::Codec(kVideoCodecH264, &codec);
  EXPECT_STREQ(codec.plName, "H264");
  EXPECT_EQ(codec.plType, 100);
  EXPECT_EQ(codec.startBitrate, 300u);
  EXPECT_EQ(codec.minBitrate, 30u);
  EXPECT_EQ(codec.maxBitrate, 0u);
  EXPECT_EQ(codec.width, 352);
  EXPECT_EQ(codec.height, 288);
  EXPECT_EQ(codec.qpMax, 56u);
  EXPECT_EQ(codec.packetMode, 2);
  EXPECT_TRUE(codec.codecSpecific.H264.frameDroppingOn);
  EXPECT_EQ(codec.codecSpecific.H264.keyFrameInterval, 3000);

  // Both H264 types share the payload name, so the codec type is what tells them apart.
  VCMCodecDataBase::Codec(kVideoCodecH264SMC, &codec);
  EXPECT_STREQ(codec.plName, "H264");
  EXPECT_EQ(codec.codecType, kVideoCodecH264SMC);

  VCMCodecDataBase::Codec(kVideoCodecH265, &codec);
  EXPECT_STREQ(codec.plName, "H265");
  EXPECT_EQ(codec.plType, 123);
  EXPECT_EQ(codec.codecType, kVideoCodecH265);

  VCMCodecDataBase::Codec(kVideoCodecOpenH264SVC, &codec);
  EXPECT_STREQ(codec.plName, "OpenH264SVC");
  EXPECT_EQ(codec.plType, 124);
  EXPECT_EQ(codec.numberOfSpatialLayers, 3);
  // The denominators fall from 4 to 1, so the layers run from the smallest picture to the largest.
  EXPECT_EQ(codec.spatialLayers[0].scaling_factor_den, 4);
  EXPECT_EQ(codec.spatialLayers[1].scaling_factor_den, 2);
  EXPECT_EQ(codec.spatialLayers[2].scaling_factor_den, 1);
  EXPECT_EQ(codec.spatialLayers[2].maxBitrateBps, 400000);

  VCMCodecDataBase::Codec(kVideoCodecI420, &codec);
  // This is the rate of uncompressed pictures: 352 * 288 pixels at 12 bits and 30 frames per
  // second are 36,495,360 bits, or 36495 kbit, per second. Start and ceiling are therefore the
  // same.
  EXPECT_EQ(codec.startBitrate, 36495u);
  EXPECT_EQ(codec.maxBitrate, 36495u);
  EXPECT_EQ(codec.qpMax, 0u);

  VCMCodecDataBase::Codec(kVideoCodecVP8, &codec);
  EXPECT_EQ(codec.codecSpecific.VP8.resilience, kResilientStream);
  EXPECT_TRUE(codec.codecSpecific.VP8.denoisingOn);
  VCMCodecDataBase::Codec(kVideoCodecVP9, &codec);
  EXPECT_EQ(codec.startBitrate, 100u);
  EXPECT_TRUE(codec.codecSpecific.VP9.adaptiveQpMode);

  // Types without default settings must leave the whole struct zeroed, although it held the VP9
  // values just before. The reference is set with memset because memcmp also looks at padding
  // bytes.
  for (int type : {4, 6, 7, 8, 9, 12}) {
    VCMCodecDataBase::Codec(static_cast<VideoCodecType>(type), &codec);
    VideoCodec zero;
    std::memset(static_cast<void*>(&zero), 0, sizeof(zero));
    EXPECT_EQ(std::memcmp(&codec, &zero, sizeof(codec)), 0) << type;
  }
}

// Each codec has one main payload type and two aliases: 97 and 98 lead to 100, 121 and 122 to 123,
// 125 and 126 to 124. Other values, such as 99 and 0, pass through unchanged.
TEST(CodecDatabaseTest, PayloadTypeAliases) {
  struct Case {
    uint8_t in, out;
  } cases[] = {{97, 100}, {98, 100}, {100, 100}, {121, 123}, {122, 123}, {123, 123},
               {125, 124}, {126, 124}, {124, 124}, {99, 99}, {0, 0}};
  // A uint8_t would be printed as a character, hence the conversion to int.
  for (const Case& c : cases) EXPECT_EQ(VCMCodecDataBase::DecodePayloadType(c.in), c.out) << int(c.in);
}

class CodecDatabaseReceiveTest : public ::testing::Test {
 protected:
  // Registers the three codecs under their default payload types 100, 123 and 124, then encodes
  // three 160x96 pictures. A failed ASSERT in here keeps the test body from running.
  void SetUp() override {
    decodedCallback.SetUserReceiveCallback(&receiver);
    for (VideoCodecType type : {kVideoCodecH264, kVideoCodecH265, kVideoCodecOpenH264SVC}) {
      VideoCodec codec;
      VCMCodecDataBase::Codec(type, &codec);
      ASSERT_TRUE(database.RegisterReceiveCodec(&codec, 1, false));
    }
    X264EncoderImpl encoder;
    test::EncodedCollector collector;
    // The collector has to be in place before the first Encode call. It and the encoder end with
    // this function, so the images are copied into the fixture.
    encoder.RegisterEncodeCompleteCallback(&collector);
    VideoCodec settings = test::H264TestSettings(160, 96);
    ASSERT_EQ(encoder.InitEncode(&settings, 1, 1200), 0);
    for (int i = 0; i < 3; ++i) encoder.Encode(test::MakePatternFrame(160, 96, i), nullptr, nullptr);
    images = collector.images;
  }

  // The payload type and codec are just labels on the frame; the bytes are H264 whatever they say.
  // Tests that ask for an H265 or SVC decoder therefore check the choice and do not decode.
  VCMEncodedFrame Frame(int index, uint8_t payload_type, VideoCodecType codec = kVideoCodecH264) {
    return VCMEncodedFrame(images[index].image, payload_type, codec);
  }

  VCMCodecDataBase database{nullptr, nullptr};
  VCMDecodedFrameCallback decodedCallback;
  ReceiveRecorder receiver;
  std::vector<test::CapturedImage> images;
};

TEST_F(CodecDatabaseReceiveTest, AliasedPayloadTypeKeepsItsDecoder) {
  EXPECT_EQ(database.ReceiveCodec(), kVideoCodecNone);
  // Payload type 98 is an alias, so the receiver is told 100, the type that was registered.
  VCMGenericDecoder* first = database.GetDecoder(Frame(0, 98), &decodedCallback);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(receiver.payloadTypes, (std::vector<int>{100}));
  EXPECT_EQ(receiver.decoderChanges, (std::vector<int>{kDecoderKindOpenH264}));
  EXPECT_EQ(database.ReceiveCodec(), kVideoCodecH264);
  VideoCodec current;
  ASSERT_TRUE(database.ReceiveCodec(&current));
  // The stored codec takes its size from the frame, replacing the default of 352x288.
  EXPECT_EQ(current.width, 160);  // the frame's encoded size
  EXPECT_EQ(current.height, 96);
  EXPECT_FALSE(database.PrefersLateDecoding());

  EXPECT_EQ(first->Decode(Frame(0, 98), 0), 0);
  EXPECT_EQ(database.GetDecoder(Frame(1, 100), &decodedCallback), first);
  EXPECT_EQ(first->Decode(Frame(1, 100), 0), 0);
  // Payload type 0 names no codec and keeps the current decoder. The frames are decoded in order,
  // since later ones may build on earlier ones.
  EXPECT_EQ(database.GetDecoder(Frame(2, 0), &decodedCallback), first);
  EXPECT_EQ(first->Decode(Frame(2, 0), 0), 0);
  EXPECT_EQ(receiver.frames.size(), 3u);
  // Three frames under three payload types led to one decoder and so to one announcement.
  EXPECT_EQ(receiver.decoderChanges.size(), 1u);
}

TEST_F(CodecDatabaseReceiveTest, ChoiceOfH264DecoderAndRelease) {
  // The switch is consulted when a decoder is created, so a new choice takes effect after the
  // current one has been released.
  rora::VideoGlobalStats::h264DecoderChoice = 1;
  ASSERT_NE(database.GetDecoder(Frame(0, 100), &decodedCallback), nullptr);
  EXPECT_EQ(receiver.decoderChanges, (std::vector<int>{kDecoderKindFFmpegH264}));
  rora::VideoGlobalStats::h264DecoderChoice = 0;
  EXPECT_EQ(database.ReleaseCurrentDecoder(), 0);
  EXPECT_EQ(database.ReceiveCodec(), kVideoCodecNone);
  // With no current decoder the answer is true, whereas the OpenH264 decoder in the test above
  // gives false.
  EXPECT_TRUE(database.PrefersLateDecoding());
  ASSERT_NE(database.GetDecoder(Frame(0, 100), &decodedCallback), nullptr);
  EXPECT_EQ(receiver.decoderChanges, (std::vector<int>{kDecoderKindFFmpegH264, kDecoderKindOpenH264}));
}

TEST_F(CodecDatabaseReceiveTest, PayloadTypeChangeSwitchesDecoder) {
  ASSERT_NE(database.GetDecoder(Frame(0, 100), &decodedCallback), nullptr);
  // 121 is mapped to 123, which differs from the current 100, so the H264 decoder is replaced.
  // After that call the pointer returned for the earlier frame must not be used any more.
  VCMGenericDecoder* hevc = database.GetDecoder(Frame(0, 121, kVideoCodecH265), &decodedCallback);
  ASSERT_NE(hevc, nullptr);
  EXPECT_EQ(hevc->decoderKind(), kDecoderKindFFmpegH265);
  EXPECT_EQ(database.ReceiveCodec(), kVideoCodecH265);
  EXPECT_EQ(receiver.payloadTypes, (std::vector<int>{100, 123}));
  VCMGenericDecoder* svc = database.GetDecoder(Frame(0, 126), &decodedCallback);
  ASSERT_NE(svc, nullptr);
  EXPECT_EQ(database.ReceiveCodec(), kVideoCodecOpenH264SVC);
}

TEST_F(CodecDatabaseReceiveTest, H265OffFindsNoDecoderEachTime) {
  rora::VideoGlobalStats::hevcDecoderMode = 1;
  EXPECT_EQ(database.GetDecoder(Frame(0, 123, kVideoCodecH265), &decodedCallback), nullptr);
  // The second request must fail like the first: a failed attempt leaves no half-made decoder
  // behind as the current one.
  EXPECT_EQ(database.GetDecoder(Frame(1, 123, kVideoCodecH265), &decodedCallback), nullptr);
  EXPECT_EQ(database.ReceiveCodec(), kVideoCodecNone);
  EXPECT_TRUE(receiver.decoderChanges.empty());
  // Once both switches are back at 0, the same database finds a decoder, so the earlier failures
  // are not remembered in it.
  rora::VideoGlobalStats::hevcDecoderMode = 0;
  rora::VideoGlobalStats::hevcDecoderUnavailable = 0;
  EXPECT_NE(database.GetDecoder(Frame(1, 123, kVideoCodecH265), &decodedCallback), nullptr);
}

// Three ways to get no decoder, told apart by the log: 50 is not registered at all, VP8 is
// registered but yields none without the "No internal decoder" line, and the generic type yields
// none with that line.
TEST_F(CodecDatabaseReceiveTest, UnknownAndDecoderlessTypes) {
  testing_support::LineCapture log(rtc::LS_INFO);
  EXPECT_EQ(database.GetDecoder(Frame(0, 50), &decodedCallback), nullptr);
  EXPECT_NE(log.joined().find("Can't find a decoder associated with payload type: 50"), std::string::npos);

  VideoCodec vp8;
  VCMCodecDataBase::Codec(kVideoCodecVP8, &vp8);
  vp8.plType = 101;
  ASSERT_TRUE(database.RegisterReceiveCodec(&vp8, 1, false));
  // Clears the earlier lines so that the next check sees just what the VP8 request logs.
  log.clear();
  EXPECT_EQ(database.GetDecoder(Frame(0, 101), &decodedCallback), nullptr);
  EXPECT_EQ(log.joined().find("No internal decoder"), std::string::npos);

  VideoCodec generic;
  VCMCodecDataBase::Codec(kVideoCodecH264, &generic);
  generic.codecType = kVideoCodecGeneric;
  generic.plType = 102;
  ASSERT_TRUE(database.RegisterReceiveCodec(&generic, 1, false));
  EXPECT_EQ(database.GetDecoder(Frame(0, 102), &decodedCallback), nullptr);
  EXPECT_NE(log.joined().find("No internal decoder of this type exists."), std::string::npos);

  VideoCodec none;
  none.codecType = kVideoCodecNone;
  EXPECT_FALSE(database.RegisterReceiveCodec(&none, 1, false));
  // The codec was accepted a moment ago with 1 as second argument, so here the negative value is
  // the reason for the refusal.
  EXPECT_FALSE(database.RegisterReceiveCodec(&generic, -1, false));
  EXPECT_TRUE(database.DeregisterReceiveCodec(102));
  // The first call removed the entry, so the second finds nothing to remove.
  EXPECT_FALSE(database.DeregisterReceiveCodec(102));
}

// The test owns the decoder through unique_ptr and the database merely borrows it. An external
// decoder for 100 takes precedence over the internal one for the codec that SetUp registered under
// the same number.
TEST_F(CodecDatabaseReceiveTest, ExternalDecoderIsUsedAndNotDeleted) {
  std::unique_ptr<H264Decoder> external(H264Decoder::Create());
  database.RegisterExternalDecoder(external.get(), 100);
  VCMGenericDecoder* decoder = database.GetDecoder(Frame(0, 100), &decodedCallback);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->decoder(), external.get());
  EXPECT_EQ(decoder->Decode(Frame(0, 100), 0), 0);
  EXPECT_EQ(receiver.frames.size(), 1u);
  // Removing the external decoder also drops it as the current one. This has to happen before the
  // test ends, because external is destroyed earlier than the fixture's database.
  EXPECT_TRUE(database.DeregisterExternalDecoder(100));
  EXPECT_EQ(database.ReceiveCodec(), kVideoCodecNone);
  EXPECT_FALSE(database.DeregisterExternalDecoder(100));
  EXPECT_EQ(external->decoderKind(), kDecoderKindOpenH264);  // still alive
}

// The fake encoder is registered for 100, the default payload type of H264, so SetSendCodec finds
// it. It is declared before the database and thus destroyed after it, which keeps the borrowed
// pointer valid throughout.
class CodecDatabaseSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database.RegisterExternalEncoder(&encoder, 100, false);
    VCMCodecDataBase::Codec(kVideoCodecH264, &codec);
    codec.width = 640;
    codec.height = 480;
    // A ceiling other than 0 keeps the database from deriving one from the picture size.
    codec.maxBitrate = 1500;
  }
  FakeEncoder encoder;
  VCMEncodedFrameCallback callback;
  VCMCodecDataBase database{nullptr, &callback};
  VideoCodec codec;
};

TEST_F(CodecDatabaseSendTest, KeepsEncoderForChangesItDoesNotNeed) {
  ASSERT_EQ(database.SetSendCodec(&codec, 2, 1200), 0);
  EXPECT_EQ(encoder.inits, 1);
  EXPECT_EQ(encoder.callback, &callback);
  EXPECT_EQ(encoder.lastCores, 2);
  EXPECT_EQ(database.SendCodec(), kVideoCodecH264);
  EXPECT_FALSE(database.pendingEncoderReset());

  // Each entry alters a copy of the base settings through a lambda without captures, which
  // converts to a plain function pointer. The flag says whether that change must lead to another
  // InitEncode.
  struct Change {
    const char* name;
    void (*apply)(VideoCodec&);
    bool reset;
  } changes[] = {
      {"packetMode", [](VideoCodec& c) { c.packetMode = 4; }, false},
      {"startBitrate", [](VideoCodec& c) { c.startBitrate = 700; }, false},
      {"qpMin", [](VideoCodec& c) { c.qpMin = 10; }, false},
      {"spatialLayers", [](VideoCodec& c) { c.spatialLayers[1].maxBitrateBps = 5; c.numberOfSpatialLayers = 2; }, false},
      {"temporalLayers", [](VideoCodec& c) { c.numberOfTemporalLayers = 3; }, false},
      {"frameRate", [](VideoCodec& c) { c.maxFramerate = 15; }, false},
      {"plType", [](VideoCodec& c) { c.plType = 98; }, true},
      {"width", [](VideoCodec& c) { c.width = 320; }, true},
      {"maxBitrate", [](VideoCodec& c) { c.maxBitrate = 1000; }, true},
      {"qpMax", [](VideoCodec& c) { c.qpMax = 40; }, true},
      {"presetLevel", [](VideoCodec& c) { c.presetLevel = 3; }, true},
      {"mode", [](VideoCodec& c) { c.mode = kScreensharing; }, true},
      {"h264Block", [](VideoCodec& c) { c.codecSpecific.H264.keyFrameInterval = 100; }, true},
      {"simulcast", [](VideoCodec& c) { c.numberOfSimulcastStreams = 1; }, true},
  };
  for (const Change& change : changes) {
    VideoCodec changed = codec;
    change.apply(changed);
    // Taken anew in each round, because going back to the base settings at the end of a round can
    // initialise the encoder too.
    const int before = encoder.inits;
    ASSERT_EQ(database.SetSendCodec(&changed, 2, 1200), 0) << change.name;
    EXPECT_EQ(encoder.inits - before, change.reset ? 1 : 0) << change.name;
    // The callback has to follow the payload type in use, with or without a new initialisation;
    // for the plType entry this is 98.
    EXPECT_EQ(callback.PayloadType(), changed.plType) << change.name;
    // Returns to the base settings, so the next entry differs from the stored ones in its own
    // change alone.
    ASSERT_EQ(database.SetSendCodec(&codec, 2, 1200), 0);
  }
  const int before = encoder.inits;
  // Going from 2 to 4 cores is one initialisation, going from 1200 to the default payload size the
  // second. Passing 1440 afterwards equals what is stored and adds none.
  ASSERT_EQ(database.SetSendCodec(&codec, 4, 1200), 0);  // cores
  ASSERT_EQ(database.SetSendCodec(&codec, 4, 0), 0);     // payload size 0 means 1440
  EXPECT_EQ(encoder.inits - before, 2);
  EXPECT_EQ(encoder.lastPayloadSize, 1440u);
  ASSERT_EQ(database.SetSendCodec(&codec, 4, 1440), 0);
  EXPECT_EQ(encoder.inits - before, 2);
}

// A maxBitrate of 0 is replaced by one bit per pixel: 640 * 480 * 30 = 9,216,000 bits per second,
// or 9216 kbit. A start bitrate below that is left alone.
TEST_F(CodecDatabaseSendTest, MissingCeilingFollowsPictureSize) {
  codec.maxBitrate = 0;
  codec.maxFramerate = 30;
  codec.startBitrate = 300;
  ASSERT_EQ(database.SetSendCodec(&codec, 1, 1200), 0);
  VideoCodec stored;
  ASSERT_TRUE(database.SendCodec(&stored));
  EXPECT_EQ(stored.maxBitrate, 9216u);
  EXPECT_EQ(stored.startBitrate, 300u);
  // A start bitrate above the derived 9216 lifts the ceiling to 20000. With an explicit ceiling it
  // is the other way round: the start is cut down to 1000.
  codec.startBitrate = 20000;
  ASSERT_EQ(database.SetSendCodec(&codec, 1, 1200), 0);
  ASSERT_TRUE(database.SendCodec(&stored));
  EXPECT_EQ(stored.maxBitrate, 20000u);
  codec.maxBitrate = 1000;
  ASSERT_EQ(database.SetSendCodec(&codec, 1, 1200), 0);
  ASSERT_TRUE(database.SendCodec(&stored));
  EXPECT_EQ(stored.startBitrate, 1000u);
}

TEST_F(CodecDatabaseSendTest, FailuresLeaveNoEncoder) {
  testing_support::LineCapture log(rtc::LS_INFO);
  // The encoder's own error code comes back unchanged. The settings are then not reported as the
  // send codec, and the reset stays pending.
  encoder.initResult = -4;
  EXPECT_EQ(database.SetSendCodec(&codec, 1, 1200), -4);
  EXPECT_EQ(database.GetEncoder(), nullptr);
  EXPECT_TRUE(database.pendingEncoderReset());
  EXPECT_NE(log.joined().find("Failed to initialize video encoder."), std::string::npos);
  VideoCodec stored;
  EXPECT_FALSE(database.SendCodec(&stored));
  EXPECT_EQ(database.SendCodec(), kVideoCodecNone);

  encoder.initResult = 0;
  ASSERT_EQ(database.SetSendCodec(&codec, 1, 1200), 0);
  ASSERT_NE(database.GetEncoder(), nullptr);
  encoder.initResult = -1;
  // A failed reset also drops the encoder, but leaves no reset pending. The next ResetEncoder
  // succeeds without another SetSendCodec, so the accepted settings outlive the failure.
  EXPECT_EQ(database.ResetEncoder(), -1);
  EXPECT_EQ(database.GetEncoder(), nullptr);
  EXPECT_FALSE(database.pendingEncoderReset());
  encoder.initResult = 0;
  EXPECT_EQ(database.ResetEncoder(), 0);
  EXPECT_NE(database.GetEncoder(), nullptr);
}

TEST_F(CodecDatabaseSendTest, DeregistrationDropsTheEncoder) {
  ASSERT_EQ(database.SetSendCodec(&codec, 1, 1200), 0);
  EXPECT_FALSE(encoder.periodic) << "no periodic key frames";
  bool was_send_codec = false;
  // 99 was never registered, so nothing is removed and the encoder for 100 stays in use.
  EXPECT_FALSE(database.DeregisterExternalEncoder(99, &was_send_codec));
  EXPECT_TRUE(database.DeregisterExternalEncoder(100, &was_send_codec));
  EXPECT_TRUE(was_send_codec);
  EXPECT_EQ(database.GetEncoder(), nullptr);
  // The database has to release the encoder when it lets go of it, even though the test owns the
  // object.
  EXPECT_GE(encoder.releases, 1);
  // Without an encoder registered the send codec cannot be set up.
  EXPECT_EQ(database.SetSendCodec(&codec, 1, 1200), WEBRTC_VIDEO_CODEC_ERROR);
  // Missing settings get a parameter error, distinct from the general error for a missing encoder.
  EXPECT_EQ(database.SetSendCodec(nullptr, 1, 1200), WEBRTC_VIDEO_CODEC_ERR_PARAMETER);
}

}  // namespace
}  // namespace webrtc
