// meeting_bench: meetings of 3 and 6 KestroMeet processes (the program's engine and meeting window)
// in one room of the test group server on loopback, measuring each participant's CPU as a share of
// one core and its memory, the join time ("joinRoom" to "inMeeting") and mouth-to-ear delay (the
// host's clicks found in the first participant's speaker file, median of 10; only the host's
// microphone file clicks).
//   meeting_bench [--seconds N] [--participants N ...]   (default 20 s; 3 and 6 participants)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
double cpuGoal(int participants) { return participants <= 3 ? 0.30 : 0.40; }

bool runOnce(int participants, int seconds, const std::string& media) {
  char dir[] = "/tmp/meeting_bench_XXXXXX";
  if (!mkdtemp(dir)) return false;
  MeetingProcesses::Options o;
  o.program = RECORDING_KESTRO_MEET_PATH;
  o.outDir = dir;
  o.cameraY4m = media + "/pattern_640x360.y4m";
  o.recordReceivedVideo = false;
  o.participants = participants;
  const std::vector<std::string> wavs = writeMemberTones(dir, participants);
  o.inputWavs = wavs;
  RelayProcess server;
  if (!server.start(TEST_RELAY_PROGRAM, 0, 0, "", true)) {
    std::fprintf(stderr, "meeting_bench: the test group server did not start: %s\n", server.error().c_str());
    return false;
  }
  o.serverJson = server.serverJson();
  MeetingProcesses meeting(o);
  if (!meeting.start() || !meeting.joinAll(60000)) {
    std::fprintf(stderr, "meeting_bench: the meeting did not start\n%s\n", meeting.describe().c_str());
    return false;
  }
  meeting.run(1000);  // settling
  ProcessUsage usage;
  const bool ran = measureUsage(meeting, seconds * 1000, usage);
  bool left = ran;
  for (int i = participants - 1; left && i >= 0; --i) left = meeting.leave(i);
  const bool closed = meeting.closeLinks(20000);
  server.stop();
  if (!left || !closed) {
    std::fprintf(stderr, "meeting_bench: the meeting broke off\n%s\n", meeting.describe().c_str());
    return false;
  }
  std::printf("meeting_bench: %d participants, %d s at 640x360 through the test group server on loopback\n",
              participants, seconds);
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
  const double cpuLimit = cpuGoal(participants);
  std::printf("  highest participant CPU %.1f %% of one core   goal < %.0f %% %s\n", 100 * worst, 100 * cpuLimit,
              worst < cpuLimit ? "ok" : "MISSED");
  std::printf("  longest join %.0f ms   goal < %.0f ms %s\n", worstJoin, kJoinGoalMs,
              worstJoin < kJoinGoalMs ? "ok" : "MISSED");
  printMouthToEar("mouth-to-ear host->participant1", mouthToEar(meeting, 0, 1, wavs[0]), kMouthToEarGoalMs);
  std::system((std::string("rm -rf ") + dir).c_str());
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
    } else if (k == "--participants") {
      sizes.push_back(std::atoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: meeting_bench [--seconds N] [--participants N ...]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = {3, 6};
  bool ok = true;
  for (int n : sizes) ok = runOnce(n, seconds, RORA_MEDIA_DIR) && ok;
  return ok ? 0 : 1;
}
