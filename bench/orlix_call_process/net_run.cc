/*
 * Steps a running call through its link phases and records a sample after each slice of the call,
 * then cuts the samples into phase figures. A failed link change or a broken call returns early
 * with the samples so far, no phase figures and `ran` still false.
 */
#include "bench/orlix_call_process/net_run.h"

#include <time.h>

namespace net_bench {

namespace {

double monoSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace

CaseResult runPhases(testing_support::TwoProcessCall& call, const std::vector<CasePhase>& phases, LinkHooks& hooks,
                     const std::string& callerStageTrace, int sampleMs) {
  CaseResult r;
  NoteTail notes(callerStageTrace);
  const double t0 = monoSeconds();
  double lastT = t0;
  long long lastBytes = hooks.callerTxBytes ? hooks.callerTxBytes() : -1;
  double phaseStart = 0;
  for (const CasePhase& p : phases) {
    if (hooks.apply && !hooks.apply(p.link)) {
      std::fprintf(stderr, "net_bench: the lab could not set the link of phase \"%s\"\n", p.phase.name.c_str());
      return r;
    }
    const double end = phaseStart + p.phase.seconds;
    while (monoSeconds() - t0 < end) {
      if (!call.run(sampleMs)) {
        std::fprintf(stderr, "net_bench: the call broke off in phase \"%s\"\n%s\n", p.phase.name.c_str(),
                     call.describe().c_str());
        return r;
      }
      const double now = monoSeconds();
      const long long bytes = hooks.callerTxBytes ? hooks.callerTxBytes() : -1;
      notes.poll();
      Sample s;
      s.seconds = now - t0;
      s.linkKbps = p.link.rateKbps;
      // The rate uses the measured interval, not sampleMs: 31250 bytes in 0.5 s give 500 kb/s. An
      // unknown count at either end leaves -1.
      if (bytes >= 0 && lastBytes >= 0 && now > lastT) s.sendKbps = double(bytes - lastBytes) * 8 / 1000 / (now - lastT);
      s.estimateKbps = double(notes.latest("estimate_kbps"));
      s.encoderKbps = double(notes.latest("encoder_kbps"));
      s.profileId = int(notes.latest("profile_id"));
      r.samples.push_back(s);
      lastBytes = bytes;
      lastT = now;
    }
    // The planned end, not the current time, starts the next phase, so overruns of run() do not
    // add up and the loop below finds the same boundaries.
    phaseStart = end;
  }
  phaseStart = 0;
  for (const CasePhase& p : phases) {
    r.phases.push_back(analysePhase(r.samples, p.phase, phaseStart));
    phaseStart += p.phase.seconds;
  }
  r.ran = true;
  return r;
}

}  // namespace net_bench
