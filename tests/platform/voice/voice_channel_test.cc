/*
 * Exercises voe::Channel without a network or a sound device: a sending channel encodes 10 ms tone
 * blocks, Collector keeps the packets, and a receiving channel gets them in an order the test
 * chooses and is then asked for 10 ms blocks. A packet's index in the collected list serves as its
 * sequence number, so loss, reordering and duplicates are made by choosing which indexes to hand
 * over. Playback advances by calls to GetAudioFrame, and the round-trip test sets a simulated
 * clock, so no test has to sleep. A receiving channel gets its codec and StartPlayout before the
 * first packet.
 */
#include "platform/voice/voice_channel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace webrtc {
namespace {

struct Sent {
  uint8_t pt;
  uint32_t ts;
  std::vector<uint8_t> payload;
};

class Collector : public AudioPacketizationCallback {
 public:
  int32_t SendData(FrameType, uint8_t pt, uint32_t ts, const uint8_t* p, size_t n,
                   const RTPFragmentationHeader*) override {
    // Copies the bytes, so a collected packet stays valid after the call returns and after the
    // sending channel is gone.
    sent.push_back({pt, ts, std::vector<uint8_t>(p, p + n)});
    return 0;
  }
  std::vector<Sent> sent;
};

class Nacks : public voe::ChannelGet10MsAudioDataCallback {
 public:
  int NackRttMs() override { return 20; }
  // A later list for the same channel replaces the earlier one.
  void OnNackList(int id, const std::vector<uint16_t>& s) override { lists[id] = s; }
  std::map<int, std::vector<uint16_t>> lists;
};

// Builds block `index` of a continuous 440 Hz tone, the same in every channel. The phase comes
// from the absolute sample number, so block 1 at 48 kHz goes on at sample 480 and no click arises
// between blocks. At the default amplitude the peak is about 9830 and the RMS about 6950, well
// above the loudness limits used in the tests.
AudioFrame toneFrame(int rate, size_t ch, int index, double amp = 0.3) {
  AudioFrame f;
  f.UpdateFrame(nullptr, static_cast<size_t>(rate / 100), rate, ch);
  for (size_t i = 0; i < f.samples_per_channel_; ++i)
    for (size_t c = 0; c < ch; ++c)
      f.data_[i * ch + c] = static_cast<int16_t>(amp * 32767 *
                                                 std::sin(2 * M_PI * 440 * (index * f.samples_per_channel_ + i) / rate));
  return f;
}

// Works over the samples of all channels together and sums in double, as the squares of a block
// can exceed an int. The frame must not be empty, since the sum is divided by its size.
double rms(const AudioFrame& f) {
  double s = 0;
  for (size_t i = 0; i < f.size(); ++i) s += double(f.data_[i]) * f.data_[i];
  return std::sqrt(s / f.size());
}

// Encodes `blocks` 10 ms blocks on a sending channel.
std::vector<Sent> encode(const CodecInst& codec, int blocks, int frameMs = 20) {
  voe::Channel send(0);
  Collector c;
  EXPECT_EQ(send.SetSendCodec(codec), 0);
  // The codec has to be set first: without one, setting the packet length fails.
  EXPECT_EQ(send.SetPacketSizeMs(frameMs), 0);
  send.RegisterPacketizationCallback(&c);
  send.StartSend();
  // The input is 48 kHz mono whatever the codec, so the channel has to convert it to the codec's
  // rate. Blocks that do not fill a packet are not sent: 20 blocks in 60 ms packets give three
  // packets and leave 20 ms over.
  for (int i = 0; i < blocks; ++i) send.ProcessAndEncodeAudio(toneFrame(48000, 1, i));
  return c.sent;
}

TEST(VoiceChannelTest, PacketizationFollowsTheFrameLengthAndTimestampsCountSamples) {
  struct Case {
    CodecInst codec;
    int frameMs;
    size_t packets;
    uint32_t step;
  } cases[] = {
      {CodecInst::make(112, "opus", 16000, 320, 1, 20000), 20, 10, 320},
      {CodecInst::make(113, "opus", 48000, 960, 2, 32000), 60, 3, 2880},
      {CodecInst::make(0, "pcmu", 8000, 160, 1, 64000), 20, 10, 160},
      {CodecInst::make(8, "pcma", 8000, 160, 1, 64000), 40, 5, 320},
  };
  for (const Case& c : cases) {
    auto sent = encode(c.codec, 20, c.frameMs);
    ASSERT_EQ(sent.size(), c.packets) << c.codec.plname;
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].pt, c.codec.pltype);
      // Time stamps start at 0 and count samples at the codec's configured rate: 20 ms of 16 kHz
      // is 320, 60 ms of 48 kHz is 2880, 40 ms of 8 kHz is 320.
      EXPECT_EQ(sent[i].ts, i * c.step);
    }
    // PCMU spends one byte on each sample, so 20 ms at 8 kHz is exactly 160 bytes; Opus sizes vary
    // and are not checked.
    if (c.codec.pltype == 0) { EXPECT_EQ(sent[0].payload.size(), 160u); }
  }
}

