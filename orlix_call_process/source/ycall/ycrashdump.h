// The crash-dump writer of the call process: on SIGSEGV, SIGABRT, SIGBUS or SIGFPE it writes the
// signal, the thread and a backtrace to the dump file that the chat client named, then lets the
// signal end the process the usual way.
#pragma once

#include <cstddef>
#include <string>

namespace rora_call {

constexpr size_t kCrashDumpPathMax = 255;  // characters, without the terminator

// An absolute path of at most kCrashDumpPathMax characters, without NUL bytes; `why` tells
// what is wrong otherwise.
bool isUsableCrashDumpPath(const std::string& path, std::string* why);

// Gives the calling thread an alternate signal stack (once per thread), so the writer also runs
// after a stack overflow on that thread.
void prepareCrashStack();

// Stores the path and installs the writer for the four signals, on the alternate stack.
// False, with a level-1 log line, when the path is unusable; nothing is installed then. A later
// call only replaces the stored path.
bool setCrashDumpFile(const std::string& path);

// Writes the dump for `signal` to the stored path (async-signal-safe). The file is created anew
// with mode 0600; an existing symbolic link, FIFO or device at the path is not written through.
void writeCrashDump(int signal);

}  // namespace rora_call
