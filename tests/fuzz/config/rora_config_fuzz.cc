// The engine configuration JSON of a one-to-one call and the statistics monitor's thresholds that its
// "ysmc" member carries.
#include <cstdint>
#include <string>

#include "rora/conference/stats_monitor.h"
#include "rora/config/rora_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  rora::RoraConfig config;
  config.parse(text);
  rora::RoraStatsMonitor::Config thresholds;
  rora::RoraStatsMonitor::loadConfig(thresholds, config.ysmc);
  rora::RoraStatsMonitor::loadConfig(thresholds, text);
  return 0;
}
