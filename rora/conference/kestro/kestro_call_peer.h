// The media side of the local participant in a meeting: the group call peer run with the
// meeting's options (larger media packets, the meeting server's request forms also for the share,
// partners made from their first audio, audio from the confirmed join, the older congestion
// control), reporting to the application's KestroCallback through the callback adapter.
//
// The application drives it from one worker thread; the summary, duration and device lists it
// reads directly on other threads never wait for that worker.
//
//   rora::kestro::KestroCallPeer peer;
//   peer.initMeeting(&app, "{\"maxWidth\":320,\"maxHeight\":240,\"startCamera\":1}");
//   peer.joinMeeting(7, clientInfo, serverConfig);   // "roraConfig", "session", "servers"
//   ... onCallJoinMeetingSuccess ...
//   peer.joinMeetingSuccess();
//   peer.leaveMeeting(false);
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rora/conference/groupcall/group_call_peer.h"
#include "rora/conference/kestro/ipeer.h"
#include "rora/conference/kestro/kestro_callback_adapter.h"

namespace rora {
namespace kestro {

// What makes the group call peer the meeting's.
groupcall::GroupPeerOptions meetingPeerOptions();

class KestroCallPeer : public KestroPeerApi {
 public:
  explicit KestroCallPeer(PeerDevices devices = PeerDevices());
  // Leaves a meeting that is still running before the media are released.
  ~KestroCallPeer() override;
  KestroCallPeer(const KestroCallPeer&) = delete;
  KestroCallPeer& operator=(const KestroCallPeer&) = delete;

  bool initMeeting(KestroCallback* callback, const std::string& clientInfo) override;
  bool joinMeeting(int32_t userId, const std::string& clientInfo, const std::string& serverConfig) override;
  void joinMeetingSuccess() override;
  bool leaveMeeting(bool endMeeting) override;
  bool kickPartner(int32_t partnerId) override;
  bool updateServerConfig(const std::string& serverConfig) override;
  bool startStopVideoCapture(bool start) override;
  std::string getCallSummary() override;
  std::string getCallSummary(const std::string& extra) override;
  void notifyPartnerRecordingStateChanged(int32_t partnerId, int32_t recordingState) override;
  void notifyPartnerVideoCaptureStateChanged(int32_t partnerId, int32_t captureState) override;
  bool isActive() override;
  std::string getCallStatus() override;
  int32_t getCallDuration() override;
  int32_t getCallQuality() override;
  void mute(bool mute) override;
  void setSpeakerOn(bool on) override;
  void setShareScreenSound(bool on) override;
  void startShareScreen(int32_t shareStreamId, const std::string& windowText, const std::string& session) override;
  bool isSharingScreen() override;
  void stopShareScreen() override;
  void setShareScreenExcludedApps(bool on, const std::vector<std::string>& windowNames,
                                  const std::vector<int32_t>& windowIds) override;
  void startShareScreenEx(int32_t shareStreamId, int32_t screenSourceId, const std::string& windowText,
                          const std::string& session) override;
  int getDeviceList(std::vector<AudioDevicePtr>& recordingDevices, AudioDevicePtr& currentRecording,
                    std::vector<AudioDevicePtr>& playoutDevices, AudioDevicePtr& currentPlayout) override;
  int getVideoDeviceList(std::vector<VideoDevicePtr>& cameras, VideoDevicePtr& currentCamera) override;
  void changeAudioInputDevice(AudioDevicePtr device) override;
  void changeAudioOutputDevice(AudioDevicePtr device) override;
  void changeVideoDevice(VideoDevicePtr device) override;
  void setAutoChangeAudioDevice(bool autoInput, bool autoOutput) override;
  void mutePartner(int32_t partnerId, bool mute) override;
  void requestVideoQuality(int32_t partnerId, int32_t qualityId) override;
  bool changeAudioVolume(int32_t inputVolume, int32_t outputVolume) override;

  // The shared media peer, for diagnostics and tests.
  groupcall::GroupCallPeer& media() { return peer_; }

 private:
  // Every operation of the application's worker holds it; the direct getters (summary, duration,
  // device lists) do not.
  std::recursive_mutex lock_;
  KestroCallbackAdapter adapter_;
  // Declared last: destroyed first, while the adapter it reports through still exists.
  groupcall::GroupCallPeer peer_;
};

}  // namespace kestro
}  // namespace rora
