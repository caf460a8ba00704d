// The signalling side of the local participant in a group call: the call state, the timed jobs
// of the meeting on two schedule workers, the conversation with the group relay server (echo
// rating, init, keep-alive, ping, address change, end), the quality signalling, the once-a-second
// assessments, the status and summary texts and the partner controls.
//
// The owning peer implements CallControllerCallback (sockets, media, relay transport) and hands
// every received signalling packet to handleServerMessage. Events reach the application through
// GroupCallback.
//
//   GroupCallController c;
//   c.init(&peer, &app, stats);
//   c.setUserId(7); c.setCallId(99); c.setSession("..."); c.setConfig(config);
//   c.parseServerList(servers);      // the "servers" array of the call configuration
//   c.setActive(true);
//   c.setCallState(GroupCallController::CALLING);
//   c.setCallState(GroupCallController::INCOMING);   // echo rating, then init
//   ... onInitYrtpWithServer ...
//   c.setCallState(GroupCallController::CONFIRMED);
//   c.stop();                                          // end request, DISCONNECT
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "rora/common/refusal_log.h"
#include "rora/conference/controller/schedule_worker.h"
#include "rora/conference/groupcall/call_stat_log.h"
#include "rora/conference/groupcall/group_callback.h"
#include "rora/conference/groupcall/group_rora_config.h"
#include "rora/conference/groupcall/group_server_info.h"
#include "rora/conference/groupcall/peer_stats.h"
#include "rora/network/yrtp_packet.h"
#include "rora/ycommon/bandwidth_meter.h"
#include "rora/ycommon/cpu_usage.h"
#include "rora/ycommon/stat_counters.h"
#include "rora/ycommon/timers.h"

namespace Json {
class Value;
}

namespace rora {
namespace groupcall {

struct QualityProfile {
  uint8_t qualityId = 0;
  int32_t bitrate = 0;
  int32_t bitrateKbps = 0;
  uint16_t width = 0;
  uint16_t height = 0;
};
using QualityProfileList = std::vector<QualityProfile>;

struct GroupCallEvent {
  int32_t reserved = 0;
  int32_t kind = 0;
  int32_t time = 0;
  int32_t value = 0;
  int32_t extra = 0;
  std::string text;
};

// −1 → 0, 3 → 2, 6 → 3, others → 1.
int qualityLevelOf(int8_t qualityId);

// Server minus local NTP time in ms, computed on the whole 64-bit NTP values.
// Test seam: the server time arithmetic, tested across the 32-bit wrap.
int64_t ntpDifferenceMs(uint32_t serverSeconds, uint32_t serverFraction, uint32_t localSeconds,
                        uint32_t localFraction);

// Process-wide progress code of the stop sequences.
int engineStopStep();
void setEngineStopStep(int step);

// Holds a controller's state lock and counts, per thread, how many such locks it holds, so a stop
// reached inside a locked section leaves the joining of the workers for later.
class StateScope {
 public:
  explicit StateScope(const rtc::CriticalSection* cs);
  ~StateScope();
  static int depth();

 private:
  const rtc::CriticalSection* cs_;
};

class GroupCallController {
 public:
  enum State { NONE = 0, CALLING = 1, INCOMING = 2, RINGRING = 3, CONNECTING = 4, CONFIRMED = 5, DISCONNECT = 6 };

  class CallControllerCallback {
   public:
    virtual void addServerAddress(GroupServerInfo server) = 0;
    virtual void getMediaStats() = 0;
    virtual void sendPacketTo(const YRTPPacketPtr& packet, const std::string& host, int port) = 0;
    virtual void sendPacket(const YRTPPacketPtr& packet, int minLength) = 0;
    virtual void requestKeyFrame() = 0;
    virtual void onLocalAddressChanged() = 0;
    virtual void onMediaCheck(int seconds) = 0;
    virtual void resetPartnerVideo(int32_t partnerId, bool flag) = 0;
    // IPv4 address in network order, 0 when unknown.
    virtual uint32_t getLocalIPv4() = 0;
    virtual void onPartnerJoinCall(int32_t partnerId) = 0;
    virtual void onPartnerLeaveCall(int32_t partnerId) = 0;
    virtual void onServerNtpTime(uint32_t seconds, uint32_t fraction) = 0;
    virtual void getSelectedDevices(int& recording, int& playout, int& video) = 0;
    virtual void connectWithTCPServer(GroupServerInfo server) = 0;
    virtual void sendPacketTCP(const YRTPPacketPtr& packet, int minLength) = 0;
    virtual void onPartnerSpeakingStateChanged(const std::string& json) = 0;
    virtual void onPartnerSignal(int32_t a, int32_t b) = 0;

