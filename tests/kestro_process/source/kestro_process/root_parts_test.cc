// The value store, the process globals, the UI texts, the UI executor and the raise-hand worker.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_meeting/raisehandworker.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/meetingvaluestore.h"
#include "kestro_process/source/kestro_process/processglobals.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "tests/support/qt_pump.h"

namespace {

using namespace kestro_native;

void ensureApp() {
  static int argc = 1;
  static char name[] = "root_parts_test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  UIExecutor::instance();
}

std::shared_ptr<YTranscriptMsgData> record(int msgId, const char* ts) {
  Json::Value v;
  v["msgId"] = msgId;
  v["ts"] = ts;
  auto r = std::make_shared<YTranscriptMsgData>(v);
  r->msgId = msgId;
  r->ts = ts;
  return r;
}

TEST(MeetingValueStoreTest, DefaultsOfKeysNeverSet) {
  MeetingValueStore store;
  EXPECT_TRUE(store.getFlag("r"));
  store.setFlag("r", false);
  EXPECT_FALSE(store.getFlag("r"));
  store.clear();
  EXPECT_FALSE(store.getFlag("r")) << "the flags survive a clear";
  EXPECT_EQ(store.getInt("r"), 0);
  EXPECT_EQ(store.getString("r"), "");
}

TEST(MeetingValueStoreTest, RecordsSortByTheirLeadingDigitsAndReplaceBySameId) {
  MeetingValueStore store;
  store.setRecord("r", record(1, "20"));
  store.setRecord("r", record(2, "3"));
  store.setRecord("r", record(3, "abc"));
  store.setRecord("r", record(2, "4"));
  const auto list = store.getRecords("r");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->ts, "abc");
  EXPECT_EQ(list[1]->ts, "4");
  EXPECT_EQ(list[2]->ts, "20");
}

TEST(MeetingValueStoreTest, RecordsSortByTheirWholeMilliseconds) {
  MeetingValueStore store;
  // Four weeks apart: cut to 32 bits, the later time would sort first.
  store.setRecord("r", record(1, "1617055201000"));
  store.setRecord("r", record(2, "1614931200000"));
  const auto list = store.getRecords("r");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->ts, "1614931200000");
  EXPECT_EQ(list[1]->ts, "1617055201000");
}

TEST(MeetingValueStoreTest, ListenersAddedDuringADeliveryWaitForTheNextOne) {
  MeetingValueStore store;
  int first = 0, late = 0;
  store.addListener([&](ARequestListener*, const MeetingEventArgs& a) {
    ++first;
    EXPECT_EQ(a.roomId, "room");
    EXPECT_EQ(a.text, "scroll");
    if (first == 1) store.addListener([&](ARequestListener*, const MeetingEventArgs&) { ++late; }, 2);
  }, 2);
  store.notify(nullptr, 2, {"room", "scroll", 0});
  EXPECT_EQ(late, 0);
  store.notify(nullptr, 2, {"room", "scroll", 0});
  EXPECT_EQ(first, 2);
  EXPECT_EQ(late, 1);
  store.clear();
  store.notify(nullptr, 2, {"room", "scroll", 0});
  EXPECT_EQ(first, 3) << "a clear keeps the listeners";
  store.notify(nullptr, 5, {});  // no listener: nothing happens
}

TEST(ProcessGlobalsTest, FoldingDropsVietnameseDiacriticsOnly) {
  EXPECT_EQ(foldAccents(QString::fromUtf8("Điện thoại")), QString("dien thoai"));
  EXPECT_EQ(foldAccents(QString::fromUtf8("Tiếng Việt 42")), QString("Tieng Viet 42"));
  EXPECT_EQ(foldAccents("Plain text, AEIOUY"), QString("Plain text, AEIOUY"));
}

TEST(ProcessGlobalsTest, TheAvatarPaletteHasTwelveGradientsAt45Degrees) {
  ASSERT_EQ(avatarPalette.size(), 12u);
  for (const auto& g : avatarPalette) {
    EXPECT_EQ(g.angle, 45);
    EXPECT_EQ(std::string(g.startColor).size(), 7u);
    EXPECT_EQ(std::string(g.endColor).size(), 7u);
  }
  EXPECT_STREQ(avatarPalette[0].startColor, "#0068ff");
  EXPECT_STREQ(avatarPalette[0].endColor, "#408dfd");
  EXPECT_STREQ(avatarPalette[6].endColor, "#ffd000");
  EXPECT_STREQ(avatarPalette[11].startColor, "#7562d8");
  EXPECT_STREQ(avatarPalette[11].endColor, "#b3a8e9");
}

TEST(LanguageManagerTest, TextsFollowTheLanguage) {
  LanguageManager& texts = LanguageManager::instance();
  EXPECT_EQ(texts.rowCount(), 219u);
  texts.setLanguage(1);
  EXPECT_EQ(texts.getText(20), QString("Meeting has ended by host"));
  EXPECT_EQ(texts.getText(23), QString(" was kicked out"));
  EXPECT_EQ(texts.getText(175), QString("Remove"));
  EXPECT_TRUE(texts.getText(90).contains('\n'));
  EXPECT_TRUE(texts.getText(209).contains("<b>Screen Recording</b> permission"));
  EXPECT_EQ(texts.getText(211), QString("Grant Screen Recording permission"));
  texts.setLanguage(0);
  EXPECT_EQ(texts.getText(20), QString::fromUtf8("Cuộc họp đã kết thúc bởi chủ phòng"));
  EXPECT_EQ(texts.getText(175), QString::fromUtf8("\tMời ra khỏi cuộc họp"));
  texts.setLanguage(7);
  EXPECT_EQ(texts.getText(20), QString::fromUtf8("Cuộc họp đã kết thúc bởi chủ phòng"));
  for (int key : {180, -1, 220}) EXPECT_TRUE(texts.getText(key).isEmpty()) << key;
  for (const char* code : {"vi", "fr", "EN", ""}) EXPECT_EQ(LanguageManager::languageOf(code), 0) << code;
  EXPECT_EQ(LanguageManager::languageOf("en"), 1);
  texts.setLanguage(0);
}

