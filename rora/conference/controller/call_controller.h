// The signalling side of a one-to-one call: call state, timer threads, relay server choice
// (echo rating, init exchange), in-call relay upkeep, the handling of received YRTP control
// packets, video notices, the statistics file and the call status.
#pragma once

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "rora/common/ordered_json.h"
#include "rora/conference/call_stats.h"
#include "rora/conference/controller/call_callback.h"
#include "rora/conference/controller/call_config.h"
#include "rora/conference/controller/call_summary.h"
#include "rora/conference/controller/call_stat_log.h"
#include "rora/conference/controller/controller_callback.h"
#include "rora/conference/controller/hold_off_timer.h"
#include "rora/conference/controller/ip_address.h"
#include "rora/conference/controller/p2p_negotiation.h"
#include "rora/conference/controller/schedule_worker.h"
#include "rora/conference/controller/yrtp_server_info.h"
#include "rora/common/utils.h"
#include "rora/config/rora_config.h"
#include "rora/network/yrtp_packet.h"
#include "rora/ycommon/atomic.h"
#include "rora/ycommon/clock.h"
#include "rora/ycommon/stat_counters.h"
#include "rora/ycommon/timers.h"

namespace webrtc {
struct CodecInst;
}

namespace rora {

struct AudioCodecInfo {
  std::string name;  // "opus/16000/1"
  int payload = 0;
  int frameTime = 0;
  int dynamicFrameTime = 0;
};

// The process-wide incoming-call marker for diagnosing a call that was not taken. The stop steps
// of DISCONNECT go to the engine's step marker (rora::setStepMarker), the one integer the peer's
// getter and the end's overrun report read.
struct CallProgress {
  static std::atomic<int>& incomingMarker();
  // The text that goes with the incoming marker.
  static void setIncomingMarkerText(const std::string& text);
  static std::string incomingMarkerText();
  // Both at once, for the steps that give the marker a text of their own.
  static void setIncoming(int marker, const std::string& text);
};

class CallController {
 public:
  using CallControllerCallback = rora::CallControllerCallback;
  using Job = JobEvent<CallController>;

  enum State { NONE = 0, CALLING, INCOMING, RINGRING, CONNECTING, CONFIRMED, DISCONNECT };

  CallController();
  ~CallController();
  CallController(const CallController&) = delete;
  CallController& operator=(const CallController&) = delete;

  void reset();
  // An owner whose own threads read the call's fields (the media peer) keeps them through the
  // disconnect and calls reset() once those threads are joined.
  void setResetAtDisconnect(bool on) { resetAtDisconnect_ = on; }
  // Stops the schedule, probe and traceroute workers and waits for their jobs; the call state is kept.
  void stopWorkers();

  // ---- identity and small accessors
  void setActive(bool v) { active_ = v; }
  void setCaller(bool v) { caller_ = v; }
  void setVideoCall(bool v) { videoCall_ = v; }
  void setUserId(uint32_t v) { userId_ = v; }
  void setPartnerId(uint32_t v) { partnerId_ = v; }
  void setCallId(uint32_t v) { callId_ = v; }
  void setSessionId(const std::string& v) { sessionId_ = v; }
  void setProtocol(int v) { protocol_ = v; }
  void setStatFilename(const std::string& v) { statFilename_ = v; }
  void setVideoSupported(bool v) { videoSupported_ = v; }
  void setFecMode(int v) { fecMode_ = v == 3 ? 3 : 0; }
  void setAudioBitrate(int v) { audioBitrate_ = v; }
  void setMaxFrameTime(int v) { maxFrameTime_ = v; }
  void setKeyFrameInterval(int v) { keyFrameIntervalMs_ = v; }
  void setFecType(int v) { fecType_ = v; }
  void setStartBitrate(int v) { startBitrate_ = v; }
  void setPartnerPlatform(int v) { partnerPlatform_ = v; }
  void setNetworkFrameTime(bool flag, int kind);
  void setCallStats(CallStats* stats) { mediaStats_ = stats; }
  void setLoopbackMode(int v) { loopbackMode_ = v; }
  void setForceTcp(bool v) { forceTcp_ = v; }
  void setRelayChoiceAllowed(bool v) { relayChoiceAllowed_ = v; }
  // The call information's integer (the application's version) that the statistics file's header carries.
  void setCallInfoCode(int v) { callInfoCode_ = v; }
  // The call information's extra information: kept as text for the statistics file and, when it
  // is a JSON object, sent to the partner with its "type" and "id".
  void setExtraInfo(const std::string& text);
  void setLocalPortBase(int v) { localPortBase_ = v; }
  void setCallbacks(CallControllerCallback* peer, CallCallback* app) {
    callControllerCallback_ = peer;
    callCallback_ = app;
  }
  void setPartnerServerResults(const ServerList& list) { partnerServerResults_ = list; }  // Test seam: the capability exchange fills these itself; the server-choice tests set them directly.
  void setNumServers(int v) { numServers_ = v; }  // Test seam: as above, for the two-sides server choice tests.
  void setAudioFrameTime(int v) { frameTime_ = v; }

