// Look constants shared by the kit's widgets.
#pragma once

// kUiFontFamily: the interface font family, given to style sheets and fonts in pixel sizes.
#include "kestro_process/source/ui/uifont.h"

namespace kestro_native {

constexpr const char* kAccentColor = "#0068ff";
constexpr const char* kTextColor = "#050a19";
constexpr const char* kSecondaryTextColor = "#72808e";

}  // namespace kestro_native