   protected:
    virtual ~CallControllerCallback() = default;
  };

  // The meeting engine runs the same controller with the meeting server's request forms: init
  // 12/6 and keep-alive 51/0 carrying the room id, host flag and a one-byte video text, end 3/n
  // with flag 0.
  enum class Flavor { Group, Meeting };

  explicit GroupCallController(Flavor flavor = Flavor::Group);
  ~GroupCallController();
  GroupCallController(const GroupCallController&) = delete;
  GroupCallController& operator=(const GroupCallController&) = delete;

  // ---- binding, reset, configuration
  void init(CallControllerCallback* peer, GroupCallback* app, std::shared_ptr<PeerStats> stats);
  void resetCall();
  void setConfig(const GroupRoraConfig& config);
  void setUserId(int32_t v) { userId_ = v; }
  void setCallId(int32_t v) { callId_ = v; }
  void setSession(const std::string& v);
  void setHost(bool v) { isHost_ = v; }
  void setActive(bool v) { active_ = v; }
  void setDebugLoopback(bool v) { debugLoopback_ = v; }
  void setStartAudio(bool v) { startAudio_ = v; }
  void setMuteAudio(bool v) { muteAudio_ = v; }
  void setStartCamera(bool v) { startCamera_ = v; }
  void setSlowDevice(bool v) { slowDevice_ = v; }
  void setOsInfo(const std::string& v) { osInfo_ = v; }
  void setClientVersion(int32_t v) { clientVersion_ = v; }
  void setLogFilename(const std::string& v) { logFilename_ = v; }
  void setKeyFrameInterval(int32_t v) { keyFrameInterval_ = v; }
  void setSummaryFlag(int8_t v) { summaryFlag_ = v; }
  // The CPU loads the statistics tick writes; the process-wide sampler unless one is set.
  // Test seam: fixed CPU loads for the statistics tick's lines.
  void setCpuSampler(std::function<CpuUsage::Sample()> sampler);
  GroupCallback* getCallback() const { return app_.load(); }
  // The peer counts the bytes it sends and receives here; read once a second.
  BandwidthMeter& bandwidthMeter() { return bandwidth_; }

  // ---- state machine
  bool setCallState(int newState);
  bool stop();
  // Leaving a meeting: the end request (endMeeting only from the host ends it for everybody)
  // unless the server already ended the meeting for this user, then DISCONNECT.
  bool checkEndMeeting(bool endMeeting);
  // The host removes a partner (3/2 with the room id); false when not the host, not CONFIRMED
  // or without an accepted server.
  bool kestroKickPartner(int32_t partnerId);
  int getCallTimeSec() const;

  // ---- server session
  void AddServer(const GroupServerInfo& server, bool checkDuplicate);
  void AddTCPServer(const GroupServerInfo& server, bool checkDuplicate);
  void addServerToInit(const GroupServerInfo& server);
  void parseServerList(const Json::Value& servers);
  void _updateAddressSocket();
  void _sendRequestYRTPUpdateServer();
  void handleInitYRTPFailed(int32_t code);
  // 1..5 from the ping ring.
  int pingQualityLevel() const;

  // ---- server messages
  void handleServerMessage(const YRTPPacketPtr& packet, int unused = 0);

