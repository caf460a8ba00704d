// The legacy pacer of mode 0: a priority queue, two simple budgets and the start-up prober; it
// releases packets to the legacy router on "PacerThread".
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <queue>
#include <set>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/congestion_controller/include/paced_sender_interface.h"
#include "rora/webrtc/modules/congestion_controller/pacing/packet_queue.h"

namespace webrtc {
namespace paced_sender {

// Byte budget of the legacy pacer (window 500 ms, no upper cap on refills).
class SimpleBudget {
 public:
  void set_target_rate_kbps(int target_rate_kbps);
  void IncreaseBudget(int64_t delta_time_ms);
  void UseBudget(size_t bytes);
  // Reports debt as zero, so callers cannot tell an exhausted budget from an overdrawn one.
  size_t bytes_remaining() const { return static_cast<size_t>(std::max(bytes_remaining_, 0)); }

 private:
  int target_rate_kbps_ = 0;
  // Negative values are debt carried into later refills; a positive rest is overwritten by the
  // next refill.
  int bytes_remaining_ = 0;
};

// The start-up prober: two probes of five packets at 3 and 6 times the start bitrate.
class StartupProber {
 public:
  void SetEnabled(bool enable);
  bool IsProbing() const { return state_ == State::kProbing; }
  void MaybeInitializeProbe(int bitrate_bps);
  int TimeUntilNextProbe(int64_t now_ms);
  void PacketSent(int64_t now_ms, size_t packet_size);
  // Padding sent at this size is treated by PacketSent like a media packet, so it can stand in for
  // one during a probe.
  size_t RecommendedPacketSize() const { return packet_size_last_send_; }

 private:
  // The normal path runs from kDisabled through kAllowedToProbe and kProbing to kWait. Only
  // SetEnabled(false) leads out of kWait, so a second probe needs the prober disabled first.
  enum class State { kDisabled, kAllowedToProbe, kProbing, kWait };
  State state_ = State::kDisabled;
  // Target rates of the probe packets still to be sent; the front one decides the gap before the
  // next packet.
  std::queue<int> probe_bitrates_;
  size_t packet_size_last_send_ = 0;
  // Negative until a packet has been recorded; the elapsed time then counts as zero.
  int64_t time_last_send_ms_ = -1;
};

// One queued packet. PacketQueue keeps its own copy, and the popping methods work on that copy
// alone.
struct Packet {
  Packet(RtpPacketSender::Priority priority, uint32_t ssrc, uint16_t seq_number, int64_t capture_time_ms,
         int64_t enqueue_time_ms, size_t length_in_bytes, bool retransmission, bool audio, uint64_t enqueue_order)
      : priority(priority), ssrc(ssrc), sequence_number(seq_number), capture_time_ms(capture_time_ms),
        enqueue_time_ms(enqueue_time_ms), bytes(length_in_bytes), retransmission(retransmission), audio(audio),
        enqueue_order(enqueue_order) {}
  RtpPacketSender::Priority priority;
  uint32_t ssrc;
  uint16_t sequence_number;
  int64_t capture_time_ms;
  int64_t enqueue_time_ms;
  size_t bytes;
  bool retransmission;
  bool audio;
  uint64_t enqueue_order;
  // Set by Push on the stored copy only. CancelPop and FinalizePop follow it, so they must be
  // given the reference from BeginPop and not a caller's own Packet.
  std::list<Packet>::iterator this_it;
};

// Holds the same packets in three structures: the list owns them, the heap orders pointers into
// the list, and the map of sequence numbers per SSRC turns duplicates away. A change to one must
// keep the others in step.
class PacketQueue {
 public:
  explicit PacketQueue(const Clock* clock);
  void Push(const Packet& packet);
  const Packet& BeginPop();
  void CancelPop(const Packet& packet);
  void FinalizePop(const Packet& packet);
  // Judged by the heap, so a packet between BeginPop and FinalizePop no longer counts here or in
  // SizeInPackets, while SizeInBytes still includes it.
  bool Empty() const { return prio_queue_.empty(); }
  size_t SizeInPackets() const { return prio_queue_.size(); }
  uint64_t SizeInBytes() const { return bytes_; }
  int64_t OldestEnqueueTimeMs() const;
  void UpdateQueueTime(int64_t timestamp_ms);
  int64_t AverageQueueTimeMs() const;

 private:
  std::list<Packet> packet_list_;
  std::priority_queue<Packet*, std::vector<Packet*>, cc::PacketServeOrder<Packet>> prio_queue_;
  std::map<uint32_t, std::set<uint16_t>> dupe_map_;
  uint64_t bytes_ = 0;
  const Clock* const clock_;
  // Summed waiting time in ms of the packets in packet_list_, valid as of time_last_updated_.
  // UpdateQueueTime moves both forward together.
  int64_t queue_time_sum_ = 0;
  int64_t time_last_updated_;
};

}  // namespace paced_sender

// The public methods take critsect_, and the private helpers that send expect it to be held on
// entry and hold it again on return. State read before such a send may have changed afterwards.
class PacedSender : public cc::PacedSenderInterface {
 public:
  PacedSender(const Clock* clock, cc::PacedSenderInterface::PacketSender* callback, int bitrate_kbps,
              int max_bitrate_kbps, int min_bitrate_kbps);
  ~PacedSender() override;

  void InsertPacket(RtpPacketSender::Priority priority, uint32_t ssrc, uint16_t sequence_number,
                    int64_t capture_time_ms, size_t bytes, bool retransmission, bool audio) override;
  void Pause() override;
  void Resume() override;
  void SetProbingEnabled(bool enabled) override;
  void UpdateBitrate(int bitrate_kbps, int max_bitrate_kbps, int min_bitrate_kbps) override;
  int64_t QueueInMs() const override;
  size_t QueueSizePackets() const override;
  int64_t AverageQueueTimeMs() override;
  int64_t ExpectedQueueTimeMs() const override;
  int64_t TimeUntilNextProcess() override;
  void Process() override;

  bool paused() const;  // Read by tests: the legacy pacer tests.
  // Test seam: the prober, for the legacy pacer tests.
  bool probing() const;

 private:
  void UpdateBytesPerInterval(int64_t delta_time_in_ms);
  bool SendPacket(const paced_sender::Packet& packet);
  void SendPadding(size_t padding_needed);

  const Clock* const clock_;
  // Not owned; it must stay valid as long as Process can run.
  cc::PacedSenderInterface::PacketSender* const callback_;
  rtc::CriticalSection critsect_;
  bool paused_ = false;
  bool probing_enabled_ = true;
  // Refilled at the maximum bitrate, or faster when Process finds that the queue would take too
  // long to drain.
  paced_sender::SimpleBudget media_budget_;
  // Refilled at the minimum bitrate and charged for media too, so padding only fills what media
  // leaves short of that minimum.
  paced_sender::SimpleBudget padding_budget_;
  paced_sender::StartupProber prober_;
  int bitrate_bps_;
  int max_bitrate_kbps_;
  // Time of the last Process call, or of construction before the first one.
  int64_t time_last_update_us_;
  std::unique_ptr<paced_sender::PacketQueue> packets_;
  uint64_t packet_counter_ = 0;
};

}  // namespace webrtc
