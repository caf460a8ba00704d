// WAV input files: open from memory, read every sample, rewind and read again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/voice/wav_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  webrtc::WavReader reader;
  if (!reader.OpenMemory(data, size)) return 0;
  std::vector<int16_t> block(960);
  size_t total = 0;
  while (size_t n = reader.ReadSamples(block.size(), block.data())) {
    total += n;
    if (total > 10 * 1000 * 1000) break;
  }
  if (reader.Rewind()) reader.ReadSamples(block.size(), block.data());
  return 0;
}