TEST(VoiceChannelTest, NotSendingOrWithoutCodecNothingIsEncoded) {
  voe::Channel ch(0);
  CodecInst got;
  EXPECT_EQ(ch.GetSendCodec(got), -1);
  EXPECT_EQ(ch.ProcessAndEncodeAudio(toneFrame(48000, 1, 0)), -1);
  // A refused codec leaves the channel without one, which is why setting the packet length fails
  // on the next line.
  EXPECT_EQ(ch.SetSendCodec(CodecInst::make(101, "dummy", 48000, 960, 2, 32000)), -1);
  EXPECT_EQ(ch.SetPacketSizeMs(20), -1);
}

// Receives packets in the given order (indexes into `sent`, -1 skips) and plays `blocks`.
std::vector<AudioFrame> receive(const CodecInst& codec, const std::vector<Sent>& sent, const std::vector<int>& order,
                                int blocks, int minDelay = 40, int maxDelay = 500) {
  JitterBuffer::Config cfg;
  cfg.min_delay_ms = minDelay;
  cfg.max_delay_ms = maxDelay;
  voe::Channel ch(1, cfg);
  EXPECT_EQ(ch.RegisterReceiveCodec(codec), 0);
  ch.StartPlayout();
  // All packets are in before the first block is asked for, so `order` changes the order of
  // arrival but not the timing.
  for (int i : order)
    if (i >= 0) ch.ReceivedPayload(sent[i].payload.data(), sent[i].payload.size(), static_cast<uint16_t>(i),
                                   sent[i].ts, sent[i].pt);
  std::vector<AudioFrame> out(static_cast<size_t>(blocks));
  // Blocks are asked for at 48 kHz stereo whatever the codec's format, so the channel's conversion
  // is covered as well.
  for (auto& f : out) EXPECT_TRUE(ch.GetAudioFrame(48000, 2, &f));
  return out;
}

TEST(VoiceChannelTest, ReorderedPacketsPlayInOrderAndLossIsConcealed) {
  CodecInst codec = CodecInst::make(112, "opus", 16000, 320, 1, 20000);
  auto sent = encode(codec, 40);
  ASSERT_EQ(sent.size(), 20u);
  std::vector<int> order;
  for (int i = 0; i < 20; ++i) order.push_back(i);
  // Packet 4 now arrives before packet 3, with its sequence number and time stamp unchanged.
  std::swap(order[3], order[4]);
  // Packet 8 carries blocks 16 and 17 of the tone, well inside the range checked for loudness
  // below.
  order[8] = -1;  // lost
  auto out = receive(codec, sent, order, 40);
  // Audible all through the stream after the start-up (the loss is concealed, not silent).
  for (int b = 4; b < 38; ++b) EXPECT_GT(rms(out[static_cast<size_t>(b)]), 1500.0) << b;
}

