// PulseAudio back-end: sinks and sources from one connection to the server whose lists follow
// the server's change events (a sink or source added or removed, a new default), and one
// connection per stream; source 1 records the monitor of the default sink (the computer's
// sound). When the server goes away the lists are empty until it answers again, and reads and
// writes fail.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "platform/voice/audio_device_backend.h"

namespace webrtc {

namespace {

struct Lists {
  // Filled by the server's list answers (called by libpulse on its loop thread).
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
    // A connection that ended cancels its queries unanswered.
    rounds_.clear();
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
    rounds_.push_back(std::make_unique<Round>(Round{this, {}, 3}));
    Round* r = rounds_.back().get();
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
    auto& rounds = self->rounds_;
    const auto done = std::find_if(rounds.begin(), rounds.end(), [r](const auto& p) { return p.get() == r; });
    if (done != rounds.end()) rounds.erase(done);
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
  std::vector<std::unique_ptr<Round>> rounds_;  // on the main loop's thread, or with the loop stopped
};

constexpr int kConnectTimeoutMs = 1000;
constexpr int64_t kReconnectEveryMs = 1000;

// A playback or record stream on its own connection and threaded main loop. Every fragment the
// server hands over is copied out and dropped while the loop's lock is held: a fragment kept
// between reads holds a block of the server's shared memory, and when the server goes away the
// loop's thread waits (holding its lock) for that block to be released, which the next read
// would do only after taking the lock.
class Stream {
 public:
  ~Stream() { close(); }

