// Records shared across the meeting process: a meeting user, the chat client's device lists and
// one periodic statistics report.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "orlix_call_process/source/ycall/common/ycommontypes.h"

namespace kestro_native {

struct KestroUserInfo {
  uint32_t peerId = 0;
  std::string id;  // the noised user id
  std::string name;
  std::string avatarUrl;
  bool audioOn = false;
  bool videoOn = false;
  bool handRaised = false;
  int userType = 0;

  KestroUserInfo() = default;
  explicit KestroUserInfo(const Json::Value& value);
};

using YAudioDevice = rora_call::YAudioDevice;
using YVideoDevice = rora_call::YVideoDevice;

struct YCallDevice {
  std::shared_ptr<YAudioDevice> defaultAudInput;
  std::shared_ptr<YAudioDevice> defaultAudOutput;
  std::shared_ptr<YVideoDevice> defaultVid;
  std::vector<std::shared_ptr<YAudioDevice>> otherAudInput;
  std::vector<std::shared_ptr<YAudioDevice>> otherAudOutput;
  std::vector<std::shared_ptr<YVideoDevice>> otherVid;
  bool autoAudioInput = true;
  bool autoAudioOutput = true;
  int recordDevicePower = 0;
  int recordDeviceVolume = 255;
  int playoutDevicePower = 0;
  int playoutDeviceVolume = 255;

  YCallDevice() = default;
  // Throws JsonConversionError when an automatic-choice flag is neither a number nor a boolean.
  explicit YCallDevice(const Json::Value& value);

  Json::Value& toJson(Json::Value& value) const;
  void logDefaults() const;
  void setAudioInput(int id, const std::string& name, const std::string& guid);
  void setAudioOutput(int id, const std::string& name, const std::string& guid);
  void setVideoDevice(const std::string& id, const std::string& name);
};

struct KestroStatPartnerInfo {
  int id = 0;
  int callQuality = 0;
  int inputAudioBw = 0;
  int inputVideoBw = 0;
  int videoQuality = 0;
  int videoWidth = 0;
  int videoHeight = 0;
  int videoFps = 0;
  std::string text;

  // Rebuilds `text` (five lines for the tile's statistics overlay) and returns it.
  const std::string& format();
};

struct KestroStatInfo {
  std::map<int, std::shared_ptr<KestroStatPartnerInfo>> partners;
  int inputAudioBw = 0;
  int inputVideoBw = 0;
  int callQuality = 0;

  explicit KestroStatInfo(const std::string& json);
};

}  // namespace kestro_native
