#include "rora/network/udp_io_thread.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/net/socket_utils.h"
#include "platform/rtc/logging.h"
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace {

const char kExitMessage[] = "RORA_EXIT";
const char kResetMessage[] = "RORA_RESET_SOCKET";
constexpr int kCloseWaitMarginMs = 2000;
constexpr int kReceiveTimeoutMs = 2000;

const char* familyName(int engineFamily) {
  if (engineFamily == kFamilyIPv4) return "IPv4";
  if (engineFamily == kFamilyIPv6) return "IPv6";
  return "UNKNOWN";
}

int hostFamily(const std::string& host) {
  int f = addressFamilyOf(host);
  return f == kFamilyIPv4 || f == kFamilyIPv6 ? f : 0;
}

void freeIfOwned(uint8_t* data, bool keep) {
  if (!keep) free(data);
}

}  // namespace

UdpIOThread::UdpIOThread(bool usePipe, bool timeUdpLog, bool setSocketDF, bool use1Socket, bool retryEnabled,
                         bool loopback, bool deliverFrom, bool deliverFromMarked)
    : usePipe_(usePipe),
      timeUdpLog_(timeUdpLog),
      setSocketDF_(setSocketDF),
      use1Socket_(use1Socket),
      deliverFrom_(deliverFrom),
      deliverFromMarked_(deliverFromMarked),
      loopback_(loopback),
      retryEnabled_(retryEnabled) {
  retry_.setCallback(this);
  pipeState_.set(usePipe ? kPipeWanted : kPipeNotWanted);
  createWakeupPair();
  if (loopback_) {
    loopbackModule_ = std::make_unique<LoopbackIOModule>();
    loopbackModule_->setReceiveCallback(
        [this](const uint8_t* data, int length, const sockaddr_storage& source) { onLoopbackPacket(data, length, source); });
  }
}

UdpIOThread::~UdpIOThread() {
  stop();
  retry_.stop();
  retry_.join();  // a retry in progress sends through this object
  if (thread_.isRunning()) thread_.join();
  if (loopbackModule_) loopbackModule_->stop();
  loopbackModule_.reset();
  rtc::CritScope cs(&listLock_);
  closeListedSockets({&readList_, &rtpList_, &rtcpList_}, wakeRead_);
  readList_.clear();
  rtpList_.clear();
  rtcpList_.clear();
  std::lock_guard<std::mutex> guard(wakeLock_);
  osnet::closeSocket(wakeWrite_);
  osnet::closeSocket(wakeRead_);
}

void UdpIOThread::createWakeupPair() {
  if (!usePipe_) {
    RORA_LOG("UdpIoThread: no pipe");
    return;
  }
  rtc::CritScope cs(&listLock_);
  std::lock_guard<std::mutex> guard(wakeLock_);
  if (wakeRead_ >= 0) {
    const int old = wakeRead_;
    readList_.erase(
        std::remove_if(readList_.begin(), readList_.end(), [old](const UdpSocketEntry& e) { return e.fd == old; }),
        readList_.end());
  }
  // A wait that began on the old pair ends at once instead of at its time-out.
  if (wakeWrite_ >= 0) osnet::sendNoSignal(wakeWrite_, kResetMessage, sizeof(kResetMessage) - 1);
  osnet::closeSocket(wakeWrite_);
  osnet::closeSocket(wakeRead_);
  int writeEnd = -1;
  int readEnd = -1;
  // Datagram pair: each wake-up message is read whole.
  if (!osnet::makeLocalPair(SOCK_DGRAM, writeEnd, readEnd)) {
    RORA_LOG_ERROR("UdpIoThread: can not create the wake-up pair, errno=%d", osnet::lastError());
    usePipe_ = false;
    pipeState_.set(kPipeFailed);
    return;
  }
  wakeWrite_ = writeEnd;
  wakeRead_ = readEnd;
  UdpSocketEntry entry;
  entry.fd = wakeRead_;
  entry.forRead = 1;
  readList_.push_back(entry);
  sortReadList();
  pipeState_.set(kPipeCreated);
}

