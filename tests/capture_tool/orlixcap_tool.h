// One OrlixCap child process for end-to-end tests: JSON lines on its standard input, framed replies read from
// its standard output. Needs ORLIXCAP_PATH.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/capture_tool/reply_capture.h"
#include "tests/support/child_process/child_process.h"
#include "tests/support/child_process/tool_options.h"

namespace orlixcap_test {

using testing_support::ChildProcess;

using Reply = Framed;

// How long a wait for the tool may take before the test gives up: the bound only stops a stall (a sanitizer
// build on a loaded machine starts and answers many times slower than an idle one).
constexpr int kStallMs = 60000;

inline std::optional<Reply> unframe(const std::string& line) { return unframeReply(line); }

inline std::string jsonString(const std::string& text) {
  return QString::fromUtf8(QJsonDocument(QJsonObject{{"s", QString::fromStdString(text)}}).toJson(QJsonDocument::Compact))
      .mid(5)
      .chopped(1)
      .toStdString();
}

// One OrlixCap process with a private home and temporary folder (so single-instance names do not meet those of
// other tests).
class Tool {
 public:
  // `env` is set in the tool's environment over the defaults (QT_FONT_DPI for another screen scale).
  Tool(const std::string& home, const std::string& display, const std::map<std::string, std::string>& env = {}) {
    ChildProcess::Options options = testing_support::toolOptions(ORLIXCAP_PATH, home, display);
    for (const auto& entry : env) options.env[entry.first] = entry.second;
    options.stderrPath = home + "/stderr.txt";
    started_ = child_.start(options);
  }
  bool started() const { return started_; }
  ChildProcess& child() { return child_; }
  bool send(const std::string& line) { return child_.writeLine(line); }
  void ack() { send(R"({"cmd":"orlix:recvAck","data":1})"); }
  // The next framed reply (raw lines such as "Check scale: " are collected in `raw`).
  std::optional<Reply> reply(int timeoutMs = kStallMs) {
    auto line = child_.readLineUntil([](const std::string& l) { return unframe(l).has_value(); }, timeoutMs, &raw);
    if (!line) return std::nullopt;
    return unframe(*line);
  }
  // Acknowledges replies until one named `cmd` arrives (acknowledging that one too).
  std::optional<Reply> replyNamed(const QString& cmd, std::vector<Reply>* others = nullptr) {
    for (int i = 0; i < 20; ++i) {
      auto r = reply();
      if (!r) return std::nullopt;
      ack();
      if (r->cmd == cmd) return r;
      if (others) others->push_back(*r);
    }
    return std::nullopt;
  }
  std::vector<std::string> raw;

 private:
  ChildProcess child_;
  bool started_ = false;
};

}  // namespace orlixcap_test
