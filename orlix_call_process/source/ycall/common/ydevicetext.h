// Engine device descriptors as the wrappers' log lines show them.
#pragma once

#include <string>

#include "rora/device/generic_audio_device.h"
#include "rora/device/video_capturer.h"

namespace rora_call {

inline std::string deviceText(const rora::AudioDevicePtr& d) {
  return "[" + std::to_string(d->index) + ":" + d->name + ":" + d->id + "]";
}
inline std::string deviceText(const rora::VideoDevicePtr& d) { return "[" + d->id + ":" + d->name + "]"; }

}  // namespace rora_call
