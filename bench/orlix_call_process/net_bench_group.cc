// net_bench --group: the slow-link case for a group call of three call processes, each in a home of
// the network lab behind a NAT, the test group server on the public host. Member 2's link runs at
// full speed, then at 500 kbit/s with 60 ms each way, then open again. Every second it samples, per
// member, the bytes its link carried each way, and per partner the frames the member rendered from
// it and their height; it prints a table per phase and writes a CSV of the samples and an SVG plot
// (gnuplot). NET_BENCH_KEEP=1 keeps the call's folders, with each member's log as text.
//   net_bench --group [--seconds N] [--out DIR]   (N: length of the slow phase, default 30)
#include "bench/orlix_call_process/net_bench_group.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/orlix_call_process/net_run.h"
#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/group_process_call.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/netlab/net_lab.h"

using namespace testing_support;

namespace net_bench {
namespace {


// One stretch of the run: its length in seconds and the shape put on the slow member's link for
// that time. The phase's place in the list is the number a sample stores.
struct GroupPhase {
  std::string name;
  int seconds;
  NetLab::Shape shape;
};

// One sampled second. The pair tables are indexed by receiver first and partner second; their
// diagonal stays 0, because a member is not measured against itself.
struct GroupSample {
  double t = 0;
  int phase = 0;
  double downKbps[kMembers] = {}, upKbps[kMembers] = {};
  int sentLayer[kMembers] = {};         // the top spatial layer each member sent, at the server
  int fps[kMembers][kMembers] = {};     // [member][partner]: frames rendered in the second
  int height[kMembers][kMembers] = {};  // the tallest of them
};

// Fills frames and height for one receiver and one partner from the receiver's frame times, which
// are read afresh on each call. The window is half open: a frame stamped exactly toUs is left out,
// so it cannot count in two successive seconds. With no frame in the window both results are 0.
void partnerSecond(const CallProcesses::Side& s, int partnerId, int64_t fromUs, int64_t toUs, int* frames, int* height) {
  *frames = 0;
  *height = 0;
  for (const FrameTime& t : readFrameTimes(s.frameTimes())) {
    if (!t.partner || t.partnerId != partnerId || t.us < fromUs || t.us >= toUs) continue;
    ++*frames;
    *height = std::max(*height, t.height);
  }
}

// The column order is a contract with downColumn and heightColumn: time and phase, then per member
// three link figures followed by a frame rate and a height for each partner. A column added or
// moved here has to be carried over to both. The call is needed for the members' names.
bool writeCsv(const std::string& path, const std::vector<GroupSample>& samples, GroupProcessCall& call) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "seconds,phase");
  for (int i = 0; i < kMembers; ++i) {
    const std::string& m = call.side(i).name;
    std::fprintf(f, ",%s_down_kbps,%s_up_kbps,%s_sent_layer", m.c_str(), m.c_str(), m.c_str());
    for (int j = 0; j < kMembers; ++j)
      if (i != j)
        std::fprintf(f, ",%s_from_%s_fps,%s_from_%s_height", m.c_str(), call.side(j).name.c_str(), m.c_str(),
                     call.side(j).name.c_str());
  }
  std::fprintf(f, "\n");
  for (const GroupSample& s : samples) {
    std::fprintf(f, "%.1f,%d", s.t, s.phase);
    for (int i = 0; i < kMembers; ++i) {
      std::fprintf(f, ",%.0f,%.0f,%d", s.downKbps[i], s.upKbps[i], s.sentLayer[i]);
      for (int j = 0; j < kMembers; ++j)
        if (i != j) std::fprintf(f, ",%d,%d", s.fps[i][j], s.height[i][j]);
    }
    std::fprintf(f, "\n");
  }
  // Closing flushes what is still buffered, so a full disk may show up only here; the result
  // decides whether the file counts as written.
  return std::fclose(f) == 0;
}

