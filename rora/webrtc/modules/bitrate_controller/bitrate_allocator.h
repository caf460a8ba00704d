// Divides the congestion controller's target bitrate between the streams of one call.
//
// Every observer first gets its minimum: all of them when minimums are enforced, otherwise one
// after another in the order they were added while the target lasts (the rest get 0). What is
// left above the minimums is shared in proportion to the observers' weights, none above its
// maximum; the share a capped observer cannot take goes to the others.
//
//   webrtc::BitrateAllocator allocator;
//   allocator.AddObserver(&audio, 16000, 64000, 1.0);
//   allocator.AddObserver(&video, 300000, 1500000, 4.0);
//   allocator.OnNetworkChanged(target_bps, fraction_loss, rtt_ms);  // each observer's share
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "rora/webrtc/modules/congestion_controller/include/congestion_controller_interface.h"

namespace webrtc {

class BitrateAllocator {
 public:
  // The target assumed until the first network change.
  static constexpr uint32_t kDefaultBitrateBps = 300000;

  BitrateAllocator() = default;
  BitrateAllocator(const BitrateAllocator&) = delete;
  BitrateAllocator& operator=(const BitrateAllocator&) = delete;

  // Adds the observer, or updates its bounds and weight when it is there already. A maximum of 0
  // means no maximum; a weight of 0 or less counts as 1. Every observer is handed its share of
  // the current target at once; answers the new observer's share.
  uint32_t AddObserver(BitrateObserver* observer, uint32_t min_bitrate_bps, uint32_t max_bitrate_bps, double weight);
  // Once these return, the removed observers are not called any more.
  void RemoveObserver(BitrateObserver* observer);
  void RemoveObservers();
  void EnforceMinBitrate(bool enforce);
  // Hands each observer its share of the target.
  void OnNetworkChanged(uint32_t target_bitrate_bps, uint8_t fraction_loss, int64_t rtt_ms);

  struct Share {
    BitrateObserver* observer;
    uint32_t bitrate_bps;
  };
  // The shares of a target, in the order the observers were added.
  // Test seam: the shares of a target without handing them out, for the allocation tests.
  std::vector<Share> Allocate(uint32_t target_bitrate_bps) const;
  // Test seam: what the peer registered, for the tests of its bitrate set-up.
  bool HasObserver(BitrateObserver* observer) const;
  // Test seam: as HasObserver.
  size_t ObserverCount() const;
  // Test seam: the switch the peer sets, for the tests of its bitrate set-up.
  bool EnforcesMinBitrate() const;
  uint32_t LastTargetBps() const;

 private:
  struct Entry {
    BitrateObserver* observer;
    uint32_t min_bps;
        // Set by AddObserver (called by the peers' bitrate set-up), in one aggregate with the others.
    uint32_t max_bps;  // 0: none
    double weight;
  };
  std::vector<Share> AllocateLocked(uint32_t target_bps) const;
  // Under call_lock_, outside lock_.
  void CallObservers(const std::vector<Share>& shares, uint8_t fraction_loss, int64_t rtt_ms);

  mutable std::mutex lock_;
  // Held while observers are called: a removal waits for a call in progress, so a removed
  // observer is never called afterwards (an observer may remove itself from its call).
  std::recursive_mutex call_lock_;
  std::vector<Entry> entries_;
  bool enforce_min_ = true;
  uint32_t last_target_bps_ = kDefaultBitrateBps;
  uint8_t last_fraction_loss_ = 0;
  int64_t last_rtt_ms_ = 0;
};

}  // namespace webrtc
