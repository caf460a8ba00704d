/*
 * Exercises the ring that keeps sent RTP packets for retransmission, found by sequence number or
 * by layer id and layer counter. A packet is put in unsent; the pacer's first fetch or SetSent
 * marks it sent, which frees its slot for reuse once the ring comes round. Retransmission fetches
 * are further filtered by storage type, minimum time since the last send and, in layered or
 * meeting mode, an age limit. Storage has to be switched on with a size first. Elapsed times and
 * log limits run on the simulated clock.
 */
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_packet_history.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/rtp/rtp_test_helpers.h"
#include "tests/support/log_lines.h"

namespace webrtc {
namespace {

std::vector<uint8_t> Packet(uint16_t seq, size_t length = 100) {
  std::vector<uint8_t> p(length, 0x55);
  // A plain header with the sequence number in bytes 2 and 3, high byte first. The helpers below
  // read it back from there to tell which packet was returned.
  p[0] = 0x80;
  p[1] = 96;
  p[2] = static_cast<uint8_t>(seq >> 8);
  p[3] = static_cast<uint8_t>(seq);
  return p;
}

class PacketHistoryTest : public ::testing::Test {
 protected:
  PacketHistoryTest() : history_(&clock_) {}

  int32_t Put(uint16_t seq, StorageType storage = kAllowRetransmission, size_t length = 100) {
    std::vector<uint8_t> p = Packet(seq, length);
    return history_.PutRTPPacket(p.data(), p.size(), -1, storage);
  }
  int32_t PutLayered(uint16_t seq, uint8_t spatial, uint16_t c0, uint16_t c1, uint16_t c2) {
    std::vector<uint8_t> p = Packet(seq);
    StoredLayerInfo layer;
    layer.spatialId = spatial;
    layer.layerCounters[0] = c0;
    layer.layerCounters[1] = c1;
    layer.layerCounters[2] = c2;
    return history_.PutLayeredRTPPacket(p.data(), p.size(), -1, kAllowRetransmission, layer);
  }
  bool Get(uint16_t seq, int64_t min_elapsed, bool retransmit, uint16_t* got_seq = nullptr) {
    // The length is passed in as the buffer's capacity and handed back as the packet's size, so it
    // has to be set again before each fetch.
    size_t length = sizeof(buffer_);
    int64_t stored;
    bool ok = history_.GetPacketAndSetSendTime(seq, min_elapsed, retransmit, buffer_, &length, &stored);
    if (ok && got_seq) *got_seq = static_cast<uint16_t>((buffer_[2] << 8) | buffer_[3]);
    return ok;
  }
  bool GetLayer(uint8_t id, uint16_t counter, uint16_t* got_seq = nullptr) {
    size_t length = sizeof(buffer_);
    int64_t stored;
    bool ok = history_.GetLayerPacketAndSetSendTime(id, counter, 0, true, buffer_, &length, &stored);
    if (ok && got_seq) *got_seq = static_cast<uint16_t>((buffer_[2] << 8) | buffer_[3]);
    return ok;
  }

