// Look constants shared by the kit's widgets.
#pragma once

namespace kestro_native {

// The interface font family, given to style sheets and fonts in pixel sizes.
constexpr const char* kUiFontFamily = "Segoe UI";
constexpr const char* kAccentColor = "#0068ff";
constexpr const char* kTextColor = "#050a19";
constexpr const char* kSecondaryTextColor = "#72808e";

}  // namespace kestro_native
