// The call process's media peer: the engine's one-to-one peer behind the session's peer
// interface. Turns the session's records into the engine's call information and the engine's
// events into the session's callback.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orlix_call_process/source/ycall/1_1/peerinterface.h"
#include "rora/conference/peer/peer.h"
#include "rora/device/device_scanner.h"

namespace rora_call {

// Forwards the engine's events to the session's callback set for the current call.
class EngineCallbackBridge : public rora::CallCallback {
 public:
  void setTarget(YEngineCallCallback* target);
  int getNetworkType() override;
  void onCallStatsJson(const std::string& json) override;
  void onLog(const std::string& line) override;
  void onCallState(int state) override;
  void onIncomCall() override;
  void onMakeCall() override;
  void onCallAutoHangup() override;
  void onCallQualityChanged(int quality) override;
  void onInitYrtpFailed(int code) override;
  void onInitYrtpWithServer(const std::string& rtp, const std::string& rtcp) override;
  void onCallAudioState(int code) override;
  void onCallChangeYRTP(int result, const std::string& rtp, const std::string& rtcp, const std::string&) override;
  void onCallUpdateP2PStatus(int state, int status) override;
  void onCallVideoState(int code) override;
  void onCallErr(int code) override;
  void onRequestNewServer(int, int, int, int, const std::string& json) override;
  void onVideoSizeChange(int width, int height, bool local) override;
  void onLocalVideoFrame(const webrtc::VideoFrame& frame) override;
  void onLocalFrameBuffer(const webrtc::DesktopFrame& frame) override;
  void onPartnerVideoFrame(int handle, const webrtc::VideoFrame& frame) override;
  void onLocalCameraState(int state) override;
  void onVideoDeviceStalled(int stalled) override;
  void onRecordDeviceStalled(int stalled) override;
  void onPlayoutDeviceStalled(int stalled) override;
  void onRecordDeviceSilent(int silent) override;
  void onDeviceAvailabilityChanged(int kind, bool present) override;
  void onSpeakerOffReminder() override;
  void onVidDeviceConnected(const rora::VideoDevicePtr& device) override;
  void onVidDeviceDisconnected(const rora::VideoDevicePtr& device) override;
  void onRecordDeviceConnected(const rora::AudioDevicePtr& device) override;
  void onRecordDeviceDisconnected(const rora::AudioDevicePtr& device) override;
  void onPlayoutDeviceConnected(const rora::AudioDevicePtr& device) override;
  void onPlayoutDeviceDisconnected(const rora::AudioDevicePtr& device) override;
  void onCurrentRecordDeviceChanged(const rora::AudioDevicePtr& device, bool automatic) override;
  void onCurrentPlayoutDeviceChanged(const rora::AudioDevicePtr& device, bool automatic) override;
  void onCurrentVideoDeviceChanged(const rora::VideoDevicePtr& device, int value) override;
  void onRecordDeviceLevel(int level) override;
  void onPlayoutDeviceLevel(int level) override;
  void onRecordDeviceVolume(int volume) override;
  void onPlayoutDeviceVolume(int volume) override;
  void onSpeechWhileMuted() override;

 private:
  YEngineCallCallback* target();
  std::mutex mutex_;
  YEngineCallCallback* target_ = nullptr;
};

// The engine's call information from the session's call configuration.
rora::PeerCallInfo toCallInfo(const YPeerCallConfig& config);

class EnginePeer : public PeerInterface {
 public:
  explicit EnginePeer(rora::PeerDevices devices = rora::PeerDevices());
  ~EnginePeer() override;

  // The folder the engine's packet capture files are kept in (process-wide).
  static void setPacketCaptureFolder(const std::string& folder);
  void SetLogLevel(int level) override;
  void setCallState(int state) override;
  void stopCapture(bool stop) override;
  void startShareScreen(const std::string& sourceId) override;
  void setShareScreenSound(bool on) override;
  void stopShareScreen() override;
  void mute(bool mute) override;
  void muteSpeaker(bool mute) override;
  bool checkDevicePrecall(YEngineCallCallback* callback, bool flag) override;
  void finishCheckDevicePrecall() override;
  bool makeCall(const YPeerCallConfig* config, YEngineCallCallback* callback, const std::string& text) override;
  void incomingCall(const YPeerCallConfig* config, YEngineCallCallback* callback, const YPeerCallerRecord* caller,
                    const std::string& rtp, const std::string& rtcp, const std::string& relays) override;
  void endCall(bool stopDevices) override;
  void updateCallerInfo(const YPeerAnswerRecord* answer) override;
  void updateRequestState(int code) override;
  void updatePartnerPlatform(int platform) override;
  void changeAudioInputDevice(rora::AudioDevicePtr device) override;
  void changeAudioOutputDevice(rora::AudioDevicePtr device) override;
  void changeVideoDevice(rora::VideoDevicePtr device) override;
  void setAutoChangeAudioDevice(bool input, bool output) override;
  bool changeAudioVolume(int a, int b) override;
  bool registerDeviceNotifier(YEngineCallCallback* callback, bool flag) override;
  bool unRegisterDeviceNotifier() override;
  int getCallQuality() override;
  int getStopProgress() override;
  std::string getCallStatus() override;
  std::string getCallSummary(int a, int b, const std::string& text) override;
  std::string getAudioCodecInfo() override;
  std::string getExtendData() override;
  std::string getRtpServerAddress() override;
  std::string getRtcpServerAddress() override;
  std::string getCurrentDevices() override;
  void getDeviceList(std::vector<rora::AudioDevicePtr>& microphones, std::vector<rora::AudioDevicePtr>& speakers,
                     std::vector<rora::VideoDevicePtr>& cameras, rora::AudioDevicePtr& speakerInUse) override;
  void getVideoDeviceList(std::vector<rora::VideoDevicePtr>& cameras, rora::VideoDevicePtr& current) override;

 private:
  EngineCallbackBridge bridge_;
  rora::PeerCallInfo info_;
  std::unique_ptr<rora::Peer> peer_;
};

}  // namespace rora_call
