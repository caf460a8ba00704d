/*
 * Runs a libevent base on one dedicated thread and routes each firing event through a static
 * trampoline to the object's onFire. An event shares a slot with the manager that holds its lock,
 * its libevent storage and a back pointer, so a firing that races with destruction finds a null
 * owner instead of a dead object. Events have to be registered with addEvent first; timers then
 * wait for start, while socket-pair events are watched at once. Slots of removed events are parked
 * until the base is freed. The manager's own wake-up event keeps the loop supplied with work and
 * also ends it.
 */
#include "rora/event_loop/yevent_manager.h"

#include <event2/event.h>
#include <event2/thread.h>
#include <event2/util.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/rtc/checks.h"
#include "platform/rtc/logging.h"

struct YEventManager::Event::Slot {
  rtc::CriticalSection lock;  // the event's lock: callbacks run holding it
  Event* owner = nullptr;     // null once the event object is gone
  bool assigned = false;      // set up on a live event base
  std::unique_ptr<unsigned char[]> storage;
  struct event* ev() { return reinterpret_cast<struct event*>(storage.get()); }
};

namespace {

// libevent's locking has to be set up before an event base is created, and call_once keeps this to
// a single run even with several managers in the process.
void useThreads() {
  static std::once_flag once;
  std::call_once(once, [] { evthread_use_pthreads(); });
}

std::string errorText(int error) { return std::to_string(error) + " " + strerror(error); }

}  // namespace

// ---- Event

YEventManager::Event::Event() : _slot(std::make_shared<Slot>()) {
  _slot->owner = this;
  // The size of struct event is asked of the library at run time, hence the raw buffer; the
  // trailing parentheses zero it until event_assign fills it in.
  _slot->storage.reset(new unsigned char[event_get_struct_event_size()]());
}

YEventManager::Event::~Event() { detach(); }

// Unregisters first, which cancels a pending firing, then clears the owner under the lock. Taking
// that lock waits for a callback running on the loop thread, so trampoline finds no owner
// afterwards. A slot that is not assigned has no live base, so event_del is skipped for it.
void YEventManager::Event::detach() {
  if (YEventManager* m = _manager.load()) m->removeEvent(this);
  rtc::CritScope cs(&_slot->lock);
  _slot->owner = nullptr;
  if (_slot->assigned) event_del_noblock(_slot->ev());
}

rtc::CriticalSection& YEventManager::Event::lock() const { return _slot->lock; }

struct event* YEventManager::Event::libeventEvent() const { return _slot->ev(); }

bool YEventManager::Event::isAssigned() const { return _slot->assigned; }

void YEventManager::Event::trampoline(int fd, short what, void* arg) {
  Slot* slot = static_cast<Slot*>(arg);
  rtc::CritScope cs(&slot->lock);
  if (slot->owner) slot->owner->onFire(fd, what);
}

// ---- TimeoutEvent

YEventManager::TimeoutEvent::TimeoutEvent(Callback callback)
    : _callback(std::make_shared<const Callback>(std::move(callback))) {
  _fd = -1;
  _flags = 0;  // re-added after each firing while periodic
}

YEventManager::TimeoutEvent::~TimeoutEvent() { detach(); }

void YEventManager::TimeoutEvent::start(uint32_t ms, bool periodic) {
  rtc::CritScope cs(&lock());
  if (!manager() || !isAssigned()) return;
  // The noblock delete does not wait for a running callback; a waiting one could deadlock, since
  // this thread holds the lock that callback needs.
  if (_armed) event_del_noblock(libeventEvent());
  _timeoutMs = ms;
  _periodic = periodic;
  _armed = true;
  timeval tv;
  // Whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 us.
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  event_add(libeventEvent(), &tv);
}

void YEventManager::TimeoutEvent::stop() {
  rtc::CritScope cs(&lock());
  if (!_armed) return;
  _armed = false;
  if (isAssigned()) event_del_noblock(libeventEvent());
}

bool YEventManager::TimeoutEvent::isArmed() const {
  rtc::CritScope cs(&lock());
  return _armed;
}

