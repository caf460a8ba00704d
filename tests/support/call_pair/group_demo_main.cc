// group_demo: a group call between call processes through the test group server on this machine,
// each member with its own tone and the test video, and what each member received from each other.
//   group_demo --program CALL_PROCESS --relay TEST_RELAY --media DIR --out DIR [--seconds N]
//              [--members N] [--meeting 1]
// --meeting 1: a meeting of meeting processes (the program is the recording meeting entry) in one
// room of the same server, the first the host; each joins, the second presents its (synthetic)
// screen from a quarter to three quarters of the time, the host writes in the chat half-way,
// then all leave.
// Windows show on $DISPLAY when it is set, else the processes run offscreen.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/demo_paths.h"
#include "tests/support/call_pair/group_process_call.h"
#include "tests/support/call_pair/meeting_processes.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/media_tools/test_media.h"

using namespace testing_support;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: group_demo --program CALL_PROCESS --relay TEST_RELAY --media DIR --out DIR [--seconds N]\n"
               "                  [--members N] [--meeting 1]\n");
  return 2;
}

// "[a,b,c]" of a JSON array of numbers, each divided by `divisor`; "-" when it is none.
std::string numbers(const Json::Value& v, int64_t divisor = 1) {
  if (!v.isArray()) return "-";
  std::string out = "[";
  for (Json::ArrayIndex i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i].asInt64() / divisor);
  return out + "]";
}

// The figures of a member's own end-of-call summary (the "data" of its end-of-call log, 12446).
// The side's own end-of-call summary: the group call's signal 12446, the meeting's leave request
// "-13012" (its "log"); the last one wins.
void printGroupSummary(const CallProcesses::Side& side, bool meeting) {
  Json::Value summary;
  for (const auto& m : side.messages) {
    const bool groupSummary = !meeting && m.type == "sendSignal" && m.command == "12446";
    const bool meetingSummary = meeting && m.type == "localRequest" && m.command == "-13012";
    if (!groupSummary && !meetingSummary) continue;
    const Json::Value& data = meeting ? m.data["log"]
                                      : m.data.isObject() && m.data.isMember("data") ? m.data["data"] : m.data;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const std::string text = data.isString() ? data.asString() : std::string();
    Json::Value parsed;
    if (reader->parse(text.data(), text.data() + text.size(), &parsed, nullptr) && parsed.isObject()) summary = parsed;
  }
  if (!summary.isObject()) {
    std::printf("  summary              (no end-of-call summary)\n");
    return;
  }
  const Json::Value& v = summary["Video"];
  // The meeting gives its own video bit rates in bit/s, the group call in kbit/s.
  const int64_t perKbit = meeting ? 1000 : 1;
  std::printf("  summary              %d s, audio packets %d sent %d received, RTT %s ms, datagrams %s (sent, "
              "received, refused)\n",
              summary["Duration"].asInt(), summary["TxTotalPkt"].asInt(), summary["RxTotalPkt"].asInt(),
              numbers(summary["RTT"]).c_str(), numbers(summary["IONw"]).c_str());
  std::printf("  summary audio        layer %d, seconds without microphone sound %d, without speaker sound %d\n",
              summary["AudioLayer"].asInt(), summary["MicEmpty"].asInt(), summary["SpeakerEmpty"].asInt());
  std::printf("  summary video        up %s, down %s, encoder %s kbit/s (min, avg, max); encoded %dx%d of %dx%d; "
              "packets %d sent %d received\n",
              numbers(v["UpBitrate"], perKbit).c_str(), numbers(v["DownBitrate"], perKbit).c_str(),
              numbers(v["UpEncoderBitrate"]).c_str(),
              v["EncodeWidth"].asInt(), v["EncodeHeight"].asInt(), v["CaptureWidth"].asInt(), v["CaptureHeight"].asInt(),
              v["VidTxTotalPkt"].asInt(), v["VidRxTotalPkt"].asInt());
}

}  // namespace

