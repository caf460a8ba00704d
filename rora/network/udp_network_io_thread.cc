/*
 * Runs one thread that both sends and receives the datagrams of an IPv4 socket pair. A sender
 * copies its data into an item, queues it under itemLock_ and writes one byte to the notification
 * pipe; that byte ends the loop's poll, and the loop sends the queued items before it reads the
 * ready sockets and hands their datagrams to the handler. The pipe's read end sits in the read
 * list beside the sockets, so one poll covers both. lock_ guards the lists and is held while the
 * handler runs; where both locks are held, lock_ is taken first.
 */
#include "rora/network/udp_network_io_thread.h"

#include <arpa/inet.h>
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

// Takes only numeric IPv4 text: a host name is not resolved and gives false. out is zeroed before
// the parse, so after a false it holds nothing of an earlier address.
bool ipv4Address(const std::string& host, int port, sockaddr_in& out) {
  memset(&out, 0, sizeof(out));
  if (inet_pton(AF_INET, host.c_str(), &out.sin_addr) != 1) return false;
  out.sin_family = AF_INET;
  out.sin_port = htons(static_cast<uint16_t>(port));
  return true;
}

void releaseUnlessKept(uint8_t* data, bool keep) {
  if (!keep) free(data);
}

}  // namespace

UdpNetworkIOThread::UdpNetworkIOThread(bool sendingDisabled) : sendingDisabled_(sendingDisabled ? 1 : 0) {
  createPipe();
}

UdpNetworkIOThread::~UdpNetworkIOThread() {
  stop();
  // stop() waits only kStopWaitMs, and returns at once when an earlier stop() had already cleared
  // running_, so the thread may still be in the loop here. It has to be gone before the sockets
  // and lists it uses are torn down.
  if (thread_.isRunning()) thread_.join();
  rtc::CritScope cs(&lock_);
  // The pipe's read end is left out because closePipe() below closes it. Each socket stands in a
  // read and a write list but may be closed only once: a second close could hit a descriptor just
  // given to someone else.
  std::vector<int> fds;
  for (auto* list : {&readList_, &rtpList_, &rtcpList_})
    for (const auto& e : *list)
      if (e.fd >= 0 && e.fd != pipeRead_ && std::find(fds.begin(), fds.end(), e.fd) == fds.end()) fds.push_back(e.fd);
  for (int fd : fds) osnet::shutdownAndClose(fd);
  readList_.clear();
  rtpList_.clear();
  rtcpList_.clear();
  std::lock_guard<std::mutex> guard(itemLock_);
  closePipe();
  items_.clear();
}

void UdpNetworkIOThread::closePipe() {
  osnet::closeSocket(pipeWrite_);
  osnet::closeSocket(pipeRead_);
}

void UdpNetworkIOThread::createPipe() {
  rtc::CritScope cs(&lock_);
  std::lock_guard<std::mutex> guard(itemLock_);
  if (pipeRead_ >= 0) {
    readList_.erase(std::remove_if(readList_.begin(), readList_.end(),
                                   [this](const SocketEntry& e) { return e.fd == pipeRead_; }),
                    readList_.end());
  }
  closePipe();
  int writeEnd = -1;
  int readEnd = -1;
  if (!osnet::makeLocalPair(SOCK_STREAM, writeEnd, readEnd)) {
    RORA_LOG_ERROR("Fail to create notification pipe:%d", osnet::lastError());
    return;
  }
  pipeWrite_ = writeEnd;
  pipeRead_ = readEnd;
  SocketEntry entry;
  entry.fd = pipeRead_;
  entry.forRead = true;
  readList_.push_back(entry);
}

void UdpNetworkIOThread::sortReadList() {
  std::sort(readList_.begin(), readList_.end(), [](const SocketEntry& a, const SocketEntry& b) { return a.fd < b.fd; });
}

