// The meeting controller's status JSON and join summary against golden texts: the session is
// shown only as "***", the join timing carries the meeting's key.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/rtc/time_utils.h"
#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/ycommon/clock.h"
#include "tests/support/fake_peer/fake_group_peer.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace kestro {
namespace {

using testing_support::FakeGroupPeer;
using testing_support::RecordingGroupApp;
using C = groupcall::GroupCallController;

// Fixture for reports that need no running server: the fake clock makes every duration in the
// texts exact. The peer is released in TearDown, while the app and the clock it uses still exist.
class MeetingReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetClockBase();
    clock.AdvanceTimeMillis(1000);
    peer.reset(new FakeGroupPeer(&app, 2, C::Flavor::Meeting));
  }
  void TearDown() override { peer.reset(); }
  C& c() { return peer->controller(); }
  rtc::ScopedFakeClock clock;
  RecordingGroupApp app;
  std::unique_ptr<FakeGroupPeer> peer;
};

TEST_F(MeetingReportsTest, StatusJsonHidesTheSession) {
  peer->prepare(7, true, "secret-session", "{}", "[]");
  ASSERT_TRUE(c().setCallState(C::CALLING));
  // The JSON ends with a newline, which is part of the comparison.
  EXPECT_EQ(c().getCallStatusJson(),
            "{\"active\":true,\"cameraBack\":false,\"duration\":0,\"isRoaming\":false,\"isYrtpConnected\":false,"
            "\"localCameraOff\":-1,\"partners\":[],\"role\":true,\"rtcpAddress\":\"\",\"rtpAddress\":\"\","
            "\"sessionId\":\"***\",\"state\":1,\"type\":1,\"yrtpInitDuration\":0}\n");
}

TEST_F(MeetingReportsTest, JoinSummaryGolden) {
  // An id above the int32 range: the cast makes it negative, and the summary must still print it
  // as 3000000000.
  peer->prepare(static_cast<int32_t>(3000000000u), true, "secret-session", "{}",
                "[{\"rtpaddr\":\"127.0.0.2:5000\",\"rtcpaddr\":\"127.0.0.2:5001\"},"
                "{\"rtpaddr\":\"127.0.0.3:5002\",\"rtcpaddr\":\"127.0.0.3:5003\"},"
                "{\"rtpaddr\":\"127.0.0.4:5004\",\"rtcpaddr\":\"127.0.0.4:5005\"}]");
  c().setSlowDevice(true);
  ASSERT_TRUE(c().setCallState(C::CALLING));
  // This gap between CALLING and INCOMING becomes "joinMeeting":30; the 2000 ms that follow are
  // not part of it.
  clock.AdvanceTimeMillis(30);
  ASSERT_TRUE(c().setCallState(C::INCOMING));
  clock.AdvanceTimeMillis(2000);  // the rating window ends without replies
  c().wakeTimers();
  // Every listed server gets an entry even though none replied. The entries may arrive after
  // wakeTimers returns, hence the wait.
  ASSERT_TRUE(testing_support::waitUntil([&] { return c().echoData().size() == 3; }));
  const std::string summary = c().getCallSummary("{\"Extra\":1}");
  // Without replies the ratings fall with the position in the list. The last one is written as
  // 0.000100, unlike the two before it, and the text has to match exactly. "Extra" lands before
  // "CurState", where 2 is INCOMING.
  EXPECT_EQ(summary,
            "{\"Duration\":0,\"PeerId\":3000000000.000000,\"rtpAddr\":\"\",\"Session\":\"***\","
            "\"ListServer\":[\"127.0.0.2:5000\",\"127.0.0.3:5002\",\"127.0.0.4:5004\"],"
            "\"EchoData\":[{\"server\":\"127.0.0.2:5000\",\"numRecv\":0,\"rttAvg\":0,\"rating\":0.0003},"
            "{\"server\":\"127.0.0.3:5002\",\"numRecv\":0,\"rttAvg\":0,\"rating\":0.0002},"
            "{\"server\":\"127.0.0.4:5004\",\"numRecv\":0,\"rttAvg\":0,\"rating\":0.000100}],"
            "\"joinMeeting\":30,\"joinMeetingSuccess\":0,\"slowEncode\":1,\"Extra\":1,\"CurState\":2}");
  EXPECT_EQ(summary.find("secret-session"), std::string::npos);
}

}  // namespace
}  // namespace kestro
}  // namespace rora
