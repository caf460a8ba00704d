// The entry of the meeting process: checks the command line (the two pipe names), prepares the
// data folders, builds the process root, which connects to the chat client, and runs the GUI
// event loop.
#pragma once

#include <string>

#include "kestro_process/source/kestro_process/kestroprocess.h"

namespace kestro_native {

constexpr int kExitInvalidParameter = -1;  // the process ends with 255
constexpr int kExitIpcNotReady = -2;       // 254
constexpr int kExitLeaveTimeout = 2;
constexpr const char* kApplicationId = "kestro-meet";

// Qt's application data location followed by "/Kestro".
std::string kestroDataFolder();

// `main` of the meeting process; `options` carries the engine and the windows (tests inject
// fakes; the defaults are the meeting peer and the meeting window). The chat store's pass phrase
// setting is taken out of the environment before anything else (DbUtil::takePassPhraseSetting).
// The devices are chosen from the environment as in the call process (ydevicechoice.h): file
// microphone, speaker and camera.
int kestroMeetMain(int argc, char** argv, KestroProcessOptions options);

}  // namespace kestro_native
