// A small network simulator on simulated time, for congestion-control, RTP-session and call tests.
//
//   netsim::Simulation sim;                       // simulated clock + event queue
//   netsim::BottleneckLink link(&sim, {.capacity_bps = 1000000, .queue_limit_bytes = 60000,
//                                      .loss_rate = 0.0, .delay_ms = 40});
//   link.Send(bytes, [](int64_t arrival_ms) { ... });  // serialised at the capacity, queued, lost
//   sim.AddModule(&pacer);                         // Process() driven by TimeUntilNextProcess()
//   sim.RunFor(10000);                             // advances time event by event
//
// The simulation owns a webrtc::SimulatedClock (clock()) and keeps the kit's rtc clock
// (rtc::TimeMillis) on the same time while it lives; task_runner() runs send-side controller work
// on simulated time. Everything runs on the calling thread; nothing sleeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "platform/rtc/module.h"
#include "platform/rtc/process_thread.h"
#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/congestion_controller/task_runner.h"

namespace netsim {

class Simulation {
 public:
  explicit Simulation(int64_t start_ms = 100000);
  ~Simulation();
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

  webrtc::SimulatedClock* clock() { return &clock_; }
  int64_t NowMs() const { return clock_.TimeInMicroseconds() / 1000; }
  int64_t NowUs() const { return clock_.TimeInMicroseconds(); }

  // Runs `event` at the given time (not before now); events at equal times run in posting order.
  void At(int64_t time_us, std::function<void()> event);
  void After(int64_t delay_ms, std::function<void()> event) { At(NowUs() + delay_ms * 1000, std::move(event)); }
  // Calls Process() whenever TimeUntilNextProcess() says it is due (at least 1 ms apart). The module
  // is attached to a simulated process thread, so its WakeUp asks TimeUntilNextProcess again at once.
  void AddModule(webrtc::Module* module);
  void RemoveModule(webrtc::Module* module);
  // Runs `tick` every `period_ms`, first after one period.
  void Every(int64_t period_ms, std::function<void()> tick);

  void RunUntil(int64_t time_ms);
  void RunFor(int64_t duration_ms) { RunUntil(NowMs() + duration_ms); }
  // Drops every pending event without running it (before the objects they refer to go away).
  void Clear();

  webrtc::cc::TaskRunner* task_runner() { return &task_runner_; }

 private:
  class SimTaskRunner : public webrtc::cc::TaskRunner {
   public:
    explicit SimTaskRunner(Simulation* sim) : sim_(sim) {}
    void PostTask(std::function<void()> task) override { sim_->At(sim_->NowUs(), std::move(task)); }
    void PostDelayedTask(std::function<void()> task, int64_t delay_ms) override {
      sim_->After(delay_ms < 0 ? 0 : delay_ms, std::move(task));
    }
    bool IsCurrent() const override { return sim_->running_; }

   private:
    Simulation* const sim_;
  };
  // The process thread the added modules see: a wake-up reschedules the module on simulated time.
  class SimProcessThread : public webrtc::ProcessThread {
   public:
    explicit SimProcessThread(Simulation* sim) : sim_(sim) {}
    void Start() override {}
    void Stop() override {}
    void WakeUp(webrtc::Module* module) override;
    void RegisterModule(webrtc::Module* module) override { sim_->AddModule(module); }
    void DeRegisterModule(webrtc::Module* module) override { sim_->RemoveModule(module); }

   private:
    Simulation* const sim_;
  };
  void ScheduleModule(webrtc::Module* module, uint64_t generation);

  webrtc::SimulatedClock clock_;
  rtc::ScopedFakeClock fake_clock_;
  std::multimap<std::pair<int64_t, uint64_t>, std::function<void()>> events_;
  uint64_t next_order_ = 0;
  std::map<webrtc::Module*, uint64_t> modules_;
  uint64_t module_generation_ = 0;
  bool running_ = false;
  SimTaskRunner task_runner_;
  SimProcessThread process_thread_{this};
};

// One direction of a path: a bottleneck of a set capacity with a drop-tail queue, random loss and
// a fixed propagation delay.
class BottleneckLink {
 public:
  struct Config {
    int64_t capacity_bps = 1000000;  // 0 or less: no bottleneck (only the delay)
    int64_t queue_limit_bytes = 100000;
    double loss_rate = 0.0;  // 0..1, random, independent per packet
    int64_t delay_ms = 20;
    uint32_t seed = 1;
  };
  struct Stats {
    int64_t packets_sent = 0;
    int64_t bytes_sent = 0;
    int64_t packets_delivered = 0;
    int64_t bytes_delivered = 0;
    int64_t dropped_queue = 0;
    int64_t dropped_loss = 0;
  };

  BottleneckLink(Simulation* sim, const Config& config);

  // Puts a packet on the link now. `deliver` runs at the arrival time unless the packet is dropped
  // (queue full: false is returned; random loss: true, but nothing arrives).
  bool Send(size_t bytes, std::function<void(int64_t arrival_ms)> deliver);

  void SetCapacity(int64_t capacity_bps) { config_.capacity_bps = capacity_bps; }
  void SetLossRate(double loss_rate) { config_.loss_rate = loss_rate; }
  void SetDelay(int64_t delay_ms) { config_.delay_ms = delay_ms; }
  const Config& config() const { return config_; }
  const Stats& stats() const { return stats_; }
  // Bytes waiting in the queue now (the packet being serialised included).
  int64_t QueuedBytes() const;

 private:
  Simulation* const sim_;
  Config config_;
  Stats stats_;
  std::mt19937 random_;
  int64_t link_free_us_ = 0;
  std::multimap<int64_t, size_t> in_queue_;  // departure time -> bytes
};

}  // namespace netsim
