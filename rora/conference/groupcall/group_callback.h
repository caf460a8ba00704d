// The events of a group call, raised on engine threads toward the application. The application
// implements the operations it needs; every operation has a body, and an event reaching one the
// application left out is logged with the operation's name and otherwise ignored.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/rtc/ref_count.h"

namespace webrtc {
class VideoFrame;
class DesktopFrame;
}  // namespace webrtc

namespace rora {

class GenericAudioDevice;
class GenericVideoDevice;
namespace DesktopFrameNSP {
struct WindowInfo;
}
namespace groupcall {
class PeerStats;
}

class GroupCallback {
 public:
  using WindowList = std::shared_ptr<std::map<int32_t, std::shared_ptr<DesktopFrameNSP::WindowInfo>>>;
  using AudioDevice = rtc::scoped_refptr<GenericAudioDevice>;
  using VideoDevice = rtc::scoped_refptr<GenericVideoDevice>;

  virtual ~GroupCallback();

  virtual int getNetworkType();
  virtual void onCallConfirmed();
  virtual void onCallEnd();
  virtual void onCallInit();
  virtual void onCallAutoHangup();
  virtual void onCallInitMeetingFailed(int /*code*/) {}
  virtual void onInitYrtpFailed(int code);
  virtual void onInitYrtpWithServer(const std::string& rtp, const std::string& rtcp);
  // reason: 0 the host ended the meeting, 1 the host removed the local participant.
  virtual void onMeetingEnded(int reason);
  virtual void onCallErr(int code);
  virtual void onCallQualityChanged(int32_t partnerId, int level, int reserved);
  virtual void onCallAudioState(int32_t partnerId, int state);
  virtual void onCallVideoState(int32_t partnerId, int state);
  virtual void onVideoSizeChange(int32_t partnerId, int width, int height);
  virtual void onLocalVideoSizeChange(int width, int height);
  virtual void onPartnerStateChanged(int32_t partnerId, int state);
  virtual void onPartnerJoined(int32_t partnerId);
  virtual void onPartnerSpeakingStateChanged(const std::string& /*json*/) {}
  virtual void onPartnerSignal(int32_t /*a*/, int32_t /*b*/) {}
  virtual void onCallStats(const groupcall::PeerStats& /*stats*/) {}
  virtual void onCallStatsText(const std::string& text);
  virtual int reserved22() { return 0; }
  virtual void onLogAction(const std::string& /*text*/) {}
  virtual void onLocalVideoFrame(const webrtc::VideoFrame& frame);
  virtual void onShareScreenFrame(const webrtc::DesktopFrame& frame);
  virtual void onShareWindowList(const WindowList& list);
  virtual void onShareScreenList(const WindowList& list);
  // The local share capturers' first event.
  virtual void onShareCaptureEvent() {}
  // The share-screen peer: the share's media are up; the share failed (minus the server's init
  // result, -99 without an init answer, 102 when the window could not be selected); the shared
  // window is gone.
  virtual void onShareScreenStarted();
  virtual void onShareScreenError(int code);
  virtual void onSharedWindowClosed();
  virtual void onPartnerVideoFrame(int32_t partnerId, const webrtc::VideoFrame& frame);
  virtual void onVidDeviceConnected(const VideoDevice& device);
  virtual void onVidDeviceDisconnected(const VideoDevice& device);
  virtual void onRecordDeviceConnected(const AudioDevice& device);
  virtual void onRecordDeviceDisconnected(const AudioDevice& device);
  virtual void onPlayoutDeviceConnected(const AudioDevice& device);
  virtual void onPlayoutDeviceDisconnected(const AudioDevice& device);
  virtual void onCurrentRecordDeviceChanged(const AudioDevice& device, int value);
  virtual void onCurrentPlayoutDeviceChanged(const AudioDevice& device, int value);
  virtual void onCurrentVideoDeviceChanged(const VideoDevice& device, int value);
  virtual void onRecordDevicePower(int level);
  virtual void onPlayoutDevicePower(int level);
  virtual void onRecordDeviceVolume(int volume);
  virtual void onPlayoutDeviceVolume(int volume);
  virtual void onDeviceAvailability(int deviceType, bool available);
  virtual void onLocalCameraStateChanged(int state);
  virtual void onVideoCaptureStalled(int flag);
  virtual void onRecordStalled(int flag);
  virtual void onPlayoutStalled(int flag);
  virtual void onMicrophoneSilent(int flag);
  virtual void onMicrophoneOffReminder();
  virtual void onSpeakerOffReminder();
  // Meeting only: the result of a move to another server (3 done, -99 no answer, else the
  // server's refusal).
  virtual void onUpdateServerResult(int code);

  // Count of events that reached an operation the application did not implement (diagnostics).
  // Test seam: events that reached an operation the application left out.
  static int unimplementedCount();
};

}  // namespace rora
