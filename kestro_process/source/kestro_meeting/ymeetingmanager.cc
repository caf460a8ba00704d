/*
 * Carries a meeting from join request to leave. onReceiveReqJoinRoom checks the request, stores
 * the room and queues device setup, init and join on the peer wrapper; the engine's success
 * callback then moves kInitMeeting to kInMeeting. _leaveMeeting informs the windows, sets kLeaving
 * and hands the slow engine leave to _leaveWorker, whose job ends in _resetFreeState or, past the
 * limit, in the end of the process. The state is shared under the recursive _mutex, and an
 * interrupted room's id stays in _interruptRoomId so that a rejoin is recognised.
 */
#include "kestro_process/source/kestro_meeting/ymeetingmanager.h"

#include <unistd.h>

#include <algorithm>

#include <json/value.h>

#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace kestro_native {

namespace {

// A job that runs one function; the leave worker's unit of work.
class FunctionJob : public rora_call::YJobInterface {
 public:
  explicit FunctionJob(std::function<void()> f) : f_(std::move(f)) {}
  void run() override {
    if (f_) f_();
  }
  void setPromise(std::shared_ptr<rora_call::YJobResult>) override {}
  void setId(int id) override { id_ = id; }
  int getTimeout() override { return 0; }
  int getId() override { return id_; }
  void drop() override {}

 private:
  std::function<void()> f_;
  int id_ = 0;
};

}  // namespace

YMeetingManager::YMeetingManager(std::shared_ptr<KestroUiManagerApi> ui, std::shared_ptr<RequestSink> link,
                                 std::shared_ptr<YDeviceInfo> devices, MeetingManagerOptions options)
    : _options(std::move(options)),
      _peerWrapper(_options.peerFactory),
      _deviceInfo(std::move(devices)),
      _uiManager(std::move(ui)),
      _messageTransfer(std::move(link)) {
  if (!_options.exitProcess) _options.exitProcess = [](int code) { _exit(code); };
  // Zero is kept because it means no limit; a negative limit, say -1, becomes 9000 ms.
  if (_options.leaveWaitMs < 0) _options.leaveWaitMs = 9000;
  _leaveWorker.start();
  Lock lock(_mutex);
  _resetFreeState();
  if (_uiManager) _uiManager->setSpeakerSource([this] { return partners(); });
  registerPanelListeners();
  registerShareCallbacks();
}

YMeetingManager::~YMeetingManager() {
  // Not under the manager's lock: a call in progress may be waiting for it.
  _gate->close();
  // Stopped before the peer wrapper, because a leave job calls into it and then into this
  // manager's state.
  _leaveWorker.stop();
  // The peer's worker and callbacks reach this manager's members: end them before the members go.
  _peerWrapper.shutdown();
}

int YMeetingManager::state() {
  Lock lock(_mutex);
  return _state;
}

// Returns a copy of the map, so the caller can walk it without the lock; the partner states in it
// are still shared with the manager.
std::map<uint32_t, std::shared_ptr<YPartnerState>> YMeetingManager::partners() {
  Lock lock(_mutex);
  return _mapPeerState;
}

// Queues a marker behind a pending leave and waits for the worker to reach it. The result is
// shared by pointer, so a marker run after the wait has expired still writes to a live object.
bool YMeetingManager::waitLeaveDone(int limitMs) {
  auto done = std::make_shared<rora_call::YJobResult>();
  _leaveWorker.post(std::make_shared<FunctionJob>([done] { done->set(0); }));
  if (done->wait(limitMs, nullptr)) return true;
  KLOG(kLogError, "the leave did not end within %d ms: the process ends", limitMs);
  if (_messageTransfer) _messageTransfer->close();
  _options.exitProcess(2);
  return false;
}

// Takes ownership of the request: the sink receives it, and without a sink it is deleted here.
// Callers can therefore pass a newly created request and forget it.
void YMeetingManager::send(RequestBase* request) {
  if (!request) return;
  if (_messageTransfer)
    _messageTransfer->sendRequest(request);
  else
    delete request;
}

std::string YMeetingManager::localUserId() const {
  return _localInfo && _localInfo->localUser ? _localInfo->localUser->id : std::string();
}

int YMeetingManager::shareStreamId() const {
  return _options.shareState ? _options.shareState->shareStreamId() : 0;
}

