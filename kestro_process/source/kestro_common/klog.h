// The meeting process's application log: one framed line per message on standard output.
#pragma once

#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace kestro_native {

using rora_call::kLogError;
using rora_call::kLogFlow;
using rora_call::kLogMain;

}  // namespace kestro_native

#define KLOG(level, ...) ::rora_call::callLogConsole(level, __FILE__, __LINE__, __VA_ARGS__)
