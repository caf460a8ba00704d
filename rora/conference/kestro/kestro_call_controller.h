// The server controller of one meeting: the group call controller run with the meeting server's
// request forms (see GroupCallController::Flavor). The meeting peer owns one as a member and
// drives it through the controller's CallControllerCallback.
//
//   rora::kestro::KestroCallController c;
//   c.init(&peer, &app, stats);
//   c.setUserId(7); c.setCallId(roomId); c.setHost(true); c.setSession(session);
//   c.setConfig(engineConfig);            // a KestroEngineConfig
//   c.parseServerList(servers);
//   c.setActive(true);
//   c.setCallState(KestroCallController::CALLING);
//   c.setCallState(KestroCallController::INCOMING);   // rating, init 12/6
#pragma once

#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/conference/kestro/kestro_engine_config.h"

namespace rora {
namespace kestro {

class KestroCallController : public groupcall::GroupCallController {
 public:
  KestroCallController() : GroupCallController(Flavor::Meeting) {}

  int getRoomId() const { return getCallId(); }
  void setRoomId(int32_t roomId) { setCallId(roomId); }
  bool isJoining() const { return isPreConfirmed(); }
  bool isUsingTcp() const { return isTcp(); }
  bool hasTcpServer() const { return supportsTcp(); }
  bool kestroKickPartner(int32_t partnerId) { return kickPartner(partnerId); }
};

}  // namespace kestro
}  // namespace rora
