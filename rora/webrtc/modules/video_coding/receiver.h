// The receive buffer of one incoming video stream. One-to-one calls run on a single jitter
// buffer and the owner's timing. Group calls (MCU, SFU) keep one jitter buffer and one timing per
// layer (spatial x 3 + temporal), decode the layer(s) of the current target, follow the server's
// announcements of a new target and switch only at safe points; in MCU calls the spatial layers
// of one frame are assembled into one frame for the layered decoder.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/event.h"
#include "platform/rtc/time_utils.h"
#include "platform/vcm/encoded_frame.h"
#include "platform/vcm/jitter_buffer.h"
#include "platform/vcm/packet.h"
#include "platform/vcm/timing.h"
#include "platform/vcm/video_coding_defines.h"

namespace webrtc {

// Result codes of the insert operations.
constexpr int32_t VCM_OK = 0;
constexpr int32_t VCM_FLUSH_INDICATOR = 4;
constexpr int32_t VCM_JITTER_BUFFER_ERROR = -9;

// True when RTP time stamp `a` is newer than `b` (modulo 2^32; exactly half way counts as newer
// for the numerically larger one).
inline bool IsNewerTimestamp(uint32_t a, uint32_t b) {
  const uint32_t diff = a - b;
  if (diff == 0x80000000u) return a > b;
  return diff != 0 && diff < 0x80000000u;
}

struct LayerId {
  uint8_t spatial = 0;
  uint8_t temporal = 0;
  int index() const { return spatial * 3 + temporal; }
  bool operator==(const LayerId& o) const { return spatial == o.spatial && temporal == o.temporal; }
  bool operator!=(const LayerId& o) const { return !(*this == o); }
};

class VCMReceiver {
 public:
  static constexpr int kMaxSpatialIndex = 4;
  static constexpr int kMaxTemporalIndex = 2;
  static constexpr uint32_t kTargetTimeoutTicks = 90000;
  static constexpr int kMaxReceiverDelayMs = 10000;
  // Held frames kept at most: in MCU calls a partial frame waits for its upper layers, which the
  // server may never send.
  static constexpr size_t kMaxHeldFrames = 30;

  VCMReceiver(VCMTiming* timing, const Clock* clock, EventFactory* event_factory, CallType call_type);
  ~VCMReceiver();
  VCMReceiver(const VCMReceiver&) = delete;
  VCMReceiver& operator=(const VCMReceiver&) = delete;

  void Reset();
  void UpdateRtt(int64_t rtt_ms);

  // 0 (taken, old or dropped), 4 (the jitter buffer was flushed) or -9 (error). `progressed`, when
  // given, tells whether the packet began or completed a frame (new work for the decoder).
  int32_t InsertPacket(const VCMPacket& packet, uint16_t frame_width, uint16_t frame_height,
                       bool* progressed = nullptr);
  int32_t InsertPacketGC(const VCMPacket& packet, bool* progressed = nullptr);

  // Answers of NextDecodeWaitMs besides a wait of 0 ms or more.
  static constexpr int64_t kWaitForPackets = -1;  // the buffer held no frame
  static constexpr int64_t kDueUnknown = -2;      // frames held, none of them waiting for its time
  // After a FrameForDecoding(GC) call that gave no frame: milliseconds until the frame it found
  // falls due for decoding, or one of the answers above.
  int64_t NextDecodeWaitMs(int64_t now_ms) const;

  // One-to-one: the next frame to decode (given back with ReleaseFrame), or null.
  VCMEncodedFrame* FrameForDecoding(uint16_t max_wait_time_ms, int64_t& next_render_time_ms,
                                    bool prefer_late_decoding);
  void ReleaseFrame(VCMEncodedFrame* frame);
  // Group calls: a held copy of the next frame (layers assembled in MCU calls), or null. Held
  // frames are freed by ReleaseFramesBefore.
  std::shared_ptr<VCMEncodedFrame> FrameForDecodingGC(uint16_t max_wait_time_ms, int64_t& next_render_time_ms,
                                                      bool prefer_late_decoding);
  // Frees every held frame older than `timestamp` (wrap-aware); the frame of `timestamp` stays.
  void ReleaseFramesBefore(uint32_t timestamp);

  void ReceiveStatistics(uint32_t* bitrate, uint32_t* framerate);

  void SetNackMode(VCMNackMode nack_mode, int64_t low_rtt_nack_threshold_ms, int64_t high_rtt_nack_threshold_ms);
  void SetNackSettings(size_t max_nack_list_size, int max_packet_age_to_nack, int max_incomplete_time_ms);
  VCMNackMode NackMode() const;
  std::vector<uint16_t> NackList(bool* request_key_frame);
  // The 15 per-layer lists of the layers being or about to be decoded.
  void NackListGC(LayerNackLists* lists, bool* request_key_frame, int* total_count);

