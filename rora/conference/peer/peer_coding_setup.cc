// The video coding's share of the peer's set-up and statistics: the encoder parameter record
// from the engine configuration, the process-wide decoder switches, and the coding figures the
// statistics period samples.
#include "rora/common/rtc_log.h"
#include "rora/common/video_global_stats.h"
#include "rora/conference/peer/peer.h"

namespace rora {

WebRtcVideoCoding::EncoderParams Peer::encoderParams(const RoraConfig& c) {
  WebRtcVideoCoding::EncoderParams p;
  p.width = 1280;
  p.height = 720;
  p.codec = kCodecIdH264;
  p.qpMax = c.qpMax;
  p.qpMin = c.qpMin;
  p.x264Preset = c.x264Preset;
  p.x264Tune = c.x264Tune;
  p.x265Preset = c.x265Preset;
  p.x265Tune = c.x265Tune;
  p.startBitrate = c.startupBitrate;
  p.minBitrate = c.minBitrate;
  p.maxBitrate = c.maxBitrate;
  p.hevcStartBitrate = c.hevcStartupBitrate;
  p.hevcMinBitrate = c.hevcMinBitrate;
  p.hevcMaxBitrate = c.hevcMaxBitrate;
  p.maxFramerate = c.codecMaxFps;
  p.encodeThreads = c.encodeThread;
  p.profileH264 = c.profileH264;
  p.levelH264 = c.levelH264;
  p.timebaseEncoding = c.timebaseEncoding;
  p.frameDropper = c.frameDropper;
  p.minVideoDelayMs = c.minVideoDelayMs;
  p.maxVideoDelayMs = c.maxVideoDelayMs;
  p.videoFec = c.videoFec;
  p.rateControl = c.rateControl;
  p.hwBitrateMode = c.hwBitrateMode;
  p.videoEncoderFb = c.videoEncoderFb;
  p.incResTime = c.incResTime;
  p.socHwSupport = c.socHwSupport ? 1 : 0;
  p.hevcDecoderMode = c.vieHevcDecoder;
  p.hevcEncoderMode = c.vieHevcEncEnable;
  p.bitrateNotWorkingFix = c.vieEncBrNotWorkFx;
  p.bitrateNotWorkingSeconds = c.vieEncBrNotWorkDur;
  p.resetDecoderOnError = c.resetDecoderOnError;
  p.bitrateNotWorkingRatio = c.vieEncBrNotWorkThresh;
  p.hwVideoEncoder = c.hwVideoEncoder;
  p.packetMode = c.packetMode > 0 ? c.packetMode : 2;
  return p;
}

void Peer::applyDecoderSwitches(const RoraConfig& c) {
  VideoGlobalStats::h264HwTimestampFix = c.h264HwTimestampFix ? 1 : 0;
  VideoGlobalStats::h264DecoderChoice = c.h264Decoder;
  VideoGlobalStats::hevcDecoderMode = c.vieHevcDecoder;
  VideoGlobalStats::socHwVideoDecoder = c.socHwVideoDecoder ? 1 : 0;
}

void Peer::resetDecoderSwitches() {
  VideoGlobalStats::h264HwTimestampFix = 0;
  VideoGlobalStats::h264DecoderChoice = 0;
  VideoGlobalStats::hevcDecoderMode = 2;
  VideoGlobalStats::socHwVideoDecoder = 0;
}

// Encode and decode times (ms) and the coders in use; the slow-encode watch of the codec check and
// the decode-health answer read the two times.
void Peer::sampleCodingFigures(MediaStats& m) {
  if (callStats_) m.videoEncodeTime = callStats_->videoEncodeTime.averageAmount();
  m.videoEncodeDelayTime = static_cast<int32_t>(VideoGlobalStats::encodeTime.average());
  m.videoDecodeTime = static_cast<int32_t>(VideoGlobalStats::decodeTime.average());
  m.videoEncodeDelayMaxTime = static_cast<int32_t>(VideoGlobalStats::encodeTime.maximum());
  m.videoDecodeMaxTime = static_cast<int32_t>(VideoGlobalStats::decodeTime.maximum());
  m.screenEncodeDelayTime = static_cast<int32_t>(VideoGlobalStats::screenEncodeTime.average());
  m.screenEncodeDelayMaxTime = static_cast<int32_t>(VideoGlobalStats::screenEncodeTime.maximum());
  m.layerEncodeDelayUs = static_cast<int32_t>(VideoGlobalStats::layerEncodeTime[0].average());
  m.audioEncodeMaxTime = AudioDevice::encodeTimeMaxUs();
}

void Peer::sampleDecoderSwitches(MediaStats& m) {
  m.vidHwEnc = VideoGlobalStats::hardwareEncoder.load();
  m.vidHwDec = VideoGlobalStats::hardwareDecoder.load();
  m.encLevel = VideoGlobalStats::encoderLevel.load();
  const int decoder = VideoGlobalStats::decoderCodec.load();
  m.vidDecCodecId = decoder == 2 ? int{kCodecIdH264} : decoder == 10 ? int{kCodecIdH265} : -1;
}

}  // namespace rora
