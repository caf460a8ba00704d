// The hidden main window's replies: clipboard services, session events, clipboard changes.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "capture_tool/app/main_window.h"
#include "capture_tool/app/single_app.h"
#include "capture_tool/app/window_rects.h"
#include "capture_tool/common/command_parser.h"
#include "capture_tool/common/editor_window_info.h"
#include "capture_tool/image_editor/ie_context.h"
#include "capture_tool/long_page/long_page.h"
#include "capture_tool/screen_capture/app_context.h"
#include "platform/desktop/window_list.h"
#include "capture_tool/common/response_queue.h"
#include "capture_tool/common/language_manager.h"
#include "capture_tool/common/tool_utils.h"
#include <QAbstractButton>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include "capture_tool/common/drop_log.h"
#include "tests/capture_tool/qt_messages.h"
#include "tests/capture_tool/reply_capture.h"

void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

namespace {

// Collects every reply the window queues (acknowledging each one).
class Replies {
 public:
  std::vector<std::pair<QString, QString>> take() {
    QCoreApplication::processEvents();
    QueueOutput::drainQueue();
    std::vector<std::pair<QString, QString>> out;
    for (const std::string& line : output_.lines()) {
      if (auto f = unframeReply(line)) out.emplace_back(f->cmd, f->data);
    }
    return out;
  }