bool YMeetingManager::shareRunning() const { return _options.shareState && _options.shareState->isSharing(); }

// ---------------------------------------------------------------- chat client updates

int YMeetingManager::onReceiveInitInfo(std::shared_ptr<YInitInfo> info) {
  Lock lock(_mutex);
  KLOG(kLogMain, "receive init info");
  if (!info) return kInvalidData;
  _initInfo = info;
  if (_deviceInfo && info->devices && !_deviceInfo->initDeviceRecord(info->devices))
    _deviceInfo->updateDeviceSettingNewSetting(info->devices);
  if (_uiManager) _uiManager->updateInitInfo(info);
  return kOk;
}

int YMeetingManager::onReceiveUpdateLocalInfo(std::shared_ptr<YLocalInfo> info) {
  Lock lock(_mutex);
  KLOG(kLogMain, "receive init info");
  if (!info) return kInvalidData;
  _localInfo = info;
  if (_deviceInfo && info->devices) _deviceInfo->updateDeviceSettingNewSetting(info->devices);
  if (_uiManager) _uiManager->updateLocalUserInfo(info);
  return kOk;
}

int YMeetingManager::onReceiveUpdateLanguage(const std::string& language) {
  Lock lock(_mutex);
  KLOG(kLogMain, "receive update language");
  if (language != _language) {
    _language = language;
    if (_uiManager) _uiManager->setLanguage(language);
  }
  return kOk;
}

int YMeetingManager::onReceiveFriendList(std::shared_ptr<YFriendListInfo> friends) {
  Lock lock(_mutex);
  KLOG(kLogMain, "receive friend list");
  _friendList = friends;
  if (_uiManager) _uiManager->updateFriendList(friends);
  return kOk;
}

// ---------------------------------------------------------------- join

int YMeetingManager::onReceiveReqJoinRoom(std::shared_ptr<YJoinMeetingData> data) {
  // Read before the lock, and so also for a request refused below: an engine thread may hold the
  // engine's locks while it waits for _mutex.
  const DeviceLists lists = _readDeviceLists(true, true);
  Lock lock(_mutex);
  KLOG(kLogMain, "Receive req join room");
  // A meeting still in kLeaving is refused too, so a new join has to wait until _finishLeave has
  // reset the state.
  if (_state != kFree) {
    KLOG_ERROR_LIMITED("invalid state, %d", _state);
    return kInvalidState;
  }
  // Everything the join reads must be there; a partial request is refused whole.
  if (!data || !data->callInfo || !data->room || !data->room->owner || !data->room->setting ||
      !data->callInfo->layout) {
    KLOG_ERROR_LIMITED("invalid join meeting info");
    // The reset also sends the chat client the free state, or kInterrupt while an interrupted room
    // is remembered.
    _resetFreeState();
    return kInvalidData;
  }
  if (!_initInfo) {
    KLOG_ERROR_LIMITED("invalid join meeting info, no init info");
    _resetFreeState();
    return kInvalidData;
  }
  // Errors always stay on the log.
  rora_call::setCallLogLevel(data->debugLog ? kLogFlow : kLogError);
  _myPeerId = data->callInfo->peerId;
  _roomTimeMs = data->room->timeMs;
  _roomInfo = data->room;
  // Kept apart from _roomInfo because _resetFreeState drops that one and still needs the id for
  // its notice.
  _roomId = data->room->id;
  _histogramLog = data->histogramLog;
  _debugLog = data->debugLog;
  if (_uiManager) {
    _uiManager->setRoomUsersToStore(_myPeerId);
    _uiManager->setTileOverlaysVisible(_debugLog);
    _uiManager->setJoinRoomInfo(_roomInfo);
  }
  _state = kInitMeeting;
  _initMeeting(lists);
  return _joinMeeting(data);
}

// The two flags record which lists were read, so _storeDeviceLists leaves the other kind
// untouched. Without _deviceInfo both stay false and the engine is not asked.
YMeetingManager::DeviceLists YMeetingManager::_readDeviceLists(bool audio, bool video) {
  DeviceLists lists;
  if (!_deviceInfo) return lists;
  lists.audio = audio;
  lists.video = video;
  if (audio) {
    rora::AudioDevicePtr currentMic;
    _peerWrapper.getDeviceList(lists.mics, currentMic, lists.speakers, lists.currentSpeaker);
  }
  if (video) {
    rora::VideoDevicePtr currentCamera;
    _peerWrapper.getVideoDeviceList(lists.cameras, currentCamera);
  }
  return lists;
}

