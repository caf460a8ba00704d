// What the network-lab tests read from their processes over windows of time: a monotonic clock,
// the frames a side rendered of a partner, and the bytes a home's link carried to and from the
// server.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "tests/support/call_pair/call_processes.h"
#include "tests/support/netlab/net_lab.h"

namespace testing_support {

// Microseconds of the steady clock (the clock of the frame-time lines).
int64_t netMonotonicUs();

// What a side rendered of one partner's video in a window.
struct PartnerFrames {
  int frames = 0;
  int maxWidth = 0, maxHeight = 0;  // the largest frame, by area
  int lastWidth = 0, lastHeight = 0;
  std::map<int, int> areas;  // frame area -> frames
  // The area most frames had (0 without frames).
  int modeArea() const;
  double fps(double seconds) const { return seconds > 0 ? frames / seconds : 0; }
};
// Frames of `partnerId` in [fromUs, toUs).
PartnerFrames partnerFramesIn(const CallProcesses::Side& s, int partnerId, int64_t fromUs, int64_t toUs);
// Frames of any partner from `sinceUs` on.
int partnerFramesSince(const CallProcesses::Side& s, int64_t sinceUs);

// Bytes of a home's link to and from the server, by transport.
struct LinkTraffic {
  uint64_t upUdp = 0, downUdp = 0, upTcp = 0, downTcp = 0;
  uint64_t udp() const { return upUdp + downUdp; }
  uint64_t tcp() const { return upTcp + downTcp; }
};
LinkTraffic linkTraffic(const NetLab::Counters& c);
LinkTraffic operator-(const LinkTraffic& a, const LinkTraffic& b);
std::string describe(const LinkTraffic& t);
// kbit/s of `bytes` over [fromUs, toUs); 0 for an empty window.
double kbitOver(uint64_t bytes, int64_t fromUs, int64_t toUs);

}  // namespace testing_support
