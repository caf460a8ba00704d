#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/kestro_meeting/sharedwindowsstate.h"
#include "kestro_process/source/kestro_process/meetingvaluestore.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "tests/kestro_process/source/kestro_meeting/meeting_fixture.h"

namespace {

using kestro_native::YMeetingManager;
using namespace testing_support;

// The sink is not cleared first, because the one -2001 expected here was sent before the test body
// began.
TEST_F(MeetingTest, StartsFreeWithAnEmptyRoom) {
  ASSERT_EQ(sink_->of(-2001).size(), 1u);
  EXPECT_EQ(sink_->of(-2001)[0].data["state"].asString(), "free");
  EXPECT_EQ(sink_->of(-2001)[0].data["roomId"].asString(), "");
}

TEST_F(MeetingTest, JoinSequenceReachesTheEngineAndTheChatClient) {
  init();
  // Drops the "free" state sent at creation; the comparisons below are exact lists and would fail
  // with it still recorded.
  sink_->clear();
  ASSERT_EQ(join(), 0);
  // Comparing whole vectors also fixes the order: the state change goes out before -1301.
  EXPECT_EQ(sink_->commands(), (std::vector<int>{-2001, -1301}));
  EXPECT_EQ(sink_->states(), (std::vector<std::string>{"initMeeting"}));
  // The join returns before the engine has been called. Waiting for joinMeeting, the last call of
  // the sequence, means the snapshot taken next also holds the init and the device calls made
  // before it.
  ASSERT_TRUE(waitUntil([&] { return peer_->callsOf("joinMeeting").size() == 1; }));
  const auto calls = peer_->calls();
  // rfind with position 0 matches at the start of the text and nowhere else, so it works as a
  // prefix test. Everything before the found entry is then compared as the device setup.
  const auto init = std::find_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("initMeeting", 0) == 0; });
  ASSERT_NE(init, calls.end());
  // "initMeeting" has 11 characters and a blank follows it, so substr(12) is the JSON. Both sides
  // are parsed so that key order and spacing do not matter.
  EXPECT_EQ(parse(init->substr(12)), parse(R"({"maxWidth":720,"maxHeight":0,"startAudio":1,"startCamera":1})"));
  // The device choices reach the engine before the init, in order.
  EXPECT_EQ(std::vector<std::string>(calls.begin(), init),
            (std::vector<std::string>{"setAutoChangeAudioDevice 0 0", "changeAudioVolume 255 255",
                                      "changeAudioInputDevice mic-1", "changeAudioOutputDevice spk-1",
                                      "changeVideoDevice cam-1"}));
  const std::string joinLine = peer_->callsOf("joinMeeting")[0];
  // The name, a blank, the peer id 11 and another blank make 11 + 1 + 2 + 1 = 15 characters; the
  // JSON starts right after them.
  EXPECT_EQ(joinLine.substr(0, 15), "joinMeeting 11 ");
  const Json::Value info = parse(joinLine.substr(15));
  EXPECT_EQ(info["host"].asBool(), true);
  EXPECT_EQ(info["roomId"].asString(), kRoom);
  EXPECT_EQ(info["osInfo"].asString(), "linux");
  EXPECT_EQ(info["clientVersion"].asInt(), 7);
  EXPECT_EQ(info["logFilename"].asString(), "/tmp/log");
  EXPECT_EQ(info["muteAudio"].asInt(), 0);
  EXPECT_EQ(info["startCamera"].asInt(), 1);
  EXPECT_EQ(info["resSlowEncode"].asInt(), 144);

  sink_->clear();
  // The callback is null until the engine side has been given one, which happens on another thread
  // after the join returned. Raising the success before that would have nothing to call.
  ASSERT_TRUE(waitUntil([&] { return peer_->callback() != nullptr; }));
  peer_->raise([](rora::KestroCallback* cb) { cb->onCallJoinMeetingSuccess("a", "b"); });
  // The join success announces this user with 502 first, then the new state, then -13011. The
  // state sent in the middle is the "inMeeting" checked below.
  EXPECT_EQ(sink_->commands(), (std::vector<int>{502, -2001, -13011}));
  const Json::Value j = sink_->of(502)[0].data;
  EXPECT_EQ(j["peerId"].asInt(), 11);
  EXPECT_EQ(j["roomId"].asString(), kRoom);
  EXPECT_EQ(j["name"].asString(), "Me");
  EXPECT_EQ(j["audio"].asInt(), 1);
  EXPECT_EQ(j["video"].asInt(), 1);
  EXPECT_EQ(sink_->states(), (std::vector<std::string>{"inMeeting"}));
  EXPECT_EQ(ui_->callsOf("startMeetingTimer"), (std::vector<std::string>{"startMeetingTimer 90"}));
  ASSERT_TRUE(waitUntil([&] { return peer_->callsOf("joinMeetingSuccess").size() == 1; }));
}

TEST_F(MeetingTest, ASecondJoinIsRefusedWhileJoiningOrJoined) {
  init();
  ASSERT_EQ(join(), 0);
  // No wait stands between the two joins and no success has been raised, so this one meets the
  // joining state. The join after the success below meets the joined state.
  EXPECT_EQ(join(), YMeetingManager::kInvalidState);
  ASSERT_TRUE(waitUntil([&] { return peer_->callback() != nullptr; }));
  peer_->raise([](rora::KestroCallback* cb) { cb->onCallJoinMeetingSuccess("a", "b"); });
  EXPECT_EQ(join(), YMeetingManager::kInvalidState);
  EXPECT_EQ(manager_->state(), YMeetingManager::kInMeeting);
}

