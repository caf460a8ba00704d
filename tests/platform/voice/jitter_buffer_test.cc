#include "platform/voice/jitter_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace webrtc {
namespace {

JitterBuffer::Config pcmuConfig() {
  JitterBuffer::Config config;
  config.min_delay_ms = 20;
  config.max_delay_ms = 200;
  return config;
}

// Timestamps up to 2^31 apart are a legal RTP distance; the delay they span must not overflow the
// delay check, so the older packet is dropped as holding too much audio.
TEST(JitterBufferTest, FarApartTimestampsDropTheOlderPacketInsteadOfOverflowing) {
  struct Case {
    uint32_t second_ts;
  } cases[] = {{0x7fffff00u}, {0x7fffffffu}, {0x40000000u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second_ts);
    JitterBuffer jb(pcmuConfig());
    ASSERT_TRUE(jb.RegisterPayload(CodecInst::make(0, "pcmu", 8000, 160, 1, 64000)));
    std::vector<uint8_t> payload(80, 0xff);  // 10 ms at 8 kHz
    ASSERT_EQ(jb.InsertPacket(1, 0, 0, payload.data(), payload.size()), JitterBuffer::kOk);
    ASSERT_EQ(jb.InsertPacket(2, c.second_ts, 0, payload.data(), payload.size()), JitterBuffer::kOk);
    EXPECT_EQ(jb.Statistics().packets_discarded, 1u);
    EXPECT_EQ(jb.CurrentDelayMs(), 10);
  }
}

// The numbers missing before the newest packet, oldest first, also across the 16-bit wrap, and
// never more than asked for; asked again after more packets, the list follows them.
TEST(JitterBufferTest, MissingSequenceNumbersListTheGapsOldestFirst) {
  struct Case {
    std::vector<uint16_t> received;
    size_t max_count;
    std::vector<uint16_t> missing;
  } cases[] = {
      {{10, 11, 12}, 50, {}},
      {{10, 12, 15}, 50, {11, 13, 14}},
      {{10, 15}, 2, {11, 12}},
      {{65533, 65535, 2}, 50, {65534, 0, 1}},
      {{65535, 0, 1}, 50, {}},
      {{10, 14}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.received));
    JitterBuffer jb(pcmuConfig());
    ASSERT_TRUE(jb.RegisterPayload(CodecInst::make(0, "pcmu", 8000, 160, 1, 64000)));
    std::vector<uint8_t> payload(80, 0xff);  // 10 ms at 8 kHz
    const uint16_t first = c.received.front();
    for (uint16_t seq : c.received)
      ASSERT_EQ(jb.InsertPacket(seq, 80u * static_cast<uint16_t>(seq - first), 0, payload.data(), payload.size()),
                JitterBuffer::kOk);
    EXPECT_EQ(jb.MissingSequenceNumbers(c.max_count), c.missing);
    EXPECT_EQ(jb.MissingSequenceNumbers(c.max_count), c.missing);  // the working buffer starts afresh
  }
  JitterBuffer jb(pcmuConfig());
  ASSERT_TRUE(jb.RegisterPayload(CodecInst::make(0, "pcmu", 8000, 160, 1, 64000)));
  std::vector<uint8_t> payload(80, 0xff);
  for (uint16_t seq : {1, 4}) ASSERT_EQ(jb.InsertPacket(seq, 80u * seq, 0, payload.data(), payload.size()), JitterBuffer::kOk);
  EXPECT_EQ(jb.MissingSequenceNumbers(50), (std::vector<uint16_t>{2, 3}));
  ASSERT_EQ(jb.InsertPacket(2, 160, 0, payload.data(), payload.size()), JitterBuffer::kOk);
  EXPECT_EQ(jb.MissingSequenceNumbers(50), (std::vector<uint16_t>{3}));
}

TEST(JitterBufferTest, ReportedDelayOfAFarSpanIsClampedNotWrapped) {
  JitterBuffer::Config config = pcmuConfig();
  config.max_delay_ms = std::numeric_limits<int>::max();
  JitterBuffer jb(config);
  ASSERT_TRUE(jb.RegisterPayload(CodecInst::make(0, "pcmu", 8000, 160, 1, 64000)));
  std::vector<uint8_t> payload(80, 0xff);
  ASSERT_EQ(jb.InsertPacket(1, 0, 0, payload.data(), payload.size()), JitterBuffer::kOk);
  ASSERT_EQ(jb.InsertPacket(2, 0x7fffff00u, 0, payload.data(), payload.size()), JitterBuffer::kOk);
  // (2^31 - 256 + 80) samples at 8 kHz is about 268 million ms: held, and reported as such.
  EXPECT_EQ(jb.Statistics().packets_discarded, 0u);
  EXPECT_EQ(jb.CurrentDelayMs(), static_cast<int>((int64_t{0x7fffff00} + 80) * 1000 / 8000));
}

// A steady 20 ms packet stream played in 10 ms blocks; `set` changes the minimum delay at a given block.
struct DelayStep {
  int block;
  int min_delay_ms;
};

