// A microphone or speaker as handed to the peers and the application.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/rtc/ref_count.h"

namespace rora {

class GenericAudioDevice : public rtc::RefCountInterface {
 public:
  GenericAudioDevice() = default;
  GenericAudioDevice(int32_t deviceIndex, std::string deviceName, std::string deviceId)
      : index(deviceIndex), name(std::move(deviceName)), id(std::move(deviceId)) {}

  int32_t index = -1;  // the audio device module's enumeration index
  std::string name;
  std::string id;
};
using AudioDevicePtr = rtc::scoped_refptr<GenericAudioDevice>;

}  // namespace rora
