// The meeting windows' UI font family.
#pragma once

namespace kestro_native {

// The meeting's style sheets name "Segoe UI", which this platform does not ship: the windows, the strip and the
// menu rows use this family instead, one that every desktop here has.
constexpr const char* kUiFontFamily = "DejaVu Sans";

}  // namespace kestro_native
