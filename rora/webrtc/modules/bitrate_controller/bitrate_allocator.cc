/*
 * Splits one target bitrate into shares and hands them to the observers. AddObserver and
 * OnNetworkChanged both go through AllocateLocked and then CallObservers; the first reuses the
 * target, loss and round trip that the second stored last. Two locks take part: call_lock_ is
 * taken first and spans the callbacks, while lock_ is taken inside it, guards the entries and the
 * last values, and is released before an observer is called.
 */
#include "rora/webrtc/modules/bitrate_controller/bitrate_allocator.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace webrtc {

uint32_t BitrateAllocator::AddObserver(BitrateObserver* observer, uint32_t min_bitrate_bps, uint32_t max_bitrate_bps,
                                       double weight) {
  if (!observer) return 0;
  // Written as a negation so that a NaN weight becomes 1 too.
  if (!(weight > 0)) weight = 1.0;
  // With a maximum below the minimum, the room computed in AllocateLocked would be negative and
  // the share would shrink below the minimum.
  if (max_bitrate_bps != 0 && max_bitrate_bps < min_bitrate_bps) max_bitrate_bps = min_bitrate_bps;
  std::lock_guard<std::recursive_mutex> calling(call_lock_);
  std::vector<Share> shares;
  uint8_t loss;
  int64_t rtt;
  {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.observer == observer; });
    // An update keeps the entry's place, which matters when minimums are not enforced and are
    // served in order.
    if (it != entries_.end()) {
      *it = Entry{observer, min_bitrate_bps, max_bitrate_bps, weight};
    } else {
      entries_.push_back(Entry{observer, min_bitrate_bps, max_bitrate_bps, weight});
    }
    shares = AllocateLocked(last_target_bps_);
    loss = last_fraction_loss_;
    rtt = last_rtt_ms_;
  }
  // Everyone gets the new split of the current target at once.
  CallObservers(shares, loss, rtt);
  for (const Share& share : shares)
    if (share.observer == observer) return share.bitrate_bps;
  return 0;
}

void BitrateAllocator::RemoveObserver(BitrateObserver* observer) {
  // Waits for a round running on another thread. The lock is recursive, so an observer can also
  // get here from its own callback.
  std::lock_guard<std::recursive_mutex> calling(call_lock_);
  std::lock_guard<std::mutex> lock(lock_);
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.observer == observer; }),
                 entries_.end());
}

void BitrateAllocator::RemoveObservers() {
  std::lock_guard<std::recursive_mutex> calling(call_lock_);
  std::lock_guard<std::mutex> lock(lock_);
  entries_.clear();
}

void BitrateAllocator::EnforceMinBitrate(bool enforce) {
  // Only the switch changes here; shares already handed out stand until the next AddObserver or
  // OnNetworkChanged.
  std::lock_guard<std::mutex> lock(lock_);
  enforce_min_ = enforce;
}

bool BitrateAllocator::EnforcesMinBitrate() const {
  std::lock_guard<std::mutex> lock(lock_);
  return enforce_min_;
}

bool BitrateAllocator::HasObserver(BitrateObserver* observer) const {
  std::lock_guard<std::mutex> lock(lock_);
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.observer == observer; });
}

size_t BitrateAllocator::ObserverCount() const {
  std::lock_guard<std::mutex> lock(lock_);
  return entries_.size();
}

uint32_t BitrateAllocator::LastTargetBps() const {
  std::lock_guard<std::mutex> lock(lock_);
  return last_target_bps_;
}

std::vector<BitrateAllocator::Share> BitrateAllocator::Allocate(uint32_t target_bitrate_bps) const {
  std::lock_guard<std::mutex> lock(lock_);
  return AllocateLocked(target_bitrate_bps);
}

