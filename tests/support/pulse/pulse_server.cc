/*
 * Runs a private sound server as a child process and steers it from outside: every query and
 * change goes through a pactl run, recordings through parec, and only the sink readers speak to
 * the server over a connection of their own. start() writes the server's script, launches it,
 * polls until the listed devices exist, then connects a reader per sink and has settle() bring
 * each sink to small blocks; loadSink() does the same for a sink added later. Tones take a
 * separate path: one feeding thread writes them into FIFOs, sharing feeds_ with the callers under
 * feedLock_. That thread outlives stop(), so a restarted server finds its tones again, and ends
 * only with the object.
 */
#include "tests/support/pulse/pulse_server.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testing_support {

namespace {

// A property list of one description as one module argument value, for the server's script
// and for pactl: the value in single quotes, the description in double quotes inside it.
std::string described(const std::string& text) {
  std::string out = "'device.description=\"";
  // Quotes and backslashes are left out, as they would end or alter the quoting around the text:
  // Bob's "Mic" becomes 'device.description="Bobs Mic"'.
  for (char c : text)
    if (c != '"' && c != '\'' && c != '\\') out += c;
  return out + "\"'";
}

std::string sinkArgs(const PulseServer::Sink& s) {
  return "sink_name=" + s.name + " rate=48000 sink_properties=" + described(s.description);
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// record() hands this rate to parec and recordedMs() divides by it. The single channel and the two
// bytes a sample are written out separately in both places and must stay in step.
constexpr int kRecordRate = 48000;  // a recorder's mono 16-bit samples a second
// A kept sink's reader asks for 20 ms; a sink renders in small blocks once it asks for no more than
// this and has no more than twice this rendered ahead.
constexpr int64_t kKeptLatencyUs = 50000;

// Read from the steady clock, so that deadlines made from it do not jump when the system time is
// set. Only differences between two values mean anything.
int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// One connection of its own with a record stream per sink monitor, each asking for 20 ms and
// dropping what it reads. The server may not move them: a stream on the default source would
// otherwise follow a new default away from its sink, and one of a sink that goes ends with it.
class SinkClock {
 public:
  ~SinkClock() { close(); }

  // To be called once on a new object, with a non-null `error`. After a failure the loop and
  // context stay in place until close() frees them.
  bool open(const std::string& server, std::string* error) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return fail("no main loop for the sink readers", error);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "sink clock");
    // The context is connected before the loop's thread runs, so no lock is needed here; from the
    // start of the thread on, every use of the context or a stream takes the loop's lock.
    if (!context_ || pa_context_connect(context_, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0)
      return fail("the sink readers cannot connect to " + server, error);
    return until([this] { return contextState() == PA_CONTEXT_READY; },
                 [this] { return !PA_CONTEXT_IS_GOOD(contextState()); }, "the sink readers' connection", error);
  }

  // Starts the reader of `sink` (ending an earlier one) and waits until it reads.
  bool keep(const std::string& sink, std::string* error) {
    // A sink loaded again under the same name needs a new stream, as the old one ended with the
    // old sink. Without an earlier reader this does nothing.
    end(sink);
    pa_threaded_mainloop_lock(loop_);
    const pa_sample_spec format = {PA_SAMPLE_S16LE, 48000, 2};
    pa_stream* stream = pa_stream_new(context_, "sink clock", &format, nullptr);
    if (stream) {
      pa_stream_set_read_callback(stream, &SinkClock::drain, nullptr);
      pa_buffer_attr attr;
      // uint32_t(-1) leaves a value to the server. Only fragsize matters for recording: 20 ms of
      // 48000 stereo 16-bit frames a second is 3840 bytes.
      attr.maxlength = uint32_t(-1);
      attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
      attr.fragsize = uint32_t(pa_usec_to_bytes(20000, &format));
      // ADJUST_LATENCY lets fragsize set the latency of the device itself, not just of this
      // stream, which is what makes the sink render small blocks. The FIX flags take over the
      // monitor's own sample format, so `format` is no more than a proposal; the data is dropped
      // unread anyway.
      const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_FIX_FORMAT |
                                           PA_STREAM_FIX_RATE | PA_STREAM_FIX_CHANNELS);
      if (pa_stream_connect_record(stream, (sink + ".monitor").c_str(), &attr, flags) < 0) {
        pa_stream_unref(stream);
        stream = nullptr;
      }
    }
    // Entered before it is ready, because streamState() finds it by name, and so that end() or
    // close() releases it even when it never becomes ready.
    if (stream) streams_[sink] = stream;
    pa_threaded_mainloop_unlock(loop_);
    if (!stream) return fail("the reader of " + sink + " cannot be made", error);
    // Waits without the lock: the loop's thread needs it to bring the stream to the ready state.
    return until([&] { return streamState(sink) == PA_STREAM_READY; },
                 [&] { return !PA_STREAM_IS_GOOD(streamState(sink)); }, "the reader of " + sink, error);
  }

