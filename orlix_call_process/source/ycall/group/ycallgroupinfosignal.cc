// The group session's signalling with the chat client: every group signal it receives.
#include <chrono>
#include <thread>

#include <json/json.h>

#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsmanager.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/windows/localsettingsstore.h"
#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/common/yutils.h"
#include "orlix_call_process/source/ycall/device/ydeviceinfo.h"
#include "orlix_call_process/source/ycall/group/ycallgroupinfo.h"

namespace rora_call {


int YCallGroupInfo::checkCall(int callId, const int* hostCall) {
  const int state = callState_.get();
  if (state == kIdle || state == kEnding) {
    YCALL_LOG(kLogMain, "no any call");
    return -7;
  }
  if (callId != callId_.get() || (hostCall && *hostCall != hostCall_.load())) {
    YCALL_LOG(kLogMain, "another call");
    return -5;
  }
  return 0;
}

int YCallGroupInfo::recvGroupCallResponse(std::shared_ptr<YGroupReqCallRespInfo> info) {
  YCALL_LOG(kLogMain, "[SIG]recv req gr call resp");
  if (!info) {
    YCALL_LOG_ERROR_LIMITED("invalid response inf");
    return -6;
  }
  if (int refused = checkCall(info->callId, nullptr)) return refused;
  if (!callState_.equals(kRequested)) {
    YCALL_LOG(kLogMain, "not dialing");
    return -7;
  }
  if (requestAnswered_.load()) {
    YCALL_LOG(kLogMain, "dup 450 resp");
    return -8;
  }
  resendTimer_.stop();
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    endLog_.joinTime = info->ts;
  }
  auto init = initInfo();
  if (info->status != 0) {
    endStatusOverride_ = 1;
    if (link_) link_->showPopup(LocalizedTextTable::textFor(init ? init->language : "vi", 110), info->msg);
    _processEndCall(1, 2, 0);
    return 0;
  }
  if (info->toId == 0) endStatusOverride_ = 2;
  requestAnswered_ = true;
  if (ui_) {
    ui_->updateUiOption(std::make_shared<YShowCallSetting>(info));
    ui_->updateLocalUserInfo(localUser());
    ui_->updateMaxUser(info->maxUsers, info->configLayout);
  }
  hostCall_ = info->hostCall;
  callId_.set(info->callId);
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    session_ = info->session;
    groupId_ = info->groupId;
    setLocalUserIdLocked(info->hostCall);
    callRecord_.hostCall = info->hostCall;
    callRecord_.callId = info->callId;
    callRecord_.session = info->session;
  }
  const std::string clientInfo = buildClientInfo(info->logDebug);
  addPartnersOfResponse(info);
  if (info->showDebugInfo) {
    peer_.setLogLevel(1);
    if (callLogLevel() < kLogFlow) setCallLogLevel(kLogFlow);
  } else {
    setCallLogLevel(kLogMain);
    peer_.setLogLevel(0);
  }
  bool any;
  {
    std::lock_guard<std::mutex> lock(containerMutex_);
    any = !partners_.empty();
  }
  if (any) peer_.makeCall(info->hostCall, clientInfo, info->callSetting);
  return 0;
}

// The chat client's answer to this side's 12434 offer carries the group id and the ping interval;
// its call id and host are not compared (a chat client may leave them out), only a running outgoing
// call takes it.
int YCallGroupInfo::receiveCreateCallResponse(std::shared_ptr<YGroupReqCreateCallRespInfo> info) {
  YCALL_LOG(kLogMain, "receiveCreateCallResponse");
  if (!info) {
    YCALL_LOG_ERROR_LIMITED("invalid create call resp inf");
    return -6;
  }
  const int state = callState_.get();
  if (state == kIdle || state == kEnding) {
    YCALL_LOG(kLogMain, "no any call");
    return -7;
  }
  if (!isCaller_) {
    YCALL_LOG(kLogMain, "not dialing");
    return -7;
  }
  makeCallTimeout_.stop();
  setLocalStatus(hostCall_.load(), 2);
  startPing(info->interval);
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    groupId_ = info->groupId;
  }
  // A partner that rang or answered first has already moved the call on.
  if (callState_.get() == kRequested) {
    callState_.set(kCreated);
    if (ui_) ui_->stateChange(kCreated);
  }
  return 0;
}

