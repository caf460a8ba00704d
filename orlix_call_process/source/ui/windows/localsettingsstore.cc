/*
 * Keeps the option values in a map and the transfer beside it, both guarded by one mutex. Callers
 * name an option by integer id, which keyName turns into the JSON member name that indexes the
 * map. Loading from JSON writes the map and sends nothing back, while setEnabled sends the whole
 * map when a value changes.
 */
#include "orlix_call_process/source/ui/windows/localsettingsstore.h"

#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {

LocalSettingsStore::LocalSettingsStore() = default;

LocalSettingsStore* LocalSettingsStore::instance() {
  // Allocated on first use and never deleted, so it can still be used while other static objects
  // are destroyed at exit.
  static LocalSettingsStore* store = new LocalSettingsStore();
  return store;
}

const char* LocalSettingsStore::keyName(int32_t keyId) const {
  switch (keyId) {
    case kReceiveCallWhileNoMicrophone:
      return kMicrophoneKey;
    case kReceiveCallWhileNoSpeaker:
      return kSpeakerKey;
    default:
      return nullptr;
  }
}

void LocalSettingsStore::setMessageTransfer(const std::shared_ptr<YMessageTransfer>& transfer) {
  std::lock_guard<std::mutex> lock(mutex_);
  transfer_ = transfer;
}

bool LocalSettingsStore::isEnabled(int32_t keyId) {
  const char* name = keyName(keyId);
  if (!name) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find(name);
  return it != values_.end() && it->second;
}

void LocalSettingsStore::setEnabled(int32_t keyId, bool enabled) {
  const char* name = keyName(keyId);
  if (!name) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = values_.find(name);
  // A key without a value counts as true here: on an empty map, storing true sends nothing and
  // storing false sends an update.
  bool old = it == values_.end() ? true : it->second;
  values_[name] = enabled;
  // mutex_ is already held and is not recursive, so the Locked variant is needed; toJson would
  // lock it again.
  if (old != enabled && transfer_) transfer_->sendUpdateConfig(toJsonLocked());
}

void LocalSettingsStore::loadFromJson(const Json::Value& data) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[kMicrophoneKey] = true;
  values_[kSpeakerKey] = true;
  if (!data.isObject()) return;
  for (const char* name : {kMicrophoneKey, kSpeakerKey}) {
    const Json::Value& member = data[name];
    // Indexing a const Json::Value gives null for an absent member, so an absent and an explicit
    // null member both keep the true set above.
    if (member.isNull()) continue;
    if (member.isBool()) {
      values_[name] = member.asBool();
    } else if (member.isNumeric()) {
      values_[name] = member.asDouble() != 0.0;
    } else {
      YCALL_LOG(kLogError, "advanced option %s is not a boolean", name);
    }
  }
}

Json::Value LocalSettingsStore::toJson() {
  std::lock_guard<std::mutex> lock(mutex_);
  return toJsonLocked();
}

Json::Value LocalSettingsStore::toJsonLocked() const {
  Json::Value data(Json::objectValue);
  for (const auto& kv : values_) data[kv.first] = kv.second;
  return data;
}

}  // namespace rora_call
