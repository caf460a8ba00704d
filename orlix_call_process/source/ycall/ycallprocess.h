// The root controller of the call process: owns the chat-client link, the UI manager, the device
// inventory and both call sessions; receives every parsed chat-client message and every user
// action and hands each to the session that owns it. Incoming calls are held for a while after
// every "init" and arbitrated between the one-to-one and the group session.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "orlix_call_process/source/communication/ymessagedeseralizer.h"
#include "orlix_call_process/source/ycall/1_1/ycallinfo.h"
#include "orlix_call_process/source/ycall/common/ytimeout.h"
#include "orlix_call_process/source/ycall/group/ycallgroupinfo.h"
#include "orlix_call_process/source/ycall/ycallprocesspending.h"
#include "orlix_call_process/source/ycall/yuieventcallback.h"

namespace rora_call {

class YCallUiManagerInterface;
class YDeviceInfo;
class YMessageTransfer;

struct YCallProcessOptions {
  // Test seam: the default hold, which process tests pass back shortened.
  static constexpr int kHoldMs = 2000;
  static constexpr int kMaxIncomingRetries = 25;

  YCallInfoOptions oneToOne;                       // with the media peer's factory
  GroupPeerWrapper::PeerFactory groupPeerFactory;  // makes the group call peer
  YCallGroupInfo::Options group;
  int holdMs = kHoldMs;
  // How often an incoming call is offered again while the last call's window is still closing
  // (the session waits a moment each time) before the root gives up on it.
  // Test seam: fewer retries for the closing-window tests.
  int maxIncomingRetries = kMaxIncomingRetries;
  // Makes the UI manager on the GUI thread; the real one with its windows when empty.
  std::function<std::shared_ptr<YCallUiManagerInterface>(YUiEventCallback*)> makeUiManager;
  // Takes the one folder a call's packet capture files may be in ("" for none); set from the
  // first init. Empty: nothing is told.
  std::function<void(const std::string&)> setPacketCaptureFolder;
};

// The packet capture folder beside the call log: "<log folder>/packets", none without a log folder.
std::string packetCaptureFolderFor(const std::string& logFolder);

class YCallProcess : public YMessageDeserializer::Callback, public YUiEventCallback {
 public:
  // `pipePair`: the pipe the process writes to and the pipe it reads from, joined by ";". Opens
  // both pipes and sends "native-ready". On the GUI thread.
  explicit YCallProcess(const std::string& pipePair, YCallProcessOptions options = YCallProcessOptions());
  ~YCallProcess() override;
  YCallProcess(const YCallProcess&) = delete;
  YCallProcess& operator=(const YCallProcess&) = delete;

  bool isReady();

  // ---- YMessageDeserializer::Callback (pipe receive thread)
  void cmdHide() override;
  void cmdExit() override;
  void cmdCheckDevice(std::shared_ptr<YMakeCallInfo> info, bool fromRequest) override;
  void cmdMakeCall(std::shared_ptr<YMakeCallInfo> info) override;
  void cmdEndCall() override;
  void cmdGetListDevice() override;
  void onRequestCallResponse(std::shared_ptr<YRequestCallResponseInfo> info) override;
  void onYRtpResponse() override;
  void onIncomingCall(std::shared_ptr<YIncomingCallInfo> info) override;
  void onRinging(std::shared_ptr<YRingingInfo> info) override;
  void onAnswer(std::shared_ptr<YAnswerInfo> info) override;
  void onOnOffCamera(std::shared_ptr<OnoffCamMicInfo> info) override;
  void onMuteAudio(std::shared_ptr<OnoffCamMicInfo> info) override;
  void onShareScreen(std::shared_ptr<OnoffSharescreenInfo> info) override;
  void onAnswerAck(std::shared_ptr<YAnswerAckInfo> info) override;
  void onCancel(std::shared_ptr<YCancelInfo> info) override;
  void onEndCall(std::shared_ptr<YEndCallInfo> info) override;
  void onInit(std::shared_ptr<YInitInfo> info) override;
  void onUpdateLocal(std::shared_ptr<YCallUserInfo> info) override;
  void recvUpdateLang(std::string language) override;
  void onUpdateListDevice(std::shared_ptr<YCallDevice> devices) override;
  void onAdvancedOptions(const Json::Value& data) override;
  void onAliasName(const std::string& noiseId, const std::string& aliasName) override;
  void onGroupCallResponse(std::shared_ptr<YGroupReqCallRespInfo> info) override;
  void onGroupCreateCallResponse(std::shared_ptr<YGroupReqCreateCallRespInfo> info) override;
  void OnReceiveIncomingGroupCall(std::shared_ptr<YGroupIncomingCallInfo> info) override;
  void OnReceiveGroupRingRing(std::shared_ptr<YGroupRingingInfo> info) override;
  void OnReceiveGroupAnswer(std::shared_ptr<YGroupAnswerInfo> info) override;
  void OnReceiveGroupCancel(std::shared_ptr<YGroupCancelInfo> info) override;
  void OnReceiveGroupEndcall(std::shared_ptr<YGroupEndCallInfo> info) override;
  void OnReceiveResponseAddUser(std::shared_ptr<YGroupAddUserInternal> info) override;
  void OnReceiveAddUsersInfo(std::shared_ptr<YGroupAddUsersInfo> info) override;
  void OnReceiveResponseAnswerCall(std::shared_ptr<YGroupResponseAnswerInfo> info) override;
  void OnReceiveResponseRingring(std::shared_ptr<YGroupResponseRingringInfo> info) override;
  void OnReceiveResponsePing(std::shared_ptr<YGroupResponsePing> info) override;
  void OnReceiveBroadcast(std::shared_ptr<YGroupBroadcast> info) override;
  void OnReceiveConfig(std::shared_ptr<YGroupBroadcastConfig> info) override;
  void onGroupShareScreenResponse(std::shared_ptr<YGroupResponseShareScreen> info) override;

