/*
 * Converts 16-bit samples to voice payloads and back for Opus, G.711 and comfort noise.
 * CreateEncoder and CreateDecoder pick a class by the record's name through codecKindOf and answer
 * null for a format they cannot serve, so a caller has to check the pointer before use. The G.711
 * classes apply the four sample functions byte by byte, while the Opus classes wrap one libopus
 * state each. Decoders also fill gaps: Conceal invents samples from what was decoded before, and
 * OpusDec can recover a lost packet from the one after it, which OpusPacketHasFec checks by
 * reading the packet's bits.
 */
#include "platform/voice/audio_codec.h"

#include <opus/opus.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace webrtc {

// Copies at most 31 characters of the name; plname starts zeroed, so a longer name is cut but
// still terminated. Complexity keeps its default of 10.
CodecInst CodecInst::make(int pltype, const char* name, int plfreq, int pacsize, size_t channels, int rate) {
  CodecInst c;
  c.pltype = pltype;
  std::strncpy(c.plname, name, sizeof(c.plname) - 1);
  c.plfreq = plfreq;
  c.pacsize = pacsize;
  c.channels = channels;
  c.rate = rate;
  return c;
}

// Names compare without case, as in codecKindOf. Records that differ only in complexity count as
// different.
bool CodecInst::operator==(const CodecInst& o) const {
  return pltype == o.pltype && strcasecmp(plname, o.plname) == 0 && plfreq == o.plfreq && pacsize == o.pacsize &&
         channels == o.channels && rate == o.rate && complexity == o.complexity;
}

CodecKind codecKindOf(const CodecInst& c) {
  if (strcasecmp(c.plname, "opus") == 0) return CodecKind::kOpus;
  if (strcasecmp(c.plname, "pcmu") == 0) return CodecKind::kPcmu;
  if (strcasecmp(c.plname, "pcma") == 0) return CodecKind::kPcma;
  if (strcasecmp(c.plname, "CN") == 0) return CodecKind::kComfortNoise;
  if (strcasecmp(c.plname, "dummy") == 0) return CodecKind::kDummy;
  return CodecKind::kUnknown;
}

// ---- G.711 (ITU-T G.711 segment coding)

