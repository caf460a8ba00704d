// The one-to-one media peer's event interface, in the peer's slot order. The peer raises every
// event on threads of its own; the one-to-one session implements it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/video_frame.h"
#include "orlix_call_process/source/ui/control/renderinterfaces.h"
#include "rora/device/generic_audio_device.h"
#include "rora/device/video_capturer.h"

namespace rora_call {

// Brings the media peer's reports back to the session: call progress, relay addresses, video
// frames, device changes and warnings. The session passes itself to the peer in makeCall, and for
// an incoming call also when it registers the device notifier, so it must be ready for events from
// then on. Each event is pure virtual, so an implementer has to define them all. Since the order
// of declaration sets the slots, inserting or moving a method shifts those after it, and the peer
// and the session must be built from the same order.
class YEngineCallCallback {
 public:
  virtual ~YEngineCallCallback() = default;
  // Unlike the events below, this one returns a value, so the peer's thread waits for the answer.
  virtual int getNetworkType() = 0;
  virtual void onCallStats(const std::string& statsJson) = 0;
  virtual void onLogLine(const std::string& line) = 0;
  virtual void onCallState(int state) = 0;
  virtual void onIncomCall() = 0;
  virtual void onMakeCall() = 0;
  virtual void onCallAutoHangup() = 0;
  virtual void onCallQualityChanged(int quality) = 0;
  virtual void onInitYrtpFailed(int code) = 0;
  virtual void onInitYrtpWithServer(const std::string& rtp, const std::string& rtcp) = 0;
  virtual void onCallAudioState(int code) = 0;
  virtual void onCallChangeYRTP(int result, const std::string& rtp, const std::string& rtcp) = 0;
  virtual void onCallUpdateP2PStatus(int state, int status) = 0;
  virtual void onCallVideoState(int code) = 0;
  virtual void onVideoSizeChange(int width, int size, bool local) = 0;
  virtual void onCallErr(int code) = 0;
  virtual void onRequestNewServer(const std::string& text) = 0;
  // The frame is passed by reference, which does not keep it alive; an implementer that needs it
  // after returning must take its own copy.
  virtual void onLocalVideoFrame(const webrtc::VideoFrame& frame) = 0;
  virtual void onLocalFrameBuffer(const RawVideoFrame& frame) = 0;
  virtual void onPartnerVideoFrame(int handle, const webrtc::VideoFrame& frame) = 0;
  virtual void onVidDeviceConnected(rora::VideoDevicePtr device) = 0;
  virtual void onVidDeviceDisconnected(rora::VideoDevicePtr device) = 0;
  virtual void onRecordDeviceConnected(rora::AudioDevicePtr device) = 0;
  virtual void onRecordDeviceDisconnected(rora::AudioDevicePtr device) = 0;
  virtual void onPlayoutDeviceConnected(rora::AudioDevicePtr device) = 0;
  virtual void onPlayoutDeviceDisconnected(rora::AudioDevicePtr device) = 0;
  virtual void onCurrentRecordDeviceChanged(rora::AudioDevicePtr device, int value) = 0;
  virtual void onCurrentPlayoutDeviceChanged(rora::AudioDevicePtr device, int value) = 0;
  virtual void onCurrentVideoDeviceChanged(rora::VideoDevicePtr device, int value) = 0;
  virtual void onRecordDevicePower(int level) = 0;
  virtual void onPlayoutDevicePower(int level) = 0;
  virtual void onRecordDeviceVolume(int volume) = 0;
  virtual void onPlayoutDeviceVolume(int volume) = 0;
  virtual void onDeviceState(int kind, int value) = 0;
  virtual void onLocalCameraStopped() = 0;
  virtual void onCameraUnusable(uint8_t flag) = 0;
  virtual void onMicrophoneUnusable(uint8_t flag) = 0;
  virtual void onSpeakerUnusable(uint8_t flag) = 0;
  virtual void onMicrophoneTooQuiet(uint8_t flag) = 0;
  virtual void onMicOffReminder() = 0;
  virtual void onSpeakerOffReminder() = 0;
};

}  // namespace rora_call