// Column numbers (1-based) of the CSV above.
int downColumn(int i) { return 3 + i * (3 + 2 * (kMembers - 1)); }
// With three members a member's block has 7 columns, so the blocks start at 3, 10 and 17. A member
// has no columns for itself, so the partners after it move up by one. For i = 0, j = 1, k is 0 and
// the height is in column 3 + 3 + 0 + 1 = 7; for i = 2, j = 1, k is 1 and it is in 17 + 3 + 2 + 1
// = 23.
int heightColumn(int i, int j) {
  const int k = j < i ? j : j - 1;
  return downColumn(i) + 3 + 2 * k + 1;
}

// Writes a gnuplot script beside the SVG and runs it; the script stays there afterwards. The CSV
// has to be written and closed by then. True means that gnuplot exited with 0.
bool plot(const std::string& csv, const std::string& svg, GroupProcessCall& call) {
  const std::string script = svg + ".gnuplot";
  std::FILE* f = std::fopen(script.c_str(), "w");
  if (!f) return false;
  std::fprintf(f,
               "set terminal svg size 1000,800 dynamic noenhanced background rgb 'white'\n"
               "set output '%s'\n"
               "set datafile separator ','\n"
               "set key outside right top vertical\n"
               "set grid\n"
               "set multiplot layout 2,1 title \"net_bench --group: member 2 at 500 kbit/s in the middle phase\"\n"
               "set ylabel 'kbit/s received'\n"
               "set yrange [0:*]\n"
               "plot ",
               svg.c_str());
  // "every ::1" skips the CSV's header line.
  for (int i = 0; i < kMembers; ++i)
    std::fprintf(f, "%s'%s' using 1:%d every ::1 with lines lw 2 title '%s'", i ? ", " : "", csv.c_str(), downColumn(i),
                 call.side(i).name.c_str());
  std::fprintf(f, "\nset xlabel 'seconds'\nset ylabel 'lines received'\nplot ");
  // The diagonal is skipped below, so a flag rather than i or j tells whether a curve needs a
  // comma before it.
  bool first = true;
  for (int i = 0; i < kMembers; ++i)
    for (int j = 0; j < kMembers; ++j) {
      if (i == j) continue;
      std::fprintf(f, "%s'%s' using 1:%d every ::1 with steps lw 2 title '%s from %s'", first ? "" : ", ", csv.c_str(),
                   heightColumn(i, j), call.side(i).name.c_str(), call.side(j).name.c_str());
      first = false;
    }
  std::fprintf(f, "\nunset multiplot\n");
  if (std::fclose(f) != 0) return false;
  return std::system(("gnuplot '" + script + "'").c_str()) == 0;
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  // No values give 0 rather than a division by zero.
  return v.empty() ? 0 : sum / double(v.size());
}

}  // namespace

