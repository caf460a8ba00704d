// The OrlixCall program: the call process with the engine's media peers for one-to-one and group
// calls.
#include "orlix_call_process/source/ycall/engines.h"
#include "orlix_call_process/source/ycall/ycallprocessmain.h"

int main(int argc, char** argv) {
  rora_call::YCallProcessOptions options;
  rora_call::useProgramEngines(options);
  return rora_call::callProcessMain(argc, argv, std::move(options));
}
