/*
 * Gives each kind of dropped input its own limiter, created on that kind's first drop, and asks
 * it, with the current time in milliseconds, whether a line may be written now and how many were
 * held back.
 */
#include "capture_tool/common/drop_log.h"

#include <QDateTime>

#include <map>
#include <memory>
#include <mutex>

#include "rora/common/refusal_log.h"

namespace DropLog {
namespace {

// A function-local static, so the function object is constructed at first use, whichever source
// file's initialisation calls it first.
std::function<qint64()>& clock() {
  static std::function<qint64()> function;
  return function;
}

}  // namespace

bool note(const QString& kind, uint64_t& heldBack) {
  static std::mutex mutex;
  static std::map<QString, std::unique_ptr<rora::RefusalLog>> kinds;
  const qint64 now = clock() ? clock()() : QDateTime::currentMSecsSinceEpoch();
  rora::RefusalLog* log = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<rora::RefusalLog>& slot = kinds[kind];
    if (!slot) slot = std::make_unique<rora::RefusalLog>();
    log = slot.get();  // kept for the process's life
  }
  return log->note(now, heldBack);
}

QString heldBackSuffix(uint64_t heldBack) {
  return heldBack == 0 ? QString() : " (" + QString::number(heldBack) + " more dropped since the last report)";
}

void setClockForTesting(std::function<qint64()> function) { clock() = std::move(function); }

}  // namespace DropLog
