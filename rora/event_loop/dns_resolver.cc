/*
 * Runs the blocking lookup on a detached thread and queues the result to the loop, where the
 * callback is taken out and called. The thread and the queued task hold shared references, so a
 * shared_ptr must own the resolver before Start.
 */
#include "rora/event_loop/dns_resolver.h"

#include <netdb.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/rtc/logging.h"
#include "rora/event_loop/event_loop.h"

namespace evloop {

namespace {
std::atomic<DNSResolver::LookupFunction> g_lookup{nullptr};
}  // namespace

void DNSResolver::SetLookupForTesting(LookupFunction lookup) { g_lookup.store(lookup); }

DNSResolver::DNSResolver(EventLoop* loop, const std::string& host, Callback callback)
    : loop_(loop), host_(host), callback_(std::move(callback)) {}

DNSResolver::~DNSResolver() = default;

void DNSResolver::Start() {
  std::shared_ptr<DNSResolver> self = shared_from_this();
  std::thread([self] { self->Lookup(); }).detach();
}

void DNSResolver::Cancel() {
  std::lock_guard<std::mutex> lock(lock_);
  // A lookup under way is not interrupted; its result is dropped when it returns.
  canceled_ = true;
  callback_ = nullptr;
}

std::vector<in_addr> DNSResolver::SystemLookup() const {
  std::vector<in_addr> addresses;
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* result = nullptr;
  const int rc = getaddrinfo(host_.c_str(), nullptr, &hints, &result);
  if (rc != 0) {
    RTC_LOG(LS_ERROR) << "this=" << this << " getaddrinfo failed. err=" << rc << " " << gai_strerror(rc);
  } else {
    for (addrinfo* ai = result; ai; ai = ai->ai_next) {
      // AF_UNSPEC can also return IPv6 entries, which are skipped here.
      if (ai->ai_family != AF_INET || !ai->ai_addr) continue;
      const in_addr a = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr;
      if (a.s_addr != 0) addresses.push_back(a);
    }
    freeaddrinfo(result);
  }
  return addresses;
}

void DNSResolver::Lookup() {
  LookupFunction lookup = g_lookup.load();
  std::vector<in_addr> addresses = lookup ? lookup(host_) : SystemLookup();
  // Held across the check and the queueing, so once Cancel has returned the loop is not used.
  std::lock_guard<std::mutex> lock(lock_);
  if (canceled_) return;
  std::shared_ptr<DNSResolver> self = shared_from_this();
  loop_->QueueInLoop([self, addresses] { self->Deliver(addresses); });
}

void DNSResolver::Deliver(std::vector<in_addr> addresses) {
  Callback callback;
  {
    std::lock_guard<std::mutex> lock(lock_);
    // Taken out under the lock but called outside it, so the callback may call Cancel without
    // deadlocking.
    callback.swap(callback_);
  }
  if (callback) callback(addresses);
}

}  // namespace evloop
