// The server controller of one meeting: the group call controller run with the meeting server's
// request forms (see GroupCallController::Flavor). The meeting peer owns one as a member and
// drives it through the controller's CallControllerCallback; the events reach the application's
// KestroCallback.
//
//   rora::kestro::KestroCallController c;
//   c.init(&peer, &app, stats);           // app: a rora::KestroCallback
//   c.setUserId(7); c.setRoomId(roomId); c.setHost(true); c.setSession(session);
//   c.setConfig(engineConfig);            // a GroupRoraConfig with the meeting defaults
//   c._parseServerList(servers);
//   c.setActive(true);
//   c.setCallState(KestroCallController::CALLING);
//   c.setCallState(KestroCallController::INCOMING);   // rating, init 12/6
#pragma once

#include <memory>
#include <string>

#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/conference/kestro/kestro_callback_adapter.h"

namespace rora {
namespace kestro {

class KestroCallController : public groupcall::GroupCallController {
 public:
  KestroCallController() : GroupCallController(Flavor::Meeting) {}

  using GroupCallController::init;
  void init(CallControllerCallback* peer, KestroCallback* app, std::shared_ptr<PeerStats> stats) {
    adapter_.bind(app);
    GroupCallController::init(peer, app ? &adapter_ : nullptr, std::move(stats));
  }
  // The bound application callback (the peer forwards device and capture events through it).
  KestroCallback* getCallback() const { return GroupCallController::getCallback() ? adapter_.target() : nullptr; }

  int getRoomId() const { return getCallId(); }
  void setRoomId(int32_t roomId) { setCallId(roomId); }
  bool isJoining() const { return isPreConfirmed(); }
  bool isUsingTcp() const { return isTcp(); }
  bool hasTcpServer() const { return supportsTcp(); }
  bool kestroKickPartner(int32_t partnerId) { return kickPartner(partnerId); }

  void handleYRTPMessage(const YRTPPacketPtr& packet) { handleServerMessage(packet); }
  void _parseServerList(const Json::Value& list) { parseServerList(list); }
  void reportInitFailure(int32_t result) { handleInitYRTPFailed(result); }

  // Video-quality lookups over the profile tables; -1 (255 on the wire) is no quality.
  int8_t qualityIdOfType(int type) const { return getOwnQualityByType(type); }
  int8_t qualityForType(int32_t partnerId, int type) const { return getPartnerQualityByType(partnerId, type); }
  using GroupCallController::getPartnerQuality;
  int8_t getPartnerQuality(int32_t partnerId, uint16_t width) const { return getPartnerQualityByWidth(partnerId, width); }
  int8_t selectQuality(int32_t partnerId, bool byWidth, uint16_t value) const {
    return getPartnerQuality(partnerId, byWidth, value);
  }
  // The spatial layer a quality id stands for: 0 none, 1 low, 2 middle, 3 high.
  static int layerOfQuality(uint8_t qualityId) { return groupcall::qualityLevelOf(static_cast<int8_t>(qualityId)); }

  // Event records of the meeting.
  void updateRequestState(int code) { onDeviceEvent(code); }
  void onPartnerLeft(int32_t partnerId) { onPartnerRemoved(partnerId); }
  void reportCallError(int code) { reportError(code); }
  void setAudioStartResult(bool isMicrophone, int ms) { setStartDuration(isMicrophone, ms); }
  // One received audio frame; level > 0 carries voice.
  void onPartnerAudioFrame(int32_t partnerId, int level, int frameMs) { updatePartnerAudio(partnerId, level, frameMs); }

 private:
  KestroCallbackAdapter adapter_;
};

}  // namespace kestro
}  // namespace rora
