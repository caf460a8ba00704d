// group_bench: group calls of 3 and 6 call processes through the test group server on loopback,
// measuring each member's CPU as a share of one core and its memory, the server's CPU per
// forwarded packet, and mouth-to-ear delay (the host's clicks found in the first member's speaker
// file, median of 10). A member's CPU is shown with the part the test entry's frame recording took
// beside it (its own cost, not the program's).
//   group_bench [--seconds N] [--members N ...]   (default 20 s; 3 and 6 members)
// GROUP_BENCH_KEEP=1 keeps the call's folders (logs, frame times) in /tmp.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/group_process_call.h"
#include "tests/support/call_pair/process_usage.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/media_tools/test_media.h"

using namespace testing_support;

namespace {

constexpr double kMouthToEarGoalMs = 200;
// Highest member CPU, as a share of one core, by member count.
double cpuGoal(int members) { return members <= 3 ? 0.30 : 0.40; }

bool runOnce(int members, int seconds, const std::string& media) {
  char dir[] = "/tmp/group_bench_XXXXXX";
  if (!mkdtemp(dir)) return false;
  GroupProcessCall::Options o;
  o.program = ANSWERING_CALL_PROCESS_PATH;
  o.outDir = dir;
  o.cameraY4m = media + "/pattern_640x360.y4m";
  o.recordReceivedVideo = false;
  o.members = members;
  const std::vector<std::string> wavs = writeMemberTones(dir, members);
  o.inputWavs = wavs;
  RelayProcess server;
  if (!server.start(TEST_RELAY_PROGRAM, 0, 0, "", true)) {
    std::fprintf(stderr, "group_bench: the test group server did not start: %s\n", server.error().c_str());
    return false;
  }
  o.serverJson = server.serverJson();
  GroupProcessCall call(o);
  if (!call.start() || !call.placeCall(60000)) {
    std::fprintf(stderr, "group_bench: the group call did not start\n%s\n", call.describe().c_str());
    return false;
  }
  call.run(1000);  // settling
  const long long serverTicks0 = cpuTicks(server.pid());
  ProcessUsage usage;
  const bool ran = measureUsage(call, seconds * 1000, usage);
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
  std::printf("group_bench: %d members, %d s at 640x360 through the test group server on loopback\n", members,
              seconds);
  double worst = 0;
  for (int i = 0; i < members; ++i) {
    const double share = usage.cpuShare[size_t(i)];
    worst = std::max(worst, share);
    std::printf("  %-10s CPU %6.1f %% of one core (frame recording %.1f %%), RSS %lld MB\n", call.side(i).name.c_str(),
                100 * share, 100 * usage.recorderShare[size_t(i)], usage.rssKb[size_t(i)] / 1024);
  }
  const double goal = cpuGoal(members);
  std::printf("  highest member CPU %.1f %% of one core   goal < %.0f %% %s\n", 100 * worst, 100 * goal,
              worst < goal ? "ok" : "MISSED");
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
  int seconds = 20;
  std::vector<int> sizes;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--seconds") {
      seconds = std::atoi(argv[i + 1]);
    } else if (k == "--members") {
      sizes.push_back(std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: group_bench [--seconds N] [--members N ...]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = {3, 6};
  bool ok = true;
  for (int n : sizes) ok = runOnce(n, seconds, RORA_MEDIA_DIR) && ok;
  return ok ? 0 : 1;
}
