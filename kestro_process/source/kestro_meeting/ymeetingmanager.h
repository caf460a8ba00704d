// The one meeting of the meeting process: turns the chat client's messages, the windows'
// actions and the engine's callbacks into the meeting state, engine operations, UI updates and
// requests back to the chat client. Every entry runs under one lock; the engine leave (up to
// the leave limit) waits on a thread of the manager's own, never under that lock, never on the
// GUI thread or an engine thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_common/data/signaldata.h"
#include "kestro_process/source/kestro_device/ydeviceinfo.h"
#include "kestro_process/source/kestro_meeting/peerwrapper.h"
#include "kestro_process/source/kestro_process/kestrouimanagerapi.h"
#include "orlix_call_process/source/ycall/common/yworkerthread.h"
#include "rora/conference/kestro/yrtccallback.h"

namespace kestro_native {

// Where the manager's requests go: the link to the chat client.
class RequestSink {
 public:
  virtual ~RequestSink() = default;
  // Takes the request.
  virtual int sendRequest(RequestBase* request) = 0;
  virtual void close() = 0;
};

// What the screen-share state runs in the manager: the picker's opening and closing, the shared
// sound, the start and stop of a screen or window share, and the two share requests.
struct ShareCallbacks {
  std::function<void()> refresh;
  std::function<void()> clear;
  std::function<void(bool on)> sound;
  std::function<void(bool start, int sourceId, int shareStreamId)> screen;
  std::function<void(bool start, const std::string& title, int shareStreamId)> window;
  std::function<void(ARequestListener*, const std::string& roomId, const std::string& token)> token;
  std::function<void(ARequestListener*, int peerId, const std::string& roomId, int status)> userShare;
};

// What the manager reads of the screen-share picker's state.
class ScreenShareState {
 public:
  virtual ~ScreenShareState() = default;
  // The peer id under which this user's own share is sent, 0 when none.
  virtual int shareStreamId() = 0;
  virtual bool isSharing() = 0;
  virtual std::string session() = 0;
  virtual void stopCurrentShare() = 0;
  virtual void updateWindowList(rora::DesktopFrameNSP::WindowListMapPtr windows) = 0;
  virtual void updateScreenList(rora::DesktopFrameNSP::WindowListMapPtr screens) = 0;
  // The title of a listed screen or window; empty when it is not listed.
  virtual std::string sourceTitle(int /*sourceId*/) { return std::string(); }
  // The id of the listed window of that title (the selected one first); -1 when none.
  virtual int windowIdOf(const std::string& /*title*/) { return -1; }
  // Called once by the manager at construction.
  virtual void registerCallbacks(ShareCallbacks /*callbacks*/) {}
};

// Lets calls from objects that outlive the manager into it only while it lives: a call runs
// inside `run` while the gate is open; `close` refuses later calls and waits until the calls in
// progress on other threads have returned (one on the closing thread itself goes on). Calls are
// counted, not serialized, so they may still run side by side and take the manager's own locks.
class ManagerCallGate {
 public:
  template <typename Fn>
  bool run(Fn&& fn) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!open_) return false;
      inside_.insert(std::this_thread::get_id());
    }
    struct Leave {
      ManagerCallGate* gate;
      ~Leave() { gate->leave(); }
    } leave{this};
    fn();
    return true;
  }
  void close() {
    std::unique_lock<std::mutex> lock(mutex_);
    open_ = false;
    const std::thread::id self = std::this_thread::get_id();
    done_.wait(lock, [&] { return inside_.size() == inside_.count(self); });
  }

 private:
  void leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    inside_.erase(inside_.find(std::this_thread::get_id()));
    done_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable done_;
  bool open_ = true;
  std::multiset<std::thread::id> inside_;
};

struct MeetingManagerOptions {
  PeerWrapper::PeerFactory peerFactory;
  int leaveWaitMs = 9000;
  // Ends the process when the engine does not leave in time (default: _exit).
  std::function<void(int)> exitProcess;
  std::shared_ptr<ScreenShareState> shareState;  // none: nothing is ever shared
};

