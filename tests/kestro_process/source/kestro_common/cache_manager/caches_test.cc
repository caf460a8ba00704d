/*
 * Checks the network state, refresh requests and room settings of YInfoCache, and the user, peer
 * id and sharing lookups of MeetingUserCache. The network tests run on a hand-set clock: a test
 * moves now_, feeds a status report through YMessageDeserializer, then reads the signals collected
 * in emitted_ and the listeners collected by the fake UI. The settings test sends a room info
 * answer the same way, while the user test calls its cache directly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fake_ui/kestro_ui_events_stub.h"
#include "kestro_process/source/communication/ymessagedeseralizer.h"
#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"

namespace {

using namespace kestro_native;

class RoomInfoRequester : public testing_support::KestroUiEventsStub {
 public:
  void OnUiSendRequest(RequestBase* request) override { delete request; }
  void OnUiRequestRoomInfo(ARequestListener* listener) override { listeners.push_back(listener); }
  std::vector<ARequestListener*> listeners;
};

class InfoCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UIExecutor::instance();
    connection_ = QObject::connect(SignalSender::instance(), &SignalSender::actionNetworkChanged,
                                   [this](bool good) { emitted_.push_back(good); });
    cache_.setObserver(&requester_);
  }
  // The connected lambda holds this fixture's address and the sender outlives it, so a connection
  // left in place would write to a dead emitted_ in a later test.
  void TearDown() override { QObject::disconnect(connection_); }
  // One network-change event from the chat client, through the link's dispatch.
  void event(int status) {
    YMessageDeserializer(nullptr).parse(R"({"type":"resLocalRequest","command":-20071,"data":{"status":)" +
                                        std::to_string(status) + "}}");
  }

  int64_t now_ = 1700000000000;
  YInfoCache cache_{[this] { return now_; }};
  RoomInfoRequester requester_;
  std::vector<bool> emitted_;
  QMetaObject::Connection connection_;
};

TEST_F(InfoCacheTest, FreshState) {
  EXPECT_TRUE(cache_.isNetworkGood());
  EXPECT_FALSE(cache_.room());
  EXPECT_EQ(cache_.roomIdText(), "");
  EXPECT_EQ(cache_.ownerIdText(), "");
}

// At the return 61000 ms have passed since the start but 1000 since the loss, and no refresh is
// asked for: the length of the outage decides.
TEST_F(InfoCacheTest, QuickLossAndReturnAsksNoRefresh) {
  now_ += 60000;
  event(0);
  now_ += 1000;
  event(2);
  EXPECT_EQ(emitted_, (std::vector<bool>{false, true}));
  EXPECT_TRUE(requester_.listeners.empty());
}

// With 3000 ms of outage the refresh is due, so the limit lies above 1000 and at or below 3000.
// The cache passes itself as the listener for the answer.
TEST_F(InfoCacheTest, SlowerReturnAsksForTheRoomInfo) {
  event(0);
  now_ += 3000;
  event(2);
  ASSERT_EQ(requester_.listeners.size(), 1u);
  EXPECT_EQ(requester_.listeners[0], &cache_);
}

// The first four calls come at 0, 10000, 20000 and 30000 ms and step through 2000, 5000 and 10000,
// where the delay stays. The fifth comes 70000 ms after the fourth and starts over at 2000.
TEST_F(InfoCacheTest, BackOffGrowsAndResets) {
  std::vector<int64_t> delays;
  for (int i = 0; i < 4; ++i) {
    delays.push_back(cache_.getTimeCheckNetwork());
    now_ += 10000;
  }
  now_ += 60000;
  delays.push_back(cache_.getTimeCheckNetwork());
  EXPECT_EQ(delays, (std::vector<int64_t>{2000, 5000, 10000, 10000, 2000}));
}

TEST_F(InfoCacheTest, IgnoredReports) {
  event(2);
  EXPECT_TRUE(emitted_.empty());
  EXPECT_EQ(requester_.listeners.size(), 1u) << "connected while connected still refreshes";
  event(1);
  EXPECT_TRUE(emitted_.empty()) << "1 while connected is ignored";
  // These two calls leave the cache in state 1, not connected; the signals made on the way are
  // dropped so that the next report is judged alone.
  event(0);
  cache_.setNetworkState(1);
  emitted_.clear();
  event(0);
  EXPECT_TRUE(emitted_.empty()) << "0 while not connected is ignored";
  EXPECT_FALSE(cache_.isNetworkGood());
  YMessageDeserializer(nullptr).parse(R"({"type":"resLocalRequest","command":-20071})");
  EXPECT_TRUE(cache_.isNetworkGood()) << "no status reads as 2";
}

TEST_F(InfoCacheTest, SetNetworkStateSignalsChangesOnly) {
  cache_.setNetworkState(1);
  cache_.setNetworkState(1);
  cache_.setNetworkState(2);
  EXPECT_EQ(emitted_, (std::vector<bool>{false, true}));
}

TEST_F(InfoCacheTest, RoomSettingFromTheRoomInfoAnswer) {
  RequestBase* request = createRequestRoomInfo("r", 1, &cache_);
  // The answer is matched by reqId, so the request has to be in the table before the answer is
  // parsed.
  PendingRequestTable::instance().addTimed(request);
  YMessageDeserializer(nullptr).parse(
      R"({"type":"resServerRequest","err":0,"reqId":)" + std::to_string(request->requestId()) +
      R"(,"data":{"setting":{"shareScreenConfig":2,"allowParticipantChat":3}}})");
  EXPECT_TRUE(cache_.shareScreenFlag());
  EXPECT_EQ(cache_.allowParticipantChat(), 3);
  cache_.applyRoomSetting(R"({"shareScreenConfig":"2"})");
  EXPECT_TRUE(cache_.shareScreenFlag()) << "a text leaves the field";
  // Broken text must not stop later settings: the valid one after it still brings the flag from
  // true to false.
  cache_.applyRoomSetting("not json");
  cache_.applyRoomSetting(R"({"shareScreenConfig":1})");
  EXPECT_FALSE(cache_.shareScreenFlag());
  cache_.setShareScreenBanned(true);
  cache_.resetFlags();
  EXPECT_FALSE(cache_.isShareScreenBanned());
}

TEST(MeetingUserCacheTest, Users) {
  MeetingUserCache cache;
  auto me = std::make_shared<KestroUserInfo>();
  me->peerId = 40;
  cache.setMyInfo(std::make_shared<KestroUserInfo>());
  EXPECT_EQ(cache.myUserId(), "");
  me->id = "me";
  me->name = "Me";
  cache.setMyInfo(me);
  EXPECT_EQ(cache.myUserId(), "me");
  // setMyInfo writes into the object it is given: the 40 set above is replaced by 2, and the
  // lookup by id gives the same 2.
  EXPECT_EQ(me->peerId, 2u);
  EXPECT_EQ(cache.peerIdOf("me"), 2);
  EXPECT_TRUE(cache.isMe("me"));
  EXPECT_FALSE(cache.isMe(""));
  auto a = std::make_shared<KestroUserInfo>();
  a->id = "a";
  a->name = "First";
  a->peerId = 7;
  // Same id and peer id but another name: adding it must not replace the first entry.
  auto a2 = std::make_shared<KestroUserInfo>(*a);
  a2->name = "Second";
  cache.addUser(a);
  cache.addUser(a2);
  EXPECT_EQ(cache.nameOf("a"), "First");
  EXPECT_EQ(cache.displayNameOf(7), "First");
  EXPECT_EQ(cache.findIdOf(7), "a");
  EXPECT_EQ(cache.displayNameOf(99), "");
  EXPECT_TRUE(cache.setUserFlag("a", true));
  EXPECT_TRUE(cache.isHandRaisedByPeer(7));
  EXPECT_FALSE(cache.setUserFlag("nobody", true));
  cache.setSharing("a", true);
  cache.setSharing("a", true);
  EXPECT_TRUE(cache.isSharing("a"));
  EXPECT_EQ(cache.allUserIds(), (std::vector<std::string>{"a", "me"}));
  cache.clear();  // the meeting's end takes its users with their peer ids and shares
  EXPECT_EQ(cache.findIdOf(7), "");
  EXPECT_FALSE(cache.isSharing("a"));
  EXPECT_FALSE(cache.getUser("a"));
  cache.addUser(a);
  cache.setSharing("a", true);
  cache.removeUserByPeerId(7);
  EXPECT_FALSE(cache.isSharing("a"));
  EXPECT_EQ(cache.findIdOf(7), "");
  // An unknown peer id maps to the empty user id, which must not end up marked as sharing.
  cache.setSharingByPeer(123, true);
  EXPECT_FALSE(cache.isSharing(""));
}

}  // namespace
