// The one-to-one call session: turns the chat client's one-to-one signals into call steps, listens
// to the media peer's events, carries out the user's actions and ends every call through one end
// job on its own worker. One session serves one call after another for the life of the process.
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

#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "orlix_call_process/source/ycall/1_1/peerwrapper.h"
#include "orlix_call_process/source/ycall/1_1/ycallinforecords.h"
#include "orlix_call_process/source/ycall/1_1/yenginecallcallback.h"
#include "orlix_call_process/source/ycall/common/ycommontypes.h"
#include "orlix_call_process/source/ycall/common/yschedulethread.h"
#include "orlix_call_process/source/ycall/common/ytimeout.h"
#include "orlix_call_process/source/ycall/common/yworkerthread.h"

namespace rora_call {

class YDeviceInfo;
class YMessageTransfer;

struct YEndCallReason {
  enum type {
    kNormal = 0,
    kBusy = 4,
    kRejected = 6,
    kAnsweredElsewhere = 7,
    kCalleeRelayFailed = 8,
    kLocalRefused = 9,
    kRelayInitFailed = 15,
    kIgnored = 24,
  };
};

// Durations and limits of the one-to-one session; tests configure short ones.
struct YCallInfoOptions {
  PeerWrapper::PeerFactory peerFactory;  // makes the media peer on the wrapper's worker
  int handshakeMs = 45000;
  int relayRequestMs = 15000;
  int ringMs = 15000;
  int relayToInCallMs = 30000;
  int repeatMs = 3000;          // request-call and answer signal repeats
  int endWaitMs = PeerWrapper::kEndWaitMs;
  int hideWaitMs = 200;         // an incoming call while the last window is closing
  int engineWaitMs = 6000;      // longest an engine thread waits for the session's worker
  // Test seam: a short keep time for the early-cancel tests.
  int endedCallKeepMs = 45000;  // how long an early cancel refuses its incoming call
  // Test seam: a small list bound for the early-cancel tests.
  size_t endedCallsMax = 64;
  std::function<int64_t()> nowMs;  // wall-clock ms; getTickMs64 when empty
};

class YCallInfo : public YEngineCallCallback {
 public:
  enum EndcallAction {
    kKeepStatus = 0,  // the windows keep the end status the caller asked for
    kHideWindow = 1,  // post the ending state and hide the call window
  };

  // Call states.
  enum State {
    kIdle = 0,
    kInCall = 1,
    kEnding = 2,
    kPreCall = 3,
    kDialing = 6,
    kRelayAnswered = 7,
    kRinging = 8,
    kCallerConnecting = 9,
    kIncoming = 10,
    kCalleeConnecting = 13,
  };

  using Options = YCallInfoOptions;


  YCallInfo(std::shared_ptr<YCallUiManagerInterface> ui, std::shared_ptr<YMessageTransfer> link,
            std::shared_ptr<YDeviceInfo> devices, Options options = Options());
  ~YCallInfo() override;
  YCallInfo(const YCallInfo&) = delete;
  YCallInfo& operator=(const YCallInfo&) = delete;

  int getCallState() const { return state_.load(); }
  // Read by tests: the call id the session tests answer with, and the message fuzz target.
  int getCallId() const { return callId_.load(); }
  int getCallType() const;

