// A hostile partner of a group call or meeting member: for a while it sends the member, through
// the test group server, every kind of abusive RTCP (rtcp_abuse.h) on the audio and the video
// stream, and reports what the member did meanwhile: the warnings it wrote (with their times) and
// the bytes it sent again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "tests/support/relay/group_server.h"

namespace testing_support {

struct RtcpFloodResult {
  bool sent = false;    // every packet went to the member
  uint32_t rounds = 0;  // of every kind of abuse, on both streams
  double seconds = 0;
  size_t resentAudioBytes = 0;  // audio packets that came a second time
  size_t resentVideoBytes = 0;  // video packets that came again, and any other stream's
  // Kinds of warning (numbers taken out) written more than once a second, with their counts.
  std::map<std::string, int> fasterThanOnceASecond;
  // Whether the member's RTCP parser saw the flood (its line for a truncated feedback header).
  bool reachedTheParser = false;
};

// Floods member `userId` (its media streams have SSRC `userId`) in the name of partner
// `partnerSsrc`, one round every 20 ms for `duration`. Clears the server's record of received
// packets at the start.
RtcpFloodResult floodMemberWithRtcp(TestGroupServer& server, int32_t userId, uint32_t partnerSsrc,
                                    std::chrono::milliseconds duration);

// Member `token`'s RTP of `type` (3 audio, 13 video) that may be resends, in bytes: packets of
// the stream `ssrc` that came a second time, and everything on another stream.
size_t resentBytes(const std::vector<TestGroupServer::Packet>& media, int32_t token, uint8_t type, uint32_t ssrc);

}  // namespace testing_support
