// The process root's own routing, over the recording peer and UI manager and a link whose pipes
// never open.
#include "kestro_process/source/kestro_process/kestroprocess.h"

#include <gtest/gtest.h>

#include "tests/kestro_process/source/kestro_meeting/meeting_fixture.h"

namespace {

using namespace kestro_native;
using testing_support::FakeKestroPeer;
using testing_support::RecordingKestroUiManager;

class KestroProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = std::make_shared<FakeKestroPeer>();
    ui_ = std::make_shared<RecordingKestroUiManager>();
    KestroProcessOptions options;
    auto peer = peer_;
    auto ui = ui_;
    options.meeting.peerFactory = [peer] { return peer; };
    options.uiFactory = [ui](YUiEventCallback*) { return ui; };
    options.linkFactory = [](const std::string& names, YIncomingMsgHandler* handler) {
      rora_call::PipeCipherSettings settings;  // no key: the pipes are never opened
      return std::make_shared<YMessageTransfer>(names, handler, settings);
    };
    root_ = std::make_unique<KestroProcess>("/nonexistent/a;/nonexistent/b", std::move(options));
  }

  std::shared_ptr<FakeKestroPeer> peer_;
  std::shared_ptr<RecordingKestroUiManager> ui_;
  std::unique_ptr<KestroProcess> root_;
};

TEST_F(KestroProcessTest, ALinkThatIsNotUpIsReported) { EXPECT_FALSE(root_->isIpcReady()); }

TEST_F(KestroProcessTest, AShareSignalWithAnErrorTakesTheErrorPathOnly) {
  Json::Value v;
  v["id"] = 20;
  v["status"] = 2;
  EXPECT_EQ(root_->OnReceiveSignalPeerShareScreen(std::make_shared<YPeerShareScreenData>(v), 102), -1);
  EXPECT_EQ(ui_->callsOf("showShareScreenError"), (std::vector<std::string>{"showShareScreenError 102"}));
  EXPECT_TRUE(ui_->callsOf("updatePartnerShareScreen").empty());
}

TEST_F(KestroProcessTest, DeviceUpdatesFromTheWindowGoByKind) {
  root_->OnReceiveInitInfo(std::make_shared<YInitInfo>(testing_support::initJson()));
  auto record = std::make_shared<YCallDevice>();
  root_->OnUiUpdateDevice(record, 1);
  ASSERT_TRUE(testing_support::waitUntil([&] { return !peer_->callsOf("changeAudioVolume").empty(); }));
  EXPECT_TRUE(peer_->callsOf("setAutoChangeAudioDevice").empty()) << "kind 1 is the volume only";
  root_->OnUiUpdateDevice(record, 2);
  ASSERT_TRUE(testing_support::waitUntil([&] { return !peer_->callsOf("setAutoChangeAudioDevice").empty(); }));
  root_->OnReceiveListDevice(record);
  EXPECT_EQ(ui_->callsOf("updateCurrentDevice").size(), 1u) << "only the chat client's list updates the window";
}

}  // namespace
