// Client of the chat client's two pipes (POSIX FIFOs): a send thread writes queued frames in
// order, a receive thread hands the text of every read to the callback.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/os/fifo.h"
#include "rora/common/refusal_log.h"

namespace rora_call {

class YIpcCallBack {
 public:
  virtual ~YIpcCallBack() = default;
  // The text of one read (up to its first NUL), on the receive thread.
  virtual void onReceive(const std::string& text) = 0;
  // The other side closed the receive pipe (end of file), on the receive thread; not called when
  // this side stops the link.
  virtual void onClosed() {}
};

class YIpcClientInterface {
 public:
  enum State {
    kReady = 0,
    kInit = 1,
    kOpenFailed = 3,
    kModeFailed = 5,  // the opened file is not a usable FIFO
  };

  explicit YIpcClientInterface(YIpcCallBack* callback) : callback_(callback) {}
  virtual ~YIpcClientInterface() = default;
  // Queues one whole frame; 0, or -1 when the send side is broken or the queue is full.
  virtual int send(std::string frame) = 0;
  // Writes every queued frame on the calling thread.
  virtual int flush() = 0;
  virtual int getState() = 0;

 protected:
  YIpcCallBack* callback_;
};

class YIpcClientFifo : public YIpcClientInterface {
 public:
  struct Options {
    int openWaitMs = 3000;                  // how long the send end waits for its reader
    // Test seam: a small queue bound for the flood tests.
    size_t maxQueuedBytes = 64u << 20;      // frames beyond this are refused
    int destroyWaitMs = 1000;               // how long destruction lets the queue drain
    // The clock (ms) that spaces the lines about refused frames (one a second); steady when empty.
    std::function<int64_t()> nowMs;
  };
  static constexpr size_t kReadSize = 65535;

  // `pipePair`: "<send path>;<receive path>".
  YIpcClientFifo(const std::string& pipePair, YIpcCallBack* callback, const Options& options);
  ~YIpcClientFifo() override;

  int send(std::string frame) override;
  int flush() override;
  int getState() override { return state_; }
  // A write failed (or the send end never opened): nothing more is sent.
  bool isBroken() const { return !sendUsable_.load(); }

 private:
  void processSend();
  void processReceive();

  const Options options_;
  int sendFd_ = -1;
  int recvFd_ = -1;
  std::thread recvThread_;
  std::thread sendThread_;
  std::atomic<bool> recvRunning_{false};
  std::atomic<bool> sendRunning_{false};
  std::atomic<bool> sendUsable_{false};
  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<std::string> queue_;
  size_t queuedBytes_ = 0;
  bool writing_ = false;
  rora::RefusalLog queueFullLog_;
  bool refusedLogged_ = false;
  std::atomic<int> state_{kInit};
  os::FifoWaker waker_;
};

// The holder the link owns.
class YIpcClient {
 public:
  YIpcClient(const std::string& pipePair, YIpcCallBack* callback,
             const YIpcClientFifo::Options& options = YIpcClientFifo::Options());
  // Appends the "$" terminator and queues the frame.
  int send(std::string frame);
  int getState();

 private:
  std::shared_ptr<YIpcClientInterface> client_;
};

}  // namespace rora_call
