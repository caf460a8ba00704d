// Runs the call process (the fake-engine build of its entry) as a child over the two real FIFOs
// of a fake chat client, and reads what it sends as parsed JSON messages.
#pragma once

#include <json/reader.h>
#include <json/writer.h>
#include <json/value.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/yipc/ycrytomessage.h"
#include "tests/orlix_call_process/source/ycall/process/chat_reader.h"
#include "tests/support/chat_client/fake_chat_client.h"
#include "tests/support/child_process/child_process.h"

namespace testing_support {


class CallProcessHarness {
 public:
  CallProcessHarness() : chat_(testsupport::FakeChatClient::testSettings()) {
    stderrPath_ = chat_.folder() + "/stderr.txt";
  }
  ~CallProcessHarness() {
    if (child_.running()) {
      child_.kill(9);
      child_.wait(5000);
    }
    unlink(stderrPath_.c_str());
    unlink((chat_.folder() + "/stdout.txt").c_str());
    unlink((chat_.folder() + "/voip.log").c_str());
    unlink((chat_.folder() + "/voip.old.log").c_str());
  }

  testsupport::FakeChatClient& chat() { return chat_; }
  ChildProcess& child() { return child_; }

  static std::map<std::string, std::string> pipeEnv() {
    const rora_call::PipeCipherSettings s = testsupport::FakeChatClient::testSettings();
    return {{"ORLIX_PIPE_KEY", rora_call::YCrytoMessage::toHex(s.key)},
            {"ORLIX_PIPE_IV", rora_call::YCrytoMessage::toHex(s.iv)},
            {"QT_QPA_PLATFORM", "offscreen"}};
  }

  // Starts the program with `args` (the chat client's two pipes when not given) and the extra
  // environment.
  bool start(std::optional<std::vector<std::string>> args = std::nullopt,
             std::map<std::string, std::string> env = {}, std::vector<std::string> unsetEnv = {}) {
    ChildProcess::Options options;
    options.args = {FAKE_ENGINE_CALL_PROCESS_PATH};
    if (!args) args = std::vector<std::string>{chat_.toChatPath(), chat_.fromChatPath()};
    options.args.insert(options.args.end(), args->begin(), args->end());
    options.env = pipeEnv();
    options.env["XDG_RUNTIME_DIR"] = chat_.folder();
    for (auto& [k, v] : env) options.env[k] = v;
    for (const auto& name : unsetEnv) options.env.erase(name);
    options.unsetEnv = std::move(unsetEnv);
    options.stderrPath = stderrPath_;
    options.stdoutPath = chat_.folder() + "/stdout.txt";
    return child_.start(options);
  }

  // Starts the program on the chat client's pipes and connects.
  bool startConnected(std::map<std::string, std::string> env = {}) {
    return start(std::nullopt, std::move(env)) && chat_.connect(5000);
  }

  bool send(const std::string& json) { return chat_.sendMessage(json); }

  ChatReader& reader() { return reader_; }
  std::optional<ProcessMessage> next(int timeoutMs = 5000) { return reader_.next(timeoutMs); }
  std::optional<ProcessMessage> waitFor(const std::string& type, const std::string& command,
                                        int timeoutMs = 5000) {
    return reader_.waitFor(type, command, timeoutMs);
  }
  std::vector<ProcessMessage> drain(int ms) { return reader_.drain(ms); }

  // Exit code as the shell sees it; -1 while still running after the time-out, 128+N for a signal.
  int exitCode(int timeoutMs = 10000) {
    auto status = child_.wait(timeoutMs);
    if (!status) return -1;
    if (WIFEXITED(*status)) return WEXITSTATUS(*status);
    if (WIFSIGNALED(*status)) return 128 + WTERMSIG(*status);
    return -1;
  }

  // What was received and the program's standard error, for failure messages.
  std::string describe() const {
    return reader_.describe() + "standard error:\n" + stderrText() + "log:\n" + callLog();
  }

  // The application log that init() points to, read back.
  std::string callLog() const { return readCallLog(chat_.folder()); }

  std::string stderrText() const {
    std::ifstream in(stderrPath_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int windowCount(const std::string& line) const {
    std::istringstream in(stderrText());
    std::string l;
    int count = 0;
    while (std::getline(in, l))
      if (l == "window: " + line) ++count;
    return count;
  }

  // Messages of the chat client.
  // The "init" message, with the application log in the chat client's folder.
  std::string init(const std::string& extra = "") const {
    return R"({"type":"update","command":"init","data":{"language":"en","clientVersion":1,)"
           R"("roraLogPath":")" + chat_.folder() + R"(","local":{"userId":50,"id":"n50","name":"Local"})" +
           extra + "}}";
  }
  // A one-to-one incoming call from user 77 ("n77") to the local user 50.
  static std::string incomingCall(int callId, long long ts, const std::string& inCallStatus = "a") {
    Json::Value params;
    params["id"] = callId;
    params["platform"] = 2;
    params["sessId"] = "s" + std::to_string(callId);
    params["Dname"] = "Partner";
    Json::Value inner;
    inner["status"] = 0;
    inner["uidFrom"] = "77";
    inner["uidTo"] = "50";
    inner["ts"] = Json::Int64(ts);
    inner["uidN"] = "n77";
    inner["params"] = compact(params);  // a JSON text inside the message
    Json::Value data;
    data["act"] = "request";
    data["inCallStatus"] = inCallStatus;
    data["data"] = inner;
    Json::Value root;
    root["type"] = "control";
    root["data"] = data;
    return compact(root);
  }
  static std::string compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
  }
  static std::string cancel(int callId) {
    return R"({"type":"control","data":{"act":"cancel","data":{"callId":)" + std::to_string(callId) + "}}}";
  }
  static std::string request(const std::string& command, const std::string& data = "") {
    return R"({"type":"request","command":")" + command + "\"" + (data.empty() ? "" : ",\"data\":" + data) + "}";
  }

 private:
  testsupport::FakeChatClient chat_;
  ChatReader reader_{chat_};
  ChildProcess child_;
  std::string stderrPath_;
};

}  // namespace testing_support
