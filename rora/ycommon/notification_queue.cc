#include "rora/ycommon/notification_queue.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

namespace rora {

std::string Notification::name() const {
  const char* raw = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  std::string result = (status == 0 && demangled) ? demangled : raw;
  free(demangled);
  return result;
}

NotificationQueue::~NotificationQueue() { clear(); }

void NotificationQueue::enqueue(NotificationPtr item, bool urgent) {
  if (!item) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!waiters_.empty()) {
    WaitInfo* waiter = waiters_.front();
    waiters_.pop_front();
    waiter->item = std::move(item);
    waiter->available.Set();
    return;
  }
  if (urgent)
    items_.push_front(std::move(item));
  else
    items_.push_back(std::move(item));
}

void NotificationQueue::enqueueNotification(NotificationPtr item) { enqueue(std::move(item), false); }

void NotificationQueue::enqueueUrgentNotification(NotificationPtr item) { enqueue(std::move(item), true); }

NotificationPtr NotificationQueue::dequeueNotification() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (items_.empty()) return nullptr;
  NotificationPtr item = std::move(items_.front());
  items_.pop_front();
  return item;
}

NotificationPtr NotificationQueue::waitDequeue(int milliseconds) {
  WaitInfo info;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!items_.empty()) {
      NotificationPtr item = std::move(items_.front());
      items_.pop_front();
      return item;
    }
    waiters_.push_back(&info);
  }
  if (info.available.Wait(milliseconds)) return std::move(info.item);
  // Timed out: an enqueue may have handed an item over just after the time-out.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find(waiters_.begin(), waiters_.end(), &info);
  if (it != waiters_.end()) waiters_.erase(it);
  return std::move(info.item);
}

NotificationPtr NotificationQueue::waitDequeueNotification() { return waitDequeue(rtc::Event::kForever); }

NotificationPtr NotificationQueue::waitDequeueNotificationFor(int milliseconds) {
  return waitDequeue(milliseconds < 0 ? 0 : milliseconds);
}

void NotificationQueue::wakeUpAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (WaitInfo* waiter : waiters_) waiter->available.Set();
  waiters_.clear();
}

int NotificationQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(items_.size());
}

bool NotificationQueue::isEmpty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.empty();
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
