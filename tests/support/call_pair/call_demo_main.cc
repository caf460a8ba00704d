// call_demo: a one-to-one call between two call processes through the test relay on this machine,
// with the test media, and the figures each side measured.
//   call_demo --program CALL_PROCESS --relay TEST_RELAY --media DIR --out DIR [--seconds N]
//             [--udp PORT] [--tcp PORT] [--wav FILE] [--callee-wav FILE] [--y4m FILE]
//             [--callee-engine JSON]
// --callee-engine: engine settings of the callee only (for example {"srtpMode":0}, a partner that
// does not agree SRTP: the call then runs in the clear, and each side's figures say so).
// The two microphones play different tones (440 and 660 Hz by default), so each side's figures
// show the partner's. Windows show on $DISPLAY when it is set, else the processes run offscreen.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/demo_paths.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/call_pair/two_process_call.h"

using namespace testing_support;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: call_demo --program CALL_PROCESS --relay TEST_RELAY --media DIR --out DIR [--seconds N]\n"
               "                 [--udp PORT] [--tcp PORT] [--wav FILE] [--callee-wav FILE] [--y4m FILE]\n"
               "                 [--callee-engine JSON]\n");
  return 2;
}

// "[a,b,c]" of a JSON array of numbers (fractions with up to four decimals); "-" when it is none.
std::string summaryNumbers(const Json::Value& v) {
  if (!v.isArray()) return "-";
  std::string out = "[";
  for (Json::ArrayIndex i = 0; i < v.size(); ++i) {
    char buf[32];
    if (v[i].isIntegral())
      std::snprintf(buf, sizeof(buf), "%lld", static_cast<long long>(v[i].asInt64()));
    else
      std::snprintf(buf, sizeof(buf), "%.4g", v[i].asDouble());
    out += (i ? "," : "") + std::string(buf);
  }
  return out + "]";
}

// The figures of the side's own end-of-call summary.
void printOwnSummary(const Json::Value& s) {
  if (!s.isObject()) {
    std::printf("  summary              (no end-of-call summary)\n");
    return;
  }
  std::printf("  summary              audio packets %d sent %d received, receive loss %s (lost, 0, late), RTT %s ms, "
              "datagrams %s (sent, received, refused)\n",
              s["TxTotalPkt"].asInt(), s["RxTotalPkt"].asInt(), summaryNumbers(s["RxPktStat"]).c_str(),
              summaryNumbers(s["RTT"]).c_str(), summaryNumbers(s["IONw"]).c_str());
  std::printf("  summary audio        layer %d, jitter-buffer score %.2f, NACK %d asked %d sent again, seconds "
              "without microphone sound %d, without speaker sound %d, quality %s\n",
              s["AudioLayer"].asInt(), s["neteqScore"].asDouble(), s["NACKAud"].asInt(), s["NACKAudSend"].asInt(),
              s["MicEmpty"].asInt(), s["SpeakerEmpty"].asInt(), summaryNumbers(s["QualityStats"]).c_str());
  const Json::Value& v = s["Video"];
  if (!v.isObject()) return;
  std::printf("  summary video        up %s, down %s, encoder %s kbit/s (min, avg, max); captured %dx%d, encoded "
              "%dx%d, rendered %dx%d; frames %d encoded %d decoded, key frames %d / %d; packets %d sent %d "
              "received, loss %s; NACK %d asked %d sent again; no signal %.2f\n",
              summaryNumbers(v["UpBitrate"]).c_str(), summaryNumbers(v["DownBitrate"]).c_str(),
              summaryNumbers(v["UpEncoderBitrate"]).c_str(), v["CaptureWidth"].asInt(), v["CaptureHeight"].asInt(),
              v["EncodeWidth"].asInt(), v["EncodeHeight"].asInt(), v["RenderWidth"].asInt(),
              v["RenderHeight"].asInt(), v["VidEncodedPkt"].asInt(), v["VidDecodedPkt"].asInt(),
              v["VidEncodedKeyframe"].asInt(), v["VidDecodedKeyFrame"].asInt(), v["VidTxTotalPkt"].asInt(),
              v["VidRxTotalPkt"].asInt(), summaryNumbers(v["RxPktStat"]).c_str(), v["NACKVid"].asInt(),
              v["NACKVidSend"].asInt(), v["VidNoSignal"].asDouble());
}

}  // namespace