// The stage times key packets by RTP time stamp: the send side names the packet a block opens, the
// receive side the packet it decoded last, across the 32-bit wrap of the partner's time stamps.
TEST(VoiceChannelTest, StageTimestampsNameThePacketABlockOpensAndThePacketPlayedLast) {
  CodecInst codec = CodecInst::make(112, "opus", 16000, 320, 1, 20000);
  voe::Channel send(0);
  Collector c;
  uint32_t ts = 0;
  EXPECT_FALSE(send.NextBlockStartsPacket(&ts));  // no codec, not sending
  ASSERT_EQ(send.SetSendCodec(codec), 0);
  send.RegisterPacketizationCallback(&c);
  EXPECT_FALSE(send.NextBlockStartsPacket(&ts));  // not sending
  send.StartSend();
  std::vector<uint32_t> opened;
  for (int i = 0; i < 20; ++i) {
    // Has to be asked before the block is encoded, as the answer is about the block to come: with
    // two blocks to a packet it is yes for blocks 0, 2, 4 and so on.
    if (send.NextBlockStartsPacket(&ts)) opened.push_back(ts);
    send.ProcessAndEncodeAudio(toneFrame(48000, 1, i));
  }
  ASSERT_EQ(c.sent.size(), 10u);
  ASSERT_EQ(opened.size(), 10u);  // every other 10 ms block opens a 20 ms packet
  for (size_t i = 0; i < opened.size(); ++i) EXPECT_EQ(opened[i], c.sent[i].ts);

  // Packet 0 keeps 0xFFFFFF00; packet 1 adds 320 and wraps to 64, as unsigned addition works
  // modulo 2^32.
  const uint32_t base = 0xFFFFFF00u;  // the partner's time stamps wrap after the first packet
  voe::Channel receive(1);
  ASSERT_EQ(receive.RegisterReceiveCodec(codec), 0);
  receive.StartPlayout();
  // No packet has been decoded yet, so there is no time stamp to give.
  EXPECT_FALSE(receive.LastPlayedTimestamp(&ts));
  for (size_t i = 0; i < c.sent.size(); ++i)
    receive.ReceivedPayload(c.sent[i].payload.data(), c.sent[i].payload.size(), static_cast<uint16_t>(i),
                            base + c.sent[i].ts, c.sent[i].pt);
  std::vector<uint32_t> played;
  AudioFrame f;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(receive.GetAudioFrame(16000, 1, &f));
    // A 20 ms packet lasts for two blocks and names the same time stamp twice, so a value is kept
    // only when it changes.
    if (receive.LastPlayedTimestamp(&ts) && (played.empty() || played.back() != ts)) played.push_back(ts);
  }
  ASSERT_EQ(played.size(), c.sent.size());
  for (size_t i = 0; i < played.size(); ++i) EXPECT_EQ(played[i], base + c.sent[i].ts) << i;
}

TEST(VoiceChannelTest, DuplicatesLateAndUnknownPayloadsAreDiscarded) {
  CodecInst codec = CodecInst::make(112, "opus", 16000, 320, 1, 20000);
  auto sent = encode(codec, 20);
  voe::Channel ch(1);
  ch.RegisterReceiveCodec(codec);
  ch.StartPlayout();
  EXPECT_EQ(ch.ReceivedPayload(sent[0].payload.data(), sent[0].payload.size(), 0, sent[0].ts, 112), 0);
  // The same sequence number again, while the first copy is already known.
  EXPECT_EQ(ch.ReceivedPayload(sent[0].payload.data(), sent[0].payload.size(), 0, sent[0].ts, 112),
            JitterBuffer::kDiscarded);
  // Payload type 99 was not registered on this channel, so the packet is refused although its
  // bytes are valid Opus.
  EXPECT_EQ(ch.ReceivedPayload(sent[1].payload.data(), sent[1].payload.size(), 1, sent[1].ts, 99),
            JitterBuffer::kUnknownPayload);
  uint8_t junk[3] = {0xFF, 0xFF, 0xFF};
  // A registered payload type is not enough: bytes the codec cannot use are refused on arrival, as
  // is the empty packet below.
  EXPECT_EQ(ch.ReceivedPayload(junk, sizeof(junk), 2, sent[2].ts, 112), JitterBuffer::kBadPayload);
  EXPECT_EQ(ch.ReceivedPayload(nullptr, 0, 3, sent[3].ts, 112), JitterBuffer::kBadPayload);
  // Starts again at 1, since the refused attempts with sequence numbers 1 to 3 delivered no audio.
  for (int i = 1; i < 10; ++i) ch.ReceivedPayload(sent[i].payload.data(), sent[i].payload.size(), i, sent[i].ts, 112);
  AudioFrame f;
  // Twelve blocks ask for 120 ms, while packet 1 covers only 20 to 40 ms of the stream.
  for (int i = 0; i < 12; ++i) ch.GetAudioFrame(16000, 1, &f);
  // Packet 1 was played; arriving again now it is too late.
  EXPECT_EQ(ch.ReceivedPayload(sent[1].payload.data(), sent[1].payload.size(), 1, sent[1].ts, 112),
            JitterBuffer::kDiscarded);
  EXPECT_GE(ch.GetNetworkStatistics().packets_discarded, 3u);
}