 private:
  QueueOutput output_;
};

using Pairs = std::vector<std::pair<QString, QString>>;

TEST(MainWindowTest, ConvertBitmapReportsWhetherAnImageWasThere) {
  MainWindow window;
  Replies replies;
  QGuiApplication::clipboard()->setText("plain text");
  replies.take();
  window.onActionConvertDataInClipboard("r1");
  EXPECT_EQ(replies.take(), (Pairs{{"cap:convertBitmap", R"({"idReq":"r1","isSuccess":0})"}, {"cap:quitAction", ""}}));
  QImage image(5, 5, QImage::Format_RGB32);
  image.fill(Qt::red);
  QGuiApplication::clipboard()->setImage(image);
  replies.take();
  window.onActionConvertDataInClipboard("r2");
  const Pairs got = replies.take();
  // The tool's own clipboard write is reported as a clipboard change too.
  EXPECT_EQ(got, (Pairs{{"orlix:changeDataClipboard", ""},
                        {"cap:convertBitmap", R"({"idReq":"r2","isSuccess":1})"},
                        {"cap:quitAction", ""}}));
}

// While the chat client reads nothing, clipboard changes by other programs leave one waiting notice, not one
// each; a notice after another message is kept in its place.
TEST(MainWindowTest, ClipboardChangesWaitingUnreadAreOneNotice) {
  MainWindow window;
  QueueOutput output;
  auto change = [](int i) {
    QGuiApplication::clipboard()->setText("text " + QString::number(i));
    QCoreApplication::processEvents();
  };
  for (int i = 0; i < 50; ++i) change(i);
  ResponseQueue* queue = ResponseQueue::instance();
  EXPECT_TRUE(queue->inFlight());  // the first notice, written
  EXPECT_EQ(queue->pendingCount(), 1);
  window.onActionRequestCaptureAPage("p");
  for (int i = 0; i < 50; ++i) change(100 + i);
  EXPECT_EQ(queue->pendingCount(), 3);
  QueueOutput::drainQueue();
  Pairs got;
  for (const std::string& line : output.lines())
    if (auto f = unframeReply(line)) got.emplace_back(f->cmd, f->data);
  EXPECT_EQ(got, (Pairs{{"orlix:changeDataClipboard", ""},
                        {"orlix:changeDataClipboard", ""},
                        {"cap:captureAPage", R"({"idReq":"p"})"},
                        {"orlix:changeDataClipboard", ""}}));
}

TEST(MainWindowTest, GetClipboardListsTheUrlsInOrder) {
  MainWindow window;
  Replies replies;
  auto* data = new QMimeData();
  data->setUrls({QUrl::fromLocalFile("/tmp/a b.png"), QUrl::fromLocalFile("/tmp/c.txt")});
  QGuiApplication::clipboard()->setMimeData(data);
  replies.take();
  window.onActionGetDataFromClipboard("g");
  const Pairs got = replies.take();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, "cap:getClipboard");
  EXPECT_EQ(got[0].second, R"({"idReq":"g","urls":["file:///tmp/a b.png","file:///tmp/c.txt"]})");
}

TEST(MainWindowTest, SessionEventsAreReportedOnceEach) {
  MainWindow window;
  Replies replies;
  desktop::SessionWatcher& watcher = MyNativeEventFilter::instance()->watcher();
  watcher.inject(desktop::kSessionLock);
  watcher.inject(desktop::kSessionLock);
  watcher.inject(1);
  watcher.inject(desktop::kSessionUnlock);
  EXPECT_EQ(replies.take(), (Pairs{{"cap:osEvent", "0"}, {"cap:osEvent", "1"}}));
}

TEST(MainWindowTest, LongPageRequests) {
  MainWindow window;
  Replies replies;
  window.onActionRequestCaptureAPage("p");
  window.onActionDoneCapMulti("p");
  EXPECT_EQ(replies.take(),
            (Pairs{{"cap:captureAPage", R"({"idReq":"p"})"}, {"cap:captureMultiDone", R"({"idReq":"p"})"}}));
}


// The window information of "orlix:editPhoto" sets the editor's geometry only when it is a JSON object with the
// five members as numbers; anything else leaves the geometry alone and writes no scale line.
TEST(MainWindowTest, EditPhotoTakesOnlyUsableWindowInformation) {
  MainWindow window;
  QueueOutput output;
  EditorWindowInfo* info = EditorWindowInfo::instance();
  info->reset();
  auto open = [&](const QString& infoWindow) {
    QJsonObject data{{"idReq", "e"}, {"localImg", "/nonexistent/none.png"}, {"infoWindow", infoWindow}};
    const QJsonObject line{{"cmd", "orlix:editPhoto"}, {"data", data}};
    EXPECT_TRUE(CommandParser::parse(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact))));
    QCoreApplication::processEvents();
    QueueOutput::drainQueue();
    std::vector<std::string> scaleLines;
    for (const std::string& l : output.lines())
      if (l.rfind("Check scale: ", 0) == 0) scaleLines.push_back(l);
    return scaleLines;
  };
  const char* ignored[] = {
      "not json",
      "{}",
      "[]",
      R"([{"x":1,"y":2,"w":300,"h":200,"maximize":0}])",
      "7",
      R"({"x":1,"y":2,"w":300,"h":200})",
      R"({"x":1,"y":2,"w":"300","h":200,"maximize":0})",
      R"({"x":1,"y":2,"w":300,"h":200,"maximize":false})",
      R"({"x":1,"y":2,"w":300,"w":400,"h":200,"maximize":0})",
      // Beyond any desktop, or a negative size.
      R"({"x":1,"y":2,"w":-300,"h":200,"maximize":0})",
      R"({"x":1,"y":2,"w":300,"h":-1,"maximize":0})",
      R"({"x":1,"y":2,"w":300,"h":16777217,"maximize":0})",
      R"({"x":-16777217,"y":2,"w":300,"h":200,"maximize":0})",
      R"({"x":1,"y":2147483647,"w":300,"h":200,"maximize":0})",
      R"({"x":1,"y":2,"w":1e300,"h":200,"maximize":0})",
  };
  for (const char* text : ignored) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(open(text).empty());
    EXPECT_FALSE(info->loaded());
    EXPECT_EQ(info->size(), QSize(1000, 859));
    EXPECT_TRUE(info->maximized());
  }
  const double scale = primaryScreenScale();
  const std::vector<std::string> lines = open(R"({"x":10,"y":20,"w":640,"h":480,"maximize":0})");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Check scale: " + QString::number(scale, 'g', 6).toStdString());
  EXPECT_TRUE(info->loaded());
  EXPECT_FALSE(info->maximized());
  EXPECT_EQ(info->size(), QSize(int(std::floor(640 * scale)), int(std::floor(480 * scale))));
  EXPECT_EQ(info->position(), QPoint(int(std::floor(10 * scale)), int(std::floor(20 * scale))));
  // A fractional number counts as its whole part.
  info->reset();
  ASSERT_EQ(open(R"({"x":10.9,"y":-20.5,"w":640.75,"h":480.2,"maximize":0})").size(), 1u);
  EXPECT_EQ(info->size(), QSize(int(std::floor(640 * scale)), int(std::floor(480 * scale))));
  EXPECT_EQ(info->position(), QPoint(int(std::floor(10 * scale)), int(std::floor(-20 * scale))));
  info->reset();
}

