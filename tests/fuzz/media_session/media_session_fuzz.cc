// Received packets into an audio and a video RTP/RTCP session over the mode-0 congestion
// controller. Input: the first byte picks the call type (0, 1 or 2 by its value modulo 3); then
// records of [kind, u16 length, packet]: kind bits 0-1 pick audio RTP, audio RTCP, video RTP or
// video RTCP, bits 2-7 advance the clock (ms).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtc/time_utils.h"
#include "rora/codec/webrtc_video_coding.h"
#include "rora/media_session/audio_rtp_rtcp.h"
#include "rora/media_session/video_rtp_rtcp.h"
#include "rora/network/yrtp_packet.h"
#include "rora/webrtc/call/congestion_controller.h"
#include "tests/fuzz/fuzz_input.h"

// Builds an audio and a video session with the same call type and simulated clock, then hands them
// the input's records in order. The video session also gets the audio session, the congestion
// controller and the video coding, so these are built before it. Session state carries over from
// one record to the next but not between inputs. The statistics of both sessions are read once the
// records run out.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzInput in(data, size);
  const int callType = in.u8() % 3;
  rtc::ScopedFakeClock fakeClock;
  // Both clocks are set by the same amount, 100000 ms here and 100000000 us below, and later move
  // in equal steps.
  fakeClock.AdvanceTimeMillis(100000);
  webrtc::SimulatedClock clock(100000000);
  webrtc::CongestionController::Environment env;
  env.clock = &clock;
  env.pacer_thread = false;
  webrtc::CongestionController cc(nullptr, nullptr, nullptr, env);
  rora::WebRtcVideoCoding coding(static_cast<webrtc::CallType>(callType), nullptr, nullptr);

  rora::AudioRtpRtcp::Config audioConfig;
  audioConfig.callType = callType;
  audioConfig.clock = &clock;
  auto audioSession = std::make_shared<rora::AudioRtpRtcp>(audioConfig);
  rora::AudioRtpRtcp& audio = *audioSession;
  audio.setLocalSsrc(0x1111);
  // Each packet size is 20 ms at its rate: 160 at 8000, 960 at 48000, 320 at 16000.
  audio.registerReceivePayloads({webrtc::CodecInst::make(0, "PCMU", 8000, 160, 1, 64000),
                                 webrtc::CodecInst::make(111, "opus", 48000, 960, 2, 32000),
                                 webrtc::CodecInst::make(112, "opus", 16000, 320, 1, 20000)});
  audio.enableAudioLevelHeader(true);

  rora::VideoRtpRtcp::Config videoConfig;
  videoConfig.congestionController = &cc;
  videoConfig.videoCoding = &coding;
  videoConfig.audioSession = audioSession;
  videoConfig.callType = callType;
  videoConfig.clock = &clock;
  rora::VideoRtpRtcp video(videoConfig);
  video.setLocalSsrc(0x2222);
  for (const webrtc::VideoCodec& codec : coding.getReceiveCodecs()) video.registerPayload(codec);
  video.setPacketizationMode(callType == 0 ? 1 : 2);

  while (!in.empty()) {
    const uint8_t kind = in.u8();
    const std::vector<uint8_t> bytes = in.piece(true);
    // Gives 0 to 63 ms. Kind 0x2B, for example, advances 10 ms and, with low bits 3, goes to video
    // RTCP.
    const int64_t advance = kind >> 2;
    clock.AdvanceTimeMilliseconds(advance);
    fakeClock.AdvanceTimeMillis(advance);
    auto packet = rora::YRTPPacket::create();
    // A refused payload drops the record, but the time it advanced stays.
    if (!packet->setPayload(bytes.data(), bytes.size())) continue;
    switch (kind & 3) {
      case 0:
        audio.incomingRtpPacket(packet.get(), clock.TimeInMicroseconds());
        break;
      case 1:
        audio.incomingRtcpPacket(packet->payload, static_cast<size_t>(packet->payloadLength));
        break;
      case 2: {
        webrtc::RTPHeader header;
        video.incomingRtpPacket(rora::PacketTime(clock.TimeInMicroseconds(), 0), packet.get(), &header);
        break;
      }
      default:
        video.incomingRtcpPacket(packet.get());
        break;
    }
  }
  // One summary is passed to both calls, so the video call gets it as the audio call left it.
  rora::RtcpReportSummary summary;
  rora::AudioRtpRtcp::StreamStats audioStats;
  audio.receiveStatistics(&summary, &audioStats);
  rora::VideoRtpRtcp::StreamStats videoStats;
  video.rtcpStatistics(&summary, &videoStats);
  return 0;
}
