#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <thread>

#include "orlix_call_process/source/ycall/1_1/peerwrapper.h"
#include "orlix_call_process/source/ycall/1_1/ycallinforecords.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "tests/support/fake_engine/fake_peer.h"
#include "tests/support/files.h"
#include "tests/support/wait_until.h"


using namespace rora_call;
using testing_support::FakePeer;
using testing_support::waitUntil;

namespace {

class PeerWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override { makeWrapper(PeerWrapper::kEndWaitMs); }
  void makeWrapper(int endWaitMs) {
    wrapper_.reset();
    peer_ = std::make_shared<FakePeer>();
    wrapper_ = std::make_unique<PeerWrapper>(
        [this] {
          createdOn_ = std::this_thread::get_id();
          return peer_;
        },
        endWaitMs);
  }
  bool seen(size_t count) {
    return waitUntil([&] { return peer_->calls().size() >= count; });
  }

  std::shared_ptr<FakePeer> peer_;
  std::unique_ptr<PeerWrapper> wrapper_;
  std::thread::id createdOn_;
};

TEST_F(PeerWrapperTest, ThePeerIsCreatedAndDrivenOnTheWorkerInCallOrder) {
  EXPECT_NE(createdOn_, std::this_thread::get_id());
  std::thread other([&] { wrapper_->setCallState(4); });
  other.join();
  wrapper_->setCallState(5);
  wrapper_->shareScreen(true, "screen:1", true);
  wrapper_->shareScreen(false, "", false);
  wrapper_->changeAudioInputDevice(rtc::make_ref_counted<rora::GenericAudioDevice>(2, "Mic", "g2"));
  wrapper_->changeAudioInputDevice(nullptr);  // still passed on
  wrapper_->setAutoChangeAudioDevice(true, false);
  wrapper_->changeAudioVolume(30, 40);
  ASSERT_TRUE(seen(9));
  EXPECT_EQ(peer_->calls(),
            (std::vector<std::string>{"setCallState 4", "setCallState 5", "startShareScreen screen:1",
                                      "setShareScreenSound 1", "stopShareScreen", "changeAudioInputDevice Mic",
                                      "changeAudioInputDevice -", "setAutoChangeAudioDevice 1 0",
                                      "changeAudioVolume 30 40"}));
  EXPECT_EQ(peer_->threadOfLastCall(), createdOn_);
}

TEST_F(PeerWrapperTest, MakeCallTwiceBeforeItsJobRanUsesTheSecondArgumentsAndNoConfigurationFails) {
  YPeerCallConfig config;
  peer_->jobDelayMs = 30;
  wrapper_->setLogLevel(1);  // keeps the worker busy while both calls store their values
  EXPECT_TRUE(wrapper_->makeCall(&config, nullptr, "first"));
  EXPECT_TRUE(wrapper_->makeCall(&config, nullptr, "second"));
  EXPECT_FALSE(wrapper_->makeCall(nullptr, nullptr, "third"));
  ASSERT_TRUE(seen(3));
  EXPECT_EQ(peer_->calls(), (std::vector<std::string>{"SetLogLevel 1", "makeCall second", "makeCall second"}));
}

TEST_F(PeerWrapperTest, EndCallWaitsForThePeerOrGivesUpAfterItsLimit) {
  EXPECT_EQ(wrapper_->endCall(), 0);
  EXPECT_EQ(peer_->calls().back(), "endCall 0");
  makeWrapper(50);
  peer_->endDelayMs = 200;
  EXPECT_EQ(wrapper_->endCall(), -2);
  ASSERT_TRUE(seen(1));  // the end completes later on the worker
  EXPECT_EQ(peer_->calls(), (std::vector<std::string>{"endCall 0"}));
}

TEST_F(PeerWrapperTest, WaitedOperationsReturnAfterThePeerRan) {
  EXPECT_TRUE(wrapper_->checkDevicePrecall(nullptr, true));
  EXPECT_EQ(peer_->calls().back(), "checkDevicePrecall 1");
  EXPECT_TRUE(wrapper_->finishCheckDevicePrecall());
  EXPECT_EQ(peer_->calls().back(), "finishCheckDevicePrecall");
  EXPECT_TRUE(wrapper_->registerDeviceNotifier(nullptr, true));
  EXPECT_EQ(peer_->threadOfLastCall(), std::this_thread::get_id());  // direct
  wrapper_->unRegisterDeviceNotifier();
  EXPECT_EQ(peer_->calls().back(), "unRegisterDeviceNotifier");
  peer_->stopProgress = 142;
  EXPECT_EQ(wrapper_->getStopProgress(), 142);
}

TEST_F(PeerWrapperTest, DestructionDropsQueuedJobsThenReleasesThePeer) {
  peer_->jobDelayMs = 40;
  for (int i = 0; i < 5; ++i) wrapper_->mute(i % 2 == 0);
  std::weak_ptr<FakePeer> weak = peer_;
  auto peer = peer_;
  peer_.reset();
  wrapper_.reset();
  EXPECT_LE(peer->calls().size(), 1u);
  EXPECT_EQ(weak.use_count(), 1);  // only this test's reference is left
}

// Flow lines are written at level 3 only; device lines only for a descriptor.
TEST_F(PeerWrapperTest, LogLinesFollowTheLevel) {
  char tmpl[] = "/tmp/peerwrapper_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ASSERT_TRUE(YCallLog::getInstance()->open(dir));
  wrapper_->setCallState(4);  // level 2: not written
  setCallLogLevel(3);
  wrapper_->setCallState(5);
  wrapper_->changeVideoDevice(rora::makeVideoDevice("cam0", "Front"));
  wrapper_->changeVideoDevice(nullptr);
  EXPECT_EQ(wrapper_->endCall(), 0);
  setCallLogLevel(2);
  YCallLog::getInstance()->close();
  std::string all;
  const std::string content = testing_support::readFile(dir + "/voip.log");
  size_t pos = content.find("\r\n");
  while (pos != std::string::npos) {
    const size_t tab = content.find('\t', pos);
    const size_t end = content.find('\r', tab);
    if (tab == std::string::npos || end == std::string::npos) break;
    std::string text;
    ASSERT_TRUE(YCallLog::descramble(content.substr(tab + 1, end - tab - 1), &text));
    all += text + "\n";
    pos = content.find("\r\n", end);
  }
  unlink((dir + "/voip.log").c_str());
  rmdir(dir.c_str());
  EXPECT_EQ(all.find("PW setCallState, 4"), std::string::npos);
  EXPECT_NE(all.find("PW setCallState, 5"), std::string::npos);
  EXPECT_NE(all.find("PW, changeVideoDevice, [cam0:Front]"), std::string::npos);
  EXPECT_EQ(all.find("changeVideoDevice, \n"), std::string::npos);
  EXPECT_NE(all.find("PW, endCall"), std::string::npos);
}

}  // namespace
