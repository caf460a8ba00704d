// net_bench --meeting: the meeting form of the slow-link case (net_bench_meeting.cc).
#pragma once

#include <string>

namespace net_bench {

struct MeetingPaths {
  std::string program;  // the meeting process (recording entry)
  std::string server;   // test_relay, run as the group server
  std::string y4m;      // every member's camera
  std::string media;    // folder of the test media
};

// Three meeting processes, each in a home behind a port-keeping NAT, the group server on the
// public host; participant 2's link is good for `seconds` / 2, then 500 kbit/s with 60 ms each way
// for `seconds`, then open again for `seconds` / 2. Twice a second, per member and partner: the
// frames rendered per second and the size of the last one, and each member's link rate up and
// down. Writes OUT/meeting_slow.csv and OUT/meeting_slow.svg (gnuplot) and prints a table per
// phase. False when the meeting could not be run.
bool runMeetingSlowLink(const MeetingPaths& paths, const std::string& outDir, int seconds);

}  // namespace net_bench
