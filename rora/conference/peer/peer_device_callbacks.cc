// What the local devices hand the media peer: encoded and played-out audio, NACK requests,
// captured frames, device events for the application and the camera's conversion failures.
#include <future>

#include "rora/common/rtc_log.h"
#include "rora/conference/peer/peer.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace {

// The last capture fallback task of the process; each task holds the one before it.
std::mutex gFallbackLock;
std::shared_future<void> gFallbackTask;

}  // namespace

// ------------------------------------------------------------------ audio

void Peer::onEncodedAudio(webrtc::FrameType frameType, uint8_t payloadType, uint32_t timestamp, const uint8_t* payload,
                          size_t size, const webrtc::RTPFragmentationHeader* fragmentation) {
  auto session = std::atomic_load(&audioRtpRtcp_);
  if (stopping_ || runState_ != 1 || !session || !isAudioAllowed()) return;
  if (size > kMaxEncodedAudioBytes) {
    RORA_LOG("Too large audio frame:%d", static_cast<int>(size));
    return;
  }
  session->sendAudioFrame(frameType, static_cast<int8_t>(payloadType), timestamp, payload, size, fragmentation);
}

void Peer::onRecordedAudio(const void* samples, size_t samplesPerChannel, size_t bytesPerSample, size_t channels,
                           uint32_t sampleRate, uint32_t totalDelayMs, int32_t clockDrift, uint32_t micLevel,
                           bool keyPressed) {
  if (stopping_ || !audioEncodeQueue_ || !roraCfg_.audioEncodeWorker) return;
  const size_t bytes = samplesPerChannel * bytesPerSample;
  if (bytes > sizeof(AudioEncodeWorkerData::samples)) {
    RORA_LOG("Too large audio raw size:%d", static_cast<int>(bytes));
    return;
  }
  AudioEncodeWorkerData frame;
  if (!frame.assign(samples, samplesPerChannel, bytesPerSample, channels, sampleRate, totalDelayMs, clockDrift,
                    micLevel, keyPressed))
    return;
  audioEncodeQueue_->enqueue(frame);  // a full queue drops the newest frame
}

void Peer::handleAudioEncodeJob(AudioEncodeWorkerData& frame) {
  if (stopping_) return;
  // The stop swaps the device out on its own thread while a last frame may still be encoded.
  if (auto device = std::atomic_load(&audioDevice_)) device->encodeRecordedFrame(frame);
}

void Peer::sendNackForPeer(int peerId, const std::vector<uint16_t>& sequenceNumbers) {
  auto session = std::atomic_load(&audioRtpRtcp_);
  if (!session || sequenceNumbers.empty() || !roraCfg_.audioNack || !devConfig_.audioNack) return;
  if (session->sendNack(sequenceNumbers.data(), static_cast<uint16_t>(sequenceNumbers.size()), peerId) &&
      callStats_)
    callStats_->audioNackTotal.fetchAdd(1);
}

void Peer::onRecordDeviceAdded(rtc::scoped_refptr<GenericAudioDevice> device) {
  if (CallCallback* cb = app()) cb->onRecordDeviceConnected(device);
}
void Peer::onRecordDeviceRemoved(rtc::scoped_refptr<GenericAudioDevice> device) {
  if (CallCallback* cb = app()) cb->onRecordDeviceDisconnected(device);
}
void Peer::onPlayoutDeviceAdded(rtc::scoped_refptr<GenericAudioDevice> device) {
  if (CallCallback* cb = app()) cb->onPlayoutDeviceConnected(device);
}
void Peer::onPlayoutDeviceRemoved(rtc::scoped_refptr<GenericAudioDevice> device) {
  if (CallCallback* cb = app()) cb->onPlayoutDeviceDisconnected(device);
}
void Peer::onRecordDeviceChanged(rtc::scoped_refptr<GenericAudioDevice> device, bool automatic) {
  if (CallCallback* cb = app()) cb->onCurrentRecordDeviceChanged(device, automatic);
}
void Peer::onPlayoutDeviceChanged(rtc::scoped_refptr<GenericAudioDevice> device, bool automatic) {
  CallCallback* cb = app();
  if (!cb) return;
  cb->onCurrentPlayoutDeviceChanged(device, automatic);
  if (!automatic || !device) return;
  // The speaker the device switched to by itself becomes the chosen one of the call.
  speakerIndex_ = deviceScanner_.findPlayoutDeviceIndex(device->name);
  controller_.updateRequestState(106);
}
void Peer::onRecordLevel(int level) {
  if (CallCallback* cb = app()) cb->onRecordDeviceLevel(level);
}
void Peer::onSpeakerVolume(int volume) {
  if (CallCallback* cb = app()) cb->onPlayoutDeviceVolume(volume);
}
void Peer::onSpeechWhileMuted() {
  if (CallCallback* cb = app()) cb->onSpeechWhileMuted();
}

// ------------------------------------------------------------------ camera and shared screen

