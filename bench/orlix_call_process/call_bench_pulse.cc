// call_bench --pulse: mouth-to-ear of a one-to-one call whose sound goes through a real sound
// server, both ways. One private PulseAudio server carries both sides: each microphone is a source
// fed with a click file (pacat into a null sink, remapped so that it is a source of its own; 440 Hz
// for the caller, 660 Hz half a second later for the callee), each speaker a null sink; loopbacks
// copy each click feed and the partner's speaker into the left and right channels of one measure
// sink per direction, so one recording of its monitor holds both on the same clock and the click
// delay between the channels is mouth-to-ear through the server, the device buffers included.
// The server's own figures for the streams' buffers (pactl) and the engine's stage marks split it.
// --tone: the callee's microphone is the server's tone source instead (660 Hz, no clicks: only
// caller->callee is measured), whose recording the server hands over in blocks of two seconds.
#include "bench/orlix_call_process/call_bench_pulse.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/call_pair/relay_process.h"
#include "tests/support/call_pair/two_process_call.h"
#include "tests/support/child_process/child_process.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/pulse/pulse_server.h"

using namespace testing_support;

namespace {

// The buffer and device latencies (ms) pactl reports for each stream of `kind` ("sink-inputs" or
// "source-outputs") of the application "orlix", in the server's order.
struct StreamLatency {
  double bufferMs = -1, deviceMs = -1;
  std::string device;
};

std::vector<StreamLatency> streamLatencies(PulseServer& server, const std::string& kind) {
  std::vector<StreamLatency> out;
  const auto text = server.pactl({"list", kind});
  if (!text) return out;
  std::istringstream in(*text);
  StreamLatency cur;
  bool ours = false, any = false;
  auto flush = [&] {
    if (any && ours) out.push_back(cur);
    cur = StreamLatency();
    ours = any = false;
  };
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Sink Input #", 0) == 0 || line.rfind("Source Output #", 0) == 0) {
      flush();
      any = true;
      continue;
    }
    const auto at = line.find_first_not_of(" \t");
    if (at == std::string::npos) continue;
    const std::string l = line.substr(at);
    long long us = 0;
    if (std::sscanf(l.c_str(), "Buffer Latency: %lld usec", &us) == 1) cur.bufferMs = double(us) / 1000.0;
    if (std::sscanf(l.c_str(), "Sink Latency: %lld usec", &us) == 1) cur.deviceMs = double(us) / 1000.0;
    if (std::sscanf(l.c_str(), "Source Latency: %lld usec", &us) == 1) cur.deviceMs = double(us) / 1000.0;
    if (l.rfind("application.name = \"orlix\"", 0) == 0) ours = true;
    if (l.rfind("Sink: ", 0) == 0 || l.rfind("Source: ", 0) == 0) cur.device = l.substr(l.find(' ') + 1);
  }
  flush();
  return out;
}

// One device record entry of the listed device with this guid.
Json::Value entryOf(const Json::Value& list, const std::string& guid) {
  for (const Json::Value& d : list)
    if (d["guid"].asString() == guid) return d;
  return Json::Value();
}

// The index of the server's sink or source with this name ("pactl list short").
std::string indexOf(PulseServer& s, const std::string& kind, const std::string& name) {
  const auto text = s.pactl({"list", "short", kind});
  if (!text) return "";
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string index, n;
    f >> index >> n;
    if (n == name) return index;
  }
  return "";
}

// The call, with the chat client's device messages.
class PulseBenchCall : public TwoProcessCall {
 public:
  using TwoProcessCall::TwoProcessCall;
  bool tell(int i, const Json::Value& message) { return send(side(i), message); }
};

double medianOr(std::vector<double> v) { return v.empty() ? -1 : media_tools::median(v); }

