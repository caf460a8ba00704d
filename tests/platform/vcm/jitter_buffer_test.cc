#include "platform/vcm/jitter_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcm/timing.h"

namespace webrtc {
namespace {

// Generic-format packets: isFirstPacket marks the frame's first packet.
VCMPacket MakePacket(uint16_t seq, uint32_t ts, bool first, bool marker, FrameType type,
                     uint8_t fill = 0xab) {
  VCMPacket p;
  p.seqNum = seq;
  p.timestamp = ts;
  p.isFirstPacket = first;
  p.markerBit = marker;
  p.frameType = type;
  p.codec = kVideoCodecGeneric;
  p.payloadType = 100;
  p.data.assign(10, fill);
  return p;
}

// H.264 single-NAL packets: isFirstPacket only marks a NAL start.
VCMPacket MakeH264(uint16_t seq, uint32_t ts, bool marker, FrameType type) {
  VCMPacket p = MakePacket(seq, ts, true, marker, type);
  p.codec = kVideoCodecH264;
  p.codecSpecificHeader.codecHeader.H264.packetization_type = kH264SingleNalu;
  p.data = {0x41, 0x9a, 0x01};
  return p;
}

class JitterBufferTest : public ::testing::Test {
 protected:
  JitterBufferTest() : clock_(1000000), jb_(&clock_, std::make_unique<rtc::Event>(false, false)) {
    jb_.Start();
  }
  // A frame of `packets` packets starting at `seq`.
  VCMFrameBufferEnum InsertFrame(uint16_t seq, uint32_t ts, int packets, FrameType type) {
    VCMFrameBufferEnum last = kNoError;
    for (int i = 0; i < packets; ++i)
      last = jb_.InsertPacket(MakePacket(static_cast<uint16_t>(seq + i), ts, i == 0, i == packets - 1, type),
                              nullptr);
    return last;
  }
  bool NextComplete(uint32_t* ts) { return jb_.NextCompleteTimestamp(0, ts); }
  void DecodeNext(uint32_t expected_ts) {
    uint32_t ts = 0;
    ASSERT_TRUE(NextComplete(&ts));
    ASSERT_EQ(expected_ts, ts);
    VCMEncodedFrame* frame = jb_.ExtractAndSetDecode(ts);
    ASSERT_NE(nullptr, frame);
    jb_.ReleaseFrame(frame);
  }