int YCallGroupInfo::recvIncomGroupCall(std::shared_ptr<YGroupIncomingCallInfo> info) {
  YCALL_LOG(kLogMain, "[SIG]recvIncomGr");
  if (!initInfo()) {
    YCALL_LOG(kLogMain, "No init info");
    return -11;
  }
  if (!info) {
    YCALL_LOG_ERROR_LIMITED("invalid incomingCallInfo inf");
    return -6;
  }
  if (!link_ || !ui_) {
    YCALL_LOG_ERROR_LIMITED("module not ready");
    return -3;
  }
  if (info->inCallStatus == "orlix") {
    link_->sendGroupAnswerCall(info->hostCall, info->id, info->callType ? 6 : 5, info->session, 1, "", "",
                               info->groupId);
    return -4;
  }
  if (info->inCallStatus == "kestro") return -4;
  waitForEndTail();
  if (callState_.equals(kDevicePrompt)) {
    YCALL_LOG(kLogMain, "forget old session");
    forgetLastPrecallSession();
  }
  link_->sendUpdateCallState(true);
  if (isCaller_) {
    YCALL_LOG_ERROR_LIMITED("hoster receive incoming call");
    return -1;
  }
  bool emptySession;
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    emptySession = session_.empty();
  }
  if (callState_.equals(kEnding) && emptySession) {
    YCALL_LOG(kLogMain, "group ui still showing");
    ui_->hideCall();
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.stillShowingPauseMs));
    return -9;
  }
  if (callState_.get() != kIdle) {
    YCALL_LOG(kLogMain, "call busy");
    return -4;
  }
  {
    const int64_t current = now();
    std::lock_guard<std::mutex> lock(containerMutex_);
    for (auto it = endedCalls_.begin(); it != endedCalls_.end();) {
      if (current - it->tick > kEndedCallWindowMs)
        it = endedCalls_.erase(it);
      else
        ++it;
    }
    for (auto it = endedCalls_.begin(); it != endedCalls_.end(); ++it) {
      if (it->callId == info->id && it->hostCall == info->hostCall) {
        endedCalls_.erase(it);
        YCALL_LOG_ERROR_LIMITED("receive an ended call");
        return -6;
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    endLog_.joinTime = info->ts;
  }
  const int callType = info->callType ? 6 : 5;
  ui_->updateCallType(callType);
  checkDevices(callType);
  const bool hasMic = deviceInfo_ && deviceInfo_->hasMicrophone();
  const bool hasSpeaker = deviceInfo_ && deviceInfo_->hasSpeaker();
  const bool hasCamera = deviceInfo_ && deviceInfo_->hasCamera();
  LocalSettingsStore* settings = LocalSettingsStore::instance();
  if ((!hasMic && !settings->isEnabled(0)) || (!hasSpeaker && !settings->isEnabled(1))) return -2;
  callType_ = callType;
  registerNotifier(callType == 6);
  if (!hasMic) ui_->onDeviceStateChange(21);
  if (!hasSpeaker) ui_->onDeviceStateChange(23);
  if (!hasCamera) ui_->onDeviceStateChange(25);
  endSent_.set(0);
  handshakeTimeout_.start(&YCallGroupInfo::onHandshakeTimeout, this);
  callState_.set(kIncoming);
  _updateCallInfoIncoming(info);
  _prepareCallConfig(info);
  std::string clientInfo;
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    clientInfo = jsonToCompactString(clientInfo_);
  }
  peer_.incomingMeeting(this, info->receiverId, clientInfo, info->callSetting);
  link_->sendGroupRingRing(info->hostCall, info->id, 6, info->session);
  setLocalStatus(info->receiverId, 2);
  startPing(info->interval);
  return 0;
}