  // ---- chat-client requests and signals (pipe receive thread)
  int recvInitInf(const std::shared_ptr<YInitInfo>& info);
  int receiveRequestCheckDevice(const std::shared_ptr<YSettingMenuConfig>& config);
  void forgetLastPrecallSession();
  int requestEndCall();
  int requestCall(const std::shared_ptr<YMakeCallInfo>& info);
  int recv401Resp(const std::shared_ptr<YRequestCallResponseInfo>& info);
  // The relay response is taken only for a relay request this session sent; a call id or session
  // given with it must be the current call's.
  int recv416Resp(int callId = 0, const std::string& session = std::string());
  int recvRing(const std::shared_ptr<YRingingInfo>& info);
  int recvAnswer(const std::shared_ptr<YAnswerInfo>& info);
  int recvIncomCall(const std::shared_ptr<YIncomingCallInfo>& info);
  int recvAnsAck(const std::shared_ptr<YAnswerAckInfo>& info);
  int recvCancel(const std::shared_ptr<YCancelInfo>& info);
  int recvEndCall(const std::shared_ptr<YEndCallInfo>& info);
  int recvOnOffCamera(const std::shared_ptr<OnoffCamMicInfo>& info);
  int recvMuteAudio(const std::shared_ptr<OnoffCamMicInfo>& info);
  int recvShareScreen(const std::shared_ptr<OnoffSharescreenInfo>& info);
  int recvAliasName(const std::string& noisedId, const std::string& aliasName);
  int recvUpdateLang(const std::string& language);
  int recvGetListDevice();
  int recvUpdateListDevice(const std::shared_ptr<YCallDevice>& devices, bool fromWindow, int kind);
  int recvUpdateInputVolume(const std::shared_ptr<YCallDevice>& devices);

  // ---- user actions (GUI thread); none of them waits for the session's worker
  int UiAnswerCallEvent(bool accept, bool audioOnly);
  void UiMuteEvent(bool muted);
  void UiOnOffSpeakerEvent(bool on);
  void UiShareScreenEvent(bool on, const std::string& sourceId, bool withSound);
  void UiOnOffCameraEvent(bool on);
  int UiEndCallEvent();
  int UiCloseEvent();
  void UiIgnoreEvent();
  void UiShowSettingEvent(int kind);
  // Ends the open device check from its dialog; false when there is none, because a new call has
  // replaced it (and ended it) or the session has left it: the caller then leaves the sessions alone.
  bool closeCheckDevice();
  // Frees the session from the missing-device prompt of its call request; false when the prompt is
  // no longer the session's (a new call or an incoming call has replaced it): nothing is changed.
  bool closePrecallPrompt();
  void setIdle();

  // ---- engine events (engine threads)
  int getNetworkType() override;
  void onCallStats(const std::string& statsJson) override;
  void onLogLine(const std::string& line) override;
  void onCallState(int state) override;
  void onIncomCall() override;
  void onMakeCall() override;
  void onCallAutoHangup() override;
  void onCallQualityChanged(int quality) override;
  void onInitYrtpFailed(int code) override;
  void onInitYrtpWithServer(const std::string& rtp, const std::string& rtcp) override;
  void onCallAudioState(int code) override;
  void onCallChangeYRTP(int result, const std::string& rtp, const std::string& rtcp) override;
  void onCallUpdateP2PStatus(int state, int status) override;
  void onCallVideoState(int code) override;
  void onVideoSizeChange(int width, int size, bool local) override;
  void onCallErr(int code) override;
  void onRequestNewServer(const std::string& text) override;
  void onLocalVideoFrame(const webrtc::VideoFrame& frame) override;
  void onLocalFrameBuffer(const RawVideoFrame& frame) override;
  void onPartnerVideoFrame(int handle, const webrtc::VideoFrame& frame) override;
  void onVidDeviceConnected(rora::VideoDevicePtr device) override;
  void onVidDeviceDisconnected(rora::VideoDevicePtr device) override;
  void onRecordDeviceConnected(rora::AudioDevicePtr device) override;
  void onRecordDeviceDisconnected(rora::AudioDevicePtr device) override;
  void onPlayoutDeviceConnected(rora::AudioDevicePtr device) override;
  void onPlayoutDeviceDisconnected(rora::AudioDevicePtr device) override;
  void onCurrentRecordDeviceChanged(rora::AudioDevicePtr device, int value) override;
  void onCurrentPlayoutDeviceChanged(rora::AudioDevicePtr device, int value) override;
  void onCurrentVideoDeviceChanged(rora::VideoDevicePtr device, int value) override;
  void onRecordDevicePower(int level) override;
  void onPlayoutDevicePower(int level) override;
  void onRecordDeviceVolume(int volume) override;
  void onPlayoutDeviceVolume(int volume) override;
  void onDeviceState(int kind, int value) override;
  void onLocalCameraStopped() override;
  void onCameraUnusable(uint8_t flag) override;
  void onMicrophoneUnusable(uint8_t flag) override;
  void onSpeakerUnusable(uint8_t flag) override;
  void onMicrophoneTooQuiet(uint8_t flag) override;
  void onMicOffReminder() override;
  void onSpeakerOffReminder() override;

