// The group call session: one group call at a time, outgoing or incoming. It turns the chat
// client's group signals and the window's actions into engine operations (through its own
// GroupPeerWrapper) and the engine's events into signals, partner states and window updates.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "orlix_call_process/source/ycall/common/ycommontypes.h"
#include "orlix_call_process/source/ycall/common/yschedulethread.h"
#include "orlix_call_process/source/ycall/common/ytimeout.h"
#include "orlix_call_process/source/ycall/common/yworkerthread.h"
#include "orlix_call_process/source/ycall/group/grouppeerwrapper.h"
#include "orlix_call_process/source/ycall/group/yenginegroupcallback.h"
#include "orlix_call_process/source/ycall/group/ypartnerinfo.h"
#include "orlix_call_process/source/ycall/yuieventcallback.h"
#include "rora/ycommon/atomic.h"

namespace rora_call {

class YCallUiManagerInterface;
class YDeviceInfo;
class YMessageTransfer;

struct YCallGroupOptions {
  // Milliseconds of a monotonic clock (only differences are used); the engine clock when empty.
  std::function<int64_t()> clock;
  int engineEndWaitMs = GroupPeerWrapper::kEndWaitMs;
  // The pause before refusing an incoming call while the last call's window still shows.
  int stillShowingPauseMs = 200;
};

class YCallGroupInfo : public YEngineGroupCallback {
 public:
  static constexpr int kHandshakeTimeoutMs = 45000;
  static constexpr int kMakeCallTimeoutMs = 15000;
  static constexpr int kResendPeriodMs = 3000;
  static constexpr int kNetworkErrorMs = 10000;
  static constexpr int kPingGiveUpMs = 45000;
  static constexpr int kLostPartnerMs = 30000;
  static constexpr int kLateLeaveMs = 15000;
  static constexpr int kEndedCallWindowMs = 15000;
  static constexpr size_t kEndedCallsMax = 20;
  static constexpr int kDefaultPingIntervalMs = 1000;

  using Options = YCallGroupOptions;

  // Values of the call state; below kIncoming is the caller's side.
  enum CallState : int {
    kIdle = 0,
    kInCall = 1,
    kEnding = 2,  // and ended, until the window has hidden
    kDevicePrompt = 3,
    kRequested = 6,
    kCreated = 7,
    kPartnerRinging = 8,
    kIncoming = 10,
    kAnswering = 12,
  };

  YCallGroupInfo(std::shared_ptr<YCallUiManagerInterface> uiManager, std::shared_ptr<YMessageTransfer> messageTransfer,
                 std::shared_ptr<YDeviceInfo> deviceInfo, GroupPeerWrapper::PeerFactory peerFactory,
                 Options options = Options());
  ~YCallGroupInfo() override;
  YCallGroupInfo(const YCallGroupInfo&) = delete;
  YCallGroupInfo& operator=(const YCallGroupInfo&) = delete;

  int getCallState() const { return callState_.get(); }
  // Read by tests: the call id the session tests answer with, and the message fuzz target.
  int getCallId() const { return callId_.get(); }

  // ---- the root controller's operations (result codes: 0 done, -1 .. -11 refusals)
  int requestGroupCall(std::shared_ptr<YMakeCallInfo> info);
  int _endCurrentCall();  // "endCall" from the chat client
  void forgetLastPrecallSession();
  int recvInitInf(std::shared_ptr<YInitInfo> info);
  int recvGetListDevice();
  // fromWindow: the record came from the window (the chat client is told), else from the chat client.
  int recvUpdateListDevice(std::shared_ptr<YCallDevice> devices, bool fromWindow, int kind);
  int recvUpdateInputVolume(std::shared_ptr<YCallDevice> devices);
  int recvUpdateLocalInfo(std::shared_ptr<YCallUserInfo> info);
  int recvUpdateLanguage(const std::string& language);
  int recvAliasName(const std::string& noisedId, const std::string& aliasName);