TEST(MainWindowTest, CaptureResultsBecomeRepliesAndItsEndHidesTheWindow) {
  MainWindow window;
  Replies replies;
  ApplicationContext* c = ApplicationContext::instance();
  struct Case {
    std::function<void()> emitResult;
    Pairs expected;
  };
  const Case cases[] = {
      {[c] { emit c->onCopyClicked(640, 480); }, {{"cap:copyScrs", "w=640#h=480"}}},
      {[c] { emit c->onSend2MeClicked(-3, 12); }, {{"cap:send2meScrs", "w=0#h=12"}}},
      {[c] { emit c->onDoneClicked(7, -1); }, {{"cap:acceptScrs", "w=7#h=0"}}},
      {[c] { emit c->onSaveClicked("/tmp/a b.png"); }, {{"cap:saveScrs", "/tmp/a b.png"}}},
      {[c] { emit c->onForwardClicked("/tmp/f.png"); }, {{"cap:forwardScrs", "/tmp/f.png"}}},
  };
  for (const Case& k : cases) {
    k.emitResult();
    EXPECT_EQ(replies.take(), k.expected);
  }
  window.move(-9999, -9999);
  window.show();
  emit c->onAppClose();
  EXPECT_EQ(replies.take(), (Pairs{{"cap:quitAction", ""}}));
  EXPECT_FALSE(window.isVisible());
}

TEST(WindowRectsTest, OnlyVisibleResizableTitledWindowsAndTheTaskBarCount) {
  struct Case {
    const char* name;
    QString title;
    bool dock, hidden, resizable;
    QList<QRect> expected;
  };
  // Client (10, 40) 300 × 200 inside a frame with 4-px sides, a 26-px title bar and a 4-px bottom.
  const QRect client(10, 40, 300, 200), frame(6, 14, 308, 230);
  const QRect trimmed(10, 14, 300, 226);
  const Case cases[] = {
      {"titled", "Editor", false, false, true, {client, trimmed}},
      {"untitled", "", false, false, true, {}},
      {"task bar", "", true, false, true, {client, trimmed}},
      {"hidden", "Editor", false, true, true, {}},
      {"fixed-size dialog", "Dialog", false, false, false, {}},
  };
  for (const Case& c : cases) {
    desktop::DesktopWindow w;
    w.title = c.title;
    w.geometry = client;
    w.frameGeometry = frame;
    w.dock = c.dock;
    w.hidden = c.hidden;
    w.resizable = c.resizable;
    QList<QRect> rects;
    EXPECT_TRUE(collectWindowRect(w, &rects)) << c.name;
    EXPECT_EQ(rects, c.expected) << c.name;
  }
  // A window without a frame keeps its own rectangle twice.
  desktop::DesktopWindow bare;
  bare.title = QString(300, 'x');
  bare.geometry = bare.frameGeometry = QRect(0, 0, 50, 40);
  QList<QRect> rects;
  collectWindowRect(bare, &rects);
  EXPECT_EQ(rects, (QList<QRect>{QRect(0, 0, 50, 40), QRect(0, 0, 50, 40)}));
}

QImage solid(int w, int h, const QColor& color) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  return image;
}

