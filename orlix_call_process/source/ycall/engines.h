// The media engines OrlixCall runs with: the engine's one-to-one peer and its group call peer.
// Link ycall_engine_peer and ycall_group_engine_peer.
#pragma once

#include <memory>

#include "orlix_call_process/source/ycall/1_1/engine/enginepeer.h"
#include "orlix_call_process/source/ycall/group/engine/enginegrouppeer.h"
#include "orlix_call_process/source/ycall/ycallprocess.h"

namespace rora_call {

inline void useProgramEngines(YCallProcessOptions& options) {
  options.oneToOne.peerFactory = [] { return std::make_shared<EnginePeer>(); };
  options.groupPeerFactory = [] { return std::make_shared<EngineGroupPeer>(); };
  options.setPacketCaptureFolder = &EnginePeer::setPacketCaptureFolder;
}

}  // namespace rora_call
