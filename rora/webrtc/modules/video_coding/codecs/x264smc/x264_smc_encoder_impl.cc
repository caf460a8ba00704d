/*
 * Encodes each frame as up to four separate x264 streams of different sizes and delivers the ones
 * in use as a single image. The current quality id divided by 3 gives the highest stream k; Encode
 * runs streams 0 to k and gathers their output. setSendQuality only records a wish, which the next
 * Encode or SetRates makes current and which leads to key frames. The quality state is shared
 * between these calls under qualityLock_, the packet mode under packetModeLock_. InitEncode must
 * succeed and a callback must be registered before Encode.
 */
#include "rora/webrtc/modules/video_coding/codecs/x264smc/x264_smc_encoder_impl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/media/webrtc_libyuv.h"
#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "rora/common/utils.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/codecs/common/encoded_buffers.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/x264_encoder_impl.h"

namespace webrtc {
namespace {

// x264's preset name of a preset number; null outside 0..9 (taken as an unknown preset).
const char* PresetName(int index) {
  if (index < 0 || index > 9) return nullptr;
  return x264_preset_names[index];
}

}  // namespace

X264SmcEncoderImpl::X264SmcEncoderImpl(bool meetingForm) : meetingForm_(meetingForm) {
  std::memset(static_cast<void*>(&codecSettings_), 0, sizeof(codecSettings_));
  for (Stream& stream : streams_) {
    std::memset(&stream.params, 0, sizeof(stream.params));
    std::memset(&stream.requested, 0, sizeof(stream.requested));
    std::memset(&stream.pictureIn, 0, sizeof(stream.pictureIn));
    std::memset(&stream.pictureOut, 0, sizeof(stream.pictureOut));
  }
  LOG(LS_INFO) << "X264SmcEncoderImpl created !";
}

X264SmcEncoderImpl::~X264SmcEncoderImpl() { Release(); }

int32_t X264SmcEncoderImpl::RegisterEncodeCompleteCallback(EncodedImageCallback* callback) {
  callback_ = callback;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t X264SmcEncoderImpl::Release() {
  FreeImageBuffer(encodedImage_);
  for (int i = 0; i < kMaxLayerBuffers; ++i) FreeLayerBuffer(encodedImage_.layerBuffers[i]);
  for (Stream& stream : streams_) {
    if (stream.encoder) x264_encoder_close(stream.encoder);
    stream.encoder = nullptr;
    stream.pending.clear();
  }
  initialized_ = false;
  return WEBRTC_VIDEO_CODEC_OK;
}

// Gives 0 until InitEncode has made the stream's limiter.
int X264SmcEncoderImpl::streamTargetFps(int stream) const {
  return streams_[stream].rateLimiter ? streams_[stream].rateLimiter->targetFps() : 0;
}

// Reads the input size and aspect_ from the members, so both must be up to date before the call,
// as InitEncode arranges.
void X264SmcEncoderImpl::StreamSizeFor(int shortSide, int& width, int& height) const {
  rora::scaleToEvenSize(codecSettings_.width, codecSettings_.height, shortSide, aspect_, width, height);
}

int32_t X264SmcEncoderImpl::InitEncode(const VideoCodec* settings, int32_t number_of_cores,
                                       size_t /*max_payload_size*/) {
  // Declared outside the block because settings may point to it until the method ends. The
  // caller's own settings stay unchanged.
  VideoCodec meeting;
  if (meetingForm_ && settings) {
    meeting = *settings;
    meeting.profileH264 = -1;  // "baseline"
    meeting.levelH264 = -1;    // level_idc 31
    settings = &meeting;
  }
  // This check and the two after it run before Release, so refused settings leave a running
  // encoder as it was.
  int32_t check = CheckX264Settings(settings, number_of_cores);
  if (check != WEBRTC_VIDEO_CODEC_OK) return check;
  // The adapter holds four streams; every stream needs a usable scaling factor.
  const int count = settings->numberOfSimulcastStreams;
  if (count < 1 || count > kMaxX264SmcStreams) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  // The denominator divides here and again in Encode when the frame size changes; zero must not
  // get that far.
  for (int i = 0; i < count; ++i) {
    if (settings->spatialLayers[i].scaling_factor_num <= 0 || settings->spatialLayers[i].scaling_factor_den <= 0) {
      return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
    }
  }
  int32_t released = Release();
  if (released < 0) return released;
  LOG(LS_INFO) << "X264SmcEncoderImpl init...";

  rora::aspectRatio(settings->width, settings->height, aspect_, shortSide_);
  codecSettings_ = *settings;
  std::vector<QualityEntry> table;
  buildQualityTable(table, LayerMode::kSimulcast, true, settings->numberOfTemporalLayers, count,
                    settings->spatialLayers, 0, 0);
  if (table.empty()) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;

  // Start quality from the start bitrate.
  const int start = static_cast<int>(settings->startBitrate);
  // The last entry is the default for any higher rate, so the loop does not test it. With upper
  // limits of 200, 600 and 1500 kbps, a start of 500 picks entry 1 and a start of 2000 picks entry
  // 2.
  size_t chosen = table.size() - 1;
  if (table.size() == 1) {
    chosen = 0;
  } else {
    for (size_t e = 0; e + 1 < table.size(); ++e) {
      if (table[e].upperKbps >= start) {
        chosen = e;
        break;
      }
    }
  }
  // The entry below accounts for its own upper limit, and the chosen stream gets the rest: 500 -
  // 200 = 300 kbps. If that stream needs at least 400, the choice steps down one entry and the
  // budget becomes the maximum of that entry's stream.
  int budget = start - (chosen > 0 ? table[chosen - 1].upperKbps : 0);
  if (chosen > 0 && budget < settings->spatialLayers[table[chosen].qualityId / 3].minBitrateBps / 1000) {
    --chosen;
    budget = settings->spatialLayers[table[chosen].qualityId / 3].maxBitrateBps / 1000;
  }
  const int k = table[chosen].qualityId / 3;
  {
    rtc::CritScope lock(&qualityLock_);
    qualityTable_ = table;
    currentQualityId_ = table[chosen].qualityId;
    // Equal ids mean that no switch is waiting, so the first Encode does not take the start
    // quality for a change.
    nextQualityId_ = currentQualityId_;
    keyFrameRequested_ = false;
  }
  const int kMax = settings->spatialLayers[k].maxBitrateBps / 1000;
  const int targetBitrate = budget < kMax ? budget : kMax;
  LOG(LS_INFO) << "StartBitrate=" << start << ", StartQualityId=" << static_cast<int>(table[chosen].qualityId)
               << ", streamBitrateKbps=" << targetBitrate;

  for (int i = 0; i < count; ++i) {
    const SpatialLayer& layer = settings->spatialLayers[i];
    Stream& stream = streams_[i];
    LOG(LS_INFO) << "------------- X264 STREAM " << i + 1 << " -------------";
    // Streams below k run at their maximum, k gets the target and those above sit at their minimum
    // until a higher quality brings them in. With k = 1 and three streams that is maximum, target,
    // minimum.
    int bitrate = i < k ? layer.maxBitrateBps / 1000 : (i > k ? layer.minBitrateBps / 1000 : targetBitrate);

    x264_param_t params;
    const char* preset = PresetName(layer.presetIndex);
    // x264 accepts a null preset and would keep its defaults, so null is caught first to reach the
    // fallback. The fallback also covers an unknown tune name.
    if ((!preset || x264_param_default_preset(&params, preset, settings->encoderTune) < 0) &&
        x264_param_default_preset(&params, "superfast", "animation+zerolatency") < 0) {
      return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
    }
    const char* profile = X264ProfileName(settings->profileH264);
    if (x264_param_apply_profile(&params, profile) < 0) return WEBRTC_VIDEO_CODEC_ERROR;

    int fps = layer.frameRate;
    // Multiplying before dividing keeps the integer result exact where it can be: 1 * 720 / 2 is
    // 360, while 1 / 2 * 720 would be 0. A size provider may replace both this and the frame rate.
    int shortSide = layer.scaling_factor_num * shortSide_ / layer.scaling_factor_den;
    if (settings->layerSizeProvider) {
      settings->layerSizeProvider->getLayerProfileForBitrate(i, bitrate, &fps, &shortSide);
    }
    int width = 0, height = 0;
    StreamSizeFor(shortSide, width, height);

    ApplyX264CodecSettings(params, *settings, width, height, bitrate);
    // Every stream of one image must hold the same input frame: slice threads and no
    // lookahead keep x264 from holding frames back.
    params.i_sync_lookahead = 0;
    params.b_sliced_threads = 1;
    params.b_deblocking_filter = 1;
    params.i_deblocking_filter_alphac0 = 0;
    params.i_deblocking_filter_beta = 0;
    // OpenStream opens encoders from this copy, so later bitrate and size changes must be written
    // to it too, or reopening would lose them.
    stream.requested = params;
    if (meetingForm_)
      LOG(LS_INFO) << "X264 encoder width:" << width << ", height:" << height << ", i_thread:" << params.i_threads
                   << ", bitrate:" << bitrate << ", fps: " << fps;
    else
      LOG(LS_INFO) << "X264 encoder width:" << width << ", height:" << height << ", i_thread:" << params.i_threads
                   << ", bitrate:" << bitrate << ", fps: " << fps << ", profileH264:" << profile
                   << ", levelH264:" << params.i_level_idc;

    SetStreamSize(i, width, height);
    if (OpenStream(i) != 0) return WEBRTC_VIDEO_CODEC_ERROR;

    const int absFps = std::abs(fps);
    // A negative frame rate selects the frame dropper and its absolute value is the rate: -15
    // means 15 frames a second through the dropper. One such stream switches the whole encoder's
    // timing statistics to the screen counters.
    stream.dropperStream = layer.frameRate < 0;
    if (stream.dropperStream) {
      stream.frameDropper.Reset();
      stream.frameDropper.SetRates(static_cast<float>(layer.maxBitrateBps / 1000), static_cast<float>(absFps));
      frameDropperMode_ = true;
    }
    // Dropper streams get a limiter as well, because Encode takes the measured input rate from it.
    stream.rateLimiter = std::make_unique<rora::FrameRateLimiter>(absFps);
  }

  ReplaceImageBuffer(encodedImage_, CalcBufferSize(VideoType::kI420, settings->width, settings->height));
  encodedImage_._completeFrame = true;
  // Set only after all streams have opened; after an earlier error return Encode refuses frames.
  initialized_ = true;
  {
    rtc::CritScope lock(&packetModeLock_);
    packetMode_ = settings->packetMode;
  }
  if (frameDropperMode_) {
    rora::VideoGlobalStats::screenHardwareEncoder = 0;
  } else {
    rora::VideoGlobalStats::hardwareEncoder = 0;
  }
  LOG(LS_INFO) << "X264SmcEncoderImpl init done!";
  return WEBRTC_VIDEO_CODEC_OK;
}

// Prepares the scaler, the input picture and the layer buffer for the new size but leaves the
// encoder alone. OpenStream has to follow, or the encoder would go on reading pictures at the old
// size.
void X264SmcEncoderImpl::SetStreamSize(int index, int width, int height) {
  Stream& stream = streams_[index];
  stream.width = width;
  stream.height = height;
  stream.requested.i_width = width;
  stream.requested.i_height = height;
  stream.scaler.Set(codecSettings_.width, codecSettings_.height, width, height, VideoType::kI420, VideoType::kI420,
                    kScaleBox);
  InitX264Picture(stream.pictureIn);
  ReplaceLayerBuffer(encodedImage_.layerBuffers[index], CalcBufferSize(VideoType::kI420, width, height));
}

int32_t X264SmcEncoderImpl::OpenStream(int index) {
  Stream& stream = streams_[index];
  // Frames held by the replaced encoder never come out, and their entries would give later outputs
  // the wrong times.
  stream.pending.clear();
  if (OpenX264Encoder(stream.encoder, stream.requested, stream.params) != 0) return -1;
  stream.openFailureLogged = false;
  return 0;
}

// The caller must hold qualityLock_. Gives true once per change, so whoever gets it has to see to
// the key frame.
bool X264SmcEncoderImpl::ApplyNextQuality() {
  if (nextQualityId_ == currentQualityId_) return false;
  currentQualityId_ = nextQualityId_;
  return true;
}

int32_t X264SmcEncoderImpl::Encode(const VideoFrame& frame, const CodecSpecificInfo* /*codec_specific_info*/,
                                   const std::vector<FrameType>* frame_types) {
  if (!initialized_) {
    LOG(LS_ERROR) << "WEBRTC_VIDEO_CODEC_UNINITIALIZED !!!";
    return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  }
  if (frame.IsZeroSize()) {
    LOG(LS_ERROR) << "WEBRTC_VIDEO_CODEC_ERR_PARAMETER !!!";
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  }
  if (!callback_) {
    LOG(LS_ERROR) << "WEBRTC_VIDEO_CODEC_UNINITIALIZED !!!";
    return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  }
  const FrameType requested = RequestedFrameType(frame_types);
  const int count = StreamCount();

  if (frame.width() != codecSettings_.width || frame.height() != codecSettings_.height) {
    // Stored first because SetStreamSize takes the scaler's source size from codecSettings_.
    codecSettings_.width = static_cast<unsigned short>(frame.width());
    codecSettings_.height = static_cast<unsigned short>(frame.height());
    rora::aspectRatio(codecSettings_.width, codecSettings_.height, aspect_, shortSide_);
    ReplaceImageBuffer(encodedImage_, 0);
    for (int i = 0; i < kMaxLayerBuffers; ++i) FreeLayerBuffer(encodedImage_.layerBuffers[i]);
    bool opened = true;
    for (int i = 0; i < count; ++i) {
      const SpatialLayer& layer = codecSettings_.spatialLayers[i];
      // For a 1366x768 frame at a factor of 1/2 the width is 683, made even as 682, and the height
      // is 384. The size provider is not asked here; a later SetRates may choose another size.
      int width = frame.width() * layer.scaling_factor_num / layer.scaling_factor_den;
      int height = frame.height() * layer.scaling_factor_num / layer.scaling_factor_den;
      // 4:2:0 needs even sizes.
      if (width > 1 && width % 2) --width;
      if (height > 1 && height % 2) --height;
      SetStreamSize(i, width, height);
      // x264 cannot change its picture size in place: a new encoder takes the new size.
      if (OpenStream(i) != 0) opened = false;
    }
    encodedImage_._completeFrame = true;
    // The other streams have been set up all the same. The new size is already stored, so the next
    // frame goes on with them and skips a stream that has no encoder.
    if (!opened) return WEBRTC_VIDEO_CODEC_ERROR;
  }

  if (!firstFrameDone_) {
    firstCaptureMs_ = frame.render_time_ms();
    rtc::CritScope lock(&rora::VideoGlobalStats::streamStatsLock);
    rora::VideoGlobalStats::streamStatsFor(frame.ssrc).hardwareEncoder = 0;
  }
  // A stream that drops this frame does not touch its layer below, so the previous image's data
  // has to go first.
  ClearLayers(encodedImage_);

  bool forceKey = requested == kVideoFrameKey;
  int quality;
  {
    rtc::CritScope lock(&qualityLock_);
    // A switch can bring in a stream of which the receiver has no earlier picture, so everything
    // restarts with key frames. The flag below covers a switch that SetRates has already made.
    if (ApplyNextQuality()) {
      forceKey = true;
      LOG(LS_INFO) << "**** Update SENDING TARGET QUALITY _currentTargetQualityId=" << currentQualityId_;
    }
    if (keyFrameRequested_) {
      keyFrameRequested_ = false;
      forceKey = true;
    }
    // Copied so that the lock is not held while encoding, and setSendQuality need not wait for a
    // whole frame.
    quality = currentQualityId_;
  }

  const int64_t frameStartMs = rtc::TimeMillis();
  // Quality 7 gives stream 2; with only two streams it is cut to 1.
  int k = quality / 3;
  if (k >= count) k = count - 1;
  size_t total = 0;
  bool anyKey = false;
  // These times stand when no stream gives any output for this frame.
  PendingFrame stamp = {frame.timestamp(), frame.render_time_ms()};
  for (int i = 0; i <= k; ++i) {
    Stream& stream = streams_[i];
    if (!stream.encoder) {
      if (!stream.openFailureLogged) LOG(LS_ERROR) << "X264 Encoder Stream=" << i << " has no encoder";
      stream.openFailureLogged = true;
      continue;
    }
    // Every offered frame counts towards the stream's measured input rate: counting only the
    // encoded ones would measure the output rate, and the limiter would then let every frame
    // through again.
    stream.rateLimiter->onFrame(1);
    if (stream.dropperStream) {
      // The dropper works as a leaky bucket: each offered frame drains a share based on the input
      // rate, and Fill below adds the encoded size. Dropped frames must drain it too, or it would
      // not empty. Forced key frames pass whatever its level.
      stream.frameDropper.Leak(static_cast<uint32_t>(stream.rateLimiter->inputFps()));
      if (!forceKey && stream.frameDropper.DropFrame()) continue;
    } else if (!forceKey && stream.rateLimiter->shouldDropFrame()) {
      continue;
    }

    const int64_t startUs = rtc::TimeMicros();
    VideoFrame scaled;
    const VideoFrame* input = &frame;
    // Unscaled only when both sides match: x264 reads the picture at the stream's size.
    if (frame.width() != stream.width || frame.height() != stream.height) {
      if (stream.scaler.Scale(frame, &scaled) != 0) {
        LOG(LS_ERROR) << "Resample error !!!";
        return WEBRTC_VIDEO_CODEC_ERROR;
      }
      input = &scaled;
    }
    SetX264Input(stream.pictureIn, *input->video_frame_buffer(), X264CaptureClockStamps(stream.params, codecSettings_),
                 frame.render_time_ms(), firstCaptureMs_, ++stream.frameCounter);
    stream.pictureIn.i_type = forceKey ? X264_TYPE_IDR : X264_TYPE_P;
    // Added before encoding because x264 may return this frame from the same call; an error takes
    // it out again.
    stream.pending.push_back({frame.timestamp(), frame.render_time_ms()});

    x264_nal_t* nals = nullptr;
    int nalCount = 0;
    const int size = x264_encoder_encode(stream.encoder, &nals, &nalCount, &stream.pictureIn, &stream.pictureOut);
    const int64_t elapsedUs = rtc::TimeMicros() - startUs;
    if (frameDropperMode_) {
      rora::VideoGlobalStats::screenLayerEncodeTime[i].add(elapsedUs);
    } else {
      rora::VideoGlobalStats::layerEncodeTime[i].add(elapsedUs);
    }
    if (size < 0) {
      stream.pending.pop_back();
      printf("error: x264_encoder_encode failed.\n");
      return WEBRTC_VIDEO_CODEC_ERROR;
    }
    // x264 kept the frame, so its entry stays queued for a later output and the layer stays empty
    // this time.
    if (size == 0) continue;
    if (!nals) {
      LOG(LS_ERROR) << "error: x264_encoder_encode returned no valid nals";
      return WEBRTC_VIDEO_CODEC_ERROR;
    }
    EncodedLayerBuffer& layer = encodedImage_.layerBuffers[i];
    // x264 lays the payloads of all units of one call directly after each other, so the first
    // pointer and the total size cover them all.
    AppendToLayer(layer, nals[0].p_payload, static_cast<size_t>(size));
    layer.width = static_cast<uint32_t>(stream.width);
    layer.height = static_cast<uint32_t>(stream.height);
    const bool key = stream.pictureOut.i_type == X264_TYPE_IDR;
    layer.frameType = key ? kVideoFrameKey : kVideoFrameDelta;
    anyKey = anyKey || key;
    total += static_cast<size_t>(size);
    // The image carries the time of the frame its highest stream holds (x264 may lag with
    // variable-rate input).
    stamp = stream.pending.front();
    stream.pending.pop_front();
    // After the loop this names the highest stream that gave output, while the target stays k. If
    // k is 2 and stream 2 drops the frame, the image has index 1 and target 2.
    encodedImage_.spatialIndex = static_cast<uint8_t>(i);
    encodedImage_.temporalIndex = 0;
    encodedImage_.targetSpatialIndex = static_cast<uint8_t>(k);
    encodedImage_.targetTemporalIndex = 0;
    if (stream.dropperStream) stream.frameDropper.Fill(static_cast<size_t>(size), !key);
  }

  const int64_t frameMs = rtc::TimeMillis() - frameStartMs;
  if (frameDropperMode_) {
    rora::VideoGlobalStats::screenEncodeTime.add(frameMs);
  } else {
    rora::VideoGlobalStats::encodeTime.add(frameMs);
  }

  // The image's own buffer holds the delivered streams back to back, so that its buffer and
  // length agree with the layers.
  GatherLayers(encodedImage_, k, total);
  encodedImage_.capture_time_ms_ = stamp.renderTimeMs;
  encodedImage_._timeStamp = stamp.timestamp;
  encodedImage_._encodedWidth = static_cast<uint32_t>(frame.width());
  encodedImage_._encodedHeight = static_cast<uint32_t>(frame.height());
  encodedImage_._frameType = anyKey ? kVideoFrameKey : kVideoFrameDelta;
  encodedImage_._length = total;

  RTPFragmentationHeader fragmentation;
  SetSingleFragment(fragmentation, total);
  int mode;
  {
    rtc::CritScope lock(&packetModeLock_);
    // Copied out so that the callback runs without the lock held.
    mode = packetMode_;
  }
  CodecSpecificInfo info;
  const CodecSpecificInfo* infoPtr = nullptr;
  // In other modes the callback gets a null info pointer. The structure is local, so the pointer
  // is good only during the callback.
  if (mode == 1) {
    info.codecType = kVideoCodecH264;
    info.codecSpecific.H264.packetizationFlags = 7;
    infoPtr = &info;
  }
  callback_->Encoded(encodedImage_, infoPtr, &fragmentation);
  firstFrameDone_ = true;
  return WEBRTC_VIDEO_CODEC_OK;
}

void X264SmcEncoderImpl::setSendQuality(uint8_t quality_id) {
  rtc::CritScope lock(&qualityLock_);
  // A repeated id or one that is not in the table changes nothing. Of several calls before the
  // next Encode or SetRates, the last accepted one counts.
  if (quality_id == nextQualityId_ || !findQuality(qualityTable_, quality_id)) return;
  nextQualityId_ = quality_id;
  LOG(LS_INFO) << "**** Update SENDING TARGET QUALITY _nextTargetQualityId=" << static_cast<int>(quality_id);
}

int32_t X264SmcEncoderImpl::SetRates(uint32_t bitrate, uint32_t /*framerate*/) {
  if (!initialized_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  int quality;
  int below = 0;
  {
    rtc::CritScope lock(&qualityLock_);
    // The switch is made here so that the bitrate is already split for the new quality. That uses
    // up the change, so the flag must carry the key frame over to the next Encode.
    if (ApplyNextQuality()) {
      keyFrameRequested_ = true;
      LOG(LS_INFO) << "**** Update SENDING TARGET QUALITY _currentTargetQualityId=" << currentQualityId_;
    }
    quality = currentQualityId_;
    // The table size stands for "not found"; the streams then keep their rates.
    size_t index = qualityTable_.size();
    for (size_t e = 0; e < qualityTable_.size(); ++e) {
      if (qualityTable_[e].qualityId == quality) {
        index = e;
        break;
      }
    }
    if (index == qualityTable_.size()) {
      LOG(LS_ERROR) << "Not found qualityId=" << quality;
      return WEBRTC_VIDEO_CODEC_OK;
    }
    below = index > 0 ? qualityTable_[index - 1].upperKbps : 0;
  }
  int k = quality / 3;
  if (k >= StreamCount()) k = StreamCount() - 1;
  const SpatialLayer& target = codecSettings_.spatialLayers[k];
  // Converted to int first, since the difference can be negative: 500 - 600 is -100 and is raised
  // to the stream's minimum. With 900 kbps in all and 600 below, 300 is left, or 400 if that is
  // the minimum.
  int targetBitrate = static_cast<int>(bitrate) - below;
  if (targetBitrate < target.minBitrateBps / 1000) targetBitrate = target.minBitrateBps / 1000;
  if (targetBitrate > target.maxBitrateBps / 1000) targetBitrate = target.maxBitrateBps / 1000;

  // Streams above k are not encoded, so their settings are left alone until the quality reaches
  // them.
  for (int j = 0; j <= k; ++j) {
    const int streamBitrate = j < k ? codecSettings_.spatialLayers[j].maxBitrateBps / 1000 : targetBitrate;
    LayerBandwidthProfiler* profiler = codecSettings_.layerSizeProvider;
    if (!profiler) {
      // The zeros tell ReconfigureStream to keep the frame rate and the size.
      ReconfigureStream(j, streamBitrate, 0, 0, 0);
      continue;
    }
    int fps = 0;
    int shortSide = 0;
    const bool take = j == k ? profiler->getLayerProfile(j, streamBitrate, &fps, &shortSide)
                             : profiler->getLayerProfileForBitrate(j, streamBitrate, &fps, &shortSide);
    // Without a profile to take, the stream keeps its bitrate too, not only its size and frame
    // rate.
    if (!take) continue;
    int width = 0, height = 0;
    StreamSizeFor(shortSide, width, height);
    ReconfigureStream(j, streamBitrate, fps, width, height);
  }
  return WEBRTC_VIDEO_CODEC_OK;
}

void X264SmcEncoderImpl::ReconfigureStream(int index, int bitrate, int fps, int width, int height) {
  Stream& stream = streams_[index];
  // Kept so that a bitrate x264 refuses can be undone at the end.
  const x264_param_t kept = stream.params;
  const x264_param_t keptRequested = stream.requested;
  const bool bitrateChanged = bitrate != stream.params.rc.i_bitrate;
  if (bitrateChanged) {
    // The first set feeds the reconfiguration below, the second any later reopening, so the two
    // must agree on the bitrate.
    for (x264_param_t* params : {&stream.params, &stream.requested}) SetX264Bitrate(*params, bitrate);
    if (!meetingForm_) LOG(LS_INFO) << "Reconfig streamId=" << index << ", bitrateKbps=" << bitrate;
  }
  if (fps != 0 && stream.rateLimiter && std::abs(fps) != stream.rateLimiter->targetFps()) {
    // The frame rate acts only through the limiter, so this change needs no call to x264.
    stream.rateLimiter->setTargetFps(std::abs(fps));
    LOG(LS_INFO) << "X264 Encoder Stream=" << index << ", fps=" << fps;
  }
  // The new encoder opens from the requested settings, which already hold the new bitrate, so this
  // branch returns without reconfiguring.
  if (width > 0 && height > 0 && (width != stream.width || height != stream.height)) {
    SetStreamSize(index, width, height);
    if (OpenStream(index) != 0) {
      LOG(LS_ERROR) << "X264 Encoder Stream=" << index << " failed to open at " << width << "x" << height;
      return;
    }
    LOG(LS_INFO) << "X264 Encoder Stream=" << index << ", res=" << width << "x" << height << ", bitrate=" << bitrate;
    return;
  }
  if (bitrateChanged && stream.encoder) {
    int result = x264_encoder_reconfig(stream.encoder, &stream.params);
    if (result != 0) {
      LOG(LS_ERROR) << "X264 set rate fails: err=" << result;
      // With the old bitrate back in place, the next SetRates with the same value counts as a
      // change and tries again.
      stream.params = kept;
      stream.requested = keptRequested;
    }
  }
}

int32_t X264SmcEncoderImpl::SetChannelParameters(uint32_t /*packet_loss*/, int64_t /*rtt*/) {
  return WEBRTC_VIDEO_CODEC_OK;
}

void X264SmcEncoderImpl::setPacketMode(int mode) {
  // Encode reads the mode once per image, so a change made after that read shows from the next
  // image on. InitEncode replaces it with the mode from its settings.
  rtc::CritScope lock(&packetModeLock_);
  packetMode_ = mode;
}

}  // namespace webrtc
