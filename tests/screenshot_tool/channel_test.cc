#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include "screenshot_tool/app/shot_channel.h"
#include "screenshot_tool/app/shot_main_window.h"
#include "screenshot_tool/common/ui_texts.h"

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
  parseCommandLine(R"({"cmd":"orlix:capture","data":"x"})");
  parseCommandLine(R"({"cmd":"orlix:mergePhoto","data":{"id":"9","urls":["a",1,"b"]}})");
  parseCommandLine(R"({"cmd":"orlix:mergePhoto","data":{"id":3,"urls":["a","b"]}})");
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(capture.count(), 2);
  EXPECT_EQ(capture[0], (QList<QVariant>{"_en", false, true}));
  EXPECT_EQ(capture[1], (QList<QVariant>{"_vi", true, true}));
  ASSERT_EQ(merge.count(), 2);
  EXPECT_EQ(merge[0][0].toString(), "9");
  EXPECT_TRUE(merge[0][1].toStringList().isEmpty());
  EXPECT_EQ(merge[1][0].toString(), "");
  EXPECT_EQ(merge[1][1].toStringList(), (QStringList{"a", "b"}));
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

}  // namespace
}  // namespace shot