  // ---- group signals
  int recvGroupCallResponse(std::shared_ptr<YGroupReqCallRespInfo> info);
  int receiveCreateCallResponse(std::shared_ptr<YGroupReqCreateCallRespInfo> info);
  int recvIncomGroupCall(std::shared_ptr<YGroupIncomingCallInfo> info);
  int recvGroupRing(std::shared_ptr<YGroupRingingInfo> info);
  int recvGroupAnswer(std::shared_ptr<YGroupAnswerInfo> info);
  int recvGroupCancel(std::shared_ptr<YGroupCancelInfo> info);
  int recvGroupEndCall(std::shared_ptr<YGroupEndCallInfo> info);
  int recvGroupAddUser(std::shared_ptr<YGroupAddUsersInfo> info);
  int receiveAddUser(std::shared_ptr<YGroupAddUserInternal> info);
  int recvAnswerResponse(std::shared_ptr<YGroupResponseAnswerInfo> info);
  int recvRingResponse(std::shared_ptr<YGroupResponseRingringInfo> info);
  int recvPingResponse(std::shared_ptr<YGroupResponsePing> info);
  int recvBroadcast(std::shared_ptr<YGroupBroadcast> info);
  int recvBroadcastConfig(std::shared_ptr<YGroupBroadcastConfig> info);
  int recvShareScreenResponse(std::shared_ptr<YGroupResponseShareScreen> info);

  // ---- window events
  int UiAnswCall(bool accept, bool audioOnly);
  void UiMuteEvent(int on);
  void UiOnOffSpeakerEvent(int on);
  void UiOnOffCameraEvent(int on);
  void UiEndCallEvent();
  void UiCloseEvent();
  void UiIgnoreEvent();
  void onShowSetting(int kind);
  // The device check or the missing-device prompt of this session's call request has closed: the
  // session leaves its prompt state; a call that has replaced the prompt keeps its state.
  void onPrecallSettingClosed();
  void onPrecallDialogClosed();
  int UiAddPartnerEvent(const std::vector<int>& userIds);
  void UiMutePartner(int userId, int mute);
  void UiRequestVideoQuality(const std::vector<YVideoQualityRequest>& requests);
  void onWindowHidden();

  // ---- the share-screen manager's callbacks (registered by the constructor)
  void setExcludedApps(bool on);
  void onStopShare(bool on);
  // A window share: `screen` is the share-screen peer id.
  void onShareScreen(bool start, int window, int screen);
  // A screen share by the screen's name: `screen` is the share-screen peer id.
  void onShareWindow(bool start, const std::string& source, int screen);
  void onShareState(bool on);
  // Read by tests: the local share and the sharer's peer id as the share-screen manager keeps them
  // (the session keeps no share state of its own).
  bool isLocalSharing() const;
  int sharerId() const;

  // ---- engine events
  int getNetworkType() override;
  void onCallConfirmed() override;
  void onCallEnd() override;
  void onCallInit() override;
  void onCallAutoHangup() override;
  void onInitMeetingFailed(int code) override;
  void onInitYrtpFailed(int code) override;
  void onInitYrtpWithServer(const std::string& rtpServer, const std::string& rtcpServer) override;
  void onMeetingEnded(int code) override;
  void onCallErr(int code) override;
  void onGroupEvent11(int, int, int) override;
  void onCallAudioState(int userId, int code) override;
  void onCallVideoState(int, int) override;
  void onGroupEvent14(int, int, int) override;
  void onGroupEvent15(int, int) override;
  void onGroupEvent16(int, int) override;
  void onGroupEvent17(int) override;
  void onPartnerSpeakingStateChanged(const std::string& text) override;
  void onCallStats(const std::string& text) override;
  void onLocalVideoFrame(const webrtc::VideoFrame& frame) override;
  void onShareScreenFrame(const webrtc::DesktopFrame* frame) override;
  void onWindowListChanged(rora::DesktopFrameNSP::WindowListMapPtr list) override;
  void onScreenListChanged(rora::DesktopFrameNSP::WindowListMapPtr list) override;
  void onGroupEvent28() override;
  void onShareScreenRefused() override;
  void onShareScreenStopped() override;
  void onPartnerVideoFrame(int userId, const webrtc::VideoFrame& frame) override;
  void onVidDeviceConnected(rora::VideoDevicePtr device) override;
  void onVidDeviceDisconnected(rora::VideoDevicePtr device) override;
  void onRecordDeviceConnected(rora::AudioDevicePtr device) override;
  void onRecordDeviceDisconnected(rora::AudioDevicePtr device) override;
  void onPlayoutDeviceConnected(rora::AudioDevicePtr device) override;
  void onPlayoutDeviceDisconnected(rora::AudioDevicePtr device) override;
  void onCurrentRecordDeviceChanged(rora::AudioDevicePtr device, int reason) override;
  void onCurrentPlayoutDeviceChanged(rora::AudioDevicePtr device, int reason) override;
  void onCurrentVideoDeviceChanged(rora::VideoDevicePtr device, int reason) override;
  void onRecordDevicePower(int value) override;
  void onPlayoutDevicePower(int value) override;
  void onRecordDeviceVolume(int value) override;
  void onPlayoutDeviceVolume(int value) override;
  void onDeviceAvailable(int kind, bool available) override;
  void onLocalCameraStopped() override;
  void onCameraUnusable(bool unusable) override;
  void onMicrophoneUnusable(bool unusable) override;
  void onSpeakerUnusable(bool unusable) override;
  void onMicrophoneTooQuiet(bool quiet) override;
  void onMicOffReminder() override;
  void onSpeakerOffReminder() override;