void YMeetingManager::_storeDeviceLists(const DeviceLists& lists, bool takeCurrentSpeaker) {
  if (!_deviceInfo) return;
  if (lists.audio) {
    _deviceInfo->setAudioDevices(lists.mics, lists.speakers);
    if (takeCurrentSpeaker && lists.currentSpeaker && !lists.currentSpeaker->id.empty())
      _deviceInfo->setDefaultAudOutput(lists.currentSpeaker);
  }
  if (lists.video) _deviceInfo->setVideoDevices(lists.cameras);
}

// Order matters: the lists are stored before the chosen devices are read from _deviceInfo, and the
// device jobs are queued before the init job. PeerWrapper runs jobs in call order, so the engine
// is given its devices and volumes ahead of the init.
int YMeetingManager::_initMeeting(const DeviceLists& lists) {
  _state = kInitMeeting;
  send(createSignalRequestNotifyMeeting(kInitMeeting, _roomId));
  Json::Value client(Json::objectValue);
  client["maxWidth"] = 720;
  client["maxHeight"] = 0;
  client["startAudio"] = 1;
  client["startCamera"] = 1;
  const std::string clientInfo = jsonToCompactString(client);
  _storeDeviceLists(lists, true);
  if (_deviceInfo) {
    _deviceInfo->getDeviceList();
    _deviceInfo->updateDeviceSetting();
  }
  _applyDevicesToEngine();
  _peerWrapper.initMeeting(this, clientInfo);
  send(createSignalRequestInit());
  return kOk;
}

void YMeetingManager::_applyDevicesToEngine() {
  if (!_deviceInfo) return;
  rora::AudioDevicePtr mic = _deviceInfo->currentMicrophone();
  rora::AudioDevicePtr speaker = _deviceInfo->currentSpeaker();
  rora::VideoDevicePtr camera = _deviceInfo->currentCamera();
  std::shared_ptr<YCallDevice> record;
  bool autoIn = true, autoOut = true;
  int micVolume = 255, speakerVolume = 255;
  // Used here to read: the callback copies four settings out and returns false. If it is not run,
  // automatic devices and volume 255 stand.
  _deviceInfo->changeDeviceList([&](rora_call::YCallDevice& r) {
    autoIn = r.autoAudioInput;
    autoOut = r.autoAudioOutput;
    micVolume = r.micVolume;
    speakerVolume = r.speakerVolume;
    return false;
  });
  _peerWrapper.setAutoChangeAudioDevice(autoIn, autoOut);
  _peerWrapper.changeAudioVolume(micVolume, speakerVolume);
  _peerWrapper.changeAudioInputDevice(mic);
  _peerWrapper.changeAudioOutputDevice(speaker);
  _peerWrapper.changeVideoDevice(camera);
}

