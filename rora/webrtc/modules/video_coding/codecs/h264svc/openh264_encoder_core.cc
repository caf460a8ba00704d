/*
 * Turns one I420 picture into H.264 layers with OpenH264, keeps those that the current quality id
 * admits, and hands them to the registered callback as one image. InitEncode creates the encoder
 * and Setup configures it; Encode runs Setup again when the picture size changes or the last
 * set-up failed. A quality id packs two indexes, spatial * 3 + temporal. It comes from
 * EstimateQuality in layered use or SetQuality in simulcast use, and Encode reads it once per
 * frame. A callback and a successful InitEncode must come before Encode delivers anything.
 */
#include "rora/webrtc/modules/video_coding/codecs/h264svc/openh264_encoder_core.h"

#include <cstring>

#include <wels/codec_api.h>

#include "platform/rtc/logging.h"
#include "rora/common/limited_log.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/codecs/common/encoded_buffers.h"

namespace webrtc {

OpenH264EncoderCore::OpenH264EncoderCore(bool simulcast) : simulcast_(simulcast) {
  std::memset(static_cast<void*>(&codecSettings_), 0, sizeof(codecSettings_));
}

OpenH264EncoderCore::~OpenH264EncoderCore() {
  Release();
  // Release leaves the per-layer buffers allocated, so they are freed here.
  for (int i = 0; i < kMaxLayerBuffers; ++i) FreeLayerBuffer(encodedImage_.layerBuffers[i]);
}

int32_t OpenH264EncoderCore::RegisterEncodeCompleteCallback(EncodedImageCallback* callback) {
  if (!callback) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  rtc::CritScope lock(&encoderLock_);
  callback_ = callback;
  return WEBRTC_VIDEO_CODEC_OK;
}

// Can be called repeatedly, since a null encoder_ is skipped. The callback, the codec settings and
// the chosen quality survive, so a following InitEncode needs no new registration.
int32_t OpenH264EncoderCore::Release() {
  rtc::CritScope lock(&encoderLock_);
  if (encoder_) {
    encoder_->Uninitialize();
    WelsDestroySVCEncoder(encoder_);
    encoder_ = nullptr;
  }
  FreeImageBuffer(encodedImage_);
  initialized_ = false;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t OpenH264EncoderCore::InitEncode(const VideoCodec* settings) {
  if (!settings || settings->width == 0 || settings->height == 0) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  // OpenH264 holds four spatial layers; each needs a usable scaling factor.
  if (settings->numberOfSpatialLayers < 1 || settings->numberOfSpatialLayers > kMaxOpenH264SpatialLayers) {
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  }
  for (int i = 0; i < settings->numberOfSpatialLayers; ++i) {
    // Setup divides by the denominator, so zero must be refused here.
    if (settings->spatialLayers[i].scaling_factor_num <= 0 || settings->spatialLayers[i].scaling_factor_den <= 0) {
      return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
    }
  }
  // The old encoder goes only after the new settings have passed the checks; rejected settings
  // leave a running encoder as it was.
  Release();
  rtc::CritScope lock(&encoderLock_);
  if (WelsCreateSVCEncoder(&encoder_) != 0 || !encoder_) {
    encoder_ = nullptr;
    initialized_ = false;
    if (!simulcast_) LOG(LS_ERROR) << "WelsCreateSVCEncoder failed !!!";
    return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  }
  // Kept as a copy because Encode can run Setup again long after this call. If Setup fails here,
  // encoder_ stays created but initialized_ is false, so the next frame tries the set-up again.
  codecSettings_ = *settings;
  layerCount_ = settings->numberOfSpatialLayers;
  return Setup();
}

// Configures encoder_ from codecSettings_. Both callers hold encoderLock_ and have made sure that
// encoder_ is not null.
int32_t OpenH264EncoderCore::Setup() {
  SEncParamExt params;
  std::memset(&params, 0, sizeof(params));
  encoder_->GetDefaultParams(&params);
  params.iUsageType = CAMERA_VIDEO_REAL_TIME;
  params.iPicWidth = codecSettings_.width;
  params.iPicHeight = codecSettings_.height;
  // This rate control mode works from the pictures' time stamps, which is why Encode must fill
  // uiTimeStamp for each picture.
  params.iRCMode = RC_TIMESTAMP_MODE;
  params.fMaxFrameRate = codecSettings_.maxFramerate;
  params.bEnableFrameSkip = false;
  params.bEnableDenoise = false;
  params.bSimulcastAVC = simulcast_;
  // Simulcast runs with a fixed total. The layered total starts at 0 and grows in the loop below:
  // layers of 300000 and 900000 bit/s give 1200000.
  params.iTargetBitrate = simulcast_ ? 1800000 : 0;
  LOG(LS_INFO) << "_init with numberOfTemporalLayer=" << static_cast<int>(codecSettings_.numberOfTemporalLayers)
               << ", numberOfSpatialLayer=" << static_cast<int>(codecSettings_.numberOfSpatialLayers);
  params.iTemporalLayerNum = codecSettings_.numberOfTemporalLayers;
  params.iSpatialLayerNum = codecSettings_.numberOfSpatialLayers;
  for (int i = 0; i < codecSettings_.numberOfSpatialLayers; ++i) {
    const SpatialLayer& layer = codecSettings_.spatialLayers[i];
    SSpatialLayerConfig& config = params.sSpatialLayers[i];
    // Multiplying before dividing keeps the integer result exact where possible: 1280 at 1/2 gives
    // 640, while 1280 at 2/3 is cut to 853.
    config.iVideoWidth = codecSettings_.width * layer.scaling_factor_num / layer.scaling_factor_den;
    config.iVideoHeight = codecSettings_.height * layer.scaling_factor_num / layer.scaling_factor_den;
    config.fFrameRate = codecSettings_.maxFramerate;
    config.iSpatialBitrate = layer.maxBitrateBps;
    layerWidth_[i] = config.iVideoWidth;
    layerHeight_[i] = config.iVideoHeight;
    encodedImage_.layerBuffers[i].width = static_cast<uint32_t>(config.iVideoWidth);
    encodedImage_.layerBuffers[i].height = static_cast<uint32_t>(config.iVideoHeight);
    if (simulcast_) {
      LOG(LS_INFO) << "layerIdx: " << i << ", width=" << config.iVideoWidth << ", height=" << config.iVideoHeight
                   << ", bitrateBps=" << config.iSpatialBitrate;
    } else {
      LOG(LS_INFO) << "SVC Spatial Layer: [" << i << "] , width=" << config.iVideoWidth
                   << ", height=" << config.iVideoHeight << ", bitrateKbps=" << config.iSpatialBitrate / 1000;
      params.iTargetBitrate += config.iSpatialBitrate;
    }
  }
  int result = encoder_->InitializeExt(&params);
  if (result != 0) {
    if (simulcast_) {
      LOG(LS_ERROR) << "OpenH264Smc Encoder init failed, ret=" << result;
    } else {
      LOG(LS_ERROR) << "OpenH264Svc InitializeExt failed, ret=" << result;
    }
    initialized_ = false;
    return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  }
  initialized_ = true;
  FreeImageBuffer(encodedImage_);
  for (int i = 0; i < kMaxLayerBuffers; ++i) {
    EncodedLayerBuffer& layer = encodedImage_.layerBuffers[i];
    // The sizes written in the loop above are saved across the buffer replacement and put back for
    // the configured layers only.
    const uint32_t width = layer.width, height = layer.height;
    ReplaceLayerBuffer(layer, 0);
    if (i < codecSettings_.numberOfSpatialLayers) {
      layer.width = width;
      layer.height = height;
    }
  }
  // Only the layered adapter picks its quality from a bitrate. In simulcast the table stays empty,
  // which makes EstimateQuality return at once.
  if (!simulcast_) {
    buildQualityTable(qualityTable_, LayerMode::kLayered, true, codecSettings_.numberOfTemporalLayers,
                      codecSettings_.numberOfSpatialLayers, codecSettings_.spatialLayers, 0, 0);
  }
  return WEBRTC_VIDEO_CODEC_OK;
}

// Returns OK without calling the callback when the encoder skips the picture, when simulcast drops
// it for its temporal layer, or when no bytes are left after the layer selection.
int32_t OpenH264EncoderCore::Encode(const VideoFrame& frame, const std::vector<FrameType>* frame_types) {
  EncodedImageCallback* callback = nullptr;
  {
    rtc::CritScope lock(&encoderLock_);
    rora::VideoGlobalStats::hardwareEncoder = 0;
    if (!callback_ || !encoder_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    if (frame.IsZeroSize()) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
    // The layer sizes derive from the picture size, so a new size needs a full Setup. With a 1/2
    // layer, going from 1280x720 to 640x480 input changes that layer from 640x360 to 320x240.
    if (!initialized_ || frame.width() != codecSettings_.width || frame.height() != codecSettings_.height) {
      codecSettings_.width = static_cast<unsigned short>(frame.width());
      codecSettings_.height = static_cast<unsigned short>(frame.height());
      // An encoder that could not be set up for this size gets no frame.
      if (Setup() != WEBRTC_VIDEO_CODEC_OK) return WEBRTC_VIDEO_CODEC_ERROR;
    }

    const VideoFrameBuffer& buffer = *frame.video_frame_buffer();
    SSourcePicture picture;
    std::memset(&picture, 0, sizeof(picture));
    picture.iColorFormat = videoFormatI420;
    picture.iPicWidth = frame.width();
    picture.iPicHeight = frame.height();
    picture.iStride[0] = buffer.StrideY();
    picture.iStride[1] = buffer.StrideU();
    picture.iStride[2] = buffer.StrideV();
    // SSourcePicture takes non-const plane pointers, hence the casts. The picture refers to the
    // frame's own planes and no pixels are copied here.
    picture.pData[0] = const_cast<uint8_t*>(buffer.DataY());
    picture.pData[1] = const_cast<uint8_t*>(buffer.DataU());
    picture.pData[2] = const_cast<uint8_t*>(buffer.DataV());
    picture.uiTimeStamp = frame.render_time_ms();

    // Only the first entry of frame_types is looked at, and a key request there applies to all
    // spatial layers. forceKeyFrame_ starts true, so the first picture to get this far is
    // requested as a key frame too.
    const bool key = (frame_types && !frame_types->empty() && (*frame_types)[0] == kVideoFrameKey) || forceKeyFrame_;
    encoder_->ForceIntraFrame(key, -1);
    forceKeyFrame_ = false;

    SFrameBSInfo info;
    std::memset(&info, 0, sizeof(info));
    if (encoder_->EncodeFrame(&picture, &info) != 0) return WEBRTC_VIDEO_CODEC_ERROR;
    if (info.eFrameType == videoFrameTypeSkip) return WEBRTC_VIDEO_CODEC_OK;

    ClearLayers(encodedImage_);
    int quality;
    if (simulcast_) {
      quality = qualityId_;
    } else {
      appliedQualityId_ = qualityId_;
      quality = appliedQualityId_;
    }
    // Quality 7 means spatial 7 / 3 = 2 and temporal 7 % 3 = 1. With two spatial layers
    // configured, the spatial target is then lowered to 1 and the temporal target stays 1. The
    // limit matters because SetQuality may have accepted the id before the layer count was known.
    int targetSpatial = quality / 3;
    const int targetTemporal = quality % 3;
    if (targetSpatial >= codecSettings_.numberOfSpatialLayers) targetSpatial = codecSettings_.numberOfSpatialLayers - 1;

    size_t total = 0;
    int firstTemporal = -1;
    for (int l = 0; l < info.iLayerNum; ++l) {
      const SLayerBSInfo& layerInfo = info.sLayerInfo[l];
      // Simulcast drops the whole picture here, although it has been encoded: with a temporal
      // target of 1, a picture of temporal layer 2 is not delivered. Layered output is not cut by
      // temporal layer in this loop.
      if (simulcast_ && layerInfo.uiTemporalId > targetTemporal) return WEBRTC_VIDEO_CODEC_OK;
      const int spatial = layerInfo.uiSpatialId;
      if (spatial > targetSpatial || spatial >= kMaxOpenH264SpatialLayers) continue;
      size_t size = 0;
      // The NAL units of a layer lie back to back in pBsBuf, so the sum of their lengths is the
      // size to copy: units of 10, 20 and 500 bytes give 530.
      for (int n = 0; n < layerInfo.iNalCount; ++n) size += static_cast<size_t>(layerInfo.pNalLengthInByte[n]);
      EncodedLayerBuffer& layer = encodedImage_.layerBuffers[spatial];
      AppendToLayer(layer, layerInfo.pBsBuf, size);
      layer.width = static_cast<uint32_t>(layerWidth_[spatial]);
      layer.height = static_cast<uint32_t>(layerHeight_[spatial]);
      // Entries without picture data, such as parameter sets, add their bytes but must not decide
      // the layer's frame type.
      if (layerInfo.uiLayerType != NON_VIDEO_CODING_LAYER) {
        const bool intra = layerInfo.eFrameType == videoFrameTypeIDR || layerInfo.eFrameType == videoFrameTypeI;
        layer.frameType = intra ? kVideoFrameKey : kVideoFrameDelta;
      }
      if (firstTemporal < 0) firstTemporal = layerInfo.uiTemporalId;
      total += size;
    }
    if (total == 0) return WEBRTC_VIDEO_CODEC_OK;

    // The image's own buffer holds the delivered layers back to back, so that its buffer and
    // length agree with the layers.
    GatherLayers(encodedImage_, targetSpatial, total);
    encodedImage_.temporalIndex = static_cast<uint8_t>(firstTemporal);
    encodedImage_.targetSpatialIndex = static_cast<uint8_t>(targetSpatial);
    encodedImage_.targetTemporalIndex = static_cast<uint8_t>(targetTemporal);
    const bool intra = info.eFrameType == videoFrameTypeIDR || info.eFrameType == videoFrameTypeI;
    encodedImage_._frameType = intra ? kVideoFrameKey : kVideoFrameDelta;
    encodedImage_.capture_time_ms_ = frame.render_time_ms();
    encodedImage_._encodedWidth = static_cast<uint32_t>(frame.width());
    encodedImage_._encodedHeight = static_cast<uint32_t>(frame.height());
    encodedImage_._length = total;
    encodedImage_._timeStamp = frame.timestamp();
    encodedImage_._completeFrame = true;
    // Taken under the lock, so a callback registered meanwhile takes effect from a later frame.
    callback = callback_;
  }
  RTPFragmentationHeader fragmentation;
  SetSingleFragment(fragmentation, encodedImage_._length);
  // Outside the lock: the callback may call back into the adapter.
  callback->Encoded(encodedImage_, nullptr, &fragmentation);
  return WEBRTC_VIDEO_CODEC_OK;
}

// Walks up the table while the bitrate reaches the next entry's upperKbps, so the entries must be
// in ascending order. With bounds 0, 300 and 800, an estimate of 500 passes 300, stops before 800
// and selects the second entry. The first entry's bound is not tested, so it also serves lower
// estimates.
void OpenH264EncoderCore::EstimateQuality(uint32_t bitrate_kbps) {
  rtc::CritScope lock(&encoderLock_);
  if (qualityTable_.empty()) return;
  size_t entry = 0;
  while (entry + 1 < qualityTable_.size() &&
         static_cast<int64_t>(bitrate_kbps) >= qualityTable_[entry + 1].upperKbps) {
    ++entry;
  }
  const int id = qualityTable_[entry].qualityId;
  if (id != qualityId_) {
    qualityId_ = id;
    LOG(LS_INFO) << "**** Update ESTIMATE QUALITY for bitrate_kbit=" << bitrate_kbps << ", _estimateQualityId=" << id;
  }
}

// Does not take encoderLock_, so it need not wait for a running Encode; the atomics make that
// possible. Before the first InitEncode, layerCount_ is 0 and ids 0 to 11 pass. With two layers,
// ids 0 to 5 pass and 6 is ignored, since 6 / 3 = 2.
void OpenH264EncoderCore::SetQuality(uint8_t quality_id) {
  // Only qualities of a spatial layer the adapter can hold; others are ignored.
  const int layers = layerCount_ > 0 ? layerCount_.load() : kMaxOpenH264SpatialLayers;
  if (quality_id / 3 >= layers) {
    LOG_LIMITED(LS_WARNING, "OpenH264Smc ignores quality id " << static_cast<int>(quality_id));
    return;
  }
  qualityId_ = quality_id;
}

}  // namespace webrtc
