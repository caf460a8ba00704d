// What the meeting peer reads from the application's texts: the client information of
// initMeeting, the client information and server configuration of joinMeeting.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rora/conference/kestro/kestro_call_controller.h"
#include "rora/conference/groupcall/group_rora_config.h"

namespace rora {
namespace kestro {

// initMeeting's client information.
struct MeetingInitInfo {
  int32_t maxWidth = 0;
  int32_t maxHeight = 0;
  bool startAudio = true;  // "startAudio" 1; another integer turns it off; absent keeps it on
  bool startCamera = false;  // "startCamera" 1
};

// False (nothing read) when the text is not a JSON object.
bool readInitInfo(const std::string& clientInfo, MeetingInitInfo& out);

// initMeeting's steps on the controller: reset, active, binding, the start choices, CALLING.
void beginMeeting(KestroCallController& controller, KestroCallController::CallControllerCallback* peer,
                  KestroCallback* app, std::shared_ptr<PeerStats> stats, const MeetingInitInfo& info);

// joinMeeting's reading: the identity, the media wishes and the servers go to the controller, the
// engine configuration into `config` (the controller gets a copy before the bitrate range is
// applied to `config`). False, with nothing stored, when either text is not a JSON object.
bool initClientInfo(KestroCallController& controller, int32_t userId, const std::string& clientInfo,
                    const std::string& serverConfig, GroupRoraConfig& config, bool& syncUser);

}  // namespace kestro
}  // namespace rora
