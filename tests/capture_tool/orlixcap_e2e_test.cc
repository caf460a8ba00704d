// OrlixCap driven end to end as a child process: JSON lines on its standard input, framed replies on its
// standard output; its windows under a private Xvfb, keys and clicks through xdotool, the clipboard read back
// over X.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/capture_tool/orlixcap_tool.h"
#include "tests/capture_tool/reply_capture.h"
#include "tests/support/child_process/child_process.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb/x_tools.h"
#include "tests/support/xvfb/xvfb_server.h"

// Last: Xlib defines macros that clash with Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Bool
#undef Status
#undef None

namespace {

using testing_support::ChildProcess;

using orlixcap_test::jsonString;
using orlixcap_test::Reply;
using orlixcap_test::Tool;

class OrlixCapTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(home_.isValid()); }
  std::string home() const { return home_.path().toStdString(); }
  QTemporaryDir home_;
};

TEST_F(OrlixCapTest, AnswersOneReplyAtATime) {
  Tool tool(home(), "");
  ASSERT_TRUE(tool.started()) << tool.child().error();
  EXPECT_EQ(tool.child().readLine(15000), "SUCCESS_INIT");
  tool.send(R"({"cmd":"orlix:getDataClipboard","data":"req-1"})");
  auto first = tool.reply();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, 1);
  EXPECT_EQ(first->cmd, "cap:recvReq");
  EXPECT_EQ(first->data, "orlix:getDataClipboard");
  EXPECT_TRUE(tool.child().quietFor(300));
  tool.ack();
  auto second = tool.reply();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, 2);
  EXPECT_EQ(second->cmd, "cap:getClipboard");
  EXPECT_EQ(second->data, R"({"idReq":"req-1","urls":[]})");
  EXPECT_TRUE(tool.child().quietFor(200));
  tool.ack();
  auto third = tool.reply();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->id, 3);
  EXPECT_EQ(third->cmd, "cap:quitAction");
}

TEST_F(OrlixCapTest, BadLinesAreDroppedAndReadingGoesOn) {
  Tool tool(home(), "");
  ASSERT_TRUE(tool.started());
  ASSERT_EQ(tool.child().readLine(15000), "SUCCESS_INIT");
  const std::string bad[] = {
      "not json at all",
      "[1,2,3]",
      "[{\"cmd\":\"orlix:capture\",\"data\":{}}]",
      "",
      "{\"cmd\":7,\"data\":{}}",
      "{\"cmd\":\"orlix:convertBitmap\",\"data\":{\"x\":1}}",
      "{\"cmd\":\"orlix:editPhoto\",\"data\":\"text\"}",
      "{\"cmd\":\"orlix:recvAck\",\"data\":\"1\"}",
      "{\"cmd\":\"orlix:nothing\",\"data\":{}}",
      "{\"cmd\":\"orlix:capture\",\"data\":\"" + std::string(1 << 20, 'x') + "\"}",
      std::string(9 << 20, '{'),
      std::string("\xff\xfe{\"cmd\"\x01"),
  };
  for (const std::string& line : bad) ASSERT_TRUE(tool.send(line));
  tool.send(R"({"cmd":"orlix:convertBitmap","data":"after"})");
  auto r = tool.reply(30000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, 1);
  EXPECT_EQ(r->data, "orlix:convertBitmap");
  tool.ack();
  r = tool.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->cmd, "cap:convertBitmap");
  EXPECT_EQ(r->data, R"({"idReq":"after","isSuccess":0})");
  EXPECT_TRUE(tool.child().running());
}

