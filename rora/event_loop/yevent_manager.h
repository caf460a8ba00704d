// One libevent event base run on a thread of its own: timer events and wake-up events whose
// callbacks run on that thread, one at a time, holding the lock of the event that fires.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/platform_thread.h"

struct event_base;

class YEventManager {
 public:
  class Event {
   public:
    virtual void cancel() {}
    // Removes the event from its manager (if still registered) and from the event base.
    virtual ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    YEventManager* manager() const { return _manager.load(); }

    // The libevent storage and the callback guard, shared with the manager's retired list so
    // that the loop never touches freed memory.
    struct Slot;

   protected:
    Event();
    // Detaches the event; subclasses call it first in their destructors, before their own
    // members go, so no callback reaches a half-destroyed object.
    void detach();
    rtc::CriticalSection& lock() const;
    struct event* libeventEvent() const;
    bool isAssigned() const;
    // Called on the manager's thread under the event's lock.
    virtual void onFire(int fd, short what) = 0;

    int _fd = -1;
    short _flags = 0;

   private:
    friend class YEventManager;
    static void trampoline(int fd, short what, void* arg);

    std::shared_ptr<Slot> _slot;
    std::atomic<YEventManager*> _manager{nullptr};
  };

  class TimeoutEvent : public Event {
   public:
    using Callback = std::function<void(TimeoutEvent*)>;
    explicit TimeoutEvent(Callback callback);
    ~TimeoutEvent() override;

    // Only while registered: replaces a pending timer, then arms for `ms` (0 fires at once).
    // A periodic timer is added again after each firing; a one-shot one stays marked armed.
    void start(uint32_t ms, bool periodic);
    // Disarms and removes a pending timer; nothing when not armed.
    void stop();
    void cancel() override { stop(); }

    bool isArmed() const;  // Test seam: tests see a one-shot timer stay armed after it fired

   private:
    void onFire(int fd, short what) override;
    static void rearm(TimeoutEvent* ev);

    std::shared_ptr<const Callback> _callback;  // kept alive while it runs
    uint32_t _timeoutMs = 0;
    bool _periodic = true;
    bool _armed = false;
  };

  class WaitableEvent : public Event {
   public:
    using Callback = std::function<void(WaitableEvent*)>;
    explicit WaitableEvent(Callback callback);
    ~WaitableEvent() override;

    // Sends one byte 0; signals that arrive before one read give one callback.
    void signal();
    void cancel() override;

   private:
    void onFire(int fd, short what) override;

    std::shared_ptr<const Callback> _callback;
    int _writeFd = -1;
    int _readFd = -1;
  };

  YEventManager();
  virtual ~YEventManager();
  YEventManager(const YEventManager&) = delete;
  YEventManager& operator=(const YEventManager&) = delete;

  // Registers once; timers are added to the base only by their start.
  void addEvent(Event* ev);
  // Unregisters, cancels and retires the event; an unregistered event is ignored.
  void removeEvent(Event* ev);

  static bool ThreadRunFunction(void* obj);

 private:
  struct event_base* _base = nullptr;
  std::vector<Event*> _events;
  std::vector<std::shared_ptr<Event::Slot>> _retired;
  rtc::CriticalSection _lock;
  std::unique_ptr<rtc::PlatformThread> _thread;
  std::atomic<int32_t> _running{0};
  std::unique_ptr<WaitableEvent> _wakeUp;
};