TEST_F(MeetingTest, AMalformedJoinIsRefusedAndTheStateReset) {
  init();
  // These parts sit at three depths: owner and setting in the room, layout in the callSetting, and
  // callSetting and room directly in callData. The branches below remove each from its own place.
  const char* drops[] = {"owner", "setting", "callSetting", "room", "layout"};
  for (const char* drop : drops) {
    SCOPED_TRACE(drop);
    // Built anew for each round, so exactly one part is missing at a time.
    Json::Value j = joinJson(true);
    if (std::string(drop) == "owner" || std::string(drop) == "setting")
      j["callData"]["room"].removeMember(drop);
    else if (std::string(drop) == "layout")
      j["callData"]["callSetting"].removeMember(drop);
    else
      j["callData"].removeMember(drop);
    sink_->clear();
    EXPECT_EQ(manager_->onReceiveReqJoinRoom(std::make_shared<kestro_native::YJoinMeetingData>(j)),
              YMeetingManager::kInvalidData);
    EXPECT_EQ(manager_->state(), YMeetingManager::kFree);
    // The refusal comes before "initMeeting" is announced: the chat client hears a single "free"
    // and no joining state.
    EXPECT_EQ(sink_->states(), (std::vector<std::string>{"free"}));
  }
  EXPECT_TRUE(peer_->callsOf("joinMeeting").empty());
  EXPECT_EQ(manager_->onReceiveReqJoinRoom(nullptr), YMeetingManager::kInvalidData);
  // Five refused records and a null one must leave nothing behind that blocks a later valid join.
  EXPECT_EQ(join(), 0) << "a good join still works";
}

TEST_F(MeetingTest, AJoinBeforeTheInitInformationResets) {
  // The join data itself is complete; what is missing is the earlier init(). The answer is
  // therefore kInvalidData and not kInvalidState, and the manager goes back to free.
  EXPECT_EQ(join(), YMeetingManager::kInvalidData);
  EXPECT_EQ(manager_->state(), YMeetingManager::kFree);
}

