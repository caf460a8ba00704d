// meeting_bench: meetings of 3, 6 and 9 KestroMeet processes (the program's engine and meeting window)
// in one room of the test group server on loopback, measuring each participant's CPU as a share of
// one core and its memory, the join time ("joinRoom" to "inMeeting") and mouth-to-ear delay (the
// host's clicks found in the first participant's speaker file, median of 10; only the host's
// microphone file clicks), and the frames the participants rendered of each other. Each case runs
// three times: the highest participant CPU is given as minimum, median and maximum (the goal holds
// the median), then the medians against the number of participants. After each meeting the same
// bench process measures the floor of the busiest participant's CPU (bench/member_floor.h: its
// encoder on the same camera file with the layers up to the highest its partners rendered of it, its
// decoders on the layers it rendered, its audio codec, through the engine's codec adapters alone) and gives the participant's CPU as a ratio to it.
//   meeting_bench [--seconds N] [--participants N ...] [--runs N] [--real]
//                 (default 20 s; 3, 6 and 9 participants; 3 runs)
// The long form runs each case once for N minutes and gives each participant's memory after the
// first minute and at the end, and its growth per minute (default 3 participants):
//   meeting_bench --minutes N [--participants N ...] [--real]
// --real runs KestroMeet itself rather than its recording entry (no frame times: the frames are
// the decoded counts each participant reports when it leaves). --record writes every received frame
// to a y4m file, as the demo does.
// MEETING_BENCH_KEEP=1 keeps the meeting's folders (logs, frame times) in /tmp.
// BENCH_WRAP="TOOL ARGS" (BENCH_WRAP_SIDE=I) runs one participant under a profiler.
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
#include "tests/support/call_pair/meeting_processes.h"
#include "tests/support/call_pair/process_usage.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/media_tools/test_media.h"

using namespace testing_support;