// A long-page session in the hidden window; clipboard-change notices are left out of the replies.
class LongPageSessionTest : public ::testing::Test {
 protected:
  void TearDown() override {
    NS_ScrollCaptureApp::IEApplicationContext* editor = NS_ScrollCaptureApp::IEApplicationContext::instance();
    if (editor->isActive()) editor->quitApp();
    editor->setSessionId(QString());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  Pairs take() {
    Pairs out;
    for (auto& p : replies_.take())
      if (p.first != "orlix:changeDataClipboard") out.push_back(p);
    return out;
  }
  NS_ScrollCaptureApp::SelectorWidget* start(const QString& id) {
    window_.onActionCaptureMulti("_en", true, true, QRect(100, 50, 300, 200), id);
    return window_.longPageSelector();
  }
  void clickSideBar(NS_ScrollCaptureApp::SelectorWidget* s, int button) {
    QTest::mouseClick(s->sideBar()->button(button), Qt::LeftButton, {}, QPoint(20, 20));
  }
  void page(const QString& id, const QImage& image, bool last = false) {
    QGuiApplication::clipboard()->setImage(image);
    window_.onActionCaptureDoneAPage(id, last);
  }
  static void flushDeletes() { QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  MainWindow window_;
  Replies replies_;
};

TEST_F(LongPageSessionTest, PagesAreJoinedAndForwarded) {
  NS_ScrollCaptureApp::SelectorWidget* s = start("L1");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->isVisible());
  EXPECT_TRUE(take().empty());  // the session waits for the user
  QTest::mouseClick(s->captureButton(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(take(), (Pairs{{"cap:captureAPage", R"({"idReq":"L1"})"}}));
  page("L1", solid(300, 100, Qt::red));
  page("L1", solid(300, 150, Qt::blue), true);  // the last page still only loads
  EXPECT_EQ(s->previewer()->pageCount(), 2);
  EXPECT_TRUE(take().empty());
  clickSideBar(s, NS_ScrollCaptureApp::BtnForward);
  const Pairs got = take();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (std::pair<QString, QString>{"cap:captureMultiDone", R"({"idReq":"L1"})"}));
  EXPECT_EQ(got[1].first, "cap:forwardScrs");
  EXPECT_TRUE(got[1].second.endsWith("/orlix_last_screenshot.png"));
  EXPECT_EQ(got[2], (std::pair<QString, QString>{"cap:quitAction", ""}));
  const QImage written(got[1].second);
  ASSERT_EQ(written.size(), QSize(300, 250));
  EXPECT_EQ(written.pixelColor(10, 99), QColor(Qt::red));
  EXPECT_EQ(written.pixelColor(10, 100), QColor(Qt::blue));
  flushDeletes();
  EXPECT_EQ(window_.longPageSelector(), nullptr);
  // A page notice after the end is dropped without a reply.
  page("L1", solid(300, 100, Qt::green));
  EXPECT_TRUE(take().empty());
}

// Page notices the client sends with no session open are outside input: one warning a second, the next one with
// the count of those not written, the client's id cut short.
TEST_F(LongPageSessionTest, PageNoticesWithoutASessionAreReportedOnceASecond) {
  qint64 now = QDateTime::currentMSecsSinceEpoch() + 200000000;  // well after any other drop of the process
  DropLog::setClockForTesting([&now] { return now; });
  orlixcap_test::QtMessages messages;
  const auto notice = [](const QString& id) {
    return CommandParser::parse(R"({"cmd":"orlix:captureMultiDoneAPage","data":{"idReq":")" + id + R"("}})");
  };
  const auto reported = [&messages] { return messages.containing("page notification dropped: "); };
  for (int i = 0; i < 30; ++i) notice("stray" + QString::number(i));
  for (const auto& reply : take()) EXPECT_EQ(reply.first, "cap:recvReq") << reply.second.toStdString();
  ASSERT_EQ(reported().size(), 1);
  EXPECT_TRUE(reported()[0].endsWith("page notification dropped: stray0")) << reported()[0].toStdString();
  now += 999;
  notice("stray30");
  EXPECT_EQ(reported().size(), 1);
  now += 1;
  notice("stray31");
  ASSERT_EQ(reported().size(), 2);
  EXPECT_TRUE(reported()[1].endsWith("dropped: stray31 (30 more dropped since the last report)"))
      << reported()[1].toStdString();
  now += 5000;
  notice(QString(100000, 'x'));
  ASSERT_EQ(reported().size(), 3);
  EXPECT_LT(reported()[2].size(), 1000);
  EXPECT_TRUE(reported()[2].endsWith(QString(200, 'x')));
  DropLog::setClockForTesting(nullptr);
}

TEST_F(LongPageSessionTest, AnotherIdEndsTheSessionAndClosesTheFrame) {
  NS_ScrollCaptureApp::SelectorWidget* s = start("L2");
  ASSERT_TRUE(s);
  QPointer<QWidget> frame(s);
  page("other", solid(300, 100, Qt::red));
  EXPECT_EQ(take(), (Pairs{{"cap:captureMultiDone", R"({"idReq":"L2"})"}}));
  EXPECT_FALSE(s->isVisible());
  flushDeletes();
  EXPECT_TRUE(frame.isNull());
}

// The window manager's close (Alt+F4, the task bar's Close) ends the session as Cancel does: the client
// hears the end, and the frame goes.
TEST_F(LongPageSessionTest, AWindowManagerCloseEndsTheSessionAsCancelDoes) {
  NS_ScrollCaptureApp::SelectorWidget* s = start("K");
  ASSERT_TRUE(s);
  QPointer<QWidget> frame(s);
  // The close event a window manager's request delivers (the program itself only hides the frame).
  EXPECT_FALSE(s->close()) << "the frame goes through the session's end, not a bare close";
  EXPECT_EQ(take(), (Pairs{{"cap:captureMultiDone", R"({"idReq":"K"})"}}));
  flushDeletes();
  EXPECT_TRUE(frame.isNull());
  EXPECT_EQ(window_.longPageSelector(), nullptr);
  page("K", solid(300, 100, Qt::red));
  EXPECT_TRUE(take().empty()) << "the session is over";
}

TEST_F(LongPageSessionTest, AnEndedFrameIsNeverReachedByALaterSession) {
  NS_ScrollCaptureApp::SelectorWidget* first = start("A");
  clickSideBar(first, NS_ScrollCaptureApp::BtnCancel);
  EXPECT_EQ(take(), (Pairs{{"cap:captureMultiDone", R"({"idReq":"A"})"}}));
  flushDeletes();
  NS_ScrollCaptureApp::SelectorWidget* second = start("B");
  ASSERT_TRUE(second);
  page("B", solid(200, 80, Qt::red));
  EXPECT_EQ(second->previewer()->pageCount(), 1);
  // A session started while a frame is open replaces that frame.
  QPointer<QWidget> replaced(second);
  NS_ScrollCaptureApp::SelectorWidget* third = start("C");
  flushDeletes();
  EXPECT_TRUE(replaced.isNull());
  page("C", solid(200, 80, Qt::red));
  EXPECT_EQ(third->previewer()->pageCount(), 1);
  EXPECT_TRUE(take().empty());
}

// A window that ends during a session takes its frame along; a later page notice reaches neither.
TEST_F(LongPageSessionTest, TheWindowsEndTakesItsOpenFrame) {
  QPointer<QWidget> frame;
  {
    MainWindow window;
    window.onActionCaptureMulti("_en", true, true, QRect(100, 50, 300, 200), "W");
    frame = window.longPageSelector();
    ASSERT_TRUE(frame);
  }
  EXPECT_TRUE(frame.isNull());
  page("W", solid(300, 100, Qt::red));  // the fixture's window, which runs no session, drops the notice
  EXPECT_TRUE(take().empty());
}

TEST_F(LongPageSessionTest, AForwardThatCannotBeWrittenEndsTheSession) {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  const QString blocker = pictures + "/orlix_last_screenshot.png";
  QFile::remove(blocker);  // an image written by an earlier test in the same process
  ASSERT_TRUE(QDir().mkpath(blocker));  // a folder where the file should go
  NS_ScrollCaptureApp::SelectorWidget* s = start("F");
  QPointer<QWidget> frame(s);
  page("F", solid(100, 40, Qt::red));
  clickSideBar(s, NS_ScrollCaptureApp::BtnForward);
  EXPECT_EQ(take(), (Pairs{{"cap:captureMultiDone", R"({"idReq":"F"})"}}));
  flushDeletes();
  EXPECT_TRUE(frame.isNull());
  QDir(blocker).removeRecursively();
}

TEST_F(LongPageSessionTest, DrawOpensTheEditorWithTheJoinedImage) {
  NS_ScrollCaptureApp::SelectorWidget* s = start("E");
  page("E", solid(120, 30, Qt::red));
  page("E", solid(120, 50, Qt::blue));
  clickSideBar(s, NS_ScrollCaptureApp::BtnDraw);
  NS_ScrollCaptureApp::IEApplicationContext* editor = NS_ScrollCaptureApp::IEApplicationContext::instance();
  ASSERT_TRUE(editor->isActive());
  ASSERT_TRUE(editor->originalImage());
  EXPECT_EQ(editor->originalImage()->size(), QSize(120, 80));
  EXPECT_TRUE(take().empty());
  // The editor's end closes the session with its id.
  editor->quitApp();
  EXPECT_EQ(take(), (Pairs{{"cap:captureMultiDone", R"({"idReq":"E"})"}}));
}

// The question asked when a photo or a long-page image comes while an editor is open: answered by a script, one
// answer per box shown ("" closes the box without an answer).
class EditorQuestionTest : public LongPageSessionTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || box == answered_) return;
      answered_ = box;
      ++boxes_;
      const QString answer = answers_.empty() ? QString() : answers_.front();
      if (!answers_.empty()) answers_.pop_front();
      for (QAbstractButton* b : box->buttons()) {
        if (!answer.isEmpty() && b->text() == LanguageManager::getText(answer)) return b->click();
      }
      box->reject();
    });
    timer_.start();
  }
  void TearDown() override {
    timer_.stop();
    setSaveFileChooser(nullptr);
    LongPageSessionTest::TearDown();
  }
  // A photo of the given size, opened as "orlix:editPhoto" opens it.
  QString photo(const QString& name, QSize size) {
    const QString path = dir_.filePath(name + ".png");
    solid(size.width(), size.height(), Qt::darkGreen).save(path);
    return path;
  }
  void edit(const QString& path) { window_.onActionOpenEditPhoto("e", path, QString(), "title", QString()); }
  static QSize editing() {
    auto* editor = NS_ScrollCaptureApp::IEApplicationContext::instance();
    return editor->isActive() && editor->originalImage() ? editor->originalImage()->size() : QSize();
  }
  QTemporaryDir dir_;
  QTimer timer_;
  std::deque<QString> answers_;
  QPointer<QMessageBox> answered_;
  int boxes_ = 0;
};

