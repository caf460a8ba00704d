#include "rora/video_render/incoming_video_stream.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/video_render/step_marker.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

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

webrtc::VideoFrame Frame(uint32_t ts, int64_t render_ms) {
  webrtc::VideoFrame frame;
  frame.CreateEmptyFrame(16, 16, 16, 8, 8);
  frame.set_timestamp(ts);
  frame.set_render_time_ms(render_ms);
  return frame;
}

rtc::scoped_refptr<IncomingVideoStream> MakeStream(uint32_t id, bool synchronous, YEventManager* manager) {
  return rtc::scoped_refptr<IncomingVideoStream>(new rtc::RefCountedObject<IncomingVideoStream>(id, synchronous, manager));
}

TEST(IncomingVideoStreamTest, OwnThreadReleasesFramesAtTheirRenderTime) {
  rtc::ScopedFakeClock clock;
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
  EXPECT_EQ(1518, stepMarker());
  EXPECT_FALSE(stream->hasRenderThread());
  EXPECT_EQ(-1, stream->RenderFrame(0, Frame(9000, now)));
  EXPECT_EQ(0, stream->stop());
  EXPECT_EQ(1510, stepMarker()) << "a stopped stream only marks the entry";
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

TEST(IncomingVideoStreamTest, SynchronousDeliversAtOnce) {
  Sink sink;
  auto stream = MakeStream(5, true, nullptr);
  stream->setExternalCallback(&sink);
  EXPECT_EQ(-1, stream->RenderFrame(0, Frame(1, 0))) << "not running";
  ASSERT_EQ(0, stream->start());
  EXPECT_FALSE(stream->hasRenderThread());
  ASSERT_EQ(0, stream->RenderFrame(0, Frame(3000, rtc::TimeMillis() + 5000)));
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
  EXPECT_EQ(90u, frames.TimeToNextFrameRelease());
  EXPECT_TRUE(frames.FrameToRender().IsZeroSize());
}

}  // namespace
}  // namespace rora
