// The windows' actions through the process root reach the chat client over the real FIFOs:
// mute-all only with a true flag, device settings by kind, and the screen-share requests.
#include <gtest/gtest.h>
#include <json/writer.h>

#include <QCoreApplication>
#include <thread>

#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_process/kestroprocess.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "tests/kestro_process/source/kestro_meeting/meeting_fixture.h"
#include "tests/orlix_call_process/source/ycall/process/chat_reader.h"
#include "tests/support/chat_client/fake_chat_client.h"

namespace {

using namespace kestro_native;
using testsupport::FakeChatClient;

std::string message(const char* type, const char* command, const Json::Value& data) {
  Json::Value m;
  m["type"] = type;
  m["command"] = command;
  m["data"] = data;
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, m);
}

class RootOverLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "kestro_root_link_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    UIExecutor::instance();
    ASSERT_TRUE(chat_.ok());
    auto peer = std::make_shared<testing_support::FakeKestroPeer>();
    peer->setDevices({rora::GenericAudioDevice::create(1, "Mic", "mic-1")},
                     {rora::GenericAudioDevice::create(2, "Spk", "spk-1")}, {rora::makeVideoDevice("cam-1", "Cam")});
    peer->onJoin([](rora::KestroCallback* cb) { std::thread([cb] { cb->onCallJoinMeetingSuccess("a", "b"); }).detach(); });
    KestroProcessOptions options;
    options.meeting.peerFactory = [peer] { return peer; };
    options.uiFactory = [](YUiEventCallback*) { return std::make_shared<testing_support::RecordingKestroUiManager>(); };
    options.linkFactory = [](const std::string& names, YIncomingMsgHandler* handler) {
      return std::make_shared<YMessageTransfer>(names, handler, FakeChatClient::testSettings());
    };
    root_ = std::make_unique<KestroProcess>(chat_.pipePair(), std::move(options));
    ASSERT_TRUE(chat_.connect(5000));
    ASSERT_TRUE(reader_.waitFor("update", "native-ready"));
    chat_.sendMessage(message("update", "init", testing_support::initJson()));
    chat_.sendMessage(message("update", "updateLocal", testing_support::initJson()));
    chat_.sendMessage(message("request", "joinRoom", testing_support::joinJson(true)));
    ASSERT_TRUE(reader_.waitFor("localRequest", "-13011"));
    ASSERT_EQ(root_->meetingManager()->state(), YMeetingManager::kInMeeting);
  }
  void TearDown() override { root_.reset(); }
  // Every message that arrives within `ms`.
  std::vector<std::string> commands(int ms) {
    std::vector<std::string> out;
    for (const auto& m : reader_.drain(ms)) out.push_back(m.command);
    return out;
  }

  FakeChatClient chat_{FakeChatClient::testSettings()};
  testing_support::ChatReader reader_{chat_};
  std::unique_ptr<KestroProcess> root_;
};

TEST_F(RootOverLinkTest, MuteAllIsSentOnlyForATrueFlag) {
  root_->OnUiMuteAllPartner(false, nullptr);
  EXPECT_EQ(commands(200), std::vector<std::string>{});
  root_->OnUiMuteAllPartner(true, nullptr);
  auto sent = reader_.waitFor("serverRequest", "509");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->data["isMute"].asBool(), true);
  EXPECT_EQ(sent->data["subCmd"].asInt(), 2);
}

TEST_F(RootOverLinkTest, DeviceSettingsFromTheWindowSendTheDeviceRecordButTheVolumeDoesNot) {
  auto record = std::make_shared<YCallDevice>();
  root_->OnUiUpdateDevice(record, 1);
  EXPECT_EQ(commands(200), std::vector<std::string>{});
  root_->OnUiUpdateDevice(record, 0);
  auto sent = reader_.waitFor("localRequest", "-201997");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->data["defaultAudInputDevice"]["guid"].asString(), "mic-1");
  EXPECT_EQ(sent->data["defaultVidDevice"]["id"].asString(), "cam-1");
  EXPECT_EQ(sent->data["otherAudOutputDevice"].size(), 1u);
}

TEST_F(RootOverLinkTest, ScreenShareStartAndStopRequests) {
  root_->OnUiShareScreen(true, "screen-0");
  root_->OnUiShareScreen(false, "screen-0");
  auto start = reader_.waitFor("serverRequest", "510");
  auto stop = reader_.waitFor("serverRequest", "510");
  ASSERT_TRUE(start && stop);
  EXPECT_EQ(start->data["status"].asInt(), 2);
  EXPECT_EQ(stop->data["status"].asInt(), 0);
  EXPECT_EQ(stop->data["subCmd"].asInt(), 1);
  EXPECT_EQ(stop->data["peerId"].asInt(), int(testing_support::kMyPeer));
}

// The chat client may answer the configuration request before any window exists: the root's
// listener takes that answer. The leave request after it is read behind it on the same link, so
// once its message is out the answer has been handed on, and only then is the configuration read.
TEST_F(RootOverLinkTest, AConfigurationAnsweredBeforeAnyWindowIsKept) {
  chat_.sendMessage(R"({"type":"resLocalRequest","command":-13071,"data":{"feature":{"common":{"time_show_raise_hand":45}}}})");
  Json::Value end;
  end["reason"] = "logout";
  chat_.sendMessage(message("request", "endCall", end));
  ASSERT_TRUE(reader_.waitFor("serverRequest", "2069", 10000));
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(YConfigApp::instance().timeShowRaiseHand, 45);
}

}  // namespace
