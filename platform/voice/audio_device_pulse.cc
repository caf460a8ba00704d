// PulseAudio back-end: sinks and sources from the server's lists, streams through the simple
// API; source 1 records the monitor of the default sink (the computer's sound).
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/voice/audio_device_backend.h"

namespace webrtc {

namespace {

struct Lists {
  std::vector<FileAudioDevice> sinks, sources;
  std::string default_sink, default_source;
  int pending = 0;
  bool failed = false;
};

// Runs one query round against the server; false when it does not answer within 1 s.
bool queryServer(Lists* out) {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return false;
  pa_context* ctx = pa_context_new(pa_mainloop_get_api(loop), "orlix-audio-probe");
  bool ok = false;
  if (ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    auto start = std::chrono::steady_clock::now();
    bool asked = false;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
      if (pa_mainloop_iterate(loop, 0, nullptr) < 0) break;
      pa_context_state_t st = pa_context_get_state(ctx);
      if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) break;
      if (st == PA_CONTEXT_READY && !asked) {
        if (!out) {
          ok = true;
          break;
        }
        asked = true;
        out->pending = 3;
        pa_operation_unref(pa_context_get_server_info(
            ctx,
            [](pa_context*, const pa_server_info* i, void* u) {
              auto* l = static_cast<Lists*>(u);
              if (i) {
                l->default_sink = i->default_sink_name ? i->default_sink_name : "";
                l->default_source = i->default_source_name ? i->default_source_name : "";
              }
              --l->pending;
            },
            out));
        pa_operation_unref(pa_context_get_sink_info_list(
            ctx,
            [](pa_context*, const pa_sink_info* i, int eol, void* u) {
              auto* l = static_cast<Lists*>(u);
              if (eol) {
                --l->pending;
                return;
              }
              l->sinks.push_back({i->description ? i->description : i->name, i->name});
            },
            out));
        pa_operation_unref(pa_context_get_source_info_list(
            ctx,
            [](pa_context*, const pa_source_info* i, int eol, void* u) {
              auto* l = static_cast<Lists*>(u);
              if (eol) {
                --l->pending;
                return;
              }
              if (i->monitor_of_sink == PA_INVALID_INDEX)
                l->sources.push_back({i->description ? i->description : i->name, i->name});
            },
            out));
      }
      if (asked && out->pending <= 0) {
        ok = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pa_context_disconnect(ctx);
  }
  if (ctx) pa_context_unref(ctx);
  pa_mainloop_free(loop);
  return ok;
}

class PulseBackend : public AudioBackend {
 public:
  const char* name() const override { return "pulse"; }
  std::vector<FileAudioDevice> devices(bool playout) override {
    refresh();
    std::lock_guard<std::mutex> l(lock_);
    return playout ? lists_.sinks : lists_.sources;
  }
  std::string defaultGuid(bool playout) override {
    refresh();
    std::lock_guard<std::mutex> l(lock_);
    return playout ? lists_.default_sink : lists_.default_source;
  }
  bool open(bool playout, const std::string& guid, int source, int& rate, size_t& channels) override {
    close(playout);
    pa_sample_spec sampleFormat;
    sampleFormat.format = PA_SAMPLE_S16LE;
    sampleFormat.rate = 48000;
    sampleFormat.channels = static_cast<uint8_t>(channels);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(sampleFormat.rate / 100 * 2 * sampleFormat.channels * 4);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(sampleFormat.rate / 100 * 2 * sampleFormat.channels);
    std::string dev = guid;
    if (!playout && source == 1) dev = "@DEFAULT_MONITOR@";
    int err = 0;
    pa_simple* s = pa_simple_new(nullptr, "orlix", playout ? PA_STREAM_PLAYBACK : PA_STREAM_RECORD,
                                 dev.empty() ? nullptr : dev.c_str(), playout ? "call playout" : "call capture", &sampleFormat,
                                 nullptr, &attr, &err);
    if (!s) return false;
    (playout ? play_ : rec_) = s;
    rate = static_cast<int>(sampleFormat.rate);
    return true;
  }
  void close(bool playout) override {
    pa_simple*& s = playout ? play_ : rec_;
    if (s) pa_simple_free(s);
    s = nullptr;
  }
  bool read(int16_t* samples, size_t spc, size_t ch) override {
    return rec_ && pa_simple_read(rec_, samples, spc * ch * 2, nullptr) >= 0;
  }
  bool write(const int16_t* samples, size_t spc, size_t ch) override {
    return play_ && pa_simple_write(play_, samples, spc * ch * 2, nullptr) >= 0;
  }

 private:
  void refresh() {
    Lists l;
    if (!queryServer(&l)) return;
    std::lock_guard<std::mutex> g(lock_);
    lists_ = l;
  }
  std::mutex lock_;
  Lists lists_;
  pa_simple* play_ = nullptr;
  pa_simple* rec_ = nullptr;
};

}  // namespace

bool PulseAudioServerReachable() { return queryServer(nullptr); }

std::unique_ptr<AudioBackend> CreatePulseBackend() {
  if (!PulseAudioServerReachable()) return nullptr;
  return std::make_unique<PulseBackend>();
}

}  // namespace webrtc
