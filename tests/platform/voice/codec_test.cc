#include "platform/voice/audio_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace webrtc {
namespace {

TEST(G711Test, RoundTripStaysWithinTheSegmentStep) {
  for (int v = -32768; v <= 32767; v += 7) {
    int16_t s = static_cast<int16_t>(v);
    int u = UlawToLinear(LinearToUlaw(s));
    int a = AlawToLinear(LinearToAlaw(s));
    // Logarithmic steps: at most 1/16 of the value, and 16 near zero.
    int tol = std::max(16, std::abs(v) / 16);
    ASSERT_NEAR(u, v, tol + 132) << v;  // µ-law's bias near zero
    ASSERT_NEAR(a, v, tol) << v;
  }
  // Known code words.
  EXPECT_EQ(LinearToUlaw(0), 0xFF);
  EXPECT_EQ(LinearToAlaw(0), 0xD5);
  EXPECT_EQ(UlawToLinear(0xFF), 0);
}

TEST(OpusCodecTest, EncodesPacketsWhoseDurationAndFecTheHelpersRead) {
  struct Case {
    int rate;
    size_t channels;
    int ms;
  } cases[] = {{16000, 1, 20}, {48000, 2, 20}, {16000, 1, 60}, {48000, 2, 120}};
  for (const Case& c : cases) {
    CodecInst ci = CodecInst::make(c.rate == 48000 ? 113 : 112, "opus", c.rate, c.rate * c.ms / 1000, c.channels,
                                   24000);
    auto enc = CreateEncoder(ci);
    auto dec = CreateDecoder(ci);
    ASSERT_TRUE(enc && dec);
    ASSERT_TRUE(enc->SupportsFrameMs(c.ms));
    enc->SetFec(true);
    enc->SetPacketLossPercent(20);
    size_t spc = static_cast<size_t>(c.rate * c.ms / 1000);
    std::vector<int16_t> pcm(spc * c.channels);
    uint8_t packet[4000];
    int n = 0;
    for (int k = 0; k < 5; ++k) {
      for (size_t i = 0; i < spc; ++i)
        for (size_t ch = 0; ch < c.channels; ++ch)
          pcm[i * c.channels + ch] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 300 * (k * spc + i) / c.rate));
      n = enc->Encode(pcm.data(), spc, packet, sizeof(packet));
      ASSERT_GT(n, 0);
    }
    EXPECT_EQ(OpusPacketSamples(packet, static_cast<size_t>(n), c.rate), static_cast<int>(spc));
    EXPECT_EQ(dec->PacketDuration(packet, static_cast<size_t>(n)), static_cast<int>(spc));
    std::vector<int16_t> out(spc * c.channels);
    EXPECT_EQ(dec->Decode(packet, static_cast<size_t>(n), out.data(), spc), static_cast<int>(spc));
    EXPECT_EQ(dec->Conceal(spc, out.data()), static_cast<int>(spc));
    if (c.rate == 16000) { EXPECT_TRUE(OpusPacketHasFec(packet, static_cast<size_t>(n))) << c.ms; }
  }
  EXPECT_EQ(OpusPacketSamples(nullptr, 0, 48000), -1);
  EXPECT_FALSE(OpusPacketHasFec(nullptr, 0));
}

TEST(OpusCodecTest, WithoutFecNoLbrrIsReported) {
  CodecInst ci = CodecInst::make(112, "opus", 16000, 320, 1, 20000);
  auto enc = CreateEncoder(ci);
  std::vector<int16_t> pcm(320, 1000);
  uint8_t packet[4000];
  int n = enc->Encode(pcm.data(), 320, packet, sizeof(packet));
  ASSERT_GT(n, 0);
  EXPECT_FALSE(OpusPacketHasFec(packet, static_cast<size_t>(n)));
}

TEST(CodecFactoryTest, UnknownOrBadFormatsGiveNoCodec) {
  EXPECT_EQ(CreateEncoder(CodecInst::make(101, "dummy", 48000, 960, 2, 32000)), nullptr);
  EXPECT_EQ(CreateEncoder(CodecInst::make(112, "opus", 44100, 441, 1, 20000)), nullptr);
  EXPECT_EQ(CreateDecoder(CodecInst::make(112, "opus", 16000, 320, 3, 20000)), nullptr);
  EXPECT_NE(CreateDecoder(CodecInst::make(13, "CN", 8000, 0, 1, 0)), nullptr);
  EXPECT_EQ(codecKindOf(CodecInst::make(0, "PCMU", 8000, 160, 1, 64000)), CodecKind::kPcmu);
}

}  // namespace
}  // namespace webrtc
