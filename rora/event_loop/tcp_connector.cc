/*
 * Makes one outgoing TCP connection on an event loop and hands the connected socket to its owner
 * through callbacks. Start arms the time-out, then goes straight to Connect for a literal address
 * or through a DNS lookup first; HandleWrite learns the outcome. Failures meet in HandleError,
 * which reads the cause from errno, releases the attempt and may schedule another Start. The
 * callbacks given to watchers, resolver and timers hold shared references to the connector, so it
 * must be owned by a shared_ptr, and those helpers have to be released before it can be destroyed.
 * Stop may come from another thread, and its work is queued to the loop.
 */
#include "rora/event_loop/tcp_connector.h"

#include <arpa/inet.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/rtc/logging.h"
#include "rora/event_loop/dns_resolver.h"
#include "rora/event_loop/sockets.h"

namespace evloop {

namespace {

bool AllZero(const sockaddr_storage& address) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
  for (size_t i = 0; i < sizeof(address); ++i)
    if (bytes[i]) return false;
  return true;
}

// bind and connect get the size of the family's own structure, not that of the larger
// sockaddr_storage.
socklen_t LengthOf(const sockaddr_storage& address) {
  return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// The kernel's thread id, the number that system tools show, unlike the opaque std::thread::id.
long connectorThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

}  // namespace

TcpConnector::TcpConnector(const std::string& local_address, const std::string& remote_address,
                           int connect_timeout_ms, bool auto_reconnect, int reconnect_interval_ms)
    : loop_(new EventLoop()),
      local_address_(local_address),
      remote_address_(remote_address),
      connect_timeout_ms_(connect_timeout_ms),
      auto_reconnect_(auto_reconnect),
      reconnect_interval_ms_(reconnect_interval_ms) {
  memset(&remote_addr_, 0, sizeof(remote_addr_));
  if (SplitHostPort(remote_address_, remote_host_, remote_port_)) {
    if (remote_port_ < 0 || remote_port_ > 65535) {
      RTC_LOG(LS_ERROR) << "Address specified error <" << remote_address_ << ">. Port out of range.";
      remote_host_.clear();
      remote_port_ = 0;
    } else {
      ParseFromIPPort(remote_address_, remote_addr_);
    }
  }
  RTC_LOG(LS_INFO) << "Create new tcp connector";
}

TcpConnector::~TcpConnector() {
  RTC_LOG(LS_INFO) << "~TcpConnector tcp connector";
  if (fd_ >= 0 && state_.load() != kConnected) close(fd_);
  fd_ = -1;
  if (dns_resolver_) dns_resolver_->Cancel();
  dns_resolver_.reset();
  // Watchers and timers live on the loop's base: they go before the loop.
  if (channel_) channel_->Close();
  channel_.reset();
  timer_.reset();
  reconnect_timer_.reset();
  // run() holds a reference while the loop runs, so the loop is never running here.
  if (owns_loop_) delete loop_;
  loop_ = nullptr;
}

void TcpConnector::run() {
  // Keeps the connector, and with it the loop, alive until Run has returned, even if the owner
  // drops its reference meanwhile.
  std::shared_ptr<TcpConnector> keep = shared_from_this();
  RTC_LOG(LS_INFO) << "Running tcp connector";
  // Runs before the loop does, on the same thread; the events armed here are served once Run
  // begins.
  Start();
  loop_->Run();
  RTC_LOG(LS_INFO) << "Connector is stopping...";
}

void TcpConnector::Stop() {
  RTC_LOG(LS_INFO) << "Stop the connector.";
  std::shared_ptr<TcpConnector> self = shared_from_this();
  // The clean-up is queued ahead of the loop's own stop, since tasks queued before the loop ends
  // still run. The captured reference keeps the connector alive until then.
  loop_->QueueInLoop([self] { self->StopInLoop(); });
  if (owns_loop_) loop_->Stop();
}

void TcpConnector::Start() {
  RTC_LOG(LS_INFO) << "Start tcp connector";
  reconnect_timer_.reset();  // the retry that brought us here is done
  std::shared_ptr<TcpConnector> self = shared_from_this();
  // One time-out spans the lookup and the connect together: with 3000 ms, a lookup of 1000 ms
  // leaves 2000 ms for connecting.
  timer_.reset(new TimerEventWatcher(loop_, [self] { self->OnConnectTimeout(); }, connect_timeout_ms_));
  timer_->Init();
  timer_->AsyncWait();

  // OnDNSResolved stores its result in remote_addr_, so a retry after a successful lookup connects
  // to that same address without asking again.
  if (!AllZero(remote_addr_)) {
    Connect();
    return;
  }
  state_ = kDNSResolving;
  auto resolver = std::make_shared<DNSResolver>(
      loop_, remote_host_, [self](const std::vector<in_addr>& addresses) { self->OnDNSResolved(addresses); });
  // The earlier lookup is cancelled before its pointer is replaced, and the new one is stored
  // before it starts, so that Cancel and ReleaseAttempt can reach it.
  if (dns_resolver_) dns_resolver_->Cancel();
  dns_resolver_ = resolver;
  resolver->Start();
}

void TcpConnector::Connect() {
  fd_ = CreateNonblockingSocket(remote_addr_.ss_family);
  if (fd_ < 0) {
    HandleError();
    return;
  }
  if (!local_address_.empty()) {
    sockaddr_storage local;
    ParseFromIPPort(local_address_, local);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), LengthOf(local)) != 0) {
      HandleError();
      return;
    }
  }
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&remote_addr_), LengthOf(remote_addr_)) != 0) {
    const int err = errno;
    // A non-blocking connect normally reports EINPROGRESS, and after EINTR it also goes on in the
    // background. These cases and an immediate success all wait for the socket to become writable.
    if (err != EINPROGRESS && err != EINTR && err != EALREADY) {
      HandleError();
      return;
    }
  }
  state_ = kConnecting;
  std::shared_ptr<TcpConnector> self = shared_from_this();
  // Watches for writing only and does not own the descriptor, so closing the channel leaves fd_
  // open for HandleWrite to hand over or HandleError to close.
  channel_.reset(new TcpChannel(loop_, fd_, false, true, false));
  channel_->SetWriteCallback([self] { self->HandleWrite(); });
  channel_->AttachToLoop();
}