int main(int argc, char** argv) {
  std::string program, relay, media, out;
  int seconds = 10, members = 3;
  bool meeting = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--program") program = v;
    else if (k == "--relay") relay = v;
    else if (k == "--media") media = v;
    else if (k == "--out") out = v;
    else if (k == "--seconds") seconds = std::atoi(v.c_str());
    else if (k == "--members") members = std::atoi(v.c_str());
    else if (k == "--meeting") meeting = v == "1";
    else return usage();
  }
  if (program.empty() || relay.empty() || out.empty() || seconds < 1 || seconds > 3600 || members < 2 || members > 9)
    return usage();
  const std::string y4m = media + "/pattern_640x360.y4m";
  for (const std::string& f : {program, relay, y4m})
    if (!fileExists(f)) {
      std::fprintf(stderr, "group_demo: %s is missing (build it first)\n", f.c_str());
      return 1;
    }
  mkdir(out.c_str(), 0755);
  out = absolutePath(out);
  MeetingProcesses::Options o;
  o.program = absolutePath(program);
  o.outDir = out;
  o.cameraY4m = absolutePath(y4m);
  o.participants = members;
  // The meeting's share presents a known synthetic desktop, never the user's own screen.
  if (meeting) o.env["KESTRO_TEST_DESKTOP"] = "1";
  // Each member's own tone, told apart in the others' speakers.
  const double tones[] = {440, 660, 880, 1100, 1320, 1540, 1760, 1980, 2200};
  std::vector<double> toneHz;
  for (int i = 0; i < members; ++i) {
    media_tools::ToneParams t;
    t.toneHz = tones[i];
    t.seconds = 4;
    const std::string wav = out + "/tone" + std::to_string(int(tones[i])) + ".wav";
    if (!media_tools::writeWav(wav, media_tools::makeTone(t), t.rate)) {
      std::fprintf(stderr, "group_demo: cannot write %s\n", wav.c_str());
      return 1;
    }
    o.inputWavs.push_back(wav);
    toneHz.push_back(tones[i]);
  }
  RelayProcess server;
  if (!server.start(absolutePath(relay), 0, 0, out + "/server.pcap", true)) {
    std::fprintf(stderr, "group_demo: the test group server did not start: %s\n", server.error().c_str());
    return 1;
  }
  o.serverJson = server.serverJson();
  std::printf("test group server on 127.0.0.1 udp %d, tcp %d\n", server.udpPort(), server.tcpPort());
  const char* display = std::getenv("DISPLAY");
  if (display && *display) o.display = display;
  std::printf("windows: %s\n", o.display.empty() ? "offscreen (no DISPLAY)" : ("on " + o.display).c_str());
  std::fflush(stdout);
  std::unique_ptr<GroupProcessCall> group;
  std::unique_ptr<MeetingProcesses> room;
  if (meeting) {
    room = std::make_unique<MeetingProcesses>(o);
  } else {
    GroupProcessCall::Options g;
    static_cast<CallProcesses::Options&>(g) = o;
    g.serverJson = o.serverJson;
    g.members = members;
    g.inputWavs = o.inputWavs;
    group = std::make_unique<GroupProcessCall>(g);
  }
  CallProcesses& call = meeting ? static_cast<CallProcesses&>(*room) : *group;
  bool ok = call.start();
  if (ok && meeting) {
    std::printf("%d participants join room %s...\n", members, room->room().c_str());
    std::fflush(stdout);
    ok = room->joinAll(30000);
  } else if (ok) {
    std::printf("the host calls %d members...\n", members - 1);
    std::fflush(stdout);
    ok = group->placeCall(30000);
  }
  if (ok) {
    if (meeting)
      std::printf("in the meeting, %d s\n", seconds);
    else
      std::printf("in the group call (call id %d), %d s\n", group->callId(), seconds);
    std::fflush(stdout);
    if (meeting) {
      // A quarter in, the second participant presents its (synthetic) screen through its window's
      // share button and picker; half-way the host writes in the chat; at three quarters the
      // share stops.
      const int sharer = call.sideCount() > 1 ? 1 : 0;
      ok = call.run(seconds * 250);
      if (ok) room->act(sharer, "share");
      if (ok) ok = call.run(seconds * 500 - seconds * 250);
      if (ok) room->act(0, "chat hello from the host");
      if (ok) ok = call.run(seconds * 750 - seconds * 500);
      if (ok) room->act(sharer, "stopShare");
      if (ok) ok = call.run(seconds * 1000 - seconds * 750);
    } else {
      ok = call.run(seconds * 1000);
    }
    if (!ok) std::fprintf(stderr, "group_demo: a process ended during the call\n");
  }
  for (int i = call.sideCount() - 1; ok && i >= 0; --i) ok = meeting ? room->leave(i) : group->leave(i);
  const bool byeOk = meeting ? call.closeLinks(20000) : call.bye();
  server.stop();
  if (!ok || !byeOk) {
    std::fprintf(stderr, "group_demo: the %s failed\n%s\n", meeting ? "meeting" : "group call", call.describe().c_str());
    std::fprintf(stderr, "logs: %s/<member>\n", out.c_str());
    return 1;
  }
  std::printf("forwarded packets: %d (capture %s/server.pcap)\n", server.relayed(), out.c_str());
  for (int i = 0; i < call.sideCount(); ++i) {
    std::printf("%s", formatGroupFigures(call.side(i).name, measureGroupSide(call, i, o.cameraY4m, toneHz)).c_str());
    printGroupSummary(call.side(i), meeting);
    if (meeting) {
      std::printf("  joined in            %lld ms (joinRoom to inMeeting)\n",
                  static_cast<long long>(room->inMeetingMs(i) - room->joinAskedMs(i)));
      // What the engine's end-of-meeting summary (the leave's "-13012") counted per partner.
      const auto summaries = room->summaries(i);
      if (summaries.empty()) std::printf("  summary              (no leave summary)\n");
      for (const auto& partner : summaries.empty() ? std::vector<MeetingProcesses::PartnerSummary>() : summaries.back())
        std::printf("  summary of %-9d %lld video packets received, %lld frames decoded, rendered %dx%d\n", partner.id,
                    static_cast<long long>(partner.videoPackets), static_cast<long long>(partner.decodedFrames),
                    partner.renderWidth, partner.renderHeight);
      // The chat messages its window showed ("KestroMeet test: chat FROM TEXT"), each with the
      // name its list gave the sender ("KestroMeet test: chatFrom FROM NAME").
      const std::string err = CallProcesses::readText(call.side(i).stderrPath());
      auto linesAfter = [&err](const std::string& key) {
        std::vector<std::string> out;
        for (size_t at = err.find(key); at != std::string::npos; at = err.find(key, at + 1)) {
          const size_t end = err.find('\n', at);
          out.push_back(err.substr(at + key.size(), end - at - key.size()));
        }
        return out;
      };
      const std::vector<std::string> texts = linesAfter("KestroMeet test: chat ");
      const std::vector<std::string> names = linesAfter("KestroMeet test: chatFrom ");
      int shown = 0;
      for (size_t k = 0; k < texts.size(); ++k) {
        const std::string& line = texts[k];
        const size_t space = line.find(' ');
        const std::string from = line.substr(0, space);
        const std::string text = space == std::string::npos ? "" : line.substr(space + 1);
        std::string name = from;
        if (k < names.size() && names[k].compare(0, from.size() + 1, from + " ") == 0) name = names[k].substr(from.size() + 1);
        std::printf("  chat                 %s (%s): %s\n", name.c_str(), from.c_str(), text.c_str());
        ++shown;
      }
      if (!shown) std::printf("  chat                 (none)\n");
      const int sharer = call.sideCount() > 1 ? 1 : 0;
      const int stream = room->shareStreamOf(sharer);
      if (i == sharer) {
        const bool presented = err.find("KestroMeet test: sharing 1") != std::string::npos;
        std::printf("  share                %s\n", presented ? ("presented its screen as stream " + std::to_string(stream)).c_str()
                                                          : "its share never started");
      } else {
        const ShareFigures s = measureShare(call.side(i), stream);
        if (s.frames)
          std::printf("  share from %-10s %d frames %dx%d, PSNR %.1f dB against the shared screen\n",
                      call.side(sharer).name.c_str(), s.frames, s.width, s.height, s.psnrDb);
        else
          std::printf("  share from %-10s (nothing received)\n", call.side(sharer).name.c_str());
      }
    }
  }
  std::printf("every process ended with exit code 0\n");
  return 0;
}