  CallCallback* getCallCallback() const { return callCallback_; }
  bool isActive() const { return active_; }
  bool isCaller() const { return caller_; }
  bool isVideoCall() const { return videoCall_; }
  bool isTcpTransport() const { return currentServerOnTcp_; }
  bool isLocalVideoOff() const {
    const int state = localVideoState_;
    return state == 0 || state == 2;
  }
  bool isYrtpConnected() const { return yrtpConnected_; }
  bool isSlowEncode() const { return callConfig_.isSlowEncode; }
  int loopbackMode() const { return loopbackMode_; }
  static const char* getCallStateName(int state);
  int getNetworkType();
  // The network types last taken for this side and reported by the partner (0: unknown).
  int thisNetworkType() const { return thisNetworkType_.load(); }
  int partnerNetworkType() const { return partnerNetworkType_.load(); }
  static bool parseAudioCodecText(const std::string& text, std::string& name, int& rate, int& channels);
  void getAudioCodecParams(std::string& name, int& rate, int& channels) const;
  void resetCallTimers();
  const std::vector<AudioCodecInfo>& audioCodecs() const { return audioCodecs_; }  // read by the codec offer tests
  int nextLocalPort();

  // Logs a line to the application (at most 2000 bytes).
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // ---- event recorders
  void setMuted(bool muted);
  void reportCallError(int code);

  // ---- configuration
  void parseCallConfig(const RoraConfig& engine, const std::string& callConfigText);
  void setAppDemo(bool on);
  void setUseSocketIPv6(bool on);
  int srtpMode() const { return srtpMode_; }
  // The call's SRTP key; never logged.
  const std::string& srtpKey() const { return srtpKey_; }
  int packetMode() const { return packetMode_; }
  int getGccMode() const { return gccMode_; }
  bool isGccAudio() const { return gccAudio_; }
  bool isGccEarlyCall() const { return gccEarlyCall_; }
  int supportTcp() const { return supportTcp_; }
  bool p2pEnabled() const { return callConfig_.p2pEnabled; }  // read by the configuration tests

  // ---- partner capability exchange (call signalling texts)
  Json::Value buildExtendData();
  Json::Value getAudioCodecJson();
  Json::Value offeredAudioCodecsJson();
  static Json::Value offeredVideoCodecsJson();
  bool negotiateIncomingCall(const std::string& codecText, const std::string& extendText);
  bool updateCallerInfo(const std::string& codecText, const std::string& extendText);
  void setAudioCodec(const std::string& name, int sampleRate, int channels, int frameTime);
  // Offers one more audio codec beside those already offered ("name/rate/channels").
  void addAudioCodec(const webrtc::CodecInst& codec);
  // What the negotiation agreed, read by the capability-exchange and call tests:
  const AudioCodecInfo& agreedAudioCodec() const { return agreedAudioCodec_; }
  int frameTime() const { return frameTime_; }
  bool isSrtcp() const { return srtcp_; }
  bool isSP2P() const { return sP2P_; }
  bool isGccSVLR() const { return gccSVLR_; }
  int srtpOverhead() const;
  int partnerPlatform() const { return partnerPlatform_; }
  bool partnerNewRora() const { return partnerNewRora_; }
  // Read by the capability-exchange tests.
  int partnerSupportHevcDecode() const { return partnerSupportHevcDecode_; }
  int partnerHevcDecodeState() const { return partnerHevcDecodeState_; }
  void setPartnerHevcDecodeState(int state) { partnerHevcDecodeState_ = state; }
  // The moment the call was answered (engine clock, ms), noted once a call; -1 before.
  void noteAnswerTime();
  int64_t answerTimeMs() const { return answerTimeMs_.load(); }  // read by the set-up tests
  // The partner's video codec and extra information, read by the capability-exchange tests.
  const std::string& videoCodecName() const { return videoCodecName_; }
  int videoCodecPayload() const { return videoCodecPayload_; }
  // Set when the partner's SRTP mode did not match and the call goes on without SRTP.
  bool srtpNotAgreed() const { return srtpNotAgreed_; }
  int extraInfoType() const { return extraInfoType_; }
  int extraInfoId() const { return extraInfoId_; }

  // ---- state machine
  void setCallState(int state);
  int getCallState() const { return callState_; }
  bool isConfirmed() const { return callState_ == CONFIRMED; }
  // The peer sent media: noted for the summary's "sendDataRinging" while the call rings.
  void noteMediaSent() {
    if (!sendDataRinging_.load(std::memory_order_relaxed) && callState_ == RINGRING) sendDataRinging_ = true;
  }
  bool isSettingUp() const { return callState_ >= CALLING && callState_ <= CONNECTING; }
  void startEarlyCall();
  // Makes the timer threads look at their jobs now (after the engine clock was moved on).
  void wakeTimers();  // Test seam: runs due timer jobs at once after a test moved the fake engine clock.

