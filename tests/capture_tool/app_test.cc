// The hidden main window's replies: clipboard services, session events, clipboard changes.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QUrl>

#include <cstdio>
#include <string>
#include <vector>

#include "capture_tool/app/main_window.h"
#include "capture_tool/app/single_app.h"
#include "capture_tool/common/response_queue.h"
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
  EXPECT_EQ(window.lastOsEvent(), 1);
}

TEST(MainWindowTest, LongPageRequests) {
  MainWindow window;
  Replies replies;
  window.onActionRequestCaptureAPage("p");
  window.onActionDoneCapMulti("p");
  EXPECT_EQ(replies.take(),
            (Pairs{{"cap:captureAPage", R"({"idReq":"p"})"}, {"cap:captureMultiDone", R"({"idReq":"p"})"}}));
}

}  // namespace
