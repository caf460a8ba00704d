// KestroMeet (its entry over the recording peer) driven as a child over its real FIFOs by the
// fake chat client.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <json/writer.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>

#include "tests/kestro_process/source/kestro_meeting/meeting_fixture.h"
#include "tests/orlix_call_process/source/ycall/process/chat_reader.h"
#include "tests/platform/sql/sqlcipher_shell.h"
#include "tests/support/chat_client/fake_chat_client.h"
#include "tests/support/child_process/child_process.h"
#include "tests/support/files.h"
#include "tests/support/xvfb/xvfb_server.h"

namespace {

using testing_support::ChatReader;
using testing_support::ChildProcess;
using testing_support::ProcessMessage;

// Runs the meeting program as a child process and plays its chat client, exchanging encrypted JSON
// messages over two FIFOs. Meet holds the pipes, the reader and the child; a typical test starts
// the child, connects, waits for native-ready, sends commands and checks the requests that come
// back. Reading consumes messages, so the order of the waits is part of what a test checks, and a
// message passed over by one wait is found only through skipped(). Exit codes and the files in the
// child's folder (log, standard error, dump, chat store) give the rest of the evidence.
std::string compact(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

// One child with its own pipes and folder, so tests share no state through files. Its members are
// public because the tests work on the pipes, the reader and the child directly.
class Meet {
 public:
  Meet() : chat_(testsupport::FakeChatClient::testSettings()) {}
  ~Meet() {
    // A test that stops at a failed ASSERT leaves its child running. Signal 9 cannot be caught,
    // and the wait then collects the ended process.
    if (child_.running()) {
      child_.kill(9);
      child_.wait(5000);
    }
  }

  // Without args the child gets its two pipes, the one towards the chat client first. Given args
  // replace both, and an empty vector counts as given: that is how a start without arguments is
  // made.
  bool start(std::optional<std::vector<std::string>> args = std::nullopt, std::map<std::string, std::string> env = {},
             const std::string& workDir = "", const std::string& program = FAKE_ENGINE_KESTRO_MEET_PATH) {
    ChildProcess::Options o;
    o.workDir = workDir;
    o.args = {program};
    if (!args) args = std::vector<std::string>{chat_.toChatPath(), chat_.fromChatPath()};
    o.args.insert(o.args.end(), args->begin(), args->end());
    const auto s = testsupport::FakeChatClient::testSettings();
    // The child must have the same key and IV as the fake client, or neither could read the
    // other's messages. Both XDG folders point into the client's folder, so the child's data lands
    // there and not in the home of whoever runs the test.
    o.env = {{"ORLIX_PIPE_KEY", rora_call::YCrytoMessage::toHex(s.key)},
             {"ORLIX_PIPE_IV", rora_call::YCrytoMessage::toHex(s.iv)},
             {"QT_QPA_PLATFORM", "offscreen"},
             {"XDG_RUNTIME_DIR", chat_.folder()},
             {"XDG_DATA_HOME", chat_.folder()}};
    // Applied last, so a test's entry replaces a default of the same name; the store test swaps
    // offscreen for xcb this way.
    for (auto& [k, v] : env) o.env[k] = v;
    o.stderrPath = chat_.folder() + "/stderr.txt";
    o.stdoutPath = chat_.folder() + "/stdout.txt";
    return child_.start(o);
  }
  bool startConnected(std::map<std::string, std::string> env = {}) {
    // Connecting is tried only after a successful start, as there is no other side to wait for
    // without a child.
    return start(std::nullopt, std::move(env)) && chat_.connect(5000);
  }
  bool send(const std::string& type, const std::string& command, const Json::Value& data) {
    Json::Value m;
    m["type"] = type;
    m["command"] = command;
    m["data"] = data;
    return chat_.sendMessage(compact(m));
  }
  // Turns the wait status into one number as a shell does: the exit code after a normal end, 128
  // plus the signal number after a death by signal, so 9 gives 137. An exit code lies between 0
  // and 255, so -1 can only mean that no end was seen within the limit.
  int exitCode(int timeoutMs = 15000) {
    auto status = child_.wait(timeoutMs);
    if (!status) return -1;
    if (WIFEXITED(*status)) return WEXITSTATUS(*status);
    if (WIFSIGNALED(*status)) return 128 + WTERMSIG(*status);
    return -1;
  }
  // The next -2001 state sent.
  std::string nextState() {
    // The state is consumed, so two calls in a row check two successive states. After five seconds
    // without one, "(none)" makes the caller's comparison fail with a readable value.
    auto m = reader_.waitFor("localRequest", "-2001", 5000);
    return m ? m->data["state"].asString() : std::string("(none)");
  }

  // The order of these members matters: the reader is built on chat_, and destruction runs
  // backwards, so the pipes outlive both the child and the reader.
  testsupport::FakeChatClient chat_;
  ChatReader reader_{chat_};
  ChildProcess child_;
};

// Tries zero, one and three arguments; two is the count a normal start uses. No client connects,
// so the child has to end by itself.
TEST(KestroMeetStartTest, WrongArgumentCountsEndWith255) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"one"}, {"a", "b", "c"}}) {
    SCOPED_TRACE(args.size());
    Meet meet;
    ASSERT_TRUE(meet.start(args));
    EXPECT_EQ(meet.exitCode(), 255);
  }
}