// Works out this user's role and opening media state, shows it in the windows, then queues the
// engine join. It needs the lock held and relies on _roomInfo and _initInfo, which its caller has
// checked.
int YMeetingManager::_joinMeeting(const std::shared_ptr<YJoinMeetingData>& data) {
  if (_state != kInitMeeting) {
    KLOG_ERROR_LIMITED("invalid join state");
    return kInvalidState;
  }
  if (!data) {
    KLOG_ERROR_LIMITED("invalid join meeting info");
    _resetFreeState();
    return kInvalidData;
  }
  if (_uiManager) _uiManager->showWindow();
  // When the local user or the host is unknown, _isHost keeps the false set by the last reset.
  if (const auto host = _roomInfo->host(); _localInfo && _localInfo->localUser && host)
    _isHost = _localInfo->localUser->id == host->id;
  const YRoomSetting& setting = *_roomInfo->setting;
  const bool audioSetting = _isHost ? setting.hostAudioOn : setting.memberAudioOn;
  const bool videoSetting = _isHost ? setting.hostVideoOn : setting.memberVideoOn;
  // A device must be present as well as allowed. With audio allowed but no microphone, audioOn is
  // false and the windows are told of a muted user, while muteAudio below is still 0.
  const bool audioOn = audioSetting && _deviceInfo && _deviceInfo->hasMicrophone();
  const bool videoOn = videoSetting && _deviceInfo && _deviceInfo->hasCamera();
  _localState = std::make_shared<YPartnerState>();
  _localState->id = int(_myPeerId);
  if (_localInfo && _localInfo->localUser) {
    _localState->userId = _localInfo->localUser->id;
    _localState->name = _localInfo->localUser->name;
    _localState->avatar = _localInfo->localUser->avatarUrl;
  }
  _localState->isOwner = _isHost;
  _localState->audio = audioOn ? 1 : 0;
  _localState->video = videoOn ? 1 : 0;
  _mapPeerState[_myPeerId] = _localState;
  if (_uiManager) {
    _uiManager->setLocalMediaState(videoOn, !audioOn);
    _uiManager->updateLayoutConfig(data->callInfo->layout);
    _uiManager->updateUserRole(_isHost);
    _uiManager->applyRoomSetting(_roomInfo->setting);
  }
  // After an interrupt in room A, a join to A only takes the waiting notice away; a join to B is
  // shown as a new meeting.
  if (!_interruptRoomId.empty() && _interruptRoomId == _roomInfo->id) {
    KLOG(kLogError, "[wait reconnect], reconnect roomId [%s] ", _interruptRoomId.c_str());
    if (_uiManager) _uiManager->hideWaitReconnect();
  } else {
    KLOG(kLogError, "[wait reconnect], join new room roomId [%s] last interrupt [%s] ", _roomInfo->id.c_str(),
         _interruptRoomId.c_str());
    if (_uiManager) {
      if (_isHost)
        _uiManager->showInfoMeeting();
      else
        _uiManager->showJoinSuccess();
    }
  }
  _interruptRoomId.clear();
  Json::Value join(Json::objectValue);
  join["host"] = _isHost;
  join["roomId"] = _roomInfo->id;
  join["osInfo"] = _initInfo->osInfo;
  join["clientVersion"] = _initInfo->clientVersion;
  join["logFilename"] = _initInfo->logPath;
  join["slowDevice"] = 0;
  join["resSlowEncode"] = 144;
  join["muteAudio"] = audioSetting ? 0 : 1;
  join["startAudio"] = 1;
  join["startCamera"] = videoSetting ? 1 : 0;
  join["debugLoopback"] = 0;
  _peerWrapper.joinMeeting(int32_t(data->callInfo->peerId), jsonToCompactString(join),
                           jsonToString(data->callSetting));
  KLOG(kLogMain, "join meeting done");
  return kOk;
}

void YMeetingManager::onCallJoinMeetingSuccess(const std::string&, const std::string&) {
  Lock lock(_mutex);
  KLOG(kLogMain, "onCallJoinMeetingSuccess");
  if (_state != kInitMeeting) {
    // A late answer for a meeting already left (or never joined) changes nothing.
    KLOG(kLogError, "join success ignored, state %d", _state);
    return;
  }
  if (_localInfo && _localInfo->localUser && _localState)
    send(createRequestJoinMeeting(int(_myPeerId), _roomId, _localInfo->localUser->name,
                                  _localInfo->localUser->avatarUrl, _localState->audio, _localState->video, _isHost));
  _peerWrapper.joinMeetingSuccess();
  _state = kInMeeting;
  send(createSignalRequestNotifyMeeting(kInMeeting, _roomId));
  send(createSignalRequestAfterSignal());
  if (_uiManager) {
    _uiManager->changeViewMode(true);
    // Time the meeting had already run, in whole seconds: start 5000 and room time 65900 give 60.
    // Without room info the timer starts at 0.
    const int64_t seconds = _roomInfo ? (_roomInfo->timeMs - _roomInfo->startTime) / 1000 : 0;
    _uiManager->startMeetingTimer(seconds);
  }
  // Covers a room that allows audio when no microphone exists: the engine was told to start
  // unmuted and is muted now.
  if (_deviceInfo && !_deviceInfo->hasMicrophone()) {
    _peerWrapper.mute(true);
    _notifyLocalMuteMic(true, true, 8);
  }
  if (_deviceInfo && !_deviceInfo->hasCamera()) _notifyLocalOnOffCamera(false, true, 8);
}

// ---------------------------------------------------------------- end call and interrupt

