#include "rora/codec/rora_decoder_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/video_coding/codec_database.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

using webrtc::vcm::VideoReceiver;

class CountingDecoder : public webrtc::VideoDecoder {
 public:
  explicit CountingDecoder(bool late) : late_(late) {}
  int32_t InitDecode(const webrtc::VideoCodec*, int32_t) override { return 0; }
  int32_t Decode(const webrtc::EncodedImage&, bool, const webrtc::RTPFragmentationHeader*,
                 const webrtc::CodecSpecificInfo*, int64_t) override {
    ++decoded;
    return 0;
  }
  int32_t RegisterDecodeCompleteCallback(webrtc::DecodedImageCallback*) override { return 0; }
  int32_t Release() override { return 0; }
  int32_t Reset() override { return 0; }
  bool PrefersLateDecoding() const override { return late_; }
  std::atomic<int> decoded{0};

 private:
  const bool late_;
};

// One receiver of a group call on a decode thread, fed single-packet frames.
class DecodeThreadTest : public ::testing::Test {
 protected:
  void SetUpReceiver(bool lateDecoding, int minPlayoutDelayMs) {
    receiver_.reset();  // before the decoder it uses
    decoder_ = std::make_unique<CountingDecoder>(lateDecoding);
    webrtc::ReceiverSettings settings;
    settings.min_playout_delay_ms = static_cast<uint32_t>(minPlayoutDelayMs);
    receiver_ = std::make_shared<VideoReceiver>(webrtc::Clock::GetRealTimeClock(), nullptr, settings,
                                                webrtc::SFU_SIMULCAST, 9);
    webrtc::VideoCodec codec;
    webrtc::VCMCodecDataBase::Codec(webrtc::kVideoCodecI420, &codec);
    codec.width = 4;
    codec.height = 2;
    receiver_->RegisterExternalDecoder(decoder_.get(), 100);
    receiver_->RegisterReceiveCodec(&codec, 1, false);
  }
  void Attach(RoraDecoderThread& thread) {
    thread.addReceiver(receiver_);
    receiver_->attachToDecodeThread(&thread);
  }
  void SendKeyFrame(uint16_t seq) {
    webrtc::WebRtcRTPHeader h{};
    webrtc::ClearRtpHeader(&h.header);
    h.header.sequenceNumber = seq;
    h.header.timestamp = seq * 3000u;
    h.header.payloadType = 100;
    h.header.markerBit = true;
    h.frameType = webrtc::kVideoFrameKey;
    h.type.Video.codec = webrtc::kRtpVideoGeneric;
    h.type.Video.isFirstPacket = true;
    h.type.Video.width = 4;
    h.type.Video.height = 2;
    h.header.layerCounters[0] = seq;  // layer 0/0's own sequence
    const uint8_t picture[12] = {};
    ASSERT_EQ(0, receiver_->IncomingPacket(picture, sizeof(picture), h));
  }
  void TearDown() override {
    if (receiver_) receiver_->detachFromDecodeThread();
  }

  std::unique_ptr<CountingDecoder> decoder_;
  std::shared_ptr<VideoReceiver> receiver_;
};

TEST_F(DecodeThreadTest, ReceiversWithoutFramesLeaveTheThreadWaitingForPackets) {
  SetUpReceiver(false, 0);
  RoraDecoderThread thread("videoDecodeThread_0", 2);
  Attach(thread);
  ASSERT_EQ(0, thread.start());
  ASSERT_TRUE(testing_support::waitUntil([&] { return thread.turns() >= 1; }));
  const int before = thread.turns();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  // One turn per 100 ms wait at most; polling every 10 ms would make about 90.
  EXPECT_LE(thread.turns() - before, 15);
  EXPECT_EQ(0, thread.stop());
}

TEST_F(DecodeThreadTest, APacketThatCompletesAFrameEndsTheWait) {
  SetUpReceiver(false, 0);
  // The waits would outlast the test: only the packet can end them.
  RoraDecoderThread thread("videoDecodeThread_0", 2, true, 60000);
  Attach(thread);
  ASSERT_EQ(0, thread.start());
  ASSERT_TRUE(testing_support::waitUntil([&] { return thread.turns() >= 1; }));
  SendKeyFrame(1);
  EXPECT_TRUE(testing_support::waitUntil([&] { return decoder_->decoded.load() == 1; }, 20000));
  std::future<int> stopped = std::async(std::launch::async, [&] { return thread.stop(); });
  ASSERT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(20))) << "stop hangs";
  EXPECT_EQ(0, stopped.get());
}

