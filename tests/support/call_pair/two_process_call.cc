#include "tests/support/call_pair/two_process_call.h"

#include <json/reader.h>
#include <json/writer.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/yipc/ycrytomessage.h"

namespace testing_support {

namespace {

std::string compact(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

bool parse(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder b;
  std::string errors;
  std::istringstream in(text);
  return Json::parseFromStream(b, in, &out, &errors);
}

Json::Value envelope(const std::string& type, const Json::Value& command, const Json::Value& data) {
  Json::Value root;
  root["type"] = type;
  if (!command.isNull()) root["command"] = command;
  root["data"] = data;
  return root;
}

Json::Value control(const std::string& act, const Json::Value& inner) {
  Json::Value data;
  data["act"] = act;
  data["data"] = inner;
  Json::Value root;
  root["type"] = "control";
  root["data"] = data;
  return root;
}

}  // namespace

TwoProcessCall::TwoProcessCall(Options options) : options_(std::move(options)) {
  startMs_ = nowMs();
  if (options_.engineConfig.empty()) {
    // A fresh 30-character SRTP key per call, shared by both sides through the server.
    std::random_device random;
    const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string key;
    for (int i = 0; i < 30; ++i) key += digits[random() % (sizeof(digits) - 1)];
    engineConfig_["srtpMode"] = 1;
    engineConfig_["srtpRTCP"] = true;
    engineConfig_["srtpKey"] = key;
  } else {
    parse(options_.engineConfig, engineConfig_);
  }
  for (int i = 0; i < 2; ++i) {
    auto s = std::make_unique<Side>();
    s->name = i == 0 ? "caller" : "callee";
    s->userId = i == 0 ? 50 : 77;
    s->noisedId = "n" + std::to_string(s->userId);
    s->folder = options_.outDir + "/" + s->name;
    sides_.push_back(std::move(s));
  }
}

TwoProcessCall::~TwoProcessCall() {
  for (auto& s : sides_)
    if (s->child.running()) {
      s->child.kill(9);
      s->child.wait(5000);
    }
}

int64_t TwoProcessCall::nowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string TwoProcessCall::Side::callLog() const {
  std::ifstream in(logPath(), std::ios::binary);
  std::string line, text;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string hex = line.substr(tab + 1), plain;
    if (!hex.empty() && hex.back() == '\r') hex.pop_back();
    if (rora_call::YCallLog::descramble(hex, &plain)) text += plain + "\n";
  }
  return text;
}

std::string TwoProcessCall::readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TwoProcessCall::fileTimes(const std::string& text, int64_t& inputUs, int64_t& outputUs) {
  const std::string key = "OrlixCall: audio input file started at ";
  const size_t at = text.rfind(key);
  if (at == std::string::npos) return false;
  long long in = 0, out = 0;
  if (std::sscanf(text.c_str() + at + key.size(), "%lld us, audio output file started at %lld us", &in, &out) != 2)
    return false;
  inputUs = in;
  outputUs = out;
  return true;
}

bool TwoProcessCall::send(Side& s, const std::string& json) { return s.chat && s.chat->sendMessage(json); }

bool TwoProcessCall::startSide(Side& s, bool callee) {
  mkdir(options_.outDir.c_str(), 0755);
  mkdir(s.folder.c_str(), 0755);
  for (const std::string& f : {s.speakerWav(), s.receivedY4m(), s.frameTimes(), s.stderrPath()}) unlink(f.c_str());
  s.chat = std::make_unique<testsupport::FakeChatClient>(testsupport::FakeChatClient::testSettings());
  if (!s.chat->ok()) {
    error_ = s.name + ": cannot make the pipes";
    return false;
  }
  const rora_call::PipeCipherSettings keys = testsupport::FakeChatClient::testSettings();
  ChildProcess::Options o;
  o.args = {options_.program, s.chat->toChatPath(), s.chat->fromChatPath()};
  o.env = {{"ORLIX_PIPE_KEY", rora_call::YCrytoMessage::toHex(keys.key)},
           {"ORLIX_PIPE_IV", rora_call::YCrytoMessage::toHex(keys.iv)},
           {"XDG_RUNTIME_DIR", s.chat->folder()},
           {"ORLIX_AUDIO_INPUT_WAV", options_.inputWav},
           {"ORLIX_AUDIO_OUTPUT_WAV", s.speakerWav()},
           {"ORLIX_TEST_FRAME_TIMES", s.frameTimes()},
           {"ORLIX_TEST_HOLD_MS", "100"}};
  if (!options_.cameraY4m.empty()) o.env["ORLIX_CAMERA_Y4M"] = options_.cameraY4m;
  if (options_.recordReceivedVideo) o.env["ORLIX_TEST_RECEIVED_Y4M"] = s.receivedY4m();
  if (callee) o.env["ORLIX_TEST_ACCEPT"] = "1";
  if (options_.display.empty()) {
    o.env["QT_QPA_PLATFORM"] = "offscreen";
  } else {
    o.env["DISPLAY"] = options_.display;
    o.unsetEnv.push_back("QT_QPA_PLATFORM");
  }
  for (const auto& [k, v] : options_.env) o.env[k] = v;
  o.stderrPath = s.stderrPath();
  if (!s.child.start(o)) {
    error_ = s.name + ": " + s.child.error();
    return false;
  }
  if (!s.chat->connect(10000)) {
    error_ = s.name + ": the process did not open its pipe";
    return false;
  }
  return true;
}

bool TwoProcessCall::start(int timeoutMs) {
  for (int i = 0; i < 2; ++i)
    if (!startSide(side(i), i == 1)) return false;
  for (int i = 0; i < 2; ++i) {
    Side& s = side(i);
    if (!runUntil(i, [](const CallMessage& m) { return m.type == "update" && m.command == "native-ready"; },
                  timeoutMs)) {
      error_ = s.name + ": no native-ready";
      return false;
    }
    Json::Value data;
    data["language"] = "en";
    data["clientVersion"] = 1;
    data["roraLogPath"] = s.folder;
    data["local"]["userId"] = s.userId;
    data["local"]["id"] = s.noisedId;
    data["local"]["name"] = i == 0 ? "Caller" : "Callee";
    if (!send(s, compact(envelope("update", "init", data)))) {
      error_ = s.name + ": cannot send init";
      return false;
    }
  }
  return run(300);  // the readiness hold
}

bool TwoProcessCall::placeCall(int timeoutMs) {
  Side& caller = side(0);
  Json::Value partner;
  partner["userId"] = side(1).userId;
  partner["id"] = side(1).noisedId;
  partner["name"] = "Callee";
  Json::Value data;
  data["type"] = options_.video ? 3 : 1;
  data["partner"].append(partner);
  dialMs_ = nowMs() - startMs_;
  dialUs_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
  if (!send(caller, compact(envelope("request", "makeCall", data)))) {
    error_ = "cannot send makeCall";
    return false;
  }
  const int64_t end = nowMs() + timeoutMs;
  size_t seen = caller.messages.size();
  while (!acked_) {
    for (; seen < caller.messages.size(); ++seen) {
      const CallMessage& m = caller.messages[seen];
      if (m.type == "response" && m.command == "show" && m.data["error"].asInt() != 0) {
        error_ = "the caller refused makeCall: error " + std::to_string(m.data["error"].asInt()) + " \"" +
                 m.data["extendData"].asString() + "\"";
        return false;
      }
    }
    if (nowMs() > end) {
      error_ = "the call was not answered and acknowledged in time";
      return false;
    }
    if (!pumpOnce(20)) {
      error_ = "a process ended during the set-up";
      return false;
    }
  }
  return true;
}

void TwoProcessCall::route(Side& from, const CallMessage& m) {
  const bool fromCaller = &from == &side(0);
  Side& other = fromCaller ? side(1) : side(0);
  if (m.type != "sendSignal") return;
  const int signal = std::atoi(m.command.c_str());
  const Json::Value& d = m.data;
  Json::Value server;
  parse(options_.serverJson, server);
  if (fromCaller && signal == 401) {
    callId_ = d["callId"].asInt();
    session_ = "S" + std::to_string(callId_);
    Json::Value r;
    r["status"] = 0;
    r["id"] = callId_;
    r["fromId"] = side(0).userId;
    r["toId"] = side(1).userId;
    r["sessId"] = session_;
    r["servers"].append(server);
    r["video"]["enable"] = options_.video ? 1 : 0;
    r["rora_config"] = engineConfig_;
    send(from, compact(envelope("recvSignal", 401, r)));
  } else if (fromCaller && signal == 416) {
    send(from, compact(envelope("recvSignal", 416, Json::Value(Json::objectValue))));
    Json::Value params;
    params["id"] = callId_;
    params["platform"] = 2;
    params["sessId"] = session_;
    params["Dname"] = "Caller";
    params["servers"].append(server);
    params["extendData"] = d["extendData"];
    params["codec"] = d["codec"];
    params["rtpIP"] = d["rtpAddress"];
    params["rtcpIP"] = d["rtcpAddress"];
    params["video"]["enable"] = options_.video ? 1 : 0;
    params["rora_config"] = engineConfig_;
    Json::Value inner;
    inner["status"] = 0;
    inner["uidFrom"] = std::to_string(side(0).userId);
    inner["uidTo"] = std::to_string(side(1).userId);
    inner["ts"] = Json::Int64(nowMs());
    inner["uidN"] = side(0).noisedId;
    inner["params"] = compact(params);
    Json::Value root = control("request", inner);
    root["data"]["inCallStatus"] = "a";
    send(other, compact(root));
  } else if (!fromCaller && signal == 407) {
    Json::Value inner;
    inner["callId"] = d["callId"];
    send(other, compact(control("ring_ring", inner)));
  } else if (!fromCaller && signal == 402) {
    answeredMs_ = m.atMs;
    Json::Value params;
    params["codec"] = d["codec"];
    params["extendData"] = d["extendData"];
    params["platform"] = 2;
    Json::Value inner;
    inner["callId"] = d["callId"];
    inner["status"] = d["status"];
    inner["params"] = compact(params);
    send(other, compact(control("answer", inner)));
  } else if (fromCaller && signal == 408) {
    Json::Value inner;
    inner["callId"] = d["callId"];
    send(other, compact(control("answer_ack", inner)));
    acked_ = true;
  } else if (signal == 409 || signal == 406) {
    // The first side to end tells the partner (its summary ends the call for the server too).
    if (!from.ended && !other.ended) {
      Json::Value inner;
      inner["callId"] = d["callId"];
      inner["status"] = 0;
      send(other, compact(control("end_call", inner)));
    }
    from.ended = true;
  } else if (signal == 405) {
    Json::Value inner;
    inner["callId"] = d["callId"];
    send(other, compact(control("cancel", inner)));
  }
}

bool TwoProcessCall::pumpOnce(int waitMs) {
  bool alive = true;
  for (auto& sp : sides_) {
    Side& s = *sp;
    if (!s.chat) continue;
    std::string json;
    while (s.chat->readMessage(json, waitMs)) {
      CallMessage m;
      m.text = json;
      m.atMs = nowMs() - startMs_;
      Json::Value root;
      if (parse(json, root) && root.isObject()) {
        m.type = root["type"].asString();
        m.command = root["command"].isString() ? root["command"].asString() : std::to_string(root["command"].asInt());
        m.data = root["data"];
      }
      s.messages.push_back(m);
      route(s, m);
      waitMs = 0;
    }
    if (!s.child.running()) alive = false;
  }
  return alive;
}

bool TwoProcessCall::run(int ms) {
  const int64_t end = nowMs() + ms;
  while (nowMs() < end)
    if (!pumpOnce(10)) return false;
  return true;
}

std::optional<CallMessage> TwoProcessCall::runUntil(int i, const std::function<bool(const CallMessage&)>& pred,
                                                    int timeoutMs) {
  Side& s = side(i);
  size_t seen = s.messages.size();
  const int64_t end = nowMs() + timeoutMs;
  for (;;) {
    for (; seen < s.messages.size(); ++seen)
      if (pred(s.messages[seen])) return s.messages[seen];
    if (nowMs() > end) return std::nullopt;
    if (!pumpOnce(10) && seen == s.messages.size()) {
      for (; seen < s.messages.size(); ++seen)
        if (pred(s.messages[seen])) return s.messages[seen];
      return std::nullopt;
    }
  }
}

bool TwoProcessCall::endCall(int i, int timeoutMs) {
  const size_t from[2] = {side(0).messages.size(), side(1).messages.size()};
  Json::Value empty(Json::objectValue);
  if (!send(side(i), compact(envelope("request", "endCall", empty)))) return false;
  auto summarised = [&](int k) {
    const auto& list = side(k).messages;
    for (size_t j = from[k]; j < list.size(); ++j)
      if (list[j].type == "sendSignal" && list[j].command == "406") return true;
    return false;
  };
  const int64_t end = nowMs() + timeoutMs;
  while (!(summarised(0) && summarised(1)) && nowMs() < end)
    if (!pumpOnce(10)) break;
  for (int k = 0; k < 2; ++k)
    if (!summarised(k)) {
      error_ = side(k).name + ": no end-of-call summary";
      return false;
    }
  return true;
}

bool TwoProcessCall::bye(int timeoutMs) {
  Json::Value empty(Json::objectValue);
  for (auto& s : sides_) send(*s, compact(envelope("request", "bye", empty)));
  bool ok = true;
  for (auto& s : sides_) {
    const int64_t end = nowMs() + timeoutMs;
    std::optional<int> status;
    while (!(status = s->child.wait(50)) && nowMs() < end) pumpOnce(0);
    if (!status) {
      error_ = s->name + ": still running after bye";
      ok = false;
      continue;
    }
    s->exitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    if (s->exitCode != 0) ok = false;
  }
  return ok;
}

std::string TwoProcessCall::describe() const {
  std::string out = error_.empty() ? "" : "error: " + error_ + "\n";
  for (const auto& s : sides_) {
    out += "--- " + s->name + " messages:\n";
    const size_t from = s->messages.size() > 40 ? s->messages.size() - 40 : 0;
    for (size_t i = from; i < s->messages.size(); ++i)
      out += "  " + std::to_string(s->messages[i].atMs) + " " + s->messages[i].type + " " + s->messages[i].command + " " +
             compact(s->messages[i].data).substr(0, 400) + "\n";
    std::string err = readText(s->stderrPath());
    if (err.size() > 4000) err = "..." + err.substr(err.size() - 4000);
    out += "--- " + s->name + " standard error:\n" + err;
    std::string log = s->callLog();
    if (log.size() > 6000) log = "..." + log.substr(log.size() - 6000);
    out += "--- " + s->name + " log:\n" + log;
  }
  return out;
}

}  // namespace testing_support