int YMeetingManager::receiveReqEndCall(std::shared_ptr<YEndCallData> data) {
  Lock lock(_mutex);
  KLOG(kLogMain, "receiveReqEndCall, %s", data ? data->reason.c_str() : "");
  if (_state != kInMeeting && _state != kInitMeeting) {
    KLOG_ERROR_LIMITED("invalid state, %d", _state);
    // After an interrupt the state is kFree but the room id is remembered; an end for that room
    // ends the waiting. Two empty ids match as well, and _leaveInterruptMode then returns without
    // effect.
    if (data && _state == kFree && data->roomId == _interruptRoomId) {
      KLOG_ERROR_LIMITED("leave interrupt mode, %s", data->roomId.c_str());
      _leaveInterruptMode();
      return kOk;
    }
    return kInvalidState;
  }
  if (!data) {
    KLOG_ERROR_LIMITED("invalid info");
    return kInvalidData;
  }
  const std::string current = _roomInfo ? _roomInfo->id : std::string();
  if (data->reason == "logout") {
    // A logout without a room id applies to whatever meeting runs; the other reasons below must
    // name the current room.
    if (data->roomId.empty() || data->roomId == current) {
      _leaveMeeting(8);
      return kOk;
    }
    KLOG_ERROR_LIMITED("request for another meeting, %s-%s", data->roomId.c_str(), current.c_str());
    return kOtherMeeting;
  }
  if (!data->roomId.empty() && data->roomId == current) {
    // A reason not listed here is answered with kOk but leaves the meeting running.
    if (data->reason == "PingTimeout")
      _leaveMeeting(12);
    else if (data->reason == "HostEnd")
      _leaveMeeting(4);
    return kOk;
  }
  KLOG_ERROR_LIMITED("request for another meeting, %s-%s", data->roomId.c_str(), current.c_str());
  return kOtherMeeting;
}

// Room and peer id must both match, so a notice about another room or peer does not end this
// meeting. Reason 13 makes _leaveMeeting remember the room for the rejoin.
int YMeetingManager::onReceiveInterrupt(const std::string& roomId, int peerId) {
  Lock lock(_mutex);
  if (_state != kInMeeting) {
    KLOG_ERROR_LIMITED("invalid state, %d", _state);
    return kInvalidState;
  }
  if (!_roomInfo) {
    KLOG_ERROR_LIMITED("invalid state _roomInfo = null");
    return kInvalidState;
  }
  if (roomId != _roomInfo->id) {
    KLOG_ERROR_LIMITED("interrupt for another meeting, %s-%s", roomId.c_str(), _roomInfo->id.c_str());
    return kOtherMeeting;
  }
  if (uint32_t(peerId) != _myPeerId) {
    KLOG_ERROR_LIMITED("interrupt for another peerId, %d-%d", int(_myPeerId), peerId);
    return kOtherMeeting;
  }
  KLOG(kLogError, "[wait reconnect], interrupt roomId [%s]  ", _interruptRoomId.c_str());
  _leaveMeeting(13);
  return kOk;
}

// ---------------------------------------------------------------- leave

void YMeetingManager::_leaveMeeting(int reason) {
  KLOG(kLogMain, "_leaveMeeting, reason=%d", reason);
  // Lets one leave through per meeting: a second call while the job is pending would otherwise
  // send another request and queue another engine leave.
  if (freeOrLeaving()) return;
  if (_uiManager) _uiManager->leaveMeeting(reason);
  const std::string room = _roomInfo ? _roomInfo->id : std::string();
  // Reason 13 is the interrupt: the remembered id makes the later reset report kInterrupt and lets
  // the next join recognise the room. Any other reason forgets it.
  if (reason == 13) {
    if (_roomInfo) {
      KLOG(kLogMain, "_leaveMeeting, but interrupt mode");
      _interruptRoomId = _roomInfo->id;
    } else {
      KLOG(kLogMain, "_leaveMeeting, but not have _roomInfo");
    }
  } else {
    _interruptRoomId.clear();
  }
  // Reason 3 asks to end the meeting, which is requested only for the host; for another user it
  // becomes a leave request.
  if (reason == 3) {
    if (_isHost) {
      send(createRequestEndMeeting(int(_myPeerId), room));
    } else {
      KLOG(kLogError, "end meeting fail, not host");
      send(createRequestLeaveMeeting(int(_myPeerId), room, 3));
    }
  } else if (reason != 4 && reason != 5 && _interruptRoomId.empty()) {
    // Reached for 8 (logout) and 12 (ping timeout), for example, but not for 4, which follows the
    // host's end, nor after an interrupt.
    send(createRequestLeaveMeeting(int(_myPeerId), room, reason));
  }
  // What the reports need is taken now; the engine is asked on the leave worker, outside the lock:
  // the engine reports (partner leaves, frames) under its own lock and then takes this one.
  LeaveReport report;
  // Copied by value into the job, because members such as _localInfo can be replaced once the lock
  // is released.
  report.room = room;
  report.peerId = int(_myPeerId);
  report.appUserId = localUserId();
  report.histogram = _histogramLog;
  report.name = _localInfo && _localInfo->localUser ? _localInfo->localUser->name : std::string();
  report.joinTime = _roomTimeMs;
  report.logPath = _initInfo ? _initInfo->logPath : std::string();
  // Set before the job is posted: the state now blocks a new join and a second leave until the
  // worker has reset it.
  _state = kLeaving;
  // The wait runs on the leave worker, outside the lock, on no GUI or engine thread.
  _leaveWorker.post(std::make_shared<FunctionJob>([this, reason, report] { _finishLeave(reason, report); }));
}

