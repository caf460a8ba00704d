/*
 * Connects the process to its peer through two FIFOs, one for each direction, each with its own
 * thread. send only queues a frame; processSend takes it from the queue and writes it, while
 * processReceive hands incoming text to the callback. queueMutex_ guards the queue, its byte count
 * and writing_. The destructor gives queued frames a limited time to go out, then stops and joins
 * both threads before it closes the pipes.
 */
#include "orlix_call_process/yipc/yipcclient.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "orlix_call_process/yipc/yipclog.h"
#include "rora/common/utils.h"

namespace rora_call {

YIpcClientFifo::YIpcClientFifo(const std::string& pipePair, YIpcCallBack* callback,
                               const Options& options)
    : YIpcClientInterface(callback), options_(options) {
  // Writing to a pipe whose reader has gone raises SIGPIPE, which ends the process by default;
  // when ignored, it appears as a write error that processSend can handle.
  os::ignoreSigpipe();
  std::vector<std::string> names = rora::splitString(pipePair, ';');
  if (names.size() != 2) {
    YIPC_LOG(1, "wrong ipcId, num=%d", static_cast<int>(names.size()));
    return;
  }
  int sendError = 0, recvError = 0;
  YIPC_LOG(3, "Init send pipe, %s", names[0].c_str());
  sendFd_ = os::openFifo(names[0], os::FifoDirection::kWrite, options_.openWaitMs, &sendError);
  YIPC_LOG(3, "Init recv pipe, %s", names[1].c_str());
  recvFd_ = os::openFifo(names[1], os::FifoDirection::kRead, 0, &recvError);
  int state = kReady;
  if (sendFd_ < 0) {
    YIPC_LOG(1, "Create send pipe failed!");
    YIPC_LOG(1, "send pipe %s: %s", names[0].c_str(), strerror(sendError));
    state = kOpenFailed;
  }
  if (recvFd_ < 0) {
    YIPC_LOG(1, "Create recv pipe failed!");
    YIPC_LOG(1, "recv pipe %s: %s", names[1].c_str(), strerror(recvError));
    state = kOpenFailed;
  }
  if (!os::prepareFifo(sendFd_, &sendError)) {
    YIPC_LOG(1, "set send pipe attribute failed!");
    state = kModeFailed;
  } else {
    sendUsable_ = true;
    // Set before the thread starts, because processSend leaves at once when it finds the flag
    // false.
    sendRunning_ = true;
    sendThread_ = std::thread(&YIpcClientFifo::processSend, this);
  }
  if (!os::prepareFifo(recvFd_, &recvError)) {
    YIPC_LOG(1, "set recv pipe attribute failed!");
    state = kModeFailed;
  } else {
    recvRunning_ = true;
    // From here on the callback may be called on the receive thread, even before this constructor
    // returns, so it must be ready for use beforehand.
    recvThread_ = std::thread(&YIpcClientFifo::processReceive, this);
  }
  state_ = state;
}

YIpcClientFifo::~YIpcClientFifo() {
  YIPC_LOG(3, "destructor");
  {
    std::unique_lock<std::mutex> lock(queueMutex_);
    // An empty queue is not enough: the frame being written has already left it, and writing_
    // stands for that one. A broken pipe ends the wait early, since nothing more can go out.
    queueCv_.wait_for(lock, std::chrono::milliseconds(options_.destroyWaitMs), [this] {
      return (queue_.empty() && !writing_) || !sendUsable_.load();
    });
  }
  state_ = kInit;
  recvRunning_ = false;
  sendRunning_ = false;
  waker_.wake();
  queueCv_.notify_all();
  // Both threads use the descriptors until they end, so closing comes after the joins. A thread
  // cannot join itself, so the client must not be destroyed from within its own callback.
  if (recvThread_.joinable()) recvThread_.join();
  if (sendThread_.joinable()) sendThread_.join();
  os::closeFd(sendFd_);
  os::closeFd(recvFd_);
  YIPC_LOG(3, "destructor ok");
}

int YIpcClientFifo::send(std::string frame) {
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (!sendUsable_.load()) {
    if (!refusedLogged_) YIPC_LOG(1, "send pipe not usable, frames are dropped");
    refusedLogged_ = true;
    return -1;
  }
  // With a limit of 100 and 90 bytes queued, a frame of 10 fits and one of 11 is dropped. The
  // frame being written no longer counts.
  if (queuedBytes_ + frame.size() > options_.maxQueuedBytes) {
    const int64_t now = options_.nowMs ? options_.nowMs()
                                       : std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count();
    uint64_t unlogged = 0;
    if (queueFullLog_.note(now, unlogged))
      YIPC_LOG(1, "send queue full (%zu bytes), frame of %zu bytes dropped%s", queuedBytes_, frame.size(),
               rora::RefusalLog::unloggedSuffix(unlogged).c_str());
    return -1;
  }
  queuedBytes_ += frame.size();
  queue_.push_back(std::move(frame));
  queueCv_.notify_all();
  return 0;
}

int YIpcClientFifo::flush() {
  // Held during the writes, so send waits until the queue is empty. Frames are removed whatever
  // their write returned, which lets the loop end on a broken pipe too.
  std::lock_guard<std::mutex> lock(queueMutex_);
  while (!queue_.empty()) {
    int error = 0;
    if (sendFd_ >= 0)
      os::writeAll(sendFd_, waker_, queue_.front().data(), queue_.front().size(), &error);
    queuedBytes_ -= queue_.front().size();
    queue_.pop_front();
  }
  queueCv_.notify_all();
  return 0;
}

void YIpcClientFifo::processSend() {
  YIPC_LOG(3, "processSend");
  std::unique_lock<std::mutex> lock(queueMutex_);
  while (sendRunning_.load()) {
    queueCv_.wait(lock, [this] { return !queue_.empty() || !sendRunning_.load(); });
    if (!sendRunning_.load()) break;
    std::string frame = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= frame.size();
    writing_ = true;
    // Writing without the lock lets send go on queueing while the peer reads slowly.
    lock.unlock();
    int error = 0;
    os::IoResult result = os::writeAll(sendFd_, waker_, frame.data(), frame.size(), &error);
    lock.lock();
    writing_ = false;
    if (result == os::IoResult::kStopped) break;
    if (result != os::IoResult::kOk) {
      YIPC_LOG(1, "WriteFile failed");
      YIPC_LOG(1, "send pipe write error: %s", strerror(error));
      // After a write error later frames are refused in send, and the queued ones are discarded.
      // The notify below then releases a destructor waiting for the queue.
      sendUsable_ = false;
      sendRunning_ = false;
      queue_.clear();
      queuedBytes_ = 0;
    }
    queueCv_.notify_all();
  }
  lock.unlock();
  YIPC_LOG(3, "process send, done");
}

void YIpcClientFifo::processReceive() {
  YIPC_LOG(3, "processReceive");
  YIPC_LOG(3, "begin read");
  std::unique_ptr<char[]> buffer(new char[kReadSize + 1]);
  int error = 0;
  for (;;) {
    size_t got = 0;
    os::IoResult result = os::readSome(recvFd_, waker_, buffer.get(), kReadSize, &got, &error);
    if (result != os::IoResult::kOk || !recvRunning_.load()) {
      // onClosed reports a close by the peer, not our own shutdown; other read errors just end the
      // loop.
      if (result == os::IoResult::kClosed && recvRunning_.load()) {
        YIPC_LOG(2, "recv pipe closed by the other side");
        if (callback_) callback_->onClosed();
      }
      break;
    }
    buffer[got] = '\0';
    // A read can end in the middle of a frame, so the receiver has to join the pieces. The text
    // stops at the first NUL byte, if the read holds one.
    if (callback_) callback_->onReceive(std::string(buffer.get(), strnlen(buffer.get(), got)));
  }
  recvRunning_ = false;
  YIPC_LOG(3, "done read, err=%d", error);
}

YIpcClient::YIpcClient(const std::string& pipePair, YIpcCallBack* callback,
                       const YIpcClientFifo::Options& options)
    : client_(std::make_shared<YIpcClientFifo>(pipePair, callback, options)) {}

int YIpcClient::send(std::string frame) {
  // The terminator is added here and not in YIpcClientFifo::send. The frame itself must not
  // contain "$", or MessageFrameReader would cut it in two.
  frame += '$';
  return client_->send(std::move(frame));
}

int YIpcClient::getState() { return client_->getState(); }

}  // namespace rora_call