  // ---- quality signalling
  bool setVideoState(int type);
  bool onPartnerVideoState(int32_t partnerId, int state);
  bool isCameraVideoOff() const {
    const int state = ownVideoState_.load();
    return state == 0 || state == 2;
  }
  // The peer's video request table: partner id → {byWidth, value}. Read by the housekeeping job.
  void setVideoRequest(int32_t partnerId, bool byWidth, int value);
  void clearVideoRequest(int32_t partnerId);
  // The partner's entry; false when it has none.
  bool videoRequest(int32_t partnerId, std::pair<bool, int>& out) const;
  std::map<int32_t, std::pair<bool, int>> videoRequests() const;
  void requestServerTime();

  // ---- assessments and recorders
  void mute(bool muted);
  void setSpeakerOn(bool on);
  void logAudioDeviceEvent(int result, int error, const std::string& message);
  void logAudioDeviceSwitch(int code);
  void notifyAudioStarting();
  void logVideoFormat(int codec, int width, int height);
  // The quality controller's requests: the sent quality (record 108), the sending limit (109).
  void logSendQuality(int qualityId);
  void logSendQualityLimit(int qualityId, int reason, int maxKbps);
  // The receive level the quality controller allows (record 110).
  void setReceiveLimit(int vq);
  // Read by tests.
  int receiveLimit() const { return receiveLimit_.load(); }
  void logPartnerJoin(int32_t partnerId);
  // A server configuration's audio bitrate and whether the encoder took it (record 67).
  void logAudioBitrateUpdate(int audioBitrate, int configured);
  // A partner's decoder was reset (record 57).
  void logDecoderReset(uint32_t partnerSsrc, int reason);

  // ---- status and summary
  std::string getCallStatusJson() const;
  int getCallQuality() const;
  std::string getCallSummary(const std::string& extraJson);

  // ---- partner controls and queries
  void mutePartner(int32_t partnerId, bool muted);
  void requestStartReceiveVideo(int32_t partnerId);
  void requestStopReceiveVideo(int32_t partnerId);
  bool isPartnerAudioSilent(int32_t partnerId) const;
  void updatePartnerAudio(int32_t partnerId, int level, int frameMs);
  void onPartnerRemoved(int32_t partnerId);
  int8_t getPartnerQuality(int32_t partnerId, bool byWidth, uint16_t value) const;
  int8_t getPartnerQualityByWidth(int32_t partnerId, uint16_t width) const;
  int8_t getPartnerQualityByType(int32_t partnerId, int type) const;
  int8_t getOwnQualityByType(int type) const;
  void setPartnerProfiles(int32_t partnerId, const QualityProfileList& list);
  void setPartnerQualityFlag(int32_t userId, uint8_t value);
  bool partnerProfiles(int32_t partnerId, QualityProfileList& out) const;
  // Test seam: a partner's limit on this participant, as the server sent it.
  int partnerQualityFlag(int32_t userId) const;  // -1 when none
  void reportError(int code);
  void reportRecordFailure(uint8_t code);
  void reportEncoderReset(int reason);
  // The running share's statistics record (record 11 of the statistics file).
  void writeShareStats(const std::string& json);
  void onDeviceEvent(int event);
  void setStartDuration(bool microphone, int ms);

  // ---- meeting: the move to another server, partner recording events, camera facing
  // 0 idle, 1 in progress, 2 failed, 3 done; the peer sets 1 before _doUpdateYRTPServer.
  void setUpdateState(int state) { updateState_ = state; }
  // Read by tests.
  int updateState() const { return updateState_.load(); }
  // Test seam: the server a meeting move is heading for.
  GroupServerInfo updateTarget() const;
  // False when the move is refused at once (a bad or unresolvable address); true when it began or
  // the meeting is already there.
  bool _doUpdateYRTPServer(const GroupServerInfo& server);
  // A partner's recording state reported by the application: 0 event 102, 1 event 103.
  void notifyPartnerRecordingState(int32_t partnerId, int state);
  // The server the application moved the meeting to (record 111, "host,rtpPort,rtcpPort").
  void logServerConfigUpdate(const std::string& host, int rtpPort, int rtcpPort);
  // The partner's received audio is dropped: its microphone is off or it is muted here.
  bool isPartnerAudioBlocked(int32_t partnerId) const;
  // Test seam: the camera-facing records (no desktop camera reports its facing).
  void setFrontCamera(bool front);
  void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void appLine(const char* text);

