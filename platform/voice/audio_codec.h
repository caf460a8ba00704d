// Voice codecs: the codec record, Opus (libopus), G.711 µ-law/A-law and comfort noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct OpusEncoder;
struct OpusDecoder;

namespace webrtc {

// The kit's codec record with the Opus complexity as trailing field.
struct CodecInst {
  int pltype = -1;
  char plname[32] = {0};
  int plfreq = 0;
  int pacsize = 0;  // samples per packet at plfreq
  size_t channels = 1;
  int rate = 0;     // bit/s
  int complexity = 10;

  static CodecInst make(int pltype, const char* name, int plfreq, int pacsize, size_t channels, int rate);
  std::string name() const { return plname; }  // read by the call benchmarks
  bool operator==(const CodecInst& o) const;
};

enum class CodecKind { kUnknown, kOpus, kPcmu, kPcma, kComfortNoise, kDummy };
// By name, case-insensitive: "opus", "pcmu", "pcma", "CN", "dummy".
CodecKind codecKindOf(const CodecInst& codec);

// Encodes whole packets of interleaved 16-bit samples at the codec's rate and channel count.
class AudioEncoder {
 public:
  virtual ~AudioEncoder() = default;
  // Answers the payload size written to `out`, or a negative error.
  virtual int Encode(const int16_t* samples, size_t samples_per_channel, uint8_t* out, size_t capacity) = 0;
  virtual bool SetBitrate(int bps) { (void)bps; return true; }
  virtual bool SetFec(bool on) { (void)on; return false; }
  virtual bool SetPacketLossPercent(int percent) { (void)percent; return true; }
  // Frame lengths the encoder accepts, in ms.
  virtual bool SupportsFrameMs(int ms) const = 0;
  // Test seam: the complexity the codec library encodes at (-1 for codecs without one).
  virtual int Complexity() const { return -1; }
};

// Decodes payloads into interleaved samples at the codec's rate and channel count.
class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  virtual int SampleRate() const = 0;
  virtual size_t Channels() const = 0;
  // Answers samples per channel written, or a negative error.
  virtual int Decode(const uint8_t* payload, size_t size, int16_t* out, size_t capacity_per_channel) = 0;
  // Samples per channel the payload holds; negative when unknown.
  virtual int PacketDuration(const uint8_t* payload, size_t size) const = 0;
  // Concealment of `samples_per_channel` missing samples.
  virtual int Conceal(size_t samples_per_channel, int16_t* out) = 0;
  // Decodes the in-band redundancy of `payload` for the packet before it; negative when none.
  virtual int DecodeFec(const uint8_t* payload, size_t size, size_t samples_per_channel, int16_t* out) {
    (void)payload; (void)size; (void)samples_per_channel; (void)out;
    return -1;
  }
};

std::unique_ptr<AudioEncoder> CreateEncoder(const CodecInst& codec);
std::unique_ptr<AudioDecoder> CreateDecoder(const CodecInst& codec);

// Opus packet facts for the RTP session: samples per channel at `sample_rate` (negative when
// the packet is malformed), and whether it carries in-band FEC.
int OpusPacketSamples(const uint8_t* payload, size_t size, int sample_rate);
bool OpusPacketHasFec(const uint8_t* payload, size_t size);

uint8_t LinearToUlaw(int16_t s);
int16_t UlawToLinear(uint8_t u);
uint8_t LinearToAlaw(int16_t s);
int16_t AlawToLinear(uint8_t a);

}  // namespace webrtc
