// Look constants of the group call window.
#pragma once

namespace rora_call {
namespace group_style {

constexpr const char* kAccentColour = "#0068FF";  // the main user's frame
constexpr const char* kUiFont = "Segoe UI";
constexpr int kStatusMs = 3000;

}  // namespace group_style
}  // namespace rora_call
