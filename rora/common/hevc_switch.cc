/*
 * Defines the one process-wide flag that its header declares extern.
 */
#include "rora/common/hevc_switch.h"

namespace rora {

std::atomic<int32_t> hevcDisabled{0};

}  // namespace rora
