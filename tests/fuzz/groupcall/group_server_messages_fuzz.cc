// Server packets reaching a group call controller in a confirmed meeting. The input is a list
// of datagrams, each: one byte choosing the source (bit 0: another host, bit 1: IPv6, bit 2: over
// the TCP relay), a 16-bit length and the bytes. The current server is 127.0.0.1:5000 with token
// 0x00001234 for user 7. Built with FUZZ_MEETING it drives the meeting controller instead.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "rora/conference/groupcall/group_call_controller.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using rora::groupcall::GroupCallController;

// Feeds up to 64 datagrams of an input through the packet parser into a group call controller that
// was taken to the confirmed state beforehand. The controller is built on the first input and kept
// for the whole process, so what one input changes is still there for the next. Its two callback
// objects do nothing or return fixed values, except that a joining partner is added to the
// statistics object shared with the controller.
class QuietPeer : public GroupCallController::CallControllerCallback {
 public:
  void addServerAddress(rora::groupcall::GroupServerInfo) override {}
  void getMediaStats() override {}
  void sendPacketTo(const rora::YRTPPacketPtr&, const std::string&, int) override {}
  void sendPacket(const rora::YRTPPacketPtr&, int) override {}
  void requestKeyFrame() override {}
  void onLocalAddressChanged() override {}
  void onMediaCheck(int) override {}
  void resetPartnerVideo(int32_t, bool) override {}
  // Loopback with its bytes in network order on a little-endian machine: 7F 00 00 01 in memory.
  uint32_t getLocalIPv4() override { return 0x0100007F; }
  void onPartnerJoinCall(int32_t id) override {
    // The statistics outlive a single input, so the limit of 64 keeps them from growing without
    // end. An id already present is not added twice, and a negative id is stored as its unsigned
    // value.
    if (stats && stats->partners().size() < 64 && !stats->findPartner(static_cast<uint32_t>(id)))
      stats->addPartner(std::make_shared<rora::groupcall::PartnerStats>(static_cast<uint32_t>(id)));
  }
  void onPartnerLeaveCall(int32_t) override {}
  void onServerNtpTime(uint32_t, uint32_t) override {}
  void getSelectedDevices(int& a, int& b, int& c) override { a = b = c = -1; }
  void connectWithTCPServer(rora::groupcall::GroupServerInfo) override {}
  void sendPacketTCP(const rora::YRTPPacketPtr&, int) override {}
  void onPartnerSpeakingStateChanged(const std::string&) override {}
  void onPartnerSignal(int32_t, int32_t) override {}
  std::shared_ptr<rora::groupcall::PeerStats> stats;
};

class QuietApp : public rora::GroupCallback {
 public:
  int getNetworkType() override { return 1; }
  void onCallConfirmed() override {}
  void onCallEnd() override {}
  void onCallInit() override {}
  void onCallAutoHangup() override {}
  void onInitYrtpFailed(int) override {}
  void onInitYrtpWithServer(const std::string&, const std::string&) override {}
  void onMeetingEnded(int) override {}
  void onCallAudioState(int32_t, int) override {}
  void onCallVideoState(int32_t, int) override {}
  void onPartnerStateChanged(int32_t, int) override {}
};

// The other source differs in only one part: for IPv4 the port (5001 instead of 5000), for IPv6
// the host, with the port still 5000.
sockaddr_storage address(bool v6, bool other) {
  sockaddr_storage a{};
  if (v6) {
    auto* s = reinterpret_cast<sockaddr_in6*>(&a);
    s->sin6_family = AF_INET6;
    s->sin6_port = htons(5000);
    inet_pton(AF_INET6, other ? "::2" : "::1", &s->sin6_addr);
  } else {
    auto* s = reinterpret_cast<sockaddr_in*>(&a);
    s->sin_family = AF_INET;
    s->sin_port = htons(other ? 5001 : 5000);
    inet_pton(AF_INET, "127.0.0.1", &s->sin_addr);
  }
  return a;
}

// The peer and the application are static because the controller is given their addresses. The
// controller itself is never deleted, so its destructor does not run at exit.
GroupCallController& controller() {
  static QuietPeer peer;
  static QuietApp app;
  static GroupCallController* c = [] {
#ifdef FUZZ_MEETING
    auto* gc = new GroupCallController(GroupCallController::Flavor::Meeting);
    gc->setConfig(rora::GroupRoraConfig(rora::GroupRoraConfig::MeetingDefaults{}));
#else
    auto* gc = new GroupCallController();
    gc->setConfig(rora::GroupRoraConfig());
#endif
    // Set before init, so that the controller and onPartnerJoinCall work on the same object.
    peer.stats = std::make_shared<rora::groupcall::PeerStats>();
    gc->init(&peer, &app, peer.stats);
    gc->setUserId(7);
    gc->setCallId(99);
    gc->setSession("room");
    rora::groupcall::GroupServerInfo s;
    s.rtpIp = s.rtcpIp = "127.0.0.1";
    s.rtpPort = s.rtcpPort = 5000;
    gc->AddServer(s, true);
    gc->setActive(true);
    gc->setCallState(GroupCallController::CALLING);
    gc->setCallState(GroupCallController::INCOMING);
    // The server's init answer: result 0, a value, token 0x1234, a text.
    const uint8_t answer[] = {2, 0x7E, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 11, 0, 4,
                              0, 0, 0, 0, 7, 0, 0, 0, 0x34, 0x12, 0, 0, 1, 0, 'x'};
    // The numbers in the answer are little-endian. After 21 header bytes, with user 7 at offset
    // 10, come result, value and token of four bytes each (34 12 00 00 is 0x1234), then a 16-bit
    // text length of 1 and the text.
    auto p = rora::YRTPPacket::create();
    // The source is the server added above. If the packet layout changes, these bytes must change
    // too: a failed parse skips the answer, while the state is still set to CONFIRMED.
    if (p->parseFrom(answer, sizeof(answer), address(false, false))) gc->handleServerMessage(p, 0);
    gc->setCallState(GroupCallController::CONFIRMED);
#ifdef FUZZ_MEETING
    // A move to the server at the other address is under way: its answers take the update path.
    rora::groupcall::GroupServerInfo target = s;
    // Port 5001 is also the one address() gives the other IPv4 source, so datagrams with bit 0 set
    // and bit 1 clear come from the target of the move.
    target.rtpPort = target.rtcpPort = 5001;
    gc->setUpdateState(1);
    gc->_doUpdateYRTPServer(target);
#endif
    return gc;
  }();
  return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GroupCallController& c = controller();
  fuzzing::FuzzInput in(data, size);
  // Bytes after the 64th datagram are ignored.
  for (int i = 0; i < 64 && !in.empty(); ++i) {
    const uint8_t source = in.u8();
    // A length beyond the end of the input is cut to what remains, so the last datagram may be
    // shorter than it says.
    const std::vector<uint8_t> bytes = in.piece(true);
    auto p = rora::YRTPPacket::create();
    // A datagram that does not parse is already used up, so the loop goes on with the one after
    // it.
    if (!p->parseFrom(bytes.data(), bytes.size(), address(source & 2, source & 1))) continue;
    p->transport = (source & 4) ? 1 : 0;
#ifdef FUZZ_MEETING
    // In the meeting build bit 3 sets the update state again before the packet is handled. A
    // source byte of 9 is thus a datagram from the target of the move with the update state at 1.
    if (source & 8) c.setUpdateState(1);
#endif
    c.handleServerMessage(p, 0);
  }
  // The text is discarded; the call runs the status code over whatever state the datagrams left.
  c.getCallStatusJson();
  return 0;
}
