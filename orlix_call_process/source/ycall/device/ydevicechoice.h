// The device choice the chat client gives at start-up: file devices instead of the machine's
// sound cards and cameras, named by environment variables read once when the process starts.
//   ORLIX_AUDIO_INPUT_WAV   the microphone plays this WAV file, looped
//   ORLIX_AUDIO_OUTPUT_WAV  the speaker writes what it plays to this WAV file
//   ORLIX_CAMERA_Y4M        the only camera plays this YUV4MPEG2 file, looped
// Either audio variable moves every audio device module to the file layer; without them the
// machine's PulseAudio or ALSA devices and V4L2 cameras are used.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace rora_call {

struct YDeviceChoice {
  static constexpr const char* kInputWavVar = "ORLIX_AUDIO_INPUT_WAV";
  static constexpr const char* kOutputWavVar = "ORLIX_AUDIO_OUTPUT_WAV";
  static constexpr const char* kCameraY4mVar = "ORLIX_CAMERA_Y4M";

  std::string inputWav;
  std::string outputWav;
  std::string cameraY4m;

  bool fileAudio() const { return !inputWav.empty() || !outputWav.empty(); }
  bool fileCamera() const { return !cameraY4m.empty(); }

  // The choice from `lookup` (getenv when not given); empty values count as unset.
  static YDeviceChoice fromEnvironment(const std::function<const char*(const char*)>& lookup = nullptr);
};

// Installs the choice process-wide: the file audio layer with its input and output files, the
// file camera, and the audio module the device scanner lists from. A file that cannot be opened
// is reported in `errors` (one line each) and that device stays silent or absent; false then.
bool applyDeviceChoice(const YDeviceChoice& choice, std::vector<std::string>* errors = nullptr);

// Closes the output file (its header then holds the final length); called once the engine has
// stopped. With file audio, answers when the files' first blocks moved on the monotonic clock
// ("audio input file started at N us, audio output file started at M us", -1 for never), so a
// measuring chat client can line the two files up; else empty.
std::string releaseDeviceChoice();

}  // namespace rora_call
