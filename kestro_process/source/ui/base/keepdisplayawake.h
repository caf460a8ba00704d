// Keeping the display awake while a meeting shows.
#pragma once

namespace kestro_native {

// True asks the desktop not to blank the display or sleep; false lets it again.
void keepDisplayAwake(bool on);

}  // namespace kestro_native