  // ---- YUiEventCallback (GUI thread)
  void UiAnswerCallEvent(bool accept, bool audioOnly) override;
  void UiMuteEvent(int value) override;
  void UiOnOffSpeakerEvent(int value) override;
  void UiShareScreenEvent(bool on, const std::string& sourceId, bool withSound) override;
  void UiOnOffCameraEvent(int value) override;
  void UiEndCallEvent() override;
  void UiCloseEvent() override;
  void UiIgnoreEvent() override;
  void UiShowSettingEvent(int kind) override;
  void UiUpdateDeviceEvent(std::shared_ptr<YCallDevice> device, int kind) override;
  void UiClosePrecallSettingEvent(bool proceed) override;
  void UiPrecallDialogClosedEvent(bool proceed) override;
  void UiRecallEvent(std::shared_ptr<YCallUserInfo> partner, int callType) override;
  void UiAddPartnerEvent(const std::vector<int>& userIds) override;
  void UiMutePartner(int partnerId, int mute) override;
  void UiRequestVideoQuality(const std::vector<YVideoQualityRequest>& requests) override;
  void OnFinishedHide() override;
  void sendActionLog(int code) override;
  void sendAction(int code) override;

  // End of the readiness hold (the hold timer's thread).
  void onPendingTimeout();

  // Read by tests: the root tests wait on the sessions' states and the hold, and the message fuzz
  // target puts the sessions' call ids into its messages.
  const std::shared_ptr<YCallInfo>& oneToOneSession() const { return callInfo_; }
  const std::shared_ptr<YCallGroupInfo>& groupSession() const { return groupInfo_; }
  YPendingSignals& pending() { return pending_; }

  // Session call states that the root tests.
  static constexpr int kStateIdle = 0;
  static constexpr int kStateClosing = 2;
  static constexpr int kStatePrecall = 3;

 private:
  // How an incoming call of either kind is offered to its session, given the other session.
  struct IncomingRoad {
    const char* entryLog;  // at every offer
    int entryLevel;
    const char* name;     // in the retry log lines
    std::function<void()> logBusy;  // when the other session is active
    int callId = 0;
    std::function<bool()> otherActive;
    std::function<int()> otherState;
    std::function<void()> forgetOtherPrecall;
    std::function<const std::string&()> inCallStatus;
    std::function<void()> saveUntilHidden;  // offered again once the other window has hidden
    std::function<int()> offer;             // the session's result
    std::function<void()> keepForRetry;
  };
  // Offers the call again while the session answers that the last window is still showing
  // (at most maxIncomingRetries times).
  void offerIncoming(const IncomingRoad& road);

  // Messages that arrive while the constructor still builds the sessions wait for it.
  bool waitBuilt();
  bool isStopping();
  bool oneToOneActive() const;
  bool groupActive() const;
  void answerNewCallState(bool inCall);

  YCallProcessOptions options_;
  std::mutex builtMutex_;
  std::condition_variable builtCv_;
  bool built_ = false;
  bool stopping_ = false;

  // Released in the reverse order.
  std::shared_ptr<YMessageTransfer> link_;
  std::shared_ptr<YCallUiManagerInterface> uiManager_;
  std::shared_ptr<YDeviceInfo> deviceInfo_;
  std::shared_ptr<YCallInfo> callInfo_;
  std::shared_ptr<YCallGroupInfo> groupInfo_;
  std::shared_ptr<YMakeCallInfo> makeCallInfo_;
  std::atomic<int> outgoingPreview_{1};
  std::atomic<int> inCallPreview_{1};
  std::shared_ptr<YTimeout<YCallProcess>> holdTimer_;
  std::atomic<bool> initialised_{false};
  YPendingSignals pending_;
  std::mutex makeCallMutex_;
};

}  // namespace rora_call