// Both starts pass no pipes and end with 255, yet the second leaves its folders behind: they are
// made before the arguments are refused.
TEST(KestroMeetStartTest, TheDataFoldersAreMadeOneLevelAtATime) {
  {
    Meet meet;  // the location's own folder is missing: nothing is made
    ASSERT_TRUE(meet.start(std::vector<std::string>{}));
    EXPECT_EQ(meet.exitCode(), 255);
    EXPECT_NE(access((meet.chat_.folder() + "/Kestro").c_str(), F_OK), 0);
  }
  Meet meet;
  // With the first level made by the test, the program adds the levels below it, down to
  // downloads/avatars.
  ASSERT_EQ(mkdir((meet.chat_.folder() + "/Kestro").c_str(), 0700), 0);
  ASSERT_TRUE(meet.start(std::vector<std::string>{}));
  EXPECT_EQ(meet.exitCode(), 255);
  EXPECT_EQ(access((meet.chat_.folder() + "/Kestro/Kestro/downloads/avatars").c_str(), F_OK), 0);
}

// The child runs in <folder>/work and the dump is expected at <folder>/kestro.dmp, one level above
// its working folder.
TEST(KestroMeetStartTest, ACrashWritesTheDumpBesideTheWorkingFolder) {
  Meet meet;
  const std::string work = meet.chat_.folder() + "/work";
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  ASSERT_TRUE(meet.start(std::nullopt, {}, work));
  ASSERT_TRUE(meet.chat_.connect(5000));
  // The signal is sent only after the start is complete, so the crash hits a running process and
  // not one still setting itself up.
  ASSERT_TRUE(meet.reader_.waitFor("update", "native-ready"));
  meet.child_.kill(SIGSEGV);
  // Writing the dump must not turn the crash into an ordinary end: the caller still has to see the
  // SIGSEGV.
  EXPECT_EQ(meet.exitCode(), 128 + SIGSEGV);
  struct stat st {};
  ASSERT_EQ(stat((meet.chat_.folder() + "/kestro.dmp").c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);
}

// The entry gives the application its window icon, the program's own picture.
TEST(KestroMeetStartTest, TheWindowIconIsTheProgramsIcon) {
  Meet meet;
  ASSERT_TRUE(meet.startConnected({{"KESTRO_TEST_WINDOW_ICON", "1"}}));
  ASSERT_TRUE(meet.reader_.waitFor("update", "native-ready"));
  // The entry prints the sizes while it creates the window's manager. Standard error is
  // unbuffered, so the line is in the file as soon as it is printed, without waiting for the child
  // to end.
  std::ifstream err(meet.chat_.folder() + "/stderr.txt");
  std::stringstream text;
  text << err.rdbuf();
  // The newline is part of the match: the entry lists all sizes on one line, so a second size
  // after 64x64 would make this fail.
  EXPECT_NE(text.str().find("KestroMeet test: windowIcon 64x64\n"), std::string::npos) << text.str();
}

// The argument count is right here, so the start gets past that check and fails on opening the
// link; its code, 254, differs from the 255 of a wrong count.
TEST(KestroMeetStartTest, PipesThatDoNotExistEndWith254) {
  Meet meet;
  ASSERT_TRUE(meet.start(std::vector<std::string>{meet.chat_.folder() + "/no_out", meet.chat_.folder() + "/no_in"}));
  EXPECT_EQ(meet.exitCode(), 254);
}

TEST(KestroMeetStartTest, FreeThenTheConfigurationRequestThenNativeReady) {
  Meet meet;
  ASSERT_TRUE(meet.startConnected());
  // next() takes the messages as they come, where waitFor would pass over others. Anything sent
  // before or between these three therefore fails the test.
  auto first = meet.reader_.next();
  auto second = meet.reader_.next();
  auto third = meet.reader_.next();
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(first->command, "-2001");
  EXPECT_EQ(first->data["state"].asString(), "free");
  EXPECT_EQ(first->data["roomId"].asString(), "");
  EXPECT_EQ(second->command, "-13071");
  EXPECT_EQ(third->type, "update");
  EXPECT_EQ(third->command, "native-ready");
}

TEST(KestroMeetMeetingTest, JoinThenLeaveOverTheFifos) {
  Meet meet;
  ASSERT_TRUE(meet.startConnected());
  ASSERT_TRUE(meet.reader_.waitFor("update", "native-ready"));
  // The init data has to come before the join: without it the join is refused, as the "join before
  // init" case of the flood test shows.
  ASSERT_TRUE(meet.send("update", "init", testing_support::initJson()));
  ASSERT_TRUE(meet.send("update", "updateLocal", testing_support::initJson()));
  ASSERT_TRUE(meet.send("request", "joinRoom", testing_support::joinJson(true)));
  // From here the waits follow the order of a join: initMeeting, the local request -1301, the join
  // request 502 to the server, inMeeting, then -13011. Swapping two of them could make a wait pass
  // over the message the next one needs.
  EXPECT_EQ(meet.nextState(), "initMeeting");
  ASSERT_TRUE(meet.reader_.waitFor("localRequest", "-1301"));
  auto join = meet.reader_.waitFor("serverRequest", "502");
  ASSERT_TRUE(join);
  EXPECT_EQ(join->data["peerId"].asInt(), int(testing_support::kMyPeer));
  EXPECT_EQ(join->data["roomId"].asString(), testing_support::kRoom);
  EXPECT_EQ(meet.nextState(), "inMeeting");
  ASSERT_TRUE(meet.reader_.waitFor("localRequest", "-13011"));
  // A second join is refused; the meeting goes on.
  ASSERT_TRUE(meet.send("request", "joinRoom", testing_support::joinJson(true)));
  // A malformed join neither crashes nor changes the meeting.
  ASSERT_TRUE(meet.send("request", "joinRoom", Json::Value("nonsense")));
  Json::Value end;
  end["reason"] = "logout";
  ASSERT_TRUE(meet.send("request", "endCall", end));
  auto leave = meet.reader_.waitFor("serverRequest", "2069");
  ASSERT_TRUE(leave);
  // The reason "logout" reaches the server as srcLeave 8; a join the engine cannot carry out gives
  // 9 in the last test.
  EXPECT_EQ(leave->data["srcLeave"].asInt(), 8);
  ASSERT_TRUE(meet.reader_.waitFor("localRequest", "-13012"));
  EXPECT_EQ(meet.nextState(), "free");
  // Leaving ends the meeting, not the process, which stays ready for the next join.
  EXPECT_TRUE(meet.child_.running());
}

// The loop runs while the link is up: the chat client closing its pipes ends the process with 0,
// idle or in a meeting.
TEST(KestroMeetMeetingTest, ClosingThePipesEndsTheProcessWith0) {
  for (bool inMeeting : {false, true}) {
    SCOPED_TRACE(inMeeting);
    Meet meet;
    ASSERT_TRUE(meet.startConnected());
    ASSERT_TRUE(meet.reader_.waitFor("update", "native-ready"));
    // Both states are awaited, so that the pipes close on a meeting in progress and not on a join
    // still under way.
    if (inMeeting) {
      ASSERT_TRUE(meet.send("update", "init", testing_support::initJson()));
      ASSERT_TRUE(meet.send("update", "updateLocal", testing_support::initJson()));
      ASSERT_TRUE(meet.send("request", "joinRoom", testing_support::joinJson(true)));
      EXPECT_EQ(meet.nextState(), "initMeeting");
      EXPECT_EQ(meet.nextState(), "inMeeting");
    }
    meet.chat_.closeWriteEnd();
    meet.chat_.closeReadEnd();
    EXPECT_EQ(meet.exitCode(), 0);
  }
}

TEST(KestroMeetMeetingTest, AnEngineThatNeverLeavesEndsTheProcessWith2AfterFree) {
  Meet meet;
  // The first setting keeps the engine's leave from finishing; the second cuts the limit for it to
  // 200 ms, so the test need not sit through the usual one.
  ASSERT_TRUE(meet.startConnected({{"KESTRO_TEST_HOLD_LEAVE", "1"}, {"KESTRO_TEST_LEAVE_WAIT_MS", "200"}}));
  ASSERT_TRUE(meet.reader_.waitFor("update", "native-ready"));
  ASSERT_TRUE(meet.send("update", "init", testing_support::initJson()));
  ASSERT_TRUE(meet.send("request", "joinRoom", testing_support::joinJson(true)));
  EXPECT_EQ(meet.nextState(), "initMeeting");
  EXPECT_EQ(meet.nextState(), "inMeeting");
  Json::Value end;
  end["reason"] = "HostEnd";
  end["roomId"] = testing_support::kRoom;
  ASSERT_TRUE(meet.send("request", "endCall", end));
  // The chat client must hear that the user is free before the process gives up on its engine.
  EXPECT_EQ(meet.nextState(), "free");
  // A leave that finishes keeps the process running; one that hangs ends it with 2.
  EXPECT_EQ(meet.exitCode(), 2);
}

// Starts, joins and waits for the meeting; the messages on the way are read.
bool joined(Meet& meet, bool host = true) {
  if (!meet.startConnected()) return false;
  if (!meet.reader_.waitFor("update", "native-ready")) return false;
  // The results of these sends are not looked at: a message that was not sent shows as a missing
  // state below.
  meet.send("update", "init", testing_support::initJson());
  meet.send("update", "updateLocal", testing_support::initJson());
  meet.send("request", "joinRoom", testing_support::joinJson(host));
  // && evaluates from left to right, so the two calls read the two states in the order they were
  // sent.
  if (!(meet.nextState() == "initMeeting" && meet.nextState() == "inMeeting" &&
        meet.reader_.waitFor("localRequest", "-13011")))
    return false;
  // The meeting window asks for the room's user list once it has the room.
  for (const auto& m : meet.reader_.skipped())
    if (m.type == "serverRequest" && m.command == "2071") return true;
  // Reached only if the waits above did not already pass over the request. Without the look at
  // skipped() this wait would time out whenever the request had come before -13011.
  return meet.reader_.waitFor("serverRequest", "2071").has_value();
}

// Wraps data as a signal of this test's room. The value is a copy, so adding roomId leaves the
// caller's object alone: socketData(508, kick) gives {"cmd":508,"data":{...,"roomId":...}}.
Json::Value socketData(int cmd, Json::Value data) {
  data["roomId"] = testing_support::kRoom;
  Json::Value v;
  v["cmd"] = cmd;
  v["data"] = data;
  return v;
}

// Lists the given peers with audio and video both 1. listPeer is set to an array first, so an
// empty list of ids still gives [] and not null.
Json::Value pingOf(std::vector<int> ids) {
  Json::Value d;
  d["id"] = testing_support::kRoom;
  d["listPeer"] = Json::Value(Json::arrayValue);
  for (int id : ids) {
    Json::Value p;
    p["id"] = id;
    p["audio"] = 1;
    p["video"] = 1;
    d["listPeer"].append(p);
  }
  return d;
}

TEST(KestroMeetMeetingTest, InterruptReportsInterruptAndTheSameRoomReconnects) {
  Meet meet;
  ASSERT_TRUE(joined(meet));
  Json::Value interrupt;
  interrupt["roomId"] = testing_support::kRoom;
  // The interruption names this user's own peer; the meeting of this process is the one that
  // breaks off.
  interrupt["peerId"] = int(testing_support::kMyPeer);
  ASSERT_TRUE(meet.send("update", "interrupt", interrupt));
  ASSERT_TRUE(meet.reader_.waitFor("localRequest", "-13012"));
  EXPECT_EQ(meet.nextState(), "interrupt");
  // Reading up to the interrupt state passed over whatever came before it, so a leave request sent
  // on the way would be among these.
  for (const auto& m : meet.reader_.skipped()) EXPECT_NE(m.command, "2069") << "no leave request while interrupted";
  // Neither init nor updateLocal is sent again: what the process got before the interruption still
  // serves for the same room.
  ASSERT_TRUE(meet.send("request", "joinRoom", testing_support::joinJson(true)));
  EXPECT_EQ(meet.nextState(), "initMeeting");
  EXPECT_EQ(meet.nextState(), "inMeeting");
}

TEST(KestroMeetMeetingTest, APingWithoutThisUserLeavesOnlyFromTheSecondPing) {
  Meet meet;
  ASSERT_TRUE(joined(meet));
  // Only peer 20 is listed, so this user is absent from the room as the server sees it.
  ASSERT_TRUE(meet.send("recvSignal", "pingData", pingOf({20})));
  // Everything that arrives within 300 ms is looked at; a leave that had begun would show here as
  // -13012 or a state.
  for (const auto& m : meet.reader_.drain(300)) {
    if (m.command == "2071") continue;  // the window refreshes the room's user list
    ADD_FAILURE() << "the first ping removes nobody: " << m.text;
  }
  // The same list a second time: one absence is tolerated, the next one ends the meeting.
  ASSERT_TRUE(meet.send("recvSignal", "pingData", pingOf({20})));
  ASSERT_TRUE(meet.reader_.waitFor("localRequest", "-13012"));
  EXPECT_EQ(meet.nextState(), "free");
  for (const auto& m : meet.reader_.skipped()) EXPECT_NE(m.command, "2069") << "a kicked member sends no leave";
}

// The room's server relays only the host's actions, and the owner's peer id known here can lag behind
// a host change: a kick naming this user ends its meeting whoever the signal names as the sender.
TEST(KestroMeetMeetingTest, AKickOfThisUserEndsItsMeetingFromANewHostNotYetKnown) {
  Meet meet;
  ASSERT_TRUE(joined(meet, /*host=*/false));  // the owner is peer 99
  Json::Value member;
  member["id"] = 20;
  member["name"] = "Member";
  // Peer 20 first enters the room through signal 502, so the kick comes from a known member who is
  // not the owner known here, 99.
  ASSERT_TRUE(meet.send("recvSignal", "socketData", socketData(502, member)));
  Json::Value kick;
  kick["id"] = 20;
  // In the kick, id is the sender and receiver the one to be removed.
  kick["receiver"] = int(testing_support::kMyPeer);
  ASSERT_TRUE(meet.send("recvSignal", "socketData", socketData(508, kick)));
  EXPECT_EQ(meet.nextState(), "free");
}

TEST(KestroMeetMeetingTest, ABadSignalIdIsAnsweredWithTheAfterSignalRequest) {
  Meet meet;
  ASSERT_TRUE(joined(meet));
  // The signal's data holds nothing but the roomId that socketData adds, so it names no peer.
  ASSERT_TRUE(meet.send("recvSignal", "socketData", socketData(504, Json::Value(Json::objectValue))));
  // joined() has already consumed the -13011 that belongs to the join, so only a second one, sent
  // because of the signal, can satisfy this wait.
  EXPECT_TRUE(meet.reader_.waitFor("localRequest", "-13011"));
  EXPECT_TRUE(meet.child_.running());
}

// The lines of the application log on the process's standard output: "___{[TEXT]}TICK___", errors
// with "YErr" in front; the tick counts milliseconds modulo 100000.
struct LogLine {
  std::string text;
  long tick = 0;
};
// Reads the whole file anew at each call, since the child is still writing to it. A line caught
// half written lacks its closing ___ and does not match; a later call finds it complete.
std::vector<LogLine> stdoutLines(const Meet& meet) {
  std::ifstream in(meet.chat_.folder() + "/stdout.txt");
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  // "___{[abc]}12345___" gives the text "abc" and the tick 12345. The text may hold brackets but
  // no newline, so a match cannot run from one line into the next.
  static const std::regex line(R"(___(?:YErr)?\{\[([^\n]*)\]\}(\d+)___)");
  std::vector<LogLine> lines;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
    lines.push_back({(*it)[1].str(), std::stol((*it)[2].str())});
  return lines;
}
// Counts lines, not occurrences: a line holding the part twice counts once.
int countWith(const std::vector<LogLine>& lines, const std::string& part) {
  int n = 0;
  for (const LogLine& l : lines)
    if (l.text.find(part) != std::string::npos) ++n;
  return n;
}

// Joins with the debug log on (the log keeps the main lines the test waits for).
bool joinedWithDebugLog(Meet& meet) {
  if (!meet.startConnected() || !meet.reader_.waitFor("update", "native-ready")) return false;
  Json::Value join = testing_support::joinJson(true);
  // The setting travels inside the join's own data, so the debug log applies from this join on.
  join["callData"]["callSetting"]["debugLog"] = true;
  meet.send("update", "init", testing_support::initJson());
  meet.send("update", "updateLocal", testing_support::initJson());
  meet.send("request", "joinRoom", join);
  return meet.nextState() == "initMeeting" && meet.nextState() == "inMeeting";
}

// This user comes first in the list and peer 20 second, so index 1 changes the partner's audio.
// Keeping the user's own id in the list matters: two pings without it would end the meeting in the
// middle of the test.
Json::Value pingWith(const std::string& room, int partnerAudio) {
  Json::Value d = pingOf({int(testing_support::kMyPeer), 20});
  d["id"] = room;
  d["listPeer"][1]["audio"] = partnerAudio;
  return d;
}

// Each kind of bad input from the chat client or the meeting's server, sent many times at once: the
// kind's line comes once, the next one a second later at the earliest with the count held back in
// between, and the process goes on to handle a good message and the meeting.
TEST(KestroMeetFloodTest, EachKindOfBadInputIsLoggedAtMostOnceASecondWithTheCountHeldBack) {
  constexpr int kBad = 100;
  // One kind of bad input. line is a fixed part of the log line it causes, without the held-back
  // count, so it matches with or without that count.
  struct Case {
    const char* name;
    bool inMeeting;
    std::function<bool(Meet&, int)> sendBad;  // the i-th bad input
    const char* line;
  };
  // The last case alternates the audio states 3 and 4: both must fall under one limit, which
  // therefore has to go by the kind of input and not by its value.
  const Case cases[] = {
      {"bad cipher text", false, [](Meet& m, int) { return m.chat_.writeRaw("zz$"); },
       "message dropped: bad cipher text"},
      {"unknown message type", false, [](Meet& m, int) { return m.send("bogus", "x", Json::Value()); },
       "Undefined message"},
      {"unknown signal", false,
       [](Meet& m, int) { return m.send("recvSignal", "bogus", Json::Value(Json::objectValue)); },
       "YParserRecvSignal but kUndefinedCmd bogus"},
      {"unknown response", false, [](Meet& m, int) { return m.send("response", "bogus", Json::Value()); },
       "YParserResponse but kUndefinedCmd bogus"},
      {"join before init", false,
       [](Meet& m, int) { return m.send("request", "joinRoom", testing_support::joinJson(true)); },
       "invalid join meeting info, no init info"},
      {"ping from another meeting", true,
       [](Meet& m, int) { return m.send("recvSignal", "pingData", pingWith("room-2", 1)); },
       "signal from another meeting, room-2-"},
      {"ping with an invalid audio state", true,
       [](Meet& m, int i) { return m.send("recvSignal", "pingData", pingWith(testing_support::kRoom, 3 + i % 2)); },
       "update by ping but invalid audio state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Meet meet;
    if (c.inMeeting) {
      ASSERT_TRUE(joinedWithDebugLog(meet));
      // A valid ping lists peer 20 first, so the invalid ones that follow are updates of a partner
      // already named.
      ASSERT_TRUE(meet.send("recvSignal", "pingData", pingWith(testing_support::kRoom, 1)));
    } else {
      ASSERT_TRUE(meet.startConnected());
      ASSERT_TRUE(meet.reader_.waitFor("update", "native-ready"));
    }
    // A good message whose main line marks where the process has read to.
    int marks = 0;
    // Sends a marker and waits until the log shows as many marker lines as were sent. The count is
    // needed because the file keeps the earlier ones: the second call waits for two. After 20
    // seconds it gives up with false.
    auto readThrough = [&] {
      ++marks;
      if (!meet.send("update", "updateLang", Json::Value())) return false;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (countWith(stdoutLines(meet), "receive update language") < marks) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return true;
    };
    for (int i = 0; i < kBad; ++i) ASSERT_TRUE(c.sendBad(meet, i));
    ASSERT_TRUE(readThrough());
    // The limit's interval passes, then one more.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // A held-back count is written only with a later line of the same kind, so one more bad input
    // is needed to bring it out.
    ASSERT_TRUE(c.sendBad(meet, kBad));
    ASSERT_TRUE(readThrough());

    std::vector<LogLine> lines;
    for (const LogLine& l : stdoutLines(meet))
      if (l.text.find(c.line) != std::string::npos) lines.push_back(l);
    // Two lines are the least: one from the burst, one from the input after the pause. A slow
    // machine may spread the burst over more than a second and get more, so the exact number is
    // left open.
    ASSERT_GE(lines.size(), 2u);
    static const std::regex held(R"( \((\d+) more since the last line\)$)");
    long counted = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::smatch m;
      const bool carries = std::regex_search(lines[i].text, m, held);
      // Each line stands for itself plus the count it carries. If the burst gives one line, the
      // last carries 99: 1 + (1 + 99) = 101, which is kBad + 1.
      counted += 1 + (carries ? std::stol(m[1].str()) : 0);
      if (i == 0) continue;
      EXPECT_TRUE(carries) << lines[i].text;
      // Adding 100000 before the modulo handles a tick that wrapped around: from 99800 to 850
      // gives (850 - 99800 + 100000) % 100000 = 1050 ms.
      const long gap = (lines[i].tick - lines[i - 1].tick + 100000) % 100000;
      // 900 instead of 1000 leaves some room between the moment the limit is measured and the tick
      // that is printed.
      EXPECT_GE(gap, 900) << lines[i - 1].text << " then " << lines[i].text;
    }
    EXPECT_EQ(counted, kBad + 1) << "every bad input is written or counted";

    // The process goes on: it joins (unless in the meeting already) and leaves on the request.
    if (!c.inMeeting) {
      ASSERT_TRUE(meet.send("update", "init", testing_support::initJson()));
      ASSERT_TRUE(meet.send("update", "updateLocal", testing_support::initJson()));
      ASSERT_TRUE(meet.send("request", "joinRoom", testing_support::joinJson(true)));
    }
    Json::Value end;
    end["reason"] = "logout";
    ASSERT_TRUE(meet.send("request", "endCall", end));
    // The leave request shows that the join and the end sent after the flood were both acted on.
    EXPECT_TRUE(meet.reader_.waitFor("serverRequest", "2069", 10000));
    EXPECT_TRUE(meet.child_.running());
  }
}

// The chat store's pass phrase setting is taken out of the process's environment at the start: the
// URL opener the window starts for an e-mail invitation does not inherit it, and the store is still
// keyed as before: by the setting, not at all for a malformed one (whose value is never logged), or
// by the per-installation file when the setting is absent.
TEST(KestroMeetStoreTest, ThePassPhraseSettingReachesNoProgramItStartsAndKeysTheStore) {
  ASSERT_TRUE(testing_support::haveSqlcipherShell()) << "the sqlcipher shell is required";
  testing_support::XvfbServer x;
  ASSERT_TRUE(x.start(1280, 800)) << x.error();
  const std::string setting = "KESTRO_CHAT_STORE_PASSPHRASE";
  const std::string filePhrase = "File-kept-pass-phrase-of-33-char!";
  struct Case {
    const char* name;
    std::optional<std::string> value;  // the setting, when given
    std::string keyPhrase;             // the phrase the store is keyed with; empty: no store
    bool storeUsed = true;             // false: the start names no user, the store is never used
  };
  // A valid setting has 33 printable ASCII characters; the malformed one has 23. The last case has
  // a valid setting but no user, so there must be no store in spite of it.
  const Case cases[] = {
      {"set", std::string("Configured-pass-phrase-of-33-char"), "Configured-pass-phrase-of-33-char"},
      {"malformed", std::string("too short a pass phrase"), ""},
      {"absent, the stored file", std::nullopt, filePhrase},
      {"set, the store not used", std::string("Configured-pass-phrase-of-33-char"), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Meet meet;
    const std::string folder = meet.chat_.folder();
    // The desktop's URL opener, first on the path: it writes its environment and arguments down.
    const std::string bin = folder + "/bin";
    const std::string seen = folder + "/opener.txt";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(bin)));
    {
      std::ofstream opener(bin + "/xdg-open");
      // The script writes to a .part file and renames it at the end. A rename within one folder is
      // atomic, so once opener.txt exists it is complete and the wait below cannot read half of
      // it.
      opener << "#!/bin/sh\n{ env; echo \"args: $*\"; } > '" << seen << ".part'\nmv '" << seen << ".part' '" << seen
             << "'\n";
    }
    ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0700), 0);
    const std::string database = folder + "/Kestro/Kestro/database";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(database)));
    {
      // The phrase file is there in each case, so the "set" case also shows that the setting takes
      // precedence over it.
      std::ofstream phrase(database + "/store_passphrase");
      phrase << filePhrase;
    }
    ASSERT_EQ(chmod((database + "/store_passphrase").c_str(), 0600), 0);

    // These replace the offscreen platform of Meet::start with xcb on the virtual display. The
    // original path stays behind the test's folder, as the script itself needs env and mv.
    std::map<std::string, std::string> env = {{"QT_QPA_PLATFORM", "xcb"},
                                              {"DISPLAY", x.display()},
                                              {"PATH", bin + ":" + std::string(getenv("PATH"))},
                                              {"KESTRO_TEST_INVITE_BY_EMAIL", "1"}};
    if (c.value) env[setting] = *c.value;
    ASSERT_TRUE(meet.startConnected(env));
    ASSERT_TRUE(meet.reader_.waitFor("update", "native-ready"));
    Json::Value init = testing_support::initJson();
    // Only init loses the user. updateLocal still carries it below, and even so no store may
    // appear.
    if (!c.storeUsed) init.removeMember("local");
    ASSERT_TRUE(meet.send("update", "init", init));
    ASSERT_TRUE(meet.send("update", "updateLocal", testing_support::initJson()));
    ASSERT_TRUE(meet.send("request", "joinRoom", testing_support::joinJson(true)));
    EXPECT_EQ(meet.nextState(), "initMeeting");
    EXPECT_EQ(meet.nextState(), "inMeeting");
    // Another member's message, which the chat keeps in this user's store.
    const std::string text = "kept for the " + std::string(c.name) + " case";
    Json::Value chat;
    chat["type"] = "resLocalRequest";
    chat["command"] = 552;
    // A reference into chat, so the fields set through it end up in the message sent. Its data is
    // JSON text inside a string, not a nested object. The text differs from case to case.
    Json::Value& msg = chat["data"]["msg"];
    chat["data"]["roomId"] = testing_support::kRoom;
    msg["fromId"] = "u-bob";
    msg["msgId"] = 31;
    msg["clientMsgId"] = 500;
    msg["ts"] = "500";
    msg["actionId"] = 4;
    msg["toIds"] = Json::Value(Json::arrayValue);
    msg["data"] = R"({"text":")" + text + R"("})";
    ASSERT_TRUE(meet.chat_.sendMessage(compact(chat)));

    // The opener was started, with the process's environment, less the setting.
    for (int waited = 0; waited < 15000 && access(seen.c_str(), F_OK) != 0; waited += 50)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The newline in front gives the first line the same start as the others, so a search for
    // "\nNAME=" finds a variable by its whole name on any line.
    const std::string opened = "\n" + testing_support::readFile(seen);
    // Only the lines that matter are shown: the rest is the test's own environment.
    const size_t args = opened.find("\nargs: ");
    ASSERT_NE(args, std::string::npos) << "the opener was not started";
    // 15 is the length of "\nargs: mailto:?", so only the start of the address is compared and not
    // the invitation's text.
    EXPECT_EQ(opened.compare(args, 15, "\nargs: mailto:?"), 0) << opened.substr(args);
    // A check on the check: with an empty environment the next expectation would hold for the
    // wrong reason.
    EXPECT_NE(opened.find("\nKESTRO_TEST_INVITE_BY_EMAIL=1\n"), std::string::npos) << "the environment is not passed on";
    EXPECT_EQ(opened.find("\n" + setting + "="), std::string::npos) << "the opener inherits " << setting;
    // Looks for the value itself, so it would also be found under another variable's name or among
    // the arguments.
    if (c.value) EXPECT_EQ(opened.find(*c.value), std::string::npos) << "the opener sees the pass phrase";

    const std::string store = database + "/u-me/kestro_db.db";
    if (!c.storeUsed) {
      EXPECT_NE(access(store.c_str(), F_OK), 0) << "no user, no store";
      // Nothing more to check in this case; the destructor of meet ends the child.
      continue;
    }
    if (c.keyPhrase.empty()) {
      // Not opened at all; the error names the setting, never its value.
      bool logged = false;
      // The store is opened some time after the join, so the log is polled for up to 15 seconds
      // instead of being read once.
      for (int waited = 0; waited < 15000 && !logged; waited += 50) {
        logged = countWith(stdoutLines(meet), setting + " is not 33 printable ASCII characters") > 0;
        if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_TRUE(logged);
      EXPECT_EQ(testing_support::readFile(folder + "/stdout.txt").find(*c.value), std::string::npos);
      EXPECT_EQ(testing_support::readFile(folder + "/stderr.txt").find(*c.value), std::string::npos);
      // The refusal must not lead to a store kept in plain text either.
      EXPECT_EQ(testing_support::readFile(store).find(text), std::string::npos);
      continue;
    }
    // The key is the SHA-256 of the user id directly followed by the phrase, so one phrase gives
    // each user another key. Its 32 bytes become 64 hex digits, and the x'...' form makes
    // SQLCipher take them as the key itself.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray("u-me") + QByteArray::fromStdString(c.keyPhrase), QCryptographicHash::Sha256);
    const std::string script =
        "PRAGMA key = \"x'" + digest.toHex().toStdString() + "'\";\nSELECT message FROM kestro_message;\n";
    testing_support::ShellResult read;
    // The child stores the message in its own time, so early tries may find no table or no row
    // yet; the query is repeated until the text shows up.
    for (int waited = 0; waited < 15000; waited += 100) {
      read = testing_support::runSqlcipher(store, script);
      if (read.output.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(read.output.find(text), std::string::npos) << read.output;
    // The query proves that the right key opens the store; this proves that the text cannot be
    // read from the file without one.
    EXPECT_EQ(testing_support::readFile(store).find(text), std::string::npos) << "kept encrypted";
  }
}

// The program itself, on its meeting engine: a join that names no meeting server fails.
TEST(KestroMeetProgramTest, AJoinWithoutAMeetingServerEndsFreeAgain) {
  Meet meet;
  // Runs the real program in place of the one with the recording peer, with the same pipes and
  // environment.
  ASSERT_TRUE(meet.start(std::nullopt, {}, "", KESTRO_MEET_PATH));
  ASSERT_TRUE(meet.chat_.connect(5000));
  EXPECT_EQ(meet.nextState(), "free");
  ASSERT_TRUE(meet.reader_.waitFor("localRequest", "-13071"));
  ASSERT_TRUE(meet.reader_.waitFor("update", "native-ready"));
  ASSERT_TRUE(meet.send("update", "init", testing_support::initJson()));
  ASSERT_TRUE(meet.send("update", "updateLocal", testing_support::initJson()));
  ASSERT_TRUE(meet.send("request", "joinRoom", testing_support::joinJson(true)));
  EXPECT_EQ(meet.nextState(), "initMeeting");
  // No endCall was sent: the program asks to leave by itself once the engine's join has failed.
  auto leave = meet.reader_.waitFor("serverRequest", "2069");
  ASSERT_TRUE(leave);
  EXPECT_EQ(leave->data["srcLeave"].asInt(), 9) << "the engine could not join: no server";
  // The free of the start was consumed above, so this is a new one: the failed join leaves the
  // process idle and able to take another.
  EXPECT_EQ(meet.nextState(), "free");
  EXPECT_TRUE(meet.child_.running());
}

}  // namespace
