// Constants and shared objects of the meeting process that several parts use: the list items'
// state tokens, the avatar palette, the folding of Vietnamese letters and the network-check
// delays.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <string>

#include "orlix_call_process/source/ui/control/avatar_palette.h"

namespace kestro_native {

constexpr const char* kStateDisable = "$Disable";
constexpr const char* kStateFocusing = "$Focusing";
constexpr const char* kStateSelection = "$Selection";
constexpr const char* kSendToEveryone = "everyone";
constexpr std::array<int64_t, 3> networkCheckDelays = {2000, 5000, 10000};

// The avatar placeholders' gradients (one table for both processes).
using ::AvatarGradient;
using ::avatarPalette;

// Replaces each Vietnamese letter with a diacritic (either case) by its plain lower-case base
// letter; every other character stays. The result has the input's length.
QString foldAccents(const QString& text);

}  // namespace kestro_native
