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
#include "tests/support/chat_client/fake_chat_client.h"
#include "tests/support/child_process/child_process.h"

namespace testing_support {

struct ProcessMessage {
  std::string type;
  std::string command;  // the command, or the signal number as text
  Json::Value data;
  std::string text;
};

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
    return child_.start(options);
  }

  // Starts the program on the chat client's pipes and connects.
  bool startConnected(std::map<std::string, std::string> env = {}) {
    return start(std::nullopt, std::move(env)) && chat_.connect(5000);
  }

  bool send(const std::string& json) { return chat_.sendMessage(json); }

  std::optional<ProcessMessage> next(int timeoutMs = 5000) {
    std::string text;
    if (!chat_.readMessage(text, timeoutMs)) return std::nullopt;
    ProcessMessage m;
    m.text = text;
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    if (!Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return m;
    m.type = root["type"].asString();
    m.command = root["command"].isString() ? root["command"].asString()
                                           : std::to_string(root["command"].asInt());
    m.data = root["data"];
    received_.push_back(m);
    return m;
  }

  // The next message of this type and command; the others read on the way are kept in skipped().
  std::optional<ProcessMessage> waitFor(const std::string& type, const std::string& command,
                                        int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               end - std::chrono::steady_clock::now())
                               .count());
      if (left <= 0) return std::nullopt;
      auto m = next(left);
      if (!m) return std::nullopt;
      if (m->type == type && m->command == command) return m;
      skipped_.push_back(*m);
    }
  }

  // Every message that arrives within `ms` (for checks that something is not sent).
  std::vector<ProcessMessage> drain(int ms) {
    std::vector<ProcessMessage> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                               end - std::chrono::steady_clock::now())
                               .count());
      if (left <= 0) return out;
      auto m = next(left);
      if (!m) return out;
      out.push_back(*m);
    }
  }

  const std::vector<ProcessMessage>& skipped() const { return skipped_; }

  // What was received and the program's standard error, for failure messages.
  std::string describe() const {
    std::string text = "received:\n";
    for (const auto& m : received_) text += "  " + m.type + " " + m.command + "\n";
    return text + "standard error:\n" + stderrText() + "log:\n" + callLog();
  }

  // The application log that init() points to, read back.
  std::string callLog() const {
    std::ifstream in(chat_.folder() + "/voip.log", std::ios::binary);
    std::string line, text;
    while (std::getline(in, line)) {
      size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      std::string hex = line.substr(tab + 1), plain;
      if (!hex.empty() && hex.back() == '\r') hex.pop_back();
      if (rora_call::YCallLog::descramble(hex, &plain)) text += "  " + plain + "\n";
    }
    return text;
  }

  // Exit code as the shell sees it; -1 while still running after the time-out, 128+N for a signal.
  int exitCode(int timeoutMs = 10000) {
    auto status = child_.wait(timeoutMs);
    if (!status) return -1;
    if (WIFEXITED(*status)) return WEXITSTATUS(*status);
    if (WIFSIGNALED(*status)) return 128 + WTERMSIG(*status);
    return -1;
  }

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
  ChildProcess child_;
  std::string stderrPath_;
  std::vector<ProcessMessage> received_;
  std::vector<ProcessMessage> skipped_;
};

}  // namespace testing_support
