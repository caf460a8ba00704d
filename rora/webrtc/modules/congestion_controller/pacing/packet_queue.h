// The pacer's priority queue of packet descriptors with byte and queue-time accounting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <queue>
#include <vector>

#include "platform/rtc/time_utils.h"

namespace webrtc {
namespace cc {

// Pacer queue order, for both pacers: true when `first` is served after `second`. Smaller priority
// value first, then retransmissions, then the older capture time, then the enqueue order.
template <class PacketT>
struct PacketServeOrder {
  // The standard heap keeps its greatest element on top, so true means served later: priorities 2
  // and 1 give 2 > 1, true, and the packet with 1 comes out first.
  bool operator()(const PacketT* first, const PacketT* second) const {
    if (first->priority != second->priority) return first->priority > second->priority;
    // The flags differ here, so the result is true just when second is the retransmission.
    if (first->retransmission != second->retransmission) return second->retransmission;
    if (first->capture_time_ms != second->capture_time_ms) return first->capture_time_ms > second->capture_time_ms;
    return first->enqueue_order > second->enqueue_order;
  }
};

class PacketQueueInterface {
 public:
  struct Packet {
    Packet(int priority, uint32_t ssrc, uint16_t seq_number, int64_t capture_time_ms, int64_t enqueue_time_ms,
           size_t length_in_bytes, bool retransmission, bool audio, uint64_t enqueue_order)
        : priority(priority), ssrc(ssrc), sequence_number(seq_number), capture_time_ms(capture_time_ms),
          enqueue_time_ms(enqueue_time_ms), bytes(length_in_bytes), retransmission(retransmission), audio(audio),
          enqueue_order(enqueue_order) {}
    int priority;
    uint32_t ssrc;
    uint16_t sequence_number;
    int64_t capture_time_ms;
    int64_t enqueue_time_ms;
    // Grows while the queue is paused and is subtracted on removal, because the queue's time sum
    // does not advance during a pause.
    int64_t sum_paused_ms = 0;
    size_t bytes;
    bool retransmission;
    bool audio;
    uint64_t enqueue_order;
    // Set by Push to the stored copy's own position, so removal needs no search; list iterators
    // survive changes to other elements.
    std::list<Packet>::iterator this_it;
  };

  virtual ~PacketQueueInterface() = default;
  virtual void Push(const Packet& packet) = 0;
  // Needs a non-empty queue. The packet stays stored, and each call must be settled with either
  // CancelPop, which ranks it again, or FinalizePop, which removes it and ends the reference.
  virtual const Packet& BeginPop() = 0;
  virtual void CancelPop(const Packet& packet) = 0;
  virtual void FinalizePop(const Packet& packet) = 0;
  virtual bool Empty() const = 0;
  virtual size_t SizeInPackets() const = 0;
  virtual uint64_t SizeInBytes() const = 0;
  virtual int64_t OldestEnqueueTimeMs() const = 0;
  virtual void UpdateQueueTime(int64_t timestamp_ms) = 0;
  virtual void SetPauseState(bool paused, int64_t timestamp_ms) = 0;
  virtual int64_t AverageQueueTimeMs() const = 0;
};

class PacketQueue : public PacketQueueInterface {
 public:
  explicit PacketQueue(const Clock* clock);
  ~PacketQueue() override;
  void Push(const Packet& packet) override;
  const Packet& BeginPop() override;
  void CancelPop(const Packet& packet) override;
  void FinalizePop(const Packet& packet) override;
  // A packet between BeginPop and its settlement is missing from this and from SizeInPackets, yet
  // still counted in SizeInBytes.
  bool Empty() const override { return prio_queue_.empty(); }
  size_t SizeInPackets() const override { return prio_queue_.size(); }
  uint64_t SizeInBytes() const override { return bytes_; }
  int64_t OldestEnqueueTimeMs() const override;
  void UpdateQueueTime(int64_t timestamp_ms) override;
  void SetPauseState(bool paused, int64_t timestamp_ms) override;
  int64_t AverageQueueTimeMs() const override;

 private:
  std::list<Packet> packet_list_;
  // Points into packet_list_, which owns the packets; list nodes do not move, so the pointers hold
  // while others come and go.
  std::priority_queue<Packet*, std::vector<Packet*>, PacketServeOrder<Packet>> prio_queue_;
  uint64_t bytes_ = 0;
  const Clock* const clock_;
  // Sum of the unpaused waiting times of the stored packets, in milliseconds.
  int64_t queue_time_sum_ = 0;
  int64_t time_last_updated_;
  bool paused_ = false;
};

}  // namespace cc
}  // namespace webrtc
