/*
 * Prints one case as a fixed-width text table on standard output: a row for each analysed phase,
 * then the figures of the whole call and the paths of its output files. Negative figures mean "not
 * known" and go through one helper that turns them into "n/a".
 */
#include "bench/orlix_call_process/net_report.h"

#include <cstdio>

namespace net_bench {

namespace {

std::string figure(double v, const char* format) {
  if (v < 0) return "n/a";
  char text[64];
  std::snprintf(text, sizeof(text), format, v);
  return text;
}

}  // namespace

void printCase(const std::string& name, const CaseResult& r, const CaseDelays& d, const std::string& csv,
               const std::string& plot) {
  std::printf("net_bench case \"%s\"\n", name.c_str());
  std::printf("  %-28s %10s %10s %14s %8s %12s %8s %10s\n", "phase", "link", "settle", "steady send", "of link",
              "estimate", "profile", "link loss");
  for (const PhaseFigures& p : r.phases) {
    // The steady send rate as a percentage of the link: 450 kb/s on a 500 kb/s link gives 90. On
    // an open link there is nothing to divide by, so -1 is kept and prints as "n/a".
    const double share = p.linkKbps > 0 && p.steadySendKbps >= 0 ? 100 * p.steadySendKbps / p.linkKbps : -1;
    // The strings behind these c_str() pointers are temporaries that live until printf returns, so
    // none may be moved into a pointer variable beforehand.
    std::printf("  %-28s %10s %10s %14s %8s %12s %8s %10s\n", p.name.c_str(),
                p.linkKbps > 0 ? figure(p.linkKbps, "%.0f kb/s").c_str() : "open",
                p.settleSeconds >= 0 ? figure(p.settleSeconds, "%.1f s").c_str() : "not",
                figure(p.steadySendKbps, "%.0f kb/s").c_str(), figure(share, "%.0f %%").c_str(),
                figure(p.steadyEstimateKbps, "%.0f kb/s").c_str(),
                p.lastProfileId >= 0 ? std::to_string(p.lastProfileId).c_str() : "n/a",
                figure(p.linkLossPercent, "%.2f %%").c_str());
  }
  std::printf("  %-28s %s\n", "audio lost at the callee", figure(d.lossPercent, "%.2f %%").c_str());
  std::printf("  %-28s %s\n", "mouth-to-ear caller->callee", figure(d.mouthToEarMs, "%.0f ms (median)").c_str());
  std::printf("  %-28s %s\n", "glass-to-glass caller->callee", figure(d.glassToGlassMs, "%.0f ms (median)").c_str());
  std::printf("  %-28s %s\n", "samples", csv.c_str());
  std::printf("  %-28s %s\n", "plot", plot.empty() ? "not drawn (is gnuplot installed?)" : plot.c_str());
}

}  // namespace net_bench