int UdpNetworkIOThread::makeSocket(int port, bool forRead, bool forWrite, int kind) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  osnet::setNonBlocking(fd);
  SocketEntry entry;
  entry.fd = fd;
  entry.forRead = forRead;
  entry.forWrite = forWrite;
  if (forRead) {
    if (!osnet::setReceiveTimeoutMs(fd, 2000)) RORA_LOG("Fail to set socket receive timeout");
    sockaddr_in local;
    memset(&local, 0, sizeof(local));
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
      RORA_LOG_ERROR("Can not bind address port = %d, err = %d", port, osnet::lastError());
      // A socket that is not bound where it was asked to be would receive nothing meant for it.
      ::close(fd);
      return -1;
    }
  }
  rtc::CritScope cs(&lock_);
  if (forRead) {
    readList_.push_back(entry);
    sortReadList();
  }
  if (forWrite) {
    if (kind == kUdpKindRtp) rtpList_.push_back(entry);
    if (kind == kUdpKindRtcp) rtcpList_.push_back(entry);
  }
  return fd;
}

bool UdpNetworkIOThread::openSockets(UdpSocketRequest& request) {
  int rtp = makeSocket(request.rtpPort, true, true, kUdpKindRtp);
  if (rtp < 0) return false;
  // Meaningful only when the result is true: if the RTCP socket fails, closeSockets() closes this
  // one again. The ports in the request stay as given, also when 0 let the system choose.
  request.socket = rtp;
  int rtcp = makeSocket(request.rtcpPort, true, true, kUdpKindRtcp);
  if (rtcp < 0) {
    closeSockets();
    return false;
  }
  return true;
}

void UdpNetworkIOThread::closeSockets() {
  rtc::CritScope cs(&lock_);  // held through the wait below: the loop needs it only after its wait
  closeListedSockets({&readList_, &rtpList_, &rtcpList_}, -1);
  readList_.clear();
  rtpList_.clear();
  rtcpList_.clear();
  {
    std::lock_guard<std::mutex> guard(itemLock_);
    // The notification read end was in the read list and is closed with it.
    pipeRead_ = -1;
  }
  // Without a running loop there is nothing to outlast, and the loop's own thread, for example in
  // a handler that closes the sockets, would wait for a pass that only it can end.
  if (!running_.get() || Thread::current() == &thread_) return;
  // Shutting the sockets down woke the loop; its wait releases them when it ends.
  passes_.waitNext(kWaitMs);
}

void UdpNetworkIOThread::updateAddress(const std::string& rtpHost, int rtpPort, const std::string& rtcpHost,
                                       int rtcpPort) {
  rtc::CritScope cs(&lock_);
  for (auto& e : rtpList_) {
    e.host = rtpHost;
    e.port = rtpPort;
    ipv4Address(rtpHost, rtpPort, e.destination);
  }
  for (auto& e : rtcpList_) {
    e.host = rtcpHost;
    e.port = rtcpPort;
    ipv4Address(rtcpHost, rtcpPort, e.destination);
  }
}

void UdpNetworkIOThread::start() {
  if (running_.get()) return;
  running_.set(1);
  thread_.start(*this);
}

void UdpNetworkIOThread::stop() {
  if (!running_.get()) return;
  running_.set(0);
  {
    std::lock_guard<std::mutex> guard(itemLock_);
    if (pipeWrite_ >= 0) {
      auto item = std::make_unique<SendItem>();
      item->kind = kUdpKindRtcp;
      memcpy(item->data, "RORA_EXIT", 9);
      item->length = 9;
      item->exit = true;
      uint8_t wake = 0;
      // The exit item goes behind those already queued, so they are tried first; the byte only
      // ends the poll. Without a pipe, the loop sees running_ at 0 once its current wait ends.
      osnet::sendNoSignal(pipeWrite_, &wake, 1);
      items_.push_back(std::move(item));
    }
  }
  thread_.tryJoin(kStopWaitMs);
}

void UdpNetworkIOThread::reset() {
  closeSockets();
  createPipe();
}