  // ---- time-out callbacks (the time-outs' own threads)
  void timeoutHndshk();
  void timeoutMkCll2YRtp();
  void timeout2Ring();
  void timeoutYrtp2Incll();

 private:
  struct EndRequest {
    int action;
    int reason;
    int extra;
  };
  struct EndLog {
    bool role = false;
    bool send = false;
    std::string data;
    int status = 0;
    int duration = 0;
    std::string partnerId;
  };
  struct Signalling {
    bool isCaller = false;
    bool resp401 = false;
    bool relayRequestSent = false;
    bool cancelReceived = false;
    bool endReceived = false;
    bool ringReceived = false;
    bool answerReceived = false;
    bool ansAckReceived = false;
    bool userAccepted = false;
    bool answerSent = false;
  };
  struct EndedCall {
    std::shared_ptr<YCancelInfo> info;
    int64_t atMs;
  };
  // What a job or a signal needs of the current call, copied under the lock.
  struct CallValues {
    int callId = 0;
    int callType = 1;
    std::string partnerId;
    int partnerUserId = 0;
    std::string sessionId;
    std::string callerNoisedId;
    Signalling flags;
  };

  // Replaces a record handed to the engine by a fresh one; the old one stays alive while queued
  // engine jobs may still read it.
  template <class T>
  static void retire(std::shared_ptr<T>& current, std::vector<std::shared_ptr<T>>& old) {
    constexpr size_t kKept = 8;
    if (current) old.push_back(current);
    if (old.size() > kKept) old.erase(old.begin());
    current = std::make_shared<T>();
  }

  // ---- ycallinfo.cc: records, time-outs, pre-call, ending, devices
  void resetInfo();
  void timeoutCommon(const char* name, int statusText);
  void startTimeout(std::shared_ptr<YTimeout<YCallInfo>>& timeout, void (YCallInfo::*callback)());
  void stopTimeouts();
  CallValues values();
  bool hasPartner(const CallValues& v) const { return v.callId != 0 && !v.partnerId.empty(); }
  std::shared_ptr<YInitInfo> initInfo();
  int64_t nowMs() const;

  // Runs a job on the worker and waits for it: without limit when `limitMs` is 0. Gives up when
  // the session is closing. 0 when the job ran.
  int runJob(void (YCallInfo::*job)(), int limitMs);
  void postJob(void (YCallInfo::*job)());
  void waitEndTasks();

  // `wait` false: the request is queued and the end job posted, and the caller goes on.
  void _processEndcall(int action, int reason, int extra, bool wait = true);
  // The same on a task of its own, for engine threads.
  void endOnTask(int action, int reason, int extra);
  void procEdcll();
  void _getLogEndCall(int reason, int extra);
  void unregisterNotifier();

  int _checkDevices(int callType);
  void _rescanListDevice(int callType);
  void _applyDeviceSetting(int callType, int kind);
  void _updateListDeviceToMain();
  std::string _getDeviceLog(int callType);
  void deviceToast(const char* prefix, const std::string& name);
  bool changeDeviceFlag(bool YCallDevice::*flag, uint8_t value);
  std::shared_ptr<YCallDevice> deviceList();

