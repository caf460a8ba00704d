// The operations of the one-to-one media peer that the call process drives.
#pragma once

#include <string>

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
};

}  // namespace rora_call
