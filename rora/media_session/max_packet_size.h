// The engine's largest RTP packet, process-wide: the RTP/RTCP modules created afterwards take it
// as their maximum transfer unit.
#pragma once

namespace rora {

constexpr int kDefaultMaxPacketSize = 1400;
int maxPacketSize();
void setMaxPacketSize(int bytes);

}  // namespace rora
