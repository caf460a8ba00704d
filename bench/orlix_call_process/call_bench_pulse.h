// call_bench --pulse (see call_bench_pulse.cc).
#pragma once

#include <functional>

#include "tests/support/call_pair/call_processes.h"

// Prints where the mouth-to-ear delay from side `from` to side `to` goes (the engine's stages).
using AudioStageTable = std::function<void(testing_support::CallProcesses&, int from, int to, double mouthToEarMs)>;

// Runs the call for `seconds` and prints its figures; the exit code of the program. `toneMic`:
// the callee's microphone is the server's tone source (only caller->callee is measured).
int runPulseBench(int seconds, bool toneMic, const AudioStageTable& printAudioStages);
