// Hands the events the call controller raises to the meeting application's KestroCallback. The
// controller is shared with group calls and reports through GroupCallback; the meeting
// controller binds one of these in front of the application.
#pragma once

#include "rora/conference/groupcall/group_callback.h"
#include "rora/conference/kestro/yrtccallback.h"

namespace rora {
namespace kestro {

class KestroCallbackAdapter : public GroupCallback {
 public:
  void bind(KestroCallback* target) { target_ = target; }

  int getNetworkType() override;
  void onCallConfirmed() override;
  void onCallEnd() override;
  void onCallInit() override;
  void onCallAutoHangup() override;
  void onCallInitMeetingFailed(int code) override;
  void onInitYrtpFailed(int code) override;
  void onInitYrtpWithServer(const std::string& rtp, const std::string& rtcp) override;
  void onMeetingEnded(int reason) override;
  void onCallErr(int code) override;
  void onCallQualityChanged(int32_t partnerId, int level, int reserved) override;
  void onCallAudioState(int32_t partnerId, int state) override;
  void onCallVideoState(int32_t partnerId, int state) override;
  void onVideoSizeChange(int32_t partnerId, int width, int height) override;
  void onLocalVideoSizeChange(int width, int height) override;
  // The partner left; `state` is the reason.
  void onPartnerStateChanged(int32_t partnerId, int state) override;
  void onPartnerJoined(int32_t partnerId) override;
  void onPartnerSpeakingStateChanged(const std::string& json) override;
  void onPartnerSignal(int32_t a, int32_t b) override;
  void onCallStats(const groupcall::PeerStats& stats) override;
  void onCallStatsText(const std::string& text) override;
  void onUpdateServerResult(int code) override;

  // The media peer's events: frames, screen sharing and devices.
  void onLocalVideoFrame(const webrtc::VideoFrame& frame) override;
  void onShareScreenFrame(const webrtc::DesktopFrame& frame) override;
  void onShareWindowList(const WindowList& list) override;
  void onShareScreenList(const WindowList& list) override;
  void onShareScreenStarted() override;
  void onShareScreenError(int code) override;
  // The shared window is gone: the capture failed.
  void onSharedWindowClosed() override;
  void onPartnerVideoFrame(int32_t partnerId, const webrtc::VideoFrame& frame) override;
  void onVidDeviceConnected(const VideoDevice& device) override;
  void onVidDeviceDisconnected(const VideoDevice& device) override;
  void onRecordDeviceConnected(const AudioDevice& device) override;
  void onRecordDeviceDisconnected(const AudioDevice& device) override;
  void onPlayoutDeviceConnected(const AudioDevice& device) override;
  void onPlayoutDeviceDisconnected(const AudioDevice& device) override;
  void onCurrentRecordDeviceChanged(const AudioDevice& device, int value) override;
  void onCurrentPlayoutDeviceChanged(const AudioDevice& device, int value) override;
  void onCurrentVideoDeviceChanged(const VideoDevice& device, int value) override;
  void onRecordDevicePower(int level) override;
  void onPlayoutDevicePower(int level) override;
  void onRecordDeviceVolume(int volume) override;
  void onPlayoutDeviceVolume(int volume) override;
  // A whole device kind appeared (1) or disappeared (0).
  void onDeviceAvailability(int deviceType, bool available) override;
  // The camera's state: 0 it could not start.
  void onLocalCameraStateChanged(int state) override;
  void onVideoCaptureStalled(int flag) override;
  void onRecordStalled(int flag) override;
  void onPlayoutStalled(int flag) override;
  void onMicrophoneSilent(int flag) override;

 private:
  KestroCallback* target_ = nullptr;
};

}  // namespace kestro
}  // namespace rora
