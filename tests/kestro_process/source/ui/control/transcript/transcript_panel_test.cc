/*
 * Tests the transcript panel from the outside: calls and server messages go in, and the store
 * events it raises, its display state, rows, toasts and note saves are checked. A process-wide
 * fake meeting records the raised events, and the fixture answers them by hand with answer(),
 * timeOut() or signal(), each of which also runs the event loop so that queued handling is
 * finished on return. Retry delays and note autosave run on a manual clock, so time moves only
 * when a test advances it. Singletons outlive each test, which is why the fixture resets them
 * before it builds a panel.
 */
#include "kestro_process/source/ui/control/transcript/ytranscriptpanel.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <QApplication>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <deque>

#include "kestro_process/source/communication/yparser.h"
#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/chat/kestrochatmanager.h"
#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/meetingvaluestore.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/control/chat/ypopupdownloadmessage.h"
#include "kestro_process/source/ui/control/transcript/ytranscriptlist.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/smallwidgets.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "orlix_call_process/source/ui/control/ypushbutton.h"

namespace {

using namespace kestro_native;

// The parse result is ignored, so a malformed literal shows up only as wrong or missing values
// later. The default reader also accepts a bare string as the root, which the restored-note
// signals depend on.
Json::Value json(const std::string& text) {
  Json::Value v;
  Json::Reader().parse(text, v);
  return v;
}

// Stands in for the meeting manager: every store event becomes a request of its command, kept
// here for the test to answer.
struct FakeMeeting {
  struct Raised {
    int event;
    MeetingEventArgs args;
    ARequestListener* sender;
  };
  // Created on first use and never deleted, because the listeners it registers capture its address
  // and are never removed from the store.
  static FakeMeeting& instance() {
    static FakeMeeting* meeting = new FakeMeeting();
    return *meeting;
  }
  FakeMeeting() {
    // Only these events are recorded. Any other event leaves no trace in raised, so counting it
    // would give 0 whatever the panel did.
    for (int event : {0, 2, 3, 4, 6, 7, 8, 9}) {
      MeetingValueStore::instance().addListener(
          [this, event](ARequestListener* sender, const MeetingEventArgs& args) {
            // The arguments arrive by reference and are copied, since the tests read them after
            // the event has returned.
            raised.push_back({event, args, sender});
          },
          event);
    }
  }
  std::vector<int> events() const {
    std::vector<int> out;
    for (const auto& r : raised) out.push_back(r.event);
    return out;
  }
  std::deque<Raised> raised;
};

// A request that was never sent. With just a command and a listener, its onResponse() or
// requestTimeout() reaches the panel as the outcome of a real one would.
class Request : public ApiRequestBase {
 public:
  Request(int command, ARequestListener* listener) {
    setCommand(command);
    setListener(listener);
  }
};

// Builds one transcript line as the server sends it. The data field is itself JSON text inside a
// JSON string, hence the escaped quotes: the text "one" becomes a string holding {"text":"one"}.
// The arguments are pasted in unescaped, so they must not contain quotes or backslashes. The stamp
// is written as a string of milliseconds.
std::string line(int msgId, const QDateTime& when, const std::string& from, const std::string& text) {
  return R"({"msg":{"msgId":)" + std::to_string(msgId) + R"(,"fromId":")" + from + R"(","dName":"Speaker )" + from +
         R"(","ts":")" + std::to_string(when.toMSecsSinceEpoch()) + R"(","data":"{\"text\":\")" + text + R"(\"}"}})";
}

class TranscriptPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first call also registers the fake's listeners, so it has to come before the panel can
    // raise anything. Later calls only drop the events left by the previous test.
    FakeMeeting::instance().raised.clear();
    MeetingValueStore::instance().clear();
    YConfigApp::instance().transcriptEnable = 1;
    LanguageManager::instance().setLanguage(1);
    clock_.advance(100000);
    toasts_ = std::make_unique<YToastManager>(&clock_);
    panel_ = std::make_unique<YTranscriptPanel>(nullptr, &clock_);
    panel_->setToastManager(toasts_.get());
    panel_->resize(320, 700);
    room_ = std::make_shared<YRoomInfo>();
    room_->id = "room-T";
  }
  void TearDown() override {
    // The panel is destroyed before the last pump, so events still queued for it are discarded and
    // the others do not run into the next test.
    panel_.reset();
    QCoreApplication::processEvents();
  }
  FakeMeeting& meeting() { return FakeMeeting::instance(); }
  // Answers as the link does on its thread; the panel's queued handling then runs.
  void answer(int command, int err, const std::string& data) {
    // The error code sits in the envelope beside the body, so a failed answer can still carry
    // data. onResponse() only queues the work; the panel's state changes during processEvents().
    Request request(command, panel_.get());
    Json::Value a;
    a["type"] = "resServerRequest";
    a["err"] = err;
    a["data"] = json(data);
    request.onResponse(a);
    QCoreApplication::processEvents();
  }
  void timeOut(int command) {
    Request request(command, panel_.get());
    request.requestTimeout();
    QCoreApplication::processEvents();
  }
  // Delivers a message the server pushes on its own, with no request, listener or error code. A
  // command can come both ways: 553 is an answer on the host's panel and a signal on a
  // participant's.
  void signal(int command, const std::string& data) {
    ParserBase* p = createResponseParser(command);
    p->parse(json(data));
    panel_->onSignal(p, command);
    QCoreApplication::processEvents();
  }
  int count(int event) const {
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& r : FakeMeeting::instance().raised) n += r.event == event;
    return n;
  }
  QString toastText() const {
    Toast* t = toasts_->currentToast();
    return t ? t->text() : QString();
  }

  // Declared first and so destroyed last: both the toast manager and the panel are given its
  // address.
  ManualKitTimer clock_;
  std::unique_ptr<YToastManager> toasts_;
  std::unique_ptr<YTranscriptPanel> panel_;
  std::shared_ptr<YRoomInfo> room_;
};

TEST_F(TranscriptPanelTest, TurningOnLoadsTwoDaysOfLinesWithADateSeparator) {
  panel_->setMeetingInfo(room_, true);
  panel_->setViewMode(YTranscriptPanel_NS::Both);
  ASSERT_GE(count(0), 1);
  EXPECT_EQ(meeting().raised[0].event, 0);
  EXPECT_EQ(meeting().raised[0].args.value, 1);
  EXPECT_EQ(meeting().raised[0].args.roomId, "room-T");
  EXPECT_EQ(meeting().raised[0].sender, panel_.get());
  EXPECT_EQ(panel_->displayState(), YTranscriptPanel::DisplayState::loading);

  // Turning on is a chain in which each answer sets off the next request: 553 raises event 3, 550
  // raises event 2, and 2100 brings the page itself.
  answer(553, 0, R"({"enable":1})");
  ASSERT_EQ(count(3), 1) << "action-id request";
  answer(550, 0, R"({"actionId":0})");
  ASSERT_EQ(count(2), 1) << "page request";
  EXPECT_EQ(meeting().raised.back().args.text, "");

  const QDate d5(2021, 3, 5), d6(2021, 3, 6);
  const std::string lines = line(1, QDateTime(d5, QTime(9, 5)), "u-a", "one") + "," +
                            line(2, QDateTime(d5, QTime(10, 0)), "u-b", "two") + "," +
                            line(3, QDateTime(d5, QTime(23, 59)), "u-a", "three") + "," +
                            line(4, QDateTime(d6, QTime(0, 1)), "u-b", "four") + "," +
                            line(5, QDateTime(d6, QTime(14, 30)), "u-a", "five");
  answer(2100, 0, R"({"scrollId":"s-1","hasMore":true,"data":[)" + lines + "]}");
  YTranscriptModel* model = panel_->transcriptModel();
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->rowCount(), 6);
  const QStringList texts = {"one", "two", "three", "", "four", "five"};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(model->items().at(i)->text(), texts[i]);
    EXPECT_EQ(model->items().at(i)->isSeparator(), i == 3);
  }
  // The separator names the day that ends above it, not the one that starts below, and writes day
  // and month without leading zeros.
  EXPECT_EQ(model->items().at(3)->separatorText(), "5/3/2021");
  EXPECT_EQ(panel_->displayState(), YTranscriptPanel::DisplayState::list);
  // The page's scroll id is kept under the room id; later page requests take their text from
  // there.
  EXPECT_EQ(MeetingValueStore::instance().getString("room-T"), "s-1");
  // Rows in view show the clock time of each line.
  panel_->toggleChatPart();
  panel_->handleSwitchTab(panel_->transcriptTabId());
  panel_->show();
  QApplication::processEvents();
  auto* first = qobject_cast<YTranscriptItem*>(panel_->transcriptList()->rowWidget(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->timeLabel()->text(), "09:05");
  EXPECT_EQ(first->nameLabel()->text(), "Speaker u-a");
  EXPECT_EQ(first->nameLabel()->textFormat(), Qt::PlainText) << "speaker names are shown as typed";
}

