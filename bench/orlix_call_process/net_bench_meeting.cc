/*
 * Runs a meeting whose slow member's link is limited in the middle phase, and reports what each
 * receiver got. runMeetingSlowLink sets up lab, server and meeting, then takes a row every half
 * second: link rates from the homes' byte counters, frame rates and sizes from one FrameTail per
 * receiver. Both sources are read as changes since the last reading, so they are brought up to
 * date just before the first phase. The rows feed the printed tables and the CSV, and the plot
 * finds its curves by the CSV's column numbers.
 */
#include "bench/orlix_call_process/net_bench_meeting.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/orlix_call_process/net_run.h"
#include "tests/support/call_pair/meeting_processes.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/netlab/net_lab.h"

namespace net_bench {
namespace {

using testing_support::CallProcesses;
using testing_support::MeetingProcesses;
using testing_support::NetLab;
using testing_support::RelayProcess;

// These two set the slow phase's shape and the plot's title. The phase's name in
// runMeetingSlowLink repeats the numbers as text and has to be changed along with them.
constexpr int kSlowKbps = 500;
constexpr int kSlowDelayMs = 60;

// Reads the frame lines a member's process appends ("partner:ID NUMBER US WIDTH HEIGHT"), from
// where the last read stopped; complete lines only.
class FrameTail {
 public:
  explicit FrameTail(std::string path) : path_(std::move(path)) {}
  struct Frame {
    int partner = 0;
    int64_t us = 0;
    int width = 0, height = 0;
  };
  // Returns the frames whose lines were completed since the last call, in file order. The file is
  // opened anew each time; while it does not exist the result is empty and the offset stays, so
  // polling early loses nothing.
  std::vector<Frame> poll() {
    std::vector<Frame> out;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return out;
    in.seekg(offset_);
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    // at ends up just behind the last newline. For the chunk "partner:7 1 100 640 360" plus
    // newline plus "part" it is 24, so the four loose characters are read again, with their rest,
    // by the next poll.
    for (size_t end; (end = chunk.find('\n', at)) != std::string::npos; at = end + 1) {
      const std::string line = chunk.substr(at, end - at);
      Frame f;
      // %lld needs a long long, which need not be the same type as int64_t, so the time goes
      // through a variable of its own.
      long long us = 0;
      int number = 0;
      // A line that does not yield all five numbers is skipped but still consumed, so it is not
      // looked at again.
      if (std::sscanf(line.c_str(), "partner:%d %d %lld %d %d", &f.partner, &number, &us, &f.width, &f.height) == 5) {
        f.us = us;
        out.push_back(f);
      }
    }
    offset_ += static_cast<long>(at);
    return out;
  }

 private:
  std::string path_;
  // Bytes consumed so far. It stands at the start of a line, which is what lets poll parse from
  // there.
  long offset_ = 0;
};

// One half-second sample. In the pair tables the first index is the receiver and the second the
// partner whose picture it shows; the diagonal is not written to the CSV.
struct Row {
  double seconds = 0;
  int linkKbps = 0;  // the slow member's link; 0: not limited
  double upKbps[kMembers] = {}, downKbps[kMembers] = {};
  double fps[kMembers][kMembers] = {};
  int width[kMembers][kMembers] = {}, height[kMembers][kMembers] = {};
};

// A rate of 0 means that the link is not limited, as in Row, which takes its link rate from here.
struct PhaseSpec {
  std::string name;
  int seconds = 0;
  int rateKbps = 0, delayMs = 0;
};

// Labels for the CSV, the plot and the tables, by the member's index in the meeting. The array is
// sized by kMembers but lists three names, so a larger kMembers needs more of them.
const char* shortName(int i) {
  static const char* names[kMembers] = {"host", "p1", "p2"};
  return names[i];
}

// The plot addresses these columns by number, so a change of order here has to be made there too.
// Up comes before down, the reverse of the group call's CSV.
bool writeMeetingCsv(const std::string& path, const std::vector<Row>& rows) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "seconds,link_kbps");
  for (int m = 0; m < kMembers; ++m) std::fprintf(f, ",%s_up_kbps,%s_down_kbps", shortName(m), shortName(m));
  for (int i = 0; i < kMembers; ++i)
    for (int j = 0; j < kMembers; ++j)
      if (i != j) std::fprintf(f, ",%s_from_%s_fps,%s_from_%s_width,%s_from_%s_height", shortName(i), shortName(j),
                               shortName(i), shortName(j), shortName(i), shortName(j));
  std::fputc('\n', f);
  for (const Row& r : rows) {
    std::fprintf(f, "%.1f,%d", r.seconds, r.linkKbps);
    for (int m = 0; m < kMembers; ++m) std::fprintf(f, ",%.0f,%.0f", r.upKbps[m], r.downKbps[m]);
    for (int i = 0; i < kMembers; ++i)
      for (int j = 0; j < kMembers; ++j)
        if (i != j) std::fprintf(f, ",%.1f,%d,%d", r.fps[i][j], r.width[i][j], r.height[i][j]);
    std::fputc('\n', f);
  }
  return std::fclose(f) == 0;
}

