// Device monitoring during a call and the device check, device choice, volumes and the device
// notifier of the media peer.
#include "rora/common/rtc_log.h"
#include "rora/conference/peer/peer.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace {

constexpr int kStallMs = 4000;
constexpr int kSilentMs = 10000;
constexpr uint32_t kDeviceWorkerPeriodMs = 1000;

}  // namespace

// ------------------------------------------------------------------ health reports

void Peer::reportCameraStartState(int state) {
  if (CallCallback* cb = app()) cb->onLocalCameraState(state);
}
void Peer::reportVideoDeviceStalled(int stalled) {
  if (CallCallback* cb = app()) cb->onVideoDeviceStalled(stalled);
}
void Peer::reportRecordDeviceStalled(int stalled) {
  if (CallCallback* cb = app()) cb->onRecordDeviceStalled(stalled);
}
void Peer::reportPlayoutDeviceStalled(int stalled) {
  if (CallCallback* cb = app()) cb->onPlayoutDeviceStalled(stalled);
}
void Peer::reportRecordDeviceSilent(int silent) {
  if (CallCallback* cb = app()) cb->onRecordDeviceSilent(silent);
}

// ------------------------------------------------------------------ the periodic device worker

void Peer::startDeviceWorker(const char* name, ActiveWorker<Peer>::Step step) {
  stopDeviceWorker();
  std::lock_guard<std::mutex> lock(deviceWorkerLock_);
  deviceWorker_ = std::make_unique<ActiveWorker<Peer>>(name, kDeviceWorkerPeriodMs, this, step);
  deviceWorker_->start();
}

// The worker is joined without a time limit before it is destroyed: no thread outlives the peer.
void Peer::stopDeviceWorker() {
  std::unique_ptr<ActiveWorker<Peer>> worker;
  {
    std::lock_guard<std::mutex> lock(deviceWorkerLock_);
    worker = std::move(deviceWorker_);
  }
  if (worker) worker->stop(-1);
}

// Each pass hands its checks to the device thread, one at a time with the device choices and the
// camera's starts and stops.
void Peer::deviceMonitorStep(int32_t* waitMs) {
  *waitMs = static_cast<int32_t>(kDeviceWorkerPeriodMs);
  if (stopping_) return;
  std::shared_ptr<WebRtcThread> worker = sharedWorker();
  if (!worker) return;
  // A confirmed call's statistics tick takes the block rates itself (fillCallStats).
  if (controller_.getCallState() != CallController::CONFIRMED)
    controller_.storeAudioBlockRates(AudioDevice::recordBlockRate(), AudioDevice::playoutBlockRate());
  worker->invoke([this] { checkAudioDevices(); });
  if (controller_.isVideoCall()) worker->invoke([this] { checkCamera(); });
}

void Peer::checkAudioDevices() {
  std::shared_ptr<AudioDevice> device = std::atomic_load(&audioDevice_);
  if (!device) return;
  device->refreshRecordDevices();
  device->refreshPlayoutDevices();
  if (roraCfg_.checkFpsToRestartAudio == 1 && callStats_)
    device->autoRestartDevicesIfNoFps(AudioDevice::recordBlockRate(), AudioDevice::playoutBlockRate());
  if (device->isMicrophoneMuted()) {
    reportRecordDeviceStalled(microphoneStalled_.load());
  } else if (device->isRecordNotActiveFor(kStallMs)) {
    microphoneStalled_ = 1;
    reportRecordDeviceStalled(1);
  } else {
    microphoneStalled_ = 0;
    reportRecordDeviceStalled(0);
    reportRecordDeviceSilent(device->isMicrophoneSilentFor(kSilentMs) ? 1 : 0);
  }
  if (device->isSpeakerMuted()) {
    reportPlayoutDeviceStalled(speakerStalled_.load());
  } else {
    speakerStalled_ = device->isPlayoutNotActiveFor(kStallMs) ? 1 : 0;
    reportPlayoutDeviceStalled(speakerStalled_.load());
  }
}

void Peer::checkCamera() {
  std::shared_ptr<VideoCapturer> camera = std::atomic_load(&videoCapturer_);
  if (!camera) return;
  camera->checkDeviceChanges();
  const int64_t last = lastCapturedFrameMs_.load();
  refreshCameraIfNoFrames(*camera, roraCfg_.checkFpsToRestartVideo, videoPaused_, frameRateLimiter_.inputFps());
  // A stopped camera, or one not started since the set-up (a callee's ringing), keeps its state.
  if (videoPaused_ || camera->isStopped() || last < 0) {
    reportVideoDeviceStalled(cameraStalled_.load());
    return;
  }
  cameraStalled_ = currentTimeMs() - last > kStallMs ? 1 : 0;
  reportVideoDeviceStalled(cameraStalled_.load());
}