// A time-out raises the retry count at once, but the request goes out only after the delay for
// that attempt: 5, 10, then 30 s. Each delay is tested from both sides, 1 ms early and exactly on
// time.
TEST_F(TranscriptPanelTest, TimedOutPageRequestIsRetriedThreeTimesThenGivenUp) {
  panel_->setMeetingInfo(room_, true);
  MeetingValueStore::instance().setString("room-T", "s-9");
  // Taken as a baseline so that events raised while the room was being set up do not count as
  // retries.
  const int before = count(2);
  const int delays[] = {5000, 10000, 30000};
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    timeOut(2100);
    EXPECT_EQ(panel_->retryCount(2100), attempt + 1);
    clock_.advance(delays[attempt] - 1);
    EXPECT_EQ(count(2), before + attempt);
    clock_.advance(1);
    ASSERT_EQ(count(2), before + attempt + 1);
    EXPECT_EQ(meeting().raised.back().args.text, "s-9");
  }
  timeOut(2100);
  EXPECT_EQ(panel_->retryCount(2100), 0) << "given up, the count starts again";
  // Twice the longest delay, so a fourth retry would have shown itself by now.
  clock_.advance(60000);
  EXPECT_EQ(count(2), before + 3);
  EXPECT_EQ(panel_->displayState(), YTranscriptPanel::DisplayState::intro);
}

// The Retry button retries on the schedule of time-outs: after 5, 10 and 30 s, each time with
// the note and, while the server has no more pages, the cached lines; a fourth press finds the
// retries used up, sends nothing and shows the error again, and the next press starts anew.
TEST_F(TranscriptPanelTest, FailedTurnOnWithoutRetryShowsErrorAndRetryButtonRetriesOnTheSchedule) {
  room_->id = "room-R";  // the store keeps flags across tests
  panel_->setMeetingInfo(room_, true);
  panel_->setViewMode(YTranscriptPanel_NS::Both);
  MeetingValueStore::instance().setFlag("room-R", false);  // no earlier pages on the server
  // An error answer, unlike a time-out, starts no retry by itself: the panel goes straight to the
  // error state and waits for the button.
  answer(553, 7, R"({})");
  ASSERT_EQ(panel_->displayState(), YTranscriptPanel::DisplayState::error);
  QSignalSpy retried(panel_.get(), &YTranscriptPanel::onRetry);
  auto press = [this] { QTest::mouseClick(panel_->retryButton(), Qt::LeftButton); };
  const int delays[] = {5000, 10000, 30000};
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const int toggles = count(0), notes = count(8), cached = count(9);
    press();
    EXPECT_EQ(retried.count(), attempt + 1);
    EXPECT_EQ(panel_->displayState(), YTranscriptPanel::DisplayState::loading);
    // The press itself is counted, before anything has been sent.
    EXPECT_EQ(panel_->retryCount(553), attempt + 1);
    clock_.advance(delays[attempt] - 1);
    EXPECT_EQ(count(0), toggles) << "nothing is sent before the delay";
    clock_.advance(1);
    ASSERT_EQ(count(0), toggles + 1);
    EXPECT_EQ(count(8), notes + 1);
    EXPECT_EQ(count(9), cached + 1);
    // Searched from the newest event backwards, because the note and cached-line events are raised
    // in the same step and the toggle need not be the last one.
    const auto toggle = std::find_if(meeting().raised.rbegin(), meeting().raised.rend(),
                                     [](const FakeMeeting::Raised& r) { return r.event == 0; });
    EXPECT_EQ(toggle->args.value, 1);
    // Failing again brings back the error state, which the next round's press starts from.
    answer(553, 7, R"({})");
    ASSERT_EQ(panel_->displayState(), YTranscriptPanel::DisplayState::error);
  }
  // Compares the whole record, so none of the recorded events may follow the fourth press, not
  // just no toggle.
  const size_t sent = meeting().raised.size();
  press();
  EXPECT_EQ(retried.count(), 4);
  EXPECT_EQ(panel_->retryCount(553), 0);
  EXPECT_EQ(panel_->displayState(), YTranscriptPanel::DisplayState::error) << "the button stays reachable";
  clock_.advance(60000);
  EXPECT_EQ(meeting().raised.size(), sent);
  const int toggles = count(0);
  press();
  EXPECT_EQ(panel_->displayState(), YTranscriptPanel::DisplayState::loading);
  // The wait is 5 s again, not 30, which shows that the schedule restarted from its first step.
  clock_.advance(5000);
  EXPECT_EQ(count(0), toggles + 1);
}