  bool isActive() const { return active_; }
  bool isHost() const { return isHost_; }
  int getCallState() const { return state_.load(); }
  bool isPreConfirmed() const { return state_ >= 1 && state_ <= 4; }
  bool isConfirmed() const { return state_ == CONFIRMED; }
  int32_t getUserId() const { return userId_; }
  int32_t getCallId() const { return callId_; }
  int32_t getToken() const { return token_; }
  std::string getSession() const;
  bool isDebugLoopback() const { return debugLoopback_; }
  bool isStartAudio() const { return startAudio_; }
  bool isMuteAudio() const { return muteAudio_; }
  bool isStartCamera() const { return startCamera_; }
  // Read by tests.
  bool isSlowDevice() const { return slowDevice_; }
  bool isTcp() const { return transport_ == 1; }
  Flavor flavor() const { return flavor_; }
  bool supportsTcp() const { return config_.supportTCP > 0; }
  static bool isServerInited(const GroupServerInfo& s) { return s.answered(); }

  // True when `from` is the current server's RTP or RTCP endpoint, before a server is accepted the
  // endpoint of a UDP server the init went to (its first media may be handled before its answer),
  // or, while the meeting moves, the endpoint of the server it moves to. Takes only a lock of its
  // own: the media threads ask.
  bool isCallServer(const sockaddr_storage& from) const;
  // True when a UDP datagram from `from` may be a server message: from a server isCallServer
  // takes, or from a server of the list (echo replies come before any server is chosen).
  bool isServerSender(const sockaddr_storage& from) const;

  // ---- for tests and diagnostics
  GroupServerInfo currentServer() const;
  // True when a server of the list is reached over IPv6: the call then needs a dual-stack socket.
  bool hasIPv6Server() const;
  // Read by tests.
  GroupServerList candidates() const;
  // Read by tests.
  GroupServerList tcpServers() const;
  // Test seam: the servers the init went to.
  GroupServerList initList() const;
  // Read by tests.
  GroupServerList echoData() const;
  // Test seam: why the server ended the meeting for this user.
  int endReason() const {
    StateScope l(&stateLock_);
    return endReason_;
  }
  // Copies: the configuration and the reset replace the lists while the media threads read them.
  QualityProfileList ownProfiles() const {
    std::lock_guard<std::mutex> g(profilesLock_);
    return ownProfiles0_;
  }
  // The own profiles handed to the sending-quality controller.
  QualityProfileList ownQualityTable() const {
    std::lock_guard<std::mutex> g(profilesLock_);
    return ownProfiles1_;
  }
  // The network probe's settings ("pingJson").
  struct ProbeSettings {
    int kind = 0, periodMs = 0;
    std::string host;
    int port = 0, timeoutMs = 0, count = 0;
  };
  // Test seam: the network probe's settings as parsed.
  ProbeSettings probeSettings() const;
  // The quality ids partners limit this participant to, one per partner.
  std::vector<uint8_t> partnerQualityFlags() const;
  // Makes both workers look at their jobs now (after a clock change).
  void wakeTimers();
  // Waits until the main worker has finished the jobs that are due now; false on time-out or
  // without a worker.
  // Test seam: lets a test under a fake clock wait for the jobs now due.
  bool flushJobs(int timeoutMs);
  // Runs `body` under the state lock (tests hold the lock to block a job).
  template <typename F>
  // Test seam: a test holds the state lock to block a job.
  void withStateLock(F body) {
    StateScope l(&stateLock_);
    body();
  }
  // Jobs that reached the state lock so far (a job waiting for it counts).
  int jobsEntered() const { return jobsEntered_.load(); }

 private:
  using Job = JobEvent<GroupCallController>;
  using Workers = std::vector<std::unique_ptr<ScheduleWorker>>;
  struct PingSlot {
    uint32_t totalRtt = 0;
    int32_t replies = 0;
  };

  bool setCallStateLocked(int newState, Workers& retired);
  void retireWorkers(Workers& retired);
  void dropWorkers(Workers& retired);
  void resetLocked(Workers& retired);
  void schedule(const JobEventPtr& job);

