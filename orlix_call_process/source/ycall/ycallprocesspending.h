// The root controller's readiness hold: after every "init" the incoming calls of both kinds are
// held by call id, and their answers, cancels and end-calls settle them, until the hold ends and
// the earliest held call wins. Also keeps the call saved for a retry once the other kind of
// call's window has closed. One mutex guards all of it; nothing here calls out.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "orlix_call_process/source/ycall/common/ycommontypes.h"

namespace rora_call {

class YPendingSignals {
 public:
  struct Winner {
    std::shared_ptr<YIncomingCallInfo> call;
    std::shared_ptr<YGroupIncomingCallInfo> groupCall;
  };

  bool isReady() const { return ready_.load(); }
  // Every "init": the hold begins (the caller starts the hold timer).
  void setNotReady();

  // Each returns false when ready, so the caller routes the signal; true when the signal was
  // held, settled something or was dropped (a missing record is logged and dropped always).
  bool holdIncoming(const std::shared_ptr<YIncomingCallInfo>& info);
  bool holdGroupIncoming(const std::shared_ptr<YGroupIncomingCallInfo>& info);
  bool holdAnswer(const std::shared_ptr<YAnswerInfo>& info);
  bool holdCancel(const std::shared_ptr<YCancelInfo>& info);
  bool holdEndCall(const std::shared_ptr<YEndCallInfo>& info);
  bool holdGroupCancel(const std::shared_ptr<YGroupCancelInfo>& info);
  bool holdGroupEndCall(const std::shared_ptr<YGroupEndCallInfo>& info);

  // End of the hold: chooses the held call with the smallest "ts" (unsigned; a one-to-one call
  // before a group call, then the smaller call id, on a tie), forgets every other held call and
  // settled id, and sets ready, all under the lock.
  Winner endHold();

  // The call kept while the other session's window closes, offered again once it has hidden.
  void saveForRetryAfterGroup(const std::shared_ptr<YIncomingCallInfo>& call);
  void saveForRetryAfterOneToOne(const std::shared_ptr<YGroupIncomingCallInfo>& call);
  // Keeps the call for a retry without marking it for the window's close.
  void keepForRetry(const std::shared_ptr<YIncomingCallInfo>& call);
  void keepForRetry(const std::shared_ptr<YGroupIncomingCallInfo>& call);
  void clearRetryAfterGroup();
  void clearRetryAfterOneToOne();
  // The saved call when its flag is set (the flag is cleared), else null.
  std::shared_ptr<YIncomingCallInfo> takeRetryAfterGroup();
  std::shared_ptr<YGroupIncomingCallInfo> takeRetryAfterOneToOne();

  // Empties the held maps and settled ids (release).
  void clearHeld();
  // Releases the saved calls.
  void clearSaved();

  // Test seam: the number of held signals, read by the hold tests.
  size_t heldCount() const;
  // Test seam: the number of settled signals, read by the hold tests.
  size_t settledCount() const;

 private:
  template <typename Map>
  void settleLocked(Map& held, std::set<int>& settled, int callId);
  // A signal that settles a held call: while not ready, logs "_<name>" and, when `applies`,
  // "<name>: <call id>" and removes the held call or marks its id settled.
  template <typename Map, typename Applies>
  bool settleWhileHeld(bool present, const char* invalidText, const char* name, int callId, Applies applies,
                       Map& held, std::set<int>& settled);

  mutable std::mutex mutex_;
  std::atomic<bool> ready_{false};
  int lastHeldUser_ = 0;
  std::map<int, std::shared_ptr<YIncomingCallInfo>> held_;
  std::map<int, std::shared_ptr<YGroupIncomingCallInfo>> heldGroup_;
  std::set<int> settled_;
  std::set<int> settledGroup_;
  std::shared_ptr<YIncomingCallInfo> saved_;
  std::shared_ptr<YGroupIncomingCallInfo> savedGroup_;
  bool retryAfterGroup_ = false;
  bool retryAfterOneToOne_ = false;
};

}  // namespace rora_call
