/*
 * Holds the packet size limit in one process-wide atomic that threads may read or set without a
 * lock.
 */
#include "rora/media_session/max_packet_size.h"

#include <atomic>

namespace rora {
namespace {
std::atomic<int> gMaxPacketSize{kDefaultMaxPacketSize};
}

int maxPacketSize() { return gMaxPacketSize; }
void setMaxPacketSize(int bytes) { gMaxPacketSize = bytes; }

}  // namespace rora