// ------------------------------------------------------------------ the device check before a call

// The speaker is raised to "minVolumeLvlExpect" when it is muted or too low and the configuration
// allows it; otherwise the application reminds the user.
void Peer::checkSpeakerLevel() {
  std::shared_ptr<AudioDevice> device = std::atomic_load(&audioDevice_);
  if (!device) return;
  const int volume = device->getSpeakerVolume();
  if (!device->getDeviceSpeakerMute() && volume >= roraCfg_.minVolumeLvlThreshold) return;
  if (roraCfg_.autoModifySpeakerVolume) {
    savedSpeakerVolume_ = volume;
    outputVolume_ = roraCfg_.minVolumeLvlExpect;
    device->setSpeakerVolume(inputVolume_, roraCfg_.minVolumeLvlExpect);
  } else if (CallCallback* cb = app()) {
    cb->onSpeakerOffReminder();
  }
}

void Peer::restoreSpeakerVolume() {
  if (!roraCfg_.autoModifySpeakerVolume || savedSpeakerVolume_ < 0) return;
  if (auto device = audioDevice_) device->restoreSpeakerVolume(savedSpeakerVolume_);
  savedSpeakerVolume_ = -1;
}

// A second check without a finish first ends the running one: its monitor must not read the
// devices while they are replaced, and its device thread must not outlive it.
bool Peer::checkDevicePrecall(CallCallback* callback, bool video) {
  if (controller_.isActive() && !checkingDevices_) return false;  // a call owns the devices
  if (checkingDevices_) finishCheckDevicePrecall();
  if (auto old = std::atomic_load(&videoCapturer_)) {
    old->registerCallback(nullptr);
    old->setCaptureIssueHandler(nullptr);
    old->terminate();
  }
  std::atomic_store(&videoCapturer_, devices_.camera ? devices_.camera() : std::make_shared<VideoCapturer>());
  callStats_ = std::make_unique<CallStats>();
  controller_.setCallStats(callStats_.get());
  sampledCaptureWidth_ = sampledCaptureHeight_ = 0;
  ioSentPackets_ = ioReceivedPackets_ = ioRefusedPackets_ = 0;
  if (audioDevice_) {
    audioDevice_->registerCallback(nullptr);
    audioDevice_->stopDevice();
  }
  std::atomic_store(&audioDevice_,
                    std::shared_ptr<AudioDevice>(devices_.audioDevice ? devices_.audioDevice() : AudioDevice::createSeparate()));
  checkWorker_ = std::make_shared<WebRtcThread>();
  {
    std::lock_guard<std::mutex> lock(workerThreadLock_);
    workerThread_ = checkWorker_;
  }
  lastCapturedFrameMs_ = -1;
  videoPaused_ = false;
  captureIssueCount_ = 0;
  // The stop of an earlier call leaves the flag set: the check's monitor would do nothing.
  stopping_ = false;
  checkingDevices_ = true;
  if (video && videoCapturer_ && videoCapturer_->initialize()) {
    videoCapturer_->registerCallback(this);
    videoCapturer_->setCaptureIssueHandler(this);
    if (preferredCamera_) videoCapturer_->setPreferredDevice(preferredCamera_);
    runOnSharedWorker([this] { startCheckCamera(); });
  }
  if (audioDevice_) {
    // The microphone starts once the device module exists (it records through it): the flags,
    // the preferred devices and the callback come first.
    audioDevice_->setFollowDefaultDevices(autoChangeInput_, autoChangeOutput_);
    audioDevice_->setPreferredDevices(preferredMicrophone_, preferredSpeaker_);
    audioDevice_->registerCallback(this);
    AudioDeviceSettings settings = AudioDeviceSettings::fromConfig(roraCfg_, video);
    if (!audioDevice_->initialize(settings)) RORA_LOG_ERROR("checkDevicePrecall: the audio device did not initialise");
    if (!audioDevice_->startRecording()) RORA_LOG_ERROR("checkDevicePrecall: the microphone did not start");
  }
  controller_.setCallbacks(nullptr, callback);
  controller_.setActive(true);
  controller_.setVideoCall(video);
  checkSpeakerLevel();
  startDeviceWorker("monitor_devices_worker", &Peer::deviceMonitorStep);
  return true;
}