  SimulatedClock clock_;
  VCMJitterBuffer jb_;
};

TEST_F(JitterBufferTest, FrameIsCompleteOnlyWithEveryPacketAndTheMarker) {
  EXPECT_EQ(kIncomplete, jb_.InsertPacket(MakePacket(10, 3000, true, false, kVideoFrameKey), nullptr));
  uint32_t ts;
  EXPECT_FALSE(NextComplete(&ts));
  EXPECT_EQ(kIncomplete, jb_.InsertPacket(MakePacket(12, 3000, false, true, kVideoFrameKey), nullptr));
  EXPECT_FALSE(NextComplete(&ts));
  EXPECT_EQ(kCompleteSession, jb_.InsertPacket(MakePacket(11, 3000, false, false, kVideoFrameKey), nullptr));
  ASSERT_TRUE(NextComplete(&ts));
  EXPECT_EQ(3000u, ts);
  VCMEncodedFrame* frame = jb_.ExtractAndSetDecode(ts);
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(30u, frame->Length());
  EXPECT_EQ(kVideoFrameKey, frame->FrameType());
  EXPECT_TRUE(frame->Complete());
  jb_.ReleaseFrame(frame);
}

TEST_F(JitterBufferTest, ProgressGrowsWhenAFrameBeginsOrBecomesComplete) {
  struct Step {
    VCMPacket packet;
    bool progress;
    const char* what;
  } steps[] = {
      {MakePacket(10, 3000, true, false, kVideoFrameKey), true, "a new frame begins"},
      {MakePacket(12, 3000, false, true, kVideoFrameKey), false, "a later packet, still a gap"},
      {MakePacket(12, 3000, false, true, kVideoFrameKey), false, "a duplicate"},
      {MakePacket(11, 3000, false, false, kVideoFrameKey), true, "the gap filled: complete"},
      {MakePacket(13, 6000, true, false, kVideoFrameDelta), true, "the next frame begins"},
      {MakePacket(14, 6000, false, false, kVideoFrameDelta), false, "its middle"},
  };
  for (const Step& step : steps) {
    const uint64_t before = jb_.Progress();
    jb_.InsertPacket(step.packet, nullptr);
    EXPECT_EQ(step.progress, jb_.Progress() != before) << step.what;
  }
  EXPECT_EQ(2u, jb_.FrameCount());
}

TEST_F(JitterBufferTest, DuplicateAndOldPackets) {
  EXPECT_EQ(kCompleteSession, InsertFrame(100, 9000, 1, kVideoFrameKey));
  EXPECT_EQ(kDuplicatePacket, jb_.InsertPacket(MakePacket(100, 9000, true, true, kVideoFrameKey), nullptr));
  DecodeNext(9000);
  EXPECT_EQ(kOldPacket, jb_.InsertPacket(MakePacket(100, 9000, true, true, kVideoFrameKey), nullptr));
  EXPECT_EQ(2, jb_.num_discarded_packets());
}

// The decode queue: complete frames that may be decoded count, a frame with a missing packet does
// not, and a frame taken for decoding leaves the count.
TEST_F(JitterBufferTest, ReadyFramesAreCountedUntilTakenForDecoding) {
  jb_.SetNackMode(kNack, -1, -1);
  EXPECT_EQ(0u, jb_.ReadyFrameCount());
  InsertFrame(0, 0, 2, kVideoFrameKey);
  EXPECT_EQ(1u, jb_.ReadyFrameCount());
  DecodeNext(0);
  EXPECT_EQ(0u, jb_.ReadyFrameCount());
  InsertFrame(2, 3000, 2, kVideoFrameDelta);
  InsertFrame(4, 6000, 2, kVideoFrameDelta);
  jb_.InsertPacket(MakePacket(7, 9000, false, true, kVideoFrameDelta), nullptr);  // seq 6 lost
  EXPECT_EQ(2u, jb_.ReadyFrameCount());
  DecodeNext(3000);
  EXPECT_EQ(1u, jb_.ReadyFrameCount());
}

TEST_F(JitterBufferTest, DeltaFrameWaitsForTheFrameBeforeIt) {
  jb_.SetNackMode(kNack, -1, -1);
  InsertFrame(0, 0, 2, kVideoFrameKey);
  DecodeNext(0);
  // Frame 3000 (seq 2..3) loses seq 2; frame 6000 (seq 4..5) arrives whole.
  jb_.InsertPacket(MakePacket(3, 3000, false, true, kVideoFrameDelta), nullptr);
  InsertFrame(4, 6000, 2, kVideoFrameDelta);
  uint32_t ts;
  EXPECT_FALSE(NextComplete(&ts)) << "6000 does not continue the decoded frames";
  bool key = false;
  std::vector<uint16_t> nack = jb_.GetNackList(&key);
  EXPECT_FALSE(key);
  ASSERT_EQ(1u, nack.size());
  EXPECT_EQ(2, nack[0]);
  // Asked again only after a round trip.
  EXPECT_TRUE(jb_.GetNackList(&key).empty());
  clock_.AdvanceTimeMilliseconds(25);
  EXPECT_EQ(1u, jb_.GetNackList(&key).size());

  bool retransmitted = false;
  EXPECT_EQ(kCompleteSession, jb_.InsertPacket(MakePacket(2, 3000, true, false, kVideoFrameDelta), &retransmitted));
  EXPECT_TRUE(retransmitted);
  DecodeNext(3000);
  DecodeNext(6000);
  EXPECT_TRUE(jb_.GetNackList(&key).empty());
}

TEST_F(JitterBufferTest, H264FrameStartIsKnownFromThePreviousFrame) {
  jb_.SetNackMode(kNack, -1, -1);
  jb_.InsertPacket(MakeH264(0, 0, false, kVideoFrameKey), nullptr);
  jb_.InsertPacket(MakeH264(1, 0, true, kVideoFrameKey), nullptr);
  DecodeNext(0);
  // seq 2 (first NAL of frame 3000) is lost: seq 3 also starts a NAL, but the frame is not
  // complete.
  jb_.InsertPacket(MakeH264(3, 3000, true, kVideoFrameDelta), nullptr);
  uint32_t ts;
  EXPECT_FALSE(NextComplete(&ts));
  jb_.InsertPacket(MakeH264(2, 3000, false, kVideoFrameDelta), nullptr);
  DecodeNext(3000);
}

// A sender without RTX pads on the media sequence numbers with the last frame's time stamp; the
// padding reaches the buffer as empty packets and bridges the gap to the next frame.
struct PaddingCase {
  const char* name;
  bool h264;
  FrameType next;
  bool padding_delivered;
  bool decodable;
};

class JitterBufferPaddingTest : public JitterBufferTest, public ::testing::WithParamInterface<PaddingCase> {};

TEST_P(JitterBufferPaddingTest, PaddingAfterADecodedFrameBridgesToTheNextFrame) {
  const PaddingCase& c = GetParam();
  jb_.SetNackMode(kNack, -1, -1);
  auto packet = [&](uint16_t seq, uint32_t ts, bool first, bool marker, FrameType type) {
    return c.h264 ? MakeH264(seq, ts, marker, type) : MakePacket(seq, ts, first, marker, type);
  };
  jb_.InsertPacket(packet(0, 3000, true, false, kVideoFrameKey), nullptr);
  jb_.InsertPacket(packet(1, 3000, false, true, kVideoFrameKey), nullptr);
  DecodeNext(3000);
  if (c.padding_delivered) {
    for (uint16_t seq = 2; seq < 40; ++seq) {
      VCMPacket padding = packet(seq, 3000, false, false, kEmptyFrame);
      padding.data.clear();
      EXPECT_EQ(kNoError, jb_.InsertPacket(padding, nullptr)) << seq;
    }
  }
  jb_.InsertPacket(packet(40, 6000, true, false, c.next), nullptr);
  jb_.InsertPacket(packet(41, 6000, false, true, c.next), nullptr);
  uint32_t ts = 0;
  EXPECT_EQ(c.decodable, NextComplete(&ts));
  bool key = false;
  const std::vector<uint16_t> nack = jb_.GetNackList(&key);
  EXPECT_EQ(c.padding_delivered ? 0u : 38u, nack.size()) << "padding is no loss";
  if (!c.decodable) return;
  EXPECT_EQ(6000u, ts);
  VCMEncodedFrame* frame = jb_.ExtractAndSetDecode(ts);
  ASSERT_NE(nullptr, frame);
  EXPECT_FALSE(frame->MissingFrame());
  jb_.ReleaseFrame(frame);
  // Late padding of the decoded stretch is old.
  VCMPacket late = packet(39, 3000, false, false, kEmptyFrame);
  late.data.clear();
  EXPECT_EQ(kOldPacket, jb_.InsertPacket(late, nullptr));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JitterBufferPaddingTest,
    ::testing::Values(PaddingCase{"GenericDelta", false, kVideoFrameDelta, true, true},
                      PaddingCase{"H264Delta", true, kVideoFrameDelta, true, true},
                      PaddingCase{"H264Key", true, kVideoFrameKey, true, true},
                      // Without the padding the gap is a loss: neither frame may be decoded yet.
                      PaddingCase{"H264KeyWithoutPadding", true, kVideoFrameKey, false, false},
                      PaddingCase{"GenericDeltaWithoutPadding", false, kVideoFrameDelta, false, false}),
    [](const ::testing::TestParamInfo<PaddingCase>& i) { return std::string(i.param.name); });

TEST_F(JitterBufferTest, AssemblesAnnexBForH264) {
  jb_.InsertPacket(MakeH264(7, 90, true, kVideoFrameKey), nullptr);
  uint32_t ts;
  ASSERT_TRUE(NextComplete(&ts));
  VCMEncodedFrame* frame = jb_.ExtractAndSetDecode(ts);
  ASSERT_NE(nullptr, frame);
  const std::vector<uint8_t> expected = {0, 0, 0, 1, 0x41, 0x9a, 0x01};
  EXPECT_EQ(expected, std::vector<uint8_t>(frame->Buffer(), frame->Buffer() + frame->Length()));
  jb_.ReleaseFrame(frame);
}

TEST_F(JitterBufferTest, TooLongNackListAsksForAKeyFrame) {
  jb_.SetNackMode(kNack, -1, -1);
  jb_.SetNackSettings(5, 250, 0);
  InsertFrame(0, 0, 1, kVideoFrameKey);
  DecodeNext(0);
  // Ten packets lost before the next frame.
  InsertFrame(11, 3000, 1, kVideoFrameDelta);
  bool key = false;
  EXPECT_TRUE(jb_.GetNackList(&key).empty());
  EXPECT_TRUE(key);
  // A key frame afterwards decodes.
  InsertFrame(12, 6000, 2, kVideoFrameKey);
  DecodeNext(6000);
}

TEST_F(JitterBufferTest, TooOldMissingPacketSkipsToACompleteKeyFrame) {
  jb_.SetNackMode(kNack, -1, -1);
  jb_.SetNackSettings(250, 3, 0);
  InsertFrame(0, 0, 1, kVideoFrameKey);
  DecodeNext(0);
  InsertFrame(2, 3000, 1, kVideoFrameDelta);  // seq 1 lost
  InsertFrame(3, 6000, 1, kVideoFrameDelta);
  InsertFrame(4, 9000, 2, kVideoFrameKey);
  bool key = false;
  (void)jb_.GetNackList(&key);
  EXPECT_FALSE(key) << "a complete key frame follows";
  DecodeNext(9000);
}

TEST_F(JitterBufferTest, IncompleteTimeLimitAsksForAKeyFrame) {
  jb_.SetNackMode(kNack, -1, -1);
  jb_.SetNackSettings(250, 250, 1000);
  InsertFrame(0, 0, 1, kVideoFrameKey);
  DecodeNext(0);
  // The whole frame 3000 is lost (seq 1); later delta frames cannot be decoded.
  bool key = false;
  uint16_t seq = 2;
  for (uint32_t ts = 6000; ts <= 6000 + 2 * 90000; ts += 3000) {
    InsertFrame(seq++, ts, 1, kVideoFrameDelta);
    (void)jb_.GetNackList(&key);
    if (key) break;
  }
  EXPECT_TRUE(key);
  EXPECT_GT(seq, 30) << "only after about a second of video";
}

TEST_F(JitterBufferTest, WithoutNackALossDoesNotStallDeltaFrames) {
  InsertFrame(0, 0, 1, kVideoFrameKey);
  DecodeNext(0);
  InsertFrame(2, 6000, 1, kVideoFrameDelta);
  uint32_t ts;
  ASSERT_TRUE(NextComplete(&ts));
  VCMEncodedFrame* frame = jb_.ExtractAndSetDecode(ts);
  ASSERT_NE(nullptr, frame);
  EXPECT_TRUE(frame->MissingFrame());
  jb_.ReleaseFrame(frame);
}

TEST_F(JitterBufferTest, FirstFrameMustBeAKeyFrame) {
  InsertFrame(0, 0, 1, kVideoFrameDelta);
  uint32_t ts;
  EXPECT_FALSE(NextComplete(&ts));
  InsertFrame(1, 3000, 1, kVideoFrameKey);
  DecodeNext(3000);
}

// Which frame comes next when both a delta frame that continues the decoded ones and a complete key frame wait.
struct NextFrameCase {
  const char* name;
  uint32_t key_ts;        // time stamp of the waiting key frame
  bool delta_complete;    // the continuing delta frame (time stamp 6000) has all its packets
  uint32_t expected_ts;   // 0: nothing may be decoded
};

class JitterBufferNextFrameTest : public JitterBufferTest, public ::testing::WithParamInterface<NextFrameCase> {};

TEST_P(JitterBufferNextFrameTest, OldestDecodableFrameComesFirst) {
  const NextFrameCase& c = GetParam();
  jb_.SetNackMode(kNack, -1, -1);
  InsertFrame(0, 3000, 1, kVideoFrameKey);
  DecodeNext(3000);
  // Delta frame 6000 at seq 1..2, a key frame after it in sequence; its time stamp decides its place.
  jb_.InsertPacket(MakePacket(1, 6000, true, false, kVideoFrameDelta), nullptr);
  if (c.delta_complete) jb_.InsertPacket(MakePacket(2, 6000, false, true, kVideoFrameDelta), nullptr);
  InsertFrame(3, c.key_ts, 2, kVideoFrameKey);
  uint32_t ts = 0;
  EXPECT_EQ(c.expected_ts != 0, NextComplete(&ts));
  if (c.expected_ts) {
    EXPECT_EQ(c.expected_ts, ts);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JitterBufferNextFrameTest,
    ::testing::Values(NextFrameCase{"DeltaBeforeLaterKey", 9000, true, 6000},
                      NextFrameCase{"KeyWhenDeltaIncomplete", 9000, false, 9000},
                      NextFrameCase{"OlderKeyBeforeDelta", 4500, true, 4500}),
    [](const ::testing::TestParamInfo<NextFrameCase>& i) { return std::string(i.param.name); });

// A long run of complete delta frames that cannot be decoded (no key frame yet) counts as nothing ready; the
// key frame at its end is found, and taking it drops the run.
TEST_F(JitterBufferTest, KeyFrameBehindManyUndecodableFramesIsFound) {
  jb_.SetNackMode(kNack, -1, -1);
  uint16_t seq = 0;
  const size_t deltas = VCMJitterBuffer::kMaxFrames - 2;
  for (size_t i = 0; i < deltas; ++i) InsertFrame(seq++, static_cast<uint32_t>(3000 * (i + 1)), 1, kVideoFrameDelta);
  uint32_t ts = 0, start = 1, end = 1;
  EXPECT_FALSE(NextComplete(&ts));
  EXPECT_EQ(0u, jb_.ReadyFrameCount());
  jb_.RenderBufferSize(&start, &end);
  EXPECT_EQ(0u, start);
  EXPECT_EQ(0u, end);
  const uint32_t key_ts = static_cast<uint32_t>(3000 * (deltas + 1));
  InsertFrame(seq, key_ts, 3, kVideoFrameKey);
  seq = static_cast<uint16_t>(seq + 3);
  EXPECT_EQ(1u, jb_.ReadyFrameCount());
  jb_.RenderBufferSize(&start, &end);
  EXPECT_EQ(key_ts, start);
  EXPECT_EQ(key_ts, end);
  DecodeNext(key_ts);
  InsertFrame(seq, key_ts + 3000, 1, kVideoFrameDelta);
  InsertFrame(static_cast<uint16_t>(seq + 1), key_ts + 6000, 1, kVideoFrameDelta);
  EXPECT_EQ(2u, jb_.ReadyFrameCount());
  jb_.RenderBufferSize(&start, &end);
  EXPECT_EQ(key_ts + 3000, start);
  EXPECT_EQ(key_ts + 6000, end);
  DecodeNext(key_ts + 3000);
  DecodeNext(key_ts + 6000);
}

// Frames are found by time stamp across the 32-bit wrap, also for a packet of a frame the buffer already holds.
TEST_F(JitterBufferTest, FrameAcrossTheTimestampWrapIsFound) {
  const uint32_t before = 0xfffff000u, after = 0x00000800u;
  EXPECT_EQ(kIncomplete, jb_.InsertPacket(MakePacket(10, before, true, false, kVideoFrameKey), nullptr));
  EXPECT_EQ(kIncomplete, jb_.InsertPacket(MakePacket(20, after, true, false, kVideoFrameDelta), nullptr));
  EXPECT_EQ(kCompleteSession, jb_.InsertPacket(MakePacket(11, before, false, true, kVideoFrameKey), nullptr));
  EXPECT_EQ(kCompleteSession, jb_.InsertPacket(MakePacket(21, after, false, true, kVideoFrameDelta), nullptr));
  EXPECT_EQ(nullptr, jb_.ExtractAndSetDecode(after + 1)) << "no frame has that time stamp";
  EXPECT_EQ(nullptr, jb_.ExtractAndSetDecode(before + 90000)) << "nor that one";
  DecodeNext(before);
  VCMEncodedFrame* frame = jb_.ExtractAndSetDecode(after);
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(after, frame->TimeStamp());
  jb_.ReleaseFrame(frame);
}

TEST_F(JitterBufferTest, FullBufferFlushes) {
  uint16_t seq = 0;
  for (size_t i = 0; i < VCMJitterBuffer::kMaxFrames; ++i)
    jb_.InsertPacket(MakePacket(seq++, static_cast<uint32_t>(i * 3000), true, false, kVideoFrameDelta), nullptr);
  EXPECT_EQ(kFlushIndicator,
            jb_.InsertPacket(MakePacket(seq++, 3000 * 400, true, true, kVideoFrameKey), nullptr));
  DecodeNext(3000 * 400);
}

TEST_F(JitterBufferTest, SequenceAndTimestampWrap) {
  jb_.SetNackMode(kNack, -1, -1);
  InsertFrame(65534, 0xffffff00u, 2, kVideoFrameKey);
  DecodeNext(0xffffff00u);
  InsertFrame(0, 0x00000a00u, 2, kVideoFrameDelta);
  DecodeNext(0x00000a00u);
  bool key;
  EXPECT_TRUE(jb_.GetNackList(&key).empty());
}

TEST_F(JitterBufferTest, WaitsForAFrameUntilTheTimeOut) {
  uint32_t ts;
  EXPECT_FALSE(jb_.NextCompleteTimestamp(5, &ts));
  jb_.Stop();
  EXPECT_FALSE(jb_.NextCompleteTimestamp(1000, &ts));
  EXPECT_EQ(kNotInitialized, jb_.InsertPacket(MakePacket(1, 1, true, true, kVideoFrameKey), nullptr));
}

TEST_F(JitterBufferTest, JitterEstimateFollowsDelayVariationAndIsCapped) {
  uint16_t seq = 0;
  InsertFrame(seq++, 0, 1, kVideoFrameKey);
  const uint32_t steady = jb_.EstimatedJitterMs();
  for (int i = 1; i < 60; ++i) {
    clock_.AdvanceTimeMilliseconds(i % 2 ? 5 : 95);  // 50 ms average, +-45 ms
    InsertFrame(seq++, static_cast<uint32_t>(i * 4500), 1, kVideoFrameDelta);
  }
  EXPECT_GT(jb_.EstimatedJitterMs(), steady + 50);
  jb_.SetMaxJitterEstimate(40);
  EXPECT_EQ(40u, jb_.EstimatedJitterMs());
}

// Frames whose last packet leaves the sender later the larger they are (paced at 2 ms per 1000-byte packet), on a
// network without jitter: the estimate stays near its floor instead of following the size steps.
TEST_F(JitterBufferTest, JitterEstimateSeesThroughTheSendersFrameSizes) {
  uint16_t seq = 0;
  uint32_t lcg = 12345;
  const int64_t base = clock_.TimeInMilliseconds();
  for (int i = 0; i < 200; ++i) {
    lcg = lcg * 1103515245u + 12345u;
    const int packets = i == 0 ? 4 : 1 + static_cast<int>((lcg >> 16) % 10);
    const int64_t frame_start = base + int64_t{i} * 40;
    for (int p = 0; p < packets; ++p) {
      clock_.AdvanceTimeMilliseconds(frame_start + 2 * (p + 1) - clock_.TimeInMilliseconds());
      VCMPacket packet = MakePacket(seq++, static_cast<uint32_t>(i * 3600), p == 0, p == packets - 1,
                                    i == 0 ? kVideoFrameKey : kVideoFrameDelta);
      packet.data.assign(1000, 0xab);
      jb_.InsertPacket(packet, nullptr);
    }
  }
  // The floor of 10 ms and the usual spread of sizes (about 2.9 packets of 2 ms), nothing for the steps.
  EXPECT_LT(jb_.EstimatedJitterMs(), 20u);
}

// One frame held up for 300 ms on a steady stream counts only up to a few deviations; lasting jitter still
// raises the estimate within a second.
TEST_F(JitterBufferTest, JitterEstimateLimitsASingleStall) {
  uint16_t seq = 0;
  const int64_t base = clock_.TimeInMilliseconds();
  auto frame = [&](int i, int64_t late_ms) {
    clock_.AdvanceTimeMilliseconds(base + int64_t{i} * 40 + late_ms - clock_.TimeInMilliseconds());
    InsertFrame(seq++, static_cast<uint32_t>(i * 3600), 1, i == 0 ? kVideoFrameKey : kVideoFrameDelta);
  };
  int i = 0;
  for (; i < 100; ++i) frame(i, i % 2 ? 2 : 0);
  const uint32_t steady = jb_.EstimatedJitterMs();
  frame(i++, 300);
  for (int k = 0; k < 5; ++k, ++i) frame(i, 300 + (i % 2 ? 2 : 0));
  EXPECT_LT(jb_.EstimatedJitterMs(), steady + 15) << "steady " << steady;
  for (int k = 0; k < 25; ++k, ++i) frame(i, 300 + (i % 2 ? 40 : 0));
  EXPECT_GT(jb_.EstimatedJitterMs(), 50u);
}

// Packet orders and the frames they let out, in order: each packet is followed by taking every frame that may be
// decoded. Covers reordering, loss and late retransmission, padding runs (also beyond the remembered window, with
// sparse sequence numbers), H.264 frames whose start is known only from the packet before, and the wrap.
struct OrderCase {
  const char* name;
  bool nack;
  std::vector<VCMPacket> packets;
  const char* decoded;  // "ts@index of the packet after which it came out", comma separated
};

VCMPacket Padding(uint16_t seq, uint32_t ts) {
  VCMPacket p = MakePacket(seq, ts, false, false, kEmptyFrame);
  p.data.clear();
  return p;
}

std::vector<OrderCase> OrderCases() {
  std::vector<OrderCase> cases;
  const FrameType K = kVideoFrameKey, D = kVideoFrameDelta;
  cases.push_back({"InOrder", true,
                   {MakePacket(0, 0, true, false, K), MakePacket(1, 0, false, true, K), MakePacket(2, 3000, true, false, D),
                    MakePacket(3, 3000, false, true, D), MakePacket(4, 6000, true, true, D)},
                   "0@1,3000@3,6000@4"});
  cases.push_back({"ReorderedAcrossFrames", true,
                   {MakePacket(1, 0, false, true, K), MakePacket(3, 3000, false, true, D), MakePacket(0, 0, true, false, K),
                    MakePacket(4, 6000, true, true, D), MakePacket(2, 3000, true, false, D)},
                   "0@2,3000@4,6000@4"});
  cases.push_back({"LossThenLateRetransmission", true,
                   {MakePacket(0, 0, true, true, K), MakePacket(2, 3000, false, true, D), MakePacket(3, 6000, true, true, D),
                    MakePacket(4, 9000, true, true, D), MakePacket(1, 3000, true, false, D)},
                   "0@0,3000@4,6000@4,9000@4"});
  cases.push_back({"LossWithoutNack", false,
                   {MakePacket(0, 0, true, true, K), MakePacket(2, 3000, false, true, D), MakePacket(3, 6000, true, true, D),
                    MakePacket(4, 9000, true, true, D), MakePacket(1, 3000, true, false, D)},
                   "0@0,6000@2,9000@3"});
  {
    // A gap after a decoded frame that padding fills, the padding arriving after the next frame.
    std::vector<VCMPacket> p = {MakePacket(0, 0, true, true, K), MakePacket(5, 3000, true, true, D),
                                MakePacket(6, 6000, true, true, D)};
    for (uint16_t s = 4; s >= 1; --s) p.push_back(Padding(s, 0));
    cases.push_back({"PaddingFillsTheGapLate", true, p, "0@0,3000@6,6000@6"});
  }
  {
    // A long padding run between frames, in order.
    std::vector<VCMPacket> p = {MakePacket(0, 0, true, true, K)};
    for (uint16_t s = 1; s <= 200; ++s) p.push_back(Padding(s, 0));
    p.push_back(MakePacket(201, 3000, true, false, D));
    p.push_back(MakePacket(202, 3000, false, true, D));
    cases.push_back({"LongPaddingRun", true, p, "0@0,3000@202"});
  }
  {
    // More padding than the buffer remembers, every other sequence number, before the packet that bridges an old
    // gap: the oldest entries are forgotten first.
    std::vector<VCMPacket> p = {MakePacket(0, 0, true, true, K), MakePacket(3, 3000, true, true, D)};
    for (int s = 4; s < 4 + 2 * 4200; s += 2) p.push_back(Padding(static_cast<uint16_t>(s), 3000));
    p.push_back(Padding(2, 0));
    p.push_back(Padding(1, 0));
    p.push_back(MakePacket(static_cast<uint16_t>(4 + 2 * 4200), 6000, true, true, K));
    cases.push_back({"PaddingBeyondTheWindow", true, p, "0@0,6000@4204"});
  }
  {
    // Fewer remembered entries than the window holds but spread over more sequence numbers: all are kept.
    std::vector<VCMPacket> p = {MakePacket(0, 0, true, true, K), MakePacket(3, 3000, true, true, D)};
    for (int s = 4; s < 4 + 2 * 3000; s += 2) p.push_back(Padding(static_cast<uint16_t>(s), 3000));
    p.push_back(Padding(2, 0));
    p.push_back(Padding(1, 0));
    cases.push_back({"SparsePaddingWithinTheWindow", true, p, "0@0,3000@3003"});
  }
  {
    // A delta frame whose start is known only from the packet before it, that packet (padding) arriving after more
    // packets than the buffer remembers, with sparse sequence numbers.
    std::vector<VCMPacket> p = {MakeH264(0, 0, true, K), MakeH264(2, 3000, false, D), MakeH264(3, 3000, true, D)};
    for (int i = 0; i < 4200; ++i) p.push_back(MakeH264(static_cast<uint16_t>(10 + 2 * i), 6000 + 3000 * i, true, D));
    p.push_back(Padding(1, 0));
    p.push_back(MakeH264(static_cast<uint16_t>(9 + 2 * 4200), 6000 + 3000 * 4200, true, K));
    cases.push_back({"H264StartBeyondTheWindow", true, p, "0@0,12606000@4204"});
  }
  cases.push_back({"H264StartFromThePacketBefore", true,
                   {MakeH264(10, 0, true, K), MakeH264(9, 0, false, K), MakeH264(12, 3000, true, D),
                    MakeH264(11, 3000, false, D), MakeH264(13, 6000, true, D)},
                   "0@0,3000@3,6000@4"});
  cases.push_back({"Wrap", true,
                   {MakePacket(65534, 0, true, false, K), MakePacket(65535, 0, false, true, K),
                    MakePacket(1, 3000, false, true, D), MakePacket(2, 6000, true, true, D), MakePacket(0, 3000, true, false, D)},
                   "0@1,3000@4,6000@4"});
  return cases;
}

TEST_F(JitterBufferTest, PacketOrdersLetOutTheSameFrames) {
  for (const OrderCase& c : OrderCases()) {
    VCMJitterBuffer jb(&clock_, std::make_unique<rtc::Event>(false, false));
    jb.Start();
    jb.SetNackMode(c.nack ? kNack : kNoNack, -1, -1);
    jb.SetNackSettings(250, 100000, 0);
    std::string decoded;
    for (size_t i = 0; i < c.packets.size(); ++i) {
      jb.InsertPacket(c.packets[i], nullptr);
      uint32_t ts = 0;
      while (jb.NextCompleteTimestamp(0, &ts)) {
        VCMEncodedFrame* frame = jb.ExtractAndSetDecode(ts);
        ASSERT_NE(nullptr, frame) << c.name;
        jb.ReleaseFrame(frame);
        if (!decoded.empty()) decoded += ",";
        decoded += std::to_string(ts) + "@" + std::to_string(i);
      }
    }
    EXPECT_EQ(c.decoded, decoded) << c.name;
  }
}

// A caller waiting for a frame is woken once one may be decoded, whatever made it so, and by stop. The wait is long
// and the clock fake: a waiter left asleep comes back empty-handed.
struct WakeCase {
  const char* name;
  std::vector<VCMPacket> before;  // inserted, and what they let out taken, before the wait begins
  std::vector<VCMPacket> during;  // inserted while the caller waits
  bool stop;                      // stop the buffer after them
  bool found;
  uint32_t timestamp;
};

TEST(JitterBufferWakeTest, AWaiterWakesWhenAFrameMayBeDecoded) {
  const FrameType K = kVideoFrameKey, D = kVideoFrameDelta;
  const WakeCase cases[] = {
      {"AKeyFrameCompletes", {}, {MakePacket(5, 900, true, false, K), MakePacket(6, 900, false, true, K)}, false, true, 900},
      {"ADeltaFrameCompletes",
       {MakePacket(0, 0, true, true, K)},
       {MakePacket(2, 3000, false, true, D), MakePacket(1, 3000, true, false, D)},
       false,
       true,
       3000},
      {"PaddingBridgesTheGapToACompleteFrame",
       {MakePacket(0, 0, true, true, K), MakePacket(3, 3000, true, true, D)},
       {Padding(2, 0), Padding(1, 0)},
       false,
       true,
       3000},
      {"Stop", {MakePacket(0, 0, true, true, K)}, {MakePacket(1, 3000, true, false, D)}, true, false, 0},
  };
  for (const WakeCase& c : cases) {
    SimulatedClock clock(1000000);
    VCMJitterBuffer jb(&clock, std::make_unique<rtc::Event>(false, false));
    jb.Start();
    jb.SetNackMode(kNack, -1, -1);
    for (const VCMPacket& p : c.before) {
      jb.InsertPacket(p, nullptr);
      uint32_t ts = 0;
      while (jb.NextCompleteTimestamp(0, &ts)) jb.ReleaseFrame(jb.ExtractAndSetDecode(ts));
    }
    bool found = false;
    uint32_t ts = 0;
    std::thread waiter([&] { found = jb.NextCompleteTimestamp(20000, &ts); });
    while (jb.waiters() == 0) std::this_thread::yield();
    for (const VCMPacket& p : c.during) jb.InsertPacket(p, nullptr);
    if (c.stop) jb.Stop();
    waiter.join();
    EXPECT_EQ(c.found, found) << c.name;
    if (c.found) EXPECT_EQ(c.timestamp, ts) << c.name;
    EXPECT_EQ(0, jb.waiters()) << c.name;
  }
}

TEST(TimingTest, RenderTimeAndWaitingTime) {
  SimulatedClock clock(0);
  VCMTiming timing(&clock);
  timing.set_render_delay(10);
  timing.set_min_playout_delay(100);
  timing.SetJitterDelay(20);
  EXPECT_EQ(100u, timing.TargetVideoDelay());
  timing.IncomingTimestamp(90000, 1000);
  timing.UpdateCurrentDelay(90000);
  EXPECT_EQ(1100, timing.RenderTimeMs(90000, 1000));
  EXPECT_EQ(1133, timing.RenderTimeMs(90000 + 3000, 1000));
  EXPECT_EQ(90, timing.MaxWaitingTime(1100, 1000));
  timing.StopDecodeTimer(0, 30, 0, 0);
  EXPECT_EQ(60, timing.MaxWaitingTime(1100, 1000));
  timing.set_min_playout_delay(0);
  EXPECT_EQ(60u, timing.TargetVideoDelay());
}

// The decode time the delay allows for is the 95th percentile of the recent ones: up to one slow frame in twenty does
// not set it, more do.
TEST(TimingTest, DecodeAllowanceIsThe95thPercentileOfRecentDecodeTimes) {
  SimulatedClock clock(0);
  VCMTiming timing(&clock);
  timing.set_render_delay(10);
  timing.SetJitterDelay(20);
  for (int i = 0; i < 95; ++i) timing.StopDecodeTimer(0, 5, 0, 0);
  for (int i = 0; i < 5; ++i) timing.StopDecodeTimer(0, 200, 0, 0);
  EXPECT_EQ(35u, timing.TargetVideoDelay()) << "five slow frames in a hundred";
  timing.StopDecodeTimer(0, 200, 0, 0);  // the oldest 5 ms one leaves
  EXPECT_EQ(230u, timing.TargetVideoDelay()) << "six slow frames in a hundred";
}

TEST(TimingTest, CurrentDelayMovesAtMostOneHundredMsPerSecond) {
  SimulatedClock clock(0);
  VCMTiming timing(&clock);
  timing.set_render_delay(0);
  timing.SetJitterDelay(50);
  timing.UpdateCurrentDelay(0u);
  EXPECT_EQ(50u, timing.CurrentDelay());
  timing.SetJitterDelay(500);
  timing.UpdateCurrentDelay(90000u);  // one second of video later
  EXPECT_EQ(150u, timing.CurrentDelay());
  timing.UpdateCurrentDelay(90000u);  // no video time passed
  EXPECT_EQ(150u, timing.CurrentDelay());
  timing.UpdateCurrentDelay(90000u + 45000u);
  EXPECT_EQ(200u, timing.CurrentDelay());
  // A frame decoded 30 ms late adds the lateness.
  timing.UpdateCurrentDelay(1000, 1030);
  EXPECT_EQ(230u, timing.CurrentDelay());
}

TEST(TimingTest, LocalTimeFollowsTheEarliestArrival) {
  SimulatedClock clock(0);
  VCMTiming timing(&clock);
  timing.set_render_delay(0);
  timing.IncomingTimestamp(0, 1000);
  timing.IncomingTimestamp(9000, 1150);  // 50 ms late
  timing.UpdateCurrentDelay(0u);
  EXPECT_NEAR(1200, timing.RenderTimeMs(18000, 0), 2);
  timing.IncomingTimestamp(0xfffffff0u + 0, 5000);  // far away: starts afresh
}

TEST(EncodedFrameTest, AddLayerCompletesAtTheAnnouncedIndex) {
  uint8_t base[3] = {1, 2, 3};
  uint8_t upper[2] = {4, 5};
  EncodedImage image(base, 3, 3);
  VCMEncodedFrame held(image, 124, kVideoCodecOpenH264SVC);
  held.SetHighestSpatialIndex(1);
  VCMEncodedFrame layer0(image, 124, kVideoCodecOpenH264SVC);
  EncodedImage image1(upper, 2, 2);
  VCMEncodedFrame layer1(image1, 124, kVideoCodecOpenH264SVC);
  EXPECT_EQ(VCMEncodedFrame::kLayerError, held.AddLayer(layer0, 5));
  EXPECT_EQ(VCMEncodedFrame::kLayerPending, held.AddLayer(layer0, 0));
  EXPECT_EQ(VCMEncodedFrame::kLayerComplete, held.AddLayer(layer1, 1));
  EXPECT_TRUE(held.Complete());
  VCMEncodedFrame copy = held;
  ASSERT_EQ(2u, copy.EncodedImage().layerBuffers[1].length);
  EXPECT_EQ(4, copy.EncodedImage().layerBuffers[1].data[0]);
  EXPECT_NE(held.EncodedImage().layerBuffers[1].data, copy.EncodedImage().layerBuffers[1].data);
}

}  // namespace
}  // namespace webrtc