TEST_F(OrlixCapTest, AFloodOfBadLinesLeavesAWarningASecond) {
  Tool tool(home(), "");
  ASSERT_TRUE(tool.started());
  ASSERT_EQ(tool.child().readLine(15000), "SUCCESS_INIT");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(tool.send("not json " + std::to_string(i)));
  tool.send(R"({"cmd":"orlix:getDataClipboard","data":"after"})");
  auto r = tool.reply(30000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data, "orlix:getDataClipboard");
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  QFile log(QString::fromStdString(home() + "/stderr.txt"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QList<QByteArray> warnings = log.readAll().split('\n');
  int dropped = 0;
  for (const QByteArray& line : warnings) dropped += line.contains("line is not a JSON object, dropped: ") ? 1 : 0;
  EXPECT_GE(dropped, 1);
  EXPECT_LE(dropped, int(seconds.count()) + 1);
}

// At a screen scale of 2, window information that fits an int only before scaling is refused with one warning;
// a sane text after it is taken at that scale.
TEST_F(OrlixCapTest, WindowInformationBeyondAnyScreenIsRefused) {
  Tool tool(home(), "", {{"QT_FONT_DPI", "192"}});
  ASSERT_TRUE(tool.started());
  ASSERT_EQ(tool.child().readLine(15000), "SUCCESS_INIT");
  const auto edit = [&](const std::string& info) {
    tool.send(R"({"cmd":"orlix:editPhoto","data":{"idReq":"e","localImg":"/nonexistent/none.png","infoWindow":)" +
              jsonString(info) + "}}");
    auto r = tool.reply();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data, "orlix:editPhoto");
    tool.ack();
  };
  edit(R"({"x":0,"y":0,"w":1200000000,"h":600,"maximize":0})");
  edit(R"({"x":1500000000,"y":0,"w":800,"h":600,"maximize":0})");
  EXPECT_TRUE(tool.child().quietFor(300));  // no "Check scale: " line
  for (const std::string& line : tool.raw) EXPECT_NE(line.rfind("Check scale: ", 0), 0u) << line;
  edit(R"({"x":10,"y":20,"w":800,"h":600,"maximize":0})");
  EXPECT_EQ(tool.child().readLine(15000), "Check scale: 2");
  QFile log(QString::fromStdString(home() + "/stderr.txt"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_EQ(log.readAll().count("window information out of range, ignored: "), 1);
  EXPECT_TRUE(tool.child().running());
}

using testing_support::clipboardImage;
using testing_support::xdotool;
using testing_support::xdotoolOutput;

// An editor session: the tool under Xvfb with a PNG opened through "orlix:editPhoto".
class EditorSessionTest : public OrlixCapTest {
 protected:
  void SetUp() override {
    OrlixCapTest::SetUp();
    ASSERT_TRUE(xvfb_.start(1280, 800)) << xvfb_.error();
    image_ = home() + "/photo.png";
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor(10, 200, 30));
    ASSERT_TRUE(picture.save(QString::fromStdString(image_)));
    tool_ = std::make_unique<Tool>(home(), xvfb_.display());
    ASSERT_TRUE(tool_->started());
    ASSERT_EQ(tool_->child().readLine(15000), "SUCCESS_INIT");
    const std::string info = jsonString(R"({"x":0,"y":0,"w":800,"h":600,"maximize":0})");
    tool_->send(R"({"cmd":"orlix:editPhoto","data":{"idReq":"e1","localImg":)" + jsonString(image_) +
                R"(,"title":"Photo under test","infoWindow":)" + info + "}}");
    auto accepted = tool_->reply();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->cmd, "cap:recvReq");
    EXPECT_EQ(accepted->data, "orlix:editPhoto");
    EXPECT_EQ(tool_->child().readLine(15000), "Check scale: 1");
    tool_->ack();
    ASSERT_EQ(xdotool(xvfb_.display(), "search --sync --onlyvisible --name 'Photo under test'"), 0);
  }
  void TearDown() override {
    tool_.reset();  // ends and reaps the tool, after a failure too
  }
  // Gives the editor window the keyboard focus (there is no window manager) and types the key.
  bool pressKey(const std::string& key) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (xdotool(xvfb_.display(), "search --onlyvisible --name 'Photo under test' windowfocus --sync") == 0) {
        return xdotool(xvfb_.display(), "key " + key) == 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  testing_support::XvfbServer xvfb_;
  std::string image_;
  std::unique_ptr<Tool> tool_;
};

TEST_F(EditorSessionTest, EnterAcceptsWithTheImageOnTheClipboard) {
  ASSERT_TRUE(pressKey("Return"));
  auto done = tool_->replyNamed("cap:acceptScrs");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->data, "w=320#h=240");
  const QImage clip = clipboardImage(xvfb_.display());
  EXPECT_EQ(clip.size(), QSize(320, 240));
  EXPECT_EQ(QColor(clip.pixel(100, 100)), QColor(10, 200, 30));
}

TEST_F(EditorSessionTest, ForwardWritesAFileThatDecodes) {
  // The forward button is the first of the bottom bar: x = 800 - 560, y = 600 - 60 + 6, 48 px square.
  ASSERT_EQ(xdotool(xvfb_.display(), "mousemove --sync 264 570 click 1"), 0);
  auto forwarded = tool_->replyNamed("cap:forwardScrs");
  ASSERT_TRUE(forwarded);
  const QImage written(forwarded->data);
  EXPECT_EQ(written.size(), QSize(320, 240));
  EXPECT_TRUE(forwarded->data.endsWith("/orlix_last_screenshot.png"));
}

TEST_F(EditorSessionTest, EscapeClosesWithoutAReply) {
  ASSERT_TRUE(pressKey("Escape"));
  EXPECT_TRUE(tool_->child().quietFor(500));
  EXPECT_NE(xdotool(xvfb_.display(), "search --onlyvisible --name 'Photo under test'"), 0);
  // The reader is still serving lines.
  tool_->send(R"({"cmd":"orlix:getDataClipboard","data":"next"})");
  auto r = tool_->reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data, "orlix:getDataClipboard");
}