  // ---- ycallinfosignal.cc
  // What a 401 response or an incoming call gives the call configuration.
  struct CallSetup {
    int userId;
    int partnerId;
    std::string sessionId;
    int protocol;
    bool serverChangeAllowed;
    int protocolMode;
    bool videoAllowed;
    bool logDebug;
    std::string settings;
    std::string engineConfig;
  };
  void applyCallSetupLocked(const CallSetup& setup);
  void _updateCallInfo(const std::shared_ptr<YMakeCallInfo>& info);
  void _updateCallInfo(const std::shared_ptr<YIncomingCallInfo>& info);
  void _prepareCallConfig(const std::shared_ptr<YRequestCallResponseInfo>& info);
  void _prepareCallConfig(const std::shared_ptr<YIncomingCallInfo>& info);
  int _requestCallYrtp(const std::string& rtp, const std::string& rtcp);
  bool _isEndedCall(int callId);
  void _sendRequestCallJob();
  void _requestCallYrtpJob();
  void _sendAnswerJob();
  void _cancelCallJob();
  void _answerCallJob();
  void sendAnswer(const CallValues& v, int status);
  // -11 before "init", -6 for a missing record, else 0.
  int checkRecord(const void* record, const char* invalidText);
  // Checks of the signal handlers: 0 when the signal is for the current call.
  int checkSignal(const void* record, const char* invalidText, int callId, bool needInit = true);

  // ---- ycallinfocallbackimpl.cc
  void _onCallConfirmed();
  void _handleLocalCameraState(const std::shared_ptr<YCallStatusInfo>& status);
  std::shared_ptr<YCallStatusInfo> callStatus();
  void showLoading(int level);
  void hideLoading();

  YWorkerThread worker_;
  std::atomic<int> state_{0};
  std::unique_ptr<YScheduleThread> repeater_;  // joined by the destructor before the wrapper goes
  Options options_;
  std::unique_ptr<PeerWrapper> peer_;

  // Guards every member below that is not atomic (never held while the UI manager, a worker
  // wait or a time-out stop runs).
  mutable std::mutex mutex_;
  std::shared_ptr<YPeerCallConfig> config_;
  std::vector<std::shared_ptr<YPeerCallConfig>> oldConfigs_;  // still read by queued engine jobs
  std::shared_ptr<YPeerCallerRecord> caller_;
  std::shared_ptr<YPeerAnswerRecord> answer_;
  std::vector<std::shared_ptr<YPeerAnswerRecord>> oldAnswers_;
  std::atomic<int> callId_{0};
  std::string sessionId_;
  std::string callerRtp_;
  std::string callerRtcp_;
  std::string spareText_;
  std::string relayRtp_;
  std::string relayRtcp_;
  std::string callerNoisedId_;
  std::shared_ptr<YInitInfo> initInfo_;
  std::shared_ptr<YCallUserInfo> partner_;
  std::shared_ptr<YDeviceInfo> devices_;
  std::shared_ptr<YCallUiManagerInterface> ui_;
  std::shared_ptr<YMessageTransfer> link_;
  Signalling flags_;
  bool deviceTip_ = false;
  std::atomic<bool> engineCalling_{false};
  std::atomic<bool> idleAfterEnd_{false};
  std::atomic<bool> endRunning_{false};
  int callType_ = 1;
  int answerStatus_ = 0;
  int requestCallStatus_ = 0;
  EndLog endLog_;
  std::shared_ptr<YTimeout<YCallInfo>> handshakeTimeout_;
  std::shared_ptr<YTimeout<YCallInfo>> relayRequestTimeout_;
  std::shared_ptr<YTimeout<YCallInfo>> ringTimeout_;
  std::shared_ptr<YTimeout<YCallInfo>> relayToInCallTimeout_;
  std::mutex endQueueMutex_;
  std::deque<EndRequest> endQueue_;
  std::unordered_map<std::string, int> micWarnings_;
  std::map<int, EndedCall> endedCalls_;
  std::mutex tasksMutex_;
  std::list<std::future<void>> endTasks_;
  int loadingLevel_ = 0;
  int precallKind_ = 0;
  // Held by the dialog's close of a device check or of the missing-device prompt for the whole
  // close, and by a new call's forget while it takes the check or prompt over: one of the two ends
  // it, and a call that follows the close sees it done, "free" sent first.
  std::mutex checkMutex_;
  bool notifierRegistered_ = false;
  std::atomic<bool> closing_{false};
};

}  // namespace rora_call
