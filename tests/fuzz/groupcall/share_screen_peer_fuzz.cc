// Datagrams reaching a share-screen peer that has sent its init: the classification on the
// socket thread, the server answers on the receive queue and the RTCP on the network queue. The
// input is a list of datagrams, each: one byte choosing the source (bit 0: another port than the
// server's), a 16-bit length and the bytes. The server is 127.0.0.1:5000, the peer id 7; an init
// answer from the server starts the capture of a small synthetic screen and the media.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "platform/capture/synthetic_display.h"
#include "rora/conference/groupcall/share_screen_peer.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using rora::groupcall::ShareScreenPeer;

class QuietOwner : public rora::GroupCallback {
 public:
  void onShareScreenStarted() override {}
  void onShareScreenError(int) override {}
  void onSharedWindowClosed() override {}
  void onShareScreenFrame(const webrtc::DesktopFrame&) override {}
};

sockaddr_storage address(bool other) {
  sockaddr_storage a{};
  auto* s = reinterpret_cast<sockaddr_in*>(&a);
  s->sin_family = AF_INET;
  s->sin_port = htons(other ? 5001 : 5000);
  inet_pton(AF_INET, "127.0.0.1", &s->sin_addr);
  return a;
}

ShareScreenPeer::CaptureOptions captureOptions() {
  static auto display = [] {
    auto d = std::make_shared<capture::SyntheticDisplay>();
    d->setScreens({{0, "main", webrtc::DesktopRect::MakeXYWH(0, 0, 64, 48), true}}, 0xff336699);
    return d;
  }();
  return [](bool) {
    webrtc::DesktopCaptureOptions o;
    o.set_display(display);
    return o;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietOwner owner;
  rora::groupcall::ShareScreenPeerConfig config;
  config.session = "room";
  config.roomId = 99;
  config.sourceId = "main";
  config.serverHost = "127.0.0.1";
  config.serverPort = 5000;
  config.groupConfig.minShrScreenRes = 48;
  config.groupConfig.encodeThread = 1;
  ShareScreenPeer peer(&owner, captureOptions());
  peer.join(7, config);
  fuzzing::FuzzInput in(data, size);
  for (int i = 0; i < 32 && !in.empty(); ++i) {
    const uint8_t source = in.u8();
    const std::vector<uint8_t> bytes = in.piece(true);
    peer.onPacket(rora::PacketTime(), bytes.data(), static_cast<int>(bytes.size()), 0, address(source & 1),
                  sizeof(sockaddr_in));
  }
  // Let both queues hand over what they took before the peer stops.
  for (int wait = 0; wait < 2000 && peer.queuedItems() > 0; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  peer.isSharing();
  peer.stop();
  return 0;
}