class YMeetingManager : public rora::KestroCallback {
 public:
  enum State { kFree = 0, kInMeeting = 1, kReset = 2, kInitMeeting = 3, kInterrupt = 4, kLeaving = 5 };
  enum Result { kOk = 0, kNothing = -2, kOtherMeeting = -3, kInvalidState = -4, kInvalidData = -5 };
  static constexpr uint32_t kLocalUiId = 2;

  YMeetingManager(std::shared_ptr<KestroUiManagerApi> ui, std::shared_ptr<RequestSink> link,
                  std::shared_ptr<YDeviceInfo> devices, MeetingManagerOptions options);
  ~YMeetingManager();

  // Test seam: the meeting's state (read by the meeting tests' waits).
  int state();
  std::map<uint32_t, std::shared_ptr<YPartnerState>> partners();
  // Blocks until no leave is waiting for the engine, at most `limitMs` (0: no limit). A leave
  // still stuck in the engine then ends the process as a leave over its limit does (the link
  // closed, exit code 2) and false is returned.
  bool waitLeaveDone(int limitMs = 0);
  int leaveWaitMs() const { return _options.leaveWaitMs; }

  // ---- chat client (pipe receive thread)
  int onReceiveInitInfo(std::shared_ptr<YInitInfo> info);
  int onReceiveUpdateLocalInfo(std::shared_ptr<YLocalInfo> info);
  int onReceiveUpdateLanguage(const std::string& language);
  int onReceiveInterrupt(const std::string& roomId, int peerId);
  int onReceiveReqJoinRoom(std::shared_ptr<YJoinMeetingData> data);
  int receiveReqEndCall(std::shared_ptr<YEndCallData> data);
  int onReceiveFriendList(std::shared_ptr<YFriendListInfo> friends);
  int onReceivePing(std::shared_ptr<YPingData> ping);
  int onReceiveSignalNewPeerJoin(std::shared_ptr<YNewPeerJoinData> data);
  int onReceiveSignalPeerMute(std::shared_ptr<YPeerMuteDeviceData> data);
  int onReceiveSignalPeerLeave(std::shared_ptr<YPeerLeaveMeetingData> data);
  int onReceiveSignalHostEnd(std::shared_ptr<YHostEndMeetingData> data);
  int onReceiveSignalHostMute(std::shared_ptr<YHostMuteData> data);
  int OnReceiveSignalHostMuteAll(std::shared_ptr<YHostMuteAllData> data);
  int onReceiveSignalPeerReqUnmute(std::shared_ptr<YPeerReqUnmuteData> data);
  int onReceiveSignalHostKickPeer(std::shared_ptr<YHostKickPeerData> data);
  int OnReceiveSignalPeerShareScreen(std::shared_ptr<YPeerShareScreenData> data);
  int onReceiveSignalTextFromVoice(std::shared_ptr<YTextFromVoiceData> data);
  int onReceiveSignalToggleTranscript(std::shared_ptr<YToggleTranscriptData> data);
  int onReceiveCallSetting(std::shared_ptr<YCallSettingData> data);
  void onPeerShareScreenState(bool sharing, int id);
  void onShareScreenSignalFailed(int code);

  // ---- windows and panels (GUI thread)
  void OnUiEndMeeting();
  void OnUIMute(bool mute, int cause);
  void OnUiOnOffCamera(bool on);
  void OnUiLeaveMeeting();
  void OnUiRaiseHand(bool raise, ARequestListener* listener);
  void OnUiLockMeeting(bool lock);
  void OnUiShareScreen(bool start, const std::string& source);
  void OnUiMutePartner(uint32_t userId, bool mute);
  void OnUiEnableVideoPartner(uint32_t userId, bool on);
  void OnUiKickPartner(uint32_t userId, bool ban, ARequestListener* listener);
  void OnUiRequestVideoQuality(const std::map<int, int>& qualities);
  void OnUiShowSetting(int kind);
  void OnUiInviteMembers(const std::vector<std::string>& userIds);
  void OnUiMuteAllPartner(bool mute, ARequestListener* listener);
  void OnPinPartnerVid(uint32_t userId, bool pin);
  void OnUiChangeRoomSetting(bool on, ARequestListener* listener);
  void OnUiBanShareScreen(uint32_t receiver, bool ban, ARequestListener* listener);
  void OnUiRequestRoomInfo(ARequestListener* listener);
  void OnUiRequestRoomUser(const std::string& roomId, const std::string& userId, ARequestListener* listener);
  void OnUiRequestConfigApp();
  void OnUiRequestRoomUsers(const std::string& id, const std::string& scrollId, ARequestListener* listener);
  void OnUiPeerLeave(std::shared_ptr<YPeerLeaveMeetingData> data);
  void OnUiRequestFriendList();
  void recvUpdateListDevice(std::shared_ptr<YCallDevice> devices, bool send);
  void recvUpdateInputVolume(std::shared_ptr<YCallDevice> devices);

