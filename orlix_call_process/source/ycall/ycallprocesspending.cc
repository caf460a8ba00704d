/*
 * Holds incoming calls while the process is not ready and picks one when the hold ends. Each hold
 * method returns true when it has dealt with the message and false once the hold is over, which
 * leaves the message to the caller. Answers, cancels and ends that arrive meanwhile remove the
 * held call, or leave a mark that stops a call arriving after them. A separate pair of saved calls
 * with retry flags serves calls to be offered again after the other kind of session. One mutex
 * guards all of this state.
 */
#include "orlix_call_process/source/ycall/ycallprocesspending.h"

#include <cstdint>

#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {

void YPendingSignals::setNotReady() {
  std::lock_guard<std::mutex> lock(mutex_);
  ready_.store(false);
}

// Handles either order of arrival. If call 7 is held, its cancel erases it; if the cancel comes
// first, 7 goes into the settled set and the later incoming call 7 is dropped. Call with the mutex
// held.
template <typename Map>
void YPendingSignals::settleLocked(Map& held, std::set<int>& settled, int callId) {
  auto it = held.find(callId);
  if (it != held.end())
    held.erase(it);
  else
    settled.insert(callId);
}

bool YPendingSignals::holdIncoming(const std::shared_ptr<YIncomingCallInfo>& info) {
  // A null message is reported as handled, so the caller does not pass it on.
  if (!info) {
    YCALL_LOG_ERROR_LIMITED("invalid incomming inf");
    return true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Read under the lock that endHold also takes, so a call is either in the map before the winner
  // is chosen or is refused here. None can slip into the map after the scan.
  if (ready_.load()) return false;
  YCALL_LOG(kLogFlow, "_processPendingIncomming");
  YCALL_LOG(kLogMain, "processPendingIncomming: %d, userId: %d", info->id, info->uidTo);
  lastHeldUser_ = info->uidTo;
  // A mark left by an earlier cancel, answer or end is used up here and the call is not held.
  // Otherwise emplace keeps the first call with this id, and a duplicate changes nothing.
  if (settled_.erase(info->id) == 0) held_.emplace(info->id, info);
  return true;
}

bool YPendingSignals::holdGroupIncoming(const std::shared_ptr<YGroupIncomingCallInfo>& info) {
  if (!info) {
    YCALL_LOG_ERROR_LIMITED("invalid incomming inf");
    return true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (ready_.load()) return false;
  YCALL_LOG(kLogFlow, "_processPendingGroupIncomming");
  YCALL_LOG(kLogMain, "processPendingGroupIncomming: %d, userId: %d", info->id, info->receiverId);
  // Set even when the call turns out to be settled; holdGroupEndCall compares the sender with it.
  lastHeldUser_ = info->receiverId;
  if (settledGroup_.erase(info->id) == 0) heldGroup_.emplace(info->id, info);
  return true;
}

// Shared path of the answer, cancel and end messages of both kinds. `applies` runs under the lock
// and only for a message that is present, so it may read the message and the guarded fields. When
// it says no, the message is still consumed but settles nothing.
template <typename Map, typename Applies>
bool YPendingSignals::settleWhileHeld(bool present, const char* invalidText, const char* name, int callId,
                                      Applies applies, Map& held, std::set<int>& settled) {
  if (!present) {
    YCALL_LOG_ERROR_LIMITED("%s", invalidText);
    return true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (ready_.load()) return false;
  YCALL_LOG(kLogFlow, "_%s", name);
  if (!applies()) return true;
  YCALL_LOG(kLogMain, "%s: %d", name, callId);
  settleLocked(held, settled, callId);
  return true;
}

// An answer with status 0 leaves the call held; any other status settles it.
bool YPendingSignals::holdAnswer(const std::shared_ptr<YAnswerInfo>& info) {
  return settleWhileHeld(info != nullptr, "invalid answer inf", "processPendingAnswer", info ? info->callId : 0,
                         [&] { return info->status != 0; }, held_, settled_);
}

bool YPendingSignals::holdCancel(const std::shared_ptr<YCancelInfo>& info) {
  return settleWhileHeld(info != nullptr, "invalid cancel inf", "processPendingCancel", info ? info->callId : 0,
                         [] { return true; }, held_, settled_);
}

bool YPendingSignals::holdEndCall(const std::shared_ptr<YEndCallInfo>& info) {
  return settleWhileHeld(info != nullptr, "invalid endcall inf", "processPendingEndCall", info ? info->callId : 0,
                         [] { return true; }, held_, settled_);
}

bool YPendingSignals::holdGroupCancel(const std::shared_ptr<YGroupCancelInfo>& info) {
  return settleWhileHeld(info != nullptr, "invalid cancel inf", "processPendingGroupCancel",
                         info ? info->id : 0, [] { return true; }, heldGroup_, settledGroup_);
}

bool YPendingSignals::holdGroupEndCall(const std::shared_ptr<YGroupEndCallInfo>& info) {
  // Only the end of the call by the user it was held for (lastHeldUser_ is read under the lock).
  return settleWhileHeld(info != nullptr, "invalid endcall inf", "processPendingGroupEndcall",
                         info ? info->id : 0, [&] { return info->fromId == lastHeldUser_; }, heldGroup_,
                         settledGroup_);
}

// Picks the call with the smallest "ts" across both kinds and opens the gate in the same locked
// step. At most one of the winner's two pointers is set, and both are null when nothing was held.
YPendingSignals::Winner YPendingSignals::endHold() {
  Winner winner;
  std::lock_guard<std::mutex> lock(mutex_);
  // The first call scanned is the first choice, so a call whose "ts" is the largest unsigned
  // value still wins when it is the only one.
  bool chosen = false;
  uint64_t best = 0;
  for (const auto& [id, call] : held_) {
    const uint64_t ts = static_cast<uint64_t>(call->ts);
    if (!chosen || ts < best) {
      chosen = true;
      best = ts;
      winner.call = call;
    }
  }
  for (const auto& [id, call] : heldGroup_) {
    const uint64_t ts = static_cast<uint64_t>(call->ts);
    // The strict comparison lets a one-to-one call win a tie. With one-to-one calls at 500 and 300
    // and a group call at 300, the one-to-one call at 300 stays; a group call at 299 would replace
    // it.
    if (!chosen || ts < best) {
      chosen = true;
      best = ts;
      winner.call.reset();
      winner.groupCall = call;
    }
  }
  // The losing calls are dropped here, and the marks go too, so they cannot swallow a call with
  // the same id in a later hold.
  held_.clear();
  heldGroup_.clear();
  settled_.clear();
  settledGroup_.clear();
  ready_.store(true);
  return winner;
}

// Stores the call and arms the flag under one lock, so takeRetryAfterGroup never sees the flag
// without its call.
void YPendingSignals::saveForRetryAfterGroup(const std::shared_ptr<YIncomingCallInfo>& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  saved_ = call;
  retryAfterGroup_ = true;
}

void YPendingSignals::saveForRetryAfterOneToOne(const std::shared_ptr<YGroupIncomingCallInfo>& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  savedGroup_ = call;
  retryAfterOneToOne_ = true;
}

// Replaces the saved call but leaves the flag alone, so this by itself does not make
// takeRetryAfterGroup return it.
void YPendingSignals::keepForRetry(const std::shared_ptr<YIncomingCallInfo>& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  saved_ = call;
}

void YPendingSignals::keepForRetry(const std::shared_ptr<YGroupIncomingCallInfo>& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  savedGroup_ = call;
}

void YPendingSignals::clearRetryAfterGroup() {
  std::lock_guard<std::mutex> lock(mutex_);
  retryAfterGroup_ = false;
}

void YPendingSignals::clearRetryAfterOneToOne() {
  std::lock_guard<std::mutex> lock(mutex_);
  retryAfterOneToOne_ = false;
}

// Taking clears the flag, so one save gives one retry even if two threads ask. The call itself
// stays saved until it is replaced or clearSaved runs.
std::shared_ptr<YIncomingCallInfo> YPendingSignals::takeRetryAfterGroup() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!retryAfterGroup_) return nullptr;
  retryAfterGroup_ = false;
  return saved_;
}

std::shared_ptr<YGroupIncomingCallInfo> YPendingSignals::takeRetryAfterOneToOne() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!retryAfterOneToOne_) return nullptr;
  retryAfterOneToOne_ = false;
  return savedGroup_;
}

// Empties the hold without choosing a winner; whether the hold is on or over stays as it was.
void YPendingSignals::clearHeld() {
  std::lock_guard<std::mutex> lock(mutex_);
  held_.clear();
  heldGroup_.clear();
  settled_.clear();
  settledGroup_.clear();
}

// Drops the calls but not the flags; a take with its flag still armed then returns null, the same
// as no retry.
void YPendingSignals::clearSaved() {
  std::lock_guard<std::mutex> lock(mutex_);
  savedGroup_.reset();
  saved_.reset();
}

size_t YPendingSignals::heldCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_.size() + heldGroup_.size();
}

size_t YPendingSignals::settledCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settled_.size() + settledGroup_.size();
}

}  // namespace rora_call
