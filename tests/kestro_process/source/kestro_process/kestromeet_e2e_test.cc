// KestroMeet (its entry over the recording peer) driven as a child over its real FIFOs by the
// fake chat client.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <json/writer.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/kestro_process/source/kestro_meeting/meeting_fixture.h"
#include "tests/orlix_call_process/source/ycall/process/chat_reader.h"
#include "tests/support/chat_client/fake_chat_client.h"
#include "tests/support/child_process/child_process.h"

namespace {

using testing_support::ChatReader;
using testing_support::ChildProcess;
using testing_support::ProcessMessage;

std::string compact(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

class Meet {
 public:
  Meet() : chat_(testsupport::FakeChatClient::testSettings()) {}
  ~Meet() {
    if (child_.running()) {
      child_.kill(9);
      child_.wait(5000);
    }
  }

  bool start(std::optional<std::vector<std::string>> args = std::nullopt, std::map<std::string, std::string> env = {},
             const std::string& workDir = "", const std::string& program = FAKE_ENGINE_KESTRO_MEET_PATH) {
    ChildProcess::Options o;
    o.workDir = workDir;
    o.args = {program};
    if (!args) args = std::vector<std::string>{chat_.toChatPath(), chat_.fromChatPath()};
    o.args.insert(o.args.end(), args->begin(), args->end());
    const auto s = testsupport::FakeChatClient::testSettings();
    o.env = {{"ORLIX_PIPE_KEY", rora_call::YCrytoMessage::toHex(s.key)},
             {"ORLIX_PIPE_IV", rora_call::YCrytoMessage::toHex(s.iv)},
             {"QT_QPA_PLATFORM", "offscreen"},
             {"XDG_RUNTIME_DIR", chat_.folder()},
             {"XDG_DATA_HOME", chat_.folder()}};
    for (auto& [k, v] : env) o.env[k] = v;
    o.stderrPath = chat_.folder() + "/stderr.txt";
    o.stdoutPath = chat_.folder() + "/stdout.txt";
    return child_.start(o);
  }
  bool startConnected(std::map<std::string, std::string> env = {}) {
    return start(std::nullopt, std::move(env)) && chat_.connect(5000);
  }
  bool send(const std::string& type, const std::string& command, const Json::Value& data) {
    Json::Value m;
    m["type"] = type;
    m["command"] = command;
    m["data"] = data;
    return chat_.sendMessage(compact(m));
  }
  int exitCode(int timeoutMs = 15000) {
    auto status = child_.wait(timeoutMs);
    if (!status) return -1;
    if (WIFEXITED(*status)) return WEXITSTATUS(*status);
    if (WIFSIGNALED(*status)) return 128 + WTERMSIG(*status);
    return -1;
  }
  // The next -2001 state sent.
  std::string nextState() {
    auto m = reader_.waitFor("localRequest", "-2001", 5000);
    return m ? m->data["state"].asString() : std::string("(none)");
  }

  testsupport::FakeChatClient chat_;
  ChatReader reader_{chat_};
  ChildProcess child_;
};

TEST(KestroMeetStartTest, WrongArgumentCountsEndWith255) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"one"}, {"a", "b", "c"}}) {
    SCOPED_TRACE(args.size());
    Meet meet;
    ASSERT_TRUE(meet.start(args));
    EXPECT_EQ(meet.exitCode(), 255);
  }
}

TEST(KestroMeetStartTest, TheDataFoldersAreMadeOneLevelAtATime) {
  {
    Meet meet;  // the location's own folder is missing: nothing is made
    ASSERT_TRUE(meet.start(std::vector<std::string>{}));
    EXPECT_EQ(meet.exitCode(), 255);
    EXPECT_NE(access((meet.chat_.folder() + "/Kestro").c_str(), F_OK), 0);
  }
  Meet meet;
  ASSERT_EQ(mkdir((meet.chat_.folder() + "/Kestro").c_str(), 0700), 0);
  ASSERT_TRUE(meet.start(std::vector<std::string>{}));
  EXPECT_EQ(meet.exitCode(), 255);
  EXPECT_EQ(access((meet.chat_.folder() + "/Kestro/Kestro/downloads/avatars").c_str(), F_OK), 0);
}

TEST(KestroMeetStartTest, ACrashWritesTheDumpBesideTheWorkingFolder) {
  Meet meet;
  const std::string work = meet.chat_.folder() + "/work";
  ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
  ASSERT_TRUE(meet.start(std::nullopt, {}, work));
  ASSERT_TRUE(meet.chat_.connect(5000));
  ASSERT_TRUE(meet.reader_.waitFor("update", "native-ready"));
  meet.child_.kill(SIGSEGV);
  EXPECT_EQ(meet.exitCode(), 128 + SIGSEGV);
  struct stat st {};
  ASSERT_EQ(stat((meet.chat_.folder() + "/kestro.dmp").c_str(), &st), 0);
  EXPECT_GT(st.st_size, 0);
}

TEST(KestroMeetStartTest, PipesThatDoNotExistEndWith254) {
  Meet meet;
  ASSERT_TRUE(meet.start(std::vector<std::string>{meet.chat_.folder() + "/no_out", meet.chat_.folder() + "/no_in"}));
  EXPECT_EQ(meet.exitCode(), 254);
}

