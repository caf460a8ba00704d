// The one-to-one video path end to end in one process: x264 encoder adapter, RTP/RTCP modules,
// a lossy in-memory link, the receive coding module (jitter buffer, NACK, key-frame requests,
// decoder adapter) and the render stream, on a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/rtc/time_utils.h"
#include "tests/support/video/video_pipeline.h"
#include "tests/support/video/video_test_support.h"
#include "tests/support/wait_until.h"

namespace webrtc {
namespace test {
namespace {

constexpr int kFrames = 60;
constexpr int kStepMs = 11;  // three steps per 33 ms frame
constexpr double kMinPsnr = 30.0;

class VideoPipelineTest : public ::testing::Test {
 protected:
  VideoPipelineTest() { clock_.SetTimeNanos(int64_t{1000000} * 1000000); }

  // Sends `frames` frames (frame i at 33 ms intervals) and drains the path for a second.
  void Run(VideoPipeline& pipeline, int frames, const std::function<bool(int)>& key = {}) {
    start_ms_ = rtc::TimeMillis();
    for (int i = 0; i < frames; ++i) {
      ASSERT_EQ(0, pipeline.SendFrame(i, key && key(i)));
      for (int step = 0; step < 3; ++step) Step(pipeline);
    }
    for (int step = 0; step < 100; ++step) Step(pipeline);
  }
  void Step(VideoPipeline& pipeline) {
    pipeline.Pump();
    clock_.AdvanceTimeMillis(kStepMs);
    if (!pipeline.renderStream()) return;
    // The render thread runs on real time: let it hand out what has become due.
    const int64_t now = rtc::TimeMillis();
    size_t due = 0;
    for (const auto& d : pipeline.decoded())
      if (d.render_time_ms - 10 <= now) ++due;
    ASSERT_TRUE(testing_support::waitUntil([&] { return pipeline.rendered().size() >= due; }, 10000))
        << pipeline.rendered().size() << " of " << due << " at " << now;
  }
  int IndexOf(const VideoPipeline& pipeline, uint32_t timestamp) const {
    return pipeline.IndexOfRtpTimestamp(timestamp);
  }
  // Every decoded picture matches its source; the decoded time stamps rise.
  void ExpectSourceQuality(const VideoPipeline& pipeline) {
    const auto decoded = pipeline.decoded();
    uint32_t last = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
      if (i > 0) { EXPECT_GT(decoded[i].timestamp, last); }
      last = decoded[i].timestamp;
      const int index = IndexOf(pipeline, decoded[i].timestamp);
      EXPECT_GT(FramePsnr(pipeline.SourceFrame(index), decoded[i].frame), kMinPsnr) << "frame " << index;
    }
  }
  void ExpectRenderedOnTime(const VideoPipeline& pipeline) {
    const auto rendered = pipeline.rendered();
    for (size_t i = 0; i < rendered.size(); ++i) {
      EXPECT_GE(rendered[i].delivered_at_ms, rendered[i].render_time_ms - 10) << "released early";
      if (i > 0) { EXPECT_GT(rendered[i].timestamp, rendered[i - 1].timestamp); }
    }
  }

