// OrlixCap: commands as JSON lines on standard input, framed replies on standard output.
#include <cstdio>

#include "capture_tool/app/legacy_main.h"
#include "capture_tool/common/logger.h"
#include "platform/desktop/crash_handler.h"

int main(int argc, char** argv) {
  desktop::installCrashHandler("OrlixCap.dmp");
  Logger::instance()->fatal("App started");
  LegacyMain legacy;
  return legacy.run(argc, argv);
}