  // ---- servers
  void addServersFromJson(const std::string& text);
  void addServerToTest(const YRTPServerInfo& server, bool checkDuplicate);
  void addTcpServer(const YRTPServerInfo& server, bool checkDuplicate);
  void addCallServer(const YRTPServerInfo& server, bool checkDuplicate);
  void addSelectedServer(const YRTPServerInfo& server);
  int countAnsweredServers() const;
  int bestEchoServerIndex() const;
  bool estimateServerEcho(int sent, int recv, int rtt);
  float inCallEchoRating();
  float inCallEchoStats(int& averageRtt, float& loss);
  bool isInCallEchoGood();
  // Replies so far to the latest in-call echo burst (its three requests).
  int inCallEchoBurstReplies();  // Test seam: the in-call echo test's reply count, read by its test.
  std::string getCurrentRtpAddress() const;
  std::string getCurrentRtcpAddress() const;
  bool is2SideSelection() const;
  // Copies of the lists (for the peer and diagnostics).
  ServerList offeredServers() const;
  ServerList selectedServers() const;
  ServerList callServers() const;
  ServerList partnerServers() const;
  ServerList echoServers() const;
  YRTPServerInfo currentServer() const;

  // ---- in-call upkeep
  void pingListCurrentServer();
  void switchCurrentServer(int index, bool ownChoice);
  bool setCurrentServer(const YRTPServerInfo& server);
  void setRoaming(bool on);
  // The upkeep's state, read by the roaming and server-switch tests.
  bool isRoaming() const { return roaming_; }
  int switchCount() const { return switchCount_; }
  int changeAddressAttempts() const { return changeAddressAttempts_; }
  int curSeq() const {
    rtc::CritScope cd(&callDataLock_);  // the relay request handler counts it under this lock
    return curSeq_;
  }
  // Seconds of audio received in a row, fed by the media check.

  // ---- received packets
  void handleYRTPMessage(const YRTPPacketPtr& packet, int64_t receiveTimeMs);

  // ---- peer-to-peer path (p2p_negotiation.cc); the packet handler and the jobs take p2pLock
  void p2pInit();
  void p2pGatherLocalCandidates();
  void p2pAddServerReflexiveCandidate(const std::string& text);
  Json::Value p2pLocalCandidatesJson() const;
  void p2pParseRemoteCandidates(const Json::Value& value);
  // Keeps the partner's announced candidates (its capabilities' "p2p" member).
  void p2pNoteAnnouncedCandidates(const Json::Value& value);
  // Whether a direct control packet with command `cmd` from ip:port may come from the partner.
  // Endpoints the binding exchange verified send anything. A binding request or acknowledgement
  // may also come from another port of an address among the partner's candidates (taken or only
  // announced so far): a NAT may give the direct path a port of its own. A binding response comes
  // from the exact candidate it answers.
  bool p2pAcceptsControlFrom(uint16_t cmd, const std::string& ip, int port) const;
  void p2pStartNegotiate();
  void p2pStartScheduleForRating();
  void _p2pStartRating();
  void p2pNominate();
  bool _p2pStartP2P(bool sendStart);
  bool _p2pStopP2P(bool notifyPartner);
  void p2pCancelBindingTimers();
  void p2pReset();
  void p2pRecordPhase(bool final);
  void _handleYRTPP2PPacket(const YRTPPacket& packet);
  void on_send_request_binding_timeout(int32_t index);
  void p2pNegotiateTimeout();
  void onSocketResetStopP2P();
  // The partner's relayed restart (callee only).
  void onP2pRestartRequest();
  // Relayed direct-path request (command 32) through the current relay server.
  void sendP2pRelayRequest(uint8_t subCmd, int32_t seq);
  std::string getP2pAddress() const;
  int getP2pPort() const;
  bool isP2pActive() const;
  // The direct path's state and attempts, read by the negotiation tests.
  int p2pState() const { return p2p_.p2pState; }
  int p2pNegotiationCount() const;
  std::vector<P2pCandidate> p2pLocalCandidates() const;  // Test seam: the direct-path lists, read by the negotiation tests.
  std::vector<P2pCandidate> p2pRemoteCandidates() const;  // Test seam: see above.
  std::vector<P2pCandidate> p2pRespondedCandidates() const;  // Test seam: see above.
  std::vector<P2pRecord> p2pHistory() const;
  uint32_t getUserId() const { return userId_; }
  uint32_t getCallId() const { return callId_; }
  int32_t getRelayToken() const { return currentToken_; }

  // ---- video notices
  bool setVideoState(int state, int value);
  void sendVideoOffBeforeCall(bool off, const std::string& reason);
  void sendVideoSuspend(bool suspended, int reason);
  // The own video's suspension: statistics event 28 (suspended) or 29 (resumed) with the reason;
  // the state counts towards the summary's suspended time.
  void noteVideoSuspend(bool suspended, int reason);
  bool onPartnerVideoStateChanged(int mode, int value);
  // Read by the video-notice and render tests.
  int localVideoState() const { return localVideoState_; }
  int partnerVideoState() const { return partnerVideoState_; }
  bool partnerVideoSuspended() const { return partnerVideoSuspended_.get() != 0; }

