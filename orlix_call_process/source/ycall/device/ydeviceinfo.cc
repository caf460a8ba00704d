/*
 * Keeps the record of chosen and available devices in step with the lists the engine scanned,
 * falling back to the first listed device when a wanted one is gone. The chat client's record
 * enters through setDeviceList(), the scans through setAudioDevices() and setVideoDevices(), which
 * only store them; the record follows at the next rebuild. A rebuild refreshes the available
 * devices and clears a default that has vanished, after which an automatic choice can fill it.
 * mutex_ guards the record and the lists together, and the choice and rebuild helpers expect it to
 * be held already.
 */
#include "orlix_call_process/source/ycall/device/ydeviceinfo.h"

#include <json/value.h>

#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {

// The meeting form writes to the meeting process's console log.
#define DEV_LOG(level, ...)                                         \
  (options_.consoleLog ? callLogConsole(level, __FILE__, __LINE__, __VA_ARGS__) \
                       : callLog(level, __FILE__, __LINE__, __VA_ARGS__))

namespace {

// Log texts for one audio direction, so input and output can share the same code. change and
// changeDevc are printf formats that receive an int and then a C string; both tables must keep
// that argument order.
struct AudioNames {
  const char* update;
  const char* change;
  const char* noDefault;
  const char* choice;
  const char* checkExist;
  const char* changeDevc;
  const char* autoChoice;
  const char* invalidFirst;
};

// The initialisers are positional, so their order must follow the fields of AudioNames.
const AudioNames kInputNames = {"_updateSettingAudInput", "changeAudIn: %d, %s", "no default audIn inf",
                                "_choiceAudInputDevc", "_checkExistAudInputDevc", "_changeAudInputDevc, [%d, %s]",
                                "_autoChoiceAudInputDevc", "invalid first aud in devc"};
const AudioNames kOutputNames = {"_updateSettingAudOutput", "changeAudOut: %d, %s", "no default audOut inf",
                                 "_choiceAudOutputDevc", "_checkExistAudOutputDevc",
                                 "_changeAudOutputDevc, [%d, %s]", "_autoChoiceAudOutputDevc",
                                 "invalid first aud out devc"};

template <class T>
std::shared_ptr<T> copyOf(const std::shared_ptr<T>& p) {
  // A null pointer stays null, which keeps "no default device" distinct from an empty entry.
  return p ? std::make_shared<T>(*p) : nullptr;
}

template <class T>
std::vector<std::shared_ptr<T>> copyOf(const std::vector<std::shared_ptr<T>>& list) {
  std::vector<std::shared_ptr<T>> out;
  out.reserve(list.size());
  for (const auto& p : list) out.push_back(copyOf(p));
  return out;
}

// Entries are copied too, so the copy shares nothing the inventory changes later.
std::shared_ptr<YCallDevice> deepCopy(const YCallDevice& record) {
  // This copies the pointers only, so each device pointer and list is then replaced by a copy of
  // its own. A device pointer added to the record needs a line here as well.
  auto copy = std::make_shared<YCallDevice>(record);
  copy->defaultMic = copyOf(record.defaultMic);
  copy->defaultSpeaker = copyOf(record.defaultSpeaker);
  copy->defaultCamera = copyOf(record.defaultCamera);
  copy->otherMics = copyOf(record.otherMics);
  copy->otherSpeakers = copyOf(record.otherSpeakers);
  copy->otherCameras = copyOf(record.otherCameras);
  return copy;
}

// The engine's index corresponds to the entry's id and the engine's id text to its guid. Both must
// agree: index 0 with "g" does not match an entry with id 1 and guid "g". The name is not
// compared.
bool matches(const rora::AudioDevicePtr& device, const YAudioDevice& entry) {
  return device && device->index == entry.id && device->id == entry.guid;
}

bool matches(const rora::VideoDevicePtr& device, const YVideoDevice& entry) {
  return device && device->id == entry.id && device->name == entry.name;
}

}  // namespace

