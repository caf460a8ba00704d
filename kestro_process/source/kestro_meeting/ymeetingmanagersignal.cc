// Partner signals from the chat client, the ping reconciliation and the partner bookkeeping.
#include <vector>

#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_meeting/ymeetingmanager.h"
#include "kestro_process/source/kestro_process/meetingvaluestore.h"

namespace kestro_native {

int YMeetingManager::checkSignal(int id, const std::string& roomId) {
  if (_state != kInMeeting) {
    KLOG_ERROR_LIMITED("invalid state, %d", _state);
    return kInvalidState;
  }
  if (id == 0) {
    KLOG_ERROR_LIMITED("invalid peerId, %d", id);
    send(createSignalRequestAfterSignal());
    return kInvalidData;
  }
  const std::string current = _roomInfo ? _roomInfo->id : std::string();
  if (roomId != current) {
    KLOG_ERROR_LIMITED("signal from another meeting, %s-%s", roomId.c_str(), current.c_str());
    return kOtherMeeting;
  }
  return kOk;
}

std::shared_ptr<KestroUserInfo> YMeetingManager::userOf(const YPartnerState& state) const {
  auto user = std::make_shared<KestroUserInfo>();
  user->peerId = uint32_t(state.id);
  user->id = state.userId;
  user->name = state.name;
  user->avatarUrl = state.avatar;
  user->audioOn = state.audio == 1;
  user->videoOn = state.video == 1 || state.video == 2;
  user->handRaised = state.raiseHand != 0;
  return user;
}

int YMeetingManager::onReceiveSignalNewPeerJoin(std::shared_ptr<YNewPeerJoinData> data) {
  Lock lock(_mutex);
  if (!data) return checkSignal(0, std::string());
  KLOG(kLogMain, "recv new peer join, %u-%s", uint32_t(data->id), data->name.c_str());
  if (int r = checkSignal(data->id, data->roomId)) return r;
  if (_hasPartner(uint32_t(data->id))) {
    KLOG(kLogMain, "existed partner");
    return kNothing;
  }
  KLOG(kLogFlow, "partner join by signal");
  _addPartner(YPartnerState::fromSignal(data), !_firstPing);
  _partnersChanged = true;
  return kOk;
}

int YMeetingManager::onReceiveSignalPeerMute(std::shared_ptr<YPeerMuteDeviceData> data) {
  Lock lock(_mutex);
  if (!data) return checkSignal(0, std::string());
  KLOG(kLogMain, "recv peer mute, %u-%d-%d", uint32_t(data->id), int(data->mute), data->subCmd);
  if (int r = checkSignal(data->id, data->roomId)) return r;
  const uint32_t id = uint32_t(data->id);
  auto it = _mapPeerState.find(id);
  if (it == _mapPeerState.end()) {
    KLOG_ERROR_LIMITED("partner mute not found");
    return kNothing;
  }
  if (id == _myPeerId) {
    KLOG(kLogMain, "receive my signal");
    return kOk;
  }
  const bool on = !data->mute;
  switch (data->subCmd) {
    case 1:
      if (_uiManager) _uiManager->partnerCameraStateChange(id, on, 4);
      _peerWrapper.notifyPartnerVideoCaptureStateChanged(int32_t(id), on);
      it->second->video = on ? 1 : 0;
      break;
    case 2:
      if (_uiManager) _uiManager->partnerMicStateChange(id, data->mute, 4);
      _peerWrapper.notifyPartnerRecordingStateChanged(int32_t(id), on);
      it->second->audio = on ? 1 : 0;
      break;
    case 3:
      if (_uiManager) {
        _uiManager->partnerMicStateChange(id, data->mute, 4);
        _uiManager->partnerCameraStateChange(id, on, 4);
      }
      _peerWrapper.notifyPartnerRecordingStateChanged(int32_t(id), on);
      _peerWrapper.notifyPartnerVideoCaptureStateChanged(int32_t(id), on);
      it->second->audio = on ? 1 : 0;
      it->second->video = on ? 1 : 0;
      break;
    default:
      KLOG_ERROR_LIMITED("partner mute type undefined");
  }
  return kOk;
}

int YMeetingManager::onReceiveSignalPeerLeave(std::shared_ptr<YPeerLeaveMeetingData> data) {
  Lock lock(_mutex);
  if (!data) return checkSignal(0, std::string());
  KLOG(kLogMain, "recv peer leave, %u-%s", uint32_t(data->id), data->name.c_str());
  if (int r = checkSignal(data->id, data->roomId)) return r;
  _removePartner(uint32_t(data->id), 6);
  return kOk;
}

int YMeetingManager::onReceiveSignalHostEnd(std::shared_ptr<YHostEndMeetingData> data) {
  Lock lock(_mutex);
  if (!data) return checkSignal(0, std::string());
  KLOG(kLogMain, "recv host end, %u", uint32_t(data->id));
  if (int r = checkSignal(data->id, data->roomId)) return r;
  _leaveMeeting(4);
  return kOk;
}

// Host actions are taken from any sender of this room: the server relays only the host's, and the
// owner's peer id known here lags behind (unknown until a partner record or a ping names it, stale
// after a host change until the next ping).
int YMeetingManager::onReceiveSignalHostMute(std::shared_ptr<YHostMuteData> data) {
  Lock lock(_mutex);
  if (!data) return checkSignal(0, std::string());
  KLOG(kLogMain, "recv host mute, %u-%u-%d  %u", uint32_t(data->id), uint32_t(data->receiver), int(data->mute),
       uint32_t(data->subCmd));
  if (int r = checkSignal(data->id, data->roomId)) return r;
  const uint32_t receiver = uint32_t(data->receiver);
  switch (data->subCmd) {
    case 1:
      _notifyPartnerOnOffCamera(receiver, !data->mute, 2);
      break;
    case 2:
      _notifyPartnerMuteMic(receiver, data->mute, 2);
      break;
    case 3:
      _notifyPartnerMuteMic(receiver, data->mute, 2);
      _notifyPartnerOnOffCamera(receiver, !data->mute, 2);
      break;
    default:
      KLOG_ERROR_LIMITED("partner mute type undefined");
  }
  return kOk;
}

int YMeetingManager::OnReceiveSignalHostMuteAll(std::shared_ptr<YHostMuteAllData> data) {
  Lock lock(_mutex);
  if (!data) return checkSignal(0, std::string());
  KLOG(kLogMain, "OnReceiveSignalHostMuteAll, %u-%d-%d", uint32_t(data->id), int(data->mute), data->subCmd);
  if (int r = checkSignal(data->id, data->roomId)) return r;
  const bool audio = data->subCmd == 2 || data->subCmd == 3;
  const bool video = data->subCmd == 1 || data->subCmd == 3;
  std::vector<uint32_t> ids;
  bool foundMe = false;
  for (const auto& [id, state] : _mapPeerState) {
    if (id == uint32_t(data->id)) continue;
    if (id == _myPeerId) foundMe = true;
    ids.push_back(id);
  }
  // The sender's own entry is not walked: a host sending it finds no entry of its own either.
  if (!foundMe) {
    KLOG_ERROR_LIMITED("not found me in _mapPeerState");
    if (!_isHost) ids.push_back(_myPeerId);
  }
  for (uint32_t id : ids) {
    if (audio) _notifyPartnerMuteMic(id, data->mute, 1);
    if (video) _notifyPartnerOnOffCamera(id, !data->mute, 1);
  }
  if (_uiManager) _uiManager->showMuteAllToast(_isHost);
  return kOk;
}

int YMeetingManager::onReceiveSignalPeerReqUnmute(std::shared_ptr<YPeerReqUnmuteData> data) {
  Lock lock(_mutex);
  if (!data) return checkSignal(0, std::string());
  KLOG(kLogMain, "recv peer req unmute, %u-%d", uint32_t(data->id), data->subCmd);
  return checkSignal(data->id, data->roomId);
}

int YMeetingManager::onReceiveSignalHostKickPeer(std::shared_ptr<YHostKickPeerData> data) {
  Lock lock(_mutex);
  if (!data) return checkSignal(0, std::string());
  KLOG(kLogMain, "recv host kick partner, %u-%u", uint32_t(data->id), uint32_t(data->receiver));
  if (int r = checkSignal(data->id, data->roomId)) return r;
  if (uint32_t(data->receiver) == _myPeerId) {
    KLOG(kLogMain, "Local kicked by host");
    _leaveMeeting(5);
  } else {
    KLOG(kLogMain, "Partner kicked by host");
    _removePartner(uint32_t(data->receiver), 5);
  }
  return kOk;
}

int YMeetingManager::OnReceiveSignalPeerShareScreen(std::shared_ptr<YPeerShareScreenData> data) {
  Lock lock(_mutex);
  if (!data) return checkSignal(0, std::string());
  KLOG(kLogMain, "OnReceiveSignalPeerShareScreen, %u-%d", uint32_t(data->id), data->status);
  if (int r = checkSignal(data->id, data->roomId)) return r;
  _onPartnerShareScreen(uint32_t(data->id), data->status);
  return kOk;
}

int YMeetingManager::onReceiveSignalTextFromVoice(std::shared_ptr<YTextFromVoiceData> data) {
  Lock lock(_mutex);
  if (_uiManager && data) _uiManager->addTranscript(data->msg);
  return kOk;
}

int YMeetingManager::onReceiveSignalToggleTranscript(std::shared_ptr<YToggleTranscriptData> data) {
  Lock lock(_mutex);
  if (data && data->peerId != 0 && _uiManager) _uiManager->toggleTranscript(data);
  return kOk;
}

int YMeetingManager::onReceiveCallSetting(std::shared_ptr<YCallSettingData> data) {
  Lock lock(_mutex);
  if (!MeetingValueStore::instance().transcriptOn()) return kInvalidData;
  if (!data) return kInvalidData;
  const Json::Value* config = jsonMember("roraConfig", data->callSetting);
  if (!config || !config->isObject()) return kInvalidData;
  const std::string text = jsonToString(*config);
  if (text.empty()) return kInvalidData;
  _peerWrapper.updateServerConfig(text);
  return kOk;
}

void YMeetingManager::onPeerShareScreenState(bool sharing, int id) {
  Lock lock(_mutex);
  const int stream = shareStreamId();
  if ((uint32_t(id) == _myPeerId || (stream != 0 && id == stream)) && _uiManager)
    _uiManager->setShareScreenLayout(sharing);
}

void YMeetingManager::onShareScreenSignalFailed(int code) {
  Lock lock(_mutex);
  if (_uiManager) _uiManager->showShareScreenError(code);
}

// ---------------------------------------------------------------- partners

bool YMeetingManager::_hasPartner(uint32_t id) const { return _mapPeerState.count(id) != 0; }

void YMeetingManager::_addPartner(const std::shared_ptr<YPartnerState>& partner, bool notify) {
  if (!partner) return;
  const uint32_t id = uint32_t(partner->id);
  const size_t before = _mapPeerState.size();
  _mapPeerState[id] = partner;
  if (partner->isOwner && _roomInfo) {
    if (auto host = _roomInfo->host()) {
      auto next = std::make_shared<KestroUserInfo>(*host);
      next->peerId = id;
      _roomInfo->setHost(std::move(next));
    }
  }
  auto user = userOf(*partner);
  if (id != _myPeerId) {
    if (_uiManager) {
      _uiManager->addPartner(user, notify);
      _uiManager->partnerMicStateChange(id, partner->audio != 1, 4);
      _uiManager->partnerCameraStateChange(id, user->videoOn, 4);
    }
    _peerWrapper.notifyPartnerRecordingStateChanged(int32_t(id), partner->audio == 1);
    _peerWrapper.notifyPartnerVideoCaptureStateChanged(int32_t(id), user->videoOn);
  }
  if (before == 1 && _mapPeerState.size() == 2 && _uiManager) _uiManager->changeViewMode(false);
  if (partner->video == 2) _onPartnerShareScreen(id, 2);
}

void YMeetingManager::_removePartner(uint32_t id, int cause) {
  auto it = _mapPeerState.find(id);
  if (it == _mapPeerState.end()) {
    KLOG_ERROR_LIMITED("leave partner not found");
    return;
  }
  _mapPeerState.erase(it);
  if (_uiManager) _uiManager->removePartner(id, cause);
  if (id == _sharingPeerId) _onPartnerShareScreen(id, 0);
  if (_mapPeerState.size() == 1 && _uiManager) _uiManager->changeViewMode(true);
}

void YMeetingManager::_notifyPartnerMuteMic(uint32_t id, bool mute, int cause) {
  const int stream = shareStreamId();
  if (id == _myPeerId) {
    if (!mute) return;
    _peerWrapper.mute(true);
    KLOG(kLogMain, "_notifyLocalMuteMic, %d", 1);
    if (!_localState || _localState->audio == 0) return;
    _localState->audio = 0;
    if (_uiManager) _uiManager->partnerMicStateChange(kLocalUiId, true, cause);
    KLOG(kLogMain, "_notifyLocalMuteMic: update success");
  } else if (stream != 0 && int(id) == stream) {
    if (mute) _peerWrapper.setShareScreenSound(false);
  } else {
    if (_uiManager) _uiManager->partnerMicStateChange(id, mute, cause);
    _peerWrapper.notifyPartnerRecordingStateChanged(int32_t(id), !mute);
  }
}

void YMeetingManager::_notifyPartnerOnOffCamera(uint32_t id, bool on, int cause) {
  const int stream = shareStreamId();
  if (id == _myPeerId) {
    if (on) return;
    _peerWrapper.startStopVideoCapture(false);
    KLOG(kLogMain, "_notifyLocalOnOffCamera, %d", 0);
    if (_localState && _localState->video == 1) {
      _localState->video = 0;
      if (_uiManager) _uiManager->partnerCameraStateChange(kLocalUiId, false, cause);
      KLOG(kLogMain, "_notifyLocalOnOffCamera: update success");
    }
  } else if (stream != 0 && int(id) == stream) {
    if (on || !shareRunning()) return;
    _peerWrapper.startShareScreen(false, std::string());
    if (_uiManager) _uiManager->setShareScreenLayout(false);
    send(createRequestLeaveMeeting(stream, _roomInfo ? _roomInfo->id : std::string(), -1));
  } else {
    if (_uiManager) _uiManager->partnerCameraStateChange(id, on, cause);
    _peerWrapper.notifyPartnerVideoCaptureStateChanged(int32_t(id), on);
  }
}

void YMeetingManager::_onPartnerShareScreen(uint32_t id, int videoState) {
  const int stream = shareStreamId();
  const bool own = id == _myPeerId || (stream != 0 && int(id) == stream);
  if (videoState == 2) {
    if (_sharingPeerId != 0 || id == 0) {
      KLOG_ERROR_LIMITED("another sharing, %u", _sharingPeerId);
      return;
    }
    if (_uiManager) {
      if (!own) _uiManager->setLocalShareScreen(true);
      _uiManager->updatePartnerShareScreen(id, true);
    }
    _notifyPartnerOnOffCamera(id, true, 4);
    _sharingPeerId = id;
    if (stream != 0 && int(id) == stream && _uiManager) _uiManager->setShareScreenLayout(true);
  } else if (videoState == 0 || videoState == 1) {
    if (id != _sharingPeerId) return;
    if (_uiManager) _uiManager->updatePartnerShareScreen(id, false);
    _notifyPartnerOnOffCamera(id, videoState == 1, 4);
    if (_uiManager) _uiManager->setLocalShareScreen(false);
    _sharingPeerId = 0;
  }
}

// ---------------------------------------------------------------- ping

int YMeetingManager::onReceivePing(std::shared_ptr<YPingData> ping) {
  Lock lock(_mutex);
  if (!ping) return kInvalidData;
  if (_uiManager) _uiManager->updateServerTime(ping->uTimeMs, ping->startTimePing);
  if (_state != kInMeeting) {
    KLOG_ERROR_LIMITED("invalid state, %d", _state);
    return kInvalidState;
  }
  const std::string current = _roomInfo ? _roomInfo->id : std::string();
  if (ping->roomId != current) {
    KLOG_ERROR_LIMITED("signal from another meeting, %s-%s", ping->roomId.c_str(), current.c_str());
    return kOtherMeeting;
  }
  // Collect first; the map is never walked while something changes it.
  if (!_firstPing) {
    bool meMissing = false;
    std::vector<uint32_t> missing;
    for (const auto& [id, state] : _mapPeerState) {
      if (ping->partners.count(id)) continue;
      if (id == _myPeerId) {
        meMissing = true;
      } else {
        KLOG(kLogMain, "Miss signal partner leaved");
        missing.push_back(id);
      }
    }
    if (meMissing) {
      KLOG(kLogMain, "Miss signal local kick by host");
      _leaveMeeting(5);
      return kOk;
    }
    for (uint32_t id : missing) _removePartner(id, 7);
  }
  for (const auto& [id, state] : ping->partners) {
    if (!state) continue;
    if (state->isOwner && _roomInfo) {
      const auto current = _roomInfo->host();
      auto next = current ? std::make_shared<KestroUserInfo>(*current) : std::make_shared<KestroUserInfo>();
      KestroUserInfo& owner = *next;
      owner.peerId = id;
      owner.id = state->userId;
      owner.name = state->name;
      owner.avatarUrl = state->avatar;
      owner.audioOn = state->audio == 1;
      owner.videoOn = state->video == 1;
      owner.handRaised = state->raiseHand != 0;
      _roomInfo->setHost(next);
      _isHost = !localUserId().empty() && localUserId() == owner.id;
      if (_uiManager) _uiManager->updateUserRole(_isHost);
    }
    auto it = _mapPeerState.find(id);
    if (it == _mapPeerState.end()) {
      KLOG(kLogFlow, "partner join by ping");
      _addPartner(state, !_firstPing);
      _partnersChanged = true;
      continue;
    }
    const std::shared_ptr<YPartnerState> cur = it->second;
    if (cur->profileDiffers(*state)) {
      KLOG(kLogFlow, "update by ping");
      KLOG(kLogFlow, "cur: %u-%s-%d", id, cur->name.c_str(), int(cur->isOwner));
      KLOG(kLogFlow, "new: %u-%s-%d", id, state->name.c_str(), int(state->isOwner));
      auto user = userOf(*state);
      if (_uiManager) {
        if (id == _myPeerId)
          _uiManager->updateRoomInfo(user);
        else
          _uiManager->addPartnerFromSignal(user, true);
      }
    }
    if (cur->mediaStateDiffers(*state)) {
      KLOG(kLogFlow, "update by ping");
      KLOG(kLogFlow, "cur: %u-%d-%d", id, cur->video, cur->audio);
      KLOG(kLogFlow, "new: %u-%d-%d", id, state->video, state->audio);
      if (state->audio < 0 || state->audio > 2)
        KLOG_ERROR_LIMITED("update by ping but invalid audio state %d", state->audio);
      else if (state->audio != cur->audio)
        _notifyPartnerMuteMic(id, state->audio != 1, 4);
      if (state->video < 0 || state->video > 2)
        KLOG_ERROR_LIMITED("update by ping but invalid video state %d", state->video);
      else if (state->video != cur->video) {
        if (state->video == 2 || cur->video == 2)
          _onPartnerShareScreen(id, state->video);
        else
          _notifyPartnerOnOffCamera(id, state->video == 1, 4);
      }
    }
    if (cur->shareScreenConfig != state->shareScreenConfig && id == _myPeerId && _uiManager)
      _uiManager->applyHostSetting(id, state->shareScreenConfig);
    // This user's own state stays as this user's actions and the engine set it.
    _mapPeerState[id] = state;
  }
  if (_partnersChanged) {
    if (_uiManager) _uiManager->getRoomUsers();
    _partnersChanged = false;
  }
  _firstPing = false;
  return kOk;
}

}  // namespace kestro_native