// True means queued, not sent: the loop sends later and reports nothing back. The item holds its
// own copy, so data can be freed before the lock is taken. The length limit is the size of the
// item's buffer.
bool UdpNetworkIOThread::sendData(uint8_t* data, int length, bool keep, int kind, const std::string& host, int port) {
  if (data == nullptr || length < 1 || length > kUdpMaxDatagram || sendingDisabled_.get()) {
    releaseUnlessKept(data, keep);
    return false;
  }
  auto item = std::make_unique<SendItem>();
  item->kind = kind;
  memcpy(item->data, data, static_cast<size_t>(length));
  item->length = length;
  item->host = host;
  item->port = port;
  releaseUnlessKept(data, keep);

  std::lock_guard<std::mutex> guard(itemLock_);
  if (pipeWrite_ < 0) return false;
  // The byte is written before the item is queued, but under itemLock_. If the loop reads it at
  // once, it still has to wait for the lock in drainNotifications() and then finds the item.
  uint8_t wake = 0;
  ssize_t n = osnet::sendNoSignal(pipeWrite_, &wake, 1);
  // A full pipe still holds unread wake-ups, so the thread will come for the item.
  if (n != 1 && !(n < 0 && osnet::isTransientError(osnet::lastError()))) return false;
  items_.push_back(std::move(item));
  return true;
}

bool UdpNetworkIOThread::sendDataDefault(uint8_t* data, int length, bool keep, int kind) {
  // An empty host and port 0 make sendFrom() use the destination that updateAddress() stored in
  // the socket's entry.
  return sendData(data, length, keep, kind, std::string(), 0);
}

int UdpNetworkIOThread::inputKbps() { return static_cast<int>(bytesPerSecToKbps(received_.takeRate())); }
int UdpNetworkIOThread::outputKbps() { return static_cast<int>(bytesPerSecToKbps(sent_.takeRate())); }
int UdpNetworkIOThread::inputKbpsWithHeader() {
  return static_cast<int>(bytesPerSecToKbps(receivedWithHeader_.takeRate()));
}
int UdpNetworkIOThread::outputKbpsWithHeader() {
  return static_cast<int>(bytesPerSecToKbps(sentWithHeader_.takeRate()));
}

void UdpNetworkIOThread::retryStats(int& enqueueKbps, int& queueLength, int64_t& queued, int64_t& resent,
                                    int64_t& dropped) {
  enqueueKbps = -1;
  queueLength = -1;
  queued = -1;
  resent = -1;
  dropped = -1;
}

void UdpNetworkIOThread::run() {
  while (running_.get()) {
    if (runPass() == kStatusExit) break;
  }
}

// Reads at most 256 wake-ups but takes the whole queue. With 300 items queued, one call handles
// them all, and the 44 bytes left over cause one more pass that finds the queue empty. After a
// failed read the items are still taken.
bool UdpNetworkIOThread::drainNotifications() {
  uint8_t wakeUps[256];
  ssize_t n = recv(pipeRead_, wakeUps, sizeof(wakeUps), 0);
  if (n <= 0 && !(n < 0 && osnet::isTransientError(osnet::lastError())))
    RORA_LOG("Read invalid data from notification pipe, receive:%d, expected:%d", static_cast<int>(n), 1);
  std::deque<std::unique_ptr<SendItem>> taken;
  {
    std::lock_guard<std::mutex> guard(itemLock_);
    taken.swap(items_);
  }
  while (!taken.empty()) {
    std::unique_ptr<SendItem> item = std::move(taken.front());
    taken.pop_front();
    if (item->exit) {
      // Later items are not sent: the thread is stopping.
      return false;
    }
    sendItem(*item);
  }
  return true;
}

