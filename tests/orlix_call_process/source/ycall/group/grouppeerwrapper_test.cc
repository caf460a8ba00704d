/*
 * Drives the group peer wrapper against a fake peer that writes down each call as a line of text,
 * and compares those lines with the expected ones. The wrapper hands its work to a worker, so most
 * tests first wait until enough calls have been recorded. Ending a call is different: it waits for
 * the peer up to a limit given at construction, and its result tells whether the peer finished in
 * time.
 */
#include <gtest/gtest.h>

#include "orlix_call_process/source/ycall/group/grouppeerwrapper.h"
#include "tests/support/fake_engine/fake_group_call_peer.h"
#include "tests/support/wait_until.h"

using namespace rora_call;
using testing_support::FakeGroupCallPeer;
using testing_support::waitUntil;

namespace {

class GroupPeerWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override { makeWrapper(GroupPeerWrapper::kEndWaitMs); }
  // The peer factory reads peer_ at the time it is called, so the old wrapper is destroyed before
  // peer_ is replaced and cannot pick up the new peer.
  void makeWrapper(int endWaitMs) {
    wrapper_.reset();
    peer_ = std::make_shared<FakeGroupCallPeer>();
    wrapper_ = std::make_unique<GroupPeerWrapper>([this] { return peer_; }, endWaitMs);
  }
  // Waits for at least this many calls and returns all of them, so a surplus call already recorded
  // makes the comparison fail.
  std::vector<std::string> callsWhen(size_t count) {
    EXPECT_TRUE(waitUntil([&] { return peer_->calls().size() >= count; }));
    return peer_->calls();
  }

  std::shared_ptr<FakeGroupCallPeer> peer_;
  std::unique_ptr<GroupPeerWrapper> wrapper_;
};

// stopCapture(true) becomes startStopVideoCapture 0. The qualities are given as partner 7, then 3,
// but are sent in ascending order, 3 first.
TEST_F(GroupPeerWrapperTest, CaptureIsInvertedAndQualitiesGoInPartnerOrder) {
  wrapper_->stopCapture(true);
  wrapper_->requestVideoQuality({{7, 2}, {3, 1}});
  wrapper_->mutePartner(9, true);
  EXPECT_EQ(callsWhen(4), (std::vector<std::string>{"startStopVideoCapture 0", "requestVideoQuality 3 1",
                                                    "requestVideoQuality 7 2", "mutePartner 9 1"}));
}

TEST_F(GroupPeerWrapperTest, CallSetUpStepsAndTheLatestConfigurationWins) {
  // The worker is stuck in a first operation while the set-up steps are posted, so every job runs
  // with the arguments of the latest call.
  peer_->hold();
  // This job occupies the held worker. Once released, initMeeting runs with "client2" although it
  // was posted with "client", and makeMeeting takes "cfg2" although its own call passed "cfg1".
  wrapper_->mute(true);
  wrapper_->initMeeting(nullptr, "client");
  wrapper_->makeCall(42, "client2", "cfg1");
  wrapper_->updateServerConfig("cfg2");  // before the make job ran
  wrapper_->confirmMeeting();
  peer_->release();
  EXPECT_EQ(callsWhen(5), (std::vector<std::string>{"mute 1", "initMeeting client2", "makeMeeting 42 client2 cfg2",
                                                    "updateServerConfig cfg2", "changeToConfirmedMeeting"}));
}

TEST_F(GroupPeerWrapperTest, BothShareOperationsShareOneQueueInCallOrder) {
  wrapper_->shareScreen(true, 1, "x", "src");
  wrapper_->shareScreenEx(true, 2, "y", 77);
  wrapper_->shareScreen(false, 0, "ignored", "ignored");
  wrapper_->setShareScreenExcludedApps(true, {"a", "b"}, {1});
  wrapper_->setShareScreenSound(true);
  EXPECT_EQ(callsWhen(5), (std::vector<std::string>{"startShareScreen 1 src x", "startShareScreenEx 2 77 [] y",
                                                    "stopShareScreen", "setShareScreenExcludedApps 1 2 1",
                                                    "setShareScreenSound 1"}));
}

TEST_F(GroupPeerWrapperTest, IncomingAnswerAndEndWithItsLimit) {
  wrapper_->incomingMeeting(nullptr, 5, "ci", "cfg");
  wrapper_->answerMeeting();
  // endCall returns 0 only after leaveMeeting has run, so the calls are read next without waiting.
  EXPECT_EQ(wrapper_->endCall(), 0);
  EXPECT_EQ(peer_->calls(),
            (std::vector<std::string>{"incomingMeeting 5 ci cfg", "answerMeeting ", "leaveMeeting 0"}));
  // The limit of 50 ms is shorter than the peer's 200 ms delay, so endCall gives up with -2 while
  // the leave still runs to its end.
  makeWrapper(50);
  peer_->leaveDelayMs = 200;
  EXPECT_EQ(wrapper_->endCall(), -2);
  EXPECT_EQ(callsWhen(1), (std::vector<std::string>{"leaveMeeting 0"}));  // completes later
  EXPECT_EQ(wrapper_->getCallSummary("s"), "{\"summary\":\"s\"}");
}

}  // namespace
