// Congestion control per mode: wall time of a simulated 60-second call through a 1 Mbps
// bottleneck, and the controller's CPU time per 1000 packets.
#include <benchmark/benchmark.h>

#include "platform/rtp/rtcp_transport_feedback.h"
#include "rora/webrtc/call/congestion_controller.h"
#include "rora/webrtc/modules/congestion_controller/congestion_controller.h"
#include "tests/support/netsim/call_harness.h"
#include "tests/support/netsim/netsim.h"

namespace {

// The argument is the controller mode. Each iteration builds a fresh harness, so no bandwidth
// estimate carries over from one simulated call to the next.
void BM_Simulated60sCall(benchmark::State& state) {
  const int32_t mode = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    cc_test::CallHarness::Options o;
    o.mode = mode;
    o.forward.capacity_bps = 1000000;
    // At 1000000 bps, a full queue of 125000 bytes (1000000 bits) takes one second to drain.
    o.forward.queue_limit_bytes = 125000;
    o.forward.delay_ms = 30;
    cc_test::CallHarness call(o);
    call.sim().RunFor(60000);
    benchmark::DoNotOptimize(call.target_bps());
    // Assigned rather than added, so the reported counter is the packet count of the last
    // iteration, not a sum.
    state.counters["packets"] = static_cast<double>(call.forward().stats().packets_sent);
  }
}
BENCHMARK(BM_Simulated60sCall)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// Send side of modes 1 and 2: every packet added and stamped, feedback for every 20, the task
// queue work run on simulated time.
void BM_FacadeControllerPer1000Packets(benchmark::State& state) {
  netsim::Simulation sim;
  struct Null : webrtc::BitrateObserver {
    void OnNetworkChanged(uint32_t, uint8_t, int64_t) override {}
  } observer;
  webrtc::cc::CongestionController::Environment env;
  env.clock = sim.clock();
  env.task_runner = sim.task_runner();
  env.pacer_thread = false;
  webrtc::cc::CongestionController cc(nullptr, nullptr, &observer, nullptr, static_cast<int32_t>(state.range(0)), env);
  cc.SetCwndMs(500);
  cc.EnablePacketLossTracker(true);
  cc.SignalNetworkState(0);
  // Lives outside the timing loop, so numbering runs on across iterations and wraps from 65535 to
  // 0 during the 66th one.
  uint16_t seq = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; i += 20) {
      webrtc::rtcp::TransportFeedback feedback;
      const int64_t base_us = sim.NowUs();
      feedback.SetBase(seq, base_us);
      for (int k = 0; k < 20; ++k, ++seq) {
        cc.GetTransportFeedbackObserver()->AddPacket(seq, 1200, 1);
        cc.OnSentPacket(webrtc::SentPacket(seq, sim.NowMs()));
        // Arrivals are 1 ms apart, the last at base + 19 ms. The clock then moves 20 ms before the
        // feedback is handed over, so no reported arrival lies in the future.
        feedback.AddReceivedPacket(seq, base_us + k * 1000);
      }
      sim.RunFor(20);
      cc.GetTransportFeedbackObserver()->OnTransportFeedback(feedback);
    }
  }
  sim.Clear();
}
BENCHMARK(BM_FacadeControllerPer1000Packets)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Mode 0: every packet through the receive-side REMB estimator, its estimate into the sender's
// bitrate controller, a receiver report every 50 packets.
void BM_LegacyControllerPer1000Packets(benchmark::State& state) {
  netsim::Simulation sim;
  struct Null : webrtc::BitrateObserver {
    void OnNetworkChanged(uint32_t, uint8_t, int64_t) override {}
  } observer;
  webrtc::CongestionController::Environment env;
  env.clock = sim.clock();
  env.pacer_thread = false;
  webrtc::CongestionController sender(nullptr, nullptr, &observer, env);
  webrtc::CongestionController receiver(nullptr, nullptr, nullptr, env);
  webrtc::RTPHeader header;
  webrtc::ClearRtpHeader(&header);
  header.ssrc = 1;
  header.hasAbsoluteSendTime = true;
  uint32_t extended = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      // Absolute send time is 24 bits of seconds with 18 fractional bits: 1500 ms gives (1500 <<
      // 18) / 1000 = 393216, which is 1.5 * 262144. The mask makes it wrap every 64 seconds.
      header.absoluteSendTime = static_cast<uint32_t>(((sim.NowMs() << 18) / 1000) & 0xFFFFFF);
      receiver.GetRemoteBitrateEstimator(false)->IncomingPacket(sim.NowMs(), 1200, header, 1);
      // One 1200-byte packet per 2 ms is 4.8 Mbps, and an iteration covers two simulated seconds.
      sim.RunFor(2);
      // True for i = 0, 50, ... 950, so 20 times per iteration. Each report raises the highest
      // sequence number by 50, which adds up to the 1000 packets.
      if (i % 50 == 0) {
        receiver.GetRemoteBitrateEstimator(false)->Process();
        webrtc::ReportBlockList blocks(1);
        blocks.front().sourceSSRC = 1;
        blocks.front().extendedHighSeqNum = extended += 50;
        sender.GetBandwidthObserver()->OnReceivedRtcpReceiverReport(blocks, 60, sim.NowMs());
        sender.GetBitrateController()->Process();
      }
    }
  }
}
BENCHMARK(BM_LegacyControllerPer1000Packets)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
