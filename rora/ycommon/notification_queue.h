// Reference-counted work items handed between threads: a queue from which one or more loop
// threads take items, first-come first-served for waiting threads and FIFO for queued items.
#pragma once

#include <semaphore.h>

#include <deque>
#include <mutex>
#include <string>

#include "platform/rtc/event.h"
#include "platform/rtc/ref_count.h"

namespace rora {

// Base of every work item; create items with rtc::make_ref_counted.
class Notification : public rtc::RefCountInterface {
 public:
  ~Notification() override = default;
  // The item's dynamic type name.
  virtual std::string name() const;
};

using NotificationPtr = rtc::scoped_refptr<Notification>;

class NotificationQueue {
 public:
  NotificationQueue() = default;
  // Releases every queued item; waiters are not woken.
  ~NotificationQueue();
  NotificationQueue(const NotificationQueue&) = delete;
  NotificationQueue& operator=(const NotificationQueue&) = delete;

  // An empty reference is ignored. The oldest waiting thread gets the front item (this one unless
  // held items are queued before it); otherwise it is appended.
  void enqueueNotification(NotificationPtr item);
  // Appends the item without waking a waiting thread: a producer that hands on several items at
  // once wakes the waiters once, with wakeHeld, after the last.
  void enqueueHeld(NotificationPtr item);
  // Hands queued items to the waiting threads, the oldest of each first.
  void wakeHeld();
  // The front item; waits without limit when there is none. Empty after wakeUpAll.
  NotificationPtr waitDequeueNotification();
  // Wakes every waiting thread (each returns empty unless an item reached it first).
  void wakeUpAll();
  int size() const;
  // Test seam: tests wait until their threads wait. Number of threads waiting for an item.
  int waitingCount() const;
  // Releases and removes every queued item.
  void clear();

  // One waiting thread. Woken by a semaphore: the waker holds no lock the woken thread must take
  // again, and the waiter may return (and the semaphore go) as soon as it is posted.
  struct WaitInfo {
    WaitInfo() { sem_init(&available, 0, 0); }
    ~WaitInfo() { sem_destroy(&available); }
    WaitInfo(const WaitInfo&) = delete;
    WaitInfo& operator=(const WaitInfo&) = delete;
    void wake() { sem_post(&available); }
    void wait();

    NotificationPtr item;
    sem_t available;
  };

 private:
  void handToWaitersLocked();

  std::deque<NotificationPtr> items_;
  std::deque<WaitInfo*> waiters_;
  mutable std::mutex mutex_;
};

}  // namespace rora
