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
  int audioState = 0;
  int videoState = 0;  // 2: the record is a screen-share stream

  KestroUserInfo() = default;
  explicit KestroUserInfo(const Json::Value& value);
};

using YAudioDevice = rora_call::YAudioDevice;
using YVideoDevice = rora_call::YVideoDevice;

// The chat client's device lists, with the call process's writer and setters. The meeting
// reader always sets the three defaults, and a new record chooses devices automatically.
struct YCallDevice : rora_call::YCallDevice {
  YCallDevice() {
    autoAudioInput = true;
    autoAudioOutput = true;
  }
  // Throws JsonConversionError when an automatic-choice flag is neither a number nor a boolean.
  explicit YCallDevice(const Json::Value& value);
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
