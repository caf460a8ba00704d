#include "kestro_process/source/ui/kit/kittimer.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>

namespace kestro_native {

namespace {

class QtKitTimer : public KitTimer {
 public:
  QtKitTimer() { clock_.start(); }
  int64_t nowMs() override { return clock_.elapsed(); }
  void callAfter(int ms, QObject* context, std::function<void()> fn) override {
    if (context) {
      QTimer::singleShot(ms, context, std::move(fn));
    } else {
      QTimer::singleShot(ms, std::move(fn));
    }
  }

 private:
  QElapsedTimer clock_;
};

}  // namespace

KitTimer* KitTimer::system() {
  static QtKitTimer timer;
  return &timer;
}

void ManualKitTimer::callAfter(int ms, QObject* context, std::function<void()> fn) {
  calls_.push_back(Call{now_ + std::max(ms, 0), nextOrder_++, QPointer<QObject>(context), context != nullptr,
                        std::move(fn)});
}

void ManualKitTimer::advance(int64_t ms) {
  const int64_t target = now_ + ms;
  for (;;) {
    auto next = calls_.end();
    for (auto it = calls_.begin(); it != calls_.end(); ++it) {
      if (it->due > target) continue;
      if (next == calls_.end() || it->due < next->due || (it->due == next->due && it->order < next->order)) next = it;
    }
    if (next == calls_.end()) break;
    Call call = std::move(*next);
    calls_.erase(next);
    now_ = std::max(now_, call.due);
    if (call.hadContext && call.context.isNull()) continue;
    call.fn();
  }
  now_ = target;
}

}  // namespace kestro_native

static void registerKitResources() { Q_INIT_RESOURCE(kit); }

namespace kestro_native {
void initKitResources() {
  static const bool done = (registerKitResources(), true);
  (void)done;
}
}  // namespace kestro_native
