/*
 * Checks how PeerWrapper passes work to the engine on its worker thread, using a fake peer that
 * records each call as text. Jobs are queued from the test thread, and a leaveMeeting with limit 0
 * then serves as a barrier: once it returns, the jobs queued before it have run and the recorded
 * calls can be compared. Where the queue itself is under test, the worker is first blocked inside
 * a join so that later jobs pile up behind it.
 */
#include "kestro_process/source/kestro_meeting/peerwrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "tests/support/fake_engine/fake_kestro_peer.h"
#include "tests/support/wait_until.h"

namespace {

using kestro_native::PeerWrapper;
using testing_support::FakeKestroPeer;
using testing_support::waitUntil;

// The destructor body runs before the members are destroyed, so a worker still waiting in the join
// hook and a leave still held are let go before the wrapper is torn down.
struct Fixture {
  std::shared_ptr<FakeKestroPeer> peer = std::make_shared<FakeKestroPeer>();
  std::unique_ptr<PeerWrapper> wrapper;
  std::mutex m;
  std::condition_variable cv;
  bool open = false;

  Fixture() {
    auto p = peer;
    wrapper = std::make_unique<PeerWrapper>([p] { return p; });
  }
  // The next joinMeeting job blocks the worker until release().
  void blockWorker() {
    // The hook runs on the worker inside the engine's join. The wait checks open, so a release()
    // that comes before the worker gets here is not lost.
    peer->onJoin([this](rora::KestroCallback*) {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [this] { return open; });
    });
    wrapper->joinMeeting(1, "{}", "{}");
  }
  void release() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
  ~Fixture() {
    release();
    peer->releaseLeave();
  }
};

TEST(PeerWrapperTest, ABurstOfCameraOrMuteValuesReachesTheEngineAsItsLastTwo) {
  Fixture f;
  f.blockWorker();
  // While the worker is blocked, five values queue up and the first three are dropped, leaving
  // false and true, recorded as 0 and 1. The two mute values fit the same limit of two, so both
  // survive.
  for (bool v : {true, false, true, false, true}) f.wrapper->startStopVideoCapture(v);
  f.wrapper->mute(true);
  f.wrapper->mute(false);
  f.release();
  ASSERT_TRUE(waitUntil([&] { return f.peer->callsOf("mute").size() == 2; }));
  f.wrapper->leaveMeeting(false, 0);  // everything before it has run
  EXPECT_EQ(f.peer->callsOf("startStopVideoCapture"),
            (std::vector<std::string>{"startStopVideoCapture 0", "startStopVideoCapture 1"}));
  EXPECT_EQ(f.peer->callsOf("mute"), (std::vector<std::string>{"mute 1", "mute 0"}));
}

TEST(PeerWrapperTest, VideoQualitiesSkipThisUsersOwnTile) {
  Fixture f;
  // Peer 2 is this user's own tile, so its quality 9 is dropped. The others come out by peer id, 1
  // before 3, not in the order given.
  f.wrapper->requestVideoQualities({{3, 5}, {1, 4}, {2, 9}});
  f.wrapper->leaveMeeting(false, 0);
  EXPECT_EQ(f.peer->callsOf("requestVideoQuality"),
            (std::vector<std::string>{"requestVideoQuality 1 4", "requestVideoQuality 3 5"}));
}

TEST(PeerWrapperTest, ShareOperationsKeepTheirOwnRecordsInOrder) {
  Fixture f;
  f.wrapper->shareWindowByText(true, 40, "sess", "Editor");
  f.wrapper->shareScreenById(true, 41, "sess2", 7);
  // A stop needs none of its arguments: neither "ignored" nor 9 appears in the recorded call, and
  // it ends as the same stopShareScreen that startShareScreen(false, "") gives.
  f.wrapper->shareScreenById(false, 41, "ignored", 9);
  f.wrapper->startShareScreen(false, "");
  f.wrapper->setShareScreenExcludedApps(true, {"Kestro", "Orlix"}, {});
  f.wrapper->leaveMeeting(false, 0);
  EXPECT_EQ(f.peer->calls(), (std::vector<std::string>{"startShareScreen 40 Editor sess", "startShareScreenEx 41 7 [] sess2",
                                                       "stopShareScreen", "stopShareScreen",
                                                       "setShareScreenExcludedApps 1 Kestro Orlix ids 0",
                                                       "leaveMeeting 0"}));
}

TEST(PeerWrapperTest, ALeaveOverItsLimitAnswersMinus2AndStillReachesTheEngine) {
  Fixture f;
  // The fake keeps the leave inside the engine, so the 30 ms limit runs out first. Giving up ends
  // just the caller's wait: the leave finishes after the release, and the worker can still serve
  // the next one.
  f.peer->holdLeave();
  EXPECT_EQ(f.wrapper->leaveMeeting(true, 30), PeerWrapper::kTimedOut);
  f.peer->releaseLeave();
  ASSERT_TRUE(waitUntil([&] { return f.peer->leavesDone() == 1; }));
  EXPECT_EQ(f.peer->callsOf("leaveMeeting"), (std::vector<std::string>{"leaveMeeting 1"}));
  EXPECT_EQ(f.wrapper->leaveMeeting(false, 0), PeerWrapper::kRan);
}

TEST(PeerWrapperTest, ALeaveAskedOnTheWorkerRunsThereAtOnce) {
  Fixture f;
  std::atomic<int> result{-1};
  // This leave is asked for by the worker itself. If it were queued and waited for, the worker
  // would wait for itself until the 9000 ms limit, which the 5000 ms check below would catch.
  f.peer->onJoin([&](rora::KestroCallback*) { result = f.wrapper->leaveMeeting(false, 9000); });
  const auto start = std::chrono::steady_clock::now();
  f.wrapper->joinMeeting(1, "{}", "{}");
  // The leave is counted before leaveMeeting returns on the worker: wait for its answer too.
  ASSERT_TRUE(waitUntil([&] { return f.peer->leavesDone() == 1 && result != -1; }));
  EXPECT_LT(testing_support::msSince(start), 5000);
  EXPECT_EQ(result, PeerWrapper::kRan);
}

}  // namespace
