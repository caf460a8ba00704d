// Audio device module: device enumeration, selection, volumes and the capture and render
// threads that move 10 ms blocks through an AudioTransport. Back-ends are chosen at run time:
// PulseAudio, ALSA, and the file device (WAV or generated input, WAV or discarded output,
// paced by its own 10 ms clock or pumped by the caller). Without any device the module is in
// a clean "no device" state: it enumerates nothing and InitPlayout/InitRecording fail with
// kAdmErrNoDevice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtc/ref_count.h"

namespace webrtc {

class AudioTransport {
 public:
  virtual ~AudioTransport() = default;
  // One recorded 10 ms block; `module_id` tells which module delivered it.
  virtual int32_t RecordedDataIsAvailable(const void* samples, size_t samples_per_channel, size_t bytes_per_sample,
                                          size_t channels, uint32_t sample_rate, uint32_t total_delay_ms,
                                          int32_t clock_drift, uint32_t current_mic_level, bool key_pressed,
                                          uint32_t& new_mic_level, int32_t module_id) = 0;
  // Fills one 10 ms playout block.
  virtual int32_t NeedMorePlayData(size_t samples_per_channel, size_t bytes_per_sample, size_t channels,
                                   uint32_t sample_rate, void* samples, size_t& samples_out, int64_t* elapsed_ms,
                                   int64_t* ntp_ms) = 0;
};

enum AdmError {
  kAdmErrOk = 0,
  kAdmErrNoDevice = 1,
  kAdmErrNotInitialized = 2,
  kAdmErrBadIndex = 3,
  kAdmErrBackend = 4,
  kAdmErrNotSupported = 5,
};

class AudioDeviceModule : public rtc::RefCountInterface {
 public:
  enum Layer { kPlatformDefault = 0, kAlsa = 1, kPlatformDefault2 = 2, kPulse = 5, kAlsaOnly = 6, kFile = 9 };
  enum ChannelType { kChannelLeft = 0, kChannelRight = 1, kChannelBoth = 2 };
  static constexpr uint16_t kDefaultCommunicationDevice = 0xFFFE;
  static constexpr uint16_t kDefaultDevice = 0xFFFF;
  static constexpr size_t kAdmMaxDeviceNameSize = 128;
  static constexpr size_t kAdmMaxGuidSize = 128;

  // Test seam: tests check which backend a layer chose.
  virtual const char* BackendName() const = 0;
  virtual int32_t LastError() const = 0;
  virtual int32_t RegisterAudioCallback(AudioTransport* transport) = 0;

  virtual int32_t Init() = 0;
  virtual int32_t Terminate() = 0;

  virtual int16_t PlayoutDevices() = 0;
  virtual int16_t RecordingDevices() = 0;
  // Index kDefaultDevice / kDefaultCommunicationDevice asks for the default device.
  virtual int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) = 0;
  virtual int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize], char guid[kAdmMaxGuidSize]) = 0;
  virtual int32_t SetPlayoutDevice(uint16_t index) = 0;
  virtual int32_t SetRecordingDevice(uint16_t index) = 0;

  virtual int32_t InitPlayout() = 0;
  virtual int32_t StartPlayout() = 0;
  virtual int32_t StopPlayout() = 0;
  virtual bool Playing() const = 0;
  virtual int32_t InitRecording() = 0;
  // Source 1: the sound the computer plays (the monitor of the default output).
  virtual int32_t InitRecordingSource(int source) = 0;
  virtual int32_t StartRecording() = 0;
  virtual int32_t StopRecording() = 0;
  virtual bool Recording() const = 0;

  virtual int32_t InitSpeaker() = 0;
  virtual int32_t InitMicrophone() = 0;
  virtual int32_t SetRecordingChannel(ChannelType channel) = 0;
  virtual int32_t StereoRecordingIsAvailable(bool& available) = 0;
  virtual int32_t SetStereoRecording(bool enable) = 0;
  virtual int32_t StereoPlayoutIsAvailable(bool& available) = 0;
  virtual int32_t SetStereoPlayout(bool enable) = 0;

  virtual int32_t MaxMicrophoneVolume(uint32_t& max) const = 0;
  virtual int32_t MicrophoneVolume(uint32_t& volume) const = 0;
  virtual int32_t SetMicrophoneVolume(uint32_t volume) = 0;
  virtual int32_t SetMicrophoneMute(bool mute) = 0;
  virtual int32_t SpeakerVolume(uint32_t& volume) const = 0;
  virtual int32_t SetSpeakerVolume(uint32_t volume) = 0;
  virtual int32_t SpeakerMute(bool& muted) const = 0;
  virtual int32_t SetSpeakerMute(bool mute) = 0;
  virtual int32_t SetAGC(bool enable) = 0;

 protected:
  ~AudioDeviceModule() override = default;
};

