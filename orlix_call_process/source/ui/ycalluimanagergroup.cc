// The group-call operations of the UI manager: every handler calls the group window, whatever
// the current call type.
#include "orlix_call_process/source/ui/ycalluimanager.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {

void YCallUiManager::partnerIncall(int userId) {
  YCALL_LOG(kLogFlow, "ui:partner incall, %d", userId);
  partnersIncall_.push(userId);
  post(kUiPartnerIncall);
}

void YCallUiManager::partnerRinging(int userId) {
  YCALL_LOG(kLogFlow, "ui:partnerRinging, %d", userId);
  partnersRinging_.push(userId);
  post(kUiPartnerRinging);
}

void YCallUiManager::onPartnerMuted(int userId, bool muted) {
  YCALL_LOG(kLogFlow, "ui:onPartnerMuted, %d-%d", userId, muted);
  partnerMutes_.push({userId, muted});
  post(kUiPartnerMuted);
}

void YCallUiManager::newPartnerLeaveCall(int userId, int partnerState) {
  YCALL_LOG(kLogFlow, "ui:new partner leave call, %d", userId);
  partnerLeaves_.push({userId, partnerState});
  post(kUiPartnerLeaveCall);
}

void YCallUiManager::updateMaxUser(int maxUsers, std::shared_ptr<YConfigLayout> gridLimits) {
  YCALL_LOG(kLogFlow, "updateMaxUser");
  maxUsers_.store(maxUsers);
  gridLimits_.set(std::move(gridLimits));
  post(kUiMaxUser);
}

void YCallUiManager::onAddUserResult(uint8_t result) {
  addUserResults_.push(result);
  post(kUiAddUserResult);
}

void YCallUiManager::updateGroupInfo(std::shared_ptr<YGroupInfo> info) {
  YCALL_LOG(kLogFlow, "updateGroupInfo");
  groupInfo_.set(std::move(info));
  post(kUiGroupInfo);
}

void YCallUiManager::updatePartnerList(std::shared_ptr<YCoreStatInfo> stats) {
  partnerLists_.push(std::move(stats));
  post(kUiPartnerList);
}

void YCallUiManager::onPartnerSpeakingStateChanged(int userId, bool speaking) {
  queueOnGuiThread([this, userId, speaking] {
    if (isGroupCall() && groupWindow_) groupWindow_->changeCurrentMainUserId(userId, speaking);
  });
}

void YCallUiManager::handleGroupMessage(int msgId, YCallGroupWindowInterface* groupWindow) {
  switch (msgId) {
    case kUiPartnerIncall: {
      int userId = 0;
      if (partnersIncall_.pop(&userId)) groupWindow->partnerIncall(userId);
      break;
    }
    case kUiPartnerRinging: {
      int userId = 0;
      if (partnersRinging_.pop(&userId)) groupWindow->partnerRingRing(userId);
      break;
    }
    case kUiPartnerMuted: {
      UserState state;
      if (partnerMutes_.pop(&state)) groupWindow->partnerMuted(state.userId, state.state);
      break;
    }
    case kUiPartnerLeaveCall: {
      IntPair leave;
      if (partnerLeaves_.pop(&leave)) groupWindow->partnerLeaveCall(leave.first, leave.second);
      break;
    }
    case kUiMaxUser: {
      groupWindow->setMAX(maxUsers_.load());
      const auto limits = gridLimits_.get();
      if (limits) groupWindow->setGridLimits(limits);
      break;
    }
    case kUiAddUserResult: {
      uint8_t result = 0;
      if (addUserResults_.pop(&result)) groupWindow->onAddUserResult(result);
      break;
    }
    case kUiGroupInfo:
      groupWindow->setGroupInfo(groupInfo_.get());
      break;
    case kUiPartnerList: {
      std::shared_ptr<YCoreStatInfo> stats;
      if (partnerLists_.pop(&stats)) groupWindow->updatePartnerList(stats);
      break;
    }
    default:
      break;  // unused ids
  }
}

}  // namespace rora_call
