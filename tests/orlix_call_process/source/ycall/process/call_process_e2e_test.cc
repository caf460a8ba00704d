// The call process driven as a child over its real FIFOs by the fake chat client, with the fake
// engine injected.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/orlix_call_process/source/ycall/process/call_process_harness.h"

namespace {

using testing_support::CallProcessHarness;
using testing_support::ProcessMessage;

// Milliseconds given to the child as the length of its hold. The hold tests add their margins to
// this same constant, so a drain of kShortHold + 300 is 600 ms and outlasts the hold whatever
// value is set here.
constexpr int kShortHold = 300;

// Returns a new map on each call, so a test can add its own variables to the result before
// starting the process, as the crash test does.
std::map<std::string, std::string> shortHold() { return {{"ORLIX_TEST_HOLD_MS", std::to_string(kShortHold)}}; }

// Runs the process with zero, one and three arguments. The wrong count alone must end it, even
// when the first argument names a pipe it could open.
TEST(CallProcessStartTest, ArgumentCountsOtherThanTwoEndWith255AndTouchNoPipe) {
  const std::vector<std::vector<std::string>> cases = {{}, {"only-one"}, {"a", "b", "c"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    CallProcessHarness process;
    std::vector<std::string> withPipes = args;
    // Index 0 exists only when the case has at least one argument, hence the guard. The other
    // arguments keep their placeholder words.
    if (!args.empty()) withPipes[0] = process.chat().toChatPath();  // a real pipe is named
    ASSERT_TRUE(process.start(withPipes));
    EXPECT_EQ(process.exitCode(), 255);
    std::string frame;
    // The exit code has been collected by now, so a frame would have been written already and a
    // wait of 100 ms is enough to find it.
    EXPECT_FALSE(process.chat().readFrame(frame, 100)) << "nothing is written to the pipe";
  }
}

// Each row spoils one part of an otherwise complete start: the paths, the key or the IV. All of
// them share exit code 254, which keeps a failed link apart from the 255 of a wrong argument
// count.
TEST(CallProcessStartTest, ALinkThatCannotStartEndsWith254) {
  struct Case {
    const char* what;
    bool realPipes;
    std::map<std::string, std::string> env;
    std::vector<std::string> unset;
  };
  const Case cases[] = {
      {"pipes that do not exist", false, {}, {}},
      {"no key", true, {}, {"ORLIX_PIPE_KEY"}},
      {"no IV", true, {}, {"ORLIX_PIPE_IV"}},
      {"a malformed key", true, {{"ORLIX_PIPE_KEY", "00112233"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CallProcessHarness process;
    std::vector<std::string> args = {process.chat().toChatPath(), process.chat().fromChatPath()};
    // Both names point into the harness's own folder, where nothing has created them, so the
    // failure is about the missing pipes and not about a missing directory.
    if (!c.realPipes) args = {process.chat().folder() + "/missing_out", process.chat().folder() + "/missing_in"};
    ASSERT_TRUE(process.start(args, c.env, c.unset));
    EXPECT_EQ(process.exitCode(15000), 254) << process.describe();
    EXPECT_EQ(process.stderrText().find(CallProcessHarness::pipeEnv()["ORLIX_PIPE_KEY"]), std::string::npos)
        << "the key is never shown";
  }
}

TEST(CallProcessStartTest, NativeReadyComesFirstAndByeEndsWith0) {
  CallProcessHarness process;
  ASSERT_TRUE(process.startConnected());
  // Takes the next message as it comes and does not wait for a particular one, because the test is
  // about native-ready being the very first thing sent.
  auto first = process.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, "update");
  EXPECT_EQ(first->command, "native-ready");
  ASSERT_TRUE(process.send(CallProcessHarness::request("bye")));
  EXPECT_EQ(process.exitCode(), 0);
}

// The help site comes from the environment at start-up; a value that is no http(s) address of a
// host is reported and left out.
TEST(CallProcessStartTest, TheHelpSiteSettingIsReadAtStartUp) {
  // A row pairs a setting with whether stderr must complain about it. The third value has the
  // right scheme and host but adds a path and markup characters, so checking the scheme alone
  // would not be enough to refuse it.
  struct Case {
    const char* origin;
    bool reported;
  } cases[] = {{"https://help.example.test", false}, {"ftp://help.example.test", true},
               {"https://help.example.test/path\"><b>", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    CallProcessHarness process;
    ASSERT_TRUE(process.startConnected({{"ORLIX_HELP_ORIGIN", c.origin}}));
    ASSERT_TRUE(process.waitFor("update", "native-ready"));
    // The process is ended before stderr is read, so the text searched below is complete. The exit
    // code 0 also shows that a refused setting does not stop the process from starting and closing
    // normally.
    ASSERT_TRUE(process.send(CallProcessHarness::request("bye")));
    EXPECT_EQ(process.exitCode(), 0);
    // The search result is turned into a bool and compared with the expected one, so the test
    // fails both when a bad value goes unreported and when a good one is reported.
    EXPECT_EQ(process.stderrText().find("ORLIX_HELP_ORIGIN is not the http or https address of a host") !=
                  std::string::npos,
              c.reported)
        << process.stderrText();
  }
}

TEST(CallProcessStartTest, HideIsAnsweredAndTheProcessKeepsRunning) {
  CallProcessHarness process;
  ASSERT_TRUE(process.startConnected());
  ASSERT_TRUE(process.waitFor("update", "native-ready"));
  ASSERT_TRUE(process.send(CallProcessHarness::request("hide")));
  auto hide = process.waitFor("response", "hide");
  ASSERT_TRUE(hide);
  EXPECT_EQ(hide->data["error"], Json::Value(0));
  EXPECT_EQ(hide->data["extendData"], Json::Value(""));
  // The answer alone does not prove that the process stays up, so it is checked here and then has
  // to handle one more request, the bye.
  EXPECT_TRUE(process.child().running());
  ASSERT_TRUE(process.send(CallProcessHarness::request("bye")));
  EXPECT_EQ(process.exitCode(), 0);
}

TEST(CallProcessStartTest, MakeCallBeforeInitIsAnsweredInitErrorThenKillMe) {
  CallProcessHarness process;
  ASSERT_TRUE(process.startConnected());
  ASSERT_TRUE(process.waitFor("update", "native-ready"));
  // No init has been sent at this point. The process must still answer with a show response
  // carrying error -11, and not leave the chat client waiting.
  ASSERT_TRUE(process.send(CallProcessHarness::request(
      "makeCall", R"({"type":1,"partners":[{"userId":77,"id":"n77","name":"Partner"}]})")));
  auto show = process.waitFor("response", "show");
  ASSERT_TRUE(show);
  EXPECT_EQ(show->data["error"].asInt(), -11);
  EXPECT_EQ(show->data["extendData"].asString(), "init_error");
  // Uses next() so that killMe has to follow the error response directly. A message between the
  // two fails the test.
  auto kill = process.next();
  ASSERT_TRUE(kill);
  EXPECT_EQ(kill->command, "killMe");
  EXPECT_EQ(kill->data["reason"].asInt(), 0);
}

// Ring signals (sendSignal 407) among the messages, as their call ids.
std::vector<int> rings(const std::vector<ProcessMessage>& messages) {
  // Ids are collected in message order, and repeats are kept, so a call rung twice appears twice.
  std::vector<int> ids;
  for (const auto& m : messages)
    if (m.type == "sendSignal" && m.command == "407") ids.push_back(m.data["callId"].asInt());
  return ids;
}

// The two calls differ in the second argument of incomingCall, and the one sent last has the lower
// value. Call 1002 with 100 must win over call 1001 with 200, so a choice made by order of arrival
// would fail here.
TEST(CallProcessHoldTest, TheEarliestCallOfTheHoldIsRungAndTheOtherDroppedSilently) {
  CallProcessHarness process;
  ASSERT_TRUE(process.startConnected(shortHold()));
  ASSERT_TRUE(process.waitFor("update", "native-ready"));
  ASSERT_TRUE(process.send(process.init()));
  ASSERT_TRUE(process.send(CallProcessHarness::incomingCall(1001, 200)));
  ASSERT_TRUE(process.send(CallProcessHarness::incomingCall(1002, 100)));
  auto ring = process.waitFor("sendSignal", "407");
  ASSERT_TRUE(ring) << process.describe();
  EXPECT_EQ(ring->data["callId"].asInt(), 1002);
  EXPECT_EQ(ring->data["callerId"].asString(), "n77");
  // Listens for 600 ms, twice the hold, so a late ring for the losing call would still be caught.
  std::vector<ProcessMessage> later = process.drain(kShortHold + 300);
  EXPECT_TRUE(rings(later).empty());
  // Looks for the losing call's id in the whole text of each message, not just in rings, because
  // dropping it silently means that no signal or update may mention it.
  for (const auto& m : later) EXPECT_EQ(m.text.find("1001"), std::string::npos) << m.text;
  EXPECT_EQ(process.windowCount("main showCall"), 1);
  ASSERT_TRUE(process.send(CallProcessHarness::request("bye")));
  EXPECT_EQ(process.exitCode(), 0);
}

// The cancel names a call the process has not seen yet, so its id has to be remembered until the
// call turns up within the same hold.
TEST(CallProcessHoldTest, ACancelBeforeItsCallDropsTheCallThatComesLater) {
  CallProcessHarness process;
  ASSERT_TRUE(process.startConnected(shortHold()));
  ASSERT_TRUE(process.waitFor("update", "native-ready"));
  ASSERT_TRUE(process.send(process.init()));
  ASSERT_TRUE(process.send(CallProcessHarness::cancel(1003)));
  ASSERT_TRUE(process.send(CallProcessHarness::incomingCall(1003, 100)));
  // 800 ms go well past the 300 ms hold, so the absence of a ring is not just the hold still
  // running.
  std::vector<ProcessMessage> messages = process.drain(kShortHold + 500);
  EXPECT_TRUE(rings(messages).empty());
  EXPECT_EQ(process.windowCount("main showCall"), 0);
  // Once ready, a call arrives directly.
  ASSERT_TRUE(process.send(CallProcessHarness::incomingCall(1004, 100)));
  // A ring for 1004 shows that the remembered cancel applies to call 1003 and does not block later
  // calls.
  auto ring = process.waitFor("sendSignal", "407");
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->data["callId"].asInt(), 1004);
}

TEST(CallProcessHoldTest, CallsBeforeTheFirstInitWaitForItsHold) {
  CallProcessHarness process;
  ASSERT_TRUE(process.startConnected(shortHold()));
  ASSERT_TRUE(process.waitFor("update", "native-ready"));
  ASSERT_TRUE(process.send(CallProcessHarness::incomingCall(1005, 100)));
  // Twice the hold passes with no init sent. If the hold were counted from the arrival of the call
  // it would be over by now and a ring would show up.
  EXPECT_TRUE(rings(process.drain(kShortHold + 300)).empty()) << "held until an init";
  ASSERT_TRUE(process.send(process.init()));
  auto ring = process.waitFor("sendSignal", "407");
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->data["callId"].asInt(), 1005);
}

// Checks three things about a crash: the exit code, the file at the path given in init, and the
// signal and backtrace text inside that file.
TEST(CallProcessCrashTest, ACrashWritesTheDumpAtTheGivenPathAndEndsWithTheSignal) {
  CallProcessHarness process;
  const std::string dump = process.chat().folder() + "/call.dmp";
  auto env = shortHold();
  env["ORLIX_TEST_CRASH_ON_DEVICE_CHECK"] = "1";
  ASSERT_TRUE(process.startConnected(env));
  ASSERT_TRUE(process.waitFor("update", "native-ready"));
  // The extra text is spliced into the init JSON as it stands, so it has to begin with a comma and
  // bring its own quotes, giving for example ,"dumpPath":"/folder/call.dmp". The path is not
  // escaped, so it must not contain quotes or backslashes.
  ASSERT_TRUE(process.send(process.init(R"(,"dumpPath":")" + dump + "\"")));
  // Sent after init, because the dump path has to be known to the process before the crash comes.
  ASSERT_TRUE(process.send(CallProcessHarness::request("makeCall", R"({"isFirstCall":true,"type":3})")));
  // Follows the shell convention of 128 plus the signal number; SIGSEGV is 11, so the expected
  // code is 139.
  EXPECT_EQ(process.exitCode(), 128 + SIGSEGV);
  std::ifstream in(dump);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("signal: 11 (SIGSEGV)"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("backtrace:"), std::string::npos);
  unlink(dump.c_str());
}

// The application log read back with each line's time stamp (whole seconds).
struct StampedLine {
  std::string stamp, text;
};
// Expects each log line as a stamp, a tab and the scrambled text in hex. Lines without a tab or
// that cannot be descrambled are skipped, and a missing file gives an empty list, so callers must
// check the size before they rely on the result.
std::vector<StampedLine> stampedCallLog(const std::string& folder) {
  std::ifstream in(folder + "/voip.log", std::ios::binary);
  std::vector<StampedLine> lines;
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string hex = line.substr(tab + 1), plain;
    // getline removes only the line feed, so a carriage return left at the end has to go before
    // the rest is read as hex.
    if (!hex.empty() && hex.back() == '\r') hex.pop_back();
    if (rora_call::YCallLog::descramble(hex, &plain)) lines.push_back({line.substr(0, tab), plain});
  }
  return lines;
}

// Each kind of bad message from the chat client, many at once: its line comes once, the next in a
// later second with the count held back in between, and a good request is still answered.
TEST(CallProcessFloodTest, EachKindOfBadMessageIsLoggedAtMostOnceASecondWithTheCountHeldBack) {
  constexpr int kBad = 100;
  // Pairs a raw message with a part of the log line it must cause. Each row gets its own process,
  // so the counts of one kind cannot mix with those of another.
  const struct {
    const char* message;
    const char* line;
  } cases[] = {
      {R"({"type":"recvSignal","data":{}})", "parse recv sig failed: 0"},
      {R"({"type":"recvSignal","command":401})", "parse recv sig data empty 401"},
      {R"({"type":"recvSignal","command":999,"data":{}})", "Undefined recv cmd, 999"},
      {R"({"type":"bogus"})", "Undefined message"},
      {R"({"type":"request","command":"bogus"})", "Undefined request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CallProcessHarness process;
    ASSERT_TRUE(process.startConnected(shortHold()));
    ASSERT_TRUE(process.waitFor("update", "native-ready"));
    ASSERT_TRUE(process.send(process.init()));
    // A request whose answer says the process has read every message before it.
    auto answered = [&] {
      // Works as a barrier: the messages are read in order, so the answer to this hide means that
      // the bad messages sent before it have been handled. The long wait leaves time to work
      // through the whole flood.
      return process.send(CallProcessHarness::request("hide")) && process.waitFor("response", "hide", 20000);
    };
    ASSERT_TRUE(answered()) << process.describe();
    for (int i = 0; i < kBad; ++i) ASSERT_TRUE(process.send(c.message));
    ASSERT_TRUE(answered()) << process.describe();
    // The limit's interval passes, then one more.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // Bad message number 101. With the interval over it gets a line of its own, and that line has
    // to carry the count of those held back before it.
    ASSERT_TRUE(process.send(c.message));
    ASSERT_TRUE(answered()) << process.describe();

    std::vector<StampedLine> lines;
    for (const StampedLine& l : stampedCallLog(process.chat().folder()))
      if (l.text.find(c.line) != std::string::npos) lines.push_back(l);
    // At least two lines: one from the start of the flood and one after the pause. There can be
    // more if the flood itself takes longer than a second.
    ASSERT_GE(lines.size(), 2u) << process.callLog();
    // Matches the suffix only at the end of a line and captures the number in it.
    static const std::regex held(R"( \((\d+) more since the last line\)$)");
    long counted = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::smatch m;
      const bool carries = std::regex_search(lines[i].text, m, held);
      // A line stands for itself plus the messages it reports as held back. If the flood fits in
      // one interval, the first line counts 1 and the second, with "99 more", counts 100, which
      // makes 101, the same as kBad + 1.
      counted += 1 + (carries ? std::stol(m[1].str()) : 0);
      // The first line has no earlier line to compare with and need not carry a count.
      if (i == 0) continue;
      EXPECT_TRUE(carries) << lines[i].text;
      // Stamps are whole seconds, so two neighbouring lines with equal stamps would mean that two
      // were written within the same second.
      EXPECT_NE(lines[i].stamp, lines[i - 1].stamp) << "two lines within one second: " << lines[i].text;
    }
    EXPECT_EQ(counted, kBad + 1) << "every bad message is written or counted";
    ASSERT_TRUE(process.send(CallProcessHarness::request("bye")));
    EXPECT_EQ(process.exitCode(), 0);
  }
}

}  // namespace