void UdpIOThread::sortReadList() {
  std::sort(readList_.begin(), readList_.end(),
            [](const UdpSocketEntry& a, const UdpSocketEntry& b) { return a.fd < b.fd; });
}

void UdpIOThread::addEntry(const UdpSocketEntry& entry, bool forRead, bool forWrite, int kind) {
  rtc::CritScope cs(&listLock_);
  if (forRead) {
    readList_.push_back(entry);
    sortReadList();
    // A wait in progress does not watch the new socket: it starts again with it.
    std::lock_guard<std::mutex> guard(wakeLock_);
    if (wakeWrite_ >= 0) osnet::sendNoSignal(wakeWrite_, kResetMessage, sizeof(kResetMessage) - 1);
  }
  if (forWrite) {
    if (kind == kUdpKindRtp) rtpList_.push_back(entry);
    if (kind == kUdpKindRtcp) rtcpList_.push_back(entry);
  }
}

bool UdpIOThread::createFamilySocket(int family, uint16_t& port, bool forRead, bool forWrite, int kind,
                                     int& fdOut) {
  const int native = osnet::nativeFamily(family);
  if (native < 0) {
    RTC_LOG(LS_ERROR) << "Invalid family when create socket, must AF_INET or AF_INET6, family=" << family;
    return false;
  }
  int fd = socket(native, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;

  sockaddr_storage local{};
  if (native == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&local);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_ANY);
    v4->sin_port = htons(port);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&local);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_any;
    v6->sin6_port = htons(port);
  }
  if (!osnet::setNonBlocking(fd)) RORA_LOG("Fail to make socket non-blocking:%d", osnet::lastError());
  if (native == AF_INET6 && !osnet::setIPv6Only(fd, false)) {
    int err = osnet::lastError();
    RORA_LOG("Fail to setsockopt %d:%s", err, osnet::errorText(err).c_str());
  }

  UdpSocketEntry entry;
  entry.fd = fd;
  entry.forRead = forRead;
  entry.forWrite = forWrite;
  entry.family = family;
  if (forRead) {
    osnet::setReceiveTimeoutMs(fd, kReceiveTimeoutMs);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), osnet::addressLength(native)) != 0) {
      RTC_LOG(LS_ERROR) << "Can not bind address port=" << port << ", errno=" << osnet::lastError();
      ::close(fd);
      return false;
    }
    if (port == 0) {
      int bound = osnet::localPort(fd);
      if (bound < 0) {
        RTC_LOG(LS_ERROR) << "Can not get local port !!!";
        ::close(fd);
        return false;
      }
      port = static_cast<uint16_t>(bound);
    }
  }
  entry.localPort = port;
  memcpy(&entry.localAddress, &local, sizeof(local));
  addEntry(entry, forRead, forWrite, kind);
  fdOut = fd;
  return true;
}

bool UdpIOThread::openSockets(UdpSocketRequest& request) {
  family_.set(request.family);
  int fd = -1;
  if (!createFamilySocket(request.family, request.rtpPort, true, true, kUdpKindRtp, fd)) return false;
  request.socket = fd;
  if (use1Socket_) return true;
  int rtcpFd = -1;
  if (!createFamilySocket(request.family, request.rtcpPort, true, true, kUdpKindRtcp, rtcpFd)) {
    closeSockets();
    return false;
  }
  return true;
}

void UdpIOThread::waitForPassAfterClose(uint64_t generation) {
  if (!running_.get() || Thread::current() == &thread_) return;
  {
    std::lock_guard<std::mutex> guard(wakeLock_);
    if (wakeWrite_ >= 0) osnet::sendNoSignal(wakeWrite_, kResetMessage, sizeof(kResetMessage) - 1);
  }
  // Every wait ends by its own time-out (at most kPipeWaitMs); the margin covers a loop thread
  // that a busy machine schedules late, so the closed ports are free when this returns.
  passes_.waitPast(generation, kPipeWaitMs + kCloseWaitMarginMs);
}

