// PulseAudio back-end: sinks and sources from one connection to the server whose lists follow
// the server's change events (a sink or source added or removed, a new default), streams
// through the simple API; source 1 records the monitor of the default sink (the computer's
// sound). When the server goes away the lists are empty until it answers again.
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "platform/voice/audio_device_backend.h"

namespace webrtc {

namespace {

struct Lists {
  std::vector<FileAudioDevice> sinks, sources;
  std::string default_sink, default_source;
};

// One round of queries (server information, sinks, sources); applied when all three answered.
struct Round {
  class Watcher* owner;
  Lists lists;
  int pending = 3;
};

// A connection to the server on its own threaded main loop, subscribed to the sink, source and
// server events; every event runs a new round of queries, so the lists are the server's within
// a round trip of each change.
class Watcher {
 public:
  ~Watcher() { disconnect(); }

  // Connects and waits for the first lists; false when the server does not answer in time.
  bool connect(int timeout_ms) {
    disconnect();
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    pa_threaded_mainloop_lock(loop_);
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "orlix-audio-devices");
    bool started = false;
    if (ctx_) {
      pa_context_set_state_callback(ctx_, &Watcher::onState, this);
      pa_context_set_subscribe_callback(ctx_, &Watcher::onEvent, this);
      started = pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
                pa_threaded_mainloop_start(loop_) >= 0;
    }
    pa_threaded_mainloop_unlock(loop_);
    if (!started) {
      disconnect();
      return false;
    }
    std::unique_lock<std::mutex> l(lock_);
    const bool ready = cv_.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] { return synced_ || failed_; });
    const bool ok = ready && synced_ && !failed_;
    l.unlock();
    if (!ok) disconnect();
    return ok;
  }

  void disconnect() {
    if (!loop_) return;
    pa_threaded_mainloop_stop(loop_);
    if (ctx_) {
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_set_subscribe_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
      ctx_ = nullptr;
    }
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    std::lock_guard<std::mutex> l(lock_);
    synced_ = false;
    failed_ = false;
  }

  // False once the connection has failed (the server stopped).
  bool alive() {
    std::lock_guard<std::mutex> l(lock_);
    return loop_ && synced_ && !failed_;
  }

  Lists lists() {
    std::lock_guard<std::mutex> l(lock_);
    return lists_;
  }

 private:
  static void onState(pa_context* c, void* u) {
    auto* self = static_cast<Watcher*>(u);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY: {
        auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                        PA_SUBSCRIPTION_MASK_SERVER);
        pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr);
        if (op) pa_operation_unref(op);
        self->query(c);
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED: {
        {
          std::lock_guard<std::mutex> l(self->lock_);
          // No server, no devices: the refreshes report every device removed.
          if (self->synced_)
            RTC_LOG(LS_WARNING) << "PulseAudio: lost the server (" << pa_strerror(pa_context_errno(c))
                                << "), no audio devices";
          self->failed_ = true;
          self->lists_ = Lists();
        }
        self->cv_.notify_all();
        break;
      }
      default:
        break;
    }
  }

  static void onEvent(pa_context* c, pa_subscription_event_type_t, uint32_t, void* u) {
    static_cast<Watcher*>(u)->query(c);
  }

  // On the main loop's thread.
  void query(pa_context* c) {
    auto* r = new Round{this, {}, 3};
    pa_operation* ops[3] = {
        pa_context_get_server_info(c, &Watcher::onServer, r),
        pa_context_get_sink_info_list(c, &Watcher::onSink, r),
        pa_context_get_source_info_list(c, &Watcher::onSource, r),
    };
    int failed = 0;
    for (pa_operation* op : ops) {
      if (op)
        pa_operation_unref(op);
      else
        ++failed;
    }
    // Queries that could not be sent never answer.
    for (int i = 0; i < failed; ++i) done(r);
  }

  static void done(Round* r) {
    if (--r->pending > 0) return;
    Watcher* self = r->owner;
    {
      std::lock_guard<std::mutex> l(self->lock_);
      if (!self->failed_) {
        self->lists_ = std::move(r->lists);
        self->synced_ = true;
      }
    }
    self->cv_.notify_all();
    delete r;
  }

  static void onServer(pa_context*, const pa_server_info* i, void* u) {
    auto* r = static_cast<Round*>(u);
    if (i) {
      r->lists.default_sink = i->default_sink_name ? i->default_sink_name : "";
      r->lists.default_source = i->default_source_name ? i->default_source_name : "";
    }
    done(r);
  }
  static void onSink(pa_context*, const pa_sink_info* i, int eol, void* u) {
    auto* r = static_cast<Round*>(u);
    if (eol) {
      done(r);
      return;
    }
    r->lists.sinks.push_back({i->description ? i->description : i->name, i->name});
  }
  static void onSource(pa_context*, const pa_source_info* i, int eol, void* u) {
    auto* r = static_cast<Round*>(u);
    if (eol) {
      done(r);
      return;
    }
    // The monitors of the sinks are not microphones.
    if (i->monitor_of_sink == PA_INVALID_INDEX)
      r->lists.sources.push_back({i->description ? i->description : i->name, i->name});
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  std::mutex lock_;
  std::condition_variable cv_;
  Lists lists_;
  bool synced_ = false;
  bool failed_ = false;
};