void TcpConnector::HandleWrite() {
  if (state_.load() == kDisconnected) {
    RTC_LOG(LS_INFO) << "fd=" << fd_ << " remote_addr=" << remote_address_
                     << " receive write event when socket is closed";
    return;
  }
  // A socket becomes writable when connecting fails as well as when it succeeds; SO_ERROR tells
  // which, with 0 for success.
  int err = 0;
  socklen_t length = sizeof(err);
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &length) != 0) {
    err = errno;
    RTC_LOG(LS_ERROR) << "getsockopt failed err=" << err << " " << ErrorText(err);
  }
  if (err != 0) {
    // HandleError takes its cause from errno, so the socket's error is put there first.
    errno = err;
    HandleError();
    return;
  }
  const std::string local = ToIPPort(GetLocalAddr(fd_));
  const int fd = fd_;
  // Off this loop before the owner gets the socket, so nothing here touches it afterwards.
  if (timer_) timer_->Cancel();
  timer_.reset();
  if (channel_) {
    channel_->DisableAllEvent();
    channel_->Close();  // the socket stays open: it now belongs to the owner
  }
  // Forgotten before the callback runs, so that neither the destructor nor a later StopInLoop
  // closes a descriptor the owner now holds.
  fd_ = -1;
  if (connection_callback_) connection_callback_(fd, local);
  // Set only after connection_callback_ returns, so that callback still sees the earlier state,
  // while connected_callback_ sees kConnected.
  state_ = kConnected;
  if (connected_callback_) connected_callback_();
}

void TcpConnector::OnConnectTimeout() {
  errno = ETIMEDOUT;
  HandleError();
}