void UdpIOThread::closeSockets() {
  {
    rtc::CritScope cs(&listLock_);
    closeSocketsLocked();
  }
  // A wait begun before the close still holds the sockets (and their ports) until it ends; any
  // wait begun later no longer sees them.
  waitForPassAfterClose(passes_.ended());
}

void UdpIOThread::closeSocketsLocked() {
  closeListedSockets({&readList_, &rtpList_, &rtcpList_}, wakeRead_);
  // The wake-up read end stays in the wait set so that stop can still end the loop.
  const int wake = wakeRead_;
  readList_.erase(
      std::remove_if(readList_.begin(), readList_.end(), [wake](const UdpSocketEntry& e) { return e.fd != wake; }),
      readList_.end());
  rtpList_.clear();
  rtcpList_.clear();
}

void UdpIOThread::updateAddress(const std::string& rtpHost, int rtpPort, const std::string& rtcpHost,
                                int rtcpPort) {
  rtc::CritScope cs(&listLock_);
  addressesKnown_.set(1);
  const int rtpFamily = hostFamily(rtpHost);
  const int rtcpFamily = hostFamily(rtcpHost);
  RTC_LOG(LS_TRACE) << "UdpIOThread::updateAddress([" << familyName(rtpFamily) << "] newRtpHost=" << rtpHost
                    << ", newRtpPort=" << rtpPort << ", [" << familyName(rtcpFamily)
                    << "] newRtcpHost = " << rtcpHost << ", newRtcpPort = " << rtcpPort << ")";
  sockaddr_storage rtpAddress;
  sockaddr_storage rtcpAddress;
  makeSocketAddress(rtpAddress, rtpHost, static_cast<uint16_t>(rtpPort));
  makeSocketAddress(rtcpAddress, rtcpHost, static_cast<uint16_t>(rtcpPort));
  if (!use1Socket_) {
    for (auto& e : rtpList_) {
      e.host = rtpHost;
      e.port = rtpPort;
      e.destination = rtpAddress;
    }
    for (auto& e : rtcpList_) {
      e.host = rtcpHost;
      e.port = rtcpPort;
      e.destination = rtcpAddress;
    }
    return;
  }
  for (auto& e : rtpList_) {
    RTC_LOG(LS_INFO) << "Update for socket fd=" << e.fd << ", family=" << familyName(e.family);
    // A dual-stack IPv6 socket also reaches IPv4 hosts; an IPv4 socket reaches no IPv6 host.
    if (e.family == kFamilyIPv4 && (rtpFamily != kFamilyIPv4 || rtcpFamily != kFamilyIPv4))
      RTC_LOG(LS_ERROR) << "Can not update address, invalid family !!!";
    e.host = rtpHost;
    e.port = rtpPort;
    e.destination = rtpAddress;
    e.rtcpHost = rtcpHost;
    e.rtcpPort = rtcpPort;
    e.rtcpDestination = rtcpAddress;
  }
}

void UdpIOThread::start() {
  if (running_.get()) return;
  {
    // An exit message the last thread never read (it saw the stop first) would end the new one.
    std::lock_guard<std::mutex> guard(wakeLock_);
    if (wakeRead_ >= 0) {
      char stale[kUdpMaxDatagram];
      while (recv(wakeRead_, stale, sizeof(stale), MSG_DONTWAIT) > 0) {
      }
    }
  }
  running_.set(1);
  if (loopbackModule_) loopbackModule_->start();
  thread_.start(*this);
  if (retryEnabled_) retry_.start();
}

