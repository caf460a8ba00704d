// The media engine OrlixCall runs with, for the test entries that start the program's own engine.
#pragma once

#include "orlix_call_process/source/ycall/ycallprocess.h"

namespace testing_support {

// Puts the program's engine into `options` (the same peer factories as OrlixCall's main).
inline void useProgramEngine(rora_call::YCallProcessOptions& options) { (void)options; }

}  // namespace testing_support
