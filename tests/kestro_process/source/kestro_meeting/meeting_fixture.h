// A meeting manager over the recording peer, the recording UI manager and a request sink that
// keeps every request as parsed JSON; with the chat client's records for one room.
#pragma once

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "kestro_process/source/kestro_meeting/ymeetingmanager.h"
#include "tests/support/fake_engine/fake_kestro_peer.h"
#include "tests/support/fake_ui/recording_kestro_ui_manager.h"
#include "tests/support/wait_until.h"

namespace testing_support {

struct SentRequest {
  std::string type;
  int command = 0;
  Json::Value data;
};

class RecordingSink : public kestro_native::RequestSink {
 public:
  // Takes ownership: the request is turned into JSON and then deleted, so the caller must not
  // touch it afterwards. Parsing happens before the lock is taken, which keeps the locked part
  // down to the append.
  int sendRequest(kestro_native::RequestBase* request) override {
    Json::Value root;
    std::istringstream in(request->toJson());
    Json::CharReaderBuilder b;
    std::string errors;
    Json::parseFromStream(b, in, &root, &errors);
    delete request;
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back({root["type"].asString(), root["command"].asInt(), root["data"]});
    return 0;
  }
  void close() override {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  // Returns a copy made under the lock, so callers can walk it while other threads keep sending.
  // commands() and of() build on this and must not lock mutex_ themselves, because it is not
  // recursive.
  std::vector<SentRequest> sent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sent_;
  }
  std::vector<int> commands() {
    std::vector<int> out;
    for (const auto& s : sent()) out.push_back(s.command);
    return out;
  }
  std::vector<SentRequest> of(int command) {
    std::vector<SentRequest> out;
    for (const auto& s : sent())
      if (s.command == command) out.push_back(s);
    return out;
  }
  // The states of the meeting-state notifications, in order.
  std::vector<std::string> states() {
    // Picks the requests with command -2001 and reads the state field of each, keeping the order
    // in which they were sent.
    std::vector<std::string> out;
    for (const auto& s : of(-2001)) out.push_back(s.data["state"].asString());
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.clear();
  }
  bool closed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
  }

 private:
  std::mutex mutex_;
  std::vector<SentRequest> sent_;
  bool closed_ = false;
};

// Parse errors are dropped, so a malformed text shows up as failed checks on the fields, not as an
// error here.
inline Json::Value parse(const std::string& text) {
  Json::Value v;
  std::istringstream in(text);
  Json::CharReaderBuilder b;
  std::string errors;
  Json::parseFromStream(b, in, &v, &errors);
  return v;
}

constexpr uint32_t kMyPeer = 11;
constexpr uint32_t kOwnerPeer = 11;  // this user hosts unless the fixture says otherwise
constexpr const char* kRoom = "room-1";

// As host, the owner carries this user's peer id and the user id "u-me" that initJson also uses.
// Otherwise the owner is peer 99, "u-host". Members may use audio but not video, so a join with
// host set to false takes different settings from a host's.
inline Json::Value joinJson(bool host, uint32_t myPeer = kMyPeer, const std::string& room = kRoom) {
  Json::Value owner;
  owner["peerId"] = host ? myPeer : 99;
  owner["id"] = host ? "u-me" : "u-host";
  owner["name"] = "Owner";
  Json::Value setting;
  setting["hostAudioOn"] = true;
  setting["hostVideoOn"] = true;
  setting["memberAudioOn"] = true;
  setting["memberVideoOn"] = false;
  Json::Value roomJ;
  roomJ["id"] = room;
  roomJ["name"] = "Room";
  roomJ["startTime"] = Json::Int64(1000);
  roomJ["timeMs"] = Json::Int64(91500);
  roomJ["owner"] = owner;
  roomJ["setting"] = setting;
  Json::Value callSetting;
  callSetting["peerId"] = myPeer;
  callSetting["session"] = "s";
  callSetting["servers"] = Json::Value(Json::arrayValue);
  Json::Value layout;
  layout["gridMaxUser"] = 9;
  callSetting["layout"] = layout;
  Json::Value data;
  data["callData"]["room"] = roomJ;
  data["callData"]["callSetting"] = callSetting;
  return data;
}