// The date and the clock time of a line are read from the seconds in the first ten characters of
// its ts, so stamps in milliseconds, microseconds and whole seconds fall on the same days and times.
TEST_F(TranscriptPanelTest, LineDatesComeFromTheSecondsInTheFirstTenCharacters) {
  panel_->setMeetingInfo(room_, true);
  panel_->toggleChatPart();
  panel_->handleSwitchTab(panel_->transcriptTabId());
  panel_->show();
  const QDate d5(2021, 3, 5), d6(2021, 3, 6);
  // Noon in local time, the same zone the panel's texts are expected in, so the expected dates and
  // clock times hold wherever the test runs. In UTC the first value is 1614945600, exactly ten
  // digits; the cases below append digits to it that must not change the result.
  const qint64 s5 = QDateTime(d5, QTime(12, 0)).toSecsSinceEpoch();
  const qint64 s6 = QDateTime(d6, QTime(12, 0)).toSecsSinceEpoch();
  auto at = [](int msgId, const std::string& ts) {
    return R"({"msg":{"msgId":)" + std::to_string(msgId) + R"(,"fromId":"u","ts":")" + ts +
           R"(","data":"{\"text\":\"t\"}"}})";
  };
  // In the last case the stamps are shorter than ten characters and are read whole as seconds:
  // 86400 and 172800 are 2 and 3 January 1970 in UTC. Their day and clock time depend on the local
  // zone, so the expected texts are computed instead of written out.
  const struct {
    const char* what;
    std::string first, second;
    QString separator;  // empty: none
    QString firstClock, secondClock;
  } cases[] = {
      {"milliseconds", std::to_string(s5) + "000", std::to_string(s6) + "123", "5/3/2021", "12:00", "12:00"},
      {"microseconds", std::to_string(s5) + "000000", std::to_string(s6) + "000000", "5/3/2021", "12:00", "12:00"},
      {"seconds", std::to_string(s5), std::to_string(s6), "5/3/2021", "12:00", "12:00"},
      {"short", "86400", "172800",
       QDateTime::fromSecsSinceEpoch(86400).toLocalTime().date().day() ==
               QDateTime::fromSecsSinceEpoch(172800).toLocalTime().date().day()
           ? QString()
           : QDateTime::fromSecsSinceEpoch(86400).toLocalTime().toString("d/M/yyyy"),
       QDateTime::fromSecsSinceEpoch(86400).toLocalTime().toString("hh:mm"),
       QDateTime::fromSecsSinceEpoch(172800).toLocalTime().toString("hh:mm")},
  };
  int msgId = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MeetingValueStore::instance().clear();
    // Each case gets two new ids, 1 and 2, then 3 and 4, so no line repeats the id of an earlier
    // case.
    msgId += 2;
    signal(-13016, R"({"data":[)" + at(msgId - 1, c.first) + "," + at(msgId, c.second) + "]}");
    // Fetched anew for each case. The separators found must be this case's alone, so rows of the
    // earlier cases may not remain in the model.
    YTranscriptModel* model = panel_->transcriptModel();
    ASSERT_NE(model, nullptr);
    QStringList separators;
    for (const auto* item : model->items())
      if (item->isSeparator()) separators << item->separatorText();
    EXPECT_EQ(separators, c.separator.isEmpty() ? QStringList() : QStringList{c.separator});
    // The rows in view show each line's clock time.
    QApplication::processEvents();
    // The second line is row 2 when a separator stands between the two and row 1 when there is
    // none.
    const int last = model->rowCount() - 1;
    auto* first = qobject_cast<YTranscriptItem*>(panel_->transcriptList()->rowWidget(0));
    auto* second = qobject_cast<YTranscriptItem*>(panel_->transcriptList()->rowWidget(last));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->timeLabel()->text(), c.firstClock);
    EXPECT_EQ(second->timeLabel()->text(), c.secondClock);
  }
}