  bool open(bool playout, const std::string& device, const pa_sample_spec& format, const pa_buffer_attr& attr,
            std::string& error) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) {
      error = "no main loop";
      return false;
    }
    pa_threaded_mainloop_lock(loop_);
    ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "orlix");
    bool ok = ctx_ != nullptr;
    if (ok) {
      pa_context_set_state_callback(ctx_, &Stream::onSignal, this);
      ok = pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
           pa_threaded_mainloop_start(loop_) >= 0;
    }
    while (ok) {
      const pa_context_state_t st = pa_context_get_state(ctx_);
      if (st == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(st)) {
        ok = false;
        break;
      }
      pa_threaded_mainloop_wait(loop_);
    }
    if (ok) {
      stream_ = pa_stream_new(ctx_, playout ? "call playout" : "call capture", &format, nullptr);
      ok = stream_ != nullptr;
    }
    if (ok) {
      pa_stream_set_state_callback(stream_, &Stream::onStreamSignal, this);
      pa_stream_set_read_callback(stream_, &Stream::onRequest, this);
      pa_stream_set_write_callback(stream_, &Stream::onRequest, this);
      // A stream on a named device stays there: the engine chooses the devices (and follows the
      // default itself). A moved stream would leave the engine's current device naming another one
      // than the sound's, e.g. after the server put it back on a default that came back. When
      // its device goes away, the stream fails and the engine's refresh opens the next one.
      const char* dev = device.empty() ? nullptr : device.c_str();
      const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY |
                                                        PA_STREAM_AUTO_TIMING_UPDATE |
                                                        (dev && dev[0] != '@' ? PA_STREAM_DONT_MOVE : 0));
      ok = (playout ? pa_stream_connect_playback(stream_, dev, &attr, flags, nullptr, nullptr)
                    : pa_stream_connect_record(stream_, dev, &attr, flags)) >= 0;
    }
    while (ok) {
      const pa_stream_state_t st = pa_stream_get_state(stream_);
      if (st == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(st)) {
        ok = false;
        break;
      }
      pa_threaded_mainloop_wait(loop_);
    }
    if (!ok) error = pa_strerror(ctx_ ? pa_context_errno(ctx_) : PA_ERR_INTERNAL);
    pa_threaded_mainloop_unlock(loop_);
    if (!ok) close();
    return ok;
  }

  void close() {
    if (!loop_) return;
    pa_threaded_mainloop_stop(loop_);
    if (stream_) {
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_write_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    if (ctx_) {
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
      ctx_ = nullptr;
    }
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
    pending_.clear();
  }

  // Blocks until `bytes` were read; false once the stream or the connection has failed.
  bool read(uint8_t* out, size_t bytes) {
    pa_threaded_mainloop_lock(loop_);
    bool ok = true;
    while (pending_.size() < bytes) {
      if (!good()) {
        ok = false;
        break;
      }
      const void* data = nullptr;
      size_t length = 0;
      if (pa_stream_peek(stream_, &data, &length) < 0) {
        ok = false;
        break;
      }
      if (length == 0) {
        pa_threaded_mainloop_wait(loop_);
        continue;
      }
      const size_t at = pending_.size();
      if (data)
        pending_.insert(pending_.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
      else
        pending_.resize(at + length, 0);  // a hole in the recording
      pa_stream_drop(stream_);
    }
    if (ok) {
      std::memcpy(out, pending_.data(), bytes);
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(bytes));
    }
    pa_threaded_mainloop_unlock(loop_);
    return ok;
  }

  // Blocks until the server takes `bytes`; false once the stream or the connection has failed.
  bool write(const uint8_t* in, size_t bytes) {
    pa_threaded_mainloop_lock(loop_);
    bool ok = true;
    while (bytes > 0) {
      if (!good()) {
        ok = false;
        break;
      }
      size_t room = pa_stream_writable_size(stream_);
      if (room == static_cast<size_t>(-1)) {
        ok = false;
        break;
      }
      if (room == 0) {
        pa_threaded_mainloop_wait(loop_);
        continue;
      }
      room = std::min(room, bytes);
      if (pa_stream_write(stream_, in, room, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        ok = false;
        break;
      }
      in += room;
      bytes -= room;
    }
    pa_threaded_mainloop_unlock(loop_);
    return ok;
  }

 private:
  bool good() const {
    return ctx_ && stream_ && pa_context_get_state(ctx_) == PA_CONTEXT_READY &&
           pa_stream_get_state(stream_) == PA_STREAM_READY;
  }
  static void onSignal(pa_context*, void* u) { pa_threaded_mainloop_signal(static_cast<Stream*>(u)->loop_, 0); }
  static void onStreamSignal(pa_stream*, void* u) {
    pa_threaded_mainloop_signal(static_cast<Stream*>(u)->loop_, 0);
  }
  static void onRequest(pa_stream*, size_t, void* u) {
    pa_threaded_mainloop_signal(static_cast<Stream*>(u)->loop_, 0);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::vector<uint8_t> pending_;
};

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
    auto s = std::make_unique<Stream>();
    std::string err;
    if (!s->open(playout, dev, sampleFormat, attr, err)) {
      RTC_LOG(LS_WARNING) << "PulseAudio: cannot open " << (playout ? "playout" : "record") << " stream on '"
                          << dev << "': " << err;
      return false;
    }
    std::lock_guard<std::mutex> l(streams_);
    (playout ? play_ : rec_) = std::move(s);
    rate = static_cast<int>(sampleFormat.rate);
    return true;
  }
  void close(bool playout) override {
    std::unique_ptr<Stream> s;
    {
      std::lock_guard<std::mutex> l(streams_);
      s = std::move(playout ? play_ : rec_);
    }
  }
  // The module reads and writes only between open and close, from the one thread of that direction.
  bool read(int16_t* samples, size_t spc, size_t ch) override {
    return rec_ && rec_->read(reinterpret_cast<uint8_t*>(samples), spc * ch * 2);
  }
  bool write(const int16_t* samples, size_t spc, size_t ch) override {
    return play_ && play_->write(reinterpret_cast<const uint8_t*>(samples), spc * ch * 2);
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
  std::unique_ptr<Stream> play_;
  std::unique_ptr<Stream> rec_;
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
