// call_bench: a one-to-one call between two call processes through the test relay on loopback,
// measuring mouth-to-ear delay (the clicks of the caller's microphone file found in the written
// speaker file of the other side, median of 10), glass-to-glass video delay (the frame number drawn
// into the camera file, shown locally by the sender and rendered by the receiver), the CPU of each
// process as a share of one core and its memory.
//   call_bench [--seconds N] [--y4m FILE] [--wav FILE]   (default 20 s, 1280x720)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/process_usage.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/call_pair/two_process_call.h"
#include "tests/support/media_tools/test_media.h"

using namespace testing_support;

namespace {

// Ten samples spread evenly over the list (the whole call rather than its first seconds).
std::vector<double> spread(const std::vector<double>& all) {
  if (all.size() <= 10) return all;
  std::vector<double> out;
  for (size_t i = 0; i < 10; ++i) out.push_back(all[i * (all.size() - 1) / 9]);
  return out;
}

void printDelay(const char* what, std::vector<double> delays, double goalMs) {
  if (delays.size() > 10) delays.resize(10);
  if (delays.empty()) {
    std::printf("  %-28s n/a (nothing matched)                 goal < %.0f ms\n", what, goalMs);
    return;
  }
  const double m = media_tools::median(delays);
  std::printf("  %-28s %7.1f ms (median of %zu)            goal < %.0f ms %s\n", what, m, delays.size(), goalMs,
              m < goalMs ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
  std::string media = RORA_MEDIA_DIR;
  std::string y4m = media + "/pattern_1280x720.y4m", wav = media + "/tone440_click.wav";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--seconds") seconds = std::atoi(argv[i + 1]);
    else if (k == "--y4m") y4m = argv[i + 1];
    else if (k == "--wav") wav = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: call_bench [--seconds N] [--y4m FILE] [--wav FILE]\n");
      return 2;
    }
  }
  for (const std::string& f : {y4m, wav})
    if (access(f.c_str(), R_OK) != 0) {
      std::fprintf(stderr, "call_bench: %s is missing (build the test_media and test_media_720p targets)\n", f.c_str());
      return 1;
    }
  char dir[] = "/tmp/call_bench_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  RelayProcess relay;
  if (!relay.start(TEST_RELAY_PROGRAM)) {
    std::fprintf(stderr, "call_bench: the test relay did not start: %s\n", relay.error().c_str());
    return 1;
  }
  TwoProcessCall::Options o;
  o.program = ANSWERING_CALL_PROCESS_PATH;
  o.serverJson = relay.serverJson();
  o.outDir = dir;
  o.inputWav = wav;
  o.cameraY4m = y4m;
  o.recordReceivedVideo = false;
  TwoProcessCall call(o);
  if (!call.start() || !call.placeCall()) {
    std::fprintf(stderr, "call_bench: the call did not start\n%s\n", call.describe().c_str());
    return 1;
  }
  // CPU over the call after a settling second.
  call.run(1000);
  long long ticks0[2];
  for (int i = 0; i < 2; ++i) ticks0[i] = cpuTicks(call.side(i).child.pid());
  const double t0 = monoSeconds();
  const bool ran = call.run(seconds * 1000);
  const double wall = monoSeconds() - t0;
  long long ticks1[2], rss[2], peak[2];
  for (int i = 0; i < 2; ++i) {
    ticks1[i] = cpuTicks(call.side(i).child.pid());
    rss[i] = statusKb(call.side(i).child.pid(), "VmRSS");
    peak[i] = statusKb(call.side(i).child.pid(), "VmHWM");
  }
  const bool ended = ran && call.endCall(0);
  call.bye();
  relay.stop();
  if (!ended) {
    std::fprintf(stderr, "call_bench: the call broke off\n%s\n", call.describe().c_str());
    return 1;
  }
  int width = 0, height = 0;
  {
    std::FILE* f = std::fopen(y4m.c_str(), "rb");
    if (f) {
      std::fscanf(f, "YUV4MPEG2 W%d H%d", &width, &height);
      std::fclose(f);
    }
  }
  std::printf("call_bench: %d s call at %dx%d through the test relay on loopback\n", seconds, width, height);
  printDelay("mouth-to-ear caller->callee", mouthToEar(call, 0, 1, wav), 150);
  printDelay("mouth-to-ear callee->caller", mouthToEar(call, 1, 0, wav), 150);
  // Video delays over the whole call after the receiver's first second (its decoder start-up).
  printDelay("glass-to-glass caller->callee", spread(glassToGlass(call, 0, 1, 1000)), 200);
  printDelay("glass-to-glass callee->caller", spread(glassToGlass(call, 1, 0, 1000)), 200);
  const double hz = double(sysconf(_SC_CLK_TCK));
  for (int i = 0; i < 2; ++i) {
    const double share = ticks0[i] >= 0 && ticks1[i] >= 0 ? double(ticks1[i] - ticks0[i]) / hz / wall : -1;
    std::printf("  %-28s %6.1f %% of one core                 goal < 50 %% %s\n",
                (call.side(i).name + " CPU").c_str(), 100 * share, share >= 0 && share < 0.5 ? "ok" : "MISSED");
    std::printf("  %-28s %6lld MB (peak %lld MB)\n", (call.side(i).name + " RSS").c_str(), rss[i] / 1024, peak[i] / 1024);
  }
  std::system((std::string("rm -rf ") + dir).c_str());
  return 0;
}