  // ---- statistics file
  void createStatLog();
  bool closeStatLog();
  bool isStatLogOpen() const { return statLog_.isOpen(); }  // read by the statistics-file tests
  // One event line at the call time, when the file is open.
  void writeStatEvent(int kind, const std::string& text);
  void queuePendingEvent(const CallStatEvent& event);
  void writeUdpState();
  // The per-second measurement lines (audio, video for a video call, processor load).
  void writePeriodicStats(const StreamStats& audioRecv, const StreamStats& audioSend, const StreamStats& videoRecv,
                          const StreamStats& videoSend);

  // ---- notes of the media peer's encoder and decoder (peer_notes.cc)
  void noteCodecChange(int result, int codec, bool hardware, int resolution);
  void noteDecoderChange(int ignored, int value);
  void noteEncoderReset(int reason);
  void noteEncodeSizeNotSupported(int codec, int width, int height);
  // The call's UDP sockets were made again (`reason` of the reset, `ok` whether the new ones opened).
  void noteSocketReset(int reason, bool ok);

  // ---- what the media peer notes about the audio devices (peer_notes.cc)
  // An audio start failed: the device layer's start result and error with its text.
  void logAudioDeviceEvent(int result, int error, const std::string& message);
  // After a failed audio start the device moved to `layer`.
  void noteAudioDeviceSwitch(int layer);
  // The media check found the microphone delivering nothing (`report`: 1 when the device stopped
  // recording, 0 when it records only silence); the application hears audio state 7.
  void reportNoRecordData(int report);
  // The media check found the microphone level low; the application hears audio state 14.
  void reportLowMicrophone(int level);
  // The partner's video SSRC, also the render handle of the partner view.
  uint32_t partnerVideoSsrc() const { return partnerId_ * 2 + 1; }

  // ---- status and counters
  int getCallTimeSec() const;
  int getOverallQualityLevel() const;
  int getCallQuality() const;
  std::string getCallStatusJson();
  void updateRequestState(int code);
  void adjustDynamicQuality(int level, bool forced);
  // Once a second in a confirmed video call: the partner video state and resolution classes.
  void sampleVideoQuality();
  int dynamicQualityLevel() const { return dynamicQualityLevel_; }
  int getMaxFrameTime() const { return maxFrameTime_; }
  bool hasFecMode() const { return fecMode_ == 3; }
  void setStartDeviceResult(bool microphone, int result) { (microphone ? startMicResult_ : startSpeakerResult_) = result; }
  int startDeviceResult(bool microphone) const { return microphone ? startMicResult_ : startSpeakerResult_; }  // Test seam: read back by the device-start test.
  int housekeepingTicks() const { return housekeepingTicks_; }  // read by the quality-monitor tests
  std::vector<CallStatEvent> callEvents() const;  // Test seam: the call's event list, read by the statistics tests.
  // Events recorded before the statistics log opened, in their order.
  std::vector<CallStatEvent> pendingEvents() const;  // Test seam: the queued statistics events, read by their tests.
  // Summary blocks: "EchoData", and the request-state keys.
  void writeEchoData(OrderedJson& summary) const;
  void writeRequestState(OrderedJson& summary) const;
  // Read by the probe and traceroute tests.
  bool probeRunning() const { return probeRunning_; }
  bool tracerouteRunning() const { return tracerouteRunning_; }

  // ---- end-of-call summary (call_summary.cc)
  // One compact JSON object: why no call was set up (not active), the set-up record, or the full
  // record of a confirmed call; empty in every other state. `extraJson` members are merged in.
  std::string getCallSummary(int32_t a, int32_t b, const std::string& extraJson);
  // Deep-copies the members of `extraJson` into `object` when it is a JSON object.
  static void mergeExtraJson(OrderedJson& object, const std::string& extraJson);
  // "host:port" of the network probe target; empty when the probe is off.
  std::string probeTargetAddress() const;
  // Hardware video coding as the peer reports it for the summary.
  void setHardwareVideoCoding(bool encodeAtStart, int decodeType) {
    hwEncodeStart_ = encodeAtStart;
    hwDecodeType_ = decodeType;
  }
  void setHwEncodeEnd(bool inUse) { hwEncodeEnd_ = inUse; }
  // Whether the call's UDP sockets were reset (the I/O thread's indication), for the summary.
  void setNetworkPipeStatus(bool on) { networkPipeStatus_ = on; }
  // The direct-path attempts as the summary reports them, oldest first.
  std::vector<P2pAttemptSummary> p2pAttempts() const;
  // A source that answers for the direct-path attempts instead of the controller's own records.
  void setP2pAttemptSource(std::function<std::vector<P2pAttemptSummary>()> source) {  // Test seam: gives the summary tests direct-path attempts without running a negotiation.
    rtc::CritScope cd(&callDataLock_);
    p2pAttemptSource_ = std::move(source);
  }

  // ---- jobs (run on the controller's timer threads)
  void _pingJob();
  void _sendForwardJob();
  void _sendRequestYRTPPing();
  void _housekeepingJob();
  void _keyFrameJob();
  void _networkProbeJob();
  void _tracerouteJob();
  void _handleInitYRTPTimeout();
  void handleInitYRTPTimeoutLocked();
  void _handleSelectServersTimeout();
  void _selectServersChangeYRTPTimeout();
  void _handleChangeAddressTimeout();
  void _notifyLoopbackAudioState();
  void _checkLocalActiveIps();
  void _updateAddressSocket();
  void _sendEchoRequestToServers();

