// The meeting process's application log: one framed line per message on standard output.
#pragma once

#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "rora/common/limited_log.h"

namespace kestro_native {

using rora_call::kLogError;
using rora_call::kLogFlow;
using rora_call::kLogMain;

}  // namespace kestro_native

#define KLOG(level, ...) ::rora_call::callLogConsole(level, __FILE__, __LINE__, __VA_ARGS__)

// An error line about refused outside input (pipe frames, server messages, files): at most one a
// second per call site, carrying the count held back since the line before; `format` is a literal.
#define KLOG_ERROR_FORM_(...) KLOG(::kestro_native::kLogError, __VA_ARGS__)
#define KLOG_ERROR_LIMITED(format, ...) RORA_LIMITED_LINE_(KLOG_ERROR_FORM_, format, ##__VA_ARGS__)
