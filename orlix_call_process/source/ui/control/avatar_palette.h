// The twelve two-colour gradients of the avatar placeholders, shared by both processes: a start
// colour at position 0 and an end colour at position 1, at 45 degrees.
#pragma once

#include <array>

struct AvatarGradient {
  // Called by: set in the palette table (aggregate initialisation the tool does not see).
  const char* startColor;
  // Called by: set in the palette table (aggregate initialisation the tool does not see).
  const char* endColor;
  int angle;
};

inline constexpr std::array<AvatarGradient, 12> avatarPalette = {{
    {"#0068ff", "#408dfd", 45},
    {"#7562d8", "#0068ff", 45},
    {"#00bac0", "#72abff", 45},
    {"#15a85f", "#00bac0", 45},
    {"#49bb82", "#15a85f", 45},
    {"#ffda39", "#49bb82", 45},
    {"#f5832f", "#ffd000", 45},
    {"#db342e", "#f5832f", 45},
    {"#ea87ff", "#f2bdff", 45},
    {"#eb8e8b", "#f2bdff", 45},
    {"#b3a8e9", "#ea87ff", 45},
    {"#7562d8", "#b3a8e9", 45},
}};