TEST_F(MeetingTest, EveryLeaveEndsFreeWithItsRequests) {
  // One way to leave, with what the chat client, the window and the engine must each hear about
  // it.
  struct Case {
    const char* what;
    bool host;
    std::function<void(YMeetingManager&)> act;
    std::vector<int> commands;
    // The srcLeave that 2069 must carry. With -1 the row sends no 2069 and the check is skipped,
    // since indexing the empty result would be undefined.
    int srcLeave;
    // The number handed to the window's leaveMeeting. It also decides the engine's argument: 3,
    // the host's end for all, gives 1 and the others give 0.
    int reason;
  };
  auto endCall = [](const char* reason, const char* room) {
    Json::Value v;
    v["reason"] = reason;
    v["roomId"] = room;
    return std::make_shared<kestro_native::YEndCallData>(v);
  };
  // Each row ends with -13012 and then -2001. What differs is the request in front: a leave
  // started on this side sends 2069, the host's end for all sends 2068 in its place, and a kick or
  // a host end received as a signal sends neither.
  const Case cases[] = {
      {"user leave", false, [](YMeetingManager& m) { m.OnUiLeaveMeeting(); }, {2069, -13012, -2001}, 2, 2},
      {"host ends for all", true, [](YMeetingManager& m) { m.OnUiEndMeeting(); }, {2068, -13012, -2001}, -1, 3},
      {"kick by host", false,
       [](YMeetingManager& m) {
         Json::Value v;
         v["id"] = 99;
         v["receiver"] = int(kMyPeer);
         v["roomId"] = kRoom;
         m.onReceiveSignalHostKickPeer(std::make_shared<kestro_native::YHostKickPeerData>(v));
       },
       {-13012, -2001}, -1, 5},
      {"host end by 505", false,
       [](YMeetingManager& m) {
         Json::Value v;
         v["id"] = 99;
         v["roomId"] = kRoom;
         m.onReceiveSignalHostEnd(std::make_shared<kestro_native::YHostEndMeetingData>(v));
       },
       {-13012, -2001}, -1, 4},
      {"logout", false, [&](YMeetingManager& m) { m.receiveReqEndCall(endCall("logout", "")); }, {2069, -13012, -2001}, 8, 8},
      {"ping time-out", false, [&](YMeetingManager& m) { m.receiveReqEndCall(endCall("PingTimeout", kRoom)); },
       {2069, -13012, -2001}, 12, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row needs its own engine recorder: peer_ is never cleared in this loop, yet exactly
    // one leaveMeeting is expected per row.
    make();
    inMeeting(c.host);
    sink_->clear();
    ui_->clear();
    c.act(*manager_);
    // The leave completes on another thread, so the recorders are read after the state has reached
    // free.
    ASSERT_TRUE(waitState(YMeetingManager::kFree)) << manager_->state();
    EXPECT_EQ(sink_->commands(), c.commands);
    if (c.srcLeave >= 0) {
      EXPECT_EQ(sink_->of(2069)[0].data["srcLeave"].asInt(), c.srcLeave);
    }
    EXPECT_EQ(sink_->of(-13012)[0].data["log"].asString(), "summary");
    EXPECT_EQ(sink_->states(), (std::vector<std::string>{"free"}));
    EXPECT_EQ(ui_->callsOf("leaveMeeting"), (std::vector<std::string>{"leaveMeeting " + std::to_string(c.reason)}));
    // For example, the row with reason 3 expects "leaveMeeting 1", while the user's leave with
    // reason 2 expects "leaveMeeting 0".
    EXPECT_EQ(peer_->callsOf("leaveMeeting"), (std::vector<std::string>{std::string("leaveMeeting ") + (c.reason == 3 ? "1" : "0")}));
    // Still the untouched start value: a leave that ends in time never calls the exit function.
    EXPECT_EQ(exitCode_, -1);
  }
}

// The engine reports under its own lock and then takes the manager's; the leave asks the engine for
// its summary, which needs the engine's lock. An engine report while a leave waits for the summary
// goes through and the leave ends.
TEST_F(MeetingTest, AnEngineReportDuringTheLeavesSummaryDoesNotDeadlock) {
  inMeeting(false);
  std::mutex engineLock;
  std::promise<void> summaryAsked;
  std::atomic<bool> asked{false};
  // Stands for the engine's summary. It first tells the test that the leave has arrived and then
  // blocks on the engine's lock. The exchange guards set_value, which throws when called a second
  // time.
  peer_->onSummary([&] {
    if (!asked.exchange(true)) summaryAsked.set_value();
    std::lock_guard<std::mutex> g(engineLock);
  });
  // Taken before the leave starts, so the summary is certain to block until the test lets go.
  std::unique_lock<std::mutex> engine(engineLock);
  auto leave = std::async(std::launch::async, [&] { manager_->OnUiLeaveMeeting(); });
  const bool summaryWaits = summaryAsked.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // A failed ASSERT returns at once, and the future from std::async waits in its destructor for
  // the leave. The lock has to be free by then, or a leave reaching the summary later would hang
  // the test.
  if (!summaryWaits) engine.unlock();
  ASSERT_TRUE(summaryWaits);
  // Under the engine's lock: a partner leaves.
  auto report = std::async(std::launch::async, [&] { manager_->onPartnerLeave(20, 1); });
  // The limited wait turns a deadlock into a failed expectation instead of a test that never ends.
  const bool through = report.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  // Released before the unlimited wait below: if the report did get stuck behind the leave, the
  // leave can now finish and free it.
  engine.unlock();
  report.wait();
  EXPECT_TRUE(through) << "the engine's report waited for the leave";
  ASSERT_TRUE(waitState(YMeetingManager::kFree)) << manager_->state();
  EXPECT_EQ(sink_->of(-13012).size(), 1u);
}

TEST_F(MeetingTest, ANonHostCannotEndTheMeetingForAll) {
  inMeeting(false);
  sink_->clear();
  // The manager was joined with host set to false; the same call made by a host sends 2068.
  manager_->OnUiEndMeeting();
  EXPECT_TRUE(sink_->sent().empty()) << "the window's end is host only";
}

TEST_F(MeetingTest, AnEngineLeaveOverTheLimitTellsFreeClosesTheLinkAndExitsWith2) {
  // A limit of 50 ms lets the held engine leave run over it quickly.
  make(/*leaveWaitMs=*/50);
  inMeeting();
  // From here the engine's leave does not come back until releaseLeave.
  peer_->holdLeave();
  sink_->clear();
  std::thread gui([&] { manager_->OnUiLeaveMeeting(); });
  gui.join();  // the caller never waits for the engine
  // The exit function is called from the leave's own thread after the limit, so its code is
  // polled. The link's closing and the "free" state are expected to have happened by then.
  ASSERT_TRUE(waitUntil([&] { return exitCode_ == 2; }));
  EXPECT_TRUE(sink_->closed());
  EXPECT_EQ(sink_->states(), (std::vector<std::string>{"free"}));
  // Lets the held engine call return, so that no thread stays blocked in it when the test ends.
  peer_->releaseLeave();
}

// The process's end waits for a running leave only up to a limit: a leave stuck in the engine
// (here its summary) ends the process with 2 and closes the link instead of keeping the process
// after its pipes closed.
TEST_F(MeetingTest, TheEndWaitsForALeaveStuckInTheEngineOnlyUpToItsLimit) {
  inMeeting(false);
  std::promise<void> release;
  // A shared future is copied into the hook, so the hook owns what it waits on and more than one
  // summary call could wait on it.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> asked{false};
  peer_->onSummary([&asked, released] {
    asked = true;
    released.wait();
  });
  manager_->OnUiLeaveMeeting();
  // The leave has to be inside the summary before the limit is tested; otherwise the wait below
  // might measure a leave that has not started.
  ASSERT_TRUE(waitUntil([&] { return asked.load(); }));
  // False means that the 100 ms passed. Running out of time also has effects: it calls the exit
  // function with 2 and closes the link, as the next two checks show.
  EXPECT_FALSE(manager_->waitLeaveDone(100));
  EXPECT_EQ(exitCode_, 2);
  EXPECT_TRUE(sink_->closed());
  release.set_value();
  // The same leave is still running after the time-out. Once the summary returns it completes, and
  // a second wait reports that.
  EXPECT_TRUE(manager_->waitLeaveDone(5000));
}

TEST_F(MeetingTest, TheLeaveNeverBlocksTheCallingThread) {
  inMeeting();
  peer_->holdLeave();
  const auto start = std::chrono::steady_clock::now();
  manager_->OnUiLeaveMeeting();
  // The engine's leave is held for the whole measurement, so returning quickly shows that the
  // caller only handed the work over.
  EXPECT_LT(msSince(start), 1000);
  // The state changes before the call returns, which is why a signal arriving right afterwards is
  // refused as having no meeting.
  EXPECT_EQ(manager_->state(), YMeetingManager::kLeaving);
  // Signals meanwhile find no meeting.
  EXPECT_EQ(manager_->onReceiveSignalHostEnd(rec<kestro_native::YHostEndMeetingData>(sig({{"id", 99}}))),
            YMeetingManager::kInvalidState);
  peer_->releaseLeave();
  EXPECT_TRUE(waitState(YMeetingManager::kFree));
}

TEST_F(MeetingTest, AnInitFailureOnTheProxyWorkerLeavesWithoutTheExit) {
  make(/*leaveWaitMs=*/200);
  peer_->failInitWith(-1);
  init();
  // The join still returns 0, because the engine's init runs later on the worker and its failure
  // cannot reach this caller.
  ASSERT_EQ(join(), 0);
  ASSERT_TRUE(waitState(YMeetingManager::kFree));
  // A leave that overran its 200 ms would have stored 2 here, as in the test with the held engine.
  // The failed init must end through the normal leave, with one leave in the engine.
  EXPECT_EQ(exitCode_, -1);
  EXPECT_EQ(ui_->callsOf("leaveMeeting"), (std::vector<std::string>{"leaveMeeting 10"}));
  EXPECT_EQ(peer_->leavesDone(), 1);
}

TEST_F(MeetingTest, ALateJoinSuccessAfterTheLeaveIsIgnored) {
  init();
  ASSERT_EQ(join(), 0);
  auto endCall = [] {
    Json::Value v;
    v["reason"] = "logout";
    return std::make_shared<kestro_native::YEndCallData>(v);
  };
  // No join success has been raised, so the manager is still joining when this request arrives.
  EXPECT_EQ(manager_->receiveReqEndCall(endCall()), 0) << "endCall is taken while joining";
  ASSERT_TRUE(waitState(YMeetingManager::kFree));
  ASSERT_TRUE(waitUntil([&] { return peer_->callback() != nullptr; }));
  // The engine keeps its callback after the leave, so the success can still arrive. It must
  // neither send 502 nor bring the meeting back.
  sink_->clear();
  peer_->raise([](rora::KestroCallback* cb) { cb->onCallJoinMeetingSuccess("a", "b"); });
  EXPECT_EQ(manager_->state(), YMeetingManager::kFree);
  EXPECT_TRUE(sink_->sent().empty());
}

TEST_F(MeetingTest, InterruptThenReconnectHidesTheWaitOverlay) {
  inMeeting();
  sink_->clear();
  // Room and peer must both match. This call has the right room with the wrong peer and the next
  // one the reverse; both are refused and the meeting goes on until the third call.
  EXPECT_EQ(manager_->onReceiveInterrupt(kRoom, 12), YMeetingManager::kOtherMeeting);
  EXPECT_EQ(manager_->onReceiveInterrupt("other", int(kMyPeer)), YMeetingManager::kOtherMeeting);
  EXPECT_EQ(manager_->onReceiveInterrupt(kRoom, int(kMyPeer)), 0);
  ASSERT_TRUE(waitState(YMeetingManager::kFree));
  EXPECT_EQ(sink_->commands(), (std::vector<int>{-13012, -2001})) << "no 2069 while interrupted";
  // The manager is free inside, but the chat client is told "interrupt" and not "free", so the two
  // views differ on purpose until a rejoin or an end call.
  EXPECT_EQ(sink_->states(), (std::vector<std::string>{"interrupt"}));
  ui_->clear();
  // The join is accepted because the inner state is free. It is treated as a reconnect: the wait
  // overlay is hidden and the meeting info is not shown again.
  ASSERT_EQ(join(), 0);
  EXPECT_EQ(ui_->callsOf("hideWaitReconnect").size(), 1u);
  EXPECT_TRUE(ui_->callsOf("showInfoMeeting").empty());
}

TEST_F(MeetingTest, EndCallForTheInterruptedRoomLeavesInterruptMode) {
  inMeeting();
  manager_->onReceiveInterrupt(kRoom, int(kMyPeer));
  ASSERT_TRUE(waitState(YMeetingManager::kFree));
  sink_->clear();
  Json::Value other;
  other["reason"] = "x";
  other["roomId"] = "other";
  // The interrupted room is remembered after the leave, so an end call naming another room is
  // refused although no meeting is running.
  EXPECT_EQ(manager_->receiveReqEndCall(std::make_shared<kestro_native::YEndCallData>(other)),
            YMeetingManager::kInvalidState);
  Json::Value v;
  v["reason"] = "x";
  v["roomId"] = kRoom;
  EXPECT_EQ(manager_->receiveReqEndCall(std::make_shared<kestro_native::YEndCallData>(v)), 0);
  // This is the "free" that was held back at the interrupt; the matching end call sends it without
  // another leave.
  EXPECT_EQ(sink_->states(), (std::vector<std::string>{"free"}));
}

// Builds a ping for kRoom from pairs of peer id and owner flag. {20, false} becomes id 20, user
// "u-20" and name "n20", while an owner entry gets the user id "u-me".
std::shared_ptr<kestro_native::YPingData> ping(std::vector<std::pair<int, bool>> members) {
  Json::Value d;
  d["id"] = kRoom;
  d["uTimeMs"] = 5;
  d["listPeer"] = Json::Value(Json::arrayValue);
  for (auto [id, owner] : members) {
    Json::Value p;
    p["id"] = id;
    p["isOwner"] = owner;
    p["userId"] = owner ? "u-me" : "u-" + std::to_string(id);
    p["name"] = "n" + std::to_string(id);
    p["audio"] = 1;
    p["video"] = 1;
    d["listPeer"].append(p);
  }
  return std::make_shared<kestro_native::YPingData>(d);
}

TEST_F(MeetingTest, APingRemovesAMissingPartnerOnlyFromTheSecondPing) {
  inMeeting();
  manager_->onReceiveSignalNewPeerJoin(rec<kestro_native::YNewPeerJoinData>(sig({{"id", 20}, {"name", "P"}})));
  // This user counts as a partner too, so one joined peer makes two entries.
  ASSERT_EQ(manager_->partners().size(), 2u);
  EXPECT_EQ(manager_->onReceivePing(ping({{int(kMyPeer), true}})), 0);
  EXPECT_EQ(manager_->partners().size(), 2u) << "the first ping removes nobody";
  // The same list as before, but no longer the first ping: peer 20 is missing again and is now
  // removed, with 7 as the reason given to the window.
  EXPECT_EQ(manager_->onReceivePing(ping({{int(kMyPeer), true}})), 0);
  EXPECT_EQ(manager_->partners().size(), 1u);
  EXPECT_EQ(ui_->callsOf("removePartner"), (std::vector<std::string>{"removePartner 20 7"}));
}

TEST_F(MeetingTest, APingWithoutThisUserLeavesOnceAsKicked) {
  inMeeting();
  manager_->onReceiveSignalNewPeerJoin(rec<kestro_native::YNewPeerJoinData>(sig({{"id", 20}})));
  manager_->onReceiveSignalNewPeerJoin(rec<kestro_native::YNewPeerJoinData>(sig({{"id", 21}})));
  // Uses up the first ping, which removes nobody, with a list that names everyone.
  manager_->onReceivePing(ping({{int(kMyPeer), true}, {20, false}, {21, false}}));
  // Peers 20, 21 and this user are all missing from this list. However many are gone, the result
  // must be one leave with reason 5, the same reason as a kick by the host.
  EXPECT_EQ(manager_->onReceivePing(ping({{30, false}})), 0);
  ASSERT_TRUE(waitState(YMeetingManager::kFree));
  EXPECT_EQ(ui_->callsOf("leaveMeeting"), (std::vector<std::string>{"leaveMeeting 5"}));
  EXPECT_EQ(peer_->callsOf("leaveMeeting").size(), 1u);
}

TEST_F(MeetingTest, HostOnlyActionsAreDroppedForAMember) {
  // A host action and the request it sends when the host performs it; a member's attempt must send
  // none.
  struct Case {
    const char* what;
    std::function<void(YMeetingManager&)> act;
    int command;
  };
  const Case cases[] = {
      {"lock", [](YMeetingManager& m) { m.OnUiLockMeeting(true); }, 2066},
      {"mute partner", [](YMeetingManager& m) { m.OnUiMutePartner(17, true); }, 506},
      {"camera off partner", [](YMeetingManager& m) { m.OnUiEnableVideoPartner(17, false); }, 506},
      {"kick", [](YMeetingManager& m) { m.OnUiKickPartner(17, false, nullptr); }, 508},
      {"mute all", [](YMeetingManager& m) { m.OnUiMuteAllPartner(true, nullptr); }, 509},
      {"change setting", [](YMeetingManager& m) { m.OnUiChangeRoomSetting(true, nullptr); }, 515},
      {"ban share", [](YMeetingManager& m) { m.OnUiBanShareScreen(17, true, nullptr); }, 514},
  };
  // The same table runs for both roles, so a row that sent nothing for a member because of a
  // broken action would fail for the host. One manager serves all rows in order: the share ban
  // still names peer 17 after the row that kicked it.
  for (bool host : {false, true}) {
    make();
    inMeeting(host);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (host ? " by the host" : " by a member"));
      sink_->clear();
      c.act(*manager_);
      EXPECT_EQ(sink_->of(c.command).size(), host ? 1u : 0u);
    }
  }
}

