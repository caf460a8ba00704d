// Settings records the codec tests start from.
#pragma once

#include "platform/media/video_codec.h"

namespace webrtc {
namespace test {

inline VideoCodec H264TestSettings(int width, int height, unsigned start_kbps = 800) {
  VideoCodec codec;
  codec.codecType = kVideoCodecH264;
  SetCodecText(codec.plName, sizeof(codec.plName), "H264");
  codec.plType = 100;
  codec.width = static_cast<unsigned short>(width);
  codec.height = static_cast<unsigned short>(height);
  codec.startBitrate = start_kbps;
  codec.maxBitrate = 3000;
  codec.minBitrate = 50;
  codec.maxFramerate = 30;
  codec.qpMax = 45;
  codec.qpMin = 0;
  codec.encodeThreads = 1;
  codec.rateControl = 2;
  SetCodecText(codec.encoderTune, sizeof(codec.encoderTune), "film,zerolatency");
  SetCodecText(codec.encoderPreset, sizeof(codec.encoderPreset), "veryfast");
  return codec;
}

inline VideoCodec H265TestSettings(int width, int height, unsigned start_kbps = 800) {
  VideoCodec codec = H264TestSettings(width, height, start_kbps);
  codec.codecType = kVideoCodecH265;
  SetCodecText(codec.plName, sizeof(codec.plName), "H265");
  codec.plType = 123;
  SetCodecText(codec.encoderTune, sizeof(codec.encoderTune), "grain,zerolatency");
  SetCodecText(codec.encoderPreset, sizeof(codec.encoderPreset), "veryfast");
  return codec;
}

}  // namespace test
}  // namespace webrtc
