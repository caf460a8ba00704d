/*
 * Reads and writes WAV files through libsndfile. The reader opens a path or a memory image, the
 * latter through callbacks that move a position within the image, and both ways end in
 * checkFormat, which closes anything outside the accepted formats. The writer gathers samples in
 * pending_ and passes them on in batches by size or elapsed time; Close flushes the rest before
 * the handle goes.
 */
#include "platform/voice/wav_file.h"

#include <sndfile.h>

#include <cstring>

#include "platform/rtc/time_utils.h"

namespace webrtc {

namespace {

sf_count_t memLength(void* user) { return static_cast<WavReader::Memory*>(user)->size; }

// A position equal to the size is valid and means the end; a target outside the image answers -1
// and leaves the position alone.
sf_count_t memSeek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<WavReader::Memory*>(user);
  sf_count_t pos = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->pos + offset : m->size + offset;
  if (pos < 0 || pos > m->size) return -1;
  m->pos = pos;
  return pos;
}

sf_count_t memRead(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<WavReader::Memory*>(user);
  if (count < 0) return 0;
  // The read is cut to what remains: with 100 bytes left, a request for 4096 copies 100 and the
  // next one gets 0.
  sf_count_t n = m->size - m->pos;
  if (n > count) n = count;
  if (n <= 0) return 0;
  std::memcpy(ptr, m->data + m->pos, static_cast<size_t>(n));
  m->pos += n;
  return n;
}

sf_count_t memWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t memTell(void* user) { return static_cast<WavReader::Memory*>(user)->pos; }

}  // namespace

WavReader::~WavReader() { Close(); }

void WavReader::Close() {
  if (file_) sf_close(file_);
  file_ = nullptr;
  rate_ = 0;
  channels_ = 0;
}

bool WavReader::checkFormat() {
  SF_INFO info;
  std::memset(&info, 0, sizeof(info));
  // The format is asked of the open handle, so both ways of opening share one check.
  sf_command(file_, SFC_GET_CURRENT_SF_INFO, &info, sizeof(info));
  if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV || info.samplerate < 8000 || info.samplerate > 192000 ||
      info.channels < 1 || info.channels > 2) {
    Close();
    return false;
  }
  rate_ = info.samplerate;
  channels_ = static_cast<size_t>(info.channels);
  return true;
}

bool WavReader::Open(const std::string& path) {
  Close();
  SF_INFO info;
  // libsndfile expects a zero format field when it opens a file for reading.
  std::memset(&info, 0, sizeof(info));
  file_ = sf_open(path.c_str(), SFM_READ, &info);
  if (!file_) return false;
  return checkFormat();
}

bool WavReader::OpenMemory(const uint8_t* data, size_t size) {
  Close();
  // libsndfile keeps the pointer to memory_ until sf_close, hence a member and not a local.
  memory_ = Memory{data, static_cast<int64_t>(size), 0};
  static SF_VIRTUAL_IO io = {memLength, memSeek, memRead, memWrite, memTell};
  SF_INFO info;
  std::memset(&info, 0, sizeof(info));
  file_ = sf_open_virtual(&io, SFM_READ, &info, &memory_);
  if (!file_) return false;
  return checkFormat();
}

size_t WavReader::ReadSamples(size_t count, int16_t* samples) {
  if (!file_ || count == 0) return 0;
  // Whole frames only.
  count -= count % channels_;
  sf_count_t n = sf_read_short(file_, samples, static_cast<sf_count_t>(count));
  return n > 0 ? static_cast<size_t>(n) : 0;
}

bool WavReader::Rewind() { return file_ && sf_seek(file_, 0, SEEK_SET) == 0; }

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::string& path, int rate, size_t channels) {
  Close();
  if (rate < 8000 || rate > 192000 || channels < 1 || channels > 2) return false;
  SF_INFO info;
  std::memset(&info, 0, sizeof(info));
  info.samplerate = rate;
  info.channels = static_cast<int>(channels);
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file_) return false;
  rate_ = rate;
  channels_ = channels;
  pending_.clear();
  pending_.reserve(kBatchBytes / sizeof(int16_t));
  last_flush_us_ = rtc::TimeMicros();
  return true;
}

void WavWriter::Close() {
  if (file_) {
    Flush();
    sf_close(file_);
  }
  file_ = nullptr;
  pending_.clear();
}

bool WavWriter::Flush() {
  if (!file_) return false;
  // The interval restarts even when nothing is pending or the write fails, so a failure is not
  // retried at once.
  last_flush_us_ = rtc::TimeMicros();
  if (pending_.empty()) return true;
  const sf_count_t n = static_cast<sf_count_t>(pending_.size());
  const bool ok = sf_write_short(file_, pending_.data(), n) == n;
  pending_.clear();
  return ok;
}

bool WavWriter::WriteSamples(const int16_t* samples, size_t count) {
  if (!file_) return false;
  if (count == 0) return true;
  pending_.insert(pending_.end(), samples, samples + count);
  // A full batch is 32768 samples. Stereo at 48000 Hz brings 19200 in 200 ms, so there the time
  // limit comes first.
  if (pending_.size() * sizeof(int16_t) >= kBatchBytes || rtc::TimeMicros() - last_flush_us_ >= kFlushUs)
    return Flush();
  return true;
}

}  // namespace webrtc
