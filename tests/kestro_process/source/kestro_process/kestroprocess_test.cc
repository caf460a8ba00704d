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
  // The sliders report their own copy of the record with the new volumes (kind 1).
  auto record = std::make_shared<YCallDevice>();
  record->micVolume = 120;
  record->speakerVolume = 80;
  root_->OnUiUpdateDevice(record, 1);
  ASSERT_TRUE(testing_support::waitUntil([&] { return !peer_->callsOf("changeAudioVolume").empty(); }));
  EXPECT_EQ(peer_->callsOf("changeAudioVolume"), (std::vector<std::string>{"changeAudioVolume 120 80"}));
  EXPECT_TRUE(peer_->callsOf("setAutoChangeAudioDevice").empty()) << "kind 1 is the volume only";
  // A device change afterwards, from a record that never saw the sliders, keeps the set volumes.
  root_->OnUiUpdateDevice(std::make_shared<YCallDevice>(), 2);
  ASSERT_TRUE(testing_support::waitUntil([&] { return !peer_->callsOf("setAutoChangeAudioDevice").empty(); }));
  ASSERT_TRUE(testing_support::waitUntil([&] { return peer_->callsOf("changeAudioVolume").size() == 2; }));
  EXPECT_EQ(peer_->callsOf("changeAudioVolume").back(), "changeAudioVolume 120 80");
  root_->OnReceiveListDevice(record);
  EXPECT_EQ(ui_->callsOf("updateCurrentDevice").size(), 1u) << "only the chat client's list updates the window";
}

}  // namespace
