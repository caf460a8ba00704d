// A one-to-one call between two call processes on this machine: each process is started by its
// own chat client over the two real FIFOs, with file devices, and this class plays the chat
// server between them (the caller's request reaches the callee as an incoming call, the answer
// comes back, the acknowledgement and the end go across), with the relay given in the server
// list. It reads what each side measured afterwards: the audio written by its speaker, the
// frames it rendered, and the call summary it reported.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/chat_client/fake_chat_client.h"
#include "tests/support/child_process/child_process.h"

namespace testing_support {

struct CallMessage {
  std::string type;
  std::string command;  // the command, or the signal number as text
  Json::Value data;
  std::string text;
  int64_t atMs = 0;  // since the pair started
};

class TwoProcessCall {
 public:
  struct Options {
    std::string program;             // the call process (answering entry)
    std::string serverJson;          // one element of the server list: the relay
    std::string outDir;              // per-side folders "caller" and "callee" are made here
    std::string inputWav;            // both microphones
    std::string cameraY4m;           // both cameras
    bool video = true;
    bool recordReceivedVideo = true;  // y4m of the partner's frames (large)
    std::string display;             // empty: QT_QPA_PLATFORM=offscreen
    std::map<std::string, std::string> env;  // extra environment of both processes
    // The engine configuration the server gives both sides ("rora_config"); "{}" leaves the
    // engine's defaults. Default: SRTP (and SRTCP) with a fresh key for the call.
    std::string engineConfig;
  };

  struct Side {
    std::string name;  // "caller" / "callee"
    int userId = 0;
    std::string noisedId;
    std::string folder;  // outputs
    std::unique_ptr<testsupport::FakeChatClient> chat;
    ChildProcess child;
    std::vector<CallMessage> messages;
    int exitCode = -1;
    bool ended = false;  // has ended its call
    // Written by the process.
    std::string speakerWav() const { return folder + "/speaker.wav"; }
    std::string receivedY4m() const { return folder + "/received.y4m"; }
    std::string frameTimes() const { return folder + "/frames.txt"; }
    std::string stderrPath() const { return folder + "/stderr.txt"; }
    std::string logPath() const { return folder + "/voip.log"; }
    // The process's log, descrambled, one line each.
    std::string callLog() const;
  };

  explicit TwoProcessCall(Options options);
  ~TwoProcessCall();
  TwoProcessCall(const TwoProcessCall&) = delete;
  TwoProcessCall& operator=(const TwoProcessCall&) = delete;

  // Starts both processes and gives them their "init"; false with error().
  bool start(int timeoutMs = 10000);
  // The caller dials the callee; the signalling runs until the callee's answer is acknowledged.
  bool placeCall(int timeoutMs = 20000);
  // Routes messages for `ms`; false when a process has ended.
  bool run(int ms);
  // Routes until `pred` holds for a message of `side` (0 caller, 1 callee) or the time runs out.
  std::optional<CallMessage> runUntil(int side, const std::function<bool(const CallMessage&)>& pred, int timeoutMs);
  // `side` ends the call; both sides report the end (the summary signal 406).
  bool endCall(int side, int timeoutMs = 10000);
  // "bye" to both; their exit codes.
  bool bye(int timeoutMs = 10000);

  Side& side(int i) { return *sides_[static_cast<size_t>(i)]; }
  int callId() const { return callId_; }
  // Times since start (ms) of the dial, the callee's answer and its acknowledgement (-1 never).
  int64_t dialMs() const { return dialMs_; }
  int64_t answeredMs() const { return answeredMs_; }
  // The dial on the monotonic clock (us), the clock of the processes' frame times; -1 before.
  int64_t dialMonotonicUs() const { return dialUs_; }
  const std::string& error() const { return error_; }
  // Both processes' standard error and the last messages, for failure reports.
  std::string describe() const;

  // "OrlixCall: audio input file started at N us, audio output file started at M us".
  static bool fileTimes(const std::string& stderrText, int64_t& inputUs, int64_t& outputUs);
  static std::string readText(const std::string& path);

 private:
  bool startSide(Side& s, bool callee);
  void route(Side& from, const CallMessage& m);
  bool pumpOnce(int waitMs);
  bool send(Side& s, const std::string& json);
  int64_t nowMs() const;

  Options options_;
  std::vector<std::unique_ptr<Side>> sides_;
  int callId_ = 0;
  std::string session_;
  Json::Value engineConfig_;
  int64_t startMs_ = 0;
  int64_t dialMs_ = -1, answeredMs_ = -1, dialUs_ = -1;
  bool acked_ = false;
  std::string error_;
};

}  // namespace testing_support