void UdpIOThread::stop() {
  if (!running_.get()) return;
  retry_.stop();
  {
    std::lock_guard<std::mutex> guard(wakeLock_);
    if (wakeWrite_ >= 0) osnet::sendNoSignal(wakeWrite_, kExitMessage, sizeof(kExitMessage) - 1);
  }
  if (loopbackModule_) loopbackModule_->stop();
  running_.set(0);
  thread_.tryJoin(kStopWaitMs);
}

void UdpIOThread::reset() {
  closeSockets();
  createWakeupPair();
  addressesKnown_.set(0);
}

void UdpIOThread::setSocketConfig(const UdpSocketConfig& config) {
  std::lock_guard<std::mutex> guard(configLock_);
  socketConfig_ = config;
}

int UdpIOThread::waitMs() const {
  if (pipeState_.get() == kPipeCreated) return kPipeWaitMs;
  std::lock_guard<std::mutex> guard(configLock_);
  return socketConfig_.selectTimeoutMs;
}

bool UdpIOThread::sendData(uint8_t* data, int length, bool keep, int kind, const std::string& host, int port) {
  if (data == nullptr || length < 1 || length > kUdpMaxDatagram) {
    freeIfOwned(data, keep);
    return false;
  }
  if (loopbackModule_) {
    sendToLoopback(data, length, host, port);
    freeIfOwned(data, keep);
    return true;
  }
  bool sent = false;
  const bool isRtcp = kind == kUdpKindRtcp;
  if (isRtcp || retry_.queueLength() == 0) sent = sendStep(data, length, kind, host, port);
  if (!sent && !isRtcp && retryEnabled_) retry_.enqueue(data, length, kind, host, port);
  freeIfOwned(data, keep);
  return sent;
}

bool UdpIOThread::sendDataDefault(uint8_t* data, int length, bool keep, int kind) {
  return sendData(data, length, keep, kind, std::string(), 0);
}

bool UdpIOThread::sendDataNow(const uint8_t* data, int length, int kind, const std::string& host, int port) {
  if (data == nullptr || length < 1 || length > kUdpMaxDatagram) return false;
  if (loopbackModule_) {
    sendToLoopback(data, length, host, port);
    return true;
  }
  return sendStep(data, length, kind, host, port);
}

void UdpIOThread::sendToLoopback(const uint8_t* data, int length, const std::string& host, int port) {
  sockaddr_storage destination{};
  if (!host.empty() && port > 0) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&destination);
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(static_cast<uint16_t>(port));
    }
  } else {
    rtc::CritScope cs(&listLock_);
    if (!rtpList_.empty()) destination = rtpList_.front().destination;
  }
  loopbackModule_->send(data, length, destination);
  sent_.add(length);
  sentWithHeader_.add(length);
}

bool UdpIOThread::sendStep(const uint8_t* data, int length, int kind, const std::string& host, int port) {
  const bool rtcpOnRtpSocket = kind == kUdpKindRtcp && use1Socket_;
  UdpSocketEntry entry;
  {
    rtc::CritScope cs(&listLock_);
    const std::vector<UdpSocketEntry>* list = nullptr;
    if (kind == kUdpKindRtp || rtcpOnRtpSocket)
      list = &rtpList_;
    else if (kind == kUdpKindRtcp)
      list = &rtcpList_;
    if (list == nullptr || list->empty()) return false;
    entry = list->back();
  }
  sockaddr_storage destination;
  const bool explicitDestination = !host.empty() && port > 0;
  if (explicitDestination) {
    if (!makeSocketAddress(destination, host, static_cast<uint16_t>(port))) return false;
  } else {
    if (!addressesKnown_.get()) return false;
    destination = rtcpOnRtpSocket ? entry.rtcpDestination : entry.destination;
  }
  if (timeUdpLog_) {
    std::string key = explicitDestination ? stringFormat("%s:%d:%d", host.c_str(), port, 1)
                      : rtcpOnRtpSocket   ? stringFormat("%s:%d:%d", entry.rtcpHost.c_str(), entry.rtcpPort, 0)
                                          : stringFormat("%s:%d:%d", entry.host.c_str(), entry.port, 0);
    std::lock_guard<std::mutex> guard(countersLock_);
    ++destinationCounters_[key];
  }
  const socklen_t addressLength = osnet::addressLength(destination);
  if (addressLength == 0) return false;
  ssize_t n = sendto(entry.fd, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&destination), addressLength);
  if (n != length) return false;
  sent_.add(length);
  sentWithHeader_.add(length + kUdpHeaderAllowance);
  return true;
}

