/*
 * Answers each device query with a fresh scan through one shared scanner, created on first use.
 * mutex_ is held across the update and the reads after it, so microphones and speakers come from
 * the same scan.
 */
#include "orlix_call_process/source/ycall/device/enginedevicelists.h"

namespace rora_call {

// The caller holds mutex_, which also keeps two threads from creating the scanner twice.
rora::DeviceScanner& EngineDeviceLists::scannerLocked() {
  if (!scanner_) scanner_ = std::make_unique<rora::DeviceScanner>();
  return *scanner_;
}

void EngineDeviceLists::audio(std::vector<rora::AudioDevicePtr>& microphones,
                              std::vector<rora::AudioDevicePtr>& speakers) {
  std::lock_guard<std::mutex> lock(mutex_);
  rora::DeviceScanner& scanner = scannerLocked();
  scanner.updateAudioDevices();
  scanner.getRecordDevices(microphones);
  scanner.getPlayoutDevices(speakers);
}

void EngineDeviceLists::video(std::vector<rora::VideoDevicePtr>& cameras) {
  std::lock_guard<std::mutex> lock(mutex_);
  rora::DeviceScanner& scanner = scannerLocked();
  scanner.updateVideoDevices();
  scanner.getVideoDevices(cameras);
}

}  // namespace rora_call