// Creates the module of `layer`: 0 and 2 PulseAudio when a server answers, else ALSA when it
// lists a device, else the "no device" module; 1 and 6 ALSA; 5 PulseAudio; 9 the file device.
// Null for any other layer.
rtc::scoped_refptr<AudioDeviceModule> CreateAudioDeviceModule(int32_t id, int layer);

// Process-wide device choice: with a forced layer (kFile, ...) every module is made for that
// layer whatever layer is asked for; -1 (the default) makes each module for the layer asked.
void SetForcedAudioLayer(int layer);
int ForcedAudioLayer();

// The file device's environment, process-wide: what its devices are called, what they read
// and write, and how they are paced. Tests change it to simulate devices and hot-plug.
struct FileAudioDevice {
  std::string name;
  std::string guid;
};

// Test seam (the setters below): the file devices' environment the audio tests script.
class FileAudioEnvironment {
 public:
  // Interleaved input of one 10 ms block at (rate, channels); `source` 0 the microphone, 1 the
  // computer sound.
  using Generator = std::function<void(int source, int16_t* samples, size_t samples_per_channel, int rate,
                                       size_t channels)>;
  using Sink = std::function<void(const int16_t* samples, size_t samples_per_channel, int rate, size_t channels)>;

  static FileAudioEnvironment& instance();

  // Back to one microphone and one speaker ("File microphone", "File speaker"), silent input,
  // discarded output, 48 kHz (recording mono, playout stereo), real-time pacing.
  void reset();

  // Test seam: the devices tests give the file layer.
  void setRecordDevices(const std::vector<FileAudioDevice>& devices, const std::string& default_guid);
  void setPlayoutDevices(const std::vector<FileAudioDevice>& devices, const std::string& default_guid);  // Test seam
  std::vector<FileAudioDevice> recordDevices() const;
  std::vector<FileAudioDevice> playoutDevices() const;
  std::string defaultRecordGuid() const;
  std::string defaultPlayoutGuid() const;

  // Input: a WAV file (looped; false when it cannot be opened), or a generator; output: a
  // WAV file (false when it cannot be created), or a sink.
  bool setInputWav(const std::string& path);
  void setGenerator(Generator generator);  // Test seam: input a test makes
  bool setOutputWav(const std::string& path);
  void setSink(Sink sink);
  // Both an input and an output WAV file were given (a generator or a sink is not a file).
  bool hasWavFiles() const;
  void setFormat(int record_rate, size_t record_channels, int playout_rate, size_t playout_channels);
  void recordFormat(int& rate, size_t& channels) const;
  void playoutFormat(int& rate, size_t& channels) const;

  // Test seam: manual pacing, no device threads; pump() delivers the blocks instead.
  void setManualPacing(bool manual);
  bool manualPacing() const;
  // Test seam: moves `blocks` 10 ms blocks through every started file module (record, then
  // playout).
  void pump(int blocks);
  // Test seam: a stalled speaker takes no blocks; a stalled microphone delivers none.
  void setPlayoutStalled(bool stalled);
  void setRecordStalled(bool stalled);  // Test seam
  bool playoutStalled() const;
  bool recordStalled() const;
  // Test seam: devices with these guids fail to open.
  void setBrokenDevices(const std::vector<std::string>& guids);
  bool isBroken(const std::string& guid) const;
  // Monotonic time (rtc::TimeMicros) of the first block read from the input WAV / written to the
  // output WAV since it was set; -1 before.
  int64_t inputWavStartUs() const;
  int64_t outputWavStartUs() const;
  // Test seam: how often playout has been started on a file module since reset().
  int playoutStarts() const;
  // Test seam: how long a start of recording / playout takes (ms, 0 after reset()), as a slow
  // device's.
  void setStartDelays(int record_ms, int playout_ms);

  // Used by the file modules.
  void produce(int source, int16_t* samples, size_t spc, int rate, size_t channels);
  void consume(const int16_t* samples, size_t spc, int rate, size_t channels);
  // A speaker stopped: the output WAV file gets what it has been given so far.
  void flushOutput();
  void countStart(bool playout);
  class Module;
  void attach(Module* m);
  void detach(Module* m);

 private:
  FileAudioEnvironment();
  struct State;
  State* state_;
};

// Test seam: sound tests wait for the server they start. Whether a PulseAudio server answers,
// checked once per call without starting one.
bool PulseAudioServerReachable();
// Whether ALSA lists a playback or capture device other than null.
bool AlsaDeviceAvailable();

}  // namespace webrtc
