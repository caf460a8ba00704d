#include "rora/network/tcp_io_thread.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/net/socket_utils.h"
#include "rora/common/limited_log.h"
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/event_loop/sockets.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace {

constexpr char kDefaultHost[] = "127.0.0.1";
constexpr int kDefaultPort = 9000;

std::mutex g_retiredLock;
// Connector threads that did not end within the stop limit; reaped once they have ended.
std::vector<std::unique_ptr<Thread>>& retiredThreads() {
  static std::vector<std::unique_ptr<Thread>> threads;
  return threads;
}

void retire(std::unique_ptr<Thread> thread) {
  std::lock_guard<std::mutex> lock(g_retiredLock);
  auto& threads = retiredThreads();
  for (auto it = threads.begin(); it != threads.end();) {
    if ((*it)->isRunning()) {
      ++it;
    } else {
      (*it)->tryJoin(0);
      it = threads.erase(it);
    }
  }
  if (thread) threads.push_back(std::move(thread));
}

}  // namespace

std::string TcpIOThread::defaultRelayEndpoint() {
  return std::string(kDefaultHost) + ":" + std::to_string(kDefaultPort);
}

TcpIOThread::TcpIOThread(bool loopback) : loop_(std::make_unique<evloop::EventLoop>()), loopback_(loopback) {
  relayHost_ = kDefaultHost;
  relayPort_ = kDefaultPort;
  RORA_LOG("TcpIOThread::TcpIOThread() Create a TCP IO thread...");
  if (loopback_) {
    loopbackModule_ = std::make_unique<LoopbackIOModule>();
    loopbackModule_->setReceiveCallback(
        [this](const uint8_t* data, int length, const sockaddr_storage&) { OnLoopbackPacket(data, length); });
  }
}

TcpIOThread::~TcpIOThread() {
  Stop();
  if (ioThread_.isRunning()) ioThread_.join();
  StopConnector();
  {
    std::lock_guard<std::recursive_mutex> lock(connectorLock_);
    if (connectorThread_ && connectorThread_->isRunning()) connectorThread_->join();
    connectorThread_.reset();
  }
  {
    rtc::CritScope cs(&sendLock_);
    if (channel_) {
      channel_->DisableAllEvent();
      channel_->Close();
      channel_.reset();
    }
  }
  ClosePendingConnection();  // delivered after the I/O loop had ended
  if (loopbackModule_) loopbackModule_->stop();
  loopbackModule_.reset();
  ResetReader();
}

evloop::EventLoop* TcpIOThread::loop() const {
  std::lock_guard<std::mutex> lock(loopLock_);
  return loop_.get();
}

sockaddr_storage TcpIOThread::remoteAddress() const {
  std::lock_guard<std::mutex> lock(addressLock_);
  return remoteAddress_;
}

bool TcpIOThread::CreateConnection(const std::string& host, int port) {
  std::string address;
  {
    std::lock_guard<std::mutex> lock(addressLock_);
    if (!host.empty()) relayHost_ = host;
    if (port != 0) relayPort_ = port;
    address = relayHost_ + ":" + std::to_string(relayPort_);
  }
  {
    std::lock_guard<std::recursive_mutex> lock(connectorLock_);
    if (connector_ && connector_->IsConnecting()) {
      RORA_LOG("TcpIOThread::CreateConnection: Client is connecting...");
      return false;
    }
  }
  {
    std::lock_guard<std::mutex> lock(addressLock_);
    memset(&remoteAddress_, 0, sizeof(remoteAddress_));
    const int family = addressFamilyOf(host);
    if (family == kFamilyIPv4 || family == kFamilyIPv6)
      makeSocketAddress(remoteAddress_, host, static_cast<uint16_t>(port));
  }
  if (loopback_) {
    connectionState_.store(kConnected);
    if (TcpNetworkIOHandler* handler = handler_.load()) handler->OnEstablishConnection(true, std::string());
    return true;
  }
  // Connecting before the connector runs: it may report a connection at once.
  connectionState_.store(kConnecting);
  StartConnector(address);
  return true;
}

bool TcpIOThread::Reconnect() { return CreateConnection(std::string(), 0); }

