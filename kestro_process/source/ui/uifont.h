// The meeting windows' UI font family.
#pragma once

namespace kestro_native {

constexpr const char* kUiFontFamily = "DejaVu Sans";

}  // namespace kestro_native
