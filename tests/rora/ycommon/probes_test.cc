/*
 * Checks a least-recently-used cache, a frame start detector, a bandwidth meter, a CPU usage
 * sampler and two network probe calls through the values they return. The meter test and the CPU
 * tests with an injected reader run on the fixture's fake clock, where advance() stands in for
 * waiting. The last CPU test instead reads the real machine and the shared instance.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "clock_fixture.h"
#include "rora/ycommon/bandwidth_meter.h"
#include "rora/ycommon/cpu_usage.h"
#include "rora/ycommon/frame_start_detector.h"
#include "rora/ycommon/lru_cache.h"
#include "rora/ycommon/network_probe.h"

namespace {

using Cache = rora::lru_cache_using_std<int64_t, int>;

TEST(LruCacheTest, EvictsTheLeastRecentlyUsed) {
  Cache c(30);
  // The third argument 3 permits both insert and update. Key 31 is one more than the capacity of
  // 30, so it pushes out key 1 and the size stays at 30.
  for (int k = 1; k <= 31; ++k) EXPECT_EQ(c.put(k, k * 10, 3), 0);
  EXPECT_EQ(c.size(), 30u);
  EXPECT_FALSE(c.touch(1));
  EXPECT_TRUE(c.touch(2));
  EXPECT_TRUE(c.touch(31));
}

TEST(LruCacheTest, TouchKeepsAnEntry) {
  Cache c(30);
  for (int k = 1; k <= 30; ++k) c.put(k, k, 3);
  // Makes key 1 the newest, which leaves key 2 as the oldest when key 31 needs room.
  EXPECT_TRUE(c.touch(1));
  c.put(31, 31, 3);
  EXPECT_TRUE(c.touch(1));
  EXPECT_FALSE(c.touch(2));
  EXPECT_EQ(c.size(), 30u);
}

TEST(LruCacheTest, PutModes) {
  Cache c(3);
  int v = 0;
  // The mode works as two bits: 1 permits an insert, 2 an update, 3 both. A refused put returns
  // 100 plus the mode and changes nothing.
  EXPECT_EQ(c.put(1, 10, 0), 100);
  EXPECT_EQ(c.size(), 0u);
  EXPECT_EQ(c.put(1, 10, 1), 0);
  EXPECT_EQ(c.put(1, 11, 1), 101);  // insert only: the value stays
  ASSERT_TRUE(c.peek(1, v));
  EXPECT_EQ(v, 10);
  EXPECT_EQ(c.put(2, 20, 2), 102);  // update only: nothing inserted
  EXPECT_EQ(c.size(), 1u);
  EXPECT_EQ(c.put(1, 12, 2), 0);
  c.peek(1, v);
  EXPECT_EQ(v, 12);
  // An update makes the key the most recently used.
  c.put(2, 20, 3);
  // The order from oldest to newest is now 1, 2, 3. Updating 1 turns it into 2, 3, 1, so key 4
  // evicts 2.
  c.put(3, 30, 3);
  c.put(1, 13, 3);
  c.put(4, 40, 3);
  EXPECT_FALSE(c.touch(2));
  EXPECT_TRUE(c.touch(1));
}

// The detector accepts this local type, so the tests supply just these fields. Their order matters
// because the headers are built by position.
struct Header {
  bool markerBit;
  uint16_t sequenceNumber;
  uint32_t timestamp;
};

TEST(FrameStartDetectorTest, PacketAfterAMarkerStartsAFrameOnce) {
  rora::FrameStartDetector d;
  EXPECT_FALSE(d.isNewFrameStart(Header{true, 100, 9000}));  // marker packets never start one
  EXPECT_TRUE(d.isNewFrameStart(Header{false, 101, 12000}));
  EXPECT_FALSE(d.isNewFrameStart(Header{false, 101, 12000}));  // same timestamp: seen
  EXPECT_FALSE(d.isNewFrameStart(Header{false, 102, 12000}));
}

TEST(FrameStartDetectorTest, NoMarkerBeforeMeansNoFrameStart) {
  rora::FrameStartDetector d;
  EXPECT_FALSE(d.isNewFrameStart(Header{false, 5, 100}));
  d.isNewFrameStart(Header{true, 10, 100});
  EXPECT_FALSE(d.isNewFrameStart(Header{false, 12, 200}));  // follows no marker packet
  // The refused packet 12 carried the same timestamp, so a refusal does not mark a timestamp as
  // seen.
  EXPECT_TRUE(d.isNewFrameStart(Header{false, 11, 200}));
  // Plain integer comparison: 0 after 65535 is not taken as a frame start.
  d.isNewFrameStart(Header{true, 65535, 300});
  EXPECT_FALSE(d.isNewFrameStart(Header{false, 0, 400}));
}

TEST(FrameStartDetectorTest, HistoryKeepsTheRecentMarkers) {
  rora::FrameStartDetector d;
  // The markers take the even numbers 1000 to 1078, which leaves each odd number free for the
  // packet that follows one.
  for (int i = 0; i < 40; ++i) d.isNewFrameStart(Header{true, static_cast<uint16_t>(1000 + 2 * i), 0});
  // At most 31 markers are kept: the oldest ones are gone.
  EXPECT_FALSE(d.isNewFrameStart(Header{false, 1001, 1}));
  EXPECT_TRUE(d.isNewFrameStart(Header{false, 1000 + 2 * 39 + 1, 2}));
  // With 31 markers kept, i runs from 9 to 39: 1018 is the oldest left, so 1019 starts a frame and
  // 1017 does not. The timestamps differ so that the repeat check cannot decide the result.
  EXPECT_TRUE(d.isNewFrameStart(Header{false, 1000 + 2 * 9 + 1, 3}));
  EXPECT_FALSE(d.isNewFrameStart(Header{false, 1000 + 2 * 8 + 1, 4}));
}

TEST(FrameStartDetectorTest, ConcurrentCallersAreSafe) {
  rora::FrameStartDetector d;
  std::atomic<int> starts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        d.isNewFrameStart(Header{true, static_cast<uint16_t>(2 * i), 0});
        if (d.isNewFrameStart(Header{false, static_cast<uint16_t>(2 * i + 1), static_cast<uint32_t>(i + 1)}))
          ++starts;
      }
    });
  for (auto& t : threads) t.join();
  // All threads send the same numbers and timestamps, so the count of starts depends on how they
  // interleave and only a lower bound holds.
  EXPECT_GT(starts.load(), 0);
}

using BandwidthMeterTest = FakeEngineClockTest;

TEST_F(BandwidthMeterTest, KbpsFromTheByteRates) {
  rora::BandwidthMeter m;
  // The empty samples open the window at time 0, so the 100 samples that follow span exactly 1000
  // ms.
  m.addSent(0);
  m.addReceived(0);
  for (int i = 0; i < 100; ++i) {
    advance(10);
    m.addSent(1280);  // 128000 bytes/s = 1000 kbit/s
    m.addReceived(128);
  }
  // A kbit is 1024 bits here: 128000 * 8 / 1024 = 1000, and 12800 * 8 / 1024 = 100.
  EXPECT_EQ(m.sendKbps(), 1000);
  EXPECT_EQ(m.receiveKbps(), 100);
  EXPECT_EQ(m.sendKbps(), 0);  // taken
}

using CpuUsageTest = FakeEngineClockTest;

TEST_F(CpuUsageTest, FirstSampleAndThe250msRule) {
  rora::CpuUsage::Times t;
  int reads = 0;
  // The reader captures t by reference, so later changes to t are what the next read delivers.
  rora::CpuUsage cpu([&](rora::CpuUsage::Times& out) {
    ++reads;
    out = t;
    return true;
  });
  auto first = cpu.sample();
  // -1 means that no process figure exists yet, since a share needs two reads to compare.
  EXPECT_EQ(first.process, -1);
  EXPECT_EQ(first.system, 0);
  EXPECT_EQ(reads, 1);

  // 1000 units of system time: 400 kernel (of which 250 idle), 600 user; the process used 200.
  t.systemKernel += 400;
  t.systemIdle += 250;
  t.systemUser += 600;
  t.processKernel += 50;
  t.processUser += 150;
  advance(100);
  auto early = cpu.sample();  // 100 ms later: the stored figures, nothing read
  EXPECT_EQ(early.process, -1);
  EXPECT_EQ(early.system, 0);
  EXPECT_EQ(reads, 1);
  advance(200);
  auto later = cpu.sample();
  EXPECT_EQ(reads, 2);
  // Kernel time includes idle time, so the total is 400 + 600 = 1000. The process share is 200 /
  // 1000 and the system share (1000 - 250) / 1000.
  EXPECT_EQ(later.process, 20);
  EXPECT_EQ(later.system, 75);
  advance(251);
  auto idle = cpu.sample();  // no time passed in the reader: the figures stay
  EXPECT_EQ(idle.process, 20);
  EXPECT_EQ(idle.system, 75);
}

TEST_F(CpuUsageTest, FailedReadKeepsTheFigures) {
  rora::CpuUsage cpu([](rora::CpuUsage::Times&) { return false; });
  EXPECT_EQ(cpu.sample().process, -1);
  advance(1000);
  EXPECT_EQ(cpu.sample().process, -1);
}

TEST(CpuUsageRealTest, ReadsTheMachine) {
  rora::CpuUsage::Times t;
  ASSERT_TRUE(rora::CpuUsage::readSystemTimes(t));
  EXPECT_GT(t.systemKernel + t.systemUser, 0u);
  EXPECT_GE(t.systemKernel, t.systemIdle);
  auto first = rora::CpuUsage::instance().sample();
  (void)first;
  // volatile keeps the compiler from removing the loop, so the process really uses CPU time
  // between the samples.
  volatile double x = 0;
  for (int i = 0; i < 20000000; ++i) x += i;
  // Longer than the 250 ms during which sample() repeats its stored figures.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto s = rora::CpuUsage::instance().sample();
  EXPECT_GE(s.process, 0);
  EXPECT_LE(s.process, 100);
  EXPECT_GE(s.system, 0);
  EXPECT_LE(s.system, 100);
}

TEST(SmallHelpersTest, Probes) {
  for (auto r : {rora::networkProbe("relay.example", 1, 2, 3, 50), rora::networkProbeAlt("", 0, 0, 0, 50)}) {
    EXPECT_EQ(r.sent, 0);
    EXPECT_EQ(r.received, 0);
    EXPECT_EQ(r.totalRttMs, 0);
    EXPECT_EQ(r.text, "");
  }
}

}  // namespace
