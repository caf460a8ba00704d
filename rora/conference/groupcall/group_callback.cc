/*
 * Supplies the fallback bodies that run when an application class derived from GroupCallback has
 * not overridden an operation. Virtual dispatch picks the application's override; where there is
 * none, control lands here, and the body drops its arguments and hands its own name to
 * notImplemented. That helper raises one process-wide counter and logs an error, and
 * unimplementedCount reads the same counter back. Operations with an inline empty body in the
 * header bypass this path, so they neither count nor log.
 */
#include "rora/conference/groupcall/group_callback.h"

#include <atomic>

#include "rora/common/rtc_log.h"

namespace rora {
namespace {

// Atomic because events arrive on engine threads: two fallbacks running at once must not lose an
// increment. It is shared by all GroupCallback objects in the process, so the figure cannot be
// traced to one call.
std::atomic<int> g_unimplemented{0};

// The name is plain text that nothing checks against the calling method. A new operation copied
// from a neighbour has to pass its own name, or the log will point at the wrong event.
void notImplemented(const char* name) {
  g_unimplemented.fetch_add(1);
  RORA_LOG_ERROR("GroupCallback::%s is not implemented, event ignored", name);
}

}  // namespace

GroupCallback::~GroupCallback() = default;

// A running total, not a number of distinct operations: three onCallEnd events without an override
// add 3. An override that also calls the base version adds to it as well.
int GroupCallback::unimplementedCount() { return g_unimplemented.load(); }

// Unlike the event handlers here, this one owes its caller an answer, so 1 is what the engine gets
// without an override. Each query counts and logs again.
int GroupCallback::getNetworkType() {
  notImplemented("getNetworkType");
  return 1;
}
void GroupCallback::onCallConfirmed() { notImplemented("onCallConfirmed"); }
void GroupCallback::onCallEnd() { notImplemented("onCallEnd"); }
void GroupCallback::onCallInit() { notImplemented("onCallInit"); }
void GroupCallback::onCallAutoHangup() { notImplemented("onCallAutoHangup"); }
void GroupCallback::onInitYrtpFailed(int) { notImplemented("onInitYrtpFailed"); }
void GroupCallback::onInitYrtpWithServer(const std::string&, const std::string&) {
  notImplemented("onInitYrtpWithServer");
}
void GroupCallback::onMeetingEnded(int) { notImplemented("onMeetingEnded"); }
void GroupCallback::onCallErr(int) { notImplemented("onCallErr"); }
void GroupCallback::onCallQualityChanged(int32_t, int, int) { notImplemented("onCallQualityChanged"); }
void GroupCallback::onCallAudioState(int32_t, int) { notImplemented("onCallAudioState"); }
void GroupCallback::onCallVideoState(int32_t, int) { notImplemented("onCallVideoState"); }
void GroupCallback::onVideoSizeChange(int32_t, int, int) { notImplemented("onVideoSizeChange"); }
void GroupCallback::onLocalVideoSizeChange(int, int) { notImplemented("onLocalVideoSizeChange"); }
void GroupCallback::onPartnerStateChanged(int32_t, int) { notImplemented("onPartnerStateChanged"); }
void GroupCallback::onPartnerJoined(int32_t) { notImplemented("onPartnerJoined"); }
void GroupCallback::onCallStatsText(const std::string&) { notImplemented("onCallStatsText"); }
// Frame events take the same path as rare ones, so without an override each delivered frame costs
// one error line and one count.
void GroupCallback::onLocalVideoFrame(const webrtc::VideoFrame&) { notImplemented("onLocalVideoFrame"); }
void GroupCallback::onShareScreenFrame(const webrtc::DesktopFrame&) { notImplemented("onShareScreenFrame"); }
void GroupCallback::onShareWindowList(const WindowList&) { notImplemented("onShareWindowList"); }
void GroupCallback::onShareScreenList(const WindowList&) { notImplemented("onShareScreenList"); }
void GroupCallback::onShareScreenStarted() { notImplemented("onShareScreenStarted"); }
void GroupCallback::onShareScreenError(int) { notImplemented("onShareScreenError"); }
void GroupCallback::onSharedWindowClosed() { notImplemented("onSharedWindowClosed"); }
void GroupCallback::onPartnerVideoFrame(int32_t, const webrtc::VideoFrame&) { notImplemented("onPartnerVideoFrame"); }
void GroupCallback::onVidDeviceConnected(const VideoDevice&) { notImplemented("onVidDeviceConnected"); }
void GroupCallback::onVidDeviceDisconnected(const VideoDevice&) { notImplemented("onVidDeviceDisconnected"); }
void GroupCallback::onRecordDeviceConnected(const AudioDevice&) { notImplemented("onRecordDeviceConnected"); }
void GroupCallback::onRecordDeviceDisconnected(const AudioDevice&) { notImplemented("onRecordDeviceDisconnected"); }
void GroupCallback::onPlayoutDeviceConnected(const AudioDevice&) { notImplemented("onPlayoutDeviceConnected"); }
void GroupCallback::onPlayoutDeviceDisconnected(const AudioDevice&) { notImplemented("onPlayoutDeviceDisconnected"); }
void GroupCallback::onCurrentRecordDeviceChanged(const AudioDevice&, int) {
  notImplemented("onCurrentRecordDeviceChanged");
}
void GroupCallback::onCurrentPlayoutDeviceChanged(const AudioDevice&, int) {
  notImplemented("onCurrentPlayoutDeviceChanged");
}
void GroupCallback::onCurrentVideoDeviceChanged(const VideoDevice&, int) {
  notImplemented("onCurrentVideoDeviceChanged");
}
void GroupCallback::onRecordDevicePower(int) { notImplemented("onRecordDevicePower"); }
void GroupCallback::onPlayoutDevicePower(int) { notImplemented("onPlayoutDevicePower"); }
void GroupCallback::onRecordDeviceVolume(int) { notImplemented("onRecordDeviceVolume"); }
void GroupCallback::onPlayoutDeviceVolume(int) { notImplemented("onPlayoutDeviceVolume"); }
void GroupCallback::onDeviceAvailability(int, bool) { notImplemented("onDeviceAvailability"); }
void GroupCallback::onLocalCameraStateChanged(int) { notImplemented("onLocalCameraStateChanged"); }
void GroupCallback::onVideoCaptureStalled(int) { notImplemented("onVideoCaptureStalled"); }
void GroupCallback::onRecordStalled(int) { notImplemented("onRecordStalled"); }
void GroupCallback::onPlayoutStalled(int) { notImplemented("onPlayoutStalled"); }
void GroupCallback::onMicrophoneSilent(int) { notImplemented("onMicrophoneSilent"); }
void GroupCallback::onMicrophoneOffReminder() { notImplemented("onMicrophoneOffReminder"); }
void GroupCallback::onSpeakerOffReminder() { notImplemented("onSpeakerOffReminder"); }
void GroupCallback::onUpdateServerResult(int) { notImplemented("onUpdateServerResult"); }

}  // namespace rora