  // server session
  void _doInitYRTP();
  void _sendEchoRequests();
  void _handleSelectServersTimeout();
  void _sendInitRequests();
  void _sendRequestYRTPInit(const GroupServerInfo& server);
  void _handleInitYRTPTimeout();
  void _handleInitYRTPSuccessful();
  void _updateAddressSocket(const GroupServerInfo& server);
  void _keepAliveJob();
  void _pingJob();
  void _sendRequestYRTPChangeAddress();
  void _handleChangeAddressTimeout();
  void _sendRequestYRTPEndCall(const GroupServerInfo& server, uint8_t endMeeting);
  void _endOtherServers();
  void _statsJob();
  void _keyFrameJob();
  void _flushJob();
  void _roamingJob();
  // The monitor's steps up to the automatic hang-up check, under the state lock; the start time.
  int64_t monitorLocked();
  // Runs the call now, or, inside the monitor's locked steps, once the lock is released.
  void afterLock(std::function<void()> call);
  // The same for a call of the application (none when it is not bound).
  void toApp(std::function<void(GroupCallback*)> call);
  void checkRoaming();
  void sendToCurrent(const YRTPPacketPtr& packet);
  void sendToServer(const YRTPPacketPtr& packet, const GroupServerInfo& server);
  std::string probeTargetText() const;

  // server messages
  bool fromCurrentServer(const YRTPPacket& packet) const;
  mutable RefusalLog droppedServerMessageLog_;
  mutable RefusalLog badProfilesLog_, badServerTimeLog_;
  void logBadServerMessage(RefusalLog& gate, const char* text, bool error) const;
  void onEchoReply(const YRTPPacket& packet);
  void onInitAnswer(const YRTPPacket& packet);
  void onRoomUpdate(const YRTPPacket& packet);
  void onClose(const YRTPPacket& packet);
  void partnerLeaves(int32_t partnerId, int reason);
  void parseVideoQualityProfiles(const YRTPPacket& packet);
  void _handleYRTPReqGroupCallMessage(const YRTPPacket& packet);

  // meeting server update
  void _sendUpdateYRTPRequest(const GroupServerInfo& server);
  // Ends an update in progress with `state` (2 failed, 3 done) and tells the application `result`;
  // state lock held.
  void _answerUpdate(int state, int result);
  void _handleUpdateYRTPTimeout();
  void _handleUpdateYRTPResponse(const YRTPPacket& packet);

  // quality signalling
  void _sendQualityProfiles();
  void _sendRequestedQualities();

  // assessments
  void _updateNetworkLevels();
  void _updateRenderDecisions();
  void _reportQualityLevels();
  void _reportSpeakingPartners();
  void autoHangupCheck();
  void mockupStats();
  void statRecord(int kind, const std::string& text);
  void writeMemberLine();

  // summary
  void fillSharedSummary(OrderedJson& s) const;
  void fillDeviceRoutes(OrderedJson& s) const;

  const Flavor flavor_;
  // The meeting form of the one-byte video text: 1 unless the local video is off or the screen.
  std::string meetingVideoText() const;
  // The session as the status and summary texts show it: the meeting's is a credential and
  // appears as "***".
  std::string reportedSession() const;

  // links
  CallControllerCallback* peer_ = nullptr;
  // Read by the media threads without the state lock.
  std::atomic<GroupCallback*> app_{nullptr};
  std::shared_ptr<PeerStats> stats_;
  std::unique_ptr<ScheduleWorker> mainWorker_;
  std::unique_ptr<ScheduleWorker> probeWorker_;
  Workers zombies_;  // workers retired from their own thread, deleted later
  mutable rtc::CriticalSection stateLock_;
  std::atomic<int> jobsEntered_{0};
  std::mutex flushLock_;
  std::condition_variable flushed_;
  uint64_t flushCount_ = 0;
  mutable rtc::CriticalSection serverLock_;
  CallStatLog statLog_;
  BandwidthMeter bandwidth_;
  std::function<CpuUsage::Sample()> cpuSampler_;

