#include "rora/webrtc/modules/video_coding/video_sender.h"

#include <cstring>

#include "platform/rtc/logging.h"

namespace webrtc {
namespace vcm {

namespace {
constexpr int64_t kSendStatsPeriodMs = 1000;
constexpr int64_t kInputRateWindowMs = 1000;
}  // namespace

VideoSender::VideoSender(const Clock* clock, EncodedImageCallback* post_encode_callback,
                         VideoEncoderRateObserver* encoder_rate_observer)
    : clock_(clock),
      post_encode_callback_(post_encode_callback),
      encoder_rate_observer_(encoder_rate_observer),
      codec_data_base_(encoder_rate_observer, &encoded_frame_callback_),
      next_frame_types_(1, kVideoFrameDelta),
      last_stats_ms_(clock->TimeInMilliseconds()) {
  std::memset(static_cast<void*>(&current_codec_), 0, sizeof(current_codec_));
  current_codec_.codecType = kVideoCodecNone;
  encoded_frame_callback_.SetTransportCallback(this);
}

VideoSender::~VideoSender() = default;

int32_t VideoSender::RegisterSendCodec(const VideoCodec* send_codec, uint32_t number_of_cores,
                                       uint32_t max_payload_size) {
  rtc::CritScope cs(&send_crit_);
  if (!send_codec) return VCM_PARAMETER_ERROR;
  const int32_t ret = codec_data_base_.SetSendCodec(send_codec, static_cast<int>(number_of_cores), max_payload_size);
  encoder_ = codec_data_base_.GetEncoder();
  codec_data_base_.SendCodec(&current_codec_);
  if (ret != 0) {
    LOG(LS_ERROR) << "Failed to initialize set encoder with payload name '" << send_codec->plName << "'.";
    return ret;
  }
  encoded_frame_callback_.SetPayloadType(send_codec->plType);
  frame_dropper_.Reset();
  frame_dropper_.SetRates(static_cast<float>(send_codec->startBitrate), static_cast<float>(send_codec->maxFramerate));
  next_frame_types_.assign(std::max<int>(1, send_codec->numberOfSimulcastStreams), kVideoFrameDelta);
  return 0;
}

const VideoCodec& VideoSender::GetSendCodec() const {
  rtc::CritScope cs(&send_crit_);
  return current_codec_;
}

int32_t VideoSender::RegisterExternalEncoder(VideoEncoder* external_encoder, uint8_t payload_type,
                                             bool internal_source) {
  rtc::CritScope cs(&send_crit_);
  if (!external_encoder) {
    bool was_send_codec = false;
    codec_data_base_.DeregisterExternalEncoder(payload_type, &was_send_codec);
    if (was_send_codec) encoder_ = nullptr;
    return 0;
  }
  codec_data_base_.RegisterExternalEncoder(external_encoder, payload_type, internal_source);
  return 0;
}

uint32_t VideoSender::InputFrameRate() {
  const int64_t now = clock_->TimeInMilliseconds();
  while (!input_frame_times_.empty() && now - input_frame_times_.front() > kInputRateWindowMs)
    input_frame_times_.pop_front();
  return static_cast<uint32_t>(input_frame_times_.size());
}

int32_t VideoSender::SetChannelParameters(uint32_t target_bitrate_bps, uint8_t loss_rate, int64_t rtt) {
  VCMSendStatisticsCallback* stats = nullptr;
  VCMProtectionCallback* protection = nullptr;
  {
    rtc::CritScope cs(&send_crit_);
    target_bitrate_bps_ = target_bitrate_bps;
    loss_rate_ = loss_rate;
    rtt_ms_ = rtt;
    uint32_t framerate = InputFrameRate();
    if (framerate == 0) framerate = current_codec_.maxFramerate;
    if (encoder_ && encoder_->encoder()) {
      encoder_->encoder()->SetChannelParameters(loss_rate, rtt);
      encoder_->encoder()->SetRates(target_bitrate_bps / 1000, framerate);
    }
    frame_dropper_.SetRates(static_cast<float>(target_bitrate_bps) / 1000.0f, static_cast<float>(framerate));
    if (encoder_rate_observer_) encoder_rate_observer_->OnSetRates(target_bitrate_bps, static_cast<int>(framerate));
    stats = send_stats_callback_;
    protection = protection_callback_;
  }
  if (stats) stats->OnTargetBitrate(target_bitrate_bps);
  if (protection) {
    FecProtectionParams delta, key;
    uint32_t sent_video = 0, sent_nack = 0, sent_fec = 0;
    protection->ProtectionRequest(&delta, &key, &sent_video, &sent_nack, &sent_fec);
  }
  return 0;
}

int32_t VideoSender::RegisterTransportCallback(VCMPacketizationCallback* transport) {
  rtc::CritScope cs(&output_crit_);
  transport_ = transport;
  return 0;
}

int32_t VideoSender::RegisterSendStatisticsCallback(VCMSendStatisticsCallback* send_stats) {
  rtc::CritScope cs(&send_crit_);
  send_stats_callback_ = send_stats;
  return 0;
}

int32_t VideoSender::RegisterProtectionCallback(VCMProtectionCallback* protection) {
  rtc::CritScope cs(&send_crit_);
  protection_callback_ = protection;
  return 0;
}

void VideoSender::SetVideoProtection(VCMVideoProtection protection) {
  rtc::CritScope cs(&send_crit_);
  protection_ = protection;
}

int32_t VideoSender::AddVideoFrame(const VideoFrame& frame, const CodecSpecificInfo* codec_specific_info) {
  rtc::CritScope cs(&send_crit_);
  if (!encoder_) return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
  input_frame_times_.push_back(clock_->TimeInMilliseconds());
  if (frame_dropper_.Enabled()) {
    frame_dropper_.Leak(InputFrameRate());
    if (frame_dropper_.DropFrame() && next_frame_types_[0] != kVideoFrameKey) {
      if (encoder_->encoder()) encoder_->encoder()->OnDroppedFrame();
      return 0;
    }
  }
  const int32_t ret = encoder_->Encode(frame, codec_specific_info, next_frame_types_);
  if (ret < 0) {
    LOG(LS_ERROR) << "Failed to encode frame. Error code: " << ret;
    return ret;
  }
  for (FrameType& type : next_frame_types_) type = kVideoFrameDelta;
  return 0;
}

int32_t VideoSender::IntraFrameRequest(int stream_index) {
  rtc::CritScope cs(&send_crit_);
  if (stream_index < 0 || static_cast<size_t>(stream_index) >= next_frame_types_.size()) return -1;
  next_frame_types_[stream_index] = kVideoFrameKey;
  return 0;
}

int32_t VideoSender::EnableFrameDropper(bool enable) {
  rtc::CritScope cs(&send_crit_);
  frame_dropper_.Enable(enable);
  return 0;
}

bool VideoSender::FrameDropperEnabled() const {
  rtc::CritScope cs(&send_crit_);
  return frame_dropper_.Enabled();
}

int32_t VideoSender::ResetEncoder() {
  rtc::CritScope cs(&send_crit_);
  const int32_t ret = codec_data_base_.ResetEncoder();
  encoder_ = codec_data_base_.GetEncoder();
  return ret;
}

int64_t VideoSender::TimeUntilNextProcess() {
  rtc::CritScope cs(&output_crit_);
  return std::max<int64_t>(0, kSendStatsPeriodMs - (clock_->TimeInMilliseconds() - last_stats_ms_));
}

void VideoSender::Process() {
  VCMSendStatisticsCallback* stats = nullptr;
  unsigned int bitrate = 0, framerate = 0;
  {
    rtc::CritScope cs(&output_crit_);
    const int64_t now = clock_->TimeInMilliseconds();
    const int64_t elapsed = now - last_stats_ms_;
    if (elapsed < kSendStatsPeriodMs) return;
    last_bitrate_ = static_cast<unsigned int>(sent_bytes_ * 8 * 1000 / elapsed);
    last_framerate_ = static_cast<unsigned int>((sent_frames_ * 1000 + elapsed / 2) / elapsed);
    sent_bytes_ = 0;
    sent_frames_ = 0;
    last_stats_ms_ = now;
    bitrate = last_bitrate_;
    framerate = last_framerate_;
  }
  {
    rtc::CritScope cs(&send_crit_);
    stats = send_stats_callback_;
  }
  if (stats) stats->SendStatistics(bitrate, framerate);
}

int32_t VideoSender::SendData(uint8_t payload_type, const EncodedImage& encoded_image,
                              const RTPFragmentationHeader* fragmentation_header,
                              const RTPVideoHeader* rtp_video_header) {
  frame_dropper_.Fill(encoded_image._length, encoded_image._frameType != kVideoFrameKey);
  if (post_encode_callback_) post_encode_callback_->Encoded(encoded_image, nullptr, fragmentation_header);
  rtc::CritScope cs(&output_crit_);
  sent_bytes_ += encoded_image._length;
  ++sent_frames_;
  if (!transport_) return 0;
  return transport_->SendData(payload_type, encoded_image, fragmentation_header, rtp_video_header);
}

}  // namespace vcm
}  // namespace webrtc
