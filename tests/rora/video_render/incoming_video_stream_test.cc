/*
 * Runs IncomingVideoStream in its three delivery modes (own render thread, shared event loop,
 * synchronous) and VideoRenderFrames, the frame queue, by itself. The stream tests build a stream
 * through one helper, attach a recording callback, start it and feed it small frames. With a
 * thread or a loop the callback runs elsewhere, so those tests poll the callback's count before
 * they look at what it recorded. Where exact release times matter, a fake clock moves only when
 * the test advances it.
 */
#include "rora/video_render/incoming_video_stream.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/video_render/step_marker.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

// Records what the stream delivers. The vectors grow together under one lock, so once count() has
// returned n the first n entries of each are complete; the tests then index them without the lock,
// at moments when no further frame is due.
class Sink : public webrtc::VideoRenderCallback {
 public:
  int32_t RenderFrame(const uint32_t stream_id, const webrtc::VideoFrame& frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ids.push_back(stream_id);
    timestamps.push_back(frame.timestamp());
    delivered_at.push_back(rtc::TimeMillis());
    return 0;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timestamps.size();
  }
  std::mutex mutex_;
  std::vector<uint32_t> ids;
  std::vector<uint32_t> timestamps;
  std::vector<int64_t> delivered_at;
};

// Only the timestamp, which identifies the frame in the checks, and the render time matter here;
// the picture is a minimal 16x16 with half-width chroma strides. render_ms is on the
// rtc::TimeMillis() clock, so under a fake clock it must be computed from that clock.
webrtc::VideoFrame Frame(uint32_t ts, int64_t render_ms) {
  webrtc::VideoFrame frame;
  frame.CreateEmptyFrame(16, 16, 16, 8, 8);
  frame.set_timestamp(ts);
  frame.set_render_time_ms(render_ms);
  return frame;
}

// The arguments pick the mode: with synchronous false, a null manager gives the stream its own
// thread and a non-null one puts it on that event loop. The stream is reference counted, so
// dropping the returned pointer releases it.
rtc::scoped_refptr<IncomingVideoStream> MakeStream(uint32_t id, bool synchronous, YEventManager* manager) {
  return rtc::scoped_refptr<IncomingVideoStream>(new rtc::RefCountedObject<IncomingVideoStream>(id, synchronous, manager));
}

TEST(IncomingVideoStreamTest, OwnThreadReleasesFramesAtTheirRenderTime) {
  rtc::ScopedFakeClock clock;
  // The clock starts at 1000 ms. With a 10 ms delay the frame for 1050 is due at 1040 and the one
  // for 1083 at 1073, hence the steps of 40 and then 33 ms below.
  clock.SetTimeNanos(int64_t{1000} * 1000000);
  Sink sink;
  auto stream = MakeStream(0, false, nullptr);
  EXPECT_EQ(0, stream->setRenderDelay(10));
  stream->setExternalCallback(&sink);
  ASSERT_EQ(0, stream->start());
  EXPECT_TRUE(stream->hasRenderThread());
  const int64_t now = rtc::TimeMillis();
  ASSERT_EQ(0, stream->RenderFrame(0, Frame(3000, now + 50)));
  ASSERT_EQ(0, stream->RenderFrame(0, Frame(6000, now + 83)));
  // Nothing is due yet: the frames stay queued however long the thread runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(0u, sink.count());
  EXPECT_EQ(2u, stream->getRenderQueueSize());
  clock.AdvanceTimeMillis(40);  // render time less the render delay
  ASSERT_TRUE(testing_support::waitUntil([&] { return sink.count() == 1; }));
  EXPECT_EQ(3000u, sink.timestamps[0]);
  EXPECT_GE(sink.delivered_at[0], now + 40);
  clock.AdvanceTimeMillis(33);
  ASSERT_TRUE(testing_support::waitUntil([&] { return sink.count() == 2; }));
  EXPECT_EQ(6000u, sink.timestamps[1]);
  EXPECT_EQ(-1, stream->setRenderDelay(20)) << "refused while running";
  EXPECT_EQ(0, stream->stop());
  // The marker is read straight after each stop, because it tells a stop that ended a running
  // stream from one that found it already stopped.
  EXPECT_EQ(1518, stepMarker());
  EXPECT_FALSE(stream->hasRenderThread());
  EXPECT_EQ(-1, stream->RenderFrame(0, Frame(9000, now)));
  EXPECT_EQ(0, stream->stop());
  EXPECT_EQ(1510, stepMarker()) << "a stopped stream only marks the entry";
}

TEST(IncomingVideoStreamTest, ARenderThreadThatCannotBeCreatedLeavesTheStreamStopped) {
  auto stream = MakeStream(3, false, nullptr);
  pthread_attr_t saved;
  // The default attributes belong to the whole process, so they are saved here and put back right
  // after start(), before any check; otherwise the second start() and later tests would fail to
  // create threads too.
  pthread_getattr_default_np(&saved);
  pthread_attr_t huge;  // a stack larger than the address space
  pthread_attr_init(&huge);
  pthread_attr_setstacksize(&huge, size_t{1} << 47);
  pthread_setattr_default_np(&huge);
  const int32_t started = stream->start();
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);
  EXPECT_EQ(-1, started);
  EXPECT_FALSE(stream->hasRenderThread());
  EXPECT_EQ(-1, stream->RenderFrame(0, Frame(3000, rtc::TimeMillis()))) << "stopped";
  EXPECT_EQ(0, stream->start()) << "a later start works";
  EXPECT_TRUE(stream->hasRenderThread());
  EXPECT_EQ(0, stream->stop());
}