TEST_F(TranscriptPanelTest, HostSharingSignalToastsForParticipantsOnly) {
  panel_->setMeetingInfo(room_, false);
  signal(553, R"({"enable":1})");
  // The panel shares the room object with the test, so the flag it sets can be read here directly.
  EXPECT_TRUE(room_->hasTranscript);
  EXPECT_EQ(toastText(), LanguageManager::instance().getText(139));
  EXPECT_EQ(panel_->viewMode(), YTranscriptPanel_NS::Closed) << "a closed panel stays closed";
  // A new manager starts without a toast, so the next text can only come from the next signal. The
  // panel was given a plain pointer to the old one and must receive the new one before it handles
  // anything.
  toasts_ = std::make_unique<YToastManager>(&clock_);
  panel_->setToastManager(toasts_.get());
  signal(553, R"({"enable":0})");
  EXPECT_FALSE(room_->hasTranscript);
  EXPECT_EQ(toastText(), LanguageManager::instance().getText(140));

  auto hostRoom = std::make_shared<YRoomInfo>();
  hostRoom->id = "room-H";
  panel_->setMeetingInfo(hostRoom, true);
  toasts_ = std::make_unique<YToastManager>(&clock_);
  panel_->setToastManager(toasts_.get());
  signal(553, R"({"enable":1})");
  EXPECT_FALSE(hostRoom->hasTranscript) << "ignored on the host's panel";
  EXPECT_EQ(toasts_->currentToast(), nullptr);
}

// The arguments are the first and last row in view. Reaching row 0 sends one request, and staying
// there sends no more until a range that starts lower has been seen. No answer arrives in this
// test, so it is the move away from the top that allows the next request: the two calls with 0 add
// one, and 3 followed by 0 adds the second.
TEST_F(TranscriptPanelTest, LoadingEarlierPagesOnceAtTheTop) {
  panel_->setMeetingInfo(room_, true);
  MeetingValueStore::instance().setString("room-T", "s-2");
  panel_->checkLoadMore(2, 7);
  const int before = count(2);
  panel_->checkLoadMore(0, 5);
  panel_->checkLoadMore(0, 5);
  EXPECT_EQ(count(2), before + 1);
  panel_->checkLoadMore(3, 8);
  panel_->checkLoadMore(0, 5);
  EXPECT_EQ(count(2), before + 2);
}

// ------------------------------------------------------------------ note

TEST_F(TranscriptPanelTest, NoteAutosaveWhileTypingOneKeyASecond) {
  // Keys fall at 0, 1000, up to 24000 ms, never 5 s apart, so the pause rule alone would save
  // once, at 29000. The saves at 11000 and 22000 show a second limit that applies during steady
  // typing.
  panel_->setMeetingInfo(room_, true);
  QSignalSpy saves(panel_.get(), &YTranscriptPanel::saveNote);
  std::vector<int64_t> savedAt;
  QObject::connect(panel_.get(), &YTranscriptPanel::saveNote, [&] { savedAt.push_back(clock_.nowMs()); });
  const int64_t start = clock_.nowMs();
  QString typed;
  for (int second = 0; second < 25; ++second) {
    // 25 different letters, one more each second, so every step really changes the editor's text.
    typed += QChar('a' + second % 26);
    panel_->noteEditor()->setPlainText(typed);
    clock_.advance(1000);
  }
  clock_.advance(10000);
  ASSERT_EQ(savedAt.size(), 3u);
  EXPECT_EQ(savedAt[0] - start, 11000);
  EXPECT_EQ(savedAt[1] - start, 22000);
  EXPECT_EQ(savedAt[2] - start, 24000 + 5000) << "5 s after the last key";
  EXPECT_EQ(saves.last()[0].toString(), typed);
  EXPECT_EQ(MeetingValueStore::instance().getNote("room-T"), typed.toStdString());
  // Every save is also raised as event 7, with the full note as its text.
  EXPECT_EQ(count(7), 3);
  EXPECT_EQ(meeting().raised.back().args.text, typed.toStdString());
}