// The meeting engine's threads have no wake event: they sleep 100 ms without receivers (the idle
// wait, longer here) and 10 ms when nothing was decoded, and neither work nor stop cuts a sleep short.
TEST_F(DecodeThreadTest, TheMeetingFormSleepsWhateverArrives) {
  using Clock = std::chrono::steady_clock;
  constexpr int kIdleMs = 1500;
  const auto sinceMs = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
  };
  {
    SCOPED_TRACE("a receiver without frames: 10 ms sleeps, not a wait for packets");
    SetUpReceiver(false, 0);
    RoraDecoderThread thread("videoDecodeThread_0", 2, false, 60000);
    Attach(thread);
    ASSERT_EQ(0, thread.start());
    EXPECT_TRUE(testing_support::waitUntil([&] { return thread.turns() >= 5; }, 20000));
    EXPECT_EQ(0, thread.stop());
    receiver_->detachFromDecodeThread();
  }
  {
    SCOPED_TRACE("a receiver and its frame arriving in the idle sleep wait for its end");
    SetUpReceiver(false, 0);
    RoraDecoderThread thread("videoDecodeThread_0", 2, false, kIdleMs);
    const Clock::time_point started = Clock::now();
    ASSERT_EQ(0, thread.start());
    ASSERT_TRUE(testing_support::waitUntil([&] { return thread.turns() >= 1; }));
    Attach(thread);
    SendKeyFrame(1);
    ASSERT_TRUE(testing_support::waitUntil([&] { return decoder_->decoded.load() == 1; }, 20000));
    EXPECT_GE(sinceMs(started), kIdleMs);
    EXPECT_EQ(0, thread.stop());
    receiver_->detachFromDecodeThread();
  }
  {
    SCOPED_TRACE("stop waits for the sleep to end");
    RoraDecoderThread thread("videoDecodeThread_0", 2, false, kIdleMs);
    const Clock::time_point started = Clock::now();
    ASSERT_EQ(0, thread.start());
    ASSERT_TRUE(testing_support::waitUntil([&] { return thread.turns() >= 1; }));
    EXPECT_EQ(0, thread.stop());
    EXPECT_GE(sinceMs(started), kIdleMs);
  }
}

TEST_F(DecodeThreadTest, AFrameWaitingForItsTimeIsDecodedWhenDueWithoutPolling) {
  SetUpReceiver(true, 300);
  RoraDecoderThread thread("videoDecodeThread_0", 2, true, 60000);
  Attach(thread);
  ASSERT_EQ(0, thread.start());
  ASSERT_TRUE(testing_support::waitUntil([&] { return thread.turns() >= 1; }));
  const int before = thread.turns();
  SendKeyFrame(1);
  ASSERT_TRUE(testing_support::waitUntil([&] { return decoder_->decoded.load() == 1; }, 20000));
  // The packet's turn finds the frame early, the next one comes when it is due (and decodes it,
  // then waits again); polling every 10 ms would take some 30 turns over the 300 ms.
  EXPECT_LE(thread.turns() - before, 6);
  EXPECT_EQ(0, thread.stop());
}

// The thread's turns keep their copy of the receiver list while it stays the same; a receiver taken off the list is
// let go once the turn holding it ends, and a stopped thread holds none.
TEST_F(DecodeThreadTest, ReceiversTakenOffTheListAreLetGo) {
  for (const bool wakeEvent : {true, false}) {
    SCOPED_TRACE(wakeEvent ? "with a wake event" : "the meeting form");
    SetUpReceiver(false, 0);
    RoraDecoderThread thread("videoDecodeThread_0", 2, wakeEvent, 20);
    Attach(thread);
    ASSERT_EQ(0, thread.start());
    ASSERT_TRUE(testing_support::waitUntil([&] { return thread.turns() >= 3; }));
    std::weak_ptr<VideoReceiver> dropped = receiver_;
    ASSERT_TRUE(thread.dropReceiver(receiver_));
    receiver_->detachFromDecodeThread();
    receiver_.reset();
    EXPECT_TRUE(testing_support::waitUntil([&] { return dropped.expired(); }, 20000)) << "dropped while running";

    SetUpReceiver(false, 0);
    Attach(thread);
    const int before = thread.turns();
    ASSERT_TRUE(testing_support::waitUntil([&] { return thread.turns() >= before + 3; }));
    EXPECT_EQ(0, thread.stop());
    EXPECT_EQ(0, thread.clearReceivers());
    std::weak_ptr<VideoReceiver> cleared = receiver_;
    receiver_.reset();
    EXPECT_TRUE(cleared.expired()) << "held by the stopped thread";
  }
}

TEST_F(DecodeThreadTest, AReceiverThatOutlivesItsThreadKeepsNoLinkToIt) {
  SetUpReceiver(false, 0);
  auto thread = std::make_unique<RoraDecoderThread>("videoDecodeThread_0", 2);
  Attach(*thread);
  ASSERT_EQ(0, thread->start());
  ASSERT_TRUE(testing_support::waitUntil([&] { return thread->turns() >= 1; }));
  EXPECT_EQ(thread.get(), receiver_->decodeThread());
  // Cleared, as the video coding's stop does: the receiver is off the list and off the thread.
  EXPECT_EQ(0, thread->clearReceivers());
  EXPECT_EQ(nullptr, receiver_->decodeThread());
  EXPECT_FALSE(receiver_->detachFromDecodeThread());
  Attach(*thread);
  thread.reset();
  EXPECT_EQ(nullptr, receiver_->decodeThread()) << "destroyed with the receiver on its list";
  SendKeyFrame(1);  // a packet that completes a frame wakes no thread
  EXPECT_FALSE(receiver_->detachFromDecodeThread());
}

}  // namespace
}  // namespace rora
