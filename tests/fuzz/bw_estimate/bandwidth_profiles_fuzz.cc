// The bandwidth profile list of the call set-up, then lookups and selections over the result.
#include <cstdint>
#include <string>

#include "rora/bw_estimate/bandwidth_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rora::BandwidthProfileManager manager;
  if (manager.loadProfiles(std::string(reinterpret_cast<const char*>(data), size), "bwProfiles")) {
    manager.setStartBitrate(300);
    for (int kbps : {0, 50, 300, 1000, 100000}) {
      manager.profileFor(kbps);
      manager.selectProfile(kbps, 100);
      manager.limitByRttAndResolution(kbps, 100);
    }
  }
  return 0;
}