namespace {

// Builds a signal from the server side as text. data is inserted unquoted, so it must already be
// valid JSON.
std::string signal(int command, const std::string& data) {
  return R"({"type":"recvSignal","command":)" + std::to_string(command) + R"(,"data":)" + data + "}";
}
// Builds a control message, whose payload sits two levels deep: control("ring_ring", {"callId":5})
// gives a data object holding act "ring_ring" and a data object of its own with the callId.
std::string control(const std::string& act, const std::string& inner) {
  return R"({"type":"control","data":{"act":")" + act + R"(","data":)" + inner + "}}";
}
// Ignores position and number, so tests use it on drained messages whose order among themselves
// does not matter.
bool has(const std::vector<ProcessMessage>& messages, const std::string& type, const std::string& command) {
  for (const auto& m : messages)
    if (m.type == type && m.command == command) return true;
  return false;
}

// Shared steps for whole calls. A test calls start() first, which brings the process past its
// hold, then dials or sends an incoming call, and in most cases closes with bye(), which also
// checks for a normal exit.
class CallProcessRoadTest : public ::testing::Test {
 protected:
  void start(std::map<std::string, std::string> env = {}, const std::string& initExtra = "") {
    // Set after the caller's variables have come in, so the hold is 100 ms in all these tests and
    // the 200 ms sleep below covers it.
    env["ORLIX_TEST_HOLD_MS"] = "100";
    ASSERT_TRUE(process_->startConnected(env));
    ASSERT_TRUE(process_->waitFor("update", "native-ready"));
    ASSERT_TRUE(process_->send(process_->init(initExtra)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the hold ends
  }
  // An outgoing call up to the partner's ring; returns its call id.
  int dialAndRing(const std::string& responseExtra = "") {
    // The checks in this helper are EXPECT with an early return of 0, since gtest's ASSERT macros
    // work only in functions that return void. Callers therefore test the result against 0 before
    // going on.
    EXPECT_TRUE(process_->send(CallProcessHarness::request(
        "makeCall", R"({"type":1,"partner":[{"userId":77,"id":"n77","name":"Partner"}]})")));
    auto show = process_->waitFor("response", "show");
    EXPECT_TRUE(show) << process_->describe();
    if (!show) return 0;
    EXPECT_EQ(show->data["error"].asInt(), 0);
    auto request = process_->waitFor("sendSignal", "401");
    EXPECT_TRUE(request) << process_->describe();
    if (!request) return 0;
    EXPECT_EQ(request->data["calleeId"].asString(), "n77");
    // The process chooses the call id, so it is read from its first signal and repeated in each
    // reply that follows.
    const int callId = request->data["callId"].asInt();
    const std::string id = std::to_string(callId);
    // responseExtra is spliced in behind the servers list and must begin with a comma, as in
    // ,"showDebugInfo":1.
    EXPECT_TRUE(process_->send(
        signal(401, R"({"status":0,"id":)" + id + R"(,"fromId":50,"toId":77,"sessId":"S1","servers":[])" + responseExtra + "}")));
    auto relay = process_->waitFor("sendSignal", "416");
    EXPECT_TRUE(relay) << process_->describe();
    if (!relay) return 0;
    EXPECT_EQ(relay->data["callId"].asInt(), callId);
    // The reply above had an empty servers list, so this address does not come from it. The RTCP
    // address is the same host with the port one higher, 4001 after 4000.
    EXPECT_EQ(relay->data["rtpAddress"].asString(), "10.0.0.1:4000");
    EXPECT_EQ(relay->data["rtcpAddress"].asString(), "10.0.0.1:4001");
    EXPECT_EQ(relay->data["session"].asString(), "S1");
    EXPECT_TRUE(process_->send(signal(416, "{}")));
    EXPECT_TRUE(process_->send(control("ring_ring", R"({"callId":)" + id + "}")));
    return callId;
  }
  // Polls every 10 ms, because window lines do not arrive as pipe messages that could be waited
  // for. A line written before the call counts as well, so this shows that it has appeared at some
  // time, not that it is new.
  bool waitWindow(const std::string& line, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (process_->windowCount(line) == 0) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  void bye() {
    ASSERT_TRUE(process_->send(CallProcessHarness::request("bye")));
    EXPECT_EQ(process_->exitCode(), 0);
  }

  // Held by pointer so that a test can swap in a fresh process between its cases.
  std::unique_ptr<CallProcessHarness> process_ = std::make_unique<CallProcessHarness>();
};

TEST_F(CallProcessRoadTest, AnOutgoingCallGoesThroughEverySignalAndEnds) {
  start();
  const int callId = dialAndRing();
  ASSERT_NE(callId, 0);
  const std::string id = std::to_string(callId);
  // params is a string that itself holds JSON, hence the escaped quotes inside the message.
  ASSERT_TRUE(process_->send(control("answer", R"({"callId":)" + id + R"(,"status":0,"params":"{\"codec\":\"opus\"}"})")));
  auto ack = process_->waitFor("sendSignal", "408");
  ASSERT_TRUE(ack) << process_->describe();
  EXPECT_EQ(ack->data["calleeId"].asString(), "n77");
  EXPECT_EQ(ack->data["callId"].asInt(), callId);
  EXPECT_TRUE(waitWindow("main updateIncallState")) << process_->stderrText();

  ASSERT_TRUE(process_->send(CallProcessHarness::request("endCall")));
  // Gathers whatever arrives within a second, so that the end signal, the state update and the
  // response may come in any order.
  std::vector<ProcessMessage> end = process_->drain(1000);
  ASSERT_FALSE(end.empty()) << process_->describe();
  EXPECT_TRUE(has(end, "sendSignal", "406")) << process_->describe();
  EXPECT_TRUE(has(end, "update", "callState")) << process_->describe();
  EXPECT_TRUE(has(end, "response", "endCall")) << process_->describe();
  EXPECT_EQ(process_->windowCount("main hideCall"), 1);
  bye();
}

// Brings a dialled call into the call.
void answerAndConnect(CallProcessHarness& process, int callId) {
  ASSERT_TRUE(process.send(
      control("answer", R"({"callId":)" + std::to_string(callId) + R"(,"status":0,"params":"{\"codec\":\"opus\"}"})")));
  ASSERT_TRUE(process.waitFor("sendSignal", "408")) << process.describe();
}

TEST_F(CallProcessRoadTest, AnEngineEndThatOverrunsAsksToBeEnded) {
  // The engine takes 1500 ms to end while the process waits only 200 ms, so the wait always runs
  // out first. The 7 is the progress value that must come back as the reason in killMe.
  start({{"ORLIX_TEST_END_DELAY_MS", "1500"}, {"ORLIX_TEST_END_WAIT_MS", "200"}, {"ORLIX_TEST_STOP_PROGRESS", "7"}});
  const int callId = dialAndRing();
  ASSERT_NE(callId, 0);
  answerAndConnect(*process_, callId);
  ASSERT_TRUE(waitWindow("main updateIncallState"));
  ASSERT_TRUE(process_->send(CallProcessHarness::request("endCall")));
  auto kill = process_->waitFor("request", "killMe", 3000);
  ASSERT_TRUE(kill) << process_->describe();
  EXPECT_EQ(kill->data["reason"].asInt(), 7);
  // The answer may have to wait for the engine's 1500 ms to pass, which the 3000 ms allowed here
  // cover.
  EXPECT_TRUE(process_->waitFor("response", "endCall", 3000)) << "the request is still answered";
}

TEST_F(CallProcessRoadTest, AnIncomingCallNobodyAnswersEndsAtTheHandshakeTimeOut) {
  start({{"ORLIX_TEST_HANDSHAKE_MS", "300"}});
  ASSERT_TRUE(process_->send(CallProcessHarness::incomingCall(2101, 100)));
  ASSERT_TRUE(process_->waitFor("sendSignal", "407"));
  // The handshake limit is set to 300 ms, so this drain covers the time-out and the signals that
  // follow it.
  std::vector<ProcessMessage> end = process_->drain(1200);
  EXPECT_TRUE(has(end, "sendSignal", "406")) << process_->describe();
  EXPECT_NE(process_->callLog().find("timeoutHndshk"), std::string::npos) << process_->callLog();
  EXPECT_EQ(process_->windowCount("main hideCall"), 0) << "the window keeps the end status";
  // The next call finds the window still closing: it is asked to hide, and the call is offered
  // again once it has.
  ASSERT_TRUE(process_->send(CallProcessHarness::incomingCall(2102, 100)));
  auto ring = process_->waitFor("sendSignal", "407");
  ASSERT_TRUE(ring) << process_->describe();
  // The count was 0 before the second call, so this one hide belongs to making room for call 2102.
  EXPECT_EQ(process_->windowCount("main hideCall"), 1);
  EXPECT_NE(process_->callLog().find("retry incomming"), std::string::npos);
  EXPECT_EQ(ring->data["callId"].asInt(), 2102);
}

TEST_F(CallProcessRoadTest, TheLogKeepsLevelsOneAndTwoAndFlowLinesOnlyWithDebugInfo) {
  start();
  int callId = dialAndRing(R"(,"showDebugInfo":1)");
  ASSERT_NE(callId, 0);
  const std::string log = process_->callLog();
  EXPECT_NE(log.find("recvInitInf"), std::string::npos) << log;            // level 2
  EXPECT_NE(log.find("YErr:"), std::string::npos) << log;                  // level 1 (no dump path)
  // The 401 response carries the debug setting, so its log line splits the log: what stands before
  // it was written with level 3 off, what follows with level 3 on.
  const size_t debugOn = log.find("[SIG]receive 401 resp");
  ASSERT_NE(debugOn, std::string::npos) << log;
  EXPECT_EQ(log.substr(0, debugOn).find("makeCallResponse"), std::string::npos) << "level 3 is off before";
  // The search starts at the split, so a match from before the setting arrived would not count.
  EXPECT_NE(log.find("_requestCallYrtp", debugOn), std::string::npos) << "level 3 is on after showDebugInfo 1";
  bye();
}

TEST_F(CallProcessRoadTest, TheAnswerStatusDecidesHowAnOutgoingCallEnds) {
  struct Case {
    int status;
    bool cancelSent;  // 405 with status 1
  };
  // All four statuses must end the call with 406 and without a 408. Status 1 is the one that must
  // also send a 405.
  const Case cases[] = {{3, false}, {1, true}, {5, false}, {7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Each status needs a new call in a clean process, since bye() at the end of a round stops the
    // old one.
    process_ = std::make_unique<CallProcessHarness>();
    start();
    const int callId = dialAndRing();
    ASSERT_NE(callId, 0);
    ASSERT_TRUE(process_->send(control(
        "answer", R"({"callId":)" + std::to_string(callId) + R"(,"status":)" + std::to_string(c.status) + "}")));
    std::vector<ProcessMessage> end = process_->drain(800);
    EXPECT_TRUE(has(end, "sendSignal", "406")) << process_->describe();
    EXPECT_FALSE(has(end, "sendSignal", "408")) << "no acknowledgement";
    bool cancel = false;
    for (const auto& m : end)
      if (m.type == "sendSignal" && m.command == "405") cancel = m.data["status"].asInt() == 1;
    EXPECT_EQ(cancel, c.cancelSent) << process_->describe();
    bye();
  }
}

TEST_F(CallProcessRoadTest, AnIncomingCallIsAcceptedAnsweredAndEndedByThePartner) {
  // Makes the process accept the call itself, so the 402 answer below comes without a further
  // message from the test.
  start({{"ORLIX_TEST_ACCEPT", "1"}});
  ASSERT_TRUE(process_->send(CallProcessHarness::incomingCall(2001, 100)));
  auto alias = process_->waitFor("request", "getAliasName");
  ASSERT_TRUE(alias) << process_->describe();
  EXPECT_EQ(alias->data["noisedId"].asString(), "n77");
  auto ring = process_->waitFor("sendSignal", "407");
  ASSERT_TRUE(ring) << process_->describe();
  auto answer = process_->waitFor("sendSignal", "402");
  ASSERT_TRUE(answer) << process_->describe();
  EXPECT_EQ(answer->data["callId"].asInt(), 2001);
  EXPECT_EQ(answer->data["status"].asInt(), 0);
  // The session of the incoming call has to come back in the answer: s2001 for call 2001.
  EXPECT_EQ(answer->data["session"].asString(), "s2001");
  ASSERT_TRUE(process_->send(control("answer_ack", R"({"callId":2001})")));
  EXPECT_TRUE(waitWindow("main updateIncallState")) << process_->stderrText();

  ASSERT_TRUE(process_->send(control("end_call", R"({"callId":2001,"status":0})")));
  std::vector<ProcessMessage> end = process_->drain(1000);
  EXPECT_TRUE(has(end, "sendSignal", "406")) << process_->describe();
  // The drain begins after the acknowledgement and the end, so an answer still being repeated
  // would show up in it.
  EXPECT_FALSE(has(end, "sendSignal", "402")) << "the answer is no longer repeated";
  bye();
}

}  // namespace

namespace {

// Builds the request for an incoming group call. The interval sets how often the process pings
// (12097) while the call lasts, and the user ids are given as strings.
std::string groupRequest(int callId, int interval) {
  return R"({"type":"control","data":{"act":"group_request","inCallStatus":"a","data":{"id":)" +
         std::to_string(callId) + R"(,"hostCall":"77","fromId":"77","receiverId":"50","groupId":"9","interval":)" +
         std::to_string(interval) +
         R"(,"ts":100,"maxUsers":9,"callSetting":{"session":"G1"},"groupName":"Team",)"
         R"("partnerInfo":[{"userId":77,"id":"n77","name":"Host"}]}}})";
}

// Compares the command alone and not the message type.
int count(const std::vector<ProcessMessage>& messages, const std::string& command) {
  int n = 0;
  for (const auto& m : messages)
    if (m.command == command) ++n;
  return n;
}

TEST_F(CallProcessRoadTest, AnIncomingGroupCallRingsPingsAndEndsOnTheCancel) {
  start();
  ASSERT_TRUE(process_->send(groupRequest(3001, 100)));
  auto ring = process_->waitFor("sendSignal", "12439");
  ASSERT_TRUE(ring) << process_->describe();
  EXPECT_EQ(ring->data["callId"].asInt(), 3001);
  // The request carried hostCall as the string "77", while the signal must carry a number, since
  // asInt does not accept a string.
  EXPECT_EQ(ring->data["hostCall"].asInt(), 77);
  std::vector<ProcessMessage> ringing = process_->drain(600);
  // An interval of 100 over 600 ms would allow about six pings. Asking for two leaves room for a
  // slow machine and still proves that they repeat.
  EXPECT_GE(count(ringing, "12097"), 2) << process_->describe();
  EXPECT_TRUE(waitWindow("group showCall")) << process_->stderrText();

  ASSERT_TRUE(process_->send(control("group_cancel", R"({"hostCall":77,"id":3001,"userId":77})")));
  std::vector<ProcessMessage> end = process_->drain(800);
  EXPECT_TRUE(has(end, "update", "callState")) << process_->describe();
  // A second drain, because pings sent before the cancel was handled can still turn up in the
  // first. 400 ms are four intervals, enough for a timer left running to show itself.
  std::vector<ProcessMessage> after = process_->drain(400);
  EXPECT_EQ(count(after, "12097"), 0) << "the pings stop with the call";
  bye();
}

// Turns JSON text into a JSON string literal, quotes and escapes included: {"status":0} becomes
// "{\"status\":0}". The text is stored as a string value and not parsed, which suits fields that
// carry JSON inside a string.
std::string textOf(const std::string& json) {
  Json::Value v = json;
  return CallProcessHarness::compact(v);
}

TEST_F(CallProcessRoadTest, AnOutgoingGroupCallIsCreatedRingsIsAnsweredAndEnds) {
  start();
  ASSERT_TRUE(process_->send(CallProcessHarness::request(
      "makeCall", R"({"type":5,"groupInfo":{"name":"Team","id":"g-noise","maxUsers":9},)"
                  R"("partner":[{"id":"n201","name":"U201"},{"id":"n202","name":"U202"}]})")));
  auto show = process_->waitFor("response", "show");
  ASSERT_TRUE(show) << process_->describe();
  EXPECT_EQ(show->data["error"].asInt(), 0);
  auto request = process_->waitFor("sendSignal", "12433");
  ASSERT_TRUE(request) << process_->describe();
  const int callId = request->data["callId"].asInt();
  const std::string id = std::to_string(callId);

  // The noise object maps the text ids used in makeCall to user numbers, n201 to 201 and n202 to
  // 202. The later messages name the partners by these numbers.
  const std::string params = R"({"status":0,"callId":)" + id +
                             R"(,"groupId":77,"maxUsers":9,"ts":"1700000000123","noise":{"n201":201,"n202":202},)"
                             R"("toId":[201,202],"callSetting":{"session":"sess-1"}})";
  ASSERT_TRUE(process_->send(signal(12433, R"({"hostCall":50,"params":)" + textOf(params) + "}")));
  auto offer = process_->waitFor("sendSignal", "12434");
  ASSERT_TRUE(offer) << process_->describe();
  EXPECT_EQ(offer->data["session"].asString(), "sess-1");

  const std::string created = R"({"status":0,"hostCall":50,"id":)" + id + R"(,"groupId":77,"interval":100})";
  ASSERT_TRUE(process_->send(signal(12434, R"({"params":)" + textOf(created) + "}")));
  std::vector<ProcessMessage> dialling = process_->drain(500);
  EXPECT_GE(count(dialling, "12097"), 2) << "pings while the partners are called";
  // Partner 202 only rings while 201 answers, so the call has to become active on one answer
  // without waiting for the rest.
  ASSERT_TRUE(process_->send(control("group_ring_ring", R"({"id":)" + id + R"(,"fromId":202})")));
  ASSERT_TRUE(process_->send(control(
      "group_answer", R"({"hostCall":50,"id":)" + id + R"(,"fromId":201,"extraData":)" + textOf(R"({"status":0})") + "}")));
  EXPECT_TRUE(waitWindow("group showCall"));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // The line feed is part of the search text, so a state that merely starts with 1, such as 10,
  // does not match.
  while (process_->callLog().find("ui:stateChange, 1\n") == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_NE(process_->callLog().find("ui:stateChange, 1\n"), std::string::npos) << "in call after the first answer";

  ASSERT_TRUE(process_->send(CallProcessHarness::request("endCall")));
  std::vector<ProcessMessage> end = process_->drain(1000);
  EXPECT_TRUE(has(end, "sendSignal", "12438")) << process_->describe();
  EXPECT_TRUE(has(end, "sendSignal", "12446")) << process_->describe();
  EXPECT_TRUE(has(end, "response", "endCall")) << process_->describe();
  // The first drain has already taken pings sent before the end, so three intervals of silence
  // here mean that the timer has stopped.
  EXPECT_EQ(count(process_->drain(300), "12097"), 0) << "no ping after the end";
  bye();
}

TEST_F(CallProcessRoadTest, AGroupCallWithAPingIntervalOfZeroDoesNotFloodThePipe) {
  start();
  ASSERT_TRUE(process_->send(groupRequest(3101, 0)));
  ASSERT_TRUE(process_->waitFor("sendSignal", "12439")) << process_->describe();
  // Zero taken literally would mean pings without a pause. At most 20 in 1000 ms requires about 50
  // ms or more between them on average, and the lower bound shows that pinging is not simply
  // switched off.
  std::vector<ProcessMessage> ringing = process_->drain(1000);
  EXPECT_GE(count(ringing, "12097"), 1);
  EXPECT_LE(count(ringing, "12097"), 20) << "the interval is clamped";
  bye();
}

}  // namespace
