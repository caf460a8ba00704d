#include "kestro_process/source/kestro_process/uiexecutor.h"

#include <QCoreApplication>
#include <QThread>

namespace kestro_native {

UIExecutor* UIExecutor::instance() {
  // Lives on the application's thread whichever thread asks first.
  static UIExecutor* const executor = [] {
    auto* created = new UIExecutor();
    if (QCoreApplication* app = QCoreApplication::instance()) created->moveToThread(app->thread());
    return created;
  }();
  return executor;
}

void UIExecutor::runOnUiThread(const SimpleFunc& func) {
  if (!func) return;
  UIExecutor* executor = instance();
  if (QThread::currentThread() == executor->thread()) {
    func();
    return;
  }
  postToUiThread(func);
}

void UIExecutor::postToUiThread(const SimpleFunc& func) {
  if (!func) return;
  UIExecutor* executor = instance();
  {
    std::lock_guard<std::mutex> lock(executor->mutex_);
    executor->queue_.push_back(func);
  }
  // Only the wake-up goes through Qt's event queue; the work changes hands under mutex_.
  QMetaObject::invokeMethod(executor, "drain", Qt::QueuedConnection);
}

void UIExecutor::drain() {
  // One function per wake-up: each runs in its own wake-up's place among the thread's events.
  SimpleFunc func;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return;
    func = std::move(queue_.front());
    queue_.pop_front();
  }
  func();
}

}  // namespace kestro_native
