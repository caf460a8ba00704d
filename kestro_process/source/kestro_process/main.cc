// The KestroMeet program. It carries no meeting engine and no meeting windows yet: every join
// fails and is reported to the chat client as a leave.
#include "kestro_process/source/kestro_process/kestromeetmain.h"

int main(int argc, char** argv) { return kestro_native::kestroMeetMain(argc, argv, kestro_native::KestroProcessOptions()); }
