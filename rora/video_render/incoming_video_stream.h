// Paces the decoded frames of one received stream to the screen: frames wait in a render buffer
// until their render time and are then handed to the external callback, from a render thread
// of their own, from the engine's event loop, or (synchronous) at once on the caller's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/event.h"
#include "platform/rtc/platform_thread.h"
#include "platform/rtc/ref_count.h"
#include "platform/vcm/video_render_frames.h"
#include "rora/event_loop/yevent_manager.h"

namespace rora {

class IncomingVideoStream : public rtc::RefCountInterface, public webrtc::VideoRenderCallback {
 public:
  static constexpr uint32_t kMaxDeliverWaitMs = 100;
  static constexpr uint32_t kFirstDeliverWaitMs = 10;

  // `event_manager` may be null: the stream then runs its own thread (unless synchronous).
  IncomingVideoStream(uint32_t stream_id, bool synchronous, YEventManager* event_manager);
  ~IncomingVideoStream() override;

  // 0, or -1 when the render thread cannot be created.
  int32_t start();
  int32_t stop();
  // 0, or -1 while stopped.
  int32_t RenderFrame(const uint32_t stream_id, const webrtc::VideoFrame& video_frame) override;
  // The render buffer's answer; -1 while running.
  int32_t setRenderDelay(uint32_t delay_ms);
  void setExternalCallback(webrtc::VideoRenderCallback* callback);
  // Empties the render buffer; a non-zero id replaces the stream id.
  int32_t reset(uint32_t stream_id);
  size_t getRenderQueueSize();
  bool isEnabled() const { return enabled_.load(); }
  // Test seam: whether the stream's render thread runs.
  bool hasRenderThread() const;

 private:
  static bool RenderThreadRun(void* obj);
  bool threadTurn();
  void eventLoopTurn();
  // Takes the due frame and the time until the next one (at most kMaxDeliverWaitMs).
  webrtc::VideoFrame takeDueFrame(uint32_t* wait_ms);
  void deliver(const webrtc::VideoFrame& frame);

  std::atomic<uint32_t> stream_id_;
  const bool synchronous_;
  YEventManager* const event_manager_;
  rtc::CriticalSection stream_lock_;
  rtc::CriticalSection thread_lock_;
  rtc::CriticalSection buffer_lock_;
  std::unique_ptr<rtc::PlatformThread> render_thread_;
  // The deliver timer: woken by frames and by stop, else waits for the armed time.
  rtc::Event deliver_event_{false, false};
  std::atomic<uint32_t> deliver_wait_ms_{kMaxDeliverWaitMs};
  bool running_ = false;
  webrtc::VideoRenderCallback* external_callback_ = nullptr;
  webrtc::VideoRenderFrames render_buffer_;
  std::atomic<bool> enabled_{true};
  std::unique_ptr<YEventManager::WaitableEvent> wake_event_;
  std::unique_ptr<YEventManager::TimeoutEvent> timeout_event_;
};

}  // namespace rora