inline Json::Value initJson() {
  Json::Value d;
  d["language"] = "en";
  d["clientVersion"] = 7;
  d["osInfo"] = "linux";
  d["logPath"] = "/tmp/log";
  // Must stay equal to the owner id that joinJson writes for a host, so that both records describe
  // the same user.
  d["local"]["id"] = "u-me";
  d["local"]["name"] = "Me";
  return d;
}

// Base of the meeting tests. SetUp builds a manager with no meeting; a test then calls init() and
// join(), or inMeeting() for the whole path, and reads the outcome from peer_, ui_ and sink_.
class MeetingTest : public ::testing::Test {
 protected:
  void SetUp() override { make(); }
  // A test may have left the engine's leave held. It is released before the manager is destroyed,
  // so that nothing stays blocked in it during the teardown.
  void TearDown() override {
    if (peer_) peer_->releaseLeave();
    manager_.reset();
  }

  // Can be called again inside a test to start over with fresh recorders and a fresh manager.
  // Members are replaced, so references taken from the earlier ones should not be kept.
  void make(int leaveWaitMs = 2000) {
    peer_ = std::make_shared<FakeKestroPeer>();
    peer_->setDevices({rora::GenericAudioDevice::create(1, "Mic", "mic-1")},
                      {rora::GenericAudioDevice::create(2, "Spk", "spk-1")},
                      {rora::makeVideoDevice("cam-1", "Cam")});
    ui_ = std::make_shared<RecordingKestroUiManager>();
    sink_ = std::make_shared<RecordingSink>();
    devices_ = std::make_shared<kestro_native::YDeviceInfo>();
    kestro_native::MeetingManagerOptions options;
    // The factory captures its own pointer instead of reading peer_ through this. After a second
    // make(), an earlier factory still returns the peer it was built with.
    auto peer = peer_;
    options.peerFactory = [peer] { return peer; };
    options.leaveWaitMs = leaveWaitMs;
    // Stores the exit code instead of ending the test process; -1 means no exit was asked for.
    options.exitProcess = [this](int code) { exitCode_ = code; };
    manager_ = std::make_shared<kestro_native::YMeetingManager>(ui_, sink_, devices_, options);
  }

  // Both records are read from the same JSON, and the init info goes in before the local info.
  void init() {
    manager_->onReceiveInitInfo(std::make_shared<kestro_native::YInitInfo>(initJson()));
    manager_->onReceiveUpdateLocalInfo(std::make_shared<kestro_native::YLocalInfo>(initJson()));
  }

  int join(bool host = true) {
    return manager_->onReceiveReqJoinRoom(std::make_shared<kestro_native::YJoinMeetingData>(joinJson(host)));
  }

  // Init, join and the engine's success.
  void inMeeting(bool host = true) {
    // The join reaches the engine on another thread, so the success event is raised only once the
    // peer has a callback. A failed ASSERT in this helper returns from the helper alone; the
    // calling test goes on with its next line.
    init();
    ASSERT_EQ(join(host), 0);
    ASSERT_TRUE(waitUntil([&] { return peer_->callback() != nullptr; }));
    peer_->raise([](rora::KestroCallback* cb) { cb->onCallJoinMeetingSuccess("a", "b"); });
    ASSERT_EQ(manager_->state(), kestro_native::YMeetingManager::kInMeeting);
  }

  bool waitState(int state) {
    return waitUntil([&] { return manager_->state() == state; }, 5000);
  }

  template <class Record>
  std::shared_ptr<Record> rec(const Json::Value& v) {
    return std::make_shared<Record>(v);
  }
  // Builds a signal's JSON for the fixture's room: sig({{"id", 20}}) gives roomId "room-1" and id
  // 20. The room is written first, so a roomId among the fields would replace it.
  static Json::Value sig(std::initializer_list<std::pair<const char*, Json::Value>> fields) {
    Json::Value v;
    v["roomId"] = kRoom;
    for (const auto& [k, val] : fields) v[k] = val;
    return v;
  }

  std::shared_ptr<FakeKestroPeer> peer_;
  std::shared_ptr<RecordingKestroUiManager> ui_;
  std::shared_ptr<RecordingSink> sink_;
  std::shared_ptr<kestro_native::YDeviceInfo> devices_;
  std::shared_ptr<kestro_native::YMeetingManager> manager_;
  std::atomic<int> exitCode_{-1};
};

}  // namespace testing_support
