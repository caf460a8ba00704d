/*
 * Converts a server's RTP and RTCP endpoints between text, JSON and socket addresses, and rates
 * servers from their echo results. Parsing goes through splitAddress and fillAddress, which leave
 * both the text and the binary form in the entry. An entry holds one address family, and its twin
 * can hold the other; ipv4Form and ipv6Form pick between them for the text getters and the JSON
 * writers. The free functions at the end compare socket addresses across families and compute the
 * ratings. Nothing here locks, so an entry shared between threads needs its caller's lock.
 */
#include "rora/conference/controller/yrtp_server_info.h"

#include <arpa/inet.h>
#include <json/json.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"

namespace rora {
namespace {

// Splits "address<sep>port" at the last separator. False when there is nothing to split.
bool splitAddress(const std::string& text, char separator, std::string& ip, int& port) {
  size_t pos = text.rfind(separator);
  // Both sides must be non-empty: ":5000" and "host:" are refused, with ip and port left as the
  // caller set them.
  if (pos == std::string::npos || pos == 0 || pos + 1 >= text.size()) return false;
  splitHostPort(text, separator, ip, port);
  // The socket address of a bracketed IPv6 host is the address inside.
  if (ip.size() >= 2 && ip.front() == '[' && ip.back() == ']') ip = ip.substr(1, ip.size() - 2);
  return true;
}

// Accepts numeric addresses only, IPv4 first, as inet_pton resolves no names. The port is cut to
// 16 bits, so callers check its range first. On failure the result is all zero and belongs to no
// family.
bool fillAddress(sockaddr_storage& out, const std::string& ip, int port) {
  memset(&out, 0, sizeof(out));
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
  if (inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    return true;
  }
  memset(&out, 0, sizeof(out));
  return false;
}

// A missing key reads as a JSON null and gives the empty string, as does a value of another type.
// `v` must be an object, which fromJson checks beforehand.
std::string jsonString(const Json::Value& v, const char* key) {
  const Json::Value& m = v[key];
  return m.isString() ? m.asString() : std::string();
}
int jsonInt(const Json::Value& v, const char* key, int fallback) {
  const Json::Value& m = v[key];
  return m.isInt() ? m.asInt() : fallback;
}

}  // namespace

YRTPServerInfo::YRTPServerInfo() {
  // A zeroed address has neither the IPv4 nor the IPv6 family, so until a parse succeeds
  // socketAddressPort gives -1 and sameEndpoint gives false for it.
  memset(&rtpAddress, 0, sizeof(rtpAddress));
  memset(&rtcpAddress, 0, sizeof(rtcpAddress));
}

bool YRTPServerInfo::parseRtpAddress(const std::string& text, char separator) {
  std::string ip;
  int port = 0;
  // Text that cannot be split counts as no address given: it returns true and changes nothing.
  // False is kept for an address that is present but unusable.
  if (!splitAddress(text, separator, ip, port)) return true;
  // Stored ahead of the checks, so after a false return these hold the refused values while the
  // family flags keep their earlier state.
  rtpIp = ip;
  rtpPort = port;
  ipv4Value = inet_addr(ip.c_str());
  if (ip.empty() || port < 1 || port > 65535 || !fillAddress(rtpAddress, ip, port)) {
    RORA_LOG("Parsing yrtp rtp server fail: %s", text.c_str());
    return false;
  }
  isIPv4 = rtpAddress.ss_family == AF_INET;
  isIPv6 = rtpAddress.ss_family == AF_INET6;
  return true;
}

bool YRTPServerInfo::parseRtcpAddress(const std::string& text, char separator) {
  std::string ip;
  int port = 0;
  if (!splitAddress(text, separator, ip, port)) return true;
  rtcpIp = ip;
  rtcpPort = port;
  if (ip.empty() || port < 1 || port > 65535 || !fillAddress(rtcpAddress, ip, port)) {
    RORA_LOG("Parsing yrtp rtcp server fail: %s", text.c_str());
    return false;
  }
  // The flags are shared with parseRtpAddress, so the last successful parse of the two decides the
  // entry's family.
  isIPv4 = rtcpAddress.ss_family == AF_INET;
  isIPv6 = rtcpAddress.ss_family == AF_INET6;
  return true;
}

std::string YRTPServerInfo::rtpAddressText() const {
  return rtpIp.empty() || rtpPort <= 0 ? std::string() : formatAddress(rtpIp, rtpPort);
}
std::string YRTPServerInfo::rtcpAddressText() const {
  return rtcpIp.empty() || rtcpPort <= 0 ? std::string() : formatAddress(rtcpIp, rtcpPort);
}

const YRTPServerInfo* YRTPServerInfo::ipv4Form() const {
  // Only isIPv6 is tested, so an entry with no family yet counts as IPv4. The result is null for
  // an IPv6 entry without a twin, and a twin's pointer lasts only while that twin is held.
  if (isIPv6) return twin.get();
  return this;
}
const YRTPServerInfo* YRTPServerInfo::ipv6Form() const {
  if (isIPv6) return this;
  return twin.get();
}

std::string YRTPServerInfo::ipv4RtpText() const {
  const YRTPServerInfo* f = ipv4Form();
  return f ? f->rtpAddressText() : std::string();
}
std::string YRTPServerInfo::ipv4RtcpText() const {
  const YRTPServerInfo* f = ipv4Form();
  return f ? f->rtcpAddressText() : std::string();
}
std::string YRTPServerInfo::ipv6RtpText() const {
  const YRTPServerInfo* f = ipv6Form();
  return f ? f->rtpAddressText() : std::string();
}
std::string YRTPServerInfo::ipv6RtcpText() const {
  const YRTPServerInfo* f = ipv6Form();
  return f ? f->rtcpAddressText() : std::string();
}

// Looks at this entry's own text fields; a complete twin does not make it valid.
bool YRTPServerInfo::isValid() const { return !rtpIp.empty() && !rtcpIp.empty() && rtpPort > 0 && rtcpPort > 0; }

bool YRTPServerInfo::sameEndpoint(const YRTPServerInfo& o) const {
  // Compares RTP text and type but not RTCP, which sameServer adds. Two spellings of one IPv6
  // address differ here, whereas the socket address overload compares bytes.
  return rtpIp == o.rtpIp && rtpPort == o.rtpPort && type == o.type;
}

bool YRTPServerInfo::sameServer(const YRTPServerInfo& o) const {
  return rtpIp == o.rtpIp && rtcpIp == o.rtcpIp && rtpPort == o.rtpPort && rtcpPort == o.rtcpPort && type == o.type;
}

void YRTPServerInfo::pairWith(YRTPServerInfo& other) {
  // Both old twins go first so that the copies below carry none. Each side then owns a snapshot of
  // the other, without an ownership cycle, and later changes to one entry do not reach the copy
  // held by the other.
  twin.reset();
  other.twin.reset();
  auto mine = std::make_shared<YRTPServerInfo>(other);
  auto theirs = std::make_shared<YRTPServerInfo>(*this);
  twin = mine;
  other.twin = theirs;
}

void YRTPServerInfo::addEcho(uint16_t rtt) {
  // echoRtt is a running sum, not an average: starting from zero, echoes of 40 and 60 leave 100
  // with two received, which echoText prints as avg 50.
  echoRtt = static_cast<uint16_t>(echoRtt + rtt);
  echoRecv = static_cast<int16_t>(static_cast<uint16_t>(echoRecv) + 1);
}

std::string YRTPServerInfo::toString() const {
  return stringFormat("[RtpIp:%s:%d, RtcpIp:%s:%d, type:%d, relayTime:%d, initSuccessTime:%d]", rtpIp.c_str(),
                      rtpPort, rtcpIp.c_str(), rtcpPort, type, relayTime, initSuccessTime);
}

std::string YRTPServerInfo::echoText() const {
  // The test covers both zero and the -1 that fromJson stores when no count was given.
  int avg = echoRecv > 0 ? echoRtt / echoRecv : 0;
  return stringFormat("[totalRecv:%d, totalRtt:%d, avg = %d, rating:%.4f]", echoRecv, echoRtt, avg, rating);
}

Json::Value YRTPServerInfo::toJson() const {
  Json::Value v(Json::objectValue);
  const YRTPServerInfo* f4 = ipv4Form();
  const YRTPServerInfo* f6 = ipv6Form();
  // The plain keys always carry the IPv4 form and are empty strings for an IPv6 entry without a
  // twin; the IPv6 keys appear only when that form exists.
  v["rtp"] = f4 ? f4->rtpAddressText() : std::string();
  v["rtcp"] = f4 ? f4->rtcpAddressText() : std::string();
  v["tpType"] = f4 ? f4->type : type;
  if (f6) {
    v["rtpIPv6"] = f6->rtpAddressText();
    v["rtcpIPv6"] = f6->rtcpAddressText();
  }
  return v;
}

Json::Value YRTPServerInfo::toJsonWithResult() const {
  Json::Value v = toJson();
  // The echo figures follow the IPv4 form as well: an IPv6 entry with a twin reports the twin's
  // counters, not its own.
  const YRTPServerInfo* f = ipv4Form() ? ipv4Form() : this;
  v["recv"] = f->echoRecv;
  v["rtt"] = static_cast<unsigned>(f->echoRtt);
  v["spTcp"] = f->spTcp ? 1 : 0;
  v["tpType"] = f->type;
  return v;
}

Json::Value YRTPServerInfo::toJsonWithResultAndSent(int sent) const {
  Json::Value v = toJsonWithResult();
  v["sent"] = sent;
  return v;
}

bool YRTPServerInfo::fromJson(const Json::Value& value) {
  if (!value.isObject()) return false;
  // The results of these two parses are not used; isValid at the end decides for the main
  // addresses.
  parseRtpAddress(jsonString(value, "rtp"), ':');
  parseRtcpAddress(jsonString(value, "rtcp"), ':');
  // A missing count becomes -1 and a missing rtt, narrowed to 16 bits, 65535.
  echoRecv = static_cast<int16_t>(jsonInt(value, "recv", -1));
  echoRtt = static_cast<uint16_t>(jsonInt(value, "rtt", -1));
  type = jsonInt(value, "tpType", 0);
  spTcp = jsonInt(value, "spTcp", 0) > 0;
  if (value.isMember("rtpIPv6")) {
    twin = std::make_shared<YRTPServerInfo>();
    bool ok = twin->parseRtpAddress(jsonString(value, "rtpIPv6"), ':');
    // The parse stands left of && so that it runs even when the RTP one failed. One bad IPv6
    // address drops the twin and fails the whole call, although the main fields are already
    // filled.
    ok = twin->parseRtcpAddress(jsonString(value, "rtcpIPv6"), ':') && ok;
    if (!ok) {
      twin.reset();
      return false;
    }
  }
  return isValid();
}

// IPv6 addresses get no brackets here; the port is what follows the last colon.
std::string formatAddress(const std::string& ip, int port) { return stringFormat("%s:%d", ip.c_str(), port); }

std::string socketAddressToString(const sockaddr_storage& address) {
  char buf[INET6_ADDRSTRLEN] = {0};
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, buf, sizeof(buf));
  } else if (address.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, buf, sizeof(buf));
  } else {
    return std::string();
  }
  return buf;
}

