// Time source and delayed calls of the widget kit. Widgets take a KitTimer so that tests can run
// their timings on a manual clock; the default one runs on Qt timers and the monotonic clock.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

namespace kestro_native {

class KitTimer {
 public:
  virtual ~KitTimer() = default;
  virtual int64_t nowMs() = 0;
  // Runs `fn` once after `ms`, unless `context` has been destroyed by then.
  virtual void callAfter(int ms, QObject* context, std::function<void()> fn) = 0;

  // The process-wide timer on Qt's event loop.
  static KitTimer* system();
};

// A clock that moves only when told; due calls run in time order inside advance().
class ManualKitTimer : public KitTimer {
 public:
  int64_t nowMs() override { return now_; }
  void callAfter(int ms, QObject* context, std::function<void()> fn) override;
  // Test seam: the tests' clock moves on by `ms`, and how many calls wait.
  void advance(int64_t ms);
  size_t pendingCount() const { return calls_.size(); }

 private:
  struct Call {
    int64_t due;
    uint64_t order;
    QPointer<QObject> context;
    bool hadContext;
    std::function<void()> fn;
  };
  int64_t now_ = 0;
  uint64_t nextOrder_ = 0;
  // Test seam: the manual clock's pending calls.
  std::vector<Call> calls_;
};

}  // namespace kestro_native

namespace kestro_native {
// Registers the kit's icons and sounds; safe to call more than once.
void initKitResources();
}  // namespace kestro_native