void YCallGroupInfo::_updateCallInfoIncoming(const std::shared_ptr<YGroupIncomingCallInfo>& info) {
  callId_.set(info->id);
  hostCall_ = info->hostCall;
  fromId_ = info->fromId;
  isCaller_ = false;
  callType_ = info->callType ? 6 : 5;
  auto group = std::make_shared<YGroupInfo>();
  group->name = info->groupName;
  group->avatar = info->groupAvatar;
  group->id = info->groupNoiseId;
  group->maxUsers = 9;
  maxUsers_ = info->maxUsers;
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    session_ = info->session;
    groupId_ = info->groupId;
    groupInfo_ = group;
    setLocalUserIdLocked(info->receiverId);
  }
  ui_->updateCallType(callType_.load());
  ui_->updateUserRole(0);
  ui_->updateLocalUserInfo(localUser());
  ui_->updateMaxUser(info->maxUsers, info->configLayout);
  ui_->updateGroupInfo(group);
  addPartnersOfIncomingCall(info);
  {
    std::lock_guard<std::mutex> lock(containerMutex_);
    noiseIds_.clear();
    for (const auto& noise : info->mapNoiseId) noiseIds_[noise.first] = noise.second;
  }
  for (const auto& noise : info->mapNoiseId) link_->sendRequestAliasName(noise.first);
  ui_->callQualityChange(2);
  ui_->showCall();
  ui_->stateChange(kIncoming);
  ui_->updateUiOption(std::make_shared<YShowCallSetting>(info));
  freeAfterEnd_ = false;
}

void YCallGroupInfo::_prepareCallConfig(const std::shared_ptr<YGroupIncomingCallInfo>& info) {
  YCALL_LOG(kLogFlow, "_prepareCallConfig, incom");
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    callRecord_.hostCall = info->hostCall;
    callRecord_.fromId = info->fromId;
    callRecord_.callId = info->id;
    callRecord_.session = info->session;
    callRecord_.incoming = true;
  }
  buildClientInfo(info->logDebug);
}

int YCallGroupInfo::recvGroupRing(std::shared_ptr<YGroupRingingInfo> info) {
  YCALL_LOG(kLogMain, "[SIG]recv ring group");
  if (!initInfo()) return -11;
  if (!info) {
    YCALL_LOG_ERROR_LIMITED("invalid ring inf");
    return -6;
  }
  if (int refused = checkCall(info->id, nullptr)) return refused;
  onPartnerRinging(info->fromId);
  return 0;
}

int YCallGroupInfo::recvGroupAnswer(std::shared_ptr<YGroupAnswerInfo> info) {
  YCALL_LOG(kLogMain, "[SIG]recv answ gr");
  if (!initInfo()) return -11;
  if (!info) {
    YCALL_LOG_ERROR_LIMITED("invalid answ inf");
    return -6;
  }
  if (int refused = checkCall(info->id, nullptr)) return refused;
  const int id = info->fromId;
  switch (info->status) {
    case 0: {
      onPartnerAnswered(id);
      if (auto partner = findPartner(id)) applyMediaStates(partner, info->audioState, info->videoState);
      break;
    }
    case 1:
    case 3: {
      const bool busy = info->status == 1;
      (busy ? partnerBusy_ : partnerRejected_) = true;
      auto partner = findPartner(id);
      if (!partner) {
        YCALL_LOG_ERROR_LIMITED("busy prtnr not fnd, %d", id);
        break;
      }
      if (partner->setState(busy ? YPartnerInfo::kBusy : YPartnerInfo::kRejected)) {
        updatePartnerUi(id);
        _removePartner(id, busy ? 3 : 4);
      }
      break;
    }
    default:
      break;
  }
  return 0;
}

int YCallGroupInfo::recvGroupCancel(std::shared_ptr<YGroupCancelInfo> info) {
  YCALL_LOG(kLogMain, "[SIG]recv cncl gr");
  if (!info) {
    YCALL_LOG_ERROR_LIMITED("invalid answ inf");
    return -6;
  }
  if (int refused = checkCall(info->id, nullptr)) return refused;
  if (auto partner = findPartner(info->userId))
    if (ui_) ui_->onCancelCall(partner->getUser());
  _processEndCall(1, 3, 0);
  return 0;
}

int YCallGroupInfo::recvGroupEndCall(std::shared_ptr<YGroupEndCallInfo> info) {
  YCALL_LOG(kLogMain, "[SIG]recv end gr");
  if (!info) {
    YCALL_LOG_ERROR_LIMITED("invalid answ inf");
    return -6;
  }
  const int state = callState_.get();
  if (state == kIdle || state == kEnding) {
    YCALL_LOG(kLogMain, "no any call");
    YCALL_LOG(kLogFlow, "update list endedcall");
    std::lock_guard<std::mutex> lock(containerMutex_);
    endedCalls_.push_back(EndedCall{info->id, info->hostCall, now()});
    while (endedCalls_.size() > kEndedCallsMax) endedCalls_.pop_front();
    return -7;
  }
  if (int refused = checkCall(info->id, nullptr)) return refused;
  const int leaving = info->fromId != 0 ? info->fromId : info->spareInt;
  if (leaving == localUserId())
    _endCurrentCall(1, 22, 0);
  else
    _processLeavePartner(leaving);
  return 0;
}

