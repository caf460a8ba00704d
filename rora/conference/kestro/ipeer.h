// The meeting engine's face towards the application. The application calls every operation
// from one thread of its own, one at a time; only getCallSummary, getCallDuration and the two
// device-list getters are called directly on other threads. getCallStatus, getCallQuality,
// setSpeakerOn, mutePartner, the stop marker and isSharingScreen are the peer's own; the meeting
// application does not call them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "rora/conference/kestro/yrtccallback.h"

namespace rora {

class IPeer {
 public:
  virtual ~IPeer() = default;

  // Binds the callback and prepares one meeting; raises onCallInitMeetingFailed at once (on
  // the calling thread) for -1 another meeting active, -2 a client-information text that is not
  // a JSON object.
  virtual bool initMeeting(KestroCallback* callback, const std::string& clientInfo) = 0;
  virtual bool joinMeeting(int32_t userId, const std::string& clientInfo, const std::string& serverConfig) = 0;
  virtual void joinMeetingSuccess() = 0;
  virtual bool leaveMeeting(bool endMeeting) = 0;
  virtual bool kickPartner(int32_t partnerId) = 0;
  virtual bool updateServerConfig(const std::string& serverConfig) = 0;
  virtual bool startStopVideoCapture(bool start) = 0;
  // The summary with an empty extra text.
  virtual std::string getCallSummary() = 0;
  // `extra`: a JSON object text whose members the summary takes over.
  virtual std::string getCallSummary(const std::string& extra) = 0;
  virtual void notifyPartnerRecordingStateChanged(int32_t partnerId, int32_t recordingState) = 0;
  virtual void notifyPartnerVideoCaptureStateChanged(int32_t partnerId, int32_t captureState) = 0;
  virtual bool isActive() = 0;
  // The controller's status JSON; empty when no meeting is active.
  virtual std::string getCallStatus() = 0;
  virtual int32_t getCallDuration() = 0;
  // The controller's quality value; -1 when no meeting is active.
  virtual int32_t getCallQuality() = 0;
  virtual void mute(bool mute) = 0;
  virtual void setSpeakerOn(bool on) = 0;
  virtual void setShareScreenSound(bool on) = 0;
  virtual void startShareScreen(int32_t shareStreamId, const std::string& windowText,
                                const std::string& session) = 0;
  // True while the screen or a window is captured or a share-screen peer runs.
  virtual bool isSharingScreen() = 0;
  virtual void stopShareScreen() = 0;
  virtual void setShareScreenExcludedApps(bool on, const std::vector<std::string>& windowNames,
                                          const std::vector<int32_t>& windowIds) = 0;
  virtual void startShareScreenEx(int32_t shareStreamId, int32_t screenSourceId, const std::string& windowText,
                                  const std::string& session) = 0;
  virtual int getDeviceList(std::vector<AudioDevicePtr>& recordingDevices, AudioDevicePtr& currentRecording,
                            std::vector<AudioDevicePtr>& playoutDevices, AudioDevicePtr& currentPlayout) = 0;
  virtual int getVideoDeviceList(std::vector<VideoDevicePtr>& cameras, VideoDevicePtr& currentCamera) = 0;
  virtual void changeAudioInputDevice(AudioDevicePtr device) = 0;
  virtual void changeAudioOutputDevice(AudioDevicePtr device) = 0;
  virtual void changeVideoDevice(VideoDevicePtr device) = 0;
  virtual void setAutoChangeAudioDevice(bool autoInput, bool autoOutput) = 0;
  // Local mute of one partner's audio.
  virtual void mutePartner(int32_t partnerId, bool mute) = 0;
  // 0 stops receiving the partner's video.
  virtual void requestVideoQuality(int32_t partnerId, int32_t qualityId) = 0;
};

namespace kestro {

// The meeting peer as the application holds it: the interface plus the volume setting, which
// is a member of the peer and not an interface operation.
class KestroPeerApi : public IPeer {
 public:
  virtual bool changeAudioVolume(int32_t inputVolume, int32_t outputVolume) = 0;
};

}  // namespace kestro
}  // namespace rora
