// The kit's jitter buffer: collects received packets into frames by RTP time stamp, tells
// complete from incomplete frames (sequence continuity from a known frame start to the marker
// bit), hands frames out in decoding order, builds NACK lists from sequence gaps (asking for a
// key frame when a list grows too long or too old), and estimates the network jitter.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/event.h"
#include "platform/rtc/time_utils.h"
#include "platform/vcm/encoded_frame.h"
#include "platform/vcm/packet.h"
#include "platform/vcm/video_coding_defines.h"

namespace webrtc {

enum VCMFrameBufferEnum {
  kOutOfBoundsPacket = -7,
  kNotInitialized = -6,
  kOldPacket = -5,
  kGeneralError = -4,
  kFlushIndicator = -3,  // the buffer was flushed to make room
  kTimeStampError = -2,
  kSizeError = -1,
  kNoError = 0,
  kIncomplete = 1,
  kCompleteSession = 3,
  kDecodableSession = 4,
  kDuplicatePacket = 5,
};

enum VCMNackMode { kNack, kNoNack };

enum VCMDecodeErrorMode {
  kNoErrors,        // only complete frames that continue the decoded sequence (or key frames)
  kSelectiveErrors,
  kWithErrors,      // incomplete frames are handed out too
};

// Creates the wait events of receivers and jitter buffers.
class EventFactory {
 public:
  virtual ~EventFactory() = default;
  virtual rtc::Event* CreateEvent() = 0;
};

class EventFactoryImpl : public EventFactory {
 public:
  rtc::Event* CreateEvent() override { return new rtc::Event(false, false); }
};

// The newest sequence numbers put (at most `capacity`), each with a value: what a map trimmed from its smallest key
// holds. Kept sorted in a deque, so an in-order put is an append and a lookup near either end is one index.
template <typename V>
class SeqWindow {
 public:
  explicit SeqWindow(size_t capacity) : capacity_(capacity) {}

  void Clear() { entries_.clear(); }

  void Put(int64_t seq, V value) {
    if (entries_.empty() || seq > entries_.back().first) {
      entries_.emplace_back(seq, value);
    } else {
      auto it = Lower(seq);
      if (it->first == seq) {
        it->second = value;
        return;
      }
      if (it == entries_.begin() && entries_.size() >= capacity_) return;  // the smallest: trimmed at once
      entries_.emplace(it, seq, value);
    }
    while (entries_.size() > capacity_) entries_.pop_front();
  }

  const V* Find(int64_t seq) const {
    if (entries_.empty() || seq < entries_.front().first || seq > entries_.back().first) return nullptr;
    // Without gaps between an end and `seq` its place follows from the distance to that end.
    const size_t n = entries_.size();
    const uint64_t from_back = static_cast<uint64_t>(entries_.back().first - seq);
    if (from_back < n && entries_[n - 1 - from_back].first == seq) return &entries_[n - 1 - from_back].second;
    const uint64_t from_front = static_cast<uint64_t>(seq - entries_.front().first);
    if (from_front < n && entries_[from_front].first == seq) return &entries_[from_front].second;
    auto it = Lower(seq);
    return it != entries_.end() && it->first == seq ? &it->second : nullptr;
  }
  bool Contains(int64_t seq) const { return Find(seq) != nullptr; }

 private:
  using Entry = std::pair<int64_t, V>;
  typename std::deque<Entry>::iterator Lower(int64_t seq) {
    return std::lower_bound(entries_.begin(), entries_.end(), seq,
                            [](const Entry& e, int64_t s) { return e.first < s; });
  }
  typename std::deque<Entry>::const_iterator Lower(int64_t seq) const {
    return std::lower_bound(entries_.begin(), entries_.end(), seq,
                            [](const Entry& e, int64_t s) { return e.first < s; });
  }

  const size_t capacity_;
  std::deque<Entry> entries_;
};

class VCMJitterBuffer {
 public:
  static constexpr size_t kMaxFrames = 300;
  static constexpr size_t kMaxPacketsPerFrame = 800;

