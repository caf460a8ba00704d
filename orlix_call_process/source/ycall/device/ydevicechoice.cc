/*
 * Turns three environment variables into process-wide device settings and undoes the audio sink at
 * the end. fromEnvironment() only reads the names; applyDeviceChoice() probes the files, sets the
 * audio layer and camera list, and registers the module that device scans list from.
 * releaseDeviceChoice() relies on the forced layer set there to know whether file audio was in
 * use.
 */
#include "orlix_call_process/source/ycall/device/ydevicechoice.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/voice/audio_device_module.h"
#include "platform/voice/wav_file.h"
#include "rora/device/device_scanner.h"
#include "rora/webrtc/modules/video_capture/device_manager_factory.h"
#include "rora/webrtc/modules/video_capture/y4m_reader.h"

namespace rora_call {

namespace {

// The scanner's view of an audio device module.
class ModuleLister : public rora::DeviceScanner::AudioDeviceLister {
 public:
  explicit ModuleLister(rtc::scoped_refptr<webrtc::AudioDeviceModule> module) : module_(std::move(module)) {}
  int32_t Init() override { return module_->Init(); }
  int16_t PlayoutDevices() override { return module_->PlayoutDevices(); }
  int16_t RecordingDevices() override { return module_->RecordingDevices(); }
  int32_t PlayoutDeviceName(uint16_t index, char name[kNameSize], char guid[kNameSize]) override {
    // Any non-zero module result is folded into -1, so the scanner sees just 0 or -1.
    return module_->PlayoutDeviceName(index, name, guid) == 0 ? 0 : -1;
  }
  int32_t RecordingDeviceName(uint16_t index, char name[kNameSize], char guid[kNameSize]) override {
    return module_->RecordingDeviceName(index, name, guid) == 0 ? 0 : -1;
  }

 private:
  rtc::scoped_refptr<webrtc::AudioDeviceModule> module_;
};

// Checks the header only; the frames behind it are not read.
bool readableY4m(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  cricket::Y4mHeader header;
  const bool ok = cricket::ReadY4mHeader(file, &header);
  std::fclose(file);
  return ok;
}

}  // namespace

YDeviceChoice YDeviceChoice::fromEnvironment(const std::function<const char*(const char*)>& lookup) {
  auto read = [&](const char* name) -> std::string {
    const char* value = lookup ? lookup(name) : std::getenv(name);
    // An unset variable becomes an empty string, so unset and empty look the same to fileAudio()
    // and fileCamera().
    return value ? std::string(value) : std::string();
  };
  YDeviceChoice c;
  c.inputWav = read(kInputWavVar);
  c.outputWav = read(kOutputWavVar);
  c.cameraY4m = read(kCameraY4mVar);
  return c;
}

bool applyDeviceChoice(const YDeviceChoice& choice, std::vector<std::string>* errors) {
  bool ok = true;
  // A failure is recorded and the remaining devices are still set up, so one call can report
  // several files. The result is false even when no error list is given.
  auto fail = [&](const std::string& line) {
    ok = false;
    if (errors) errors->push_back(line);
  };
  auto& env = webrtc::FileAudioEnvironment::instance();
  if (choice.fileAudio()) {
    // One audio variable is enough to get here, so with just an output file the microphone moves
    // to the file layer too.
    webrtc::SetForcedAudioLayer(webrtc::AudioDeviceModule::kFile);
    if (!choice.inputWav.empty()) {
      webrtc::WavReader probe;
      if (probe.Open(choice.inputWav) && env.setInputWav(choice.inputWav)) {
        // The microphone records in the file's own format.
        int rate = 0;
        size_t channels = 0;
        // setFormat() takes both directions at once, so the current playout format is read first
        // and handed back unchanged. A 16000 Hz mono input thus changes recording to 16000 and 1
        // and leaves playout as it was.
        env.playoutFormat(rate, channels);
        env.setFormat(probe.sample_rate(), probe.num_channels(), rate, channels);
      } else {
        fail("audio input file cannot be read: " + choice.inputWav);
      }
    }
    if (!choice.outputWav.empty() && !env.setOutputWav(choice.outputWav))
      fail("audio output file cannot be created: " + choice.outputWav);
  } else {
    // Set explicitly, so a later call without audio files replaces a file layer forced earlier.
    webrtc::SetForcedAudioLayer(-1);
  }
  if (choice.fileCamera()) {
    if (readableY4m(choice.cameraY4m))
      cricket::SetFileCameras({{choice.cameraY4m, true}});
    else
      fail("camera file is not a readable YUV4MPEG2 file: " + choice.cameraY4m);
  } else {
    cricket::SetFileCameras({});
  }
  rora::DeviceScanner::setDefaultAudioModuleFactory(
      [](int32_t id, int layer) -> std::unique_ptr<rora::DeviceScanner::AudioDeviceLister> {
        auto module = webrtc::CreateAudioDeviceModule(id, layer);
        if (!module) return nullptr;
        return std::make_unique<ModuleLister>(std::move(module));
      });
  return ok;
}

std::string releaseDeviceChoice() {
  if (webrtc::ForcedAudioLayer() != webrtc::AudioDeviceModule::kFile) return std::string();
  auto& env = webrtc::FileAudioEnvironment::instance();
  // The start times are put into the text before the sink is removed, so they do not depend on
  // what closing the output does.
  const std::string times = "audio input file started at " + std::to_string(env.inputWavStartUs()) +
                            " us, audio output file started at " + std::to_string(env.outputWavStartUs()) + " us";
  env.setSink(nullptr);
  return times;
}

}  // namespace rora_call