  // ---- in-call network decision (network_decision.cc)
  // The peer's report of one received audio packet: the level mark of its header, its frame
  // duration, the payload clock rate, whether it came on the direct path, its source and its RTP
  // sequence number.
  void autoDetectStopP2P(int mark, int frameMs, int clockRate, bool direct, const sockaddr_storage& source,
                         int sequence);
  // 0 nothing, 2 the callee should choose a relay, 3 the caller tests its echo servers and
  // chooses, 4 stop the direct path, 5 switch to another server of the call.
  int decideNetworkAction();
  // The network decision's counts, read by its tests.
  int receivedAudioMs() const { return receivedAudioMs_; }
  int lastAudioSeq() const { return lastAudioSeq_; }
  int otherSourcePackets() const { return otherSourcePackets_; }
  // Server switches of the call: kind, call second, recovery seconds (0 until measured), index.
  std::vector<CallStatEvent> serverSwitchRecords() const;  // Test seam: read by the server-switch tests.

  // ---- in-call quality monitor (quality_monitor.cc)
  void _confirmedTick();
  void _earlyCallTick();
  void _rateAudioLink();
  void _checkPartnerFrameRate();
  void _checkVideoRendering();
  bool _updateReportedQuality();
  bool _checkLostConnection();
  void _sendLinkReport();
  // Once per confirmed tick, after the quality levels are known.
  void networkQualityCheck();
  // The frame duration of the partner's newest audio packet; a change restarts the pause of the
  // packet-rate loss estimate.
  void notePartnerFrameTime(int ms);
  int partnerFrameTime() const { return partnerFrameTime_; }
  // A partner frame reached the screen: the statistics file records the call's first one (event 64).
  void onPartnerVideoShown();
  // The monitor's levels, sides and counts, read by the quality-monitor tests.
  int quality() const { return quality_; }
  int poorSide() const { return poorSide_; }
  int overallLevel() const { return overallLevel_; }
  int audioLevel() const { return qualityLevel_; }
  float audioRating() const { return audioRating_; }
  float receiveLossFraction() const { return receiveLossFraction_; }
  int poorSideCandidate() const { return poorSideCandidate_; }
  int vidPoorSide() const { return vidPoorSide_; }
  int lostConnectionSide() const { return lostConnectionSide_; }
  bool isPoorSignal() const { return poorSignal_; }
  bool isPartnerAudioHd() const { return partnerAudioHd_; }
  bool isConnectionLost() const { return lostConnection_; }
  int flowingSeconds() const { return flowingSeconds_; }
  int goodUplinkSeconds() const { return goodUplinkSeconds_; }
  int suspendedVideoSeconds() const { return suspendedVideoSeconds_; }
  int notRenderedEvents() const { return notRenderedEvents_; }
  uint32_t qualityClassCount(int qualityClass) const {  // Test seam: read by the quality-class tests.
    return qualityClass >= 0 && qualityClass < 6 ? qualityClassHistogram_[qualityClass] : 0;
  }
  const LockedIntWindow& qualityClasses() const { return qualityClasses_; }  // read by the quality-class tests
  // The peer's statistics filled now, in turn with the periodic tick and the call's summary.
  void fillCallStatsNow();  // Test seam: one statistics tick now, for tests that cannot wait for the periodic one.
  // A copy of the media figures as the last tick left them (default figures before a call).
  MediaStats sampledMedia() const;  // Test seam: the media figures the last tick sampled, read by the statistics tests.
  // Stores the audio block rates in the statistics record, in turn with the ticks' sampling.
  void storeAudioBlockRates(int recordFps, int playoutFps);