  // ---- partner map (also used by the signal and event handlers)
  void updatePartnerUi(int userId);
  int countPartnersInCall();
  std::shared_ptr<YPartnerInfo> findPartner(int userId);
  std::vector<std::shared_ptr<YPartnerInfo>> partnerList();

 private:
  struct EndRequest {
    int mode = 0;
    int reason = 0;
    int code = 0;
  };
  struct EndedCall {
    int callId = 0;
    int hostCall = 0;
    int64_t tick = 0;
  };
  struct EndLog {
    bool isCaller = false;
    bool valid = false;
    std::string data;
    int status = 0;
    int duration = 0;
    int64_t joinTime = 0;
    int groupId = 0;
    int hostCall = 0;
    std::vector<std::string> partners;
  };
  struct CallRecord {
    int hostCall = 0;
    int fromId = 0;
    int callId = 0;
    std::string session;
    bool incoming = false;
    std::string statFilename;
  };

  int64_t now() const;
  int8_t callType8() const;  // the call type as the senders take it
  std::shared_ptr<YInitInfo> initInfo();
  std::shared_ptr<YCallUserInfo> localUser();
  std::shared_ptr<YPingUserData> localStatus();
  int localUserId();

  // end of a call
  void _endCurrentCall(int mode, int reason, int code);
  void _cancelCurrentCall(int reason, int code);
  void _rejectCurrentCall(int reason, int code);
  void _acceptCurrentCall();
  void _processEndCall(int mode, int reason, int code);
  void _procEndCall();
  // Adds the engine's stop-progress marker to the end summary; false when it is no JSON object.
  static bool addEndCallState(std::string& summary, int marker);
  // Returns once an end job has reset its call (at once when none is between hiding its window and
  // the reset), so a new call is never wiped by the reset of the one before.
  void waitForEndTail();
  void _getLogEndCall(int reason, int code);
  void _sendLogEndCall(int previousState);
  void startAsync(std::function<void()> work);
  void reset();
  int getCallDuration();
  bool openEndGate();

  // devices
  int checkDevices(int callType);
  void _applyDeviceSetting(int callType, int kind);
  void _rescanListDevice(bool cameras, bool audio);
  void _updateListDeviceToMain();
  void registerNotifier(bool video);
  void unregisterNotifier();
  void onDeviceFlag(bool YCallDevice::*flag, bool value, int code);
  void onAudioDeviceEvent(bool input, bool connected, const rora::AudioDevicePtr& device);
  void answerJob();
  void endFromWindow();

  // call set-up
  void _updateCallInfoOutgoing(const std::shared_ptr<YMakeCallInfo>& info);
  void _updateCallInfoIncoming(const std::shared_ptr<YGroupIncomingCallInfo>& info);
  void _prepareCallConfig(const std::shared_ptr<YGroupIncomingCallInfo>& info);
  std::string buildClientInfo(bool logDebug);
  void onResendCallRequest();
  void onResendAnswer();
  void onPingTick();
  void onHandshakeTimeout();
  void onMakeCallTimeout();
  void startPing(int interval);
  void setLocalStatus(int userId, int callState);
  void setLocalUserIdLocked(int userId);  // valuesMutex_ held
  // Replaces the local status record by a changed copy (readers keep the record they took).
  void updateLocalStatus(const std::function<void(YPingUserData&)>& change);
  void broadcastLocalStatus();