// One pixel of the test screen, read back from the X server.
QColor screenPixel(const std::string& display, int x, int y) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return QColor();
  QColor colour;
  if (XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap)) {
    const unsigned long p = XGetPixel(image, 0, 0);
    colour = QColor(int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff));
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return colour;
}

// The editor window is 800 x 600 at (0, 0); its bottom bar fills y 540 to 600. The zoom bar takes the last 300 px;
// its label "100%" (50 x 12, right-aligned) comes first in a right-aligned row of 186 px inside the row's margin.
// The done button is the fourth of the row that starts at x = 800 - 560.
constexpr int kZoomLabelX = 800 - 300 + 300 - 9 - 186 + 40;
constexpr int kZoomLabelY = 540 + 30;
constexpr int kDoneX = 240 + 3 * 54 + 24;
constexpr int kDoneY = 540 + 6 + 24;

TEST_F(EditorSessionTest, ZoomFieldKeepsTheEditorAndItsEditsAndDoneSends) {
  ASSERT_EQ(xdotool(xvfb_.display(), "search --onlyvisible --name 'Photo under test' windowfocus --sync"), 0);
  // A red stroke across the picture (shown centred: x 240 to 560, y 150 to 390 of the canvas).
  std::string stroke = "mousemove --sync 300 250 mousedown 1";
  for (int x = 310; x <= 450; x += 10) stroke += " mousemove --sync " + std::to_string(x) + " 250 sleep 0.02";
  ASSERT_EQ(xdotool(xvfb_.display(), stroke + " mouseup 1"), 0);
  const auto click = [&](int x, int y) {
    return xdotool(xvfb_.display(), "mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  };
  const auto editorShown = [&] {
    return xdotool(xvfb_.display(), "search --onlyvisible --name 'Photo under test'") == 0;
  };
  // The field opens over the label, white on the dark bar.
  const auto fieldShown = [&] {
    return testing_support::waitUntil(
        [&] { return screenPixel(xvfb_.display(), kZoomLabelX + 9, kZoomLabelY - 14) == QColor(Qt::white); });
  };
  // One press on the label opens the field; 150 and Enter zoom, and the editor stays.
  ASSERT_EQ(click(kZoomLabelX, kZoomLabelY), 0);
  ASSERT_TRUE(fieldShown());
  ASSERT_EQ(xdotool(xvfb_.display(), "type --delay 30 150"), 0);
  ASSERT_EQ(xdotool(xvfb_.display(), "key Return"), 0);
  EXPECT_TRUE(tool_->child().quietFor(700)) << "the editor answered the chat client";
  EXPECT_TRUE(editorShown());
  // At 150 % the picture reaches x 160 to 640 of the canvas; at 100 % (200, 420) was the dark canvas.
  const QColor picture(10, 200, 30);
  EXPECT_EQ(screenPixel(xvfb_.display(), 200, 420), picture);
  // Escape in the field only closes the field (the pointer moves: a synchronous move to where it is waits).
  ASSERT_EQ(click(kZoomLabelX - 4, kZoomLabelY), 0);
  ASSERT_TRUE(fieldShown());
  ASSERT_EQ(xdotool(xvfb_.display(), "type --delay 30 50"), 0);
  ASSERT_EQ(xdotool(xvfb_.display(), "key Escape"), 0);
  EXPECT_TRUE(tool_->child().quietFor(700));
  EXPECT_TRUE(editorShown());
  EXPECT_EQ(screenPixel(xvfb_.display(), 200, 420), picture);  // still 150 %
  // Done, where it is drawn, sends the picture with the stroke (image row 100, x 60 to 210).
  ASSERT_EQ(click(kDoneX, kDoneY), 0);
  auto done = tool_->replyNamed("cap:acceptScrs");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->data, "w=320#h=240");
  const QImage clip = clipboardImage(xvfb_.display());
  ASSERT_EQ(clip.size(), QSize(320, 240));
  int red = 0;
  for (int x = 70; x <= 200; x += 10) {
    const QColor c(clip.pixel(x, 100));
    if (c.red() > 200 && c.green() < 100) ++red;
  }
  EXPECT_GE(red, 12) << "the stroke is missing from the sent picture";
  EXPECT_EQ(QColor(clip.pixel(100, 200)), QColor(10, 200, 30));
}

TEST_F(OrlixCapTest, UnreadableImageOpensNoEditor) {
  Tool tool(home(), "");
  ASSERT_TRUE(tool.started());
  ASSERT_EQ(tool.child().readLine(15000), "SUCCESS_INIT");
  tool.send(R"({"cmd":"orlix:editPhoto","data":{"idReq":"x","localImg":"/nonexistent/none.png"}})");
  auto r = tool.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data, "orlix:editPhoto");
  tool.ack();
  EXPECT_TRUE(tool.child().quietFor(300));
  tool.send(R"({"cmd":"orlix:getDataClipboard","data":"y"})");
  r = tool.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data, "orlix:getDataClipboard");
  QFile log(QString::fromStdString(home() + "/stderr.txt"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("Image cannot be opened: /nonexistent/none.png"));
}

