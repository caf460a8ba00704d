// Shared machinery of the device modules: state, volumes, device lists and the capture and
// render threads. A back-end supplies enumeration and blocking 10 ms block I/O.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/voice/audio_device_module.h"

namespace webrtc {

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual const char* name() const = 0;
  virtual std::vector<FileAudioDevice> devices(bool playout) = 0;
  virtual std::string defaultGuid(bool playout) = 0;
  // Opens a stream on the device with this guid (empty: the default); source 1 records the
  // computer sound. False on failure.
  virtual bool open(bool playout, const std::string& guid, int source, int& rate, size_t& channels) = 0;
  virtual void close(bool playout) = 0;
  // Blocking I/O of one block; false on failure or when stopping.
  virtual bool read(int16_t* samples, size_t spc, size_t channels) = 0;
  virtual bool write(const int16_t* samples, size_t spc, size_t channels) = 0;
  // True when the caller paces the blocks (the file device); the module then sleeps to a
  // 10 ms clock, or waits for pump() in manual mode.
  virtual bool selfPaced() const { return false; }
  // False while the device takes or gives no blocks (a stalled device).
  virtual bool ready(bool playout) { (void)playout; return true; }
  virtual bool manual() const { return false; }
};

std::unique_ptr<AudioBackend> CreatePulseBackend();  // null when no server answers
std::unique_ptr<AudioBackend> CreateAlsaBackend();   // null when ALSA has no device
std::unique_ptr<AudioBackend> CreateFileBackend();

}  // namespace webrtc
