// The OrlixCall program. It carries no media engine yet: calls that need one fail and are
// reported as such.
#include "orlix_call_process/source/ycall/ycallprocessmain.h"

int main(int argc, char** argv) { return rora_call::callProcessMain(argc, argv); }
