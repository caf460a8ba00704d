/*
 * Runs queued closures in time order and moves the simulated clocks from one to the next. Modules,
 * timers and link deliveries all become events in that one queue, and modules and timers keep
 * going by posting their next event. A link stores no packet contents: Send works out departure
 * and arrival at once from the time the link is next free, and posts the delivery. Posted work
 * runs only inside RunUntil.
 */
#include "tests/support/netsim/netsim.h"

#include <algorithm>

namespace netsim {

Simulation::Simulation(int64_t start_ms)
    : clock_(start_ms * 1000), fake_clock_(start_ms * 1000000), task_runner_(this) {}

Simulation::~Simulation() { Clear(); }

void Simulation::At(int64_t time_us, std::function<void()> event) {
  time_us = std::max(time_us, NowUs());
  events_.emplace(std::make_pair(time_us, next_order_++), std::move(event));
}

void Simulation::AddModule(webrtc::Module* module) {
  // The number marks the one valid chain of Process calls. A pending event with an older number
  // does nothing, so adding a module again, waking it or removing it never leaves two chains
  // running.
  uint64_t generation = ++module_generation_;
  modules_[module] = generation;
  module->ProcessThreadAttached(&process_thread_);
  ScheduleModule(module, generation);
}

void Simulation::RemoveModule(webrtc::Module* module) {
  if (modules_.erase(module) > 0) module->ProcessThreadAttached(nullptr);
}

// A newer generation replaces the pending Process call with one scheduled from the module's answer now.
void Simulation::SimProcessThread::WakeUp(webrtc::Module* module) {
  auto it = sim_->modules_.find(module);
  if (it == sim_->modules_.end()) return;
  it->second = ++sim_->module_generation_;
  const uint64_t generation = it->second;
  sim_->At(sim_->NowUs(), [sim = sim_, module, generation] {
    auto found = sim->modules_.find(module);
    if (found != sim->modules_.end() && found->second == generation) sim->ScheduleModule(module, generation);
  });
}

void Simulation::ScheduleModule(webrtc::Module* module, uint64_t generation) {
  // At least 1 ms, since a module that keeps answering 0 or less would otherwise be processed
  // again and again with time standing still.
  int64_t wait_ms = std::max<int64_t>(module->TimeUntilNextProcess(), 1);
  After(wait_ms, [this, module, generation]() {
    auto it = modules_.find(module);
    if (it == modules_.end() || it->second != generation) return;
    module->Process();
    ScheduleModule(module, generation);
  });
}

void Simulation::Every(int64_t period_ms, std::function<void()> tick) {
  auto run = std::make_shared<std::function<void()>>();
  // Weak, because a strong pointer inside the closure would keep it alive forever. The pending
  // event holds the strong one, so dropping that event frees the timer.
  std::weak_ptr<std::function<void()>> weak = run;
  *run = [this, period_ms, tick, weak]() {
    tick();
    if (auto self = weak.lock()) After(period_ms, [self]() { (*self)(); });
  };
  After(period_ms, [run]() { (*run)(); });
}

void Simulation::RunUntil(int64_t time_ms) {
  const int64_t until_us = time_ms * 1000;
  running_ = true;
  while (!events_.empty() && events_.begin()->first.first <= until_us) {
    // Taken out of the queue before it runs, so it may post events or call Clear.
    auto node = events_.extract(events_.begin());
    const int64_t at_us = node.key().first;
    if (at_us > NowUs()) {
      fake_clock_.AdvanceTimeMicros(at_us - NowUs());
      clock_.AdvanceTimeMicroseconds(at_us - NowUs());
    }
    node.mapped()();
  }
  if (until_us > NowUs()) {
    fake_clock_.AdvanceTimeMicros(until_us - NowUs());
    clock_.AdvanceTimeMicroseconds(until_us - NowUs());
  }
  running_ = false;
}

void Simulation::Clear() {
  // Events may own closures whose destruction posts nothing; move them out first.
  auto events = std::move(events_);
  events_.clear();
  modules_.clear();
}

BottleneckLink::BottleneckLink(Simulation* sim, const Config& config)
    : sim_(sim), config_(config), random_(config.seed) {}

int64_t BottleneckLink::QueuedBytes() const {
  const int64_t now_us = sim_->NowUs();
  int64_t bytes = 0;
  for (auto it = in_queue_.upper_bound(now_us); it != in_queue_.end(); ++it) bytes += static_cast<int64_t>(it->second);
  return bytes;
}

bool BottleneckLink::Send(size_t bytes, std::function<void(int64_t arrival_ms)> deliver) {
  const int64_t now_us = sim_->NowUs();
  in_queue_.erase(in_queue_.begin(), in_queue_.upper_bound(now_us));
  ++stats_.packets_sent;
  stats_.bytes_sent += static_cast<int64_t>(bytes);
  int64_t departure_us = now_us;
  if (config_.capacity_bps > 0) {
    if (QueuedBytes() + static_cast<int64_t>(bytes) > config_.queue_limit_bytes) {
      ++stats_.dropped_queue;
      return false;
    }
    const int64_t start_us = std::max(now_us, link_free_us_);
    // 1250 bytes at 1000000 bps take 10000 us. With the link idle and a delay of 20 ms the packet
    // arrives 30 ms from now; a second one sent at the same moment starts after the first and
    // arrives at 40 ms.
    departure_us = start_us + static_cast<int64_t>(bytes) * 8 * 1000000 / config_.capacity_bps;
    link_free_us_ = departure_us;
    in_queue_.emplace(departure_us, bytes);
  }
  // Drawn after the queue, so a packet lost here has still used up its share of the capacity.
  if (config_.loss_rate > 0 && std::uniform_real_distribution<double>(0.0, 1.0)(random_) < config_.loss_rate) {
    ++stats_.dropped_loss;
    return true;
  }
  const int64_t arrival_us = departure_us + config_.delay_ms * 1000;
  sim_->At(arrival_us, [this, bytes, arrival_us, deliver = std::move(deliver)]() {
    ++stats_.packets_delivered;
    stats_.bytes_delivered += static_cast<int64_t>(bytes);
    deliver(arrival_us / 1000);
  });
  return true;
}

}  // namespace netsim