TEST_F(MeetingTest, TheHostMutesAndTurnsOffOnePartner) {
  inMeeting(true);
  sink_->clear();
  manager_->OnUiMutePartner(17, true);
  manager_->OnUiEnableVideoPartner(17, false);
  // Both actions use command 506 and are told apart by subCmd, 2 for the microphone and 1 for the
  // camera. The camera call passes enable = false, which is turned round into isMute = true.
  const auto sent = sink_->of(506);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].data["receiver"].asInt(), 17);
  EXPECT_EQ(sent[0].data["isMute"].asBool(), true);
  EXPECT_EQ(sent[0].data["subCmd"].asInt(), 2);
  EXPECT_EQ(sent[1].data["isMute"].asBool(), true);
  EXPECT_EQ(sent[1].data["subCmd"].asInt(), 1);
}

// Host actions act whoever this process believes the owner to be: the owner's peer id is known only
// once a partner record or a ping names it, and a host change reaches it with the next ping.
TEST_F(MeetingTest, HostSignalsActAlsoBeforeTheOwnersPeerIdIsKnown) {
  // Who the join names as owner and who then sends the host signals. The two differ in two of the
  // rows, and the signals must work there as well.
  struct Case {
    const char* what;
    int ownerPeer;  // as the join names it; 0: not known yet
    int sender;
  };
  for (const Case& c : {Case{"from the known owner", 99, 99}, Case{"owner not known yet", 0, 99},
                        Case{"from a new host the process has not seen", 99, 30}}) {
    SCOPED_TRACE(c.what);
    // Ends the previous round's objects by hand before make() builds new ones, since a row cannot
    // join while an earlier meeting is running.
    TearDown();
    make();
    init();
    Json::Value joinData = testing_support::joinJson(false);
    joinData["callData"]["room"]["owner"]["peerId"] = c.ownerPeer;
    ASSERT_EQ(manager_->onReceiveReqJoinRoom(std::make_shared<kestro_native::YJoinMeetingData>(joinData)), 0);
    ASSERT_TRUE(waitUntil([&] { return peer_->callback() != nullptr; }));
    peer_->raise([](rora::KestroCallback* cb) { cb->onCallJoinMeetingSuccess("a", "b"); });
    ASSERT_EQ(manager_->state(), YMeetingManager::kInMeeting);
    manager_->onReceiveSignalNewPeerJoin(rec<kestro_native::YNewPeerJoinData>(sig({{"id", 20}})));
    ui_->clear();
    EXPECT_EQ(manager_->onReceiveSignalHostMute(rec<kestro_native::YHostMuteData>(
                  sig({{"id", c.sender}, {"receiver", int(kMyPeer)}, {"mute", true}, {"subCmd", 2}}))),
              0);
    // The window knows this user as tile 2, not by the peer id that the signal names as receiver.
    EXPECT_EQ(ui_->callsOf("partnerMicStateChange 2 1 2").size(), 1u);
    EXPECT_EQ(manager_->OnReceiveSignalHostMuteAll(
                  rec<kestro_native::YHostMuteAllData>(sig({{"id", c.sender}, {"subCmd", 2}}))),
              0);
    EXPECT_EQ(ui_->callsOf("partnerMicStateChange 20 1 1").size(), 1u);
    // Peer 20 is kicked before this user: the own kick starts the leave, and signals after that
    // find no meeting.
    EXPECT_EQ(manager_->onReceiveSignalHostKickPeer(
                  rec<kestro_native::YHostKickPeerData>(sig({{"id", c.sender}, {"receiver", 20}}))),
              0);
    EXPECT_EQ(ui_->callsOf("removePartner"), (std::vector<std::string>{"removePartner 20 5"}));
    EXPECT_EQ(manager_->onReceiveSignalHostKickPeer(
                  rec<kestro_native::YHostKickPeerData>(sig({{"id", c.sender}, {"receiver", int(kMyPeer)}}))),
              0);
    // The leave runs on its own thread and may be under way or already done here, so just the end
    // of the meeting state is checked.
    EXPECT_NE(manager_->state(), YMeetingManager::kInMeeting) << "kicked: this user leaves";
  }
}

