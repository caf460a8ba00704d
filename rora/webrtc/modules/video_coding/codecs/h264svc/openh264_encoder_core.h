// The OpenH264 encoder shared by the layered (SVC) and simulcast adapters: one encoder makes
// every spatial layer; the layers that the sending quality allows go to the image's layer
// buffers.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/media/video_encoder.h"
#include "platform/rtc/critical_section.h"
#include "rora/webrtc/modules/video_coding/codecs/common/quality_table.h"

class ISVCEncoder;

namespace webrtc {

constexpr int kMaxOpenH264SpatialLayers = 4;

class OpenH264EncoderCore {
 public:
  explicit OpenH264EncoderCore(bool simulcast);
  ~OpenH264EncoderCore();

  int32_t InitEncode(const VideoCodec* codec_settings);
  int32_t RegisterEncodeCompleteCallback(EncodedImageCallback* callback);
  int32_t Release();
  int32_t Encode(const VideoFrame& frame, const std::vector<FrameType>* frame_types);
  // Layered: picks the quality whose bitrate the estimate reaches.
  void EstimateQuality(uint32_t bitrate_kbps);
  // Simulcast: the quality the output is cut to from the next frame.
  void SetQuality(uint8_t quality_id);

  int qualityId() const { return qualityId_; }
  const std::vector<QualityEntry>& qualityTable() const { return qualityTable_; }

 private:
  int32_t Setup();

  const bool simulcast_;
  ISVCEncoder* encoder_ = nullptr;
  bool initialized_ = false;
  VideoCodec codecSettings_;
  EncodedImage encodedImage_;
  int layerWidth_[kMaxOpenH264SpatialLayers] = {};
  int layerHeight_[kMaxOpenH264SpatialLayers] = {};
  EncodedImageCallback* callback_ = nullptr;
  bool forceKeyFrame_ = true;
  std::atomic<int> qualityId_{0};
  std::atomic<int> layerCount_{0};
  int appliedQualityId_ = 0;
  std::vector<QualityEntry> qualityTable_;
  rtc::CriticalSection encoderLock_;
};

}  // namespace webrtc
