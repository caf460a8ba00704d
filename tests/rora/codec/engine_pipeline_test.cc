// Two video engines joined by RTP/RTCP modules and a lossy in-memory link: frames go through the
// sending engine (scaling, encoder, payload router), the video RTP receiver and the receiving
// engine's coding module and decode thread, on the real clock.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtp/payload_router.h"
#include "platform/rtp/rtp_rtcp.h"
#include "rora/codec/webrtc_video_coding.h"
#include "rora/webrtc/video/vie_receiver.h"
#include "tests/support/video/coding_callback.h"
#include "tests/support/video/video_test_support.h"
#include "tests/support/wait_until.h"

namespace rora {
namespace {

constexpr uint32_t kSenderSsrc = 0x5151;

// Queues packets instead of delivering them. The retransmit flag is kept with each RTP packet so
// that the test can lose an original and let its repetition through.
class Link : public webrtc::Transport {
 public:
  bool SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions& options) override {
    std::lock_guard<std::mutex> lock(mutex);
    rtp.emplace_back(std::vector<uint8_t>(packet, packet + length), options.is_retransmit);
    return true;
  }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    std::lock_guard<std::mutex> lock(mutex);
    rtcp.emplace_back(packet, packet + length);
    return true;
  }
  std::mutex mutex;
  std::deque<std::pair<std::vector<uint8_t>, bool>> rtp;
  std::deque<std::vector<uint8_t>> rtcp;
};

// The receiving side's callbacks. Key frame requests and NACKs go out as RTCP through the
// receiver's own module, and from there over the link back to the sender.
class Receiving : public testing_support::QuietCodingCallback, public webrtc::RtpFeedback {
 public:
  void requestKeyFrame() override { rtp->RequestKeyFrame(); }
  void resendPackets(const uint16_t* seqs, uint16_t count) override {
    ++nacks;
    rtp->SendNACK(seqs, count);
  }
  void onDecodedFrame(webrtc::VideoFrame& frame) override {
    // The frame is only lent for the call, so a copy is kept. The lock is needed because decoding
    // runs on the engine's thread while the test polls count.
    webrtc::VideoFrame copy;
    copy.CopyFrame(frame);
    std::lock_guard<std::mutex> lock(mutex);
    frames.push_back(copy);
  }
  int32_t OnInitializeDecoder(int8_t, const char[webrtc::kRtpPayloadNameSize], int, size_t, uint32_t) override {
    return 0;
  }
  void OnIncomingSSRCChanged(uint32_t) override {}
  void OnIncomingCSRCChanged(uint32_t, bool) override {}
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return frames.size();
  }
  webrtc::RtpRtcp* rtp = nullptr;
  std::mutex mutex;
  std::vector<webrtc::VideoFrame> frames;
  std::atomic<int> nacks{0};
};

class KeyRequests : public webrtc::RtcpIntraFrameObserver {
 public:
  void OnReceivedIntraFrameRequest(uint32_t) override {
    // The observer goes into the sender module's configuration before the sending engine exists,
    // so the pointer stays null until the test sets it.
    if (engine) engine->requestKeyFrame();
  }
  WebRtcVideoCoding* engine = nullptr;
};

WebRtcVideoCoding::EncoderParams Params() {
  WebRtcVideoCoding::EncoderParams p;
  p.x264Tune = "zerolatency";
  p.x264Preset = "veryfast";
  p.encodeThreads = 1;
  p.startBitrate = 800;
  p.minVideoDelayMs = 100;
  // The test expects every one of its frames at the far end, so the encoder must not drop some to
  // hold its bitrate.
  p.frameDropper = false;
  return p;
}