// A single-screen capture under Xvfb: "orlix:capture", the surface over the whole screen, driven with xdotool.
class ScreenCaptureSessionTest : public OrlixCapTest {
 protected:
  void SetUp() override {
    OrlixCapTest::SetUp();
    ASSERT_TRUE(xvfb_.start(1280, 800)) << xvfb_.error();
    tool_ = std::make_unique<Tool>(home(), xvfb_.display());
    ASSERT_TRUE(tool_->started());
    ASSERT_EQ(tool_->child().readLine(orlixcap_test::kStallMs), "SUCCESS_INIT");
    const std::string root = windowUnderPointer();
    tool_->send(R"({"cmd":"orlix:capture","data":{"language":"_en","enableSend2Me":0}})");
    auto accepted = tool_->reply();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->cmd, "cap:recvReq");
    EXPECT_EQ(accepted->data, "orlix:capture");
    // Read only once the capture is over: the tool takes no line while an action runs.
    tool_->ack();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(orlixcap_test::kStallMs);
    while ((surface_.empty() || surface_ == root) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      surface_ = windowUnderPointer();
    }
    ASSERT_NE(surface_, root) << "no surface over the screen";
    // The surface has painted once (its start-up report is queued first) before the test's input reaches it.
    while (!logHolds("Start-up time: ") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(logHolds("Start-up time: ")) << "the surface never painted";
    // No window manager: the surface gets the keyboard focus from the test.
    ASSERT_EQ(xdotool(xvfb_.display(), "windowfocus --sync " + surface_), 0);
  }
  void TearDown() override {
    tool_.reset();  // ends and reaps the tool, after a failure too
  }
  // The tool's log file holds `text`.
  bool logHolds(const char* text) const {
    QFile log(QString::fromStdString(home() + "/.local/share/OrlixApp/scrshot.log"));
    return log.open(QIODevice::ReadOnly) && log.readAll().contains(text);
  }
  std::string windowUnderPointer() {
    const std::string where = xdotoolOutput(xvfb_.display(), "mousemove 20 20 getmouselocation --shell");
    const auto at = where.find("WINDOW=");
    return at == std::string::npos ? std::string() : where.substr(at + 7, where.find('\n', at) - at - 7);
  }
  // The start-up report of the first paint, then `rest`.
  static void expectStartupThen(const std::vector<std::string>& sent, const std::vector<std::string>& rest) {
    ASSERT_GE(sent.size(), rest.size() + 3);
    EXPECT_TRUE(QString::fromStdString(sent.front()).contains(QRegularExpression("^cap:logActionById 10903[1-4]$")) ||
                sent.front() == "cap:qosStartTime 2")
        << sent.front();
    const size_t n = sent.size() - rest.size();
    EXPECT_EQ(sent[n - 2], "cap:qosStartTime 0");
    EXPECT_EQ(sent[n - 1], "cap:logActionById 109036");
    EXPECT_EQ(std::vector<std::string>(sent.begin() + n, sent.end()), rest);
  }
  // Acknowledged replies as "cmd data", up to and including `last`.
  std::vector<std::string> repliesUntil(const std::string& last) {
    std::vector<std::string> out;
    for (int i = 0; i < 30; ++i) {
      auto r = tool_->reply();
      if (!r) break;
      tool_->ack();
      out.push_back((r->cmd + " " + r->data).trimmed().toStdString());
      if (out.back() == last) break;
    }
    return out;
  }
  bool drag(QPoint from, QPoint to) {
    const auto xy = [](QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); };
    return xdotool(xvfb_.display(), "mousemove --sync " + xy(from) + " mousedown 1 mousemove --sync " +
                                        xy((from + to) / 2) + " mousemove --sync " + xy(to) + " mouseup 1") == 0;
  }
  testing_support::XvfbServer xvfb_;
  std::unique_ptr<Tool> tool_;
  std::string surface_;
};

