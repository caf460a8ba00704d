/*
 * Checks how the coding module hands settings and packets to its receivers by SSRC, and how a
 * receiver decodes, reports failures and recovers. Packets made by Header go into IncomingPacket,
 * the fake clock moves on until the frame is due, and Decode(0) takes it without waiting. Failure
 * counts reach the Stats callback through Process(), while decoder resets reach it at once. The
 * fixtures cover the module in a one-to-one call, a single receiver without a module, and a
 * group-call module with one receiver; one last test covers registering a send codec.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/video_coding_impl.h"
#include "tests/support/log_capture.h"

namespace webrtc {
namespace {

class Stats : public VCMReceiveStatisticsCallback {
 public:
  void OnDecoderError(int count, int total, uint32_t ssrc) override { errors.push_back({count, total, ssrc}); }
  void OnDecoderReset(int reason, uint32_t ssrc) override { resets.emplace_back(reason, ssrc); }
  struct Error {
    // total is the number of decoder resets, not of failures: after two ResetDecoder calls and one
    // failed decode the report reads count 1, total 2.
    int count, total;
    uint32_t ssrc;
  };
  std::vector<Error> errors;
  std::vector<std::pair<int, uint32_t>> resets;
};

// A decoder that fails while `fail` is set.
class FlakyDecoder : public VideoDecoder {
 public:
  int32_t InitDecode(const VideoCodec*, int32_t) override { return 0; }
  int32_t Decode(const EncodedImage& image, bool, const RTPFragmentationHeader*, const CodecSpecificInfo*,
                 int64_t) override {
    // Recorded before the result is chosen, so a failing decode updates it too.
    lastTimestamp = image._timeStamp;
    lastTargetSpatial = image.targetSpatialIndex;
    return fail ? WEBRTC_VIDEO_CODEC_ERROR : 0;
  }
  int32_t RegisterDecodeCompleteCallback(DecodedImageCallback*) override { return 0; }
  int32_t Release() override { return 0; }
  int32_t Reset() override { return reset_result; }
  bool PrefersLateDecoding() const override { return false; }
  bool fail = false;
  int32_t reset_result = 0;
  uint32_t lastTimestamp = 0;
  // Starts at -1 so that an untouched value cannot pass for spatial layer 0.
  int lastTargetSpatial = -1;
};

VideoCodec I420Codec() {
  VideoCodec codec;
  VCMCodecDataBase::Codec(kVideoCodecI420, &codec);
  // A 4 x 2 picture in I420 takes 4 x 2 x 3 / 2 = 12 bytes, the size of the picture arrays sent
  // below.
  codec.width = 4;
  codec.height = 2;
  return codec;
}

WebRtcRTPHeader Header(uint16_t seq, bool key) {
  WebRtcRTPHeader h{};
  ClearRtpHeader(&h.header);
  h.header.sequenceNumber = seq;
  // 3000 ticks per number are about 33 ms at 90 kHz, so consecutive numbers look like consecutive
  // frames. Group tests overwrite this, because several packets there share one time stamp.
  h.header.timestamp = seq * 3000u;
  h.header.payloadType = 100;
  // Together with isFirstPacket below, this makes one packet a whole frame. Tests clear one of the
  // two flags to get an incomplete or split frame.
  h.header.markerBit = true;
  h.frameType = key ? kVideoFrameKey : kVideoFrameDelta;
  h.type.Video.codec = kRtpVideoGeneric;
  h.type.Video.isFirstPacket = true;
  h.type.Video.width = 4;
  h.type.Video.height = 2;
  return h;
}

// An encoder whose initialisation answers `initResult`.
class RefusingEncoder : public VideoEncoder {
 public:
  int32_t InitEncode(const VideoCodec*, int32_t, size_t) override { return initResult; }
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback*) override { return 0; }
  int32_t Release() override { return 0; }
  int32_t Encode(const VideoFrame&, const CodecSpecificInfo*, const std::vector<FrameType>*) override { return 0; }
  int32_t SetChannelParameters(uint32_t, int64_t) override { return 0; }
  int32_t SetRates(uint32_t, uint32_t) override { return 0; }
  void setPacketMode(int) override {}
  int32_t initResult = WEBRTC_VIDEO_CODEC_ERROR;
};

class ModuleTest : public ::testing::Test {
 protected:
  ModuleTest() : vcm_(VideoCodingModuleImpl::Create(Clock::GetRealTimeClock(), nullptr, ONE_VS_ONE)) {}
  // Declared before the module so that fake time is in place when the module is built and lasts
  // until it is destroyed.
  rtc::ScopedFakeClock clock_;
  std::unique_ptr<VideoCodingModuleImpl> vcm_;
};

TEST_F(ModuleTest, SettingsBeforeAReceiverReachReceiversCreatedLater) {
  const VideoCodec codec = I420Codec();
  // The answer says that no receiver took the setting, yet the module keeps it: receiver 7,
  // created afterwards, ends up with the codec, the delay and NACK.
  EXPECT_EQ(VCM_NO_RECEIVER, vcm_->RegisterReceiveCodec(&codec, 4, true, 5));
  EXPECT_EQ(VCM_NO_RECEIVER, vcm_->SetMinimumPlayoutDelay(250, 0));
  vcm_->SetVideoProtection(kProtectionNack, true);
  auto receiver = vcm_->getOrCreateReceiver(7);
  // The codec is there: a frame of its payload type decodes.
  const uint8_t picture[12] = {};
  ASSERT_EQ(0, vcm_->IncomingPacket(picture, sizeof(picture), Header(1, true), 7));
  // Must exceed the 250 ms minimum playout delay set above, as Decode(0) does not wait for a frame
  // to become due.
  clock_.AdvanceTimeMillis(300);  // past the render time
  EXPECT_EQ(0, receiver->Decode(0));
  EXPECT_EQ(kNack, receiver->receiver().NackMode());
  EXPECT_GE(vcm_->Delay(7), 250);
}

TEST_F(ModuleTest, ReceiverlessAnswers) {
  testing_support::LogCapture log(rtc::LS_ERROR);
  // The answers differ by call when the SSRC has no receiver: an error code here, 0 for a decoder
  // reset, null for a lookup, and -1 with a log line for a packet.
  EXPECT_EQ(VCM_NO_RECEIVER, vcm_->Delay(3));
  EXPECT_EQ(0, vcm_->ResetDecoder(3, 1));
  EXPECT_EQ(nullptr, vcm_->findReceiver(3));
  EXPECT_EQ(-1, vcm_->IncomingPacket(nullptr, 0, Header(1, true), 42));
  EXPECT_TRUE(log.has("No receiver for ssrc: 42"));
}

TEST_F(ModuleTest, SsrcZeroAddressesTheFirstReceiver) {
  auto receiver = vcm_->getOrCreateReceiver(0);
  EXPECT_EQ(receiver, vcm_->findReceiver(0));
  // The same empty packet that fails with -1 when no receiver exists is accepted here.
  EXPECT_EQ(0, vcm_->IncomingPacket(nullptr, 0, Header(1, true), 0));
  testing_support::LogCapture log(rtc::LS_ERROR);
  // Asking again gives back the existing receiver and creates no second one, but logs an error.
  EXPECT_EQ(receiver, vcm_->getOrCreateReceiver(0));
  EXPECT_TRUE(log.has("Receiver for ssrc=0 is exist !!!!"));
}

TEST_F(ModuleTest, MatchingResults) {
  EXPECT_EQ(VCM_NO_RECEIVER, vcm_->SetMinReceiverDelay(100));
  vcm_->getOrCreateReceiver(1);
  vcm_->getOrCreateReceiver(2);
  EXPECT_EQ(0, vcm_->SetMinReceiverDelay(100)) << "every receiver takes it";
  // A refusal gives -2, which keeps it apart from VCM_NO_RECEIVER, the answer when no receiver
  // matches.
  EXPECT_EQ(-2, vcm_->SetMinReceiverDelay(20000)) << "every receiver refuses";
  EXPECT_EQ(-2, vcm_->SetMinReceiverDelay(20000, 1)) << "the one receiver of the SSRC refuses";
  EXPECT_EQ(VCM_NO_RECEIVER, vcm_->SetMinReceiverDelay(100, 3));
}

TEST_F(ModuleTest, SameCodecTwiceIsReplayedTwice) {
  const VideoCodec codec = I420Codec();
  // No receiver exists yet, so both registrations are stored and applied when receiver 9 is
  // created. The second must not spoil the first, which the successful decode shows.
  vcm_->RegisterReceiveCodec(&codec, 2);
  vcm_->RegisterReceiveCodec(&codec, 2);
  auto receiver = vcm_->getOrCreateReceiver(9);
  const uint8_t picture[12] = {};
  vcm_->IncomingPacket(picture, sizeof(picture), Header(1, true), 9);
  clock_.AdvanceTimeMillis(100);
  EXPECT_EQ(0, receiver->Decode(0));
}

TEST_F(ModuleTest, PushOrUpdateReplacesAndRemoveDetaches) {
  auto first = vcm_->getOrCreateReceiver(5);
  auto second = std::make_shared<vcm::VideoReceiver>(Clock::GetRealTimeClock(), nullptr, ReceiverSettings(),
                                                     ONE_VS_ONE, 5);
  vcm_->pushOrUpdate(5, second);
  EXPECT_EQ(second, vcm_->findReceiver(5));
  EXPECT_EQ(5u, first->partnerSsrc()) << "the replaced receiver lives on with its other owners";
  testing_support::LogCapture log(rtc::LS_INFO);
  vcm_->removeReceiver(5);
  // SSRC 6 was never registered; removing it is harmless and still logged.
  vcm_->removeReceiver(6);
  EXPECT_EQ(nullptr, vcm_->findReceiver(5));
  EXPECT_TRUE(log.has("Remove receiver: ssrc=6"));
}

class PartnerReceiverTest : public ::testing::Test {
 protected:
  PartnerReceiverTest() {
    settings_.receive_stats_callback = &stats_;
    receiver_ = std::make_shared<vcm::VideoReceiver>(Clock::GetRealTimeClock(), nullptr, settings_, ONE_VS_ONE, 77);
    const VideoCodec codec = I420Codec();
    // 100 is the payload type Header writes, so the frames of these tests end up in decoder_.
    receiver_->RegisterExternalDecoder(&decoder_, 100);
    receiver_->RegisterReceiveCodec(&codec, 1, false);
  }
  void Frame(uint16_t seq, bool key) {
    const uint8_t picture[12] = {};
    receiver_->IncomingPacket(picture, sizeof(picture), Header(seq, key));
  }
  // Order matters here as well: receiver_ comes last and is destroyed first, while the decoder and
  // the statistics callback it was given still exist.
  rtc::ScopedFakeClock clock_;
  Stats stats_;
  ReceiverSettings settings_;
  FlakyDecoder decoder_;
  std::shared_ptr<vcm::VideoReceiver> receiver_;
};

TEST_F(PartnerReceiverTest, StartsWithoutNackAndRefusesSoftNack) {
  EXPECT_EQ(kNoNack, receiver_->receiver().NackMode());
  EXPECT_EQ(VCM_NOT_IMPLEMENTED, receiver_->SetReceiverRobustnessMode(VideoCodingModule::kSoftNack, kNoErrors));
  // A refused mode leaves the previous one in force.
  EXPECT_EQ(kNoNack, receiver_->receiver().NackMode());
  EXPECT_EQ(0, receiver_->SetReceiverRobustnessMode(VideoCodingModule::kHardNack, kNoErrors));
  EXPECT_EQ(kNack, receiver_->receiver().NackMode());
}

TEST_F(PartnerReceiverTest, ConsecutiveFailuresAreReportedOnceASecond) {
  EXPECT_EQ(VCM_FRAME_NOT_READY, receiver_->Decode(0));
  clock_.AdvanceTimeMillis(1000);
  receiver_->Process();
  EXPECT_TRUE(stats_.errors.empty()) << "no frame ready is no failure";
  decoder_.fail = true;
  Frame(1, true);
  for (uint16_t seq = 2; seq <= 5; ++seq) Frame(seq, false);
  // Five failures in a row give one report with count 5 at the next Process() a second later, not
  // five reports.
  for (int i = 0; i < 5; ++i) EXPECT_LT(receiver_->Decode(0), 0);
  clock_.AdvanceTimeMillis(1000);
  receiver_->Process();
  ASSERT_EQ(1u, stats_.errors.size());
  EXPECT_EQ(5, stats_.errors[0].count);
  EXPECT_EQ(0, stats_.errors[0].total);
  EXPECT_EQ(77u, stats_.errors[0].ssrc);
  decoder_.fail = false;
  // A key frame, so it can be decoded without the frames that failed. Its success clears the
  // count, and the next Process() has nothing to send.
  Frame(6, true);
  EXPECT_EQ(0, receiver_->Decode(0));
  clock_.AdvanceTimeMillis(1000);
  receiver_->Process();
  EXPECT_EQ(1u, stats_.errors.size()) << "nothing to report after a good decode";
}

TEST_F(PartnerReceiverTest, ResetsAreCountedAndReported) {
  receiver_->ResetDecoder(0);  // no decoder yet: still counted and reported
  ASSERT_EQ(1u, stats_.resets.size());
  EXPECT_EQ(std::make_pair(0, 77u), stats_.resets[0]);
  receiver_->reuseForPartner(88);
  Frame(1, true);
  clock_.AdvanceTimeMillis(100);
  EXPECT_EQ(0, receiver_->Decode(0));
  // Even when the decoder's own Reset fails, the reset is counted and reported, now under the new
  // SSRC 88.
  decoder_.reset_result = -1;
  receiver_->ResetDecoder(3);
  EXPECT_EQ(std::make_pair(3, 88u), stats_.resets.back());
  // The count carries over to the new partner: the next failure report names both resets.
  decoder_.fail = true;
  Frame(2, true);
  clock_.AdvanceTimeMillis(100);
  EXPECT_LT(receiver_->Decode(0), 0);
  clock_.AdvanceTimeMillis(1000);
  receiver_->Process();
  ASSERT_EQ(1u, stats_.errors.size());
  EXPECT_EQ(1, stats_.errors[0].count);
  EXPECT_EQ(2, stats_.errors[0].total);
  EXPECT_EQ(88u, stats_.errors[0].ssrc);
}

TEST_F(PartnerReceiverTest, FlushAsksForAKeyFrameAndResetsTheDecoder) {
  class Keys : public VCMFrameTypeCallback {
   public:
    // The comma operator counts the request and then returns 0.
    int32_t RequestKeyFrame() override { return ++count, 0; }
    int count = 0;
  } keys;
  receiver_->RegisterFrameTypeCallback(&keys);
  // One good decode first, so that a decoder is in place when the flush resets it.
  Frame(1, true);
  clock_.AdvanceTimeMillis(100);
  EXPECT_EQ(0, receiver_->Decode(0));
  // Fill the jitter buffer until it flushes.
  for (uint16_t seq = 2; seq < 2 + VCMJitterBuffer::kMaxFrames + 1; ++seq) {
    const uint8_t picture[12] = {};
    WebRtcRTPHeader h = Header(seq, false);
    // Without the marker bit no frame completes, and each number has its own time stamp, so each
    // packet opens another frame. The loop sends kMaxFrames + 1 of them, one more than the
    // buffer's limit.
    h.header.markerBit = false;
    receiver_->IncomingPacket(picture, sizeof(picture), h);
  }
  EXPECT_EQ(1, keys.count);
  EXPECT_EQ(std::make_pair(1, 77u), stats_.resets.back());
}

// In an MCU call a frame is decoded once all its spatial layers are in. A server that goes on
// announcing the upper layer but stops sending it leaves base-layer frames that never complete:
// the partner receiver keeps only a bounded number of them and still decodes the next whole frame.
TEST(McuPartnerReceiverTest, FramesWhoseUpperLayerNeverComesAreNotKeptWithoutBound) {
  rtc::ScopedFakeClock clock;
  ReceiverSettings settings;
  FlakyDecoder decoder;
  auto receiver = std::make_shared<vcm::VideoReceiver>(Clock::GetRealTimeClock(), nullptr, settings, MCU, 9);
  const VideoCodec codec = I420Codec();
  receiver->RegisterExternalDecoder(&decoder, 100);
  receiver->RegisterReceiveCodec(&codec, 1, false);
  uint16_t seq = 0;
  uint16_t layerSeq[2] = {0, 0};
  // One single-packet layer frame announcing target (1, 0).
  auto layerFrame = [&](uint32_t timestamp, bool key, int spatial) {
    WebRtcRTPHeader h = Header(++seq, key);
    // Replaces the time stamp Header derived from the number: both layers of a frame must carry
    // the same one to be put together.
    h.header.timestamp = timestamp;
    h.header.spatialId = static_cast<uint8_t>(spatial);
    h.header.secondSpatialId = 1;
    h.header.secondTemporalId = 0;
    // Each spatial layer counts on its own, so the missing upper layer leaves no gap in the base
    // layer's numbers.
    for (auto& n : h.header.layerCounters) n = layerSeq[spatial];
    ++layerSeq[spatial];
    const uint8_t picture[12] = {};
    ASSERT_EQ(0, receiver->IncomingPacket(picture, sizeof(picture), h));
  };
  uint32_t timestamp = 3000;
  layerFrame(timestamp, true, 0);  // announces (1, 0) and switches to it at once
  for (int i = 0; i < 300; ++i) {
    clock.AdvanceTimeMillis(33);
    // The frame sent last has just its base layer while the current layer is (1, 0), so it is not
    // ready however long the loop runs.
    EXPECT_EQ(VCM_FRAME_NOT_READY, receiver->Decode(0));
    timestamp += 3000;
    layerFrame(timestamp, false, 0);
  }
  clock.AdvanceTimeMillis(33);
  EXPECT_EQ(VCM_FRAME_NOT_READY, receiver->Decode(0));
  EXPECT_LE(receiver->receiver().heldFrameCount(), VCMReceiver::kMaxHeldFrames);
  timestamp += 3000;
  layerFrame(timestamp, true, 0);
  // With the upper layer in as well, this is the first frame after the announcement that can be
  // decoded.
  layerFrame(timestamp, true, 1);
  clock.AdvanceTimeMillis(33);
  EXPECT_EQ(0, receiver->Decode(0)) << "the whole frame is decoded";
  // Decoding the whole frame frees the incomplete older ones; what remains is the frame just
  // decoded.
  EXPECT_EQ(1u, receiver->receiver().heldFrameCount());
}

// A group call's coding module with one partner receiver, as the engine sets a stream up.
class GroupPartnerTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSsrc = 4242;
  void Create(CallType type) {
    module_.reset(VideoCodingModuleImpl::Create(Clock::GetRealTimeClock(), nullptr, type));
    receiver_ = module_->getOrCreateReceiver(kSsrc);
    const VideoCodec codec = I420Codec();
    // Create may run several times in one test; each new receiver needs the decoder and codec
    // registered again.
    receiver_->RegisterExternalDecoder(&decoder_, 100);
    receiver_->RegisterReceiveCodec(&codec, 1, false);
  }
  // One packet of layer (spatial, 0) announcing target (target, 0); every spatial layer keeps
  // its own numbering.
  WebRtcRTPHeader LayerHeader(uint32_t timestamp, bool key, int spatial, int target) {
    WebRtcRTPHeader h = Header(++seq_, key);
    h.header.timestamp = timestamp;
    h.header.spatialId = static_cast<uint8_t>(spatial);
    h.header.secondSpatialId = static_cast<uint8_t>(target);
    h.header.secondTemporalId = 0;
    for (auto& n : h.header.layerCounters) n = layerSeq_[spatial];
    ++layerSeq_[spatial];
    return h;
  }
  int32_t Send(const WebRtcRTPHeader& h) {
    const uint8_t picture[12] = {};
    return module_->IncomingPacket(picture, sizeof(picture), h, kSsrc);
  }
  int DecodeQueueSize() {
    // The statistics are static and keyed by SSRC, so they are shared beyond this fixture and read
    // under their lock.
    rtc::CritScope lock(&rora::VideoGlobalStats::streamStatsLock);
    return rora::VideoGlobalStats::streamStatsFor(kSsrc).decodeQueueSize.load();
  }
  rtc::ScopedFakeClock clock_;
  FlakyDecoder decoder_;
  std::unique_ptr<VideoCodingModuleImpl> module_;
  VideoCodingModuleImpl::ReceiverPtr receiver_;
  uint16_t seq_ = 0;
  uint16_t layerSeq_[6] = {};
};

TEST_F(GroupPartnerTest, DecodeQueueSizeCountsTheFramesOfTheDecodedLayer) {
  struct Case {
    CallType type;
    int spatial;  // the layer announced and decoded
  } cases[] = {{SFU_SIMULCAST, 0}, {MCU, 0}, {SFU_SIMULCAST, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "call type " << c.type << ", spatial " << c.spatial);
    // A new module follows, so the numbering starts afresh with it.
    seq_ = 0;
    for (auto& n : layerSeq_) n = 0;
    Create(c.type);
    // Four whole frames at 3000 to 12000, the first a key frame that announces the layer. Decoding
    // one leaves 3 in the queue, decoding the next leaves 2.
    for (int f = 0; f < 4; ++f) ASSERT_EQ(0, Send(LayerHeader(3000u * (f + 1), f == 0, c.spatial, c.spatial)));
    // With spatial 1 the key frame has to move the receiver off the base layer first; otherwise
    // the queue of the wrong layer would be counted.
    ASSERT_EQ(c.spatial, receiver_->receiver().currentLayer().spatial);
    clock_.AdvanceTimeMillis(100);
    EXPECT_EQ(0, receiver_->Decode(0));
    EXPECT_EQ(3, DecodeQueueSize());
    EXPECT_EQ(0, receiver_->Decode(0));
    EXPECT_EQ(2, DecodeQueueSize());
  }
}

// A repaired packet comes back with the target nibble 15, which announces no target. In an MCU
// call a frame whose first packet is such a repair is still assembled and decoded.
TEST_F(GroupPartnerTest, McuFrameStartingWithARepairedPacketIsDecoded) {
  Create(MCU);
  const uint8_t picture[12] = {};
  uint32_t timestamp = 3000;
  ASSERT_EQ(0, Send(LayerHeader(timestamp, true, 0, 1)));  // announces (1, 0) and switches at once
  ASSERT_EQ(0, Send(LayerHeader(timestamp, true, 1, 1)));
  clock_.AdvanceTimeMillis(100);
  ASSERT_EQ(0, receiver_->Decode(0));
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    timestamp += 3000;
    // The base layer in two packets; the first is lost and comes back as a repair.
    WebRtcRTPHeader first = LayerHeader(timestamp, false, 0, 1);
    first.header.markerBit = false;
    // Built after the first packet so that it takes the next number in the layer, but sent before
    // it, which is how a repaired loss arrives.
    WebRtcRTPHeader last = LayerHeader(timestamp, false, 0, 1);
    last.type.Video.isFirstPacket = false;
    ASSERT_EQ(0, module_->IncomingPacket(picture, sizeof(picture), last, kSsrc));
    // 15 / 3 = 5 and 15 % 3 = 0, so the packet seems to name layer (5, 0), which must not be taken
    // as a target.
    first.header.secondSpatialId = 15 / 3;  // as the parser reads the nibble 15
    first.header.secondTemporalId = 15 % 3;
    first.header.retransmitted = true;
    ASSERT_EQ(0, module_->IncomingPacket(picture, sizeof(picture), first, kSsrc));
    ASSERT_EQ(0, Send(LayerHeader(timestamp, false, 1, 1)));
    clock_.AdvanceTimeMillis(33);
    EXPECT_EQ(0, receiver_->Decode(0)) << "the whole frame is decoded";
    EXPECT_EQ(timestamp, decoder_.lastTimestamp);
    // The decoder sees target 1 from the ordinary packets, not the 5 carried by the repair that
    // starts the frame.
    EXPECT_EQ(1, decoder_.lastTargetSpatial);
  }
}

TEST_F(ModuleTest, SendCodecWhoseEncoderFailsToStartIsRefusedAndNamed) {
  RefusingEncoder encoder;
  // The module releases its external encoder when it goes: it goes first.
  struct ModuleFirst {
    std::unique_ptr<VideoCodingModuleImpl>& module;
    // Locals are destroyed in reverse order, so this runs before the encoder goes. The fixture's
    // vcm_ would otherwise outlive the test body and its encoder.
    ~ModuleFirst() { module.reset(); }
  } moduleFirst{vcm_};
  VideoCodec codec;
  VCMCodecDataBase::Codec(kVideoCodecH264, &codec);
  codec.width = 640;
  codec.height = 480;
  // Registered under the codec's own payload type, so that RegisterSendCodec picks this encoder.
  ASSERT_EQ(vcm_->RegisterExternalEncoder(&encoder, codec.plType, false), 0);
  testing_support::LogCapture log;
  EXPECT_EQ(vcm_->RegisterSendCodec(&codec, 1, 1200), WEBRTC_VIDEO_CODEC_ERROR);
  EXPECT_TRUE(log.has("Failed to initialize set encoder with payload name 'H264'."));
  EXPECT_EQ(vcm_->RegisterSendCodec(nullptr, 1, 1200), VCM_PARAMETER_ERROR);
  encoder.initResult = 0;
  // The earlier refusal does not drop the external encoder: once it starts properly, the same call
  // succeeds.
  EXPECT_EQ(vcm_->RegisterSendCodec(&codec, 1, 1200), 0);
}

}  // namespace
}  // namespace webrtc