TEST(EnginePipelineTest, FramesCrossTwoEnginesAndALostPacketIsRecovered) {
  Link to_receiver, to_sender;
  KeyRequests key_requests;
  webrtc::RtpRtcp::Configuration send_config;
  send_config.outgoing_transport = &to_receiver;
  send_config.intra_frame_callback = &key_requests;
  std::unique_ptr<webrtc::RtpRtcp> sender_rtp(webrtc::RtpRtcp::CreateRtpRtcp(send_config));
  sender_rtp->SetSSRC(kSenderSsrc);
  sender_rtp->SetRTCPStatus(webrtc::kRtcpCompound);
  // Sent packets have to be kept, or the sender could not answer the NACK for the lost one.
  sender_rtp->SetStorePacketsStatus(true, 600);
  sender_rtp->SetMaxTransferUnit(1228);
  sender_rtp->RegisterSendPayload("H264", 100, 90000, 0, 0);
  sender_rtp->SetSendingStatus(true);
  sender_rtp->SetSendingMediaStatus(true);

  WebRtcVideoCoding sender;
  key_requests.engine = &sender;
  sender.setEncoderParams(Params());
  ASSERT_TRUE(sender.initEncoder());
  webrtc::PayloadRouter router;
  router.SetSendingRtpModules({sender_rtp.get()});
  sender.setRtpRtcpModule(&router);

  webrtc::RtpRtcp::Configuration receive_config;
  receive_config.outgoing_transport = &to_sender;
  receive_config.receiver_only = true;
  std::unique_ptr<webrtc::RtpRtcp> receiver_rtp(webrtc::RtpRtcp::CreateRtpRtcp(receive_config));
  receiver_rtp->SetSSRC(0x6262);
  // The feedback has to name the stream it is about, so the receiver's module is told the sender's
  // SSRC.
  receiver_rtp->SetRemoteSSRC(kSenderSsrc);
  receiver_rtp->SetRTCPStatus(webrtc::kRtcpCompound);

  Receiving receiving;
  receiving.rtp = receiver_rtp.get();
  WebRtcVideoCoding receiver;
  receiver.registerCallback(&receiving);
  receiver.setEncoderParams(Params());
  ASSERT_TRUE(receiver.initEncoder());
  webrtc::ViEReceiver vie(&receiver, nullptr, &receiving, webrtc::ONE_VS_ONE, nullptr);
  webrtc::VideoCodec codec = receiver.getReceiveCodecs()[0];
  ASSERT_TRUE(vie.SetReceiveCodec(codec));
  vie.SetRtpRtcpModule(receiver_rtp.get());
  vie.SetNackStatus(true, 100);
  vie.StartReceive();
  ASSERT_EQ(0, receiver.start());

  std::unique_ptr<webrtc::RtpHeaderParser> parser(webrtc::RtpHeaderParser::Create());
  int frame15_packets = 0;
  // Moves everything queued on the link one round further and runs the modules that are due. No
  // process thread does this here, so RTCP, retransmissions and the coding module's timers advance
  // only when pump is called.
  auto pump = [&] {
    std::deque<std::pair<std::vector<uint8_t>, bool>> rtp;
    std::deque<std::vector<uint8_t>> to_receiver_rtcp, to_sender_rtcp;
    {
      // The queues are swapped out and the lock released before any packet is handled. Handling
      // one can make a module send at once, for example a retransmission after a NACK, and that
      // takes the same mutex, which is not recursive.
      std::lock_guard<std::mutex> lock(to_receiver.mutex);
      rtp.swap(to_receiver.rtp);
      to_receiver_rtcp.swap(to_receiver.rtcp);
    }
    {
      std::lock_guard<std::mutex> lock(to_sender.mutex);
      to_sender_rtcp.swap(to_sender.rtcp);
    }
    for (auto& packet : rtp) {
      webrtc::RTPHeader header;
      if (!parser->Parse(packet.first.data(), packet.first.size(), &header)) continue;
      // The module adds its random start to the timestamps it sends, so frame 15 is found at that
      // start plus 45000.
      const uint32_t frame15 = sender_rtp->StartTimestamp() + 15 * 3000;
      // Only originals are counted, and the first one of frame 15 is skipped. Its other packets
      // and all retransmissions pass, so the frame can be completed only through a NACK.
      if (!packet.second && header.timestamp == frame15 && ++frame15_packets == 1) continue;  // lost once
      vie.ReceivedRTPPacket(packet.first.data(), packet.first.size(), webrtc::ViEReceiver::ArrivalInfo(), header);
    }
    for (auto& packet : to_receiver_rtcp) vie.ReceivedRTCPPacket(packet.data(), packet.size());
    for (auto& packet : to_sender_rtcp) sender_rtp->IncomingRtcpPacket(packet.data(), packet.size());
    if (sender_rtp->TimeUntilNextProcess() <= 0) sender_rtp->Process();
    if (receiver_rtp->TimeUntilNextProcess() <= 0) receiver_rtp->Process();
    auto* vcm = receiver.getCodingModule();
    if (vcm->TimeUntilNextProcess() <= 0) vcm->Process();
  };

  constexpr int kFrames = 45;
  for (int i = 0; i < kFrames; ++i) {
    webrtc::VideoFrame frame = webrtc::test::MakePatternFrame(320, 240, i);
    // 3000 ticks of the 90 kHz clock are a thirtieth of a second. The three sleeps of 11 ms below
    // keep the real time between frames close to that.
    frame.set_timestamp(static_cast<uint32_t>(i * 3000));
    frame.set_render_time_ms(rtc::TimeMillis());
    sender.encodeFrame(frame);
    for (int step = 0; step < 3; ++step) {
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(11));
    }
  }
  EXPECT_TRUE(testing_support::waitUntil(
      [&] {
        // The link has to be pumped while waiting as well, since the last frames and any
        // outstanding retransmission are still on their way after the loop.
        pump();
        return receiving.count() == static_cast<size_t>(kFrames);
      },
      10000));
  // Ends decoding before the frames are read below without the lock.
  receiver.stop();

  EXPECT_GE(receiving.nacks.load(), 1);
  // Has to be an assertion that ends the test, because the loop indexes frames up to kFrames.
  ASSERT_EQ(static_cast<size_t>(kFrames), receiving.frames.size());
  for (int i = 0; i < kFrames; ++i) {
    const webrtc::VideoFrame& decoded = receiving.frames[i];
    // Timestamps are compared by position, so this checks the order too: frame 15 must not come
    // after 16 because its packet was late.
    EXPECT_EQ(sender_rtp->StartTimestamp() + static_cast<uint32_t>(i * 3000), decoded.timestamp());
    EXPECT_EQ(kSenderSsrc, decoded.ssrc);
    // The pattern is generated again from the index. Compression makes an exact match impossible,
    // so a PSNR above 30 dB decides that the picture is the right one.
    EXPECT_GT(webrtc::test::FramePsnr(webrtc::test::MakePatternFrame(320, 240, i), decoded), 30.0) << i;
  }
  EXPECT_EQ(2, receiver.streamState(kSenderSsrc));
}

}  // namespace
}  // namespace rora