TEST(KestroMeetStartTest, FreeThenTheConfigurationRequestThenNativeReady) {
  Meet meet;
  ASSERT_TRUE(meet.startConnected());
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
  ASSERT_TRUE(meet.send("update", "init", testing_support::initJson()));
  ASSERT_TRUE(meet.send("update", "updateLocal", testing_support::initJson()));
  ASSERT_TRUE(meet.send("request", "joinRoom", testing_support::joinJson(true)));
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
  EXPECT_EQ(leave->data["srcLeave"].asInt(), 8);
  ASSERT_TRUE(meet.reader_.waitFor("localRequest", "-13012"));
  EXPECT_EQ(meet.nextState(), "free");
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
  EXPECT_EQ(meet.nextState(), "free");
  EXPECT_EQ(meet.exitCode(), 2);
}

// Starts, joins and waits for the meeting; the messages on the way are read.
bool joined(Meet& meet, bool host = true) {
  if (!meet.startConnected()) return false;
  if (!meet.reader_.waitFor("update", "native-ready")) return false;
  meet.send("update", "init", testing_support::initJson());
  meet.send("update", "updateLocal", testing_support::initJson());
  meet.send("request", "joinRoom", testing_support::joinJson(host));
  if (!(meet.nextState() == "initMeeting" && meet.nextState() == "inMeeting" &&
        meet.reader_.waitFor("localRequest", "-13011")))
    return false;
  // The meeting window asks for the room's user list once it has the room.
  for (const auto& m : meet.reader_.skipped())
    if (m.type == "serverRequest" && m.command == "2071") return true;
  return meet.reader_.waitFor("serverRequest", "2071").has_value();
}

Json::Value socketData(int cmd, Json::Value data) {
  data["roomId"] = testing_support::kRoom;
  Json::Value v;
  v["cmd"] = cmd;
  v["data"] = data;
  return v;
}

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
  interrupt["peerId"] = int(testing_support::kMyPeer);
  ASSERT_TRUE(meet.send("update", "interrupt", interrupt));
  ASSERT_TRUE(meet.reader_.waitFor("localRequest", "-13012"));
  EXPECT_EQ(meet.nextState(), "interrupt");
  for (const auto& m : meet.reader_.skipped()) EXPECT_NE(m.command, "2069") << "no leave request while interrupted";
  ASSERT_TRUE(meet.send("request", "joinRoom", testing_support::joinJson(true)));
  EXPECT_EQ(meet.nextState(), "initMeeting");
  EXPECT_EQ(meet.nextState(), "inMeeting");
}

TEST(KestroMeetMeetingTest, APingWithoutThisUserLeavesOnlyFromTheSecondPing) {
  Meet meet;
  ASSERT_TRUE(joined(meet));
  ASSERT_TRUE(meet.send("recvSignal", "pingData", pingOf({20})));
  for (const auto& m : meet.reader_.drain(300)) {
    if (m.command == "2071") continue;  // the window refreshes the room's user list
    ADD_FAILURE() << "the first ping removes nobody: " << m.text;
  }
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
  ASSERT_TRUE(meet.send("recvSignal", "socketData", socketData(502, member)));
  Json::Value kick;
  kick["id"] = 20;
  kick["receiver"] = int(testing_support::kMyPeer);
  ASSERT_TRUE(meet.send("recvSignal", "socketData", socketData(508, kick)));
  EXPECT_EQ(meet.nextState(), "free");
}

TEST(KestroMeetMeetingTest, ABadSignalIdIsAnsweredWithTheAfterSignalRequest) {
  Meet meet;
  ASSERT_TRUE(joined(meet));
  ASSERT_TRUE(meet.send("recvSignal", "socketData", socketData(504, Json::Value(Json::objectValue))));
  EXPECT_TRUE(meet.reader_.waitFor("localRequest", "-13011"));
  EXPECT_TRUE(meet.child_.running());
}

// The program itself, on its meeting engine: a join that names no meeting server fails.
TEST(KestroMeetProgramTest, AJoinWithoutAMeetingServerEndsFreeAgain) {
  Meet meet;
  ASSERT_TRUE(meet.start(std::nullopt, {}, "", KESTRO_MEET_PATH));
  ASSERT_TRUE(meet.chat_.connect(5000));
  EXPECT_EQ(meet.nextState(), "free");
  ASSERT_TRUE(meet.reader_.waitFor("localRequest", "-13071"));
  ASSERT_TRUE(meet.reader_.waitFor("update", "native-ready"));
  ASSERT_TRUE(meet.send("update", "init", testing_support::initJson()));
  ASSERT_TRUE(meet.send("update", "updateLocal", testing_support::initJson()));
  ASSERT_TRUE(meet.send("request", "joinRoom", testing_support::joinJson(true)));
  EXPECT_EQ(meet.nextState(), "initMeeting");
  auto leave = meet.reader_.waitFor("serverRequest", "2069");
  ASSERT_TRUE(leave);
  EXPECT_EQ(leave->data["srcLeave"].asInt(), 9) << "the engine could not join: no server";
  EXPECT_EQ(meet.nextState(), "free");
  EXPECT_TRUE(meet.child_.running());
}

}  // namespace
