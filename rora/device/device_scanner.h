// Lists microphones, speakers and cameras independently of the devices in use, numbers every
// device name it sees, and reports a whole category appearing or disappearing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/device_manager.h"
#include "platform/rtc/critical_section.h"
#include "rora/device/generic_audio_device.h"
#include "rora/device/video_capturer.h"

namespace rora {

class DeviceScanner {
 public:
  // What the scanner reads of an audio device module (the voice engine's module offers it).
  class AudioDeviceLister {
   public:
    // Called by the device scanner: a constant buffer size, read and never set.
    static constexpr size_t kNameSize = 128;
    virtual ~AudioDeviceLister() = default;
    virtual int32_t Init() = 0;  // 0 = success
    virtual int16_t PlayoutDevices() = 0;
    virtual int16_t RecordingDevices() = 0;
    // 0 = success, -1 = failure.
    virtual int32_t PlayoutDeviceName(uint16_t index, char name[kNameSize], char guid[kNameSize]) = 0;
    virtual int32_t RecordingDeviceName(uint16_t index, char name[kNameSize], char guid[kNameSize]) = 0;
  };
  // Builds the module for (module id, audio layer); null when none can be made.
  using AudioModuleFactory = std::function<std::unique_ptr<AudioDeviceLister>(int32_t id, int layer)>;
  using DeviceManagerFactory = VideoCapturer::DeviceManagerFactory;

  static constexpr int32_t kAudioModuleId = 233963619;
  static constexpr int kDefaultAudioLayer = 0;

  class DeviceScannerCallback {
   public:
    virtual ~DeviceScannerCallback() = default;
    // kind 0 microphones, 1 speakers, 2 cameras; available = the new count is above 0.
    virtual void onDeviceAvailabilityChanged(int kind, bool available) = 0;
  };

  // Without factories: the engine's camera device manager and no audio module (audio scans and
  // polls then end silently) until setDefaultAudioModuleFactory installs one process-wide.
  explicit DeviceScanner(AudioModuleFactory audioFactory = nullptr, DeviceManagerFactory videoFactory = nullptr);
  ~DeviceScanner();
  DeviceScanner(const DeviceScanner&) = delete;
  DeviceScanner& operator=(const DeviceScanner&) = delete;

  static void setDefaultAudioModuleFactory(AudioModuleFactory factory);

  void registerCallback(DeviceScannerCallback* callback);
  void updateAudioDevices();
  void updateVideoDevices();
  void getRecordDevices(std::vector<AudioDevicePtr>& out);
  void getPlayoutDevices(std::vector<AudioDevicePtr>& out);
  void getVideoDevices(std::vector<VideoDevicePtr>& out);
  int findRecordDeviceIndex(const std::string& name);
  int findPlayoutDeviceIndex(const std::string& name);
  int findVideoDeviceIndex(const std::string& name);
  std::string describeDevices();
  void pollAudioDevices();
  void pollVideoDevices();

 private:
  // Names in first-seen order with their numbers.
  struct NameTable {
    rtc::CriticalSection lock;
    std::vector<std::pair<std::string, int32_t>> names;
    int32_t next = 0;
    void enter(const std::string& name);
    int find(const std::string& name);
    std::string describe();
  };

  bool ensureAudioModule();
  void scanAudio();
  void scanVideo();

  std::unique_ptr<cricket::DeviceManagerInterface> manager_;
  AudioModuleFactory audioFactory_;
  std::unique_ptr<AudioDeviceLister> audio_;
  std::vector<AudioDevicePtr> microphones_;
  std::vector<AudioDevicePtr> speakers_;
  std::vector<VideoDevicePtr> cameras_;
  rtc::CriticalSection lock_;
  NameTable microphoneNames_;
  NameTable speakerNames_;
  NameTable cameraNames_;
  DeviceScannerCallback* callback_ = nullptr;
  int microphoneCount_ = 0;
  int speakerCount_ = 0;
  int cameraCount_ = 0;
};

}  // namespace rora
