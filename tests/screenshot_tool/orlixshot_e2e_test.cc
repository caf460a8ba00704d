// OrlixShot driven end to end as a child process: JSON lines on its standard input, framed replies and raw
// lines on its standard output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <csignal>
#include <optional>
#include <string>

#include "tests/support/child_process/child_process.h"

namespace {

using testing_support::ChildProcess;

struct Reply {
  int id = -1;
  QString cmd, data;
};

std::optional<Reply> unframe(const std::string& line) {
  const std::string head = "@cap_resp@", tail = "@end_cap_resp@";
  if (line.rfind(head, 0) != 0 || line.size() < head.size() + tail.size() ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
    return std::nullopt;
  }
  const QJsonObject envelope =
      QJsonDocument::fromJson(QByteArray::fromStdString(line.substr(head.size(), line.size() - head.size() - tail.size())))
          .object();
  const QJsonObject record = QJsonDocument::fromJson(envelope.value("data").toString().toUtf8()).object();
  return Reply{envelope.value("id").toInt(-1), record.value("cmd").toString(), record.value("data").toString()};
}

void startTool(ChildProcess& child, const std::string& program, const std::string& home) {
  ChildProcess::Options options;
  options.args = {program};
  options.env = {{"HOME", home},          {"TMPDIR", home},          {"XDG_CONFIG_HOME", home + "/.config"},
                 {"XDG_RUNTIME_DIR", home}, {"QT_QPA_PLATFORM", "offscreen"}};
  options.unsetEnv = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY"};
  options.workDir = home;
  options.stderrPath = home + "/stderr-" + std::to_string(reinterpret_cast<uintptr_t>(&child)) + ".txt";
  ASSERT_TRUE(child.start(options)) << child.error();
}

class OrlixShotE2e : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(home_.isValid()); }
  std::string home() const { return home_.path().toStdString(); }
  QTemporaryDir home_;
};

TEST_F(OrlixShotE2e, InitReplyThenListenerLineAndBadLinesDropped) {
  ChildProcess child;
  startTool(child, ORLIXSHOT_PATH, home());
  auto first = child.readLine(15000);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, R"(@cap_resp@{"data":"{\"cmd\":\"cap:initSuccess\",\"data\":\"\"}","id":1}@end_cap_resp@)");
  auto second = child.readLine(15000);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "Start listener");

  // Bad lines and a mistyped acknowledgement change nothing; reading goes on.
  child.writeLine("not json");
  child.writeLine("");
  child.writeLine(R"({"cmd":"orlix:capture","data":"x"})");
  child.writeLine(R"({"cmd":"orlix:nope","data":1})");
  child.writeLine(R"({"cmd":"orlix:recvAck","data":"7"})");
  child.writeLine(R"({"cmd":"orlix:getDataClipboard","data":"42"})");
  // The clipboard answer restarts the listener at once; recvReq waits behind the unacknowledged init reply.
  auto listener = child.readLine(15000);
  ASSERT_TRUE(listener);
  EXPECT_EQ(*listener, "Start listener");
  EXPECT_TRUE(child.quietFor(500));
  child.writeLine(R"({"cmd":"orlix:recvAck","data":1})");
  auto recv = child.readLine(15000);
  ASSERT_TRUE(recv);
  auto r = unframe(*recv);
  ASSERT_TRUE(r) << *recv;
  EXPECT_EQ(r->id, 2);
  EXPECT_EQ(r->cmd, "cap:recvReq");
  EXPECT_EQ(r->data, "orlix:getDataClipboard");
  child.writeLine(R"({"cmd":"orlix:recvAck","data":2})");
  auto clip = child.readLine(15000);
  ASSERT_TRUE(clip);
  r = unframe(*clip);
  ASSERT_TRUE(r) << *clip;
  EXPECT_EQ(r->id, 3);
  EXPECT_EQ(r->cmd, "cap:getClipboard");
  EXPECT_EQ(r->data, R"({"idReq":"42","urls":[]})");
  child.writeLine(R"({"cmd":"orlix:recvAck","data":3})");
  auto quit = child.readLine(15000);
  ASSERT_TRUE(quit);
  r = unframe(*quit);
  ASSERT_TRUE(r) << *quit;
  EXPECT_EQ(r->id, 4);
  EXPECT_EQ(r->cmd, "cap:quitAction");
  EXPECT_TRUE(child.running());
  child.kill(SIGKILL);
  child.wait(5000);
}

TEST_F(OrlixShotE2e, SingleInstanceSharedWithCaptureTool) {
  ChildProcess cap;
  startTool(cap, ORLIXCAP_PATH, home());
  ASSERT_TRUE(cap.readLineUntil([](const std::string& l) { return l.rfind("SUCCESS_INIT", 0) == 0; }, 15000));

  ChildProcess shot;
  startTool(shot, ORLIXSHOT_PATH, home());
  ASSERT_TRUE(shot.readLineUntil([](const std::string& l) { return l == "Start listener"; }, 15000));
  EXPECT_TRUE(cap.wait(15000)) << "the capture tool kept running";

  // A third start takes over from the second.
  ChildProcess third;
  startTool(third, ORLIXSHOT_PATH, home());
  ASSERT_TRUE(third.readLineUntil([](const std::string& l) { return l == "Start listener"; }, 15000));
  EXPECT_TRUE(shot.wait(15000)) << "the second instance kept running";

  // After kill -9 the stale marker does not stop a new start.
  third.kill(SIGKILL);
  third.wait(5000);
  ChildProcess fourth;
  startTool(fourth, ORLIXSHOT_PATH, home());
  ASSERT_TRUE(fourth.readLineUntil([](const std::string& l) { return l == "Start listener"; }, 15000));
  EXPECT_TRUE(fourth.running());
  fourth.kill(SIGKILL);
  fourth.wait(5000);
}

}  // namespace
