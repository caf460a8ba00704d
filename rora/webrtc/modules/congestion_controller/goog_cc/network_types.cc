/*
 * Converts between sizes and rates and turns the millisecond feedback records into the microsecond
 * records the network controller takes. The arithmetic keeps the infinite markers apart from
 * finite results, and the record conversion maps -1 times to an infinite or absent value.
 */
#include "rora/webrtc/modules/congestion_controller/goog_cc/network_types.h"

namespace webrtc {

int64_t RateFromSize(int64_t bytes, int64_t duration_us) {
  // 1250 bytes over 10000 microseconds gives 1000000 bit/s.
  if (!IsFinite(bytes) || !IsFinite(duration_us) || duration_us == 0) return kPlusInfinity;
  // Widen: bytes × 8000000 overflows int64 beyond about 1.1 TB.
  __int128 r = static_cast<__int128>(bytes) * 8000000 / duration_us;
  // A finite result stops one short of the extremes, so it can never be mistaken for infinite.
  if (r > kPlusInfinity - 1) return kPlusInfinity - 1;
  if (r < kMinusInfinity + 1) return kMinusInfinity + 1;
  return static_cast<int64_t>(r);
}

int64_t SizeFromRate(int64_t rate_bps, int64_t duration_us) {
  // Minus infinity as input also yields plus infinity.
  if (!IsFinite(rate_bps) || !IsFinite(duration_us)) return kPlusInfinity;
  __int128 s = (static_cast<__int128>(rate_bps) * duration_us + 4000000) / 8000000;
  if (s > kPlusInfinity - 1) return kPlusInfinity - 1;
  if (s < kMinusInfinity + 1) return kMinusInfinity + 1;
  return static_cast<int64_t>(s);
}

TargetRateConstraints ConvertConstraints(int32_t min_bitrate_bps, int32_t max_bitrate_bps, int64_t now_ms) {
  TargetRateConstraints c;
  c.at_time = now_ms * 1000;
  c.min_data_rate = min_bitrate_bps > 0 ? min_bitrate_bps : 0;
  c.max_data_rate = max_bitrate_bps > 0 ? int64_t{max_bitrate_bps} : kPlusInfinity;
  return c;
}

PacketResult NetworkPacketFeedbackFromPacketFeedback(const PacketFeedback& pf) {
  PacketResult r;
  // The -1 marker must be caught before scaling, or it would become the finite time -1000.
  r.receive_time = pf.arrival_time_ms == -1 ? kPlusInfinity : pf.arrival_time_ms * 1000;
  // Without a send time sent_packet stays empty, so readers must test it before use.
  if (pf.send_time_ms != -1) {
    SentPacketInfo sent;
    sent.send_time = pf.send_time_ms * 1000;
    sent.size = pf.payload_size;
    sent.pacing_info = pf.pacing_info;
    sent.sequence_number = pf.long_sequence_number;
    sent.data_in_flight = 0;
    r.sent_packet = sent;
  }
  return r;
}

std::vector<PacketResult> PacketResultsFromPacketFeedbackVector(const std::vector<PacketFeedback>& v) {
  std::vector<PacketResult> out;
  out.reserve(v.size());
  // Lost and unsent packets are kept, so the output matches the input in length and order.
  for (const auto& pf : v) out.push_back(NetworkPacketFeedbackFromPacketFeedback(pf));
  return out;
}

}  // namespace webrtc
