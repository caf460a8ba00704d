// The engine's process-wide step marker: set-up, stop and the render stream's stop record how
// far they got, so that a stalled shutdown can be located.
#pragma once

namespace rora {

void setStepMarker(int step);
int stepMarker();

}  // namespace rora
