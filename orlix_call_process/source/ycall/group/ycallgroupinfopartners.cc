// The group session's partner map: adding partners from a response, an incoming call or an
// addition, applying their status records, and their ringing, answers and departures.
#include <json/json.h>

#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsmanager.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/common/yutils.h"
#include "orlix_call_process/source/ycall/group/ycallgroupinfo.h"

namespace rora_call {


std::shared_ptr<YPartnerInfo> YCallGroupInfo::findPartner(int userId) {
  std::lock_guard<std::mutex> lock(containerMutex_);
  auto found = partners_.find(static_cast<uint32_t>(userId));
  return found == partners_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<YPartnerInfo>> YCallGroupInfo::partnerList() {
  std::vector<std::shared_ptr<YPartnerInfo>> list;
  std::lock_guard<std::mutex> lock(containerMutex_);
  for (const auto& entry : partners_) list.push_back(entry.second);
  return list;
}

// Inserts a partner for `user` unless one is there; the new record, or null when it existed.
std::shared_ptr<YPartnerInfo> YCallGroupInfo::insertPartner(const std::shared_ptr<YCallUserInfo>& user) {
  auto partner = std::make_shared<YPartnerInfo>(user);
  std::lock_guard<std::mutex> lock(containerMutex_);
  auto result = partners_.emplace(static_cast<uint32_t>(user->userId), partner);
  return result.second ? partner : nullptr;
}

void YCallGroupInfo::updatePartnerUi(int userId) {
  auto partner = findPartner(userId);
  if (!partner) {
    YCALL_LOG_ERROR_LIMITED("updte part state fail, %d", userId);
    return;
  }
  if (!ui_) return;
  switch (partner->getState()) {
    case YPartnerInfo::kRinging:
      ui_->partnerRinging(userId);
      break;
    case YPartnerInfo::kInCall:
      ui_->partnerIncall(userId);
      break;
    case YPartnerInfo::kBusy:
      ui_->newPartnerLeaveCall(userId, 5);
      break;
    case YPartnerInfo::kRejected:
      ui_->newPartnerLeaveCall(userId, 6);
      break;
    case YPartnerInfo::kLeftBeforeAnswer:
      ui_->newPartnerLeaveCall(userId, 4);
      break;
    case YPartnerInfo::kNoAnswer:
      ui_->newPartnerLeaveCall(userId, 3);
      break;
    case YPartnerInfo::kGone:
      ui_->newPartnerLeaveCall(userId, 0);
      break;
    default:
      break;
  }
}

int YCallGroupInfo::countPartnersInCall() {
  int count = 0;
  for (const auto& partner : partnerList()) count += partner->getState() == YPartnerInfo::kInCall;
  return count;
}

void YCallGroupInfo::addPartnersOfResponse(const std::shared_ptr<YGroupReqCallRespInfo>& info) {
  std::shared_ptr<YMakeCallInfo> makeCall;
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    makeCall = makeCallInfo_;
  }
  if (makeCall) {
    for (const auto& partner : makeCall->partners) {
      if (!partner) continue;
      auto mapped = info->noise.find(partner->id);
      if (mapped == info->noise.end()) {
        YCALL_LOG_ERROR_LIMITED("partner not found in map noise");
        continue;
      }
      auto user = std::make_shared<YCallUserInfo>(*partner);
      user->userId = mapped->second;
      user->state = std::make_shared<YPingUserData>(*partner->state);
      if (user->userId == hostCall_.load()) continue;
      if (insertPartner(user) && ui_) ui_->updatePartnerUserInfo(user);
    }
  }
  for (const auto& failure : info->failedId) {
    if (!findPartner(failure.first)) continue;
    if (ui_) ui_->newPartnerLeaveCall(failure.first, failure.second == -101 ? 1 : 2);
    _removePartner(failure.first, 0);
  }
  bool empty;
  {
    std::lock_guard<std::mutex> lock(containerMutex_);
    empty = partners_.empty();
  }
  if (empty) {
    auto init = initInfo();
    const std::string language = init ? init->language : std::string("vi");
    if (ui_) ui_->hideToastMessage();
    if (link_)
      link_->showPopup(LocalizedTextTable::textFor(language, 110),
                       wideToUtf8(LocalizedTextTable::textFor(language, 108)));
  }
}

void YCallGroupInfo::addPartnersOfIncomingCall(const std::shared_ptr<YGroupIncomingCallInfo>& info) {
  const int local = info->receiverId;
  for (const auto& user : info->partnerInfo) {
    if (!user || user->userId == local) continue;
    if (user->state && user->state->type == 1) continue;
    auto partner = insertPartner(user);
    if (!partner) continue;
    partner->setState(YPartnerInfo::kInvited);
    if (!ui_) continue;
    if (user->userId == info->fromId) ui_->updateHostUserInfo(user);
    ui_->updatePartnerUserInfo(user);
  }
}

void YCallGroupInfo::_addPartners(const std::shared_ptr<YGroupAddUsersInfo>& info) {
  YCALL_LOG(kLogFlow, "_addPartners");
  const int local = localUserId();
  for (const auto& user : info->partnerInfo) {
    if (!user) continue;
    if (user->userId == local) {
      YCALL_LOG(kLogFlow, "local user");
      continue;
    }
    if (findPartner(user->userId)) {
      YCALL_LOG(kLogFlow, "already in map");
      continue;
    }
    if (!user->state || user->state->type != 1) {
      auto partner = insertPartner(user);
      if (!partner) continue;
      if (ui_) ui_->updatePartnerUserInfo(user);
      if (user->state && user->state->callState == 3) {
        if (partner->setState(YPartnerInfo::kInCall) && callState_.get() < kIncoming)
          updatePartnerUi(user->userId);
      } else {
        partner->setState(YPartnerInfo::kInvited);
      }
    } else if (callState_.equals(kInCall) && YSharedWindowsManager::instance()->sharePeerId() == 0) {
      _addSharePartner(user->state);
    }
  }
  for (const auto& noise : info->noise) {
    if (!findPartner(noise.second)) continue;
    {
      std::lock_guard<std::mutex> lock(containerMutex_);
      noiseIds_[noise.first] = noise.second;
    }
    if (link_) link_->sendRequestAliasName(noise.first);
  }
}

void YCallGroupInfo::_handleAddUserFailures(const std::shared_ptr<YGroupAddUsersInfo>& info) {
  if (info->fromId != 0) return;
  for (const auto& noise : info->noise) {
    const int userId = noise.second;
    auto failure = info->failedId.find(userId);
    if (failure == info->failedId.end()) continue;
    if (!findPartner(userId)) {
      auto user = std::make_shared<YCallUserInfo>();
      user->userId = userId;
      user->id = noise.first;
      {
        std::lock_guard<std::mutex> lock(containerMutex_);
        auto avatar = addUserAvatars_.find(noise.first);
        if (avatar != addUserAvatars_.end()) user->avatar = avatar->second;
      }
      auto partner = insertPartner(user);
      if (partner) {
        partner->setState(YPartnerInfo::kInvited);
        if (ui_) ui_->updatePartnerUserInfo(user);
      }
    }
    if (failure->second == -102 || failure->second == -101) {
      if (ui_) ui_->newPartnerLeaveCall(userId, failure->second == -102 ? 2 : 1);
      _removePartner(userId, 0);
    }
  }
}

void YCallGroupInfo::onPartnerRinging(int userId) {
  partnerRang_ = true;
  auto partner = findPartner(userId);
  if (!partner) {
    YCALL_LOG_ERROR_LIMITED("ring prtnr not fnd, %d", userId);
  } else if (partner->setState(YPartnerInfo::kRinging) && callState_.get() < kIncoming) {
    updatePartnerUi(userId);
  }
  const int state = callState_.get();
  // Only a call this side placed moves on; an idle, ending or prompting session does not.
  if (state < kIncoming && state != kPartnerRinging && state != kInCall && state != kEnding && state != kIdle &&
      state != kDevicePrompt) {
    callState_.set(kPartnerRinging);
    if (ui_) ui_->stateChange(kPartnerRinging);
  }
}

void YCallGroupInfo::onPartnerAnswered(int userId) {
  partnerAnswered_ = true;
  const int state = callState_.get();
  if (state < kIncoming && state != kIdle && state != kEnding && state != kDevicePrompt) {
    handshakeTimeout_.stop();
    if (state != kInCall && state != 9) {
      callState_.set(kInCall);
      if (ui_) ui_->stateChange(kInCall);
      updateLocalStatus([](YPingUserData& status) { status.callState = 3; });
      peer_.confirmMeeting();
    }
  }
  auto partner = findPartner(userId);
  if (!partner) {
    YCALL_LOG_ERROR_LIMITED("busy prtnr not fnd, %d", userId);
    return;
  }
  if (partner->setState(YPartnerInfo::kInCall) && callState_.get() < kIncoming) updatePartnerUi(userId);
}

void YCallGroupInfo::applyMediaStates(const std::shared_ptr<YPartnerInfo>& partner, int audioState, int videoState) {
  auto status = partner->getUser()->state;
  const int id = partner->getUser()->userId;
  if (status->audioState != audioState) {
    status->audioState = audioState;
    if (ui_) ui_->partnerMicStateChange(!audioState, id);
    peer_.notifyPartnerRecordingStateChanged(id, !audioState);
  }
  if (status->videoState != videoState) {
    status->videoState = videoState;
    if (ui_) ui_->partnerCameraStateChange(!videoState, id);
    peer_.notifyPartnerVideoCaptureStateChanged(id, !videoState);
  }
}

void YCallGroupInfo::_applyPartnerStatus(const std::shared_ptr<YPartnerInfo>& partner,
                                         const std::shared_ptr<YPingUserData>& status) {
  if (!partner || !status) return;
  auto user = partner->getUser();
  auto stored = user->state;
  if (status->lastActivate < stored->lastActivate) {
    YCALL_LOG(kLogMain, "receive old data %d", user->userId);
    return;
  }
  stored->lastActivate = status->lastActivate;
  partner->setFirstActivity(status->lastActivate);
  if (status->callState != stored->callState) {
    if (status->callState == 2)
      onPartnerRinging(user->userId);
    else if (status->callState == 3)
      onPartnerAnswered(user->userId);
    else if (status->callState == 4)
      YCALL_LOG_ERROR_LIMITED("ping contains timeout user");
    stored->callState = status->callState;
  }
  applyMediaStates(partner, status->audioState, status->videoState);
  if (callState_.equals(kInCall) && status->type == 1 && stored->type != 1 && YSharedWindowsManager::instance()->sharePeerId() == 0 &&
      findPartner(status->ownerId)) {
    stored->type = 1;
    stored->ownerId = status->ownerId;
    _addSharePartner(status);
  }
}

void YCallGroupInfo::_processLeavePartner(int userId) {
  YCALL_LOG(kLogMain, "_processLeavePartner, %d", userId);
  auto partner = findPartner(userId);
  if (!partner) {
    YCALL_LOG_ERROR_LIMITED("partner leav not fnd, %d", userId);
    return;
  }
  YSharedWindowsManager* manager = YSharedWindowsManager::instance();
  if (userId == manager->sharePeerId()) {
    if (!manager->isShareStarted()) showShareStoppedToast(partner->getUser());
    if (ui_) ui_->newPartnerLeaveCall(userId, 8);
    // The share-screen peer is gone: the next share starts from scratch.
    manager->resetShareState();
    _removePartner(userId, 0);
    return;
  }
  if (partner->getState() == YPartnerInfo::kLost) {
    if (ui_) ui_->newPartnerLeaveCall(userId, 7);
    _removePartner(userId, 0);
    return;
  }
  const bool late = partner->getUser()->state->lastActivate - partner->getFirstActivity() > kLateLeaveMs;
  if (!(late && partner->setState(YPartnerInfo::kNoAnswer)) && !partner->setState(YPartnerInfo::kLeftBeforeAnswer))
    partner->setState(YPartnerInfo::kGone);
  updatePartnerUi(userId);
  _removePartner(userId, 0);
}

void YCallGroupInfo::_removePartner(int userId, int reason) {
  YCALL_LOG(kLogMain, "_removePartner, %d", userId);
  const int sharer = YSharedWindowsManager::instance()->sharePeerId();
  bool anyLeft = false;
  {
    std::lock_guard<std::mutex> lock(containerMutex_);
    partners_.erase(static_cast<uint32_t>(userId));
    for (const auto& entry : partners_) {
      if (static_cast<int>(entry.first) == sharer) continue;
      if (entry.second->getState() != YPartnerInfo::kGone) anyLeft = true;
    }
  }
  if (anyLeft) return;
  YCALL_LOG(kLogMain, "no partner active, end call");
  if (ui_) ui_->onCallEmpty();
  if (callState_.equals(kInCall)) {
    _endCurrentCall(1, 21, 0);
  } else if (!isCaller_) {
    _endCurrentCall(1, 14, 0);
  } else {
    if (ui_) {
      if (reason == 3)
        ui_->onReceiverBusy();
      else if (reason == 4)
        ui_->onCallDeclined();
      else
        ui_->onCallDidNotPickUp();
    }
    _cancelCurrentCall(12, 0);
  }
}

}  // namespace rora_call
