/*
 * Both probes ignore their arguments and return a default result: zero counts, empty text.
 */
#include "rora/ycommon/network_probe.h"

namespace rora {

NetworkProbeResult networkProbe(const std::string&, int, int, int, int) { return NetworkProbeResult(); }

NetworkProbeResult networkProbeAlt(const std::string&, int, int, int, int) { return NetworkProbeResult(); }

}  // namespace rora