  // identity
  int32_t userId_ = 0;
  int32_t callId_ = 0;
  mutable std::mutex sessionLock_;
  std::string session_;
  bool isHost_ = false;
  std::atomic<bool> active_{false};
  bool debugLoopback_ = false, startAudio_ = false, muteAudio_ = false, startCamera_ = false, slowDevice_ = false;
  std::string osInfo_;
  int32_t clientVersion_ = 0;
  std::string logFilename_;
  GroupRoraConfig config_;
  int callType_ = 2;
  int32_t keyFrameInterval_ = 1000;
  int networkType_ = 1;
  int audioLayer_ = -1;

  // call state
  std::atomic<int> state_{DISCONNECT};
  bool inited_ = false, initFailed_ = false;
  std::atomic<int> tick_{0};
  StopWatch initWatch_, initDurationWatch_, callWatch_;
  int32_t joinMeeting_ = 0, changeToConfirmed_ = 0;
  int noMediaSeconds_ = 0;
  std::atomic<bool> autoHangupRaised_{false};  // written by the tick, read by the quality queries
  int endReason_ = 0;
  int8_t summaryFlag_ = 0;
  // Written as the audio starts, read by a summary a leave takes on its own thread.
  std::atomic<int> startMicMs_{0}, startSpeakerMs_{0};

  // server session
  GroupServerList candidates_, tcpServers_, initList_, usedServers_, echoData_;
  GroupServerInfo current_;
  // Copies of current_, updateTarget_ and (until a server is accepted) initList_ for isCallServer,
  // set with them.
  mutable std::mutex callServersLock_;
  GroupServerInfo callServer_, moveTarget_;
  GroupServerList initTargets_, listedServers_;
  void _setCallServers();
  // Read by the media threads (getToken, isTcp) without the state lock.
  std::atomic<int32_t> token_{0};
  std::atomic<int> transport_{0};
  int initTries_ = 0, initTriesMax_ = 10;
  int changeAddressTries_ = 0;
  bool roamingInProgress_ = false;
  int roamingCount_ = 0;
  int lastAddressChangeTick_ = 0;
  uint32_t lastLocalIPv4_ = 0;
  int echoStep_ = 20, echoNeeded_ = 14, echoWindowMs_ = 2000;
  uint32_t echoFirst_ = 0, echoEnd_ = 0;
  int32_t nextEchoBase_ = 0;
  bool selectionDone_ = false;
  uint32_t pingFirst_ = 0, pingEnd_ = 0;
  int32_t nextPingSeq_ = 20000;
  PingSlot ring_[5];
  int ringIndex_ = -1;
  StatCounter rttTracker_;
  int probeKind_ = 0, probePeriod_ = 5000, probePort_ = 33433, probeTimeout_ = 3000, probeTries_ = 3;
  std::string probeHost_;
  StatCounter probeRtt_;
  FloatStatCounter probeLoss_;
  bool serverTimeFlag_ = true;
  std::atomic<int> updateState_{0};
  std::atomic<int> receiveLimit_{3};
  int updateTries_ = 0, updateTriesMax_ = 10;
  GroupServerInfo updateTarget_;

  // quality signalling
  // Read by the peer's device and statistics threads without the state lock.
  std::atomic<int> ownVideoState_{-1};
  int localCamera_ = 1;
  mutable std::mutex profilesLock_;  // the own lists and the partners' map
  QualityProfileList ownProfiles0_, ownProfiles1_;
  std::map<int32_t, QualityProfileList> partnerProfiles_;
  mutable std::mutex flagsLock_;
  std::map<int32_t, uint8_t> partnerFlags_;
  mutable std::mutex requestsLock_;
  std::map<int32_t, std::pair<bool, int>> videoRequests_;

  // records
  mutable std::mutex eventsLock_;
  std::vector<GroupCallEvent> generalEvents_, cameraEvents_, audioInputEvents_, pendingStats_, deviceRoutes_;
  float thresholdLow_ = 0.5f, thresholdMiddle_ = 3.0f, thresholdHigh_ = 4.5f;
};

}  // namespace groupcall
}  // namespace rora