TEST(IncomingVideoStreamTest, EventLoopModeCreatesNoThread) {
  YEventManager manager;
  Sink sink;
  auto stream = MakeStream(42, false, &manager);
  stream->setExternalCallback(&sink);
  ASSERT_EQ(0, stream->start());
  EXPECT_FALSE(stream->hasRenderThread());
  ASSERT_EQ(0, stream->RenderFrame(0, Frame(3000, rtc::TimeMillis())));
  ASSERT_TRUE(testing_support::waitUntil([&] { return sink.count() == 1; }));
  // The id comes from the stream, not from the 0 handed to RenderFrame.
  EXPECT_EQ(42u, sink.ids[0]);
  stream->reset(0);
  ASSERT_EQ(0, stream->RenderFrame(0, Frame(6000, rtc::TimeMillis())));
  ASSERT_TRUE(testing_support::waitUntil([&] { return sink.count() == 2; }));
  EXPECT_EQ(42u, sink.ids[1]) << "reset with 0 keeps the id";
  stream->reset(7);
  ASSERT_EQ(0, stream->RenderFrame(0, Frame(9000, rtc::TimeMillis())));
  ASSERT_TRUE(testing_support::waitUntil([&] { return sink.count() == 3; }));
  EXPECT_EQ(7u, sink.ids[2]);
  EXPECT_EQ(0, stream->stop());
}

// A partner's stream released while its frames still arrive: stop must not free the time-out
// event under a wake turn the loop has already begun (the sanitizer builds see it happen).
TEST(IncomingVideoStreamTest, AStreamStoppedWhileFramesArriveLeavesNoLoopTurnBehind) {
  YEventManager manager;
  Sink sink;
  const auto begin = std::chrono::steady_clock::now();
  int cycles = 0;
  // Each cycle is one more chance to hit the race. The loop ends after 1500 cycles or about 4 s,
  // and the check after it demands at least 20 cycles so that a slow machine cannot pass with
  // hardly any tries.
  for (; cycles < 1500 && testing_support::msSince(begin) < 4000; ++cycles) {
    auto stream = MakeStream(static_cast<uint32_t>(cycles + 1), false, &manager);
    stream->setExternalCallback(&sink);
    ASSERT_EQ(0, stream->start());
    // The sink is shared by all cycles and its count only grows, so this cycle's first delivery is
    // seen as an increase over this value.
    const size_t before = sink.count();
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
      for (uint32_t ts = 1; feeding.load(); ++ts) stream->RenderFrame(0, Frame(ts * 3000, rtc::TimeMillis()));
    });
    const bool delivered = testing_support::waitUntil([&] { return sink.count() > before; });
    // The feeder is still calling RenderFrame while stop() runs; clearing the flag first would
    // remove the overlap being tested.
    EXPECT_EQ(0, stream->stop());
    feeding = false;
    // The join comes before the assertion, since leaving the test with a joinable std::thread
    // terminates the process, and before the stream pointer is cleared, since the feeder uses that
    // pointer by reference.
    feeder.join();
    ASSERT_TRUE(delivered) << "cycle " << cycles;
    const size_t stopped = sink.count();
    stream = nullptr;
    EXPECT_EQ(stopped, sink.count()) << "a frame delivered after stop, cycle " << cycles;
  }
  EXPECT_GE(cycles, 20);
}

TEST(IncomingVideoStreamTest, SynchronousDeliversAtOnce) {
  Sink sink;
  auto stream = MakeStream(5, true, nullptr);
  stream->setExternalCallback(&sink);
  EXPECT_EQ(-1, stream->RenderFrame(0, Frame(1, 0))) << "not running";
  ASSERT_EQ(0, stream->start());
  EXPECT_FALSE(stream->hasRenderThread());
  ASSERT_EQ(0, stream->RenderFrame(0, Frame(3000, rtc::TimeMillis() + 5000)));
  // The frame's render time is 5 s ahead, yet it has arrived when RenderFrame returns, so no
  // waiting is needed. A count of 1 also shows that the frame refused before start() was not kept
  // for later.
  EXPECT_EQ(1u, sink.count());
  EXPECT_EQ(5u, sink.ids[0]);
}

TEST(VideoRenderFramesTest, DropsFramesFarFromNowAndSkipsToTheNewestDueFrame) {
  rtc::ScopedFakeClock clock;
  clock.SetTimeNanos(int64_t{100000} * 1000000);
  const int64_t now = rtc::TimeMillis();
  webrtc::VideoRenderFrames frames;
  EXPECT_EQ(-1, frames.SetRenderDelay(5));
  EXPECT_EQ(-1, frames.SetRenderDelay(501));
  EXPECT_EQ(1, frames.AddFrame(Frame(1, now - 1000))) << "an old frame is kept when alone";
  EXPECT_EQ(-1, frames.AddFrame(Frame(2, now - 501)));
  EXPECT_EQ(-1, frames.AddFrame(Frame(3, now + 10001)));
  EXPECT_EQ(2, frames.AddFrame(Frame(4, now + 5)));
  EXPECT_EQ(3, frames.AddFrame(Frame(5, now + 100)));
  EXPECT_EQ(4u, frames.FrameToRender().timestamp()) << "both due frames go, the newest is shown";
  // 90 is the 100 ms to frame 5 less a 10 ms delay, so the refused delays 5 and 501 changed
  // nothing. The same delay made frame 4, only 5 ms ahead, due at once.
  EXPECT_EQ(90u, frames.TimeToNextFrameRelease());
  EXPECT_TRUE(frames.FrameToRender().IsZeroSize());
}

}  // namespace
}  // namespace rora
