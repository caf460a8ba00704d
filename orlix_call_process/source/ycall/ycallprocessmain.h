// The entry of the call process: checks the command line (the two pipe names), builds the root
// controller, which connects to the chat client, and runs the GUI event loop until "bye".
#pragma once

#include "orlix_call_process/source/ycall/ycallprocess.h"

namespace rora_call {

constexpr int kExitInvalidParameter = -1;  // the process ends with 255
constexpr int kExitIpcNotReady = -2;       // 254

// `main` of the call process; `options` carries the engine (tests inject a fake one).
int callProcessMain(int argc, char** argv, YCallProcessOptions options = YCallProcessOptions());

}  // namespace rora_call
