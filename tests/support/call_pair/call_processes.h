// Call processes on this machine, each started by its own chat client over the two real FIFOs
// with file devices, and this side playing the chat server between them: a subclass routes what
// each process sends (its signals) to the others. Reads what each side measured afterwards: the
// audio written by its speaker, the frames it rendered, its log and standard error.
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
  int64_t atMs = 0;  // since the processes started
};

class CallProcesses {
 public:
  struct Options {
    std::string program;             // the call process (answering entry)
    std::string outDir;              // one folder per side is made here
    std::string inputWav;            // every microphone, unless the side has its own
    std::string cameraY4m;           // every camera, unless the side has its own
    bool recordReceivedVideo = true;  // y4m of the partner's frames (large)
    std::string display;             // empty: QT_QPA_PLATFORM=offscreen
    std::map<std::string, std::string> env;  // extra environment of every process
    // Put before the program's path (e.g. "ip netns exec NAME"), unless the side has its own.
    std::vector<std::string> commandPrefix;
  };

  struct Side {
    std::string name;
    int userId = 0;
    std::string noisedId;
    std::string displayName;
    std::string folder;     // outputs
    std::string inputWav;   // empty: the options' file
    std::string cameraY4m;  // empty: the options' file
    bool accept = false;    // answers incoming calls by itself
    std::map<std::string, std::string> env;  // extra environment of this process
    std::vector<std::string> commandPrefix;  // empty: the options' prefix
    std::unique_ptr<testsupport::FakeChatClient> chat;
    ChildProcess child;
    std::vector<CallMessage> messages;
    int exitCode = -1;
    bool ended = false;  // has ended its call
    // Ended on purpose by the test (e.g. killed): its end no longer stops run() and runUntil().
    bool gone = false;
    // Written by the process.
    std::string speakerWav() const { return folder + "/speaker.wav"; }
    std::string receivedY4m() const { return folder + "/received.y4m"; }
    std::string frameTimes() const { return folder + "/frames.txt"; }
    std::string stderrPath() const { return folder + "/stderr.txt"; }
    std::string stdoutPath() const { return folder + "/stdout.txt"; }
    std::string logPath() const { return folder + "/voip.log"; }
    // The call's statistics file, written when the call's settings have "logDebug" 1.
    std::string statLogPath() const { return folder + "/stat.log"; }
    // The process's log, descrambled, one line each.
    std::string callLog() const;
  };

  virtual ~CallProcesses();
  CallProcesses(const CallProcesses&) = delete;
  CallProcesses& operator=(const CallProcesses&) = delete;

  // Starts every process and gives it its "init"; false with error().
  bool start(int timeoutMs = 10000);
  // Routes messages for `ms`; false when a process has ended.
  bool run(int ms);
  // Routes until `pred` holds for a message of side `i` or the time runs out.
  std::optional<CallMessage> runUntil(int i, const std::function<bool(const CallMessage&)>& pred, int timeoutMs);
  // "bye" to every side; their exit codes.
  bool bye(int timeoutMs = 10000);
  // Every chat client closes its two pipes; the processes' exit codes.
  bool closeLinks(int timeoutMs = 10000);

  int sideCount() const { return static_cast<int>(sides_.size()); }
  Side& side(int i) { return *sides_[static_cast<size_t>(i)]; }
  const Side& side(int i) const { return *sides_[static_cast<size_t>(i)]; }
  const std::string& error() const { return error_; }
  // Milliseconds since the processes started (the clock of CallMessage::atMs).
  int64_t elapsedMs() const { return sinceStartMs(); }
  // Every process's standard error, log and last messages, for failure reports.
  std::string describe() const;

  // "PROGRAM: audio input file started at N us, audio output file started at M us".
  static bool fileTimes(const std::string& stderrText, int64_t& inputUs, int64_t& outputUs);
  static std::string readText(const std::string& path);
  static std::string compact(const Json::Value& v);
  static bool parse(const std::string& text, Json::Value& out);
  static Json::Value envelope(const std::string& type, const Json::Value& command, const Json::Value& data);
  static Json::Value control(const std::string& act, const Json::Value& inner);
  // A fresh SRTP engine configuration (mode 1 with SRTCP and a 30-character key).
  static Json::Value srtpConfig();

 protected:
  explicit CallProcesses(Options options);
  Side& addSide(const std::string& name, int userId, const std::string& displayName, bool accept);
  // What a side sent; the subclass plays the chat server.
  virtual void route(Side& from, const CallMessage& m) = 0;
  // The data of the "init" a side gets once it is ready.
  virtual Json::Value initData(const Side& s) const;
  // Sent after the "init" (nothing by default).
  virtual bool afterInit(Side&) { return true; }
  // Called on every pass over the pipes (the subclass's timed messages).
  virtual void onPump() {}
  bool pumpOnce(int waitMs);
  bool send(Side& s, const std::string& json);
  bool send(Side& s, const Json::Value& message) { return send(s, compact(message)); }
  int64_t nowMs() const;
  int64_t sinceStartMs() const { return nowMs() - startMs_; }

  Options options_;
  std::string error_;

 private:
  bool startSide(Side& s);
  bool waitExits(int timeoutMs);

  std::vector<std::unique_ptr<Side>> sides_;
  int64_t startMs_ = 0;
};

}  // namespace testing_support
