// call_bench: a one-to-one call between two call processes through the test relay on loopback,
// measuring mouth-to-ear delay (the clicks of the caller's microphone file found in the written
// speaker file of the other side), glass-to-glass video delay (the frame number drawn into the camera
// file, shown locally by the sender and rendered by the receiver), the CPU of each process as a share
// of one core and its memory. Delays are given for the start of the call, while each receiver's start
// values of its minimum delays hold, and for the steady call after lip sync's first step (see Phases);
// the goals are judged on the steady call. Both processes write their per-frame stage times
// (RORA_STAGE_TRACE), so the video delay is also shown split into the stages a frame passes.
// The audio packets' stage times show where the mouth-to-ear delay goes. The two microphones play different
// tones (440 and 660 Hz): with one tone on both, each side's echo canceller takes its own tone out while the
// partner's plays, and the tone's level swings read as clicks. They click at different periods (1000 and
// 1300 ms): at one period, once lip sync lowers the delay, a side whose partner's clicks play a little before its
// own takes its own for their echo and suppresses them.
//   call_bench [--seconds N] [--y4m FILE] [--wav FILE] [--callee-wav FILE] [--engine JSON]
//   call_bench --pulse [--seconds N] [--tone]   (the sound through a private sound server, both ways;
//                                               call_bench_pulse.cc, 20 s)
// (default 30 s, 1280x720 at 30 fps; --engine: engine configuration keys for both sides, over the SRTP ones).
// BENCH_WRAP="TOOL ARGS" (BENCH_WRAP_SIDE=I) runs one side under a profiler.
// After the call the bench measures each side's floor (bench/member_floor.h: its encoder on the same camera
// file at the encoder target the call reached, the decoder of the partner's stream and the audio codec, through
// the engine's codec adapters alone) and gives each side's CPU as a ratio to it.
// CALL_BENCH_KEEP=1 keeps the call's folder (logs, stage traces, frame times) in /tmp.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/member_floor.h"
#include "bench/member_runs.h"
#include "bench/orlix_call_process/call_bench_pulse.h"
#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/process_usage.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/call_pair/two_process_call.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/stage_trace.h"

using namespace testing_support;

