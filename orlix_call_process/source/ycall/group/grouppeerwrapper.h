// Drives the group-call media peer from a worker thread of its own, like PeerWrapper: operations
// that change the peer are jobs run in call order; queries call the peer directly.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orlix_call_process/source/ycall/common/ypeerjobowner.h"
#include "orlix_call_process/source/ycall/group/grouppeerinterface.h"

namespace rora_call {

// The base classes supply the worker, the peer pointer and the helpers that post jobs and pass
// arguments to them, as well as operations such as setLogLevel and the device changes. To add an
// operation here, write a public method that stores its arguments and a private job that reads
// them back.
class GroupPeerWrapper : public YPeerJobOwner<GroupPeerWrapper, GroupPeerInterface> {
  // Gives the job-running base access to the private job methods below.
  friend class YJobOwner<GroupPeerWrapper>;

 public:
  using PeerFactory = std::function<std::shared_ptr<GroupPeerInterface>()>;
  // Used when no limit is given and also in place of a limit of zero or less.
  static constexpr int kEndWaitMs = 6000;

  // Returns after the factory has been run on the worker. An empty factory is allowed and leaves
  // the wrapper without a peer.
  explicit GroupPeerWrapper(PeerFactory factory, int endWaitMs = kEndWaitMs);
  ~GroupPeerWrapper();

  // True stops the capture and false starts it.
  void stopCapture(bool stop);
  void mute(bool mute);
  void initMeeting(YEngineGroupCallback* callback, const std::string& clientInfo);
  void makeCall(int userId, const std::string& clientInfo, const std::string& config);
  void incomingMeeting(YEngineGroupCallback* callback, int userId, const std::string& clientInfo,
                       const std::string& config);
  void answerMeeting();
  void confirmMeeting();
  // 0 when the peer has left the meeting, -2 when the wait limit passed first.
  int endCall();
  void mutePartner(int partnerId, bool mute);
  // Maps a partner id to the quality id wanted for that partner.
  void requestVideoQuality(const std::map<int, int8_t>& qualities);
  void updateServerConfig(const std::string& config);
  void setAllowStartCamera(bool allow);
  // Runs on the caller's thread and returns false when there is no peer.
  bool registerDeviceNotifier(YEngineGroupCallback* callback, bool flag);
  // Waits for the worker, for at most the same limit as endCall.
  void unRegisterDeviceNotifier();
  void notifyPartnerRecordingStateChanged(int partnerId, int state);
  void notifyPartnerVideoCaptureStateChanged(int partnerId, int state);
  // With on = false the sharing stops and the other arguments have no effect.
  void shareScreen(bool on, int screen, const std::string& extra, const std::string& source);
  void shareScreenEx(bool on, int screen, const std::string& extra, int window);
  void setShareScreenExcludedApps(bool on, const std::vector<std::string>& apps, const std::vector<int32_t>& ids);
  void setShareScreenSound(bool on);

  // -1 when there is no peer.
  int getCallQuality();
  // The session reads this after endCall has returned -2, to report how far the peer had got. 0
  // when there is no peer.
  int getStopProgress();
  std::string getCallStatus();
  std::string getCallSummary(const std::string& text);
  // False when there is no peer (the lists are left as they are).
  bool getDeviceList(std::vector<rora::AudioDevicePtr>& microphones, std::vector<rora::AudioDevicePtr>& speakers);
  bool getVideoDeviceList(std::vector<rora::VideoDevicePtr>& cameras);

 private:
  // One entry for both kinds of sharing: shareScreen leaves window at 0 and shareScreenEx leaves
  // source empty.
  struct Share {
    bool on = false;
    std::string source;
    int window = 0;
    int screen = 0;
    std::string extra;
  };
  struct Exclusions {
    bool on = false;
    std::vector<std::string> apps;
    std::vector<int32_t> ids;
  };
  using IntPair = std::pair<int, int>;
  using IntBool = std::pair<int, bool>;

  void createJob();
  void stopCaptureJob();
  void muteJob();
  void initMeetingJob();
  void makeCallJob();
  void incomingMeetingJob();
  void answerMeetingJob();
  void confirmMeetingJob();
  void endCallJob();
  void mutePartnerJob();
  void requestVideoQualityJob();
  void updateServerConfigJob();
  void setAllowStartCameraJob();
  void unRegisterDeviceNotifierJob();
  void recordingStateJob();
  void captureStateJob();
  void shareScreenJob();
  void shareScreenExJob();
  void excludedAppsJob();
  void shareSoundJob();

  PeerFactory factory_;
  // Greater than zero, since the constructor replaces other values. Limits the waits of endCall
  // and unRegisterDeviceNotifier.
  const int endWaitMs_;
  // Each list belongs to one operation, except shares_, which serves both ways of sharing. An
  // entry must be matched by one posted job, or later jobs would take the wrong values.
  std::deque<bool> captureStops_, mutes_, shareSounds_;
  std::deque<IntPair> recordingStates_, captureStates_;
  std::deque<IntBool> partnerMutes_;
  std::deque<std::map<int, int8_t>> qualities_;
  std::deque<Share> shares_;
  std::deque<Exclusions> exclusions_;
  // The latest arguments of operations that need no list. clientInfo is written by both
  // initMeeting and makeCall, and config by makeCall, incomingMeeting and updateServerConfig.
  struct Single {
    YEngineGroupCallback* initCallback = nullptr;
    int userId = 0;
    std::string clientInfo;
    YEngineGroupCallback* incomingCallback = nullptr;
    int incomingUserId = 0;
    std::string incomingClientInfo;
    std::string config;
    bool allowCamera = false;
  } single_;
};

}  // namespace rora_call
