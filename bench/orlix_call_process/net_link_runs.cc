/*
 * Repeats one link case and condenses the runs. runLinkCaseTimes keeps the runs that worked,
 * prints for each step the spread of its figures over them, then ranks them by runScore and writes
 * the samples and a plot for the median and the worst. A negative share or send rate means
 * unknown: spread and runScore pass over it, and writeSamples leaves its field empty, which the
 * plot script declares as missing data.
 */
#include "bench/orlix_call_process/net_link_runs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <vector>

namespace net_bench {

using testing_support::LinkCase;
using testing_support::LinkCaseRun;
using testing_support::LinkSample;
using testing_support::StepFigures;

namespace {

// min / median / max of the known (non-negative) values; "n/a" without any.
std::string spread(std::vector<double> v, const char* format) {
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
  if (v.empty()) return "n/a";
  std::sort(v.begin(), v.end());
  // An even count takes the mean of the middle two: 1, 2, 4, 8 give 3.
  const double med = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  // Three parts of at most 31 characters, two slashes and the end mark need 96 bytes, so out holds
  // them; a longer figure would be cut, not overrun.
  char a[32], b[32], c[32], out[112];
  std::snprintf(a, sizeof(a), format, v.front());
  std::snprintf(b, sizeof(b), format, med);
  std::snprintf(c, sizeof(c), format, v.back());
  std::snprintf(out, sizeof(out), "%s/%s/%s", a, b, c);
  return out;
}

// The run's weakest step: the lowest share of a limited step (a step never reaching 85 % counts
// as 0 for its reach).
double runScore(const LinkCaseRun& r) {
  // The lowest sharePercent wins: shares of 92 and 71 give 71. Steps on an open link and unknown
  // shares do not count. A run with neither kind of usable step keeps 1e9 and so ranks as the
  // strongest.
  double score = 1e9;
  for (const StepFigures& f : r.steps)
    if (f.linkKbps > 0 && f.sharePercent >= 0) score = std::min(score, f.sharePercent);
  return score;
}

bool writeSamples(const std::string& path, const LinkCaseRun& r, int calls) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, calls == 2 ? "seconds,link_kbps,call0_kbps,call1_kbps\n" : "seconds,link_kbps,send_kbps\n");
  for (const LinkSample& s : r.samples) {
    std::fprintf(f, "%.2f,", s.seconds);
    // An open link leaves the field empty rather than 0, so the plot draws no link line there.
    if (s.linkKbps > 0) std::fprintf(f, "%.0f", s.linkKbps);
    for (int i = 0; i < calls; ++i) {
      std::fputc(',', f);
      if (s.sendKbps[i] >= 0) std::fprintf(f, "%.1f", s.sendKbps[i]);
    }
    std::fputc('\n', f);
  }
  return std::fclose(f) == 0;
}

// The y axis reaches a quarter above the highest send and limited link rate: the open link's 5 Mbit/s
// would squeeze the call into the plot's bottom fifth (its line leaves the top).
double plotTopKbps(const LinkCaseRun& r, int calls) {
  double top = 0;
  for (const LinkSample& s : r.samples) {
    if (s.linkKbps > 0 && s.linkKbps < 5000) top = std::max(top, s.linkKbps);
    for (int i = 0; i < calls; ++i) top = std::max(top, s.sendKbps[i]);
  }
  // A highest rate of 620 kbit/s gives an axis up to 775. Without any rate above 0 the axis ends
  // at 1000, as a range from 0 to 0 would be of no use.
  return top > 0 ? 1.25 * top : 1000;
}

// The fourth column is there only with two calls, so calls has to be the number the CSV was
// written with.
bool plot(const std::string& csv, const std::string& svg, const std::string& title, int calls, double topKbps) {
  const std::string script = svg + ".gnuplot";
  std::FILE* f = std::fopen(script.c_str(), "w");
  if (!f) return false;
  std::fprintf(f,
               "set terminal svg size 1000,500 dynamic noenhanced background rgb 'white'\n"
               "set output '%s'\nset datafile separator ','\nset datafile missing ''\n"
               "set key outside bottom center horizontal\nset title \"%s\"\n"
               "set xlabel 'seconds'\nset ylabel 'kbit/s'\nset grid\nset yrange [0:%.0f]\n"
               "plot '%s' using 1:3 with lines lw 2 lc rgb '#1f77b4' title '%s'%s, \\\n"
               "     '' using 1:2 with steps lw 2 lc rgb '#444444' title 'link rate (an open link leaves the top)'\n",
               svg.c_str(), title.c_str(), topKbps, csv.c_str(), calls == 2 ? "call 1 received" : "send bitrate (caller link)",
               calls == 2 ? ", '' using 1:4 with lines lw 2 lc rgb '#d62728' title 'call 2 received'" : "");
  if (std::fclose(f) != 0) return false;
  // gnuplot's own messages are discarded; a missing or failing gnuplot shows only as false.
  return std::system(("gnuplot '" + script + "' 2>/dev/null").c_str()) == 0;
}

}  // namespace

