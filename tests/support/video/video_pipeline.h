// A one-to-one video path in one process, for tests and measuring tools: the x264 encoder
// adapter behind a send coding module and an RTP/RTCP module, an in-memory link whose policy
// may drop packets, and a receiving RTP/RTCP module, RTP receiver, receive coding module (jitter
// buffer, NACK, key-frame requests, decoder adapter) and optionally the render stream. Time is
// the kit clock, so a ScopedFakeClock drives it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/video_encoder.h"
#include "platform/rtp/rtp_receiver.h"
#include "platform/rtp/rtp_rtcp.h"
#include "rora/video_render/incoming_video_stream.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_payload_registry.h"
#include "rora/webrtc/modules/video_coding/video_coding_impl.h"

namespace webrtc {
namespace test {

struct PipelineConfig {
  int width = 320;
  int height = 240;
  int fps = 30;
  unsigned start_kbps = 800;
  bool nack = true;
  uint32_t min_playout_delay_ms = 100;
  uint32_t render_delay_ms = 10;
  bool render_stream = true;  // decoded frames pass the render stream (its own thread)
  bool keep_pictures = true;  // decoded() holds a copy of each picture
};

// The H.264 send and receive settings of the path.
VideoCodec PipelineCodecSettings(const PipelineConfig& config);

class VideoPipeline : public VCMPacketizationCallback,
                      public RtcpIntraFrameObserver,
                      public RtpData,
                      public RtpFeedback,
                      public VCMFrameTypeCallback,
                      public VCMPacketRequestCallback,
                      public VCMReceiveCallback,
                      public VideoRenderCallback {
 public:
  static constexpr uint32_t kSenderSsrc = 0x1111;
  static constexpr uint32_t kReceiverSsrc = 0x2222;

  struct Decoded {
    uint32_t timestamp;
    int64_t render_time_ms;
    int64_t decoded_at_ms;
    bool key;
    VideoFrame frame;
  };
  struct Rendered {
    uint32_t timestamp;
    int64_t render_time_ms;
    int64_t delivered_at_ms;
  };
  struct LinkPacket {
    RTPHeader header;
    bool retransmission;
  };

  explicit VideoPipeline(const PipelineConfig& config);
  ~VideoPipeline() override;

  // The source picture of frame `index` (a moving pattern) and its RTP time stamp.
  VideoFrame SourceFrame(int index) const;
  uint32_t TimestampOf(int index) const { return static_cast<uint32_t>(index) * (90000 / config_.fps); }
  // The RTP time stamp frame `index` travels with (the sender adds its start offset), and back.
  uint32_t RtpTimestampOf(int index) const { return sender_rtp_->StartTimestamp() + TimestampOf(index); }
  int IndexOfRtpTimestamp(uint32_t rtp_timestamp) const {
    return static_cast<int>((rtp_timestamp - sender_rtp_->StartTimestamp()) / (90000 / config_.fps));
  }
  // Encodes and sends frame `index`; `key` asks for a key frame.
  int32_t SendFrame(int index, bool key = false);
  // Sends a prepared picture (its time stamp is taken as it is).
  int32_t SendPicture(const VideoFrame& picture, bool key = false);
  // Carries packets over the link both ways, runs the modules and decodes what is due.
  void Pump();

  // Link policy for media packets towards the receiver: true drops the packet.
  std::function<bool(const LinkPacket&)> drop_rtp;

  std::vector<Decoded> decoded() const;
  std::vector<Rendered> rendered() const;
  int keyFrameRequestsReceived() const { return key_requests_received_; }
  int nackRequestsSent() const { return nack_requests_sent_; }
  int retransmissionsSent() const { return retransmissions_sent_; }
  int droppedPackets() const { return dropped_packets_; }
  size_t sentFrames() const { return sent_frames_; }
  rora::IncomingVideoStream* renderStream() { return render_stream_.get(); }
  vcm::VideoReceiver& receiver() { return *receiver_; }

  // VCMPacketizationCallback (sender's encoded output)
  int32_t SendData(uint8_t payload_type, const EncodedImage& image, const RTPFragmentationHeader* fragmentation,
                   const RTPVideoHeader* rtp_video_header) override;
  // RtcpIntraFrameObserver (sender)
  void OnReceivedIntraFrameRequest(uint32_t ssrc) override;
  // RtpData / RtpFeedback (receiver)
  int32_t OnReceivedPayloadData(const uint8_t* payload, size_t size, const WebRtcRTPHeader* header) override;
  bool OnRecoveredPacket(const uint8_t*, size_t) override { return false; }
  int32_t OnInitializeDecoder(int8_t, const char[kRtpPayloadNameSize], int, size_t, uint32_t) override { return 0; }
  void OnIncomingSSRCChanged(uint32_t) override {}
  void OnIncomingCSRCChanged(uint32_t, bool) override {}
  // Receive coding module callbacks
  int32_t RequestKeyFrame() override;
  int32_t ResendPackets(const uint16_t* sequence_numbers, uint16_t length) override;
  int32_t FrameToRender(VideoFrame& frame) override;
  // Render stream output
  int32_t RenderFrame(const uint32_t stream_id, const VideoFrame& frame) override;

 private:
  class QueueTransport : public Transport {
   public:
    bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions& options) override;
    bool SendRtcp(const uint8_t* packet, size_t length) override;
    std::deque<std::pair<std::vector<uint8_t>, bool>> rtp;
    std::deque<std::vector<uint8_t>> rtcp;
  };
  void DeliverRtp(const std::vector<uint8_t>& packet, bool retransmission);

  const PipelineConfig config_;
  const Clock* const clock_;
  QueueTransport to_receiver_;
  QueueTransport to_sender_;
  std::unique_ptr<RtpRtcp> sender_rtp_;
  std::unique_ptr<VideoEncoder> encoder_;
  std::unique_ptr<VideoCodingModuleImpl> sender_vcm_;
  std::unique_ptr<RtpRtcp> receiver_rtp_;
  std::unique_ptr<RtpHeaderParser> parser_;
  RTPPayloadRegistry registry_;
  std::unique_ptr<RtpReceiver> rtp_receiver_;
  std::unique_ptr<VideoCodingModuleImpl> receiver_vcm_;
  std::shared_ptr<vcm::VideoReceiver> receiver_;
  rtc::scoped_refptr<rora::IncomingVideoStream> render_stream_;
  mutable std::mutex mutex_;
  std::vector<Decoded> decoded_;
  std::vector<Rendered> rendered_;
  int key_requests_received_ = 0;
  int nack_requests_sent_ = 0;
  int retransmissions_sent_ = 0;
  int dropped_packets_ = 0;
  size_t sent_frames_ = 0;
};

}  // namespace test
}  // namespace webrtc