bool UdpIOThread::onRetry(NetworkRetryThread::NetworkRetryData& data) {
  if (data.length <= 0) return false;
  return sendStep(data.data, data.length, data.kind, data.host, data.port);
}

int UdpIOThread::inputKbps() { return static_cast<int>(bytesPerSecToKbps(received_.takeRate())); }
int UdpIOThread::outputKbps() { return static_cast<int>(bytesPerSecToKbps(sent_.takeRate())); }
int UdpIOThread::inputKbpsWithHeader() { return static_cast<int>(bytesPerSecToKbps(receivedWithHeader_.takeRate())); }
int UdpIOThread::outputKbpsWithHeader() { return static_cast<int>(bytesPerSecToKbps(sentWithHeader_.takeRate())); }

void UdpIOThread::retryStats(int& enqueueKbps, int& queueLength, int64_t& queued, int64_t& resent,
                             int64_t& dropped) {
  enqueueKbps = retry_.enqueueKbps();
  queueLength = retry_.queueLength();
  retry_.counters(queued, resent, dropped);
}

std::string UdpIOThread::addressesText() {
  if (!timeUdpLog_) return std::string();
  std::lock_guard<std::mutex> guard(countersLock_);
  std::string text;
  for (const auto& [key, count] : destinationCounters_)
    text = text.empty() ? stringFormat("%s:%d", key.c_str(), count)
                        : stringFormat("%s,%s:%d", text.c_str(), key.c_str(), count);
  return text;
}

void UdpIOThread::onLoopbackPacket(const uint8_t* data, int length, const sockaddr_storage& source) {
  UdpNetworkIOHandler* handler = handler_.load();
  if (!handler) return;
  received_.add(length);
  receivedWithHeader_.add(length);
  handler->onPacket(PacketTime(static_cast<int64_t>(currentTimeUs()), 0), data, length, 0, source,
                     static_cast<int>(sizeof(sockaddr_storage)));
  handler->onPacketsDelivered();
}

void UdpIOThread::run() {
  RORA_LOG("Udp IO thread started...");
  while (running_.get()) {
    bool empty;
    {
      rtc::CritScope cs(&listLock_);
      empty = readList_.empty();
    }
    if (empty) {
      RORA_LOG("Socket read list is empty");
      Thread::trySleep(kEmptyListSleepMs);
      passes_.passEnded();
      continue;
    }
    if (runPass() == kStatusExit) return;
  }
  RORA_LOG("Udp IO thread stopped...");
}

int UdpIOThread::readWakeup() {
  char message[kUdpMaxDatagram];
  ssize_t n = recv(wakeRead_, message, sizeof(message), 0);
  if (n == static_cast<ssize_t>(sizeof(kExitMessage) - 1) && memcmp(message, kExitMessage, n) == 0)
    return kStatusExit;
  if (n == static_cast<ssize_t>(sizeof(kResetMessage) - 1) && memcmp(message, kResetMessage, n) == 0) {
    RORA_LOG("Read a reset socket signal");
    return kStatusEarly;
  }
  return kStatusContinue;
}

