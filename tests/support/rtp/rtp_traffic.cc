#include "tests/support/rtp/rtp_traffic.h"

#include <memory>

#include "platform/media/rtp_fragmentation_header.h"
#include "platform/rtp/receive_statistics.h"
#include "platform/rtp/rtcp_transport_feedback.h"
#include "platform/rtp/rtp_format.h"
#include "platform/rtp/rtp_rtcp.h"

namespace testing_support {
namespace {

using namespace webrtc;

class Recorder : public Transport, public TransportSequenceNumberAllocator {
 public:
  bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions&) override {
    (padding_ ? padding : rtp).emplace_back(packet, packet + length);
    return true;
  }
  bool SendRtcp(const uint8_t* packet, size_t length) override {
    rtcp.emplace_back(packet, packet + length);
    return true;
  }
  uint16_t AllocateSequenceNumber() override { return next_++; }
  void padding_mode(bool on) { padding_ = on; }

  std::vector<Packet> rtp;
  std::vector<Packet> padding;
  std::vector<Packet> rtcp;

 private:
  bool padding_ = false;
  uint16_t next_ = 1;
};

constexpr RtpExtensionType kExtensions[] = {
    kRtpExtensionTransmissionTimeOffset, kRtpExtensionAudioLevel,  kRtpExtensionAbsoluteSendTime,
    kRtpExtensionVideoRotation,          kRtpExtensionTransportSequenceNumber,
    kRtpExtensionSFUShort,               kRtpExtensionRapidSync,   kRtpExtensionSFU,
};

// An Annex B H.264 access unit: SPS, PPS and an IDR slice of `slice` bytes (key), or a slice.
Packet h264Frame(bool key, size_t slice) {
  Packet f;
  auto nal = [&f](std::initializer_list<uint8_t> head, size_t body) {
    f.insert(f.end(), {0, 0, 0, 1});
    f.insert(f.end(), head);
    for (size_t i = 0; i < body; ++i) f.push_back(static_cast<uint8_t>(0x11 + i * 7));
  };
  if (key) {
    nal({0x67, 0x42, 0xC0, 0x1F}, 6);
    nal({0x68, 0xCE}, 2);
    nal({0x65, 0x88}, slice);
  } else {
    nal({0x41, 0x9A}, slice);
  }
  return f;
}

// The peer's stream as received, so that reports carry a block about it.
void receivePeerStream(ReceiveStatistics* statistics, const Clock* clock, uint32_t ssrc) {
  for (uint16_t seq = 1; seq <= 20; ++seq) {
    if (seq == 7) continue;  // one loss
    RTPHeader h{};
    h.sequenceNumber = seq;
    h.timestamp = seq * 960u;
    h.ssrc = ssrc;
    h.headerLength = 12;
    h.payloadTypeFrequency = 48000;
    statistics->IncomingPacket(h, 100, false);
  }
  (void)clock;
}

}  // namespace

void fragmentAtStartCodes(const uint8_t* frame, size_t size, RTPFragmentationHeader* fragmentation) {
  const std::vector<NaluSpan> spans = FindNaluSpans(frame, size, nullptr);
  fragmentation->VerifyAndAllocateFragmentationHeader(spans.size());
  for (size_t k = 0; k < spans.size(); ++k) {
    fragmentation->fragmentationOffset[k] = spans[k].offset;
    fragmentation->fragmentationLength[k] = spans[k].length;
  }
}

