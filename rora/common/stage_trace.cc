#include "rora/common/stage_trace.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace rora {

namespace {

// 0: not looked at yet, 1: off, 2: on.
std::atomic<int> traceState{0};
std::mutex traceLock;
std::FILE* traceFile = nullptr;
// Marks come with every packet: the lines wait in the stream's buffer and are written out at most
// every kFlushUs, and at exit, so a mark costs no system call most of the time.
constexpr int64_t kFlushUs = 200000;
int64_t lastFlushUs = 0;

int64_t monotonicUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void flushAtExit() {
  std::lock_guard<std::mutex> lock(traceLock);
  if (traceFile) std::fflush(traceFile);
}

// With traceLock held.
void flushWhenDue(int64_t now) {
  if (now - lastFlushUs < kFlushUs) return;
  std::fflush(traceFile);
  lastFlushUs = now;
}

bool traceOn() {
  const int state = traceState.load(std::memory_order_relaxed);
  if (state != 0) return state == 2;
  std::lock_guard<std::mutex> lock(traceLock);
  if (traceState.load() == 0) {
    const char* path = std::getenv("RORA_STAGE_TRACE");
    if (path && *path) traceFile = std::fopen(path, "a");
    if (traceFile) {
      std::setvbuf(traceFile, nullptr, _IOFBF, 1 << 16);
      std::atexit(flushAtExit);
    }
    traceState = traceFile ? 2 : 1;
  }
  return traceState.load() == 2;
}

}  // namespace

bool stageTraceEnabled() { return traceOn(); }

void markStage(const char* stage, uint32_t rtpTimestamp) {
  if (!traceOn()) return;
  const int64_t now = monotonicUs();
  std::lock_guard<std::mutex> lock(traceLock);
  std::fprintf(traceFile, "%s %u %lld\n", stage, rtpTimestamp, static_cast<long long>(now));
  flushWhenDue(now);
}

void noteStage(const char* name, int64_t value) {
  if (!traceOn()) return;
  const int64_t now = monotonicUs();
  std::lock_guard<std::mutex> lock(traceLock);
  std::fprintf(traceFile, "note %s %lld\n", name, static_cast<long long>(value));
  flushWhenDue(now);
}

bool rtpTimestampOf(const uint8_t* packet, size_t length, uint32_t* timestamp, bool* marker) {
  if (!packet || length < 12 || (packet[0] >> 6) != 2) return false;
  *marker = (packet[1] & 0x80) != 0;
  *timestamp = (uint32_t(packet[4]) << 24) | (uint32_t(packet[5]) << 16) | (uint32_t(packet[6]) << 8) | packet[7];
  return true;
}

}  // namespace rora