int socketAddressPort(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  // -1 keeps an address of no known family apart from a real one whose port is 0.
  return -1;
}

namespace {

// The address as 16 IPv6 bytes (an IPv4 address in its ::ffff: mapped form) and the port; false
// for any other family.
bool endpointKey(const sockaddr_storage& a, in6_addr& address, uint16_t& port) {
  if (a.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    // The first ten bytes must be zero for the mapped form. With it, an IPv4 peer seen through a
    // dual-stack IPv6 socket matches the same peer held as a plain IPv4 address.
    memset(&address, 0, sizeof(address));
    address.s6_addr[10] = 0xff;
    address.s6_addr[11] = 0xff;
    memcpy(&address.s6_addr[12], &v4->sin_addr, 4);
    port = ntohs(v4->sin_port);
    return true;
  }
  if (a.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    address = v6->sin6_addr;
    port = ntohs(v6->sin6_port);
    return true;
  }
  return false;
}

}  // namespace

bool sameEndpoint(const sockaddr_storage& a, const sockaddr_storage& b) {
  in6_addr x, y;
  uint16_t px = 0, py = 0;
  // Two unset addresses are therefore not equal. Scope and flow label play no part in the
  // comparison.
  if (!endpointKey(a, x, px) || !endpointKey(b, y, py)) return false;
  return px == py && memcmp(&x, &y, sizeof(x)) == 0;
}

