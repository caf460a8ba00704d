// Received video RTP packets (plain, RED with ULPFEC blocks) through the video RTP receiver
// into a sink, as the network delivers them.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/media/video_codec.h"
#include "rora/webrtc/video/vie_receiver.h"

namespace {

// Passed to the receiver both as packet sink and as RTP feedback, so received packets end here and
// no decoder runs behind them.
class Sink : public webrtc::VideoPacketSink, public webrtc::RtpFeedback {
 public:
  int32_t incomingPacket(const uint8_t*, size_t, const webrtc::WebRtcRTPHeader&) override { return 0; }
  int32_t OnInitializeDecoder(int8_t, const char[webrtc::kRtpPayloadNameSize], int, size_t, uint32_t) override {
    return 0;
  }
  void OnIncomingSSRCChanged(uint32_t) override {}
  void OnIncomingCSRCChanged(uint32_t, bool) override {}
};

}  // namespace

// Each record: one length byte, then that many packet bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace webrtc;
  // Declared before the receiver, which keeps pointing at it, so it is destroyed after it.
  Sink sink;
  ViEReceiver receiver(&sink, nullptr, &sink, SFU_SIMULCAST, nullptr);
  VideoCodec codec;
  codec.codecType = kVideoCodecH264;
  SetCodecText(codec.plName, sizeof(codec.plName), "H264");
  codec.plType = 100;
  receiver.SetReceiveCodec(codec);
  receiver.GetRtpReceiver()->RegisterReceivePayload("red", 116, 90000, 0, 0);
  receiver.GetRtpReceiver()->RegisterReceivePayload("ulpfec", 117, 90000, 0, 0);
  receiver.SetReceiveExtension(true, kRtpExtensionSFU, 14);
  receiver.SetReceiveRapidSyncStatus(true, 13);
  receiver.StartReceive();
  std::unique_ptr<RtpHeaderParser> parser(RtpHeaderParser::Create());
  // This parser is separate from the receiver, so extension id 14 has to be registered with both.
  parser->RegisterRtpHeaderExtension(kRtpExtensionSFU, 14);
  size_t pos = 0;
  while (pos < size) {
    const size_t length = data[pos++];
    // pos is already past the length byte, so size - pos cannot wrap. The bytes 02 AA BB 05 CC
    // give one two-byte packet, then stop, because 5 is more than the 1 byte left.
    if (length > size - pos) break;
    const uint8_t* packet = data + pos;
    pos += length;
    RTPHeader header;
    // Whatever does not parse as RTP is tried as RTCP, so one input can reach both paths.
    if (parser->Parse(packet, length, &header, true)) {
      receiver.ReceivedRTPPacket(packet, length, ViEReceiver::ArrivalInfo(), header);
    } else {
      receiver.ReceivedRTCPPacket(packet, length);
    }
  }
  return 0;
}
