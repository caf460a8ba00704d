// The KestroMeet program: the meeting engine's peer and the meeting window, on the devices the
// environment names (see kestromeetmain.h).
#include "kestro_process/source/kestro_process/kestromeetmain.h"

int main(int argc, char** argv) { return kestro_native::kestroMeetMain(argc, argv, kestro_native::KestroProcessOptions()); }