int YCallGroupInfo::recvGroupAddUser(std::shared_ptr<YGroupAddUsersInfo> info) {
  YCALL_LOG(kLogMain, "[SIG]recv add user gr");
  if (!info) {
    YCALL_LOG_ERROR_LIMITED("invalid answ inf");
    return -6;
  }
  if (int refused = checkCall(info->id, &info->hostCall)) return refused;
  _addPartners(info);
  if (info->fromId == 0) _handleAddUserFailures(info);
  return 0;
}

int YCallGroupInfo::receiveAddUser(std::shared_ptr<YGroupAddUserInternal> info) {
  YCALL_LOG(kLogMain, "receiveAddUser");
  if (info && !info->userIds.empty() && link_) {
    {
      std::lock_guard<std::mutex> lock(containerMutex_);
      for (size_t i = 0; i < info->userIds.size(); ++i)
        addUserAvatars_[info->userIds[i]] = i < info->avatars.size() ? info->avatars[i] : std::string();
    }
    std::string session, rtp, rtcp;
    int groupId, callId;
    std::shared_ptr<YGroupInfo> group;
    {
      std::lock_guard<std::mutex> lock(valuesMutex_);
      session = session_;
      rtp = rtpServer_;
      rtcp = rtcpServer_;
      groupId = groupId_;
      callId = callRecord_.callId;
      group = groupInfo_ ? groupInfo_ : std::make_shared<YGroupInfo>();
    }
    link_->sendGroupAddUser(hostCall_.load(), callId, 6, session, info->userIds, groupId, maxUsers_.load(), rtp,
                            rtcp, "", "", group->name, group->avatar);
  }
  if (ui_) ui_->onAddUserResult(0);
  return 0;
}

int YCallGroupInfo::recvAnswerResponse(std::shared_ptr<YGroupResponseAnswerInfo> info) {
  YCALL_LOG(kLogMain, "[SIG]recv resp ans");
  if (!info) {
    YCALL_LOG_ERROR_LIMITED("invalid answ inf");
    return -6;
  }
  if (int refused = checkCall(info->callId, &info->hostCall)) return refused;
  resendTimer_.stop();
  if (info->status != 0) {
    _processEndCall(1, 18, 0);
    if (ui_) ui_->showInvalidCallToast(info->status);
    return -4;
  }
  if (callState_.equals(kAnswering)) {
    callState_.set(kInCall);
    if (ui_) ui_->stateChange(kInCall);
    updateLocalStatus([](YPingUserData& status) { status.callState = 3; });
    for (const auto& partner : partnerList()) updatePartnerUi(partner->getUser()->userId);
    peer_.confirmMeeting();
  }
  const int local = localUserId();
  for (const auto& status : info->partnerInfo) {
    if (!status || status->userId == local) continue;
    if (auto partner = findPartner(status->userId)) {
      if (partner->setState(YPartnerInfo::kInCall)) updatePartnerUi(status->userId);
    } else if (status->type == 1 && YSharedWindowsManager::instance()->sharePeerId() == 0) {
      _addSharePartner(status);
    } else {
      YCALL_LOG(kLogMain, "Partner appear in answer response without any signal");
    }
  }
  return 0;
}

int YCallGroupInfo::recvRingResponse(std::shared_ptr<YGroupResponseRingringInfo> info) {
  YCALL_LOG(kLogMain, "[SIG]recv resp ring");
  if (!info) {
    YCALL_LOG_ERROR_LIMITED("invalid answ inf");
    return -6;
  }
  if (int refused = checkCall(info->callId, &info->hostCall)) return refused;
  if (info->status != 0) {
    _processEndCall(1, 17, 0);
    if (ui_) ui_->showInvalidCallToast(info->status);
    return -5;
  }
  return 0;
}

