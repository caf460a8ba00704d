// net_bench: one-to-one audio and video calls between two call processes in the network lab
// (tests/support/netlab), each side in a home behind a port-keeping NAT, the test relay on the
// public host.
//   net_bench [--case fixed|changing|queue_short|queue_long|shared|direct|loss] [--runs N] [--seconds N]
//             [--out DIR] [--y4m FILE]
// The rate cases (tests/support/netlab/link_cases.h) run N times each (default 5) and print per step
// the min/median/max over the runs of their figures (net_link_runs.h); --seconds N makes the first
// step N s long (30 by default), the others in proportion.
// The loss case (5 % loss each way with 40 ms delay and 30 ms jitter, rate not limited) runs once:
// the time the caller's send bitrate took to settle, the steady send bitrate, the caller's send-side
// estimate and bandwidth profile, the loss on the way (packets the caller offered to its link
// against those that reached the callee's router), the audio the callee counted lost, and the median
// mouth-to-ear and glass-to-glass delays caller -> callee; a CSV of the caller's send bitrate,
// estimate and encoder target twice a second, and an SVG plot of it beside (gnuplot).
//   net_bench --group [--seconds N] [--out DIR]   (the group call form: net_bench_group.cc)
// --meeting runs the meeting form of the slow-link case instead: three meeting processes, one of
// them on a slow link (net_bench_meeting.h).
// (--out default /tmp/net_bench). Needs root (namespaces). NET_BENCH_KEEP=1 keeps the calls' folders,
// with the engine's log lines in each side's call_log.txt.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/orlix_call_process/net_bench_group.h"
#include "bench/orlix_call_process/net_bench_meeting.h"
#include "bench/orlix_call_process/net_link_runs.h"
#include "bench/orlix_call_process/net_report.h"
#include "bench/orlix_call_process/net_run.h"
#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/call_pair/two_process_call.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/netlab/link_cases.h"
#include "tests/support/netlab/net_lab.h"

using namespace testing_support;
using namespace net_bench;