 private:
  void resetLocked();
  void resetQualityMonitor();
  void sampleMediaStats();
  void enterCallingOrIncoming(int state);
  void chooseServers();
  void enterConfirmed();
  void enterDisconnect();
  void loadTcpServersFromConfig();
  bool isCallServerSource(const YRTPPacket& packet) const;
  bool matchesServer(const YRTPServerInfo& server, const YRTPPacket& packet) const;
  void onEchoReply(const YRTPPacket& packet);
  void onInitAnswer(const YRTPPacket& packet, int64_t receiveTimeMs);
  void onInitAnswerLocked(const YRTPPacket& packet, int64_t receiveTimeMs);
  // The outcome of the relay's init exchange is decided under the server lock and reported to the
  // application after it is released: the application's handler may call back into the
  // controller from another thread and wait for it.
  enum class InitNotice { kNone, kSuccess, kFailed };
  InitNotice pendingInitNotice_ = InitNotice::kNone;  // under serverLock_
  int pendingInitResult_ = 0;
  void deliverInitNotice();
  void onChangeAddressAnswer(const YRTPPacket& packet);
  void _handleRelayRequest(const YRTPPacket& packet);
  void _selectServer2Side();
  void _doInitYRTP();
  void _sendInitRequests();
  void _sendRequestInitYRTPToServer(bool callerRole, const std::string& text1, const std::string& text2,
                                    const YRTPServerInfo& server);
  void _handleInitYRTPSuccessful();
  void handleInitYRTPFailed(int resultCode);
  void _sendRequestYRTPChangeAddress();
  void _sendRequestYRTPEndCall(YRTPServerInfo server);
  void _releaseSelectedServers();
  void sendToCurrent(const YRTPPacketPtr& packet, int minLength);
  void sendToServer(const YRTPServerInfo& server, const YRTPPacketPtr& packet);
  void sendRelayNotice(uint8_t subCmd, const std::string& body);
  void writeOrQueueStatEvent(int kind, const std::string& text);
  void stopEarlyCallTimer();
  void stopTraceroute();
  void scheduleOnMain(const JobEventPtr& job);
  std::unique_ptr<ScheduleWorker> startNewWorker();
  // Ends a worker without waiting; it is joined when the controller resets.
  void retireWorker(std::unique_ptr<ScheduleWorker>& worker);
  // peer-to-peer helpers
  void p2pSendDirect(const YRTPPacketPtr& packet, const std::string& ip, int port);
  void p2pSendBindingRequest(size_t index);
  void p2pRaise(int state);
  void p2pFail(int status);
  int p2pFindRemoteCandidate(const std::string& ip, int port) const;
  bool p2pAddResponded(const P2pCandidate& candidate);
  void p2pRemember(const std::string& ip, int port);
  void p2pReleaseBindingJob(size_t index);
  // Everything of the direct path, for the controller's full reset.
  void p2pResetAll();
  void rateOfferedForSelection();
  float slotRating(int slot);
  int chooseEchoSlot();

  // links, jobs and workers
  std::atomic<CallControllerCallback*> callControllerCallback_{nullptr};  // set by the owner while device threads may read it
  // The application's callback read once; a sink that drops everything once it was cleared, so a
  // check and a later call on another thread never meet a null pointer.
  CallCallback& app() const {
    static CallCallback cleared;
    CallCallback* callback = callCallback_;
    return callback ? *callback : cleared;
  }
  std::atomic<CallCallback*> callCallback_{nullptr};  // cleared at the disconnect while media threads may read it
  JobEventPtr pingJob_;
  JobEventPtr housekeepingJob_;
  std::unique_ptr<ScheduleWorker> scheduleWorker_;
  std::unique_ptr<ScheduleWorker> probeWorker_;
  std::unique_ptr<ScheduleWorker> tracerouteWorker_;
  std::vector<std::unique_ptr<ScheduleWorker>> retiredWorkers_;

  // locks
  rtc::CriticalSection stateLock_;
  mutable rtc::CriticalSection serverLock_;
  rtc::CriticalSection p2pLock_;
  mutable rtc::CriticalSection callDataLock_;
  // One sampling of the media statistics at a time: the periodic tick and the call's summary.
  rtc::CriticalSection mediaSampleLock_;

  HoldOffTimer networkActionHoldOff_;
  HoldOffTimer stepDownHoldOff_;
  HoldOffTimer stepUpHoldOff_;
  HoldOffTimer p2pHoldOff_;
  HoldOffTimer partnerFrameTimeHoldOff_;
  HoldOffTimer poorSignalHoldOff_;

  bool resetAtDisconnect_ = true;  // the owner's choice: reset() leaves it alone

  // identity and state
  std::atomic<bool> active_{false};
  // Read by the peer's media threads while the call's negotiation may still change them.
  std::atomic<bool> caller_{false};
  std::atomic<bool> videoCall_{false};
  bool videoSupported_ = false;
  uint32_t userId_ = 0, partnerId_ = 0, callId_ = 0;
  std::string sessionId_;
  int protocol_ = 3;
  std::atomic<int> callState_{DISCONNECT};
  // Set once CONFIRMED's entry steps are done: a housekeeping job of the early call, already
  // running, starts its confirmed ticks only then (not on the call's first address, unset yet).
  std::atomic<bool> confirmedEntered_{false};
  int networkState_ = 0;  // the status's "mediaStatus": nothing in a call changes it
  int localPortBase_ = 50000;
  int localPortCounter_ = 0;
  std::vector<AudioCodecInfo> audioCodecs_;
  std::string audioCodec_;
  // Set from the audio session's rate callbacks (its process thread and the congestion controller's
  // queue), read by the traceroute job.
  std::atomic<int> audioBitrate_{0};
  int maxFrameTime_ = 60;
  std::atomic<int64_t> answerTimeMs_{-1};
  int keyFrameIntervalMs_ = 1000;
  int fecMode_ = 0;
  int fecType_ = 0;
  int startBitrate_ = 0;
  std::atomic<int> partnerPlatform_{0};  // updated by the partner's report, read by the network threads
  // Set by the bandwidth profile on the congestion controller's thread, read by the call state.
  std::atomic<bool> networkFrameTimeFlag_{false};
  std::atomic<int> frameTime_{20};
  CallStats* mediaStats_ = nullptr;
  int loopbackMode_ = 0;
  bool forceTcp_ = false;
  bool relayChoiceAllowed_ = true;
  int callInfoCode_ = 0;
  std::string extraInfo_;
  std::atomic<int> thisNetworkType_{0};

