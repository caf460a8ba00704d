// The screenshot tool's command lines: each input line goes through the parser (the next-line requests are
// counted, not read).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QString>

#include "capture_tool/common/response_queue.h"
#include "screenshot_tool/app/shot_channel.h"
#include "tests/fuzz/fuzz_input.h"

// Qt 5.15's JSON parser leaks when an object member is repeated with an object value ({"a":{},"a":{}}); the leak
// is inside the library, whose frames carry no symbols, so it is named by its module.
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt5Core.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int requests = 0;
  static bool ready = [] {
    ResponseQueue::instance()->setOutput(fopen("/dev/null", "w"));
    shot::setLineRequester([] { ++requests; });
    return true;
  }();
  (void)ready;
  fuzzing::forEachLine(data, size, [](const std::string& bytes) {
    const int before = requests;
    shot::parseCommandLine(QString::fromUtf8(bytes.data(), int(bytes.size())));
    // A line asks for the next one at most once.
    if (requests - before > 1) abort();
    ResponseQueue::instance()->onRecvAck();
  });
  return 0;
}
