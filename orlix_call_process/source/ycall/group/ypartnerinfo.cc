#include "orlix_call_process/source/ycall/group/ypartnerinfo.h"

namespace rora_call {

YPartnerInfo::YPartnerInfo(std::shared_ptr<YCallUserInfo> user)
    : user_(user ? std::move(user) : std::make_shared<YCallUserInfo>()) {}

bool YPartnerInfo::accepts(int current, int requested) {
  switch (requested) {
    case kInvited:
      return current == kCreated;
    case kRinging:
      return current == kCreated || current == kInvited;
    case kBusy:
      return current == kCreated || current == kInvited || current == kRinging || current == kNoAnswer;
    case kRejected:
    case kLeftBeforeAnswer:
      return current == kCreated || current == kInvited || current == kRinging;
    case kLost:
      return current == kInCall;
    case kInCall:
      return current == kCreated || current == kInvited || current == kRinging ||
             current == kLeftBeforeAnswer || current == kLost;
    case kNoAnswer:
      return current == kCreated || current == kInvited;
    case kGone:
      return true;
    default:
      return false;
  }
}

bool YPartnerInfo::setState(int state) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!accepts(state_, state)) return false;
  state_ = state;
  return true;
}

int YPartnerInfo::getState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

int64_t YPartnerInfo::setFirstActivity(int64_t ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (firstActivity_ == 0 && ms != 0) firstActivity_ = ms;
  return firstActivity_;
}

int64_t YPartnerInfo::getFirstActivity() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return firstActivity_;
}

}  // namespace rora_call
