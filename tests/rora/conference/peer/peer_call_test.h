// Two media peers of one process in a real call through the scripted test relay on loopback,
// with file devices: a tone generator as both microphones, a recording sink as the speakers, a
// y4m file of a moving pattern as both cameras.
#pragma once

#include <dirent.h>
#include <json/json.h>
#include <libyuv.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/synthetic_display.h"
#include "platform/voice/audio_device_module.h"
#include "rora/conference/peer/peer.h"
#include "rora/webrtc/modules/video_capture/file_video_capturer.h"
#include "tests/support/capture/y4m_files.h"
#include "tests/support/files.h"
#include "tests/support/log_capture.h"
#include "tests/support/relay/test_relay.h"
#include "tests/support/video/video_test_support.h"
#include "tests/support/wait_until.h"

namespace peer_test {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 300;
constexpr double kToneHz = 1000.0;
const std::string kSession = "S0123456789abcdefghijklmnopqrstuvwxyz";

// Entries of a folder of /proc/self: its threads ("task") or its open files ("fd").
inline int procEntries(const char* folder) {
  int n = 0;
  if (DIR* d = opendir(folder)) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}
inline int liveThreads() {
  // A sanitizer starts a helper thread of its own along with the program's first thread: one made
  // and joined here first puts it among the counted before any baseline is taken.
  static const bool helperStarted = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)helperStarted;
  return procEntries("/proc/self/task");
}
inline int openFiles() { return procEntries("/proc/self/fd"); }

// A JSON text the engine wrote; null when it does not parse.
inline Json::Value parseJson(const std::string& text) {
  Json::Value v;
  Json::CharReaderBuilder b;
  std::string errors;
  std::unique_ptr<Json::CharReader> r(b.newCharReader());
  r->parse(text.data(), text.data() + text.size(), &v, &errors);
  return v;
}

// Writes the moving pattern as a y4m file; a file longer than kFrames repeats its kFrames
// pictures, the ones bestPatternPsnr() knows.
inline void writeY4m(const std::string& path, int frames = kFrames, int width = kWidth, int height = kHeight) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fprintf(f, "YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420\n", width, height);
  for (int i = 0; i < frames; ++i) {
    webrtc::VideoFrame frame = webrtc::test::MakePatternFrame(width, height, i % kFrames);
    const webrtc::VideoFrameBuffer& b = *frame.video_frame_buffer();
    std::fputs("FRAME\n", f);
    for (int y = 0; y < height; ++y) std::fwrite(b.DataY() + y * b.StrideY(), 1, width, f);
    for (int y = 0; y < height / 2; ++y) std::fwrite(b.DataU() + y * b.StrideU(), 1, width / 2, f);
    for (int y = 0; y < height / 2; ++y) std::fwrite(b.DataV() + y * b.StrideV(), 1, width / 2, f);
  }
  std::fclose(f);
}

// The PSNR of a received frame against the pattern frame it is closest to.
inline double bestPatternPsnr(const webrtc::VideoFrame& frame) {
  double best = 0;
  for (int n = 0; n < kFrames; ++n)
    best = std::max(best, webrtc::test::FramePsnr(webrtc::test::MakePatternFrame(frame.width(), frame.height(), n), frame));
  return best;
}

