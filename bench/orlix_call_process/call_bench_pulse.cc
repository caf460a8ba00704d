// call_bench --pulse: mouth-to-ear of a one-to-one call whose sound goes through a real sound
// server. One private PulseAudio server carries both sides: the caller's microphone is a source
// fed with a click file (pacat into a null sink, remapped so that it is a source of its own), the
// callee's speaker a null sink; two loopbacks copy the click feed and the callee's speaker into
// the left and right channels of one "measure" sink, so one recording of its monitor holds both on
// the same clock and the click delay between the channels is mouth-to-ear through the server,
// the device buffers included. The callee's microphone is a quiet feed remapped the same way: the
// server's tone source hands its samples over in blocks of more than a second, which upsets the
// receiving process's playout (see the notes of the run). The server's own figures for the streams' buffers (pactl) and the
// engine's stage marks split it.
#include "bench/orlix_call_process/call_bench_pulse.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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

}  // namespace

int runPulseBench(int seconds, const AudioStageTable& printAudioStages) {
  char dir[] = "/tmp/call_bench_pulse_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string folder = dir;
  const std::string clickWav = folder + "/click.wav";
  media_tools::ToneParams click;
  click.seconds = seconds + 30;  // longer than the call: the feed never ends early
  click.toneHz = 440;
  if (!media_tools::writeWav(clickWav, media_tools::makeTone(click), click.rate)) return 1;

  PulseServer server;
  PulseServer::Options so;
  so.sinks = {{"spk_caller", "Caller speakers"},
              {"spk_callee", "Callee speakers"},
              {"feed", "Click feed"},
              {"quiet", "Quiet feed"}};
  so.defaultSink = "spk_caller";
  if (!server.start(so)) {
    std::fprintf(stderr, "call_bench --pulse: the sound server did not start: %s\n", server.error().c_str());
    return 1;
  }
  auto load = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "load-module");
    return server.pactl(args).has_value();
  };
  const bool setUp =
      load({"module-null-sink", "sink_name=measure", "rate=48000", "channels=2", "channel_map=front-left,front-right"}) &&
      load({"module-remap-source", "master=feed.monitor", "source_name=mic_caller", "rate=48000", "channels=1",
            "source_properties=device.description=Caller-microphone"}) &&
      load({"module-remap-source", "master=quiet.monitor", "source_name=mic_callee", "rate=48000", "channels=1",
            "source_properties=device.description=Callee-microphone"}) &&
      load({"module-loopback", "source=feed.monitor", "sink=measure", "channels=1", "channel_map=front-left",
            "latency_msec=10", "remix=no"}) &&
      load({"module-loopback", "source=spk_callee.monitor", "sink=measure", "channels=1", "channel_map=front-right",
            "latency_msec=10", "remix=no"}) &&
      server.setDefaultSource("mic_caller");
  if (!setUp) {
    std::fprintf(stderr, "call_bench --pulse: the measuring set-up failed: %s\n", server.log().c_str());
    return 1;
  }
  // The click file plays into the feed for the whole call.
  ChildProcess feed;
  ChildProcess::Options fo;
  fo.args = {"/usr/bin/pacat", "--playback", "--device=feed", "--latency-msec=10", clickWav};
  fo.env = server.clientEnv();
  fo.stderrPath = folder + "/pacat.log";
  fo.stdoutPath = folder + "/pacat.out";
  if (!feed.start(fo)) {
    std::fprintf(stderr, "call_bench --pulse: pacat did not start\n");
    return 1;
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
  // Both channels of the measure sink, on one clock.
  ChildProcess rec;
  ChildProcess::Options ro;
  const std::string raw = folder + "/measure.raw";
  ro.args = {"/usr/bin/parec", "--device=measure.monitor", "--rate=48000", "--channels=2", "--format=s16le",
             "--latency-msec=10", "--raw"};
  ro.env = server.clientEnv();
  ro.stderrPath = folder + "/parec.log";
  ro.stdoutPath = raw;
  if (!rec.start(ro)) {
    std::fprintf(stderr, "call_bench --pulse: parec did not start\n");
    return 1;
  }
  // The streams' buffers, sampled through the call.
  std::vector<double> playBuf, playDev, recBuf, recDev;
  bool ran = true;
  std::string callerSpeaker, calleeSpeaker;
  const std::string calleeSinkIndex = indexOf(server, "sinks", "spk_callee");
  for (int t = 0; t < seconds && ran; ++t) {
    ran = call.run(1000);
    if (t == 0 && std::getenv("CALL_BENCH_KEEP")) {
      std::ofstream(folder + "/streams.txt") << server.pactl({"list", "source-outputs"}).value_or("") << "\n"
                                             << server.pactl({"list", "short", "sources"}).value_or("");
    }
    for (const auto& s : streamLatencies(server, "sink-inputs"))
      if (s.device == calleeSinkIndex) {
        playBuf.push_back(s.bufferMs);
        playDev.push_back(s.deviceMs);
      }
    for (const auto& s : streamLatencies(server, "source-outputs"))
      if (s.device == indexOf(server, "sources", "mic_caller")) {
        recBuf.push_back(s.bufferMs);
        recDev.push_back(s.deviceMs);
      }
  }
  rec.kill(SIGTERM);
  rec.wait(5000);
  const bool ended = ran && call.endCall(0);
  call.bye();
  relay.stop();
  feed.kill(SIGTERM);
  feed.wait(5000);
  if (!ended) {
    std::fprintf(stderr, "call_bench --pulse: the call broke off\n%s\n", call.describe().c_str());
    return 1;
  }
  std::vector<int16_t> left, right;
  {
    std::ifstream in(raw, std::ios::binary);
    int16_t frame[2];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
      left.push_back(frame[0]);
      right.push_back(frame[1]);
    }
  }
  std::vector<double> delays = media_tools::clickDelaysMs(left, 0, right, 0, 48000);
  std::printf("call_bench --pulse: %d s audio call through one private PulseAudio server, the test relay on loopback\n",
              seconds);
  double m = -1;
  if (!delays.empty()) {
    std::printf("  every click (ms):");
    for (double d : delays) std::printf(" %.0f", d);
    std::printf("\n");
  }
  // The median of every click matched: the first ones fall into the streams' start-up and a
  // click the jitter buffer stretched or cut matches late, so a few outliers are expected.
  if (delays.empty()) {
    std::printf("  %-28s n/a (nothing matched; %zu s recorded)      goal < 150 ms\n", "mouth-to-ear caller->callee",
                left.size() / 48000);
  } else {
    m = media_tools::median(delays);
    std::printf("  %-28s %7.1f ms (median of %zu clicks)     goal < 150 ms %s\n", "mouth-to-ear caller->callee", m,
                delays.size(), m < 150 ? "ok" : "MISSED");
  }
  std::printf("  device buffers (the server's figures, median over the call):\n");
  std::printf("    %-30s %7.1f ms (source %.1f ms)\n", "caller microphone stream", medianOr(recBuf), medianOr(recDev));
  std::printf("    %-30s %7.1f ms (sink %.1f ms)\n", "callee speaker stream", medianOr(playBuf), medianOr(playDev));
  const double devices = medianOr(recBuf) + medianOr(recDev) + medianOr(playBuf) + medianOr(playDev);
  std::printf("    %-30s %7.1f ms of mouth-to-ear\n", "together", devices);
  printAudioStages(call, 0, 1, m);
  if (!std::getenv("CALL_BENCH_KEEP")) std::system(("rm -rf " + folder).c_str());
  return 0;
}
