// The media engine OrlixCall runs with, for the test entries that start the program's own engine.
#pragma once

#include <memory>

#include "orlix_call_process/source/ycall/1_1/engine/enginepeer.h"
#include "orlix_call_process/source/ycall/ycallprocess.h"

namespace testing_support {

// Puts the program's engine into `options`: the same one-to-one peer factory as OrlixCall's main.
inline void useProgramEngine(rora_call::YCallProcessOptions& options) {
  options.oneToOne.peerFactory = [] { return std::make_shared<rora_call::EnginePeer>(); };
}

}  // namespace testing_support
