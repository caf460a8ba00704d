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

void Peer::deviceMonitorStep(int32_t* waitMs) {
  *waitMs = static_cast<int32_t>(kDeviceWorkerPeriodMs);
  if (stopping_) return;
  // The statistics record takes the block rates on the controller's thread (fillCallStats).
  checkAudioDevices();
  if (controller_.isVideoCall()) checkCamera();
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
  std::shared_ptr<VideoCapturer> camera = videoCapturer_;
  if (!camera) return;
  camera->checkDeviceChanges();
  const int64_t last = lastCapturedFrameMs_.load();
  refreshCameraIfNoFrames(*camera, roraCfg_.checkFpsToRestartVideo, videoPaused_, frameRateLimiter_.inputFps());
  if (videoPaused_ || last < 0) {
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

bool Peer::checkDevicePrecall(CallCallback* callback, bool video) {
  if (controller_.isActive() && !checkingDevices_) return false;  // a call owns the devices
  if (videoCapturer_) {
    videoCapturer_->registerCallback(nullptr);
    videoCapturer_->terminate();
  }
  videoCapturer_ = devices_.camera ? devices_.camera() : std::make_shared<VideoCapturer>();
  callStats_ = std::make_unique<CallStats>();
  sampledCaptureWidth_ = sampledCaptureHeight_ = 0;
  if (audioDevice_) audioDevice_->stopDevice();
  std::atomic_store(&audioDevice_,
                    std::shared_ptr<AudioDevice>(devices_.audioDevice ? devices_.audioDevice() : AudioDevice::createSeparate()));
  lastCapturedFrameMs_ = -1;
  videoPaused_ = false;
  if (video && videoCapturer_ && videoCapturer_->initialize()) {
    videoCapturer_->registerCallback(this);
    if (preferredCamera_) videoCapturer_->setPreferredDevice(preferredCamera_);
    if (!videoCapturer_->startCapture(roraCfg_.maxWidth, roraCfg_.maxHeight, {}))
      controller_.log("Fail to start video capturer");
  }
  if (audioDevice_) {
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
  checkingDevices_ = true;
  checkSpeakerLevel();
  startDeviceWorker("monitor_devices_worker", &Peer::deviceMonitorStep);
  return true;
}

bool Peer::finishCheckDevicePrecall() {
  if (!checkingDevices_) return true;
  stopDeviceWorker();
  if (videoCapturer_) {
    videoCapturer_->registerCallback(nullptr);
    videoCapturer_->stopCapture();
    videoCapturer_->terminate();
    videoCapturer_.reset();
  }
  if (audioDevice_) {
    audioDevice_->registerCallback(nullptr);
    audioDevice_->stopRecording();
    restoreSpeakerVolume();
    audioDevice_->stopDevice();
    std::atomic_store(&audioDevice_, {});
  }
  controller_.setCallbacks(nullptr, nullptr);
  controller_.setActive(false);
  controller_.setVideoCall(false);
  checkingDevices_ = false;
  return true;
}

// ------------------------------------------------------------------ device choice and volumes

void Peer::changeAudioInputDevice(const AudioDevicePtr& device) {
  if (!device) return;
  if (!controller_.isActive()) {
    preferredMicrophone_ = GenericAudioDevice::create(device->index, device->name, device->id);
    controller_.updateRequestState(105);
    return;
  }
  if (auto audio = audioDevice_) audio->selectRecordDevice(device->name, device->index, device->id);
  controller_.updateRequestState(105);
}

void Peer::changeAudioOutputDevice(const AudioDevicePtr& device) {
  if (!device) return;
  if (!controller_.isActive()) {
    preferredSpeaker_ = GenericAudioDevice::create(device->index, device->name, device->id);
    controller_.updateRequestState(106);
    return;
  }
  if (auto audio = audioDevice_) audio->selectPlayoutDevice(device->name, device->index, device->id);
  controller_.updateRequestState(106);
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

// ------------------------------------------------------------------ device notifier

bool Peer::registerDeviceNotifier(CallCallback* callback, bool video) {
  if (notifierRegistrations_.fetch_add(1) != 0) {
    notifierRegistrations_.fetch_sub(1);
    return true;
  }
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