namespace {

struct CaseSpec {
  std::string name;
  std::vector<CasePhase> phases;
};

// The loss case; the rate cases are the link cases of tests/support/netlab/link_cases.h.
std::vector<CaseSpec> cases(int seconds) {
  return {
      {"loss", {{{"5 % loss, 40+30 ms jitter", seconds, 0}, {0, 40, 30, 5}}}},
  };
}

uint64_t upPackets(const NetLab::Counters& c) {
  return c.upRelayUdpPackets + c.upRelayTcpPackets + c.upDirectPackets;
}
uint64_t downPackets(const NetLab::Counters& c) {
  return c.downRelayUdpPackets + c.downRelayTcpPackets + c.downDirectPackets;
}
uint64_t upBytes(const NetLab::Counters& c) { return c.upRelayUdpBytes + c.upRelayTcpBytes + c.upDirectBytes; }

double medianAfter(std::vector<double> v, size_t skip) {
  if (v.size() > skip * 2) v.erase(v.begin(), v.begin() + static_cast<long>(skip));
  return v.empty() ? -1 : media_tools::median(v);
}

struct Paths {
  std::string program, relay, y4m, wav, calleeWav;
};

bool runCase(const CaseSpec& scenario, const Paths& paths, const std::string& outDir) {
  NetLab lab;
  if (!lab.ok()) {
    std::fprintf(stderr, "net_bench: the network lab did not start: %s\n", lab.error().c_str());
    return false;
  }
  const int a = lab.addHome(NetLab::Nat::PortKeeping), b = lab.addHome(NetLab::Nat::PortKeeping);
  if (a < 0 || b < 0) {
    std::fprintf(stderr, "net_bench: no home: %s\n", lab.error().c_str());
    return false;
  }
  RelayProcess relay;
  relay.runOn(lab.publicCommand(), NetLab::kPublicHost);
  if (!relay.start(paths.relay, 3478, 3478)) {
    std::fprintf(stderr, "net_bench: the test relay did not start: %s\n", relay.error().c_str());
    return false;
  }
  const std::string dir = outDir + "/" + scenario.name + "_call";
  mkdir(dir.c_str(), 0755);
  TwoProcessCall::Options o;
  o.program = paths.program;
  o.serverJson = relay.serverJson();
  o.outDir = dir;
  o.inputWav = paths.wav;
  o.calleeInputWav = paths.calleeWav;
  o.cameraY4m = paths.y4m;
  o.recordReceivedVideo = false;
  if (std::getenv("NET_BENCH_KEEP")) {
    // The engine's own lines go into the kept call logs too.
    Json::Value engine = CallProcesses::srtpConfig();
    engine["appLog"] = 9;
    o.engineConfig = CallProcesses::compact(engine);
  }
  TwoProcessCall call(o);
  call.side(0).commandPrefix = lab.homeCommand(a);
  call.side(1).commandPrefix = lab.homeCommand(b);
  const std::string trace = call.side(0).folder + "/stages.txt";
  unlink(trace.c_str());
  call.side(0).env["RORA_STAGE_TRACE"] = trace;
  if (!call.start() || !call.placeCall()) {
    std::fprintf(stderr, "net_bench: the call did not start\n%s\n", call.describe().c_str());
    relay.stop();
    return false;
  }
  // Per phase: the caller's router's packets out against the callee's router's packets in.
  std::vector<std::pair<uint64_t, uint64_t>> marks;
  LinkHooks hooks;
  hooks.apply = [&](const LinkSetting& s) {
    const NetLab::Counters ca = lab.counters(a), cb = lab.counters(b);
    marks.emplace_back(upPackets(ca), downPackets(cb));
    return lab.shape(a, {static_cast<int>(s.rateKbps), s.delayMs, s.jitterMs}) && lab.setLoss(a, s.lossPercent);
  };
  hooks.callerTxBytes = [&]() -> long long { return static_cast<long long>(upBytes(lab.counters(a))); };
  CaseResult r = runPhases(call, scenario.phases, hooks, trace);
  {
    const NetLab::Counters ca = lab.counters(a), cb = lab.counters(b);
    marks.emplace_back(upPackets(ca), downPackets(cb));
  }
  const bool ended = r.ran && call.endCall(0);
  call.bye();
  relay.stop();
  if (!ended) {
    std::fprintf(stderr, "net_bench: case \"%s\" broke off\n%s\n", scenario.name.c_str(), call.describe().c_str());
    return false;
  }
  for (size_t i = 0; i < r.phases.size() && i + 1 < marks.size(); ++i) {
    const double up = double(marks[i + 1].first - marks[i].first), down = double(marks[i + 1].second - marks[i].second);
    r.phases[i].linkLossPercent = up > 0 ? std::max(0.0, 100 * (up - down) / up) : -1;
  }
  CaseDelays d;
  // The first five seconds of clicks and frames are the call's start.
  d.mouthToEarMs = medianAfter(mouthToEar(call, 0, 1, paths.wav), 5);
  d.glassToGlassMs = medianAfter(glassToGlass(call, 0, 1, 5000), 0);
  const CallFigures callee = measureSide(call, 1, "");
  const std::string lost = findSummaryValue(callee.summary, {"TotalLoss"});
  const std::string received = findSummaryValue(callee.summary, {"RxTotalPkt"});
  if (lost != "n/a" && received != "n/a") {
    const double l = std::atof(lost.c_str()), n = std::atof(received.c_str());
    if (l + n > 0) d.lossPercent = 100 * l / (l + n);
  }
  const std::string csv = outDir + "/" + scenario.name + ".csv", svg = outDir + "/" + scenario.name + ".svg";
  if (!writeCsv(csv, r.samples)) std::fprintf(stderr, "net_bench: %s could not be written\n", csv.c_str());
  bool limited = false;
  for (const CasePhase& p : scenario.phases) limited = limited || p.link.rateKbps > 0;
  const bool plotted = plotCsv(csv, svg, "net_bench " + scenario.name + ": the caller's send bitrate, estimate and link rate",
                               limited);
  printCase(scenario.name, r, d, csv, plotted ? svg : "");
  if (!std::getenv("NET_BENCH_KEEP")) {
    std::system(("rm -rf '" + dir + "'").c_str());
  } else {
    // The logs in plain text beside the kept folders.
    for (int i = 0; i < 2; ++i) {
      std::FILE* f = std::fopen((call.side(i).folder + "/call_log.txt").c_str(), "w");
      if (!f) continue;
      const std::string text = call.side(i).callLog();
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // --meeting: the meeting form of the slow-link case (net_bench_meeting.cc).
  bool meetingForm = false;
  std::vector<char*> args(argv, argv + argc);
  args.erase(std::remove_if(args.begin() + 1, args.end(),
                            [&](char* a) {
                              if (std::string(a) != "--meeting") return false;
                              meetingForm = true;
                              return true;
                            }),
             args.end());
  argc = static_cast<int>(args.size());
  argv = args.data();
  bool y4mGiven = false;
  int seconds = 40, runs = 5;
  bool secondsGiven = false;
  std::string only, outDir = "/tmp/net_bench";
  const std::string media = RORA_MEDIA_DIR;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--group")
      return runGroupBench(argc, argv, ANSWERING_CALL_PROCESS_PATH, TEST_RELAY_PROGRAM, media + "/pattern_640x360.y4m");
  Paths paths{ANSWERING_CALL_PROCESS_PATH, TEST_RELAY_PROGRAM, media + "/pattern_1280x720.y4m",
              media + "/tone440_click.wav", media + "/tone660_click.wav"};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--case") only = argv[i + 1];
    else if (k == "--seconds") seconds = std::max(10, std::atoi(argv[i + 1])), secondsGiven = true;
    else if (k == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (k == "--out") outDir = argv[i + 1];
    else if (k == "--y4m") paths.y4m = argv[i + 1], y4mGiven = true;
    else {
      std::fprintf(stderr, "usage: net_bench [--group|--meeting] [--case fixed|changing|queue_short|queue_long|shared|direct|loss] [--runs N] [--seconds N] [--out DIR] [--y4m FILE]\n");
      return 2;
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "usage: net_bench [--group|--meeting] [--case fixed|changing|queue_short|queue_long|shared|direct|loss] [--runs N] [--seconds N] [--out DIR] [--y4m FILE]\n");
    return 2;
  }
  if (const std::string why = NetLab::skipReason(); !why.empty()) {
    std::fprintf(stderr, "net_bench: %s\n", why.c_str());
    return 1;
  }
  for (const std::string& f : {paths.y4m, paths.wav, paths.calleeWav})
    if (access(f.c_str(), R_OK) != 0) {
      std::fprintf(stderr, "net_bench: %s is missing (build the test_media and test_media_720p targets)\n", f.c_str());
      return 1;
    }
  mkdir(outDir.c_str(), 0755);
  if (meetingForm) {
    if (!only.empty() && only != "bottleneck") {
      std::fprintf(stderr, "net_bench: the meeting form has the bottleneck case only\n");
      return 2;
    }
    const MeetingPaths m{RECORDING_KESTRO_MEET_PATH, TEST_RELAY_PROGRAM,
                         y4mGiven ? paths.y4m : media + "/pattern_640x360.y4m", media};
    return runMeetingSlowLink(m, outDir, seconds) ? 0 : 1;
  }
  bool any = false, ok = true;
  if (only == "bottleneck") only = "fixed";  // the name of the fixed case before there were others
  // The rate cases: --seconds N makes the first step N s long (30 by default), the others in proportion.
  const std::vector<LinkCase> linkSet = linkCases(secondsGiven ? seconds / 30.0 : 1.0);
  LinkCasePaths linkPaths{paths.program, paths.relay, paths.y4m, paths.wav, paths.calleeWav, outDir,
                          std::getenv("NET_BENCH_KEEP") != nullptr};
  for (const LinkCase& c : linkSet) {
    if (!only.empty() && c.name != only) continue;
    any = true;
    ok = runLinkCaseTimes(c, linkPaths, runs) && ok;
  }
  for (const CaseSpec& c : cases(seconds)) {
    if (!only.empty() && c.name != only) continue;
    any = true;
    ok = runCase(c, paths, outDir) && ok;
  }
  if (!any) {
    std::fprintf(stderr, "net_bench: no case \"%s\" (fixed, changing, queue_short, queue_long, shared, direct, loss)\n",
                 only.c_str());
    return 2;
  }
  return ok ? 0 : 1;
}