// A photo that arrives while the question is open (the reader goes on meanwhile) asks nothing more: after
// "Don't save" the newest photo is the one opened.
TEST_F(EditorQuestionTest, APhotoArrivingDuringTheQuestionIsTheOneOpenedAfterIt) {
  edit(photo("a", {40, 30}));
  ASSERT_EQ(editing(), QSize(40, 30));
  const QString newest = photo("c", {60, 20});
  QMetaObject::invokeMethod(&window_, [this, newest] { edit(newest); }, Qt::QueuedConnection);
  answers_ = {"NOT_SAVE", "NOT_SAVE"};
  edit(photo("b", {50, 50}));
  flushDeletes();
  EXPECT_EQ(boxes_, 1);
  EXPECT_EQ(editing(), QSize(60, 20));
}

// A save that the user cancels keeps the editor with its edits and drops the new photo; a save that writes the
// file opens it.
TEST_F(EditorQuestionTest, SaveOpensTheNewPhotoOnlyOnceTheOldOneIsSaved) {
  edit(photo("a", {40, 30}));
  setSaveFileChooser([](QWidget*, const QString&) { return QString(); });
  answers_ = {"SAVE_NO_SHORTCUT"};
  edit(photo("b", {50, 50}));
  EXPECT_EQ(editing(), QSize(40, 30));
  const QString saved = dir_.filePath("saved.png");
  setSaveFileChooser([saved](QWidget*, const QString&) { return saved; });
  answers_ = {"SAVE_NO_SHORTCUT"};
  edit(photo("b", {50, 50}));
  EXPECT_EQ(QImage(saved).size(), QSize(40, 30));
  EXPECT_EQ(editing(), QSize(50, 50));
  EXPECT_EQ(boxes_, 2);
}