// Runs on the leave worker. The peer is called without the lock, which is taken only to send the
// reports and to settle the state.
void YMeetingManager::_finishLeave(int reason, const LeaveReport& report) {
  const std::string summary = _peerWrapper.getCallSummary();
  const int duration = report.histogram ? _peerWrapper.getCallDuration() : 0;
  {
    Lock lock(_mutex);
    send(createSignalRequestUploadLogString(summary, report.room, report.peerId, report.appUserId));
    if (report.histogram)
      send(createSignalRequestUploadLogFile(report.peerId, report.room, report.appUserId + "|" + report.name,
                                            report.joinTime, duration, report.logPath));
  }
  const int result = _peerWrapper.leaveMeeting(reason == 3, _options.leaveWaitMs);
  {
    Lock lock(_mutex);
    if (result != PeerWrapper::kTimedOut) {
      _resetFreeState();
      return;
    }
    KLOG(kLogError, "leave meeting timed out");
    // Sent before the link is closed. _state stays kLeaving, so no join gets in while the process
    // ends.
    send(createSignalRequestNotifyMeeting(kFree, _roomId));
  }
  // Outside the lock: closing the link joins its receive thread, which may be waiting for it.
  if (_messageTransfer) _messageTransfer->close();
  _options.exitProcess(2);
}

void YMeetingManager::_leaveInterruptMode() {
  KLOG(kLogMain, "_leaveMeeting, interrupt mode");
  if (_state != kFree) {
    KLOG(kLogMain, "_leaveMeeting,[invalid] interrupt mode not in kFree state ");
    return;
  }
  if (_interruptRoomId.empty()) {
    KLOG(kLogMain, "_leaveMeeting,[invalid] interrupt mode not has interruptRoomId");
    return;
  }
  // Cleared ahead of _resetFreeState, which would otherwise report kInterrupt instead of kFree.
  _interruptRoomId.clear();
  if (_uiManager) _uiManager->leaveMeeting(1);
  _resetFreeState();
}

// Returns to kFree and tells the chat client; call it under the lock. _roomId, _interruptRoomId,
// _initInfo and _localInfo survive: the notice below needs the first two, the next join the
// others.
void YMeetingManager::_resetFreeState() {
  _isHost = false;
  _histogramLog = false;
  _debugLog = false;
  _myPeerId = 0;
  _roomTimeMs = 0;
  _state = kFree;
  _roomInfo.reset();
  _friendList.reset();
  _mapPeerState.clear();
  _firstPing = true;
  _partnersChanged = false;
  _sharingPeerId = 0;
  _qualityRetryPeers.clear();
  _videoQualities.clear();
  // Only the notice differs: _state is kFree in both cases, so a rejoin is accepted after an
  // interrupt.
  if (!_interruptRoomId.empty()) {
    KLOG(kLogMain, "reset send free state but in interrupt mode");
    send(createSignalRequestNotifyMeeting(kInterrupt, _roomId));
  } else {
    send(createSignalRequestNotifyMeeting(kFree, _roomId));
  }
}

}  // namespace kestro_native
