// OrlixShot driven end to end as a child process: JSON lines on its standard input, framed replies and raw
// lines on its standard output; the overlay under a private Xvfb, clicks and keys through xdotool, the clipboard
// read back over X.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/capture_tool/reply_capture.h"
#include "tests/support/child_process/child_process.h"
#include "tests/support/child_process/tool_options.h"
#include "tests/support/xvfb/x_tools.h"
#include "tests/support/xvfb/xvfb_server.h"

namespace {

using testing_support::ChildProcess;

using Reply = Framed;

std::optional<Reply> unframe(const std::string& line) { return unframeReply(line); }

void startTool(ChildProcess& child, const std::string& program, const std::string& home,
               const std::string& display = "", const std::map<std::string, std::string>& env = {},
               const std::string& name = "") {
  ChildProcess::Options options = testing_support::toolOptions(program, home, display);
  for (const auto& [key, value] : env) options.env[key] = value;
  options.stderrPath = home + "/stderr-" + (name.empty() ? std::to_string(reinterpret_cast<uintptr_t>(&child)) : name) +
                       ".txt";
  ASSERT_TRUE(child.start(options)) << child.error();
}

// What a failure needs to say why: the standard error of every tool started in `home` (also the runtime
// folder, where the marker and the socket file live) and the files there.
std::string toolDiagnostics(const std::string& home) {
  std::string text = "\nfiles in " + home + ":";
  const QDir dir(QString::fromStdString(home));
  for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name))
    text += " " + entry.fileName().toStdString();
  for (const QFileInfo& entry : dir.entryInfoList({"stderr-*.txt"}, QDir::Files, QDir::Name)) {
    QFile file(entry.filePath());
    if (!file.open(QIODevice::ReadOnly)) continue;
    text += "\n--- " + entry.fileName().toStdString() + " ---\n" + file.readAll().toStdString();
  }
  return text;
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
  const auto listening = [](const std::string& l) { return l == "Start listener"; };
  ChildProcess cap;
  startTool(cap, ORLIXCAP_PATH, home(), "", {}, "1-cap");
  ASSERT_TRUE(cap.readLineUntil([](const std::string& l) { return l.rfind("SUCCESS_INIT", 0) == 0; }, 15000))
      << toolDiagnostics(home());

  ChildProcess shot;
  startTool(shot, ORLIXSHOT_PATH, home(), "", {}, "2-shot");
  ASSERT_TRUE(shot.readLineUntil(listening, 15000)) << toolDiagnostics(home());
  EXPECT_TRUE(cap.wait(15000)) << "the capture tool kept running" << toolDiagnostics(home());

  // A third start takes over from the second.
  ChildProcess third;
  startTool(third, ORLIXSHOT_PATH, home(), "", {}, "3-shot");
  ASSERT_TRUE(third.readLineUntil(listening, 15000)) << toolDiagnostics(home());
  EXPECT_TRUE(shot.wait(15000)) << "the second instance kept running" << toolDiagnostics(home());

  // After kill -9 the stale marker does not stop a new start.
  third.kill(SIGKILL);
  third.wait(5000);
  ChildProcess fourth;
  startTool(fourth, ORLIXSHOT_PATH, home(), "", {}, "4-shot");
  ASSERT_TRUE(fourth.readLineUntil(listening, 15000)) << toolDiagnostics(home());
  EXPECT_TRUE(fourth.running()) << toolDiagnostics(home());
  fourth.kill(SIGKILL);
  fourth.wait(5000);
}

