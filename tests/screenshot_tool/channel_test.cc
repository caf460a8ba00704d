#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include "capture_tool/common/drop_log.h"
#include "screenshot_tool/app/shot_channel.h"
#include "screenshot_tool/app/shot_main_window.h"
#include "screenshot_tool/common/shot_logging.h"
#include "screenshot_tool/common/ui_texts.h"
#include "screenshot_tool/editor/screenshot.h"
#include "screenshot_tool/editor/selection_widgets.h"
#include "screenshot_tool/widgets/widget_kit.h"
#include "tests/capture_tool/reply_capture.h"


namespace shot {
namespace {

TEST(HasMemberOfKind, Table) {
  const QJsonObject object{{"n", 1}, {"s", "x"}, {"o", QJsonObject{{"a", 1}}}, {"a", QJsonArray{1}}};
  struct Case {
    const char* key;
    int kind;
    bool expected;
  } cases[] = {{"n", kNumber, true}, {"n", kString, false}, {"s", kString, true},  {"s", kObject, false},
               {"o", kObject, true}, {"o", kArray, false},  {"a", kArray, true},   {"a", kNumber, false},
               {"a", kAny, true},    {"s", 9, true},        {"none", kAny, false}};
  for (const Case& c : cases) EXPECT_EQ(hasMemberOfKind(object, c.key, c.kind), c.expected) << c.key << c.kind;
  EXPECT_FALSE(hasMemberOfKind(QJsonObject(), "n", kAny));
}

TEST(ParseCommandLine, CaptureSettingsAndMergeUrls) {
  QSignalSpy capture(SignalSender::instance(), &SignalSender::actionCapture);
  QSignalSpy merge(SignalSender::instance(), &SignalSender::actionMergePhoto);
  testing::internal::CaptureStdout();
  parseCommandLine(R"({"cmd":"orlix:capture","data":{"language":"_en","enableSend2Me":0}})");
  parseCommandLine(R"({"cmd":"orlix:capture","data":{"language":5,"enableSend2Me":1.7,"enableAccept":"1"}})");
  parseCommandLine(R"({"cmd":"orlix:capture","data":{"enableSend2Me":1e308,"enableAccept":1.99}})");
  parseCommandLine(R"({"cmd":"orlix:capture","data":"x"})");
  parseCommandLine(R"({"cmd":"orlix:mergePhoto","data":{"id":"9","urls":["a",1,"b"]}})");
  parseCommandLine(R"({"cmd":"orlix:mergePhoto","data":{"id":3,"urls":["a","b"]}})");
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(capture.count(), 3);
  EXPECT_EQ(capture[0], (QList<QVariant>{"_en", false, true}));
  EXPECT_EQ(capture[1], (QList<QVariant>{"_vi", true, true}));
  EXPECT_EQ(capture[2], (QList<QVariant>{"_vi", false, true}));  // a number too large for an integer is not 1
  ASSERT_EQ(merge.count(), 2);
  EXPECT_EQ(merge[0][0].toString(), "9");
  EXPECT_TRUE(merge[0][1].toStringList().isEmpty());
  EXPECT_EQ(merge[1][0].toString(), "");
  EXPECT_EQ(merge[1][1].toStringList(), (QStringList{"a", "b"}));
}

// A flood of refused lines leaves at most a line a second per kind, the next one with the count held back.
TEST(ParseCommandLine, RefusedLinesAreLoggedOnceASecondPerKindWithTheCount) {
  // Well after any line the other tests had logged at the real time.
  qint64 now = QDateTime::currentMSecsSinceEpoch() + 100000000;
  DropLog::setClockForTesting([&now] { return now; });
  const auto count = [](const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  const std::string notJson = "OrlixShot: dropped a command line that is not a JSON object";
  const std::string unknown = "OrlixShot: dropped a command with an unknown name or wrong data: orlix:nope";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (int i = 0; i < 50; ++i) {
    parseCommandLine("not json");
    parseCommandLine(R"({"cmd":"orlix:nope","data":1})");
  }
  now += 999;
  parseCommandLine("not json");
  const std::string first = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  now += 1;
  parseCommandLine("not json");
  const std::string second = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  DropLog::setClockForTesting(nullptr);
  EXPECT_EQ(count(first, notJson), 1) << first;
  EXPECT_EQ(count(first, unknown), 1) << first;
  EXPECT_EQ(count(first, "more dropped"), 0) << first;
  EXPECT_EQ(count(second, notJson + " (50 more dropped since the last report)"), 1) << second;
  EXPECT_EQ(count(second, unknown), 0) << second;
}

TEST(MainWindow, CaptureSetsLanguageAndOptions) {
  MainWindow window;
  window.onActionCapture("_en", false, true);
  EXPECT_EQ(UiTexts::instance()->language(), 1);
  EXPECT_FALSE(CaptureOptions::instance()->enableSend2Me());
  EXPECT_TRUE(CaptureOptions::instance()->enableAccept());
  window.onActionCapture("_EN", true, false);
  EXPECT_EQ(UiTexts::instance()->language(), 0);
  EXPECT_TRUE(CaptureOptions::instance()->enableSend2Me());
}

std::vector<Framed> framed(const std::vector<std::string>& lines, std::vector<std::string>* raw = nullptr) {
  std::vector<Framed> out;
  for (const std::string& line : lines) {
    if (auto f = unframeReply(line)) {
      out.push_back(*f);
    } else if (raw) {
      raw->push_back(line);
    }
  }
  return out;
}

TEST(MainWindow, FinishActionsBecomeRepliesAndEachOverlayTakesTheLanguage) {
  initLogging();
  QueueOutput output;
  MainWindow window;
  window.onActionCapture("_en", true, true);
  ASSERT_TRUE(window.overlay());
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.overlay()->actionBar()->buttons().first()->toolTip(), "Cancel (ESC)");

  window.onScreenAccept(-3, 40);
  window.onScreenShotCopy(12, 0);
  window.onSend2Me(5, 6);
  window.onScreenSave("/tmp/pictures");
  window.onForward("/tmp/pictures/a.png");
  window.overlay()->onMenuCancelClick();  // the overlay closes: the next line, then cap:quitAction
  EXPECT_EQ(window.overlay(), nullptr);
  EXPECT_FALSE(window.isVisible());
  QueueOutput::drainQueue();
  std::vector<std::string> raw;
  const std::vector<Framed> replies = framed(output.lines(), &raw);
  const std::vector<std::pair<QString, QString>> expected = {{"cap:acceptScrs", "w=0#h=40"},
                                                             {"cap:copyScrs", "w=12#h=0"},
                                                             {"cap:send2meScrs", "w=5#h=6"},
                                                             {"cap:saveScrs", "/tmp/pictures"},
                                                             {"cap:forwardScrs", "/tmp/pictures/a.png"},
                                                             {"cap:quitAction", ""}};
  ASSERT_EQ(replies.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(replies[i].cmd, expected[i].first) << i;
    EXPECT_EQ(replies[i].data, expected[i].second) << i;
  }
  EXPECT_EQ(raw, (std::vector<std::string>{"Start listener"}));

  // The accept was logged to the file made on the first record.
  QFile log(QDir::homePath() + "/.local/share/Orlix/scrshot.log");  // the user's data folder
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("MainWindow::onScreenAccept w = -3, h = 40"));

  // The next capture in the other language builds its widgets from the other table.
  window.onActionCapture("_vi", false, false);
  ASSERT_TRUE(window.overlay());
  EXPECT_EQ(window.overlay()->actionBar()->buttons().first()->toolTip(), QString::fromUtf8("Hủy (ESC)"));
  EXPECT_EQ(window.overlay()->actionBar()->menuSize().width(), 131);
  window.overlay()->onMenuCancelClick();
  QueueOutput::drainQueue();
  QApplication::processEvents();
}

}  // namespace
}  // namespace shot