// An image that cannot be opened opens no editor; the hidden window stays shown off screen.
TEST_F(EditorQuestionTest, AnUnreadablePhotoLeavesTheHiddenWindowShown) {
  window_.hide();
  edit(dir_.filePath("missing.png"));
  EXPECT_FALSE(NS_ScrollCaptureApp::IEApplicationContext::instance()->isActive());
  EXPECT_TRUE(window_.isVisible());
  EXPECT_EQ(window_.pos(), QPoint(-9999, -9999));
}

// The paths of photos that cannot be opened come from the client: one warning a second, the next one with the
// count of those not written, the path cut short.
TEST_F(EditorQuestionTest, UnreadablePhotosAreReportedOnceASecond) {
  // Well after any other drop of the process, and after a repeated run's.
  static qint64 now = QDateTime::currentMSecsSinceEpoch() + 300000000;
  now += 100000;
  DropLog::setClockForTesting([] { return now; });
  orlixcap_test::QtMessages messages;
  const auto reported = [&messages] { return messages.containing("Image cannot be opened: "); };
  edit(dir_.filePath("missing1.png"));
  edit(dir_.filePath("missing2.png"));
  ASSERT_EQ(reported().size(), 1);
  // Earlier tests' unreadable photos may be counted on this first line.
  EXPECT_TRUE(reported()[0].contains("Image cannot be opened: " + dir_.filePath("missing1.png")))
      << reported()[0].toStdString();
  now += 999;
  edit(dir_.filePath("missing3.png"));
  EXPECT_EQ(reported().size(), 1);
  now += 1;
  edit(dir_.filePath("missing4.png"));
  ASSERT_EQ(reported().size(), 2);
  EXPECT_TRUE(reported()[1].endsWith("missing4.png (2 more dropped since the last report)"))
      << reported()[1].toStdString();
  now += 5000;
  const QString longPath = dir_.filePath(QString(100000, 'x'));
  edit(longPath);
  ASSERT_EQ(reported().size(), 3);
  EXPECT_LT(reported()[2].size(), 1000);
  EXPECT_TRUE(reported()[2].endsWith("Image cannot be opened: " + longPath.left(200)));
  EXPECT_FALSE(NS_ScrollCaptureApp::IEApplicationContext::instance()->isActive());
  DropLog::setClockForTesting(nullptr);
}

