// Send time history, transport feedback adapter and the feedback loss tracker.
#include <gtest/gtest.h>

#include "platform/rtp/rtcp_transport_feedback.h"
#include "rora/webrtc/modules/congestion_controller/send_time_history.h"
#include "rora/webrtc/modules/congestion_controller/transport_feedback_adapter.h"
#include "rora/webrtc/modules/congestion_controller/transport_feedback_packet_loss_tracker.h"
#include "tests/support/log_capture.h"
#include "tests/support/rtp/rtcp_abuse.h"

namespace webrtc {
namespace cc {
namespace {

// The default send time of -1 marks a packet that is registered but not yet sent.
PacketFeedback Packet(uint16_t seq, uint32_t size, int64_t created_ms, int64_t send_ms = -1) {
  PacketFeedback p;
  p.sequence_number = seq;
  p.payload_size = size;
  p.creation_time_ms = created_ms;
  p.send_time_ms = send_ms;
  return p;
}

class SendTimeHistoryTest : public ::testing::Test {
 protected:
  SimulatedClock clock_{0};
  SendTimeHistory history_{&clock_, 60000};
};

// An unwrapped number goes to the nearest position to the previous one, so 65535, 0 continues at
// 65536. From 10 to 50000 the shorter way would be backwards, but it would end at -15536, so the
// number stays 50000. The last two cases are exactly half the range apart, where both directions
// are equally long.
TEST_F(SendTimeHistoryTest, UnwrapTable) {
  struct Case { std::vector<uint16_t> seqs; std::vector<int64_t> unwrapped; } cases[] = {
      {{65535, 0, 65535}, {65535, 65536, 65535}},
      {{10, 50000}, {10, 50000}},
      {{0, 32768}, {0, 32768}},
      {{32768, 0}, {32768, 0}},
  };
  for (const auto& c : cases) {
    // Unwrapping depends on the numbers seen before, so each case needs a history of its own.
    SendTimeHistory h(&clock_, 60000);
    for (size_t i = 0; i < c.seqs.size(); ++i) {
      h.AddAndRemoveOld(Packet(c.seqs[i], 100, 0));
      auto p = h.GetPacket(c.seqs[i]);
      ASSERT_TRUE(p);
      EXPECT_EQ(c.unwrapped[i], p->long_sequence_number) << i;
    }
  }
}

// A packet exactly 60000 ms old is kept and one of 60001 ms is dropped. The removal happens while
// another packet is being added, which is why the test adds packets 2 and 3 before it looks for
// packet 1.
TEST_F(SendTimeHistoryTest, AgeLimit) {
  history_.AddAndRemoveOld(Packet(1, 100, 0));
  clock_.AdvanceTimeMilliseconds(60000);
  history_.AddAndRemoveOld(Packet(2, 100, 60000));
  EXPECT_TRUE(history_.GetPacket(1));
  clock_.AdvanceTimeMilliseconds(1);
  history_.AddAndRemoveOld(Packet(3, 100, 60001));
  EXPECT_FALSE(history_.GetPacket(1));
}

TEST_F(SendTimeHistoryTest, BytesInFlight) {
  history_.AddAndRemoveOld(Packet(1, 1000, 0));
  EXPECT_EQ(0u, history_.GetOutstandingData(0, 0));
  EXPECT_TRUE(history_.OnSentPacket(1, 10));
  EXPECT_EQ(1000u, history_.GetOutstandingData(0, 0));
  // Reporting the same packet as sent again updates its send time, seen as 11 further down, but
  // must not count its 1000 bytes twice.
  EXPECT_TRUE(history_.OnSentPacket(1, 11));
  EXPECT_EQ(1000u, history_.GetOutstandingData(0, 0));
  history_.AddAndRemoveOld(Packet(2, 0, 0));
  history_.OnSentPacket(2, 12);
  EXPECT_EQ(1000u, history_.GetOutstandingData(0, 0)) << "size 0 never counts";
  PacketFeedback fb;
  fb.sequence_number = 1;
  fb.arrival_time_ms = 77;
  // The lookup fills in what the history knows, here the send time, and leaves the arrival time
  // that the caller had set. It also acknowledges the packet, which takes its bytes out of flight.
  EXPECT_TRUE(history_.GetFeedback(1, &fb, true));
  EXPECT_EQ(77, fb.arrival_time_ms);
  EXPECT_EQ(11, fb.send_time_ms);
  EXPECT_EQ(0u, history_.GetOutstandingData(0, 0));
  EXPECT_FALSE(history_.OnSentPacket(99, 20));
}

// With 110 acknowledged, records below 110 - 5 = 105 are erased: 104 is gone and 105 is still
// there. The records that remain at or below 110 no longer count as in flight, leaving 111 to 115
// with 100 bytes each.
TEST_F(SendTimeHistoryTest, AcknowledgementErasesOlderThanFiveBelow) {
  for (uint16_t s = 95; s <= 115; ++s) {
    history_.AddAndRemoveOld(Packet(s, 100, 0));
    history_.OnSentPacket(s, 1);
  }
  PacketFeedback a;
  a.sequence_number = 100;
  history_.GetFeedback(100, &a, false);
  PacketFeedback b;
  b.sequence_number = 110;
  history_.GetFeedback(110, &b, false);
  EXPECT_FALSE(history_.GetPacket(104));
  EXPECT_TRUE(history_.GetPacket(105));
  EXPECT_TRUE(history_.GetPacket(110));
  EXPECT_EQ(5u * 100, history_.GetOutstandingData(0, 0));  // 111..115
  PacketFeedback unknown;
  unknown.sequence_number = 120;
  unknown.arrival_time_ms = 5;
  // Number 120 was never added, so the lookup fails, but the acknowledgement still moves up to it
  // and covers 111 to 115.
  EXPECT_FALSE(history_.GetFeedback(120, &unknown, true));
  EXPECT_EQ(0u, history_.GetOutstandingData(0, 0)) << "acknowledged up to 120 all the same";
}

class AdapterTest : public ::testing::Test {
 protected:
  SimulatedClock clock_{1000000};
  TransportFeedbackAdapter adapter_{&clock_};
};

// The time in a feedback has an arbitrary origin, so the first one is tied to the local clock: its
// base of 0 becomes the current time, and a packet 250000 microseconds later arrives 250 ms after
// that.
TEST_F(AdapterTest, FirstFeedbackSetsTheTimeBase) {
  adapter_.AddPacket(0, 10, 500, PacedPacketInfo());
  adapter_.OnSentPacket(10, 900);
  EXPECT_EQ(500u, adapter_.GetOutstandingBytes());
  rtcp::TransportFeedback fb;
  fb.SetBase(10, 0);
  ASSERT_TRUE(fb.AddReceivedPacket(10, 250000));  // 1000 ticks after the base
  adapter_.OnTransportFeedback(fb);
  auto v = adapter_.GetTransportFeedbackVector();
  ASSERT_EQ(1u, v.size());
  EXPECT_EQ(clock_.TimeInMilliseconds() + 250, v[0].arrival_time_ms);
  EXPECT_EQ(900, v[0].send_time_ms);
  EXPECT_EQ(0u, adapter_.GetOutstandingBytes());
}

// Only packet 1 is reported as received. The three numbers between the base and it, 65534, 65535
// and 0, still get entries in sending order, with an arrival time of -1 that marks them as
// missing.
TEST_F(AdapterTest, MissingPacketsAcrossTheWrap) {
  for (uint16_t s : {65534, 65535, 0, 1}) adapter_.AddPacket(0, s, 100, PacedPacketInfo());
  rtcp::TransportFeedback fb;
  fb.SetBase(65534, 0);
  ASSERT_TRUE(fb.AddReceivedPacket(1, 1000));
  adapter_.OnTransportFeedback(fb);
  auto v = adapter_.GetTransportFeedbackVector();
  ASSERT_EQ(4u, v.size());
  EXPECT_EQ(65534, v[0].sequence_number);
  EXPECT_EQ(-1, v[0].arrival_time_ms);
  EXPECT_EQ(0, v[2].sequence_number);
  EXPECT_EQ(1, v[3].sequence_number);
  EXPECT_NE(-1, v[3].arrival_time_ms);
}

// Both packets arrive exactly at the base of their feedback, so their arrival times differ by as
// much as the bases do: 13 + 3 = 16 steps of 64 ms, or 1024 ms. Without handling the wrap, the
// second would land almost a full period before the first.
TEST_F(AdapterTest, BaseTimeWrapsForward) {
  for (uint16_t s : {1, 2}) adapter_.AddPacket(0, s, 100, PacedPacketInfo());
  rtcp::TransportFeedback a;
  a.SetBase(1, rtcp::TransportFeedback::kTimeWrapPeriodUs - 832000);  // 13 steps of 64 ms below the end
  a.AddReceivedPacket(1, rtcp::TransportFeedback::kTimeWrapPeriodUs - 832000);
  adapter_.OnTransportFeedback(a);
  // Saved now because the adapter's vector describes the latest feedback and is replaced by the
  // next one.
  const int64_t first = adapter_.GetTransportFeedbackVector()[0].arrival_time_ms;
  rtcp::TransportFeedback b;
  b.SetBase(2, 192000);  // 3 steps after the wrap: 1024 ms later
  b.AddReceivedPacket(2, 192000);
  adapter_.OnTransportFeedback(b);
  EXPECT_EQ(first + 1024, adapter_.GetTransportFeedbackVector()[0].arrival_time_ms);
}

TEST_F(AdapterTest, EmptyFeedbackAndOldPackets) {
  testing_support::LogCapture log;
  rtcp::TransportFeedback empty;
  empty.SetBase(5, 0);
  adapter_.OnTransportFeedback(empty);
  EXPECT_TRUE(adapter_.GetTransportFeedbackVector().empty());
  EXPECT_EQ(1, log.count("Empty transport feedback packet received."));
  adapter_.AddPacket(0, 7, 100, PacedPacketInfo());
  adapter_.OnSentPacket(7, clock_.TimeInMilliseconds());
  clock_.AdvanceTimeMilliseconds(61000);
  // Adding packet 8 is what makes the history drop packet 7, by then 61 s old. It also keeps 7
  // below the newest number, so the feedback about it is handed on and not refused.
  adapter_.AddPacket(0, 8, 100, PacedPacketInfo());
  rtcp::TransportFeedback fb;
  fb.SetBase(7, 0);
  fb.AddReceivedPacket(7, 0);
  adapter_.OnTransportFeedback(fb);
  auto v = adapter_.GetTransportFeedbackVector();
  ASSERT_EQ(1u, v.size());
  EXPECT_EQ(-1, v[0].send_time_ms) << "aged out: handed on without send information";
}

// Runs hand-written bytes through the real parser, so the adapter sees what a remote side could
// send, including combinations the building methods might not produce.
std::unique_ptr<rtcp::TransportFeedback> Parsed(const std::vector<uint8_t>& bytes) {
  return rtcp::TransportFeedback::ParseFrom(bytes.data(), bytes.size());
}

// Transport feedback whose numbers lie beyond what was sent or far behind it, as a broken or hostile
// partner sends it (written byte by byte). Packets 40000 to 40099 were sent, 100 bytes each, and a
// feedback acknowledged 40000 to 40049. What the case's feedback hands on is bounded by what was
// sent, it does not move the acknowledgement past the newest packet sent, and the real feedback for
// 40050 to 40059 that follows is used: it finds every record and is not stale.
TEST(AdapterForgedFeedbackTest, OnlyWhatWasSentIsHandedOn) {
  using testing_support::rtcp_abuse::transportFeedback;
  // In the calls below, the third argument is the first sequence number, the fourth the count of
  // missing packets from there on and the fifth the count of received ones after them. For
  // example, 9599, 29999, 1 reports 9599 to 39597 as missing and 39598 as received.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t handedOn;  // entries of the vector
    bool refused;
    int64_t inFlight;  // bytes in flight after it
  } cases[] = {
      {"20000 ahead", transportFeedback(1, 2, 60099, 0, 5, 0, 0), 0, true, 5000},
      {"65535 statuses, the only received one wrapping ahead", transportFeedback(1, 2, 40000, 65534, 1, 0, 0), 0, true,
       5000},
      {"from 40100 on, the next number not yet sent", transportFeedback(1, 2, 40100, 0, 3, 0, 0), 0, true, 5000},
      // Nothing of 9599 to 39597 is held any more: only the received packet is handed on (without
      // send information), not 29999 missing ones.
      {"30000 back, received long ago", transportFeedback(1, 2, 9599, 29999, 1, 0, 0), 1, false, 5000},
      // Reported missing from the oldest record (40050) on.
      {"30000 back up to the newest sent", transportFeedback(1, 2, 10100, 29999, 1, 0, 0), 50, false, 0},
      {"sent ones, then 40100 not yet sent", transportFeedback(1, 2, 40095, 0, 6, 0, 0), 5, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedClock clock(1000000);
    TransportFeedbackAdapter adapter(&clock);
    for (int s = 40000; s < 40100; ++s) {
      adapter.AddPacket(0, static_cast<uint16_t>(s), 100, PacedPacketInfo());
      adapter.OnSentPacket(static_cast<uint16_t>(s), clock.TimeInMilliseconds());
    }
    // Acknowledges the first half, which leaves 40050 to 40099 in flight: 50 packets of 100 bytes,
    // the 5000 that a refused feedback must not change.
    adapter.OnTransportFeedback(*Parsed(transportFeedback(1, 2, 40000, 0, 50, 0, 0)));
    ASSERT_EQ(50u, adapter.GetTransportFeedbackVector().size());
    ASSERT_EQ(5000u, adapter.GetOutstandingBytes());

    auto forged = Parsed(c.bytes);
    ASSERT_TRUE(forged);
    adapter.OnTransportFeedback(*forged);
    EXPECT_EQ(c.handedOn, adapter.GetTransportFeedbackVector().size());
    // Refused means that nothing in the feedback could be used. In the last case 40095 to 40099
    // are real and are handed on, so it is not refused although 40100 is left out.
    EXPECT_EQ(c.refused, adapter.LastFeedbackWasRefused());
    EXPECT_EQ(c.inFlight, static_cast<int64_t>(adapter.GetOutstandingBytes()));

    if (c.inFlight == 0) continue;  // acknowledged up to the newest: nothing left to show
    adapter.OnTransportFeedback(*Parsed(transportFeedback(1, 2, 40050, 0, 10, 0, 0)));
    const auto v = adapter.GetTransportFeedbackVector();
    ASSERT_EQ(10u, v.size());
    // A send time of 0 or more shows that the packet's record was found; without one it would be
    // -1.
    for (const auto& p : v) EXPECT_GE(p.send_time_ms, 0) << p.sequence_number;
    EXPECT_FALSE(adapter.LastFeedbackWasStale());
    EXPECT_FALSE(adapter.LastFeedbackWasRefused());
  }
}

// With nothing sent, no number can be valid. The refused feedback must not act as a starting point
// for the unwrapping either, so packet 5 added afterwards still unwraps to plain 5.
TEST(AdapterForgedFeedbackTest, FeedbackBeforeAnythingWasSentIsRefused) {
  SimulatedClock clock(1000000);
  TransportFeedbackAdapter adapter(&clock);
  adapter.OnTransportFeedback(*Parsed(testing_support::rtcp_abuse::transportFeedback(1, 2, 5, 0, 1, 0, 0)));
  EXPECT_TRUE(adapter.GetTransportFeedbackVector().empty());
  EXPECT_TRUE(adapter.LastFeedbackWasRefused());
  adapter.AddPacket(0, 5, 100, PacedPacketInfo());
  EXPECT_EQ(5, adapter.GetPacket(5)->long_sequence_number);
}

// Feedback about numbers far behind the newest one sent (looked up, never found) does not drag the
// unwrapping back: 20000 behind and then 20000 behind that would leave the next packet, after the
// wrap of the 16-bit numbers, unwrapped 65536 too low. The second lies ahead of what was sent.
TEST(AdapterForgedFeedbackTest, FeedbackAboutOldNumbersLeavesTheUnwrapping) {
  SimulatedClock clock(1000000);
  TransportFeedbackAdapter adapter(&clock);
  // The numbers run over the wrap, so the newest packet, 99 on the wire, is 65635 unwrapped.
  for (int s = 65000; s < 65536 + 100; ++s) adapter.AddPacket(0, static_cast<uint16_t>(s), 100, PacedPacketInfo());
  ASSERT_EQ(65536 + 99, adapter.GetPacket(99)->long_sequence_number);
  const struct {
    uint16_t base;
    size_t handedOn;
  } forged[] = {{45635, 1}, {25635, 0}};
  for (const auto& f : forged) {
    adapter.OnTransportFeedback(*Parsed(testing_support::rtcp_abuse::transportFeedback(1, 2, f.base, 0, 1, 0, 0)));
    EXPECT_EQ(f.handedOn, adapter.GetTransportFeedbackVector().size()) << f.base;
  }
  adapter.AddPacket(0, 100, 100, PacedPacketInfo());
  // Had the unwrapping followed the two feedbacks down to 25635, the nearest match for 100 would
  // be plain 100 and not 65636.
  EXPECT_EQ(65536 + 100, adapter.GetPacket(100)->long_sequence_number);
}

// Each kind of refused feedback is logged once, then at most once a second with the count of those
// not logged.
TEST(AdapterForgedFeedbackTest, RefusalsAreLoggedOnceASecondWithTheirCount) {
  testing_support::LogCapture log(rtc::LS_INFO);
  SimulatedClock clock(1000000);
  TransportFeedbackAdapter adapter(&clock);
  adapter.AddPacket(0, 10, 100, PacedPacketInfo());
  // Ten rounds of 50 ms take 500 ms, so the first refusal of each kind is logged and the other
  // nine are counted. The further 550 ms bring the total to 1050 ms, past the one second limit,
  // and the next refusal of each kind is logged with "9 more".
  for (int i = 0; i < 10; ++i) {
    adapter.OnTransportFeedback(*Parsed(testing_support::rtcp_abuse::transportFeedback(1, 2, 10, 0, 0, 0, 0)));
    adapter.OnTransportFeedback(*Parsed(testing_support::rtcp_abuse::transportFeedback(1, 2, 20000, 0, 1, 0, 0)));
    clock.AdvanceTimeMilliseconds(50);
  }
  clock.AdvanceTimeMilliseconds(550);
  adapter.OnTransportFeedback(*Parsed(testing_support::rtcp_abuse::transportFeedback(1, 2, 10, 0, 0, 0, 0)));
  adapter.OnTransportFeedback(*Parsed(testing_support::rtcp_abuse::transportFeedback(1, 2, 20000, 0, 1, 0, 0)));
  // Both counts can be 1 only if whole messages are compared, because the longer line starts with
  // the text of the shorter one.
  EXPECT_EQ(1, log.count("Empty transport feedback packet received."));
  EXPECT_EQ(1, log.count("Empty transport feedback packet received. (9 more since the last line)"));
  int unsent = 0;
  for (const auto& m : log.messages())
    if (m.find("Transport feedback names packets not yet sent") != std::string::npos) ++unsent;
  EXPECT_EQ(2, unsent);
  EXPECT_TRUE(log.any("newest sent 10): 1 received packets ignored. (9 more since the last line)"));
}

// A packet first reported missing and received in a later feedback, after the acknowledgement moved
// more than five past it: the newer engine's history erased it (no send information); the older
// engine's keeps it until it ages out.
TEST(AdapterFormsTest, ALateReceivedPacketKeepsItsSendTimeOnlyInTheOlderForm) {
  for (const bool erase : {true, false}) {
    SCOPED_TRACE(erase ? "erasing below the acknowledgement" : "older engine's form");
    SimulatedClock clock(1000000);
    TransportFeedbackAdapter adapter(&clock, erase);
    for (uint16_t s = 100; s <= 112; ++s) {
      adapter.AddPacket(0, s, 100, PacedPacketInfo());
      adapter.OnSentPacket(s, 1000 + s);
    }
    rtcp::TransportFeedback first;
    first.SetBase(100, 0);
    for (uint16_t s = 100; s <= 112; ++s) {
      // Leaves 104 out, so it is reported as missing while the acknowledgement moves on to 112.
      // The erasing form then keeps records from 112 - 5 = 107 up, and 104 is gone.
      if (s == 104) continue;
      ASSERT_TRUE(first.AddReceivedPacket(s, 1000 * (s - 100)));
    }
    adapter.OnTransportFeedback(first);
    auto v = adapter.GetTransportFeedbackVector();
    ASSERT_EQ(13u, v.size());
    EXPECT_EQ(-1, v[4].arrival_time_ms) << "104 is missing";
    // The first feedback still finds the send time in both forms, 1000 + 104 = 1104. The forms
    // differ when the second feedback asks for the packet again.
    EXPECT_EQ(1104, v[4].send_time_ms);

    rtcp::TransportFeedback late;
    late.SetBase(104, 0);
    ASSERT_TRUE(late.AddReceivedPacket(104, 0));
    adapter.OnTransportFeedback(late);
    v = adapter.GetTransportFeedbackVector();
    ASSERT_EQ(1u, v.size());
    EXPECT_EQ(104, v[0].sequence_number);
    EXPECT_EQ(erase ? -1 : 1104, v[0].send_time_ms);
  }
}

// Builds feedback from pairs of sequence number and received or not. An arrival time of -1 means
// lost; the 10 merely stands for any valid time.
std::vector<PacketFeedback> Feedback(std::initializer_list<std::pair<uint16_t, bool>> list) {
  std::vector<PacketFeedback> v;
  for (const auto& e : list) {
    PacketFeedback p;
    p.sequence_number = e.first;
    p.arrival_time_ms = e.second ? 10 : -1;
    v.push_back(p);
  }
  return v;
}

TEST(PacketLossTrackerTest, MinimumAckedPackets) {
  TransportFeedbackPacketLossTracker t(3000, 25);
  for (uint16_t s = 0; s < 30; ++s) t.OnPacketAdded(s, s);
  std::vector<PacketFeedback> v;
  // Every fourth packet is lost: 0, 4, 8, 12, 16 and 20, six of 24. One status fewer than the
  // minimum of 25 gives no rate; packet 24, lost as well, completes it with 7 / 25. Packets 25 to
  // 29 have no status and do not count.
  for (uint16_t s = 0; s < 24; ++s) v.push_back(Feedback({{s, s % 4 != 0}})[0]);
  t.OnPacketFeedbackVector(v);
  EXPECT_FALSE(t.GetPacketLossRate());
  t.OnPacketFeedbackVector(Feedback({{24, false}}));
  ASSERT_TRUE(t.GetPacketLossRate());
  EXPECT_FLOAT_EQ(7.0f / 25, *t.GetPacketLossRate());
}

TEST(PacketLossTrackerTest, StatusChangesAndWindow) {
  TransportFeedbackPacketLossTracker t(3000, 2);
  for (uint16_t s : {65534, 65535, 0, 1}) t.OnPacketAdded(s, 0);
  t.OnPacketFeedbackVector(Feedback({{65534, false}, {65535, true}}));
  // A late arrival can correct a loss, but a packet once received stays received. Both packets
  // therefore end up as received and the rate is 0; if the second change counted too, it would be
  // 0.5.
  t.OnPacketFeedbackVector(Feedback({{65534, true}, {65535, false}}));  // lost->received counts; received->lost not
  EXPECT_FLOAT_EQ(0.0f, *t.GetPacketLossRate());
  t.OnPacketFeedbackVector(Feedback({{500, false}}));  // outside the window
  EXPECT_FLOAT_EQ(0.0f, *t.GetPacketLossRate());
  // The size covers all packets added, including 0 and 1, which have no status yet. The unknown
  // 500 was not added to it.
  EXPECT_EQ(4u, t.window_size());
  // After 1, the number 65535 is a step back, which breaks the order the window depends on. The
  // tracker starts over with this packet alone, and without any status there is no rate.
  t.OnPacketAdded(65535, 1);  // back to an older number: reset
  EXPECT_EQ(1u, t.window_size());
  EXPECT_FALSE(t.GetPacketLossRate());
}

TEST(PacketLossTrackerTest, OldPacketsLeaveTheWindow) {
  TransportFeedbackPacketLossTracker t(3000, 1);
  t.OnPacketAdded(1, 0);
  t.OnPacketAdded(2, 10);
  t.OnPacketAdded(3, 3011);
  t.OnPacketFeedbackVector(Feedback({{1, false}, {2, true}}));
  EXPECT_FLOAT_EQ(0.5f, *t.GetPacketLossRate());
  // Adding packet 3 did not shrink the window, as the rate of 1 / 2 above still included packets 1
  // and 2. Its feedback does: they were sent 3011 and 3001 ms before it, both more than the 3000
  // allowed, so packet 3 remains alone with no loss.
  t.OnPacketFeedbackVector(Feedback({{3, true}}));  // sent 3001+ ms after 2 and 1
  EXPECT_EQ(1u, t.window_size());
  EXPECT_FLOAT_EQ(0.0f, *t.GetPacketLossRate());
}

}  // namespace
}  // namespace cc
}  // namespace webrtc
