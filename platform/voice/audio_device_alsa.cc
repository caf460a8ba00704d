// ALSA back-end: PCM devices from the name hints, blocking 16-bit interleaved streams.
#include <alsa/asoundlib.h>

#include <cstring>

#include "platform/voice/audio_device_backend.h"

namespace webrtc {

namespace {

// Lists the PCM names for one direction. The PCM name becomes the guid, because that is the string
// open() later gives to snd_pcm_open.
std::vector<FileAudioDevice> listPcm(bool playout) {
  std::vector<FileAudioDevice> out;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return out;
  for (void** h = hints; *h; ++h) {
    char* name = snd_device_name_get_hint(*h, "NAME");
    char* desc = snd_device_name_get_hint(*h, "DESC");
    char* io = snd_device_name_get_hint(*h, "IOID");
    // ALSA leaves IOID out for a device that works in both directions, so a missing value matches
    // either list.
    bool dir_ok = !io || std::strcmp(io, playout ? "Output" : "Input") == 0;
    if (name && dir_ok && std::strcmp(name, "null") != 0) {
      std::string d = desc ? desc : name;
      for (char& c : d)
        if (c == '\n') c = ' ';
      out.push_back({d, name});
    }
    // The hint strings belong to the caller and are freed on each pass; free accepts the null of
    // an absent hint.
    free(name);
    free(desc);
    free(io);
  }
  snd_device_name_free_hint(hints);
  return out;
}

// Waits at most 100 ms for the device; an overrun or underrun is recovered from.
bool waitReady(snd_pcm_t* pcm) {
  // Zero means the wait timed out. After an error the stream is recovered but the answer is still
  // false, so the module tries again with its next block.
  int w = snd_pcm_wait(pcm, 100);
  if (w < 0) snd_pcm_recover(pcm, w, 1);
  return w > 0;
}

class AlsaBackend : public AudioBackend {
 public:
  ~AlsaBackend() override {
    close(true);
    close(false);
  }
  const char* name() const override { return "alsa"; }
  std::vector<FileAudioDevice> devices(bool playout) override { return listPcm(playout); }
  // Prefers the PCM called "default", then the first listed one; empty when there is none, which
  // open() turns back into "default".
  std::string defaultGuid(bool playout) override {
    for (const auto& d : listPcm(playout))
      if (d.guid == "default") return d.guid;
    auto l = listPcm(playout);
    return l.empty() ? "" : l.front().guid;
  }
  bool open(bool playout, const std::string& guid, int, int& rate, size_t& channels) override {
    close(playout);
    snd_pcm_t* pcm = nullptr;
    std::string dev = guid.empty() ? "default" : guid;
    if (snd_pcm_open(&pcm, dev.c_str(), playout ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE, 0) < 0)
      return false;
    // The rate is fixed here and reported back to the caller, while the channel count stays as
    // asked. ALSA may resample to reach it, and the latency asked for is 60 ms.
    rate = 48000;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(channels),
                           static_cast<unsigned>(rate), 1, 60000) < 0) {
      snd_pcm_close(pcm);
      return false;
    }
    (playout ? play_ : rec_) = pcm;
    return true;
  }
  void close(bool playout) override {
    // A reference, so that clearing it below resets the member and a second close does nothing.
    snd_pcm_t*& p = playout ? play_ : rec_;
    if (p) snd_pcm_close(p);
    p = nullptr;
  }
  bool read(int16_t* s, size_t spc, size_t) override {
    if (!rec_) return false;
    // Bounded wait, so a device that stops delivering cannot hold the thread.
    if (!waitReady(rec_)) return false;
    snd_pcm_sframes_t n = snd_pcm_readi(rec_, s, spc);
    if (n < 0) n = snd_pcm_recover(rec_, static_cast<int>(n), 1);
    return n >= 0;
  }
  bool write(const int16_t* s, size_t spc, size_t) override {
    if (!play_) return false;
    if (!waitReady(play_)) return false;
    snd_pcm_sframes_t n = snd_pcm_writei(play_, s, spc);
    // Recovery answers 0 once the stream is usable again; the block is then dropped and counts as
    // written.
    if (n < 0) n = snd_pcm_recover(play_, static_cast<int>(n), 1);
    return n >= 0;
  }

 private:
  snd_pcm_t* play_ = nullptr;
  snd_pcm_t* rec_ = nullptr;
};

}  // namespace

bool AlsaDeviceAvailable() {
  snd_pcm_t* pcm = nullptr;
  // Non-blocking, so that a device in use fails at once instead of holding up the caller.
  if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
  snd_pcm_close(pcm);
  return true;
}

std::unique_ptr<AudioBackend> CreateAlsaBackend() {
  if (!AlsaDeviceAvailable()) return nullptr;
  return std::make_unique<AlsaBackend>();
}

}  // namespace webrtc
