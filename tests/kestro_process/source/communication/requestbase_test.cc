/*
 * Checks requests from creation to their end, and the signals that arrive unasked. The first tests
 * compare the JSON a request writes with the expected form. The PendingRequests tests put requests
 * in the process-wide table, then end them by an answer, a time-out, an expiry or a clear, and
 * look at what the listener heard. The registry tests parse signals and check which listeners get
 * a result of their own. Table, time-out service and registry are shared by all tests, so each
 * test has to leave them empty for the next one.
 */
#include "kestro_process/source/communication/requestbase.h"

#include <gtest/gtest.h>
#include <json/reader.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "kestro_process/source/communication/ymessagedeseralizer.h"
#include "kestro_process/source/kestro_common/kjson.h"
#include "platform/rtc/time_utils.h"
#include "tests/kestro_process/source/communication/recording_listeners.h"
#include "tests/support/wait_until.h"

namespace {

using namespace kestro_native;
using kestro_test::RecordingRequestListener;
using kestro_test::RecordingSignalListener;

// Takes ownership of the request and frees it on return. Reading the text back lets the tests
// compare values instead of layout.
Json::Value wire(RequestBase* request) {
  std::unique_ptr<RequestBase> owned(request);
  Json::Value v;
  EXPECT_TRUE(Json::Reader().parse(owned->toJson(), v));
  return v;
}

TEST(MeetingRequests, IdsIncrease) {
  int a = RequestBase::nextRequestId();
  int b = RequestBase::nextRequestId();
  EXPECT_EQ(b, a + 1);
  std::unique_ptr<RequestBase> r1(createSignalRequestInit());
  std::unique_ptr<RequestBase> r2(createSignalRequestInit());
  // Creating a request draws an id as well, so r1 must lie above b. This check asks for a rise,
  // not for neighbouring ids.
  EXPECT_GE(r2->requestId() - r1->requestId(), 1);
  EXPECT_GT(r1->requestId(), b);
}

// The rows pin down details that are easy to change by accident: some flags travel as 1 and others
// as true, an empty invite list is written as null, and the notify state is a word, with 7 giving
// "free" and 3 giving "initMeeting".
TEST(MeetingRequests, WireFormsOfTheCatalogue) {
  struct Case {
    // Owned by the row until wire() takes and frees it, so a row can be used once.
    RequestBase* request;
    const char* type;
    int command;
    const char* data;  // null: no "data" member
  } cases[] = {
      {createRequestLockMeeting("r", true), "serverRequest", 2066, R"({"roomId":"r","status":true})"},
      {createRequestRaiseHand("r", true, nullptr), "serverRequest", 511, R"({"roomId":"r","enable":1})"},
      {createRequestChangeSetting("r", true, nullptr), "serverRequest", 515,
       R"({"roomId":"r","status":2,"subCmd":1})"},
      {createRequestChangeSetting("r", false, nullptr), "serverRequest", 515,
       R"({"roomId":"r","status":0,"subCmd":1})"},
      {createRequestChangeChatSetting("r", 3, nullptr), "serverRequest", 515,
       R"({"roomId":"r","status":3,"subCmd":2})"},
      {createSignalRequestInit(), "localRequest", -1301, nullptr},
      {createSignalRequestAfterSignal(), "localRequest", -13011, nullptr},
      {createSignalRequestConfigApp(), "localRequest", -13071, nullptr},
      {createRequestInvite(1, "r", {}), "serverRequest", 2054, R"({"peerId":1,"roomId":"r","noisedId":null})"},
      {createRequestInvite(1, "r", {"a", "b"}), "serverRequest", 2054,
       R"({"peerId":1,"roomId":"r","noisedId":["a","b"]})"},
      {createSignalRequestNotifyMeeting(7, "r"), "localRequest", -2001, R"({"state":"free","roomId":"r"})"},
      {createSignalRequestNotifyMeeting(3, "r"), "localRequest", -2001,
       R"({"state":"initMeeting","roomId":"r"})"},
      {createRequestKickPartner(1, "r", 5, true, nullptr), "serverRequest", 508,
       R"({"peerId":1,"roomId":"r","receiver":5,"ban":1})"},
      {createRequestHostMute(1, "r", 5, true, 2), "serverRequest", 506,
       R"({"peerId":1,"roomId":"r","receiver":5,"isMute":true,"subCmd":2})"},
      {createRequestHostMuteAll(1, "r", false, 2, nullptr), "serverRequest", 509,
       R"({"peerId":1,"roomId":"r","isMute":false,"subCmd":2})"},
      {createRequestSaveChat("i", "n", 1700000000000, nullptr), "serverRequest", 2103,
       R"({"id":"i","name":"n","startTime":1700000000000})"},
      {createSignalRequestUploadLogFile(2, "r", "u", 5000000000, 9, "f"), "localRequest", -13013,
       R"({"roomId":"r","ownerId":2,"appUserId":"u","joinTime":5000000000,"duration":9,"logType":10,"fileName":"f"})"},
      {createSignalRequestUploadLogString("l", "r", 2, "u"), "localRequest", -13012,
       R"({"log":"l","room_id":"r","owner_id":2,"app_user_id":"u"})"},
      {createRequestLeaveMeeting(4, "r", -1), "serverRequest", 2069, R"({"roomId":"r","peerId":4,"srcLeave":-1})"},
      {createSignalRequestRoom16("r"), "localRequest", -13016, R"({"roomId":"r"})"},
      {createRequestJoinMeeting(1, "r", "n", "a", 1, 0, false), "serverRequest", 502,
       R"({"peerId":1,"roomId":"r","name":"n","avatar":"a","audio":1,"video":0,"isOwner":false})"},
  };
  for (const auto& c : cases) {
    Json::Value v = wire(c.request);
    EXPECT_EQ(v["type"].asString(), c.type) << c.command;
    EXPECT_EQ(v["command"].asInt(), c.command);
    EXPECT_TRUE(v["reqId"].isInt());
    // A request without parameters must leave the member out altogether; a "data" member holding
    // null would fail here.
    if (!c.data) {
      EXPECT_FALSE(v.isMember("data")) << c.command;
    } else {
      Json::Value expected;
      Json::Reader().parse(c.data, expected);
      // JsonCpp compares types too, so 1 does not equal true. Both sides have come through the
      // same reader, which gives equal numbers the same integer type.
      EXPECT_EQ(v["data"], expected) << c.command << ": " << v["data"].toStyledString();
    }
  }
}

TEST(MeetingRequests, ToJsonIsStyledWithTabs) {
  std::unique_ptr<RequestBase> r(createSignalRequestNote("x"));
  std::string text = r->toJson();
  EXPECT_EQ(text.back(), '\n');
  // The newline and single tab before the name show that the member has its own line, one level
  // deep.
  EXPECT_NE(text.find("\n\t\"command\" : -13014"), std::string::npos) << text;
}

TEST(MeetingRequests, GenericParamsLaterTableWinsAndBoolOnly) {
  ApiRequestBase r;
  r.setCommand(9);
  // With no parameter added the data is null, not an empty object.
  EXPECT_TRUE(r.data().isNull());
  r.addBool("a", true);
  r.addBool("b", false);
  // A false flag is still written as a member, hence two and not one.
  EXPECT_EQ(r.data().size(), 2u);
  // The same key now goes in as text, as two integers and as a list. The second integer replaces
  // the first, giving 6, and the integer hides the text; the list then hides the integer.
  r.addString("k", "text");
  r.addInt("k", 5);
  r.addInt("k", 6);
  EXPECT_EQ(r.data()["k"].asInt(), 6);
  r.addStringList("k", {"z"});
  EXPECT_TRUE(r.data()["k"].isArray());
}

TEST(MeetingRequests, ChatMessage) {
  // The zero id and the -1 action are the special values here: the id is then filled from the wall
  // clock, and actionId is left out.
  ApiRequestChat empty("r", "hello \"you\"", 0, {}, -1, nullptr);
  Json::Value d = empty.data();
  EXPECT_EQ(d["msg"]["msgType"].asInt(), 2);
  int64_t now = wallClockMs();
  // The id is compared with a clock read taken a little later, so a minute of difference is
  // allowed in either direction.
  EXPECT_LE(std::llabs(static_cast<long long>(d["msg"]["clientMsgId"].asUInt64()) - now), 60000);
  EXPECT_EQ(d["msg"]["data"]["text"].asString(), "hello \"you\"");
  // Holds for a missing member as well as for a null one, since JsonCpp's operator[] yields null
  // for both.
  EXPECT_TRUE(d["toIds"].isNull());
  EXPECT_FALSE(d.isMember("actionId"));
  RecordingRequestListener listener;
  // The counterpart with ordinary values: id 5 is kept as given, and action 0 is a real action
  // that must be written, unlike -1.
  ApiRequestChat five("r", "t", 5, {"a"}, 0, &listener);
  EXPECT_EQ(five.data()["msg"]["clientMsgId"].asUInt64(), 5u);
  EXPECT_EQ(five.data()["actionId"].asInt(), 0);
  std::unique_ptr<ApiRequestChat> copy(five.clone());
  // A clone is a new request with its own id, so both could wait for answers at once, but it
  // carries the same data and reports to the same listener.
  EXPECT_NE(copy->requestId(), five.requestId());
  EXPECT_EQ(copy->data(), five.data());
  EXPECT_EQ(copy->listener(), &listener);
}

// Counts how often it is read, so the test can tell when the request asks for the device data.
class DeviceSource : public DeviceJsonSource {
 public:
  Json::Value toJson() override {
    ++calls;
    Json::Value v;
    v["autoAudioInput"] = true;
    return v;
  }
  int calls = 0;
};

TEST(MeetingRequests, DeviceDataReadWhenWritten) {
  auto source = std::make_shared<DeviceSource>();
  std::unique_ptr<RequestBase> r(createSignalRequestUpdateDevice(source));
  // Creating the request must not read the source yet; the single read comes with toJson(), so the
  // message carries the state at the time of writing.
  EXPECT_EQ(source->calls, 0);
  Json::Value v;
  Json::Reader().parse(r->toJson(), v);
  EXPECT_EQ(source->calls, 1);
  EXPECT_TRUE(v["data"]["autoAudioInput"].asBool());
  EXPECT_EQ(v["command"].asInt(), -201997);
}

// ---------------------------------------------------------------- answers and time-outs

// A fake clock for the time-out service: before it goes, nothing may wait for a time-out any more
// and the service's lock is taken once, so that no read of the clock is still under way.
class ServiceClock : public rtc::ScopedFakeClock {
 public:
  // This body runs before the base class puts the previous clock back, so the check is made with
  // the fake clock still in place.
  ~ServiceClock() override { EXPECT_EQ(RequestTimeoutService::instance().scheduledCount(), 0u); }
};

// Opens once; waiters block until then.
class Latch {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition makes the order irrelevant: if open() came first, wait() returns at once, and
    // a spurious wake-up goes back to waiting.
    cv_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The table is shared by the whole process, so every test here must end the requests it sends.
class PendingRequests : public ::testing::Test {
 protected:
  // Puts a request in the table with its time-out running, as the link does.
  RequestBase* send(RequestBase* r) {
    // From here the table owns the request. The returned pointer is good until the request leaves
    // the table, so tests copy the id before ending it.
    EXPECT_TRUE(PendingRequestTable::instance().addTimed(r));
    return r;
  }
  // The rest must begin with a comma or be empty, as it is pasted behind the id: id 7 with
  // ,"err":0 gives {"type":"resServerRequest","reqId":7,"err":0}. No message handler is needed,
  // since the outcome goes to the request's own listener.
  int answer(int reqId, const std::string& rest) {
    return YMessageDeserializer(nullptr).parse(R"({"type":"resServerRequest","reqId":)" +
                                               std::to_string(reqId) + rest + "}");
  }
  void TearDown() override {
    // Nothing may be left for the timer thread once the fake clock is gone.
    EXPECT_EQ(PendingRequestTable::instance().size(), 0u);
  }
  // Still alive during TearDown, and destroyed after it with the fixture.
  RecordingRequestListener listener_;
};

TEST_F(PendingRequests, SuccessOnceWithParserThenDuplicateIgnored) {
  RequestBase* r = send(new ApiRequestChat("r", "t", 5, {}, 1, &listener_));
  // Read before the answer, which takes the request out of the table and may free it.
  int id = r->requestId();
  EXPECT_EQ(answer(id, R"(,"err":0,"data":{})"), 0);
  ASSERT_EQ(listener_.count(), 1u);
  auto o = listener_.outcomes()[0];
  EXPECT_TRUE(o.success);
  EXPECT_TRUE(o.chatResponse);
  EXPECT_EQ(o.reqId, id);
  // The id is no longer waiting, so the repeat is dropped; parse still returns 0, which is why the
  // listener's count is what tells.
  EXPECT_EQ(answer(id, R"(,"err":0,"data":{})"), 0);
  EXPECT_EQ(listener_.count(), 1u);
  EXPECT_EQ(RequestTimeoutService::instance().scheduledCount(), 0u);
}

TEST_F(PendingRequests, ClearReleasesWaitingRequestsUnansweredAndLaterAnswersFindNothing) {
  RequestBase* a = send(new ApiRequestChat("r", "t", 5, {}, 1, &listener_));
  RequestBase* b = send(new ApiRequestChat("r", "u", 5, {}, 1, &listener_));
  const int idA = a->requestId(), idB = b->requestId();
  EXPECT_EQ(PendingRequestTable::instance().size(), 2u);
  // Unlike expireAll(), clear() tells no listener. It also has to cancel the time-outs, or the
  // timer would later look for requests that are gone.
  PendingRequestTable::instance().clear();
  EXPECT_EQ(PendingRequestTable::instance().size(), 0u);
  EXPECT_EQ(RequestTimeoutService::instance().scheduledCount(), 0u);
  EXPECT_EQ(answer(idA, R"(,"err":0,"data":{})"), 0);
  EXPECT_EQ(answer(idB, R"(,"err":0,"data":{})"), 0);
  EXPECT_EQ(listener_.count(), 0u);
}

// A listener that goes away is not called for its waiting requests, whatever ends them; another
// listener's requests are untouched.
TEST_F(PendingRequests, AGoneListenerHearsNothingOfItsWaitingRequests) {
  auto gone = std::make_unique<RecordingRequestListener>();
  RequestBase* answered = send(createRequestRaiseHand("r", true, gone.get()));
  send(createRequestRoomInfo("r", 1, gone.get()));
  RequestBase* kept = send(createRequestRaiseHand("r", false, &listener_));
  const int answeredId = answered->requestId(), keptId = kept->requestId();
  // Destroys the listener while two of its requests wait. Its destructor detaches it from them,
  // but the requests themselves stay in the table.
  gone.reset();
  EXPECT_EQ(answer(answeredId, R"(,"err":0,"data":{"enable":1})"), 0);
  // Three were sent and one was answered: the answer removed its request even though nobody was
  // left to tell.
  EXPECT_EQ(PendingRequestTable::instance().size(), 2u);
  PendingRequestTable::instance().expireAll();  // the gone listener's other request, and the kept one
  EXPECT_EQ(PendingRequestTable::instance().size(), 0u);
  ASSERT_EQ(listener_.count(), 1u);
  EXPECT_EQ(listener_.outcomes()[0].reqId, keptId);
  // An expired request reports the same code, -122, as one that ran into its time-out.
  EXPECT_EQ(listener_.outcomes()[0].errorCode, -122);
  EXPECT_EQ(RequestTimeoutService::instance().scheduledCount(), 0u);
}

// The listener is told when err is an integer and data is present and not null. The other rows are
// silent: no data, null data, no err, or err as the text "0". A silent answer still ends the
// request, as the final count and TearDown check.
TEST_F(PendingRequests, ErrorCodesAndSilentAnswers) {
  struct Case {
    const char* rest;
    size_t calls;
    bool success;
    int errorCode;
  } cases[] = {
      {R"(,"err":3,"data":{})", 1, false, 3},
      {R"(,"err":-120,"data":[])", 1, false, -120},
      {R"(,"err":0)", 0, false, 0},
      {R"(,"err":0,"data":null)", 0, false, 0},
      {R"(,"data":{})", 0, false, 0},
      {R"(,"err":"0","data":{})", 0, false, 0},
  };
  for (const auto& c : cases) {
    // New for each row, so the counts start from zero and one row's outcome cannot hide another's.
    RecordingRequestListener listener;
    RequestBase* r = send(createRequestRaiseHand("r", true, &listener));
    EXPECT_EQ(answer(r->requestId(), c.rest), 0);
    ASSERT_EQ(listener.count(), c.calls) << c.rest;
    // For silent rows there is no outcome to look at, so their success and errorCode values are
    // not used.
    if (c.calls) {
      EXPECT_EQ(listener.outcomes()[0].success, c.success);
      EXPECT_EQ(listener.outcomes()[0].errorCode, c.errorCode);
      EXPECT_TRUE(listener.outcomes()[0].hasResponse);
    }
  }
  EXPECT_EQ(RequestTimeoutService::instance().scheduledCount(), 0u);
}

TEST_F(PendingRequests, UnknownOrInvalidReqIdsChangeNothing) {
  RequestBase* r = send(createRequestRoomInfo("r", 1, &listener_));
  // Zero, a negative number, text and a number that was never given out must all miss the waiting
  // request; the line after the loop tries a message with no id at all.
  for (const char* id : {"0", "-3", "\"x\"", "999999999"})
    EXPECT_EQ(YMessageDeserializer(nullptr).parse(
                  std::string(R"({"type":"resServerRequest","err":0,"data":{},"reqId":)") + id + "}"),
              0);
  EXPECT_EQ(YMessageDeserializer(nullptr).parse(R"({"type":"resServerRequest"})"), 0);
  EXPECT_EQ(listener_.count(), 0u);
  EXPECT_EQ(PendingRequestTable::instance().size(), 1u);
  // A proper answer shows that the bad ones left the request usable, and empties the table for
  // TearDown.
  answer(r->requestId(), R"(,"err":0,"data":{"setting":{}})");
  EXPECT_EQ(listener_.count(), 1u);
}

TEST_F(PendingRequests, TimeoutAtFifteenSecondsThenLateAnswerStillHeard) {
  // Must exist before send(), so that the deadline is reckoned on the fake clock from the start.
  ServiceClock clock;
  RequestBase* r = send(createRequestSaveChat("i", "n", 1, &listener_));
  const int id = r->requestId();
  clock.AdvanceTimeMillis(14999);
  // The service waits on its own thread, so after moving the clock the test wakes it to look at
  // the new time.
  RequestTimeoutService::instance().wake();
  // That nothing happens can only be waited for: this gives the service real time in which a
  // time-out told too early would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(listener_.count(), 0u);
  // 14999 + 1 reaches 15000 ms, the exact moment at which the time-out is due.
  clock.AdvanceTimeMillis(1);
  RequestTimeoutService::instance().wake();
  ASSERT_TRUE(testing_support::waitUntil([&] { return listener_.count() == 1; }));
  auto o = listener_.outcomes()[0];
  EXPECT_FALSE(o.success);
  EXPECT_EQ(o.errorCode, -122);
  EXPECT_EQ(o.reqId, id);
  EXPECT_EQ(PendingRequestTable::instance().size(), 1u) << "a timed-out request still waits";
  clock.AdvanceTimeMillis(5000);  // 20000 ms after sending
  EXPECT_EQ(answer(id, R"(,"err":0,"data":"path")"), 0);
  ASSERT_EQ(listener_.count(), 2u) << "the late answer is heard with its own outcome";
  EXPECT_TRUE(listener_.outcomes()[1].success);
  EXPECT_EQ(listener_.outcomes()[1].errorCode, 0);
  EXPECT_EQ(PendingRequestTable::instance().size(), 0u);
  EXPECT_EQ(RequestTimeoutService::instance().scheduledCount(), 0u);
  // After the late answer the request is gone, so a third message with this id finds nothing.
  EXPECT_EQ(answer(id, R"(,"err":0,"data":"path")"), 0);
  EXPECT_EQ(listener_.count(), 2u);
}

// With no answer at all, the timed-out request leaves the table silently once the late-answer wait
// is over; a close before that does not tell its listener a second time.
TEST_F(PendingRequests, UnansweredRequestReleasedAfterTheLateAnswerWait) {
  // Two equal requests time out together; one is then closed early and the other is left to run
  // out, so both ways of leaving the table are seen.
  ServiceClock clock;
  RequestBase* gone = send(createRequestRoomUsers("i", "s", &listener_));
  RequestBase* closed = send(createRequestRoomUsers("i", "t", &listener_));
  const int goneId = gone->requestId(), closedId = closed->requestId();
  clock.AdvanceTimeMillis(RequestBase::kTimeoutMs);
  RequestTimeoutService::instance().wake();
  ASSERT_TRUE(testing_support::waitUntil([&] { return listener_.count() == 2; }));
  // Stops one millisecond short of the end of the wait, when both must still be in the table.
  clock.AdvanceTimeMillis(RequestBase::kLateAnswerMs - 1);
  RequestTimeoutService::instance().wake();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(PendingRequestTable::instance().size(), 2u);
  // Removes the request before its wait is over. Its listener has already heard the time-out, so
  // the count must stay at two.
  PendingRequestTable::instance().expire(closedId);
  // The last millisecond ends the wait of the remaining request, which must leave without a
  // further call.
  clock.AdvanceTimeMillis(1);
  RequestTimeoutService::instance().wake();
  ASSERT_TRUE(testing_support::waitUntil([&] { return PendingRequestTable::instance().size() == 0; }));
  EXPECT_EQ(answer(goneId, R"(,"err":0,"data":{})"), 0);
  EXPECT_EQ(listener_.count(), 2u) << "each request's listener heard its time-out once";
  EXPECT_EQ(RequestTimeoutService::instance().scheduledCount(), 0u);
}

// A listener that goes away while its time-out is being told (here: from inside that call) is
// not called by a late answer.
TEST_F(PendingRequests, ListenerGoneDuringItsTimeOutHearsNoLateAnswer) {
  // The counter lives outside the object, so it can be read after the listener has deleted itself.
  // The deletion comes last in the call, as no member may be touched after it.
  struct SelfDeleting : ARequestListener {
    explicit SelfDeleting(std::atomic<int>* calls) : calls(calls) {}
    void onRequestSuccess(RequestBase*) override { ++*calls; }
    void onRequestError(RequestBase*) override {
      ++*calls;
      delete this;
    }
    std::atomic<int>* calls;
  };
  ServiceClock clock;
  std::atomic<int> calls{0};
  // Nobody else owns this listener: it frees itself when it hears the time-out.
  RequestBase* r = send(createRequestRoomUsers("i", "s", new SelfDeleting(&calls)));
  const int id = r->requestId();
  clock.AdvanceTimeMillis(RequestBase::kTimeoutMs);
  RequestTimeoutService::instance().wake();
  ASSERT_TRUE(testing_support::waitUntil([&] { return calls == 1; }));
  // Back in the table for a late answer.
  ASSERT_TRUE(testing_support::waitUntil([&] { return PendingRequestTable::instance().size() == 1; }));
  EXPECT_EQ(answer(id, R"(,"err":0,"data":{})"), 0);
  // Still one: the late answer ends the request but finds no listener to tell.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(PendingRequestTable::instance().size(), 0u);
}

TEST_F(PendingRequests, AnswerCancelsTimeout) {
  ServiceClock clock;
  RequestBase* r = send(createRequestRoomUsers("i", "s", &listener_));
  clock.AdvanceTimeMillis(10000);
  answer(r->requestId(), R"(,"err":0,"data":{})");
  // Brings the clock to 20000 ms, past the 15000 ms deadline, so a time-out that was not cancelled
  // would now be told as a second outcome.
  clock.AdvanceTimeMillis(10000);
  RequestTimeoutService::instance().wake();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ASSERT_EQ(listener_.count(), 1u);
  EXPECT_TRUE(listener_.outcomes()[0].success);
}

TEST_F(PendingRequests, DuplicateReqIdRefused) {
  RequestBase* r = createRequestRoomInfo("r", 1, nullptr);
  ASSERT_TRUE(PendingRequestTable::instance().addTimed(r));  // the table owns it now
  // A refused request is not taken over: the table still holds r once, from the first call.
  EXPECT_FALSE(PendingRequestTable::instance().addTimed(r));
  EXPECT_FALSE(PendingRequestTable::instance().addTimed(nullptr));
  const auto id = r->requestId();
  // Hands the table's ownership to the caller, so the table is empty for TearDown and r is freed
  // when this variable goes.
  const auto taken = PendingRequestTable::instance().take(id);  // the last owner: r lives while it does
  EXPECT_EQ(taken.get(), r);
  EXPECT_EQ(PendingRequestTable::instance().take(id), nullptr);
}

// With no time-out waiting, the service reads no clock, so a test's clock may go once nothing is
// scheduled: woken, it only looks at its empty list.
TEST_F(PendingRequests, TheTimeOutServiceReadsNoClockWhileNothingWaits) {
  // Shows the same time, one second, at every read, so the request can never time out here; the
  // count is atomic because the service may read from its own thread.
  struct CountingClock : rtc::ClockInterface {
    int64_t TimeNanos() const override {
      ++reads;
      return 1000000000;
    }
    mutable std::atomic<int> reads{0};
  };
  static CountingClock clock;  // outlives any late read
  rtc::ClockInterface* previous = rtc::SetClockForTesting(&clock);
  const int id = send(createRequestRoomUsers("i", "s", &listener_))->requestId();
  EXPECT_EQ(answer(id, R"(,"err":0,"data":{})"), 0);
  ASSERT_EQ(RequestTimeoutService::instance().scheduledCount(), 0u);
  // Taken after the request has come and gone, since scheduling it may itself read the clock; the
  // test is about reads from here on.
  const int before = clock.reads;
  for (int i = 0; i < 3; ++i) {
    RequestTimeoutService::instance().wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(clock.reads, before);
  // Restored by hand, because this clock is not a scoped one and would otherwise stay installed
  // for later tests.
  rtc::SetClockForTesting(previous);
}

// The listener is still hearing the time-out when the answer comes: the answer is not lost, it
// reaches the listener once the time-out's call is over.
TEST_F(PendingRequests, AnAnswerDuringTheTimeOutReachesTheListenerAfterIt) {
  // Stops inside the time-out call until released, and records the outcome after that, which makes
  // the order of the two outcomes meaningful.
  struct Held : RecordingRequestListener {
    void onRequestError(RequestBase* r) override {
      entered = true;
      release.wait();
      RecordingRequestListener::onRequestError(r);
    }
    std::atomic<bool> entered{false};
    Latch release;
  } listener;
  ServiceClock clock;
  const int id = send(createRequestRoomUsers("i", "s", &listener))->requestId();
  clock.AdvanceTimeMillis(RequestBase::kTimeoutMs);
  RequestTimeoutService::instance().wake();
  ASSERT_TRUE(testing_support::waitUntil([&] { return listener.entered.load(); }));
  // Runs on a thread of its own, because the answer may have to wait for the time-out call, which
  // ends when this thread opens the latch.
  std::thread link([&] { answer(id, R"(,"err":0,"data":{})"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the answer waits, or is on its way
  listener.release.open();
  // Once joined, the answer has been dealt with in full, so the outcomes are final.
  link.join();
  const auto outcomes = listener.outcomes();
  ASSERT_EQ(outcomes.size(), 2u) << "the answer was dropped";
  EXPECT_EQ(outcomes[0].errorCode, -122);
  EXPECT_TRUE(outcomes[1].success);
  EXPECT_EQ(outcomes[1].errorCode, 0);
  EXPECT_EQ(PendingRequestTable::instance().size(), 0u);
}

// A listener destroyed on another thread while an answer or a time-out is telling it waits for
// that call to end: the call never sees it half destroyed, and nothing calls it afterwards.
TEST_F(PendingRequests, AListenerDestroyedDuringItsCallWaitsForTheCallToEnd) {
  struct Panel : ARequestListener {
    ~Panel() override {
      // Has to come first: it waits for a running call, so alive turns false only when nobody is
      // inside told() any more.
      stopRequestCalls();
      alive = false;
    }
    void onRequestSuccess(RequestBase*) override { told(); }
    void onRequestError(RequestBase*) override { told(); }
    void told() {
      ++calls;
      entered = true;
      release->wait();
      // Read after the release: it would be false if the destructor had gone on while this call
      // was still held.
      sawAlive = alive;
    }
    Latch* release;
    std::atomic<bool> entered{false};
    std::atomic<bool> alive{true};
    bool sawAlive = false;
    int calls = 0;
  };
  // The two cases differ in the calling thread: the service's own for a time-out, the link thread
  // for an answer. Destruction has to wait for either.
  for (bool byTimeOut : {false, true}) {
    SCOPED_TRACE(byTimeOut ? "time-out" : "answer");
    Latch release;
    // Kept in storage of its own, so that a call after its destruction reads what it left.
    alignas(Panel) unsigned char storage[sizeof(Panel)];
    auto* panel = new (storage) Panel();
    panel->release = &release;
    ServiceClock clock;
    const int id = send(createRequestRoomUsers("i", "s", panel))->requestId();
    std::thread link;
    if (byTimeOut) {
      clock.AdvanceTimeMillis(RequestBase::kTimeoutMs);
      RequestTimeoutService::instance().wake();
    } else {
      link = std::thread([&] { answer(id, R"(,"err":0,"data":{})"); });
    }
    ASSERT_TRUE(testing_support::waitUntil([&] { return panel->entered.load(); }));
    std::atomic<bool> destroyed{false};
    // The destructor blocks until the call ends, so it runs on a thread of its own while this one
    // keeps the latch closed.
    std::thread gui([&] {
      panel->~Panel();
      destroyed = true;
    });
    // Here running out of time is the expected result: the destructor must still be waiting after
    // 500 ms.
    EXPECT_FALSE(testing_support::waitUntil([&] { return destroyed.load(); }, 500)) << "did not wait";
    release.open();
    gui.join();
    // The link thread is started in the answer case alone; in the other case there is nothing to
    // join.
    if (link.joinable()) link.join();
    EXPECT_TRUE(panel->sawAlive);
    EXPECT_EQ(panel->calls, 1);
    if (byTimeOut) {
      // The timed-out request waits in the table for a late answer, so this also removes it, as
      // the clock's destructor and TearDown require.
      EXPECT_EQ(answer(id, R"(,"err":0,"data":{})"), 0);  // a late answer finds no listener
      EXPECT_EQ(panel->calls, 1);
    }
  }
}

// ---------------------------------------------------------------- events

TEST(SignalRegistryTest, EachListenerGetsItsOwnClone) {
  // One listener is registered for a single command, one for all commands, and one for both; the
  // last is to get the signal twice, once by each route.
  RecordingSignalListener chat, all, both;
  auto& registry = SignalRegistry::instance();
  registry.addListener(552, &chat);
  registry.addListener(552, &chat);  // once only
  registry.addListenerForAll(&all);
  registry.addListenerForAll(&both);
  registry.addListener(552, &both);
  YMessageDeserializer d(nullptr);
  EXPECT_EQ(d.parse(R"({"type":"resLocalRequest","command":552,"data":{"roomId":"r",
      "msg":{"fromId":"x"}}})"), 0);
  ASSERT_EQ(chat.received().size(), 1u);
  ASSERT_EQ(all.received().size(), 1u);
  ASSERT_EQ(both.received().size(), 2u);
  auto* p1 = dynamic_cast<ParserChat*>(chat.received()[0].result.get());
  auto* p2 = dynamic_cast<ParserChat*>(all.received()[0].result.get());
  ASSERT_TRUE(p1 && p2);
  EXPECT_NE(p1, p2);
  EXPECT_EQ(p1->message()->fromId, "x");
  EXPECT_EQ(p1->message(), p2->message()) << "clones share the record";

  // A command without a parser still reaches those registered for all commands, with a null
  // result, so such a listener has to check for null.
  d.parse(R"({"type":"resLocalRequest","command":4242,"data":{}})");
  ASSERT_EQ(all.received().size(), 2u);
  EXPECT_EQ(all.received()[1].command, 4242);
  EXPECT_EQ(all.received()[1].result, nullptr);
  EXPECT_EQ(chat.received().size(), 1u);

  // Without a command, or with one given as text, the signal cannot be matched and is dropped,
  // even for those who listen to everything.
  d.parse(R"({"type":"resLocalRequest","data":{}})");
  d.parse(R"({"type":"resLocalRequest","command":"552","data":{}})");
  EXPECT_EQ(all.received().size(), 2u);

  // A signal may come without data and still get a parser; for -20071 the status is 2. Index 2 is
  // its place after commands 552 and 4242.
  d.parse(R"({"type":"resLocalRequest","command":-20071})");
  auto* net = dynamic_cast<ParserNetworkChange*>(all.received()[2].result.get());
  ASSERT_TRUE(net);
  EXPECT_EQ(net->status(), 2);

  registry.removeListener(552, &chat);
  registry.removeListener(552, &both);
  registry.removeListenerForAll(&all);
  registry.removeListenerForAll(&both);
  d.parse(R"({"type":"resLocalRequest","command":552,"data":{}})");
  // Nobody is registered any more, so the counts stay at 1 and at 3, the latter being 552, 4242
  // and -20071.
  EXPECT_EQ(chat.received().size(), 1u);
  EXPECT_EQ(all.received().size(), 3u);
}

class SelfRemovingListener : public ASignalListener {
 public:
  void onSignal(ParserBase* result, int command) override {
    // The result is this listener's own clone, so it has to free it.
    delete result;
    ++calls;
    // Called from inside the delivery, so removal must not wait for the call it is part of.
    SignalRegistry::instance().removeListener(command, this);
  }
  int calls = 0;
};

// Signals go to copies of the lists: a listener that leaves, in its destructor, while a signal is
// on its way is not called afterwards; one that leaves while it is being called waits for the call.
TEST(SignalRegistryTest, AListenerLeavingWhileASignalIsOnItsWayIsNotCalledHalfDestroyed) {
  struct Window : ASignalListener {
    ~Window() override {
      // Removal comes before alive is cleared, so a call in progress ends while the object is
      // still whole.
      SignalRegistry::instance().removeListenerForAll(this);
      alive = false;
    }
    void onSignal(ParserBase* result, int) override {
      delete result;
      ++calls;
      entered = true;
      // Null for the second window, so just the first one blocks.
      if (release) release->wait();
      sawAlive = alive;
    }
    Latch* release = nullptr;
    std::atomic<bool> entered{false};
    std::atomic<int> calls{0};
    std::atomic<bool> alive{true};
    bool sawAlive = false;
  };
  alignas(Window) unsigned char firstStorage[sizeof(Window)], secondStorage[sizeof(Window)];
  Latch release;
  auto* first = new (firstStorage) Window();
  auto* second = new (secondStorage) Window();
  first->release = &release;
  // Registered first so that it is called first; while it blocks, the second is still to be
  // reached.
  SignalRegistry::instance().addListenerForAll(first);
  SignalRegistry::instance().addListenerForAll(second);
  std::thread link([] { YMessageDeserializer(nullptr).parse(R"({"type":"resLocalRequest","command":4343,"data":{}})"); });
  ASSERT_TRUE(testing_support::waitUntil([&] { return first->entered.load(); }));
  // Nothing is calling this one, so its destructor returns at once, although the signal's copy of
  // the list was made while it was registered.
  second->~Window();  // goes while the signal is with the first one
  std::atomic<bool> destroyed{false};
  std::thread gui([&] {
    first->~Window();
    destroyed = true;
  });
  EXPECT_FALSE(testing_support::waitUntil([&] { return destroyed.load(); }, 500)) << "did not wait";
  release.open();
  gui.join();
  // After this the signal has gone through its whole list, so the second window's zero is final.
  link.join();
  EXPECT_TRUE(first->sawAlive);
  EXPECT_EQ(first->calls, 1);
  EXPECT_EQ(second->calls, 0) << "called after it left";
}

TEST(SignalRegistryTest, ListenerMayRemoveItselfWhileCalled) {
  SelfRemovingListener l;
  SignalRegistry::instance().addListener(515, &l);
  YMessageDeserializer d(nullptr);
  d.parse(R"({"type":"resLocalRequest","command":515,"data":{"subCmd":2}})");
  // The first signal made the listener remove itself, so the second finds nobody and the count
  // stays at one.
  d.parse(R"({"type":"resLocalRequest","command":515,"data":{"subCmd":2}})");
  EXPECT_EQ(l.calls, 1);
}

}  // namespace