TEST_F(MeetingTest, RaiseHandInviteAndShareStopNeedARoom) {
  // The three calls are made twice, first without a meeting, where they must send nothing, and
  // then inside one, where each sends exactly one request.
  sink_->clear();
  manager_->OnUiRaiseHand(true, nullptr);
  manager_->OnUiInviteMembers({"a"});
  manager_->onShareScreenPicked(false, 1, 40);
  EXPECT_TRUE(sink_->sent().empty());
  inMeeting();
  sink_->clear();
  manager_->OnUiRaiseHand(true, nullptr);
  manager_->OnUiInviteMembers({"a"});
  manager_->onShareScreenPicked(false, 1, 40);
  EXPECT_EQ(sink_->commands(), (std::vector<int>{511, 2054, 2069}));
  // Stopping a share uses 2069 like a leave does, but it carries the share's peer id 40 and
  // srcLeave -1, whereas the user's own leave carries 2.
  EXPECT_EQ(sink_->of(2069)[0].data["peerId"].asInt(), 40);
  EXPECT_EQ(sink_->of(2069)[0].data["srcLeave"].asInt(), -1);
}

TEST_F(MeetingTest, ScreenShareStartAndStopRequests) {
  inMeeting();
  sink_->clear();
  manager_->OnUiShareScreen(true, "screen");
  manager_->OnUiShareScreen(false, "screen");
  const auto sent = sink_->of(510);
  ASSERT_EQ(sent.size(), 2u);
  // Status 2 asks to start a share and 0 to stop it.
  EXPECT_EQ(sent[0].data["status"].asInt(), 2);
  EXPECT_EQ(sent[1].data["status"].asInt(), 0);
  EXPECT_EQ(sent[1].data["subCmd"].asInt(), 1);
  // Another member's share blocks a start.
  manager_->onReceiveSignalNewPeerJoin(rec<kestro_native::YNewPeerJoinData>(sig({{"id", 20}})));
  // Peer 20 has joined first, so its share belongs to a known partner. Status 2 marks it as
  // sharing, and the start below then ends in error -127 instead of a request.
  manager_->OnReceiveSignalPeerShareScreen(rec<kestro_native::YPeerShareScreenData>(sig({{"id", 20}, {"status", 2}})));
  sink_->clear();
  manager_->OnUiShareScreen(true, "screen");
  EXPECT_TRUE(sink_->of(510).empty());
  EXPECT_EQ(ui_->callsOf("showShareScreenError"), (std::vector<std::string>{"showShareScreenError -127"}));
  // The engine takes a screen by its name; with no listed sources (no name) it shares the desktop.
  manager_->onShareScreenPicked(true, 3, 40);
  // Calls are matched by prefix. The blank at the end keeps startShareScreenEx out of the result.
  ASSERT_TRUE(waitUntil([&] { return !peer_->callsOf("startShareScreen ").empty(); }));
  // With no name to print after the stream id, the recorded line ends in two blanks, and the exact
  // comparison includes them.
  EXPECT_EQ(peer_->callsOf("startShareScreen ")[0], "startShareScreen 40  ");
  EXPECT_TRUE(peer_->callsOf("startShareScreenEx").empty()) << "a screen id is not a window id";
  // A window that is not listed starts nothing and says so.
  manager_->onShareWindowPicked(true, "Editor", 41);
  EXPECT_EQ(ui_->callsOf("showShareScreenError"),
            (std::vector<std::string>{"showShareScreenError -127", "showShareScreenError 102"}));
}

