// KestroMeet's entry over the recording peer: a join succeeds at once (on an engine thread of
// its own); KESTRO_TEST_HOLD_LEAVE=1 makes the engine never finish leaving,
// KESTRO_TEST_LEAVE_WAIT_MS shortens the leave limit and KESTRO_TEST_WINDOW_ICON=1 writes the
// sizes of the application's window icon to standard error ("KestroMeet test: windowIcon 64x64")
// once the entry has set it.
#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "kestro_process/source/kestro_process/kestromeetmain.h"
#include "kestro_process/source/ui/kestrouimanager.h"
#include "tests/support/fake_engine/fake_kestro_peer.h"

int main(int argc, char** argv) {
  auto peer = std::make_shared<testing_support::FakeKestroPeer>();
  peer->setDevices({rora::GenericAudioDevice::create(1, "Mic", "mic-1")},
                   {rora::GenericAudioDevice::create(2, "Spk", "spk-1")}, {rora::makeVideoDevice("cam-1", "Cam")});
  peer->onJoin([](rora::KestroCallback* cb) {
    std::thread([cb] { cb->onCallJoinMeetingSuccess("a", "b"); }).detach();
  });
  if (const char* hold = std::getenv("KESTRO_TEST_HOLD_LEAVE"); hold && std::string(hold) == "1") peer->holdLeave();
  kestro_native::KestroProcessOptions options;
  options.meeting.peerFactory = [peer] { return peer; };
  if (const char* wait = std::getenv("KESTRO_TEST_LEAVE_WAIT_MS")) options.meeting.leaveWaitMs = std::atoi(wait);
  if (const char* icon = std::getenv("KESTRO_TEST_WINDOW_ICON"); icon && std::string(icon) == "1") {
    options.uiFactory = [](kestro_native::YUiEventCallback* events) -> std::shared_ptr<kestro_native::KestroUiManagerApi> {
      std::string sizes;
      for (const QSize& s : QApplication::windowIcon().availableSizes())
        sizes += " " + std::to_string(s.width()) + "x" + std::to_string(s.height());
      std::fprintf(stderr, "KestroMeet test: windowIcon%s\n", sizes.c_str());
      return std::make_shared<kestro_native::KestroUiManager>(events);
    };
  }
  return kestro_native::kestroMeetMain(argc, argv, std::move(options));
}