void Peer::startCheckCamera() {
  auto camera = std::atomic_load(&videoCapturer_);
  if (!camera) return;
  if (camera->startCapture(roraCfg_.maxWidth, roraCfg_.maxHeight, {}))
    lastCapturedFrameMs_ = currentTimeMs();  // a camera that never delivers counts as stalled
  else
    controller_.log("Fail to start video capturer");
}

bool Peer::finishCheckDevicePrecall() {
  if (!checkingDevices_) return true;
  if (auto camera = std::atomic_load(&videoCapturer_)) {
    camera->registerCallback(nullptr);
    camera->setCaptureIssueHandler(nullptr);
  }
  stopDeviceWorker();
  // A fallback still running restarts the camera on the check's thread: it ends before the stop.
  waitForCaptureFallback();
  controller_.log("_stopVideoCapturer");
  if (auto camera = std::atomic_load(&videoCapturer_)) runOnSharedWorker([camera] { camera->stopCapture(); });
  controller_.log("_stopVideoCapturer end");
  std::shared_ptr<WebRtcThread> worker;
  {
    std::lock_guard<std::mutex> lock(workerThreadLock_);
    // A call set up meanwhile owns the thread in the slot.
    if (workerThread_ == checkWorker_) worker.swap(workerThread_);
  }
  if (worker) worker->stop();
  checkWorker_.reset();
  if (auto camera = std::atomic_load(&videoCapturer_)) camera->terminate();
  std::atomic_store(&videoCapturer_, {});
  if (audioDevice_) {
    audioDevice_->registerCallback(nullptr);
    audioDevice_->stopRecording();
    restoreSpeakerVolume();
    audioDevice_->stopDevice();
    std::atomic_store(&audioDevice_, {});
  }
  {
    std::lock_guard<std::mutex> lock(pendingDevicesLock_);
    pendingMicrophones_.clear();
    pendingSpeakers_.clear();
    pendingCameras_.clear();
  }
  controller_.setCallbacks(nullptr, nullptr);
  controller_.setActive(false);
  controller_.setVideoCall(false);
  checkingDevices_ = false;
  return true;
}

// ------------------------------------------------------------------ device choice and volumes

// Outside a call and the check a choice is kept for the next set-up; otherwise it waits in its
// queue and the device thread applies the oldest choice to the running device.
void Peer::changeAudioInputDevice(const AudioDevicePtr& device) {
  if (!device) return;
  if (!controller_.isActive()) {
    preferredMicrophone_ = GenericAudioDevice::create(device->index, device->name, device->id);
    microphoneIndex_ = deviceScanner_.findRecordDeviceIndex(device->name);
    controller_.updateRequestState(105);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(pendingDevicesLock_);
    pendingMicrophones_.push_back(device);
  }
  runOnSharedWorker([this] { applyPendingMicrophone(); });
}

void Peer::changeAudioOutputDevice(const AudioDevicePtr& device) {
  if (!device) return;
  if (!controller_.isActive()) {
    preferredSpeaker_ = GenericAudioDevice::create(device->index, device->name, device->id);
    speakerIndex_ = deviceScanner_.findPlayoutDeviceIndex(device->name);
    controller_.updateRequestState(106);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(pendingDevicesLock_);
    pendingSpeakers_.push_back(device);
  }
  runOnSharedWorker([this] { applyPendingSpeaker(); });
}

void Peer::applyPendingMicrophone() {
  AudioDevicePtr device;
  {
    std::lock_guard<std::mutex> lock(pendingDevicesLock_);
    if (pendingMicrophones_.empty()) return;
    device = pendingMicrophones_.front();
    pendingMicrophones_.pop_front();
  }
  auto audio = std::atomic_load(&audioDevice_);
  if (!audio) return;
  audio->selectRecordDevice(device->name, device->index, device->id);
  microphoneIndex_ = deviceScanner_.findRecordDeviceIndex(device->name);
  controller_.updateRequestState(105);
}