// The first non-null list wins; later calls change nothing and still answer true. A record that
// recordLocked() created earlier is replaced by that first list. The answer is false only while no
// list has been taken.
bool YDeviceInfo::setDeviceList(const std::shared_ptr<YCallDevice>& list) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!listTaken_ && list) {
    deviceList_ = deepCopy(*list);
    // Both volumes start at 255 whatever the given list holds.
    deviceList_->micVolume = 255;
    deviceList_->speakerVolume = 255;
    listTaken_ = true;
  }
  return listTaken_;
}

// Answers whether a list had been taken before this call, so the call that stores the first list
// returns false.
bool YDeviceInfo::initDeviceRecord(const std::shared_ptr<YCallDevice>& list) {
  bool taken = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken = listTaken_;
  }
  // The lock is released by now because setDeviceList() takes the same non-recursive mutex. It
  // checks listTaken_ again, so a list stored by another thread in between is kept.
  if (!taken) setDeviceList(list);
  return taken;
}

bool YDeviceInfo::updateDeviceSetting() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (options_.createMissingRecord) recordLocked();
  if (!deviceList_) {
    DEV_LOG(kLogMain, "updateDeviceSetting");
    DEV_LOG(kLogError, "updateDeviceSetting invalid info");
    return false;
  }
  // The choices replace the defaults; work from copies of the current ones.
  return updateLocked("updateDeviceSetting", copyOf(deviceList_->defaultMic), copyOf(deviceList_->defaultSpeaker),
                      copyOf(deviceList_->defaultCamera));
}

bool YDeviceInfo::updateDeviceSettingNewSetting(const std::shared_ptr<YCallDevice>& list) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (list && options_.createMissingRecord) recordLocked();
  if (!list || !deviceList_) {
    DEV_LOG(kLogMain, "updateDeviceSettingNewSetting");
    DEV_LOG(kLogError, "updateDeviceSetting invalid info");
    return false;
  }
  // Only the two automatic flags and the three defaults are used from the given list; its other
  // devices and volumes are ignored. The flags are stored even if a device choice below fails.
  deviceList_->autoAudioInput = list->autoAudioInput;
  deviceList_->autoAudioOutput = list->autoAudioOutput;
  return updateLocked("updateDeviceSettingNewSetting", copyOf(list->defaultMic), copyOf(list->defaultSpeaker),
                      copyOf(list->defaultCamera));
}

// The caller holds mutex_ and has made sure the record exists. The result is true only if all
// three wanted devices were accepted; a fallback counts as a failure. If the wanted microphone is
// gone while speaker and camera are present, the first microphone is chosen and the answer is
// false.
bool YDeviceInfo::updateLocked(const char* name, const std::shared_ptr<YAudioDevice>& mic,
                               const std::shared_ptr<YAudioDevice>& speaker,
                               const std::shared_ptr<YVideoDevice>& camera) {
  DEV_LOG(kLogMain, "%s", name);
  updateSettingAudio(AudioKind::kInput, mic);
  // Each result is kept in its own variable, so a failed microphone does not skip the speaker and
  // camera choices.
  const bool micOk = choiceAudioDevc(AudioKind::kInput, mic);
  updateSettingAudio(AudioKind::kOutput, speaker);
  const bool speakerOk = choiceAudioDevc(AudioKind::kOutput, speaker);
  updateSettingVid(camera);
  const bool cameraOk = choiceVidDevc(camera);
  rebuildRecordLocked();
  deviceList_->logDefaults();
  printDeviceListsLocked();
  return micOk && speakerOk && cameraOk;
}

std::shared_ptr<YCallDevice> YDeviceInfo::getDeviceList() {
  std::lock_guard<std::mutex> lock(mutex_);
  rebuildRecordLocked();
  if (!deviceList_) return nullptr;
  // The caller gets a deep copy and can read it without the lock while the record goes on
  // changing.
  return deepCopy(*deviceList_);
}

bool YDeviceInfo::changeDeviceList(const std::function<bool(YCallDevice&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!deviceList_) return false;
  // The callback runs with mutex_ held, so it must not call back into this object's locking
  // methods, or it deadlocks. The reference it gets must not be kept after it returns.
  return change(*deviceList_);
}

