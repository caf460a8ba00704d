// Shared pieces of the direct-path and network-decision tests: scripted interfaces, packets as
// they arrive from a source address, event and packet counters, a fake-clock fixture and one
// controller brought to CONFIRMED without a relay.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/net/local_interfaces.h"
#include "platform/rtc/time_utils.h"
#include "rora/conference/controller/call_controller.h"
#include "rora/conference/controller/capability_exchange.h"
#include "rora/conference/controller/p2p_negotiation.h"
#include "rora/ycommon/clock.h"
#include "tests/support/fake_peer/fake_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/net/local_servers.h"
#include "tests/support/relay/test_relay.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace p2ptest {

using testing_support::FakeCallApp;
using testing_support::FakePeer;
using testing_support::TestRelay;
using testing_support::UdpPeer;
using testing_support::waitUntil;

inline const std::string kSession = "S0123456789abcdefghijklmnopqrstuvwxyz";
constexpr uint32_t kCallId = 33;
constexpr int kWait = 5000;

// The host's interfaces replaced by a scripted list while it lives.
class ScopedInterfaces {
 public:
  explicit ScopedInterfaces(std::vector<platform::LocalInterface> list) {
    platform::setInterfaceSource([list] { return list; });
  }
  ~ScopedInterfaces() { platform::setInterfaceSource(nullptr); }
};

inline platform::LocalInterface iface(const std::string& name, const std::string& address, bool up = true,
                               bool loopback = false) {
  platform::LocalInterface i;
  i.name = name;
  i.address = address;
  i.family = address.find(':') == std::string::npos ? AF_INET : AF_INET6;
  i.up = up;
  i.loopback = loopback;
  return i;
}

// Loopback scripted as an ordinary interface, so the two sides of a test find each other.
inline ScopedInterfaces loopbackOnly() { return ScopedInterfaces({iface("test0", "127.0.0.1")}); }

inline sockaddr_storage v4(const std::string& ip, int port) {
  sockaddr_storage s{};
  auto* a = reinterpret_cast<sockaddr_in*>(&s);
  a->sin_family = AF_INET;
  a->sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &a->sin_addr);
  return s;
}

inline std::vector<uint8_t> bytesOf(const YRTPPacketPtr& p) {
  std::vector<uint8_t> out(1500);
  uint32_t length = static_cast<uint32_t>(out.size());
  EXPECT_TRUE(p->serialize(out.data(), length));
  out.resize(length);
  return out;
}

// A packet as the controller receives it: encoded, then read back with its source address.
inline YRTPPacketPtr arriving(const YRTPPacketPtr& built, const std::string& ip, int port) {
  const auto bytes = bytesOf(built);
  auto p = YRTPPacket::create();
  EXPECT_TRUE(p->parseFrom(bytes.data(), bytes.size(), v4(ip, port)));
  return p;
}

// The body of an echo request as a reply returns it: the length-prefixed text and ten zeros.
inline std::string echoBody(const std::string& text) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  return b + text + std::string(10, '\0');
}

inline std::string hexOf(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

inline std::string candidatesJson(const std::vector<std::pair<std::string, int>>& list) {
  Json::Value a(Json::arrayValue);
  for (const auto& e : list) {
    P2pCandidate c;
    c.address = e.first;
    c.port = e.second;
    a.append(c.toJson());
  }
  return compactJson(a);
}

inline Json::Value parsed(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(parseJson(text, v)) << text;
  return v;
}

inline std::vector<std::pair<int, int>> p2pEvents(const FakeCallApp& app) {
  std::vector<std::pair<int, int>> out;
  for (const auto& e : app.events("onCallUpdateP2PStatus")) out.emplace_back(e.value, std::stoi(e.text));
  return out;
}

inline bool lastP2pEventIs(const FakeCallApp& app, int state) {
  const auto events = p2pEvents(app);
  return !events.empty() && events.back().first == state;
}

inline int countContaining(const testing_support::LogCapture& logs, const std::string& part) {
  int n = 0;
  for (const auto& m : logs.messages()) n += m.find(part) != std::string::npos;
  return n;
}

inline int countDirect(const FakePeer& peer, uint16_t cmd, int subCmd = -1) {
  int n = 0;
  for (const auto& s : peer.sent())
    if (s.packet->msgType == kYRTPDirect && s.packet->cmd == cmd && (subCmd < 0 || s.packet->subCmd == subCmd)) ++n;
  return n;
}

inline int countRelayed(const FakePeer& peer, int subCmd) {
  int n = 0;
  for (const auto& s : peer.sent())
    if (s.packet->msgType == kYRTPRequest && s.packet->cmd == kYRTPCmdP2p && s.packet->subCmd == subCmd) ++n;
  return n;
}

// The partner's binding response to this side's request `index`, arriving from ip:port.
inline void respondFrom(CallController& c, int index, const std::string& ip, int port) {
  auto response = YRTPPacket::create();
  response->setDirectControl2(false, kCallId, 0, static_cast<uint8_t>(index), "x|1");
  c._handleYRTPP2PPacket(*arriving(response, ip, port));
}

// The partner's echo reply `seq` carrying `text` as the send time, arriving from ip:port.
inline void echoReplyFrom(CallController& c, int seq, const std::string& text, const std::string& ip, int port,
                          bool callerWrote = false, uint32_t callId = kCallId) {
  auto reply = YRTPPacket::create();
  reply->setDirectControl4(callerWrote, static_cast<int32_t>(callId), 2, seq, echoBody(text));
  c._handleYRTPP2PPacket(*arriving(reply, ip, port));
}

// The send time of an echo `rttMs` ago.
inline std::string sentAgo(int rttMs) { return std::to_string(static_cast<int>(currentTimeMs()) - rttMs); }

// A caller's negotiation with one partner candidate that answered; the rating comes a second later.
inline void bindOne(CallController& c, const std::string& ip, int port) {
  c.p2pParseRemoteCandidates(parsed(candidatesJson({{ip, port}})));
  c.p2pStartNegotiate();
  respondFrom(c, 0, ip, port);
}

// Every echo of a burst of `n` answered from ip:port in 20 ms.
inline void answerBurst(CallController& c, int n, const std::string& ip, int port) {
  for (int r = 0; r < n; ++r) echoReplyFrom(c, r, sentAgo(20), ip, port);
}

class P2pClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetClockBase();
    clock.AdvanceTimeMillis(1000);
  }
  void advance(CallController& c, int ms) {
    clock.AdvanceTimeMillis(ms);
    c.wakeTimers();
  }
  rtc::ScopedFakeClock clock;
};

inline const std::string kCallConfig = "{\"p2p\":1,\"p2pReNegotiate\":2,\"p2pCheckPkgRec\":2,\"checkPkgSent\":5,"
                                "\"checkPkgRec\":4,\"checkTimeOut\":500}";

// One controller in CONFIRMED without a relay.
struct Lone {
  explicit Lone(bool caller, const std::string& callConfig = kCallConfig, const std::string& engine = "{}")
      : peer(&app) {
    peer.prepareCall(caller, 11, 22, kCallId, kSession, engine, callConfig);
    c().setCallState(caller ? CallController::CALLING : CallController::INCOMING);
    c().setCallState(CallController::CONFIRMED);
  }
  CallController& c() { return peer.controller(); }
  FakeCallApp app;
  FakePeer peer;
};

}  // namespace p2ptest
}  // namespace rora
