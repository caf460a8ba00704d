// The capture tool's command lines: each input line goes through the parser, and every text member through the
// editor's window-information reader.
#include <cstdint>
#include <cstdio>
#include <string>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "capture_tool/common/command_parser.h"
#include "capture_tool/common/editor_window_info.h"
#include "capture_tool/common/json_helper.h"
#include "capture_tool/common/logger.h"
#include "capture_tool/common/response_queue.h"
#include "tests/fuzz/fuzz_input.h"

// Works on process-wide singletons, so the response queue, logger and window information outlive a
// single input; the first two are set up once, on the first call. Each line is parsed as a command
// and acknowledged, then parsed again as JSON to reach the window-information reader.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    ResponseQueue::instance()->setOutput(fopen("/dev/null", "w"));
    Logger::instance()->setLevel(Logger::FATAL);
    return true;
  }();
  (void)ready;
  fuzzing::forEachLine(data, size, [](const std::string& bytes) {
    const QString line = QString::fromUtf8(bytes.data(), int(bytes.size()));
    CommandParser::parse(line);
    ResponseQueue::instance()->onRecvAck();
    const QJsonObject object = JsonHelper::documentFromText(line).object();
    const QJsonObject payload = object.value("data").toObject();
    // The instance is shared by all lines, so the reset precedes both reads. There is none between
    // them: the second read, on the raw line, starts from whatever the first one left.
    EditorWindowInfo::instance()->reset();
    EditorWindowInfo::instance()->readInfo(payload.value("infoWindow").toString(), 1.5);
    EditorWindowInfo::instance()->readInfo(line, 1.0);
  });
  return 0;
}