int UdpNetworkIOThread::runPass() {
  std::vector<pollfd> fds;
  {
    rtc::CritScope cs(&lock_);
    fds = readWaitSet(readList_);
  }
  if (fds.empty()) {
    Thread::trySleep(200);
    passes_.passEnded();
    return kStatusEarly;
  }
  int ready = poll(fds.data(), fds.size(), kWaitMs);
  // Counted before lock_ is taken below: closeSockets() holds that lock while it waits for this
  // count, and in the other order it would sit out its whole timeout.
  passes_.passEnded();
  if (ready <= 0) return kStatusEarly;

  rtc::CritScope cs(&lock_);
  bool pipeReady = false;
  int others = 0;
  for (const auto& p : fds) {
    if (!(p.revents & (POLLIN | POLLERR | POLLHUP))) continue;
    if (p.fd == pipeRead_ && pipeRead_ >= 0)
      pipeReady = true;
    else
      ++others;
  }
  if (pipeReady && !drainNotifications()) return kStatusExit;
  if (others == 0) return kStatusEarly;

  for (const auto& p : fds) {
    if (!(p.revents & (POLLIN | POLLERR | POLLHUP)) || p.fd == pipeRead_) continue;
    // The socket may have been closed by the owner since the wait began.
    if (!listsSocket(readList_, p.fd)) continue;
    socklen_t addressLength = sizeof(receiveAddress_);
    // MSG_TRUNC makes recvfrom return the datagram's real size though only 1500 bytes are stored:
    // one of 1600 bytes gives n = 1600 and is dropped below instead of being delivered cut off.
    // One datagram is read per socket and pass; if more are queued, the next poll returns at once.
    ssize_t n = recvfrom(p.fd, receiveBuffer_, sizeof(receiveBuffer_), MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&receiveAddress_), &addressLength);
    PacketTime time(static_cast<int64_t>(currentTimeUs()), 0);
    if (n < 0) {
      int err = osnet::lastError();
      if (osnet::isTransientError(err)) continue;
      if (UdpNetworkIOHandler* handler = handler_.load()) handler->onNetworkError(err);
      continue;
    }
    if (n > kUdpMaxDatagram) {
      uint64_t unlogged = 0;
      if (oversizedLog_.note(currentTimeMs(), unlogged))
        RORA_LOG_ERROR("Drop oversized datagram of %d bytes%s", static_cast<int>(n),
                       RefusalLog::unloggedSuffix(unlogged).c_str());
      if (UdpNetworkIOHandler* handler = handler_.load()) handler->onNetworkError(osnet::kErrMessageSize);
      continue;
    }
    if (UdpNetworkIOHandler* handler = handler_.load()) {
      handler->onPacket(time, receiveBuffer_, static_cast<int>(n), p.fd, receiveAddress_, static_cast<int>(addressLength));
      handler->onPacketsDelivered();
    }
    received_.add(static_cast<int32_t>(n));
    receivedWithHeader_.add(static_cast<int32_t>(n) + kUdpHeaderAllowance);
  }
  return kStatusContinue;
}

bool UdpNetworkIOThread::sendFrom(const SocketEntry& entry, const SendItem& item) {
  sockaddr_in destination;
  // The item's own address wins. If its host cannot be parsed the send fails; it does not fall
  // back to the entry's destination.
  if (!item.host.empty() && item.port > 0) {
    if (!ipv4Address(item.host, item.port, destination)) return false;
  } else if (!entry.host.empty() && entry.port > 0) {
    destination = entry.destination;
  } else {
    return false;
  }
  ssize_t n = sendto(entry.fd, item.data, static_cast<size_t>(item.length), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&destination), sizeof(destination));
  return n == item.length;
}

void UdpNetworkIOThread::sendItem(const SendItem& item) {
  std::vector<SocketEntry> list;
  {
    // runPass() already holds lock_ when it gets here through drainNotifications(), so the lock
    // has to be one its owner can enter again.
    rtc::CritScope cs(&lock_);
    if (item.kind == kUdpKindRtp)
      list = rtpList_;
    else if (item.kind == kUdpKindRtcp)
      list = rtcpList_;
    else
      return;
  }
  if (list.empty()) return;
  // The last listed socket is tried first, then all from the front until one succeeds. With
  // sockets A and B the order is B, A, B, and a lone socket gets two tries.
  bool sent = sendFrom(list.back(), item);
  for (size_t i = 0; !sent && i < list.size(); ++i) sent = sendFrom(list[i], item);
  if (sent) {
    sent_.add(item.length);
    sentWithHeader_.add(item.length + kUdpHeaderAllowance);
  }
}

}  // namespace rora
