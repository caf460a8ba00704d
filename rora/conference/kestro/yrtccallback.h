// What the meeting engine raises towards the application. The application owns the
// implementation; the engine never deletes it. Each operation is raised on whichever engine
// thread detects the event, so implementations return quickly and hand work on.
#pragma once

#include <cstdint>
#include <string>

#include "platform/capture/desktop_frame.h"
#include "platform/media/video_frame.h"
#include "rora/device/desktop_frame_callback.h"
#include "rora/device/generic_audio_device.h"
#include "rora/device/video_capturer.h"

namespace rora {

namespace groupcall {
class PeerStats;
}  // namespace groupcall
namespace kestro {
// The meeting's statistics are the group call's records.
using PeerStats = groupcall::PeerStats;
}  // namespace kestro

class KestroCallback {
 public:
  // 0..9: call state.
  virtual int32_t getNetworkType() = 0;
  virtual void onCallConfirmed() = 0;
  virtual void onCallEnd() = 0;
  virtual void onCallInit() = 0;
  virtual void onCallAutoHangup() = 0;
  // -1 another meeting is active, -2 invalid client information; raised inside initMeeting.
  virtual void onCallInitMeetingFailed(int32_t code) = 0;
  virtual void onJoinMeetingFailed(int32_t code) = 0;
  virtual void onCallJoinMeetingSuccess(const std::string& rtpAddress, const std::string& rtcpAddress) = 0;
  virtual void onMeetingEnded(uint8_t reason) = 0;
  virtual void onCallErr(int32_t code) = 0;
  // 10..22: partners, speakers and statistics.
  virtual void onNetworkLevel(int32_t id, int32_t level, int32_t reserved) = 0;
  virtual void onCallAudioState(int32_t partnerId, int32_t state) = 0;  // 102 muted, 103 unmuted
  virtual void onCallVideoState(int32_t partnerId, int32_t state) = 0;  // 10 off, 11 on
  virtual void onPartnerVideoSizeChanged(int32_t partnerId, int32_t width, int32_t height) = 0;
  virtual void onLocalVideoSizeChanged(int32_t width, int32_t height) = 0;
  virtual void onPartnerLeave(int32_t partnerId, int32_t reason) = 0;
  virtual void onPartnerJoin(int32_t partnerId) = 0;
  virtual void onActiveSpeakers(const std::string& speakersJson) = 0;
  virtual void onActiveSpeakerChanged(int32_t partnerId, int32_t flag) = 0;
  virtual void onStatsUpdate(const kestro::PeerStats& stats) = 0;
  virtual void onStatsJson(const std::string& statsJson) = 0;
  // Not raised by the engine.
  virtual int32_t reservedQuery() { return 0; }
  // 3 moved to the new server, -99 it never answered, else its refusal.
  virtual void onUpdateServerResult(int32_t) {}
  // 23..30: frames and screen sharing. Frames are valid for the call only.
  virtual void onLocalVideoFrame(const webrtc::VideoFrame& frame) = 0;
  virtual void onScreenCaptureFailed() = 0;
  virtual void onScreenCaptureFrame(const webrtc::DesktopFrame& frame) = 0;
  virtual void onWindowListChanged(DesktopFrameNSP::WindowListMapPtr windows) = 0;
  virtual void onScreenListChanged(DesktopFrameNSP::WindowListMapPtr screens) = 0;
  virtual void onShareScreenStarted() = 0;
  virtual void onShareScreenError(int32_t code) = 0;
  virtual void onPartnerVideoFrame(int32_t streamId, const webrtc::VideoFrame& frame) = 0;
  // 31..45: devices.
  virtual void onVidDeviceConnected(VideoDevicePtr device) = 0;
  virtual void onVidDeviceDisconnected(VideoDevicePtr device) = 0;
  virtual void onRecordDeviceConnected(AudioDevicePtr device) = 0;
  virtual void onRecordDeviceDisconnected(AudioDevicePtr device) = 0;
  virtual void onPlayoutDeviceConnected(AudioDevicePtr device) = 0;
  virtual void onPlayoutDeviceDisconnected(AudioDevicePtr device) = 0;
  virtual void onCurrentRecordDeviceChanged(AudioDevicePtr device, int32_t kind) = 0;
  virtual void onCurrentPlayoutDeviceChanged(AudioDevicePtr device, int32_t reason) = 0;
  virtual void onCurrentVideoDeviceChanged(VideoDevicePtr device, int32_t kind) = 0;
  virtual void onRecordDeviceLevel(int32_t level) = 0;
  virtual void onAudioLevelReport(int32_t level) = 0;
  virtual void onRecordDeviceVolume(int32_t volume) = 0;
  virtual void onPlayoutDeviceVolume(int32_t volume) = 0;
  virtual void onDeviceScanResult(int32_t kind, int32_t result) = 0;
  virtual void onVideoDeviceStartFailed(int32_t code) = 0;
  // 46..49: device checks.
  virtual void onVideoDeviceProblem(bool problem) = 0;
  virtual void onRecordDeviceProblem(bool problem) = 0;
  virtual void onPlayoutDeviceProblem(bool problem) = 0;
  virtual void onRecordInputProblem(bool problem) = 0;

 protected:
  ~KestroCallback() = default;
};

}  // namespace rora
