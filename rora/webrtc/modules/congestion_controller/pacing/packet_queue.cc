/*
 * Stores packets in a list and ranks pointers to them in a heap, so a popped packet stays in
 * storage until its send is settled. Waiting time is kept as one running sum, advanced before a
 * packet is added or the pause state changes. There is no lock here, so callers must serialize
 * access.
 */
#include "rora/webrtc/modules/congestion_controller/pacing/packet_queue.h"

namespace webrtc {
namespace cc {

PacketQueue::PacketQueue(const Clock* clock) : clock_(clock), time_last_updated_(clock->TimeInMilliseconds()) {}

PacketQueue::~PacketQueue() = default;

void PacketQueue::Push(const Packet& packet) {
  // Charges the elapsed time to the packets already waiting, before the new one raises the count.
  UpdateQueueTime(packet.enqueue_time_ms);
  packet_list_.push_front(packet);
  auto it = packet_list_.begin();
  it->this_it = it;
  prio_queue_.push(&(*it));
  bytes_ += packet.bytes;
}

const PacketQueueInterface::Packet& PacketQueue::BeginPop() {
  const Packet& packet = *prio_queue_.top();
  prio_queue_.pop();
  return packet;
}

void PacketQueue::CancelPop(const Packet& packet) { prio_queue_.push(&(*packet.this_it)); }

void PacketQueue::FinalizePop(const Packet& packet) {
  bytes_ -= packet.bytes;
  // Enqueued at 100, last updated at 160 and paused for 20, a packet takes 40 ms back out of the
  // sum.
  int64_t packet_queue_time_ms = time_last_updated_ - packet.enqueue_time_ms;
  packet_queue_time_ms -= packet.sum_paused_ms;
  queue_time_sum_ -= packet_queue_time_ms;
  if (queue_time_sum_ < 0) queue_time_sum_ = 0;
  // Frees the stored packet, so a reference from BeginPop dangles from here on.
  packet_list_.erase(packet.this_it);
}

int64_t PacketQueue::OldestEnqueueTimeMs() const {
  if (packet_list_.empty()) return 0;
  return packet_list_.back().enqueue_time_ms;
}

void PacketQueue::UpdateQueueTime(int64_t timestamp_ms) {
  if (timestamp_ms == time_last_updated_) return;
  int64_t delta_ms = timestamp_ms - time_last_updated_;
  if (paused_) {
    for (auto& packet : packet_list_) packet.sum_paused_ms += delta_ms;
  } else {
    queue_time_sum_ += delta_ms * static_cast<int64_t>(packet_list_.size());
  }
  time_last_updated_ = timestamp_ms;
}

void PacketQueue::SetPauseState(bool paused, int64_t timestamp_ms) {
  if (paused_ == paused) return;
  UpdateQueueTime(timestamp_ms);
  paused_ = paused;
}

int64_t PacketQueue::AverageQueueTimeMs() const {
  if (prio_queue_.empty()) return 0;
  return queue_time_sum_ / static_cast<int64_t>(packet_list_.size());
}

}  // namespace cc
}  // namespace webrtc