  void SetDecodeErrorMode(VCMDecodeErrorMode decode_error_mode);
  void SetMaxJitterEstimateMs(int max_jitter_ms);
  int SetMinReceiverDelay(int desired_delay_ms);
  int SetLayerMinPlayoutDelay(int ms);
  int SetLayerRenderDelay(int ms);
  void UpdateLayerCurrentDelay(int64_t render_time_ms, int64_t now_ms);
  uint32_t TargetVideoDelayMs() const;
  int RenderBufferSizeMs();
  // Frames ready for the decoder: the one-to-one buffer's; in group calls those of the current
  // layer (SFU) or of the fullest layer the MCU assembly reads.
  int DecodeQueueSize();
  void RegisterStatsCallback(VCMReceiveStatisticsCallback* callback);

  LayerId currentLayer() const;
  LayerId targetLayer() const;  // Test seam: tests follow the layer switch a group call asks for
  // Test seam: the held frames (decoded copies until a newer frame is decoded, and MCU frames
  // still missing layers), read by the receiver tests.
  size_t heldFrameCount() const;
  int maxVideoDelayMs() const;
  // Test seam: the layer jitter buffer and timing of index 0..14 (group calls), for inspection.
  VCMJitterBuffer* layerJitterBuffer(int index) const;
  VCMTiming* layerTiming(int index) const;  // Test seam

 private:
  bool group() const { return IsGroupCall(call_type_); }
  // The one-to-one jitter buffer, or every layer jitter buffer in group calls.
  template <typename Fn>
  void ForEachActiveBuffer(Fn fn) {
    if (!group()) {
      fn(jitter_buffer_);
      return;
    }
    for (auto& jb : layer_jitter_buffers_)
      if (jb) fn(*jb);
  }
  // Picks, checks, waits for and extracts the next frame of one jitter buffer. `give_up` tells
  // that the caller should not try further layers after a too-short allowed wait (SFU and
  // one-to-one); MCU goes on.
  // `due_ms` gets the time the found frame falls due when it is not due yet, kWaitForPackets
  // when the buffer held no frame, kDueUnknown otherwise.
  VCMEncodedFrame* TakeFrame(VCMJitterBuffer& jb, VCMTiming& timing, int64_t start_ms, uint16_t max_wait_time_ms,
                             bool prefer_late_decoding, int64_t* render_time_ms, int64_t* due_ms);
  std::shared_ptr<VCMEncodedFrame> FrameSfu(uint16_t max_wait_time_ms, int64_t& next_render_time_ms,
                                            bool prefer_late_decoding);
  std::shared_ptr<VCMEncodedFrame> FrameMcu(uint16_t max_wait_time_ms, int64_t& next_render_time_ms,
                                            bool prefer_late_decoding);
  // Under layer_crit_. True when the packet is to be dropped.
  bool UpdateNextTargetQuality(const VCMPacket& packet, const LayerId& own, const LayerId& announced);
  void CheckTargetTimeout(const VCMPacket& packet, const LayerId& announced);
  // Under layer_crit_: whether the layer's buffer is decoded at the current layer.
  bool IsReadLayer(int spatial, int temporal) const;
  void SwitchToTargetQuality();
  // Under crit_: drops the oldest held frames (wrap-aware) beyond kMaxHeldFrames.
  void TrimHeldFrames();
  void ResetLayer(int index);

  rtc::CriticalSection crit_;
  const Clock* const clock_;
  VCMJitterBuffer jitter_buffer_;
  VCMTiming* const timing_;
  std::unique_ptr<rtc::Event> render_wait_event_;
  std::atomic<int64_t> next_due_ms_{kDueUnknown};
  int max_video_delay_ms_ = kMaxReceiverDelayMs;
  const CallType call_type_;

  rtc::CriticalSection layer_crit_;
  std::shared_ptr<VCMJitterBuffer> layer_jitter_buffers_[kNumLayerIndexes];
  std::shared_ptr<VCMTiming> layer_timings_[kNumLayerIndexes];
  std::map<uint32_t, std::shared_ptr<VCMEncodedFrame>> held_frames_;
  LayerId target_;
  uint32_t target_switch_timestamp_ = 0;
  LayerId current_;
  uint32_t newest_current_timestamp_ = 0;
  uint32_t last_decoded_timestamp_ = 0;
  int layer_min_playout_delay_ms_ = 0;
  LayerNackLists layer_nack_lists_;
  EventFactoryImpl event_factory_;
};

}  // namespace webrtc