TEST(VoiceChannelTest, DelayStaysBetweenTheMinimumAndTheMaximum) {
  CodecInst codec = CodecInst::make(0, "pcmu", 8000, 160, 1, 64000);
  auto sent = encode(codec, 200);  // 2 s in 100 packets
  JitterBuffer::Config cfg;
  cfg.min_delay_ms = 60;
  cfg.max_delay_ms = 300;
  // Room for all 100 packets, so it is the delay limit and not the packet count that makes the
  // buffer drop audio.
  cfg.max_packets = 100;
  voe::Channel ch(1, cfg);
  ch.RegisterReceiveCodec(codec);
  ch.StartPlayout();
  AudioFrame f;
  // Everything arrives at once: the buffer keeps at most 300 ms.
  for (size_t i = 0; i < sent.size(); ++i)
    ch.ReceivedPayload(sent[i].payload.data(), sent[i].payload.size(), static_cast<uint16_t>(i), sent[i].ts, 0);
  EXPECT_LE(ch.GetDelayEstimate(), 300);
  // 300 ms are 15 packets of 20 ms; the lower bound allows for one packet less.
  EXPECT_GE(ch.GetDelayEstimate(), 280);
  // Before the minimum is held, playout waits in silence.
  voe::Channel slow(2, cfg);
  slow.RegisterReceiveCodec(codec);
  slow.StartPlayout();
  slow.ReceivedPayload(sent[0].payload.data(), sent[0].payload.size(), 0, sent[0].ts, 0);
  slow.ReceivedPayload(sent[1].payload.data(), sent[1].payload.size(), 1, sent[1].ts, 0);
  // Two packets hold 40 ms of the required 60, so the block is pure silence, yet the call succeeds
  // because the channel is playing. The third packet reaches 60 ms and sound starts.
  ASSERT_TRUE(slow.GetAudioFrame(8000, 1, &f));
  EXPECT_EQ(rms(f), 0.0);
  slow.ReceivedPayload(sent[2].payload.data(), sent[2].payload.size(), 2, sent[2].ts, 0);
  ASSERT_TRUE(slow.GetAudioFrame(8000, 1, &f));
  EXPECT_GT(rms(f), 1000.0);
  // A stopped channel gives nothing to the mixer.
  slow.StopPlayout();
  EXPECT_FALSE(slow.GetAudioFrame(8000, 1, &f));
}

TEST(VoiceChannelTest, MissingSequenceNumbersAreReportedForNack) {
  CodecInst codec = CodecInst::make(112, "opus", 16000, 320, 1, 20000);
  auto sent = encode(codec, 20);
  voe::Channel ch(5);
  Nacks nacks;
  ch.RegisterReceiveCodec(codec);
  ch.RegisterNackCallback(&nacks);
  ch.SetNACKStatus(true, 50);
  ch.StartPlayout();
  // Packet 4 reveals the gap of 2 and 3; packet 5 adds no new one.
  for (int i : {0, 1, 4, 5})
    ch.ReceivedPayload(sent[i].payload.data(), sent[i].payload.size(), static_cast<uint16_t>(i), sent[i].ts, 112);
  // Checked first, because operator[] on the map would create an empty list for a missing channel.
  ASSERT_TRUE(nacks.lists.count(5));
  EXPECT_EQ(nacks.lists[5], (std::vector<uint16_t>{2, 3}));
}

// Every list the channel hands on, with the round trip it answers.
class RecordedNackLists : public voe::ChannelGet10MsAudioDataCallback {
 public:
  explicit RecordedNackLists(int rtt) : rtt_(rtt) {}
  int NackRttMs() override { return rtt_; }
  void OnNackList(int, const std::vector<uint16_t>& s) override { lists.push_back(s); }
  std::vector<std::vector<uint16_t>> lists;

