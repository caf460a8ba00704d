/*
 * Turns the frame lines of a call's side and the byte counters of a home's link into figures over
 * a time window. A window's edges come from netMonotonicUs. Traffic is the difference of two
 * linkTraffic snapshots, which kbitOver turns into a rate.
 */
#include "tests/support/netlab/net_figures.h"

#include <chrono>

#include "tests/support/call_pair/call_figures.h"

namespace testing_support {

int64_t netMonotonicUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// On a tie the smallest area wins: the map is walked in ascending order and only a higher count
// replaces the best.
int PartnerFrames::modeArea() const {
  int best = 0, n = 0;
  for (const auto& [area, count] : areas)
    if (count > n) best = area, n = count;
  return best;
}

PartnerFrames partnerFramesIn(const CallProcesses::Side& s, int partnerId, int64_t fromUs, int64_t toUs) {
  PartnerFrames r;
  for (const FrameTime& t : readFrameTimes(s.frameTimes())) {
    if (!t.partner || t.partnerId != partnerId || t.us < fromUs || t.us >= toUs) continue;
    ++r.frames;
    if (t.width * t.height > r.maxWidth * r.maxHeight) {
      r.maxWidth = t.width;
      r.maxHeight = t.height;
    }
    r.lastWidth = t.width;
    r.lastHeight = t.height;
    ++r.areas[t.width * t.height];
  }
  return r;
}

int partnerFramesSince(const CallProcesses::Side& s, int64_t sinceUs) {
  int n = 0;
  for (const FrameTime& t : readFrameTimes(s.frameTimes()))
    if (t.partner && t.us >= sinceUs) ++n;
  return n;
}

LinkTraffic linkTraffic(const NetLab::Counters& c) {
  return {c.upRelayUdpBytes, c.downRelayUdpBytes, c.upRelayTcpBytes, c.downRelayTcpBytes};
}

// The fields are unsigned, so `a` has to be the later snapshot.
LinkTraffic operator-(const LinkTraffic& a, const LinkTraffic& b) {
  return {a.upUdp - b.upUdp, a.downUdp - b.downUdp, a.upTcp - b.upTcp, a.downTcp - b.downTcp};
}

std::string describe(const LinkTraffic& t) {
  return "UDP up " + std::to_string(t.upUdp) + " B, down " + std::to_string(t.downUdp) + " B; TCP up " +
         std::to_string(t.upTcp) + " B, down " + std::to_string(t.downTcp) + " B";
}

// 75000 bytes over one second: 75000 * 8 / 1000 = 600 kbit, over 1 s, is 600 kbit/s.
double kbitOver(uint64_t bytes, int64_t fromUs, int64_t toUs) {
  return toUs > fromUs ? double(bytes) * 8 / 1000 / (double(toUs - fromUs) / 1e6) : 0;
}

}  // namespace testing_support