// Two panels: the height of the frames each member renders of each partner, and the slow
// member's link (its rate limit, up and down).
bool plotMeetingCsv(const std::string& csv, const std::string& svg) {
  const std::string script = svg + ".gnuplot";
  std::FILE* f = std::fopen(script.c_str(), "w");
  if (!f) return false;
  std::fprintf(f,
               "set terminal svg size 1000,800 dynamic noenhanced background rgb 'white'\n"
               "set output '%s'\n"
               "set datafile separator ','\n"
               "set key outside right top vertical\n"
               "set grid\n"
               "set multiplot layout 2,1 title 'net_bench meeting: participant 2 on %d kbit/s + %d ms, then opened'\n"
               "set ylabel 'rendered height (px)'\n"
               "set yrange [0:*]\n",
               svg.c_str(), kSlowKbps, kSlowDelayMs);
  // Columns: 1 seconds, 2 link, 3..8 up/down per member, then three per pair (fps, width, height).
  std::string plot = "plot ";
  // With three members the pairs start at column 9. The first pair, host from p1, has its frame
  // rate in 9, width in 10 and height in 11, hence the + 2 below; the last, p2 from p1, starts at
  // 24 and has its height in 26.
  int column = 3 + 2 * kMembers, pair = 0;
  for (int i = 0; i < kMembers; ++i)
    for (int j = 0; j < kMembers; ++j) {
      if (i == j) continue;
      // pair counts the curves written so far, so the separator goes before each one but the
      // first. The backslash continues the gnuplot command on the next line.
      if (pair++) plot += ", \\\n     ";
      plot += "'" + csv + "' using 1:" + std::to_string(column + 2) + " with steps lw 2 title '" + shortName(i) +
              " from " + shortName(j) + "'";
      column += 3;
    }
  std::fprintf(f, "%s\n", plot.c_str());
  // An unlimited link is stored as 0; turning it into NaN leaves a gap in the curve instead of a
  // line along the axis. The empty file name reuses the CSV named before it. With kSlow = 2 the
  // slow member's rates are in columns 7 and 8.
  std::fprintf(f,
               "set ylabel 'kbit/s'\n"
               "set xlabel 'seconds'\n"
               "plot '%s' using 1:(column(2) > 0 ? column(2) : NaN) with steps lw 2 lc rgb '#444444' title 'p2 link "
               "rate', \\\n"
               "     '' using 1:%d with lines lw 2 title 'p2 up', \\\n"
               "     '' using 1:%d with lines lw 2 title 'p2 down', \\\n"
               "     '' using 1:3 with lines lw 1 dt 2 title 'host up', \\\n"
               "     '' using 1:4 with lines lw 1 dt 2 title 'host down'\n"
               "unset multiplot\n",
               csv.c_str(), 3 + 2 * kSlow, 4 + 2 * kSlow);
  if (std::fclose(f) != 0) return false;
  return std::system(("gnuplot '" + script + "'").c_str()) == 0;
}

}  // namespace