// Each Vietnamese text carries its English row's markup, entities, placeholders and line breaks,
// and rows of different English texts never share one Vietnamese text.
TEST(LanguageManagerTest, VietnameseRowsCarryTheirEnglishRowsMarkupAndMeaning) {
  LanguageManager& texts = LanguageManager::instance();
  auto marks = [](const QString& text) {
    QStringList found;
    static const QRegularExpression pattern(QStringLiteral("<[^>]+>|&\\w+;|%\\d|\\n"));
    for (auto it = pattern.globalMatch(text); it.hasNext();) found << it.next().captured();
    found.sort();
    return found.join(QLatin1Char(' ')).toStdString();
  };
  const int boldInVietnameseOnly = 196;  // "<b>Bạn </b>" against a plain "You"
  std::map<QString, std::pair<int, QString>> byVietnamese;
  size_t rows = 0;
  for (int key = -10; key < 400; ++key) {
    texts.setLanguage(1);
    const QString english = texts.getText(key);
    texts.setLanguage(0);
    const QString vietnamese = texts.getText(key);
    if (english.isEmpty() && vietnamese.isEmpty()) continue;
    ++rows;
    if (key != boldInVietnameseOnly) {
      EXPECT_EQ(marks(vietnamese), marks(english)) << key;
    }
    auto [it, added] = byVietnamese.emplace(vietnamese.trimmed(), std::make_pair(key, english));
    if (!added) {
      EXPECT_EQ(it->second.second.trimmed().toLower(), english.trimmed().toLower())
          << "rows " << it->second.first << " and " << key << " share " << vietnamese.toStdString();
    }
  }
  EXPECT_EQ(rows, texts.rowCount());
  EXPECT_EQ(texts.getText(215).toStdString(), "Cài đặt âm thanh");
}

TEST(UIExecutorTest, WorkFromAWorkerRunsLaterOnTheGuiThreadInOrder) {
  ensureApp();
  std::vector<int> order;
  std::atomic<bool> posted{false};
  QThread* gui = QThread::currentThread();
  bool onGui = true;
  std::thread worker([&] {
    UIExecutor::runOnUiThread([&] { order.push_back(1); onGui = onGui && QThread::currentThread() == gui; });
    UIExecutor::runOnUiThread([&] { order.push_back(2); });
    posted = true;
  });
  worker.join();
  EXPECT_TRUE(order.empty()) << "nothing runs before the loop";
  ASSERT_TRUE(testing_support::pumpUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(onGui);
  bool ran = false;
  UIExecutor::runOnUiThread([&] { ran = true; });
  EXPECT_TRUE(ran) << "posted on the GUI thread, it runs at once";
}

// The window's numbered messages travel as queued Qt calls beside the executor's work: a worker's
// work runs in its place among them, after what the worker queued before it and before what the
// worker queued after it.
TEST(UIExecutorTest, WorkFromAWorkerKeepsItsPlaceAmongOtherQueuedEvents) {
  ensureApp();
  std::vector<std::string> order;
  QObject target;  // on the GUI thread
  std::thread worker([&] {
    UIExecutor::runOnUiThread([&] { order.push_back("work 1"); });
    QMetaObject::invokeMethod(&target, [&] { order.push_back("message"); }, Qt::QueuedConnection);
    UIExecutor::runOnUiThread([&] { order.push_back("work 2"); });
    QMetaObject::invokeMethod(&target, [&] { order.push_back("message 2"); }, Qt::QueuedConnection);
  });
  worker.join();
  ASSERT_TRUE(testing_support::pumpUntil([&] { return order.size() == 4; }));
  EXPECT_EQ(order, (std::vector<std::string>{"work 1", "message", "work 2", "message 2"}));
}

TEST(RaiseHandWorkerTest, LoweringOrExpiryAnnouncesOnceAndClearAllIsSilent) {
  ensureApp();
  QSignalSpy spy(SignalSender::instance(), &SignalSender::actionTimeoutRaiseHand);
  RaiseHandWorker worker;
  YConfigApp::instance().timeShowRaiseHand = 60;
  worker.onRaiseHand("a", true);
  worker.onRaiseHand("a", true);  // the first timer stays
  worker.onRaiseHand("b", true);
  worker.onRaiseHand("a", false);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.takeFirst().at(0).toString(), QString("a"));
  EXPECT_TRUE(worker.isRaised("b"));
  worker.onRaiseHand("never", false);
  EXPECT_EQ(spy.count(), 0);
  // A time of 0 s expires at the next turn of the loop.
  YConfigApp::instance().timeShowRaiseHand = 0;
  worker.onRaiseHand("c", true);
  ASSERT_TRUE(testing_support::pumpUntil([&] { return spy.count() == 1; }, 5000));
  EXPECT_EQ(spy.takeFirst().at(0).toString(), QString("c"));
  worker.clearAll();
  testing_support::pumpUntil([] { return false; }, 50);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_FALSE(worker.isRaised("b"));
  YConfigApp::instance().timeShowRaiseHand = 20;
}

}  // namespace
