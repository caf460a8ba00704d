// REMB values, receiver reports and round-trip times from the network into both send sides: the
// facade's network controller and the legacy bitrate controller.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/bitrate_controller/bitrate_controller.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/goog_cc_network_control.h"

namespace {
// Decodes the input as a stream of reports for a network controller and a legacy bitrate
// controller that run on one simulated clock. The first byte of each record, modulo 4, selects a
// REMB value, loss counts, a receiver report or a round-trip time with a loss rate; only the REMB
// value goes to both controllers. After each record the clock advances and both do their periodic
// work. Reads past the end yield zeros, so a truncated record is still delivered and the end is
// checked only between records.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return pos_ < size_; }
  uint32_t u32() {
    uint32_t v = 0;
    // Big-endian, with zero for each byte past the end: if only 0x12 and 0x34 remain, the result
    // is 0x12340000.
    for (int i = 0; i < 4; ++i) v = (v << 8) | (pos_ < size_ ? data_[pos_++] : 0);
    return v;
  }
  uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  webrtc::SimulatedClock clock(1000000000);
  webrtc::NetworkControllerConfig config;
  config.constraints = webrtc::ConvertConstraints(30000, 2000000, clock.TimeInMilliseconds());
  config.starting_bandwidth = 300000;
  webrtc::cc::webrtc_cc::GoogCcNetworkController controller(nullptr, config);
  webrtc::BitrateControllerImpl legacy(&clock, nullptr);
  std::unique_ptr<webrtc::RtcpBandwidthObserver> legacy_rtcp(legacy.CreateRtcpBandwidthObserver());
  Reader in(data, size);
  while (in.more()) {
    const uint8_t kind = in.u8() % 4;
    const int64_t now_us = clock.TimeInMicroseconds();
    if (kind == 0) {
      webrtc::RemoteBitrateReport remb;
      remb.receive_time = now_us;
      remb.bandwidth = static_cast<int64_t>(in.u32()) * (in.u8() % 2 ? 1 : -1);
      controller.OnRemoteBitrateReport(remb);
      // The legacy side takes 32 unsigned bits, so a negative value wraps: -300000 arrives as
      // 4294667296.
      legacy_rtcp->OnReceivedEstimatedBitrate(static_cast<uint32_t>(remb.bandwidth));
    } else if (kind == 1) {
      webrtc::TransportLossReport report;
      report.receive_time = now_us;
      report.packets_lost_delta = static_cast<int32_t>(in.u32());
      report.packets_received_delta = static_cast<int32_t>(in.u32());
      controller.OnTransportLossReport(report);
    } else if (kind == 2) {
      webrtc::ReportBlockList blocks(1 + in.u8() % 3);
      for (auto& b : blocks) {
        b.sourceSSRC = in.u8();
        b.fractionLost = in.u8();
        b.cumulativeLost = static_cast<int32_t>(in.u32());
        b.extendedHighSeqNum = in.u32();
      }
      legacy_rtcp->OnReceivedRtcpReceiverReport(blocks, static_cast<int32_t>(in.u32()), clock.TimeInMilliseconds());
    } else {
      webrtc::RoundTripTimeUpdate rtt;
      rtt.receive_time = now_us;
      // Going through int32_t lets the time be negative, and widening before the multiplication
      // keeps it from overflowing: 0xFFFFFFFF becomes -1, then -1000.
      rtt.round_trip_time = static_cast<int64_t>(static_cast<int32_t>(in.u32())) * 1000;
      rtt.smoothed = in.u8() % 2;
      controller.OnRoundTripTimeUpdate(rtt);
      float loss;
      uint32_t bits = in.u32();
      // Copying the raw bits allows every float pattern, including NaN, infinities and rates
      // outside 0 to 1.
      std::memcpy(&loss, &bits, sizeof(loss));
      controller.OnPacketLossRate(loss, clock.TimeInMilliseconds());
    }
    // Advances by 1 to 256 ms, so no two records share a timestamp.
    clock.AdvanceTimeMilliseconds(1 + in.u8());
    webrtc::ProcessInterval tick;
    tick.at_time = clock.TimeInMicroseconds();
    controller.OnProcessInterval(tick);
    legacy.Process();
  }
  return 0;
}
