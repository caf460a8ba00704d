// Resolves a host name to its IPv4 addresses without blocking the loop: the system lookup runs
// on a worker thread and the result is handed back to the loop thread.
#pragma once

#include <netinet/in.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace evloop {

class EventLoop;

class DNSResolver : public std::enable_shared_from_this<DNSResolver> {
 public:
  using Callback = std::function<void(const std::vector<in_addr>& addresses)>;

  DNSResolver(EventLoop* loop, const std::string& host, Callback callback);
  ~DNSResolver();

  // Starts the lookup; the callback runs once, on the loop thread, with the IPv4 addresses in the
  // order the system gave them (empty when the lookup failed).
  void Start();
  // Nothing is reported afterwards and the loop is not touched again; may be called on any thread.
  void Cancel();

  // The lookup behind every resolver: host -> IPv4 addresses (the system resolver by default;
  // tests put a slow or failing one in its place). Null restores the default.
  using LookupFunction = std::vector<in_addr> (*)(const std::string& host);
  static void SetLookupForTesting(LookupFunction lookup);  // Test seam: a slow or failing lookup

 private:
  std::vector<in_addr> SystemLookup() const;
  void Lookup();
  void Deliver(std::vector<in_addr> addresses);

  EventLoop* loop_;
  const std::string host_;
  std::mutex lock_;  // guards callback_ and the hand-back to the loop
  Callback callback_;
  bool canceled_ = false;
};

}  // namespace evloop
