// group_bench: group calls of 3, 6 and 9 call processes through the test group server on loopback,
// measuring each member's CPU as a share of one core and its memory, the frames the members
// rendered of each other, the server's CPU per forwarded packet, and mouth-to-ear delay (the host's
// clicks found in the first member's speaker file, median of 10). A member's CPU is shown with the
// part the test entry's frame recording took beside it (its own cost, not the program's). Each case
// runs three times: the highest member CPU is given as minimum, median and maximum (the goal holds
// the median), then the medians against the number of members. After each call the same bench
// process measures the floor of the busiest member's CPU (bench/member_floor.h: its encoder on the
// same camera file with the layers the server saw it send, once a second, its decoders on the layers
// it rendered, its audio codec, through the engine's codec adapters alone) and gives the member's CPU
// as a ratio to it, a figure that holds across machines.
//   group_bench [--seconds N] [--members N ...] [--runs N]   (default 20 s; 3, 6 and 9 members; 3 runs)
// The long form runs each case once for N minutes and gives each member's memory after the first
// minute and at the end, and its growth per minute (default 3 members):
//   group_bench --minutes N [--members N ...]
// --record writes every received frame to a y4m file, as the demo does.
// GROUP_BENCH_KEEP=1 keeps the call's folders (logs, frame times) in /tmp.
// BENCH_WRAP="TOOL ARGS" (BENCH_WRAP_SIDE=I) runs one member under a profiler.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/member_floor.h"
#include "bench/member_runs.h"
#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/group_process_call.h"
#include "tests/support/call_pair/process_usage.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/media_tools/test_media.h"

using namespace testing_support;