  // ---- the screen-share picker's callbacks (GUI thread)
  void onShareRefresh();
  void onShareClear();
  void onShareSound(bool on);
  void onShareScreenPicked(bool start, int screenSourceId, int shareStreamId);
  void onShareWindowPicked(bool start, const std::string& window, int shareStreamId);
  void onShareToken(ARequestListener* listener, const std::string& id, const std::string& token);
  void onUserShare(ARequestListener* listener, int peerId, const std::string& roomId, int status);

  // ---- rora::KestroCallback (engine threads, the proxy's worker)
  int32_t getNetworkType() override { return 0; }
  void onCallConfirmed() override;
  void onCallEnd() override;
  void onCallInit() override;
  void onCallAutoHangup() override;
  void onCallInitMeetingFailed(int32_t code) override;
  void onJoinMeetingFailed(int32_t code) override;
  void onCallJoinMeetingSuccess(const std::string& rtpAddress, const std::string& rtcpAddress) override;
  void onMeetingEnded(uint8_t reason) override;
  void onCallErr(int32_t code) override;
  void onNetworkLevel(int32_t, int32_t, int32_t) override {}
  void onCallAudioState(int32_t partnerId, int32_t state) override;
  void onCallVideoState(int32_t partnerId, int32_t state) override;
  void onPartnerVideoSizeChanged(int32_t, int32_t, int32_t) override {}
  void onLocalVideoSizeChanged(int32_t, int32_t) override {}
  void onPartnerLeave(int32_t partnerId, int32_t reason) override;
  void onPartnerJoin(int32_t partnerId) override;
  void onActiveSpeakers(const std::string& speakersJson) override;
  void onActiveSpeakerChanged(int32_t partnerId, int32_t flag) override;
  void onStatsUpdate(const rora::kestro::PeerStats&) override {}
  void onStatsJson(const std::string& statsJson) override;
  void onLocalVideoFrame(const webrtc::VideoFrame& frame) override;
  void onScreenCaptureFailed() override;
  void onScreenCaptureFrame(const webrtc::DesktopFrame& frame) override;
  void onWindowListChanged(rora::DesktopFrameNSP::WindowListMapPtr windows) override;
  void onScreenListChanged(rora::DesktopFrameNSP::WindowListMapPtr screens) override;
  void onShareScreenStarted() override {}
  void onShareScreenError(int32_t code) override;
  void onPartnerVideoFrame(int32_t streamId, const webrtc::VideoFrame& frame) override;
  void onVidDeviceConnected(rora::VideoDevicePtr device) override;
  void onVidDeviceDisconnected(rora::VideoDevicePtr device) override;
  void onRecordDeviceConnected(rora::AudioDevicePtr device) override;
  void onRecordDeviceDisconnected(rora::AudioDevicePtr device) override;
  void onPlayoutDeviceConnected(rora::AudioDevicePtr device) override;
  void onPlayoutDeviceDisconnected(rora::AudioDevicePtr device) override;
  void onCurrentRecordDeviceChanged(rora::AudioDevicePtr device, int32_t kind) override;
  void onCurrentPlayoutDeviceChanged(rora::AudioDevicePtr device, int32_t reason) override;
  void onCurrentVideoDeviceChanged(rora::VideoDevicePtr device, int32_t kind) override;
  void onRecordDeviceLevel(int32_t level) override;
  void onAudioLevelReport(int32_t) override {}
  // The engine raises no record-volume notice (its audio device reports no input volume); the
  // slot stays as the callback interface has it.
  void onRecordDeviceVolume(int32_t volume) override;
  void onPlayoutDeviceVolume(int32_t volume) override;
  void onDeviceScanResult(int32_t, int32_t) override {}
  void onVideoDeviceStartFailed(int32_t code) override;
  void onVideoDeviceProblem(bool) override {}
  void onRecordDeviceProblem(bool) override {}
  void onPlayoutDeviceProblem(bool) override {}
  void onRecordInputProblem(bool) override {}

