// What the call process sends to the fake chat client, read as parsed JSON messages; and its
// application log read back.
#pragma once

#include <json/reader.h>
#include <json/value.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "tests/support/chat_client/fake_chat_client.h"

namespace testing_support {

struct ProcessMessage {
  std::string type;
  std::string command;  // the command, or the signal number as text
  Json::Value data;
  std::string text;
};

class ChatReader {
 public:
  explicit ChatReader(testsupport::FakeChatClient& chat) : chat_(chat) {}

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
  std::string describe() const {
    std::string text = "received:\n";
    for (const auto& m : received_) text += "  " + m.type + " " + m.command + " " + m.data.toStyledString();
    return text;
  }

 private:
  testsupport::FakeChatClient& chat_;
  std::vector<ProcessMessage> received_;
  std::vector<ProcessMessage> skipped_;
};

// The lines of "voip.log" in `folder`, descrambled, one per line.
inline std::string readCallLog(const std::string& folder) {
  std::ifstream in(folder + "/voip.log", std::ios::binary);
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

}  // namespace testing_support
