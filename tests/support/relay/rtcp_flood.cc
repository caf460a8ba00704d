#include "tests/support/relay/rtcp_flood.h"

#include <set>
#include <thread>
#include <vector>

#include "tests/support/rtp/rtcp_abuse.h"
#include "tests/support/timed_log_lines.h"
#include "tests/support/wait_until.h"

namespace testing_support {
namespace {

constexpr uint8_t kAudioRtp = 3, kAudioRtcp = 5, kVideoRtp = 13, kVideoRtcp = 15;

uint16_t seqOf(const TestGroupServer::Packet& p) { return static_cast<uint16_t>((p.raw[7] << 8) | p.raw[8]); }

TestGroupServer::Bytes framed(uint8_t type, int32_t token, const TestGroupServer::Bytes& rtcp) {
  TestGroupServer::Bytes out = {type, static_cast<uint8_t>(token >> 24), static_cast<uint8_t>(token >> 16),
                                static_cast<uint8_t>(token >> 8), static_cast<uint8_t>(token)};
  out.insert(out.end(), rtcp.begin(), rtcp.end());
  return out;
}

bool newestAudio(const TestGroupServer& server, int32_t token, uint16_t& seq) {
  bool any = false;
  for (const auto& p : server.received(TestGroupServer::Kind::Media))
    if (p.msgType == kAudioRtp && p.token == token && p.raw.size() > 9) {
      seq = seqOf(p);
      any = true;
    }
  return any;
}

}  // namespace

size_t resentBytes(const std::vector<TestGroupServer::Packet>& media, int32_t token, uint8_t type, uint32_t ssrc) {
  std::set<uint16_t> seen;
  size_t bytes = 0;
  for (const auto& p : media) {
    if (p.msgType != type || p.token != token || p.raw.size() < 17) continue;
    const uint32_t from = (uint32_t{p.raw[13]} << 24) | (uint32_t{p.raw[14]} << 16) | (uint32_t{p.raw[15]} << 8) |
                          p.raw[16];
    if (from != ssrc || !seen.insert(seqOf(p)).second) bytes += p.raw.size() - 5;
  }
  return bytes;
}

RtcpFloodResult floodMemberWithRtcp(TestGroupServer& server, int32_t userId, uint32_t partnerSsrc,
                                    std::chrono::milliseconds duration) {
  RtcpFloodResult result;
  TestGroupServer::Member member;
  if (!server.findMember(userId, member)) return result;
  uint16_t newest = 0;
  if (!waitUntil([&] { return newestAudio(server, member.token, newest); }, 5000)) return result;
  server.clearReceived();
  const uint32_t media = static_cast<uint32_t>(userId);

  TimedLogLines lines;
  result.sent = true;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < duration) {
    for (uint8_t type : {kAudioRtcp, kVideoRtcp})
      for (const auto& rtcp : rtcp_abuse::oneRoundOfEverything(partnerSsrc, media, newest, result.rounds))
        result.sent = server.sendToMember(userId, framed(type, member.token, rtcp)) && result.sent;
    ++result.rounds;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto received = server.received(TestGroupServer::Kind::Media);
  result.resentAudioBytes = resentBytes(received, member.token, kAudioRtp, media);
  result.resentVideoBytes = resentBytes(received, member.token, kVideoRtp, media);
  // The tests run the flooded member beside its partners in one process: each member's lines are
  // its own threads'.
  result.fasterThanOnceASecond = lines.kindsFasterThan(900, true);
  result.reachedTheParser = lines.contains("Invalid RTCP packet: Too little data");
  return result;
}

}  // namespace testing_support