TEST_F(ScreenCaptureSessionTest, RectangleAndReturnPutTheSelectionOnTheClipboard) {
  ASSERT_TRUE(drag({100, 100}, {400, 300}));
  ASSERT_EQ(xdotool(xvfb_.display(), "key alt+r"), 0);
  ASSERT_TRUE(drag({150, 150}, {300, 250}));
  ASSERT_EQ(xdotool(xvfb_.display(), "key Return"), 0);
  expectStartupThen(repliesUntil("cap:quitAction"),
                    {"cap:logActionById 1090522", "orlix:changeDataClipboard", "cap:logActionById 109041",
                     "cap:acceptScrs w=301#h=201", "cap:quitAction"});
  const QImage clip = clipboardImage(xvfb_.display());
  ASSERT_EQ(clip.size(), QSize(301, 201));
  const QColor edge(clip.pixel(50, 100));  // the rectangle's left edge, x 150 on the screen
  EXPECT_GT(edge.red(), 200);
  EXPECT_LT(edge.green(), 80);
  EXPECT_NE(QColor(clip.pixel(100, 100)).red(), edge.red());  // inside: the desktop
  // A fresh account gets the log folder; state lines carry plain class names.
  QFile log(QString::fromStdString(home() + "/.local/share/OrlixApp/scrshot.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
  const QByteArray lines = log.readAll();
  EXPECT_TRUE(lines.contains("App started"));
  EXPECT_TRUE(lines.contains(" | RectSelectingState::RectSelectingState | ")) << lines.right(2000).toStdString();
  EXPECT_FALSE(QString::fromUtf8(lines).contains(QRegularExpression("\\| [0-9]+[A-Za-z]+State::")));
  // The reader is serving lines again.
  tool_->send(R"({"cmd":"orlix:getDataClipboard","data":"next"})");
  auto r = tool_->reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data, "orlix:getDataClipboard");
}

// "Hold Shift to move drawing": a stroke is taken only near its points, not anywhere inside its bounding box.
TEST_F(ScreenCaptureSessionTest, ShiftPressInsideAnOpenStrokeDoesNotMoveIt) {
  ASSERT_TRUE(drag({100, 100}, {500, 400}));
  // Three sides of a square, drawn with the default free-hand tool in red.
  std::string stroke = "mousemove --sync 150 150 mousedown 1";
  for (const char* to : {"250 150", "350 150", "350 250", "350 350", "250 350", "150 350"})
    stroke += std::string(" sleep 0.15 mousemove --sync ") + to;  // apart: moves that queue up merge
  ASSERT_EQ(xdotool(xvfb_.display(), stroke + " sleep 0.15 mouseup 1"), 0);
  // With Shift held, a drag from the middle of the enclosed area, 100 px away from every point of the stroke.
  ASSERT_EQ(xdotool(xvfb_.display(), "keydown shift mousemove --sync 250 250 mousedown 1 sleep 0.1 "
                                     "mousemove --sync 260 270 sleep 0.1 mousemove --sync 270 290 sleep 0.1 "
                                     "mouseup 1 keyup shift"),
            0);
  ASSERT_EQ(xdotool(xvfb_.display(), "key Return"), 0);
  auto done = tool_->replyNamed("cap:acceptScrs");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->data, "w=401#h=301");
  const QImage clip = clipboardImage(xvfb_.display());
  ASSERT_EQ(clip.size(), QSize(401, 301));
  if (const char* keep = std::getenv("ORLIXCAP_TEST_PICTURES")) clip.save(QString(keep) + "/shift-press-stroke.png");
  const auto red = [&](int x, int y) {  // screen coordinates
    const QColor c(clip.pixel(x - 100, y - 100));
    return c.red() > 200 && c.green() < 100 && c.blue() < 100;
  };
  // The stroke is where it was drawn, not 20 px right and 40 px lower.
  EXPECT_TRUE(red(250, 150));
  EXPECT_TRUE(red(350, 200));
  EXPECT_FALSE(red(270, 190));
  EXPECT_FALSE(red(370, 240));
}

