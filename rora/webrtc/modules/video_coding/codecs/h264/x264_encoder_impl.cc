/*
 * Encodes I420 frames to H.264 with x264. InitEncode builds the parameters and opens the encoder;
 * Encode feeds it a frame and passes any output to DeliverOutput, which describes the fragments,
 * copies the bytes and calls the callback. requested_ is what an encoder is opened with, params_
 * what the open one runs with, and pending_ lists the frames whose output is still due, oldest
 * first. A new picture size flushes and reopens the encoder. Only the packet mode is locked, so
 * the other calls must not overlap.
 */
#include "rora/webrtc/modules/video_coding/codecs/h264/x264_encoder_impl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/media/webrtc_libyuv.h"
#include "platform/rtc/time_utils.h"
#include "rora/common/stage_trace.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/codecs/common/encoded_buffers.h"

namespace webrtc {
namespace {

// Indexed by levelH264; each value is ten times the H.264 level, so index 2 gives 31 for level
// 3.1. The length has to match the 0 to 9 range checks below.
constexpr int kLevelIdc[] = {13, 30, 31, 32, 40, 41, 42, 50, 51, 52};
// Indexed by profileH264, with the names x264 expects; the range checks below rely on six entries.
constexpr const char* kProfileNames[] = {"baseline", "main", "high", "high10", "high422", "high444"};

uint8_t PacketizationFlags(int mode) {
  switch (mode) {
    case 1:
      return 7;
    case 3:
      return 6;
    case 4:
      return 3;
    // Mode 2 also lands here, but DeliverOutput sends no codec info in that mode, so its 0 goes
    // nowhere.
    default:
      return 0;
  }
}

}  // namespace

H264Encoder* H264Encoder::Create() { return new X264EncoderImpl(); }

// Presets run from fastest at level 1 to slowest at 5. The second value becomes both deblocking
// offsets in InitEncode. Any other level takes the caller's preset name with offsets of 0; that
// pointer is borrowed from the settings, not copied.
X264PresetChoice ChooseX264Preset(int presetLevel, const char* encoderPreset) {
  switch (presetLevel) {
    case 1:
      return {"ultrafast", 2};
    case 2:
      return {"superfast", 1};
    case 3:
      return {"veryfast", 0};
    case 4:
      return {"fast", 1};
    case 5:
      return {"slow", 2};
    default:
      return {encoderPreset, 0};
  }
}

int X264LevelIdc(int levelH264) {
  // -1 means unset and gives level 3.1.
  if (levelH264 == -1) return 31;
  if (levelH264 < 0 || levelH264 > 9) return 0;
  return kLevelIdc[levelH264];
}

const char* X264ProfileName(int profileH264) {
  if (profileH264 == -1) return "baseline";
  // InitEncode does not get here with such a value, as CheckX264Settings refuses it first.
  if (profileH264 < 0 || profileH264 > 5) return nullptr;
  return kProfileNames[profileH264];
}

int32_t CheckX264Settings(const VideoCodec* settings, int32_t number_of_cores) {
  // Has to come first: it refuses null settings, which the lines below read through.
  const int32_t common = CheckEncoderSettings(settings, number_of_cores);
  if (common != WEBRTC_VIDEO_CODEC_OK) return common;
  if (settings->levelH264 < -1 || settings->levelH264 > 9) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  if (settings->profileH264 < -1 || settings->profileH264 > 5) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  return WEBRTC_VIDEO_CODEC_OK;
}

void ApplyX264CodecSettings(x264_param_t& params, const VideoCodec& settings, int width, int height, int bitrate) {
  params.i_threads = settings.encodeThreads;
  params.i_width = width;
  params.i_height = height;
  params.i_level_idc = X264LevelIdc(settings.levelH264);
  params.i_csp = X264_CSP_I420;
  // The rate is maxFramerate x 1000 / 1001, so 30 becomes 30000/1001, about 29.97 fps.
  params.i_fps_den = 1001;
  params.i_fps_num = settings.maxFramerate * 1000;
  params.i_timebase_num = 1;
  params.i_timebase_den = kX264TimebaseDen;
  // Infinite intervals and no scene-cut detection keep x264 from inserting key frames on its own
  // schedule; they come when Encode asks for one.
  params.i_keyint_min = X264_KEYINT_MAX_INFINITE;
  params.i_keyint_max = X264_KEYINT_MAX_INFINITE;
  params.i_bframe = 0;
  params.i_scenecut_threshold = 0;
  SetX264Bitrate(params, bitrate);
  // In x264, 1 is constant rate factor and 2 average bitrate; other values fall back to average
  // bitrate. The rate factor set next matters for method 1.
  params.rc.i_rc_method = (settings.rateControl == 1 || settings.rateControl == 2) ? settings.rateControl : 2;
  params.rc.f_rf_constant = static_cast<float>(settings.qpMax);
  params.rc.i_qp_min = settings.qpMin;
  params.rc.i_qp_max = settings.qpMax;
  params.rc.i_qp_step = 2;
  // Variable-rate input stays as the preset and tune leave it: x264 holds every frame until the next one's
  // time stamp gives its duration, which a zero-latency tune rules out. Time-base encoding stamps the pictures
  // with the capture clock either way (SetX264Input).
  params.i_log_level = X264_LOG_ERROR;
}

// Maximum rate and buffer both equal the bitrate, so the VBV buffer holds one second of output:
// 500 kbps gives a buffer of 500 kbit.
void SetX264Bitrate(x264_param_t& params, int kbps) {
  params.rc.i_bitrate = kbps;
  params.rc.i_vbv_max_bitrate = kbps;
  params.rc.i_vbv_buffer_size = kbps;
}

// No plane memory is allocated: SetX264Input points the planes at each frame's buffer, so there is
// nothing to clean up afterwards.
void InitX264Picture(x264_picture_t& picture) {
  x264_picture_init(&picture);
  picture.img.i_csp = X264_CSP_I420;
  picture.img.i_plane = 3;
}

bool X264CaptureClockStamps(const x264_param_t& params, const VideoCodec& settings) {
  return params.b_vfr_input || settings.timebaseEncoding;
}

void SetX264Input(x264_picture_t& picture, const VideoFrameBuffer& buffer, bool capture_clock, int64_t render_time_ms,
                  int64_t first_capture_ms, int64_t frame_number) {
  // x264 takes non-const planes but only reads them, and copies the picture during the encode
  // call, so the frame's buffer need not live longer than that.
  picture.img.plane[0] = const_cast<uint8_t*>(buffer.DataY());
  picture.img.plane[1] = const_cast<uint8_t*>(buffer.DataU());
  picture.img.plane[2] = const_cast<uint8_t*>(buffer.DataV());
  picture.img.i_stride[0] = buffer.StrideY();
  picture.img.i_stride[1] = buffer.StrideU();
  picture.img.i_stride[2] = buffer.StrideV();
  if (capture_clock) {
    // Milliseconds since the first capture, in time-base units: 500 ms gives half of
    // kX264TimebaseDen.
    picture.i_pts = (render_time_ms - first_capture_ms) * kX264TimebaseDen / 1000;
  } else {
    picture.i_pts = frame_number;
  }
}

// Closing throws away frames the old encoder still holds, so a caller that wants them has to drain
// it first. On success `effective` gets the parameters as x264 adjusted them; on failure it gets
// the requested ones, so it is defined either way, and `encoder` is null.
int OpenX264Encoder(x264_t*& encoder, x264_param_t& requested, x264_param_t& effective) {
  if (encoder) x264_encoder_close(encoder);
  encoder = x264_encoder_open(&requested);
  if (!encoder) {
    effective = requested;
    return -1;
  }
  x264_encoder_parameters(encoder, &effective);
  return 0;
}

X264EncoderImpl::X264EncoderImpl() {
  std::memset(&params_, 0, sizeof(params_));
  std::memset(&requested_, 0, sizeof(requested_));
  std::memset(&pictureIn_, 0, sizeof(pictureIn_));
  std::memset(&pictureOut_, 0, sizeof(pictureOut_));
  std::memset(static_cast<void*>(&codecSettings_), 0, sizeof(codecSettings_));
}

X264EncoderImpl::~X264EncoderImpl() { Release(); }

int32_t X264EncoderImpl::RegisterEncodeCompleteCallback(EncodedImageCallback* callback) {
  callback_ = callback;
  return WEBRTC_VIDEO_CODEC_OK;
}

// Frames still inside x264 are dropped without reaching the callback, and pending_ is cleared with
// them so the two stay in step. It may be called repeatedly.
int32_t X264EncoderImpl::Release() {
  FreeImageBuffer(encodedImage_);
  if (encoder_) {
    x264_encoder_close(encoder_);
    encoder_ = nullptr;
  }
  pending_.clear();
  initialized_ = false;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t X264EncoderImpl::InitEncode(const VideoCodec* settings, int32_t number_of_cores, size_t max_payload_size) {
  int32_t check = CheckX264Settings(settings, number_of_cores);
  if (check != WEBRTC_VIDEO_CODEC_OK) return check;
  // Comes after the check, so refused settings leave a running encoder untouched.
  int32_t released = Release();
  if (released < 0) return released;

  rora::VideoGlobalStats::encoderLevel = settings->presetLevel;
  const X264PresetChoice choice = ChooseX264Preset(settings->presetLevel, settings->encoderPreset);
  x264_param_t params;
  // An unknown preset or tune name makes the first call fail; the fixed pair then takes over, and
  // InitEncode fails only if that is refused too.
  if (x264_param_default_preset(&params, choice.preset, settings->encoderTune) < 0 &&
      x264_param_default_preset(&params, "superfast", "animation+zerolatency") < 0) {
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  }
  params.b_deblocking_filter = 1;
  params.i_deblocking_filter_alphac0 = choice.deblocking;
  params.i_deblocking_filter_beta = choice.deblocking;

  if (x264_param_apply_profile(&params, X264ProfileName(settings->profileH264)) < 0) {
    return WEBRTC_VIDEO_CODEC_ERROR;
  }

  ApplyX264CodecSettings(params, *settings, settings->width, settings->height, static_cast<int>(settings->startBitrate));
  params.i_sync_lookahead = 1;
  // The encoder threads split each frame into slices: frame threads would hold frames back (one per further
  // thread, and the synchronous lookahead one more), where each input frame is to come out of its own Encode call.
  params.b_sliced_threads = 1;
  if (settings->packetMode == 3) {
    // Capping before the cast keeps a huge size_t within int. A payload of 1200 gives slices of at
    // most 1100 bytes; one of 80 would give -20 and becomes 0, which sets no limit in x264.
    const int limit = static_cast<int>(max_payload_size > 100000 ? 100000 : max_payload_size) - 100;
    params.i_slice_max_size = limit > 0 ? limit : 0;
  }
  // Kept apart from params_, which x264 fills with its adjusted values, so that a later reopen
  // starts from what was asked for.
  requested_ = params;

  if (OpenEncoder() != 0) return WEBRTC_VIDEO_CODEC_ERROR;

  codecSettings_ = *settings;
  InitX264Picture(pictureIn_);

  // Room for one raw picture, 460800 bytes for 640 x 480; DeliverOutput enlarges it if an output
  // needs more.
  ReplaceImageBuffer(encodedImage_, CalcBufferSize(VideoType::kI420, settings->width, settings->height));
  encodedImage_._completeFrame = true;
  initialized_ = true;
  {
    rtc::CritScope lock(&packetModeLock_);
    packetMode_ = settings->packetMode;
  }
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t X264EncoderImpl::OpenEncoder() {
  // A new encoder holds no frames, so entries of the old one would be matched to the wrong output.
  pending_.clear();
  const int opened = OpenX264Encoder(encoder_, requested_, params_);
  // The rate x264 budgets its bits by. Reconfiguring does not change it, so it stays as opened
  // even when SetRates stores a new frame rate for the next open.
  openFps_ = requested_.i_fps_den > 0 ? double(requested_.i_fps_num) / requested_.i_fps_den : 0;
  targetKbps_ = requested_.rc.i_bitrate;
  appliedKbps_ = params_.rc.i_bitrate;
  if (opened == 0 && rora::stageTraceEnabled()) {
    // What makes x264 hold input frames back, as the open encoder runs.
    rora::noteStage("encoder_vfr_input", params_.b_vfr_input);
    rora::noteStage("encoder_rc_lookahead", params_.rc.i_lookahead);
    rora::noteStage("encoder_sync_lookahead", params_.i_sync_lookahead);
    // Sliced threads work on the same frame and hold none back, so they count as one.
    rora::noteStage("encoder_frame_threads", params_.b_sliced_threads ? 1 : params_.i_threads);
  }
  return opened;
}

// Encoding with a null picture makes x264 give out a frame it holds. The test of pending_ protects
// DeliverOutput, which takes the front entry without checking. A failed or empty output ends the
// loop, so it cannot spin.
void X264EncoderImpl::FlushDelayedFrames() {
  while (encoder_ && !pending_.empty() && x264_encoder_delayed_frames(encoder_) > 0) {
    x264_nal_t* nals = nullptr;
    int nal_count = 0;
    const int size = x264_encoder_encode(encoder_, &nals, &nal_count, nullptr, &pictureOut_);
    if (size <= 0 || !nals || DeliverOutput(nals, nal_count, size) != WEBRTC_VIDEO_CODEC_OK) break;
  }
}

int32_t X264EncoderImpl::Encode(const VideoFrame& frame, const CodecSpecificInfo* /*codec_specific_info*/,
                                const std::vector<FrameType>* frame_types) {
  const int32_t check = CheckEncodeCall(initialized_, frame, callback_);
  if (check != WEBRTC_VIDEO_CODEC_OK) return check;
  rora::VideoGlobalStats::hardwareEncoder = 0;

  const FrameType requested = RequestedFrameType(frame_types);
  const int width = frame.width();
  const int height = frame.height();
  if (width != codecSettings_.width || height != codecSettings_.height || !encoder_) {
    // Has to run before the reopen, which would discard these frames. Their pending_ entries still
    // carry the old size, so they are stamped correctly.
    FlushDelayedFrames();
    codecSettings_.width = static_cast<unsigned short>(width);
    codecSettings_.height = static_cast<unsigned short>(height);
    ReplaceImageBuffer(encodedImage_, CalcBufferSize(VideoType::kI420, width, height));
    // SetRates writes to requested_ too, so the reopened encoder starts with the latest bitrate
    // and frame rate.
    requested_.i_width = width;
    requested_.i_height = height;
    // x264 cannot change its picture size in place: a new encoder takes the new size.
    if (OpenEncoder() != 0) {
      // No accepted frame has size 0, so the next Encode sees a mismatch and tries to open again.
      codecSettings_.width = 0;
      codecSettings_.height = 0;
      return WEBRTC_VIDEO_CODEC_ERROR;
    }
  }

  // Taken once and not reset by Release or InitEncode, so time stamps go on counting from the same
  // origin with a reopened encoder.
  if (!firstFrameDone_ && !firstCaptureSet_) {
    firstCaptureMs_ = frame.render_time_ms();
    firstCaptureSet_ = true;
  }

  // Comes before the encode call, so a changed bitrate already applies to this frame.
  FollowInputRate(frame.render_time_ms());
  SetX264Input(pictureIn_, *frame.video_frame_buffer(), X264CaptureClockStamps(params_, codecSettings_),
               frame.render_time_ms(), firstCaptureMs_, ++frameCounter_);
  pictureIn_.i_type = requested == kVideoFrameKey ? X264_TYPE_IDR : X264_TYPE_P;

  // Added before encoding because the output may come from this very call, and DeliverOutput then
  // looks for it.
  pending_.push_back({frame.timestamp(), frame.render_time_ms(), width, height});
  x264_nal_t* nals = nullptr;
  int nal_count = 0;
  const int64_t start_us = rtc::TimeMicros();
  const int size = x264_encoder_encode(encoder_, &nals, &nal_count, &pictureIn_, &pictureOut_);
  if (rora::stageTraceEnabled()) {
    rora::noteStage("encoder_frames_held", x264_encoder_delayed_frames(encoder_));
    rora::noteStage("encode_width", width);
    rora::noteStage("encode_height", height);
  }
  rora::VideoGlobalStats::encodeTime.add((rtc::TimeMicros() - start_us) / 1000);

  if (size < 0) {
    // The refused frame is the newest entry; leaving it would shift the time stamps of all later
    // outputs by one frame.
    pending_.pop_back();
    printf("error: x264_encoder_encode failed.\n");
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  // x264 kept the frame; its entry stays in pending_ until a later call brings the output.
  if (size == 0) return WEBRTC_VIDEO_CODEC_OK;
  if (!nals) {
    printf("error: x264_encoder_encode returned no valid nals.\n");
    return WEBRTC_VIDEO_CODEC_ERROR;
  }

  return DeliverOutput(nals, nal_count, size);
}

int32_t X264EncoderImpl::DeliverOutput(x264_nal_t* nals, int nal_count, int size) {
  int mode;
  {
    rtc::CritScope lock(&packetModeLock_);
    // Read once, so a change from another thread cannot mix two modes within one output, and the
    // lock is not held during the callback.
    mode = packetMode_;
  }
  RTPFragmentationHeader fragmentation;
  if (mode == 3 || mode == 4) {
    if (nal_count <= 0) {
      printf("error: x264_encoder_encode returned no valid nals_count.\n");
      return WEBRTC_VIDEO_CODEC_ERROR;
    }
    fragmentation.VerifyAndAllocateFragmentationHeader(nal_count);
    size_t offset = 0;
    for (int i = 0; i < nal_count; ++i) {
      const size_t payload = nals[i].i_payload > 0 ? static_cast<size_t>(nals[i].i_payload) : 0;
      // Each NAL unit starts with an Annex B start code of 4 or 3 bytes, which its fragment leaves
      // out. Units of 24 bytes with a 4-byte code and 8 bytes with a 3-byte code give offset 4,
      // length 20 and then offset 27, length 5.
      size_t start_code = (payload >= 4 && nals[i].p_payload[3] == 1) ? 4 : 3;
      // Keeps the unsigned subtraction below from wrapping when a payload is shorter than a start
      // code.
      if (start_code > payload) start_code = payload;
      fragmentation.fragmentationOffset[i] = offset + start_code;
      fragmentation.fragmentationLength[i] = payload - start_code;
      fragmentation.fragmentationTimeDiff[i] = 0;
      fragmentation.fragmentationPlType[i] = 0;
      offset += payload;
    }
  } else {
    SetSingleFragment(fragmentation, static_cast<size_t>(size));
  }

  // An output larger than one raw picture gets a bigger buffer.
  if (static_cast<size_t>(size) > encodedImage_._size) ReplaceImageBuffer(encodedImage_, size);
  // x264 lays the payloads of one call's NAL units back to back, so a single copy from the first
  // one takes the whole output, and the offsets above hold for the copy.
  std::memcpy(encodedImage_._buffer, nals[0].p_payload, size);

  // x264 may hold frames back (frame threads, lookahead): the output is the oldest frame in.
  StampEncodedImage(encodedImage_, pending_.front());
  pending_.pop_front();
  // Read from the output picture, not from the request, because the output may belong to an
  // earlier frame than the one just passed in.
  encodedImage_._frameType = pictureOut_.i_type == X264_TYPE_IDR ? kVideoFrameKey : kVideoFrameDelta;
  encodedImage_._length = static_cast<size_t>(size);
  if (rora::stageTraceEnabled()) rora::noteStage("encoded_bytes", size);

  CodecSpecificInfo info;
  const CodecSpecificInfo* info_ptr = nullptr;
  if (mode != 2) {
    info.codecType = kVideoCodecH264;
    info.codecSpecific.H264.packetizationFlags = PacketizationFlags(mode);
    info_ptr = &info;
  }
  // The codec info and fragmentation are locals, and the image buffer is overwritten by the next
  // output, so the receiver has to use or copy them during the call.
  callback_->Encoded(encodedImage_, info_ptr, &fragmentation);
  firstFrameDone_ = true;
  return WEBRTC_VIDEO_CODEC_OK;
}

void X264EncoderImpl::FollowInputRate(int64_t render_time_ms) {
  // With variable-rate input x264 takes frame durations from the time stamps itself, and without
  // time-base encoding they follow the frame count; neither needs this correction.
  if (params_.b_vfr_input || !codecSettings_.timebaseEncoding) return;
  const int64_t step = lastInputMs_ < 0 ? 0 : render_time_ms - lastInputMs_;
  // Updated even when the step is rejected below, so after a pause the next step is measured from
  // this frame.
  lastInputMs_ = render_time_ms;
  if (step <= 0 || step > 1000) return;  // a pause or a jump of the clock says nothing about the rate
  // A moving average in which each step weighs 1/16: an average of 33 ms and a step of 49 ms give
  // 34 ms. The first usable step is taken whole.
  inputIntervalMs_ = inputIntervalMs_ <= 0 ? double(step) : inputIntervalMs_ + (double(step) - inputIntervalMs_) / 16;
  ApplyRealTimeBitrate();
}

void X264EncoderImpl::ApplyRealTimeBitrate() {
  if (!encoder_ || params_.b_vfr_input || !codecSettings_.timebaseEncoding || inputIntervalMs_ <= 0 || openFps_ <= 0)
    return;
  // x264 spreads the bitrate over openFps_ frames a second, so slower input would fall short of
  // the target. Opened at 29.97 fps with a frame every 100 ms, the scale is about 3: a target of
  // 500 is set as 1499, and ten frames a second then carry about 500 kbps. The limits bound the
  // correction to between a quarter and four times.
  const double scale = std::max(0.25, std::min(4.0, openFps_ * inputIntervalMs_ / 1000.0));
  const int kbps = static_cast<int>(targetKbps_ * scale + 0.5);
  // Keeps small jitter from reconfiguring x264 on each frame: with 1000 applied, 1050 is left
  // alone and 1051 is set.
  if (std::abs(kbps - appliedKbps_) * 20 <= appliedKbps_) return;  // within 5 %
  // Rate and VBV refill per frame follow the camera; the buffer stays one real second of the target.
  params_.rc.i_bitrate = kbps;
  params_.rc.i_vbv_max_bitrate = kbps;
  params_.rc.i_vbv_buffer_size = targetKbps_;
  // After a failure appliedKbps_ keeps its old value, so the next frame tries again.
  if (x264_encoder_reconfig(encoder_, &params_) == 0) appliedKbps_ = kbps;
}

int32_t X264EncoderImpl::SetChannelParameters(uint32_t /*packet_loss*/, int64_t /*rtt*/) {
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t X264EncoderImpl::SetRates(uint32_t bitrate, uint32_t framerate) {
  if (!initialized_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  if (framerate == 0) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  bitrate = ClampToCodecBitrate(codecSettings_, bitrate);
  if (rora::stageTraceEnabled()) rora::noteStage("encoder_kbps", bitrate);
  // params_ serves the running encoder, requested_ the next one opened after a size change.
  for (x264_param_t* params : {&params_, &requested_}) {
    SetX264Bitrate(*params, static_cast<int>(bitrate));
    if (!params_.b_vfr_input) {
      params->i_fps_den = 1001;
      params->i_fps_num = framerate * 1000;
    }
  }
  targetKbps_ = static_cast<int>(bitrate);
  if (encoder_) x264_encoder_reconfig(encoder_, &params_);
  // The unscaled rate was just set, so this has to be recorded before ApplyRealTimeBitrate
  // compares against it and scales again for the measured frame interval.
  appliedKbps_ = static_cast<int>(bitrate);
  ApplyRealTimeBitrate();
  return WEBRTC_VIDEO_CODEC_OK;
}

// Takes effect with the next output's fragments and codec info. The slice size limit is set in
// InitEncode and does not follow this change.
void X264EncoderImpl::setPacketMode(int mode) {
  rtc::CritScope lock(&packetModeLock_);
  packetMode_ = mode;
}

}  // namespace webrtc
