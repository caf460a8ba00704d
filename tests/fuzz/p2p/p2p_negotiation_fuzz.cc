// Direct-path packets and partner candidate lists into the peer-to-peer negotiation of a caller
// and a callee in CONFIRMED. The first byte picks what the rest is: bit 7 set, a candidate list
// (JSON text) for both sides; otherwise a datagram from the announced partner address (0), the
// same host on another port (1) or a stranger (2). A side whose attempt ended starts a new one.
#include <arpa/inet.h>
#include <json/json.h>
#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "platform/net/local_interfaces.h"
#include "rora/conference/controller/call_controller.h"
#include "rora/common/utils.h"
#include "rora/network/yrtp_packet.h"
#include "tests/support/fake_peer/fake_peer.h"

namespace {

// Discard port: what the controllers send goes nowhere.
const char* kPartners = "[{\"type\":0,\"port\":9,\"ip\":\"127.0.0.1\"},{\"type\":1,\"port\":9,\"ip\":\"127.0.0.2\"}]";

sockaddr_storage address(const char* ip, int port) {
  sockaddr_storage a{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &v4->sin_addr);
  return a;
}

void restart(rora::CallController& c) {
  c.p2pInit();
  Json::Value partners;
  rora::parseJson(kPartners, partners);
  c.p2pParseRemoteCandidates(partners);
  c.p2pStartNegotiate();
}

struct Harness {
  testing_support::FakeCallApp callerApp, calleeApp;
  testing_support::FakePeer caller{&callerApp};
  testing_support::FakePeer callee{&calleeApp};

  Harness() {
    platform::setInterfaceSource([] {
      platform::LocalInterface i;
      i.name = "fuzz0";
      i.address = "127.0.0.1";
      i.family = AF_INET;
      i.up = true;
      return std::vector<platform::LocalInterface>{i};
    });
    const std::string config = "{\"p2p\":1,\"p2pReNegotiate\":3,\"checkPkgSent\":3,\"checkTimeOut\":50}";
    caller.prepareCall(true, 1, 2, 3, "fuzz-session-0123456789abcdefghij", "{}", config);
    callee.prepareCall(false, 2, 1, 3, "fuzz-session-0123456789abcdefghij", "{}", config);
    caller.controller().setCallState(rora::CallController::CALLING);
    callee.controller().setCallState(rora::CallController::INCOMING);
    caller.controller().setCallState(rora::CallController::CONFIRMED);
    callee.controller().setCallState(rora::CallController::CONFIRMED);
    restart(caller.controller());
    restart(callee.controller());
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* h = new Harness();
  if (size < 1) return 0;
  rora::CallController* sides[] = {&h->caller.controller(), &h->callee.controller()};
  for (auto* c : sides)
    if (c->p2pState() >= 7) restart(*c);
  if (data[0] & 0x80) {
    Json::Value v;
    if (!rora::parseJson(std::string(reinterpret_cast<const char*>(data + 1), size - 1), v)) return 0;
    for (auto* c : sides) {
      c->p2pParseRemoteCandidates(v);
      c->p2pLocalCandidatesJson();
    }
    return 0;
  }
  const uint8_t selector = data[0] % 3;
  const sockaddr_storage from =
      address(selector == 2 ? "127.0.0.9" : "127.0.0.1", selector == 1 ? 4000 : 9);
  auto packet = rora::YRTPPacket::create();
  if (!packet->parseFrom(data + 1, size - 1, from)) return 0;
  for (auto* c : sides) {
    c->handleYRTPMessage(packet, 5);
    c->getP2pAddress();
    c->getP2pPort();
  }
  return 0;
}