  VCMJitterBuffer(const Clock* clock, std::unique_ptr<rtc::Event> event);
  ~VCMJitterBuffer();
  VCMJitterBuffer(const VCMJitterBuffer&) = delete;
  VCMJitterBuffer& operator=(const VCMJitterBuffer&) = delete;

  void Start();
  // Stops waiting callers and forgets every frame.
  void Stop();
  bool Running() const;
  // Forgets every frame, the NACK state and the decoded position.
  void Flush();

  // kCompleteSession when the packet completed its frame, kIncomplete when it did not,
  // kDuplicatePacket, kOldPacket for a packet of an already decoded (or skipped) frame,
  // kFlushIndicator when the buffer had to be flushed to take it, other negative values for
  // errors. `retransmitted` tells whether the packet answered a NACK.
  VCMFrameBufferEnum InsertPacket(const VCMPacket& packet, bool* retransmitted);

  // Time stamp of the next frame that may be decoded without errors, waiting up to
  // `max_wait_ms` for one.
  bool NextCompleteTimestamp(uint32_t max_wait_ms, uint32_t* timestamp);
  // With a decode error mode other than kNoErrors: the oldest frame even when incomplete.
  bool NextMaybeIncompleteTimestamp(uint32_t* timestamp);
  // Takes the frame out for decoding (null when absent); older frames are dropped. The caller
  // gives it back with ReleaseFrame.
  VCMEncodedFrame* ExtractAndSetDecode(uint32_t timestamp);
  void ReleaseFrame(VCMEncodedFrame* frame);
  // Arrival time of the frame's newest packet (-1 when unknown).
  int64_t LastPacketTime(const VCMEncodedFrame* frame, bool* retransmitted) const;

  // Sequence numbers to ask for again; each is asked for again after a round trip.
  // `request_key_frame` is set when the buffer gave up on the missing packets.
  std::vector<uint16_t> GetNackList(bool* request_key_frame);

  void SetNackMode(VCMNackMode mode, int64_t low_rtt_nack_threshold_ms, int64_t high_rtt_nack_threshold_ms);
  VCMNackMode nack_mode() const;
  void SetNackSettings(size_t max_nack_list_size, int max_packet_age_to_nack, int max_incomplete_time_ms);
  void SetDecodeErrorMode(VCMDecodeErrorMode mode);
  // Caps the jitter estimate (0 or less: no cap).
  void SetMaxJitterEstimate(int max_jitter_ms);
  void UpdateRtt(int64_t rtt_ms);
  void RegisterStatsCallback(VCMReceiveStatisticsCallback* callback);

  // Jitter estimate in ms.
  uint32_t EstimatedJitterMs();
  // Frame rate and bit/s since the previous call.
  void IncomingRateStatistics(unsigned int* framerate, unsigned int* bitrate);
  // Old and duplicate packets dropped since the start. Read by tests: the receiver's discarded-packet
  // figure has no reader in the program.
  int num_discarded_packets() const;
  // First and last time stamp of the frames ready for decoding (both 0 when none).
  void RenderBufferSize(uint32_t* timestamp_start, uint32_t* timestamp_end);
  // How many frames are ready for decoding (those RenderBufferSize spans).
  size_t ReadyFrameCount();
  // How many frames the buffer holds, complete or not.
  size_t FrameCount();
  // Grows whenever a frame begins or becomes complete: what may give a decoder new work.
  uint64_t Progress() const { return progress_.load(std::memory_order_acquire); }
  // Test seam: callers waiting in NextCompleteTimestamp.
  int waiters() const;

 private:
  struct Frame {
    uint32_t timestamp = 0;
    std::map<int64_t, VCMPacket> packets;  // by unwrapped sequence number
    bool key = false;
    bool has_marker = false;
    int64_t marker_seq = 0;
    int64_t latest_packet_time_ms = -1;
    bool retransmitted = false;
    bool complete = false;
    bool jitter_counted = false;
    uint16_t width = 0;
    uint16_t height = 0;
  };