bool sameEndpoint(const sockaddr_storage& from, const std::string& ip, int port) {
  // The range is checked before fillAddress, whose 16-bit cast would turn port 65537 into 1.
  if (ip.empty() || port <= 0 || port > 65535) return false;
  sockaddr_storage other;
  if (!fillAddress(other, ip, port)) return false;
  return sameEndpoint(from, other);
}

// With 10 sent, 8 received, a total of 800 and a scale of 200, loss is 0.2 and the average 100, so
// the factors are 0.6 and 0.9 and the rating 2.7. No echo at all gives 0.2 * 5 * 0.5 = 0.5, and no
// delay with no loss gives 5. rttScaleMs must be positive, as it is a divisor.
float computeServerRating(int sent, int recv, int totalRtt, int rttScaleMs) {
  float loss = 1.0f;
  float average = static_cast<float>(rttScaleMs);
  if (recv > 0) {
    // More replies than requests, as with duplicates, count as no loss rather than a negative one.
    loss = recv < sent && sent > 0 ? static_cast<float>(sent - recv) / static_cast<float>(sent) : 0.0f;
    average = static_cast<float>(totalRtt) / static_cast<float>(recv);
  }
  // The average is cut to whole milliseconds, and the cap keeps the factor at 0.2 or more: an
  // average of 600 on a scale of 200 would otherwise make it -1.4.
  const float rttPart = std::min(1.0f, static_cast<float>(static_cast<int>(average)) / static_cast<float>(rttScaleMs));
  // Both factors in double, narrowed: the ratings compare equal to the servers' own figures.
  const float rttFactor = static_cast<float>(1.0 - 0.8 * static_cast<double>(rttPart));
  const float lossFactor = static_cast<float>(1.0 - 0.5 * static_cast<double>(loss));
  return rttFactor * 5.0f * lossFactor;
}

float echoSelectionRating(int sent, int needed, int recv, int totalRtt, int index, int count, int rttScaleMs) {
  float rating = 0.0f;
  if (recv >= 1) {
    rating = computeServerRating(sent, recv, totalRtt, rttScaleMs);
    // The base rating is at most 5, so the bonus puts every server with enough replies ahead of
    // all those with fewer.
    if (recv >= needed) rating += 10.0f;
  }
  // Breaks ties in favour of the earlier index: of 4 servers, index 1 adds 0.0003 and index 2 adds
  // 0.0002. Servers without a reply are ordered by this term alone.
  return rating + static_cast<float>(count - index) / 10000.0f;
}

}  // namespace rora
