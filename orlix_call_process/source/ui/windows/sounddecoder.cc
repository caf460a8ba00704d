/*
 * Decodes a sound held in memory by giving libsndfile callbacks over a byte array in place of a
 * file. decodeSound opens the sound through them, reads it block by block as 16-bit samples and
 * appends these to the output. The callbacks share the read position in a MemoryFile on
 * decodeSound's stack, which has to live until the sound is closed.
 */
#include "orlix_call_process/source/ui/windows/sounddecoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace rora_call {

namespace {

// libsndfile reads the sound from memory through these.
struct MemoryFile {
  const QByteArray* bytes;
  sf_count_t position = 0;
};

sf_count_t memoryLength(void* user) { return static_cast<MemoryFile*>(user)->bytes->size(); }

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  const sf_count_t size = f->bytes->size();
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : size;
  const sf_count_t to = base + offset;
  // A target outside 0 to size is refused and the position stays, which keeps memoryRead's source
  // pointer within the array.
  if (to < 0 || to > size) return -1;
  f->position = to;
  return to;
}

sf_count_t memoryRead(void* out, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  // Cut short near the end: with 1000 bytes, position 900 and count 256, n is 100, and the next
  // read gives 0.
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, f->bytes->size() - f->position));
  std::memcpy(out, f->bytes->constData() + f->position, static_cast<size_t>(n));
  f->position += n;
  return n;
}

sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

}  // namespace

bool decodeSound(const QByteArray& file, QByteArray* pcm, QAudioFormat* format) {
  SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, nullptr, memoryTell};
  MemoryFile source{&file};
  SF_INFO info{};
  SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &source);
  if (!sound) return false;
  if (info.channels <= 0 || info.channels > 8 || info.samplerate <= 0) {
    sf_close(sound);
    return false;
  }
  pcm->clear();
  // sf_readf_short counts frames, not samples: for 2 channels the chunk holds 8192 shorts, and a
  // full read appends 16384 bytes.
  std::vector<short> chunk(4096 * static_cast<size_t>(info.channels));
  sf_count_t frames;
  while ((frames = sf_readf_short(sound, chunk.data(), 4096)) > 0)
    pcm->append(reinterpret_cast<const char*>(chunk.data()),
                static_cast<int>(frames * info.channels * static_cast<sf_count_t>(sizeof(short))));
  sf_close(sound);
  format->setSampleRate(info.samplerate);
  format->setChannelCount(info.channels);
  format->setSampleSize(16);
  format->setCodec("audio/pcm");
  format->setByteOrder(QAudioFormat::LittleEndian);
  format->setSampleType(QAudioFormat::SignedInt);
  return !pcm->isEmpty();
}

}  // namespace rora_call