void TcpIOThread::StartConnector(const std::string& requested) {
  RORA_LOG("TcpIOThread::StartConnector connect to %s", requested.c_str());
  const std::string address = requested.empty() ? defaultRelayEndpoint() : requested;
  std::lock_guard<std::recursive_mutex> lock(connectorLock_);
  // One connector serves the instance: an earlier one (resolving or waiting to retry) goes first.
  if (connector_) StopConnector();
  connector_ = std::make_shared<evloop::TcpConnector>(std::string(), address, kConnectTimeoutMs, true,
                                                      kReconnectIntervalMs);
  connector_->SetConnectionCallback([this](int fd, const std::string& local) { OnConnected(fd, local); });
  connector_->SetConnectedCallback([this] { HandleConnect(); });
  if (connectorThread_) retire(std::move(connectorThread_));
  connectorThread_ = std::make_unique<Thread>("TcpConnectorThread");
  connectorThread_->start(*connector_);
}

void TcpIOThread::StopConnector() {
  RORA_LOG("TcpIOThread::StopConnector request connector to stop.");
  std::lock_guard<std::recursive_mutex> lock(connectorLock_);
  if (!connector_) return;
  connector_->Stop();
  if (connectorThread_ && Thread::current() != connectorThread_.get()) connectorThread_->tryJoin(kStopWaitMs);
  if (connectorThread_ && connectorThread_->isRunning()) retire(std::move(connectorThread_));
  connector_.reset();
}

void TcpIOThread::OnConnected(int fd, const std::string& /*localAddress*/) {
  if (fd < 0) {
    connectionState_.store(kNotConnected);
    if (TcpNetworkIOHandler* handler = handler_.load()) handler->OnEstablishConnection(false, std::string());
    return;
  }
  connectionState_.store(kConnected);
  std::string host;
  {
    std::lock_guard<std::mutex> lock(addressLock_);
    host = relayHost_;
  }
  {
    rtc::CritScope cs(&sendLock_);
    if (pendingFd_ >= 0) osnet::closeSocket(pendingFd_);
    pendingFd_ = fd;
  }
  if (TcpNetworkIOHandler* handler = handler_.load()) handler->OnEstablishConnection(true, host);
  // The task runs only once the owner has started the instance; until then the socket waits.
  loop()->QueueInLoop([this] { AttachPendingConnection(); });
}

void TcpIOThread::AttachPendingConnection() {
  int fd = -1;
  {
    rtc::CritScope cs(&sendLock_);
    std::swap(fd, pendingFd_);
  }
  if (fd >= 0) AttachChannel(fd);
}

void TcpIOThread::ClosePendingConnection() {
  int fd = -1;
  {
    rtc::CritScope cs(&sendLock_);
    std::swap(fd, pendingFd_);
  }
  if (fd < 0) return;
  RORA_LOG("TcpIOThread: closing a connection that was never started");
  osnet::closeSocket(fd);
  connectionState_.store(kNotConnected);
}

void TcpIOThread::HandleConnect() {
  RORA_LOG("TcpIOThread::HandleConnect stop connector");
  loop()->QueueInLoop([this] { StopConnector(); });
}

void TcpIOThread::AttachChannel(int fd) {
  evloop::SetTCPNoDelay(fd, true);
  auto channel = std::make_unique<evloop::TcpChannel>(loop(), fd, true, true, true);
  channel->SetReadCallback([this] { HandleRead(); });
  channel->SetWriteCallback([this] { HandleWrite(); });
  {
    rtc::CritScope cs(&sendLock_);
    if (channel_) {
      channel_->DisableAllEvent();
      channel_->Close();
    }
    channel_ = std::move(channel);
    channel_->AttachToLoop();
  }
  ResetReader();
}

void TcpIOThread::Start() {
  if (started_.get()) return;
  RORA_LOG("TcpIOThread::Start() TCP IO thread starting...");
  if (ioThread_.isRunning()) {
    RORA_LOG_ERROR("TcpIOThread::Start() the previous I/O thread has not ended yet");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(loopLock_);
    const int status = loop_->status();
    if (status == evloop::EventLoop::kStopping || status == evloop::EventLoop::kStopped)
      loop_ = std::make_unique<evloop::EventLoop>();  // a loop runs once
  }
  {
    rtc::CritScope cs(&sendLock_);
    closing_ = false;
  }
  started_.set(1);
  if (loopbackModule_) loopbackModule_->start();
  ioThread_.start(*this);
}

void TcpIOThread::run() {
  RORA_LOG("Tcp IO thread started...");
  loop()->Run();
  RORA_LOG("Tcp IO Thread stopped...");
}