// A failed run is reported and left out, and the remaining ones are still evaluated, but the
// result is then false. It is also false when no run worked.
bool runLinkCaseTimes(const LinkCase& c, const testing_support::LinkCasePaths& paths, int runs) {
  std::vector<LinkCaseRun> done;
  bool ok = true;
  for (int i = 0; i < runs; ++i) {
    LinkCaseRun r = testing_support::runLinkCase(c, paths);
    if (!r.ok) {
      std::fprintf(stderr, "net_bench: case \"%s\", run %d: %s\n", c.name.c_str(), i + 1, r.error.c_str());
      ok = false;
      continue;
    }
    std::printf("  run %d: weakest limited step %.0f %% of its cap", i + 1, runScore(r));
    // Two calls: each one's share of the first (shared) step, so a split shows run by run.
    if (c.calls == 2 && !r.steps.empty())
      std::printf(", calls %.0f/%.0f %% of the link from 20 s on", r.steps.front().callSharePercent[0],
                  r.steps.front().callSharePercent[1]);
    std::printf("\n");
    // Shows the line at once even when the output goes to a pipe or a file, where it would
    // otherwise wait in the buffer.
    std::fflush(stdout);
    // r is moved from here, so its figures have to be printed before.
    done.push_back(std::move(r));
  }
  if (done.empty()) return false;
  std::printf("net_bench case \"%s\", %zu run(s); each figure min/median/max over the runs\n", c.name.c_str(),
              done.size());
  std::printf("  %-24s %6s %16s %16s %16s %15s %16s %16s %16s\n", "step", "cap", "85 % after s", "share %",
              "peak 2 s %", "link loss %", "queuing ms", "mouth-ear ms", "glass-glass ms");
  for (size_t k = 0; k < c.steps.size(); ++k) {
    // Collects one figure of step k from the runs. A run with fewer steps gives -1, which spread
    // drops.
    auto col = [&](const std::function<double(const StepFigures&)>& get) {
      std::vector<double> v;
      for (const LinkCaseRun& r : done) v.push_back(k < r.steps.size() ? get(r.steps[k]) : -1);
      return v;
    };
    const StepFigures& first = done.front().steps[k];
    // A step that never reached 85 % shows as 99 s in the reach column.
    std::printf("  %-24s %6.0f %16s %16s %16s %15s %16s %16s %16s\n", first.name.c_str(), first.capKbps,
                spread(col([](const StepFigures& f) { return f.reachSeconds < 0 ? 99.0 : f.reachSeconds; }), "%.1f")
                    .c_str(),
                spread(col([](const StepFigures& f) { return f.sharePercent; }), "%.0f").c_str(),
                spread(col([](const StepFigures& f) { return f.peakPercent; }), "%.0f").c_str(),
                spread(col([](const StepFigures& f) { return f.lossPercent; }), "%.2f").c_str(),
                spread(col([](const StepFigures& f) { return f.queueMs; }), "%.0f").c_str(),
                spread(col([](const StepFigures& f) { return f.mouthToEarMs; }), "%.0f").c_str(),
                spread(col([](const StepFigures& f) { return f.glassToGlassMs; }), "%.0f").c_str());
    if (c.calls == 2 && first.linkKbps > 0)
      for (int i = 0; i < 2; ++i)
        std::printf("  %-24s call %d from 20 s on: %s %% of the link\n", "", i + 1,
                    spread(col([i](const StepFigures& f) { return f.callSharePercent[i]; }), "%.0f").c_str());
  }
  std::vector<size_t> order(done.size());
  std::iota(order.begin(), order.end(), 0);
  // Weakest run first, so the front is the worst. Of 3 runs the median is the second; of 4 it is
  // the third, the stronger of the middle two. A single run is written under both labels.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return runScore(done[a]) < runScore(done[b]); });
  for (const auto& [label, index] : {std::make_pair(std::string("median"), order[order.size() / 2]),
                                     std::make_pair(std::string("worst"), order.front())}) {
    const std::string csv = paths.outDir + "/" + c.name + "_" + label + ".csv";
    const std::string svg = paths.outDir + "/" + c.name + "_" + label + ".svg";
    if (!writeSamples(csv, done[index], c.calls)) {
      std::fprintf(stderr, "net_bench: %s could not be written\n", csv.c_str());
      // Without its CSV there is nothing to plot, but the other label is still tried.
      continue;
    }
    const bool drawn = plot(csv, svg, "net_bench " + c.name + ", " + label + " run (" + std::to_string(index + 1) + ")",
                            c.calls, plotTopKbps(done[index], c.calls));
    std::printf("  %s run %zu: %s%s\n", label.c_str(), index + 1, csv.c_str(), drawn ? (", " + svg).c_str() : "");
  }
  return ok;
}

}  // namespace net_bench
