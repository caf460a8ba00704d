// Shared pieces of the RTP/RTCP tests: a recording transport and a byte vector printer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtp/rtp_rtcp_defines.h"

namespace rtp_test {

struct SentRtp {
  std::vector<uint8_t> data;
  webrtc::PacketOptions options;
};

// Records what a module sends; `on_rtcp` / `on_rtp` may forward it.
class RecordingTransport : public webrtc::Transport {
 public:
  bool SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions& options) override {
    rtp.push_back({std::vector<uint8_t>(packet, packet + length), options});
    if (on_rtp) on_rtp(packet, length);
    return !fail_rtp;
  }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    rtcp.emplace_back(packet, packet + length);
    if (on_rtcp) on_rtcp(packet, length);
    return true;
  }
  std::vector<SentRtp> rtp;
  std::vector<std::vector<uint8_t>> rtcp;
  std::function<void(const uint8_t*, size_t)> on_rtp;
  std::function<void(const uint8_t*, size_t)> on_rtcp;
  bool fail_rtp = false;
};

inline std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof(b), "%02x ", v);
    out += b;
  }
  return out;
}

}  // namespace rtp_test