bool YDeviceInfo::setVolumes(int microphone, int speaker) {
  return changeDeviceList([microphone, speaker](YCallDevice& d) {
    d.micVolume = microphone;
    d.speakerVolume = speaker;
    return true;
  });
}

// Takes mutex_ itself, so it must not be called with the lock held. Without a record the value
// becomes an empty object, not null.
Json::Value& YDeviceInfo::toJsonLocked(Json::Value& value) {
  std::lock_guard<std::mutex> lock(mutex_);
  rebuildRecordLocked();
  if (!deviceList_) {
    value = Json::Value(Json::objectValue);
    return value;
  }
  return deviceList_->toJson(value);
}

bool YDeviceInfo::hasMicrophone() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Looks at the scanned list, not at the record, so it is false until setAudioDevices() has
  // delivered a microphone.
  return !microphones_.empty();
}

bool YDeviceInfo::hasSpeaker() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !speakers_.empty();
}

bool YDeviceInfo::hasCamera() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !cameras_.empty();
}

rora::AudioDevicePtr YDeviceInfo::currentMicrophone() { return currentAudio(AudioKind::kInput); }

rora::AudioDevicePtr YDeviceInfo::currentSpeaker() { return currentAudio(AudioKind::kOutput); }

// Answers the engine's own device object for the default entry. Without a default it first makes
// an automatic choice, so this getter can change the record.
rora::AudioDevicePtr YDeviceInfo::currentAudio(AudioKind kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!deviceList_) return nullptr;
  if (!audioDefault(kind)) choiceAudioDevc(kind, nullptr);
  const std::shared_ptr<YAudioDevice> chosen = audioDefault(kind);
  if (!chosen) return nullptr;
  // Index and guid must both agree. If the default has id 1 and guid "g" but a newer scan lists
  // "g" at index 0, nothing is found until a rebuild has moved the default to index 0.
  for (const auto& device : audioList(kind))
    if (matches(device, *chosen)) return device;
  return nullptr;
}

rora::VideoDevicePtr YDeviceInfo::currentCamera() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!deviceList_) return nullptr;
  // As for audio, a missing default is filled from the first camera before the lookup.
  if (!deviceList_->defaultCamera) choiceVidDevc(nullptr);
  if (!deviceList_->defaultCamera) return nullptr;
  for (const auto& device : cameras_)
    if (matches(device, *deviceList_->defaultCamera)) return device;
  return nullptr;
}

// Brings the record up to date with the stored microphone list. The rebuild comes first because it
// may clear a default that is no longer listed, and the automatic choice then fills the gap.
void YDeviceInfo::rebuildAudInputList() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (options_.createMissingRecord) recordLocked();
  if (!deviceList_) return;
  rebuildAudioLocked(AudioKind::kInput);
  if (!deviceList_->defaultMic) autoChoiceAudioDevc(AudioKind::kInput);
}

void YDeviceInfo::rebuildAudOutputList() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (options_.createMissingRecord) recordLocked();
  if (!deviceList_) return;
  rebuildAudioLocked(AudioKind::kOutput);
  if (!deviceList_->defaultSpeaker) autoChoiceAudioDevc(AudioKind::kOutput);
}

void YDeviceInfo::rebuildVidList() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (options_.createMissingRecord) recordLocked();
  if (!deviceList_) return;
  rebuildVidLocked();
  if (!deviceList_->defaultCamera) autoChoiceVidDevc();
}

// Stores the device without checking it against the scanned list. A null device is ignored, and a
// missing record is created even when createMissingRecord is off.
void YDeviceInfo::setDefaultAudInput(const rora::AudioDevicePtr& device) {
  if (!device) return;
  std::lock_guard<std::mutex> lock(mutex_);
  recordLocked().setAudioInput(device->index, device->name, device->id);
}