// Returns true when the meeting lasted through the phases, even if the CSV or the plot failed;
// those are only reported. outDir has to exist already, since just the meeting's own folder inside
// it is made here.
bool runMeetingSlowLink(const MeetingPaths& paths, const std::string& outDir, int seconds) {
  NetLab lab;
  if (!lab.ok()) {
    std::fprintf(stderr, "net_bench: the network lab did not start: %s\n", lab.error().c_str());
    return false;
  }
  int home[kMembers];
  for (int& h : home)
    if ((h = lab.addHome(NetLab::Nat::PortKeeping)) < 0) {
      std::fprintf(stderr, "net_bench: no home: %s\n", lab.error().c_str());
      return false;
    }
  RelayProcess server;
  server.runOn(lab.publicCommand(), NetLab::kPublicHost);
  if (!server.start(paths.server, 3478, 3478, "", true)) {
    std::fprintf(stderr, "net_bench: the group server did not start: %s\n", server.error().c_str());
    return false;
  }
  const std::string dir = outDir + "/meeting_slow_meeting";
  mkdir(dir.c_str(), 0755);
  MeetingProcesses::Options o;
  o.program = paths.program;
  o.serverJson = server.serverJson();
  o.outDir = dir;
  o.cameraY4m = paths.y4m;
  o.participants = kMembers;
  o.recordReceivedVideo = false;
  for (double hz : {440.0, 660.0, 880.0}) {
    media_tools::ToneParams t;
    t.toneHz = hz;
    t.seconds = 4;
    o.inputWavs.push_back(dir + "/tone" + std::to_string(int(hz)) + ".wav");
    media_tools::writeWav(o.inputWavs.back(), media_tools::makeTone(t), t.rate);
  }
  // The server is handed the same srtpKey that goes into the members' engine config, so both have
  // to come from this one object. Changes to it belong before compact.
  Json::Value config = CallProcesses::srtpConfig();
  config["srtpNoSeq"] = 0;
  config["audSrtpNoSeq"] = 0;
  o.engineConfig = CallProcesses::compact(config);
  // Each receiver gets the layers its link carries, as from a group server.
  if (!server.forwardLayers(config["srtpKey"].asString())) {
    std::fprintf(stderr, "net_bench: the group server does not forward layers: %s\n", server.error().c_str());
    server.stop();
    return false;
  }
  MeetingProcesses meeting(o);
  // Has to be set before start, which launches the processes.
  for (int i = 0; i < kMembers; ++i) meeting.side(i).commandPrefix = lab.homeCommand(home[i]);
  if (!meeting.start() || !meeting.joinAll(40000)) {
    std::fprintf(stderr, "net_bench: the meeting did not start\n%s\n", meeting.describe().c_str());
    server.stop();
    return false;
  }
  // Frame lines name a partner by user ID, while the tables go by index; this maps the one to the
  // other.
  std::map<int, int> indexOf;
  for (int i = 0; i < kMembers; ++i) indexOf[meeting.side(i).userId] = i;
  // The tails live as long as the sampling, so that each one's offset carries over from phase to
  // phase.
  std::vector<FrameTail> tails;
  for (int i = 0; i < kMembers; ++i) tails.emplace_back(meeting.side(i).frameTimes());

  // For seconds = 30 the phases last 15, 30 and 15 s; the outer two do not go below 5 s.
  const std::vector<PhaseSpec> phases = {{"good links", std::max(5, seconds / 2), 0, 0},
                                         {"p2 at 500 kbit/s + 60 ms", seconds, kSlowKbps, kSlowDelayMs},
                                         {"p2 opened", std::max(5, seconds / 2), 0, 0}};
  std::vector<Row> rows;
  std::vector<std::pair<size_t, size_t>> phaseRows;  // [first, end) per phase
  const int64_t startUs = monotonicUs();
  uint64_t lastUp[kMembers], lastDown[kMembers];
  for (int m = 0; m < kMembers; ++m) {
    const NetLab::Counters c = lab.counters(home[m]);
    lastUp[m] = c.upRelayUdpBytes + c.upRelayTcpBytes;
    lastDown[m] = c.downRelayUdpBytes + c.downRelayTcpBytes;
  }
  for (int i = 0; i < kMembers; ++i) tails[size_t(i)].poll();  // the join's frames are not counted
  bool ok = true;
  // This loop goes on after the meeting broke off, giving the later phases empty ranges, but the
  // function returns before the ranges are used.
  for (const PhaseSpec& p : phases) {
    lab.shape(home[kSlow], {p.rateKbps, p.delayMs, 0});
    const size_t first = rows.size();
    // Two rows per second: a phase of 30 s gives 60.
    for (int k = 0; ok && k < p.seconds * 2; ++k) {
      const int64_t fromUs = monotonicUs();
      ok = meeting.run(500);
      const int64_t toUs = monotonicUs();
      const double interval = double(toUs - fromUs) / 1e6;
      Row r;
      r.seconds = double(toUs - startUs) / 1e6;
      r.linkKbps = p.rateKbps;
      for (int m = 0; m < kMembers; ++m) {
        const NetLab::Counters c = lab.counters(home[m]);
        const uint64_t up = c.upRelayUdpBytes + c.upRelayTcpBytes, down = c.downRelayUdpBytes + c.downRelayTcpBytes;
        // Divided by the measured time, not by the nominal 500 ms. 31250 bytes in 0.5 s give 31250
        // * 8 / 1000 / 0.5 = 500 kbit/s.
        r.upKbps[m] = double(up - lastUp[m]) * 8 / 1000 / interval;
        r.downKbps[m] = double(down - lastDown[m]) * 8 / 1000 / interval;
        lastUp[m] = up;
        lastDown[m] = down;
      }
      for (int i = 0; i < kMembers; ++i) {
        int frames[kMembers] = {};
        // Takes the frames that arrived since the last poll, whatever their time stamps. Frames of
        // an unknown ID are passed over, and of several frames from one partner the last one's
        // size stays.
        for (const FrameTail::Frame& f : tails[size_t(i)].poll()) {
          auto it = indexOf.find(f.partner);
          if (it == indexOf.end()) continue;
          ++frames[it->second];
          r.width[i][it->second] = f.width;
          r.height[i][it->second] = f.height;
        }
        // 12 frames in 0.5 s give 24 fps.
        for (int j = 0; j < kMembers; ++j) r.fps[i][j] = frames[j] / interval;
      }
      // A partner that sent nothing in the interval keeps the size last shown.
      if (!rows.empty())
        for (int i = 0; i < kMembers; ++i)
          for (int j = 0; j < kMembers; ++j)
            if (r.width[i][j] == 0) {
              // The frame rate stays 0, so a frozen picture shows as 0 fps at its old size. The
              // very first row has nothing to copy from and keeps 0x0 for a partner not yet seen.
              // This has to come before push_back, while back() is still the previous row.
              r.width[i][j] = rows.back().width[i][j];
              r.height[i][j] = rows.back().height[i][j];
            }
      rows.push_back(r);
    }
    phaseRows.emplace_back(first, rows.size());
  }
  // The members leave in reverse order and the links are closed while the server still runs.
  for (int i = kMembers - 1; i >= 0; --i) meeting.leave(i);
  meeting.closeLinks(20000);
  server.stop();
  if (!ok) {
    std::fprintf(stderr, "net_bench: the meeting broke off\n%s\n", meeting.describe().c_str());
    return false;
  }

  std::printf("net_bench meeting: three members behind NATs, participant 2's link slowed and opened again\n");
  for (size_t k = 0; k < phases.size(); ++k) {
    // The phase's second half: what it settled at.
    const size_t from = phaseRows[k].first + (phaseRows[k].second - phaseRows[k].first) / 2, to = phaseRows[k].second;
    // For phases of 30, 60 and 30 rows the second covers rows 30 to 89, and its means use 60 to
    // 89. The floor of 1 keeps an empty range from dividing by zero.
    const double n = double(std::max<size_t>(1, to - from));
    std::printf("\n  %s (%d s; the last %d s)\n", phases[k].name.c_str(), phases[k].seconds, phases[k].seconds / 2);
    std::printf("    %-8s %9s %9s\n", "member", "up kbit/s", "down kbit/s");
    for (int m = 0; m < kMembers; ++m) {
      double up = 0, down = 0;
      for (size_t r = from; r < to; ++r) up += rows[r].upKbps[m], down += rows[r].downKbps[m];
      std::printf("    %-8s %9.0f %9.0f\n", shortName(m), up / n, down / n);
    }
    std::printf("    %-14s %7s %10s\n", "receiver/from", "fps", "size (most)");
    for (int i = 0; i < kMembers; ++i)
      for (int j = 0; j < kMembers; ++j) {
        if (i == j) continue;
        double fps = 0;
        std::map<std::pair<int, int>, int> sizes;
        for (size_t r = from; r < to; ++r) {
          fps += rows[r].fps[i][j];
          ++sizes[{rows[r].width[i][j], rows[r].height[i][j]}];
        }
        std::pair<int, int> most{0, 0};
        int count = 0;
        // Picks the size seen in the most rows. The map is sorted by width, then height, and the
        // comparison is strict, so of two equally frequent sizes the smaller one wins.
        for (const auto& [s, c] : sizes)
          if (c > count) most = s, count = c;
        const std::string pair = std::string(shortName(i)) + " from " + shortName(j);
        std::printf("    %-14s %7.1f %5dx%d\n", pair.c_str(), fps / n, most.first, most.second);
      }
  }
  const std::string csv = outDir + "/meeting_slow.csv", svg = outDir + "/meeting_slow.svg";
  if (!writeMeetingCsv(csv, rows)) std::fprintf(stderr, "net_bench: %s could not be written\n", csv.c_str());
  const bool plotted = plotMeetingCsv(csv, svg);
  std::printf("\n  %-28s %s\n  %-28s %s\n", "samples", csv.c_str(), "plot",
              plotted ? svg.c_str() : "not drawn (is gnuplot installed?)");
  // Setting the variable to any value keeps the folder. Runs that failed returned earlier and
  // leave theirs as well.
  if (!std::getenv("NET_BENCH_KEEP")) std::system(("rm -rf '" + dir + "'").c_str());
  return true;
}

}  // namespace net_bench
