#include "rora/device/device_scanner.h"

#include <mutex>

#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/webrtc/modules/video_capture/device_manager_factory.h"

namespace rora {

namespace {
std::mutex g_factoryMutex;
DeviceScanner::AudioModuleFactory g_defaultAudioFactory;
}  // namespace

void DeviceScanner::setDefaultAudioModuleFactory(AudioModuleFactory factory) {
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  g_defaultAudioFactory = std::move(factory);
}

DeviceScanner::DeviceScanner(AudioModuleFactory audioFactory, DeviceManagerFactory videoFactory) {
  if (!audioFactory) {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    audioFactory = g_defaultAudioFactory;
  }
  audioFactory_ = std::move(audioFactory);
  manager_ = videoFactory ? videoFactory() : cricket::CreateDeviceManager();
}

DeviceScanner::~DeviceScanner() {
  {
    rtc::CritScope a(&microphoneNames_.lock);
    microphoneNames_.names.clear();
  }
  {
    rtc::CritScope a(&speakerNames_.lock);
    speakerNames_.names.clear();
  }
  {
    rtc::CritScope a(&cameraNames_.lock);
    cameraNames_.names.clear();
  }
  manager_.reset();
  audio_.reset();
}

void DeviceScanner::NameTable::enter(const std::string& name) {
  rtc::CritScope cs(&lock);
  for (const auto& entry : names)
    if (entry.first == name) return;
  names.emplace_back(name, next++);
}

int DeviceScanner::NameTable::find(const std::string& name) {
  rtc::CritScope cs(&lock);
  for (const auto& entry : names)
    if (entry.first == name) return entry.second;
  return -1;
}

std::string DeviceScanner::NameTable::describe() {
  rtc::CritScope cs(&lock);
  std::string out;
  for (const auto& entry : names) {
    if (!out.empty()) out += ",";
    out += "{" + shortenText(entry.first, 40, "...") + "," + std::to_string(entry.second) + "}";
  }
  return out;
}

void DeviceScanner::registerCallback(DeviceScannerCallback* callback) {
  rtc::CritScope cs(&lock_);
  callback_ = callback;
}

bool DeviceScanner::ensureAudioModule() {
  if (!audio_ && audioFactory_) audio_ = audioFactory_(kAudioModuleId, kDefaultAudioLayer);
  return audio_ != nullptr;
}

void DeviceScanner::scanAudio() {
  if (!ensureAudioModule()) return;
  if (audio_->Init() != 0) {
    RORA_LOG_ERROR("Fail to init audio device module");
    return;
  }
  microphones_.clear();
  speakers_.clear();
  char name[AudioDeviceLister::kNameSize];
  char guid[AudioDeviceLister::kNameSize];
  const int16_t records = audio_->RecordingDevices();
  for (int16_t i = 0; i < records; ++i) {
    name[0] = guid[0] = '\0';
    if (audio_->RecordingDeviceName(static_cast<uint16_t>(i), name, guid) == -1) continue;
    name[sizeof(name) - 1] = guid[sizeof(guid) - 1] = '\0';
    std::string id = guid[0] ? guid : name;
    microphones_.push_back(rtc::make_ref_counted<GenericAudioDevice>(i, name, id));
    // Counted per device listed: a scan that lists none leaves the count, so the next poll still
    // reports the category gone.
    microphoneCount_ = static_cast<int>(microphones_.size());
    microphoneNames_.enter(name);
  }
  const int16_t playouts = audio_->PlayoutDevices();
  for (int16_t i = 0; i < playouts; ++i) {
    name[0] = guid[0] = '\0';
    if (audio_->PlayoutDeviceName(static_cast<uint16_t>(i), name, guid) == -1) continue;
    name[sizeof(name) - 1] = guid[sizeof(guid) - 1] = '\0';
    speakers_.push_back(rtc::make_ref_counted<GenericAudioDevice>(i, name, guid));
    speakerCount_ = static_cast<int>(speakers_.size());
    speakerNames_.enter(name);
  }
}

void DeviceScanner::scanVideo() {
  if (!manager_) return;
  if (!manager_->Init()) {
    RORA_LOG_ERROR("Fail to initialize device manager");
    return;
  }
  std::vector<cricket::Device> devices;
  if (!manager_->GetVideoCaptureDevices(&devices)) {
    RORA_LOG_ERROR("Fail to get list device manager");
    return;
  }
  cameras_.clear();
  for (const auto& device : devices) {
    auto listing = manager_->CreateVideoCapturer(device, true);
    if (!listing) continue;
    auto camera = makeVideoDevice(device.id, device.name);
    for (const auto& f : *listing->GetSupportedFormats()) camera->resolutions.emplace_back(f.width, f.height);
    listing.reset();
    cameraNames_.enter(device.name);
    cameras_.push_back(camera);
    cameraCount_ = static_cast<int>(cameras_.size());
  }
}

void DeviceScanner::updateAudioDevices() {
  rtc::CritScope cs(&lock_);
  scanAudio();
}

void DeviceScanner::updateVideoDevices() {
  rtc::CritScope cs(&lock_);
  scanVideo();
}

void DeviceScanner::getRecordDevices(std::vector<AudioDevicePtr>& out) {
  rtc::CritScope cs(&lock_);
  out = microphones_;
}

void DeviceScanner::getPlayoutDevices(std::vector<AudioDevicePtr>& out) {
  rtc::CritScope cs(&lock_);
  out = speakers_;
}

void DeviceScanner::getVideoDevices(std::vector<VideoDevicePtr>& out) {
  rtc::CritScope cs(&lock_);
  out = cameras_;
}

int DeviceScanner::findRecordDeviceIndex(const std::string& name) { return microphoneNames_.find(name); }
int DeviceScanner::findPlayoutDeviceIndex(const std::string& name) { return speakerNames_.find(name); }
int DeviceScanner::findVideoDeviceIndex(const std::string& name) { return cameraNames_.find(name); }

std::string DeviceScanner::describeDevices() {
  return "{audIn:[" + microphoneNames_.describe() + "],audOut:[" + speakerNames_.describe() + "],vid:[" +
         cameraNames_.describe() + "]}";
}

void DeviceScanner::pollAudioDevices() {
  rtc::CritScope cs(&lock_);
  if (!callback_ || !ensureAudioModule()) return;
  // A module that did not start has no counts to read; comparing its answer would report a
  // category gone that may still be there.
  if (audio_->Init() != 0) return;
  const int records = audio_->RecordingDevices();
  const int playouts = audio_->PlayoutDevices();
  if (records != microphoneCount_) {
    callback_->onDeviceAvailabilityChanged(0, records > 0);
    microphoneCount_ = records;
  }
  if (playouts != speakerCount_) {
    callback_->onDeviceAvailabilityChanged(1, playouts > 0);
    speakerCount_ = playouts;
  }
}

void DeviceScanner::pollVideoDevices() {
  rtc::CritScope cs(&lock_);
  if (!callback_ || !manager_) return;
  if (!manager_->Init()) return;
  std::vector<cricket::Device> devices;
  if (!manager_->GetVideoCaptureDevices(&devices)) return;
  int count = 0;
  for (const auto& device : devices)
    if (manager_->CreateVideoCapturer(device, true)) ++count;
  if (count != cameraCount_) {
    callback_->onDeviceAvailabilityChanged(2, count > 0);
    cameraCount_ = count;
  }
}

}  // namespace rora