bool Peer::onCapturedFrame(webrtc::VideoFrame& frame, bool screen) {
  // The muted camera still delivers while a screen is shared (it may even be started then): its
  // frames would take turns with the screen's in the encoder, each turn a new encoder size.
  if (!screen && sharingScreen_.load()) return false;
  lastCapturedFrameMs_ = currentTimeMs();
  if (callStats_) {
    callStats_->captureFrames.add(1);
    callStats_->summary.capturePeriod.addNow();
  }
  const int width = frame.width(), height = frame.height();
  CallCallback* cb = app();
  const bool widthChanged = capturedWidth_.exchange(width) != width;
  const bool heightChanged = capturedHeight_.exchange(height) != height;
  if ((widthChanged || heightChanged) && cb) cb->onVideoSizeChange(width, height, true);
  // Frames of a shared screen reach the local view through the capture worker instead.
  if (!screen && cb) cb->onLocalVideoFrame(frame);
  frameRateLimiter_.onFrame(1);
  if (frameRateLimiter_.shouldDropFrame()) return false;
  // A shared screen is sent also while the camera is off.
  if (screen) return sharingScreen_.load() && isVideoAllowed();
  return !videoPaused_ && isVideoAllowed();
}

// The shared screen or window as captured: the application shows it as the local view.
void Peer::onDesktopFrame(webrtc::DesktopFrame* frame) {
  if (CallCallback* cb = app(); cb && frame) cb->onLocalFrameBuffer(*frame);
}

void Peer::onWindowList(DesktopFrameNSP::WindowListMapPtr map) {
  if (CallCallback* cb = app()) cb->onCaptureWindowsChanged(map);
}

void Peer::onScreenList(DesktopFrameNSP::WindowListMapPtr map) {
  if (CallCallback* cb = app()) cb->onCaptureScreensChanged(map);
}

void Peer::onFrameToEncode(webrtc::VideoFrame& frame) {
  if (stopping_ || !controller_.isVideoCall() || !videoCoding_) return;
  if (videoPaused_ && !sharingScreen_) return;
  if (controller_.isGccSVLR() && videoSuspended_) return;
  const int64_t began = currentTimeMs();
  videoCoding_->encodeFrame(frame);
  // Encoded frames are counted as the encoder delivers them (onEncodedImage): a frame the encoder
  // or its frame dropper leaves out is not counted as encoded.
  if (callStats_) callStats_->videoEncodeTime.add(static_cast<int32_t>(currentTimeMs() - began));
}

void Peer::onVideoDeviceAdded(VideoDevicePtr device) {
  if (CallCallback* cb = app()) cb->onVidDeviceConnected(device);
}
void Peer::onVideoDeviceRemoved(VideoDevicePtr device) {
  if (CallCallback* cb = app()) cb->onVidDeviceDisconnected(device);
}
void Peer::onVideoDeviceSelected(VideoDevicePtr device, int value) {
  if (CallCallback* cb = app()) cb->onCurrentVideoDeviceChanged(device, value);
}

// The camera could not convert a frame: the second report since the last restart restarts it
// without that format, on the device thread and off the camera's own thread. The camera's thread
// never waits: the new task takes over the previous task's handle and waits for it itself, so
// one restart runs at a time.
void Peer::onCaptureIssue(int rawVideoType) {
  RORA_LOG("Failed to convert vidType: %d", rawVideoType);
  if (captureIssueCount_.fetch_add(1) != 1) return;
  std::lock_guard<std::mutex> g(gFallbackLock);
  std::shared_future<void> previous = gFallbackTask;
  gFallbackTask = std::async(std::launch::async, [this, rawVideoType, previous]() {
                    if (previous.valid()) previous.wait();
                    auto thread = sharedWorker();
                    if (thread) thread->invoke([this, rawVideoType] { restartCaptureWithout(rawVideoType); });
                  }).share();
}

// The camera comes back without the format that failed to convert (MJPEG), not preferring it: in
// the same format it would fail the same way.
void Peer::restartCaptureWithout(int rawVideoType) {
  std::vector<uint32_t> formats;
  if (!VideoCapturer::fallbackFormats(rawVideoType, formats)) {
    RORA_LOG("Failed video type not handled, %d", rawVideoType);
    return;  // the count stays: later reports are ignored
  }
  auto camera = std::atomic_load(&videoCapturer_);
  if (camera && (cameraReady_ || checkingDevices_)) {
    // The statistics tick publishes the size with its next sample.
    encodedWidth_ = roraCfg_.maxWidth;
    encodedHeight_ = roraCfg_.maxHeight;
    camera->stopCapture();
    camera->startCapture(roraCfg_.maxWidth, roraCfg_.maxHeight, formats);
  }
  captureIssueCount_ = 0;
}

void Peer::waitForCaptureFallback() {
  std::shared_future<void> task;
  {
    std::lock_guard<std::mutex> g(gFallbackLock);
    task = gFallbackTask;
  }
  if (task.valid()) task.wait();
}

}  // namespace rora
