// Video codec types and the codec settings record handed to encoders, decoders and the RTP side.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webrtc {

// Carried as a 32-bit value in VideoCodec::codecType and on the wire of the engine.
enum VideoCodecType : int32_t {
  kVideoCodecVP8 = 0,
  kVideoCodecVP9 = 1,
  kVideoCodecH264 = 2,
  kVideoCodecH264SMC = 3,
  // 4 is an H.264-family value nothing creates.
  kVideoCodecI420 = 5,
  kVideoCodecRED = 6,
  kVideoCodecULPFEC = 7,
  kVideoCodecGeneric = 8,
  kVideoCodecNone = 9,
  kVideoCodecH265 = 10,
  kVideoCodecOpenH264SVC = 11,
};

constexpr int kPayloadNameSize = 32;
constexpr int kMaxSimulcastStreams = 4;
constexpr int kMaxSpatialLayers = 5;
constexpr int kMaxTemporalStreams = 4;
constexpr int kEncoderTextSize = 1024;

enum VideoCodecMode {
  kRealtimeVideo = 0,
  kScreensharing = 1,
};

enum VideoCodecComplexity {
  kComplexityNormal = 0,
  kComplexityHigh = 1,
  kComplexityHigher = 2,
  kComplexityMax = 3,
};

enum VP8ResilienceMode {
  kResilienceOff = 0,
  kResilientStream = 1,
  kResilientFrames = 2,
};

enum VideoCodecProfile {
  kProfileBase = 0,
  kProfileMain = 1,
};

struct VideoCodecVP8 {
  bool pictureLossIndicationOn;
  bool feedbackModeOn;
  VideoCodecComplexity complexity;
  VP8ResilienceMode resilience;
  unsigned char numberOfTemporalLayers;
  bool denoisingOn;
  bool errorConcealmentOn;
  bool automaticResizeOn;
  bool frameDroppingOn;
  int keyFrameInterval;
};

struct VideoCodecVP9 {
  VideoCodecComplexity complexity;
  int resilience;
  unsigned char numberOfTemporalLayers;
  bool denoisingOn;
  bool frameDroppingOn;
  int keyFrameInterval;
  bool adaptiveQpMode;
  bool automaticResizeOn;
  unsigned char numberOfSpatialLayers;
  bool flexibleMode;
};

struct VideoCodecH264 {
  bool frameDroppingOn;
  int keyFrameInterval;
  const uint8_t* spsData;
  size_t spsLen;
  const uint8_t* ppsData;
  size_t ppsLen;
  VideoCodecProfile profile;
};

bool operator==(const VideoCodecVP8& a, const VideoCodecVP8& b);
bool operator==(const VideoCodecVP9& a, const VideoCodecVP9& b);
bool operator==(const VideoCodecH264& a, const VideoCodecH264& b);

union VideoCodecUnion {
  VideoCodecVP8 VP8;
  VideoCodecVP9 VP9;
  VideoCodecH264 H264;
};

// Bitrates in kbit/s.
struct SimulcastStream {
  unsigned short width;
  unsigned short height;
  unsigned char numberOfTemporalLayers;
  unsigned int maxBitrate;
  unsigned int targetBitrate;
  unsigned int minBitrate;
  unsigned int qpMax;
};

bool operator==(const SimulcastStream& a, const SimulcastStream& b);
inline bool operator!=(const SimulcastStream& a, const SimulcastStream& b) { return !(a == b); }

// One spatial layer or simulcast stream of a layered configuration. Bitrates in bit/s.
struct SpatialLayer {
  int scaling_factor_num;
  int scaling_factor_den;
  int target_bitrate_bps;
  int minBitrateBps;
  int maxBitrateBps;
  // Frames per second; a negative value runs the layer through a frame dropper at |frameRate|.
  int frameRate;
  // x264 preset number (0 "ultrafast" ... 9 "placebo").
  int presetIndex;
};

// Tells a simulcast encoder, from per-layer bandwidth profiles, the frame rate and resolution
// (short side) a stream should take at a bitrate. Implemented by the group call side; the encoder
// does not own it. Each answers true when the stream should take the values written. The names
// are the implementer's (the group call and meeting peers); the codec settings carry it as their
// layer size provider.
class LayerBandwidthProfiler {
 public:
  // The adaptive step from the layer's current profile: the stream the sending quality targets.
  virtual bool getLayerProfile(int layer, int bitrateKbps, int* fps, int* resolution) = 0;
  // The profile for the bitrate, which becomes the layer's current one: the streams below it, and
  // every stream at initialisation.
  virtual bool getLayerProfileForBitrate(int layer, int bitrateKbps, int* fps, int* resolution) = 0;

 protected:
  virtual ~LayerBandwidthProfiler() = default;
};

// Codec settings. A default record is all zero except the fields noted below; it stays
// trivially copyable so that codec tables can copy it whole.
struct VideoCodec {
  VideoCodec();

  VideoCodecType codecType;  // kVideoCodecNone by default
  char plName[kPayloadNameSize];
  unsigned char plType;

  unsigned short width;
  unsigned short height;

  // kbit/s; maxBitrate 0 means no ceiling.
  unsigned int startBitrate;
  unsigned int maxBitrate;
  unsigned int minBitrate;
  unsigned int targetBitrate;

  unsigned char maxFramerate;

  VideoCodecUnion codecSpecific;

  unsigned int qpMax;
  unsigned int qpMin;

  unsigned char numberOfSimulcastStreams;
  SimulcastStream simulcastStream[kMaxSimulcastStreams];

  unsigned char numberOfSpatialLayers;
  unsigned char numberOfTemporalLayers;
  SpatialLayer spatialLayers[kMaxSpatialLayers];
  LayerBandwidthProfiler* layerSizeProvider;

  VideoCodecMode mode;

  // x264 / x265 tune and preset names, zero-terminated.
  char encoderTune[kEncoderTextSize];
  char encoderPreset[kEncoderTextSize];
  // -1 or 0..5: "baseline", "main", "high", "high10", "high422", "high444" (-1 by default).
  int profileH264;
  // -1 or 0..9 into the level_idc values 13, 30, 31, 32, 40, 41, 42, 50, 51, 52 (-1 by default).
  int levelH264;
  int encodeThreads;
  // Time stamps follow the capture clock instead of a frame counter.
  bool timebaseEncoding;
  // Packetization mode 1 to 4 (2 by default).
  int packetMode;
  // 1 constant quality, 2 average bitrate; other values run as 2.
  int rateControl;
  // 0 uses encoderPreset; 1..5 select a fixed x264 preset.
  int presetLevel;
  bool codecFlag;
  int hwBitrateMode;
};

// Copies `text` into a fixed text field, always zero-terminated (cut when too long).
void SetCodecText(char* field, size_t fieldSize, const char* text);

}  // namespace webrtc