// One direction of the call: the click feed of the talker's microphone and the listener's
// speaker, looped into the left and right channels of the measure sink.
struct Direction {
  const char* label;      // "caller->callee"
  const char* feed;       // the talker's feed sink (its monitor is the microphone's master)
  const char* mic;        // the talker's microphone
  const char* speaker;    // the listener's speaker
  const char* measure;    // the measure sink
  int from, to;           // call sides
  std::unique_ptr<ChildProcess> recorder;
  std::string raw;
  std::vector<double> recBuf, recDev, playBuf, playDev;
  double mouthToEarMs = -1;
  std::string speakerIndex, micIndex;  // the server's indices of the two devices
};

// The click file of a microphone: its tone with a click every second, starting `leadMs` late.
bool writeClickFile(const std::string& path, int seconds, double hz, int leadMs) {
  media_tools::ToneParams click;
  click.seconds = seconds;
  click.toneHz = hz;
  std::vector<int16_t> samples = media_tools::makeTone(click);
  const size_t lead = size_t(click.rate) * size_t(leadMs) / 1000;
  std::rotate(samples.begin(), samples.end() - long(lead), samples.end());
  return media_tools::writeWav(path, samples, click.rate);
}

std::unique_ptr<ChildProcess> startPulseTool(PulseServer& server, std::vector<std::string> args,
                                             const std::string& log, const std::string& out) {
  auto child = std::make_unique<ChildProcess>();
  ChildProcess::Options o;
  o.args = std::move(args);
  o.env = server.clientEnv();
  o.stderrPath = log;
  o.stdoutPath = out;
  return child->start(o) ? std::move(child) : nullptr;
}

}  // namespace

