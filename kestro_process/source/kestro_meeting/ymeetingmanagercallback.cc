// The engine's callbacks.
#include <json/reader.h>

#include <sstream>

#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_meeting/ymeetingmanager.h"

namespace kestro_native {

void YMeetingManager::onCallConfirmed() { KLOG(kLogMain, "onCallConfirmed"); }
void YMeetingManager::onCallEnd() { KLOG(kLogMain, "onCallEnd"); }
void YMeetingManager::onCallInit() { KLOG(kLogMain, "onCallInit"); }

void YMeetingManager::onCallAutoHangup() {
  Lock lock(_mutex);
  KLOG(kLogMain, "onCallAutoHangup");
  if (_state == kInMeeting && _uiManager) _uiManager->onAutoHangup();
}

void YMeetingManager::onCallInitMeetingFailed(int32_t code) {
  Lock lock(_mutex);
  KLOG(kLogError, "onCallInitMeetingFailed, %d", code);
  _leaveMeeting(10);
}

void YMeetingManager::onJoinMeetingFailed(int32_t code) {
  Lock lock(_mutex);
  KLOG(kLogError, "onJoinMeetingFailed, %d", code);
  _leaveMeeting(9);
}

void YMeetingManager::onMeetingEnded(uint8_t reason) { KLOG(kLogMain, "onMeetingEnded (rora), %d", int(reason)); }
void YMeetingManager::onCallErr(int32_t code) { KLOG(kLogError, "onCallErr, %d", code); }

void YMeetingManager::onCallAudioState(int32_t partnerId, int32_t state) {
  Lock lock(_mutex);
  KLOG(kLogMain, "onCallAudioState, %u-%d", uint32_t(partnerId), state);
  if (!_uiManager) return;
  if (state == 102) _uiManager->partnerMicStateChange(uint32_t(partnerId), true, 4);
  if (state == 103) _uiManager->partnerMicStateChange(uint32_t(partnerId), false, 4);
}

void YMeetingManager::onCallVideoState(int32_t partnerId, int32_t state) {
  Lock lock(_mutex);
  KLOG(kLogMain, "onCallVideoState, %u-%d", uint32_t(partnerId), state);
  if (!_uiManager) return;
  if (state == 10) _uiManager->partnerCameraStateChange(uint32_t(partnerId), false, 4);
  if (state == 11) _uiManager->partnerCameraStateChange(uint32_t(partnerId), true, 4);
}

void YMeetingManager::onPartnerLeave(int32_t partnerId, int32_t reason) {
  Lock lock(_mutex);
  if (reason == 98) _qualityRetryPeers.insert(partnerId);
}

void YMeetingManager::onPartnerJoin(int32_t partnerId) {
  Lock lock(_mutex);
  if (_qualityRetryPeers.count(partnerId)) {
    const int quality = _videoQualities[partnerId];
    _peerWrapper.requestVideoQuality(partnerId, quality);
    _qualityRetryPeers.erase(partnerId);
  }
  auto it = _mapPeerState.find(uint32_t(partnerId));
  if (uint32_t(partnerId) != _myPeerId && it != _mapPeerState.end()) {
    _peerWrapper.notifyPartnerRecordingStateChanged(partnerId, it->second->audio == 1);
    _peerWrapper.notifyPartnerVideoCaptureStateChanged(partnerId, it->second->video == 1 || it->second->video == 2);
  }
}

void YMeetingManager::onActiveSpeakers(const std::string& speakersJson) {
  Lock lock(_mutex);
  if (_sharingPeerId != 0 || !_uiManager) return;
  Json::Value list;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream in(speakersJson);
  if (!Json::parseFromStream(builder, in, &list, &errors) || !list.isArray() || list.empty()) return;
  auto idOf = [](const Json::Value& v) -> uint32_t { return v.isIntegral() ? uint32_t(v.asInt64()) : 0; };
  auto shown = [](uint32_t id) { return id == 0 ? kLocalUiId : id; };
  if (list.size() == 1) {
    _uiManager->activeSpeakerChanged(shown(idOf(list[0])), true);
    return;
  }
  const auto host = _roomInfo ? _roomInfo->host() : nullptr;
  const uint32_t owner = host ? host->peerId : 0;
  uint32_t speaker = shown(idOf(list[0]));
  for (const Json::Value& v : list) {
    const uint32_t id = idOf(v);
    if (owner != 0 && id == owner) {
      speaker = _isHost ? kLocalUiId : owner;
      break;
    }
    if (id == 0 && _isHost) {
      speaker = kLocalUiId;
      break;
    }
  }
  _uiManager->activeSpeakerChanged(speaker, false);
}

void YMeetingManager::onActiveSpeakerChanged(int32_t partnerId, int32_t) {
  if (_uiManager) _uiManager->activeSpeakerChanged(uint32_t(partnerId), false);
}

void YMeetingManager::onStatsJson(const std::string& statsJson) {
  if (_uiManager) _uiManager->updateRoomUsers(std::make_shared<KestroStatInfo>(statsJson));
}

void YMeetingManager::onLocalVideoFrame(const webrtc::VideoFrame& frame) {
  if (_uiManager) _uiManager->renderLocalFrame(frame);
}

void YMeetingManager::onScreenCaptureFailed() {
  Lock lock(_mutex);
  if (_uiManager) _uiManager->showShareScreenError(102);
  if (_options.shareState) _options.shareState->stopCurrentShare();
}

void YMeetingManager::onScreenCaptureFrame(const webrtc::DesktopFrame& frame) {
  if (_uiManager) _uiManager->renderLocalFrameBuffer(frame);
}

void YMeetingManager::onWindowListChanged(rora::DesktopFrameNSP::WindowListMapPtr windows) {
  if (_options.shareState) _options.shareState->updateWindowList(std::move(windows));
}

void YMeetingManager::onScreenListChanged(rora::DesktopFrameNSP::WindowListMapPtr screens) {
  if (_options.shareState) _options.shareState->updateScreenList(std::move(screens));
}

void YMeetingManager::onShareScreenError(int32_t code) {
  Lock lock(_mutex);
  if (_uiManager) _uiManager->showShareScreenError(code);
  if (_options.shareState) _options.shareState->stopCurrentShare();
}

void YMeetingManager::onPartnerVideoFrame(int32_t streamId, const webrtc::VideoFrame& frame) {
  if (_uiManager) _uiManager->renderPartnerFrame(uint32_t(streamId), frame);
}

// ---------------------------------------------------------------- devices

void YMeetingManager::_onVideoDevicesChanged(const DeviceLists& lists) {
  _storeDeviceLists(lists, false);
  if (!_deviceInfo) return;
  _deviceInfo->rebuildVidList();
  // An unplugged camera is the member's own change (cause 4).
  if (_localState && _localState->video == 1 && !_deviceInfo->hasCamera()) _notifyLocalOnOffCamera(false, true, 4);
}

void YMeetingManager::_onAudioDevicesChanged(int kind, const DeviceLists& lists) {
  _storeDeviceLists(lists, false);
  if (!_deviceInfo) return;
  if (kind == 0 || kind == 2) _deviceInfo->rebuildAudInputList();
  if (kind == 1 || kind == 2) _deviceInfo->rebuildAudOutputList();
  if (kind == 1) return;
  if (_localState && _localState->audio == 1 && !_deviceInfo->hasMicrophone()) {
    _peerWrapper.mute(true);
    _notifyLocalMuteMic(true, true, 8);
  }
}

static const char* nameOf(const rora::VideoDevicePtr& d) { return d ? d->name.c_str() : ""; }
static const char* nameOf(const rora::AudioDevicePtr& d) { return d ? d->name.c_str() : ""; }

void YMeetingManager::onVidDeviceConnected(rora::VideoDevicePtr device) {
  const DeviceLists lists = _readDeviceLists(false, true);
  Lock lock(_mutex);
  KLOG(kLogMain, "onVidDeviceConnected, %s", nameOf(device));
  _onVideoDevicesChanged(lists);
  if (_uiManager) _uiManager->updateDeviceList(11);
}

void YMeetingManager::onVidDeviceDisconnected(rora::VideoDevicePtr device) {
  const DeviceLists lists = _readDeviceLists(false, true);
  Lock lock(_mutex);
  KLOG(kLogMain, "onVidDeviceDisconnected, %s", nameOf(device));
  rora::VideoDevicePtr current = _deviceInfo ? _deviceInfo->currentCamera() : nullptr;
  if (device && current && current->id == device->id && _uiManager) _uiManager->updateDeviceList(10);
  _onVideoDevicesChanged(lists);
  if (_uiManager) _uiManager->updateDeviceList(12);
}

void YMeetingManager::onRecordDeviceConnected(rora::AudioDevicePtr device) {
  const DeviceLists lists = _readDeviceLists(true, false);
  Lock lock(_mutex);
  KLOG(kLogMain, "onRecordDeviceConnected, %s", nameOf(device));
  _onAudioDevicesChanged(0, lists);
  if (_uiManager) _uiManager->updateDeviceList(3);
}

void YMeetingManager::onRecordDeviceDisconnected(rora::AudioDevicePtr device) {
  const DeviceLists lists = _readDeviceLists(true, false);
  Lock lock(_mutex);
  KLOG(kLogMain, "onRecordDeviceDisconnected, %s", nameOf(device));
  rora::AudioDevicePtr current = _deviceInfo ? _deviceInfo->currentMicrophone() : nullptr;
  if (device && current && current->id == device->id && _uiManager) _uiManager->updateDeviceList(2);
  _onAudioDevicesChanged(0, lists);
  if (_uiManager) _uiManager->updateDeviceList(4);
}

void YMeetingManager::onPlayoutDeviceConnected(rora::AudioDevicePtr device) {
  const DeviceLists lists = _readDeviceLists(true, false);
  Lock lock(_mutex);
  KLOG(kLogMain, "onPlayoutDeviceConnected, %s", nameOf(device));
  _onAudioDevicesChanged(1, lists);
  if (_uiManager) _uiManager->updateDeviceList(7);
}

void YMeetingManager::onPlayoutDeviceDisconnected(rora::AudioDevicePtr device) {
  const DeviceLists lists = _readDeviceLists(true, false);
  Lock lock(_mutex);
  KLOG(kLogMain, "onPlayoutDeviceDisconnected, %s", nameOf(device));
  rora::AudioDevicePtr current = _deviceInfo ? _deviceInfo->currentSpeaker() : nullptr;
  if (device && current && current->id == device->id && _uiManager) _uiManager->updateDeviceList(6);
  _onAudioDevicesChanged(1, lists);
  if (_uiManager) _uiManager->updateDeviceList(8);
}

void YMeetingManager::onCurrentRecordDeviceChanged(rora::AudioDevicePtr device, int32_t kind) {
  Lock lock(_mutex);
  KLOG(kLogMain, "onCurrentRecordDeviceChanged, %s-%d", nameOf(device), kind);
  if (!_deviceInfo) return;
  _deviceInfo->setDefaultAudInput(device);
  if (_uiManager) _uiManager->updateCurrentDevice(_deviceInfo->getDeviceList(), 2);
}

void YMeetingManager::onCurrentPlayoutDeviceChanged(rora::AudioDevicePtr device, int32_t reason) {
  Lock lock(_mutex);
  KLOG(kLogMain, "onCurrentPlayoutDeviceChanged, %s-%d", nameOf(device), reason);
  if (!_deviceInfo) return;
  _deviceInfo->setDefaultAudOutput(device);
  if (_uiManager) _uiManager->updateCurrentDevice(_deviceInfo->getDeviceList(), 2);
  send(createSignalRequestUpdateDevice(_deviceInfo));
  if (reason == 1 && _uiManager) _uiManager->showToastMessage(219);
}

void YMeetingManager::onCurrentVideoDeviceChanged(rora::VideoDevicePtr device, int32_t kind) {
  Lock lock(_mutex);
  KLOG(kLogMain, "onCurrentVideoDeviceChanged, %s-%d", nameOf(device), kind);
  if (!_deviceInfo) return;
  _deviceInfo->setDefaultVidDevice(device);
  if (_uiManager) _uiManager->updateCurrentDevice(_deviceInfo->getDeviceList(), 2);
}

void YMeetingManager::onRecordDeviceLevel(int32_t level) {
  if (_deviceInfo) _deviceInfo->changeDeviceList([level](rora_call::YCallDevice& r) {
    r.micLevel = level;
    return true;
  });
  if (_uiManager) _uiManager->updateRecordDevicePower();
}

void YMeetingManager::onRecordDeviceVolume(int32_t volume) {
  if (_deviceInfo) _deviceInfo->changeDeviceList([volume](rora_call::YCallDevice& r) {
    r.micVolume = volume;
    return true;
  });
  if (_uiManager) _uiManager->updateRecordDeviceVolume();
}

void YMeetingManager::onPlayoutDeviceVolume(int32_t volume) {
  if (_deviceInfo) _deviceInfo->changeDeviceList([volume](rora_call::YCallDevice& r) {
    r.speakerVolume = volume;
    return true;
  });
  if (_uiManager) _uiManager->updatePlayoutDeviceVolume();
}

void YMeetingManager::onVideoDeviceStartFailed(int32_t) {
  Lock lock(_mutex);
  _notifyLocalOnOffCamera(false, true, 8);
}

}  // namespace kestro_native
