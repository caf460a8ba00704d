// The measuring side of net_bench: the caller's send bitrate, its bandwidth estimate and the link
// rate sampled over a call, the figures of each phase of the link (time to settle, steady rate
// against the link), the CSV of the samples and its plot.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace net_bench {

struct Sample {
  double seconds = 0;      // since the call's media began
  double linkKbps = 0;     // the shaped rate of the caller's link; 0: not limited
  double sendKbps = -1;    // bytes the caller's link carried out, over the last interval
  double estimateKbps = -1;  // the caller's send-side estimate, latest note
  double encoderKbps = -1;   // the caller's video encoder target, latest note
  int profileId = -1;        // the caller's bandwidth profile, latest change
};

// One stretch of the call under one link setting.
struct Phase {
  std::string name;
  int seconds = 0;
  double linkKbps = 0;
};

struct PhaseFigures {
  std::string name;
  double linkKbps = 0;
  double settleSeconds = -1;  // -1: never settled within the phase
  double steadySendKbps = -1;  // mean over the phase's second half
  double steadyEstimateKbps = -1;
  int lastProfileId = -1;
  double linkLossPercent = -1;  // of the packets offered to the caller's link in the phase
};

// Reads the notes ("note NAME VALUE") that a process appends to its stage trace file, from where
// the last read stopped; complete lines only.
class NoteTail {
 public:
  explicit NoteTail(std::string path) : path_(std::move(path)) {}
  void poll();
  // The latest value of a note; -1 when none came yet.
  long long latest(const std::string& name) const;

 private:
  std::string path_;
  long offset_ = 0;
  std::string partial_;
  std::map<std::string, long long> latest_;
};

// The phase has settled at the first sample from which the send-side estimate (the send rate
// without one), averaged over 3 s, stays within `band` (a fraction) of its mean over the phase's
// second half, and not above the link rate by more than that band.
PhaseFigures analysePhase(const std::vector<Sample>& samples, const Phase& phase, double startSeconds,
                          double band = 0.2);

// "seconds,link_kbps,send_kbps,estimate_kbps,encoder_kbps,profile_id" and one line per sample;
// a value not known is left empty.
bool writeCsv(const std::string& path, const std::vector<Sample>& samples);

// Draws the CSV as an SVG with gnuplot: send rate, estimate and encoder target over time, and the
// link rate when the link was limited. False when gnuplot is missing or failed (its message on
// standard error).
bool plotCsv(const std::string& csv, const std::string& svg, const std::string& title, bool linkLimited);

}  // namespace net_bench
