// call_bench: a one-to-one call between two call processes through the test relay on loopback,
// measuring mouth-to-ear delay (the clicks of the caller's microphone file found in the written
// speaker file of the other side, median of 10), glass-to-glass video delay (the frame number drawn
// into the camera file, shown locally by the sender and rendered by the receiver), the CPU of each
// process as a share of one core and its memory. Both processes write their per-frame stage times
// (RORA_STAGE_TRACE), so the video delay is also shown split into the stages a frame passes.
// The audio packets' stage times show where the mouth-to-ear delay goes. The two microphones play different
// tones (440 and 660 Hz): with one tone on both, each side's echo canceller takes its own tone out while the
// partner's plays, and the tone's level swings read as clicks.
//   call_bench [--seconds N] [--y4m FILE] [--wav FILE] [--callee-wav FILE] [--engine JSON]
//   call_bench --pulse [--seconds N] [--tone]   (the sound through a private sound server, both ways;
//                                               call_bench_pulse.cc)
// (default 20 s, 1280x720 at 30 fps; --engine: engine configuration keys for both sides, over the SRTP ones).
// CALL_BENCH_KEEP=1 keeps the call's folder (logs, stage traces, frame times) in /tmp.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/orlix_call_process/call_bench_pulse.h"
#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/process_usage.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/call_pair/two_process_call.h"
#include "tests/support/media_tools/test_media.h"

using namespace testing_support;