void YDeviceInfo::setDefaultAudOutput(const rora::AudioDevicePtr& device) {
  if (!device) return;
  std::lock_guard<std::mutex> lock(mutex_);
  recordLocked().setAudioOutput(device->index, device->name, device->id);
}

void YDeviceInfo::setDefaultVidDevice(const rora::VideoDevicePtr& device) {
  if (!device) return;
  std::lock_guard<std::mutex> lock(mutex_);
  recordLocked().setVideoDevice(device->id, device->name);
}

void YDeviceInfo::setAudioDevices(AudioList microphones, AudioList speakers) {
  std::lock_guard<std::mutex> lock(mutex_);
  microphones_ = std::move(microphones);
  speakers_ = std::move(speakers);
  // One flag covers both directions because they arrive together. It is set for empty lists too,
  // so after a scan that found nothing the next rebuild clears the default.
  audioListed_ = true;
}

void YDeviceInfo::setVideoDevices(VideoList cameras) {
  std::lock_guard<std::mutex> lock(mutex_);
  cameras_ = std::move(cameras);
  videoListed_ = true;
}

YDeviceInfo::AudioList YDeviceInfo::microphones() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The list is copied, but its pointers still refer to the same device objects.
  return microphones_;
}

YDeviceInfo::AudioList YDeviceInfo::speakers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return speakers_;
}

YDeviceInfo::VideoList YDeviceInfo::cameras() {
  std::lock_guard<std::mutex> lock(mutex_);
  return cameras_;
}

void YDeviceInfo::printDeviceListsLocked() const {
  DEV_LOG(kLogFlow, "ListAudInput: ");
  for (const auto& d : microphones_)
    if (d) DEV_LOG(kLogMain, "Mic:[%s] ", d->name.c_str());
  for (const auto& d : speakers_)
    if (d) DEV_LOG(kLogMain, "Speaker:[%s] ", d->name.c_str());
  for (const auto& d : cameras_)
    if (d) DEV_LOG(kLogMain, "Capturer:[%s] ", d->name.c_str());
}

// Creates the record on demand, so callers never get a null one. The reference holds only while
// mutex_ is held, since setDeviceList() may replace the record. The automatic flags are switched
// on only with createMissingRecord; otherwise they keep the initial values of YCallDevice.
YCallDevice& YDeviceInfo::recordLocked() {
  if (!deviceList_) {
    DEV_LOG(kLogError, "invalid devc ycall fmt");
    deviceList_ = std::make_shared<YCallDevice>();
    if (options_.createMissingRecord) {
      deviceList_->autoAudioInput = true;
      deviceList_->autoAudioOutput = true;
    }
  }
  return *deviceList_;
}

// Returns the pointer slot itself, so assigning to the result changes the record's default.
std::shared_ptr<YAudioDevice>& YDeviceInfo::audioDefault(AudioKind kind) {
  YCallDevice& record = recordLocked();
  return kind == AudioKind::kInput ? record.defaultMic : record.defaultSpeaker;
}

// Unlike audioDefault() this does not create the record; it must already exist.
YAudioDeviceList& YDeviceInfo::audioOthers(AudioKind kind) {
  return kind == AudioKind::kInput ? deviceList_->otherMics : deviceList_->otherSpeakers;
}

// ---------------------------------------------------------------- audio choices

void YDeviceInfo::updateSettingAudio(AudioKind kind, const std::shared_ptr<YAudioDevice>& entry) {
  const AudioNames& names = kind == AudioKind::kInput ? kInputNames : kOutputNames;
  DEV_LOG(kLogFlow, "%s", names.update);
  if (entry)
    DEV_LOG(kLogMain, names.change, entry->id, entry->name.c_str());
  else
    DEV_LOG(kLogError, "%s", names.noDefault);
}

// True means the wanted device itself is now the default. When the entry is null or no longer
// listed, the first device is tried instead and the answer is false, even if that fallback
// succeeds.
bool YDeviceInfo::choiceAudioDevc(AudioKind kind, const std::shared_ptr<YAudioDevice>& entry) {
  const AudioNames& names = kind == AudioKind::kInput ? kInputNames : kOutputNames;
  DEV_LOG(kLogFlow, "%s", names.choice);
  if (entry && checkExistAudioDevc(kind, *entry)) return changeAudioDevc(kind, entry->id, entry->name, entry->guid);
  autoChoiceAudioDevc(kind);
  return false;
}

