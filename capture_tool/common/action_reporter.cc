#include "capture_tool/common/action_reporter.h"

#include <QString>

#include "capture_tool/common/response_queue.h"

ActionReporter* ActionReporter::instance() {
  static ActionReporter* reporter = new ActionReporter();
  return reporter;
}

void ActionReporter::logActionById(int32_t id) {
  ResponseQueue::instance()->push("cap:logActionById", QString::number(id));
}

void ActionReporter::qosStartTime(int32_t code) {
  ResponseQueue::instance()->push("cap:qosStartTime", QString::number(code));
}

void ActionReporter::reportStartTime(int32_t elapsed) {
  if (elapsed <= 500) {
    logActionById(109031);
  } else if (elapsed <= 1000) {
    logActionById(109032);
  } else if (elapsed <= 3000) {
    logActionById(109033);
  } else if (elapsed <= 10000) {
    logActionById(109034);
    qosStartTime(1);
  } else {
    qosStartTime(2);
    logActionById(109035);
  }
  qosStartTime(0);
  logActionById(109036);
}