 private:
  const int rtt_;
};

// A missing packet is asked for once, then again only when a round trip has passed without it
// (100 ms while no round trip is known); a packet lost later is asked for at once.
TEST(VoiceChannelTest, AMissingPacketIsAskedForAgainOnlyAfterARoundTrip) {
  CodecInst codec = CodecInst::make(112, "opus", 16000, 320, 1, 20000);
  auto sent = encode(codec, 40);
  // The second case, 0, stands for an unknown round trip and takes the 100 ms wait.
  for (const int rtt : {60, 0}) {
    SCOPED_TRACE(rtt);
    const int64_t wait = rtt > 0 ? rtt : 100;
    SimulatedClock clock(1000000);
    voe::Channel ch(3);
    RecordedNackLists nacks(rtt);
    ch.SetClock(&clock);
    ch.RegisterReceiveCodec(codec);
    ch.RegisterNackCallback(&nacks);
    ch.SetNACKStatus(true, 50);
    ch.StartPlayout();
    auto receive = [&](int i) {
      ch.ReceivedPayload(sent[i].payload.data(), sent[i].payload.size(), static_cast<uint16_t>(i), sent[i].ts, 112);
    };
    receive(0);
    receive(1);
    receive(3);  // 2 is missing
    ASSERT_EQ(nacks.lists.size(), 1u);
    EXPECT_EQ(nacks.lists[0], (std::vector<uint16_t>{2}));
    // Packets every 20 ms: no new request until the round trip has passed.
    int next = 4;
    // Stops one step short of the wait: for 60 ms it sends packets 4 and 5 and reaches 40 ms, for
    // 100 ms it sends 4 to 7 and reaches 80 ms.
    for (int64_t t = 20; t < wait; t += 20) {
      clock.AdvanceTimeMilliseconds(20);
      receive(next++);
    }
    EXPECT_EQ(nacks.lists.size(), 1u);
    // Moves to exactly the end of the wait: 60 - 2 * 20 or 100 - 4 * 20, 20 ms in both cases.
    clock.AdvanceTimeMilliseconds(wait - (next - 4) * 20);
    receive(next + 1);  // `next` is lost: asked at once, with 2 again
    ASSERT_EQ(nacks.lists.size(), 2u);
    EXPECT_EQ(nacks.lists[1], (std::vector<uint16_t>{2, static_cast<uint16_t>(next)}));
  }
}

TEST(VoiceChannelTest, OpusFecRecoversALostPacket) {
  CodecInst codec = CodecInst::make(112, "opus", 16000, 320, 1, 20000);
  voe::Channel send(0);
  Collector c;
  send.SetSendCodec(codec);
  send.SetCodecFEC(true);
  // Opus adds redundant data about the previous packet according to the expected loss, so enabling
  // FEC goes together with a loss rate.
  send.SetPacketLossRate(30);
  send.RegisterPacketizationCallback(&c);
  send.StartSend();
  for (int i = 0; i < 60; ++i) send.ProcessAndEncodeAudio(toneFrame(48000, 1, i));
  std::vector<int> order;
  // Packet 15 is withheld; packet 16 follows and can carry the redundant copy of it.
  for (int i = 0; i < 30; ++i) order.push_back(i == 15 ? -1 : i);
  JitterBuffer::Config cfg;
  voe::Channel ch(1, cfg);
  ch.RegisterReceiveCodec(codec);
  ch.StartPlayout();
  for (int i : order)
    if (i >= 0) ch.ReceivedPayload(c.sent[i].payload.data(), c.sent[i].payload.size(), i, c.sent[i].ts, 112);
  AudioFrame f;
  // 50 blocks are 500 ms, enough to play past the lost packet at 300 to 320 ms.
  for (int i = 0; i < 50; ++i) ch.GetAudioFrame(16000, 1, &f);
  // Exactly one: the lost packet was rebuilt from redundant data, and no packet that arrived was
  // counted as recovered.
  EXPECT_EQ(ch.GetNetworkStatistics().fec_recovered, 1u);
}

}  // namespace
}  // namespace webrtc
