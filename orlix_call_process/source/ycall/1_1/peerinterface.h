// The operations of the one-to-one media peer that the call process drives.
#pragma once

#include <string>
#include <vector>

#include "rora/device/generic_audio_device.h"
#include "rora/device/video_capturer.h"

namespace rora_call {

class YEngineCallCallback;  // the engine's event interface, implemented by the session
struct YPeerCallConfig;     // the session's call configuration record
struct YPeerCallerRecord;   // the session's record of the caller
struct YPeerAnswerRecord;   // the session's record of the partner's answer

class PeerInterface {
 public:
  virtual ~PeerInterface() = default;
  virtual void SetLogLevel(int level) = 0;
  virtual void setCallState(int state) = 0;
  virtual void stopCapture(bool stop) = 0;
  virtual void startShareScreen(const std::string& sourceId) = 0;
  virtual void setShareScreenSound(bool on) = 0;
  virtual void stopShareScreen() = 0;
  virtual void mute(bool mute) = 0;
  virtual void muteSpeaker(bool mute) = 0;
  virtual bool checkDevicePrecall(YEngineCallCallback* callback, bool flag) = 0;
  virtual void finishCheckDevicePrecall() = 0;
  virtual bool makeCall(const YPeerCallConfig* config, YEngineCallCallback* callback, const std::string& text) = 0;
  virtual void incomingCall(const YPeerCallConfig* config, YEngineCallCallback* callback,
                            const YPeerCallerRecord* caller, const std::string& a, const std::string& b,
                            const std::string& relays) = 0;
  virtual void endCall(bool stopDevices) = 0;
  virtual void updateCallerInfo(const YPeerAnswerRecord* answer) = 0;
  virtual void updateRequestState(int code) = 0;
  virtual void updatePartnerPlatform(int platform) = 0;
  virtual void changeAudioInputDevice(rora::AudioDevicePtr device) = 0;
  virtual void changeAudioOutputDevice(rora::AudioDevicePtr device) = 0;
  virtual void changeVideoDevice(rora::VideoDevicePtr device) = 0;
  virtual void setAutoChangeAudioDevice(bool input, bool output) = 0;
  virtual bool changeAudioVolume(int a, int b) = 0;
  virtual bool registerDeviceNotifier(YEngineCallCallback* callback, bool flag) = 0;
  virtual bool unRegisterDeviceNotifier() = 0;
  virtual int getCallQuality() = 0;
  virtual int getStopProgress() = 0;
  virtual std::string getCallStatus() = 0;
  virtual std::string getCallSummary(int a, int b, const std::string& text) = 0;
  virtual std::string getAudioCodecInfo() = 0;
  virtual std::string getExtendData() = 0;
  virtual std::string getRtpServerAddress() = 0;
  virtual std::string getRtcpServerAddress() = 0;
  // The current device selection, as text.
  virtual std::string getCurrentDevices() = 0;
  // The engine's microphones, speakers and cameras in its order; `speakerInUse` is the speaker
  // the engine marks as in use, or null.
  virtual void getDeviceList(std::vector<rora::AudioDevicePtr>& microphones, std::vector<rora::AudioDevicePtr>& speakers,
                             std::vector<rora::VideoDevicePtr>& cameras, rora::AudioDevicePtr& speakerInUse) = 0;
  virtual void getVideoDeviceList(std::vector<rora::VideoDevicePtr>& cameras, rora::VideoDevicePtr& current) = 0;
};

}  // namespace rora_call
