// A one-to-one session wired to a real link over real FIFOs (the fake chat client reads every
// message it sends), a recording UI manager, a device inventory and a fake media peer.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "orlix_call_process/source/ycall/1_1/ycallinfo.h"
#include "orlix_call_process/source/ycall/common/yutils.h"
#include "orlix_call_process/source/ycall/device/ydeviceinfo.h"
#include "tests/orlix_call_process/source/communication/recording_callback.h"
#include "tests/support/chat_client/fake_chat_client.h"
#include "tests/support/fake_engine/fake_peer.h"
#include "tests/support/fake_ui/recording_ui_manager.h"
#include "tests/support/wait_until.h"

namespace ycall_test {

// Every message the process writes to the chat client, parsed, read on a thread of its own.
class ChatLog {
 public:
  explicit ChatLog(testsupport::FakeChatClient& chat) : chat_(chat), reader_([this] { read(); }) {}
  ~ChatLog() {
    stop_ = true;
    reader_.join();
  }

  // Messages whose "command" is `command` (a name, or a signal number in decimal).
  std::vector<Json::Value> with(const std::string& command) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Json::Value> out;
    for (const auto& m : messages_)
      if (commandOf(m) == command) out.push_back(m);
    return out;
  }
  size_t count(const std::string& command) { return with(command).size(); }
  bool waitFor(const std::string& command, size_t n = 1, int timeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      size_t k = 0;
      for (const auto& m : messages_) k += commandOf(m) == command;
      return k >= n;
    });
  }
  // The data of the last message of `command` (null when there is none).
  Json::Value last(const std::string& command) {
    auto all = with(command);
    return all.empty() ? Json::Value() : all.back()["data"];
  }
  // Commands in arrival order.
  std::vector<std::string> commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& m : messages_) out.push_back(commandOf(m));
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
  }

 private:
  static std::string commandOf(const Json::Value& m) {
    const Json::Value& c = m["command"];
    return c.isInt() ? std::to_string(c.asInt()) : c.asString();
  }
  void read() {
    while (!stop_) {
      std::string json;
      if (!chat_.readMessage(json, 20)) continue;
      Json::Value v;
      if (!rora_call::parseJson(json, v)) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(v);
      changed_.notify_all();
    }
  }

  testsupport::FakeChatClient& chat_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json::Value> messages_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

inline rora::AudioDevicePtr audio(int index, const std::string& name, const std::string& guid) {
  return rora::GenericAudioDevice::create(index, name, guid);
}

inline Json::Value json(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(rora_call::parseJson(text, v)) << text;
  return v;
}

class YCallInfoTest : public ::testing::Test {
 public:
  using YCallInfo = rora_call::YCallInfo;

  void SetUp() override {
    chat_ = std::make_unique<testsupport::FakeChatClient>(testsupport::FakeChatClient::testSettings());
    ASSERT_TRUE(chat_->ok());
    link_ = std::make_shared<rora_call::YMessageTransfer>(chat_->pipePair(), &callback_,
                                                          testsupport::FakeChatClient::testSettings());
    ASSERT_TRUE(link_->isReady());
    ASSERT_TRUE(chat_->connect(2000));
    chatLog_ = std::make_unique<ChatLog>(*chat_);
    ui_ = std::make_shared<testing_support::RecordingUiManager>();
    devices_ = std::make_shared<rora_call::YDeviceInfo>();
    microphones_ = {audio(0, "Built-in mic", "g-mic0"), audio(1, "Headset mic", "g-mic1")};
    speakers_ = {audio(0, "Speakers", "g-spk0")};
    cameras_ = {rora::makeVideoDevice("cam0", "Front")};
    options_.repeatMs = 40;
  }
  void TearDown() override {
    session_.reset();
    if (peer_) peer_->joinEvents();
    chatLog_.reset();
    link_.reset();
    chat_.reset();
  }

