// The screenshot tool's command lines: each input line goes through the parser (the next-line requests are
// counted, not read).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QString>

#include "capture_tool/common/response_queue.h"
#include "screenshot_tool/app/shot_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int requests = 0;
  static bool ready = [] {
    ResponseQueue::instance()->setOutput(fopen("/dev/null", "w"));
    shot::setLineRequester([] { ++requests; });
    return true;
  }();
  (void)ready;
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t from = 0;
  while (from <= input.size()) {
    size_t end = input.find('\n', from);
    if (end == std::string::npos) end = input.size();
    const int before = requests;
    const QString line = QString::fromUtf8(input.data() + from, int(end - from));
    shot::parseCommandLine(line);
    // Every line either asks for the next one or is a command the main window finishes; never both twice.
    if (requests - before > 1) abort();
    ResponseQueue::instance()->onRecvAck();
    from = end + 1;
  }
  return 0;
}