 private:
  using Lock = std::lock_guard<std::recursive_mutex>;

  bool freeOrLeaving() const { return _state == kFree || _state == kLeaving; }
  void send(RequestBase* request);
  std::string localUserId() const;
  int shareStreamId() const;
  bool shareRunning() const;
  void registerPanelListeners();
  void registerShareCallbacks();

  // The engine's device lists. Read with the engine's direct getters, never under _mutex: an
  // engine thread may hold the engine's locks while it raises an event that takes _mutex.
  struct DeviceLists {
    bool audio = false, video = false;
    std::vector<rora::AudioDevicePtr> mics, speakers;
    rora::AudioDevicePtr currentSpeaker;
    std::vector<rora::VideoDevicePtr> cameras;
  };
  int _initMeeting(const DeviceLists& lists);
  int _joinMeeting(const std::shared_ptr<YJoinMeetingData>& data);
  void _leaveMeeting(int reason);
  struct LeaveReport {
    std::string room;
    int peerId = 0;
    std::string appUserId;
    bool histogram = false;
    std::string name;
    int64_t joinTime = 0;
    std::string logPath;
  };
  void _finishLeave(int reason, const LeaveReport& report);
  void _leaveInterruptMode();
  void _resetFreeState();
  DeviceLists _readDeviceLists(bool audio, bool video);
  // Under _mutex. `takeCurrentSpeaker`: the engine's current speaker (with an id text) becomes
  // the chosen one, as at the meeting's start and when the settings open.
  void _storeDeviceLists(const DeviceLists& lists, bool takeCurrentSpeaker);

  int checkSignal(int id, const std::string& roomId);
  bool _hasPartner(uint32_t id) const;
  void _addPartner(const std::shared_ptr<YPartnerState>& partner, bool notify);
  void _removePartner(uint32_t id, int cause);
  void _notifyPartnerMuteMic(uint32_t id, bool mute, int cause);
  void _notifyPartnerOnOffCamera(uint32_t id, bool on, int cause);
  void _onPartnerShareScreen(uint32_t id, int videoState);
  void _notifyLocalMuteMic(bool mute, bool request, int cause);
  void _notifyLocalOnOffCamera(bool on, bool request, int cause);
  void _localMicAction(bool mute, int cause);
  void _localCameraAction(bool on);
  void _applyDevicesToEngine();
  void _onVideoDevicesChanged(const DeviceLists& lists);
  void _onAudioDevicesChanged(int kind, const DeviceLists& lists);
  std::shared_ptr<KestroUserInfo> userOf(const YPartnerState& state) const;

  MeetingManagerOptions _options;
  PeerWrapper _peerWrapper;
  std::shared_ptr<YDeviceInfo> _deviceInfo;
  std::shared_ptr<KestroUiManagerApi> _uiManager;
  std::shared_ptr<RequestSink> _messageTransfer;
  std::shared_ptr<YInitInfo> _initInfo;
  std::shared_ptr<YLocalInfo> _localInfo;
  std::shared_ptr<YRoomInfo> _roomInfo;
  std::shared_ptr<YFriendListInfo> _friendList;
  std::map<uint32_t, std::shared_ptr<YPartnerState>> _mapPeerState;
  std::shared_ptr<YPartnerState> _localState;
  int _state = kFree;
  int64_t _roomTimeMs = 0;
  std::recursive_mutex _mutex;
  bool _isHost = false;
  bool _histogramLog = false;
  bool _debugLog = false;
  uint32_t _myPeerId = 0;
  std::string _language = defaultLanguage();
  std::string _roomId;
  std::string _interruptRoomId;
  bool _firstPing = true;
  bool _partnersChanged = false;
  uint32_t _sharingPeerId = 0;
  std::set<int> _qualityRetryPeers;
  std::map<int, int> _videoQualities;
  // The process-wide panel store and the share picker outlive the manager; their calls pass here.
  std::shared_ptr<ManagerCallGate> _gate = std::make_shared<ManagerCallGate>();
  rora_call::YWorkerThread _leaveWorker;
};

}  // namespace kestro_native
