/*
 * Encodes I420 frames with x265 and hands each result to the callback as one Annex B image.
 * InitEncode fills params_ and opens the encoder from it; Encode and SetRates later edit the same
 * params_ to reopen or reconfigure. Each frame given to x265 adds an entry to pending_ and each
 * output takes the oldest one, so the queue must match what the encoder holds. Encode needs a
 * successful InitEncode and a registered callback first.
 */
#include "rora/webrtc/modules/video_coding/codecs/h265/x265_encoder_impl.h"

#include <cstring>
#include <string>

#include "platform/media/webrtc_libyuv.h"
#include "platform/rtc/time_utils.h"
#include "rora/common/video_global_stats.h"
#include "rora/webrtc/modules/video_coding/codecs/common/encoded_buffers.h"

namespace webrtc {
namespace {

// x265 takes one tune name. For a list ("grain,zerolatency") the first name x265 knows is
// applied; the zero-latency settings are the adapter's own parameters anyway.
int ApplyPreset(x265_param* params, const char* preset, const char* tune) {
  if (x265_param_default_preset(params, preset, tune) == 0) return 0;
  std::string list = tune ? tune : "";
  size_t start = 0;
  if (list.find_first_of(",+") == std::string::npos) return -1;
  // Empty names are passed over: in "foo,,grain" the names are "foo", "" and "grain", and then
  // start becomes 11, past the length of 10, which ends the loop. With an unknown preset every
  // name fails, and InitEncode falls back to its fixed preset.
  while (start <= list.size()) {
    size_t end = list.find_first_of(",+", start);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(start, end - start);
    if (!name.empty() && x265_param_default_preset(params, preset, name.c_str()) == 0) return 0;
    start = end + 1;
  }
  return -1;
}

}  // namespace

H265Encoder* H265Encoder::Create() { return new X265EncoderImpl(); }

X265EncoderImpl::X265EncoderImpl() { std::memset(static_cast<void*>(&codecSettings_), 0, sizeof(codecSettings_)); }

X265EncoderImpl::~X265EncoderImpl() { Release(); }

int32_t X265EncoderImpl::RegisterEncodeCompleteCallback(EncodedImageCallback* callback) {
  callback_ = callback;
  return WEBRTC_VIDEO_CODEC_OK;
}

// Works on a half-built encoder too, as the failure paths of InitEncode need: each pointer is
// tested and then cleared. Freeing a picture releases only its x265 structure; the planes belong
// to the caller's frame.
int32_t X265EncoderImpl::Release() {
  FreeImageBuffer(encodedImage_);
  if (encoder_) {
    x265_encoder_close(encoder_);
    encoder_ = nullptr;
  }
  if (pictureIn_) x265_picture_free(pictureIn_);
  if (pictureOut_) x265_picture_free(pictureOut_);
  pictureIn_ = nullptr;
  pictureOut_ = nullptr;
  if (params_) x265_param_free(params_);
  params_ = nullptr;
  pending_.clear();
  initialized_ = false;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t X265EncoderImpl::InitEncode(const VideoCodec* settings, int32_t number_of_cores, size_t /*max_payload_size*/) {
  const int32_t check = CheckEncoderSettings(settings, number_of_cores);
  if (check != WEBRTC_VIDEO_CODEC_OK) return check;
  int32_t released = Release();
  if (released < 0) return released;

  params_ = x265_param_alloc();
  if (!params_) return WEBRTC_VIDEO_CODEC_ERROR;
  if (ApplyPreset(params_, settings->encoderPreset, settings->encoderTune) != 0 &&
      x265_param_default_preset(params_, "ultrafast", "zerolatency") != 0) {
    Release();
    return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  }
  if (x265_param_apply_profile(params_, "main") != 0) {
    Release();
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  params_->frameNumThreads = settings->encodeThreads;
  params_->maxNumReferences = 1;
  params_->bOpenGOP = 0;
  // Key frames carry the parameter sets themselves. Nothing here fetches the headers separately,
  // so without this a receiver would get none.
  params_->bRepeatHeaders = 1;
  params_->lookaheadDepth = 0;
  // B-frames would make x265 give frames back in another order than they went in, and the
  // first-in, first-out matching of pending_ would then stamp them wrongly.
  params_->bframes = 0;
  params_->bFrameAdaptive = 0;
  params_->scenecutThreshold = 0;
  params_->rc.cuTree = 0;
  params_->bEnableWeightedPred = 0;
  params_->bEnableWeightedBiPred = 0;
  params_->sourceWidth = settings->width;
  params_->sourceHeight = settings->height;
  params_->internalCsp = X265_CSP_I420;
  // The rate is given as a fraction: a maxFramerate of 30 becomes 30000/1001, about 29.97 frames a
  // second.
  params_->fpsNum = settings->maxFramerate * 1000;
  params_->fpsDenom = 1001;
  // No periodic key frames. With scene cuts off as well, those after the first come from requests
  // to Encode or from a reopened encoder.
  params_->keyframeMax = -1;
  params_->rc.bitrate = static_cast<int>(settings->startBitrate);
  params_->rc.rateControlMode = X265_RC_ABR;
  params_->rc.qpMin = static_cast<int>(settings->qpMin);
  params_->rc.qpMax = static_cast<int>(settings->qpMax);
  params_->rc.rfConstant = settings->qpMax;
  params_->logLevel = X265_LOG_WARNING;
  params_->bAnnexB = 1;
  params_->bHighTier = 0;

  if (OpenEncoder() != 0) {
    Release();
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  codecSettings_ = *settings;
  pictureIn_ = x265_picture_alloc();
  pictureOut_ = x265_picture_alloc();
  if (!pictureIn_ || !pictureOut_) {
    Release();
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  x265_picture_init(params_, pictureIn_);
  x265_picture_init(params_, pictureOut_);
  ReplaceImageBuffer(encodedImage_, CalcBufferSize(VideoType::kI420, settings->width, settings->height));
  encodedImage_._completeFrame = true;
  initialized_ = true;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t X265EncoderImpl::OpenEncoder() {
  if (encoder_) x265_encoder_close(encoder_);
  // Frames inside the closed encoder never come out. An entry left behind would shift the
  // timestamps of all later outputs.
  pending_.clear();
  encoder_ = x265_encoder_open(params_);
  if (!encoder_) return -1;
  // Reads back the values x265 settled on, so that params() shows them and later reconfigurations
  // start from them.
  x265_encoder_parameters(encoder_, params_);
  return 0;
}

void X265EncoderImpl::FlushDelayedFrames() {
  // A null input picture asks x265 for frames it still holds. Each delivery removes one entry, so
  // the loop ends when the queue is empty, or earlier when x265 has nothing more to give or
  // delivery fails.
  while (encoder_ && !pending_.empty()) {
    x265_nal* nals = nullptr;
    uint32_t nal_count = 0;
    const int result = x265_encoder_encode(encoder_, &nals, &nal_count, nullptr, pictureOut_);
    if (result <= 0 || !nals || DeliverOutput(nals, nal_count) != WEBRTC_VIDEO_CODEC_OK) break;
  }
}

int32_t X265EncoderImpl::Encode(const VideoFrame& frame, const CodecSpecificInfo* /*codec_specific_info*/,
                                const std::vector<FrameType>* frame_types) {
  const int32_t check = CheckEncodeCall(initialized_, frame, callback_);
  if (check != WEBRTC_VIDEO_CODEC_OK) return check;
  rora::VideoGlobalStats::hardwareEncoder = 0;

  const FrameType requested = RequestedFrameType(frame_types);
  const int width = frame.width();
  const int height = frame.height();
  if (width != codecSettings_.width || height != codecSettings_.height || !encoder_) {
    // Must come before OpenEncoder closes the old encoder, or the frames held in it would be lost.
    FlushDelayedFrames();
    codecSettings_.width = static_cast<unsigned short>(width);
    codecSettings_.height = static_cast<unsigned short>(height);
    params_->sourceWidth = width;
    params_->sourceHeight = height;
    x265_picture_free(pictureIn_);
    pictureIn_ = x265_picture_alloc();
    ReplaceImageBuffer(encodedImage_, CalcBufferSize(VideoType::kI420, width, height));
    encodedImage_._completeFrame = true;
    // x265 cannot change its picture size in place: a new encoder takes the new size.
    if (!pictureIn_ || OpenEncoder() != 0) {
      // A zero size differs from that of the next real frame, so the next Encode tries to open the
      // encoder again.
      codecSettings_.width = 0;
      codecSettings_.height = 0;
      if (!pictureIn_) pictureIn_ = x265_picture_alloc();
      return WEBRTC_VIDEO_CODEC_ERROR;
    }
    x265_picture_init(params_, pictureIn_);
  }

  const VideoFrameBuffer& buffer = *frame.video_frame_buffer();
  // The cast only satisfies x265's non-const field. x265 copies the picture during the encode
  // call, so the frame need not outlive it.
  pictureIn_->planes[0] = const_cast<uint8_t*>(buffer.DataY());
  pictureIn_->planes[1] = const_cast<uint8_t*>(buffer.DataU());
  pictureIn_->planes[2] = const_cast<uint8_t*>(buffer.DataV());
  pictureIn_->stride[0] = buffer.StrideY();
  pictureIn_->stride[1] = buffer.StrideU();
  pictureIn_->stride[2] = buffer.StrideV();
  pictureIn_->bitDepth = 8;
  pictureIn_->colorSpace = X265_CSP_I420;
  pictureIn_->sliceType = requested == kVideoFrameKey ? X265_TYPE_IDR : X265_TYPE_P;
  // The counter is not reset by InitEncode or a size change, so the presentation times keep
  // rising.
  pictureIn_->pts = ++frameCounter_;

  // Queued before the call because x265 may return this very frame from it. On an error the newest
  // entry is removed again, as the frame was not taken.
  pending_.push_back({frame.timestamp(), frame.render_time_ms(), width, height});
  x265_nal* nals = nullptr;
  uint32_t nal_count = 0;
  const int64_t start_us = rtc::TimeMicros();
  const int result = x265_encoder_encode(encoder_, &nals, &nal_count, pictureIn_, pictureOut_);
  rora::VideoGlobalStats::encodeTime.add((rtc::TimeMicros() - start_us) / 1000);
  if (result < 0) {
    pending_.pop_back();
    return WEBRTC_VIDEO_CODEC_ERROR;
  }
  // x265 kept the frame for now; its entry waits in pending_ for a later output.
  if (result == 0) return WEBRTC_VIDEO_CODEC_OK;
  if (!nals) return WEBRTC_VIDEO_CODEC_ERROR;
  return DeliverOutput(nals, nal_count);
}

int32_t X265EncoderImpl::DeliverOutput(x265_nal* nals, uint32_t nal_count) {
  size_t total = 0;
  for (uint32_t i = 0; i < nal_count; ++i) total += nals[i].sizeBytes;
  // An output larger than one raw picture gets a bigger buffer.
  if (total > encodedImage_._size) ReplaceImageBuffer(encodedImage_, total);
  size_t offset = 0;
  for (uint32_t i = 0; i < nal_count; ++i) {
    std::memcpy(encodedImage_._buffer + offset, nals[i].payload, nals[i].sizeBytes);
    offset += nals[i].sizeBytes;
  }
  RTPFragmentationHeader fragmentation;
  SetSingleFragment(fragmentation, total);

  // x265 may hold frames back (frame threads): the output is the oldest frame in.
  PendingFrame source = {0, 0, codecSettings_.width, codecSettings_.height};
  if (!pending_.empty()) {
    source = pending_.front();
    pending_.pop_front();
  }
  StampEncodedImage(encodedImage_, source);
  // The type is read from the output, not from the request, because with frame threads the output
  // may belong to an earlier frame.
  encodedImage_._frameType = IS_X265_TYPE_I(pictureOut_->sliceType) ? kVideoFrameKey : kVideoFrameDelta;
  encodedImage_._length = total;
  callback_->Encoded(encodedImage_, nullptr, &fragmentation);
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t X265EncoderImpl::SetChannelParameters(uint32_t /*packet_loss*/, int64_t /*rtt*/) {
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t X265EncoderImpl::SetRates(uint32_t bitrate, uint32_t framerate) {
  if (!initialized_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  if (framerate == 0) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  // The clamp comes before the scaling, so the value given to x265 may exceed the codec's maximum.
  // For example, 500 kbps at 15 real frames with a maxFramerate of 30 is set as 1000: x265 then
  // spends about 33 kbit on a frame, and 15 of those make 500 kbps again.
  bitrate = ClampToCodecBitrate(codecSettings_, bitrate);
  // x265 keeps running at maxFramerate: a lower real frame rate raises the per-frame budget.
  params_->rc.bitrate = static_cast<int>(static_cast<double>(bitrate) * codecSettings_.maxFramerate / framerate);
  if (encoder_) x265_encoder_reconfig(encoder_, params_);
  return WEBRTC_VIDEO_CODEC_OK;
}

}  // namespace webrtc
