// Drives the meeting peer from a worker thread of its own: every operation that changes the
// engine is queued with its arguments and run as a job in call order; the getters call the
// peer directly on the caller's thread.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "orlix_call_process/source/ycall/common/yjobowner.h"
#include "rora/conference/kestro/ipeer.h"

namespace kestro_native {

class PeerWrapper : private rora_call::YJobOwner<PeerWrapper> {
  friend class rora_call::YJobOwner<PeerWrapper>;

 public:
  using PeerFactory = std::function<std::shared_ptr<rora::kestro::KestroPeerApi>()>;
  static constexpr int kRan = 0;
  static constexpr int kTimedOut = -2;

  // The peer is made by `factory` on the worker; the constructor returns once it exists.
  explicit PeerWrapper(PeerFactory factory);
  ~PeerWrapper();
  // Ends the worker (a running job finishes first) and releases the peer; the owner calls it
  // while the objects the peer's callbacks reach are still alive. Safe to call twice.
  void shutdown();
  PeerWrapper(const PeerWrapper&) = delete;
  PeerWrapper& operator=(const PeerWrapper&) = delete;

  bool initMeeting(rora::KestroCallback* callback, const std::string& clientInfo);
  bool joinMeeting(int32_t userId, const std::string& clientInfo, const std::string& config);
  void joinMeetingSuccess();
  // 0 once the engine has left, -2 when `waitLimitMs` passed first (0: no limit). Called on the
  // worker itself (an engine callback raised inside a job) it leaves inline.
  int leaveMeeting(bool endMeeting, int waitLimitMs);
  bool kickPartner(int32_t partnerId);
  bool updateServerConfig(const std::string& config);
  // Of a burst only the last two values reach the engine.
  bool startStopVideoCapture(bool start);
  void notifyPartnerRecordingStateChanged(int32_t partnerId, int32_t state);
  void notifyPartnerVideoCaptureStateChanged(int32_t partnerId, int32_t state);
  void requestVideoQuality(int32_t partnerId, int32_t qualityId);
  // In ascending partner id; partner 2 (this user's own tile) is skipped.
  void requestVideoQualities(const std::map<int32_t, int32_t>& qualities);
  // Only a stop reaches the engine.
  void startShareScreen(bool start, const std::string& source);
  void shareWindowByText(bool start, int32_t shareStreamId, const std::string& session, const std::string& window);
  void shareScreenById(bool start, int32_t shareStreamId, const std::string& session, int32_t screenSourceId);
  void setShareScreenExcludedApps(bool on, const std::vector<std::string>& names, const std::vector<int32_t>& ids);
  void setShareScreenSound(bool on);
  // Of a burst only the last two values reach the engine.
  void mute(bool mute);
  // Accepted and dropped: the meeting engine has no speaker mute.
  void changeAudioInputDevice(rora::AudioDevicePtr device);
  void changeAudioOutputDevice(rora::AudioDevicePtr device);
  void changeVideoDevice(rora::VideoDevicePtr device);
  void setAutoChangeAudioDevice(bool autoInput, bool autoOutput);
  void changeAudioVolume(int32_t inputVolume, int32_t outputVolume);

  std::string getCallSummary();
  int32_t getCallDuration();
  void getDeviceList(std::vector<rora::AudioDevicePtr>& microphones, rora::AudioDevicePtr& currentMicrophone,
                     std::vector<rora::AudioDevicePtr>& speakers, rora::AudioDevicePtr& currentSpeaker);
  void getVideoDeviceList(std::vector<rora::VideoDevicePtr>& cameras, rora::VideoDevicePtr& currentCamera);

 private:
  struct Share {
    bool start = false;
    std::string window;
    int32_t shareStreamId = 0;
    std::string session;
    int32_t screenSourceId = 0;
  };
  struct Init {
    rora::KestroCallback* callback = nullptr;
    std::string clientInfo;
  };
  struct Join {
    int32_t userId = 0;
    std::string clientInfo;
    std::string config;
  };
  struct Excluded {
    bool on = false;
    std::vector<std::string> names;
    std::vector<int32_t> ids;
  };

  template <typename V>
  bool takeNewestTwo(std::deque<V>& fifo, V* value);

  void createPeerJob();
  void initMeetingJob();
  void joinMeetingJob();
  void joinMeetingSuccessJob();
  void leaveMeetingJob();
  void kickPartnerJob();
  void updateServerConfigJob();
  void startStopVideoCaptureJob();
  void notifyRecordingJob();
  void notifyVideoCaptureJob();
  void requestVideoQualityJob();
  void requestVideoQualitiesJob();
  void stopShareJob();
  void shareWindowJob();
  void shareScreenJob();
  void excludedAppsJob();
  void shareSoundJob();
  void muteJob();
  void audioInputJob();
  void audioOutputJob();
  void videoDeviceJob();
  void autoChangeJob();
  void volumeJob();

  PeerFactory factory_;
  std::shared_ptr<rora::kestro::KestroPeerApi> peer_;
  std::deque<Init> inits_;
  std::deque<Join> joins_;
  std::deque<bool> leaves_;
  std::deque<int32_t> kicks_;
  std::deque<std::string> serverConfigs_;
  std::deque<bool> captures_;
  std::deque<std::pair<int32_t, int32_t>> recordingStates_, captureStates_, qualities_;
  std::deque<std::map<int32_t, int32_t>> qualityMaps_;
  std::deque<Share> shares_;
  std::deque<Excluded> excluded_;
  std::deque<bool> shareSounds_, mutes_;
  std::deque<rora::AudioDevicePtr> microphones_, speakers_;
  std::deque<rora::VideoDevicePtr> cameras_;
  std::deque<std::pair<bool, bool>> autoChanges_;
  std::deque<std::pair<int32_t, int32_t>> volumes_;
};

}  // namespace kestro_native