namespace {

// Goals of a loopback call: glass-to-glass and mouth-to-ear, both ways.
constexpr double kGlassToGlassGoalMs = 80;
constexpr double kMouthToEarGoalMs = 100;
// Each side's CPU beyond its codec floor, as a share of one core: caller, callee.
constexpr double kBeyondFloorGoal[2] = {0.081, 0.078};

double medianOf(std::vector<double> v) { return v.empty() ? -1 : media_tools::median(v); }

// Where the video delay from one side to the other goes: per frame, the time between successive stage marks
// (sender: capture, encoder input, encoder output, last packet to the network; receiver: frame complete in the
// jitter buffer, decode start and end, hand-over to the window), then to the window's recording of the frame.
// The RTP sender adds its own offset to the capture time stamps: the offset that maps the most time stamps on the
// wire ("sent") onto an encoder output ("encoded") less than half a second before, tried from the encoder outputs
// just before the first sends. Outputs encoded before sending began make several offsets map as many; of those the
// one with the shortest median wait is the sender's (a longer one pairs each send with an older output).
uint32_t wireOffset(const StageTrace& tx, const char* sentStage = "sent", const char* encodedStage = "encoded") {
  if (!tx.marks.count(sentStage) || !tx.marks.count(encodedStage)) return 0;
  const auto& sent = tx.marks.at(sentStage);
  const auto& encoded = tx.marks.at(encodedStage);
  std::vector<std::pair<long long, uint32_t>> sends;
  for (const auto& [ts, us] : sent) sends.emplace_back(us, ts);
  std::sort(sends.begin(), sends.end());
  uint32_t best = 0;
  size_t bestCount = 0;
  double bestWait = 0;
  for (size_t i = 0; i < sends.size() && i < 5; ++i)
    for (const auto& [ts, us] : encoded) {
      if (us > sends[i].first || sends[i].first - us > 500000) continue;
      const uint32_t offset = sends[i].second - ts;
      std::vector<double> waits;
      for (const auto& [wire, sentUs] : sent) {
        auto e = encoded.find(wire - offset);
        if (e != encoded.end() && sentUs >= e->second && sentUs - e->second <= 500000)
          waits.push_back(double(sentUs - e->second));
      }
      const double wait = waits.empty() ? 0 : media_tools::median(waits);
      if (waits.size() > bestCount || (waits.size() == bestCount && wait < bestWait)) {
        bestCount = waits.size();
        bestWait = wait;
        best = offset;
      }
    }
  return best;
}

// The marks of `stages` keyed by capture time stamp instead of the wire's.
void unwire(StageTrace& t, const std::vector<const char*>& stages, uint32_t offset) {
  for (const char* stage : stages) {
    auto it = t.marks.find(stage);
    if (it == t.marks.end()) continue;
    std::map<uint32_t, long long> keyed;
    for (const auto& [ts, us] : it->second) keyed.emplace(ts - offset, us);
    it->second.swap(keyed);
  }
}

// The two phases of a call at one receiver: the start, while its start values of the minimum delays hold (the
// video timing's 100 ms, the audio jitter buffer's minAudioDelayMs), and the steady call after lip sync's first
// step set its own. Lip sync measures once it holds two sender reports of each stream (audio reports come about
// every 5 s) and steps once the average difference between the streams reaches 30 ms, so the start lasts 5 to
// more than 20 s, or the whole call when the streams stay within 30 ms of each other.
struct Phases {
  static constexpr long long kSettleUs = 1000000;  // after the step: frames and audio already queued play out
  long long stepUs = -1;                           // lip sync's first step, -1: none in the run
  long long firstMeasureUs = -1;                   // its first measurement, -1: none
  std::vector<double> diffsBefore;                 // the differences it measured before its first step
  double videoFrom = -1, videoTo = -1, audioFrom = -1, audioTo = -1;
  // 0: start, 1: steady, -1: the settling second after the step.
  int of(long long us) const {
    if (stepUs < 0 || us < stepUs) return 0;
    return us >= stepUs + kSettleUs ? 1 : -1;
  }
  bool stepped() const { return stepUs >= 0; }
};

// The first change of a note's value: its time and the values before and after; false without one.
bool firstChange(const StageTrace& t, const char* name, long long* us, double* from, double* to) {
  auto v = t.notes.find(name);
  if (v == t.notes.end() || v->second.empty()) return false;
  const auto& times = t.noteTimes.at(name);
  *from = v->second.front();
  for (size_t i = 1; i < v->second.size(); ++i)
    if (v->second[i] != v->second.front() && times[i] >= 0) {
      *us = times[i];
      *to = v->second[i];
      return true;
    }
  return false;
}

Phases phasesOf(const StageTrace& rx) {
  Phases p;
  long long videoUs = -1, audioUs = -1;
  const bool video = firstChange(rx, "min_playout_delay_ms", &videoUs, &p.videoFrom, &p.videoTo);
  const bool audio = firstChange(rx, "audio_min_delay_ms", &audioUs, &p.audioFrom, &p.audioTo);
  if (video && audio) p.stepUs = std::min(videoUs, audioUs);
  else if (video) p.stepUs = videoUs;
  else if (audio) p.stepUs = audioUs;
  if (rx.notes.count("sync_relative_delay_ms")) {
    const auto& rel = rx.notes.at("sync_relative_delay_ms");
    const auto& times = rx.noteTimes.at("sync_relative_delay_ms");
    const auto& vd = rx.notes.at("sync_video_delay_ms");
    const auto& ad = rx.notes.at("sync_audio_delay_ms");
    p.firstMeasureUs = times.front();
    for (size_t i = 0; i < rel.size() && i < vd.size() && i < ad.size(); ++i)
      if (!p.stepped() || times[i] < p.stepUs) p.diffsBefore.push_back(vd[i] - ad[i] + rel[i]);
  }
  return p;
}

// Lip sync at a receiver, times from the dial.
void printLipSync(const char* direction, const Phases& p, long long callStartUs) {
  std::printf("  lip sync %s: ", direction);
  if (p.firstMeasureUs < 0) {
    std::printf("no measurement in the run (it needs two sender reports of each stream)\n");
  } else {
    std::printf("first measurement %.1f s after the dial", double(p.firstMeasureUs - callStartUs) / 1e6);
    if (p.stepped())
      std::printf(", first step %.1f s (video minimum playout %.0f -> %.0f ms, audio jitter buffer minimum %.0f -> "
                  "%.0f ms)",
                  double(p.stepUs - callStartUs) / 1e6, p.videoFrom, p.videoTo, p.audioFrom, p.audioTo);
    else
      std::printf(", no step in the run (the start values held: video minimum playout %.0f ms, audio jitter buffer "
                  "minimum %.0f ms)",
                  p.videoFrom, p.audioFrom);
    std::printf("\n    differences measured before it (video - audio delay + relative delay):");
    for (size_t i = 0; i < p.diffsBefore.size() && i < 8; ++i) std::printf(" %.0f", p.diffsBefore[i]);
    if (p.diffsBefore.size() > 8) std::printf(" ... (%zu)", p.diffsBefore.size());
    std::printf(" ms; a step needs their running average at 30 ms or more\n");
  }
}

// Delays of one direction split by phase; the goal is judged on the steady call.
std::array<double, 2> printPhasedDelay(const char* what, const std::vector<media_tools::TimedDelay>& all,
                                       const Phases& p, long long callStartUs, double goalMs) {
  std::vector<double> start, steady;
  for (const auto& d : all) {
    const int phase = p.of(d.atUs);
    if (phase == 0) start.push_back(d.ms);
    else if (phase == 1) steady.push_back(d.ms);
  }
  double m = -1;
  if (!p.stepped()) {
    std::printf("  %-30s steady n/a (lip sync made no step in the run)      goal < %.0f ms MISSED\n", what, goalMs);
  } else if (steady.empty()) {
    std::printf("  %-30s steady n/a (nothing matched after lip sync's step) goal < %.0f ms MISSED\n", what, goalMs);
  } else {
    m = media_tools::median(steady);
    std::printf("  %-30s steady %6.1f ms (median of %zu after lip sync's step)  goal < %.0f ms %s\n", what, m,
                steady.size(), goalMs, m < goalMs ? "ok" : "MISSED");
  }
  const double startS = double((p.stepped() ? p.stepUs : (all.empty() ? callStartUs : all.back().atUs)) -
                               callStartUs) / 1e6;
  if (start.empty())
    std::printf("  %-30s start  n/a (nothing matched in the first %.1f s)\n", "", startS);
  else
    std::printf("  %-30s start  %6.1f ms (median of %zu, the first %.1f s: start values of the minimum delays)\n", "",
                media_tools::median(start), start.size(), startS);
  return {start.empty() ? -1 : media_tools::median(start), m};
}

// The median of a note's values per phase (notes before the first mark count to the start).
std::array<double, 2> phaseMedians(const StageTrace& t, const char* name, const Phases& phases) {
  if (!t.notes.count(name)) return {-1, -1};
  std::vector<double> v[2];
  const auto& values = t.notes.at(name);
  const auto& times = t.noteTimes.at(name);
  for (size_t i = 0; i < values.size(); ++i) {
    const int phase = times[i] < 0 ? 0 : phases.of(times[i]);
    if (phase >= 0) v[phase].push_back(values[i]);
  }
  return {medianOf(v[0]), medianOf(v[1])};
}

// A row of a two-phase table: the median per phase (one column when lip sync made no step).
void printPhaseRow(const char* row, const std::vector<double> (&v)[2], bool stepped, const char* unit = "ms") {
  std::printf("    %-30s %7.1f", row, medianOf(v[0]));
  if (stepped) std::printf(" %7.1f", medianOf(v[1]));
  std::printf(" %s\n", unit);
}

void printPhaseHeader(const char* what, const std::string& from, const std::string& to, size_t start, size_t steady,
                      bool stepped, const char* unit) {
  if (stepped)
    std::printf("  %s %s->%s (medians; start phase %zu %s, steady %zu):\n    %-30s %7s %7s\n", what, from.c_str(),
                to.c_str(), start, unit, steady, "", "start", "steady");
  else
    std::printf("  %s %s->%s (medians of %zu %s):\n", what, from.c_str(), to.c_str(), start, unit);
}

// The video stage table (see wireOffset) per phase; `glassMs` per phase.
void printStageTable(CallProcesses& call, int from, int to, const Phases& phases, const double glassMs[2]) {
  StageTrace tx = readStageTrace(call.side(from).folder + "/stages.txt");
  StageTrace rx = readStageTrace(call.side(to).folder + "/stages.txt");
  const uint32_t offset = wireOffset(tx);
  unwire(tx, {"sent"}, offset);
  unwire(rx, {"complete", "decode", "decoded", "render"}, offset);
  const char* txStages[] = {"capture", "encode", "encoded", "sent"};
  const char* rxStages[] = {"complete", "decode", "decoded", "render"};
  auto mark = [](const StageTrace& t, const char* stage, uint32_t ts) -> long long {
    auto s = t.marks.find(stage);
    if (s == t.marks.end()) return -1;
    auto m = s->second.find(ts);
    return m == s->second.end() ? -1 : m->second;
  };
  // Window times of the partner's frames, matched to the latest hand-over before each.
  std::vector<long long> paints;
  for (const auto& t : readFrameTimes(call.side(to).frameTimes()))
    if (t.partner) paints.push_back(t.us);
  std::sort(paints.begin(), paints.end());
  const auto renders = rx.marks.count("render") ? rx.marks.at("render") : std::map<uint32_t, long long>();
  std::vector<std::pair<long long, uint32_t>> byTime;
  for (const auto& [ts, us] : renders) byTime.emplace_back(us, ts);
  std::sort(byTime.begin(), byTime.end());
  std::map<uint32_t, long long> paintOf;
  for (long long p : paints) {
    auto it = std::upper_bound(byTime.begin(), byTime.end(), std::make_pair(p, ~0u));
    if (it == byTime.begin()) continue;
    --it;
    paintOf.emplace(it->second, p);
  }
  const char* rows[] = {"capture to encoder input", "encode (incl. frames held)", "packetize + pacer queue",
                        "network (relay, last packet)", "jitter buffer wait", "decode", "render queue", "to the window"};
  std::vector<double> spans[8][2];
  std::vector<double> total[2];
  long long firstRender = byTime.empty() ? 0 : byTime.front().first;
  for (const auto& [ts, paint] : paintOf) {
    std::vector<long long> t;
    for (const char* s : txStages) t.push_back(mark(tx, s, ts));
    for (const char* s : rxStages) t.push_back(mark(rx, s, ts));
    t.push_back(paint);
    if (std::find(t.begin(), t.end(), -1LL) != t.end()) continue;
    if (t[7] - firstRender < 1000000) continue;  // the receiver's first second
    const int phase = phases.of(paint);
    if (phase < 0) continue;
    for (size_t i = 0; i + 1 < t.size(); ++i) spans[i][phase].push_back(double(t[i + 1] - t[i]) / 1000.0);
    total[phase].push_back(double(t.back() - t.front()) / 1000.0);
  }
  const bool stepped = phases.stepped();
  printPhaseHeader("stages", call.side(from).name, call.side(to).name, total[0].size(), total[1].size(), stepped,
                   "frames");
  if (total[0].empty() && total[1].empty()) {
    std::printf("    no frame has every mark; marks seen:");
    for (const StageTrace* t : {&tx, &rx})
      for (const auto& [stage, marks] : t->marks) std::printf(" %s %zu", stage.c_str(), marks.size());
    std::printf(", window times %zu, matched %zu\n", paints.size(), paintOf.size());
    return;
  }
  for (size_t i = 0; i < 8; ++i) printPhaseRow(rows[i], spans[i], stepped);
  printPhaseRow("capture to window", total, stepped);
  std::vector<double> rest[2];
  for (int k = 0; k < 2; ++k)
    if (glassMs[k] >= 0 && !total[k].empty()) rest[k].push_back(glassMs[k] - medianOf(total[k]));
  printPhaseRow("glass-to-glass less this", rest, stepped, "ms (camera to capture)");
  // The receiver's timing per phase, from the notes written with each decoded frame.
  auto notes = [&](const char* name) { return phaseMedians(rx, name, phases); };
  for (int k = 0; k < (stepped ? 2 : 1); ++k) {
    std::printf("    receiver timing%s: min playout %.0f ms, render delay %.0f ms, jitter estimate %.0f ms, "
                "decode allowance %.0f ms, target %.0f ms, current %.0f ms\n",
                stepped ? (k ? " (steady)" : " (start)") : "", notes("min_playout_delay_ms")[k],
                notes("render_delay_ms")[k], notes("jitter_estimate_ms")[k], notes("required_decode_ms")[k],
                notes("target_delay_ms")[k], notes("current_delay_ms")[k]);
  }
  // The camera's frame interval, from the capture marks in time order.
  std::vector<long long> captures;
  if (tx.marks.count("capture"))
    for (const auto& [ts, us] : tx.marks.at("capture")) captures.push_back(us);
  std::sort(captures.begin(), captures.end());
  std::vector<double> intervals;
  for (size_t i = 1; i < captures.size(); ++i) intervals.push_back(double(captures[i] - captures[i - 1]) / 1000.0);
  const double interval = medianOf(intervals);
  if (tx.notes.count("encoder_frames_held")) {
    const double held = medianOf(tx.notes.at("encoder_frames_held"));
    // What the open encoder holds frames for (its last settings).
    auto lastNote = [&](const char* name) { return tx.notes.count(name) ? tx.notes.at(name).back() : 0.0; };
    std::string why;
    auto add = [&](const std::string& reason) { why += (why.empty() ? "" : "; ") + reason; };
    if (lastNote("encoder_vfr_input") > 0) add("variable-rate input: x264 waits for the next frame's time stamp");
    if (lastNote("encoder_rc_lookahead") > 0)
      add("rate-control lookahead of " + std::to_string(int(lastNote("encoder_rc_lookahead"))) + " frames");
    if (lastNote("encoder_sync_lookahead") > 0)
      add("synchronous lookahead of " + std::to_string(int(lastNote("encoder_sync_lookahead"))) + " frames");
    if (lastNote("encoder_frame_threads") > 1)
      add(std::to_string(int(lastNote("encoder_frame_threads"))) + " frame threads");
    if (why.empty()) why = "zero-latency settings: each frame comes out of its own encode call";
    std::printf("    sender: camera %.1f fps; the encoder holds %.0f input frame(s), %.0f ms (%s)\n",
                interval > 0 ? 1000.0 / interval : 0.0, held, held * interval, why.c_str());
  }
  auto rates = [&](const char* name) -> std::pair<double, double> {
    if (!tx.notes.count(name)) return {-1, -1};
    return {medianOf(tx.notes.at(name)), tx.notes.at(name).back()};
  };
  if (tx.notes.count("encode_width") && tx.notes.count("encode_height"))
    std::printf("    sender: encodes %.0fx%.0f (median; the bandwidth profile and maxWidth x maxHeight choose it)\n",
                medianOf(tx.notes.at("encode_width")), medianOf(tx.notes.at("encode_height")));
  const auto pacing = rates("pacing_kbps"), target = rates("encoder_kbps");
  std::printf("    sender: pacing rate (pacing factor x the estimate) median %.0f kbit/s, last %.0f; encoder target median %.0f "
              "kbit/s, last %.0f; %zu key frame(s) sent\n",
              pacing.first, pacing.second, target.first, target.second,
              tx.notes.count("key_frame") ? tx.notes.at("key_frame").size() : size_t(0));
}

// Where the mouth-to-ear delay goes, per audio packet (keyed by its RTP time stamp): the capture of its first
// 10 ms block to the encoded packet (the frame length), on to the network, through the relay, the receiver's
// jitter buffer until the packet is decoded for playout. The rest of mouth-to-ear lies within the samples: the
// audio processing's own delay (echo canceller and noise suppressor), the codec's look-ahead and the device
// blocks. The phases are the receiver's (see Phases; without video, one phase); `mouthToEarMs` per phase.
void printPhasedAudioStageTable(CallProcesses& call, int from, int to, const Phases& phases,
                                const double mouthToEarMs[2]) {
  StageTrace tx = readStageTrace(call.side(from).folder + "/stages.txt");
  StageTrace rx = readStageTrace(call.side(to).folder + "/stages.txt");
  const uint32_t offset = wireOffset(tx, "audio_sent", "audio_encoded");
  unwire(tx, {"audio_sent"}, offset);
  unwire(rx, {"audio_received", "audio_played"}, offset);
  const std::pair<const StageTrace*, const char*> stages[] = {{&tx, "audio_capture"},  {&tx, "audio_encoded"},
                                                              {&tx, "audio_sent"},     {&rx, "audio_received"},
                                                              {&rx, "audio_played"}};
  const char* rows[] = {"capture to encoded packet", "to the network (pacer)", "network (relay)",
                        "jitter buffer wait"};
  std::vector<double> spans[4][2];
  std::vector<double> total[2];
  const auto* first = tx.marks.count("audio_capture") ? &tx.marks.at("audio_capture") : nullptr;
  const long long start = first && !first->empty() ? first->begin()->second : 0;
  if (first)
    for (const auto& [ts, captured] : *first) {
      if (captured - start < 2000000) continue;  // the call's first two seconds
      std::vector<long long> t;
      for (const auto& [trace, stage] : stages) {
        auto s = trace->marks.find(stage);
        if (s == trace->marks.end()) break;
        auto m = s->second.find(ts);
        t.push_back(m == s->second.end() ? -1 : m->second);
      }
      if (t.size() != std::size(stages)) continue;
      if (std::find(t.begin(), t.end(), -1LL) != t.end()) continue;
      const int phase = phases.of(t.back());
      if (phase < 0) continue;
      for (size_t i = 0; i + 1 < t.size(); ++i) spans[i][phase].push_back(double(t[i + 1] - t[i]) / 1000.0);
      total[phase].push_back(double(t.back() - t.front()) / 1000.0);
    }
  const bool stepped = phases.stepped();
  printPhaseHeader("audio stages", call.side(from).name, call.side(to).name, total[0].size(), total[1].size(), stepped,
                   "packets");
  if (total[0].empty() && total[1].empty()) {
    std::printf("    no packet has every mark; marks seen:");
    for (const StageTrace* t : {&tx, &rx})
      for (const auto& [stage, marks] : t->marks)
        if (stage.rfind("audio_", 0) == 0) std::printf(" %s %zu", stage.c_str(), marks.size());
    std::printf("\n");
    return;
  }
  for (size_t i = 0; i < 4; ++i) printPhaseRow(rows[i], spans[i], stepped);
  printPhaseRow("capture to playout", total, stepped);
  std::vector<double> rest[2];
  for (int k = 0; k < 2; ++k)
    if (mouthToEarMs[k] >= 0 && !total[k].empty()) rest[k].push_back(mouthToEarMs[k] - medianOf(total[k]));
  printPhaseRow("mouth-to-ear less this", rest, stepped, "ms (audio processing, codec, device blocks)");
  auto note = [&](const char* name, int phase) { return phaseMedians(rx, name, phases)[size_t(phase)]; };
  const double firstMin = rx.notes.count("audio_min_delay_ms") ? rx.notes.at("audio_min_delay_ms").front() : -1.0;
  std::printf("    receiver: jitter buffer minimum delay first %.0f ms (minAudioDelayMs), median %.0f ms%s", firstMin,
              note("audio_min_delay_ms", 0), stepped ? " in the start phase" : "");
  if (stepped) std::printf(", %.0f ms steady (lip sync sets it)", note("audio_min_delay_ms", 1));
  std::printf("; held audio median %.0f ms", note("audio_buffer_ms", 0));
  if (stepped) std::printf(", %.0f ms steady", note("audio_buffer_ms", 1));
  std::printf("\n");
}

// One phase (an audio call: lip sync never steps) for the sound-server form.
void printAudioStageTable(CallProcesses& call, int from, int to, double mouthToEarMs) {
  const double m[2] = {mouthToEarMs, -1};
  printPhasedAudioStageTable(call, from, to, Phases(), m);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  std::string media = RORA_MEDIA_DIR;
  std::string y4m = media + "/pattern_1280x720.y4m", wav = media + "/tone440_click.wav";
  std::string calleeWav = media + "/tone660_click1300.wav";
  std::string engine;
  // --pulse [--seconds N] [--tone]: the sound through a private sound server (call_bench_pulse.cc).
  if (argc > 1 && std::string(argv[1]) == "--pulse") {
    bool tone = false;
    int pulseSeconds = 20;
    for (int i = 2; i < argc; ++i) {
      const std::string k = argv[i];
      if (k == "--seconds" && i + 1 < argc) {
        pulseSeconds = std::atoi(argv[++i]);
      } else if (k == "--tone") {
        tone = true;
      } else {
        std::fprintf(stderr, "usage: call_bench --pulse [--seconds N] [--tone]\n");
        return 2;
      }
    }
    return runPulseBench(pulseSeconds, tone, printAudioStageTable);
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    if (k == "--seconds") seconds = std::atoi(argv[i + 1]);
    else if (k == "--y4m") y4m = argv[i + 1];
    else if (k == "--wav") wav = argv[i + 1];
    else if (k == "--callee-wav") calleeWav = argv[i + 1];
    else if (k == "--engine") engine = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: call_bench [--seconds N] [--y4m FILE] [--wav FILE] [--callee-wav FILE] [--engine JSON]\n");
      return 2;
    }
  }
  for (const std::string& f : {y4m, wav, calleeWav})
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
  o.calleeInputWav = calleeWav;
  o.cameraY4m = y4m;
  o.recordReceivedVideo = false;
  Json::Value config = CallProcesses::srtpConfig();
  if (!engine.empty()) {
    Json::Value extra;
    if (!CallProcesses::parse(engine, extra) || !extra.isObject()) {
      std::fprintf(stderr, "call_bench: --engine takes a JSON object\n");
      return 2;
    }
    for (const std::string& key : extra.getMemberNames()) config[key] = extra[key];
  }
  o.engineConfig = CallProcesses::compact(config);
  TwoProcessCall call(o);
  for (int i = 0; i < 2; ++i) {
    const std::string trace = call.side(i).folder + "/stages.txt";
    unlink(trace.c_str());
    call.side(i).env["RORA_STAGE_TRACE"] = trace;
  }
  bench_support::wrapSide(call);
  const bool started = call.start();
  const long long callStartUs = static_cast<long long>(monoSeconds() * 1e6);  // the phases' times are from the dial
  if (!started || !call.placeCall()) {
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
  std::printf("call_bench: %d s call, camera %dx%d, through the test relay on loopback\n", seconds, width, height);
  // Each receiver's phases: the start values of its minimum delays, then lip sync's own.
  const Phases atCallee = phasesOf(readStageTrace(call.side(1).folder + "/stages.txt"));
  const Phases atCaller = phasesOf(readStageTrace(call.side(0).folder + "/stages.txt"));
  printLipSync("at the callee (caller->callee)", atCallee, callStartUs);
  printLipSync("at the caller (callee->caller)", atCaller, callStartUs);
  const auto m01 = printPhasedDelay("mouth-to-ear caller->callee", timedMouthToEar(call, 0, 1, wav), atCallee,
                                    callStartUs, kMouthToEarGoalMs);
  const auto m10 = printPhasedDelay("mouth-to-ear callee->caller", timedMouthToEar(call, 1, 0, calleeWav), atCaller,
                                    callStartUs, kMouthToEarGoalMs);
  // Video delays after the receiver's first second (its decoder start-up).
  const auto g01 = printPhasedDelay("glass-to-glass caller->callee", timedGlassToGlass(call, 0, 1, 1000), atCallee,
                                    callStartUs, kGlassToGlassGoalMs);
  const auto g10 = printPhasedDelay("glass-to-glass callee->caller", timedGlassToGlass(call, 1, 0, 1000), atCaller,
                                    callStartUs, kGlassToGlassGoalMs);
  printStageTable(call, 0, 1, atCallee, g01.data());
  printStageTable(call, 1, 0, atCaller, g10.data());
  printPhasedAudioStageTable(call, 0, 1, atCallee, m01.data());
  printPhasedAudioStageTable(call, 1, 0, atCaller, m10.data());
  const double hz = double(sysconf(_SC_CLK_TCK));
  // Each side's floor: its encoder at the target the call reached (the median of the call's), the
  // partner's stream and audio.
  double floors[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const StageTrace tx = readStageTrace(call.side(i).folder + "/stages.txt");
    const int kbps = tx.notes.count("encoder_kbps") ? int(medianOf(tx.notes.at("encoder_kbps"))) : 0;
    bench_support::FloorPlan plan =
        bench_support::oneToOneFloorPlan(config, kbps, y4m, i == 0 ? wav : calleeWav, std::min(seconds, 20));
    // The size the bandwidth profile chose and the rate the encoder took frames at.
    if (tx.notes.count("encode_width") && tx.notes.count("encode_height")) {
      plan.encodeWidth = int(medianOf(tx.notes.at("encode_width")));
      plan.encodeHeight = int(medianOf(tx.notes.at("encode_height")));
    }
    if (tx.marks.count("encode") && tx.marks.at("encode").size() > 1) {
      long long first = -1, last = -1;
      for (const auto& [ts, us] : tx.marks.at("encode")) {
        if (first < 0 || us < first) first = us;
        last = std::max(last, us);
      }
      if (last > first) plan.inputFps = double(tx.marks.at("encode").size() - 1) * 1e6 / double(last - first);
    }
    const bench_support::FloorFigures f = bench_support::runFloor(plan);
    floors[i] = f.ok ? f.share() : 0;
    std::printf("  %-28s %s\n", (call.side(i).name + " floor").c_str(), bench_support::describeFloor(plan, f).c_str());
  }
  for (int i = 0; i < 2; ++i) {
    const double share = ticks0[i] >= 0 && ticks1[i] >= 0 ? double(ticks1[i] - ticks0[i]) / hz / wall : -1;
    std::printf("  %-28s %6.1f %% of one core                 goal < 50 %% %s\n",
                (call.side(i).name + " CPU").c_str(), 100 * share, share >= 0 && share < 0.5 ? "ok" : "MISSED");
    if (floors[i] > 0) {
      std::printf("  %-28s %6.1f %% of one core; CPU %.2f times the floor\n", (call.side(i).name + " floor").c_str(),
                  100 * floors[i], share / floors[i]);
      if (share >= 0) bench_support::printBeyondFloor(call.side(i).name, share, floors[i], kBeyondFloorGoal[i]);
    }
    std::printf("  %-28s %6lld MB (peak %lld MB)\n", (call.side(i).name + " RSS").c_str(), rss[i] / 1024, peak[i] / 1024);
  }
  if (!std::getenv("CALL_BENCH_KEEP")) std::system((std::string("rm -rf ") + dir).c_str());
  return 0;
}
