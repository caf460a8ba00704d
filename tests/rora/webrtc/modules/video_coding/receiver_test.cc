/*
 * Feeds hand-built layer packets into VCMReceiver and checks which layer it decodes, which frames
 * it holds and what it asks to be resent. A test picks a call type with Create, pushes one-packet
 * frames with Insert and takes them out with Decode, on a simulated clock. Layer buffers are
 * addressed by one index, spatial x 3 + target temporal, and the sequence counters in next_seq_
 * use the same index, so a test can fake a loss by raising a counter. The last test checks the
 * time stamp order on its own.
 */
#include "rora/webrtc/modules/video_coding/receiver.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "tests/support/log_capture.h"

namespace webrtc {
namespace {

struct LayerPacketCase {
  uint32_t ts;
  bool key;
  int s, t;    // the packet's own layer
  int ts_, tt;  // announced target
  bool allLayers = false;
};

class ReceiverTest : public ::testing::Test {
 protected:
  ReceiverTest() : clock_(1000000), timing_(&clock_) {}
  void Create(CallType type) {
    receiver_ = std::make_unique<VCMReceiver>(&timing_, &clock_, &factory_, type);
  }
  // One single-packet frame; every layer index keeps its own sequence numbering.
  int32_t Insert(const LayerPacketCase& packet) {
    VCMPacket p;
    p.timestamp = packet.ts;
    p.frameType = packet.key ? kVideoFrameKey : kVideoFrameDelta;
    p.isFirstPacket = true;
    p.markerBit = true;
    p.codec = kVideoCodecGeneric;
    p.payloadType = 100;
    // The payload is four bytes holding the spatial index, so a test can tell from the first byte
    // which layer a buffer came from.
    p.data.assign(4, static_cast<uint8_t>(packet.s));
    p.layer.spatialIdx = static_cast<uint8_t>(packet.s);
    p.layer.temporalIdx = static_cast<uint8_t>(packet.t);
    p.layer.targetSpatialIdx = static_cast<uint8_t>(packet.ts_);
    p.layer.targetTemporalIdx = static_cast<uint8_t>(packet.tt);
    p.layer.allLayers = packet.allLayers;
    // The temporal part comes from the announced target, not from the packet's own layer, and is
    // capped at 2: spatial 1 with target temporal 15 gives 1 x 3 + 2 = 5.
    const int index = packet.s * 3 + (packet.tt > 2 ? 2 : packet.tt);
    const uint16_t seq = next_seq_[index]++;
    // All entries get the same number, so the layer's sequence looks continuous whichever entry is
    // read.
    for (auto& n : p.layer.layerSeqNums) n = seq;
    p.seqNum = seq;
    return receiver_->InsertPacketGC(p);
  }
  std::shared_ptr<VCMEncodedFrame> Decode() {
    int64_t render = 0;
    auto frame = receiver_->FrameForDecodingGC(0, render, false);
    // The returned frame itself stays held; just the frames older than it are released. Tests that
    // count held frames rely on this.
    if (frame) receiver_->ReleaseFramesBefore(frame->TimeStamp());
    return frame;
  }
  static LayerId L(int s, int t) { return LayerId{static_cast<uint8_t>(s), static_cast<uint8_t>(t)}; }
  bool HasFrame(int index) {
    uint32_t ts;
    return receiver_->layerJitterBuffer(index)->NextCompleteTimestamp(0, &ts);
  }

