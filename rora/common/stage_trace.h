#ifndef RORA_COMMON_STAGE_TRACE_H_
#define RORA_COMMON_STAGE_TRACE_H_

#include <cstddef>
#include <cstdint>

namespace rora {

// Per-frame stage times for measuring tools. When the environment variable RORA_STAGE_TRACE names a file
// at the first call, every mark appends a line "STAGE RTP_TIMESTAMP MONOTONIC_US" to it (and a note
// "note NAME VALUE"); otherwise marks cost one relaxed atomic load. While the process runs the lines
// reach the file in batches, written with the first mark 200 ms or more after the last batch; the rest
// at exit.
bool stageTraceEnabled();
void markStage(const char* stage, uint32_t rtpTimestamp);
void noteStage(const char* name, int64_t value);

// The RTP time stamp and marker bit of an RTP packet (false when it is too short to be one).
bool rtpTimestampOf(const uint8_t* packet, size_t length, uint32_t* timestamp, bool* marker);

}  // namespace rora

#endif  // RORA_COMMON_STAGE_TRACE_H_
