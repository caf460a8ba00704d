// The meeting process's device inventory: the call process's, in its meeting form (a missing
// record is created empty when needed), and the JSON source of the device-setting request.
#pragma once

#include <memory>

#include "kestro_process/source/communication/requestbase.h"
#include "orlix_call_process/source/ycall/device/ydeviceinfo.h"

namespace kestro_native {

class YDeviceInfo : public rora_call::YDeviceInfo, public DeviceJsonSource {
 public:
  YDeviceInfo() : rora_call::YDeviceInfo(Options{true, true}) {}

  Json::Value toJson() override {
    Json::Value value;
    toJsonLocked(value);
    return value;
  }
};

}  // namespace kestro_native
