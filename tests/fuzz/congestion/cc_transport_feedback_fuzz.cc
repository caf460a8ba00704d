// Transport-wide feedback from the network into the send side: parsed, matched with send records
// and run through the network controller.
#include <cstddef>
#include <cstdint>

#include "platform/rtp/rtcp_transport_feedback.h"
#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/congestion_controller/goog_cc/goog_cc_network_control.h"
#include "rora/webrtc/modules/congestion_controller/transport_feedback_adapter.h"
#include "rora/webrtc/modules/congestion_controller/transport_feedback_packet_loss_tracker.h"

// Records 200 packets as sent in the adapter and the loss tracker, then reads the input as
// feedback about them. The adapter matches each parsed feedback packet with its send records; the
// resulting vector updates the tracker and, converted to packet results, goes to the network
// controller. The vector and the outstanding byte count must be read after the adapter has taken
// the feedback.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  webrtc::SimulatedClock clock(1000000000);
  webrtc::cc::TransportFeedbackAdapter adapter(&clock);
  webrtc::TransportFeedbackPacketLossTracker tracker(3000, 25);
  webrtc::NetworkControllerConfig config;
  config.constraints = webrtc::ConvertConstraints(30000, 2000000, clock.TimeInMilliseconds());
  config.starting_bandwidth = 300000;
  config.stream_based_config.cwnd_ms = 500;
  webrtc::cc::webrtc_cc::GoogCcNetworkController controller(nullptr, config);
  // Packets the feedback may speak of.
  for (uint16_t seq = 0; seq < 200; ++seq) {
    adapter.AddPacket(0, seq, 1000, webrtc::PacedPacketInfo());
    adapter.OnSentPacket(seq, clock.TimeInMilliseconds());
    tracker.OnPacketAdded(seq, clock.TimeInMilliseconds());
    // Sends are 2 ms apart, so sequence 199 leaves at 398 ms and the first feedback is handled at
    // 400 ms after the first send.
    clock.AdvanceTimeMilliseconds(2);
  }
  // The input may hold several feedback packets back to back, split at the first byte.
  size_t pos = 0;
  while (pos < size) {
    // The byte that sets the length is not consumed but is also the first byte of the packet. A
    // header starting with 0x8F (143) gives 592 bytes, capped at what remains. The result is at
    // least 1, so the loop always advances.
    size_t len = std::min<size_t>(size - pos, data[pos] * 4 + 20);
    auto feedback = webrtc::rtcp::TransportFeedback::ParseFrom(data + pos, len);
    pos += len;
    // The position has already moved on, so an unparsable piece is skipped without touching the
    // clock or the controller.
    if (!feedback) continue;
    adapter.OnTransportFeedback(*feedback);
    auto vector = adapter.GetTransportFeedbackVector();
    tracker.OnPacketFeedbackVector(vector);
    webrtc::TransportPacketsFeedback report;
    report.feedback_time = clock.TimeInMicroseconds();
    report.data_in_flight = static_cast<int64_t>(adapter.GetOutstandingBytes());
    report.packet_feedbacks = webrtc::PacketResultsFromPacketFeedbackVector(vector);
    controller.OnTransportPacketsFeedback(report);
    // While the tracker has no loss rate to give, the controller is told 0.
    controller.OnPacketLossRate(tracker.GetPacketLossRate().value_or(0.0f), clock.TimeInMilliseconds());
    clock.AdvanceTimeMilliseconds(50);
    webrtc::ProcessInterval tick;
    tick.at_time = clock.TimeInMicroseconds();
    controller.OnProcessInterval(tick);
  }
  return 0;
}