namespace {

constexpr double kMouthToEarGoalMs = 200;
bool record = false;  // every received frame to a y4m file, as the demo does

// Highest member CPU, as a share of one core, by member count.
double cpuGoal(int members) { return members <= 6 ? 0.30 : 0.40; }
// The busiest member's CPU beyond its codec floor, as a share of one core, by member count.
const std::map<int, double> kBeyondFloorGoals = {{3, 0.0535}, {6, 0.076}, {9, 0.095}};

// One call of `members` for `seconds` (or, with `minutes`, the long form); the highest member CPU
// goes to `worst`, the floor of that member's codec work to `floor`.
bool runOnce(int members, int seconds, int minutes, const std::string& media, double* worst, double* floor) {
  char dir[] = "/tmp/group_bench_XXXXXX";
  if (!mkdtemp(dir)) return false;
  GroupProcessCall::Options o;
  o.program = ANSWERING_CALL_PROCESS_PATH;
  o.outDir = dir;
  o.cameraY4m = media + "/pattern_640x360.y4m";
  o.recordReceivedVideo = record;
  o.members = members;
  const Json::Value engineConfig = CallProcesses::srtpConfig();
  o.engineConfig = CallProcesses::compact(engineConfig);
  const std::vector<std::string> wavs = writeMemberTones(dir, members);
  o.inputWavs = wavs;
  RelayProcess server;
  if (!server.start(TEST_RELAY_PROGRAM, 0, 0, "", true)) {
    std::fprintf(stderr, "group_bench: the test group server did not start: %s\n", server.error().c_str());
    return false;
  }
  // Each member gets the layers its window asks for, as from a group server.
  if (!server.forwardLayers("")) {
    std::fprintf(stderr, "group_bench: the test group server does not forward layers: %s\n", server.error().c_str());
    return false;
  }
  o.serverJson = server.serverJson();
  GroupProcessCall call(o);
  bench_support::wrapSide(call);
  if (!call.start() || !call.placeCall(60000)) {
    std::fprintf(stderr, "group_bench: the group call did not start\n%s\n", call.describe().c_str());
    return false;
  }
  call.run(1000);  // settling
  const long long serverTicks0 = cpuTicks(server.pid());
  const double from = monoSeconds();
  ProcessUsage usage;
  bench_support::MemoryRun memory;
  bench_support::LayerSamples sent;  // per member: the top layer the server saw it send, once a second
  const bool ran = minutes > 0 ? bench_support::runLong(call, minutes, memory) : bench_support::measureUsageSampling(call, seconds * 1000, usage, [&](int i) {
                                 return server.sentLayer(call.side(i).userId);
                               }, sent);
  const double to = monoSeconds();
  const long long serverTicks1 = cpuTicks(server.pid());
  bool left = ran;
  for (int i = members - 1; left && i >= 0; --i) left = call.leave(i);
  call.bye();
  server.stop();
  if (!left) {
    std::fprintf(stderr, "group_bench: the group call broke off\n%s\n", call.describe().c_str());
    return false;
  }
  const double hz = double(sysconf(_SC_CLK_TCK));
  // The member with the highest CPU; the floor of its codec work, measured now that the call is over.
  int highest = 0;
  if (minutes > 0) {
    for (int i = 1; i < members; ++i)
      if (memory.cpuShare[size_t(i)] > memory.cpuShare[size_t(highest)]) highest = i;
  } else {
    for (int i = 1; i < members; ++i)
      if (usage.cpuShare[size_t(i)] > usage.cpuShare[size_t(highest)]) highest = i;
  }
  bench_support::FloorPlan plan = bench_support::groupFloorPlan(engineConfig, false, members - 1, o.cameraY4m,
                                                                wavs[size_t(highest)], std::min(seconds, 20));
  bench_support::setDecodedLayers(plan, call, highest, from, to);
  std::string floorText;
  const bench_support::FloorFigures floorFigures =
      bench_support::runSampledFloor(plan, size_t(highest) < sent.size() ? sent[size_t(highest)] : std::map<int, int>(),
                                     &floorText);
  *floor = floorFigures.ok ? floorFigures.share() : 0;
  if (minutes > 0) {
    std::printf("group_bench: %d members, %d min at 640x360 through the test group server on loopback\n", members,
                minutes);
    bench_support::printMemoryGrowth(call, memory);
    *worst = *std::max_element(memory.cpuShare.begin(), memory.cpuShare.end());
  } else {
    std::printf("group_bench: %d members, %d s at 640x360 through the test group server on loopback\n", members,
                seconds);
    *worst = 0;
    for (int i = 0; i < members; ++i) {
      const double share = usage.cpuShare[size_t(i)];
      *worst = std::max(*worst, share);
      std::printf("  %-10s CPU %6.1f %% of one core (frame recording %.1f %%), RSS %lld MB\n",
                  call.side(i).name.c_str(), 100 * share, 100 * usage.recorderShare[size_t(i)],
                  usage.rssKb[size_t(i)] / 1024);
    }
    std::printf("  highest member CPU %.1f %% of one core\n", 100 * *worst);
  }
  std::printf("  %s: %s\n", call.side(highest).name.c_str(), floorText.c_str());
  if (*floor > 0)
    std::printf("  %s CPU %.1f %% of one core, floor %.1f %%: %.2f times the floor\n", call.side(highest).name.c_str(),
                100 * *worst, 100 * *floor, *worst / *floor);
  bench_support::printReceivedFrames(bench_support::receivedFrames(call, from, to));
  const int forwarded = server.relayed();
  if (forwarded > 0)
    std::printf("  server: %d packets forwarded, %.1f us CPU per forwarded packet\n", forwarded,
                1e6 * double(serverTicks1 - serverTicks0) / hz / forwarded);
  printMouthToEar("mouth-to-ear host->member1", mouthToEar(call, 0, 1, wavs[0]), kMouthToEarGoalMs);
  if (!std::getenv("GROUP_BENCH_KEEP")) std::system((std::string("rm -rf ") + dir).c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20, runs = 3, minutes = 0;
  std::vector<int> sizes;
  for (int i = 1; i < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--help" || k == "-h") {
      std::printf("usage: group_bench [--seconds N] [--members N ...] [--runs N] [--minutes N] [--record]\n");
      return 0;
    }
    if (k == "--record") {
      record = true;
      --i;
    } else if (i + 1 >= argc) {
      std::fprintf(stderr, "group_bench: %s needs a value\n", k.c_str());
      return 2;
    } else if (k == "--seconds") {
      seconds = std::atoi(argv[i + 1]);
    } else if (k == "--members") {
      sizes.push_back(std::atoi(argv[i + 1]));
    } else if (k == "--runs") {
      runs = std::max(1, std::atoi(argv[i + 1]));
    } else if (k == "--minutes") {
      minutes = std::max(1, std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: group_bench [--seconds N] [--members N ...] [--runs N] [--minutes N] [--record]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = minutes > 0 ? std::vector<int>{3} : std::vector<int>{3, 6, 9};
  if (minutes > 0) runs = 1;
  bool ok = true;
  bench_support::CpuRuns cpu;
  std::vector<std::pair<int, std::vector<bench_support::FloorRun>>> floors;
  for (int n : sizes) {
    floors.emplace_back(n, std::vector<bench_support::FloorRun>());
    for (int r = 0; r < runs; ++r) {
      double worst = 0, floor = 0;
      if (runOnce(n, seconds, minutes, RORA_MEDIA_DIR, &worst, &floor)) {
        cpu[n].push_back(worst);
        if (floor > 0) floors.back().second.push_back({worst, floor});
      } else {
        ok = false;
      }
    }
  }
  std::printf("group_bench: highest member CPU by members\n");
  for (const auto& [n, v] : cpu) bench_support::printCpuSpread("members", n, v, cpuGoal(n));
  bench_support::printCpuGrowth("member", cpu);
  bench_support::printFloorTable("member", floors, kBeyondFloorGoals);
  return ok ? 0 : 1;
}
