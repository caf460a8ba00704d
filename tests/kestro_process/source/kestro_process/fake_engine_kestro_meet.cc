// KestroMeet's entry over the recording peer: a join succeeds at once (on an engine thread of
// its own); KESTRO_TEST_HOLD_LEAVE=1 makes the engine never finish leaving,
// KESTRO_TEST_LEAVE_WAIT_MS shortens the leave limit and KESTRO_TEST_WINDOW_ICON=1 writes the
// sizes of the application's window icon to standard error ("KestroMeet test: windowIcon 64x64")
// once the entry has set it, and KESTRO_TEST_INVITE_BY_EMAIL=1 takes the invite popup's e-mail
// action once the window has the meeting's room (the window hands the invitation mail to the
// desktop's URL opener).
#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "kestro_process/source/kestro_process/kestromeetmain.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/kestrouimanager.h"
#include "tests/support/fake_engine/fake_kestro_peer.h"

namespace {

bool envIsOne(const char* name) {
  const char* value = std::getenv(name);
  return value && std::string(value) == "1";
}

class InvitingUi : public kestro_native::KestroUiManager {
 public:
  using KestroUiManager::KestroUiManager;
  void setJoinRoomInfo(std::shared_ptr<kestro_native::YRoomInfo> room) override {
    KestroUiManager::setJoinRoomInfo(room);
    // Queued behind the window's own update, which gives it the room.
    kestro_native::UIExecutor::postToUiThread(
        [] { emit kestro_native::SignalSender::instance()->actionSendInviteViaEmail(); });
  }
};

}  // namespace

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
  const bool icon = envIsOne("KESTRO_TEST_WINDOW_ICON");
  const bool invite = envIsOne("KESTRO_TEST_INVITE_BY_EMAIL");
  if (icon || invite) {
    options.uiFactory = [icon, invite](kestro_native::YUiEventCallback* events)
        -> std::shared_ptr<kestro_native::KestroUiManagerApi> {
      if (icon) {
        std::string sizes;
        for (const QSize& s : QApplication::windowIcon().availableSizes())
          sizes += " " + std::to_string(s.width()) + "x" + std::to_string(s.height());
        std::fprintf(stderr, "KestroMeet test: windowIcon%s\n", sizes.c_str());
      }
      if (invite) return std::make_shared<InvitingUi>(events);
      return std::make_shared<kestro_native::KestroUiManager>(events);
    };
  }
  return kestro_native::kestroMeetMain(argc, argv, std::move(options));
}