// The share state's request functions send 2072 and 516 for the picker's listener; once the
// manager is gone they answer the listener as failed, so it still hears once from each.
TEST_F(MeetingTest, ShareRequestsReachTheServerAndAGoneManagerAnswersThemAsFailed) {
  // Counts failures alone, which tells an unanswered request (0) from one answered as failed (1
  // for each request).
  struct Listener : kestro_native::ARequestListener {
    int errors = 0;
    void onRequestSuccess(kestro_native::RequestBase*) override {}
    void onRequestError(kestro_native::RequestBase*) override { ++errors; }
  } listener;
  kestro_native::YSharedWindowsManager shares;
  // The fixture's manager goes before its replacement is built, so that a single manager writes to
  // the shared recorders.
  manager_.reset();
  kestro_native::MeetingManagerOptions options;
  auto peer = peer_;
  // Hands out the fixture's engine again, so peer_ still records the calls. The lambda keeps its
  // own reference to it.
  options.peerFactory = [peer] { return peer; };
  options.exitProcess = [this](int code) { exitCode_ = code; };
  options.shareState = std::make_shared<kestro_native::SharedWindowsState>(&shares);
  manager_ = std::make_shared<YMeetingManager>(ui_, sink_, devices_, options);
  sink_->clear();
  // The result 1 says that one registered function took the request. It stays 1 after the manager
  // is gone, so the number alone does not show whether anything was sent.
  EXPECT_EQ(shares.invokeListCallbacks(&listener, kestro_native::YSharedWindowsManager::kShareRequest, kRoom, "tok"), 1);
  EXPECT_EQ(shares.invokeListCallbacks(&listener, kestro_native::YSharedWindowsManager::kShareStatus, 40, kRoom, 1), 1);
  ASSERT_EQ(sink_->commands(), (std::vector<int>{2072, 516}));
  EXPECT_EQ(sink_->of(2072)[0].data["id"].asString(), kRoom);
  EXPECT_EQ(sink_->of(2072)[0].data["token"].asString(), "tok");
  EXPECT_EQ(sink_->of(516)[0].data["peerId"].asInt(), 40);
  EXPECT_EQ(listener.errors, 0);
  manager_.reset();
  sink_->clear();
  // The functions remain registered in the share state without their manager. They report an error
  // to the listener, which makes two errors for two calls, and nothing reaches the sink.
  EXPECT_EQ(shares.invokeListCallbacks(&listener, kestro_native::YSharedWindowsManager::kShareRequest, kRoom, "tok"), 1);
  EXPECT_EQ(shares.invokeListCallbacks(&listener, kestro_native::YSharedWindowsManager::kShareStatus, 40, kRoom, 1), 1);
  EXPECT_TRUE(sink_->sent().empty());
  EXPECT_EQ(listener.errors, 2);
}

TEST_F(MeetingTest, AnUnpluggedCameraTurnsTheCameraOffAsTheMembersOwnChange) {
  inMeeting();
  // The third list, the cameras, is now empty while the audio devices stay. It is set before the
  // event, so a refresh made while handling the event finds no camera.
  peer_->setDevices({rora::GenericAudioDevice::create(1, "Mic", "mic-1")},
                    {rora::GenericAudioDevice::create(2, "Spk", "spk-1")}, {});
  sink_->clear();
  peer_->raise([](rora::KestroCallback* cb) { cb->onVidDeviceDisconnected(rora::makeVideoDevice("cam-1", "Cam")); });
  EXPECT_EQ(ui_->callsOf("partnerCameraStateChange 2"), (std::vector<std::string>{"partnerCameraStateChange 2 0 4"}));
  ASSERT_EQ(sink_->of(503).size(), 1u);
  // Sent as 503, the report of a member's own change, with subCmd 1 for the camera; muting the
  // microphone sends the same command with subCmd 2.
  EXPECT_EQ(sink_->of(503)[0].data["isMute"].asBool(), true);
  EXPECT_EQ(sink_->of(503)[0].data["subCmd"].asInt(), 1);
  EXPECT_EQ(ui_->callsOf("updateDeviceList"),
            (std::vector<std::string>{"updateDeviceList 10", "updateDeviceList 12"}));
}

