// One relay or media server: RTP and RTCP endpoints, transport, echo figures and the answer of
// its init exchange; its text and JSON forms; and the echo rating formula.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace rora {

struct YRTPServerInfo {
  YRTPServerInfo();

  std::string rtpIp;
  int32_t rtpPort = 0;
  std::string rtcpIp;
  int32_t rtcpPort = 0;
  uint16_t echoRtt = 0;  // sum of echo round trips (ms); additions wrap at 16 bits
  int16_t echoRecv = 0;
  float rating = 0.0f;
  int32_t echoSent = 0;
  int32_t relayTime = 0;
  int32_t token = 0;       // 0 = the init request was not accepted
  int32_t initResult = 0;  // non-zero when the server refused the init request
  std::string initAnswerText;
  uint32_t ipv4Value = 0;
  int32_t initSuccessTime = 2147483647;
  sockaddr_storage rtpAddress;
  sockaddr_storage rtcpAddress;
  int32_t type = 0;  // 0 UDP, 1 TCP relay connection
  bool spTcp = false;
  bool isIPv4 = true;
  bool isIPv6 = false;
  std::shared_ptr<YRTPServerInfo> twin;  // the same server in the other family

  bool parseRtpAddress(const std::string& text, char separator);
  bool parseRtcpAddress(const std::string& text, char separator);
  std::string rtpAddressText() const;
  std::string rtcpAddressText() const;
  std::string ipv4RtpText() const;
  std::string ipv4RtcpText() const;
  std::string ipv6RtpText() const;
  std::string ipv6RtcpText() const;
  bool isValid() const;
  bool sameEndpoint(const YRTPServerInfo& other) const;
  // RTP and RTCP texts, ports and transport all equal.
  bool sameServer(const YRTPServerInfo& other) const;
  void pairWith(YRTPServerInfo& other);
  bool answered() const { return token != 0 || initResult != 0; }
  void addEcho(uint16_t rtt);

  std::string toString() const;
  std::string echoText() const;
  Json::Value toJson() const;
  Json::Value toJsonWithResult() const;
  Json::Value toJsonWithResultAndSent(int sent) const;  // Test seam: the JSON form with the sent count, checked by the server-record tests.
  bool fromJson(const Json::Value& value);

 private:
  const YRTPServerInfo* ipv4Form() const;
  const YRTPServerInfo* ipv6Form() const;
};

using ServerList = std::vector<YRTPServerInfo>;

std::string formatAddress(const std::string& ip, int port);
std::string socketAddressToString(const sockaddr_storage& address);
int socketAddressPort(const sockaddr_storage& address);
// True when `from` is ip:port, compared as socket addresses: IPv6 text in any form, and an IPv4
// address equal to its ::ffff: mapped IPv6 form. False for an empty or unparsable ip or a port
// outside 1..65535.
bool sameEndpoint(const sockaddr_storage& from, const std::string& ip, int port);
// The same rule for two socket addresses (false unless both are IPv4 or IPv6).
bool sameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b);

// Echo rating: 5 for a perfect server, 0.5 for one that never answered; the average round trip
// counts in full at `rttScaleMs`.
float computeServerRating(int sent, int recv, int totalRtt, int rttScaleMs = 2000);
// Rating of candidate `index` of `count` after an echo burst of `sent` requests: 0 without
// replies, 10 more with at least `needed` replies, and (count - index) / 10000 more so that of
// equal ratings the earlier candidate wins.
float echoSelectionRating(int sent, int needed, int recv, int totalRtt, int index, int count,
                          int rttScaleMs = 2000);

}  // namespace rora
