// The statistics file of a one-to-one call: a version line, a call header line, then one JSON
// array per event or per second of measurements. Texts are escaped so every line stays JSON.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/rtc/critical_section.h"

namespace rora {

struct CallStatEvent {
  CallStatEvent() = default;
  CallStatEvent(int32_t k, int32_t t, int32_t v) : kind(k), time(t), value(v) {}
  CallStatEvent(int32_t k, int32_t t, int32_t v, int32_t e, std::string txt)
      : kind(k), time(t), value(v), extra(e), text(std::move(txt)) {}
  CallStatEvent(int32_t k, int32_t t, std::string txt) : kind(k), time(t), text(std::move(txt)) {}
  int32_t kind = 0;
  int32_t time = 0;
  int32_t value = 0;
  int32_t extra = 0;
  std::string text;
};

// Values of the call header line, in their order on the line.
struct CallStatHeader {
  int callInfoCode = 0;
  std::string extraInfo;
  bool caller = false;
  bool video = false;
  std::string audioCodec;  // "name/rate/channels"
  int frameTime = 0;
  std::string serverAddress;
  int fecType = 0;
  bool dynamicBitrate = false;
  bool dynamicFptime = false;
  bool supportDetectCongestion = false;
  bool p2p = false;
  std::string initServers;  // "ip:port,ip:port"
  std::string probeTarget;
  int audioDeviceLayer = 0;
};

struct TracerouteHop {
  std::string address;
  double rtt = 0;
  int result = 0;
};

class CallStatLog {
 public:
  static constexpr int kVersion = 1;

  CallStatLog() = default;
  // Flushes and closes a file that is still open.
  ~CallStatLog();
  CallStatLog(const CallStatLog&) = delete;
  CallStatLog& operator=(const CallStatLog&) = delete;

  // Truncates `path` and writes the version line; false when the file cannot be created.
  bool create(const std::string& path);
  bool close();
  bool isOpen() const { return open_; }

  // The text as it is, in one write: bytes written, -1 without a file or with an empty text.
  int writeLine(const std::string& text);
  int writeEvent(int time, int kind, const std::string& text);
  int writeHeader(const CallStatHeader& header);
  int writeProbe(int time, float loss, int averageRtt);
  int writeTraceroute(int time, const std::vector<TracerouteHop>& hops);
  int writeUdpState(int time, const std::string& text);
  int writeCpu(int time, int process, int system);

  static std::string eventLine(int time, int kind, const std::string& text);
  static std::string headerLine(const CallStatHeader& header);

 private:
  rtc::CriticalSection lock_;
  FILE* file_ = nullptr;
  std::atomic<bool> open_{false};  // asked by other threads while the tick opens or closes the file
  // The path whose last opening failed: the tick tries it again every second, its lines are
  // logged once, not once a second for the whole call.
  std::string failedPath_;
};

}  // namespace rora