  // configuration
  RoraConfig roraConfig_;
  CallConfig callConfig_;
  int gccMode_ = 0;
  std::atomic<int> srtpMode_{0};  // negotiated on the call thread, read by the media send path
  std::string srtpKey_;
  std::atomic<bool> srtcp_{false}, sP2P_{false};
  int srtpModeLocal_ = 0;
  bool srtcpLocal_ = false, sP2PLocal_ = false;
  int packetMode_ = 2;
  std::atomic<bool> gccAudio_{false}, gccSVLR_{false}, gccEarlyCall_{false};
  bool audQualityEst_ = false;
  int fallbackServers_ = 1;
  int supportTcp_ = 2;

  // partner capabilities (filled by the capability exchange)
  bool partnerSupportsTcp_ = false;
  bool partnerOnTcp_ = false;
  int numServers_ = 1;
  ServerList partnerServerResults_;

  // servers and echo
  ServerList offeredServers_, tcpServers_, selectedServers_, callServers_, partnerServers_, echoServers_;
  ServerList serverHistory_;
  ServerList initServers_;  // the servers whose init succeeded, kept past CONFIRMED for the statistics file
  YRTPServerInfo currentServer_;
  uint32_t preCallEchoSeq_ = 0;
  uint32_t echoSeqFirst_ = 0, echoSeqEnd_ = 0;
  bool echoDone_ = false;
  bool select2side_ = false;
  bool initNewServer_ = false;
  int cacheServerType_ = 0;
  int cacheTime_ = 0, cacheFrom_ = 0;
  bool cacheIncoming_ = false;
  bool echoResultsCached_ = false;

  // init exchange
  int initTries_ = 0;
  int maxInitTries_ = 5;
  std::atomic<bool> initFailed_{false};  // the receive thread checks it before taking the init lock
  std::atomic<bool> yrtpConnected_{false};
  StopWatch initTimer_;
  std::atomic<int> yrtpInitDurationMs_{0};  // read by the status and the summary on the application's threads
  YRTPServerInfo initServer_;
  std::atomic<int> retryInit_{0};
  bool appDemo_ = false;
  std::string tracerouteText_;
  std::atomic<bool> probeRunning_{false};
  std::atomic<bool> tracerouteRunning_{false};
  std::atomic<bool> sendDataRinging_{false};  // set from the media send paths
  std::atomic<bool> networkPipeStatus_{false};
  int extraInfoType_ = -1;
  int extraInfoId_ = 0;

  // upkeep
  // Written with the current server (receive, timer and peer threads), read by every sender.
  std::atomic<int32_t> currentToken_{0};
  std::atomic<bool> currentServerOnTcp_{false};
  int curServerIndex_ = 0;
  int serverLeftTime_[5] = {};
  int switchCount_ = 0;
  int switchMark_ = 0;
  int ineffectiveSwitchTick_ = 0;
  std::vector<CallStatEvent> serverSwitches_;
  bool awaitRecovery_ = false;
  int curSeq_ = 100;
  int inCallEchoSeq_ = 20000;
  int inCallEchoSeqFirst_ = 0, inCallEchoSeqEnd_ = 0;
  struct EchoSlot {
    uint16_t rttTotal = 0;
    uint16_t count = 0;
    int32_t startTime = 0;
  };
  EchoSlot echoSlots_[5];
  int16_t echoSlotIndex_ = -1;
  StatCounter serverRtt_;
  IPAddress activeIp_;
  bool activeIpProbeFailed_ = false;
  IPAddressPair localIpPair_;
  std::atomic<bool> roaming_{false};
  int roamingTick_ = 0;
  std::atomic<int> changeAddressAttempts_{0};
  bool useIPv6_ = false;
  std::atomic<int> flowingSeconds_{0};
  int qualityLevel_ = 5;

  // partner link report and video
  uint32_t partnerReportSeq_ = 0;
  int32_t partnerReport_[5] = {};
  std::atomic<int> partnerNetworkType_{0};  // from the partner's link reports
  std::atomic<int> partnerHevcDecodeState_{-1};  // written by the receive path, read by the media check
  AtomicValue<int> partnerVideoSuspended_{0};
  int64_t partnerSuspendTime_ = -1;
  // Set on the controller's and the application's threads, read by the media threads.
  std::atomic<int> localVideoState_{-1}, localVideoValue_{0};
  std::atomic<int> partnerVideoState_{-1}, partnerVideoValue_{0};

  // statistics file
  std::string statFilename_;
  CallStatLog statLog_;
  std::mutex statCreateMutex_;
  static constexpr size_t kMaxPendingEvents = 100;
  std::vector<CallStatEvent> pendingEvents_;
  std::vector<std::pair<int, size_t>> pendingOrder_;

