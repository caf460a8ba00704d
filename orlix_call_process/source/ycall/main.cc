// The OrlixCall program: the call process with the engine's media peers for one-to-one and group
// calls.
#include <memory>

#include "orlix_call_process/source/ycall/1_1/engine/enginepeer.h"
#include "orlix_call_process/source/ycall/group/engine/enginegrouppeer.h"
#include "orlix_call_process/source/ycall/ycallprocessmain.h"

int main(int argc, char** argv) {
  rora_call::YCallProcessOptions options;
  options.oneToOne.peerFactory = [] { return std::make_shared<rora_call::EnginePeer>(); };
  options.groupPeerFactory = [] { return std::make_shared<rora_call::EngineGroupPeer>(); };
  return rora_call::callProcessMain(argc, argv, std::move(options));
}
