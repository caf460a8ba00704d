// Settings records the codec tests start from.
#pragma once

#include <initializer_list>

#include "platform/media/video_codec.h"

namespace webrtc {
namespace test {

// Both sizes are narrowed to unsigned short, so they must lie between 0 and 65535; a larger value
// would wrap without notice.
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

// Only the codec type, payload name, payload type and encoder tune differ from the H.264 record.
// Bitrate limits, frame rate, QP range and thread count follow H264TestSettings, so a change there
// reaches the H.265 tests too.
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

namespace webrtc {
namespace test {

struct LayerSpec {
  int num;
  int den;
  int minKbps;
  int maxKbps;
  int frameRate;
  int presetIndex;
};

// Simulcast / layered settings over H264TestSettings with the given layers.
inline VideoCodec LayeredTestSettings(int width, int height, unsigned start_kbps, std::initializer_list<LayerSpec> layers,
                                      int temporal_layers = 1) {
  VideoCodec codec = H264TestSettings(width, height, start_kbps);
  // Clears the 3000 kbps taken from the base record, leaving the upper limits to the layers alone.
  codec.maxBitrate = 0;
  int i = 0;
  for (const LayerSpec& wanted : layers) {
    // Layers are stored in list order, lowest index first. The index is not checked, so the list
    // must fit into codec.spatialLayers.
    SpatialLayer& layer = codec.spatialLayers[i++];
    layer.scaling_factor_num = wanted.num;
    layer.scaling_factor_den = wanted.den;
    // LayerSpec holds kbps while the codec record holds bits per second: 300 becomes 300000.
    layer.minBitrateBps = wanted.minKbps * 1000;
    layer.maxBitrateBps = wanted.maxKbps * 1000;
    layer.frameRate = wanted.frameRate;
    layer.presetIndex = wanted.presetIndex;
  }
  // Both counts get the list length, so two specs give 2 streams and 2 spatial layers.
  codec.numberOfSimulcastStreams = static_cast<unsigned char>(i);
  codec.numberOfSpatialLayers = static_cast<unsigned char>(i);
  codec.numberOfTemporalLayers = static_cast<unsigned char>(temporal_layers);
  return codec;
}

}  // namespace test
}  // namespace webrtc