TEST_F(TranscriptPanelTest, ShortTypingSavesOnceAfterThePause) {
  panel_->setMeetingInfo(room_, true);
  QSignalSpy saves(panel_.get(), &YTranscriptPanel::saveNote);
  for (const char* text : {"a", "ab", "abc"}) {
    panel_->noteEditor()->setPlainText(text);
    clock_.advance(1000);
  }
  // The last key came at 2000 ms and the loop left the clock at 3000, so this stops at 6999, 1 ms
  // short of the 5 s pause.
  clock_.advance(3999);
  EXPECT_EQ(saves.count(), 0);
  clock_.advance(1);
  EXPECT_EQ(saves.count(), 1);
}

TEST_F(TranscriptPanelTest, RestoredNoteEmitsNoSaveAndNeverOverwritesUnsavedTyping) {
  panel_->setMeetingInfo(room_, true);
  QSignalSpy saves(panel_.get(), &YTranscriptPanel::saveNote);
  signal(-13014, R"("kept note")");
  EXPECT_EQ(panel_->noteEditor()->toPlainText(), "kept note");
  // Long enough to pass both the 5 s pause and the limit for steady typing.
  clock_.advance(20000);
  EXPECT_EQ(saves.count(), 0) << "a restore is no edit";

  panel_->noteEditor()->setPlainText("kept note and more");
  // The editor now holds an edit that has not been saved, so this restore must be dropped, and the
  // pending save must still write the typed text.
  signal(-13014, R"("older note")");
  EXPECT_EQ(panel_->noteEditor()->toPlainText(), "kept note and more");
  clock_.advance(5000);
  ASSERT_EQ(saves.count(), 1);
  EXPECT_EQ(saves[0][0].toString(), "kept note and more");
}

