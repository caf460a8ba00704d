#include "rora/network/network_retry_thread.h"

#include <cstring>

#include "rora/common/utils.h"
#include "rora/ycommon/clock.h"

namespace rora {

NetworkRetryThread::NetworkRetryThread() = default;

NetworkRetryThread::~NetworkRetryThread() {
  stop();
  join();
  clear();
}

void NetworkRetryThread::setParams(int limit, int retryTimeMs) {
  {
    rtc::CritScope cs(&queueLock_);
    limit_ = limit;
  }
  retryTimeMs_.set(retryTimeMs);
}

void NetworkRetryThread::start() {
  if (running_.get()) return;
  running_.set(1);
  stopEvent_.Reset();
  thread_.start(*this);
}

void NetworkRetryThread::stop() {
  if (!running_.get()) return;
  running_.set(0);
  wakeUp_.Set();
  stopEvent_.Set();
  thread_.tryJoin(kStopWaitMs);
}

void NetworkRetryThread::join() {
  if (thread_.isRunning()) thread_.join();
}

void NetworkRetryThread::enqueue(const uint8_t* data, int length, int kind, const std::string& host, int port) {
  DataPtr item(new rtc::RefCountedObject<NetworkRetryData>());
  if (data != nullptr && length > 0 && length <= kMaxDatagram) {
    memcpy(item->data, data, static_cast<size_t>(length));
    item->length = length;
  }
  item->kind = kind;
  item->host = host;
  item->port = port;
  item->enqueueTimeMs = currentTimeMs();

  bool droppedOne = false;
  {
    rtc::CritScope cs(&queueLock_);
    if (limit_ != 0 && static_cast<int64_t>(queue_.size()) > limit_) {
      queue_.pop_front();
      droppedOne = true;
    }
    queue_.push_back(item);
  }
  if (droppedOne) dropped_.increment();
  wakeUp_.Set();
  enqueueRate_.add(length);
  queued_.increment();
}

int NetworkRetryThread::queueLength() const {
  rtc::CritScope cs(&queueLock_);
  return static_cast<int>(queue_.size());
}

int NetworkRetryThread::enqueueKbps() { return static_cast<int>(bytesPerSecToKbps(enqueueRate_.takeRate())); }

void NetworkRetryThread::counters(int64_t& queued, int64_t& resent, int64_t& dropped) const {
  queued = queued_.get();
  resent = resent_.get();
  dropped = dropped_.get();
}

void NetworkRetryThread::clear() {
  rtc::CritScope cs(&queueLock_);
  queue_.clear();
}

NetworkRetryThread::DataPtr NetworkRetryThread::takeOldest() {
  rtc::CritScope cs(&queueLock_);
  if (queue_.empty()) return nullptr;
  DataPtr item = queue_.front();
  queue_.pop_front();
  return item;
}

void NetworkRetryThread::run() {
  while (running_.get()) {
    DataPtr item = callback_ ? takeOldest() : nullptr;
    if (!item) {
      wakeUp_.Wait(kIdleWaitMs);
      continue;
    }
    if (currentTimeMs() - item->enqueueTimeMs >= retryTimeMs_.get()) {
      dropped_.increment();
      continue;
    }
    bool sent = false;
    for (int attempt = 0; attempt < kAttempts && !sent; ++attempt) {
      sent = callback_->onRetry(*item);
      if (!sent && attempt + 1 < kAttempts) stopEvent_.Wait(kAttemptWaitMs);
    }
    if (sent)
      resent_.increment();
    else
      dropped_.increment();
  }
}

}  // namespace rora