  // status and counters
  StopWatch earlyCallTimer_;
  StopWatch connectedTimer_;
  StopWatch preCallTimer_;
  std::atomic<int> earlyCallDurationMs_{0};
  std::atomic<int> housekeepingTicks_{0};
  int statTimeSec_ = 0;
  uint32_t lastAudioRecvPackets_ = 0;
  // Written by the housekeeping job, read by the call status on the call process's thread.
  std::atomic<uint32_t> qualityHistogram_[6] = {};
  std::atomic<bool> poorNetwork_{false};
  // Written by the housekeeping job, read by the call status the call process asks for on its own thread.
  std::atomic<int> quality_{5};
  std::atomic<int> poorSide_{0};
  std::atomic<int> vidPoorSide_{0};
  std::atomic<int> lostConnectionSide_{0};
  std::atomic<bool> partnerAudioHd_{false};
  std::atomic<bool> partnerAudioHdKnown_{false};
  bool setupTimedOut_ = false;
  std::atomic<uint64_t> listenStartUs_{0};
  int startMicResult_ = 0;
  int startSpeakerResult_ = 0;
  int dynamicQualityLevel_ = 2;
  int qualityIneffectiveCount_ = 0;
  int lastQualityIncreaseTick_ = -1;
  int poorStreak_ = 0;
  std::vector<CallStatEvent> callEvents_;
  std::vector<CallStatEvent> dynamicQualityEvents_;

  // in-call quality monitor
  StreamStats tickAudioRecv_, tickAudioSend_, tickVideoRecv_, tickVideoSend_;
  float downlinkScore_ = 0, uplinkScore_ = 0, audioRating_ = 0, receiveLossFraction_ = 0;
  FloatStatCounter downlinkScoreStat_, uplinkScoreStat_, audioRatingStat_;
  bool haveLastAudioRecv_ = false;
  uint32_t lastAudioHighestSeq_ = 0, lastAudioReceived_ = 0;
  int32_t lastReceivedAudioMs_ = 0;
  int videoLevel_ = 5, overallLevel_ = 5;
  int poorSideCandidate_ = 0, poorSideRun_ = 0;
  int lastQualityClass_ = 5;
  LockedIntWindow qualityClasses_{20}, overallLevels_{20}, poorSideCandidates_{20}, audioLevels_{20};
  uint32_t qualityClassHistogram_[6] = {};
  // The video sampler's counters: partner video state classes 0..4, resolution classes 0..8.
  int32_t downStats_[5] = {};
  int32_t encodeResolutionHistogram_[9] = {};
  int32_t decodeResolutionHistogram_[9] = {};
  int32_t lastEncodeResolutionClass_ = -1, lastDecodeResolutionClass_ = -1;
  std::atomic<int> goodUplinkSeconds_{0};
  int hdGoodRun_ = 0, hdBadRun_ = 0;
  std::atomic<bool> poorSignal_{false};
  int poorSignalRun_ = 0, normalSignalRun_ = 0;
  std::atomic<bool> lostConnection_{false};
  int noTrafficSeconds_ = 0;
  int renderLowRun_ = 0, renderOkRun_ = 0, vidPoorSideRun_ = 0;
  LockedIntWindow videoSampleWindow_{3};
  StatCounter partnerVideoNotRendered_;
  std::atomic<int> notRenderedEvents_{0};
  int linkValue_ = 0;
  std::atomic<bool> lowBandwidthVideoSuspended_{false};
  std::atomic<bool> partnerVideoShownNoted_{false};
  std::atomic<int> suspendedVideoSeconds_{0};
  std::atomic<int> lastTickDurationMs_{0};
  // Kept by the audio packet report: the partner's newest audio frame time, when it last
  // changed, and the milliseconds of audio received while confirmed.
  std::atomic<int32_t> partnerFrameTime_{0};
  ElapsedTimer partnerFrameTimeChanged_;
  std::atomic<int32_t> receivedAudioMs_{0};

  // in-call network decision
  void resetNetworkDecision();
  void networkAction(int action);
  uint32_t p2pSilenceCount_ = 25;
  int32_t lastAudioSeq_ = 0;
  int32_t otherSourcePackets_ = 0;
  AtomicFlag earlyAudioHeard_{0};
  AtomicFlag firstAudioHeard_{0};

  // end-of-call summary
  FloatStatCounter pingLossStat_;
  StatCounter pingRttStat_;
  std::atomic<bool> hwEncodeStart_{false}, hwEncodeEnd_{false};
  std::atomic<int> hwDecodeType_{0};
  std::function<std::vector<P2pAttemptSummary>()> p2pAttemptSource_;
  void writeConfirmedSummary(OrderedJson& s, int32_t a, int32_t b, const std::string& extraJson);

  // capability exchange
  bool updatePartnerInfo(const Json::Value& codecs, const std::string& extendText);
  void parseExtendData(const std::string& text, int& callType, Json::Value& videoCodecs, bool& select2side,
                       int& platform);
  AudioCodecInfo agreedAudioCodec_;
  bool partnerNewRora_ = true;
  bool srtpNotAgreed_ = false;
  int partnerSupportHevcDecode_ = -1;
  std::string videoCodecName_;
  int videoCodecPayload_ = 0;
  Json::Value partnerP2pInfo_;
  Json::Value extraInfoJson_;

  // peer-to-peer path
  P2pNegotiation p2p_;
  bool partnerChoseOtherServer_ = false;
};

}  // namespace rora