TEST_F(TranscriptPanelTest, AnswersFromAnotherThreadAreHandledOnTheGuiThread) {
  panel_->setMeetingInfo(room_, true);
  // Joining before the checks makes reading the record safe from races and separates the two
  // steps: the link thread only queues the answer, and the page request appears once this thread
  // runs its events. The queued work cannot refer to the request or the JSON value, as both ended
  // with the thread.
  std::thread link([this] {
    Request request(550, panel_.get());
    Json::Value a;
    a["type"] = "resServerRequest";
    a["err"] = 0;
    a["data"] = json(R"({"actionId":0})");
    request.onResponse(a);
  });  // the request object is gone before the GUI thread runs
  link.join();
  EXPECT_EQ(count(2), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(count(2), 1);
  EXPECT_EQ(MeetingValueStore::instance().getInt("room-T"), 0);
}

// ------------------------------------------------------------------ view modes

TEST_F(TranscriptPanelTest, ViewModesWithTheFeatureOff) {
  // With the feature off the transcript part is taken out of the requested mode: Transcript leaves
  // Closed, and Both leaves Note.
  YConfigApp::instance().transcriptEnable = 0;
  panel_->setMeetingInfo(room_, false);
  QSignalSpy modes(panel_.get(), &YTranscriptPanel::viewModeChanged);
  panel_->setViewMode(YTranscriptPanel_NS::Transcript);
  EXPECT_EQ(panel_->viewMode(), YTranscriptPanel_NS::Closed);
  panel_->setViewMode(YTranscriptPanel_NS::Both);
  EXPECT_EQ(panel_->viewMode(), YTranscriptPanel_NS::Note);
  // The first call ended in the mode the panel was already in, so only the second one signals. The
  // signal carries the mode that was asked for, Both, while viewMode() reports the one in effect,
  // Note.
  ASSERT_EQ(modes.count(), 1);
  EXPECT_EQ(modes[0][0].value<YTranscriptPanel_NS::ViewMode>(), YTranscriptPanel_NS::Both);
  panel_->setViewMode(YTranscriptPanel_NS::Note);
  EXPECT_EQ(modes.count(), 1) << "the same mode again does nothing";
}

// The argument 2 toggles the transcript part. From Both that leaves Note and from Transcript it
// leaves Closed; from Note it would give Both, and the panel stays on Note instead.
TEST_F(TranscriptPanelTest, ToggleViewModeKeepsOneWhenTheResultWouldBeBoth) {
  panel_->setMeetingInfo(room_, true);
  panel_->setViewMode(YTranscriptPanel_NS::Note);
  EXPECT_EQ(panel_->toggleViewMode(2), YTranscriptPanel_NS::Note);
  panel_->setViewMode(YTranscriptPanel_NS::Both);
  EXPECT_EQ(panel_->toggleViewMode(2), YTranscriptPanel_NS::Note);
  panel_->setViewMode(YTranscriptPanel_NS::Transcript);
  EXPECT_EQ(panel_->toggleViewMode(2), YTranscriptPanel_NS::Closed);
}

// A saved chat, as the chat manager reports it (the manager takes only the answers of requests it
// sent itself, which its own tests show), puts its card in the panel's lower left corner with its
// title in the language of the moment; a failed save puts none.
TEST_F(TranscriptPanelTest, ASavedChatShowsItsCardInTheLowerLeftCornerAndAFailedOneNone) {
  UIExecutor::instance();
  // Changed after the panel was built under language 1, so the title is right only if it is looked
  // up when the card is made.
  LanguageManager::instance().setLanguage(0);
  panel_->show();
  auto save = [](int err) {
    emit KestroChatManager::instance().statusSaveChat(err == 0, err == 0 ? "/tmp/chats/room-T.txt" : QString());
    QCoreApplication::processEvents();
  };
  save(0);
  const auto cards = panel_->findChildren<YPopupDownloadMessage*>();
  ASSERT_EQ(cards.size(), 1);
  YPopupDownloadMessage* card = cards.front();
  EXPECT_TRUE(card->isVisible());
  // The panel is 700 px high from SetUp, so the card's top is at 578 and 10 px stay free below it.
  EXPECT_EQ(card->geometry(), QRect(2, 700 - 112 - 10, 296, 112));
  EXPECT_EQ(card->title()->text(), QString::fromUtf8("Đã lưu hội thoại"));
  EXPECT_EQ(card->pathLabel()->fullText(), "/tmp/chats/room-T.txt");
  // Compared character by character, tabs included, so even a change of whitespace in the style
  // fails here.
  EXPECT_EQ(card->styleSheet(),
            "QFrame#popup_status{\tbackground-color: #ffffff; \tborder-radius: 4px; \tborder: 1px solid #e1e4ea; "
            "\tbox-shadow: 0 4px 8px 0 #001a33;}");
  // The first card is still open, so a count of 1 means that nothing was added.
  save(7);
  EXPECT_EQ(panel_->findChildren<YPopupDownloadMessage*>().size(), 1) << "no card for a failed save";
  LanguageManager::instance().setLanguage(1);
}

TEST_F(TranscriptPanelTest, TranscriptListReportsItsViewportAndDoesNotAutoScroll) {
  EXPECT_FALSE(panel_->transcriptList()->listBox()->hasAutoScroll());
  EXPECT_TRUE(panel_->transcriptList()->listBox()->emitsViewportRange());
}

TEST_F(TranscriptPanelTest, AddedNoteTextOpensTheNotePart) {
  panel_->setMeetingInfo(room_, true);
  panel_->onAddNote("from chat");
  // isHidden() looks at the widget's own state. The panel is never shown in this test, so
  // isVisible() would be false even with the note part open.
  EXPECT_FALSE(panel_->noteContainer()->isHidden());
  EXPECT_EQ(panel_->noteEditor()->toPlainText(), "from chat");
}

}  // namespace