void BitrateAllocator::OnNetworkChanged(uint32_t target_bitrate_bps, uint8_t fraction_loss, int64_t rtt_ms) {
  std::lock_guard<std::recursive_mutex> calling(call_lock_);
  std::vector<Share> shares;
  {
    std::lock_guard<std::mutex> lock(lock_);
    last_target_bps_ = target_bitrate_bps;
    last_fraction_loss_ = fraction_loss;
    last_rtt_ms_ = rtt_ms;
    shares = AllocateLocked(target_bitrate_bps);
  }
  CallObservers(shares, fraction_loss, rtt_ms);
}

void BitrateAllocator::CallObservers(const std::vector<Share>& shares, uint8_t fraction_loss, int64_t rtt_ms) {
  for (const Share& share : shares) {
    bool still_there;
    {
      // Held for the lookup only: lock_ is not recursive, and the callback may call
      // RemoveObserver, which takes it.
      std::lock_guard<std::mutex> lock(lock_);
      still_there = std::any_of(entries_.begin(), entries_.end(),
                                [&](const Entry& e) { return e.observer == share.observer; });
    }
    // An earlier observer of this round may have removed it.
    if (still_there) share.observer->OnNetworkChanged(share.bitrate_bps, fraction_loss, rtt_ms);
  }
}

std::vector<BitrateAllocator::Share> BitrateAllocator::AllocateLocked(uint32_t target_bps) const {
  std::vector<Share> shares;
  shares.reserve(entries_.size());
  uint64_t min_sum = 0;
  for (const Entry& e : entries_) min_sum += e.min_bps;

  if (target_bps < min_sum) {
    uint64_t left = target_bps;
    for (const Entry& e : entries_) {
      uint32_t give = 0;
      // Enforced minimums are given in full, although their sum exceeds the target.
      if (enforce_min_) {
        give = e.min_bps;
      } else if (left >= e.min_bps) {
        give = e.min_bps;
        left -= e.min_bps;
      } else {
        // The first minimum that does not fit uses up the rest: with a target of 300000 and
        // minimums of 16000 and 300000, the first gets 16000, and the 284000 left is too little
        // for the second, which gets 0.
        left = 0;
      }
      shares.push_back(Share{e.observer, give});
    }
    return shares;
  }

  // Minimums first, then the rest by weight; an observer that reaches its maximum leaves the
  // sharing and what it could not take is shared again among the others.
  std::vector<double> given(entries_.size());
  std::vector<bool> open(entries_.size(), true);
  for (size_t i = 0; i < entries_.size(); ++i) given[i] = entries_[i].min_bps;
  double rest = static_cast<double>(target_bps - min_sum);
  // Example: target 1000000, A 16000 to 64000 with weight 1, B 300000 to 1500000 with weight 4.
  // The rest is 684000. A's part of 136800 is cut to its room of 48000, and B takes 547200. The
  // 88800 left goes to B in a second round, so A ends at 64000 and B at 936000.
  while (rest > 0.5) {
    double weights = 0;
    for (size_t i = 0; i < entries_.size(); ++i)
      if (open[i]) weights += entries_[i].weight;
    // All observers are at their maximum, or there are none; what is left of the target stays
    // unassigned.
    if (weights <= 0) break;
    double handed = 0;
    bool capped = false;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (!open[i]) continue;
      double part = rest * entries_[i].weight / weights;
      const double room = entries_[i].max_bps == 0 ? std::numeric_limits<double>::infinity()
                                                   : entries_[i].max_bps - given[i];
      if (part >= room) {
        part = room;
        open[i] = false;
        capped = true;
      }
      given[i] += part;
      handed += part;
    }
    rest -= handed;
    // Without a capped observer the round handed out the whole rest. Otherwise at least one
    // observer was closed, which bounds the number of rounds by the number of entries.
    if (!capped) break;
  }
  for (size_t i = 0; i < entries_.size(); ++i)
    shares.push_back(Share{entries_[i].observer, static_cast<uint32_t>(given[i] + 0.5)});
  return shares;
}

}  // namespace webrtc