constexpr int kConnectTimeoutMs = 1000;
constexpr int64_t kReconnectEveryMs = 1000;

class PulseBackend : public AudioBackend {
 public:
  explicit PulseBackend(std::unique_ptr<Watcher> watcher) : watcher_(std::move(watcher)) {}
  ~PulseBackend() override {
    close(true);
    close(false);
  }
  const char* name() const override { return "pulse"; }
  std::vector<FileAudioDevice> devices(bool playout) override {
    Lists l = current();
    return playout ? l.sinks : l.sources;
  }
  std::string defaultGuid(bool playout) override {
    Lists l = current();
    return playout ? l.default_sink : l.default_source;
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
                                 dev.empty() ? nullptr : dev.c_str(), playout ? "call playout" : "call capture",
                                 &sampleFormat, nullptr, &attr, &err);
    if (!s) {
      RTC_LOG(LS_WARNING) << "PulseAudio: cannot open " << (playout ? "playout" : "record") << " stream on '"
                          << dev << "': " << pa_strerror(err);
      return false;
    }
    std::lock_guard<std::mutex> l(streams_);
    (playout ? play_ : rec_) = s;
    rate = static_cast<int>(sampleFormat.rate);
    return true;
  }
  void close(bool playout) override {
    std::lock_guard<std::mutex> l(streams_);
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
  // The lists of the live connection; after the server went away, a new connection is tried at
  // most once a second (the device refreshes ask once a second).
  Lists current() {
    std::lock_guard<std::mutex> l(watch_);
    if (!watcher_->alive()) {
      const int64_t now = rtc::TimeMillis();
      if (last_try_ms_ < 0 || now - last_try_ms_ >= kReconnectEveryMs) {
        last_try_ms_ = now;
        if (watcher_->connect(kConnectTimeoutMs)) RTC_LOG(LS_INFO) << "PulseAudio: server answers again";
      }
    }
    return watcher_->lists();
  }

  std::mutex watch_;
  std::unique_ptr<Watcher> watcher_;
  int64_t last_try_ms_ = -1;
  std::mutex streams_;
  pa_simple* play_ = nullptr;
  pa_simple* rec_ = nullptr;
};

}  // namespace

bool PulseAudioServerReachable() {
  Watcher w;
  return w.connect(kConnectTimeoutMs);
}

std::unique_ptr<AudioBackend> CreatePulseBackend() {
  auto watcher = std::make_unique<Watcher>();
  if (!watcher->connect(kConnectTimeoutMs)) return nullptr;
  return std::make_unique<PulseBackend>(std::move(watcher));
}

}  // namespace webrtc