  void end(const std::string& sink) {
    pa_threaded_mainloop_lock(loop_);
    const auto at = streams_.find(sink);
    if (at != streams_.end()) {
      pa_stream_disconnect(at->second);
      pa_stream_unref(at->second);
      streams_.erase(at);
    }
    pa_threaded_mainloop_unlock(loop_);
  }

  // Streams go before their context, and the context before the loop. The lock is given up before
  // the loop is stopped, since stopping waits for the loop's thread, which needs that lock to
  // finish. A null loop_ marks the object as closed, so a second call returns at once.
  void close() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    for (auto& [sink, stream] : streams_) {
      pa_stream_disconnect(stream);
      pa_stream_unref(stream);
    }
    streams_.clear();
    if (context_) {
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
  }

 private:
  // Runs on the loop's thread, which already holds the lock. It reads until the buffer is empty (0
  // bytes); a hole in the stream comes as null data with a length and has to be dropped like
  // sound.
  static void drain(pa_stream* stream, size_t, void*) {
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) pa_stream_drop(stream);
  }
  static bool fail(const std::string& what, std::string* error) {
    *error = what;
    return false;
  }
  pa_context_state_t contextState() {
    pa_threaded_mainloop_lock(loop_);
    const pa_context_state_t state = pa_context_get_state(context_);
    pa_threaded_mainloop_unlock(loop_);
    return state;
  }
  pa_stream_state_t streamState(const std::string& sink) {
    pa_threaded_mainloop_lock(loop_);
    const auto at = streams_.find(sink);
    // A sink without a stream counts as failed, so that until() gives up at once instead of
    // waiting out its 5 s.
    const pa_stream_state_t state = at == streams_.end() ? PA_STREAM_FAILED : pa_stream_get_state(at->second);
    pa_threaded_mainloop_unlock(loop_);
    return state;
  }
  // Polls every 5 ms: success is looked at first, then failure, then the time limit. It must be
  // called without the loop's lock, which both conditions take for themselves at each look.
  template <class Done, class Failed>
  bool until(Done done, Failed failed, const std::string& what, std::string* error) {
    for (const int64_t end = nowMs() + 5000; !done(); std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
      if (failed()) return fail(what + " failed", error);
      if (nowMs() >= end) return fail(what + " is not ready after 5 s", error);
    }
    return true;
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::map<std::string, pa_stream*> streams_;  // by sink name
};

// When no folder can be made dir_ stays empty; start() then refuses to run and the destructor has
// nothing to remove.
PulseServer::PulseServer() {
  char tmpl[] = "/tmp/pulse-test-XXXXXX";
  if (mkdtemp(tmpl)) dir_ = tmpl;
  socket_ = dir_ + "/native";
  logPath_ = dir_ + "/server.log";
}

