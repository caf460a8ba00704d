// The operations of the group-call media peer that the call process drives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rora/device/generic_audio_device.h"
#include "rora/device/video_capturer.h"

namespace rora_call {

class YEngineGroupCallback;  // the group engine's event interface, implemented by the group session

// GroupPeerWrapper runs the operations that change the call on its worker thread, but calls the
// queries and registerDeviceNotifier on whichever thread asks. An implementation must therefore
// expect calls from more than one thread at a time.
class GroupPeerInterface {
 public:
  virtual ~GroupPeerInterface() = default;
  virtual void SetLogLevel(int level) = 0;
  // The wrapper's stopCapture has the opposite sense: stopCapture(true) arrives here as start =
  // false.
  virtual void startStopVideoCapture(bool start) = 0;
  virtual void mute(bool mute) = 0;
  // Hands over the callback that makeMeeting does not take, so on an outgoing call it comes before
  // makeMeeting. incomingMeeting brings a callback of its own.
  virtual void initMeeting(YEngineGroupCallback* callback, const std::string& clientInfo) = 0;
  virtual void makeMeeting(int userId, const std::string& clientInfo, const std::string& config) = 0;
  virtual void incomingMeeting(YEngineGroupCallback* callback, int userId, const std::string& clientInfo,
                               const std::string& config) = 0;
  virtual void answerMeeting(const std::string& text) = 0;
  virtual void changeToConfirmedMeeting() = 0;
  // The wrapper passes false and limits how long its caller waits for this call, so a slow return
  // shows up there as the result -2.
  virtual void leaveMeeting(bool detachDevices) = 0;
  virtual void mutePartner(int partnerId, bool mute) = 0;
  virtual void requestVideoQuality(int partnerId, int8_t qualityId) = 0;
  virtual void updateServerConfig(const std::string& config) = 0;
  virtual void setAllowStartCamera(bool allow) = 0;
  virtual void changeAudioInputDevice(rora::AudioDevicePtr device) = 0;
  virtual void changeAudioOutputDevice(rora::AudioDevicePtr device) = 0;
  virtual void changeVideoDevice(rora::VideoDevicePtr device) = 0;
  virtual void setAutoChangeAudioDevice(bool input, bool output) = 0;
  virtual bool changeAudioVolume(int a, int b) = 0;
  virtual bool registerDeviceNotifier(YEngineGroupCallback* callback, bool flag) = 0;
  virtual bool unRegisterDeviceNotifier() = 0;
  virtual void notifyPartnerRecordingStateChanged(int partnerId, int state) = 0;
  virtual void notifyPartnerVideoCaptureStateChanged(int partnerId, int state) = 0;
  virtual void startShareScreen(int screen, const std::string& source, const std::string& extra) = 0;
  virtual void startShareScreenEx(int screen, int window, const std::string& source, const std::string& extra) = 0;
  virtual void stopShareScreen() = 0;
  virtual void setShareScreenExcludedApps(bool on, const std::vector<std::string>& apps,
                                          const std::vector<int32_t>& ids) = 0;
  virtual void setShareScreenSound(bool on) = 0;
  virtual int getCallQuality() = 0;
  virtual int getStopProgress() = 0;
  // The group session parses this text as JSON and reads the member "duration" from it; text that
  // does not parse counts as a duration of 0.
  virtual std::string getCallStatus() = 0;
  // The session passes a JSON object with the member "sysInfo". The result has to be a JSON object
  // too if the session is to add its end marker to it.
  virtual std::string getCallSummary(const std::string& text) = 0;
  // The engine's current devices, in its own order.
  virtual void getDeviceList(std::vector<rora::AudioDevicePtr>& microphones,
                             std::vector<rora::AudioDevicePtr>& speakers) = 0;
  virtual void getVideoDeviceList(std::vector<rora::VideoDevicePtr>& cameras) = 0;
};

}  // namespace rora_call
