#include "kestro_process/source/kestro_process/uiexecutor.h"

#include <QThread>

namespace kestro_native {

UIExecutor* UIExecutor::instance() {
  static UIExecutor* const executor = new UIExecutor();
  return executor;
}

void UIExecutor::runOnUiThread(const SimpleFunc& func) {
  if (!func) return;
  UIExecutor* executor = instance();
  if (QThread::currentThread() == executor->thread()) {
    func();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(executor->mutex_);
    executor->queue_.push_back(func);
  }
  // Only the wake-up goes through Qt's event queue; the work changes hands under mutex_.
  QMetaObject::invokeMethod(executor, "drain", Qt::QueuedConnection);
}

void UIExecutor::drain() {
  std::deque<SimpleFunc> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(queue_);
  }
  for (const SimpleFunc& func : batch) func();
}

}  // namespace kestro_native
