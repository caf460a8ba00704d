// The engine clock: milliseconds of the kit's monotonic clock counted from a process-wide base
// that each media peer resets when it is created.
#pragma once

#include <cstdint>

namespace rora {

// (monotonic microseconds − base) / 1000; callers keep the low 32 bits where they store times.
int64_t currentTimeMs();
// The monotonic microsecond clock the engine clock derives from (not shifted by the base), so
// stamps taken with it stay comparable across calls.
uint64_t currentTimeUs();
// Takes now as the base, so currentTimeMs restarts at 0; returns the new base in microseconds.
int64_t resetClockBase();

}  // namespace rora
