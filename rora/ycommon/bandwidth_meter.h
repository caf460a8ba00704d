// Per-second send and receive byte counters of a call controller, reported in kbit/s.
#pragma once

#include <atomic>
#include <cstdint>

#include "rora/ycommon/stat_counters.h"

namespace rora {

class BandwidthMeter {
 public:
  void addSent(int32_t bytes) { send_.add(bytes); }
  void addReceived(int32_t bytes) { receive_.add(bytes); }
  // The last rate (taken, so it reads 0 until the next one is computed) as kbit/s.
  int sendKbps();
  int receiveKbps();
  // Set by the controller when its call ends, cleared when its network probe starts.
  void setStopped(bool stopped) { stopped_.store(stopped); }
  bool isStopped() const { return stopped_.load(); }  // Read by tests: the controller's stop and probe start

 private:
  RateCounter send_{1000, 500};
  RateCounter receive_{1000, 500};
  std::atomic<bool> stopped_{false};
};

}  // namespace rora
