/*
 * Passes items from producers to consumers either through items_ or straight into the WaitInfo of
 * a blocked thread. That record lives on the waiting thread's stack; whoever removes it from
 * waiters_ under the mutex fills it and posts its semaphore. Each waiter is therefore woken by one
 * party only, and an empty item tells it that it was woken without work.
 */
#include "rora/ycommon/notification_queue.h"

#include <cxxabi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <typeinfo>

namespace rora {

std::string Notification::name() const {
  const char* raw = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  std::string result = (status == 0 && demangled) ? demangled : raw;
  // The demangled name is malloc'ed by the ABI call; it is freed only after being copied, and free
  // accepts null on failure.
  free(demangled);
  return result;
}

NotificationQueue::~NotificationQueue() { clear(); }

void NotificationQueue::WaitInfo::wait() {
  // A signal can interrupt sem_wait; only EINTR repeats the wait.
  while (sem_wait(&available) != 0 && errno == EINTR) {
  }
}

void NotificationQueue::enqueueNotification(NotificationPtr item) {
  if (!item) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!waiters_.empty() && items_.empty()) {
    WaitInfo* waiter = waiters_.front();
    waiters_.pop_front();
    // The item must be stored before the wake: once posted, the waiter may return and its WaitInfo
    // is gone.
    waiter->item = std::move(item);
    waiter->wake();
    return;
  }
  // Held items go first: the item queues behind them.
  items_.push_back(std::move(item));
  handToWaitersLocked();
}

void NotificationQueue::enqueueHeld(NotificationPtr item) {
  if (!item) return;
  std::lock_guard<std::mutex> lock(mutex_);
  items_.push_back(std::move(item));
}

void NotificationQueue::wakeHeld() {
  std::lock_guard<std::mutex> lock(mutex_);
  handToWaitersLocked();
}

void NotificationQueue::handToWaitersLocked() {
  while (!waiters_.empty() && !items_.empty()) {
    WaitInfo* waiter = waiters_.front();
    waiters_.pop_front();
    waiter->item = std::move(items_.front());
    items_.pop_front();
    waiter->wake();
  }
}

NotificationPtr NotificationQueue::waitDequeueNotification() {
  WaitInfo info;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!items_.empty()) {
      NotificationPtr item = std::move(items_.front());
      items_.pop_front();
      return item;
    }
    // Registered under the same lock that found the queue empty, so an item enqueued in between
    // cannot be missed.
    waiters_.push_back(&info);
  }
  info.wait();
  return std::move(info.item);
}

void NotificationQueue::wakeUpAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (WaitInfo* waiter : waiters_) waiter->wake();
  // Cleared before the lock is released, because the woken threads' records are about to
  // disappear.
  waiters_.clear();
}

int NotificationQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(items_.size());
}

int NotificationQueue::waitingCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(waiters_.size());
}

void NotificationQueue::clear() {
  std::deque<NotificationPtr> released;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released.swap(items_);
  }
  // Items are released outside the lock, so an item's destructor may use the queue.
}

}  // namespace rora