TEST_F(MeetingTest, DeviceListFromTheChatClientUpdatesTheWindowAndFromTheSettingsSendsTheRequest) {
  init();
  Json::Value d;
  d["defaultAudInputDevice"]["id"] = 1;
  d["defaultAudInputDevice"]["name"] = "Mic";
  d["defaultAudInputDevice"]["guid"] = "mic-1";
  auto record = std::make_shared<kestro_native::YCallDevice>(d);
  sink_->clear();
  // The flag tells where the change came from. False is the chat client, which must not get its
  // own list back as -201997; the window alone is updated.
  manager_->recvUpdateListDevice(record, false);
  EXPECT_TRUE(sink_->of(-201997).empty());
  EXPECT_EQ(ui_->callsOf("updateCurrentDevice").size(), 1u);
  // True is the settings window: the same record now goes out to the chat client.
  manager_->recvUpdateListDevice(record, true);
  ASSERT_EQ(sink_->of(-201997).size(), 1u);
  EXPECT_TRUE(sink_->of(-201997)[0].data.isObject());
}

TEST_F(MeetingTest, ActiveSpeakerPrefersTheHostsOwnTile) {
  inMeeting(true);
  ui_->clear();
  peer_->raise([](rora::KestroCallback* cb) { cb->onActiveSpeakers("[0]"); });
  // Entry 0 stands for this user. Peer 17 is listed first, yet the host's own tile 2 is chosen.
  // Three events give two window calls, since the text that is not JSON is dropped.
  peer_->raise([](rora::KestroCallback* cb) { cb->onActiveSpeakers("[17, 0]"); });
  peer_->raise([](rora::KestroCallback* cb) { cb->onActiveSpeakers("not json"); });
  EXPECT_EQ(ui_->callsOf("activeSpeakerChanged"),
            (std::vector<std::string>{"activeSpeakerChanged 2 1", "activeSpeakerChanged 2 0"}));
}

TEST_F(MeetingTest, CallbacksFromManyThreadsKeepThePartnerMapWhole) {
  inMeeting();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Gives each thread its own 50 ids: thread 0 uses 100 to 149 and thread 3 uses 250 to 299.
        // No two threads touch the same partner, so the final count does not depend on timing.
        const int id = 100 + t * 50 + i;
        manager_->onReceiveSignalNewPeerJoin(rec<kestro_native::YNewPeerJoinData>(sig({{"id", id}})));
        manager_->onPartnerJoin(id);
        // Odd steps leave again, which keeps 25 of the 50 partners per thread.
        if (i % 2) manager_->onReceiveSignalPeerLeave(rec<kestro_native::YPeerLeaveMeetingData>(sig({{"id", id}})));
      }
    });
  for (auto& t : threads) t.join();
  // This user plus 4 * 25 remaining partners makes 101. A lost insert or removal would change the
  // number.
  EXPECT_EQ(manager_->partners().size(), 1u + 4 * 25);
}

TEST_F(MeetingTest, TheJoinsDebugFlagSetsTheLogLevelButErrorsAlwaysStay) {
  init();
  ASSERT_EQ(join(), 0);
  EXPECT_EQ(rora_call::callLogLevel(), 1) << "without debugLog only errors are kept";
  // The first meeting has to end before the second join, which would otherwise be refused before
  // its debug flag is read.
  manager_->OnUiLeaveMeeting();
  ASSERT_TRUE(waitState(YMeetingManager::kFree));
  Json::Value j = joinJson(true);
  j["callData"]["callSetting"]["debugLog"] = true;
  ASSERT_EQ(manager_->onReceiveReqJoinRoom(std::make_shared<kestro_native::YJoinMeetingData>(j)), 0);
  EXPECT_EQ(rora_call::callLogLevel(), 3);
  // The level is held outside the manager and would carry over into the tests that run next.
  rora_call::setCallLogLevel(2);
}

TEST_F(MeetingTest, PanelEventsBecomeRequestsAndTheHostOnlyOnesNeedTheHost) {
  using Store = kestro_native::MeetingValueStore;
  for (bool host : {false, true}) {
    SCOPED_TRACE(host ? "host" : "member");
    make();
    inMeeting(host);
    sink_->clear();
    // One store serves the whole process; the manager listens to it and turns its events into
    // requests.
    Store& store = Store::instance();
    store.notify(nullptr, Store::kToggleTranscript, {kRoom, "", 1});
    store.notify(nullptr, Store::kChatAction, {kRoom, "", 5});
    store.notify(nullptr, Store::kScrollList, {kRoom, "scroll-9", 0});
    store.notify(nullptr, Store::kSaveNote, {kRoom, "the note", 0});
    store.notify(nullptr, Store::kNote, {kRoom, "", 0});
    store.notify(nullptr, Store::kRoom15, {kRoom, "", 0});
    store.notify(nullptr, Store::kRoom17, {kRoom, "", 0});
    store.notify(nullptr, Store::kRoom16, {kRoom, "", 0});
    // In the order of the notifications above, where kRoom17 comes before kRoom16 and so -13017
    // before -13016.
    const std::vector<int> always = {2100, -101, -13014, -13015, -13017, -13016};
    // Toggling the transcript and the chat action are notified first, so their requests stand in
    // front of the list when the host sends them. A member's are dropped.
    std::vector<int> expected = host ? std::vector<int>{553, 550} : std::vector<int>{};
    expected.insert(expected.end(), always.begin(), always.end());
    EXPECT_EQ(sink_->commands(), expected);
    EXPECT_EQ(sink_->of(2100)[0].data["scrollId"].asString(), "scroll-9");
    EXPECT_EQ(sink_->of(-101)[0].data["data"].asString(), "the note");
  }
}