uint8_t LinearToUlaw(int16_t sample) {
  // Clipping at 32635 leaves room for the bias: 32635 + 132 = 32767 still fits in 15 bits. The
  // bias also guarantees a set bit at position 7 or above, which the exponent search relies on.
  const int kBias = 0x84, kClip = 32635;
  int s = sample;
  int sign = (s >> 8) & 0x80;
  if (sign) s = -s;
  if (s > kClip) s = kClip;
  s += kBias;
  int exponent = 7;
  // Finds the highest set bit. Sample 1000 becomes 1132, whose top bit 0x400 gives exponent 3; the
  // mantissa is (1132 >> 6) & 15 = 1, and the inverted byte is 0xCE.
  for (int mask = 0x4000; (s & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  int mantissa = (s >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (exponent << 4) | mantissa));
}

// Undoes LinearToUlaw to within a quantisation step: 0xCE inverts to 0x31, (1 << 3) + 132 = 140,
// shifted by 3 is 1120, less the bias 988 for an original 1000. Silence comes back as exactly 0.
int16_t UlawToLinear(uint8_t u) {
  u = static_cast<uint8_t>(~u);
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

uint8_t LinearToAlaw(int16_t sample) {
  int s = sample;
  int mask;
  if (s >= 0) {
    mask = 0xD5;
  } else {
    mask = 0x55;
    // The extra -1 maps -32768 to 32767 and -1 to 0, so both signs share the same magnitude range.
    s = -s - 1;
  }
  static const int seg_end[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  s >>= 3;
  int seg = 0;
  while (seg < 8 && s > seg_end[seg]) ++seg;
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  int aval = seg << 4;
  // Segments 0 and 1 have the same step size, hence the common shift by 1. Sample 1000 is 125
  // after the shift by 3, falls in segment 2 and gives 0x2F, sent as 0xFA.
  aval |= (seg < 2) ? ((s >> 1) & 0x0F) : ((s >> seg) & 0x0F);
  return static_cast<uint8_t>(aval ^ mask);
}

int16_t AlawToLinear(uint8_t a) {
  a ^= 0x55;
  // The added 8 puts the result in the middle of its step, so silence decodes to 8 and not to 0.
  // 0xFA gives 240 + 0x108 = 504, doubled for segment 2 to 1008.
  int t = (a & 0x0F) << 4;
  int seg = (a & 0x70) >> 4;
  switch (seg) {
    case 0: t += 8; break;
    case 1: t += 0x108; break;
    default: t += 0x108; t <<= seg - 1;
  }
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

namespace {

class G711Encoder : public AudioEncoder {
 public:
  explicit G711Encoder(bool ulaw) : ulaw_(ulaw) {}
  int Encode(const int16_t* s, size_t spc, uint8_t* out, size_t cap) override {
    // One byte leaves for each sample, so the sample count is also the payload size.
    if (spc > cap) return -1;
    for (size_t i = 0; i < spc; ++i) out[i] = ulaw_ ? LinearToUlaw(s[i]) : LinearToAlaw(s[i]);
    return static_cast<int>(spc);
  }
  bool SupportsFrameMs(int ms) const override { return ms >= 10 && ms <= 120 && ms % 10 == 0; }

 private:
  bool ulaw_;
};

// Keeps the tail of the last payload so that Conceal has something to repeat. One payload byte is
// one sample, which makes the payload size the packet duration.
class G711Decoder : public AudioDecoder {
 public:
  explicit G711Decoder(bool ulaw) : ulaw_(ulaw) {}
  int SampleRate() const override { return 8000; }
  size_t Channels() const override { return 1; }
  int Decode(const uint8_t* p, size_t n, int16_t* out, size_t cap) override {
    if (n > cap) return -1;
    for (size_t i = 0; i < n; ++i) out[i] = ulaw_ ? UlawToLinear(p[i]) : AlawToLinear(p[i]);
    if (n) {
      // Keeps up to 160 samples, 20 ms at 8000 Hz. A payload of 240 keeps its last 160; one of 80
      // keeps 80, and Conceal then loops over those. An empty payload leaves the tail and the gain
      // alone.
      size_t keep = n < sizeof(last_) / sizeof(last_[0]) ? n : sizeof(last_) / sizeof(last_[0]);
      std::memcpy(last_, out + n - keep, keep * sizeof(int16_t));
      last_len_ = keep;
      fade_ = 1.0f;
    }
    return static_cast<int>(n);
  }
  int PacketDuration(const uint8_t*, size_t n) const override { return static_cast<int>(n); }
  // Repeats the last decoded samples with a falling gain.
  int Conceal(size_t spc, int16_t* out) override {
    for (size_t i = 0; i < spc; ++i) {
      int16_t v = last_len_ ? last_[i % last_len_] : 0;
      out[i] = static_cast<int16_t>(v * fade_);
    }
    // The gain halves per call, not per sample: the first concealed block plays at full level, the
    // next at 0.5, then 0.25, until a decoded payload resets it.
    fade_ *= 0.5f;
    return static_cast<int>(spc);
  }

 private:
  bool ulaw_;
  int16_t last_[160] = {0};
  size_t last_len_ = 0;
  float fade_ = 1.0f;
};

// Comfort noise: the payload's first byte is the noise level in -dBov (RFC 3389).
class CngDecoder : public AudioDecoder {
 public:
  explicit CngDecoder(int rate) : rate_(rate) {}
  int SampleRate() const override { return rate_; }
  size_t Channels() const override { return 1; }
  int Decode(const uint8_t* p, size_t n, int16_t* out, size_t cap) override {
    // An empty payload keeps the level of the one before; until a first one arrives it is 127,
    // practically silence.
    if (n >= 1) level_ = p[0] & 0x7F;
    // A payload stands for 20 ms of noise, 960 samples at 48000 Hz, matching PacketDuration unless
    // the capacity is smaller.
    size_t spc = static_cast<size_t>(rate_ / 50);
    if (spc > cap) spc = cap;
    return Conceal(spc, out);
  }
  int PacketDuration(const uint8_t*, size_t) const override { return rate_ / 50; }
  int Conceal(size_t spc, int16_t* out) override {
    // Level 20 gives an amplitude of 32767 * 0.1, about 3277.
    double amp = 32767.0 * std::pow(10.0, -level_ / 20.0);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    // Uniform noise of that RMS peaks at sqrt(3) times it: loud levels clip at full scale.
    for (size_t i = 0; i < spc; ++i)
      out[i] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, amp * d(rng_) * 1.732)));
    return static_cast<int>(spc);
  }

 private:
  int rate_;
  int level_ = 127;
  std::minstd_rand rng_{12345};
};

// Owns the libopus encoder. A constructor cannot report failure, so CreateEncoder asks ok() before
// handing the object out; the other methods use enc_ without checking it.
class OpusEnc : public AudioEncoder {
 public:
  OpusEnc(int rate, int channels, int bps, int complexity) : rate_(rate) {
    int err = 0;
    enc_ = opus_encoder_create(rate, channels, OPUS_APPLICATION_VOIP, &err);
    if (err != OPUS_OK) enc_ = nullptr;
    if (enc_) {
      opus_encoder_ctl(enc_, OPUS_SET_BITRATE(bps));
      opus_encoder_ctl(enc_, OPUS_SET_COMPLEXITY(complexity));
      opus_encoder_ctl(enc_, OPUS_SET_DTX(0));
    }
  }
  ~OpusEnc() override {
    if (enc_) opus_encoder_destroy(enc_);
  }
  bool ok() const { return enc_ != nullptr; }
  int Encode(const int16_t* s, size_t spc, uint8_t* out, size_t cap) override {
    int r = opus_encode(enc_, s, static_cast<int>(spc), out, static_cast<opus_int32>(cap));
    return r;
  }
  bool SetBitrate(int bps) override { return opus_encoder_ctl(enc_, OPUS_SET_BITRATE(bps)) == OPUS_OK; }
  bool SetFec(bool on) override { return opus_encoder_ctl(enc_, OPUS_SET_INBAND_FEC(on ? 1 : 0)) == OPUS_OK; }
  // libopus spends bits on in-band redundancy only when the expected loss is above zero, so SetFec
  // alone has no effect on the packets.
  bool SetPacketLossPercent(int p) override { return opus_encoder_ctl(enc_, OPUS_SET_PACKET_LOSS_PERC(p)) == OPUS_OK; }
  bool SupportsFrameMs(int ms) const override {
    return ms == 10 || ms == 20 || ms == 40 || ms == 60 || ms == 80 || ms == 100 || ms == 120;
  }
  int Complexity() const override {
    opus_int32 c = -1;
    return opus_encoder_ctl(enc_, OPUS_GET_COMPLEXITY(&c)) == OPUS_OK ? static_cast<int>(c) : -1;
  }

 private:
  OpusEncoder* enc_ = nullptr;
  int rate_;
};

class OpusDec : public AudioDecoder {
 public:
  OpusDec(int rate, int channels) : rate_(rate), channels_(channels) {
    int err = 0;
    dec_ = opus_decoder_create(rate, channels, &err);
    if (err != OPUS_OK) dec_ = nullptr;
  }
  ~OpusDec() override {
    if (dec_) opus_decoder_destroy(dec_);
  }
  bool ok() const { return dec_ != nullptr; }
  int SampleRate() const override { return rate_; }
  size_t Channels() const override { return static_cast<size_t>(channels_); }
  int Decode(const uint8_t* p, size_t n, int16_t* out, size_t cap) override {
    // libopus treats an empty payload as a lost packet and would answer concealed samples as if
    // they had been decoded.
    if (n == 0) return -1;
    return opus_decode(dec_, p, static_cast<opus_int32>(n), out, static_cast<int>(cap), 0);
  }
  int PacketDuration(const uint8_t* p, size_t n) const override {
    return OpusPacketSamples(p, n, rate_);
  }
  int Conceal(size_t spc, int16_t* out) override {
    return opus_decode(dec_, nullptr, 0, out, static_cast<int>(spc), 0);
  }
  int DecodeFec(const uint8_t* p, size_t n, size_t spc, int16_t* out) override {
    // Without redundancy libopus would quietly conceal instead, and the caller could not tell that
    // nothing was recovered. The payload is the packet after the lost one, and spc is the length
    // of the gap.
    if (!OpusPacketHasFec(p, n)) return -1;
    return opus_decode(dec_, p, static_cast<opus_int32>(n), out, static_cast<int>(spc), 1);
  }

 private:
  OpusDecoder* dec_ = nullptr;
  int rate_;
  int channels_;
};

bool validOpusFormat(int rate, size_t ch) {
  return (rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000) && (ch == 1 || ch == 2);
}

}  // namespace

std::unique_ptr<AudioEncoder> CreateEncoder(const CodecInst& c) {
  switch (codecKindOf(c)) {
    case CodecKind::kOpus: {
      if (!validOpusFormat(c.plfreq, c.channels)) return nullptr;
      auto e = std::make_unique<OpusEnc>(c.plfreq, static_cast<int>(c.channels), c.rate > 0 ? c.rate : 32000,
                                         c.complexity);
      if (!e->ok()) return nullptr;
      return e;
    }
    case CodecKind::kPcmu: return std::make_unique<G711Encoder>(true);
    case CodecKind::kPcma: return std::make_unique<G711Encoder>(false);
    default: return nullptr;
  }
}

std::unique_ptr<AudioDecoder> CreateDecoder(const CodecInst& c) {
  switch (codecKindOf(c)) {
    case CodecKind::kOpus: {
      if (!validOpusFormat(c.plfreq, c.channels)) return nullptr;
      auto d = std::make_unique<OpusDec>(c.plfreq, static_cast<int>(c.channels));
      if (!d->ok()) return nullptr;
      return d;
    }
    case CodecKind::kPcmu: return std::make_unique<G711Decoder>(true);
    case CodecKind::kPcma: return std::make_unique<G711Decoder>(false);
    case CodecKind::kComfortNoise:
      if (c.plfreq <= 0 || c.plfreq > 48000) return nullptr;
      return std::make_unique<CngDecoder>(c.plfreq);
    default: return nullptr;
  }
}

int OpusPacketSamples(const uint8_t* p, size_t n, int rate) {
  if (!p || n == 0) return -1;
  return opus_packet_get_nb_samples(p, static_cast<opus_int32>(n), rate);
}

bool OpusPacketHasFec(const uint8_t* p, size_t n) {
  if (!p || n == 0) return false;
  // The LBRR flag follows the VAD flags of each SILK channel in the first frame.
  int toc = p[0];
  // The top five bits choose the mode: 0 to 11 SILK only, 12 to 15 hybrid, 16 and up CELT only.
  int config = toc >> 3;
  if (config >= 16) return false;  // CELT only: no SILK layer, no LBRR
  const unsigned char* frames[48];
  opus_int16 sizes[48];
  int payload_offset = 0;
  int count = opus_packet_parse(p, static_cast<opus_int32>(n), nullptr, frames, sizes, &payload_offset);
  if (count <= 0 || sizes[0] == 0) return false;
  int channels = (toc & 0x04) ? 2 : 1;
  int silk_frames = 1;
  if (config < 12) {
    int ms = (config & 3) == 0 ? 10 : (config & 3) == 1 ? 20 : (config & 3) == 2 ? 40 : 60;
    if (ms > 20) silk_frames = ms / 20;
  }
  // First byte of the first frame: per channel, silk_frames VAD bits then one LBRR bit.
  int bits = frames[0][0];
  // Bits count from the top. A mono 20 ms frame has one VAD bit at 7 and its LBRR bit at 6; with
  // 60 ms, three VAD bits put it at 4. The second channel's group follows directly, so for stereo
  // 60 ms its flag is bit 0.
  int shift = 8 - (silk_frames + 1);
  if ((bits >> shift) & 1) return true;
  if (channels == 2) {
    shift -= silk_frames + 1;
    if (shift >= 0 && ((bits >> shift) & 1)) return true;
  }
  return false;
}

}  // namespace webrtc