// Starts in quick succession (a hand-over still under way when the next one starts) end with one instance,
// and a later start reaches it.
TEST_F(OrlixShotE2e, QuickStartsLeaveOneInstance) {
  ChildProcess cap;
  startTool(cap, ORLIXCAP_PATH, home(), "", {}, "1-cap");
  ASSERT_TRUE(cap.readLineUntil([](const std::string& l) { return l.rfind("SUCCESS_INIT", 0) == 0; }, 15000))
      << toolDiagnostics(home());
  ChildProcess shots[3];
  for (int i = 0; i < 3; ++i) startTool(shots[i], ORLIXSHOT_PATH, home(), "", {}, std::to_string(i + 2) + "-shot");
  const auto alive = [&] {
    int count = cap.running() ? 1 : 0;
    for (ChildProcess& shot : shots) count += shot.running() ? 1 : 0;
    return count;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (alive() > 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(alive(), 1) << "instances left running" << toolDiagnostics(home());
  ChildProcess* left = nullptr;
  for (ChildProcess& shot : shots)
    if (shot.running()) left = &shot;
  ASSERT_NE(left, nullptr) << "the capture tool outlived newer instances" << toolDiagnostics(home());

  ChildProcess later;
  startTool(later, ORLIXSHOT_PATH, home(), "", {}, "5-shot");
  EXPECT_TRUE(left->wait(15000)) << "a later start did not reach the instance left" << toolDiagnostics(home());
  EXPECT_TRUE(later.running());
  later.kill(SIGKILL);
  later.wait(5000);
}

using testing_support::clipboardImage;
using testing_support::xdotool;
using testing_support::xdotoolOutput;

// A capture session: OrlixShot under Xvfb (1280 × 800, no window manager), initialised, with the overlay of one
// "orlix:capture" on the screen.
class CaptureSession : public OrlixShotE2e {
 protected:
  void SetUp() override {
    OrlixShotE2e::SetUp();
    ASSERT_TRUE(xvfb_.start(1280, 800)) << xvfb_.error();
    startTool(child_, ORLIXSHOT_PATH, home(), xvfb_.display(), env_);
    auto init = reply();
    ASSERT_TRUE(init);
    EXPECT_EQ(init->cmd, "cap:initSuccess");
    ack();
  }
  void TearDown() override {
    child_.kill(SIGKILL);
    child_.wait(5000);
  }
  void ack() { child_.writeLine(R"({"cmd":"orlix:recvAck","data":1})"); }
  std::optional<Reply> reply(int timeoutMs = 15000) {
    auto line = child_.readLineUntil([](const std::string& l) { return unframe(l).has_value(); }, timeoutMs, &raw_);
    if (!line) return std::nullopt;
    return unframe(*line);
  }
  // Sends the capture command and waits for the overlay covering the screen; its window id.
  std::string capture(const std::string& data) {
    child_.writeLine(R"({"cmd":"orlix:capture","data":)" + data + "}");
    auto received = reply();
    if (!received || received->cmd != "cap:recvReq" || received->data != "orlix:capture") return "";
    ack();
    const std::regex entry(R"(Window (\d+)\s+Position: [-0-9]+,[-0-9]+ \(screen: \d+\)\s+Geometry: 1280x800)");
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string listing =
          xdotoolOutput(xvfb_.display(), "search --onlyvisible --class OrlixShot getwindowgeometry %@");
      std::smatch m;
      if (std::regex_search(listing, m, entry)) return m[1];
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }
  bool keyTo(const std::string& window, const std::string& keys) {
    return xdotool(xvfb_.display(), "windowfocus --sync " + window) == 0 &&
           xdotool(xvfb_.display(), "key " + keys) == 0;
  }
  // Replies (acknowledging each) until `cmd`; nothing when another reply comes first.
  std::optional<Reply> expectReply(const QString& cmd) {
    auto r = reply();
    if (!r) return std::nullopt;
    ack();
    if (r->cmd != cmd) {
      ADD_FAILURE() << "expected " << cmd.toStdString() << ", got " << r->cmd.toStdString() << " "
                    << r->data.toStdString();
      return std::nullopt;
    }
    return r;
  }
  QString pictures() const { return QString::fromStdString(home()) + "/Pictures"; }

  testing_support::XvfbServer xvfb_;
  ChildProcess child_;
  std::vector<std::string> raw_;
  std::map<std::string, std::string> env_;  // more of the tool's environment, set before SetUp
};

TEST_F(CaptureSession, ClickSelectsTheDefaultBoxAndCtrlCCopiesIt) {
  const std::string overlay = capture(R"({"language":"_en","enableSend2Me":0})");
  ASSERT_FALSE(overlay.empty());
  ASSERT_EQ(xdotool(xvfb_.display(), "mousemove --sync 400 300 click 1"), 0);
  ASSERT_TRUE(keyTo(overlay, "ctrl+c"));
  auto copied = expectReply("cap:copyScrs");
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->data, "w=200#h=200");
  auto quit = expectReply("cap:quitAction");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->data, "");
  const QImage clip = clipboardImage(xvfb_.display());
  EXPECT_EQ(clip.size(), QSize(200, 200));
  // The overlay is gone and the next line is read.
  child_.writeLine(R"({"cmd":"orlix:getDataClipboard","data":"after"})");
  auto next = expectReply("cap:recvReq");
  ASSERT_TRUE(next);
  EXPECT_EQ(next->data, "orlix:getDataClipboard");
}

