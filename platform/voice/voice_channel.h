// One voice channel of the voice engine: the send side (codec, frame length, packetization)
// and the receive side of one partner (jitter buffer, decode, playout frames for the mixer).
//
// Use from an RTP session:
//   send:    SetSendCodec(codec); RegisterPacketizationCallback(cb); StartSend();
//            then ProcessAndEncodeAudio(frame) every 10 ms; each full packet arrives in
//            cb->SendData(frame type, payload type, RTP timestamp, payload, size, null).
//            The RTP timestamp counts samples at the codec's rate.
//   receive: RegisterReceiveCodec(codec) per payload type; ReceivedPayload(payload, size,
//            sequence number, RTP timestamp, payload type) for every RTP packet; StartPlayout();
//            the mixer then pulls GetAudioFrame(rate, channels, frame) every 10 ms.
//   NACK:    SetNACKStatus(true, n) and RegisterNackCallback(cb): after each received payload
//            the channel asks cb->NackRttMs() and hands missing sequence numbers to
//            cb->OnNackList(channel id, list); a number already asked for is asked again only
//            once a round trip has passed (an unknown round trip counts as 100 ms).
// Calls may come from several threads; the channel serialises them with its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/frame_type.h"
#include "platform/media/rtp_fragmentation_header.h"
#include "platform/rtc/time_utils.h"
#include "platform/voice/audio_codec.h"
#include "platform/voice/audio_frame.h"
#include "platform/voice/jitter_buffer.h"
#include "platform/voice/resampler.h"

namespace webrtc {

// Receives each encoded payload of the send side.
class AudioPacketizationCallback {
 public:
  virtual ~AudioPacketizationCallback() = default;
  virtual int32_t SendData(FrameType frame_type, uint8_t payload_type, uint32_t timestamp, const uint8_t* payload,
                           size_t payload_size, const RTPFragmentationHeader* fragmentation) = 0;
};

namespace voe {

// Round-trip time for NACK lists and the lists themselves.
class ChannelGet10MsAudioDataCallback {
 public:
  virtual ~ChannelGet10MsAudioDataCallback() = default;
  virtual int NackRttMs() = 0;
  virtual void OnNackList(int channel_id, const std::vector<uint16_t>& sequence_numbers) = 0;
};

class Channel {
 public:
  explicit Channel(int32_t id, const JitterBuffer::Config& config = JitterBuffer::Config());
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // ---- send side; 0 on success, -1 on failure
  int SetSendCodec(const CodecInst& codec);
  int GetSendCodec(CodecInst& codec) const;  // -1 before a send codec is set
  int SetBitRate(int bps);
  int SetPacketSizeMs(int ms);  // frame length of the send codec
  int SetCodecFEC(bool enable);
  int SetPacketLossRate(int percent);
  int packetLossRate() const;
  // Test seam: the complexity the send encoder runs at (-1 without one).
  int SendEncoderComplexity() const;
  void RegisterPacketizationCallback(AudioPacketizationCallback* callback);
  int StartSend();
  int StopSend();
  // Converts the block to the codec's format and encodes once a packet is full.
  int ProcessAndEncodeAudio(const AudioFrame& frame);
  // Whether the next block starts a packet, and that packet's RTP timestamp (for stage times).
  bool NextBlockStartsPacket(uint32_t* timestamp) const;

  // ---- receive side
  int RegisterReceiveCodec(const CodecInst& codec);
  // JitterBuffer::kOk, or its negative results.
  int ReceivedPayload(const uint8_t* payload, size_t size, uint16_t sequence_number, uint32_t timestamp,
                      uint8_t payload_type);
  int SetMinimumPlayoutDelay(int ms);
  int SetMaximumPlayoutDelay(int ms);
  int SetNACKStatus(bool enable, int max_packets);
  void RegisterNackCallback(ChannelGet10MsAudioDataCallback* callback);
  // Test seam: the time of the NACK requests (the process clock unless set); not owned.
  void SetClock(const Clock* clock);
  int StartPlayout();
  int StopPlayout();
  // 10 ms at (rate, channels); false when the channel is not playing. The rate and channel count
  // the block was decoded at go to `decoded_rate` and `decoded_channels` when given: a mixer that
  // asks for that format gets the block without a conversion.
  bool GetAudioFrame(int sample_rate, size_t channels, AudioFrame* out, int* decoded_rate = nullptr,
                     size_t* decoded_channels = nullptr);
  int GetDelayEstimate() const;
  // The RTP timestamp of the packet decoded last; false before the first.
  bool LastPlayedTimestamp(uint32_t* timestamp) const;
  // The delay the jitter buffer would keep on its own, and the floor set with SetMinimumPlayoutDelay.
  int LeastRequiredDelayMs() const;
  int MinimumPlayoutDelayMs() const;
  NetworkStatistics GetNetworkStatistics() const;

 private:
  bool createEncoderLocked();

  const int32_t id_;
  mutable std::mutex lock_;
  // send
  bool have_send_codec_ = false;
  CodecInst send_codec_;
  std::unique_ptr<AudioEncoder> encoder_;
  int frame_ms_ = 20;
  bool fec_ = false;
  int loss_percent_ = 0;
  bool sending_ = false;
  AudioPacketizationCallback* packetization_ = nullptr;
  PushResampler send_resampler_;
  std::vector<int16_t> send_buffer_;  // codec format, interleaved
  uint32_t send_timestamp_ = 0;
  std::vector<uint8_t> packet_;  // sized by the constructor, called by the device's channel set-up
  int16_t work_[AudioFrame::kMaxDataSizeSamples];
  // receive
  JitterBuffer jitter_;
  bool playing_ = false;
  bool nack_ = false;
  int nack_max_ = 0;
  ChannelGet10MsAudioDataCallback* nack_callback_ = nullptr;
  const Clock* clock_;
  std::map<uint16_t, int64_t> nack_asked_ms_;  // missing number -> when it was last asked for
  PushResampler playout_resampler_;
  AudioFrame decoded_;
};

}  // namespace voe
}  // namespace webrtc