bool YDeviceInfo::checkExistAudioDevc(AudioKind kind, const YAudioDevice& entry) const {
  const AudioNames& names = kind == AudioKind::kInput ? kInputNames : kOutputNames;
  DEV_LOG(kLogFlow, "%s", names.checkExist);
  for (const auto& device : audioList(kind))
    if (matches(device, entry)) return true;
  return false;
}

bool YDeviceInfo::changeAudioDevc(AudioKind kind, int id, const std::string& name, const std::string& guid) {
  const AudioNames& names = kind == AudioKind::kInput ? kInputNames : kOutputNames;
  DEV_LOG(kLogFlow, names.changeDevc, id, name.c_str());
  std::shared_ptr<YAudioDevice>& current = audioDefault(kind);
  // The same guid counts as no change, and the current entry keeps its index and name. With
  // current id 0 and guid "g", asking for id 2 and "g" returns true and leaves id 0.
  if (current && current->guid == guid) return true;
  const YAudioDevice wanted(id, name, guid);
  bool found = false;
  for (const auto& device : audioList(kind)) {
    if (!matches(device, wanted)) continue;
    // The stored name comes from the request, not from the engine's device. The loop has no early
    // exit, but every match stores the same values, so repeated matches do no harm.
    current = std::make_shared<YAudioDevice>(wanted);
    found = true;
  }
  if (found) return true;
  autoChoiceAudioDevc(kind);
  return false;
}

// Takes the first listed device. With an empty list or a null first entry it returns false and
// leaves the current default as it was; later entries are not tried.
bool YDeviceInfo::autoChoiceAudioDevc(AudioKind kind) {
  const AudioNames& names = kind == AudioKind::kInput ? kInputNames : kOutputNames;
  DEV_LOG(kLogFlow, "%s", names.autoChoice);
  const AudioList& list = audioList(kind);
  if (list.empty()) return false;
  const rora::AudioDevicePtr& first = list.front();
  if (!first) {
    DEV_LOG(kLogError, "%s", names.invalidFirst);
    return false;
  }
  audioDefault(kind) = std::make_shared<YAudioDevice>(first->index, first->name, first->id);
  return true;
}

// Refills the available devices from the scan, then re-finds the default by guid to refresh its
// index. The record must exist and mutex_ must be held.
void YDeviceInfo::rebuildAudioLocked(AudioKind kind) {
  // Until the engine has listed a kind, the chat client's list and choice of it stay as given:
  // rebuilt from an empty list, the choice would be cleared, and the next scan would take the
  // first device instead of the user's (a one-to-one audio call never lists the cameras).
  if (!audioListed_ && !options_.createMissingRecord) return;
  YAudioDeviceList& others = audioOthers(kind);
  // The refilled list includes the default device as well, and null scan entries are left out, so
  // it can be shorter than the scanned list.
  others.clear();
  for (const auto& device : audioList(kind))
    if (device) others.push_back(std::make_shared<YAudioDevice>(device->index, device->name, device->id));
  std::shared_ptr<YAudioDevice>& current = audioDefault(kind);
  if (!current) return;
  // Devices that share the id text: the last one's index stays.
  const YAudioDevice* match = nullptr;
  // With ids 0, 1 and 2 holding guids "A", "B" and "A", a default with guid "A" ends up with id 2.
  for (const auto& entry : others)
    if (entry->guid == current->guid) match = entry.get();
  // A new entry is made with the found index and the default's own name and guid, so it is not
  // shared with the list. Without a match the default is cleared, and a caller may then choose
  // automatically.
  if (match)
    current = std::make_shared<YAudioDevice>(match->id, current->name, current->guid);
  else
    current.reset();
}

// ---------------------------------------------------------------- camera choices

