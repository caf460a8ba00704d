// The device lists an engine wrapper answers the session with: what the engine's device scanner
// reads now (the process's device choice decides whether those are the machine's devices or the
// file devices). Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "rora/device/device_scanner.h"

namespace rora_call {

class EngineDeviceLists {
 public:
  void audio(std::vector<rora::AudioDevicePtr>& microphones, std::vector<rora::AudioDevicePtr>& speakers);
  void video(std::vector<rora::VideoDevicePtr>& cameras);

 private:
  rora::DeviceScanner& scannerLocked();
  std::mutex mutex_;
  std::unique_ptr<rora::DeviceScanner> scanner_;
};

}  // namespace rora_call