namespace {

// Milliseconds from participant i's "joinRoom" to its first message of `type`, `command` (and
// `state`); -1 when it never came.
long stepMs(const MeetingProcesses& meeting, int i, const std::string& type, const std::string& command,
            const std::string& state = "") {
  for (const CallMessage& m : meeting.side(i).messages)
    if (m.type == type && m.command == command && (state.empty() || m.data["state"].asString() == state))
      return long(m.atMs - meeting.joinAskedMs(i));
  return -1;
}

constexpr double kMouthToEarGoalMs = 200;
constexpr double kJoinGoalMs = 1000;
// Highest participant CPU, as a share of one core, by participant count.
double cpuGoal(int participants) { return participants <= 6 ? 0.30 : 0.40; }
// The busiest participant's CPU beyond its codec floor, as a share of one core, by participant count.
const std::map<int, double> kBeyondFloorGoals = {{3, 0.0705}, {6, 0.0845}, {9, 0.1125}};

struct Case {
  int participants = 3, seconds = 20, minutes = 0;
  bool real = false;
  bool record = false;  // every received frame to a y4m file, as the demo does
};

// The frames each participant decoded of each partner by its leave summary, as a rate over the
// whole meeting: lowest and mean.
void printDecodedFrames(const MeetingProcesses& meeting, double seconds) {
  double lowest = -1, sum = 0;
  int streams = 0;
  for (int i = 0; i < meeting.sideCount(); ++i) {
    const auto all = meeting.summaries(i);
    if (all.empty()) continue;
    for (const auto& p : all.back()) {
      const double fps = double(p.decodedFrames) / seconds;
      lowest = lowest < 0 ? fps : std::min(lowest, fps);
      sum += fps;
      ++streams;
    }
  }
  std::printf("  decoded video (leave summaries, over the whole meeting): %d streams, lowest %.1f fps, mean %.1f fps\n",
              streams, std::max(0.0, lowest), streams ? sum / streams : 0);
}

bool runOnce(const Case& c, const std::string& media, double* worstCpu, double* floor) {
  const int participants = c.participants, seconds = c.seconds;
  char dir[] = "/tmp/meeting_bench_XXXXXX";
  if (!mkdtemp(dir)) return false;
  MeetingProcesses::Options o;
  o.program = c.real ? KESTRO_MEET_PATH : RECORDING_KESTRO_MEET_PATH;
  o.outDir = dir;
  o.cameraY4m = media + "/pattern_640x360.y4m";
  o.recordReceivedVideo = c.record;
  o.participants = participants;
  const Json::Value engineConfig = CallProcesses::srtpConfig();
  o.engineConfig = CallProcesses::compact(engineConfig);
  const std::vector<std::string> wavs = writeMemberTones(dir, participants);
  o.inputWavs = wavs;
  RelayProcess server;
  if (!server.start(TEST_RELAY_PROGRAM, 0, 0, "", true)) {
    std::fprintf(stderr, "meeting_bench: the test group server did not start: %s\n", server.error().c_str());
    return false;
  }
  o.serverJson = server.serverJson();
  MeetingProcesses meeting(o);
  bench_support::wrapSide(meeting);
  if (!meeting.start() || !meeting.joinAll(60000)) {
    std::fprintf(stderr, "meeting_bench: the meeting did not start\n%s\n", meeting.describe().c_str());
    return false;
  }
  meeting.run(1000);  // settling
  // The popups the join opens (the joined notice, the host's "meeting is ready") are closed, as a
  // participant does: left open, the dimmed layer over the whole window is painted again with every
  // frame of every tile beneath it.
  if (!c.real) {
    for (int i = 0; i < participants; ++i) meeting.act(i, "dismiss");
    for (int i = 0; i < participants; ++i)
      if (!meeting.waitForLine(i, "KestroMeet test: action dismiss")) {
        std::fprintf(stderr, "meeting_bench: %s did not close its popups\n", meeting.side(i).name.c_str());
        return false;
      }
  }
  const double from = monoSeconds();
  ProcessUsage usage;
  bench_support::MemoryRun memory;
  // Per participant: the top layer the server saw it send, once a second (-1: this server forwards
  // everything whole and does not look; the partners' windows then tell, see below).
  bench_support::LayerSamples sent;
  const bool ran =
      c.minutes > 0 ? bench_support::runLong(meeting, c.minutes, memory) : bench_support::measureUsageSampling(meeting, seconds * 1000, usage, [&](int i) {
                                 return server.sentLayer(meeting.side(i).userId);
                               }, sent);
  const double to = monoSeconds();
  bool left = ran;
  for (int i = participants - 1; left && i >= 0; --i) left = meeting.leave(i);
  const bool closed = meeting.closeLinks(20000);
  server.stop();
  if (!left || !closed) {
    std::fprintf(stderr, "meeting_bench: the meeting broke off\n%s\n", meeting.describe().c_str());
    return false;
  }
  // The busiest participant; the floor of its codec work, measured now that the meeting is over.
  const std::vector<double>& shares = c.minutes > 0 ? memory.cpuShare : usage.cpuShare;
  const int highest = int(std::max_element(shares.begin(), shares.end()) - shares.begin());
  bench_support::FloorPlan plan = bench_support::groupFloorPlan(engineConfig, true, participants - 1, o.cameraY4m,
                                                                wavs[size_t(highest)], std::min(seconds, 20));
  if (!c.real) {
    bench_support::setDecodedLayers(plan, meeting, highest, from, to);
    // What its partners asked for limits what it encodes: the highest layer they rendered of it.
    const int top = bench_support::topRenderedLayer(plan, meeting, highest, from, to);
    if (top >= 0 && size_t(highest) < sent.size()) {
      std::map<int, int>& seen = sent[size_t(highest)];
      if (seen.empty() || (seen.size() == 1 && seen.count(-1))) seen = {{top, 1}};
    }
  }
  std::string floorText;
  const bench_support::FloorFigures floorFigures =
      bench_support::runSampledFloor(plan, size_t(highest) < sent.size() ? sent[size_t(highest)] : std::map<int, int>(),
                                     &floorText);
  *floor = floorFigures.ok ? floorFigures.share() : 0;
  const char* program = c.real ? "KestroMeet" : "the recording entry";
  if (c.minutes > 0) {
    std::printf("meeting_bench: %d participants (%s), %d min at 640x360 through the test group server on loopback\n",
                participants, program, c.minutes);
    bench_support::printMemoryGrowth(meeting, memory);
    *worstCpu = *std::max_element(memory.cpuShare.begin(), memory.cpuShare.end());
  } else {
    std::printf("meeting_bench: %d participants (%s), %d s at 640x360 through the test group server on loopback\n",
                participants, program, seconds);
    double worst = 0, worstJoin = 0;
    for (int i = 0; i < participants; ++i) {
      const double share = usage.cpuShare[size_t(i)];
      const double join = double(meeting.inMeetingMs(i) - meeting.joinAskedMs(i));
      worst = std::max(worst, share);
      worstJoin = std::max(worstJoin, join);
      std::printf("  %-13s CPU %6.1f %% of one core (frame recording %.1f %%), RSS %lld MB, joined in %.0f ms\n",
                  meeting.side(i).name.c_str(), 100 * share, 100 * usage.recorderShare[size_t(i)],
                  usage.rssKb[size_t(i)] / 1024, join);
      // Where the join's time goes: the process takes the request ("initMeeting"), is ready for the
      // room (-1301), the engine is in the meeting (its 502 request), the meeting state follows.
      std::printf("  %-13s join steps (ms after joinRoom): initMeeting %ld, ready %ld, engine in (502) %ld, inMeeting %ld\n",
                  "", stepMs(meeting, i, "localRequest", "-2001", "initMeeting"), stepMs(meeting, i, "localRequest", "-1301"),
                  stepMs(meeting, i, "serverRequest", "502"), stepMs(meeting, i, "localRequest", "-2001", "inMeeting"));
    }
    *worstCpu = worst;
    std::printf("  highest participant CPU %.1f %% of one core\n", 100 * worst);
    std::printf("  longest join %.0f ms   goal < %.0f ms %s\n", worstJoin, kJoinGoalMs,
                worstJoin < kJoinGoalMs ? "ok" : "MISSED");
  }
  std::printf("  %s: %s\n", meeting.side(highest).name.c_str(), floorText.c_str());
  if (*floor > 0)
    std::printf("  %s CPU %.1f %% of one core, floor %.1f %%: %.2f times the floor\n", meeting.side(highest).name.c_str(),
                100 * *worstCpu, 100 * *floor, *worstCpu / *floor);
  if (!c.real) bench_support::printReceivedFrames(bench_support::receivedFrames(meeting, from, to));
  printDecodedFrames(meeting, double(meeting.elapsedMs() - meeting.joinAskedMs(0)) / 1000);
  printMouthToEar("mouth-to-ear host->participant1", mouthToEar(meeting, 0, 1, wavs[0]), kMouthToEarGoalMs);
  if (!std::getenv("MEETING_BENCH_KEEP")) std::system((std::string("rm -rf ") + dir).c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Case c;
  int runs = 3;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string k = argv[i];
    const bool hasValue = i + 1 < argc;
    if (k == "--real") {
      c.real = true;
    } else if (k == "--record") {
      c.record = true;
    } else if (k == "--seconds" && hasValue) {
      c.seconds = std::atoi(argv[++i]);
    } else if (k == "--participants" && hasValue) {
      sizes.push_back(std::atoi(argv[++i]));
    } else if (k == "--runs" && hasValue) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (k == "--minutes" && hasValue) {
      c.minutes = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: meeting_bench [--seconds N] [--participants N ...] [--runs N] [--minutes N] [--real] [--record]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = c.minutes > 0 ? std::vector<int>{3} : std::vector<int>{3, 6, 9};
  if (c.minutes > 0) runs = 1;
  bool ok = true;
  bench_support::CpuRuns cpu;
  std::vector<std::pair<int, std::vector<bench_support::FloorRun>>> floors;
  for (int n : sizes) {
    floors.emplace_back(n, std::vector<bench_support::FloorRun>());
    for (int r = 0; r < runs; ++r) {
      c.participants = n;
      double worst = 0, floor = 0;
      if (runOnce(c, RORA_MEDIA_DIR, &worst, &floor)) {
        cpu[n].push_back(worst);
        if (floor > 0) floors.back().second.push_back({worst, floor});
      } else {
        ok = false;
      }
    }
  }
  std::printf("meeting_bench: highest participant CPU by participants\n");
  for (const auto& [n, v] : cpu) bench_support::printCpuSpread("participants", n, v, cpuGoal(n));
  bench_support::printCpuGrowth("participant", cpu);
  bench_support::printFloorTable("participant", floors, kBeyondFloorGoals);
  return ok ? 0 : 1;
}