// The application's side: records the call states and events.
class App : public rora::CallCallback {
 public:
  void onCallState(int state) override {
    if (stateHook) stateHook(state);
    add("state" + std::to_string(state));
  }
  int getNetworkType() override { return networkType.load(); }
  void onIncomCall() override { add("incoming"); }
  void onInitYrtpWithServer(const std::string& rtp, const std::string&) override {
    std::lock_guard<std::mutex> lock(mutex);
    server = rtp;
    events.push_back("init");
  }
  void onInitYrtpFailed(int code) override { add("initFailed" + std::to_string(code)); }
  void onCallErr(int code) override { add("error" + std::to_string(code)); }
  void onCallAudioState(int code) override { add("audio" + std::to_string(code)); }
  void onCallVideoState(int code) override { add("video" + std::to_string(code)); }
  void onRecordDeviceStalled(int v) override { add("micStalled" + std::to_string(v)); }
  void onPlayoutDeviceStalled(int v) override { add("speakerStalled" + std::to_string(v)); }
  void onVideoDeviceStalled(int v) override { add("cameraStalled" + std::to_string(v)); }
  void onRecordDeviceSilent(int v) override { add("micSilent" + std::to_string(v)); }
  void onSpeakerOffReminder() override { add("speakerOff"); }
  void onPartnerVideoFrame(int, const webrtc::VideoFrame&) override { ++frames; }
  void onCallStatsJson(const std::string& line) override {
    if (statsHook) statsHook(line);
    {
      std::lock_guard<std::mutex> lock(mutex);
      lastStatsJson = line;
    }
    ++statsJson;
  }
  void onLocalVideoFrame(const webrtc::VideoFrame& f) override {
    localWidth = f.width();
    localHeight = f.height();
    ++localFrames;
  }
  void onLocalFrameBuffer(const webrtc::DesktopFrame& f) override {
    localShareWidth = f.size().width();
    localShareHeight = f.size().height();
    ++localShareFrames;
  }
  void onLog(const std::string& line) override {
    if (line.find("kit probe line") != std::string::npos) ++probeLines;
    std::lock_guard<std::mutex> lock(mutex);
    logLines.push_back(line);
  }
  // Call log lines equal to `line`.
  int logCount(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(std::count(logLines.begin(), logLines.end(), line));
  }
  void onVideoSizeChange(int w, int h, bool local) override {
    add("size" + std::to_string(w) + "x" + std::to_string(h) + (local ? "local" : "partner"));
  }
  void onVidDeviceConnected(const rora::VideoDevicePtr& d) override { add("camIn " + d->name); }
  void onVidDeviceDisconnected(const rora::VideoDevicePtr& d) override { add("camOut " + d->name); }
  void onCurrentVideoDeviceChanged(const rora::VideoDevicePtr& d, int v) override {
    add("camNow " + d->name + " " + std::to_string(v));
  }
  void onRecordDeviceConnected(const rora::AudioDevicePtr& d) override { add("micIn " + d->name); }
  void onRecordDeviceDisconnected(const rora::AudioDevicePtr& d) override { add("micOut " + d->name); }
  void onPlayoutDeviceConnected(const rora::AudioDevicePtr& d) override { add("spkIn " + d->name); }
  void onPlayoutDeviceDisconnected(const rora::AudioDevicePtr& d) override { add("spkOut " + d->name); }
  void onCurrentRecordDeviceChanged(const rora::AudioDevicePtr& d, bool a) override {
    add("micNow " + d->name + " " + std::to_string(a));
  }
  void onCurrentPlayoutDeviceChanged(const rora::AudioDevicePtr& d, bool a) override {
    add("spkNow " + d->name + " " + std::to_string(a));
  }
  void onRecordDeviceLevel(int v) override { add("micLevel " + std::to_string(v)); }
  void onPlayoutDeviceLevel(int v) override { add("spkLevel " + std::to_string(v)); }
  void onRecordDeviceVolume(int v) override { add("micVolume " + std::to_string(v)); }
  void onPlayoutDeviceVolume(int v) override { add("spkVolume " + std::to_string(v)); }
  void onSpeechWhileMuted() override { add("speechMuted"); }
  std::string lastStats() {
    std::lock_guard<std::mutex> lock(mutex);
    return lastStatsJson;
  }
  int count(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int>(std::count(events.begin(), events.end(), e));
  }
  bool has(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto& x : events)
      if (x == e) return true;
    return false;
  }
  bool waitFor(const std::string& e, int ms = 8000) {
    return testing_support::waitUntil([&] { return has(e); }, ms);
  }
  // The events and the last `lines` call log lines, for a failed wait's message.
  std::string describe(size_t lines = 30) {
    std::lock_guard<std::mutex> lock(mutex);
    std::string out = "events:";
    for (const auto& e : events) out += " " + e;
    out += "\ncall log (last " + std::to_string(lines) + "):";
    for (size_t i = logLines.size() > lines ? logLines.size() - lines : 0; i < logLines.size(); ++i)
      out += "\n  " + logLines[i];
    return out;
  }
  void add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(e);
    threads.emplace_back(e, std::this_thread::get_id());
  }
  // The threads that raised an event, one entry per time it was raised.
  std::vector<std::thread::id> threadsOf(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::thread::id> out;
    for (auto& t : threads)
      if (t.first == e) out.push_back(t.second);
    return out;
  }
  std::function<void(int)> stateHook;  // runs on the thread that raises a state, before it is recorded
  // Runs on the controller's thread with each statistics line, right after the period that made it;
  // set it before the first line comes.
  std::function<void(const std::string&)> statsHook;
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<std::pair<std::string, std::thread::id>> threads;
  std::vector<std::string> logLines;  // the call log lines the controller handed on
  std::string server;
  std::string lastStatsJson;
  std::atomic<int> frames{0};
  std::atomic<int> statsJson{0};
  std::atomic<int> networkType{1};
  std::atomic<int> localFrames{0};
  std::atomic<int> localWidth{0}, localHeight{0};  // the last camera frame's size
  std::atomic<int> localShareFrames{0}, localShareWidth{0}, localShareHeight{0};  // the shared screen's local view
  std::atomic<int> probeLines{0};
};

