/*
 * Takes the last byte rate of each direction and returns it as whole kbit/s.
 */
#include "rora/ycommon/bandwidth_meter.h"

#include "rora/common/utils.h"

namespace rora {

int BandwidthMeter::sendKbps() { return static_cast<int>(bytesPerSecToKbps(send_.takeRate())); }

int BandwidthMeter::receiveKbps() { return static_cast<int>(bytesPerSecToKbps(receive_.takeRate())); }

}  // namespace rora