TEST_F(ScreenCaptureSessionTest, EscapeCancels) {
  ASSERT_TRUE(drag({100, 100}, {400, 300}));
  ASSERT_EQ(xdotool(xvfb_.display(), "key Escape"), 0);
  expectStartupThen(repliesUntil("cap:quitAction"), {"cap:logActionById 109045", "cap:quitAction"});
  EXPECT_TRUE(tool_->child().quietFor(300));
  tool_->send(R"({"cmd":"orlix:getDataClipboard","data":"next"})");
  auto r = tool_->reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data, "orlix:getDataClipboard");
}

// A rectangle of the test screen, read back from the X server.
QImage screenArea(const std::string& display, const QRect& area) {
  QImage out(area.size(), QImage::Format_RGB32);
  out.fill(Qt::black);
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return out;
  if (XImage* image = XGetImage(d, DefaultRootWindow(d), area.x(), area.y(), unsigned(area.width()),
                                unsigned(area.height()), AllPlanes, ZPixmap)) {
    for (int y = 0; y < area.height(); ++y)
      for (int x = 0; x < area.width(); ++x) out.setPixel(x, y, QRgb(XGetPixel(image, x, y) | 0xff000000u));
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return out;
}

// The centre of the pixels of `area` that `match` accepts, in screen coordinates; none when no pixel does.
template <class Match>
std::optional<QPoint> findOnScreen(const std::string& display, const QRect& area, Match match) {
  const QImage image = screenArea(display, area);
  QRect found;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (match(QColor(image.pixel(x, y)))) found |= QRect(x, y, 1, 1);
  if (found.isNull()) return std::nullopt;
  return area.topLeft() + found.center();
}

bool isBlue(const QColor& c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }
bool isRed(const QColor& c) { return c.red() > 200 && c.blue() < 60 && c.green() < 60; }

// The colour chosen on the bar in one capture is the one the next capture shows and draws with.
TEST_F(ScreenCaptureSessionTest, TheNextCaptureDrawsInTheColourChosenBefore) {
  // A selection from (100, 100) to (500, 400) puts the edit bar to its right; the colour button is the one whose
  // swatch shows the capture's red.
  ASSERT_TRUE(drag({100, 100}, {500, 400}));
  const QRect bar(502, 100, 60, 320);
  std::optional<QPoint> button;
  ASSERT_TRUE(testing_support::waitUntil([&] { return bool(button = findOnScreen(xvfb_.display(), bar, isRed)); }))
      << "no red swatch on the edit bar";
  const auto click = [&](QPoint p) {
    return xdotool(xvfb_.display(),
                   "mousemove --sync " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1") == 0;
  };
  ASSERT_TRUE(click(*button));
  // The popup's swatches lie to the right of the bar, level with the button.
  const QRect swatches(bar.right() + 1, button->y() - 12, 300, 25);
  std::optional<QPoint> blueSwatch;
  ASSERT_TRUE(testing_support::waitUntil(
      [&] { return bool(blueSwatch = findOnScreen(xvfb_.display(), swatches, isBlue)); }))
      << "the colour popup did not open";
  ASSERT_TRUE(click(*blueSwatch));
  ASSERT_TRUE(testing_support::waitUntil([&] { return isBlue(screenPixel(xvfb_.display(), button->x(), button->y())); }))
      << "the colour button does not show the chosen colour";
  ASSERT_EQ(xdotool(xvfb_.display(), "key Escape"), 0);
  const std::vector<std::string> first = repliesUntil("cap:quitAction");
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(first.back(), "cap:quitAction");

  tool_->send(R"({"cmd":"orlix:capture","data":{"language":"_en","enableSend2Me":0}})");
  auto accepted = tool_->reply();
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->data, "orlix:capture");
  tool_->ack();
  // The new surface shows the dimmed desktop.
  ASSERT_TRUE(testing_support::waitUntil([&] { return screenPixel(xvfb_.display(), 20, 20) != QColor(Qt::black); }));
  ASSERT_EQ(xdotool(xvfb_.display(), "windowfocus --sync " + windowUnderPointer()), 0);
  ASSERT_TRUE(drag({100, 100}, {500, 400}));
  ASSERT_TRUE(testing_support::waitUntil([&] { return isBlue(screenPixel(xvfb_.display(), button->x(), button->y())); }))
      << "the new capture's colour button does not show the last colour";
  // A free-hand stroke (the capture starts with the pen) along y = 250.
  std::string stroke = "mousemove --sync 150 250 mousedown 1";
  for (int x = 160; x <= 400; x += 10) stroke += " mousemove --sync " + std::to_string(x) + " 250 sleep 0.02";
  ASSERT_EQ(xdotool(xvfb_.display(), stroke + " mouseup 1"), 0);
  ASSERT_EQ(xdotool(xvfb_.display(), "key Return"), 0);
  const std::vector<std::string> second = repliesUntil("cap:quitAction");
  ASSERT_GE(second.size(), 3u);
  EXPECT_EQ(second[second.size() - 2], "cap:acceptScrs w=401#h=301");
  const QImage clip = clipboardImage(xvfb_.display());
  ASSERT_EQ(clip.size(), QSize(401, 301));
  int blueDots = 0, redDots = 0;
  for (int x = 70; x <= 280; x += 10) {
    const QColor c(clip.pixel(x, 150));
    if (isBlue(c)) ++blueDots;
    if (isRed(c)) ++redDots;
  }
  EXPECT_GE(blueDots, 20) << "the stroke is not blue";
  EXPECT_EQ(redDots, 0);
}

// An instance that quits ends within a fraction of a second; the bound only stops a stall (a sanitizer build
// on a loaded machine answers many times slower). The failure says how it ended.
::testing::AssertionResult exitsCleanly(ChildProcess& child) {
  const auto status = child.wait(orlixcap_test::kStallMs);
  if (!status) return ::testing::AssertionFailure() << "still running after " << orlixcap_test::kStallMs << " ms";
  if (WIFSIGNALED(*status)) return ::testing::AssertionFailure() << "ended by signal " << WTERMSIG(*status);
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
    return ::testing::AssertionFailure() << "exit code " << (WIFEXITED(*status) ? WEXITSTATUS(*status) : -1);
  return ::testing::AssertionSuccess();
}

TEST_F(OrlixCapTest, NewerInstanceMakesTheRunningOneQuit) {
  Tool first(home(), "");
  ASSERT_TRUE(first.started());
  ASSERT_EQ(first.child().readLine(15000), "SUCCESS_INIT");
  Tool second(home(), "");
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.child().readLine(15000), "SUCCESS_INIT");
  EXPECT_TRUE(exitsCleanly(first.child()));
  // The second took the name over: a third start reaches it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Tool third(home(), "");
  ASSERT_TRUE(third.started());
  EXPECT_EQ(third.child().readLine(15000), "SUCCESS_INIT");
  EXPECT_TRUE(exitsCleanly(second.child()));
  third.send(R"({"cmd":"orlix:getDataClipboard","data":"z"})");
  auto r = third.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, 1);
}

