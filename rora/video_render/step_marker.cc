/*
 * Keeps the latest step in one atomic, shared by all threads.
 */
#include "rora/video_render/step_marker.h"

#include <atomic>

namespace rora {

namespace {
std::atomic<int> g_step_marker{0};
}

void setStepMarker(int step) { g_step_marker.store(step); }
int stepMarker() { return g_step_marker.load(); }

}  // namespace rora
