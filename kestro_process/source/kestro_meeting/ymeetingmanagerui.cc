// The windows' and panels' actions, this user's own microphone and camera, devices and the
// screen-share picker's callbacks.
#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_meeting/ymeetingmanager.h"
#include "kestro_process/source/kestro_process/meetingvaluestore.h"

namespace kestro_native {

// Turns panel events from the value store into signal requests, one request per event. The
// transcript and chat events are acted on for the host only; the others go out for every user.
void YMeetingManager::registerPanelListeners() {
  MeetingValueStore& store = MeetingValueStore::instance();
  // The stored listeners share ownership of the gate through this copy. One that is called after
  // the manager is gone still finds a valid gate and does not have to reach _gate through a
  // dangling this.
  std::shared_ptr<ManagerCallGate> gate = _gate;
  // Each listener runs only while this manager exists, and the manager waits for it before it goes.
  auto add = [&store, gate](MeetingValueStore::Listener listener, int event) {
    // The stored lambda holds gate and listener by value because it outlives this function. Only
    // add refers to store by reference, and add is not used after the function returns.
    store.addListener([gate, listener](ARequestListener* sender, const MeetingEventArgs& args) {
      gate->run([&] { listener(sender, args); });
    }, event);
  };
  add([this](ARequestListener* sender, const MeetingEventArgs& a) {
    Lock lock(_mutex);
    // The role is tested when the event arrives, not at registration, so a change of host takes
    // effect without registering again. Without the role the event is dropped.
    if (_isHost) send(createRequestToggleTranscript(int(_myPeerId), a.roomId, a.value, sender));
  }, MeetingValueStore::kToggleTranscript);
  add([this](ARequestListener* sender, const MeetingEventArgs& a) {
    Lock lock(_mutex);
    if (_isHost) send(createRequestChatAction(int(_myPeerId), a.roomId, a.value, sender));
  }, MeetingValueStore::kChatAction);
  add([this](ARequestListener* sender, const MeetingEventArgs& a) {
    Lock lock(_mutex);
    send(createRequestScrollList(int(_myPeerId), a.roomId, a.text, sender));
  }, MeetingValueStore::kScrollList);
  // This listener and those below put nothing but event fields into the request and read no
  // manager state, so they do not take _mutex.
  add([this](ARequestListener*, const MeetingEventArgs& a) {
    send(createSignalRequestData(a.roomId, a.text));
  }, MeetingValueStore::kSaveNote);
  add([this](ARequestListener*, const MeetingEventArgs& a) { send(createSignalRequestNote(a.roomId)); },
                    MeetingValueStore::kNote);
  add([this](ARequestListener*, const MeetingEventArgs& a) { send(createSignalRequestRoom15(a.roomId)); },
                    MeetingValueStore::kRoom15);
  add([this](ARequestListener*, const MeetingEventArgs& a) { send(createSignalRequestRoom17(a.roomId)); },
                    MeetingValueStore::kRoom17);
  add([this](ARequestListener*, const MeetingEventArgs& a) { send(createSignalRequestRoom16(a.roomId)); },
                    MeetingValueStore::kRoom16);
}

// Does nothing unless this user is the host. The meeting is left with code 3, where
// OnUiLeaveMeeting passes 2. When freeOrLeaving is already true, _leaveMeeting is not called
// again, and only interrupt mode, marked by a non-empty _interruptRoomId, may still have to be
// left.
void YMeetingManager::OnUiEndMeeting() {
  Lock lock(_mutex);
  KLOG(kLogMain, "OnUiEndMeeting");
  if (!_isHost) return;
  if (!freeOrLeaving())
    _leaveMeeting(3);
  else if (!_interruptRoomId.empty())
    _leaveInterruptMode();
}

void YMeetingManager::OnUiLeaveMeeting() {
  Lock lock(_mutex);
  KLOG(kLogMain, "OnUiLeaveMeeting");
  if (!freeOrLeaving())
    _leaveMeeting(2);
  else if (!_interruptRoomId.empty())
    _leaveInterruptMode();
}

void YMeetingManager::OnUIMute(bool mute, int cause) {
  Lock lock(_mutex);
  KLOG(kLogMain, "OnUIMute: %d", int(mute));
  _localMicAction(mute, cause);
}

void YMeetingManager::OnUiOnOffCamera(bool on) {
  Lock lock(_mutex);
  KLOG(kLogMain, "OnUiOnOffCamera: %d", int(on));
  _localCameraAction(on);
}

// Expects _mutex to be held, as OnUIMute and OnUiMutePartner do. Outside a running meeting it
// changes neither the engine nor the stored state.
void YMeetingManager::_localMicAction(bool mute, int cause) {
  if (freeOrLeaving()) return;
  // Muting needs no device, so it works even after the microphone was unplugged. Unmuting needs an
  // inventory that lists a microphone: with mute false and a null _deviceInfo the user gets only
  // the toast, and no request is sent.
  if (mute || (_deviceInfo && _deviceInfo->hasMicrophone())) {
    _peerWrapper.mute(mute);
    _notifyLocalMuteMic(mute, true, cause);
  } else if (_uiManager) {
    _uiManager->toastMicOffByHost();
  }
}

// Camera counterpart of _localMicAction, also called with _mutex held. Turning off skips the
// device check; turning on without a listed camera ends in a toast before the engine is touched.
void YMeetingManager::_localCameraAction(bool on) {
  if (freeOrLeaving()) return;
  if (on && !(_deviceInfo && _deviceInfo->hasCamera())) {
    if (_uiManager) _uiManager->toastCameraOffByHost();
    return;
  }
  _peerWrapper.startStopVideoCapture(on);
  _notifyLocalOnOffCamera(on, true, 4);
}

void YMeetingManager::_notifyLocalMuteMic(bool mute, bool request, int cause) {
  KLOG(kLogMain, "_notifyLocalMuteMic, %d", int(mute));
  // The stored audio value is 1 for an open microphone and 0 for a muted one. With audio at 1,
  // mute true stores 0 and informs the windows; a second mute finds 0 and leaves them alone, so
  // they hear of real changes only.
  if (_localState && _localState->audio != (mute ? 0 : 1)) {
    _localState->audio = mute ? 0 : 1;
    if (_uiManager) _uiManager->partnerMicStateChange(kLocalUiId, mute, cause);
    KLOG(kLogMain, "_notifyLocalMuteMic: update success");
  }
  // Stands outside the comparison, so the server is told even when the local state already
  // matched. Before room info has arrived, _roomId supplies the id.
  if (request) send(createRequestUpdateMuteState(int(_myPeerId), _roomInfo ? _roomInfo->id : _roomId, mute, 2));
}

void YMeetingManager::_notifyLocalOnOffCamera(bool on, bool request, int cause) {
  KLOG(kLogMain, "_notifyLocalOnOffCamera, %d", int(on));
  if (_localState && _localState->video != (on ? 1 : 0)) {
    _localState->video = on ? 1 : 0;
    if (_uiManager) _uiManager->partnerCameraStateChange(kLocalUiId, on, cause);
    KLOG(kLogMain, "_notifyLocalOnOffCamera: update success");
  }
  // The request says whether the camera is muted, so the flag is inverted: turning it on stores
  // video 1 but sends false. The last argument is 1 for the camera and 2 for the microphone, as in
  // the host's mute requests.
  if (request) send(createRequestUpdateMuteState(int(_myPeerId), _roomInfo ? _roomInfo->id : _roomId, !on, 1));
}

void YMeetingManager::OnUiRaiseHand(bool raise, ARequestListener* listener) {
  Lock lock(_mutex);
  KLOG(kLogMain, "OnUiRaiseHand");
  if (!_roomInfo) {
    KLOG(kLogError, "raise hand without a room");
    return;
  }
  send(createRequestRaiseHand(_roomInfo->id, raise, listener));
}

// The parameter ends in an underscore because lock is the mutex guard in this scope.
void YMeetingManager::OnUiLockMeeting(bool lock_) {
  Lock lock(_mutex);
  KLOG(kLogMain, "OnUiLockMeeting, %d", int(lock_));
  if (!_isHost || !_roomInfo) return;
  send(createRequestLockMeeting(_roomInfo->id, lock_));
}


// Only asks the server for the share. Capture is started by onShareScreenPicked or
// onShareWindowPicked, which are given the stream id to use.
void YMeetingManager::OnUiShareScreen(bool start, const std::string& source) {
  Lock lock(_mutex);
  KLOG(kLogMain, "OnUiShareScreen: %d, %s", int(start), source.c_str());
  if (freeOrLeaving()) return;
  // A _sharingPeerId of 0 means nobody is sharing. A start during a share is refused with error
  // -127, while a stop passes this test and is always sent on.
  if (start && _sharingPeerId != 0) {
    if (_uiManager) _uiManager->showShareScreenError(-127);
    return;
  }
  send(createRequestShareScreen(int(_myPeerId), _roomInfo ? _roomInfo->id : std::string(), 1, start ? 2 : 0));
}

void YMeetingManager::OnUiMutePartner(uint32_t userId, bool mute) {
  Lock lock(_mutex);
  KLOG(kLogMain, "OnUiMutePartner, %u-%d", userId, int(mute));
  // The windows know this user as kLocalUiId, not by the peer id. Such a call takes the local path
  // and needs no host role; muting anybody else does, and goes through the server.
  if (userId == kLocalUiId) {
    KLOG(kLogMain, "OnUIMute: %d", int(mute));
    _localMicAction(mute, 6);
    return;
  }
  if (!_isHost || !_roomInfo) return;
  send(createRequestHostMute(int(_myPeerId), _roomInfo->id, int(userId), mute, 2));
}

void YMeetingManager::OnUiEnableVideoPartner(uint32_t userId, bool on) {
  Lock lock(_mutex);
  KLOG(kLogMain, "OnUiEnableVideoPartner, %u-%d", userId, int(on));
  if (userId == kLocalUiId) {
    KLOG(kLogMain, "OnUiOnOffCamera: %d", int(on));
    _localCameraAction(on);
    return;
  }
  if (!_isHost || !_roomInfo) return;
  // Inverted like the local camera request: allowing the partner's video sends mute false with
  // type 1.
  send(createRequestHostMute(int(_myPeerId), _roomInfo->id, int(userId), !on, 1));
}

void YMeetingManager::OnUiKickPartner(uint32_t userId, bool ban, ARequestListener* listener) {
  Lock lock(_mutex);
  KLOG(kLogMain, "OnUiKickPartner, %u", userId);
  // The host's own tile cannot be kicked: the window is closed instead, and neither the engine nor
  // the server is asked.
  if (userId == kLocalUiId) {
    KLOG(kLogMain, "host kick host, %u", userId);
    if (_uiManager) _uiManager->closeWindow();
    return;
  }
  if (!_isHost || !_roomInfo) return;
  // The engine drops the partner only while a meeting runs, but the request below is sent in
  // either case, so the server learns of the kick.
  if (!freeOrLeaving()) _peerWrapper.kickPartner(int32_t(userId));
  send(createRequestKickPartner(int(_myPeerId), _roomInfo->id, int(userId), ban, listener));
}

void YMeetingManager::OnUiRequestVideoQuality(const std::map<int, int>& qualities) {
  Lock lock(_mutex);
  if (freeOrLeaving()) return;
  std::map<int32_t, int32_t> map(qualities.begin(), qualities.end());
  const int stream = shareStreamId();
  // A running local share has its own stream, for which quality 0 is requested whatever the
  // windows asked. With share stream 9, {5:2, 9:1} becomes {5:2, 9:0}, and {5:2} gains the entry
  // 9:0.
  if (shareRunning() && stream != 0) map[stream] = 0;
  _peerWrapper.requestVideoQualities(map);
  // Keeps the map as sent, including the share entry, not the one passed in.
  _videoQualities = std::map<int, int>(map.begin(), map.end());
}

void YMeetingManager::OnUiShowSetting(int kind) {
  // The devices are listed before _mutex is taken, so a slow listing does not hold up other calls
  // that need the lock. The result is stored once the lock is held.
  const DeviceLists lists = _readDeviceLists(true, true);
  Lock lock(_mutex);
  KLOG(kLogMain, "OnUiShowSetting");
  _storeDeviceLists(lists, true);
  if (!_deviceInfo) return;
  _deviceInfo->getDeviceList();
  _deviceInfo->updateDeviceSetting();
  if (_uiManager) _uiManager->updateCurrentDevice(_deviceInfo->getDeviceList(), kind);
}

// Needs a room but not the host role, so every participant can invite.
void YMeetingManager::OnUiInviteMembers(const std::vector<std::string>& userIds) {
  Lock lock(_mutex);
  if (!_roomInfo) {
    KLOG(kLogError, "invite without a room");
    return;
  }
  send(createRequestInvite(int(_myPeerId), _roomInfo->id, userIds));
}

void YMeetingManager::OnUiMuteAllPartner(bool mute, ARequestListener* listener) {
  Lock lock(_mutex);
  KLOG(kLogMain, "OnUiMuteAllPartner, %d", int(mute));
  if (!_isHost || !_roomInfo) return;
  send(createRequestHostMuteAll(int(_myPeerId), _roomInfo->id, true, 2, listener));
}

void YMeetingManager::OnPinPartnerVid(uint32_t userId, bool pin) {
  KLOG(kLogMain, "OnPinPartnerVid, %u-%d", userId, int(pin));
}

void YMeetingManager::OnUiChangeRoomSetting(bool on, ARequestListener* listener) {
  Lock lock(_mutex);
  if (!_isHost || !_roomInfo) return;
  send(createRequestChangeSetting(_roomInfo->id, on, listener));
}

void YMeetingManager::OnUiBanShareScreen(uint32_t receiver, bool ban, ARequestListener* listener) {
  Lock lock(_mutex);
  if (!_isHost || !_roomInfo) return;
  send(createRequestBanShareScreen(_roomInfo->id, int(receiver), ban, listener));
}

void YMeetingManager::OnUiRequestRoomInfo(ARequestListener* listener) {
  Lock lock(_mutex);
  if (_roomInfo) send(createRequestRoomInfo(_roomInfo->id, int(_myPeerId), listener));
}

void YMeetingManager::OnUiRequestRoomUser(const std::string& roomId, const std::string& userId,
                                          ARequestListener* listener) {
  send(createRequestRoomUser(roomId, userId, listener));
}

void YMeetingManager::OnUiRequestConfigApp() { send(createSignalRequestConfigApp()); }

void YMeetingManager::OnUiRequestRoomUsers(const std::string& id, const std::string& scrollId,
                                           ARequestListener* listener) {
  send(createRequestRoomUsers(id, scrollId, listener));
}

// Hands the data to the handler for peer-leave signals, so both sources share one path.
void YMeetingManager::OnUiPeerLeave(std::shared_ptr<YPeerLeaveMeetingData> data) {
  onReceiveSignalPeerLeave(std::move(data));
}

void YMeetingManager::OnUiRequestFriendList() { send(createSignalRequestInit()); }

// Takes over a device choice. With sendRequest true the new settings are reported by a signal
// request; with false the windows are refreshed instead.
void YMeetingManager::recvUpdateListDevice(std::shared_ptr<YCallDevice> devices, bool sendRequest) {
  Lock lock(_mutex);
  KLOG(kLogMain, "recvUpdateListDevice");
  if (!devices) {
    KLOG(kLogError, "invalid device info");
    return;
  }
  if (!_initInfo) {
    KLOG(kLogError, "No init info");
    return;
  }
  if (!_deviceInfo) {
    KLOG(kLogError, "No device info");
    return;
  }
  // Must come before _applyDevicesToEngine, which gets no argument and relies on the settings
  // stored in the manager.
  _deviceInfo->updateDeviceSettingNewSetting(devices);
  _applyDevicesToEngine();
  if (sendRequest) {
    send(createSignalRequestUpdateDevice(_deviceInfo));
    KLOG(kLogMain, "transfer list device done");
  } else if (_uiManager) {
    _uiManager->updateCurrentDevice(_deviceInfo->getDeviceList(), 2);
  }
}

void YMeetingManager::recvUpdateInputVolume(std::shared_ptr<YCallDevice> devices) {
  Lock lock(_mutex);
  KLOG(kLogMain, "recvUpdateInputVolume");
  if (!devices) {
    KLOG(kLogError, "invalid device info");
    return;
  }
  // The windows hold copies of the inventory's record, so the slider's volume is only in the
  // record passed in: it is stored in the inventory (so later device changes apply it too) and goes
  // to the engine. Applying the inventory's volumes alone would never apply the user's change.
  if (_deviceInfo) _deviceInfo->setVolumes(devices->micVolume, devices->speakerVolume);
  _peerWrapper.changeAudioVolume(devices->micVolume, devices->speakerVolume);
}

// ---------------------------------------------------------------- screen-share picker

void YMeetingManager::onShareRefresh() {
  // The names are handed over as excluded applications so that their windows stay out of the
  // captured picture. onShareClear switches the exclusion off again.
  _peerWrapper.setShareScreenExcludedApps(true, {"Kestro", "Kestro Helper", "Orlix"}, {});
}

void YMeetingManager::onShareClear() { _peerWrapper.setShareScreenExcludedApps(false, {}, {}); }

void YMeetingManager::onShareSound(bool on) { _peerWrapper.setShareScreenSound(on); }

// The engine shares a screen chosen by its name (window id -1) and a window chosen by its id; the
// picker names a screen by its id and a window by its title, so both are looked up in the listed
// sources first.
void YMeetingManager::onShareScreenPicked(bool start, int screenSourceId, int shareStreamId_) {
  Lock lock(_mutex);
  KLOG(kLogMain, "onShareScreenPicked: %d, %d, %d", int(start), screenSourceId, shareStreamId_);
  const std::string session = _options.shareState ? _options.shareState->session() : std::string();
  if (start) {
    // An unlisted screen (no name) shares the whole desktop.
    const std::string name = _options.shareState ? _options.shareState->sourceTitle(screenSourceId) : std::string();
    // The start goes by name and the stop below by id. If the picker passes id 3 and the list
    // calls it "Screen 2", the engine is started with "Screen 2".
    _peerWrapper.shareWindowByText(true, shareStreamId_, session, name);
    send(createSignalRequestAfterSignal());
  } else {
    _peerWrapper.shareScreenById(false, shareStreamId_, session, screenSourceId);
    // Carries the share stream's id instead of _myPeerId, so the share leaves the room while this
    // user stays in it.
    if (_roomInfo) send(createRequestLeaveMeeting(shareStreamId_, _roomInfo->id, -1));
  }
}

void YMeetingManager::onShareWindowPicked(bool start, const std::string& window, int shareStreamId_) {
  Lock lock(_mutex);
  KLOG(kLogMain, "onShareWindowPicked: %d, %d", int(start), shareStreamId_);
  const std::string session = _options.shareState ? _options.shareState->session() : std::string();
  if (start) {
    // Without share state the id is -1, which takes the same error path as a title that is not
    // listed. For a listed title, say one with id 42, the engine is given 42.
    const int id = _options.shareState ? _options.shareState->windowIdOf(window) : -1;
    if (id < 0) {
      // Nothing to capture: the share is not started, and the window says so.
      KLOG(kLogError, "share window not listed");
      if (_uiManager) _uiManager->showShareScreenError(102);
      return;
    }
    _peerWrapper.shareScreenById(true, shareStreamId_, session, id);
    send(createSignalRequestAfterSignal());
  } else {
    _peerWrapper.shareWindowByText(false, shareStreamId_, session, window);
    if (_roomInfo) send(createRequestLeaveMeeting(shareStreamId_, _roomInfo->id, -1));
  }
}

void YMeetingManager::registerShareCallbacks() {
  if (!_options.shareState) return;
  std::shared_ptr<ManagerCallGate> gate = _gate;
  // Each callback runs only while this manager exists, and the manager waits for it before it goes.
  auto guard = [gate](auto f) {
    // The arguments are captured by reference, which holds because they are used inside run,
    // before the callback returns.
    return [gate, f](auto&&... args) { gate->run([&] { f(std::forward<decltype(args)>(args)...); }); };
  };
  ShareCallbacks c;
  c.refresh = guard([this] { onShareRefresh(); });
  c.clear = guard([this] { onShareClear(); });
  c.sound = guard([this](bool on) { onShareSound(on); });
  c.screen = guard([this](bool start, int source, int stream) { onShareScreenPicked(start, source, stream); });
  c.window = guard([this](bool start, const std::string& title, int stream) { onShareWindowPicked(start, title, stream); });
  // A request this manager can no longer send is answered as failed, so its listener still
  // hears once from every request function it was counted for.
  c.token = [this, gate](ARequestListener* l, const std::string& id, const std::string& token) {
    // run returns false when the gate no longer lets the call in. Only then is the error reported
    // here, so a listener does not get this error on top of a request that was sent.
    if (!gate->run([&] { onShareToken(l, id, token); }) && l) l->onRequestError(nullptr);
  };
  c.userShare = [this, gate](ARequestListener* l, int peer, const std::string& room, int status) {
    if (!gate->run([&] { onUserShare(l, peer, room, status); }) && l) l->onRequestError(nullptr);
  };
  _options.shareState->registerCallbacks(std::move(c));
}

// Reached through the gate from registerShareCallbacks. Like onUserShare it uses only its
// arguments, so it takes no lock.
void YMeetingManager::onShareToken(ARequestListener* listener, const std::string& id, const std::string& token) {
  send(createRequestWithToken(id, token, listener));
}

void YMeetingManager::onUserShare(ARequestListener* listener, int peerId, const std::string& roomId, int status) {
  send(createRequestUserShare(peerId, roomId, status, listener));
}

}  // namespace kestro_native