  int64_t UnwrapSeq(uint16_t seq);
  int64_t UnwrapTs(uint32_t ts);
  bool StartKnown(const Frame& frame) const;
  bool IsComplete(const Frame& frame) const;
  bool ContinuesDecoded(const Frame& frame) const;
  bool Decodable(const Frame& frame) const;
  // True when the frame became complete.
  bool UpdateCompleteness(std::map<int64_t, Frame>::iterator it, int64_t now_ms);
  // Sets the frame event when a caller waits and a frame may be decoded now.
  void WakeWaiterIfDecodable();
  void UpdateJitter(const Frame& frame, int64_t uts);
  // Extra delay of a frame's last packet per byte of frame size (ms), from the frames seen.
  double SizeDelaySlope() const;
  // Drops frames from the oldest until a key frame leads; false when none is left.
  bool RecycleFramesUntilKeyFrame();
  void FlushLocked();
  std::map<int64_t, Frame>::iterator FindFrame(uint32_t timestamp);
  // Removes frames from frames_ and their entries in the complete sets.
  void EraseFrames(std::map<int64_t, Frame>::iterator first, std::map<int64_t, Frame>::iterator last);
  // The oldest frame that may be decoded now (frames_.end() when none).
  std::map<int64_t, Frame>::iterator FirstDecodable();
  // The complete frames that may be decoded once a frame was decoded (all complete frames) or before (key frames).
  const std::set<int64_t>& ReadyFrames() const { return has_decoded_ ? complete_ : complete_keys_; }

  const Clock* const clock_;
  rtc::CriticalSection crit_;
  std::unique_ptr<rtc::Event> frame_event_;
  std::atomic<uint64_t> progress_{0};
  bool running_ = false;

  std::map<int64_t, Frame> frames_;  // by unwrapped time stamp
  std::set<int64_t> complete_;       // unwrapped time stamps of the complete frames
  std::set<int64_t> complete_keys_;  // those of them that are key frames
  bool seq_init_ = false;
  int64_t last_seq_ = 0;
  bool ts_init_ = false;
  int64_t last_ts_ = 0;
  static constexpr size_t kRecentSeqWindow = 4096;
  SeqWindow<uint32_t> recent_seq_ts_{kRecentSeqWindow};  // time stamp of recently seen sequence numbers
  SeqWindow<bool> padding_seqs_{kRecentSeqWindow};        // recent padding sequence numbers
  int waiters_ = 0;                     // callers waiting on frame_event_
  std::map<int64_t, int64_t> missing_;  // sequence number -> last request time (-1: never)
  int64_t latest_seq_ = -1;
  bool has_decoded_ = false;
  int64_t last_decoded_seq_ = -1;
  int64_t last_decoded_ts_ = 0;

  VCMNackMode nack_mode_ = kNoNack;
  int64_t low_rtt_nack_threshold_ms_ = -1;
  int64_t high_rtt_nack_threshold_ms_ = -1;
  size_t max_nack_list_size_ = 250;
  int max_packet_age_to_nack_ = 450;
  int max_incomplete_time_ms_ = 1000;
  VCMDecodeErrorMode decode_error_mode_ = kNoErrors;
  int max_jitter_estimate_ms_ = 0;
  int64_t rtt_ms_ = 0;
  int nack_count_ = 0;

  bool jitter_init_ = false;
  int64_t prev_arrival_ms_ = 0;
  int64_t prev_frame_ts_ = 0;
  double jitter_var_ = 0.0;     // variance of the delay left when the frame size's share is taken out (ms^2)
  double prev_frame_bytes_ = 0.0;
  double size_delay_cov_ = 0.0;  // running mean of delay x size step
  double size_step_var_ = 0.0;   // running mean of the squared size step

  int discarded_packets_ = 0;
  unsigned int incoming_frames_ = 0;
  uint64_t incoming_bits_ = 0;
  int64_t rate_start_ms_ = -1;
  VCMReceiveStatisticsCallback* stats_callback_ = nullptr;
};

}  // namespace webrtc
