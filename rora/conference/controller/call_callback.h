// The engine's event interface for a one-to-one call, implemented by the application's call
// session. Events are raised on engine threads; the application re-posts its work.
#pragma once

#include <string>

#include "platform/media/video_frame.h"
#include "platform/rtc/ref_count.h"
#include "rora/device/desktop_frame_callback.h"

namespace rora {

class GenericAudioDevice;
class GenericVideoDevice;

class CallCallback {
 public:
  virtual ~CallCallback() = default;
  virtual int getNetworkType() { return 1; }
  virtual void onCallStatsJson(const std::string& /*json*/) {}
  virtual void onLog(const std::string& /*line*/) {}
  virtual void onCallState(int /*state*/) {}
  virtual void onIncomCall() {}
  virtual void onMakeCall() {}
  virtual void onCallAutoHangup() {}
  virtual void onCallQualityChanged(int /*quality*/) {}
  // 99: no server answered.
  virtual void onInitYrtpFailed(int /*resultCode*/) {}
  virtual void onInitYrtpWithServer(const std::string& /*rtp*/, const std::string& /*rtcp*/) {}
  virtual void onCallAudioState(int /*code*/) {}
  virtual void onCallChangeYRTP(int /*result*/, const std::string& /*rtp*/, const std::string& /*rtcp*/,
                                const std::string& /*session*/) {}
  virtual void onCallUpdateP2PStatus(int /*state*/, int /*status*/) {}
  virtual void onCallVideoState(int /*code*/) {}
  virtual void onCallErr(int /*code*/) {}
  virtual void onRequestNewServer(int /*kind*/, int /*partnerId*/, int /*callId*/, int /*type*/,
                                  const std::string& /*json*/) {}
  // Media events of the peer (engine threads).
  virtual void onVideoSizeChange(int /*width*/, int /*height*/, bool /*local*/) {}
  virtual void onLocalVideoFrame(const webrtc::VideoFrame& /*frame*/) {}
  virtual void onPartnerVideoFrame(int /*handle*/, const webrtc::VideoFrame& /*frame*/) {}
  virtual void onLocalCameraState(int /*state*/) {}
  // Screen sharing: the captured image for the local view, before it is converted for the encoder,
  // and the lists of capturable windows and screens when they change (capture worker threads).
  virtual void onLocalFrameBuffer(const webrtc::DesktopFrame& /*frame*/) {}
  virtual void onCaptureWindowsChanged(DesktopFrameNSP::WindowListMapPtr /*windows*/) {}
  virtual void onCaptureScreensChanged(DesktopFrameNSP::WindowListMapPtr /*screens*/) {}
  // Device health while a call or the device check runs (1 stalled or silent, 0 healthy).
  virtual void onVideoDeviceStalled(int /*stalled*/) {}
  virtual void onRecordDeviceStalled(int /*stalled*/) {}
  virtual void onPlayoutDeviceStalled(int /*stalled*/) {}
  virtual void onRecordDeviceSilent(int /*silent*/) {}
  // A kind of device (0 microphones, 1 speakers, 2 cameras) became present or absent.
  virtual void onDeviceAvailabilityChanged(int /*kind*/, bool /*present*/) {}
  // The speaker is muted or too low for the call.
  virtual void onSpeakerOffReminder() {}
  // Devices that came and went, the devices in use, their levels and volumes (the devices'
  // threads; the descriptor is held for the length of the call).
  virtual void onVidDeviceConnected(const rtc::scoped_refptr<GenericVideoDevice>& /*device*/) {}
  virtual void onVidDeviceDisconnected(const rtc::scoped_refptr<GenericVideoDevice>& /*device*/) {}
  virtual void onRecordDeviceConnected(const rtc::scoped_refptr<GenericAudioDevice>& /*device*/) {}
  virtual void onRecordDeviceDisconnected(const rtc::scoped_refptr<GenericAudioDevice>& /*device*/) {}
  virtual void onPlayoutDeviceConnected(const rtc::scoped_refptr<GenericAudioDevice>& /*device*/) {}
  virtual void onPlayoutDeviceDisconnected(const rtc::scoped_refptr<GenericAudioDevice>& /*device*/) {}
  virtual void onCurrentRecordDeviceChanged(const rtc::scoped_refptr<GenericAudioDevice>& /*device*/,
                                            bool /*automatic*/) {}
  virtual void onCurrentPlayoutDeviceChanged(const rtc::scoped_refptr<GenericAudioDevice>& /*device*/,
                                             bool /*automatic*/) {}
  virtual void onCurrentVideoDeviceChanged(const rtc::scoped_refptr<GenericVideoDevice>& /*device*/,
                                           int /*value*/) {}
  virtual void onRecordDeviceLevel(int /*level*/) {}
  // Slots of the application's table that the engine never raises: the audio device reports no
  // speaker level and no microphone volume.
  virtual void onPlayoutDeviceLevel(int /*level*/) {}
  virtual void onRecordDeviceVolume(int /*volume*/) {}
  virtual void onPlayoutDeviceVolume(int /*volume*/) {}
  // The microphone hears speech while it is muted.
  virtual void onSpeechWhileMuted() {}
};

}  // namespace rora
