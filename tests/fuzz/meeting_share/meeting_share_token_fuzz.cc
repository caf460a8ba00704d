// A room's share link as the server sends it: the token is a part of the link, never longer, and
// never holds the next parameter's separator.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string link(reinterpret_cast<const char*>(data), size);
  const std::string token = kestro_native::YSharedWindowsManager::tokenOf(link);
  if (token.size() > link.size() || token.find_first_of("&#") != std::string::npos) std::abort();
  if (!token.empty() && link.find("token=" + token) == std::string::npos) std::abort();
  return 0;
}
