// One-to-one calls whose caller's link follows a sequence of rates in the network lab, with the
// figures of each step: how soon and how fully the call used the link, what the link dropped, the
// delays. Shared by the congestion lab tests and net_bench (which runs each case several times).
//
//   fixed        600 kbit/s, 40 ms each way, then open
//   changing     1500 -> 600 -> 1200 -> 300 -> 1000 kbit/s, 40 ms each way, then open
//   queue_short  600 kbit/s with a bottleneck queue of 50 ms, then open
//   queue_long   the same with a queue of 400 ms
//   shared       two calls whose callers sit behind one router shaped to 1200 kbit/s, then open
//   direct       600 kbit/s, 40 ms each way, the media moving from the relay to the direct path
//                in the step, then open
//
// Every case ends on an open link (5 Mbit/s, 40 ms each way): the glass-to-glass delay there is
// the call's own, and a step's queuing delay is its glass-to-glass delay less that one.
#pragma once

#include <string>
#include <vector>

#include "tests/support/netlab/net_lab.h"

namespace testing_support {

struct LinkStep {
  std::string name;
  int seconds = 0;
  NetLab::Shape shape;  // of the callers' link, both directions
};

struct LinkCase {
  std::string name;
  std::vector<LinkStep> steps;
  int calls = 1;  // 2: the shared case
  bool direct = false;  // the media may leave the relay for the direct path (else the relay throughout)
};

// The video encoder's maximum and the audio's together: what a call sends at most.
constexpr double kCallMaxKbps = 864;

// The cases; `scale` stretches every step (1: the lengths above, 20 s a step for the changing link).
std::vector<LinkCase> linkCases(double scale = 1.0);
const LinkCase* findLinkCase(const std::vector<LinkCase>& cases, const std::string& name);

// Twice a second.
struct LinkSample {
  int step = 0;                 // index of the step whose link and counts the sample holds
  double seconds = 0;           // since the first step began
  double linkKbps = 0;          // 0: not limited
  double sendKbps[2] = {-1, -1};  // each call's bytes over the shaped link, last interval
  uint64_t upSentPackets = 0, upDropped = 0;  // the bottleneck's counts so far in the step
};

struct StepFigures {
  std::string name;
  double linkKbps = 0;
  double capKbps = 0;           // min(link, kCallMaxKbps)
  double reachSeconds = -1;     // first time the 2 s mean send reached 85 % of the cap; -1 never
  double sharePercent = -1;     // mean send from 10 s after the step began, of the cap
  double peakPercent = -1;      // highest 2 s mean send from 10 s on, of the cap
  double callSharePercent[2] = {-1, -1};  // shared case: each call's mean from 20 s on, of the link
  double lossPercent = -1;      // packets the bottleneck dropped, of those offered (the step's first 5 s
                                // left out); -1 where the link is above what the calls can send
  double glassToGlassMs = -1;   // medians, caller -> callee (call 0)
  double mouthToEarMs = -1;
  double queueMs = -1;          // glass-to-glass less the open step's
};

struct LinkCaseRun {
  bool ok = false;
  std::string error;
  std::vector<LinkSample> samples;
  std::vector<StepFigures> steps;
};

struct LinkCasePaths {
  std::string program, relay, y4m, wav, calleeWav;
  std::string outDir;  // the calls' folders go below it
  bool keep = false;   // keep the folders (with the engine's log lines in call_log.txt)
};

LinkCaseRun runLinkCase(const LinkCase& c, const LinkCasePaths& paths);

// Each step's reach, share, peak, call shares and loss from the samples (the delays are left at -1).
// A step holds the samples taken under its link only, whatever their time: a step ends with the
// sample that crossed its end, and the next one's counts start again from zero.
// `stepStartSeconds`: when each step's shape was set, on the samples' clock.
std::vector<StepFigures> linkStepFigures(const LinkCase& c, const std::vector<LinkSample>& samples,
                                         const std::vector<double>& stepStartSeconds);

}  // namespace testing_support