// A link whose sending, once armed, holds the caller until released.
class HoldingSink : public kestro_native::RequestSink {
 public:
  int sendRequest(kestro_native::RequestBase* request) override {
    // The sink owns the request it is given, so it is deleted on every path, held or not.
    delete request;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!armed_) return 0;
    entered_ = true;
    // Counts requests sent after arm(), including those that pass straight through once released.
    ++count_;
    changed_.notify_all();
    // Waiting gives up the mutex, so release() and count() can run while a sender is held here.
    changed_.wait(lock, [&] { return released_; });
    return 0;
  }
  void close() override {}
  void arm() {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = true;
  }
  bool waitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The limit makes a request that never comes a test failure instead of a hang.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stays set, so a request after the release is counted but no longer held.
    released_ = true;
    changed_.notify_all();
  }
  int count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool armed_ = false;  // until then requests pass
  bool released_ = false;
  int count_ = 0;
};

// The panel store outlives the manager: a panel event still inside the manager on another thread
// holds the manager's destruction until it has returned; later events are refused.
TEST_F(MeetingTest, APanelEventInProgressHoldsTheManagersDestruction) {
  using Store = kestro_native::MeetingValueStore;
  auto sink = std::make_shared<HoldingSink>();
  kestro_native::MeetingManagerOptions options;
  auto peer = peer_;
  options.peerFactory = [peer] { return peer; };
  auto manager = std::make_shared<YMeetingManager>(ui_, sink, devices_, options);
  // Armed after construction, because creating a manager already sends its "free" state and would
  // be held here forever.
  sink->arm();
  std::thread panel([] { Store::instance().notify(nullptr, Store::kSaveNote, {kRoom, "note", 0}); });
  // From this point the panel event is known to be inside the manager, stopped in its sending.
  ASSERT_TRUE(sink->waitEntered());
  std::atomic<bool> destroyed{false};
  // The reset needs its own thread: it drops the last reference and must block until the panel
  // event has returned.
  std::thread closer([&] {
    manager.reset();
    destroyed = true;
  });
  // Gives the closer time to reach the destruction. A manager that did not wait would have set the
  // flag by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(destroyed) << "the manager went while a panel event was still running in it";
  sink->release();
  panel.join();
  closer.join();
  EXPECT_TRUE(destroyed);
  // The store still exists and accepts the event, but no manager may take it. The sink was
  // released, so a wrongly sent request would raise the count to 2 and not hang.
  Store::instance().notify(nullptr, Store::kSaveNote, {kRoom, "later", 0});
  EXPECT_EQ(sink->count(), 1) << "a gone manager still took a panel event";
}

TEST_F(MeetingTest, KickingTheOwnTileClosesTheWindowAndSendsNothing) {
  for (bool host : {false, true}) {
    make();
    inMeeting(host);
    sink_->clear();
    // Tile 2 is this user's own. Both roles are tried because the host's kick of another tile
    // sends 508, and the own tile must not.
    manager_->OnUiKickPartner(2, false, nullptr);
    EXPECT_TRUE(sink_->sent().empty());
    EXPECT_EQ(ui_->callsOf("closeWindow").size(), 1u);
  }
}

TEST_F(MeetingTest, MutingWhenAlreadyMutedStillReports503) {
  inMeeting();
  manager_->OnUIMute(true, 4);
  sink_->clear();
  ui_->clear();
  // The microphone is already off, so the window has nothing to redraw, but the chat client still
  // gets a report.
  manager_->OnUIMute(true, 4);
  ASSERT_EQ(sink_->of(503).size(), 1u);
  EXPECT_EQ(sink_->of(503)[0].data["subCmd"].asInt(), 2);
  EXPECT_TRUE(ui_->callsOf("partnerMicStateChange").empty());
}

TEST_F(MeetingTest, VideoQualitiesSkipTheOwnShareAndReplayForARejoinedPartner) {
  kestro_native::YSharedWindowsManager shares;
  manager_.reset();
  kestro_native::MeetingManagerOptions options;
  auto peer = peer_;
  options.peerFactory = [peer] { return peer; };
  options.exitProcess = [this](int code) { exitCode_ = code; };
  options.shareState = std::make_shared<kestro_native::SharedWindowsState>(&shares);
  manager_ = std::make_shared<YMeetingManager>(ui_, sink_, devices_, options);
  inMeeting();
  // This user presents as stream 40: its own picture is asked for at quality 0.
  shares.setShareStreamId(40);
  shares.setSharing(true);
  // One quality is asked for, but two engine calls follow: the partner's 17 at 3, and the own
  // stream 40 added at 0.
  manager_->OnUiRequestVideoQuality({{17, 3}});
  ASSERT_TRUE(waitUntil([&] { return peer_->callsOf("requestVideoQuality").size() >= 2; }));
  EXPECT_EQ(peer_->callsOf("requestVideoQuality"),
            (std::vector<std::string>{"requestVideoQuality 17 3", "requestVideoQuality 40 0"}));
  shares.setSharing(false);
  manager_->OnUiRequestVideoQuality({{17, 3}});
  ASSERT_TRUE(waitUntil([&] { return peer_->callsOf("requestVideoQuality").size() >= 3; }));
  // Two calls while sharing and one after it make three. The number later marks where the replay
  // begins.
  const size_t before = peer_->callsOf("requestVideoQuality").size();
  ASSERT_EQ(before, 3u);
  peer_->raise([](rora::KestroCallback* cb) { cb->onPartnerLeave(17, 98); });
  peer_->raise([](rora::KestroCallback* cb) { cb->onPartnerJoin(17); });
  // Peer 18 never had a quality requested, so its leave and rejoin must replay nothing, unlike
  // those of 17.
  peer_->raise([](rora::KestroCallback* cb) { cb->onPartnerLeave(18, 1); });
  peer_->raise([](rora::KestroCallback* cb) { cb->onPartnerJoin(18); });
  ASSERT_TRUE(waitUntil([&] { return peer_->callsOf("requestVideoQuality").size() >= before + 1; }));
  // The meeting is ended before the final list is read, so that an unwanted call for 18 has had
  // time to appear in it.
  manager_->OnUiLeaveMeeting();
  ASSERT_TRUE(waitState(YMeetingManager::kFree));
  const auto calls = peer_->callsOf("requestVideoQuality");
  // Starts at index 2, the request made after the share ended. The slice holds that call and the
  // replay for 17, both "17 3", and neither 40 nor 18.
  EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(before - 1), calls.end()),
            (std::vector<std::string>{"requestVideoQuality 17 3", "requestVideoQuality 17 3"}))
      << "the share ended: only the partner, replayed for its rejoin";
}

}  // namespace
