// The process-wide worker thread that camera and audio-device changes run on, shared by the
// one-to-one and the group call peers. `invoke` runs a function on it and waits for the end.
//
//   auto thread = rora::WebRtcThread::acquire();   // created and started on first use
//   thread->invoke([&] { camera->startCapture(640, 480, {}); });
//   rora::WebRtcThread::release();                 // a full stop: stops it, drops the global hold
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace rora {

class WebRtcThread {
 public:
  static std::shared_ptr<WebRtcThread> acquire();
  static void release();

  WebRtcThread();
  ~WebRtcThread();
  WebRtcThread(const WebRtcThread&) = delete;
  WebRtcThread& operator=(const WebRtcThread&) = delete;

  // Runs `fn` on the thread and waits; on the thread itself it runs at once. False once stopped.
  bool invoke(const std::function<void()>& fn);
  // Queues `fn` to run on the thread after the tasks before it, without waiting. False once stopped.
  bool post(std::function<void()> fn);
  void stop();
  bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void loop();
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace rora