// The running instance quits on the hand-over and ends cleanly both while the chat client keeps writing lines
// (its reader busy as the application object goes) and after the client has closed its standard input.
TEST_F(OrlixCapTest, TheRunningInstanceEndsCleanlyWhileReadingAndAfterItsInputEnded) {
  struct sigaction ignore {}, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);  // the writer meets the tool's end
  for (const bool inputEnded : {false, true}) {
    SCOPED_TRACE(inputEnded ? "input ended" : "lines arriving");
    Tool first(home(), "");
    ASSERT_TRUE(first.started());
    ASSERT_EQ(first.child().readLine(15000), "SUCCESS_INIT");
    struct Writer {
      std::atomic<bool> on{true};
      std::thread thread;
      ~Writer() {
        on = false;
        if (thread.joinable()) thread.join();
      }
    } writer;
    if (inputEnded) {
      first.child().closeStdin();
    } else {
      writer.thread = std::thread([&] {
        while (writer.on && first.send(R"({"cmd":"orlix:recvAck","data":1})")) {
        }
      });
    }
    Tool second(home(), "");
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.child().readLine(15000), "SUCCESS_INIT");
    const auto status = first.child().wait(15000);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
    EXPECT_EQ(WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, 0);
  }
  sigaction(SIGPIPE, &previous, nullptr);
}

