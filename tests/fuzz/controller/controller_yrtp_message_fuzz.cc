// Received YRTP control packets into the call controller: the first byte picks the sender (the
// call's relay over UDP, over TCP, or a stranger), the rest is the datagram as the peer parses it.
// One caller in CONFIRMED (video) and one callee in its echo phase take every packet.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "rora/conference/controller/call_controller.h"
#include "rora/network/yrtp_packet.h"
#include "tests/support/fake_peer/fake_peer.h"

namespace {

constexpr int kServerPort = 9;  // discard: requests the controllers send go nowhere

sockaddr_storage address(const char* ip, int port) {
  sockaddr_storage a{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &v4->sin_addr);
  return a;
}

const std::string kServers =
    "[{\"rtpaddr\":\"127.0.0.1:9\",\"rtcpaddr\":\"127.0.0.1:9\",\"spTcp\":1},"
    "{\"rtpaddr\":\"127.0.0.2:9\",\"rtcpaddr\":\"127.0.0.2:9\"}]";

struct Harness {
  testing_support::FakeCallApp callerApp, calleeApp;
  testing_support::FakePeer caller{&callerApp};
  testing_support::FakePeer callee{&calleeApp};

  Harness() {
    caller.prepareCall(true, 1, 2, 3, "fuzz-session-0123456789abcdefghij", "{\"selectServer2Side\":0}", "", true);
    caller.controller().addServersFromJson(kServers);
    caller.controller().setCallState(rora::CallController::CALLING);
    // Finish the caller's set-up with a server answer, as the relay would.
    rora::CallController& c = caller.controller();
    for (const auto& s : c.offeredServers()) c.addSelectedServer(s);
    auto answer = rora::YRTPPacket::create();
    static const uint8_t kInitOk[] = {2, 0x7E, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x11, 0x10, 0, 0, 11, 0, 2,
                                      0, 0, 0, 0, 3, 0, 0, 0, 0x11, 0x10, 0, 0, 0, 0};
    answer->parseFrom(kInitOk, sizeof(kInitOk), address("127.0.0.1", kServerPort));
    c.handleYRTPMessage(answer, 1);
    c.setCallState(rora::CallController::CONFIRMED);
    callee.prepareCall(false, 2, 1, 3, "fuzz-session-0123456789abcdefghij", "{}", "", true);
    rora::YRTPServerInfo s;
    s.parseRtpAddress("127.0.0.1:9", ':');
    s.parseRtcpAddress("127.0.0.1:9", ':');
    callee.controller().addServerToTest(s, true);
    callee.controller().setCallState(rora::CallController::INCOMING);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* h = new Harness();
  if (size < 1) return 0;
  const uint8_t selector = data[0] % 3;
  auto packet = rora::YRTPPacket::create();
  const sockaddr_storage from = address(selector == 2 ? "127.0.0.9" : "127.0.0.1", kServerPort);
  if (!packet->parseFrom(data + 1, size - 1, from)) return 0;
  packet->transport = selector == 1 ? 1 : 0;
  h->caller.controller().handleYRTPMessage(packet, 5);
  h->callee.controller().handleYRTPMessage(packet, 5);
  h->caller.controller().getCallStatusJson();
  return 0;
}
