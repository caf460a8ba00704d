// The chat-client channel: reply framing and acknowledgement, the command parser, action reports.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QDateTime>
#include <QJsonObject>
#include <QSignalSpy>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "capture_tool/common/action_reporter.h"
#include "capture_tool/common/command_parser.h"
#include "capture_tool/common/drop_log.h"
#include "capture_tool/common/json_helper.h"
#include "capture_tool/common/response_queue.h"
#include "capture_tool/common/signal_sender.h"
#include "tests/capture_tool/qt_messages.h"
#include "tests/capture_tool/reply_capture.h"

namespace {

bool unframe(const std::string& line, Framed* out) {
  const std::optional<Framed> f = unframeReply(line);
  if (f) *out = *f;
  return f.has_value();
}

TEST(ResponseQueueTest, FramesByteForByteWithSortedMembers) {
  QueueOutput output;
  ResponseQueue::instance()->push("cap:recvReq", "orlix:capture");
  const auto lines = output.lines();
  ASSERT_EQ(lines.size(), 1u);
  Framed f;
  ASSERT_TRUE(unframe(lines[0], &f));
  const std::string expected = "@cap_resp@{\"data\":\"{\\\"cmd\\\":\\\"cap:recvReq\\\",\\\"data\\\":\\\"orlix:capture\\\"}\",\"id\":" +
                               std::to_string(f.id) + "}@end_cap_resp@";
  EXPECT_EQ(lines[0], expected);
}

TEST(ResponseQueueTest, OneMessageInFlightUntilAcknowledged) {
  QueueOutput output;
  ResponseQueue* q = ResponseQueue::instance();
  q->push("cap:copyScrs", "w=1#h=2");
  q->push("cap:quitAction", "");
  auto lines = output.lines();
  ASSERT_EQ(lines.size(), 1u);
  Framed first, second;
  ASSERT_TRUE(unframe(lines[0], &first));
  EXPECT_EQ(first.cmd, "cap:copyScrs");
  EXPECT_EQ(q->pendingCount(), 1);
  q->onRecvAck();
  lines = output.lines();
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_TRUE(unframe(lines[0], &second));
  EXPECT_EQ(second.cmd, "cap:quitAction");
  EXPECT_EQ(second.data, "");
  EXPECT_EQ(second.id, first.id + 1);
  // An acknowledgement with nothing queued only clears the in-flight mark.
  q->onRecvAck();
  EXPECT_TRUE(output.lines().empty());
  EXPECT_FALSE(q->inFlight());
}

TEST(ResponseQueueTest, PushesFromTwoThreadsNeverInterleave) {
  QueueOutput output;
  ResponseQueue* q = ResponseQueue::instance();
  std::thread a([&] {
    for (int i = 0; i < 200; ++i) q->push("cap:a", QString(300, 'a'));
  });
  std::thread b([&] {
    for (int i = 0; i < 200; ++i) q->writeRawLine("Check scale: 1");
  });
  std::thread c([&] {
    for (int i = 0; i < 400; ++i) q->onRecvAck();
  });
  a.join();
  b.join();
  c.join();
  while (q->inFlight() || q->pendingCount() > 0) q->onRecvAck();
  int framed = 0, raw = 0;
  int lastId = -1;
  for (const std::string& line : output.lines()) {
    Framed f;
    if (unframe(line, &f)) {
      ++framed;
      EXPECT_EQ(f.data, QString(300, 'a'));
      EXPECT_GT(f.id, lastId);
      lastId = f.id;
    } else {
      EXPECT_EQ(line, "Check scale: 1");
      ++raw;
    }
  }
  EXPECT_EQ(framed, 200);
  EXPECT_EQ(raw, 200);
}

TEST(SizeTextTest, NegativeValuesBecomeZero) {
  EXPECT_EQ(sizeText(-3, 20), "w=0#h=20");
  EXPECT_EQ(sizeText(640, 480), "w=640#h=480");
}

TEST(CheckKeyTest, KindsTable) {
  const QJsonObject o = QJsonDocument::fromJson(R"({"n":1,"s":"x","o":{},"a":[],"b":true})").object();
  struct Case {
    const char* key;
    int kind;
    bool expected;
  } cases[] = {{"n", 1, true},  {"n", 2, false}, {"s", 2, true},  {"o", 3, true},  {"a", 4, true},
               {"a", 3, false}, {"b", 0, true},  {"b", 9, true},  {"x", 0, false}, {"b", 1, false}};
  for (const Case& c : cases) EXPECT_EQ(CommandParser::checkKey(o, c.key, c.kind), c.expected) << c.key << c.kind;
  EXPECT_FALSE(CommandParser::checkKey(QJsonObject(), "n", 0));
}

// Records what one parsed line produced.
struct ParseResult {
  bool rearm = false;
  std::vector<Framed> replies;
  QList<QList<QVariant>> capture, convert, getClipboard, merge, multi, donePage, edit;
};

ParseResult parseLine(const std::string& line) {
  QueueOutput output;
  SignalSender* s = SignalSender::instance();
  QSignalSpy capture(s, &SignalSender::actionCapture), convert(s, &SignalSender::actionConvertDataInClipboard),
      getClipboard(s, &SignalSender::actionGetDataFromClipboard), merge(s, &SignalSender::actionMergePhoto),
      multi(s, &SignalSender::actionCaptureMulti), donePage(s, &SignalSender::actionCaptureMultiDoneAPage),
      edit(s, &SignalSender::actionOpenEditPhoto);
  ParseResult r;
  r.rearm = CommandParser::parse(QString::fromStdString(line));
  for (const std::string& l : output.lines()) {
    Framed f;
    if (unframe(l, &f)) r.replies.push_back(f);
  }
  r.capture = capture;
  r.convert = convert;
  r.getClipboard = getClipboard;
  r.merge = merge;
  r.multi = multi;
  r.donePage = donePage;
  r.edit = edit;
  return r;
}

// A flood of bad lines leaves one warning a second per kind, the next one with the count of those not written.
TEST(CommandParserTest, DroppedLinesAreReportedOnceASecondWithACount) {
  // Well after any drop the other tests report at the real time.
  qint64 now = QDateTime::currentMSecsSinceEpoch() + 100000000;
  DropLog::setClockForTesting([&now] { return now; });
  orlixcap_test::QtMessages messages;
  const auto reported = [&messages](const char* why) { return messages.containing(QString(why) + ", dropped: "); };
  for (int i = 0; i < 50; ++i) EXPECT_TRUE(CommandParser::parse("not json " + QString::number(i)));
  EXPECT_TRUE(CommandParser::parse(R"({"cmd":"orlix:capture","cmd":"orlix:capture","data":{}})"));
  ASSERT_EQ(reported("line is not a JSON object").size(), 1);
  EXPECT_TRUE(reported("line is not a JSON object")[0].endsWith("CommandParser::parse | line is not a JSON object, "
                                                                 "dropped: not json 0"))
      << reported("line is not a JSON object")[0].toStdString();
  EXPECT_EQ(reported("line repeats a key").size(), 1);  // a kind of its own
  now += 999;
  CommandParser::parse("not json 50");
  EXPECT_EQ(reported("line is not a JSON object").size(), 1);
  now += 1;
  CommandParser::parse("not json 51");
  ASSERT_EQ(reported("line is not a JSON object").size(), 2);
  EXPECT_TRUE(reported("line is not a JSON object")[1].endsWith(
      "dropped: not json 51 (50 more dropped since the last report)"))
      << reported("line is not a JSON object")[1].toStdString();
  now += 5000;
  CommandParser::parse("not json 52");
  ASSERT_EQ(reported("line is not a JSON object").size(), 3);
  EXPECT_TRUE(reported("line is not a JSON object")[2].endsWith("dropped: not json 52"));
  DropLog::setClockForTesting(nullptr);
}

TEST(CommandParserTest, BadLinesProduceNothingAndReadingGoesOn) {
  const std::string huge = "{\"cmd\":\"orlix:capture\",\"data\":\"" + std::string(200000, 'x') + "\"}";
  const std::string cases[] = {"",
                               "not json",
                               "[1,2,3]",
                               "\"text\"",
                               "{\"cmd\": 5}",
                               "{\"cmd\":\"orlix:unknown\",\"data\":{}}",
                               "{\"cmd\":\"orlix:capture\",\"data\":\"text\"}",
                               "{\"cmd\":\"orlix:capture\"}",
                               "{\"cmd\":\"orlix:convertBitmap\",\"data\":{}}",
                               "{\"cmd\":\"orlix:getDataClipboard\",\"data\":5}",
                               "{\"cmd\":\"orlix:editPhoto\",\"data\":[]}",
                               "{\"cmd\":\"orlix:mergePhoto\",\"data\":null}",
                               "{\"cmd\":\"orlix:captureMultiDoneAPage\",\"data\":true}",
                               "{\"cmd\":\"orlix:recvAck\",\"data\":\"1\"}",
                               "{\"cmd\":\"orlix:capture\",\"data\":{}",
                               "{\"cmd\":\"orlix:capture\",\"data\":{}} trailing",
                               // a repeated key, at the top or deeper down
                               R"({"cmd":"orlix:captureMultiDoneAPage","data":{"idReq":["q"]},"data":{"idReq":"q"}})",
                               R"({"cmd":"orlix:capture","cmd":"orlix:capture","data":{}})",
                               R"({"cmd":"orlix:captureMultiStart","data":{"position":{"x":1,"y":0,"w":1,"h":1,"x":2}}})",
                               huge};
  for (const std::string& line : cases) {
    const ParseResult r = parseLine(line);
    EXPECT_TRUE(r.rearm) << line.substr(0, 80);
    EXPECT_TRUE(r.replies.empty()) << line.substr(0, 80);
    EXPECT_TRUE(r.capture.isEmpty() && r.convert.isEmpty() && r.getClipboard.isEmpty() && r.edit.isEmpty() &&
                r.multi.isEmpty() && r.donePage.isEmpty() && r.merge.isEmpty())
        << line.substr(0, 80);
  }
}

TEST(CommandParserTest, RepeatedKeysAreFoundAtAnyDepthAndAfterEscapes) {
  struct Case {
    const char* text;
    bool repeated;
  } cases[] = {
      {R"({"a":1,"b":2})", false},
      {R"({"a":{"a":{"a":1}}})", false},  // the same key in different objects
      {R"([{"a":1},{"a":2}])", false},
      {R"({"a":1,"a":1})", true},
      {R"({"a":[],"b":{"c":1,"c":{}}})", true},
      {R"({"a":1,"a":2})", true},
      {"not json", false},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonHelper::hasRepeatedKey(c.text), c.repeated) << c.text;
  EXPECT_TRUE(JsonHelper::documentFromText(R"({"a":{},"a":{}})").isNull());
  EXPECT_TRUE(JsonHelper::documentFromText(R"({"a":{},"b":{}})").isObject());
}

TEST(CommandParserTest, CaptureFlagsAndLanguage) {
  struct Case {
    const char* data;
    QString language;
    bool send2me, accept;
  } cases[] = {
      {"{}", "_vi", true, true},
      {R"({"language":"_en","enableSend2Me":0,"enableAccept":1})", "_en", false, true},
      {R"({"enableAccept":2})", "_vi", true, false},
      {R"({"enableAccept":"1","language":7})", "_vi", true, true},
  };
  for (const Case& c : cases) {
    const ParseResult r = parseLine(std::string("{\"cmd\":\"orlix:capture\",\"data\":") + c.data + "}");
    EXPECT_FALSE(r.rearm);
    ASSERT_EQ(r.replies.size(), 1u);
    EXPECT_EQ(r.replies[0].cmd, "cap:recvReq");
    EXPECT_EQ(r.replies[0].data, "orlix:capture");
    ASSERT_EQ(r.capture.size(), 1);
    EXPECT_EQ(r.capture[0][0].toString(), c.language) << c.data;
    EXPECT_EQ(r.capture[0][1].toBool(), c.send2me) << c.data;
    EXPECT_EQ(r.capture[0][2].toBool(), c.accept) << c.data;
  }
}

TEST(CommandParserTest, ClipboardCommandsCarryTheId) {
  ParseResult r = parseLine(R"({"cmd":"orlix:convertBitmap","data":"id-7"})");
  EXPECT_FALSE(r.rearm);
  ASSERT_EQ(r.convert.size(), 1);
  EXPECT_EQ(r.convert[0][0].toString(), "id-7");
  r = parseLine(R"({"cmd":"orlix:getDataClipboard","data":"id-8"})");
  ASSERT_EQ(r.getClipboard.size(), 1);
  EXPECT_EQ(r.getClipboard[0][0].toString(), "id-8");
  ASSERT_EQ(r.replies.size(), 1u);
  EXPECT_EQ(r.replies[0].data, "orlix:getDataClipboard");
}

TEST(CommandParserTest, MergePhotoUrls) {
  ParseResult r = parseLine(R"({"cmd":"orlix:mergePhoto","data":{"id":"m","urls":["a",5,"b"]}})");
  EXPECT_TRUE(r.rearm);
  ASSERT_EQ(r.merge.size(), 1);
  EXPECT_TRUE(r.merge[0][1].toStringList().isEmpty());
  r = parseLine(R"({"cmd":"orlix:mergePhoto","data":{"id":"m","urls":["a","b"]}})");
  EXPECT_EQ(r.merge[0][0].toString(), "m");
  EXPECT_EQ(r.merge[0][1].toStringList(), (QStringList{"a", "b"}));
}

TEST(CommandParserTest, CaptureMultiStartPositions) {
  ParseResult r = parseLine(R"({"cmd":"orlix:captureMultiStart"})");
  EXPECT_FALSE(r.rearm);
  ASSERT_EQ(r.replies.size(), 1u);
  ASSERT_EQ(r.multi.size(), 1);
  EXPECT_TRUE(r.multi[0][3].toRect().isNull());
  r = parseLine(R"({"cmd":"orlix:captureMultiStart","data":{"idReq":"q","position":{"x":1,"y":2,"w":30,"h":40}}})");
  ASSERT_EQ(r.multi.size(), 1);
  EXPECT_EQ(r.multi[0][3].toRect(), QRect(1, 2, 30, 40));
  EXPECT_EQ(r.multi[0][4].toString(), "q");
  // Fractional members count as their whole part.
  r = parseLine(R"({"cmd":"orlix:captureMultiStart","data":{"position":{"x":10.5,"y":-2.7,"w":30.9,"h":40.01}}})");
  ASSERT_EQ(r.multi.size(), 1);
  EXPECT_EQ(r.multi[0][3].toRect(), QRect(10, -2, 30, 40));
  r = parseLine(R"({"cmd":"orlix:captureMultiStart","data":{"position":{"x":1,"y":2,"w":30}}})");
  EXPECT_TRUE(r.rearm);
  EXPECT_EQ(r.replies.size(), 1u);
  EXPECT_TRUE(r.multi.isEmpty());
  // Edges that would overflow an int are refused like a missing member.
  for (const char* line : {R"({"cmd":"orlix:captureMultiStart","data":{"position":{"x":2147483647,"y":0,"w":2147483647,"h":1}}})",
                           R"({"cmd":"orlix:captureMultiStart","data":{"position":{"x":0,"y":-1e300,"w":1,"h":1}}})"}) {
    SCOPED_TRACE(line);
    r = parseLine(line);
    EXPECT_TRUE(r.rearm);
    EXPECT_TRUE(r.multi.isEmpty());
  }
}

TEST(CommandParserTest, DonePageAndEditPhoto) {
  ParseResult r = parseLine(R"({"cmd":"orlix:captureMultiDoneAPage","data":{"idReq":"p","isLastPage":3}})");
  ASSERT_EQ(r.donePage.size(), 1);
  EXPECT_TRUE(r.donePage[0][1].toBool());
  r = parseLine(R"({"cmd":"orlix:captureMultiDoneAPage","data":{}})");
  EXPECT_FALSE(r.donePage[0][1].toBool());
  r = parseLine(R"({"cmd":"orlix:editPhoto","data":{"idReq":"e","localImg":"/x.png","title":9,"infoWindow":"{}"}})");
  EXPECT_TRUE(r.rearm);
  ASSERT_EQ(r.edit.size(), 1);
  EXPECT_EQ(r.edit[0][0].toString(), "e");
  EXPECT_EQ(r.edit[0][1].toString(), "/x.png");
  EXPECT_EQ(r.edit[0][2].toString(), "");
  EXPECT_EQ(r.edit[0][3].toString(), "");
  EXPECT_EQ(r.edit[0][4].toString(), "{}");
}

TEST(CommandParserTest, AcknowledgementReleasesTheNextReply) {
  QueueOutput output;
  ResponseQueue* q = ResponseQueue::instance();
  q->push("cap:a", "1");
  q->push("cap:b", "2");
  output.lines();
  EXPECT_TRUE(CommandParser::parse(R"({"cmd":"orlix:recvAck","data":1})"));
  const auto lines = output.lines();
  ASSERT_EQ(lines.size(), 1u);
  Framed f;
  ASSERT_TRUE(unframe(lines[0], &f));
  EXPECT_EQ(f.cmd, "cap:b");
}

std::vector<std::pair<QString, QString>> reports(int elapsed) {
  QueueOutput output;
  ResponseQueue* q = ResponseQueue::instance();
  ActionReporter::instance()->reportStartTime(elapsed);
  std::vector<std::pair<QString, QString>> out;
  for (int i = 0; i < 8; ++i) {
    for (const std::string& l : output.lines()) {
      Framed f;
      if (unframe(l, &f)) out.emplace_back(f.cmd, f.data);
    }
    q->onRecvAck();
  }
  return out;
}

TEST(ActionReporterTest, StartTimeClasses) {
  using R = std::vector<std::pair<QString, QString>>;
  const QString a = "cap:logActionById", c = "cap:qosStartTime";
  struct Case {
    int elapsed;
    R expected;
  } cases[] = {
      {-5, {{a, "109031"}, {c, "0"}, {a, "109036"}}},
      {500, {{a, "109031"}, {c, "0"}, {a, "109036"}}},
      {501, {{a, "109032"}, {c, "0"}, {a, "109036"}}},
      {3000, {{a, "109033"}, {c, "0"}, {a, "109036"}}},
      {10000, {{a, "109034"}, {c, "1"}, {c, "0"}, {a, "109036"}}},
      {10001, {{c, "2"}, {a, "109035"}, {c, "0"}, {a, "109036"}}},
  };
  for (const Case& k : cases) EXPECT_EQ(reports(k.elapsed), k.expected) << k.elapsed;
}

}  // namespace