void YDeviceInfo::updateSettingVid(const std::shared_ptr<YVideoDevice>& entry) {
  DEV_LOG(kLogFlow, "_updateSettingVid");
  if (entry)
    DEV_LOG(kLogMain, "changeVid: %s", entry->name.c_str());
  else
    DEV_LOG(kLogError, "no default vid inf");
}

// Follows the same rule as choiceAudioDevc(): a fallback to the first camera still answers false.
bool YDeviceInfo::choiceVidDevc(const std::shared_ptr<YVideoDevice>& entry) {
  DEV_LOG(kLogFlow, "_choiceVidDevc");
  if (entry && checkExistVidDevc(*entry)) return changeVidDevc(entry->id, entry->name);
  autoChoiceVidDevc();
  return false;
}

bool YDeviceInfo::checkExistVidDevc(const YVideoDevice& entry) const {
  DEV_LOG(kLogFlow, "_checkExistVidDevc");
  for (const auto& device : cameras_)
    if (matches(device, entry)) return true;
  return false;
}

bool YDeviceInfo::changeVidDevc(const std::string& id, const std::string& name) {
  DEV_LOG(kLogFlow, "_changeVidInputDevc, [%s, %s]", id.c_str(), name.c_str());
  std::shared_ptr<YVideoDevice>& current = recordLocked().defaultCamera;
  // Id and name must both be equal to count as no change, whereas the audio form compares the guid
  // alone.
  if (current && current->id == id && current->name == name) return true;
  const YVideoDevice wanted(id, name);
  bool found = false;
  for (const auto& device : cameras_) {
    if (!matches(device, wanted)) continue;
    current = std::make_shared<YVideoDevice>(wanted);
    found = true;
  }
  if (found) return true;
  autoChoiceVidDevc();
  return false;
}

// Uses the first camera only; an empty list or a null first entry leaves the default untouched.
bool YDeviceInfo::autoChoiceVidDevc() {
  DEV_LOG(kLogFlow, "_autoChoiceVidDevc");
  if (cameras_.empty()) return false;
  const rora::VideoDevicePtr& first = cameras_.front();
  if (!first) {
    DEV_LOG(kLogError, "invalid first cam");
    return false;
  }
  recordLocked().setVideoDevice(first->id, first->name);
  return true;
}

void YDeviceInfo::rebuildVidLocked() {
  // Kept as given until the engine lists the cameras (see rebuildAudioLocked).
  if (!videoListed_ && !options_.createMissingRecord) return;
  deviceList_->otherCameras.clear();
  for (const auto& device : cameras_)
    if (device) deviceList_->otherCameras.push_back(std::make_shared<YVideoDevice>(device->id, device->name));
  std::shared_ptr<YVideoDevice>& current = deviceList_->defaultCamera;
  if (!current) return;
  // A default whose id is still listed stays exactly as it is, since a camera entry has no index
  // to refresh. Otherwise it is cleared below.
  for (const auto& entry : deviceList_->otherCameras)
    if (entry->id == current->id) return;
  current.reset();
}

// Creates a missing record first, so the refresh always has one to work on. Neither function takes
// mutex_; the caller must hold it.
void YDeviceInfo::_syncDeviceRecord() {
  recordLocked();
  _refreshSettingLists();
}

void YDeviceInfo::_refreshSettingLists() {
  if (!deviceList_) return;
  rebuildAudioLocked(AudioKind::kInput);
  rebuildAudioLocked(AudioKind::kOutput);
  rebuildVidLocked();
  // The defaults are tested after all rebuilds, since those may have cleared them. If default "C"
  // is gone and the scan lists "A" and "B", the rebuild clears it and "A" becomes the default.
  if (!deviceList_->defaultMic) autoChoiceAudioDevc(AudioKind::kInput);
  if (!deviceList_->defaultSpeaker) autoChoiceAudioDevc(AudioKind::kOutput);
  if (!deviceList_->defaultCamera) autoChoiceVidDevc();
}

}  // namespace rora_call
