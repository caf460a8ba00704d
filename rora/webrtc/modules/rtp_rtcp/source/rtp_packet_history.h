// Copies of the RTP packets one sender built, for the pacer, for retransmission (by sequence
// number or by layer id and layer counter) and for redundant padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/rtp_rtcp_defines.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_extension.h"

namespace webrtc {

// Layer identity of a stored packet.
struct StoredLayerInfo {
  uint8_t spatialId = 0;
  uint16_t layerCounters[kMaxTemporalLayers] = {0, 0, 0};
};

class RtpSentPacketHistory {
 public:
  static constexpr size_t kMaxPacketLength = kIpPacketSize;
  static constexpr size_t kMaxCapacity = 9600;
  // Retransmissions in layered mode are refused for packets last sent longer ago.
  static constexpr int64_t kLayeredMaxAgeMs = 500;

  // `always_layered`: the meeting engine's history, which applies the age limit to every
  // retransmission request by sequence number.
  explicit RtpSentPacketHistory(const Clock* clock, bool always_layered = false);

  void SetStorePacketsStatus(bool enable, uint16_t number_to_store);
  bool StorePackets() const;

  int32_t PutRTPPacket(const uint8_t* packet, size_t length, int64_t capture_time_ms,
                       StorageType type);
  int32_t PutLayeredRTPPacket(const uint8_t* packet, size_t length, int64_t capture_time_ms,
                              StorageType type, const StoredLayerInfo& layer);

  // `length` carries the buffer's size in (at least kMaxPacketLength) and the packet's out.
  bool GetPacketAndSetSendTime(uint16_t sequence_number, int64_t min_elapsed_time_ms,
                               bool retransmit, uint8_t* packet, size_t* length,
                               int64_t* stored_time_ms);
  bool GetLayerPacketAndSetSendTime(uint8_t layer_id, uint16_t layer_counter,
                                    int64_t min_elapsed_time_ms, bool retransmit, uint8_t* packet,
                                    size_t* length, int64_t* stored_time_ms);
  bool SetSent(uint16_t sequence_number);

  void SetLayered();
  // Test seam: whether the sender's first layered header turned layered mode on.
  bool Layered() const;

  // Test seam: the number of slots of the ring, which the growth tests check.
  size_t Capacity() const;

 private:
  struct StoredPacket {
    uint16_t sequenceNumber = 0;
    bool layered = false;  // layer fields valid
    uint8_t spatialId = 0;
    uint16_t layerCounters[kMaxTemporalLayers] = {0, 0, 0};
    int64_t timeMs = 0;
    int64_t sendTimeMs = 0;
    StorageType storage = kDontRetransmit;
    bool retransmitted = false;
    std::vector<uint8_t> data;
    size_t length = 0;
  };

  // Slot indices by key, lowest first: a request names thousands of packets, and each look-up
  // must not scan the ring.
  class SlotIndex {
   public:
    void Add(uint32_t key, uint32_t slot);
    void Remove(uint32_t key, uint32_t slot);
    bool First(uint32_t key, size_t* slot) const;
    void Clear() { slots_.clear(); }

   private:
    std::unordered_map<uint32_t, std::vector<uint32_t>> slots_;
  };
  static uint32_t LayerKey(uint8_t spatial, int temporal, uint16_t counter) {
    return (static_cast<uint32_t>(spatial) << 18) | (static_cast<uint32_t>(temporal) << 16) | counter;
  }
  void Unindex(size_t index);
  void Index(size_t index);

  int32_t Put(const uint8_t* packet, size_t length, int64_t capture_time_ms, StorageType type,
              const StoredLayerInfo* layer);
  bool FindSeqNum(uint16_t sequence_number, size_t* index) const;
  bool HandOut(StoredPacket& slot, int64_t min_elapsed_time_ms, bool retransmit,
               bool apply_age_limit, uint8_t* packet, size_t* length, int64_t* stored_time_ms);
  void Reset(size_t size);

  const Clock* clock_;
  const bool always_layered_;
  rtc::CriticalSection lock_;
  bool store_ = false;
  size_t prev_index_ = 0;  // next slot to write
  std::vector<StoredPacket> slots_;
  SlotIndex by_sequence_number_;
  SlotIndex by_layer_counter_;
  bool layered_ = false;
};

}  // namespace webrtc