RtpTraffic recordRtpTraffic(const RtpTrafficIds& ids) {
  SimulatedClock clock(1000000000);
  RtpTraffic out;

  // Video: frames, then padding, then every RTCP type.
  {
    Recorder recorder;
    std::unique_ptr<ReceiveStatistics> statistics(ReceiveStatistics::Create(&clock));
    RtpRtcp::Configuration config;
    config.clock = &clock;
    config.outgoing_transport = &recorder;
    config.receive_statistics = statistics.get();
    config.transport_sequence_number_allocator = &recorder;
    std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(config));
    module->SetSSRC(ids.videoSsrc);
    module->SetRemoteSSRC(ids.peerSsrc);
    module->SetRTCPStatus(kRtcpCompound);
    module->SetCNAME("video@traffic");
    module->SetMaxTransferUnit(500);
    module->SetSequenceNumber(ids.firstVideoSequenceNumber);
    module->SetStorePacketsStatus(true, 100);
    module->RegisterSendPayload("H264", ids.videoPayloadType, 90000, 0, 0);
    for (RtpExtensionType type : kExtensions) module->RegisterSendRtpHeaderExtension(type, static_cast<uint8_t>(type));
    module->SetSendingStatus(true);
    recorder.rtcp.clear();
    for (int i = 0; i < 3; ++i) {
      const Packet frame = h264Frame(i == 0, i == 0 ? 900 : 120);  // the key frame needs FU-A
      RTPFragmentationHeader fragmentation;
      fragmentAtStartCodes(frame.data(), frame.size(), &fragmentation);
      RTPVideoHeader video{};
      video.codec = kRtpVideoH264;
      video.layer.spatialId = 1;
      video.layer.temporalId = static_cast<uint8_t>(i % 2);
      module->SendOutgoingData(i == 0 ? kVideoFrameKey : kVideoFrameDelta, ids.videoPayloadType, 3000u * i,
                               clock.TimeInMilliseconds(), frame.data(), frame.size(), &fragmentation, &video);
      clock.AdvanceTimeMilliseconds(33);
    }
    recorder.padding_mode(true);
    module->TimeToSendPadding(600);
    recorder.padding_mode(false);

    receivePeerStream(statistics.get(), &clock, ids.peerSsrc);
    clock.AdvanceTimeMilliseconds(100);
    module->SendRTCP(kRtcpSr);
    const uint16_t nacks[] = {static_cast<uint16_t>(ids.firstVideoSequenceNumber + 1),
                              static_cast<uint16_t>(ids.firstVideoSequenceNumber + 3)};
    module->SendNACK(nacks, 2);
    LayerNackRequest layered;
    layered[3] = {1, 2};
    module->SendLayerNACK(ids.peerSsrc, layered);
    module->SetKeyFrameRequestMethod(kKeyFrameReqPliRtcp);
    module->RequestKeyFrame();
    module->SetKeyFrameRequestMethod(kKeyFrameReqFirRtcp);
    module->RequestKeyFrame();
    module->SetRemb(450000, {ids.peerSsrc});
    clock.AdvanceTimeMilliseconds(1000);
    module->SendRTCP(kRtcpReport);
    module->UnsetRemb();
    rtcp::TransportFeedback feedback;
    feedback.SetMediaSsrc(ids.peerSsrc);
    feedback.SetBase(77, clock.TimeInMicroseconds());
    feedback.AddReceivedPacket(77, clock.TimeInMicroseconds());
    feedback.AddReceivedPacket(79, clock.TimeInMicroseconds() + 5000);
    module->SendFeedbackPacket(feedback);
    module->SetSendingStatus(false);  // BYE
    out.video = recorder.rtp;
    out.padding = recorder.padding;
    out.rtcp = recorder.rtcp;
  }

  // Audio: Opus frames, and a receiver report of a module that does not send.
  {
    Recorder recorder;
    std::unique_ptr<ReceiveStatistics> statistics(ReceiveStatistics::Create(&clock));
    RtpRtcp::Configuration config;
    config.audio = true;
    config.clock = &clock;
    config.outgoing_transport = &recorder;
    config.receive_statistics = statistics.get();
    std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(config));
    module->SetSSRC(ids.audioSsrc);
    module->SetRemoteSSRC(ids.peerSsrc);
    module->SetRTCPStatus(kRtcpCompound);
    module->SetCNAME("audio@traffic");
    module->RegisterSendPayload("opus", ids.audioPayloadType, 48000, 2, 0);
    module->RegisterSendRtpHeaderExtension(kRtpExtensionAudioLevel, kRtpExtensionAudioLevel);
    module->SetAudioLevel(30);
    receivePeerStream(statistics.get(), &clock, ids.peerSsrc);
    module->SendRTCP(kRtcpRr);
    module->SetSendingStatus(true);
    const uint8_t opus[] = {0xFC, 0xFF, 0xFE, 0x12, 0x34};
    for (uint32_t i = 0; i < 4; ++i) {
      module->SendOutgoingData(kAudioFrameSpeech, ids.audioPayloadType, 960u * i, clock.TimeInMilliseconds(), opus,
                               sizeof(opus), nullptr, nullptr);
      clock.AdvanceTimeMilliseconds(20);
    }
    out.audio = recorder.rtp;
    out.rtcp.insert(out.rtcp.end(), recorder.rtcp.begin(), recorder.rtcp.end());
  }
  return out;
}

}  // namespace testing_support
