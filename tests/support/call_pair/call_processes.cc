/*
 * Runs one child process per side, talks to it over the pipes of a FakeChatClient and keeps each
 * message it sends. Sides are added first; start() then launches them all and takes each through
 * native-ready and init. From there run() and runUntil() pass the time by calling pumpOnce(),
 * which stores incoming messages in the side and hands them to route(). Messages are read only
 * while one of these loops is running, so a test should wait through them and not by sleeping.
 * bye() or closeLinks() ends the processes and collects their exit codes, and the destructor kills
 * those still running.
 */
#include "tests/support/call_pair/call_processes.h"

#include <json/reader.h>
#include <json/writer.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/yipc/ycrytomessage.h"

namespace testing_support {

std::string CallProcesses::compact(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

bool CallProcesses::parse(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder b;
  std::string errors;
  std::istringstream in(text);
  return Json::parseFromStream(b, in, &out, &errors);
}

// The command is a JSON value so that it can be a string or a number; a null one leaves the key
// out altogether.
Json::Value CallProcesses::envelope(const std::string& type, const Json::Value& command, const Json::Value& data) {
  Json::Value root;
  root["type"] = type;
  if (!command.isNull()) root["command"] = command;
  root["data"] = data;
  return root;
}

// The payload sits two levels down: {"type": "control", "data": {"act": act, "data": inner}}.
Json::Value CallProcesses::control(const std::string& act, const Json::Value& inner) {
  Json::Value data;
  data["act"] = act;
  data["data"] = inner;
  Json::Value root;
  root["type"] = "control";
  root["data"] = data;
  return root;
}

Json::Value CallProcesses::srtpConfig() {
  std::random_device random;
  const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string key;
  // sizeof counts the terminating zero of `digits`, so 1 is taken off; otherwise a zero byte could
  // end up in the key.
  for (int i = 0; i < 30; ++i) key += digits[random() % (sizeof(digits) - 1)];
  Json::Value config;
  config["srtpMode"] = 1;
  config["srtpRTCP"] = true;
  config["srtpKey"] = key;
  return config;
}

CallProcesses::CallProcesses(Options options) : options_(std::move(options)) { startMs_ = nowMs(); }

// Waiting after the kill reaps the child, so that it does not stay behind as a zombie.
CallProcesses::~CallProcesses() {
  for (auto& s : sides_)
    if (s->child.running()) {
      s->child.kill(9);
      s->child.wait(5000);
    }
}

// The list holds pointers to the sides, so the returned reference stays valid when further sides
// are added.
CallProcesses::Side& CallProcesses::addSide(const std::string& name, int userId, const std::string& displayName,
                                            bool accept) {
  auto s = std::make_unique<Side>();
  s->name = name;
  s->userId = userId;
  s->noisedId = "n" + std::to_string(userId);
  s->displayName = displayName;
  s->folder = options_.outDir + "/" + name;
  s->accept = accept;
  sides_.push_back(std::move(s));
  return *sides_.back();
}

// The steady clock does not jump when the system time is set, so deadlines hold. Its values mean
// something only as differences.
int64_t CallProcesses::nowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The text after the first tab of each line is hex that YCallLog turns back into plain text. Lines
// without a tab, or that do not decode, are left out.
std::string CallProcesses::Side::callLog() const {
  std::ifstream in(logPath(), std::ios::binary);
  std::string line, text;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string hex = line.substr(tab + 1), plain;
    // The file is opened in binary mode and getline removes only the line feed, so a carriage
    // return would remain as part of the hex.
    if (!hex.empty() && hex.back() == '\r') hex.pop_back();
    if (rora_call::YCallLog::descramble(hex, &plain)) text += plain + "\n";
  }
  return text;
}

// A file that cannot be opened reads as an empty string.
std::string CallProcesses::readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool CallProcesses::fileTimes(const std::string& text, int64_t& inputUs, int64_t& outputUs) {
  // The last such line counts if there are several. ": audio input file started at 1000 us, audio
  // output file started at 2500 us" gives 1000 and 2500; on failure the arguments are left as they
  // were.
  const std::string key = ": audio input file started at ";
  const size_t at = text.rfind(key);
  if (at == std::string::npos) return false;
  // Scanned into long long because %lld requires exactly that type, which int64_t need not be.
  long long in = 0, out = 0;
  if (std::sscanf(text.c_str() + at + key.size(), "%lld us, audio output file started at %lld us", &in, &out) != 2)
    return false;
  inputUs = in;
  outputUs = out;
  return true;
}

Json::Value CallProcesses::initData(const Side& s) const {
  Json::Value data;
  data["language"] = "en";
  data["clientVersion"] = 1;
  data["roraLogPath"] = s.folder;
  data["logPath"] = s.statLogPath();
  data["local"]["userId"] = s.userId;
  data["local"]["id"] = s.noisedId;
  data["local"]["name"] = s.displayName;
  return data;
}

bool CallProcesses::send(Side& s, const std::string& json) { return s.chat && s.chat->sendMessage(json); }

// The order matters: the pipes are made before the child because their paths are its arguments,
// and connect() comes after the child has started because it waits for the child to open its end.
bool CallProcesses::startSide(Side& s) {
  mkdir(options_.outDir.c_str(), 0755);
  mkdir(s.folder.c_str(), 0755);
  // Files left by an earlier run would otherwise be measured as if this run had written them.
  for (const std::string& f : {s.speakerWav(), s.receivedY4m(), s.frameTimes(), s.stderrPath(), s.stdoutPath()}) unlink(f.c_str());
  s.chat = std::make_unique<testsupport::FakeChatClient>(testsupport::FakeChatClient::testSettings());
  if (!s.chat->ok()) {
    error_ = s.name + ": cannot make the pipes";
    return false;
  }
  // The same settings as the chat client was given above; the child gets them as hex in its
  // environment, and both ends must use the same key.
  const rora_call::PipeCipherSettings keys = testsupport::FakeChatClient::testSettings();
  const std::string wav = s.inputWav.empty() ? options_.inputWav : s.inputWav;
  const std::string y4m = s.cameraY4m.empty() ? options_.cameraY4m : s.cameraY4m;
  ChildProcess::Options o;
  // The command line is the prefix, the program, then the two pipe paths, so a prefix can wrap the
  // program in another command.
  o.args = s.commandPrefix.empty() ? options_.commandPrefix : s.commandPrefix;
  for (const std::string& a : {options_.program, s.chat->toChatPath(), s.chat->fromChatPath()}) o.args.push_back(a);
  o.env = {{"ORLIX_PIPE_KEY", rora_call::YCrytoMessage::toHex(keys.key)},
           {"ORLIX_PIPE_IV", rora_call::YCrytoMessage::toHex(keys.iv)},
           {"XDG_RUNTIME_DIR", s.chat->folder()},
           {"ORLIX_AUDIO_INPUT_WAV", wav},
           {"ORLIX_AUDIO_OUTPUT_WAV", s.speakerWav()},
           {"ORLIX_TEST_FRAME_TIMES", s.frameTimes()},
           {"ORLIX_TEST_HOLD_MS", "100"}};
  if (!y4m.empty()) o.env["ORLIX_CAMERA_Y4M"] = y4m;
  if (options_.recordReceivedVideo) o.env["ORLIX_TEST_RECEIVED_Y4M"] = s.receivedY4m();
  if (s.accept) o.env["ORLIX_TEST_ACCEPT"] = "1";
  // Without a display Qt draws offscreen. With one, an inherited QT_QPA_PLATFORM is removed, since
  // it would override the choice of the display.
  if (options_.display.empty()) {
    o.env["QT_QPA_PLATFORM"] = "offscreen";
  } else {
    o.env["DISPLAY"] = options_.display;
    o.unsetEnv.push_back("QT_QPA_PLATFORM");
  }
  // Applied last and in this order, so a side's own variables win over those of the options, and
  // both win over the values set above.
  for (const auto& [k, v] : options_.env) o.env[k] = v;
  for (const auto& [k, v] : s.env) o.env[k] = v;
  o.stderrPath = s.stderrPath();
  o.stdoutPath = s.stdoutPath();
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

bool CallProcesses::start(int timeoutMs) {
  for (auto& s : sides_)
    if (!startSide(*s)) return false;
  const auto nativeReady = [](const CallMessage& m) { return m.type == "update" && m.command == "native-ready"; };
  for (int i = 0; i < sideCount(); ++i) {
    Side& s = side(i);
    // A side may have announced itself while an earlier, slower one was waited for.
    const bool announced = std::any_of(s.messages.begin(), s.messages.end(), nativeReady);
    // runUntil() looks only at messages that arrive after it is called, so without the check above
    // it would wait in vain for an announcement already stored.
    if (!announced && !runUntil(i, nativeReady, timeoutMs)) {
      error_ = s.name + ": no native-ready";
      return false;
    }
    if (!send(s, envelope("update", "init", initData(s))) || !afterInit(s)) {
      error_ = s.name + ": cannot send init";
      return false;
    }
  }
  return run(300);  // the readiness hold
}

// Reads the waiting messages of each side and returns false if a process has ended that is not
// marked gone. A side's messages are read before its process is checked, so the last ones of an
// ended process are still stored.
bool CallProcesses::pumpOnce(int waitMs) {
  bool alive = true;
  for (auto& sp : sides_) {
    Side& s = *sp;
    if (!s.chat) continue;
    std::string json;
    while (s.chat->readMessage(json, waitMs)) {
      CallMessage m;
      m.text = json;
      m.atMs = sinceStartMs();
      Json::Value root;
      // A message that is not a JSON object is kept as well, with its raw text and an empty type.
      if (parse(json, root) && root.isObject()) {
        m.type = root["type"].asString();
        // Numbers become text, 406 to "406", so that commands compare as strings. A missing
        // command reads as null and becomes "0".
        m.command = root["command"].isString() ? root["command"].asString() : std::to_string(root["command"].asInt());
        m.data = root["data"];
      }
      s.messages.push_back(m);
      route(s, m);
      // After the first message nothing waits any more in this pass: a burst is drained at once
      // and the remaining sides are only polled.
      waitMs = 0;
    }
    if (!s.gone && !s.child.running()) alive = false;
  }
  onPump();
  return alive;
}

bool CallProcesses::run(int ms) {
  const int64_t end = nowMs() + ms;
  while (nowMs() < end)
    if (!pumpOnce(10)) return false;
  return true;
}

std::optional<CallMessage> CallProcesses::runUntil(int i, const std::function<bool(const CallMessage&)>& pred,
                                                   int timeoutMs) {
  Side& s = side(i);
  // Messages already stored are skipped; only new ones are tested.
  size_t seen = s.messages.size();
  const int64_t end = nowMs() + timeoutMs;
  for (;;) {
    for (; seen < s.messages.size(); ++seen)
      if (pred(s.messages[seen])) return s.messages[seen];
    if (nowMs() > end) return std::nullopt;
    // An ended process does not stop the search while it left new messages; the loop goes round
    // once more to test them first.
    if (!pumpOnce(10) && seen == s.messages.size()) {
      for (; seen < s.messages.size(); ++seen)
        if (pred(s.messages[seen])) return s.messages[seen];
      return std::nullopt;
    }
  }
}

// A failed send is not reported here; the exit codes that waitExits() collects decide the result.
bool CallProcesses::bye(int timeoutMs) {
  Json::Value empty(Json::objectValue);
  for (auto& s : sides_) send(*s, envelope("request", "bye", empty));
  return waitExits(timeoutMs);
}

bool CallProcesses::closeLinks(int timeoutMs) {
  for (auto& s : sides_)
    if (s->chat) {
      s->chat->closeWriteEnd();
      s->chat->closeReadEnd();
    }
  return waitExits(timeoutMs);
}

// The timeout applies to each side in turn, so two sides with 5000 ms can take 10 s. Messages are
// pumped meanwhile so that a child does not block on a full pipe, and a side that fails does not
// keep the others from being waited for.
bool CallProcesses::waitExits(int timeoutMs) {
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
    // Follows the shell's convention: exit code 3 stays 3, and an end by signal 11 becomes 139.
    s->exitCode = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    if (s->exitCode != 0) ok = false;
  }
  return ok;
}

// Keeps the end of each listing, where the latest events are: of 100 messages, those from index 60
// on. The error output and the log are read from their files at the time of the call.
std::string CallProcesses::describe() const {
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
