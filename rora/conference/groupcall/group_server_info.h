// One group relay server as the group call controller keeps it: endpoints, echo figures and the
// answer of its init exchange.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rora {
namespace groupcall {

struct GroupServerInfo {
  std::string rtpIp;
  int32_t rtpPort = 0;
  std::string rtcpIp;
  int32_t rtcpPort = 0;
  uint32_t echoTotalRtt = 0;  // sum of echo round trips (ms)
  int32_t echoReplies = 0;
  float rating = 0.0f;
  int32_t echoSent = 0;  // as reported in the client's server list
  int32_t token = 0;
  int32_t resultCode = 0;
  std::string initText;
  int32_t extra = 0;
  int32_t type = 0;  // 1 TCP relay server, otherwise UDP
  // The host names the list gave where rtpIp/rtcpIp hold their resolved addresses; empty for a
  // numeric address.
  std::string rtpName;
  std::string rtcpName;

  bool isValid() const { return !rtpIp.empty() && !rtcpIp.empty() && rtpPort > 0 && rtcpPort > 0; }
  bool answered() const { return token != 0 || resultCode != 0; }
  bool sameServer(const GroupServerInfo& o) const {
    return rtpIp == o.rtpIp && rtcpIp == o.rtcpIp && rtpPort == o.rtpPort && rtcpPort == o.rtcpPort && type == o.type;
  }
  // Host names become their numeric addresses (the names are kept for the reports); false when
  // one does not resolve.
  bool resolveNames();
  // "%s:%d" of the host as given, empty when the address is empty or the port not above 0.
  std::string rtpAddressText() const;
  std::string rtcpAddressText() const;
  // "[RtpIp:%s:%d, RtcpIp:%s:%d, Type:%d]"
  std::string toString() const;
  // "[totalRecv:%d, totalRtt:%d, avg = %d, rating:%.4f]"
  std::string echoText() const;
  void clearEcho() {
    echoTotalRtt = 0;
    echoReplies = 0;
    rating = 0.0f;
  }
};

using GroupServerList = std::vector<GroupServerInfo>;

}  // namespace groupcall
}  // namespace rora
