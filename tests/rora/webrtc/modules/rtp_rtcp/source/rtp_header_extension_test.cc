/*
 * Checks the map that ties RTP header extension types to ids, sizes the extension block and tells
 * a sender which extensions are due. Registration decides id, active flag and interval; the length
 * functions and the FirstDue/NextDue walk then go by the active entries in id order. Due times
 * come from a simulated clock, so a test moves time on itself. Asking FirstDue is not a pure
 * query: an answer uses up the interval's slot.
 */
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_extension.h"

#include <gtest/gtest.h>

namespace webrtc {
namespace {

class ExtensionMapTest : public ::testing::Test {
 protected:
  // Declared before the map, which keeps the clock's address and reads it after construction; the
  // clock therefore outlives the map.
  SimulatedClock clock_{1000000000};
  RtpHeaderExtensionMap map_{&clock_};
};

TEST_F(ExtensionMapTest, IdRange) {
  // RFC 8285 one-byte headers have a four-bit id in which 0 marks padding and 15 is reserved,
  // leaving 1 to 14.
  EXPECT_EQ(-1, map_.Register(kRtpExtensionTransportSequenceNumber, 0));
  EXPECT_EQ(-1, map_.Register(kRtpExtensionTransportSequenceNumber, 15));
  EXPECT_EQ(0, map_.Register(kRtpExtensionSFU, 14));
  EXPECT_EQ(1, map_.ActiveCount());
}

TEST_F(ExtensionMapTest, SameIdSameTypeSucceedsOtherTypeFails) {
  EXPECT_EQ(0, map_.Register(kRtpExtensionAbsoluteSendTime, 3));
  EXPECT_EQ(0, map_.Register(kRtpExtensionAbsoluteSendTime, 3));
  // A taken id is refused to another type and keeps its first owner, while repeating the same pair
  // is harmless.
  EXPECT_EQ(-1, map_.Register(kRtpExtensionTransportSequenceNumber, 3));
  RtpExtensionType type;
  ASSERT_EQ(0, map_.GetType(3, &type));
  EXPECT_EQ(kRtpExtensionAbsoluteSendTime, type);
  EXPECT_FALSE(map_.IsRegistered(kRtpExtensionTransportSequenceNumber));
}

TEST_F(ExtensionMapTest, ReregisteringSetsTheActiveFlag) {
  ASSERT_EQ(0, map_.RegisterInactive(kRtpExtensionVideoRotation, 4));
  EXPECT_EQ(0, map_.ActiveCount());
  ASSERT_EQ(0, map_.Register(kRtpExtensionVideoRotation, 4));
  EXPECT_EQ(1, map_.ActiveCount());
}

TEST_F(ExtensionMapTest, TypeWithoutExtensionHasNoLength) {
  // Registration does not require a known size. With no element to write, the four-byte block
  // header is not counted either, so the total is 0 and not 4.
  EXPECT_EQ(0, map_.Register(static_cast<RtpExtensionType>(7), 7));
  EXPECT_EQ(0u, map_.TotalLength());
}

TEST_F(ExtensionMapTest, TotalLength) {
  EXPECT_EQ(0u, map_.TotalLength());
  map_.Register(kRtpExtensionTransportSequenceNumber, 5);
  EXPECT_EQ(8u, map_.TotalLength());  // 4 + 3 rounded up
  map_.Deregister(kRtpExtensionTransportSequenceNumber);
  map_.Register(kRtpExtensionRapidSync, 13);
  map_.Register(kRtpExtensionSFU, 14);
  // 4 bytes of block header plus two elements of 8 bytes each.
  EXPECT_EQ(20u, map_.TotalLength());
  map_.SetActive(kRtpExtensionRapidSync, false);
  map_.SetActive(kRtpExtensionSFU, false);
  EXPECT_EQ(0u, map_.TotalLength());
}

TEST_F(ExtensionMapTest, LengthBeforeElement) {
  map_.Register(kRtpExtensionAbsoluteSendTime, 3);
  map_.Register(kRtpExtensionTransportSequenceNumber, 5);
  // Inactive id 4 sits between ids 3 and 5 but takes no room: the second offset below is 4 + 4 =
  // 8, with nothing added for rotation.
  map_.RegisterInactive(kRtpExtensionVideoRotation, 4);
  EXPECT_EQ(4, map_.LengthBeforeElement(kRtpExtensionAbsoluteSendTime));
  EXPECT_EQ(8, map_.LengthBeforeElement(kRtpExtensionTransportSequenceNumber));
  EXPECT_EQ(-1, map_.LengthBeforeElement(kRtpExtensionVideoRotation));
  EXPECT_EQ(-1, map_.LengthBeforeElement(kRtpExtensionAudioLevel));
}

TEST_F(ExtensionMapTest, DeregisterUnknownTypeSucceeds) {
  EXPECT_EQ(0, map_.Deregister(kRtpExtensionAudioLevel));
}

TEST_F(ExtensionMapTest, SameTypeUnderSeveralIdsActsOnTheLowest) {
  map_.Register(kRtpExtensionAudioLevel, 9);
  map_.Register(kRtpExtensionAudioLevel, 2);
  uint8_t id = 0;
  ASSERT_EQ(0, map_.GetId(kRtpExtensionAudioLevel, &id));
  EXPECT_EQ(2, id);
  // Only the entry with the lowest id goes, so the same type is still found under id 9.
  map_.Deregister(kRtpExtensionAudioLevel);
  ASSERT_EQ(0, map_.GetId(kRtpExtensionAudioLevel, &id));
  EXPECT_EQ(9, id);
}

TEST_F(ExtensionMapTest, DueWalkInIdOrder) {
  map_.Register(kRtpExtensionTransportSequenceNumber, 5);
  map_.Register(kRtpExtensionAbsoluteSendTime, 3);
  map_.RegisterInactive(kRtpExtensionVideoRotation, 4);
  map_.Register(kRtpExtensionSFUShort, 12);
  std::vector<RtpExtensionType> walk;
  for (RtpExtensionType t = map_.FirstDue(); t != kRtpExtensionNone; t = map_.NextDue(t)) {
    walk.push_back(t);
  }
  EXPECT_EQ((std::vector<RtpExtensionType>{kRtpExtensionAbsoluteSendTime,
                                           kRtpExtensionTransportSequenceNumber,
                                           kRtpExtensionSFUShort}),
            walk);
  // The walk cannot be resumed from a type that is inactive or not registered; it ends instead of
  // starting over.
  EXPECT_EQ(kRtpExtensionNone, map_.NextDue(kRtpExtensionVideoRotation));
  EXPECT_EQ(kRtpExtensionNone, map_.NextDue(kRtpExtensionAudioLevel));
}

TEST_F(ExtensionMapTest, IntervalZeroIsDueEveryTime) {
  ASSERT_EQ(0, map_.RegisterWithInterval(kRtpExtensionRapidSync, 13, 0));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kRtpExtensionRapidSync, map_.FirstDue());
}

TEST_F(ExtensionMapTest, IntervalLimitsHowOftenItIsDue) {
  ASSERT_EQ(0, map_.RegisterWithInterval(kRtpExtensionRapidSync, 13, 100));
  // The slot starts at the registration time.
  EXPECT_EQ(kRtpExtensionNone, map_.FirstDue());
  // Exactly 100 ms is enough. The answer below restarts the wait, which is why 99 ms later nothing
  // is due and 1 ms after that it is again.
  clock_.AdvanceTimeMilliseconds(100);
  EXPECT_EQ(kRtpExtensionRapidSync, map_.FirstDue());
  clock_.AdvanceTimeMilliseconds(99);
  EXPECT_EQ(kRtpExtensionNone, map_.FirstDue());
  clock_.AdvanceTimeMilliseconds(1);
  EXPECT_EQ(kRtpExtensionRapidSync, map_.FirstDue());
}

TEST_F(ExtensionMapTest, NegativeIntervalNeverDueButCounted) {
  ASSERT_EQ(0, map_.RegisterWithInterval(kRtpExtensionRapidSync, 13, -1));
  clock_.AdvanceTimeMilliseconds(10000);
  EXPECT_EQ(kRtpExtensionNone, map_.FirstDue());
  // A negative interval affects only the walk; the entry stays active, so its 8 bytes are still
  // reserved after the 4-byte header.
  EXPECT_EQ(12u, map_.TotalLength());
}

TEST_F(ExtensionMapTest, FailedRegistrationLeavesMapUnchanged) {
  map_.Register(kRtpExtensionAbsoluteSendTime, 3);
  EXPECT_EQ(-1, map_.RegisterWithInterval(kRtpExtensionRapidSync, 3, 0));
  EXPECT_FALSE(map_.IsRegistered(kRtpExtensionRapidSync));
  // Only the absolute send time remains: 4 + 4 bytes.
  EXPECT_EQ(8u, map_.TotalLength());
}

}  // namespace
}  // namespace webrtc