  // The order matters: timing_ takes the clock's address and the receiver takes the addresses of
  // all three members above it, so the receiver has to be destroyed first.
  SimulatedClock clock_;
  VCMTiming timing_;
  EventFactoryImpl factory_;
  std::unique_ptr<VCMReceiver> receiver_;
  std::map<int, uint16_t> next_seq_;
};

TEST_F(ReceiverTest, AllLayersPacketAboveTheCurrentLayerIsDropped) {
  Create(SFU_SIMULCAST);
  // A dropped packet still answers 0. Buffer 3 would be the packet's own layer (1, 0), buffer 5
  // the capped target temporal; both must stay empty.
  EXPECT_EQ(0, Insert({3000, true, 1, 0, 15, 15, true}));
  EXPECT_FALSE(HasFrame(3));
  EXPECT_FALSE(HasFrame(5));
  // At the current layer: stored under spatial x 3 + target temporal.
  EXPECT_EQ(0, Insert({3000, true, 0, 0, 0, 0, true}));
  EXPECT_TRUE(HasFrame(0));
}

TEST_F(ReceiverTest, OnlyAKeyFrameWithANewTimestampAnnouncesATarget) {
  Create(SFU_SIMULCAST);
  // A delta frame naming (1, 0) leaves the target at (0, 0).
  Insert({3000, false, 0, 0, 1, 0});
  EXPECT_EQ(L(0, 0), receiver_->targetLayer());
  Insert({6000, true, 1, 0, 1, 0});
  EXPECT_EQ(L(1, 0), receiver_->targetLayer());
  EXPECT_EQ(L(1, 0), receiver_->currentLayer()) << "nothing was left to decode";
  Insert({6000, true, 1, 0, 2, 0});
  EXPECT_EQ(L(1, 0), receiver_->targetLayer()) << "same time stamp as the announcement";
}

class ReceiverSwitchTest : public ReceiverTest, public ::testing::WithParamInterface<CallType> {};

TEST_P(ReceiverSwitchTest, SwitchWaitsUntilTheCurrentLayerIsDrained) {
  testing_support::LogCapture log(rtc::LS_INFO);
  Create(GetParam());
  // Settle on (0, 2).
  Insert({3000, true, 0, 2, 0, 2});
  ASSERT_EQ(L(0, 2), receiver_->currentLayer());
  Insert({6000, false, 0, 2, 0, 2});
  Insert({9000, false, 0, 2, 0, 2});
  ASSERT_NE(nullptr, Decode());  // 3000
  // The server announces (1, 2); layer 0 frames still wait for decoding.
  Insert({12000, true, 1, 2, 1, 2});
  // Goes to buffer 0 x 3 + 2 = 2, while the packet before it went to 1 x 3 + 2 = 5.
  Insert({12000, true, 0, 2, 1, 2});
  EXPECT_EQ(L(1, 2), receiver_->targetLayer());
  EXPECT_EQ(L(0, 2), receiver_->currentLayer());
  EXPECT_TRUE(HasFrame(5));
  // 9000 is still waiting in the old layer after this call, so the switch has to hold off.
  auto f = Decode();
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(6000u, f->TimeStamp());
  EXPECT_EQ(L(0, 2), receiver_->currentLayer());
  // Taking 9000 completes the switch. The base-layer frame 12000 does not hold it back, as it
  // carries the time stamp of the announcement.
  f = Decode();
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(9000u, f->TimeStamp());
  EXPECT_EQ(L(1, 2), receiver_->currentLayer());
  EXPECT_TRUE(log.any("CURRENT EMPTY WHEN DECODING"));
  EXPECT_TRUE(HasFrame(5)) << "the new target layer is kept";
  if (GetParam() == MCU)
    EXPECT_TRUE(HasFrame(2)) << "MCU decoding reads the lower spatial layer too";
  else
    EXPECT_FALSE(HasFrame(2));
}

TEST_P(ReceiverSwitchTest, SwitchTimesOutAfterOneSecondOfVideo) {
  testing_support::LogCapture log(rtc::LS_INFO);
  Create(GetParam());
  const uint32_t base = 0xfffe0000u;  // across the time stamp wrap
  Insert({base, true, 0, 0, 0, 0});
  Insert({base + 3000, false, 0, 0, 0, 0});
  Insert({base + 6000, true, 1, 0, 1, 0});
  ASSERT_EQ(L(1, 0), receiver_->targetLayer());
  ASSERT_EQ(L(0, 0), receiver_->currentLayer());
  // Nothing is decoded here, so the old layer never drains and just the timeout can switch. It
  // counts from the announcing frame at base + 6000: 89999 ticks are too few, 90000 (one second at
  // 90 kHz) are enough.
  Insert({base + 6000 + 89999, false, 1, 0, 1, 0});
  EXPECT_EQ(L(0, 0), receiver_->currentLayer());
  Insert({base + 6000 + 90000, false, 1, 0, 1, 0});
  EXPECT_EQ(L(1, 0), receiver_->currentLayer());
  EXPECT_TRUE(log.any("(TIMEOUT): diff=90000"));
}

// ONE_VS_ONE is left out because InsertPacketGC refuses it with -1.
INSTANTIATE_TEST_SUITE_P(CallTypes, ReceiverSwitchTest, ::testing::Values(SFU_SIMULCAST, MCU));

TEST_F(ReceiverTest, McuAssemblesTheSpatialLayersOfAFrame) {
  Create(MCU);
  Insert({3000, true, 0, 0, 1, 0});  // announces (1, 0) and switches at once
  ASSERT_EQ(L(1, 0), receiver_->currentLayer());
  // Only the base layer of frame 3000 so far: no frame.
  EXPECT_EQ(nullptr, Decode());
  Insert({3000, true, 1, 0, 1, 0});
  auto frame = Decode();
  ASSERT_NE(nullptr, frame);
  EXPECT_TRUE(frame->Complete());
  EXPECT_EQ(4u, frame->EncodedImage().layerBuffers[0].length);
  EXPECT_EQ(4u, frame->EncodedImage().layerBuffers[1].length);
  EXPECT_EQ(1, frame->EncodedImage().layerBuffers[1].data[0]);
}

TEST_F(ReceiverTest, ReleaseFramesBeforeIsWrapAware) {
  Create(SFU_SIMULCAST);
  Insert({0xffffff00u, true, 0, 0, 0, 0});
  Insert({0x00000100u, false, 0, 0, 0, 0});
  int64_t render;
  // Calls the receiver directly, since Decode() would already release the older frame. The second
  // time stamp is 0x200 ticks after the first, although its value is smaller.
  ASSERT_NE(nullptr, receiver_->FrameForDecodingGC(0, render, false));
  auto second = receiver_->FrameForDecodingGC(0, render, false);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(2u, receiver_->heldFrameCount());
  receiver_->ReleaseFramesBefore(0x00000100u);
  EXPECT_EQ(1u, receiver_->heldFrameCount()) << "the older frame before the wrap is freed, the decoded one stays";
}

TEST_F(ReceiverTest, LayerIndexBeyondTheTableIsDroppedAndTheTargetClamped) {
  testing_support::LogCapture log(rtc::LS_WARNING);
  Create(SFU_SIMULCAST);
  // The short extension turns nibble 15 into spatial index 5.
  EXPECT_EQ(0, Insert({3000, true, 5, 0, 5, 0}));
  EXPECT_EQ(L(4, 0), receiver_->targetLayer());
  EXPECT_TRUE(log.any("layer index out of range"));
  // 4 x 3 + 2 = 14 is the last valid index; the packet before it came to 5 x 3 + 0 = 15.
  EXPECT_EQ(0, Insert({6000, true, 4, 2, 4, 2}));
  EXPECT_TRUE(HasFrame(14));
}

TEST_F(ReceiverTest, MinReceiverDelayBounds) {
  Create(SFU_SIMULCAST);
  // 10000 is the highest accepted delay. The refused values below leave the earlier setting in
  // place.
  EXPECT_EQ(0, receiver_->SetMinReceiverDelay(10000));
  EXPECT_EQ(20000, receiver_->maxVideoDelayMs());
  EXPECT_EQ(10000u, receiver_->layerTiming(7)->min_playout_delay());
  EXPECT_EQ(0u, timing_.min_playout_delay()) << "the owner's timing is not touched in group calls";
  EXPECT_EQ(-1, receiver_->SetMinReceiverDelay(10001));
  EXPECT_EQ(-1, receiver_->SetMinReceiverDelay(-1));
  EXPECT_EQ(20000, receiver_->maxVideoDelayMs());
}

TEST_F(ReceiverTest, ResetReturnsToTheBaseLayerAndEmptiesHeldFrames) {
  Create(SFU_SIMULCAST);
  Insert({3000, true, 1, 0, 1, 0});
  ASSERT_NE(nullptr, Decode());
  ASSERT_EQ(1u, receiver_->heldFrameCount());
  receiver_->Reset();
  EXPECT_EQ(L(0, 0), receiver_->currentLayer());
  EXPECT_EQ(L(0, 0), receiver_->targetLayer());
  EXPECT_EQ(0u, receiver_->heldFrameCount());
  EXPECT_EQ(0, receiver_->RenderBufferSizeMs());
}

TEST_F(ReceiverTest, GroupOperationsOnAOneToOneReceiverFail) {
  testing_support::LogCapture log(rtc::LS_ERROR);
  Create(ONE_VS_ONE);
  VCMPacket p;
  EXPECT_EQ(-1, receiver_->InsertPacketGC(p));
  int64_t render;
  EXPECT_EQ(nullptr, receiver_->FrameForDecodingGC(0, render, false));
  EXPECT_TRUE(log.has("InsertPacketGC invalid callType, expected=SFU, actual=ONE_VS_ONE or MCU"));
  EXPECT_TRUE(log.has("FrameForDecodingGC call invalid for 1-1 call !!!!"));
}

TEST_F(ReceiverTest, NackListsCoverTheCurrentAndTargetLayers) {
  Create(SFU_SIMULCAST);
  receiver_->SetNackMode(kNack, -1, -1);
  Insert({3000, true, 0, 0, 0, 0});
  ASSERT_NE(nullptr, Decode());
  // The first packet had number 0, so the next one gets 3, and 1 and 2 are missing.
  next_seq_[0] += 2;  // two packets of layer 0 lost
  Insert({9000, false, 0, 0, 0, 0});
  next_seq_[4] += 5;
  // As a delta frame it cannot announce (1, 1), so buffer 1 x 3 + 1 = 4 stays out of the lists.
  Insert({9000, false, 1, 1, 1, 1});  // layer 4 is neither current nor target
  LayerNackLists lists;
  bool key = false;
  int total = 0;
  receiver_->NackListGC(&lists, &key, &total);
  EXPECT_EQ(2, total);
  EXPECT_EQ(2u, lists[0].size());
  EXPECT_TRUE(lists[4].empty());
}

TEST(TimestampOrderTest, NewerIsWrapAware) {
  EXPECT_TRUE(IsNewerTimestamp(1, 0xffffffffu));
  EXPECT_FALSE(IsNewerTimestamp(0xffffffffu, 1));
  EXPECT_FALSE(IsNewerTimestamp(5, 5));
  // Exactly half the range apart, the distance is 0x80000000 both ways. The larger value then
  // counts as newer, so the two directions never give the same answer.
  EXPECT_TRUE(IsNewerTimestamp(0x80000001u, 1));
  EXPECT_FALSE(IsNewerTimestamp(1, 0x80000001u));
}

}  // namespace
}  // namespace webrtc