// An instance that hung (stopped here) is taken over after the hand-over time-out; when it comes back it quits
// on the hand-over it was sent and leaves the newer instance's socket file alone, so a later start still reaches
// the newer instance instead of running beside it.
TEST_F(OrlixCapTest, AHungInstanceThatQuitsAfterTheTakeOverLeavesTheNewerOneReachable) {
  const std::string socketPath = home() + "/Lm04pQ7rXa9Kv2Wd5Hj8bT==.socket";
  auto socketInode = [&]() -> ino_t {
    struct stat st;
    return ::stat(socketPath.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  Tool first(home(), "");
  ASSERT_TRUE(first.started());
  ASSERT_EQ(first.child().readLine(15000), "SUCCESS_INIT");
  ASSERT_TRUE(testing_support::waitUntil([&] { return socketInode() != 0; }, orlixcap_test::kStallMs));
  const ino_t firstSocket = socketInode();
  first.child().kill(SIGSTOP);
  Tool second(home(), "");
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.child().readLine(15000), "SUCCESS_INIT");
  ASSERT_TRUE(testing_support::waitUntil([&] { return socketInode() != 0 && socketInode() != firstSocket; },
                                         orlixcap_test::kStallMs))
      << "the second did not take over after the hand-over time-out";
  const ino_t secondSocket = socketInode();
  first.child().kill(SIGCONT);
  EXPECT_TRUE(exitsCleanly(first.child()));
  EXPECT_EQ(socketInode(), secondSocket) << "the first removed the second's socket file";
  Tool third(home(), "");
  ASSERT_TRUE(third.started());
  EXPECT_EQ(third.child().readLine(15000), "SUCCESS_INIT");
  EXPECT_TRUE(exitsCleanly(second.child())) << "the third start did not reach the second";
}

TEST_F(OrlixCapTest, StartAfterAKilledInstanceWorks) {
  Tool first(home(), "");
  ASSERT_TRUE(first.started());
  ASSERT_EQ(first.child().readLine(15000), "SUCCESS_INIT");
  first.child().kill(SIGKILL);
  first.child().wait(10000);
  Tool second(home(), "");
  ASSERT_TRUE(second.started());
  ASSERT_EQ(second.child().readLine(15000), "SUCCESS_INIT");
  second.send(R"({"cmd":"orlix:getDataClipboard","data":"after-crash"})");
  auto r = second.reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->data, "orlix:getDataClipboard");
  EXPECT_TRUE(second.child().running());
  // It holds the marker and the server now: the next start makes it quit.
  Tool third(home(), "");
  ASSERT_TRUE(third.started());
  EXPECT_EQ(third.child().readLine(15000), "SUCCESS_INIT");
  EXPECT_TRUE(exitsCleanly(second.child()));
}

}  // namespace
