// A private PulseAudio server for sound tests: started as a child process with its own runtime
// folder, no system or user configuration and only the modules its script loads (the native
// protocol on a socket of its own, null sinks as speakers, tone sources as microphones). The
// processes under test find it through clientEnv(); the server ends with the object, also when
// a test fails halfway.
// A tone source is a pipe source that a thread of this object feeds with its tone 10 ms at a time, as
// a microphone delivers: the server's own sine source hands out two seconds at once, which a call
// turns into a burst of which the partner plays a fraction.
// A null sink that no client asks for a low latency renders two seconds at a time: a recorder of its
// monitor would get nothing for up to two seconds, and a new stream would be heard only after the rest
// of that block. So each sink this object makes is read by a low-latency reader from the start, and
// suspended and resumed once that reader is connected (dropping the block rendered before): what the
// sink plays and what its monitor gives keep to the wall clock. The readers are streams of this
// process that the server may not move to another source.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process/child_process.h"

namespace testing_support {

class SinkClock;

class PulseServer {
 public:
  struct Sink {
    std::string name;         // the sink's name (the device's guid); its monitor is name + ".monitor"
    std::string description;  // what a device list shows
  };
  struct ToneSource {
    std::string name;
    std::string description;
    int hz = 440;
  };
  struct Options {
    std::vector<Sink> sinks;
    std::vector<ToneSource> sources;
    std::string defaultSink;    // empty: the first sink
    std::string defaultSource;  // empty: the first source
  };

  PulseServer();
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Starts the server and waits until it answers with every module loaded; false with error().
  // After stop() it may be started again, on the same socket.
  bool start(const Options& options, int timeoutMs = 10000);
  // Ends the server (SIGTERM, then SIGKILL after `timeoutMs`); true when it was running.
  bool stop(int timeoutMs = 5000);
  bool running();

  // "unix:<socket>".
  std::string address() const;
  // The environment a client of this server needs (PULSE_SERVER, PULSE_RUNTIME_PATH, a client
  // configuration that starts no other server).
  std::map<std::string, std::string> clientEnv() const;
  // What the server wrote on standard error.
  std::string log() const;
  const std::string& error() const { return error_; }

  // pactl with these arguments against this server: its standard output, nothing on failure.
  std::optional<std::string> pactl(const std::vector<std::string>& args);
  // Loads a sink / tone source; the module index, -1 on failure (error() says why). A sink keeps
  // to the wall clock once this returns; one that could not be made to is unloaded again.
  int loadSink(const Sink& sink);
  int loadToneSource(const ToneSource& source);
  bool unloadModule(int index);
  // The module that made the sink or source `name` (`kind`: "sinks" or "sources"); -1 when none.
  int ownerModule(const std::string& kind, const std::string& name);
  bool setDefaultSink(const std::string& name);
  bool setDefaultSource(const std::string& name);
  // The names in `pactl list short sinks|sources` (monitors included), in the server's order.
  std::vector<std::string> names(const std::string& kind);

  // Records a source (a sink's monitor: sink name + ".monitor") into a mono 48 kHz WAV until
  // stopped. Returns once the recorder receives sound (silence too); nothing, with error(), when it
  // gets none within `timeoutMs`.
  class Recorder {
   public:
    ~Recorder();
    // Ends the recording; the WAV is complete once this returns true.
    bool stop();
    const std::string& path() const { return path_; }
    // How much sound the file holds so far, in ms (also while it records).
    int64_t recordedMs() const;

   private:
    friend class PulseServer;
    ChildProcess child_;
    std::string path_;
    bool stopped_ = false;
  };
  std::unique_ptr<Recorder> record(const std::string& source, const std::string& wavPath, int timeoutMs = 10000);

 private:
  std::string tool(const std::string& name) const;
  struct SinkLatency {
    int64_t latencyUs = -1, configuredUs = -1;
  };
  // Each sink's latency, from `pactl list sinks`.
  std::map<std::string, SinkLatency> sinkLatencies();
  // Restarts the sinks whose reader is connected while they still render far ahead, until every one
  // renders in small blocks; false with error() at `endMs`.
  bool settle(const std::vector<std::string>& sinks, int64_t endMs);
  std::unique_ptr<SinkClock> clock_;  // the sinks' readers, while the server runs
  std::vector<std::string> toneSourceArgs(const ToneSource& source);
  // Starts the feeding thread once; `source` is fed from now on (again, after the server came back).
  void feed(const ToneSource& source);
  void feedLoop();
  struct Feed {
    std::string fifo;
    int hz = 440;
    int fd = -1;
    uint64_t samples = 0;
  };
  std::mutex feedLock_;
  std::map<std::string, Feed> feeds_;  // by source name
  std::atomic<bool> feeding_{false};
  std::thread feeder_;
  std::string dir_;
  std::string socket_;
  std::string logPath_;
  std::unique_ptr<ChildProcess> server_;
  std::string error_;
};

}  // namespace testing_support
