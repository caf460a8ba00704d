// The user's two incoming-call options for a missing microphone or speaker. The chat client owns
// them: its "init" and "advancedOptions" data replace them, and a change made here is reported
// back with an "advancedOptions" update. Held in memory only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <json/value.h>

namespace rora_call {

class YMessageTransfer;

class LocalSettingsStore {
 public:
  enum Key : int32_t {
    kReceiveCallWhileNoMicrophone = 0,
    kReceiveCallWhileNoSpeaker = 1,
  };
  static constexpr const char* kMicrophoneKey = "receiveCallWhileNoMicrophoneDetected";
  static constexpr const char* kSpeakerKey = "receiveCallWhileNoSpeakerDetected";

  static LocalSettingsStore* instance();

  void setMessageTransfer(const std::shared_ptr<YMessageTransfer>& transfer);
  // False for an unknown key id or a key without a value yet.
  bool isEnabled(int32_t keyId);
  // Stores the value; a change is reported to the chat client. Unknown key ids are ignored.
  void setEnabled(int32_t keyId, bool enabled);
  // Both keys become true, then each member present is read as a boolean (a number counts as
  // true unless zero). A member of another kind is logged and leaves its key true.
  void loadFromJson(const Json::Value& data);

  // The "data" object of the update: one member per stored key, in key-name order.
  // Read by tests: which keys are stored.
  Json::Value toJson();

  // A fresh store, for tests of the process-wide one's behaviour.
  LocalSettingsStore();

 private:
  const char* keyName(int32_t keyId) const;
  Json::Value toJsonLocked() const;

  std::mutex mutex_;
  std::map<std::string, bool> values_;
  std::shared_ptr<YMessageTransfer> transfer_;
};

}  // namespace rora_call