// The feeding thread is joined before the FIFOs are closed, so feeds_ can be read here without its
// lock. The folder goes last, when neither the server nor the thread uses it any more.
PulseServer::~PulseServer() {
  stop();
  feeding_ = false;
  if (feeder_.joinable()) feeder_.join();
  for (auto& [name, f] : feeds_)
    if (f.fd >= 0) close(f.fd);
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

std::string PulseServer::address() const { return "unix:" + socket_; }

std::map<std::string, std::string> PulseServer::clientEnv() const {
  return {{"PULSE_SERVER", address()},
          {"PULSE_RUNTIME_PATH", dir_ + "/runtime"},
          {"PULSE_CLIENTCONFIG", dir_ + "/client.conf"}};
}

// A log file that does not exist yet gives an empty text.
std::string PulseServer::log() const {
  std::ifstream in(logPath_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Without a match in these folders the bare name is returned, and the attempt to start it decides.
std::string PulseServer::tool(const std::string& name) const {
  for (const char* d : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    const std::string p = std::string(d) + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return name;
}

bool PulseServer::start(const Options& options, int timeoutMs) {
  if (dir_.empty()) {
    error_ = "cannot make a folder for the server";
    return false;
  }
  // At a second start the folders are there already and mkdir fails, so its result is not looked
  // at.
  for (const char* sub : {"/runtime", "/home", "/state"}) mkdir((dir_ + sub).c_str(), 0700);
  std::ofstream(dir_ + "/client.conf") << "autospawn = no\n";
  const std::string script = dir_ + "/server.pa";
  {
    // The block closes the file, so the whole script is on disk before the server is launched.
    std::ofstream pa(script);
    pa << "load-module module-native-protocol-unix socket=" << socket_ << " auth-anonymous=1\n";
    for (const Sink& s : options.sinks) pa << "load-module module-null-sink " << sinkArgs(s) << "\n";
    for (const ToneSource& s : options.sources) {
      pa << "load-module module-pipe-source";
      // Building the arguments also registers the tone with the feeding thread, which tries the
      // FIFO at each turn until the server has made it.
      for (const std::string& a : toneSourceArgs(s)) pa << " " << a;
      pa << "\n";
    }
    const std::string sink = !options.defaultSink.empty() ? options.defaultSink
                             : options.sinks.empty()      ? std::string()
                                                          : options.sinks.front().name;
    const std::string source = !options.defaultSource.empty() ? options.defaultSource
                               : options.sources.empty()      ? std::string()
                                                              : options.sources.front().name;
    // The defaults come after the modules, since the devices they name must exist by then. With no
    // sink or no source at all the line is left out.
    if (!sink.empty()) pa << "set-default-sink " << sink << "\n";
    if (!source.empty()) pa << "set-default-source " << source << "\n";
  }
  // --daemonize=no keeps the server this object's direct child, so that its pid, running() and the
  // signals of stop() concern the server itself; setpriv replaces itself with the program it runs.
  // --exit-idle-time=-1 keeps it up while no client is connected.
  ChildProcess::Options o;
  // As root the server warns but runs in this per-user mode; its home, runtime and state folders
  // are the fixture's, so nothing of the machine's or the user's configuration is read.
  // setpriv ends the server with this process, also when a test dies without cleaning up.
  o.args = {tool("setpriv"), "--pdeathsig", "TERM", tool("pulseaudio"), "--daemonize=no", "--exit-idle-time=-1", "-n", "-F", script, "--use-pid-file=no",
            "--system=no", "--realtime=no", "--high-priority=no", "--log-target=stderr", "--log-level=warning"};
  o.env = {{"HOME", dir_ + "/home"},
           {"XDG_RUNTIME_DIR", dir_ + "/runtime"},
           {"XDG_CONFIG_HOME", dir_ + "/home/.config"},
           {"PULSE_RUNTIME_PATH", dir_ + "/runtime"},
           {"PULSE_STATE_PATH", dir_ + "/state"},
           {"PULSE_CLIENTCONFIG", dir_ + "/client.conf"}};
  // Values inherited from the user's session could lead to another server or display, or override
  // the default devices set in the script.
  o.unsetEnv = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "PULSE_SERVER", "PULSE_SINK", "PULSE_SOURCE"};
  o.stderrPath = logPath_;
  o.stdoutPath = dir_ + "/server.out";
  // Ends the server of an earlier start() and drops its readers before server_ is replaced.
  stop();
  server_ = std::make_unique<ChildProcess>();
  if (!server_->start(o)) {
    error_ = "pulseaudio cannot be started: " + server_->error();
    return false;
  }
  const int64_t end = nowMs() + timeoutMs;
  while (nowMs() < end) {
    // A server that gave up, for instance over a bad script line, is reported at once with its log
    // instead of after the whole timeout.
    if (!server_->running()) {
      error_ = "pulseaudio ended at start: " + log();
      return false;
    }
    // The socket file is looked for first because it costs little; a pactl process is run only
    // once the file is there.
    if (access(socket_.c_str(), F_OK) == 0 && pactl({"info"})) {
      const auto sinks = names("sinks");
      const auto sources = names("sources");
      bool all = true;
      for (const Sink& s : options.sinks)
        all = all && std::find(sinks.begin(), sinks.end(), s.name) != sinks.end();
      for (const ToneSource& s : options.sources)
        all = all && std::find(sources.begin(), sources.end(), s.name) != sources.end();
      // The readers can be connected only to sinks that exist, so a device missing from the lists
      // means another turn.
      if (all) {
        clock_ = std::make_unique<SinkClock>();
        if (!clock_->open(address(), &error_)) return false;
        std::vector<std::string> kept;
        for (const Sink& s : options.sinks) {
          if (!clock_->keep(s.name, &error_)) return false;
          kept.push_back(s.name);
        }
        // Settling shares the deadline of start(). The connection and each reader have a limit of
        // 5 s of their own, so the whole call can take longer than `timeoutMs`.
        return settle(kept, end);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "pulseaudio did not answer on " + socket_ + ": " + log();
  return false;
}

bool PulseServer::running() { return server_ && server_->pid() > 0 && server_->running(); }

bool PulseServer::stop(int timeoutMs) {
  // The readers leave before the server is signalled, and also when the server has already ended
  // by itself. The feeding thread goes on and retries its FIFOs.
  clock_.reset();
  if (!running()) return false;
  server_->kill(SIGTERM);
  if (!server_->wait(timeoutMs)) {
    server_->kill(SIGKILL);
    server_->wait(timeoutMs);
  }
  return true;
}

// Starts one process per call and waits for it, so callers that poll pay for a process each time.
// A start that fails, an end by signal, a non-zero exit code and a process that does not end in
// time all give nothing, and any text read so far is dropped.
std::optional<std::string> PulseServer::pactl(const std::vector<std::string>& args) {
  ChildProcess p;
  ChildProcess::Options o;
  o.args = {tool("pactl")};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.env = clientEnv();
  o.env["LC_ALL"] = "C";  // its listings are read as the untranslated text
  o.stderrPath = dir_ + "/pactl.err";
  if (!p.start(o)) return std::nullopt;
  p.closeStdin();
  // Every line gets its newline back; ownerModule() relies on it to match whole names.
  std::string out;
  while (auto line = p.readLine(5000)) out += *line + "\n";
  const auto status = p.wait(5000);
  if (!status) {
    p.kill(SIGKILL);
    p.wait(1000);
    return std::nullopt;
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return out;
}

int PulseServer::loadSink(const Sink& sink) {
  std::vector<std::string> args = {"load-module", "module-null-sink"};
  for (const std::string& a : {"sink_name=" + sink.name, std::string("rate=48000"),
                               "sink_properties=" + described(sink.description)})
    args.push_back(a);
  error_.clear();
  const auto out = pactl(args);
  // pactl prints the index of the new module, so "23" and a newline become 23.
  const int module = out ? std::atoi(out->c_str()) : -1;
  if (module < 0 || !clock_) return module;
  // The reader must be connected before settle(), which waits for a low configured latency and
  // restarts a sink only after seeing it.
  if (clock_->keep(sink.name, &error_) && settle({sink.name}, nowMs() + 5000)) return module;
  // A sink that does not keep to the wall clock would give recordings with gaps: it is not kept.
  unloadModule(module);
  return -1;
}

int PulseServer::loadToneSource(const ToneSource& source) {
  std::vector<std::string> args = {"load-module", "module-pipe-source"};
  for (const std::string& a : toneSourceArgs(source)) args.push_back(a);
  const auto out = pactl(args);
  return out ? std::atoi(out->c_str()) : -1;
}

// The server makes the FIFO, and removes it when the module goes.
std::vector<std::string> PulseServer::toneSourceArgs(const ToneSource& source) {
  // The FIFO's path is put together both here and in feed(); the two must stay equal, or the
  // server and the feeding thread use different files.
  feed(source);
  return {"source_name=" + source.name, "file=" + dir_ + "/tone-" + source.name + ".fifo", "rate=48000",
          "channels=1", "format=s16le", "source_properties=" + described(source.description)};
}

void PulseServer::feed(const ToneSource& source) {
  {
    std::lock_guard<std::mutex> l(feedLock_);
    Feed& f = feeds_[source.name];
    // A source registered again under the same name starts afresh: its old FIFO is closed and its
    // tone begins at sample 0 with the new frequency.
    if (f.fd >= 0) close(f.fd);
    f = Feed{dir_ + "/tone-" + source.name + ".fifo", source.hz, -1, 0};
  }
  // The exchange lets only the first call start the thread; later calls just change feeds_, which
  // the thread reads at its next turn.
  if (!feeding_.exchange(true)) feeder_ = std::thread([this] { feedLoop(); });
}

// Every 10 ms, 10 ms of each tone (half of full scale) into its FIFO while it holds less than two blocks
// (a source nobody records is not read: its FIFO stays as good as empty instead of holding old sound).
// A FIFO the server does not read (yet, or any more) is opened again at the next turn.
void PulseServer::feedLoop() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);  // a write the server no longer reads fails with EPIPE
  // A block is 48000 / 100 = 480 samples, or 960 bytes.
  constexpr int kRate = 48000, kBlock = kRate / 100;
  int16_t block[kBlock];
  auto next = std::chrono::steady_clock::now();
  while (feeding_) {
    {
      std::lock_guard<std::mutex> l(feedLock_);
      for (auto& [name, f] : feeds_) {
        // Opening a FIFO for writing without blocking fails while it has no reader; a blocking
        // open would wait here with feedLock_ held. Nothing is created, so a FIFO the server has
        // not made yet fails too. O_CLOEXEC keeps the write end out of child processes.
        if (f.fd < 0) f.fd = open(f.fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (f.fd < 0) continue;
        int unread = 0;
        // Two blocks are 1920 bytes. A skipped turn leaves f.samples alone, so the tone goes on
        // later without a jump in its wave.
        if (ioctl(f.fd, FIONREAD, &unread) == 0 && unread >= 2 * int(sizeof block)) continue;
        // The phase comes from the running sample count, not from the place in the block: at 440
        // Hz a block holds 4.4 periods, so starting each one at zero would click 100 times a
        // second.
        for (int i = 0; i < kBlock; ++i)
          block[i] = int16_t(std::lround(16384 * std::sin(2 * M_PI * f.hz * double(f.samples + uint64_t(i)) / kRate)));
        // 960 bytes are below PIPE_BUF, so the block goes in whole or not at all. When the FIFO is
        // full (EAGAIN) the same samples are made again at the next turn.
        const ssize_t n = write(f.fd, block, sizeof block);
        if (n == ssize_t(sizeof block)) {
          f.samples += kBlock;
        } else if (n < 0 && errno != EAGAIN) {
          close(f.fd);
          f.fd = -1;
          const timespec none{0, 0};
          sigtimedwait(&pipe, nullptr, &none);  // the SIGPIPE of that write
        }
      }
    }
    // Counts from the planned time and not from the end of the work, so the time spent writing
    // does not add up to a slow drift. A delay of up to 200 ms is made up by turns that follow
    // without a pause.
    next += std::chrono::milliseconds(10);
    const auto now = std::chrono::steady_clock::now();
    if (now - next > std::chrono::milliseconds(200)) next = now;  // no catching up after a stall
    std::this_thread::sleep_until(next);
  }
}

bool PulseServer::unloadModule(int index) { return pactl({"unload-module", std::to_string(index)}).has_value(); }

// Reads the listing line by line with the indent removed; a latency belongs to the last name seen
// before it.
std::map<std::string, PulseServer::SinkLatency> PulseServer::sinkLatencies() {
  std::map<std::string, SinkLatency> out;
  const auto text = pactl({"list", "sinks"});
  if (!text) return out;
  std::istringstream in(*text);
  std::string name;
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) continue;
    const std::string l = line.substr(at);
    long long latency = 0, configured = 0;
    if (l.rfind("Name: ", 0) == 0) {
      name = l.substr(6);
      // Makes the entry even if no latency line follows: settle() can then tell a sink without
      // figures (-1) from one that is gone.
      out[name];
    } else if (!name.empty() && std::sscanf(l.c_str(), "Latency: %lld usec, configured %lld usec", &latency, &configured) == 2) {
      // Both figures are set together: "Latency: 21000 usec, configured 20000 usec" gives 21000
      // and 20000.
      out[name].latencyUs = latency;
      out[name].configuredUs = configured;
    }
  }
  return out;
}

// A sink restarted (suspended and resumed) renders its next block at the latency asked for then.
bool PulseServer::settle(const std::vector<std::string>& sinks, int64_t endMs) {
  std::vector<std::string> pending = sinks;
  for (;;) {
    const auto states = sinkLatencies();
    std::vector<std::string> still;
    for (const std::string& name : pending) {
      const auto state = states.find(name);
      if (state == states.end()) {
        error_ = "the sink " + name + " is gone";
        return false;
      }
      const SinkLatency& s = state->second;
      // With the reader's 20 ms in force the configured figure is at most 50000. Restarting a sink
      // before that would only make it render another long block.
      if (s.configuredUs < 0 || s.configuredUs > kKeptLatencyUs) {
        still.push_back(name);  // its reader is not connected yet
      } else if (s.latencyUs < 0 || s.latencyUs > 2 * kKeptLatencyUs) {
        still.push_back(name);
        // The sink stays in `still` after its restart, so the next listing has to confirm the
        // effect: 1900000 us ahead leads to a restart, 100000 or less passes.
        pactl({"suspend-sink", name, "1"});
        pactl({"suspend-sink", name, "0"});
      }
    }
    if (still.empty()) return true;
    // Tested after the look at the sinks, so even a call whose deadline has passed gets one chance
    // to succeed.
    if (nowMs() >= endMs) {
      std::string list;
      for (const std::string& name : still) list += " " + name;
      error_ = "sinks still rendering far ahead:" + list + "\n" + pactl({"list", "sinks"}).value_or("");
      return false;
    }
    pending = still;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int PulseServer::ownerModule(const std::string& kind, const std::string& name) {
  const auto full = pactl({"list", kind});
  if (!full) return -1;
  // The newline in the search keeps "speaker" from matching "speaker2". The owner is then searched
  // from that place on, as it follows the name within an entry.
  const size_t at = full->find("Name: " + name + "\n");
  const size_t owner = at == std::string::npos ? std::string::npos : full->find("Owner Module: ", at);
  if (owner == std::string::npos) return -1;
  // 14 is the length of "Owner Module: "; atoi stops at the end of the number.
  return std::atoi(full->c_str() + owner + 14);
}
bool PulseServer::setDefaultSink(const std::string& name) { return pactl({"set-default-sink", name}).has_value(); }
bool PulseServer::setDefaultSource(const std::string& name) {
  return pactl({"set-default-source", name}).has_value();
}

std::vector<std::string> PulseServer::names(const std::string& kind) {
  std::vector<std::string> out;
  const auto text = pactl({"list", "short", kind});
  if (!text) return out;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    const auto words = split(line);
    // The columns are index, name and further details, so the second word is the name.
    if (words.size() >= 2) out.push_back(words[1]);
  }
  return out;
}

std::unique_ptr<PulseServer::Recorder> PulseServer::record(const std::string& source, const std::string& wavPath,
                                                           int timeoutMs) {
  // On every early return below, r goes out of scope and its destructor ends a parec that is still
  // running.
  auto r = std::make_unique<Recorder>();
  r->path_ = wavPath;
  unlink(wavPath.c_str());  // an earlier recording's sound is no sign that this one hears
  ChildProcess::Options o;
  o.args = {tool("parec"), "--device=" + source, "--rate=" + std::to_string(kRecordRate), "--channels=1", "--format=s16le",
            "--latency-msec=20", "--file-format=wav", wavPath};
  o.env = clientEnv();
  o.stderrPath = wavPath + ".log";
  o.stdoutPath = wavPath + ".out";
  if (!r->child_.start(o)) {
    error_ = "parec cannot be started: " + r->child_.error();
    return nullptr;
  }
  const int64_t end = nowMs() + timeoutMs;
  // The WAV header alone counts as 0 ms, so the loop ends only when samples have reached the file.
  while (r->recordedMs() <= 0) {
    if (!r->child_.running()) {
      std::ifstream in(wavPath + ".log");
      std::stringstream ss;
      ss << in.rdbuf();
      error_ = "parec of " + source + " ended: " + ss.str();
      return nullptr;
    }
    if (nowMs() >= end) {
      error_ = "the recorder of " + source + " got no sound within " + std::to_string(timeoutMs) + " ms";
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return r;
}

PulseServer::Recorder::~Recorder() { stop(); }

// The samples follow the "data" chunk's header; before the header is written there are none.
int64_t PulseServer::Recorder::recordedMs() const {
  // Reads the file afresh at each call, since parec is still writing it. The search starts at 12,
  // behind the RIFF header, and covers the first 512 bytes.
  std::ifstream in(path_, std::ios::binary);
  std::string head(512, '\0');
  in.read(&head[0], std::streamsize(head.size()));
  head.resize(size_t(in.gcount()));
  const size_t at = head.size() >= 12 ? head.find("data", 12) : std::string::npos;
  if (at == std::string::npos || at + 8 > head.size()) return 0;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path_, ec);
  if (ec || size <= at + 8) return 0;
  // Measured by the file's size, because the length in the header need not be final while
  // recording. With "data" at 36 the samples start at 44, so a file of 96044 bytes holds 96000 /
  // 96000 s, or 1000 ms.
  return int64_t(size - (at + 8)) * 1000 / (kRecordRate * 2);
}

bool PulseServer::Recorder::stop() {
  if (stopped_) return true;
  stopped_ = true;
  if (child_.pid() <= 0) return false;
  // parec closes its file on SIGTERM.
  child_.kill(SIGTERM);
  // Any end within 5 s counts, whatever the exit status. After SIGKILL the result is false,
  // because parec had no chance to finish its file.
  const auto status = child_.wait(5000);
  if (!status) {
    child_.kill(SIGKILL);
    child_.wait(1000);
    return false;
  }
  return true;
}

}  // namespace testing_support
