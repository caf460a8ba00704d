// Log lines of the meeting peer that need no meeting: its destruction and a missing bandwidth
// profile list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rora/conference/groupcall/group_call_peer.h"
#include "rora/conference/kestro/kestro_call_peer.h"
#include "rora/webrtc/modules/video_coding/codecs/common/ffmpeg_decoder_core.h"
#include "tests/support/log_capture.h"

namespace rora {
namespace kestro {
namespace {

// Index of the first message equal to `line`, or -1.
int indexOf(const std::vector<std::string>& messages, const std::string& line) {
  auto it = std::find(messages.begin(), messages.end(), line);
  return it == messages.end() ? -1 : static_cast<int>(it - messages.begin());
}

TEST(KestroPeerLines, DestructionIsLoggedUnderEachPeersOwnName) {
  struct Case {
    const char* name;
    bool meeting;
  };
  for (const Case& c : {Case{"KestroCallPeer", true}, Case{"GroupCallPeer", false}}) {
    SCOPED_TRACE(c.name);
    testing_support::LogCapture log(rtc::LS_VERBOSE, 1);
    if (c.meeting) {
      KestroCallPeer peer;
    } else {
      groupcall::GroupCallPeer peer;
    }
    const std::vector<std::string> messages = log.messages();
    const int start = indexOf(messages, std::string("Start destroy ") + c.name + "....");
    const int finish = indexOf(messages, std::string("Finish destroy ") + c.name + " !!!");
    ASSERT_GE(start, 0);
    ASSERT_GE(finish, 0);
    EXPECT_LT(start, finish);
    const char* other = c.meeting ? "GroupCallPeer" : "KestroCallPeer";
    EXPECT_EQ(indexOf(messages, std::string("Start destroy ") + other + "...."), -1);
  }
}

// The meeting peer puts the process's video decoders in the meeting's form; the group peer of the
// call process does not.
TEST(KestroPeerLines, TheMeetingPeerPutsTheDecodersInTheMeetingForm) {
  webrtc::FFmpegDecoderCore::setMeetingForm(false);
  { groupcall::GroupCallPeer peer; }
  EXPECT_FALSE(webrtc::FFmpegDecoderCore::meetingForm());
  KestroCallPeer peer;
  EXPECT_TRUE(webrtc::FFmpegDecoderCore::meetingForm());
}

// Without a "bwProfiles" list the layer keeps the built-in profiles and says so as a warning.
TEST(KestroPeerLines, AMissingBandwidthProfileListIsAWarning) {
  testing_support::LogCapture log(rtc::LS_WARNING, 1);
  KestroCallPeer peer;
  int fps = 0, resolution = 0;
  EXPECT_TRUE(peer.media().getLayerProfile(0, 300, &fps, &resolution));
  EXPECT_GT(fps, 0);
  EXPECT_TRUE(log.has("Use default bandwidth profile"));
  EXPECT_TRUE(log.any("Stream: 0Invalid bandwidth profile: "));
}

// A share the share peer refuses (here: no peer id) is a warning with the refusal's code.
TEST(KestroPeerLines, ARefusedShareStartIsAWarningWithItsCode) {
  testing_support::LogCapture log(rtc::LS_WARNING, 1);
  KestroCallPeer peer;
  EXPECT_EQ(peer.media().startShareScreen(0, "", ""), 2);
  EXPECT_TRUE(log.has("Start share screen peer error =2"));
  peer.media().stopShareScreen();
}

}  // namespace
}  // namespace kestro
}  // namespace rora