  // partners
  void addPartnersOfResponse(const std::shared_ptr<YGroupReqCallRespInfo>& info);
  void addPartnersOfIncomingCall(const std::shared_ptr<YGroupIncomingCallInfo>& info);
  void _addPartners(const std::shared_ptr<YGroupAddUsersInfo>& info);
  void _handleAddUserFailures(const std::shared_ptr<YGroupAddUsersInfo>& info);
  void onPartnerRinging(int userId);
  void onPartnerAnswered(int userId);
  void _applyPartnerStatus(const std::shared_ptr<YPartnerInfo>& partner, const std::shared_ptr<YPingUserData>& status);
  void applyMediaStates(const std::shared_ptr<YPartnerInfo>& partner, int audioState, int videoState);
  void _processLeavePartner(int userId);
  void _removePartner(int userId, int reason);
  std::shared_ptr<YPartnerInfo> insertPartner(const std::shared_ptr<YCallUserInfo>& user);
  int checkCall(int callId, const int* hostCall);

  // screen sharing
  void registerShareCallbacks();
  void clearShareCallbacks();
  void _addSharePartner(const std::shared_ptr<YPingUserData>& status);
  void showShareStartedToast(const std::shared_ptr<YCallUserInfo>& sharer);
  void showShareStoppedToast(const std::shared_ptr<YCallUserInfo>& sharer);
  void showShareToast(int textId, const std::shared_ptr<YCallUserInfo>& sharer);

  const std::shared_ptr<YCallUiManagerInterface> ui_;
  const std::shared_ptr<YMessageTransfer> link_;
  const std::shared_ptr<YDeviceInfo> deviceInfo_;
  const Options options_;

  YWorkerThread worker_;
  YScheduleThread pingTimer_;
  YScheduleThread resendTimer_;
  GroupPeerWrapper peer_;
  rora::AtomicFlag callState_{0};

  mutable std::mutex valuesMutex_;  // guards the records and texts below
  CallRecord callRecord_;
  Json::Value clientInfo_;
  std::string rtpServer_, rtcpServer_;
  std::shared_ptr<YInitInfo> initInfo_;
  std::shared_ptr<YGroupInfo> groupInfo_;
  std::shared_ptr<YMakeCallInfo> makeCallInfo_;
  std::vector<std::string> partnerIds_;
  std::string session_;
  EndLog endLog_;
  int groupId_ = 0;

  std::mutex containerMutex_;
  std::unordered_map<uint32_t, std::shared_ptr<YPartnerInfo>> partners_;
  std::map<std::string, int> noiseIds_;
  std::map<std::string, std::string> addUserAvatars_;
  std::deque<EndRequest> endRequests_;
  std::map<std::string, int> micWarnings_;
  std::list<EndedCall> endedCalls_;
  std::vector<std::future<void>> asyncEnds_;

  std::atomic<int> hostCall_{0};
  std::atomic<int> fromId_{0};
  rora::AtomicCounter callId_{0};
  rora::AtomicCounter endSent_{1};
  std::atomic<bool> isCaller_{false};
  std::atomic<int> maxUsers_{0};
  std::atomic<bool> pingStarted_{false};
  std::atomic<bool> networkErrorShown_{false};
  rora::AtomicInt64 lastPingOk_{0};
  std::atomic<bool> requestAnswered_{false};
  std::atomic<bool> partnerRang_{false}, partnerAnswered_{false}, partnerBusy_{false}, partnerRejected_{false};
  std::atomic<bool> deviceSettingOk_{true};
  std::atomic<bool> answered_{false};
  std::atomic<bool> confirmed_{false};
  std::atomic<bool> freeAfterEnd_{false};
  std::mutex endTailMutex_;  // held by an end job from hiding the window to the reset
  std::atomic<int> callType_{1};
  std::atomic<int> endStatusOverride_{0};
  std::atomic<bool> precallPending_{false};
  std::atomic<bool> notifierRegistered_{false};

  YTimeout<YCallGroupInfo> handshakeTimeout_;
  YTimeout<YCallGroupInfo> makeCallTimeout_;
};

}  // namespace rora_call