TEST_F(CaptureSession, ForwardWritesAPngThatDecodes) {
  const std::string overlay = capture(R"({"language":"_vi","enableSend2Me":0,"enableAccept":0})");
  ASSERT_FALSE(overlay.empty());
  // Drag a 300 × 150 selection; the action bar (131 wide) lies below its right end: cancel, then forward.
  ASSERT_EQ(xdotool(xvfb_.display(), "mousemove --sync 200 200 mousedown 1 mousemove --sync 350 275 "
                                     "mousemove --sync 500 350 mouseup 1"),
            0);
  ASSERT_EQ(xdotool(xvfb_.display(), "mousemove --sync 421 367 click 1"), 0);
  auto forwarded = expectReply("cap:forwardScrs");
  ASSERT_TRUE(forwarded);
  EXPECT_EQ(QFileInfo(forwarded->data).absolutePath(), pictures());
  EXPECT_TRUE(QFileInfo(forwarded->data).fileName().startsWith("Orlix_ScreenShot_"));
  // An outside decoder reads the file as a 300 × 150 PNG.
  const std::string identify = "identify -format '%m %w %h' '" + forwarded->data.toStdString() + "' 2>&1";
  std::string described;
  if (FILE* pipe = popen(identify.c_str(), "r")) {
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) described.append(buffer, n);
    pclose(pipe);
  }
  EXPECT_EQ(described, "PNG 300 150");
  EXPECT_TRUE(expectReply("cap:quitAction"));
}

TEST_F(CaptureSession, SaveAnswersTheFolder) {
  const std::string overlay = capture(R"({"language":"_en"})");
  ASSERT_FALSE(overlay.empty());
  ASSERT_EQ(xdotool(xvfb_.display(), "mousemove --sync 100 100 click 1"), 0);
  ASSERT_TRUE(keyTo(overlay, "ctrl+s"));
  // The save dialog proposes the pictures folder and the default name; Return takes it.
  std::string dialog;
  for (int attempt = 0; attempt < 100 && dialog.empty(); ++attempt) {
    dialog = xdotoolOutput(xvfb_.display(), "search --onlyvisible --name 'Save As'");
    if (dialog.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(dialog.empty());
  dialog = dialog.substr(0, dialog.find('\n'));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the dialog settle its focus
  ASSERT_TRUE(keyTo(dialog, "Return"));
  auto saved = expectReply("cap:saveScrs");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->data, pictures());
  const QStringList files = QDir(pictures()).entryList({"Orlix_ScreenShot_*.png"}, QDir::Files);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(QImage(pictures() + "/" + files.first()).size(), QSize(200, 200));
  EXPECT_TRUE(expectReply("cap:quitAction"));
}

// The same session with Qt's scale factor at 2: the overlay works in 640 × 400 pixels of two device pixels each.
class ScaledCaptureSession : public CaptureSession {
 protected:
  void SetUp() override {
    env_["QT_SCALE_FACTOR"] = "2";
    CaptureSession::SetUp();
  }
};

// A desktop whose every pixel tells where it is: red across, green down, blue in 64-pixel squares.
QImage desktopPicture() {
  QImage picture(1280, 800, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      picture.setPixel(x, y, qRgb(x * 255 / 1279, y * 255 / 799, ((x / 64 + y / 64) % 2) ? 200 : 40));
  return picture;
}

// The largest channel difference between two pictures of one size, over every pixel clear of the squares'
// edges (where the scaling blends two squares).
int largestDifference(const QImage& a, const QImage& b) {
  int largest = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (x % 32 == 0 || x % 32 == 31 || y % 32 == 0 || y % 32 == 31) continue;
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  return largest;
}

TEST_F(ScaledCaptureSession, TheCopiedPictureIsTheSelectedPartOfTheDesktop) {
  const QImage desktop = desktopPicture();
  ASSERT_TRUE(testing_support::setRootPicture(xvfb_.display(), desktop));
  const std::string overlay = capture(R"({"language":"_en"})");
  ASSERT_FALSE(overlay.empty());
  // A drag over the screen's (192, 192) to (832, 576): the overlay's (96, 96) to (416, 288).
  ASSERT_EQ(xdotool(xvfb_.display(), "mousemove --sync 192 192 mousedown 1 mousemove --sync 500 400 "
                                     "mousemove --sync 832 576 mouseup 1"),
            0);
  ASSERT_TRUE(keyTo(overlay, "ctrl+c"));
  auto copied = expectReply("cap:copyScrs");
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->data, "w=320#h=192");
  EXPECT_TRUE(expectReply("cap:quitAction"));
  const QImage clip = clipboardImage(xvfb_.display()).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(clip.size(), QSize(320, 192));
  const QImage expected =
      desktop.copy(192, 192, 640, 384).scaled(320, 192, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  EXPECT_LE(largestDifference(clip, expected), 8);
}

TEST_F(CaptureSession, EscapeCancelsWithOnlyQuitAction) {
  const std::string overlay = capture("{}");
  ASSERT_FALSE(overlay.empty());
  ASSERT_TRUE(keyTo(overlay, "Escape"));
  auto quit = expectReply("cap:quitAction");
  ASSERT_TRUE(quit);
  EXPECT_TRUE(child_.running());
}

}  // namespace
