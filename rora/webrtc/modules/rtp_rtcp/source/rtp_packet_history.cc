/*
 * Keeps copies of sent RTP packets in a ring of slots and hands them out again by sequence number
 * or by layer id and counter. Put writes the next slot and keeps two indexes in step with it:
 * Unindex runs before a slot is overwritten, Index after. The look-ups find a slot through these
 * indexes and pass it to HandOut, which applies the resend rules, copies the bytes and stamps the
 * send time. A send time of 0 marks a packet still waiting, and such a slot makes the ring grow
 * instead of being overwritten until the capacity limit is reached. Public methods take the lock;
 * the private helpers expect it to be held.
 */
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_packet_history.h"

#include <algorithm>
#include <cstring>

#include "platform/rtc/logging.h"
#include "platform/rtp/byte_io.h"
#include "rora/common/limited_log.h"

namespace webrtc {
namespace {

// Misses are named by the partner's requests: a line a second for all histories, on their clock.
rora::LimitedLogGate& SequenceMissLog() {
  static rora::LimitedLogGate gate;
  return gate;
}
// A gate apart from the one for sequence numbers, so misses of one kind do not silence the other.
rora::LimitedLogGate& LayerMissLog() {
  static rora::LimitedLogGate gate;
  return gate;
}

}  // namespace

// Storing is off and the ring is empty until SetStorePacketsStatus enables it; before that, puts
// are ignored and look-ups fail.
RtpSentPacketHistory::RtpSentPacketHistory(const Clock* clock, bool always_layered)
    : clock_(clock), always_layered_(always_layered) {}

// The slots of a key stay sorted: adding 5 to {3, 9} gives {3, 5, 9}. Remove depends on this order
// for its binary search, and First for taking the front.
void RtpSentPacketHistory::SlotIndex::Add(uint32_t key, uint32_t slot) {
  std::vector<uint32_t>& slots = slots_[key];
  slots.insert(std::lower_bound(slots.begin(), slots.end(), slot), slot);
}

void RtpSentPacketHistory::SlotIndex::Remove(uint32_t key, uint32_t slot) {
  auto it = slots_.find(key);
  if (it == slots_.end()) return;
  std::vector<uint32_t>& slots = it->second;
  auto at = std::lower_bound(slots.begin(), slots.end(), slot);
  if (at != slots.end() && *at == slot) slots.erase(at);
  // A key with no slots left is dropped, so the map does not grow with old keys and First can call
  // front() without checking for an empty list.
  if (slots.empty()) slots_.erase(it);
}

bool RtpSentPacketHistory::SlotIndex::First(uint32_t key, size_t* slot) const {
  auto it = slots_.find(key);
  if (it == slots_.end()) return false;
  *slot = it->second.front();
  return true;
}

// The keys are computed from the slot's current fields, so this must run before they are
// overwritten; otherwise the old keys would keep pointing at the new packet.
void RtpSentPacketHistory::Unindex(size_t index) {
  const StoredPacket& slot = slots_[index];
  // A slot never written has length 0 and was never indexed.
  if (slot.length == 0) return;
  const uint32_t at = static_cast<uint32_t>(index);
  by_sequence_number_.Remove(slot.sequenceNumber, at);
  if (!slot.layered) return;
  for (int t = 0; t < kMaxTemporalLayers; ++t)
    by_layer_counter_.Remove(LayerKey(slot.spatialId, t, slot.layerCounters[t]), at);
}

void RtpSentPacketHistory::Index(size_t index) {
  const StoredPacket& slot = slots_[index];
  const uint32_t at = static_cast<uint32_t>(index);
  by_sequence_number_.Add(slot.sequenceNumber, at);
  if (!slot.layered) return;
  // A layered packet is entered once per temporal layer, each time with that layer's counter.
  // Spatial 2, temporal 1 and counter 5 give the key (2 << 18) | (1 << 16) | 5 = 589829.
  for (int t = 0; t < kMaxTemporalLayers; ++t)
    by_layer_counter_.Add(LayerKey(slot.spatialId, t, slot.layerCounters[t]), at);
}

// The indexes hold slot positions, so they have to be emptied together with the ring. The layered
// flag is left as it is.
void RtpSentPacketHistory::Reset(size_t size) {
  by_sequence_number_.Clear();
  by_layer_counter_.Clear();
  slots_.clear();
  slots_.resize(size);
  prev_index_ = 0;
}

// Enabling again while storage is on discards the stored packets. The size is held between 1 and
// kMaxCapacity: 0 becomes 1 and 20000 becomes 9600. Disabling frees the slots.
void RtpSentPacketHistory::SetStorePacketsStatus(bool enable, uint16_t number_to_store) {
  rtc::CritScope cs(&lock_);
  if (enable) {
    if (store_) {
      LOG(LS_WARNING) << "Purging packet history in order to re-set status.";
    }
    // A ring needs at least one slot to write into.
    size_t size = std::min<size_t>(std::max<size_t>(number_to_store, 1), kMaxCapacity);
    Reset(size);
    store_ = true;
  } else if (store_) {
    Reset(0);
    store_ = false;
  }
}

bool RtpSentPacketHistory::StorePackets() const {
  rtc::CritScope cs(&lock_);
  return store_;
}

// Turns on the age limit for retransmission by sequence number. No method turns it off again, and
// a purge does not either.
void RtpSentPacketHistory::SetLayered() {
  rtc::CritScope cs(&lock_);
  layered_ = true;
}

bool RtpSentPacketHistory::Layered() const {
  rtc::CritScope cs(&lock_);
  return layered_;
}

size_t RtpSentPacketHistory::Capacity() const {
  rtc::CritScope cs(&lock_);
  return slots_.size();
}

int32_t RtpSentPacketHistory::PutRTPPacket(const uint8_t* packet, size_t length,
                                           int64_t capture_time_ms, StorageType type) {
  return Put(packet, length, capture_time_ms, type, nullptr);
}

int32_t RtpSentPacketHistory::PutLayeredRTPPacket(const uint8_t* packet, size_t length,
                                                  int64_t capture_time_ms, StorageType type,
                                                  const StoredLayerInfo& layer) {
  return Put(packet, length, capture_time_ms, type, &layer);
}

int32_t RtpSentPacketHistory::Put(const uint8_t* packet, size_t length, int64_t capture_time_ms,
                                  StorageType type, const StoredLayerInfo* layer) {
  rtc::CritScope cs(&lock_);
  // With storage off the packet is dropped and the result is 0, the same as for a stored one.
  if (!store_) return 0;
  if (length > kMaxPacketLength) {
    LOG(LS_WARNING) << "Failed to store RTP packet with length: " << length;
    return -1;
  }
  // The sequence number is read from bytes 2 and 3, so at least four bytes are needed.
  if (length < 4) {
    LOG(LS_WARNING) << "Failed to store RTP packet with length: " << length;
    return -1;
  }
  // A slot still waiting in the pacer is not overwritten while the ring may grow.
  const StoredPacket& next = slots_[prev_index_];
  if (next.length > 0 && next.sendTimeMs == 0 && slots_.size() < kMaxCapacity) {
    size_t old_size = slots_.size();
    // The ring grows by half, or by one slot where half rounds down to nothing: 600 becomes 900, 1
    // becomes 2. At kMaxCapacity it no longer grows and the waiting packet is overwritten.
    size_t new_size = std::min(std::max(old_size * 3 / 2, old_size + 1), kMaxCapacity);
    // The old slots keep their positions, so the index entries stay valid, but the resize may move
    // the storage, so `next` must not be used after it.
    slots_.resize(new_size);
    // Writing goes on in the first new slot. Neighbouring slots may then no longer hold
    // consecutive sequence numbers, which FindSeqNum has to allow for.
    prev_index_ = old_size;
  }
  Unindex(prev_index_);
  StoredPacket& slot = slots_[prev_index_];
  slot.data.assign(packet, packet + length);
  slot.length = length;
  slot.sequenceNumber = ByteReader::ReadU16(packet + 2);
  // A capture time of 0 or less is replaced by the current time.
  slot.timeMs = capture_time_ms > 0 ? capture_time_ms : clock_->TimeInMilliseconds();
  slot.sendTimeMs = 0;
  slot.storage = type;
  slot.retransmitted = false;
  if (layer) {
    slot.layered = true;
    slot.spatialId = layer->spatialId;
    std::copy(layer->layerCounters, layer->layerCounters + kMaxTemporalLayers, slot.layerCounters);
  } else {
    // A slot reused by a packet without layer identity must not answer layer look-ups with
    // the counters of the packet it replaced.
    slot.layered = false;
    slot.spatialId = 0;
    std::fill(slot.layerCounters, slot.layerCounters + kMaxTemporalLayers, 0);
  }
  Index(prev_index_);
  ++prev_index_;
  if (prev_index_ >= slots_.size()) prev_index_ = 0;
  return 0;
}

bool RtpSentPacketHistory::FindSeqNum(uint16_t sequence_number, size_t* index) const {
  if (slots_.empty()) return false;
  // Guesses the slot by counting back from the newest packet. If slot 10 holds 105, a request for
  // 102 has a difference of 3 and tries slot 7. The 16-bit subtraction survives wraparound: 2
  // minus 65534 is 4.
  const size_t last = prev_index_ == 0 ? slots_.size() - 1 : prev_index_ - 1;
  const uint16_t diff = static_cast<uint16_t>(slots_[last].sequenceNumber - sequence_number);
  const int64_t guess = static_cast<int64_t>(last) - diff;
  if (guess >= 0 && guess < static_cast<int64_t>(slots_.size()) &&
      slots_[guess].sequenceNumber == sequence_number) {
    *index = static_cast<size_t>(guess);
    return true;
  }
  // The guess fails when it falls below slot 0, or when growth or gaps broke the sequence. The
  // index then gives the lowest slot that holds the number.
  return by_sequence_number_.First(sequence_number, index);
}

bool RtpSentPacketHistory::HandOut(StoredPacket& slot, int64_t min_elapsed_time_ms,
                                   bool retransmit, bool apply_age_limit, uint8_t* packet,
                                   size_t* length, int64_t* stored_time_ms) {
  const int64_t now = clock_->TimeInMilliseconds();
  // For a packet not sent yet the send time is 0, so `elapsed` is the whole clock value.
  const int64_t elapsed = now - slot.sendTimeMs;
  // The minimum interval applies from the second retransmission on. With 100 ms and a resend at
  // 1000, a request at 1060 is refused and one at 1100 passes.
  if (min_elapsed_time_ms > 0 && retransmit && slot.retransmitted && elapsed < min_elapsed_time_ms) {
    return false;
  }
  if (apply_age_limit && retransmit && elapsed > kLayeredMaxAgeMs) return false;
  if (retransmit) {
    // The storage type blocks retransmission only; a first send with `retransmit` false still gets
    // the packet.
    if (slot.storage == kDontRetransmit) return false;
    slot.retransmitted = true;
  }
  if (*length < slot.length) {
    LOG(LS_WARNING) << "Buffer of " << *length << " bytes too small for stored packet of "
                    << slot.length << " bytes";
    return false;
  }
  // The new send time restarts both the interval and the age, and lets Put reuse the slot without
  // growing the ring.
  slot.sendTimeMs = now;
  std::memcpy(packet, slot.data.data(), slot.length);
  *length = slot.length;
  *stored_time_ms = slot.timeMs;
  return true;
}

bool RtpSentPacketHistory::GetPacketAndSetSendTime(uint16_t sequence_number,
                                                   int64_t min_elapsed_time_ms, bool retransmit,
                                                   uint8_t* packet, size_t* length,
                                                   int64_t* stored_time_ms) {
  rtc::CritScope cs(&lock_);
  if (!store_) return false;
  size_t index = 0;
  if (!FindSeqNum(sequence_number, &index)) {
    LOG_LIMITED_BY(SequenceMissLog(), clock_->TimeInMilliseconds(), LS_WARNING,
                   "No match for getting seqNum " << sequence_number);
    return false;
  }
  StoredPacket& slot = slots_[index];
  // FindSeqNum compares numbers only. In a ring with nothing written yet, a request for 0 matches
  // the default number of the last slot, so an empty slot has to be turned away here.
  if (slot.length == 0) {
    LOG_LIMITED_BY(SequenceMissLog(), clock_->TimeInMilliseconds(), LS_WARNING,
                   "No match for getting seqNum " << sequence_number << ", len " << 0);
    return false;
  }
  return HandOut(slot, min_elapsed_time_ms, retransmit, layered_ || always_layered_, packet,
                 length, stored_time_ms);
}

bool RtpSentPacketHistory::GetLayerPacketAndSetSendTime(uint8_t layer_id, uint16_t layer_counter,
                                                        int64_t min_elapsed_time_ms,
                                                        bool retransmit, uint8_t* packet,
                                                        size_t* length, int64_t* stored_time_ms) {
  rtc::CritScope cs(&lock_);
  if (!store_) return false;
  // Ids run from 0 to 14. Id 7 splits into spatial 2 and temporal 1; 15 would give a spatial index
  // of 5, which does not exist.
  if (layer_id >= kMaxLayerIds) {
    LOG(LS_WARNING) << "Invalid layer id " << static_cast<int>(layer_id)
                    << " in retransmission request";
    return false;
  }
  const uint8_t spatial = layer_id / kMaxTemporalLayers;
  const uint8_t temporal = layer_id % kMaxTemporalLayers;
  size_t index = 0;
  if (by_layer_counter_.First(LayerKey(spatial, temporal, layer_counter), &index)) {
    // The age limit is off for requests by layer, even in layered mode. An empty slot needs no
    // check, because only written slots are in the index.
    return HandOut(slots_[index], min_elapsed_time_ms, retransmit, false, packet, length,
                   stored_time_ms);
  }
  LOG_LIMITED_BY(LayerMissLog(), clock_->TimeInMilliseconds(), LS_WARNING,
                 "No match for getting id/subSeq " << static_cast<int>(layer_id) << "/"
                                                            << layer_counter);
  return false;
}

// Marks a waiting packet as sent without copying it out. One that already has a send time keeps it
// and gives false, as do an unknown number and an empty slot.
bool RtpSentPacketHistory::SetSent(uint16_t sequence_number) {
  rtc::CritScope cs(&lock_);
  if (!store_) return false;
  size_t index = 0;
  if (!FindSeqNum(sequence_number, &index)) return false;
  StoredPacket& slot = slots_[index];
  if (slot.length == 0 || slot.sendTimeMs != 0) return false;
  slot.sendTimeMs = clock_->TimeInMilliseconds();
  return true;
}

}  // namespace webrtc