namespace {

// Goals of a loopback call: glass-to-glass and mouth-to-ear, both ways.
constexpr double kGlassToGlassGoalMs = 80;
constexpr double kMouthToEarGoalMs = 100;

// Ten samples spread evenly over the list (the whole call rather than its first seconds).
std::vector<double> spread(const std::vector<double>& all) {
  if (all.size() <= 10) return all;
  std::vector<double> out;
  for (size_t i = 0; i < 10; ++i) out.push_back(all[i * (all.size() - 1) / 9]);
  return out;
}

double printDelay(const char* what, std::vector<double> delays, double goalMs) {
  if (delays.size() > 10) delays.resize(10);
  if (delays.empty()) {
    std::printf("  %-28s n/a (nothing matched)                 goal < %.0f ms MISSED\n", what, goalMs);
    return -1;
  }
  const double m = media_tools::median(delays);
  std::printf("  %-28s %7.1f ms (median of %zu)            goal < %.0f ms %s\n", what, m, delays.size(), goalMs,
              m < goalMs ? "ok" : "MISSED");
  return m;
}

// One process's stage trace: the first time of each stage per RTP time stamp, the notes as lists.
struct StageTrace {
  std::map<std::string, std::map<uint32_t, long long>> marks;
  std::map<std::string, std::vector<double>> notes;
};

StageTrace readStageTrace(const std::string& path) {
  StageTrace t;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return t;
  char stage[64];
  char name[64];
  while (std::fscanf(f, "%63s", stage) == 1) {
    if (std::string(stage) == "note") {
      long long value = 0;
      if (std::fscanf(f, "%63s %lld", name, &value) != 2) break;
      t.notes[name].push_back(double(value));
      continue;
    }
    unsigned ts = 0;
    long long us = 0;
    if (std::fscanf(f, "%u %lld", &ts, &us) != 2) break;
    t.marks[stage].emplace(ts, us);
  }
  std::fclose(f);
  return t;
}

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

void printStageTable(CallProcesses& call, int from, int to, double glassMs) {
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
  std::vector<std::vector<double>> spans(8);
  std::vector<double> total;
  long long firstRender = byTime.empty() ? 0 : byTime.front().first;
  for (const auto& [ts, paint] : paintOf) {
    std::vector<long long> t;
    for (const char* s : txStages) t.push_back(mark(tx, s, ts));
    for (const char* s : rxStages) t.push_back(mark(rx, s, ts));
    t.push_back(paint);
    if (std::find(t.begin(), t.end(), -1LL) != t.end()) continue;
    if (t[7] - firstRender < 1000000) continue;  // the receiver's first second
    for (size_t i = 0; i + 1 < t.size(); ++i) spans[i].push_back(double(t[i + 1] - t[i]) / 1000.0);
    total.push_back(double(t.back() - t.front()) / 1000.0);
  }
  std::printf("  stages %s->%s (median of %zu frames):\n", call.side(from).name.c_str(), call.side(to).name.c_str(),
              total.size());
  if (total.empty()) {
    std::printf("    no frame has every mark; marks seen:");
    for (const StageTrace* t : {&tx, &rx})
      for (const auto& [stage, marks] : t->marks) std::printf(" %s %zu", stage.c_str(), marks.size());
    std::printf(", window times %zu, matched %zu\n", paints.size(), paintOf.size());
    return;
  }
  for (size_t i = 0; i < 8; ++i) std::printf("    %-30s %7.1f ms\n", rows[i], medianOf(spans[i]));
  std::printf("    %-30s %7.1f ms (glass-to-glass less this: camera to capture, %.1f ms)\n", "capture to window",
              medianOf(total), glassMs >= 0 ? glassMs - medianOf(total) : -1.0);
  auto note = [&](const char* name) { return rx.notes.count(name) ? medianOf(rx.notes.at(name)) : -1.0; };
  std::printf("    receiver timing: min playout %.0f ms, render delay %.0f ms, jitter estimate %.0f ms, "
              "decode allowance %.0f ms, target %.0f ms, current %.0f ms\n",
              note("min_playout_delay_ms"), note("render_delay_ms"), note("jitter_estimate_ms"),
              note("required_decode_ms"), note("target_delay_ms"), note("current_delay_ms"));
  // The receiver's own floor (the minimum playout delay it starts with) holds until lip sync sets its target.
  if (rx.notes.count("min_playout_delay_ms") && !rx.notes.at("min_playout_delay_ms").empty()) {
    const auto& floor = rx.notes.at("min_playout_delay_ms");
    size_t held = 0;
    while (held < floor.size() && floor[held] == floor.front()) ++held;
    std::printf("    receiver timing: min playout %.0f ms for the first %zu of %zu decoded frames (the receiver's start value "
                "until lip sync sets its own), then median %.0f ms\n",
                floor.front(), held, floor.size(),
                held < floor.size() ? medianOf(std::vector<double>(floor.begin() + long(held), floor.end())) : floor.front());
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
// jitter buffer until the packet is decoded for playout. The rest of mouth-to-ear is the devices' own.
void printAudioStageTable(CallProcesses& call, int from, int to, double mouthToEarMs) {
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
  std::vector<std::vector<double>> spans(4);
  std::vector<double> total;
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
      for (size_t i = 0; i + 1 < t.size(); ++i) spans[i].push_back(double(t[i + 1] - t[i]) / 1000.0);
      total.push_back(double(t.back() - t.front()) / 1000.0);
    }
  std::printf("  audio stages %s->%s (median of %zu packets):\n", call.side(from).name.c_str(),
              call.side(to).name.c_str(), total.size());
  if (total.empty()) {
    std::printf("    no packet has every mark; marks seen:");
    for (const StageTrace* t : {&tx, &rx})
      for (const auto& [stage, marks] : t->marks)
        if (stage.rfind("audio_", 0) == 0) std::printf(" %s %zu", stage.c_str(), marks.size());
    std::printf("\n");
    return;
  }
  for (size_t i = 0; i < 4; ++i) std::printf("    %-30s %7.1f ms\n", rows[i], medianOf(spans[i]));
  std::printf("    %-30s %7.1f ms (mouth-to-ear less this: the devices' blocks and buffers, %.1f ms)\n",
              "capture to playout", medianOf(total), mouthToEarMs >= 0 ? mouthToEarMs - medianOf(total) : -1.0);
  auto note = [&](const char* name) { return rx.notes.count(name) ? medianOf(rx.notes.at(name)) : -1.0; };
  auto last = [&](const char* name) { return rx.notes.count(name) ? rx.notes.at(name).back() : -1.0; };
  auto firstNote = [&](const char* name) { return rx.notes.count(name) ? rx.notes.at(name).front() : -1.0; };
  std::printf("    receiver: jitter buffer minimum delay first %.0f ms (minAudioDelayMs), median %.0f ms, last %.0f (lip sync "
              "sets it), held audio median %.0f ms, last %.0f\n",
              firstNote("audio_min_delay_ms"), note("audio_min_delay_ms"), last("audio_min_delay_ms"),
              note("audio_buffer_ms"), last("audio_buffer_ms"));
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 20;
  std::string media = RORA_MEDIA_DIR;
  std::string y4m = media + "/pattern_1280x720.y4m", wav = media + "/tone440_click.wav";
  std::string calleeWav = media + "/tone660_click.wav";
  std::string engine;
  // --pulse [--seconds N] [--tone]: the sound through a private sound server (call_bench_pulse.cc).
  if (argc > 1 && std::string(argv[1]) == "--pulse") {
    bool tone = false;
    for (int i = 2; i < argc; ++i) {
      const std::string k = argv[i];
      if (k == "--seconds" && i + 1 < argc) {
        seconds = std::atoi(argv[++i]);
      } else if (k == "--tone") {
        tone = true;
      } else {
        std::fprintf(stderr, "usage: call_bench --pulse [--seconds N] [--tone]\n");
        return 2;
      }
    }
    return runPulseBench(seconds, tone, printAudioStageTable);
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
  if (!engine.empty()) {
    Json::Value config = CallProcesses::srtpConfig(), extra;
    if (!CallProcesses::parse(engine, extra) || !extra.isObject()) {
      std::fprintf(stderr, "call_bench: --engine takes a JSON object\n");
      return 2;
    }
    for (const std::string& key : extra.getMemberNames()) config[key] = extra[key];
    o.engineConfig = CallProcesses::compact(config);
  }
  TwoProcessCall call(o);
  for (int i = 0; i < 2; ++i) {
    const std::string trace = call.side(i).folder + "/stages.txt";
    unlink(trace.c_str());
    call.side(i).env["RORA_STAGE_TRACE"] = trace;
  }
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
  std::printf("call_bench: %d s call, camera %dx%d, through the test relay on loopback\n", seconds, width, height);
  const double m01 = printDelay("mouth-to-ear caller->callee", mouthToEar(call, 0, 1, wav), kMouthToEarGoalMs);
  const double m10 = printDelay("mouth-to-ear callee->caller", mouthToEar(call, 1, 0, calleeWav), kMouthToEarGoalMs);
  // Video delays over the whole call after the receiver's first second (its decoder start-up).
  const double g01 = printDelay("glass-to-glass caller->callee", spread(glassToGlass(call, 0, 1, 1000)), kGlassToGlassGoalMs);
  const double g10 = printDelay("glass-to-glass callee->caller", spread(glassToGlass(call, 1, 0, 1000)), kGlassToGlassGoalMs);
  printStageTable(call, 0, 1, g01);
  printStageTable(call, 1, 0, g10);
  printAudioStageTable(call, 0, 1, m01);
  printAudioStageTable(call, 1, 0, m10);
  const double hz = double(sysconf(_SC_CLK_TCK));
  for (int i = 0; i < 2; ++i) {
    const double share = ticks0[i] >= 0 && ticks1[i] >= 0 ? double(ticks1[i] - ticks0[i]) / hz / wall : -1;
    std::printf("  %-28s %6.1f %% of one core                 goal < 50 %% %s\n",
                (call.side(i).name + " CPU").c_str(), 100 * share, share >= 0 && share < 0.5 ? "ok" : "MISSED");
    std::printf("  %-28s %6lld MB (peak %lld MB)\n", (call.side(i).name + " RSS").c_str(), rss[i] / 1024, peak[i] / 1024);
  }
  if (!std::getenv("CALL_BENCH_KEEP")) std::system((std::string("rm -rf ") + dir).c_str());
  return 0;
}
