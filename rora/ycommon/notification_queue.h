// Reference-counted work items handed between threads: a queue from which one or more loop
// threads take items, first-come first-served for waiting threads and FIFO for queued items.
#pragma once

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

  // An empty reference is ignored. The oldest waiting thread gets the item directly;
  // otherwise it is appended.
  void enqueueNotification(NotificationPtr item);
  // Called by no product code, as the next one: the queue's urgent and non-waiting forms. As
  // enqueueNotification, but a queued item goes to the front.
  void enqueueUrgentNotification(NotificationPtr item);
  // Called by no product code. The front item, or empty, without waiting.
  NotificationPtr dequeueNotification();
  // The front item; waits without limit when there is none. Empty after wakeUpAll.
  NotificationPtr waitDequeueNotification();
  // Called by no product code (the loop runnables wait without limit). As above, waiting at most
  // `milliseconds`; an item handed over as the wait times out is still returned.
  NotificationPtr waitDequeueNotificationFor(int milliseconds);
  // Wakes every waiting thread (each returns empty unless an item reached it first).
  void wakeUpAll();
  int size() const;
  bool isEmpty() const;
  // Test seam: tests wait until their threads wait. Number of threads waiting for an item.
  int waitingCount() const;
  // Releases and removes every queued item.
  void clear();

  struct WaitInfo {
    NotificationPtr item;
    rtc::Event available{false, false};
  };

 private:
  void enqueue(NotificationPtr item, bool urgent);
  NotificationPtr waitDequeue(int milliseconds);

  std::deque<NotificationPtr> items_;
  std::deque<WaitInfo*> waiters_;
  mutable std::mutex mutex_;
};

}  // namespace rora
