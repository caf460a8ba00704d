// The coding module's codec database: the send codec with its encoder, and the receive codecs
// with the decoder of the payload type in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "platform/media/video_codec.h"
#include "platform/media/video_decoder.h"
#include "platform/media/video_encoder.h"
#include "platform/vcm/encoded_frame.h"
#include "platform/vcm/generic_decoder.h"
#include "platform/vcm/generic_encoder.h"

namespace webrtc {

struct VCMDecoderMapItem {
  VCMDecoderMapItem(const VideoCodec& settings, int number_of_cores, bool require_key_frame)
      : settings(new VideoCodec(settings)), number_of_cores(number_of_cores), require_key_frame(require_key_frame) {}
  std::unique_ptr<VideoCodec> settings;
  int number_of_cores;
  bool require_key_frame;
};

struct VCMExtDecoderMapItem {
  VideoDecoder* external_decoder_instance;  // not owned
  uint8_t payload_type;
};

class VCMCodecDataBase {
 public:
  static constexpr size_t kDefaultPayloadSize = 1440;

  VCMCodecDataBase(VideoEncoderRateObserver* encoder_rate_observer, VCMEncodedFrameCallback* encoded_frame_callback);
  ~VCMCodecDataBase();

  // The default settings of a codec type; types without defaults give an all-zero record.
  static void Codec(VideoCodecType codec_type, VideoCodec* settings);
  // The payload type a received payload type decodes as (FoldPayloadTypeAlias).
  static uint8_t DecodePayloadType(uint8_t payload_type);

  // ---- send side
  // 0, or the encoder's initialisation code when a new encoder fails to initialise; -4 for no codec.
  int32_t SetSendCodec(const VideoCodec* send_codec, int number_of_cores, size_t max_payload_size);
  // Re-creates and initialises the encoder with the current send codec; the initialisation code.
  int32_t ResetEncoder();
  bool SendCodec(VideoCodec* current_send_codec) const;
  VideoCodecType SendCodec() const;  // Read by the codec database tests
  void RegisterExternalEncoder(VideoEncoder* external_encoder, uint8_t payload_type, bool internal_source);
  bool DeregisterExternalEncoder(uint8_t payload_type, bool* was_send_codec);
  VCMGenericEncoder* GetEncoder() { return ptr_encoder_.get(); }
  bool pendingEncoderReset() const { return pending_encoder_reset_; }  // Read by the codec database tests

  // ---- receive side
  void RegisterExternalDecoder(VideoDecoder* external_decoder, uint8_t payload_type);
  bool DeregisterExternalDecoder(uint8_t payload_type);
  bool RegisterReceiveCodec(const VideoCodec* receive_codec, int number_of_cores, bool require_key_frame);
  bool DeregisterReceiveCodec(uint8_t payload_type);
  // Read by the codec database tests: the receive codec registered.
  bool ReceiveCodec(VideoCodec* current_receive_codec) const;
  VideoCodecType ReceiveCodec() const;
  // The decoder for the frame's payload type, created and initialised when the type changes;
  // null when none can be made.
  VCMGenericDecoder* GetDecoder(const VCMEncodedFrame& frame, VCMDecodedFrameCallback* decoded_frame_callback);
  // Drops the current decoder and the receive codec; the next frame creates a decoder afresh.
  int32_t ReleaseCurrentDecoder();
  bool PrefersLateDecoding() const;

 private:
  struct DecoderHolder {
    std::unique_ptr<VCMGenericDecoder> wrapper;
    std::unique_ptr<VideoDecoder> internal;  // owned internal decoder, none for an external one
  };

  bool RequiresEncoderReset(const VideoCodec& new_send_codec) const;
  void DeleteEncoder();
  int32_t CreateEncoder();
  DecoderHolder CreateAndInitDecoder(const VCMEncodedFrame& frame, uint8_t payload_type, VideoCodec* new_codec) const;
  void ReleaseDecoder(DecoderHolder& holder) const;

  int number_of_cores_ = 0;
  size_t max_payload_size_ = kDefaultPayloadSize;
  bool periodic_key_frames_ = false;
  bool pending_encoder_reset_ = true;
  VideoCodec send_codec_;
  VideoCodec receive_codec_;
  VideoEncoderRateObserver* const encoder_rate_observer_;
  VCMEncodedFrameCallback* const encoded_frame_callback_;
  uint8_t encoder_payload_type_ = 0;
  VideoEncoder* external_encoder_ = nullptr;
  bool internal_source_ = false;
  std::unique_ptr<VCMGenericEncoder> ptr_encoder_;
  DecoderHolder ptr_decoder_;
  std::map<uint8_t, std::unique_ptr<VCMDecoderMapItem>> dec_map_;
  std::map<uint8_t, std::unique_ptr<VCMExtDecoderMapItem>> dec_external_map_;
};

}  // namespace webrtc