  rtc::ScopedFakeClock clock_;
  int64_t start_ms_ = 0;
};

TEST_F(VideoPipelineTest, LossFreeFramesArriveInOrderAtTheirRenderTime) {
  VideoPipeline pipeline(PipelineConfig{});
  Run(pipeline, kFrames);
  const auto decoded = pipeline.decoded();
  ASSERT_EQ(static_cast<size_t>(kFrames), decoded.size());
  for (int i = 0; i < kFrames; ++i) EXPECT_EQ(pipeline.RtpTimestampOf(i), decoded[i].timestamp);
  EXPECT_TRUE(decoded[0].key);
  ExpectSourceQuality(pipeline);
  ASSERT_EQ(static_cast<size_t>(kFrames), pipeline.rendered().size());
  ExpectRenderedOnTime(pipeline);
  EXPECT_EQ(0, pipeline.nackRequestsSent());
  // Frames are decoded shortly before their render time: the minimum playout delay after capture.
  for (int i = 5; i < kFrames; ++i) {
    const int64_t sent_at = start_ms_ + i * 3 * kStepMs;
    EXPECT_GE(decoded[i].render_time_ms - sent_at, 100);
    EXPECT_LE(decoded[i].render_time_ms - sent_at, 100 + 3 * kStepMs);
    EXPECT_LE(decoded[i].decoded_at_ms, decoded[i].render_time_ms);
  }
}

TEST_F(VideoPipelineTest, LostPacketIsNackedAndRecovered) {
  VideoPipeline pipeline(PipelineConfig{});
  const uint32_t lost_ts = pipeline.RtpTimestampOf(20);
  int seen = 0;
  pipeline.drop_rtp = [&](const VideoPipeline::LinkPacket& p) {
    // The second packet of frame 20, first transmission only.
    return !p.retransmission && p.header.timestamp == lost_ts && ++seen == 2;
  };
  Run(pipeline, kFrames);
  EXPECT_EQ(1, pipeline.droppedPackets());
  EXPECT_GE(pipeline.nackRequestsSent(), 1);
  EXPECT_GE(pipeline.retransmissionsSent(), 1);
  const auto decoded = pipeline.decoded();
  ASSERT_EQ(static_cast<size_t>(kFrames), decoded.size()) << "nothing is lost after the retransmission";
  EXPECT_EQ(0, pipeline.keyFrameRequestsReceived());
  ExpectSourceQuality(pipeline);
  ExpectRenderedOnTime(pipeline);
}

TEST_F(VideoPipelineTest, LostKeyFrameLeadsToAKeyFrameRequestAndRecovery) {
  VideoPipeline pipeline(PipelineConfig{});
  const uint32_t lost_ts = pipeline.RtpTimestampOf(20);
  pipeline.drop_rtp = [&](const VideoPipeline::LinkPacket& p) { return p.header.timestamp == lost_ts; };
  Run(pipeline, 90, [](int i) { return i == 20; });
  EXPECT_GE(pipeline.keyFrameRequestsReceived(), 1);
  const auto decoded = pipeline.decoded();
  // Frames up to 19 and from the requested key frame on; nothing that refers to the lost one.
  int recovered_at = -1;
  for (const auto& d : decoded) {
    const int index = IndexOf(pipeline, d.timestamp);
    EXPECT_NE(20, index);
    if (index > 20 && recovered_at < 0) {
      recovered_at = index;
      EXPECT_TRUE(d.key) << "decoding resumes with a key frame";
    }
  }
  ASSERT_GT(recovered_at, 20);
  EXPECT_LT(recovered_at, 70) << "recovered within about a second and a half";
  EXPECT_EQ(pipeline.RtpTimestampOf(89), decoded.back().timestamp);
  ExpectSourceQuality(pipeline);
  ExpectRenderedOnTime(pipeline);
}

TEST_F(VideoPipelineTest, WithoutNackALossIsNotRepaired) {
  PipelineConfig config;
  config.nack = false;
  config.render_stream = false;
  VideoPipeline pipeline(config);
  const uint32_t lost_ts = pipeline.RtpTimestampOf(10);
  pipeline.drop_rtp = [&](const VideoPipeline::LinkPacket& p) { return p.header.timestamp == lost_ts; };
  Run(pipeline, 30);
  EXPECT_EQ(0, pipeline.nackRequestsSent());
  EXPECT_EQ(0, pipeline.retransmissionsSent());
  EXPECT_GE(pipeline.keyFrameRequestsReceived(), 1) << "a frame with a missing predecessor asks for a key frame";
  // Frame 10 is gone; decoding goes on (with errors) and is clean again from the next key frame.
  const auto decoded = pipeline.decoded();
  bool clean = false;
  for (const auto& d : decoded) {
    const int index = IndexOf(pipeline, d.timestamp);
    EXPECT_NE(10, index);
    if (index > 10 && d.key) clean = true;
    if (index < 10 || clean) {
      EXPECT_GT(FramePsnr(pipeline.SourceFrame(index), d.frame), kMinPsnr) << "frame " << index;
    }
  }
  EXPECT_TRUE(clean);
  EXPECT_EQ(pipeline.RtpTimestampOf(29), decoded.back().timestamp);
}

}  // namespace
}  // namespace test
}  // namespace webrtc