void TcpIOThread::Stop() {
  StopConnector();
  if (!started_.get()) {
    // A connection the owner never started would otherwise stay open until the process ends.
    ClosePendingConnection();
    return;
  }
  evloop::EventLoop* l = loop();
  // The channel belongs to the I/O thread: it is closed there, before the loop ends.
  l->QueueInLoop([this] { FlushAndClose(); });
  started_.set(0);
  if (loopbackModule_) loopbackModule_->stop();
  l->Stop();
  ioThread_.tryJoin(kStopWaitMs + kStopFlushMs);
  if (!ioThread_.isRunning()) ClosePendingConnection();  // delivered too late for the loop
  RORA_LOG("TcpIOThread::Stop() TCP IO thread stopped...");
}

// A stop comes right after the owner's last requests (a leave's end request above all), which
// may still wait in the queue, or in the socket behind media the relay has not taken yet. Closing
// at once would drop both: the queue, and what the socket held, since a socket closed while data
// still comes in is reset. So what waits is written first (media frames not begun are left out:
// nobody plays them any more), then the stop waits until the relay has acknowledged every byte,
// reading away what still comes in. A link that does not get there within kStopFlushMs is closed
// all the same, and the stop says what it left.
void TcpIOThread::FlushAndClose() {
  if (reconnectTimer_) reconnectTimer_->Cancel();
  reconnectTimer_.reset();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopFlushMs);
  auto leftMs = [&deadline] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<int64_t>(0, left.count()));
  };
  int fd = -1;
  {
    rtc::CritScope cs(&sendLock_);
    closing_ = true;
    if (!channel_) {
      if (!sendQueue_.empty())
        RORA_LOG_ERROR("TcpIOThread::Stop() %zu waiting frames not written: not connected", sendQueue_.size());
      return;
    }
    fd = channel_->fd();
    size_t dropped = 0;
    for (auto it = sendQueue_.begin(); it != sendQueue_.end();) {
      const bool request = (*it)->end > 4 && (*it)->data[4] == kYRTPRequest;
      if ((*it)->partlyWritten() || request) {
        ++it;
      } else {
        it = sendQueue_.erase(it);
        ++dropped;
      }
    }
    if (!sendQueue_.empty() || dropped > 0)
      RORA_LOG("TcpIOThread::Stop() writing %zu waiting frames, %zu media frames left out", sendQueue_.size(),
               dropped);
  }
  uint8_t incoming[kMaxFrame];
  // Reads away what the relay still sends; false once the connection has ended or failed.
  auto readAway = [&]() {
    for (;;) {
      const ssize_t n = ::recv(fd, incoming, sizeof(incoming), MSG_DONTWAIT);
      if (n > 0) continue;
      if (n == 0) return false;
      return osnet::isTransientError(osnet::lastError());
    }
  };
  bool open = true;
  for (;;) {
    std::shared_ptr<TcpBuffer> head;
    {
      rtc::CritScope cs(&sendLock_);
      if (sendQueue_.empty()) break;
      head = sendQueue_.front();
    }
    const int wait = leftMs();
    if (wait <= 0) break;
    pollfd p{fd, POLLOUT | POLLIN, 0};
    if (::poll(&p, 1, wait) < 0 && osnet::lastError() != osnet::kErrInterrupted) break;
    if ((p.revents & POLLIN) && !(open = readAway())) break;
    if (p.revents & (POLLERR | POLLNVAL)) {
      open = false;
      break;
    }
    if (!(p.revents & POLLOUT)) continue;
    const ssize_t n = ::send(fd, head->data.get() + head->readPos, head->remaining(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (osnet::isTransientError(osnet::lastError())) continue;
      open = false;
      break;
    }
    {
      rtc::CritScope cs(&sendLock_);
      if (static_cast<size_t>(n) == head->remaining())
        sendQueue_.pop_front();
      else
        head->readPos += static_cast<size_t>(n);
    }
    sent_.add(static_cast<int32_t>(n));
    sentWithHeader_.add(static_cast<int32_t>(n) + kSentHeaderAllowance);
  }
  size_t unwritten = 0;
  {
    rtc::CritScope cs(&sendLock_);
    unwritten = sendQueue_.size();
  }
  // What the socket still holds: sent but not acknowledged, or not sent yet.
  int unacknowledged = 0;
  while (open && unwritten == 0) {
    if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) break;
    const int wait = std::min(leftMs(), 10);
    if (wait <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, wait) > 0 && (p.revents & POLLIN)) open = readAway();
  }
  if (unwritten > 0 || unacknowledged > 0)
    RORA_LOG_ERROR("TcpIOThread::Stop() closes with %zu frames not written and %d bytes not acknowledged", unwritten,
                   unacknowledged);
  rtc::CritScope cs(&sendLock_);
  if (channel_) {
    channel_->DisableAllEvent();
    channel_->Close();
    channel_.reset();
    connectionState_.store(kNotConnected);
  }
}

