// rtcp_flood_bench: what a hostile partner's RTCP costs a meeting. Two meeting peers of this
// process meet in one room of the test group server on loopback (file devices: a tone each, a
// moving 320x240 picture), first N seconds as they are, then N seconds while the server floods
// member 101 with every kind of abusive RTCP on both streams (tests/support/relay/rtcp_flood.h:
// truncated and malformed packets, repair requests for packets never sent and long gone, layered
// requests naming thousands of counters, key-frame request storms, sender reports with absurd
// times; one round every 20 ms). Prints the process's CPU (both peers, the server and the flood
// itself) in each phase as a share of one core, and the flooded phase's as a ratio to the quiet
// one.
//   rtcp_flood_bench [--seconds N]   (default 10)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/voice/audio_device_module.h"
#include "rora/conference/kestro/kestro_call_peer.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/fake_peer/recording_kestro_app.h"
#include "tests/support/files.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/relay/group_server.h"
#include "tests/support/relay/rtcp_flood.h"
#include "tests/support/wait_until.h"

using namespace testing_support;

namespace {

constexpr int32_t kFirstUser = 101;

struct Member {
  explicit Member(const std::string& y4m)
      : audio(rora::AudioDevice::createSeparate()),
        camera(std::make_shared<rora::VideoCapturer>()),
        peer(rora::PeerDevices{[this] { return audio; }, [this] { return camera; }, {}}) {
    peer.changeVideoDevice(rora::makeVideoDevice("video-file_test", y4m));
  }
  std::shared_ptr<rora::AudioDevice> audio;
  std::shared_ptr<rora::VideoCapturer> camera;
  RecordingKestroApp app;
  rora::kestro::KestroCallPeer peer;
};

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double monoSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: rtcp_flood_bench [--seconds N]\n");
      return 2;
    }
  }
  TempDir dir;
  const std::string y4m = dir.path() + "/pattern.y4m";
  if (!writeFile(y4m, y4mFile("W320 H240 F30:1 Ip A1:1 C420", 320, 240, 60))) return 1;
  std::string wav[2];
  for (int i = 0; i < 2; ++i) {
    wav[i] = dir.path() + "/tone" + std::to_string(i) + ".wav";
    if (!media_tools::writeSteadyTone(wav[i], i == 0 ? 500.0 : 1700.0, 4.0 * seconds + 60)) return 1;
  }
  webrtc::FileAudioEnvironment::instance().reset();
  TestGroupServer server;
  if (!server.ok()) return 1;
  server.setRecording(true);
  const std::string config =
      "{\"roraConfig\":{\"audioNack\":true,\"audioDeviceLayer\":9,\"maxWidth\":320,\"maxHeight\":240,"
      "\"minBitrate\":200,\"startupBitrate\":600,\"maxBitrate\":1200,\"x264Preset\":\"veryfast\","
      "\"x264Tune\":\"zerolatency\"},\"session\":\"room-1\",\"servers\":[" +
      server.serverJson() + "]}";
  std::unique_ptr<Member> members[2];
  for (int i = 0; i < 2; ++i) {
    members[i] = std::make_unique<Member>(y4m);
    Member& m = *members[i];
    if (!m.peer.initMeeting(&m.app, "{\"maxWidth\":320,\"maxHeight\":240,\"startAudio\":1,\"startCamera\":1}") ||
        !m.peer.joinMeeting(kFirstUser + i, "{\"callId\":5,\"startAudio\":1,\"startCamera\":1}", config)) {
      std::fprintf(stderr, "rtcp_flood_bench: member %d could not join\n", i);
      return 1;
    }
    m.audio->startRecordFromFile(wav[i]);
    if (!m.app.waitFor("onCallJoinMeetingSuccess", 1, 10000)) {
      std::fprintf(stderr, "rtcp_flood_bench: member %d was not confirmed\n", i);
      return 1;
    }
    m.peer.joinMeetingSuccess();
  }
  for (int i = 0; i < 2; ++i) members[i]->peer.requestVideoQuality(kFirstUser + 1 - i, 3);
  std::this_thread::sleep_for(std::chrono::seconds(3));  // settling

  // The quiet phase, then the same length flooded.
  double wall = monoSeconds(), cpu = cpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double quiet = (cpuSeconds() - cpu) / (monoSeconds() - wall);
  server.clearReceived();
  wall = monoSeconds();
  cpu = cpuSeconds();
  const RtcpFloodResult flood =
      floodMemberWithRtcp(server, kFirstUser, kFirstUser + 1, std::chrono::seconds(seconds));
  const double flooded = (cpuSeconds() - cpu) / (monoSeconds() - wall);
  for (auto& m : members) m->peer.leaveMeeting(false);

  std::printf("rtcp_flood_bench: two meeting peers through the test group server on loopback, %d s per phase\n",
              seconds);
  std::printf("  quiet:   process CPU %.1f %% of one core\n", 100 * quiet);
  std::printf("  flooded: process CPU %.1f %% of one core (%u rounds of every abuse on both streams)\n",
              100 * flooded, flood.rounds);
  std::printf("  ratio flooded / quiet: %.2f\n", quiet > 0 ? flooded / quiet : 0.0);
  std::printf("  resent by the flooded member: %zu audio bytes, %zu video bytes; kinds of warning above one a "
              "second: %zu\n",
              flood.resentAudioBytes, flood.resentVideoBytes, flood.fasterThanOnceASecond.size());
  for (const auto& kind : flood.fasterThanOnceASecond)
    std::printf("    %d lines: %s\n", kind.second, kind.first.c_str());
  return flood.sent ? 0 : 1;
}