int YCallGroupInfo::recvPingResponse(std::shared_ptr<YGroupResponsePing> info) {
  if (!info) {
    YCALL_LOG_ERROR_LIMITED("invalid ping resp inf");
    return -6;
  }
  if (int refused = checkCall(info->callId, &info->hostCall)) return refused;
  if (info->error != 0) {
    YCALL_LOG(kLogMain, "ping fail");
    _endCurrentCall(1, 23, 0);
  }
  lastPingOk_.set(now());
  if (networkErrorShown_.exchange(false) && ui_) ui_->onNetworkError(0);
  for (const auto& partner : partnerList()) {
    const int id = partner->getUser()->userId;
    if (info->partnerInfo.find(id) == info->partnerInfo.end()) _processLeavePartner(id);
  }
  const int local = localUserId();
  int64_t reference = 0;
  auto self = info->partnerInfo.find(local);
  if (self != info->partnerInfo.end() && self->second) {
    YCALL_LOG(kLogFlow, "Receive update local data");
    reference = self->second->lastActivate;
  }
  for (const auto& entry : info->partnerInfo) {
    if (entry.first == local || !entry.second) continue;
    if (auto partner = findPartner(entry.first)) {
      if (reference != 0 && reference - entry.second->lastActivate >= kLostPartnerMs)
        partner->setState(YPartnerInfo::kLost);
      _applyPartnerStatus(partner, entry.second);
    } else if (entry.second->type == 1 && callState_.equals(kInCall) && YSharedWindowsManager::instance()->sharePeerId() == 0) {
      YCALL_LOG(kLogMain, "partner sharescreen appear without signal %d", entry.first);
      _addSharePartner(entry.second);
    }
  }
  return 0;
}

int YCallGroupInfo::recvBroadcast(std::shared_ptr<YGroupBroadcast> info) {
  if (!info) return -6;
  if (int refused = checkCall(info->callId, &info->hostCall)) return refused;
  if (!info->userState) return 0;
  auto partner = findPartner(info->userState->userId);
  if (!partner) {
    YCALL_LOG_ERROR_LIMITED("broadcast: not found partner");
    return -6;
  }
  _applyPartnerStatus(partner, info->userState);
  return 0;
}

int YCallGroupInfo::recvBroadcastConfig(std::shared_ptr<YGroupBroadcastConfig> info) {
  if (!info) return -6;
  if (int refused = checkCall(info->id, &info->hostCall)) return refused;
  peer_.updateServerConfig(info->config);
  return 0;
}

int YCallGroupInfo::recvShareScreenResponse(std::shared_ptr<YGroupResponseShareScreen> info) {
  if (!info) return -6;
  if (int refused = checkCall(info->id, &info->hostCall)) return refused;
  YSharedWindowsManager* manager = YSharedWindowsManager::instance();
  if (info->status != 0) {
    // A refused share registers no share-screen peer; the manager forgets the request.
    if (ui_) ui_->showToastMessage(194, 2000);
    manager->onShareStarted(info);
    return 0;
  }
  if (info->shareScreenId == 0 && manager->isShareStarted()) {
    YCALL_LOG(kLogMain, "resp stop share, early remove peer");
    _processLeavePartner(manager->sharePeerId());
    manager->resetShareState();
    return 0;
  }
  if (info->shareScreenId == 0) {
    YCALL_LOG_ERROR_LIMITED("share screen resp without a share-screen id");
    return 0;
  }
  if (!findPartner(info->shareScreenId)) {
    auto local = localUser();
    auto user = std::make_shared<YCallUserInfo>();
    user->userId = info->shareScreenId;
    if (local) {
      user->avatar = local->avatar;
      user->name = local->name;
    }
    if (auto partner = insertPartner(user)) {
      manager->setSharer(user);
      if (ui_) ui_->updatePartnerUserInfo(user);
      if (partner->setState(YPartnerInfo::kInCall) && callState_.get() < kIncoming) updatePartnerUi(user->userId);
    }
  }
  manager->onShareStarted(info);
  return 0;
}

int YCallGroupInfo::recvAliasName(const std::string& noisedId, const std::string& aliasName) {
  int userId = 0;
  {
    std::lock_guard<std::mutex> lock(containerMutex_);
    auto found = noiseIds_.find(noisedId);
    if (found == noiseIds_.end()) return 0;
    userId = found->second;
  }
  if (ui_) ui_->updatePartnerAliasName(aliasName, userId);
  return 0;
}

}  // namespace rora_call
