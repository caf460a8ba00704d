// One other participant of a group call: the user record and a small state machine that decides
// which state requests are taken.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "orlix_call_process/source/ycall/common/ycommontypes.h"

namespace rora_call {

class YPartnerInfo {
 public:
  enum State : int {
    kCreated = 0,
    kInvited = 1,
    kRinging = 2,
    kBusy = 3,
    kRejected = 4,
    kLeftBeforeAnswer = 5,
    kLost = 6,
    kInCall = 7,
    kNoAnswer = 8,
    kGone = 9,
  };

  explicit YPartnerInfo(std::shared_ptr<YCallUserInfo> user);

  // True when the request is taken (the check and the change are one step).
  bool setState(int state);
  int getState() const;
  std::shared_ptr<YCallUserInfo> getUser() const { return user_; }
  // Keeps the first non-zero value; returns the stored one.
  int64_t setFirstActivity(int64_t ms);
  int64_t getFirstActivity() const;

  static bool accepts(int current, int requested);

 private:
  mutable std::mutex mutex_;
  int state_ = kCreated;
  const std::shared_ptr<YCallUserInfo> user_;
  int64_t firstActivity_ = 0;
};

}  // namespace rora_call