size_t TcpIOThread::queuedFrames() const {
  rtc::CritScope cs(&sendLock_);
  return sendQueue_.size();
}

bool TcpIOThread::headFramePartlyWritten() const {
  rtc::CritScope cs(&sendLock_);
  return !sendQueue_.empty() && sendQueue_.front()->partlyWritten();
}

void TcpIOThread::EnableWriteInLoop() {
  loop()->RunInLoop([this] {
    if (channel_ && !channel_->IsWritable()) channel_->EnableWriteEvent();
  });
}

bool TcpIOThread::SendData(const uint8_t* data, uint32_t length) {
  // A frame outside the relay's bounds would make it close the connection.
  if (data == nullptr || length == 0 || length > kMaxFrame - 4) {
    RORA_LOG_ERROR("TcpIOThread::SendData invalid packet length %u", length);
    return false;
  }
  if (loopback_) {
    loopbackModule_->send(data, static_cast<int>(length), remoteAddress());
    sent_.add(static_cast<int32_t>(length));
    sentWithHeader_.add(static_cast<int32_t>(length));
    return true;
  }
  auto frame = std::make_shared<TcpBuffer>();
  const uint32_t size = length + 4;
  frame->data.reset(new uint8_t[size]);
  for (int i = 0; i < 4; ++i) frame->data[i] = static_cast<uint8_t>(size >> (8 * i));
  memcpy(frame->data.get() + 4, data, length);
  frame->end = size;

  bool needWrite = false;
  {
    rtc::CritScope cs(&sendLock_);
    if (connectionState_.load() == kConnected && channel_ && sendQueue_.empty() && !closing_) {
      ssize_t n = ::send(channel_->fd(), frame->data.get(), size, MSG_NOSIGNAL);
      if (n >= 0) {
        if (static_cast<uint32_t>(n) < size) {
          frame->readPos = static_cast<size_t>(n);
          sendQueue_.push_back(frame);
          needWrite = true;
        }
        sent_.add(static_cast<int32_t>(n));
        sentWithHeader_.add(static_cast<int32_t>(n) + kSentHeaderAllowance);
        if (!needWrite) return true;
      } else {
        const int err = osnet::lastError();
        RORA_LOG("TcpIOThread::SendData %s", osnet::errorText(err).c_str());
        if (osnet::isTransientError(err)) {
          // Nothing was written: the frame waits for the next write event.
          RORA_LOG("TcpIOThread::HandleError %s", osnet::errorText(err).c_str());
          sendQueue_.push_back(frame);
        } else {
          // The close is the I/O thread's, and only for the connection that failed.
          evloop::TcpChannel* failed = channel_.get();
          loop()->QueueInLoop([this, failed, err] {
            if (channel_.get() == failed) HandleError(err);
          });
        }
      }
    } else {
      if (sendQueue_.size() >= kMaxQueuedFrames) {
        std::shared_ptr<TcpBuffer> head = sendQueue_.front();
        sendQueue_.clear();
        sendQueue_.push_back(head);
        RORA_LOG("TcpIOThread::SendData drop message queue!!");
      }
      sendQueue_.push_back(frame);
    }
    needWrite = !sendQueue_.empty();
  }
  if (connectionState_.load() != kConnected) return false;
  if (needWrite) EnableWriteInLoop();
  return true;
}

void TcpIOThread::HandleWrite() {
  std::shared_ptr<TcpBuffer> head;
  {
    rtc::CritScope cs(&sendLock_);
    if (sendQueue_.empty()) {
      if (channel_ && channel_->IsWritable()) channel_->DisableWriteEvent();
      return;
    }
    head = sendQueue_.front();
  }
  if (!channel_) return;
  ssize_t n = ::send(channel_->fd(), head->data.get() + head->readPos, head->remaining(), MSG_NOSIGNAL);
  if (n < 0) {
    const int err = osnet::lastError();
    RORA_LOG("TcpIOThread::HandleWrite %s", osnet::errorText(err).c_str());
    HandleError(err);
    return;
  }
  {
    rtc::CritScope cs(&sendLock_);
    if (static_cast<size_t>(n) == head->remaining()) {
      if (!sendQueue_.empty() && sendQueue_.front() == head) sendQueue_.pop_front();
    } else {
      head->readPos += static_cast<size_t>(n);
    }
  }
  sent_.add(static_cast<int32_t>(n));
  sentWithHeader_.add(static_cast<int32_t>(n) + kSentHeaderAllowance);
}