int runPulseBench(int seconds, bool toneMic, const AudioStageTable& printAudioStages) {
  char dir[] = "/tmp/call_bench_pulse_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string folder = dir;
  // Longer than the call: the feeds never end early. The callee clicks half a second after the
  // caller, so the two directions' clicks never meet in one process.
  if (!writeClickFile(folder + "/click_caller.wav", seconds + 30, 440, 0) ||
      !writeClickFile(folder + "/click_callee.wav", seconds + 30, 660, 500))
    return 1;

  PulseServer server;
  PulseServer::Options so;
  so.sinks = {{"spk_caller", "Caller speakers"},
              {"spk_callee", "Callee speakers"},
              {"feed", "Click feed"},
              {"feed_callee", "Callee click feed"}};
  if (toneMic) so.sources = {{"mic_callee", "Callee microphone", 660}};
  so.defaultSink = "spk_caller";
  if (!server.start(so)) {
    std::fprintf(stderr, "call_bench --pulse: the sound server did not start: %s\n", server.error().c_str());
    return 1;
  }
  auto load = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "load-module");
    return server.pactl(args).has_value();
  };
  std::vector<Direction> dirs;
  dirs.push_back({"caller->callee", "feed", "mic_caller", "spk_callee", "measure", 0, 1, nullptr, "", {}, {}, {}, {}, -1, {}, {}});
  if (!toneMic)
    dirs.push_back(
        {"callee->caller", "feed_callee", "mic_callee", "spk_caller", "measure_back", 1, 0, nullptr, "", {}, {}, {}, {}, -1, {}, {}});
  bool setUp = true;
  for (const Direction& d : dirs)
    setUp = setUp &&
            load({"module-null-sink", std::string("sink_name=") + d.measure, "rate=48000", "channels=2",
                  "channel_map=front-left,front-right"}) &&
            load({"module-remap-source", std::string("master=") + d.feed + ".monitor",
                  std::string("source_name=") + d.mic, "rate=48000", "channels=1",
                  std::string("source_properties=device.description=") + d.mic}) &&
            load({"module-loopback", std::string("source=") + d.feed + ".monitor", std::string("sink=") + d.measure,
                  "channels=1", "channel_map=front-left", "latency_msec=10", "remix=no"}) &&
            load({"module-loopback", std::string("source=") + d.speaker + ".monitor",
                  std::string("sink=") + d.measure, "channels=1", "channel_map=front-right", "latency_msec=10",
                  "remix=no"});
  setUp = setUp && server.setDefaultSource("mic_caller");
  if (!setUp) {
    std::fprintf(stderr, "call_bench --pulse: the measuring set-up failed: %s\n", server.log().c_str());
    return 1;
  }
  // The click files play into the feeds for the whole call.
  std::vector<std::unique_ptr<ChildProcess>> feeds;
  for (const char* who : {"caller", "callee"}) {
    const std::string sink = std::string(who) == "caller" ? "feed" : "feed_callee";
    feeds.push_back(startPulseTool(
        server,
        {"/usr/bin/pacat", "--playback", "--device=" + sink, "--latency-msec=10", folder + "/click_" + who + ".wav"},
        folder + "/pacat_" + who + ".log", folder + "/pacat_" + who + ".out"));
    if (!feeds.back()) {
      std::fprintf(stderr, "call_bench --pulse: pacat did not start\n");
      return 1;
    }
  }

  RelayProcess relay;
  if (!relay.start(TEST_RELAY_PROGRAM)) {
    std::fprintf(stderr, "call_bench --pulse: the test relay did not start: %s\n", relay.error().c_str());
    return 1;
  }
  TwoProcessCall::Options o;
  o.program = ANSWERING_CALL_PROCESS_PATH;
  o.serverJson = relay.serverJson();
  o.outDir = folder;
  o.video = false;
  o.recordReceivedVideo = false;
  PulseBenchCall call(o);
  for (int i = 0; i < 2; ++i) {
    call.side(i).env = server.clientEnv();
    call.side(i).env["ORLIX_AUDIO_INPUT_WAV"] = "";
    call.side(i).env["ORLIX_AUDIO_OUTPUT_WAV"] = "";
    const std::string trace = call.side(i).folder + "/stages.txt";
    unlink(trace.c_str());
    call.side(i).env["RORA_STAGE_TRACE"] = trace;
  }
  if (!call.start()) {
    std::fprintf(stderr, "call_bench --pulse: the processes did not start\n%s\n", call.describe().c_str());
    return 1;
  }
  // Each chat client chooses its side's microphone and speaker.
  const char* chosen[2][2] = {{"mic_caller", "spk_caller"}, {"mic_callee", "spk_callee"}};
  for (int i = 0; i < 2; ++i) {
    call.side(i).messages.clear();
    Json::Value ask;
    ask["type"] = "request";
    ask["command"] = "listDevice";
    call.tell(i, ask);
    auto listed = call.runUntil(
        i, [](const CallMessage& m) { return m.type == "response" && m.command == "listDevice"; }, 10000);
    if (!listed) {
      std::fprintf(stderr, "call_bench --pulse: no device list from %s\n%s\n", call.side(i).name.c_str(),
                   call.describe().c_str());
      return 1;
    }
    Json::Value choice = listed->data;
    choice["defaultAudInputDevice"] = entryOf(listed->data["otherAudInputDevice"], chosen[i][0]);
    choice["defaultAudOutputDevice"] = entryOf(listed->data["otherAudOutputDevice"], chosen[i][1]);
    choice["autoAudioInput"] = false;
    choice["autoAudioOutput"] = false;
    Json::Value update;
    update["type"] = "update";
    update["command"] = "listDevice";
    update["data"] = choice;
    call.tell(i, update);
  }
  if (!call.placeCall()) {
    std::fprintf(stderr, "call_bench --pulse: the call did not start\n%s\n", call.describe().c_str());
    return 1;
  }
  call.run(2000);
  // Both channels of each measure sink, on one clock.
  for (Direction& d : dirs) {
    d.raw = folder + "/" + d.measure + ".raw";
    d.recorder = startPulseTool(server,
                                {"/usr/bin/parec", std::string("--device=") + d.measure + ".monitor", "--rate=48000",
                                 "--channels=2", "--format=s16le", "--latency-msec=10", "--raw"},
                                folder + "/parec_" + d.measure + ".log", d.raw);
    if (!d.recorder) {
      std::fprintf(stderr, "call_bench --pulse: parec did not start\n");
      return 1;
    }
  }
  // The streams' buffers, sampled through the call.
  for (Direction& d : dirs) {
    d.speakerIndex = indexOf(server, "sinks", d.speaker);
    d.micIndex = indexOf(server, "sources", d.mic);
  }
  bool ran = true;
  for (int t = 0; t < seconds && ran; ++t) {
    ran = call.run(1000);
    if (t == 0 && std::getenv("CALL_BENCH_KEEP")) {
      std::ofstream(folder + "/streams.txt") << server.pactl({"list", "source-outputs"}).value_or("") << "\n"
                                             << server.pactl({"list", "short", "sources"}).value_or("");
    }
    const auto playing = streamLatencies(server, "sink-inputs");
    const auto recording = streamLatencies(server, "source-outputs");
    for (Direction& d : dirs) {
      for (const auto& s : playing)
        if (s.device == d.speakerIndex) {
          d.playBuf.push_back(s.bufferMs);
          d.playDev.push_back(s.deviceMs);
        }
      for (const auto& s : recording)
        if (s.device == d.micIndex) {
          d.recBuf.push_back(s.bufferMs);
          d.recDev.push_back(s.deviceMs);
        }
    }
  }
  for (Direction& d : dirs) {
    d.recorder->kill(SIGTERM);
    d.recorder->wait(5000);
  }
  const bool ended = ran && call.endCall(0);
  call.bye();
  relay.stop();
  for (auto& f : feeds) {
    f->kill(SIGTERM);
    f->wait(5000);
  }
  if (!ended) {
    std::fprintf(stderr, "call_bench --pulse: the call broke off\n%s\n", call.describe().c_str());
    return 1;
  }
  std::printf("call_bench --pulse: %d s audio call through one private PulseAudio server, the test relay on loopback%s\n",
              seconds, toneMic ? "; the callee's microphone is the server's tone source" : "");
  for (Direction& d : dirs) {
    std::vector<int16_t> left, right;
    {
      std::ifstream in(d.raw, std::ios::binary);
      int16_t frame[2];
      while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
        left.push_back(frame[0]);
        right.push_back(frame[1]);
      }
    }
    std::vector<double> delays = media_tools::clickDelaysMs(left, 0, right, 0, 48000);
    const std::string row = std::string("mouth-to-ear ") + d.label;
    if (!delays.empty()) {
      std::printf("  every click %s (ms):", d.label);
      for (double v : delays) std::printf(" %.0f", v);
      std::printf("\n");
    }
    // The median of every click matched: the first ones fall into the streams' start-up and a
    // click the jitter buffer stretched or cut matches late, so a few outliers are expected.
    if (delays.empty()) {
      std::printf("  %-28s n/a (nothing matched; %zu s recorded)      goal < 150 ms\n", row.c_str(),
                  left.size() / 48000);
    } else {
      d.mouthToEarMs = media_tools::median(delays);
      std::printf("  %-28s %7.1f ms (median of %zu clicks)     goal < 150 ms %s\n", row.c_str(), d.mouthToEarMs,
                  delays.size(), d.mouthToEarMs < 150 ? "ok" : "MISSED");
    }
    std::printf("  device buffers %s (the server's figures, median over the call):\n", d.label);
    std::printf("    %-30s %7.1f ms (source %.1f ms)\n", "microphone stream", medianOr(d.recBuf), medianOr(d.recDev));
    std::printf("    %-30s %7.1f ms (sink %.1f ms)\n", "speaker stream", medianOr(d.playBuf), medianOr(d.playDev));
    const double devices = medianOr(d.recBuf) + medianOr(d.recDev) + medianOr(d.playBuf) + medianOr(d.playDev);
    std::printf("    %-30s %7.1f ms of mouth-to-ear\n", "together", devices);
    printAudioStages(call, d.from, d.to, d.mouthToEarMs);
  }
  if (!std::getenv("CALL_BENCH_KEEP")) std::system(("rm -rf " + folder).c_str());
  return 0;
}
