// The call's socket pair: the address-family probes decide which family is tried.
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/conference/peer/peer.h"

namespace rora {
namespace {

constexpr int kSocketTries = 5;

}  // namespace

// One try of a pair of the family: with "hardLocalPort" the controller's next local ports, else
// any ports.
bool Peer::openCallSocketPair(int family, bool anyPorts) {
  UdpSocketRequest request;
  request.family = family;
  if (!anyPorts && roraCfg_.hardLocalPort) {
    request.rtpPort = static_cast<uint16_t>(controller_.nextLocalPort());
    request.rtcpPort = static_cast<uint16_t>(request.rtpPort + 1);
  }
  if (!udpIOThread_->openSockets(request)) return false;
  localPort_ = request.rtpPort;
  controller_.setLocalPortBase(request.rtpPort);
  if (!anyPorts) {
    controller_.setUseSocketIPv6(family == kFamilyIPv6);
    socketIPv6_ = family == kFamilyIPv6;
  }
  if (anyPorts)
    RORA_LOG("Create socket ipv4 second time rtp = %d, rtpport = %d, rtcpPort = %d", request.socket, request.rtpPort,
             request.rtcpPort);
  else
    RORA_LOG("Create socket %s fd=%d, rtpport=%d, rtcpPort=%d", family == kFamilyIPv6 ? "ipv6" : "ipv4",
             request.socket, request.rtpPort, request.rtcpPort);
  return true;
}

bool Peer::createCallSocket(bool preferIPv6) {
  RORA_LOG("Begin _createCallSocket() preferIPv6=%d", preferIPv6 ? 1 : 0);
  if (!udpIOThread_) return false;
  const bool ipv4 = isAddressFamilyUsable(kFamilyIPv4);
  const bool ipv6 = isAddressFamilyUsable(kFamilyIPv6);
  if (preferIPv6 && !ipv6) {
    RORA_LOG_ERROR("preferIPv6 but not support !!!");
    preferIPv6 = false;
  }
  RORA_LOG("Check support isSupportIPv4=%d, isSupportIPv6=%d, preferIPv6=%d", ipv4 ? 1 : 0, ipv6 ? 1 : 0,
           preferIPv6 ? 1 : 0);
  bool ok = false;
  // IPv4 also when neither family finds a route (a loopback-only machine).
  if ((ipv4 && !preferIPv6) || (!ipv4 && !ipv6)) {
    RORA_LOG("Trying to create UDP socket ipv4...");
    for (int attempt = 0; attempt < kSocketTries && !ok; ++attempt) ok = openCallSocketPair(kFamilyIPv4, false);
    // A last pair on any ports is kept but not counted: IPv6 is tried next.
    if (!ok) openCallSocketPair(kFamilyIPv4, true);
  }
  if (!ok) {
    RORA_LOG("Trying to create UDP socket ipv6...");
    if (!ipv6) {
      RORA_LOG_ERROR("Can not create UDP socket for IPv6");
    } else {
      for (int attempt = 0; attempt < kSocketTries && !ok; ++attempt) ok = openCallSocketPair(kFamilyIPv6, false);
    }
  }
  RORA_LOG("End _createCallSocket(): isSuccess=%d", ok ? 1 : 0);
  return ok;
}

}  // namespace rora
