/*
 * Takes decoded frames in RenderFrame and hands them to the external callback when they are due.
 * Given an event manager, a wake event and a time-out event run eventLoopTurn; otherwise a render
 * thread loops in threadTurn, or a synchronous stream delivers inside RenderFrame without
 * buffering. Both kinds of turn take the due frame, deliver it and set the wait until the next.
 * Locks nest in the order stream, thread, buffer, and the turns never take the stream lock, which
 * lets stop wait for them while holding it.
 */
#include "rora/video_render/incoming_video_stream.h"

#include <algorithm>

#include "platform/rtc/logging.h"
#include "rora/common/stage_trace.h"
#include "rora/video_render/step_marker.h"

namespace rora {

IncomingVideoStream::IncomingVideoStream(uint32_t stream_id, bool synchronous, YEventManager* event_manager)
    : stream_id_(stream_id), synchronous_(synchronous), event_manager_(event_manager) {
  RTC_LOG(LS_INFO) << "Create IncomingVideoStream(" << stream_id << ");";
}

IncomingVideoStream::~IncomingVideoStream() {
  stop();
  RTC_LOG(LS_INFO) << "Destroy IncomingVideoStream(" << stream_id_.load() << ");";
}

// Starting a running stream does nothing and returns 0. An event manager takes precedence over the
// synchronous flag. When the thread does not come up, running_ stays false and start can be called
// again.
int32_t IncomingVideoStream::start() {
  rtc::CritScope cs(&stream_lock_);
  RTC_LOG(LS_INFO) << "Start IncomingVideoStream(" << stream_id_.load() << ");";
  if (running_) return 0;
  if (event_manager_) {
    wake_event_ = std::make_unique<YEventManager::WaitableEvent>([this](YEventManager::WaitableEvent*) {
      eventLoopTurn();
    });
    timeout_event_ = std::make_unique<YEventManager::TimeoutEvent>([this](YEventManager::TimeoutEvent*) {
      eventLoopTurn();
    });
    event_manager_->addEvent(wake_event_.get());
    event_manager_->addEvent(timeout_event_.get());
    timeout_event_->start(kFirstDeliverWaitMs, false);
  } else if (!synchronous_) {
    rtc::CritScope tl(&thread_lock_);
    render_thread_ = std::make_unique<rtc::PlatformThread>(&IncomingVideoStream::RenderThreadRun, this,
                                                           "IncomingVideoStreamThread");
    render_thread_->SetPriority(rtc::kRealtimePriority);
    deliver_wait_ms_ = kFirstDeliverWaitMs;
    render_thread_->Start();
    if (!render_thread_->IsRunning()) {
      render_thread_.reset();
      return -1;
    }
  }
  running_ = true;
  return 0;
}

// Returns once no turn is running any more. Frames still in the render buffer stay there; reset
// empties it. The step markers show which wait a stalled stop is stuck in.
int32_t IncomingVideoStream::stop() {
  rtc::CritScope cs(&stream_lock_);
  setStepMarker(1510);
  RTC_LOG(LS_INFO) << "Stop IncomingVideoStream(" << stream_id_.load() << ");";
  if (!running_) return 0;
  setStepMarker(1511);
  if (timeout_event_) {
    // The wake event goes first: its destructor waits for a turn already inside the loop, and
    // that turn re-arms the time-out event, which must outlive it.
    event_manager_->removeEvent(wake_event_.get());
    wake_event_.reset();
    setStepMarker(1512);
    event_manager_->removeEvent(timeout_event_.get());
    timeout_event_.reset();
    setStepMarker(1513);
  }
  std::unique_ptr<rtc::PlatformThread> thread;
  {
    rtc::CritScope tl(&thread_lock_);
    setStepMarker(1514);
    if (render_thread_) {
      // Moving the pointer out under thread_lock_ is the signal to end: the next threadTurn finds
      // it null and returns false.
      thread = std::move(render_thread_);
      setStepMarker(1515);
      deliver_wait_ms_ = kMaxDeliverWaitMs;
      setStepMarker(1516);
      // Ends the current wait at once instead of after up to 100 ms.
      deliver_event_.Set();
    }
  }
  if (thread) {
    setStepMarker(1517);
    // Joined outside thread_lock_, because the thread needs that lock to finish its last turn.
    thread->Stop();
  }
  running_ = false;
  setStepMarker(1518);
  return 0;
}

// The id passed in is ignored: the callback gets the stream's own id. Buffered frames wake the
// turn early so that it works out its wait again with the new frame counted.
int32_t IncomingVideoStream::RenderFrame(const uint32_t /*stream_id*/, const webrtc::VideoFrame& video_frame) {
  rtc::CritScope cs(&stream_lock_);
  if (!running_) return -1;
  if (synchronous_ && !event_manager_) {
    deliver(video_frame);
    return 0;
  }
  bool has_frames = false;
  {
    rtc::CritScope bl(&buffer_lock_);
    has_frames = render_buffer_.AddFrame(video_frame) > 0;
  }
  if (has_frames) {
    if (wake_event_)
      wake_event_->signal();
    else
      deliver_event_.Set();
  }
  return 0;
}

int32_t IncomingVideoStream::setRenderDelay(uint32_t delay_ms) {
  rtc::CritScope cs(&stream_lock_);
  if (running_) return -1;
  rtc::CritScope bl(&buffer_lock_);
  return render_buffer_.SetRenderDelay(delay_ms);
}

// The callback is called with thread_lock_ held, so when this returns no other thread is still
// inside the previous callback.
void IncomingVideoStream::setExternalCallback(webrtc::VideoRenderCallback* callback) {
  rtc::CritScope tl(&thread_lock_);
  external_callback_ = callback;
}

// May be called while running, which is why the id is atomic: deliver reads it under a different
// lock. An id of 0 keeps the current one.
int32_t IncomingVideoStream::reset(uint32_t stream_id) {
  {
    rtc::CritScope bl(&buffer_lock_);
    render_buffer_.ReleaseAllFrames();
  }
  if (stream_id != 0) stream_id_ = stream_id;
  return 0;
}

size_t IncomingVideoStream::getRenderQueueSize() {
  rtc::CritScope bl(&buffer_lock_);
  return render_buffer_.Size();
}

bool IncomingVideoStream::hasRenderThread() const {
  rtc::CritScope tl(&thread_lock_);
  return render_thread_ != nullptr;
}

bool IncomingVideoStream::RenderThreadRun(void* obj) { return static_cast<IncomingVideoStream*>(obj)->threadTurn(); }

// Takes the frame and the wait under one lock, so both describe the same state of the buffer. A
// next frame due in 40 ms gives 40; one due in 250 ms gives 100.
webrtc::VideoFrame IncomingVideoStream::takeDueFrame(uint32_t* wait_ms) {
  rtc::CritScope bl(&buffer_lock_);
  webrtc::VideoFrame frame = render_buffer_.FrameToRender();
  *wait_ms = std::min(render_buffer_.TimeToNextFrameRelease(), kMaxDeliverWaitMs);
  return frame;
}

bool IncomingVideoStream::threadTurn() {
  // The exchange uses up the armed wait and leaves the maximum behind; the turn then arms the real
  // one below.
  deliver_event_.Wait(static_cast<int>(deliver_wait_ms_.exchange(kMaxDeliverWaitMs)));
  rtc::CritScope tl(&thread_lock_);
  if (!render_thread_) return false;
  uint32_t wait_ms = kMaxDeliverWaitMs;
  webrtc::VideoFrame frame = takeDueFrame(&wait_ms);
  deliver_wait_ms_ = wait_ms;
  deliver(frame);
  return true;
}

// Runs for both the wake event and the time-out event.
void IncomingVideoStream::eventLoopTurn() {
  uint32_t wait_ms = kMaxDeliverWaitMs;
  webrtc::VideoFrame frame = takeDueFrame(&wait_ms);
  {
    rtc::CritScope tl(&thread_lock_);
    deliver(frame);
  }
  if (timeout_event_) timeout_event_->start(wait_ms, false);
}

void IncomingVideoStream::deliver(const webrtc::VideoFrame& frame) {
  // The turns already hold this lock, so it has to be recursive; the synchronous path takes it
  // only here.
  rtc::CritScope tl(&thread_lock_);
  // A turn with no frame due arrives here with an empty one. A due frame is dropped, not kept,
  // while no callback is set.
  if (frame.IsZeroSize() || !external_callback_) return;
  markStage("render", frame.timestamp());
  external_callback_->RenderFrame(stream_id_.load(), frame);
}

}  // namespace rora
