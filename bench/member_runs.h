// Figures shared by the group call and meeting benchmarks: a case run several times (the spread
// of the highest member CPU), CPU per member against the number of members, the frames each member
// received from its partners, and the long form's memory growth.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/call_processes.h"
#include "tests/support/call_pair/process_usage.h"

namespace bench_support {

// BENCH_WRAP="TOOL ARGS" runs one process under a profiler (BENCH_WRAP_SIDE=I picks which, default
// 0). Its CPU and memory figures are then the tool's.
inline void wrapSide(testing_support::CallProcesses& call) {
  const char* wrap = std::getenv("BENCH_WRAP");
  if (!wrap || !*wrap) return;
  const char* side = std::getenv("BENCH_WRAP_SIDE");
  const int i = side ? std::atoi(side) : 0;
  if (i < 0 || i >= call.sideCount()) return;
  std::istringstream words(wrap);
  std::string w;
  while (words >> w) call.side(i).commandPrefix.push_back(w);
}

struct Spread {
  double min = 0, median = 0, max = 0;
};

inline Spread spreadOf(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.min = v.front();
  s.max = v.back();
  const size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return s;
}

// The highest member CPU (a share of one core) of each run, by member count.
using CpuRuns = std::map<int, std::vector<double>>;

// "  6 members: highest member CPU min 28.1 / median 29.3 / max 31.0 % of one core (3 runs)   goal <= 30 % ok"
// The goal is held by the median. Returns whether it was.
inline bool printCpuSpread(const char* unit, int members, const std::vector<double>& runs, double goal) {
  const Spread s = spreadOf(runs);
  const bool ok = s.median <= goal;
  std::printf("  %d %s: highest CPU min %.1f / median %.1f / max %.1f %% of one core (%zu runs)   goal <= %.0f %% %s\n",
              members, unit, 100 * s.min, 100 * s.median, 100 * s.max, runs.size(), 100 * goal, ok ? "ok" : "MISSED");
  return ok;
}

// "  CPU per member by members: 3 -> 22.0 %, 6 -> 29.3 %, 9 -> 38.0 %; +2.7 points per added member"
// (medians; the slope is the least-squares fit over the counts).
inline void printCpuGrowth(const char* unit, const CpuRuns& runs) {
  std::string line;
  std::vector<std::pair<double, double>> points;
  for (const auto& [n, v] : runs) {
    if (v.empty()) continue;
    const double median = spreadOf(v).median;
    char part[48];
    std::snprintf(part, sizeof part, "%s%d -> %.1f %%", line.empty() ? "" : ", ", n, 100 * median);
    line += part;
    points.emplace_back(double(n), 100 * median);
  }
  if (points.empty()) return;
  std::printf("  CPU per %s against %ss (median of the highest): %s", unit, unit, line.c_str());
  if (points.size() >= 2) {
    double mx = 0, my = 0;
    for (const auto& p : points) mx += p.first, my += p.second;
    mx /= double(points.size());
    my /= double(points.size());
    double sxy = 0, sxx = 0;
    for (const auto& p : points) sxy += (p.first - mx) * (p.second - my), sxx += (p.first - mx) * (p.first - mx);
    if (sxx > 0) std::printf("; %+.2f points per added %s", sxy / sxx, unit);
  }
  std::printf("\n");
}

// What the members rendered of their partners between two monotonic times (seconds), from each
// process's frame-time lines: the lowest and the mean frame rate over every member and partner,
// and the largest frame.
struct ReceivedFrames {
  double lowestFps = 0, meanFps = 0;
  int streams = 0;  // member-partner pairs that rendered a frame
  int width = 0, height = 0;
};

inline ReceivedFrames receivedFrames(testing_support::CallProcesses& call, double fromSec, double toSec) {
  ReceivedFrames r;
  const long long from = (long long)(fromSec * 1e6), to = (long long)(toSec * 1e6);
  const double span = toSec - fromSec;
  double sum = 0;
  bool first = true;
  const int members = call.sideCount();
  for (int i = 0; i < members; ++i) {
    std::map<int, int> counts;
    for (const auto& t : testing_support::readFrameTimes(call.side(i).frameTimes())) {
      if (!t.partner || t.us < from || t.us > to) continue;
      ++counts[t.partnerId];
      if (t.width * t.height > r.width * r.height) r.width = t.width, r.height = t.height;
    }
    // A partner that rendered nothing counts as 0 fps.
    std::vector<int> frames;
    for (const auto& c : counts) frames.push_back(c.second);
    frames.resize(std::max(frames.size(), size_t(members - 1)), 0);
    for (int f : frames) {
      const double fps = span > 0 ? f / span : 0;
      sum += fps;
      if (first || fps < r.lowestFps) r.lowestFps = fps;
      first = false;
      if (f > 0) ++r.streams;
    }
  }
  const int pairs = members * (members - 1);
  r.meanFps = pairs > 0 ? sum / pairs : 0;
  return r;
}

inline void printReceivedFrames(const ReceivedFrames& r) {
  std::printf("  received video: %d streams, lowest %.1f fps, mean %.1f fps, largest %dx%d\n", r.streams,
              r.lowestFps, r.meanFps, r.width, r.height);
}

constexpr double kGrowthGoalMbPerMin = 0.5;

// The long form: runs `minutes` minutes, reading each process's resident memory after the first
// minute and at the end (and every minute between, printed as a series). Also the CPU share of
// each process after the first minute. False when a process ended meanwhile.
struct MemoryRun {
  std::vector<std::vector<long long>> rssKbByMinute;  // per process: after minute 1, 2, ... N
  std::vector<double> cpuShare;                       // after the first minute
};

inline bool runLong(testing_support::CallProcesses& call, int minutes, MemoryRun& out) {
  using namespace testing_support;
  const size_t n = size_t(call.sideCount());
  out.rssKbByMinute.assign(n, {});
  out.cpuShare.assign(n, 0);
  std::vector<long long> ticks0(n, 0);
  double t0 = 0;
  for (int m = 1; m <= minutes; ++m) {
    if (!call.run(60000)) return false;
    for (size_t i = 0; i < n; ++i) out.rssKbByMinute[i].push_back(statusKb(call.side(int(i)).child.pid(), "VmRSS"));
    if (m == 1) {
      for (size_t i = 0; i < n; ++i) ticks0[i] = cpuTicks(call.side(int(i)).child.pid());
      t0 = monoSeconds();
    }
  }
  const double wall = monoSeconds() - t0;
  const double hz = double(sysconf(_SC_CLK_TCK));
  if (minutes > 1 && wall > 0)
    for (size_t i = 0; i < n; ++i)
      out.cpuShare[i] = double(cpuTicks(call.side(int(i)).child.pid()) - ticks0[i]) / hz / wall;
  return true;
}

// Per process: RSS after the first minute and at the end, the growth per minute between, against
// the goal; the series by minute. Returns whether every process held the goal.
inline bool printMemoryGrowth(testing_support::CallProcesses& call, const MemoryRun& run) {
  bool all = true;
  for (size_t i = 0; i < run.rssKbByMinute.size(); ++i) {
    const auto& s = run.rssKbByMinute[i];
    if (s.empty()) continue;
    const double first = double(s.front()) / 1024, last = double(s.back()) / 1024;
    const int minutes = int(s.size());
    std::string series;
    for (long long kb : s) series += " " + std::to_string(kb / 1024);
    if (minutes < 2) {
      std::printf("  %-13s RSS %.1f MB after 1 min (a growth needs --minutes 2 or more)\n", call.side(int(i)).name.c_str(),
                  first);
      continue;
    }
    const double perMin = (last - first) / (minutes - 1);
    const bool ok = perMin < kGrowthGoalMbPerMin;
    all = all && ok;
    std::printf("  %-13s RSS %.1f MB after 1 min, %.1f MB after %d min: %+.2f MB/min   goal < %.1f MB/min %s"
                "   CPU %.1f %%\n",
                call.side(int(i)).name.c_str(), first, last, minutes, perMin, kGrowthGoalMbPerMin, ok ? "ok" : "MISSED",
                100 * run.cpuShare[i]);
    // A start-up step (buffers sized up as the bitrate ramps) shows against the steady rate of the
    // second half.
    const int half = minutes / 2;
    if (minutes >= 4)
      std::printf("  %-13s RSS by minute (MB):%s; over the last %d min %+.2f MB/min\n", "", series.c_str(),
                  minutes - half, (last - double(s[size_t(half - 1)]) / 1024) / (minutes - half));
    else
      std::printf("  %-13s RSS by minute (MB):%s\n", "", series.c_str());
  }
  return all;
}

}  // namespace bench_support
