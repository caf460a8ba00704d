/*
 * Passes the wish on to the desktop layer unchanged, without counting calls.
 */
#include "kestro_process/source/ui/base/keepdisplayawake.h"

#include "platform/desktop/window_state.h"

namespace kestro_native {

void keepDisplayAwake(bool on) { desktop::keepDisplayOn(on); }

}  // namespace kestro_native