void YEventManager::TimeoutEvent::rearm(TimeoutEvent* ev) {
  // Only periodic timers get here, and a period of 0 fails this check, so 0 is for one-shot
  // timers.
  RTC_CHECK(ev->_timeoutMs > 0);
  timeval tv;
  tv.tv_sec = ev->_timeoutMs / 1000;
  tv.tv_usec = (ev->_timeoutMs % 1000) * 1000;
  event_add(ev->libeventEvent(), &tv);
}

void YEventManager::TimeoutEvent::onFire(int, short) {
  // The callback may destroy this event: keep what is used afterwards.
  std::shared_ptr<Slot> slot = _slot;
  std::shared_ptr<const Callback> callback = _callback;
  if (_armed && *callback) (*callback)(this);
  // An owner cleared during the callback means this object is gone, so its members may be read
  // only after this test.
  if (!slot->owner) return;
  // A callback that called stop() has cleared _armed, which ends a periodic timer here.
  if (_armed && _periodic && slot->assigned) rearm(this);
}

// ---- WaitableEvent

YEventManager::WaitableEvent::WaitableEvent(Callback callback)
    : _callback(std::make_shared<const Callback>(std::move(callback))) {
  // When either step below fails, _fd stays -1: addEvent then does not watch the event, and
  // signal() returns without sending.
  evutil_socket_t fds[2];
  if (evutil_socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    const int error = errno;
    RTC_LOG(LS_ERROR) << "create socketpair ERROR errno=" << errorText(error);
    return;
  }
  if (evutil_make_socket_nonblocking(fds[0]) != 0 || evutil_make_socket_nonblocking(fds[1]) != 0) {
    const int error = errno;
    RTC_LOG(LS_ERROR) << "Making socketparin NON-BLOCKING failed !!! " << errorText(error);
    evutil_closesocket(fds[0]);
    evutil_closesocket(fds[1]);
    return;
  }
  _writeFd = fds[0];
  _readFd = fds[1];
  _fd = _readFd;
  _flags = EV_READ | EV_PERSIST;
}

YEventManager::WaitableEvent::~WaitableEvent() {
  detach();
  if (_writeFd >= 0) evutil_closesocket(_writeFd);
  if (_readFd >= 0) evutil_closesocket(_readFd);
}

void YEventManager::WaitableEvent::signal() {
  if (_writeFd < 0) return;
  const char zero = 0;
  // A full socket still has unread bytes, so the callback is due anyway.
  (void)send(_writeFd, &zero, 1, MSG_NOSIGNAL);
}

void YEventManager::WaitableEvent::cancel() {
  rtc::CritScope cs(&lock());
  if (isAssigned()) event_del_noblock(libeventEvent());
}

void YEventManager::WaitableEvent::onFire(int fd, short) {
  char buffer[128];
  // One read takes up to 128 queued signals; if more are waiting, the persistent read event fires
  // again.
  const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
  if (n <= 0) return;
  std::shared_ptr<const Callback> callback = _callback;
  if (buffer[0] == 0 && *callback) (*callback)(this);
}

// ---- YEventManager

YEventManager::YEventManager() {
  useThreads();
  // No cached loop time: a timer armed from another thread while callbacks run counts from now.
  event_config* config = event_config_new();
  // Precise timer: the coarse monotonic clock can fire a timeout up to a tick early.
  if (config) event_config_set_flag(config, EVENT_BASE_FLAG_NO_CACHE_TIME | EVENT_BASE_FLAG_PRECISE_TIMER);
  _base = config ? event_base_new_with_config(config) : event_base_new();
  if (config) event_config_free(config);
  RTC_CHECK(_base != nullptr) << "event_base_new failed";
  RTC_LOG(LS_INFO) << "YEventManager method=" << event_base_get_method(_base);
  // Set before the thread starts, because ThreadRunFunction returns this flag. The wake-up event
  // is registered before the start too, so the first dispatch has something to wait for.
  _running.store(1);
  _thread = std::make_unique<rtc::PlatformThread>(&YEventManager::ThreadRunFunction, this,
                                                  "YEventManager::ThreadRunFunction");
  _wakeUp = std::make_unique<WaitableEvent>([this](WaitableEvent*) {
    if (_running.load() == 0) event_base_loopbreak(_base);
  });
  addEvent(_wakeUp.get());
  _thread->SetPriority(rtc::kRealtimePriority);
  _thread->Start();
  RTC_LOG(LS_INFO) << "YEventManager created !!!";
}

