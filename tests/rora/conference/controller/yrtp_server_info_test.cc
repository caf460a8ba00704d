#include "rora/conference/controller/yrtp_server_info.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <arpa/inet.h>

namespace rora {
namespace {

TEST(ServerRatingTest, RatingTable) {
  struct Case {
    int sent, recv, rtt;
    float rating;
  } cases[] = {
      {20, 0, 0, 0.5f},        // never answered
      {20, 20, 0, 5.0f},       // perfect
      {20, 14, 2800, 3.91f},   // average 200 ms, loss 0.3: (1 - 0.08) * 5 * 0.85
      {20, 20, 42000, 1.0f},   // average 2100 ms saturates like 2000 ms
      {20, 20, 40000, 1.0f},
      {3, 3, 150, 4.9f},       // average 50 ms
      {20, 25, 500, 4.96f},    // more replies than requests: no loss
  };
  for (const auto& c : cases)
    EXPECT_NEAR(computeServerRating(c.sent, c.recv, c.rtt), c.rating, 1e-4) << c.sent << "/" << c.recv << "/" << c.rtt;
}

TEST(ServerRatingTest, EchoSumsWrapAtSixteenBits) {
  YRTPServerInfo s;
  s.echoRtt = 65000;
  s.addEcho(1000);
  EXPECT_EQ(s.echoRtt, 464);
  EXPECT_EQ(s.echoRecv, 1);
}

TEST(ServerInfoTest, AddressParsing) {
  struct Case {
    std::string text;
    bool result;
    std::string ip;
    int port;
    bool ipv6;
  } cases[] = {
      {"192.0.2.10:5004", true, "192.0.2.10", 5004, false},
      {"::FFFF:192.0.2.10:5004", true, "::FFFF:192.0.2.10", 5004, true},
      {"192.0.2.10", true, "", 0, false},  // no port: unchanged, reported as parsed
      {":5004", true, "", 0, false},
      {"192.0.2.10:", true, "", 0, false},
      {"192.0.2.10:0", false, "192.0.2.10", 0, false},
      {"not-an-ip:5004", false, "not-an-ip", 5004, false},
      {"192.0.2.10:70000", false, "192.0.2.10", 70000, false},
  };
  for (const auto& c : cases) {
    YRTPServerInfo s;
    EXPECT_EQ(s.parseRtpAddress(c.text, ':'), c.result) << c.text;
    EXPECT_EQ(s.rtpIp, c.ip) << c.text;
    EXPECT_EQ(s.rtpPort, c.port) << c.text;
    EXPECT_EQ(s.isIPv6, c.ipv6) << c.text;
  }
  YRTPServerInfo s;
  s.parseRtpAddress("192.0.2.10", ':');
  s.parseRtcpAddress("192.0.2.10", ':');
  EXPECT_FALSE(s.isValid());
}

TEST(ServerInfoTest, TextFormsAndTwin) {
  YRTPServerInfo s;
  ASSERT_TRUE(s.parseRtpAddress("10.0.0.1:5000", ':'));
  ASSERT_TRUE(s.parseRtcpAddress("10.0.0.1:5001", ':'));
  EXPECT_EQ(s.toString(), "[RtpIp:10.0.0.1:5000, RtcpIp:10.0.0.1:5001, type:0, relayTime:0, initSuccessTime:2147483647]");
  EXPECT_EQ(s.ipv6RtpText(), "");
  YRTPServerInfo v6;
  ASSERT_TRUE(v6.parseRtpAddress("::FFFF:10.0.0.1:5000", ':'));
  ASSERT_TRUE(v6.parseRtcpAddress("::FFFF:10.0.0.1:5001", ':'));
  v6.pairWith(s);
  EXPECT_EQ(v6.ipv4RtpText(), "10.0.0.1:5000");
  EXPECT_EQ(s.ipv6RtcpText(), "::FFFF:10.0.0.1:5001");
  Json::Value j = s.toJsonWithResultAndSent(20);
  EXPECT_EQ(j["rtp"].asString(), "10.0.0.1:5000");
  EXPECT_EQ(j["rtpIPv6"].asString(), "::FFFF:10.0.0.1:5000");
  EXPECT_EQ(j["sent"].asInt(), 20);
  YRTPServerInfo back;
  EXPECT_TRUE(back.fromJson(j));
  ASSERT_TRUE(back.twin);
  EXPECT_EQ(back.twin->rtpPort, 5000);
  // An IPv6-only record without a twin still writes.
  Json::Value only = v6.twin ? YRTPServerInfo(*v6.twin).toJson() : Json::Value();
  YRTPServerInfo lone;
  lone.parseRtpAddress("::1:5000", ':');
  lone.parseRtcpAddress("::1:5000", ':');
  Json::Value lj = lone.toJsonWithResult();
  EXPECT_EQ(lj["rtp"].asString(), "");
  EXPECT_EQ(lj["rtpIPv6"].asString(), "::1:5000");
  EXPECT_FALSE(back.fromJson(Json::Value("text")));
}

sockaddr_storage socketAddress(const char* ip, int port) {
  sockaddr_storage a{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
  if (inet_pton(AF_INET, ip, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
  } else if (inet_pton(AF_INET6, ip, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
  }
  return a;
}

// A datagram's source against a server's address text, and two socket addresses: the same
// endpoint whatever form the text takes, an IPv4 address equal to its mapped IPv6 form.
TEST(ServerInfoTest, SameEndpointComparesAddressesNotText) {
  struct Case {
    const char* source;  // as the socket reports it
    const char* ip;      // as the server list writes it
    int port;
    bool same;
  } cases[] = {
      {"192.0.2.10", "192.0.2.10", 5004, true},
      {"::ffff:192.0.2.10", "192.0.2.10", 5004, true},   // an IPv4 relay seen on an IPv6 socket
      {"::ffff:192.0.2.10", "::FFFF:192.0.2.10", 5004, true},  // the twin made when roaming across families
      {"192.0.2.10", "::FFFF:192.0.2.10", 5004, true},
      {"::ffff:192.0.2.10", "::ffff:c000:20a", 5004, true},
      {"2001:db8::1", "2001:DB8::1", 5004, true},          // upper case
      {"2001:db8::1", "2001:0db8:0000:0000:0000:0000:0000:0001", 5004, true},  // leading zeros, no "::"
      {"2001:db8::1:0:0:1", "2001:db8:0:0:1::1", 5004, true},  // "::" placed elsewhere
      {"::1", "0:0:0:0:0:0:0:1", 5004, true},
      {"192.0.2.10", "192.0.2.11", 5004, false},
      {"::ffff:192.0.2.10", "192.0.2.11", 5004, false},
      {"2001:db8::1", "2001:db8::2", 5004, false},
      {"::1", "127.0.0.1", 5004, false},                   // loopback of the other family is another host
      {"::192.0.2.10", "192.0.2.10", 5004, false},         // IPv4-compatible is not IPv4-mapped
      {"192.0.2.10", "", 5004, false},
      {"192.0.2.10", "relay.example", 5004, false},
      {"192.0.2.10", "192.0.2.10", 0, false},
      {"192.0.2.10", "192.0.2.10", 70000, false},
  };
  for (const auto& c : cases) {
    const sockaddr_storage from = socketAddress(c.source, 5004);
    EXPECT_EQ(sameEndpoint(from, c.ip, c.port), c.same) << c.source << " / " << c.ip << ":" << c.port;
    if (c.port == 5004 && *c.ip && c.ip[0] != 'r') {
      EXPECT_EQ(sameEndpoint(from, socketAddress(c.ip, 5004)), c.same) << c.source << " / " << c.ip;
    }
  }
  // Another port is another endpoint, in either form.
  EXPECT_FALSE(sameEndpoint(socketAddress("::ffff:192.0.2.10", 5005), "192.0.2.10", 5004));
  EXPECT_FALSE(sameEndpoint(socketAddress("192.0.2.10", 5005), socketAddress("192.0.2.10", 5004)));
  // A source of no known family matches nothing.
  sockaddr_storage none{};
  EXPECT_FALSE(sameEndpoint(none, "0.0.0.0", 5004));
  EXPECT_FALSE(sameEndpoint(none, none));
  // The server's own parsed addresses compare the same way.
  YRTPServerInfo s;
  ASSERT_TRUE(s.parseRtpAddress("::FFFF:192.0.2.10:5004", ':'));
  EXPECT_TRUE(sameEndpoint(socketAddress("192.0.2.10", 5004), s.rtpAddress));
  EXPECT_TRUE(sameEndpoint(s.rtpAddress, socketAddress("::ffff:192.0.2.10", 5004)));
}

}  // namespace
}  // namespace rora
