#include "rora/webrtc/modules/video_coding/codec_database.h"

#include <cstring>

#include "platform/media/payload_type_alias.h"
#include "platform/rtc/logging.h"
#include "platform/vcm/i420_decoder.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/h264.h"
#include "rora/webrtc/modules/video_coding/codecs/h264svc/svc_video_codec.h"
#include "rora/webrtc/modules/video_coding/codecs/h265/h265.h"

namespace webrtc {
namespace {

void Zero(VideoCodec* codec) { std::memset(static_cast<void*>(codec), 0, sizeof(*codec)); }

bool UsesH264Block(int type) { return type == 2 || type == 3 || type == 4 || type == 10 || type == 11; }

}  // namespace

VCMCodecDataBase::VCMCodecDataBase(VideoEncoderRateObserver* encoder_rate_observer,
                                   VCMEncodedFrameCallback* encoded_frame_callback)
    : encoder_rate_observer_(encoder_rate_observer), encoded_frame_callback_(encoded_frame_callback) {
  Zero(&send_codec_);
  send_codec_ = VideoCodec();
  Zero(&receive_codec_);
  receive_codec_ = VideoCodec();
}

VCMCodecDataBase::~VCMCodecDataBase() {
  DeleteEncoder();
  ReleaseDecoder(ptr_decoder_);
}

void VCMCodecDataBase::Codec(VideoCodecType codec_type, VideoCodec* settings) {
  if (!settings) return;
  Zero(settings);
  auto common = [settings](const char* name, unsigned char pl_type, unsigned start) {
    SetCodecText(settings->plName, sizeof(settings->plName), name);
    settings->plType = pl_type;
    settings->startBitrate = start;
    settings->minBitrate = 30;
    settings->maxBitrate = 0;
    settings->maxFramerate = 30;
    settings->width = 352;
    settings->height = 288;
    settings->qpMax = 56;
    settings->numberOfSimulcastStreams = 0;
  };
  auto h264 = [settings]() {
    settings->codecSpecific.H264.profile = kProfileBase;
    settings->codecSpecific.H264.frameDroppingOn = true;
    settings->codecSpecific.H264.keyFrameInterval = 3000;
    settings->codecSpecific.H264.spsData = nullptr;
    settings->codecSpecific.H264.spsLen = 0;
    settings->codecSpecific.H264.ppsData = nullptr;
    settings->codecSpecific.H264.ppsLen = 0;
    settings->packetMode = 2;
  };
  switch (static_cast<int>(codec_type)) {
    case kVideoCodecVP8:
      common("VP8", 100, 300);
      settings->codecSpecific.VP8.resilience = kResilientStream;
      settings->codecSpecific.VP8.numberOfTemporalLayers = 1;
      settings->codecSpecific.VP8.denoisingOn = true;
      settings->codecSpecific.VP8.errorConcealmentOn = false;
      settings->codecSpecific.VP8.automaticResizeOn = false;
      settings->codecSpecific.VP8.frameDroppingOn = true;
      settings->codecSpecific.VP8.keyFrameInterval = 3000;
      break;
    case kVideoCodecVP9:
      common("VP9", 100, 100);
      settings->codecSpecific.VP9.resilience = 1;
      settings->codecSpecific.VP9.numberOfTemporalLayers = 1;
      settings->codecSpecific.VP9.denoisingOn = false;
      settings->codecSpecific.VP9.frameDroppingOn = true;
      settings->codecSpecific.VP9.keyFrameInterval = 3000;
      settings->codecSpecific.VP9.adaptiveQpMode = true;
      settings->codecSpecific.VP9.automaticResizeOn = true;
      settings->codecSpecific.VP9.numberOfSpatialLayers = 1;
      settings->codecSpecific.VP9.flexibleMode = false;
      break;
    case kVideoCodecH264:
    case kVideoCodecH264SMC:
      common("H264", 100, 300);
      h264();
      break;
    case kVideoCodecI420: {
      common("I420", 100, 0);
      const unsigned bitrate = 3 * 352 * 288 * 8 * 30 / 1000 / 2;
      settings->startBitrate = bitrate;
      settings->maxBitrate = bitrate;
      settings->qpMax = 0;
      break;
    }
    case kVideoCodecH265:
      common("H265", 123, 300);
      h264();
      break;
    case kVideoCodecOpenH264SVC: {
      common("OpenH264SVC", 124, 300);
      h264();
      settings->numberOfSpatialLayers = 3;
      const int dens[3] = {4, 2, 1};
      const int maxima[3] = {100000, 300000, 400000};
      for (int i = 0; i < 3; ++i) {
        settings->spatialLayers[i].scaling_factor_num = 1;
        settings->spatialLayers[i].scaling_factor_den = dens[i];
        settings->spatialLayers[i].maxBitrateBps = maxima[i];
      }
      break;
    }
    default:
      return;  // all zero
  }
  settings->codecType = codec_type;
}

uint8_t VCMCodecDataBase::DecodePayloadType(uint8_t payload_type) { return FoldPayloadTypeAlias(payload_type); }

// ---- send side

int32_t VCMCodecDataBase::SetSendCodec(const VideoCodec* send_codec, int number_of_cores, size_t max_payload_size) {
  if (!send_codec) return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
  if (max_payload_size == 0) max_payload_size = kDefaultPayloadSize;
  bool reset_required = pending_encoder_reset_;
  if (number_of_cores_ != number_of_cores) {
    number_of_cores_ = number_of_cores;
    reset_required = true;
  }
  if (max_payload_size_ != max_payload_size) {
    max_payload_size_ = max_payload_size;
    reset_required = true;
  }

  VideoCodec new_send_codec = *send_codec;
  if (new_send_codec.maxBitrate == 0) {
    // No ceiling given: about one bit per pixel and frame.
    new_send_codec.maxBitrate = static_cast<unsigned int>(static_cast<uint64_t>(new_send_codec.height) *
                                                          new_send_codec.maxFramerate * new_send_codec.width / 1000);
    if (new_send_codec.startBitrate > new_send_codec.maxBitrate) new_send_codec.maxBitrate = new_send_codec.startBitrate;
  }
  if (new_send_codec.startBitrate > new_send_codec.maxBitrate) new_send_codec.startBitrate = new_send_codec.maxBitrate;

  if (!reset_required) reset_required = RequiresEncoderReset(new_send_codec);
  send_codec_ = new_send_codec;
  if (!reset_required) {
    if (encoded_frame_callback_) encoded_frame_callback_->SetPayloadType(send_codec_.plType);
    return WEBRTC_VIDEO_CODEC_OK;
  }
  int32_t result = CreateEncoder();
  if (result != WEBRTC_VIDEO_CODEC_OK) return result;
  pending_encoder_reset_ = false;
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t VCMCodecDataBase::CreateEncoder() {
  DeleteEncoder();
  ptr_encoder_.reset(
      new VCMGenericEncoder(external_encoder_, encoder_rate_observer_, encoded_frame_callback_, internal_source_));
  if (encoded_frame_callback_) {
    encoded_frame_callback_->SetPayloadType(send_codec_.plType);
    encoded_frame_callback_->SetInternalSource(internal_source_);
  }
  int32_t result = ptr_encoder_->InitEncode(&send_codec_, number_of_cores_, max_payload_size_);
  if (result != WEBRTC_VIDEO_CODEC_OK) {
    LOG(LS_ERROR) << "Failed to initialize video encoder.";
    DeleteEncoder();
    return result;
  }
  ptr_encoder_->SetPeriodicKeyFrames(periodic_key_frames_);
  return WEBRTC_VIDEO_CODEC_OK;
}

int32_t VCMCodecDataBase::ResetEncoder() {
  int32_t result = CreateEncoder();
  pending_encoder_reset_ = false;
  return result;
}

bool VCMCodecDataBase::RequiresEncoderReset(const VideoCodec& c) const {
  if (!ptr_encoder_) return true;
  const VideoCodec& s = send_codec_;
  if (c.codecType != s.codecType || std::strncmp(c.plName, s.plName, sizeof(c.plName)) != 0 ||
      c.plType != s.plType || c.width != s.width || c.height != s.height || c.maxBitrate != s.maxBitrate ||
      c.minBitrate != s.minBitrate || c.qpMax != s.qpMax ||
      c.numberOfSimulcastStreams != s.numberOfSimulcastStreams || c.mode != s.mode ||
      c.presetLevel != s.presetLevel) {
    return true;
  }
  const int type = c.codecType;
  if (type == kVideoCodecVP8 && !(c.codecSpecific.VP8 == s.codecSpecific.VP8)) return true;
  if (type == kVideoCodecVP9 && !(c.codecSpecific.VP9 == s.codecSpecific.VP9)) return true;
  if (UsesH264Block(type) && !(c.codecSpecific.H264 == s.codecSpecific.H264)) return true;
  if (type == kVideoCodecNone) return true;
  const int streams = c.numberOfSimulcastStreams < kMaxSimulcastStreams ? c.numberOfSimulcastStreams
                                                                        : kMaxSimulcastStreams;
  for (int i = 0; i < streams; ++i) {
    if (c.simulcastStream[i] != s.simulcastStream[i]) return true;
  }
  return false;
}

void VCMCodecDataBase::DeleteEncoder() {
  if (!ptr_encoder_) return;
  ptr_encoder_->Release();
  ptr_encoder_.reset();
}

bool VCMCodecDataBase::SendCodec(VideoCodec* current_send_codec) const {
  if (!ptr_encoder_ || !current_send_codec) return false;
  *current_send_codec = send_codec_;
  return true;
}

VideoCodecType VCMCodecDataBase::SendCodec() const { return ptr_encoder_ ? send_codec_.codecType : kVideoCodecNone; }

void VCMCodecDataBase::RegisterExternalEncoder(VideoEncoder* external_encoder, uint8_t payload_type,
                                               bool internal_source) {
  // One encoder at a time: a new registration replaces the previous one at the next send codec.
  external_encoder_ = external_encoder;
  encoder_payload_type_ = payload_type;
  internal_source_ = internal_source;
  pending_encoder_reset_ = true;
}

bool VCMCodecDataBase::DeregisterExternalEncoder(uint8_t payload_type, bool* was_send_codec) {
  if (was_send_codec) *was_send_codec = false;
  if (encoder_payload_type_ != payload_type) return false;
  if (send_codec_.plType == payload_type) {
    DeleteEncoder();
    send_codec_ = VideoCodec();
    if (was_send_codec) *was_send_codec = true;
  }
  encoder_payload_type_ = 0;
  external_encoder_ = nullptr;
  internal_source_ = false;
  return true;
}

// ---- receive side

void VCMCodecDataBase::RegisterExternalDecoder(VideoDecoder* external_decoder, uint8_t payload_type) {
  DeregisterExternalDecoder(payload_type);
  dec_external_map_[payload_type].reset(new VCMExtDecoderMapItem{external_decoder, payload_type});
}

bool VCMCodecDataBase::DeregisterExternalDecoder(uint8_t payload_type) {
  auto it = dec_external_map_.find(payload_type);
  if (it == dec_external_map_.end()) return false;
  if (ptr_decoder_.wrapper && ptr_decoder_.wrapper->decoder() == it->second->external_decoder_instance) {
    ReleaseDecoder(ptr_decoder_);
  }
  DeregisterReceiveCodec(payload_type);
  dec_external_map_.erase(it);
  return true;
}

bool VCMCodecDataBase::RegisterReceiveCodec(const VideoCodec* receive_codec, int number_of_cores,
                                            bool require_key_frame) {
  if (!receive_codec || number_of_cores < 0 || receive_codec->codecType == kVideoCodecNone) return false;
  DeregisterReceiveCodec(receive_codec->plType);
  dec_map_[receive_codec->plType].reset(new VCMDecoderMapItem(*receive_codec, number_of_cores, require_key_frame));
  return true;
}

bool VCMCodecDataBase::DeregisterReceiveCodec(uint8_t payload_type) {
  auto it = dec_map_.find(payload_type);
  if (it == dec_map_.end()) return false;
  dec_map_.erase(it);
  if (receive_codec_.plType == payload_type) Zero(&receive_codec_);
  return true;
}

bool VCMCodecDataBase::ReceiveCodec(VideoCodec* current_receive_codec) const {
  if (!ptr_decoder_.wrapper || !current_receive_codec) return false;
  *current_receive_codec = receive_codec_;
  return true;
}

VideoCodecType VCMCodecDataBase::ReceiveCodec() const {
  return ptr_decoder_.wrapper ? receive_codec_.codecType : kVideoCodecNone;
}

VCMGenericDecoder* VCMCodecDataBase::GetDecoder(const VCMEncodedFrame& frame,
                                                VCMDecodedFrameCallback* decoded_frame_callback) {
  const uint8_t payload_type = DecodePayloadType(frame.PayloadType());
  if (payload_type == receive_codec_.plType || payload_type == 0) return ptr_decoder_.wrapper.get();

  ReleaseDecoder(ptr_decoder_);
  Zero(&receive_codec_);
  ptr_decoder_ = CreateAndInitDecoder(frame, payload_type, &receive_codec_);
  if (!ptr_decoder_.wrapper) return nullptr;

  VCMReceiveCallback* callback = decoded_frame_callback ? decoded_frame_callback->UserReceiveCallback() : nullptr;
  if (callback) callback->OnIncomingPayloadType(receive_codec_.plType);
  if (ptr_decoder_.wrapper->RegisterDecodeCompleteCallback(decoded_frame_callback) < 0) {
    ReleaseDecoder(ptr_decoder_);
    Zero(&receive_codec_);
    return nullptr;
  }
  if (callback) callback->OnDecoderChange(ptr_decoder_.wrapper->decoderKind());
  return ptr_decoder_.wrapper.get();
}

VCMCodecDataBase::DecoderHolder VCMCodecDataBase::CreateAndInitDecoder(const VCMEncodedFrame& frame,
                                                                       uint8_t payload_type,
                                                                       VideoCodec* new_codec) const {
  DecoderHolder holder;
  auto item = dec_map_.find(payload_type);
  if (item == dec_map_.end()) {
    LOG(LS_ERROR) << "Can't find a decoder associated with payload type: " << static_cast<int>(payload_type);
    return holder;
  }
  VCMDecoderMapItem& entry = *item->second;
  auto external = dec_external_map_.find(payload_type);
  if (external != dec_external_map_.end()) {
    holder.wrapper.reset(new VCMGenericDecoder(external->second->external_decoder_instance, true));
  } else {
    switch (static_cast<int>(entry.settings->codecType)) {
      case kVideoCodecH264:
        holder.internal.reset(H264Decoder::Create());
        break;
      case kVideoCodecI420:
        holder.internal.reset(new I420Decoder());
        break;
      case kVideoCodecH265:
        // Null while H.265 decoding is off: the wrapper then fails to initialise.
        holder.internal.reset(H265Decoder::Create());
        break;
      case kVideoCodecOpenH264SVC:
        holder.internal.reset(SvcVideoDecoder::Create());
        break;
      case kVideoCodecVP8:
      case kVideoCodecVP9:
        return holder;
      default:
        LOG(LS_WARNING) << "No internal decoder of this type exists.";
        return holder;
    }
    holder.wrapper.reset(new VCMGenericDecoder(holder.internal.get(), false));
  }
  if (frame.EncodedWidth() > 0 && frame.EncodedHeight() > 0) {
    entry.settings->width = static_cast<unsigned short>(frame.EncodedWidth());
    entry.settings->height = static_cast<unsigned short>(frame.EncodedHeight());
  }
  if (holder.wrapper->InitDecode(entry.settings.get(), entry.number_of_cores) < 0) {
    ReleaseDecoder(holder);
    return holder;
  }
  *new_codec = *entry.settings;
  return holder;
}

void VCMCodecDataBase::ReleaseDecoder(DecoderHolder& holder) const {
  if (holder.wrapper) holder.wrapper->Release();
  holder.wrapper.reset();
  holder.internal.reset();
}

int32_t VCMCodecDataBase::ReleaseCurrentDecoder() {
  ReleaseDecoder(ptr_decoder_);
  Zero(&receive_codec_);
  return 0;
}

bool VCMCodecDataBase::PrefersLateDecoding() const {
  return ptr_decoder_.wrapper ? ptr_decoder_.wrapper->PrefersLateDecoding() : true;
}

}  // namespace webrtc
