/*
 * Runs ViESyncModule against real RTP modules and receivers on a simulated clock, with fakes for
 * the coding module and the voice engine. Stream::Send produces a frame and a sender report, the
 * caller advances the clock, and Stream::Deliver feeds them to the receiving side, so the clock at
 * delivery sets the arrival time. RunLateVideo repeats this for two streams with video later than
 * audio and calls Process after each round; the fakes record the delays the module asks for.
 */
#include "rora/webrtc/video/vie_sync_module.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/rtc/time_utils.h"
#include "platform/rtp/rtp_receiver.h"
#include "platform/rtp/rtp_rtcp.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_payload_registry.h"
#include "rora/webrtc/modules/video_coding/include/video_coding.h"
#include "tests/platform/rtp/rtp_test_helpers.h"
#include "tests/support/log_capture.h"

namespace webrtc {
namespace {

class CodingModule : public VideoCodingModule {
 public:
  int64_t TimeUntilNextProcess() override { return 1000; }
  void Process() override {}
  int32_t Delay(uint32_t ssrc) override {
    asked_ssrc = ssrc;
    return 80;
  }
  int32_t SetMinimumPlayoutDelay(uint32_t ms, uint32_t ssrc) override {
    min_playout = static_cast<int>(ms);
    set_ssrc = ssrc;
    return 0;
  }
  // 99 is not used as an SSRC in these tests, so a recorded 0 shows that the module really named
  // the default stream.
  uint32_t asked_ssrc = 99, set_ssrc = 99;
  int min_playout = -1;
};

class Null : public RtpData, public RtpFeedback {
 public:
  int32_t OnReceivedPayloadData(const uint8_t*, size_t, const WebRtcRTPHeader*) override { return 0; }
  bool OnRecoveredPacket(const uint8_t*, size_t) override { return false; }
  int32_t OnInitializeDecoder(int8_t, const char[kRtpPayloadNameSize], int, size_t, uint32_t) override { return 0; }
  void OnIncomingSSRCChanged(uint32_t) override {}
  void OnIncomingCSRCChanged(uint32_t, bool) override {}
};

// One stream: a sending module, a receiving module that gets its sender reports, and an RTP
// receiver that gets its packets.
struct Stream {
  // The receiving module uses ssrc + 1 for itself and ssrc as its remote, so that it takes the
  // sender's reports; with streams at 0x100 and 0x200 the four SSRCs differ. Addresses of members
  // are handed out here, so a Stream must stay where it was built.
  Stream(const Clock* clock, uint32_t ssrc, uint32_t rate)
      : rate(rate), registry(RTPPayloadStrategy::CreateStrategy(false)), parser(RtpHeaderParser::Create()) {
    RtpRtcp::Configuration send;
    send.clock = clock;
    send.outgoing_transport = &sent;
    sender.reset(RtpRtcp::CreateRtpRtcp(send));
    sender->SetSSRC(ssrc);
    sender->SetRTCPStatus(kRtcpCompound);
    sender->RegisterSendPayload("H264", 100, 90000, 0, 0);
    sender->SetSendingStatus(true);
    sender->SetSendingMediaStatus(true);
    RtpRtcp::Configuration receive;
    receive.clock = clock;
    receive.outgoing_transport = &back;
    receive.receiver_only = true;
    receiving.reset(RtpRtcp::CreateRtpRtcp(receive));
    receiving->SetSSRC(ssrc + 1);
    receiving->SetRemoteSSRC(ssrc);
    receiving->SetRTCPStatus(kRtcpCompound);
    rtp_receiver.reset(RtpReceiver::CreateVideoReceiver(clock, &null, &null, &registry));
    rtp_receiver->RegisterReceivePayload("H264", 100, 90000, 0, 0);
  }
  // Sends a frame captured at `capture_ms` and a sender report; delivers both after `delay_ms`
  // (the caller advances the clock in between).
  void Send(int64_t capture_ms) {
    const uint8_t nal[3] = {0x65, 0x88, 0x80};
    // The RTP timestamp is the capture time in ticks of rate: 100000 ms at 90000 gives 9000000,
    // and one second later 9090000. The payload is registered at 90000, so rate has to be the same
    // for packets and reports to agree.
    sender->SendOutgoingData(kVideoFrameKey, 100, static_cast<uint32_t>(capture_ms * rate / 1000), capture_ms, nal,
                             sizeof(nal), nullptr, nullptr);
    sender->SendRTCP(kRtcpSr);
  }
  void Deliver() {
    for (auto& p : sent.rtp) {
      RTPHeader header;
      ASSERT_TRUE(parser->Parse(p.data.data(), p.data.size(), &header));
      PayloadUnion specifics;
      ASSERT_TRUE(registry.PayloadTypeToPayload(100, &specifics));
      rtp_receiver->IncomingRtpPacket(header, p.data.data() + header.headerLength,
                                      p.data.size() - header.headerLength, specifics, true);
    }
    for (auto& p : sent.rtcp) receiving->IncomingRtcpPacket(p.data(), p.size());
    // Emptied so that the next round delivers only its own packets.
    sent.rtp.clear();
    sent.rtcp.clear();
  }
  uint32_t rate;
  // The transports, the callbacks and the registry come before the modules and the receiver that
  // are given their addresses, so they are destroyed after them.
  rtp_test::RecordingTransport sent, back;
  Null null;
  RTPPayloadRegistry registry;
  std::unique_ptr<RtpHeaderParser> parser;
  std::unique_ptr<RtpRtcp> sender, receiving;
  std::unique_ptr<RtpReceiver> rtp_receiver;
};

class Voe : public VoEVideoSync {
 public:
  int GetDelayEstimate(int, int* jitter, int* playout) override {
    *jitter = 30;
    *playout = 10;
    return 0;
  }
  int SetMinimumPlayoutDelay(int, int ms) override {
    // Recorded even when set_result reports a refusal, so a test can see that the delay was asked
    // for.
    min_playout = ms;
    return set_result;
  }
  // Lends the audio stream's objects, which the Stream goes on owning; with no stream set both
  // pointers are null.
  int GetRtpRtcp(int, RtpRtcp** module, RtpReceiver** receiver) override {
    *module = audio ? audio->receiving.get() : nullptr;
    *receiver = audio ? audio->rtp_receiver.get() : nullptr;
    return 0;
  }
  Stream* audio = nullptr;
  int min_playout = -1;
  int set_result = 0;
};

TEST(ViESyncModuleTest, ConfigureResults) {
  CodingModule vcm;
  ViESyncModule sync(&vcm);
  // Channel 2 without a voice engine is an error. Channel -1 is accepted with nothing else given,
  // and Process then still asks for the video delay but sets none.
  EXPECT_EQ(-1, sync.ConfigureSync(2, nullptr, nullptr, nullptr));
  EXPECT_EQ(0, sync.ConfigureSync(-1, nullptr, nullptr, nullptr));
  sync.Process();
  EXPECT_EQ(0u, vcm.asked_ssrc) << "the default stream";
  EXPECT_EQ(-1, vcm.min_playout);
}

// Three seconds of both streams with video arriving 200 ms after audio, a sync step each second.
void RunLateVideo(SimulatedClock* fake, Stream* video, Stream* audio, ViESyncModule* sync) {
  // Each round lasts 20 + 200 + 780 = 1000 ms. Audio takes 20 ms to arrive and video 220 ms, a
  // difference of 200 ms. From the second round on both streams have delivered two sender reports.
  for (int second = 0; second < 3; ++second) {
    const int64_t now = fake->TimeInMilliseconds();
    audio->Send(now);
    video->Send(now);
    fake->AdvanceTimeMilliseconds(20);
    audio->Deliver();
    fake->AdvanceTimeMilliseconds(200);  // video arrives 200 ms after audio
    video->Deliver();
    sync->Process();
    fake->AdvanceTimeMilliseconds(780);
  }
}

TEST(ViESyncModuleTest, LateVideoDelaysAudio) {
  // NTP times in the sender reports follow the simulated clock.
  SimulatedClock fake(int64_t{100000} * 1000);
  const Clock* clock = &fake;
  // Both streams run on the 90 kHz clock of the video modules standing in for them.
  Stream video(clock, 0x100, 90000), audio(clock, 0x200, 90000);
  CodingModule vcm;
  Voe voe;
  voe.audio = &audio;
  ViESyncModule sync(&vcm);
  ASSERT_EQ(0, sync.ConfigureSync(1, &voe, video.receiving.get(), video.rtp_receiver.get()));
  RunLateVideo(&fake, &video, &audio, &sync);
  int relative = 0, target_audio = 0, target_video = 0;
  sync.getStats(&relative, &target_audio, &target_video);
  EXPECT_NEAR(200, relative, 2);
  EXPECT_GT(voe.min_playout, 0) << "audio waits for the late video";
  EXPECT_EQ(target_audio, voe.min_playout);
  EXPECT_EQ(0u, vcm.set_ssrc);
  // Reconfiguring zeroes the remembered results.
  sync.ConfigureSync(1, &voe, video.receiving.get(), video.rtp_receiver.get());
  sync.getStats(&relative, &target_audio, &target_video);
  EXPECT_EQ(0, relative);
}

// A voice delay the channel refuses is a warning; the video target is still set.
TEST(ViESyncModuleTest, ARefusedVoiceDelayIsAWarning) {
  SimulatedClock fake(int64_t{100000} * 1000);
  Stream video(&fake, 0x100, 90000), audio(&fake, 0x200, 90000);
  CodingModule vcm;
  Voe voe;
  voe.audio = &audio;
  voe.set_result = -1;
  ViESyncModule sync(&vcm);
  ASSERT_EQ(0, sync.ConfigureSync(1, &voe, video.receiving.get(), video.rtp_receiver.get()));
  // The error sink first: the warning sink after it lowers the kit's minimum to warnings.
  testing_support::LogCapture errors(rtc::LS_ERROR);
  testing_support::LogCapture warnings(rtc::LS_WARNING);
  RunLateVideo(&fake, &video, &audio, &sync);
  EXPECT_GT(voe.min_playout, 0) << "asked";
  EXPECT_GE(warnings.count("Error setting voice delay."), 1) << warnings.all();
  EXPECT_EQ(errors.count("Error setting voice delay."), 0);
  // Starts at -1, so 0 or more shows that the video target was set although the voice channel
  // refused its delay.
  EXPECT_GE(vcm.min_playout, 0);
}

}  // namespace
}  // namespace webrtc