int main(int argc, char** argv) {
  std::string program, relay, media, out, wav, calleeWav, y4m, calleeEngine;
  int seconds = 10, udp = 0, tcp = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--program") program = v;
    else if (k == "--relay") relay = v;
    else if (k == "--media") media = v;
    else if (k == "--out") out = v;
    else if (k == "--seconds") seconds = std::atoi(v.c_str());
    else if (k == "--udp") udp = std::atoi(v.c_str());
    else if (k == "--tcp") tcp = std::atoi(v.c_str());
    else if (k == "--wav") wav = v;
    else if (k == "--callee-wav") calleeWav = v;
    else if (k == "--y4m") y4m = v;
    else if (k == "--callee-engine") calleeEngine = v;
    else return usage();
  }
  if (program.empty() || relay.empty() || out.empty() || seconds < 1 || seconds > 3600) return usage();
  if (wav.empty()) wav = media + "/tone440_click.wav";
  if (calleeWav.empty()) calleeWav = media + "/tone660_click.wav";
  if (y4m.empty()) y4m = media + "/pattern_640x360.y4m";
  for (const std::string& f : {program, relay, wav, calleeWav, y4m})
    if (!fileExists(f)) {
      std::fprintf(stderr, "call_demo: %s is missing (build it first)\n", f.c_str());
      return 1;
    }
  mkdir(out.c_str(), 0755);
  program = absolutePath(program);
  relay = absolutePath(relay);
  wav = absolutePath(wav);
  calleeWav = absolutePath(calleeWav);
  y4m = absolutePath(y4m);
  out = absolutePath(out);
  RelayProcess relayProcess;
  if (!relayProcess.start(relay, udp, tcp, out + "/relay.pcap")) {
    std::fprintf(stderr, "call_demo: the test relay did not start: %s\n", relayProcess.error().c_str());
    return 1;
  }
  std::printf("test relay on 127.0.0.1 udp %d, tcp %d\n", relayProcess.udpPort(), relayProcess.tcpPort());
  TwoProcessCall::Options o;
  o.program = program;
  o.serverJson = relayProcess.serverJson();
  o.outDir = out;
  o.inputWav = wav;
  o.calleeInputWav = calleeWav;
  o.cameraY4m = y4m;
  o.calleeEngineConfig = calleeEngine;
  if (!calleeEngine.empty()) std::printf("callee's engine settings: %s\n", calleeEngine.c_str());
  const char* display = std::getenv("DISPLAY");
  if (display && *display) o.display = display;
  std::printf("windows: %s\n", o.display.empty() ? "offscreen (no DISPLAY)" : ("on " + o.display).c_str());
  std::fflush(stdout);
  TwoProcessCall call(o);
  // DEMO_SOUND=server: the caller takes the desktop's own sound server (its microphone and
  // speakers, through PULSE_SERVER or the session's server); the callee keeps its tone file, so
  // the speakers play the callee's 660 Hz and the callee's speaker file holds the microphone.
  const char* sound = std::getenv("DEMO_SOUND");
  const bool serverSound = sound && std::string(sound) == "server";
  if (serverSound) {
    call.side(0).env["ORLIX_AUDIO_INPUT_WAV"] = "";
    call.side(0).env["ORLIX_AUDIO_OUTPUT_WAV"] = "";
    // The processes get a runtime folder of their own: name the session's server socket.
    const char* server = std::getenv("PULSE_SERVER");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (server && *server)
      call.side(0).env["PULSE_SERVER"] = server;
    else if (runtime && *runtime)
      call.side(0).env["PULSE_SERVER"] = std::string("unix:") + runtime + "/pulse/native";
    std::printf("caller's sound: the desktop's sound server\n");
  }
  bool ok = call.start();
  if (ok) {
    std::printf("calling...\n");
    std::fflush(stdout);
    ok = call.placeCall();
  }
  if (ok) {
    std::printf("in the call (call id %d), %d s\n", call.callId(), seconds);
    std::fflush(stdout);
    ok = call.run(seconds * 1000);
    if (!ok) std::fprintf(stderr, "call_demo: a call process ended during the call\n");
  }
  const bool ended = ok && call.endCall(0);
  const bool byeOk = call.bye();
  relayProcess.stop();
  if (!ok || !ended || !byeOk) {
    std::fprintf(stderr, "call_demo: the call failed\n%s\n", call.describe().c_str());
    std::fprintf(stderr, "logs: %s/caller, %s/callee\n", out.c_str(), out.c_str());
    return 1;
  }
  long long sent[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    const CallFigures f = measureSide(call, i, y4m);
    sent[i] = sentRtpPackets(f.summary);
    std::printf("%s", formatFigures(call.side(i).name, f).c_str());
    printOwnSummary(f.summary);
    std::ofstream(call.side(i).folder + "/summary.json") << f.summary.toStyledString();
  }
  // Once the direct path takes over, media no longer crosses the relay.
  std::printf("%s", formatRelayFigures(relayProcess.relayed(), relayProcess.relayedRtp(), sent[0], sent[1]).c_str());
  std::printf("capture of the relayed packets: %s/relay.pcap\n", out.c_str());
  std::printf("both processes ended with %d and %d\n", call.side(0).exitCode, call.side(1).exitCode);
  return 0;
}
