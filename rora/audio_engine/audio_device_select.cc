// Audio device: device modules, lists, selection, hot-plug, Hands-Free pairing and restarts.
#include <algorithm>

#include "platform/rtc/logging.h"
#include "rora/audio_engine/audio_device.h"
#include "rora/common/rtc_log.h"

namespace rora {

namespace {
bool contains(const std::string& s, const std::string& part) { return !part.empty() && s.find(part) != std::string::npos; }
using ADM = webrtc::AudioDeviceModule;
}  // namespace

std::string AudioDevice::bluetoothBaseName(const std::string& name) {
  size_t hf = name.find("Hands-Free");
  if (hf == std::string::npos) return "";
  size_t open = name.rfind('(', hf);
  if (open == std::string::npos) return "";
  return name.substr(open + 1, hf - open - 1);
}

bool AudioDevice::deviceInitialize() {
  {
    rtc::scoped_refptr<webrtc::AudioDeviceModule> created =
        webrtc::CreateAudioDeviceModule(primaryModuleId(), settings_.deviceLayer);
    rtc::CritScope m(&moduleRefLock_);
    module_ = created;
  }
  if (!module_) {
    RORA_LOG("Error:%s", "Fail to create audio device");
    return false;
  }
  secondMixer_.registerSource(primaryModuleId());
  module_->Init();
  loadDeviceMaps();
  if (!initRecordDevice()) RORA_LOG("Error: init record device failed");
  if (!initPlayoutDevice()) RORA_LOG("Error: init playout device failed");
  if (module_->RegisterAudioCallback(this) != 0) {
    if (meeting_ && initialized_)
      RORA_LOG("Audio device reinitialize: Fail to register audio callback");
    else
      RORA_LOG("Error:%s", "Unable to set record device callback");
  }
  return true;
}

void AudioDevice::closeDeviceModule() {
  if (!module_) return;
  module_->StopPlayout();
  module_->StopRecording();
  module_->RegisterAudioCallback(nullptr);
  module_->Terminate();
  {
    rtc::CritScope m(&moduleRefLock_);
    module_ = nullptr;
  }
  recordActivity_.start();
  playoutActivity_.start();
  lastNonSilent_.start();
  secondMixer_.unregisterSource(primaryModuleId());
}

bool AudioDevice::readDefault(bool playout, DeviceEntry& out) {
  char name[ADM::kAdmMaxDeviceNameSize] = {0}, guid[ADM::kAdmMaxGuidSize] = {0};
  uint16_t first = playout ? ADM::kDefaultCommunicationDevice : ADM::kDefaultDevice;
  uint16_t second = playout ? ADM::kDefaultDevice : ADM::kDefaultCommunicationDevice;
  auto read = [&](uint16_t i) {
    return playout ? module_->PlayoutDeviceName(i, name, guid) : module_->RecordingDeviceName(i, name, guid);
  };
  if (read(first) != 0 && read(second) != 0) return false;
  out.name = name;
  out.id = guid[0] ? guid : name;
  return true;
}

void AudioDevice::loadMap(bool playout) {
  auto& map = playout ? playoutMap_ : recordMap_;
  auto& order = playout ? playoutOrder_ : recordOrder_;
  DeviceEntry def;
  bool haveDefault = readDefault(playout, def);
  map.clear();
  order.clear();
  int count = playout ? module_->PlayoutDevices() : module_->RecordingDevices();
  for (int i = 0; i < count; ++i) {
    char name[ADM::kAdmMaxDeviceNameSize] = {0}, guid[ADM::kAdmMaxGuidSize] = {0};
    int r = playout ? module_->PlayoutDeviceName(static_cast<uint16_t>(i), name, guid)
                    : module_->RecordingDeviceName(static_cast<uint16_t>(i), name, guid);
    if (r != 0) continue;
    DeviceEntry e{i, name, guid[0] ? guid : name};
    if (!map.count(e.id)) order.push_back(e.id);
    map[e.id] = e;
    if (haveDefault && e.id == def.id) (playout ? defaultPlayout_ : defaultRecord_) = e;
  }
}

void AudioDevice::loadDeviceMaps() {
  loadMap(false);
  loadMap(true);
}

bool AudioDevice::initRecordDevice() {
  if (!module_) return false;
  if (module_->Init() != 0) {
    RORA_LOG("Error:%s", "Fail to create audio record device");
    return false;
  }
  if (module_->SetRecordingChannel(ADM::kChannelBoth) != 0) RORA_LOG("Error:%s", "Unable to set recording channel");
  if (module_->SetRecordingDevice(static_cast<uint16_t>(currentRecord_.index)) != 0) {
    RORA_LOG("Error:%s", "Can not set recording device");
    return false;
  }
  bool stereo = false;
  if (module_->StereoRecordingIsAvailable(stereo) != 0) {
    RORA_LOG("Error:%s", "Can not check device stereo recording support or not");
  } else if (module_->SetStereoRecording(true) != 0) {
    RORA_LOG("Error:%s", "Can not set stereo recording");
  }
  if (module_->InitMicrophone() != 0) {
    RORA_LOG("Error:%s", "Can not initalize microphone");
    return false;
  }
  uint32_t max = 0, current = 0;
  if (module_->MaxMicrophoneVolume(max) == 0 && module_->MicrophoneVolume(current) == 0) {
    uint32_t target = static_cast<uint32_t>(std::max(0, settings_.startMicLevel)) * max / 100;
    if (current < target && module_->SetMicrophoneVolume(target) != 0)
      RTC_LOG(LS_ERROR) << "SetMicrophoneVolume failed, newMicLevelScale255=" << target;
  }
  module_->SetMicrophoneMute(false);
  return true;
}

bool AudioDevice::initPlayoutDevice() {
  if (!module_) return false;
  if (module_->Init() != 0) {
    RORA_LOG("Error:%s", "Fail to init device");
    return false;
  }
  if (module_->SetPlayoutDevice(static_cast<uint16_t>(currentPlayout_.index)) != 0) {
    RORA_LOG("Error:%s", "Set speaker fail");
    return false;
  }
  if (module_->InitSpeaker() != 0) {
    RORA_LOG("Error:%s", "Init speaker fail");
    return false;
  }
  bool stereo = false;
  if (module_->StereoPlayoutIsAvailable(stereo) != 0) RORA_LOG("Error:%s", "Fail to check stereo playout");
  if (module_->SetStereoPlayout(stereo) != 0) RORA_LOG("Error:%s", "Fail to set stereo playout");
  return true;
}

bool AudioDevice::restartPlayout() {
  if (!module_) return false;
  if (!initPlayoutDevice()) {
    RORA_LOG("Error: init playout device failed");
    return false;
  }
  return !playoutWanted_.get() || startModulePlayout();
}

bool AudioDevice::restartRecording() {
  if (!module_) return false;
  if (!initRecordDevice()) {
    RORA_LOG("Error: init record device failed");
    return false;
  }
  if (recordingWanted_.get() && !startModuleRecording()) return false;
  micScale_ = 255;
  return true;
}

bool AudioDevice::switchPlayoutDevice(const std::string& name, int index, const std::string& id) {
  if (!module_) return false;
  if (id == currentPlayout_.id && index == currentPlayout_.index) return false;
  auto it = playoutMap_.find(id);
  if (it == playoutMap_.end() || it->second.index != index) return false;
  DeviceEntry old = currentPlayout_;
  currentPlayout_ = DeviceEntry{index, name, id};
  module_->StopPlayout();
  if (!restartPlayout()) {
    // The new device does not work: keep the one that did.
    RORA_LOG("Fail to switch playout device to %s, back to %s", name.c_str(), old.name.c_str());
    currentPlayout_ = old;
    module_->StopPlayout();
    restartPlayout();
    return false;
  }
  if (playoutWanted_.get()) return true;
  module_->StopPlayout();
  return false;
}

bool AudioDevice::switchRecordDevice(const std::string& name, int index, const std::string& id) {
  if (!module_) return false;
  if (id == currentRecord_.id && index == currentRecord_.index) return false;
  auto it = recordMap_.find(id);
  if (it == recordMap_.end() || it->second.index != index) return false;
  DeviceEntry old = currentRecord_;
  bool oldHandsFree = handsFreeMic_;
  std::string oldBase = handsFreeBase_;
  currentRecord_ = DeviceEntry{index, name, id};
  handsFreeMic_ = contains(name, "Hands-Free");
  handsFreeBase_ = handsFreeMic_ ? bluetoothBaseName(name) : "";
  module_->StopRecording();
  if (!restartRecording()) {
    RORA_LOG("Fail to switch record device to %s, back to %s", name.c_str(), old.name.c_str());
    currentRecord_ = old;
    handsFreeMic_ = oldHandsFree;
    handsFreeBase_ = oldBase;
    module_->StopRecording();
    restartRecording();
    return false;
  }
  if (!recordingWanted_.get()) {
    module_->StopRecording();
    return false;
  }
  rtc::CritScope cb(&callbackLock_);
  if (callback_) callback_->onRecordLevel(0);
  return true;
}

void AudioDevice::setFollowDefaultDevices(bool record, bool playout) {
  followDefaultRecord_ = record;
  followDefaultPlayout_ = playout;
}

void AudioDevice::setPreferredDevices(rtc::scoped_refptr<GenericAudioDevice> record,
                                      rtc::scoped_refptr<GenericAudioDevice> playout) {
  if (!record || !playout) return;
  preferredRecord_ = record;
  preferredPlayout_ = playout;
}

bool AudioDevice::selectRecordDevice(const std::string& name, int index, const std::string& id) {
  rtc::CritScope cs(&deviceLock_);
  if (followDefaultRecord_) {
    DeviceEntry d = defaultRecord_;
    if (switchRecordDevice(d.name, d.index, d.id)) {
      rtc::CritScope cb(&callbackLock_);
      if (callback_) callback_->onRecordDeviceChanged(GenericAudioDevice::create(d.index, d.name, d.id), false);
    }
    return true;
  }
  return switchRecordDevice(name, index, id);
}

bool AudioDevice::selectPlayoutDevice(const std::string& name, int index, const std::string& id) {
  rtc::CritScope cs(&deviceLock_);
  if (handsFreeMic_ && handsFreeFound_ && contains(name, handsFreeBase_) && contains(name, "Stereo")) {
    DeviceEntry s = handsFreeSpeaker_;
    bool switched = switchPlayoutDevice(s.name, s.index, s.id);
    bool automatic = id != s.id;
    if (switched || automatic) {
      rtc::CritScope cb(&callbackLock_);
      if (callback_) callback_->onPlayoutDeviceChanged(GenericAudioDevice::create(s.index, s.name, s.id), automatic);
    }
    return true;
  }
  if (followDefaultPlayout_) {
    DeviceEntry d = defaultPlayout_;
    if (switchPlayoutDevice(d.name, d.index, d.id)) {
      rtc::CritScope cb(&callbackLock_);
      if (callback_) callback_->onPlayoutDeviceChanged(GenericAudioDevice::create(d.index, d.name, d.id), false);
    }
    return true;
  }
  return switchPlayoutDevice(name, index, id);
}

void AudioDevice::autoSelectBluetoothSpeaker() {
  if (!handsFreeFound_ || currentPlayout_.id == handsFreeSpeaker_.id) return;
  RORA_LOG("Need to set bluetooth speaker");
  DeviceEntry remembered = currentPlayout_;
  DeviceEntry s = handsFreeSpeaker_;
  if (switchPlayoutDevice(s.name, s.index, s.id)) {
    rtc::CritScope cb(&callbackLock_);
    RORA_LOG("Auto set bluetooth speaker success");
    if (callback_) callback_->onPlayoutDeviceChanged(GenericAudioDevice::create(s.index, s.name, s.id), true);
  } else {
    currentPlayout_ = remembered;
  }
}

void AudioDevice::refreshPlayoutDevices() {
  rtc::CritScope cs(&deviceLock_);
  if (!module_) return;
  auto oldMap = playoutMap_;
  DeviceEntry def;
  bool haveDefault = readDefault(true, def);
  playoutMap_.clear();
  playoutOrder_.clear();
  int count = module_->PlayoutDevices();
  handsFreeFound_ = false;
  DeviceEntry first;
  bool haveFirst = false;
  rtc::scoped_refptr<GenericAudioDevice> added, removed, changed;
  for (int i = 0; i < count; ++i) {
    char name[ADM::kAdmMaxDeviceNameSize] = {0}, guid[ADM::kAdmMaxGuidSize] = {0};
    if (module_->PlayoutDeviceName(static_cast<uint16_t>(i), name, guid) != 0) continue;
    DeviceEntry e{i, name, guid[0] ? guid : name};
    // The current device's position moves when one listed before it goes; a restart opens it by index.
    if (e.id == currentPlayout_.id) currentPlayout_.index = e.index;
    if (i == 0) {
      first = e;
      haveFirst = true;
    }
    if (!playoutMap_.count(e.id)) playoutOrder_.push_back(e.id);
    playoutMap_[e.id] = e;
    if (!oldMap.count(e.id)) added = GenericAudioDevice::create(e.index, e.name, e.id);
    if (handsFreeMic_ && contains(e.name, "Hands-Free") && bluetoothBaseName(e.name) == handsFreeBase_) {
      handsFreeSpeaker_ = e;
      handsFreeFound_ = true;
      if (contains(currentPlayout_.name, handsFreeBase_) && contains(currentPlayout_.name, "Stereo") &&
          switchPlayoutDevice(e.name, e.index, e.id))
        changed = GenericAudioDevice::create(e.index, e.name, e.id);
    }
    if (haveDefault && e.id == def.id) defaultPlayout_ = e;
  }
  if (handsFreeMic_ && handsFreeFound_ && contains(defaultPlayout_.name, handsFreeBase_) &&
      contains(defaultPlayout_.name, "Stereo"))
    defaultPlayout_ = handsFreeSpeaker_;
  if ((!handsFreeMic_ || !handsFreeFound_) && followDefaultPlayout_ && defaultPlayout_.id != currentPlayout_.id) {
    DeviceEntry d = defaultPlayout_;
    if (!d.id.empty() && switchPlayoutDevice(d.name, d.index, d.id))
      changed = GenericAudioDevice::create(d.index, d.name, d.id);
  }
  int volume = -1;
  if (!playoutMap_.empty()) volume = getSpeakerVolume();
  for (const auto& old : oldMap) {
    if (playoutMap_.count(old.first)) continue;
    removed = GenericAudioDevice::create(old.second.index, old.second.name, old.second.id);
    if (old.first == currentPlayout_.id) {
      if (!followDefaultPlayout_) {
        if (!playoutMap_.empty() && haveFirst && !first.id.empty() && switchPlayoutDevice(first.name, first.index, first.id))
          changed = GenericAudioDevice::create(first.index, first.name, first.id);
      } else {
        DeviceEntry d = defaultPlayout_;
        if (switchPlayoutDevice(d.name, d.index, d.id)) changed = GenericAudioDevice::create(d.index, d.name, d.id);
      }
    }
  }
  if (oldMap.empty() && !playoutMap_.empty() && haveFirst && !first.id.empty() && !changed &&
      switchPlayoutDevice(first.name, first.index, first.id))
    changed = GenericAudioDevice::create(first.index, first.name, first.id);
  {
    rtc::CritScope cb(&callbackLock_);
    if (callback_) {
      if (!playoutMap_.empty()) callback_->onSpeakerVolume(volume);
      if (added) callback_->onPlayoutDeviceAdded(added);
      if (removed) callback_->onPlayoutDeviceRemoved(removed);
      if (changed) callback_->onPlayoutDeviceChanged(changed, false);
    }
  }
  if (playoutMap_.empty()) currentPlayout_ = DeviceEntry{};
}

void AudioDevice::refreshRecordDevices() {
  rtc::CritScope cs(&deviceLock_);
  if (!module_) return;
  auto oldMap = recordMap_;
  DeviceEntry def;
  bool haveDefault = readDefault(false, def);
  recordMap_.clear();
  recordOrder_.clear();
  int count = module_->RecordingDevices();
  DeviceEntry first;
  bool haveFirst = false;
  rtc::scoped_refptr<GenericAudioDevice> added, removed, changed;
  for (int i = 0; i < count; ++i) {
    char name[ADM::kAdmMaxDeviceNameSize] = {0}, guid[ADM::kAdmMaxGuidSize] = {0};
    if (module_->RecordingDeviceName(static_cast<uint16_t>(i), name, guid) != 0) continue;
    DeviceEntry e{i, name, guid[0] ? guid : name};
    if (e.id == currentRecord_.id) currentRecord_.index = e.index;
    if (i == 0) {
      first = e;
      haveFirst = true;
    }
    if (!recordMap_.count(e.id)) recordOrder_.push_back(e.id);
    recordMap_[e.id] = e;
    if (!oldMap.count(e.id)) added = GenericAudioDevice::create(e.index, e.name, e.id);
    if (haveDefault && e.id == def.id) {
      defaultRecord_ = e;
      if (followDefaultRecord_ && switchRecordDevice(e.name, e.index, e.id))
        changed = GenericAudioDevice::create(e.index, e.name, e.id);
    }
  }
  for (const auto& old : oldMap) {
    if (recordMap_.count(old.first)) continue;
    removed = GenericAudioDevice::create(old.second.index, old.second.name, old.second.id);
    if (old.first == currentRecord_.id) {
      if (!followDefaultRecord_) {
        if (!recordMap_.empty() && haveFirst && !first.id.empty() && switchRecordDevice(first.name, first.index, first.id))
          changed = GenericAudioDevice::create(first.index, first.name, first.id);
      } else {
        DeviceEntry d = defaultRecord_;
        if (switchRecordDevice(d.name, d.index, d.id)) changed = GenericAudioDevice::create(d.index, d.name, d.id);
      }
    }
  }
  if (oldMap.empty() && !recordMap_.empty() && haveFirst && !first.id.empty() && !changed &&
      switchRecordDevice(first.name, first.index, first.id))
    changed = GenericAudioDevice::create(first.index, first.name, first.id);
  {
    rtc::CritScope cb(&callbackLock_);
    if (callback_) {
      if (added) callback_->onRecordDeviceAdded(added);
      if (removed) callback_->onRecordDeviceRemoved(removed);
      if (changed) callback_->onRecordDeviceChanged(changed, false);
    }
  }
  if (recordMap_.empty()) currentRecord_ = DeviceEntry{};
}

void AudioDevice::listDevices(std::vector<rtc::scoped_refptr<GenericAudioDevice>>& record,
                              std::vector<rtc::scoped_refptr<GenericAudioDevice>>& playout,
                              rtc::scoped_refptr<GenericAudioDevice>& currentRecord,
                              rtc::scoped_refptr<GenericAudioDevice>& currentPlayout) {
  rtc::CritScope cs(&deviceLock_);
  for (const auto& id : recordOrder_) {
    const DeviceEntry& e = recordMap_[id];
    record.push_back(GenericAudioDevice::create(e.index, e.name, e.id));
  }
  for (const auto& id : playoutOrder_) {
    const DeviceEntry& e = playoutMap_[id];
    playout.push_back(GenericAudioDevice::create(e.index, e.name, e.id));
  }
  currentRecord = GenericAudioDevice::create(currentRecord_.index, currentRecord_.name, currentRecord_.id);
  currentPlayout = GenericAudioDevice::create(currentPlayout_.index, currentPlayout_.name, currentPlayout_.id);
}

AudioDevice::DeviceEntry AudioDevice::currentRecordDevice() {
  rtc::CritScope cs(&deviceLock_);
  return currentRecord_;
}

AudioDevice::DeviceEntry AudioDevice::currentPlayoutDevice() {
  rtc::CritScope cs(&deviceLock_);
  return currentPlayout_;
}

void AudioDevice::autoRestartDevicesIfNoFps(int inputFps, int outputFps) {
  rtc::CritScope cs(&deviceLock_);
  if (playoutWanted_.get() && outputFps == 0) {
    ++noOutputCount_;
  } else {
    noOutputCount_ = 0;
  }
  if (noOutputCount_ > 4) {
    noOutputCount_ = 0;
    if (module_) module_->StopPlayout();
    restartPlayout();
    RORA_LOG("Auto restart speaker because no output fps");
  }
  if (recordingWanted_.get() && inputFps == 0) {
    ++noInputCount_;
  } else {
    noInputCount_ = 0;
  }
  if (handsFreeMic_) {
    if (recordingWanted_.get() && (lastNonSilent_.hasElapsed(5000) || noInputCount_ >= 5)) {
      noInputCount_ = 0;
      autoSelectBluetoothSpeaker();
      if (module_) module_->StopRecording();
      restartRecording();
      RORA_LOG("Auto restart micro headset");
    }
  } else if (noInputCount_ >= 5) {
    noInputCount_ = 0;
    if (module_) module_->StopRecording();
    restartRecording();
    RORA_LOG("Auto restart micro because no input fps");
  }
}

bool AudioDevice::switchAudioDeviceLayer(int& newLayer) {
  if (!initialized_) return false;
  int old = settings_.deviceLayer;
  newLayer = old == 5 ? 6 : old == 6 ? 5 : old;
  RORA_LOG("switchAudioDeviceLayer %d -> %d", old, newLayer);
  if (newLayer == old) return false;
  settings_.deviceLayer = newLayer;
  return reinitialize(nullptr);
}

int AudioDevice::getSpeakerVolume() {
  if (!module_) return -1;
  uint32_t v = 0;
  if (module_->SpeakerVolume(v) != 0) return -1;
  return static_cast<int>(v);
}

bool AudioDevice::getDeviceSpeakerMute() {
  if (!module_) return false;
  bool m = false;
  return module_->SpeakerMute(m) == 0 && m;
}

void AudioDevice::setSpeakerVolume(int micScale, int volume) {
  if (!module_) return;
  micScale_ = std::max(0, std::min(255, micScale));
  if (volume < 0) return;
  bool muted = false;
  if (module_->SpeakerMute(muted) == 0 && volume > 0) {
    if (muted) {
      speakerUnmutedByEngine_ = true;
      module_->SetSpeakerMute(false);
    } else {
      speakerUnmutedByEngine_ = false;
    }
  }
  module_->SetSpeakerVolume(static_cast<uint32_t>(volume));
}

void AudioDevice::restoreSpeakerVolume(int volume) {
  if (!module_ || volume < 0) return;
  bool muted = false;
  if (module_->SpeakerMute(muted) == 0 && speakerUnmutedByEngine_ && !muted) {
    speakerUnmutedByEngine_ = false;
    module_->SetSpeakerMute(true);
  }
  module_->SetSpeakerVolume(static_cast<uint32_t>(volume));
}

}  // namespace rora