YEventManager::~YEventManager() {
  // The flag has to drop before the signal, because the wake-up callback breaks the loop only when
  // it reads 0.
  _running.store(0);
  _wakeUp->signal();
  RTC_LOG(LS_INFO) << "Thread stopping...";
  _thread->Stop();
  RTC_LOG(LS_INFO) << "Thread stopped !!!";

  _wakeUp->cancel();
  _wakeUp.reset();

  // Events their owners failed to remove: detach them so nothing touches the freed base.
  std::vector<Event*> leftovers;
  {
    rtc::CritScope cs(&_lock);
    leftovers.swap(_events);
  }
  if (!leftovers.empty())
    RTC_LOG(LS_WARNING) << "YEventManager destroyed with " << leftovers.size() << " events still registered";
  for (Event* ev : leftovers) {
    ev->cancel();
    ev->_manager.store(nullptr);
    _retired.push_back(ev->_slot);
  }

  // The base may go only now that the thread has stopped and the leftovers are cancelled. Clearing
  // assigned afterwards keeps the later destructor of a leftover event from calling event_del on
  // the freed base.
  event_base_free(_base);
  _base = nullptr;
  for (auto& slot : _retired) {
    rtc::CritScope cs(&slot->lock);
    slot->assigned = false;
  }
  RTC_LOG(LS_INFO) << "Remove list event, tid=" << rtc::OsThreadId();
  _retired.clear();
  RTC_LOG(LS_INFO) << "YEventManager destroyed !!!";
}

void YEventManager::addEvent(Event* ev) {
  RTC_CHECK(ev != nullptr);
  const bool isTimer = dynamic_cast<TimeoutEvent*>(ev) != nullptr;
  {
    // The event's lock before the manager's, as in a callback that registers or removes events.
    rtc::CritScope es(&ev->_slot->lock);
    rtc::CritScope cs(&_lock);
    if (std::find(_events.begin(), _events.end(), ev) != _events.end()) return;
    _events.push_back(ev);
    ev->_manager.store(this);
    if (event_assign(ev->_slot->ev(), _base, ev->_fd, ev->_flags, &Event::trampoline, ev->_slot.get()) != 0) {
      RTC_LOG(LS_ERROR) << "event_base_set failed !!!";
    } else {
      ev->_slot->assigned = true;
    }
    if (!isTimer && ev->_slot->assigned && ev->_fd >= 0) event_add(ev->_slot->ev(), nullptr);
  }
  // Let the dispatch loop take the new event up.
  if (!isTimer && _wakeUp && ev != _wakeUp.get()) _wakeUp->signal();
}

void YEventManager::removeEvent(Event* ev) {
  RTC_CHECK(ev != nullptr);
  {
    rtc::CritScope cs(&_lock);
    auto it = std::remove(_events.begin(), _events.end(), ev);
    if (it == _events.end()) return;
    _events.erase(it, _events.end());
  }
  // Called with the manager's lock released, because cancel() takes the event's lock. addEvent
  // takes the event's lock first, and the opposite order here could deadlock.
  ev->cancel();
  rtc::CritScope cs(&_lock);
  // Keeps the slot alive after the event object, so a firing already under way in libevent still
  // has a valid argument.
  _retired.push_back(ev->_slot);
  ev->_manager.store(nullptr);
}

bool YEventManager::ThreadRunFunction(void* obj) {
  auto* self = static_cast<YEventManager*>(obj);
  const int result = event_base_dispatch(self->_base);
  if (result == 1) {
    RTC_LOG(LS_WARNING) << "event_base_dispatch error: no event registered, waiting....";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } else if (result == -1) {
    RTC_LOG(LS_ERROR) << "event_base_dispatch error " << errno;
  }
  RTC_LOG(LS_INFO) << "EventLoop stopped, tid=" << rtc::OsThreadId();
  return self->_running.load() != 0;
}
