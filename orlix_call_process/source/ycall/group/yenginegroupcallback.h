// Events the group-call media peer raises on its own threads. The listener overrides what it
// handles; the bodies here do nothing (the queries answer 0).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media/video_frame.h"
#include "orlix_call_process/source/ui/control/renderinterfaces.h"
#include "rora/device/desktop_frame_callback.h"
#include "rora/device/generic_audio_device.h"
#include "rora/device/video_capturer.h"

namespace rora_call {

class YEngineGroupCallback {
 public:
  virtual ~YEngineGroupCallback() = default;                                            // 0
  virtual int getNetworkType() { return 0; }                                             // 1
  virtual void onCallConfirmed() {}                                                      // 2
  virtual void onCallEnd() {}                                                            // 3
  virtual void onCallInit() {}                                                           // 4
  virtual void onCallAutoHangup() {}                                                     // 5
  virtual void onInitMeetingFailed(int) {}                                               // 6
  virtual void onInitYrtpFailed(int code) { (void)code; }                                // 7
  virtual void onInitYrtpWithServer(const std::string& rtp, const std::string& rtcp) {   // 8
    (void)rtp;
    (void)rtcp;
  }
  virtual void onMeetingEnded(int) {}                                                    // 9
  virtual void onCallErr(int) {}                                                         // 10
  virtual void onGroupEvent11(int, int, int) {}                                          // 11
  virtual void onCallAudioState(int userId, int code) {                                  // 12
    (void)userId;
    (void)code;
  }
  virtual void onCallVideoState(int, int) {}                                             // 13
  virtual void onGroupEvent14(int, int, int) {}                                          // 14
  virtual void onGroupEvent15(int, int) {}                                               // 15
  virtual void onGroupEvent16(int, int) {}                                               // 16
  virtual void onGroupEvent17(int) {}                                                    // 17
  virtual void onPartnerSpeakingStateChanged(const std::string&) {}                      // 18
  virtual void onCallStats(const std::string&) {}                                        // 21
  virtual void onLocalVideoFrame(const webrtc::VideoFrame&) {}                           // 24
  // The local share's captured frame (may be null), valid only during the call.
  virtual void onShareScreenFrame(const webrtc::DesktopFrame*) {}                        // 25
  virtual void onWindowListChanged(rora::DesktopFrameNSP::WindowListMapPtr) {}           // 26
  virtual void onScreenListChanged(rora::DesktopFrameNSP::WindowListMapPtr) {}           // 27
  virtual void onGroupEvent28() {}                                                       // 28
  virtual void onShareScreenRefused() {}                                                 // 29
  virtual void onShareScreenStopped() {}                                                 // 30
  virtual void onPartnerVideoFrame(int, const webrtc::VideoFrame&) {}                    // 31
  virtual void onVidDeviceConnected(rora::VideoDevicePtr) {}                             // 32
  virtual void onVidDeviceDisconnected(rora::VideoDevicePtr) {}                          // 33
  virtual void onRecordDeviceConnected(rora::AudioDevicePtr) {}                          // 34
  virtual void onRecordDeviceDisconnected(rora::AudioDevicePtr) {}                       // 35
  virtual void onPlayoutDeviceConnected(rora::AudioDevicePtr) {}                         // 36
  virtual void onPlayoutDeviceDisconnected(rora::AudioDevicePtr) {}                      // 37
  virtual void onCurrentRecordDeviceChanged(rora::AudioDevicePtr, int) {}                // 38
  virtual void onCurrentPlayoutDeviceChanged(rora::AudioDevicePtr, int) {}               // 39
  virtual void onCurrentVideoDeviceChanged(rora::VideoDevicePtr, int) {}                 // 40
  virtual void onRecordDevicePower(int) {}                                               // 41
  virtual void onPlayoutDevicePower(int) {}                                              // 42
  virtual void onRecordDeviceVolume(int) {}                                              // 43
  virtual void onPlayoutDeviceVolume(int) {}                                             // 44
  virtual void onDeviceAvailable(int, bool) {}                                           // 45
  virtual void onLocalCameraStopped() {}                                                 // 46
  virtual void onCameraUnusable(bool) {}                                                 // 47
  virtual void onMicrophoneUnusable(bool) {}                                             // 48
  virtual void onSpeakerUnusable(bool) {}                                                // 49
  virtual void onMicrophoneTooQuiet(bool) {}                                             // 50
  virtual void onMicOffReminder() {}                                                     // 51
  virtual void onSpeakerOffReminder() {}                                                 // 52
};

}  // namespace rora_call