  SimulatedClock clock_{1000000000};
  RtpSentPacketHistory history_;
  uint8_t buffer_[RtpSentPacketHistory::kMaxPacketLength];
};

TEST_F(PacketHistoryTest, NothingStoredWhileOff) {
  EXPECT_FALSE(history_.StorePackets());
  // Storing while switched off counts as success and keeps nothing, so a sender need not check the
  // state first.
  EXPECT_EQ(0, Put(1));
  EXPECT_FALSE(Get(1, 0, false));
  EXPECT_FALSE(history_.SetSent(1));
}

TEST_F(PacketHistoryTest, StoresAndFindsBySequenceNumber) {
  history_.SetStorePacketsStatus(true, 10);
  // Runs 65530 to 65535 and then 0 to 3: ten packets across the wrap, exactly filling the ring.
  for (uint16_t s = 65530; s != 4; ++s) ASSERT_EQ(0, Put(s));
  uint16_t got;
  ASSERT_TRUE(Get(65533, 0, false, &got));
  EXPECT_EQ(65533, got);
  ASSERT_TRUE(Get(2, 0, false, &got));
  EXPECT_EQ(2, got);
  testing_support::LineCapture log;
  EXPECT_FALSE(Get(100, 0, false));
  EXPECT_TRUE(log.contains("No match for getting seqNum 100"));
}

TEST_F(PacketHistoryTest, RefusesOversizedPacket) {
  history_.SetStorePacketsStatus(true, 10);
  testing_support::LineCapture log;
  // 1500 bytes is the largest packet taken; one more is refused with -1.
  EXPECT_EQ(-1, Put(1, kAllowRetransmission, 1501));
  EXPECT_TRUE(log.contains("Failed to store RTP packet with length: 1501"));
  EXPECT_EQ(0, Put(2, kAllowRetransmission, 1500));
}

TEST_F(PacketHistoryTest, ResetPurges) {
  history_.SetStorePacketsStatus(true, 10);
  Put(1);
  testing_support::LineCapture log;
  // Switching on while already on starts over with an empty ring, even if the size is unchanged.
  history_.SetStorePacketsStatus(true, 10);
  EXPECT_TRUE(log.contains("Purging packet history in order to re-set status."));
  EXPECT_FALSE(Get(1, 0, false));
}

struct GrowthCase {
  uint16_t size;
  size_t grown;
};

TEST_F(PacketHistoryTest, RingGrowsWhileTheNextSlotWaitsInThePacer) {
  // A ring grows by half, 10 to 15, but not beyond 9600: half more than 9599 would be 14398, so it
  // gets a single slot, and 9600 stays.
  const GrowthCase cases[] = {{10, 15}, {9599, 9600}, {9600, 9600}};
  for (const GrowthCase& c : cases) {
    SCOPED_TRACE(c.size);
    // Off and on again gives each case an empty ring of its own starting size.
    history_.SetStorePacketsStatus(false, 0);
    history_.SetStorePacketsStatus(true, c.size);
    for (uint16_t s = 0; s < c.size; ++s) Put(s);  // none sent yet
    EXPECT_EQ(c.size, history_.Capacity());
    // Filling the ring did not grow it. This packet is the first to meet an occupied slot, that of
    // packet 0, which is still unsent.
    Put(c.size);
    EXPECT_EQ(c.grown, history_.Capacity());
    // A full ring that cannot grow overwrites the oldest packet.
    EXPECT_EQ(c.grown != c.size, Get(0, 0, false));
  }
}

TEST_F(PacketHistoryTest, SentSlotsAreReused) {
  history_.SetStorePacketsStatus(true, 2);
  Put(1);
  Put(2);
  EXPECT_TRUE(history_.SetSent(1));
  // Only the first call changes the state, so the result tells whether this call marked the packet
  // as sent.
  EXPECT_FALSE(history_.SetSent(1));
  EXPECT_TRUE(history_.SetSent(2));
  Put(3);
  EXPECT_EQ(2u, history_.Capacity());
  // Packet 1 was sent, so packet 3 took its slot and the ring kept its two slots.
  EXPECT_FALSE(Get(1, 0, false));
}

TEST_F(PacketHistoryTest, RetransmissionTimingAndStorage) {
  history_.SetStorePacketsStatus(true, 10);
  Put(1);
  Put(2, kDontRetransmit);
  ASSERT_TRUE(Get(1, 0, false));  // the pacer's first send
  clock_.AdvanceTimeMilliseconds(100);
  EXPECT_TRUE(Get(1, 50, true));  // first retransmission always served
  clock_.AdvanceTimeMilliseconds(20);
  // The refusal must not restart the wait. Time counts from the retransmission at 100 ms, so at
  // 150 ms the full 50 ms have passed and the next request is served.
  EXPECT_FALSE(Get(1, 50, true));  // retransmitted 20 ms ago
  clock_.AdvanceTimeMilliseconds(30);
  EXPECT_TRUE(Get(1, 50, true));
  EXPECT_TRUE(Get(2, 0, false));
  // kDontRetransmit does not stop the first send, only later retransmission requests.
  EXPECT_FALSE(Get(2, 0, true));  // never retransmitted
}

TEST_F(PacketHistoryTest, LayeredModeAgeLimit) {
  history_.SetStorePacketsStatus(true, 10);
  Put(1);
  ASSERT_TRUE(Get(1, 0, false));
  clock_.AdvanceTimeMilliseconds(600);
  EXPECT_TRUE(Get(1, 0, true));  // not layered
  Put(2);
  ASSERT_TRUE(Get(2, 0, false));
  history_.SetLayered();
  EXPECT_TRUE(history_.Layered());
  clock_.AdvanceTimeMilliseconds(600);
  // The same 600 ms that passed before SetLayered are now too old for a retransmission.
  EXPECT_FALSE(Get(2, 0, true));
  EXPECT_TRUE(Get(2, 0, false));  // the pacer's own sends have no limit
  clock_.AdvanceTimeMilliseconds(400);
  // The pacer's send above renewed the send time. The age is 400 ms since that send, not 1000 ms
  // since the first, and lies within the limit.
  EXPECT_TRUE(Get(2, 0, true));
  // A packet never sent counts from time 0.
  Put(3);
  // With a send time of 0 the age is the whole clock value, far over the limit.
  EXPECT_FALSE(Get(3, 0, true));
}

TEST(MeetingHistoryTest, AgeLimitForEveryRetransmission) {
  SimulatedClock clock(1000000000);
  // The second argument switches the age limit on from the start, without SetLayered.
  RtpSentPacketHistory history(&clock, true);
  history.SetStorePacketsStatus(true, 10);
  std::vector<uint8_t> p = Packet(1);
  history.PutRTPPacket(p.data(), p.size(), -1, kAllowRetransmission);
  uint8_t buffer[1500];
  size_t length = sizeof(buffer);
  int64_t stored;
  ASSERT_TRUE(history.GetPacketAndSetSendTime(1, 0, false, buffer, &length, &stored));
  clock.AdvanceTimeMilliseconds(501);
  length = sizeof(buffer);
  EXPECT_FALSE(history.GetPacketAndSetSendTime(1, 0, true, buffer, &length, &stored));
}

TEST_F(PacketHistoryTest, LayerLookup) {
  history_.SetStorePacketsStatus(true, 10);
  PutLayered(1, 0, 1, 1, 1);
  // A layer id is spatial * 3 + temporal, and the temporal part picks which of the three counters
  // is compared.
  PutLayered(2, 1, 1, 1, 7);
  PutLayered(3, 1, 1, 2, 8);
  uint16_t got;
  // Layer id 5: spatial 1, temporal 2 -> third counter.
  ASSERT_TRUE(GetLayer(5, 8, &got));
  EXPECT_EQ(3, got);
  ASSERT_TRUE(GetLayer(4, 1, &got));  // spatial 1, temporal 1, counter 1: first match
  EXPECT_EQ(2, got);
  testing_support::LineCapture log;
  // Counter 7 exists as a third counter, but in packet 2 of spatial layer 1; id 2 asks for spatial
  // layer 0.
  EXPECT_FALSE(GetLayer(2, 7));  // spatial 0
  EXPECT_TRUE(log.contains("No match for getting id/subSeq 2/7"));
}

TEST_F(PacketHistoryTest, LayerIdsBeyondTheTableAreRefused) {
  history_.SetStorePacketsStatus(true, 10);
  PutLayered(1, 4, 1, 1, 1);
  testing_support::LineCapture log;
  // Five spatial layers with three temporal ones give ids 0 to 14. Anything higher has to be
  // refused before it is split into a layer and a counter index.
  for (int id : {15, 16, 200, 255}) EXPECT_FALSE(GetLayer(static_cast<uint8_t>(id), 1));
  EXPECT_TRUE(log.contains("Invalid layer id 15"));
  EXPECT_TRUE(GetLayer(14, 1));
}

TEST_F(PacketHistoryTest, StaleLayerCountersOfAReusedSlotDoNotMatch) {
  history_.SetStorePacketsStatus(true, 1);
  PutLayered(1, 0, 9, 9, 9);
  // Marking it sent lets the next packet take over the slot.
  ASSERT_TRUE(history_.SetSent(1));
  Put(2);  // reuses the only slot without layer information
  EXPECT_FALSE(GetLayer(0, 9));
  // A packet stored without layer information must not answer to counter 0 either, or a request
  // could be served a packet of no layer.
  EXPECT_FALSE(GetLayer(0, 0));
  EXPECT_TRUE(Get(2, 0, false));
}

TEST_F(PacketHistoryTest, StoredTimeIsCaptureTimeOrNow) {
  history_.SetStorePacketsStatus(true, 10);
  std::vector<uint8_t> p = Packet(1);
  history_.PutRTPPacket(p.data(), p.size(), 1234, kAllowRetransmission);
  p = Packet(2);
  // A capture time of 0 means none is known; the current time is stored instead.
  history_.PutRTPPacket(p.data(), p.size(), 0, kAllowRetransmission);
  size_t length = sizeof(buffer_);
  int64_t stored = 0;
  ASSERT_TRUE(history_.GetPacketAndSetSendTime(1, 0, false, buffer_, &length, &stored));
  EXPECT_EQ(1234, stored);
  length = sizeof(buffer_);
  ASSERT_TRUE(history_.GetPacketAndSetSendTime(2, 0, false, buffer_, &length, &stored));
  EXPECT_EQ(clock_.TimeInMilliseconds(), stored);
}

// A ring written over three and a half times finds each packet it holds by number and by layer
// counter (the lowest slot when two share a counter) and none of those overwritten.
TEST_F(PacketHistoryTest, LookupsFollowTheRingAsItIsOverwritten) {
  history_.SetStorePacketsStatus(true, 50);
  for (int i = 0; i < 175; ++i) {
    const uint16_t seq = static_cast<uint16_t>(i);
    // The first counter is shared by two neighbouring packets, while the other two equal the
    // sequence number.
    ASSERT_EQ(0, PutLayered(seq, 1, static_cast<uint16_t>(i / 2), seq, seq));
    // Without this the ring would grow on reaching an unsent slot instead of overwriting it.
    ASSERT_TRUE(history_.SetSent(seq));
  }
  ASSERT_EQ(50u, history_.Capacity());
  uint16_t got = 0;
  for (int i = 0; i < 175; ++i) {
    SCOPED_TRACE(i);
    const uint16_t seq = static_cast<uint16_t>(i);
    // The last 50 of 175 packets remain, 125 to 174.
    const bool held = i >= 125;
    EXPECT_EQ(held, Get(seq, 0, false, &got));
    if (held) {
      EXPECT_EQ(seq, got);
    }
    // Layer id 4: spatial 1, temporal 1.
    EXPECT_EQ(held, GetLayer(4, seq, &got));
    if (held) {
      EXPECT_EQ(seq, got);
    }
  }
  // Temporal 0: packets 2k and 2k + 1 share counter k; the lower slot is 2k's, until 2k is gone.
  ASSERT_TRUE(GetLayer(3, 70, &got));
  EXPECT_EQ(140, got);
  // Counter 62 belonged to 124 and 125. Packet 174 has taken the slot of 124, so the lookup must
  // move on to 125.
  ASSERT_TRUE(GetLayer(3, 62, &got));
  EXPECT_EQ(125, got);
  // Both holders, 122 and 123, have been overwritten.
  EXPECT_FALSE(GetLayer(3, 61));
}

// A partner's requests for packets the history does not hold give a line a second of each kind,
// which counts the lines held back.
TEST_F(PacketHistoryTest, MissesAreLoggedOnceASecondWithTheCountHeldBack) {
  history_.SetStorePacketsStatus(true, 10);
  Put(1);
  testing_support::LineCapture log;
  for (int i = 0; i < 100; ++i) {
    EXPECT_FALSE(Get(static_cast<uint16_t>(500 + i), 0, true));
    EXPECT_FALSE(GetLayer(0, static_cast<uint16_t>(700 + i)));
    // The last of the 100 rounds asks at 891 ms, still within a second of the first line, so 99
    // requests of each kind are held back.
    clock_.AdvanceTimeMilliseconds(9);
  }
  EXPECT_EQ(1, log.countContaining("No match for getting seqNum"));
  EXPECT_EQ(1, log.countContaining("No match for getting id/subSeq"));
  clock_.AdvanceTimeMilliseconds(200);
  // Now 1100 ms after the first line. Each kind keeps its own count, so both report 99 and not a
  // joint 198.
  EXPECT_FALSE(Get(42, 0, true));
  EXPECT_FALSE(GetLayer(0, 42));
  EXPECT_TRUE(log.contains("No match for getting seqNum 42 (99 more since the last line)")) << log.joined();
  EXPECT_TRUE(log.contains("No match for getting id/subSeq 0/42 (99 more since the last line)")) << log.joined();
}

}  // namespace
}  // namespace webrtc
