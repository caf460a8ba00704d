// YRTP codec and SRTP throughput: packets per second of serialize and parse beside a memcpy of
// the same bytes (the physical reference), and SRTP protect and unprotect times per packet.
//
// Goal: serialize and parse of a media packet (1200-byte RTP payload) within 3x of memcpy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_rate.h"
#include "rora/network/yrtp_packet.h"
#include "rora/srtp/srtp_transport.h"

namespace {

// Runs of about 300 ms, 256 packets between clock reads.
constexpr bench_support::RateRuns kRuns{300, 256};

double rate(const std::function<void()>& op) { return bench_support::rate(op, kRuns); }
double memcpyRate(size_t bytes) { return bench_support::memcpyRate(bytes, kRuns); }

void row(const char* name, double pps, double reference) {
  if (reference > 0)
    printf("%-44s %14.0f /s   memcpy %14.0f /s   %5.2fx of memcpy time\n", name, pps, reference, reference / pps);
  else
    printf("%-44s %14.0f /s\n", name, pps);
}

}  // namespace

int main() {
  using rora::YRTPPacket;
  std::vector<uint8_t> rtp(1200);
  for (size_t i = 0; i < rtp.size(); ++i) rtp[i] = static_cast<uint8_t>(i * 13);
  rtp[0] = 0x80;
  uint8_t buffer[1500];

  printf("YRTP codec (media packet: 1200-byte RTP payload)\n");
  // Serialize: relay audio RTP as sent, 1205 bytes on the wire.
  auto media = YRTPPacket::create();
  media->setAudioMedia(true, 1, 0x12345678, false, false);
  media->setPayload(rtp.data(), rtp.size());
  const double serializeRate = rate([&] {
    benchmark::DoNotOptimize(media->serializeTo(buffer, sizeof(buffer)));
    benchmark::ClobberMemory();
  });
  row("serialize media (1205 bytes)", serializeRate, memcpyRate(1205));

  // Parse: relay audio RTP as received, 1201 bytes.
  std::vector<uint8_t> received(1201);
  received[0] = rora::kYRTPAudioRtpRecv;
  memcpy(received.data() + 1, rtp.data(), rtp.size());
  auto target = YRTPPacket::create();
  const double reference1201 = memcpyRate(1201);
  const double parseRate = rate([&] {
    benchmark::DoNotOptimize(target->parse(received.data(), received.size()));
    benchmark::ClobberMemory();
  });
  row("parse media (1201 bytes)", parseRate, reference1201);
  const double newParseRate = rate([&] {
    auto p = YRTPPacket::create();
    benchmark::DoNotOptimize(p->parse(received.data(), received.size()));
  });
  row("new packet + parse media (1201 bytes)", newParseRate, reference1201);

  printf("\nYRTP codec (signalling)\n");
  auto ping = YRTPPacket::create();
  ping->setPingRequest(123456, 0x0BADF00D, "{\"t\":1699999999,\"q\":3}");
  const int32_t pingSize = ping->serializeTo(buffer, sizeof(buffer));
  std::vector<uint8_t> pingWire(buffer, buffer + pingSize);
  const double pingReference = memcpyRate(static_cast<size_t>(pingSize));
  row(("serialize ping request (" + std::to_string(pingSize) + " bytes)").c_str(), rate([&] {
        benchmark::DoNotOptimize(ping->serializeTo(buffer, sizeof(buffer)));
        benchmark::ClobberMemory();
      }),
      pingReference);
  // A received ping request is refused once its header is read (only echo and list requests are).
  row("parse ping request (refused after header)", rate([&] {
        benchmark::DoNotOptimize(target->parse(pingWire.data(), pingWire.size()));
        benchmark::ClobberMemory();
      }),
      pingReference);
  auto echo = YRTPPacket::create();
  echo->setEchoRequest(7, "1699999999123");
  const int32_t echoSize = echo->serializeTo(buffer, sizeof(buffer));
  std::vector<uint8_t> echoWire(buffer, buffer + echoSize);
  row(("parse echo request (" + std::to_string(echoSize) + " bytes)").c_str(), rate([&] {
        benchmark::DoNotOptimize(target->parse(echoWire.data(), echoWire.size()));
        benchmark::ClobberMemory();
      }),
      memcpyRate(static_cast<size_t>(echoSize)));

  printf("\nSRTP per packet (1212-byte RTP packet: 12-byte header, 1200-byte payload)\n");
  const std::string key = "0123456789abcdefghijklmnopqrst";
  struct SrtpCase {
    const char* name;
    int suite;
    int sequenceMasking;
    int streams;  // SSRCs taking turns, as a group's members' streams reach one receiver
  };
  // The masked case is what a group call sends by default (suite 3, every packet index 0).
  for (const SrtpCase& c : {SrtpCase{"suite 1", 1, 0, 1}, SrtpCase{"suite 2", 2, 0, 1}, SrtpCase{"suite 3", 3, 0, 1},
                            SrtpCase{"suite 3, sequence masked", 3, 1, 1},
                            SrtpCase{"masked, 16 streams in turn", 3, 1, 16}}) {
    // Protect alone runs on a sender of its own: its stream's roll-over counter is its own.
    rora::SrtpTransport protector(0, c.sequenceMasking, false);
    rora::SrtpTransport sender(0, c.sequenceMasking, false);
    rora::SrtpTransport receiver(0, c.sequenceMasking, false);
    if (!protector.setKeys(c.suite, key, key) || !sender.setKeys(c.suite, key, key) ||
        !receiver.setKeys(c.suite, key, key)) {
      printf("keying failed for %s\n", c.name);
      return 1;
    }
    std::vector<uint8_t> clear(12 + 1200);
    clear[0] = 0x80;
    clear[1] = 111;
    clear[8] = 0x11;
    memcpy(clear.data() + 12, rtp.data(), rtp.size());
    std::vector<uint8_t> work(clear.size() + rora::kSrtpMaxTrailer);
    uint16_t seq = 0;
    bool ok = true;
    auto next = [&] {
      ++seq;
      clear[2] = static_cast<uint8_t>(seq >> 8);
      clear[3] = static_cast<uint8_t>(seq);
      clear[11] = static_cast<uint8_t>(seq % c.streams);
      memcpy(work.data(), clear.data(), clear.size());
    };
    const double protects = rate([&] {
      next();
      ok = ok && protector.protect(work.data(), static_cast<int>(clear.size()), static_cast<int>(work.size())) > 0;
      benchmark::ClobberMemory();
    });
    seq = 0;
    const double pairs = rate([&] {
      next();
      int n = sender.protect(work.data(), static_cast<int>(clear.size()), static_cast<int>(work.size()));
      ok = ok && n > 0 && receiver.unprotect(work.data(), n) == static_cast<int>(clear.size());
    });
    if (!ok) {
      printf("round trip failed for %s\n", c.name);
      return 1;
    }
    // Unprotect's share is the pair's time less protect's.
    printf("%-28s protect %7.0f ns   unprotect %7.0f ns   pair %7.0f ns  (%9.0f pairs/s)\n", c.name, 1e9 / protects,
           1e9 / pairs - 1e9 / protects, 1e9 / pairs, pairs);
  }
  return 0;
}