ssize_t TcpIOThread::Receive(int fd, uint8_t* buffer, size_t size) {
  ssize_t n = ::recv(fd, buffer, size, 0);
  if (n == 0) {
    HandleClose();
  } else if (n < 0) {
    HandleError(osnet::lastError());
  } else {
    received_.add(static_cast<int32_t>(n));
  }
  return n;
}

void TcpIOThread::HandleRead() {
  if (!channel_) return;
  const bool packetBytes = reader_.readingPacket();
  ssize_t n = Receive(channel_->fd(), reader_.writePos(), reader_.wanted());
  if (n <= 0) return;
  if (packetBytes) receivedWithHeader_.add(static_cast<int32_t>(n) + kReceivedHeaderAllowance);
  switch (reader_.commit(static_cast<size_t>(n))) {
    case TcpFrameReader::kNeedMore:
      break;
    case TcpFrameReader::kBadLength:
      RORA_LOG_ERROR_LIMITED("TcpIOThread::HandleRead invalid frame length %u", reader_.frameLength());
      HandleClose(badFrameCloses_ == 0 ? 0
                                       : std::min(kReconnectIntervalMs, kBadFramePauseMs << std::min(badFrameCloses_ - 1, 8)));
      ++badFrameCloses_;
      break;
    case TcpFrameReader::kFrame:
      badFrameCloses_ = 0;
      if (TcpNetworkIOHandler* handler = handler_.load())
        handler->onPacket(PacketTime(static_cast<int64_t>(currentTimeUs()), 0), reader_.packet(),
                           reader_.packetLength(), remoteAddress());
      reader_.reset();
      break;
  }
}

void TcpIOThread::HandleError(int code) {
  if (code == osnet::kErrBrokenPipe || code == osnet::kErrConnectionReset) {
    HandleClose();
  } else if (osnet::isTransientError(code) || code == osnet::kErrTimedOut) {
    RORA_LOG("TcpIOThread::HandleError %s", osnet::errorText(code).c_str());
  } else {
    // Any other failure leaves the socket unusable: close it rather than keep a dead connection.
    RORA_LOG_ERROR("TcpIOThread::HandleError %s", osnet::errorText(code).c_str());
    HandleClose();
  }
}

void TcpIOThread::HandleClose(int reconnectPauseMs) {
  connectionState_.store(kNotConnected);
  {
    rtc::CritScope cs(&sendLock_);
    if (channel_) {
      channel_->DisableAllEvent();
      channel_->Close();
      channel_.reset();
    }
    // The rest of a frame begun on this connection would break the framing of the next one.
    if (!sendQueue_.empty() && sendQueue_.front()->partlyWritten()) {
      RORA_LOG("TcpIOThread::HandleClose drop a partly written frame");
      sendQueue_.pop_front();
    }
  }
  ResetReader();
  if (autoReconnect_.get()) {
    RORA_LOG("TcpIOThread::HandleClose reconnect");
    auto reconnect = [this] {
      if (started_.get()) Reconnect();  // not while stopping
    };
    if (reconnectTimer_) reconnectTimer_->Cancel();
    reconnectTimer_.reset();
    if (reconnectPauseMs > 0)
      reconnectTimer_ = loop()->RunAfter(reconnectPauseMs, std::move(reconnect));
    else
      loop()->QueueInLoop(std::move(reconnect));
  }
}

void TcpIOThread::ResetReader() { reader_.reset(); }

void TcpIOThread::OnLoopbackPacket(const uint8_t* data, int length) {
  TcpNetworkIOHandler* handler = handler_.load();
  if (!handler) return;
  received_.add(length);
  receivedWithHeader_.add(length);
  handler->onPacket(PacketTime(static_cast<int64_t>(currentTimeUs()), 0), data, static_cast<uint32_t>(length),
                     remoteAddress());
}

int TcpIOThread::inputKbps() { return static_cast<int>(bytesPerSecToKbps(received_.takeRate())); }
int TcpIOThread::outputKbps() { return static_cast<int>(bytesPerSecToKbps(sent_.takeRate())); }
int TcpIOThread::inputKbpsWithHeader() { return static_cast<int>(bytesPerSecToKbps(receivedWithHeader_.takeRate())); }
int TcpIOThread::outputKbpsWithHeader() { return static_cast<int>(bytesPerSecToKbps(sentWithHeader_.takeRate())); }

}  // namespace rora