// Drawing on a long-page image while a photo's editor is open asks about that editor first; unanswered, the
// editor and the frame both stay. The long-page editor, once open, ends its session when it closes.
TEST_F(EditorQuestionTest, ALongPageEditAsksAboutAnOpenEditorFirst) {
  edit(photo("a", {40, 30}));
  NS_ScrollCaptureApp::SelectorWidget* s = start("E");
  page("E", solid(120, 30, Qt::red));
  take();
  answers_ = {""};
  clickSideBar(s, NS_ScrollCaptureApp::BtnDraw);
  EXPECT_EQ(boxes_, 1);
  EXPECT_EQ(editing(), QSize(40, 30));
  ASSERT_EQ(window_.longPageSelector(), s);
  EXPECT_TRUE(s->isVisible());
  EXPECT_TRUE(take().empty());
  answers_ = {"NOT_SAVE"};
  clickSideBar(s, NS_ScrollCaptureApp::BtnDraw);
  EXPECT_EQ(boxes_, 2);
  EXPECT_EQ(editing(), QSize(120, 30));
  EXPECT_TRUE(take().empty());  // closing the photo's editor ended no session
  NS_ScrollCaptureApp::IEApplicationContext::instance()->quitApp();
  EXPECT_EQ(take(), (Pairs{{"cap:captureMultiDone", R"({"idReq":"E"})"}}));
}

// A long-page session that ends by its frame or by another page id leaves a photo's editor open, and closing that
// editor does not end a session.
TEST_F(EditorQuestionTest, ALongPageSessionAndAPhotosEditorEndApart) {
  edit(photo("a", {40, 30}));
  NS_ScrollCaptureApp::SelectorWidget* s = start("X");
  take();
  clickSideBar(s, NS_ScrollCaptureApp::BtnCancel);
  EXPECT_EQ(take(), (Pairs{{"cap:captureMultiDone", R"({"idReq":"X"})"}}));
  EXPECT_EQ(editing(), QSize(40, 30));
  start("Y");
  page("other", solid(300, 100, Qt::red));
  EXPECT_EQ(take(), (Pairs{{"cap:captureMultiDone", R"({"idReq":"Y"})"}}));
  EXPECT_EQ(editing(), QSize(40, 30));
  NS_ScrollCaptureApp::SelectorWidget* z = start("Z");
  NS_ScrollCaptureApp::IEApplicationContext::instance()->quitApp();
  EXPECT_TRUE(take().empty());
  // The session goes on: its pages are still asked for with its id.
  QTest::mouseClick(z->captureButton(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(take(), (Pairs{{"cap:captureAPage", R"({"idReq":"Z"})"}}));
  EXPECT_EQ(boxes_, 0);
}

}  // namespace