// The speakers' output: per 10 ms block its level and zero crossings.
struct Speaker {
  struct Block {
    double rms;
    int crossings;
    int rate;
  };
  void take(const int16_t* samples, size_t spc, int rate, size_t channels) {
    double sum = 0;
    int crossings = 0;
    for (size_t i = 0; i < spc; ++i) {
      const double v = samples[i * channels];
      sum += v * v;
      if (i > 0 && (samples[(i - 1) * channels] < 0) != (v < 0)) ++crossings;
    }
    std::lock_guard<std::mutex> lock(mutex);
    blocks.push_back({std::sqrt(sum / static_cast<double>(spc)), crossings, rate});
  }
  // Loud blocks since `from` and the median frequency they show.
  int loudBlocks(size_t from, double* hz) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<double> f;
    for (size_t i = from; i < blocks.size(); ++i)
      if (blocks[i].rms > 1000) f.push_back(blocks[i].crossings * 50.0);  // two crossings a cycle, 100 blocks a second
    if (hz) {
      std::sort(f.begin(), f.end());
      *hz = f.empty() ? 0 : f[f.size() / 2];
    }
    return static_cast<int>(f.size());
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return blocks.size();
  }
  std::mutex mutex;
  std::vector<Block> blocks;
};

// The screen that screen sharing captures.
constexpr int kScreenWidth = 160;
constexpr int kScreenHeight = 96;
constexpr uint32_t kScreenColour = 0xff3366cc;  // 0xAARRGGBB, all over the screen

// The shared screen as the capture worker hands it to the encoder.
inline webrtc::VideoFrame screenPicture() {
  const std::vector<uint32_t> argb(kScreenWidth * kScreenHeight, kScreenColour);
  auto buffer = webrtc::I420Buffer::Create(kScreenWidth, kScreenHeight);
  libyuv::ARGBToI420(reinterpret_cast<const uint8_t*>(argb.data()), kScreenWidth * 4, buffer->MutableDataY(),
                     buffer->StrideY(), buffer->MutableDataU(), buffer->StrideU(), buffer->MutableDataV(),
                     buffer->StrideV(), kScreenWidth, kScreenHeight);
  return webrtc::VideoFrame(buffer, 0, 0, webrtc::kVideoRotation_0);
}

struct Side {
  // `cameraId`: a "video-file_N" of cricket::SetFileCameras plays as that listing says (looping).
  explicit Side(const std::string& y4m, std::shared_ptr<rora::VideoCapturer> ownCamera = nullptr,
                const std::string& cameraId = "video-file_test")
      : audio(rora::AudioDevice::createSeparate()),
        camera(ownCamera ? std::move(ownCamera) : std::make_shared<rora::VideoCapturer>()),
        display(std::make_shared<capture::SyntheticDisplay>()),
        peer(rora::PeerDevices{[this] { return audio; }, [this] { return camera; }, screenOptions()}) {
    display->setScreens({{0, "main", webrtc::DesktopRect::MakeXYWH(0, 0, kScreenWidth, kScreenHeight), true}},
                        kScreenColour);
    peer.changeVideoDevice(rora::makeVideoDevice(cameraId, y4m));
  }
  rora::DesktopCaptureBase::OptionsFactory screenOptions() {
    return [this](bool) {
      webrtc::DesktopCaptureOptions o;
      o.set_display(display);
      return o;
    };
  }
  std::shared_ptr<rora::AudioDevice> audio;
  std::shared_ptr<rora::VideoCapturer> camera;
  std::shared_ptr<capture::SyntheticDisplay> display;
  App app;
  rora::Peer peer;
};

// Engine configuration of both sides: the file audio layer, SRTP, x264 at a small size.
inline std::string engineConfig(const std::string& extra = "") {
  return "{\"audioDeviceLayer\":9,\"srtpMode\":1,\"srtpRTCP\":true,\"minBitrate\":300,\"startupBitrate\":800,"
         "\"maxBitrate\":1500,\"x264Preset\":\"veryfast\",\"x264Tune\":\"zerolatency\"" +
         extra + "}";
}

inline rora::PeerCallInfo callInfo(bool caller, bool video, const std::string& engine, const std::string& call) {
  rora::PeerCallInfo info;
  info.userId = caller ? 11 : 22;
  info.partnerId = caller ? 22 : 11;
  info.callId = 33;
  info.sessionId = kSession;
  info.videoCall = video;
  info.engineConfig = engine;
  info.callConfig = call;
  return info;
}

}  // namespace peer_test
