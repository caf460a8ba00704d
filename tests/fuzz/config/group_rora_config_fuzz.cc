// The group call configuration JSON: the engine keys, the camera and screen profiles with their
// spatial layer lists, and the ping object. Built with FUZZ_MEETING: the meeting's defaults.
#include <cstdint>
#include <string>

#include "rora/conference/groupcall/group_rora_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef FUZZ_MEETING
  rora::GroupRoraConfig config{rora::GroupRoraConfig::MeetingDefaults{}};
#else
  rora::GroupRoraConfig config;
#endif
  config.parse(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