// Returns the exit code: 0 once the call has lasted through the phases, 1 when the lab, the server
// or the call fails. The set-up order matters: the server and the processes run inside the lab,
// and the call options take the server's JSON.
int runGroupSlowLink(int seconds, const std::string& outDir, const std::string& program, const std::string& server,
                     const std::string& y4m) {
  // The opening phase gets half the slow phase's length but at least 10 s. With 30 the phases last
  // 15, 30 and 30 s, 75 s in all; with 10 they last 10 s each.
  const std::vector<GroupPhase> phases = {{"all links open", std::max(10, seconds / 2), {0, 0, 0}},
                                          {"member2 at 500 kbit/s, 60 ms each way", seconds, {500, 60, 0}},
                                          {"open again", seconds, {0, 0, 0}}};
  int total = 0;
  for (const GroupPhase& p : phases) total += p.seconds;
  NetLab lab;
  if (!lab.ok()) {
    std::fprintf(stderr, "net_bench: the network lab did not start: %s\n", lab.error().c_str());
    return 1;
  }
  int home[kMembers];
  for (int i = 0; i < kMembers; ++i)
    if ((home[i] = lab.addHome(NetLab::Nat::PortKeeping)) < 0) {
      std::fprintf(stderr, "net_bench: no home: %s\n", lab.error().c_str());
      return 1;
    }
  RelayProcess relay;
  // The server's place on the public host has to be set before it starts.
  relay.runOn(lab.publicCommand(), NetLab::kPublicHost);
  if (!relay.start(server, 3478, 3478, "", true)) {
    std::fprintf(stderr, "net_bench: the test group server did not start: %s\n", relay.error().c_str());
    return 1;
  }
  // Each receiver gets the layers its link carries, as from a group server.
  if (!relay.forwardLayers("")) {
    std::fprintf(stderr, "net_bench: the test group server does not forward layers: %s\n", relay.error().c_str());
    relay.stop();
    return 1;
  }
  mkdir(outDir.c_str(), 0755);
  const std::string dir = outDir + "/group_call";
  mkdir(dir.c_str(), 0755);
  GroupProcessCall::Options o;
  o.program = program;
  o.serverJson = relay.serverJson(1);
  o.outDir = dir;
  o.cameraY4m = y4m;
  o.recordReceivedVideo = false;
  o.members = kMembers;
  // Kept folders also get the engine's lines in each member's log.
  o.debugLog = std::getenv("NET_BENCH_KEEP") != nullptr;
  // Each member gets a tone of its own, 440, 660 or 880 Hz. It lasts 20 s longer than the phases
  // together, 95 s by default, which leaves time for placing the call.
  for (int i = 0; i < kMembers; ++i) {
    media_tools::ToneParams t;
    t.toneHz = 440 + 220 * i;
    t.seconds = total + 20;
    t.clickEveryMs = 0;
    o.inputWavs.push_back(dir + "/tone" + std::to_string(i) + ".wav");
    media_tools::writeWav(o.inputWavs.back(), media_tools::makeTone(t), t.rate);
  }
  GroupProcessCall call(o);
  // The prefix makes a member's process run in its own home, so it has to be set before start.
  for (int i = 0; i < kMembers; ++i) call.side(i).commandPrefix = lab.homeCommand(home[i]);
  if (!call.start() || !call.placeCall(40000)) {
    std::fprintf(stderr, "net_bench: the group call did not start\n%s\n", call.describe().c_str());
    relay.stop();
    return 1;
  }
  // Two seconds of call pass before the counters are first read, so the traffic of placing the
  // call is in no sample.
  call.run(2000);
  std::vector<GroupSample> samples;
  NetLab::Counters last[kMembers];
  for (int i = 0; i < kMembers; ++i) last[i] = lab.counters(home[i]);
  const int64_t startUs = monotonicUs();
  bool ran = true;
  // ran turns false when the call breaks off and ends both loops; the samples are then not
  // reported.
  for (size_t p = 0; ran && p < phases.size(); ++p) {
    // Set once per phase and on the slow member's home alone; it holds until the next phase sets
    // another.
    lab.shape(home[kSlow], phases[p].shape);
    for (int s = 0; ran && s < phases[p].seconds; ++s) {
      const int64_t fromUs = monotonicUs();
      // The wait need not last exactly 1000 ms, so the rates are divided by the time measured
      // around it.
      ran = call.run(1000);
      const int64_t toUs = monotonicUs();
      GroupSample g;
      g.t = double(toUs - startUs) / 1e6;
      g.phase = int(p);
      const double secs = double(toUs - fromUs) / 1e6;
      for (int i = 0; i < kMembers; ++i) {
        const NetLab::Counters c = lab.counters(home[i]);
        // The counters are running totals, so the traffic of a sample is the difference from the
        // last reading, UDP and TCP together. 62500 bytes in 1 s give 62500 * 8 / 1000 = 500
        // kbit/s; over 1.25 s they give 400.
        g.downKbps[i] = double(c.downRelayUdpBytes + c.downRelayTcpBytes - last[i].downRelayUdpBytes -
                               last[i].downRelayTcpBytes) * 8 / 1000 / secs;
        g.upKbps[i] = double(c.upRelayUdpBytes + c.upRelayTcpBytes - last[i].upRelayUdpBytes - last[i].upRelayTcpBytes) *
                      8 / 1000 / secs;
        // Has to follow both rates, which still need the old reading.
        last[i] = c;
        g.sentLayer[i] = relay.sentLayer(call.side(i).userId);
        for (int j = 0; j < kMembers; ++j)
          if (i != j) partnerSecond(call.side(i), call.side(j).userId, fromUs, toUs, &g.fps[i][j], &g.height[i][j]);
      }
      samples.push_back(g);
    }
  }
  // The members leave last to first while the server still runs. The call object is used further
  // on, for names and logs.
  for (int i = kMembers - 1; i >= 0; --i) call.leave(i);
  call.bye();
  relay.stop();
  if (!ran) {
    std::fprintf(stderr, "net_bench: the group call broke off\n%s\n", call.describe().c_str());
    return 1;
  }
  const std::string csv = outDir + "/group_slow_link.csv", svg = outDir + "/group_slow_link.svg";
  const bool written = writeCsv(csv, samples, call);
  // gnuplot reads the CSV, so a failed write skips the plot.
  const bool plotted = written && plot(csv, svg, call);
  std::printf("net_bench --group: slow link (member2)\n");
  for (size_t p = 0; p < phases.size(); ++p) {
    std::printf("  phase %zu: %s, %d s (means over its second half)\n", p + 1, phases[p].name.c_str(),
                phases[p].seconds);
    std::vector<const GroupSample*> in;
    for (const GroupSample& s : samples)
      if (s.phase == int(p)) in.push_back(&s);
    // Drops the phase's first half, where the call may still be adapting to the changed link. Of
    // 15 samples 7 go and 8 stay.
    in.erase(in.begin(), in.begin() + long(in.size() / 2));
    for (int i = 0; i < kMembers; ++i) {
      std::vector<double> down, up, layer;
      for (const GroupSample* s : in) {
        down.push_back(s->downKbps[i]);
        up.push_back(s->upKbps[i]);
        layer.push_back(s->sentLayer[i]);
      }
      std::printf("    %-8s link down %5.0f kbit/s, up %5.0f kbit/s, sends layers up to %.0f;", call.side(i).name.c_str(),
                  mean(down), mean(up), layer.empty() ? -1.0 : media_tools::median(layer));
      for (int j = 0; j < kMembers; ++j) {
        if (i == j) continue;
        std::vector<double> fps, height;
        for (const GroupSample* s : in) {
          fps.push_back(s->fps[i][j]);
          // A second without frames has height 0. It counts in the mean frame rate but is kept out
          // of the heights, where it would pull the median towards a size that was not shown.
          if (s->height[i][j] > 0) height.push_back(s->height[i][j]);
        }
        std::printf(" from %s %4.1f fps at %3.0f lines;", call.side(j).name.c_str(), mean(fps),
                    height.empty() ? 0.0 : media_tools::median(height));
      }
      std::printf("\n");
    }
  }
  std::printf("  samples: %s%s%s\n", written ? csv.c_str() : "(not written)", plotted ? ", plot: " : "",
              plotted ? svg.c_str() : "");
  if (std::getenv("NET_BENCH_KEEP")) {
    // The members' logs, readable, beside their folders.
    for (int i = 0; i < kMembers; ++i)
      if (std::FILE* f = std::fopen((dir + "/" + call.side(i).name + ".log.txt").c_str(), "w")) {
        const std::string text = call.side(i).callLog();
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
      }
  } else {
    // The CSV and the SVG lie one level up and survive this. A run that failed has returned
    // earlier, so its folder stays.
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  return 0;
}

int runGroupBench(int argc, char** argv, const std::string& program, const std::string& server,
                  const std::string& y4m) {
  int seconds = 30;
  std::string outDir = "/tmp/net_bench";
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    if (k == "--group") continue;
    // An option given last, without its value, falls through to the usage text and exit code 2.
    // atoi yields 0 for text that is no number, so such a value becomes 10 s, as does a number
    // below 10.
    if (i + 1 < argc && k == "--seconds") {
      seconds = std::max(10, std::atoi(argv[++i]));
    } else if (i + 1 < argc && k == "--out") {
      outDir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: net_bench --group [--seconds N] [--out DIR]\n");
      return 2;
    }
  }
  // Asked after the arguments are parsed, so a wrong option is reported even where the lab cannot
  // run.
  if (const std::string why = NetLab::skipReason(); !why.empty()) {
    std::fprintf(stderr, "net_bench: %s\n", why.c_str());
    return 1;
  }
  return runGroupSlowLink(seconds, outDir, program, server, y4m);
}

}  // namespace net_bench