void TcpConnector::OnDNSResolved(const std::vector<in_addr>& addresses) {
  RTC_LOG(LS_VERBOSE) << "addrs.size=" << addresses.size() << " this=" << this;
  if (state_.load() != kDNSResolving) return;  // the attempt was given up meanwhile
  if (addresses.empty()) {
    RTC_LOG(LS_ERROR) << "this=" << this << " DNS Resolve failed. host=" << remote_host_;
    errno = EHOSTUNREACH;
    HandleError();
    return;
  }
  memset(&remote_addr_, 0, sizeof(remote_addr_));
  auto* a = reinterpret_cast<sockaddr_in*>(&remote_addr_);
  a->sin_family = AF_INET;
  a->sin_port = htons(static_cast<uint16_t>(remote_port_));
  // Only the first address is tried. It is already in network byte order, so only the port needs
  // htons.
  a->sin_addr = addresses.front();
  state_ = kDNSResolved;
  Connect();
}

// Drops what an attempt left on the loop, and with it the references back to the connector. It may
// be repeated, as the pointers are tested first. fd_ stays open for the caller to deal with, and
// the closed channel object remains until Connect replaces it or the destructor runs.
void TcpConnector::ReleaseAttempt() {
  if (channel_) {
    channel_->DisableAllEvent();
    channel_->Close();
  }
  if (dns_resolver_) dns_resolver_->Cancel();
  dns_resolver_.reset();
  if (timer_) timer_->Cancel();
  timer_.reset();
}

void TcpConnector::ReportFailure() {
  if (connection_callback_) connection_callback_(-1, std::string());
}

void TcpConnector::HandleError() {
  // Must come first: logging, the release and close can all change errno, and the choice to report
  // depends on it.
  const int err = errno;
  RTC_LOG(LS_ERROR) << "this=" << this << " remote_address_= " << remote_address_ << " status=" << state_.load()
                    << " fd=" << fd_ << " use_count=" << weak_from_this().use_count() << " errno=" << err << " "
                    << ErrorText(err);
  // Set before the release, so a late write event or lookup result finds the attempt over and
  // returns early.
  state_ = kDisconnected;
  ReleaseAttempt();
  if (fd_ >= 0) {
    RTC_LOG(LS_INFO) << "TcpConnector::HandleError close(" << fd_ << ")";
    close(fd_);
    fd_ = -1;
  }
  // A refusal is reported and tried again; an attempt that timed out, failed otherwise or found no
  // address is tried again without a report. Without auto reconnect every failure is reported.
  if (err == ECONNREFUSED || !auto_reconnect_) ReportFailure();
  if (!auto_reconnect_) return;
  RTC_LOG(LS_INFO) << "loop=" << loop_ << " auto reconnect in " << reconnect_interval_ms_ << "s thread=" << connectorThreadId();
  std::shared_ptr<TcpConnector> self = shared_from_this();
  // The wait begins after the failure: a 3000 ms time-out and a 5000 ms interval put the starts
  // about 8000 ms apart. RunAfter never fires for 0 or less, so a retry needs a positive interval.
  reconnect_timer_ = loop_->RunAfter(reconnect_interval_ms_, [self] { self->Start(); });
}

void TcpConnector::Cancel() {
  RTC_LOG(LS_INFO) << "Cancel tcp connector";
  if (dns_resolver_) dns_resolver_->Cancel();
  dns_resolver_.reset();
  if (timer_) timer_->Cancel();
  timer_.reset();
  if (state_.load() == kDNSResolving) ReportFailure();
  if (channel_) {
    channel_->DisableAllEvent();
    channel_->Close();
  }
}

void TcpConnector::StopInLoop() {
  RTC_LOG(LS_INFO) << "Stop in loop of the connector, status: " << state_.load();
  // Cleared first, so that a failure handled from here on schedules no new attempt.
  auto_reconnect_ = false;
  if (state_.load() == kConnecting) Cancel();
  if (reconnect_timer_) {
    // The timer owns itself and its task holds the connector, so dropping the pointer alone would
    // leave the retry pending.
    reconnect_timer_->Cancel();
    reconnect_timer_.reset();
  }
  // A lookup or time-out still pending holds a reference to the connector: release them too.
  ReleaseAttempt();
  // Once connected, the socket is the owner's and the state stays kConnected; otherwise a
  // half-open descriptor is closed here.
  if (state_.load() != kConnected) {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    state_ = kDisconnected;
  }
}

}  // namespace evloop