  // Every session gets a peer of its own (a peer keeps the callback of its session).
  void makeSession() {
    session_.reset();
    if (peer_) peer_->joinEvents();
    peer_ = std::make_shared<testing_support::FakePeer>();
    peer_->setDevices(microphones_, speakers_, cameras_);
    auto peer = peer_;
    options_.peerFactory = [peer] { return peer; };
    session_ = std::make_unique<YCallInfo>(ui_, link_, devices_, options_);
  }
  // Makes the session (with the options set so far) and gives it an "init".
  void start(const std::string& extra = "") {
    makeSession();
    init_ = std::make_shared<rora_call::YInitInfo>(json(
        R"({"osInfo": "Linux 6", "clientVersion": 700, "logPath": "/tmp/stat.log", "local": {"userId": 11,
            "id": "me-11", "name": "Me"},
            "defaultAudInputDevice": {"id": 1, "name": "Headset mic", "guid": "g-mic1"},
            "defaultAudOutputDevice": {"id": 0, "name": "Speakers", "guid": "g-spk0"},
            "defaultVidDevice": {"id": "cam0", "name": "Front"},
            "enablePreviewDeviceOutgoing": 0)" + extra + "}"));
    ASSERT_EQ(session_->recvInitInf(init_), 0);
  }

  std::shared_ptr<rora_call::YMakeCallInfo> makeCallInfo(int type = 1) {
    auto partner = std::make_shared<rora_call::YCallUserInfo>();
    partner->userId = 22;
    partner->id = "bob-22";
    partner->name = "Bob";
    return std::make_shared<rora_call::YMakeCallInfo>(partner, type);
  }
  std::shared_ptr<rora_call::YRequestCallResponseInfo> response401(int status, bool logDebug = false) {
    auto r = std::make_shared<rora_call::YRequestCallResponseInfo>();
    r->status = status;
    r->id = session_->getCallId();
    r->fromId = 11;
    r->toId = 22;
    r->sessId = "sess-1";
    r->servers = "[\"relay\"]";
    r->logDebug = logDebug;
    return r;
  }
  template <class T>
  std::shared_ptr<T> withId(int callId) {
    auto r = std::make_shared<T>();
    r->callId = callId;
    return r;
  }
  std::shared_ptr<rora_call::YAnswerInfo> answer(int status, int platform = 2) {
    auto a = withId<rora_call::YAnswerInfo>(session_->getCallId());
    a->status = status;
    a->codec = "opus/48000";
    a->extendData = "{\"e\":2}";
    a->platform = platform;
    return a;
  }
  std::shared_ptr<rora_call::YIncomingCallInfo> incoming(int id = 77, bool video = false) {
    auto c = std::make_shared<rora_call::YIncomingCallInfo>();
    c->id = id;
    c->uidFrom = 33;
    c->uidTo = 11;
    c->uidN = "carol-33";
    c->Dname = "Carol";
    c->sessId = "sess-in";
    c->codec = "opus";
    c->extendData = "{\"x\":1}";
    c->rtpIP = "1.2.3.4:5";
    c->rtcpIP = "1.2.3.4:6";
    c->callType = video;
    return c;
  }

  // An outgoing call up to the state named: 6 dialling, 7 relay answered, 8 ringing, 1 in call.
  void dialTo(int state) {
    ASSERT_EQ(session_->requestCall(makeCallInfo()), 0);
    if (state == YCallInfo::kDialing) return;
    ASSERT_EQ(session_->recv401Resp(response401(0)), 0);
    ASSERT_TRUE(testing_support::waitUntil([&] { return hasCall("makeCall"); }));
    peer_->raise([](rora_call::YEngineCallCallback& cb) { cb.onInitYrtpWithServer("9.9.9.9:1", "9.9.9.9:2"); });
    ASSERT_EQ(session_->recv416Resp(), 0);
    if (state == YCallInfo::kRelayAnswered) return;
    ASSERT_EQ(session_->recvRing(withId<rora_call::YRingingInfo>(session_->getCallId())), 0);
    if (state == YCallInfo::kRinging) return;
    ASSERT_EQ(session_->recvAnswer(answer(0)), 0);
    peer_->raise([](rora_call::YEngineCallCallback& cb) { cb.onCallState(4); });
    peer_->raise([](rora_call::YEngineCallCallback& cb) { cb.onCallState(5); });
    ASSERT_EQ(session_->getCallState(), YCallInfo::kInCall);
  }
  // An incoming call up to 10 ringing here, 13 accepted and set up in the engine, or 1 in call.
  void incomingTo(int state, int id = 77) {
    ASSERT_EQ(session_->recvIncomCall(incoming(id)), 0);
    if (state == YCallInfo::kIncoming) return;
    ASSERT_EQ(session_->UiAnswerCallEvent(true, false), 0);
    ASSERT_TRUE(testing_support::waitUntil([&] { return session_->getCallState() == YCallInfo::kCalleeConnecting; }));
    ASSERT_TRUE(testing_support::waitUntil([&] { return peer_->callback() != nullptr && hasCall("incomingCall"); }));
    peer_->raise([](rora_call::YEngineCallCallback& cb) { cb.onIncomCall(); });
    ASSERT_TRUE(chatLog_->waitFor("402"));
    if (state == YCallInfo::kCalleeConnecting) return;
    ASSERT_EQ(session_->recvAnsAck(withId<rora_call::YAnswerAckInfo>(id)), 0);
    peer_->raise([](rora_call::YEngineCallCallback& cb) { cb.onCallState(5); });
    ASSERT_EQ(session_->getCallState(), YCallInfo::kInCall);
  }

  // An engine event raised on a thread of its own straight into the session (the peer raises
  // only to a callback it was given).
  void fromEngine(const std::function<void(rora_call::YEngineCallCallback&)>& event) {
    std::thread t([&] { event(*session_); });
    t.join();
  }

  // The window reports it hid; the session is idle once a running end job has finished.
  void idle() {
    session_->setIdle();
    EXPECT_TRUE(testing_support::waitUntil([&] { return session_->getCallState() == YCallInfo::kIdle; }));
  }

  bool hasCall(const std::string& prefix) { return countCalls(prefix) > 0; }
  size_t countCalls(const std::string& prefix) {
    size_t n = 0;
    for (const auto& c : peer_->calls()) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  // Waits for the end job to have sent the end-call log (or the bubble) and the session to be reset.
  bool waitEnded() {
    return testing_support::waitUntil([&] { return session_->getCallId() == 0 && session_->getCallState() != 1; });
  }

  testsupport::RecordingCallback callback_;
  std::unique_ptr<testsupport::FakeChatClient> chat_;
  std::shared_ptr<rora_call::YMessageTransfer> link_;
  std::unique_ptr<ChatLog> chatLog_;
  std::shared_ptr<testing_support::RecordingUiManager> ui_;
  std::shared_ptr<rora_call::YDeviceInfo> devices_;
  std::shared_ptr<testing_support::FakePeer> peer_;
  std::vector<rora::AudioDevicePtr> microphones_, speakers_;
  std::vector<rora::VideoDevicePtr> cameras_;
  YCallInfo::Options options_;
  std::shared_ptr<rora_call::YInitInfo> init_;
  std::unique_ptr<YCallInfo> session_;
};

}  // namespace ycall_test