std::vector<int> levelsOfSteadyStream(std::vector<DelayStep> steps, int blocks) {
  JitterBuffer::Config config;
  config.min_delay_ms = 0;
  config.max_delay_ms = 1000;
  config.max_packets = 200;
  JitterBuffer jb(config);
  EXPECT_TRUE(jb.RegisterPayload(CodecInst::make(0, "pcmu", 8000, 160, 1, 64000)));
  std::vector<uint8_t> payload(160, 0xff);  // 20 ms at 8 kHz
  std::vector<int> levels;
  uint16_t seq = 0;
  uint32_t ts = 0;
  AudioFrame frame;
  for (int block = 0; block < blocks; ++block) {
    for (const DelayStep& s : steps)
      if (s.block == block) jb.SetMinimumDelay(s.min_delay_ms);
    if (block % 2 == 0) {
      EXPECT_EQ(jb.InsertPacket(seq++, ts, 0, payload.data(), payload.size()), JitterBuffer::kOk);
      ts += 160;
    }
    jb.GetAudio(&frame);
    levels.push_back(jb.CurrentDelayMs());
  }
  return levels;
}

int maxOf(const std::vector<int>& v, size_t from, size_t to) {
  int m = 0;
  for (size_t i = from; i < to && i < v.size(); ++i) m = std::max(m, v[i]);
  return m;
}

// The lip sync sets the minimum delay while audio plays: the held audio follows it up and back down,
// so the delay the buffer reports is the one it plays with.
TEST(JitterBufferTest, HeldAudioFollowsAMinimumDelaySetWhilePlaying) {
  const std::vector<int> steady = levelsOfSteadyStream({}, 400);
  EXPECT_LE(maxOf(steady, 100, 400), 30) << "no minimum delay: about one packet held";

  const std::vector<int> raised = levelsOfSteadyStream({{100, 200}}, 400);
  EXPECT_LE(maxOf(raised, 0, 100), 30);
  for (size_t i = 250; i < 400; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(raised[i], 170);
    EXPECT_LE(raised[i], 240);
  }

  const std::vector<int> lowered = levelsOfSteadyStream({{100, 200}, {300, 40}}, 600);
  EXPECT_GE(maxOf(lowered, 250, 300), 170);
  for (size_t i = 450; i < 600; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(lowered[i], 20) << "drained to the new minimum, not below it";
    EXPECT_LE(lowered[i], 80);
  }
}

// A 20 ms packet stream played in 10 ms blocks with a minimum delay of 80 ms: `stallPackets`
// packets arrive at once after the first (a stall on the way, or a device that started late),
// then one packet every `everyBlocks` x 2 blocks in groups of `everyBlocks` (jitter). The held
// audio after each block, and the underruns once playing.
struct StreamShape {
  const char* label;
  int stallPackets;
  int everyBlocks;
};

std::vector<int> levelsAfterStall(const StreamShape& shape, int blocks, uint32_t* underruns) {
  JitterBuffer::Config config;
  config.min_delay_ms = 80;
  config.max_delay_ms = 1000;
  config.max_packets = 200;
  JitterBuffer jb(config);
  EXPECT_TRUE(jb.RegisterPayload(CodecInst::make(0, "pcmu", 8000, 160, 1, 64000)));
  std::vector<uint8_t> payload(160, 0xff);  // 20 ms at 8 kHz
  uint16_t seq = 0;
  uint32_t ts = 0;
  auto insert = [&] {
    EXPECT_EQ(jb.InsertPacket(seq++, ts, 0, payload.data(), payload.size()), JitterBuffer::kOk);
    ts += 160;
  };
  for (int i = 0; i < 5; ++i) insert();  // 100 ms: playout starts
  AudioFrame frame;
  std::vector<int> levels;
  uint32_t startUnderruns = 0;
  for (int block = 0; block < blocks; ++block) {
    if (block == 10) {
      for (int i = 0; i < shape.stallPackets; ++i) insert();
      startUnderruns = jb.Statistics().underruns;
    }
    if (block % (2 * shape.everyBlocks) == 0)
      for (int i = 0; i < shape.everyBlocks; ++i) insert();
    jb.GetAudio(&frame);
    levels.push_back(jb.CurrentDelayMs());
  }
  *underruns = jb.Statistics().underruns - startUnderruns;
  return levels;
}

// Audio held well above the minimum delay for a whole second (nothing took it down since a
// stall) is played down to the minimum again; a level that jitter takes down now and then stays.
TEST(JitterBufferTest, AudioHeldAboveTheMinimumDelayForASecondIsPlayedDownToIt) {
  const StreamShape shapes[] = {{"stall", 15, 1}, {"jitter", 0, 3}, {"stallThenJitter", 15, 3}};
  for (const StreamShape& shape : shapes) {
    SCOPED_TRACE(shape.label);
    uint32_t underruns = 0;
    const std::vector<int> levels = levelsAfterStall(shape, 600, &underruns);
    EXPECT_EQ(underruns, 0u) << "the drain leaves what the jitter needs";
    for (size_t i = 400; i < levels.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_LE(levels[i], 80 + 20 * shape.everyBlocks + 40);
      EXPECT_GE(levels[i], 40);
    }
    if (shape.stallPackets) {
      EXPECT_GE(maxOf(levels, 10, 100), 350) << "the stall was held at first";
    }
  }
}

// Comfort noise at 0 dBov peaks above full scale: it clips at the rails instead of wrapping round.
TEST(JitterBufferTest, LoudestComfortNoiseClipsAtFullScale) {
  auto cng = CreateDecoder(CodecInst::make(13, "CN", 8000, 0, 1, 0));
  ASSERT_TRUE(cng);
  const uint8_t level0[] = {0};
  std::vector<int16_t> out(160);
  ASSERT_EQ(cng->Decode(level0, sizeof(level0), out.data(), out.size()), 160);
  int atRails = 0;
  for (int16_t s : out) {
    atRails += s == 32767 || s == -32768;
  }
  EXPECT_GT(atRails, 20);            // about four in ten
}

}  // namespace
}  // namespace webrtc
