// What KestroMeet runs on while it carries no meeting engine and no meeting windows: a peer
// that refuses every join (the chat client hears the leave), and a UI manager that shows
// nothing. Both say so on the log when they are made.
#pragma once

#include <memory>

#include "kestro_process/source/kestro_process/kestrouimanagerapi.h"
#include "kestro_process/source/kestro_process/yuieventcallback.h"
#include "rora/conference/kestro/ipeer.h"

namespace kestro_native {

std::shared_ptr<rora::kestro::KestroPeerApi> makeNoEnginePeer();
std::shared_ptr<KestroUiManagerApi> makeNoWindowUiManager(YUiEventCallback* events);

}  // namespace kestro_native
