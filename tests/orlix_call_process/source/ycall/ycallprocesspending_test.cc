#include "orlix_call_process/source/ycall/ycallprocesspending.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/orlix_call_process/source/communication/log_capture.h"

namespace {

using namespace rora_call;

std::shared_ptr<YIncomingCallInfo> call(int id, int64_t ts, int uidTo = 50) {
  auto info = std::make_shared<YIncomingCallInfo>();
  info->id = id;
  info->ts = ts;
  info->uidTo = uidTo;
  return info;
}

std::shared_ptr<YGroupIncomingCallInfo> groupCall(int id, int64_t ts, int receiverId = 50) {
  auto info = std::make_shared<YGroupIncomingCallInfo>();
  info->id = id;
  info->ts = ts;
  info->receiverId = receiverId;
  return info;
}

// A script of signals while not ready, one word each: "in:<id>:<ts>" (one-to-one call),
// "gin:<id>:<ts>" (group call), "ans:<id>:<status>", "cancel:<id>", "end:<id>",
// "gcancel:<id>", "gend:<id>:<fromId>". Held calls carry receiver 50.
void play(YPendingSignals& pending, const std::string& script) {
  std::istringstream words(script);
  std::string word;
  while (words >> word) {
    std::vector<std::string> f;
    std::stringstream parts(word);
    std::string part;
    while (std::getline(parts, part, ':')) f.push_back(part);
    const int id = std::stoi(f[1]);
    const int64_t third = f.size() > 2 ? std::stoll(f[2]) : 0;
    if (f[0] == "in") {
      EXPECT_TRUE(pending.holdIncoming(call(id, third)));
    } else if (f[0] == "gin") {
      EXPECT_TRUE(pending.holdGroupIncoming(groupCall(id, third)));
    } else if (f[0] == "ans") {
      auto a = std::make_shared<YAnswerInfo>();
      a->callId = id;
      a->status = int(third);
      EXPECT_TRUE(pending.holdAnswer(a));
    } else if (f[0] == "cancel") {
      auto c = std::make_shared<YCancelInfo>();
      c->callId = id;
      EXPECT_TRUE(pending.holdCancel(c));
    } else if (f[0] == "end") {
      auto e = std::make_shared<YEndCallInfo>();
      e->callId = id;
      EXPECT_TRUE(pending.holdEndCall(e));
    } else if (f[0] == "gcancel") {
      auto c = std::make_shared<YGroupCancelInfo>();
      c->id = id;
      EXPECT_TRUE(pending.holdGroupCancel(c));
    } else if (f[0] == "gend") {
      auto e = std::make_shared<YGroupEndCallInfo>();
      e->id = id;
      e->fromId = int(third);
      EXPECT_TRUE(pending.holdGroupEndCall(e));
    } else {
      ADD_FAILURE() << "unknown word " << word;
    }
  }
}

std::string winnerText(const YPendingSignals::Winner& w) {
  if (w.call) return "1-1:" + std::to_string(w.call->id);
  if (w.groupCall) return "group:" + std::to_string(w.groupCall->id);
  return "none";
}

TEST(YPendingSignalsTest, TheEarliestHeldCallWinsAndTheRestAreDropped) {
  struct Case {
    const char* script;
    const char* winner;
  };
  const Case cases[] = {
      {"", "none"},
      {"in:1:200 in:2:100", "1-1:2"},
      {"in:2:100 in:1:200", "1-1:2"},
      {"in:5:100 gin:3:100", "1-1:5"},          // a one-to-one call wins a tie
      {"gin:9:100 gin:4:100", "group:4"},       // then the smaller call id
      {"in:9:300 gin:4:100", "group:4"},
      {"in:1:100 in:1:50", "1-1:1"},            // a second call with a held id is not stored
      {"in:1:-1", "1-1:1"},                     // the largest unsigned "ts" still wins alone
      {"in:1:-1 in:2:7", "1-1:2"},              // ... and loses to any other
      {"in:1:100 cancel:1", "none"},
      {"in:1:100 end:1 in:2:300", "1-1:2"},
      {"in:1:100 ans:1:0", "1-1:1"},            // an answer with status 0 changes nothing
      {"in:1:100 ans:1:3", "none"},
      {"cancel:1 in:1:100", "none"},            // settled before its call
      {"cancel:1 in:1:100 in:1:100", "1-1:1"},  // the settled id is used once
      {"ans:1:0 in:1:100", "1-1:1"},
      {"gin:7:100 gcancel:7", "none"},
      {"gcancel:7 gin:7:100", "none"},
      {"gin:7:100 gend:7:50", "none"},
      {"gin:7:100 gend:7:51", "group:7"},       // another participant's end leaves it
      {"cancel:7 gin:7:100", "group:7"},        // one-to-one ids do not settle group calls
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    YPendingSignals pending;
    play(pending, c.script);
    EXPECT_FALSE(pending.isReady());
    EXPECT_EQ(winnerText(pending.endHold()), c.winner);
    EXPECT_TRUE(pending.isReady());
    EXPECT_EQ(pending.heldCount(), 0u);
    EXPECT_EQ(pending.settledCount(), 0u);
  }
}

TEST(YPendingSignalsTest, WhenReadyNothingIsHeldAndEveryInitStartsANewHold) {
  YPendingSignals pending;
  pending.endHold();
  EXPECT_FALSE(pending.holdIncoming(call(1, 1)));
  EXPECT_FALSE(pending.holdGroupIncoming(groupCall(1, 1)));
  EXPECT_FALSE(pending.holdAnswer(std::make_shared<YAnswerInfo>()));
  EXPECT_FALSE(pending.holdCancel(std::make_shared<YCancelInfo>()));
  EXPECT_FALSE(pending.holdEndCall(std::make_shared<YEndCallInfo>()));
  EXPECT_FALSE(pending.holdGroupCancel(std::make_shared<YGroupCancelInfo>()));
  EXPECT_FALSE(pending.holdGroupEndCall(std::make_shared<YGroupEndCallInfo>()));
  EXPECT_EQ(pending.heldCount(), 0u);

  pending.setNotReady();
  EXPECT_TRUE(pending.holdIncoming(call(1, 1)));
  EXPECT_EQ(pending.heldCount(), 1u);
}

TEST(YPendingSignalsTest, MissingRecordsAreLoggedAndDroppedWhateverTheState) {
  testsupport::LogCapture log(3);
  for (bool ready : {false, true}) {
    YPendingSignals pending;
    if (ready) pending.endHold();
    EXPECT_TRUE(pending.holdIncoming(nullptr));
    EXPECT_TRUE(pending.holdAnswer(nullptr));
    EXPECT_TRUE(pending.holdCancel(nullptr));
    EXPECT_TRUE(pending.holdEndCall(nullptr));
    EXPECT_TRUE(pending.holdGroupIncoming(nullptr));
    EXPECT_TRUE(pending.holdGroupCancel(nullptr));
    EXPECT_TRUE(pending.holdGroupEndCall(nullptr));
  }
  for (const char* line : {"invalid incomming inf", "invalid answer inf", "invalid cancel inf",
                           "invalid endcall inf"})
    EXPECT_TRUE(log.contains(line)) << line;
}

// A group signal without its record is logged with the text of its one-to-one kind.
TEST(YPendingSignalsTest, MissingGroupRecordsUseTheTextsOfTheirKind) {
  struct Case {
    std::function<bool(YPendingSignals&)> hold;
    const char* line;
  };
  const std::vector<Case> cases = {
      {[](YPendingSignals& p) { return p.holdGroupIncoming(nullptr); }, "invalid incomming inf"},
      {[](YPendingSignals& p) { return p.holdGroupCancel(nullptr); }, "invalid cancel inf"},
      {[](YPendingSignals& p) { return p.holdGroupEndCall(nullptr); }, "invalid endcall inf"},
  };
  for (const auto& c : cases) {
    testsupport::LogCapture log(3);
    YPendingSignals pending;
    EXPECT_TRUE(c.hold(pending));
    EXPECT_TRUE(log.contains(c.line)) << c.line;
  }
}

TEST(YPendingSignalsTest, HeldSignalsAreLogged) {
  testsupport::LogCapture log(3);
  YPendingSignals pending;
  play(pending, "in:12:5 gin:13:5 cancel:12 gend:13:50");
  EXPECT_TRUE(log.contains("_processPendingIncomming"));
  EXPECT_TRUE(log.contains("processPendingIncomming: 12, userId: 50"));
  EXPECT_TRUE(log.contains("processPendingGroupIncomming: 13, userId: 50"));
  EXPECT_TRUE(log.contains("processPendingCancel: 12"));
  EXPECT_TRUE(log.contains("processPendingGroupEndcall: 13"));
}

TEST(YPendingSignalsTest, TheLastHeldUserComesFromEitherKindOfCall) {
  YPendingSignals pending;
  pending.holdGroupIncoming(groupCall(7, 1, 50));
  pending.holdIncoming(call(8, 2, 60));  // the last held user is now 60
  play(pending, "gend:7:50");
  EXPECT_EQ(winnerText(pending.endHold()), "group:7");
}

TEST(YPendingSignalsTest, ASignalIsEitherHeldBeforeTheEndOrSeesReady) {
  // Signals race the end of the hold: each one is held (and counted in the choice) or routed.
  for (int round = 0; round < 20; ++round) {
    YPendingSignals pending;
    std::atomic<int> routed{0};
    std::thread sender([&] {
      for (int id = 1; id <= 200; ++id)
        if (!pending.holdIncoming(call(id, 1000 - id))) ++routed;
    });
    std::this_thread::yield();
    YPendingSignals::Winner w = pending.endHold();
    sender.join();
    const int held = w.call ? 1000 - int(w.call->ts) : 0;
    EXPECT_EQ(held + routed.load(), 200) << "round " << round;
    EXPECT_EQ(pending.heldCount(), 0u);
  }
}

TEST(YPendingSignalsTest, SavedCallsAreOfferedOnceTheirFlagIsSet) {
  YPendingSignals pending;
  auto one = call(1, 1);
  auto group = groupCall(2, 1);
  EXPECT_EQ(pending.takeRetryAfterGroup(), nullptr);
  pending.saveForRetryAfterGroup(one);
  pending.saveForRetryAfterOneToOne(group);
  EXPECT_EQ(pending.takeRetryAfterGroup(), one);
  EXPECT_EQ(pending.takeRetryAfterGroup(), nullptr) << "the flag is cleared";
  pending.clearRetryAfterOneToOne();
  EXPECT_EQ(pending.takeRetryAfterOneToOne(), nullptr);
  pending.keepForRetry(one);
  EXPECT_EQ(pending.takeRetryAfterGroup(), nullptr) << "kept without the flag";
}

}  // namespace