void Peer::applyPendingSpeaker() {
  AudioDevicePtr device;
  {
    std::lock_guard<std::mutex> lock(pendingDevicesLock_);
    if (pendingSpeakers_.empty()) return;
    device = pendingSpeakers_.front();
    pendingSpeakers_.pop_front();
  }
  auto audio = std::atomic_load(&audioDevice_);
  if (!audio) return;
  audio->selectPlayoutDevice(device->name, device->index, device->id);
  speakerIndex_ = deviceScanner_.findPlayoutDeviceIndex(device->name);
  controller_.updateRequestState(106);
}

// The camera of the check, or the running camera of a call; a stopped camera of a call only takes
// the choice as its preferred camera (changeVideoDevice).
void Peer::applyPendingCamera() {
  VideoDevicePtr device;
  {
    std::lock_guard<std::mutex> lock(pendingDevicesLock_);
    if (pendingCameras_.empty()) return;
    device = pendingCameras_.front();
    pendingCameras_.pop_front();
  }
  auto camera = std::atomic_load(&videoCapturer_);
  if (!camera) return;
  if (checkingDevices_ || (cameraReady_ && !videoPaused_ && runState_ == 1)) camera->selectDevice(device);
  cameraIndex_ = deviceScanner_.findVideoDeviceIndex(device->name);
  controller_.updateRequestState(107);
}

bool Peer::changeAudioVolume(int input, int output) {
  if (auto audio = audioDevice_) audio->setSpeakerVolume(input, output);
  inputVolume_ = input;
  outputVolume_ = output;
  return true;
}

void Peer::setAutoChangeAudioDevice(bool input, bool output) {
  if (auto audio = audioDevice_) audio->setFollowDefaultDevices(input, output);
  autoChangeInput_ = input;
  autoChangeOutput_ = output;
}

// ------------------------------------------------------------------ device lists

void Peer::getDeviceList(std::vector<AudioDevicePtr>& microphones, AudioDevicePtr& currentMicrophone,
                         std::vector<AudioDevicePtr>& speakers, AudioDevicePtr& currentSpeaker) {
  currentMicrophone = nullptr;
  currentSpeaker = nullptr;
  microphones.clear();
  speakers.clear();
  if (controller_.isActive()) {
    if (auto audio = std::atomic_load(&audioDevice_))
      audio->listDevices(microphones, speakers, currentMicrophone, currentSpeaker);
    return;
  }
  deviceScanner_.updateAudioDevices();
  deviceScanner_.getRecordDevices(microphones);
  deviceScanner_.getPlayoutDevices(speakers);
}

void Peer::getVideoDeviceList(std::vector<VideoDevicePtr>& cameras, VideoDevicePtr& currentCamera) {
  currentCamera = nullptr;
  cameras.clear();
  if (controller_.isActive()) {
    if (auto camera = std::atomic_load(&videoCapturer_)) camera->listDevices(cameras, currentCamera);
    return;
  }
  deviceScanner_.updateVideoDevices();
  deviceScanner_.getVideoDevices(cameras);
}

std::string Peer::getCurrentDevices() { return deviceScanner_.describeDevices(); }

// ------------------------------------------------------------------ device notifier

bool Peer::registerDeviceNotifier(CallCallback* callback, bool video) {
  if (notifierRegistrations_.fetch_add(1) != 0) {
    notifierRegistrations_.fetch_sub(1);
    return true;
  }
  // The notifier keeps its camera flag to itself, and binds the controller only outside a call or
  // check: bound during one, it would replace that call's callbacks and video flag.
  notifyVideo_ = video;
  if (!controller_.isActive()) controller_.setCallbacks(nullptr, callback);
  deviceScanner_.registerCallback(this);
  startDeviceWorker("notify_devices_worker", &Peer::deviceNotifyStep);
  return true;
}

bool Peer::unRegisterDeviceNotifier() {
  if (notifierRegistrations_.fetch_sub(1) != 1) {
    notifierRegistrations_.fetch_add(1);
    return true;
  }
  stopDeviceWorker();
  deviceScanner_.registerCallback(nullptr);
  if (!controller_.isActive()) controller_.setCallbacks(nullptr, nullptr);
  return true;
}

void Peer::deviceNotifyStep(int32_t* waitMs) {
  *waitMs = static_cast<int32_t>(kDeviceWorkerPeriodMs);
  deviceScanner_.pollAudioDevices();
  if (notifyVideo_) deviceScanner_.pollVideoDevices();
}

void Peer::onDeviceAvailabilityChanged(int kind, bool available) {
  if (CallCallback* cb = app()) cb->onDeviceAvailabilityChanged(kind, available);
}

}  // namespace rora
