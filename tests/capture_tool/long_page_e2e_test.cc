// The long-page capture of the real OrlixCap under a private Xvfb: the chat client's side played over the
// tool's standard input and output, pages put on the CLIPBOARD with xclip, the frame clicked with xdotool, the
// joined PNG decoded by ImageMagick's identify.
#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <csignal>
#include <iostream>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/capture_tool/orlixcap_tool.h"
#include "tests/support/xvfb/x_tools.h"
#include "tests/support/xvfb/xvfb_server.h"

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using orlixcap_test::Reply;
using orlixcap_test::Tool;
using testing_support::clipboardImage;
using testing_support::xdotool;

std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 256> chunk{};
  while (fgets(chunk.data(), int(chunk.size()), pipe)) out += chunk.data();
  const int rc = pclose(pipe);
  if (status) *status = rc;
  return out;
}

// The hole of the sessions: the chat client's content rectangle.
constexpr int kHoleX = 200, kHoleY = 100, kHoleW = 400, kHoleH = 300;
constexpr int kPageWidth = kHoleW;
// A point of the capture button on the hole's bottom edge.
constexpr int kButtonX = kHoleX + kHoleW / 2, kButtonY = kHoleY + kHoleH - 1;

class LongPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    ASSERT_TRUE(xvfb_.start(1280, 800)) << xvfb_.error();
    tool_ = std::make_unique<Tool>(home(), xvfb_.display());
    ASSERT_TRUE(tool_->started()) << tool_->child().error();
    ASSERT_EQ(tool_->child().readLine(orlixcap_test::kStallMs), "SUCCESS_INIT");
    root_ = windowAt(kButtonX, kButtonY);
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    tool_.reset();  // ends and reaps the tool, after a failure too
    if (HasFailure()) {
      QFile log(QString::fromStdString(home() + "/stderr.txt"));
      if (log.open(QIODevice::ReadOnly)) std::cerr << "OrlixCap's standard error:\n" << log.readAll().right(4000).toStdString();
    }
  }
  std::string home() const { return home_.path().toStdString(); }

  // Acknowledges replies until one named `cmd` arrives. The reader reads only when an action asks, so a
  // command's cap:recvReq may wait behind a clipboard-change notice until the next request; those two kinds are
  // recorded in `seen` and skipped.
  std::optional<Reply> waitFor(const QString& cmd, int timeoutMs = orlixcap_test::kStallMs) {
    for (int i = 0; i < 40; ++i) {
      auto r = tool_->reply(timeoutMs);
      if (!r) return std::nullopt;
      tool_->ack();
      if (r->cmd == cmd) return r;
      if (r->cmd == "cap:recvReq" || r->cmd == "orlix:changeDataClipboard") {
        seen_.push_back(r->cmd + " " + r->data);
        continue;
      }
      ADD_FAILURE() << "unexpected reply " << r->cmd.toStdString() << " " << r->data.toStdString() << " while waiting for "
                    << cmd.toStdString();
    }
    return std::nullopt;
  }
  void expectNext(const QString& cmd, const QString& data) {
    auto r = waitFor(cmd);
    ASSERT_TRUE(r) << "waiting for " << cmd.toStdString();
    EXPECT_EQ(r->data, data);
  }
  // Every command sent was taken with cap:recvReq.
  void expectAccepted(const std::vector<QString>& commands) {
    std::vector<QString> accepted;
    for (const QString& s : seen_)
      if (s.startsWith("cap:recvReq ")) accepted.push_back(s.mid(12));
    EXPECT_EQ(accepted, commands);
  }
  void startSession(const std::string& id) {
    tool_->send(R"({"cmd":"orlix:captureMultiStart","data":{"idReq":")" + id +
                R"(","language":"_en","enableSend2Me":0,"position":{"x":200,"y":100,"w":400,"h":300}}})");
  }
  // The X window under the point (the pointer moves there).
  std::string windowAt(int x, int y) {
    const std::string where = testing_support::xdotoolOutput(
        xvfb_.display(), "mousemove " + std::to_string(x) + " " + std::to_string(y) + " getmouselocation --shell");
    const auto at = where.find("WINDOW=");
    return at == std::string::npos ? std::string() : where.substr(at + 7, where.find('\n', at) - at - 7);
  }
  // Clicks the capture button (it straddles the hole's bottom edge, centred) once the frame is over it, and
  // waits for the page request. One click: a second one while a slow tool is still answering the first would
  // ask for a page more.
  void requestPage(const std::string& id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(orlixcap_test::kStallMs);
    while (windowAt(kButtonX, kButtonY) == root_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(windowAt(kButtonX, kButtonY), root_) << "the frame never showed";
    ASSERT_EQ(xdotool(xvfb_.display(), "click 1"), 0);
    auto r = waitFor("cap:captureAPage");
    ASSERT_TRUE(r) << "the capture button never asked for a page";
    EXPECT_EQ(r->data, QString::fromStdString(R"({"idReq":")" + id + R"("})"));
  }
  // Puts a page on the CLIPBOARD and waits until the X server serves it.
  void putPage(int height, const QColor& color) {
    const QString file = home_.path() + QString("/page_%1.png").arg(height);
    QImage page(kPageWidth, height, QImage::Format_RGB32);
    page.fill(color);
    ASSERT_TRUE(page.save(file));
    int status = -1;
    run("DISPLAY=" + xvfb_.display() + " xclip -selection clipboard -t image/png -i '" + file.toStdString() + "' >/dev/null 2>&1",
        &status);
    ASSERT_EQ(status, 0) << "xclip is needed (deps/debian-packages.txt)";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(orlixcap_test::kStallMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (clipboardImage(xvfb_.display()).size() == QSize(kPageWidth, height)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the page never reached the clipboard";
  }
  int loadedPages() {
    QFile log(QString::fromStdString(home() + "/stderr.txt"));
    if (!log.open(QIODevice::ReadOnly)) return 0;
    return log.readAll().count("Load page success");
  }
  // Sends the page notice and waits until the frame has read the page.
  void answerPage(const std::string& id, int expectedLoaded, bool last = false) {
    tool_->send(R"({"cmd":"orlix:captureMultiDoneAPage","data":{"idReq":")" + id + R"(","isLastPage":)" +
                (last ? "1" : "0") + "}}");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(orlixcap_test::kStallMs);
    while (loadedPages() < expectedLoaded && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(loadedPages(), expectedLoaded);
  }
  void clickSideBar(int index) {
    const int x = kHoleX + kHoleW - 1 + 4 + 22, y = kHoleY + kHoleH - 1 - 180 + index * 45 + 22;
    ASSERT_EQ(xdotool(xvfb_.display(), "mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1"),
              0);
  }
  // The reader still serves lines.
  void expectReaderServes() {
    tool_->send(R"({"cmd":"orlix:getDataClipboard","data":"after"})");
    expectNext("cap:getClipboard", R"({"idReq":"after","urls":[]})");
    expectNext("cap:quitAction", "");
  }

  QTemporaryDir home_;
  std::vector<QString> seen_;
  testing_support::XvfbServer xvfb_;
  std::unique_ptr<Tool> tool_;
  std::string root_;  // the window under the capture button before any session: the root
};

TEST_F(LongPageTest, PagesAreJoinedAndForwardedAsOnePng) {
  startSession("lp1");
  requestPage("lp1");
  putPage(300, QColor(200, 30, 30));
  answerPage("lp1", 1);
  requestPage("lp1");
  putPage(200, QColor(30, 30, 200));
  answerPage("lp1", 2, true);
  clickSideBar(0);  // forward
  expectNext("cap:captureMultiDone", R"({"idReq":"lp1"})");
  auto forwarded = waitFor("cap:forwardScrs");
  ASSERT_TRUE(forwarded);
  EXPECT_TRUE(forwarded->data.endsWith("/orlix_last_screenshot.png"));
  expectNext("cap:quitAction", "");
  const std::string path = forwarded->data.toStdString();
  int status = -1;
  EXPECT_EQ(run("identify -format '%m %w %h' '" + path + "'", &status), "PNG 400 500");
  EXPECT_EQ(status, 0) << "identify is needed (deps/debian-packages.txt)";
  const QImage joined(forwarded->data);
  EXPECT_EQ(joined.pixelColor(5, 299), QColor(200, 30, 30));
  EXPECT_EQ(joined.pixelColor(5, 300), QColor(30, 30, 200));
  // A stray page notice afterwards is dropped and reading goes on.
  tool_->send(R"({"cmd":"orlix:captureMultiDoneAPage","data":{"idReq":"lp1","isLastPage":0}})");
  expectReaderServes();
  EXPECT_TRUE(tool_->child().running());
  expectAccepted({"orlix:captureMultiStart", "orlix:captureMultiDoneAPage", "orlix:captureMultiDoneAPage",
                  "orlix:captureMultiDoneAPage", "orlix:getDataClipboard"});
}

TEST_F(LongPageTest, CancelEndsTheSession) {
  startSession("lp2");
  requestPage("lp2");
  clickSideBar(3);  // cancel
  expectNext("cap:captureMultiDone", R"({"idReq":"lp2"})");
  expectReaderServes();
  expectAccepted({"orlix:captureMultiStart", "orlix:getDataClipboard"});
}

TEST_F(LongPageTest, ANoticeWithAnotherIdEndsTheSessionAndClosesTheFrame) {
  startSession("lp3");
  requestPage("lp3");
  putPage(120, Qt::green);
  tool_->send(R"({"cmd":"orlix:captureMultiDoneAPage","data":{"idReq":"someone-else","isLastPage":0}})");
  expectNext("cap:captureMultiDone", R"({"idReq":"lp3"})");
  EXPECT_EQ(loadedPages(), 0);
  // The always-on-top frame is gone: nothing answers a click where the capture button was.
  ASSERT_EQ(xdotool(xvfb_.display(), "mousemove --sync 420 398 click 1"), 0);
  EXPECT_FALSE(waitFor("cap:captureAPage", 700));
  expectReaderServes();
  expectAccepted({"orlix:captureMultiStart", "orlix:captureMultiDoneAPage", "orlix:getDataClipboard"});
}

}  // namespace
