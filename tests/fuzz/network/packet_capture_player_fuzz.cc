// A packet capture file as the player reads it: open (header, encrypted text record, first
// packet), then every record replayed through Process without waiting for the recorded times.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "rora/network/packet_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("capture", 0);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  rora::ROraPacketPlayer player;
  size_t bytes = 0;
  player.setPacketCallback([&bytes](int64_t, const uint8_t* packet, int length) {
    if (length < 0 || length > rora::ROraPacketPlayer::kMaxRecordLength) __builtin_trap();
    for (int i = 0; i < length; ++i) bytes += packet[i];
  });
  if (!player.open(path)) return 0;
  // Records are at least 12 bytes, so the file bounds the number of rounds.
  for (size_t i = 0; i <= size / 12 + 1; ++i) player.Process();
  return 0;
}