int UdpIOThread::receiveBatch(int fd, int limit) {
  ReceiveBatch& b = *batch_;
  // The kernel writes back the address lengths; the buffers stay in place.
  for (int i = 0; i < limit; ++i) b.messages[i].msg_hdr.msg_namelen = sizeof(b.from[i]);
  // MSG_TRUNC: the length of a datagram larger than its buffer is its real one.
  const int got = recvmmsg(fd, b.messages, static_cast<unsigned>(limit), MSG_TRUNC | MSG_DONTWAIT, nullptr);
  if (got < 0) {
    int err = osnet::lastError();
    if (UdpNetworkIOHandler* handler = handler_.load(); handler && !osnet::isTransientError(err))
      handler->onNetworkError(err);
    return 0;
  }
  int delivered = 0;
  for (; delivered < got; ++delivered) {
    // The handler may have closed the socket during the previous delivery: what was read with it
    // goes with the socket.
    if (delivered > 0 && !listsSocket(readList_, fd)) break;
    const msghdr& h = b.messages[delivered].msg_hdr;
    deliver(fd, b.data[delivered], static_cast<ssize_t>(b.messages[delivered].msg_len), b.from[delivered],
            h.msg_namelen);
  }
  if (UdpNetworkIOHandler* handler = handler_.load()) handler->onPacketsDelivered();
  return delivered < got ? 0 : got;
}

void UdpIOThread::deliver(int fd, const uint8_t* data, ssize_t n, const sockaddr_storage& from,
                          socklen_t fromLength) {
  const PacketTime time(static_cast<int64_t>(currentTimeUs()), 0);
  if (n > kUdpMaxDatagram) {
    uint64_t unlogged = 0;
    if (oversizedLog_.note(currentTimeMs(), unlogged))
      RORA_LOG_ERROR("Drop oversized datagram of %d bytes%s", static_cast<int>(n),
                     RefusalLog::unloggedSuffix(unlogged).c_str());
    if (UdpNetworkIOHandler* handler = handler_.load()) handler->onNetworkError(osnet::kErrMessageSize);
    return;
  }
  received_.add(static_cast<int32_t>(n));
  receivedWithHeader_.add(static_cast<int32_t>(n) + kUdpHeaderAllowance);
  UdpNetworkIOHandler* handler = handler_.load();
  if (!handler) return;
  if (deliverFrom_)
    handler->onPacketFrom(data, static_cast<int>(n), from, static_cast<int>(fromLength), false);
  else if (deliverFromMarked_)
    handler->onPacketFrom(data, static_cast<int>(n), from, static_cast<int>(fromLength), true);
  else
    handler->onPacket(time, data, static_cast<int>(n), fd, from, static_cast<int>(fromLength));
}

int UdpIOThread::runPass() {
  std::vector<pollfd>& fds = waitSet_;
  {
    rtc::CritScope cs(&listLock_);
    readWaitSet(readList_, fds);
  }
  if (fds.empty()) {
    RORA_LOG("Read socket list size is 0");
    return kStatusEarly;
  }
  int ready = poll(fds.data(), fds.size(), waitMs());
  passes_.passEnded();
  if (ready <= 0) return kStatusEarly;

  rtc::CritScope cs(&listLock_);
  for (const auto& p : fds) {
    if (p.fd == wakeRead_ && wakeRead_ >= 0 && (p.revents & POLLIN)) {
      int status = readWakeup();
      if (status != kStatusContinue) return status;
    }
  }
  for (const auto& p : fds) {
    if (!(p.revents & (POLLIN | POLLERR)) || p.fd == wakeRead_) continue;
    // The owner may have closed the socket since the wait began.
    if (!listsSocket(readList_, p.fd)) continue;
    // What queued up meanwhile (a frame's packets come in bursts) is read in this pass, rather
    // than one wait each: one read call takes what is queued, and after its deliveries the socket
    // is read again for what came during them.
    for (int reads = 0; reads < kReadsPerPass;) {
      if (reads > 0 && !listsSocket(readList_, p.fd)) break;
      const int got = receiveBatch(p.fd, kReadsPerPass - reads);
      if (got <= 0) break;
      reads += got;
    }
  }
  return kStatusContinue;
}

}  // namespace rora
