/*
 * Sending a picture runs it through the encoder and the RTP module into an in-memory queue, and
 * nothing reaches the receiving side until Pump() empties that queue. Pump() also carries RTCP
 * both ways, runs the modules when they are due and decodes, so a caller alternates sending and
 * pumping while its clock moves on. The object is itself the callback for both ends, which is how
 * encoded data, NACKs, key-frame requests and decoded pictures find their way from one module to
 * the next. The mutex covers the decoded and rendered lists; the queues and counters have no lock.
 */
#include "tests/support/video/video_pipeline.h"

#include "rora/webrtc/modules/video_coding/codecs/h264/h264.h"
#include "tests/support/video/video_test_support.h"

namespace webrtc {
namespace test {

// Both ends are set up from this one structure. Payload type 100 has to agree with the one
// registered at the RTP receiver, and the bitrate ceiling is twice the start rate: 800 kbps gives
// 1600.
VideoCodec PipelineCodecSettings(const PipelineConfig& config) {
  VideoCodec codec;
  VCMCodecDataBase::Codec(kVideoCodecH264, &codec);
  codec.codecType = kVideoCodecH264;
  codec.plType = 100;
  codec.width = static_cast<unsigned short>(config.width);
  codec.height = static_cast<unsigned short>(config.height);
  codec.startBitrate = config.start_kbps;
  codec.maxBitrate = config.start_kbps * 2;
  codec.minBitrate = 50;
  codec.maxFramerate = static_cast<unsigned char>(config.fps);
  codec.qpMax = 40;
  codec.qpMin = 0;
  codec.encodeThreads = 1;
  codec.rateControl = 2;
  SetCodecText(codec.encoderTune, sizeof(codec.encoderTune), "film,zerolatency");
  SetCodecText(codec.encoderPreset, sizeof(codec.encoderPreset), "veryfast");
  return codec;
}

bool VideoPipeline::QueueTransport::SendRtp(const uint8_t* packet, size_t length, const PacketOptions& options) {
  // The bytes are copied because the packet pointer belongs to the caller. Queueing instead of
  // delivering keeps the receiver from running inside the sender's call.
  rtp.emplace_back(std::vector<uint8_t>(packet, packet + length), options.is_retransmit);
  return true;
}

bool VideoPipeline::QueueTransport::SendRtcp(const uint8_t* packet, size_t length) {
  rtcp.emplace_back(packet, packet + length);
  return true;
}

VideoPipeline::VideoPipeline(const PipelineConfig& config)
    : config_(config),
      clock_(Clock::GetRealTimeClock()),
      parser_(RtpHeaderParser::Create()),
      registry_(RTPPayloadStrategy::CreateStrategy(false)) {
  const VideoCodec codec = PipelineCodecSettings(config);

  RtpRtcp::Configuration send_config;
  send_config.clock = clock_;
  send_config.outgoing_transport = &to_receiver_;
  // A key-frame request arriving by RTCP comes back through OnReceivedIntraFrameRequest().
  send_config.intra_frame_callback = this;
  sender_rtp_.reset(RtpRtcp::CreateRtpRtcp(send_config));
  sender_rtp_->SetSSRC(kSenderSsrc);
  sender_rtp_->SetRTCPStatus(kRtcpCompound);
  // Sent packets are stored so that a NACK can be answered by resending them.
  sender_rtp_->SetStorePacketsStatus(true, 600);
  sender_rtp_->SetMaxTransferUnit(1228);
  sender_rtp_->RegisterSendPayload(codec);
  sender_rtp_->SetSendingStatus(true);
  sender_rtp_->SetSendingMediaStatus(true);

  encoder_.reset(H264Encoder::Create());
  sender_vcm_.reset(VideoCodingModuleImpl::Create(clock_, nullptr, ONE_VS_ONE));
  sender_vcm_->RegisterExternalEncoder(encoder_.get(), codec.plType, false);
  sender_vcm_->RegisterTransportCallback(this);
  sender_vcm_->RegisterSendCodec(&codec, 1, 1200);
  // With the dropper on, the module could skip pictures to hold the bitrate, and these would look
  // like losses on the link.
  sender_vcm_->EnableFrameDropper(false);

  RtpRtcp::Configuration receive_config;
  receive_config.clock = clock_;
  receive_config.outgoing_transport = &to_sender_;
  receive_config.receiver_only = true;
  receiver_rtp_.reset(RtpRtcp::CreateRtpRtcp(receive_config));
  receiver_rtp_->SetSSRC(kReceiverSsrc);
  receiver_rtp_->SetRemoteSSRC(kSenderSsrc);
  receiver_rtp_->SetRTCPStatus(kRtcpCompound);
  receiver_rtp_->SetKeyFrameRequestMethod(kKeyFrameReqPliRtcp);
  rtp_receiver_.reset(RtpReceiver::CreateVideoReceiver(clock_, this, this, &registry_));
  rtp_receiver_->RegisterReceivePayload("H264", 100, 90000, 0, 0);

  receiver_vcm_.reset(VideoCodingModuleImpl::Create(clock_, nullptr, ONE_VS_ONE));
  receiver_vcm_->RegisterReceiveCodec(&codec, 1);
  receiver_vcm_->RegisterReceiveCallback(this);
  receiver_vcm_->RegisterFrameTypeCallback(this);
  receiver_vcm_->RegisterPacketRequestCallback(this);
  receiver_vcm_->SetVideoProtection(config.nack ? kProtectionNack : kProtectionNone, true);
  receiver_vcm_->SetNackSettings(50, 250, 1000);
  receiver_vcm_->SetMinimumPlayoutDelay(config.min_playout_delay_ms, 0);
  receiver_vcm_->SetMinReceiverDelay(static_cast<int>(config.min_playout_delay_ms));
  receiver_vcm_->SetRenderDelay(config.render_delay_ms);
  receiver_vcm_->SetDecodeErrorMode(kNoErrors);
  // The same SSRC is passed with each packet in OnReceivedPayloadData(), so this is the receiver
  // that Pump() has to decode from.
  receiver_ = receiver_vcm_->getOrCreateReceiver(kSenderSsrc);

  // Without the render stream, decoded pictures are still listed but rendered() stays empty.
  if (config.render_stream) {
    render_stream_ = new rtc::RefCountedObject<rora::IncomingVideoStream>(0, false, nullptr);
    render_stream_->setRenderDelay(config.render_delay_ms);
    render_stream_->setExternalCallback(this);
    render_stream_->start();
  }
}

VideoPipeline::~VideoPipeline() {
  // The stream calls back into RenderFrame(), which uses mutex_ and rendered_. Both are declared
  // after render_stream_ and so destroyed before it, which means the stream must be stopped first.
  if (render_stream_) render_stream_->stop();
}

VideoFrame VideoPipeline::SourceFrame(int index) const {
  VideoFrame frame = MakePatternFrame(config_.width, config_.height, index);
  // At 30 frames a second the step is 3000 ticks, so index 10 gets 30000.
  frame.set_timestamp(TimestampOf(index));
  return frame;
}

int32_t VideoPipeline::SendFrame(int index, bool key) { return SendPicture(SourceFrame(index), key); }

int32_t VideoPipeline::SendPicture(const VideoFrame& picture, bool key) {
  // A copy, because the render time is set on it and the caller's picture is const.
  VideoFrame frame = picture;
  frame.set_render_time_ms(clock_->TimeInMilliseconds());
  // Requested before the picture is added, so that the request can apply to this very picture.
  if (key) sender_vcm_->IntraFrameRequest(0);
  ++sent_frames_;
  return sender_vcm_->AddVideoFrame(frame);
}

int32_t VideoPipeline::SendData(uint8_t payload_type, const EncodedImage& image,
                                const RTPFragmentationHeader* fragmentation, const RTPVideoHeader* rtp_video_header) {
  return sender_rtp_->SendOutgoingData(image._frameType, static_cast<int8_t>(payload_type), image._timeStamp,
                                       image.capture_time_ms_, image._buffer, image._length, fragmentation,
                                       rtp_video_header);
}

void VideoPipeline::OnReceivedIntraFrameRequest(uint32_t /*ssrc*/) {
  // Counts requests that came over the link; a key frame asked for through SendPicture() is not
  // included.
  ++key_requests_received_;
  sender_vcm_->IntraFrameRequest(0);
}

void VideoPipeline::DeliverRtp(const std::vector<uint8_t>& packet, bool retransmission) {
  LinkPacket link;
  if (!parser_->Parse(packet.data(), packet.size(), &link.header, false)) return;
  link.retransmission = retransmission;
  // Counted before the drop policy is asked, so a resent packet that is then dropped raises both
  // counters.
  if (retransmission) ++retransmissions_sent_;
  if (drop_rtp && drop_rtp(link)) {
    ++dropped_packets_;
    return;
  }
  RTPHeader header = link.header;
  header.payloadTypeFrequency = 90000;
  PayloadUnion specifics;
  if (!registry_.PayloadTypeToPayload(static_cast<int8_t>(header.payloadType), &specifics)) return;
  const size_t header_length = static_cast<size_t>(header.headerLength);
  // The RTP header is cut off and the payload alone passed on. The last argument tells the
  // receiver whether the packet is in order, which a retransmission is not.
  rtp_receiver_->IncomingRtpPacket(header, packet.data() + header_length, packet.size() - header_length, specifics,
                                   !retransmission);
}

void VideoPipeline::Pump() {
  // A repair needs several rounds: a NACK queued by the receiver in one round reaches the sender
  // in the next, and the resent packet is delivered in the round after that. The loop ends early
  // once the queues are empty; after four rounds, whatever is left waits for the next Pump().
  for (int round = 0; round < 4; ++round) {
    while (!to_receiver_.rtp.empty()) {
      auto packet = std::move(to_receiver_.rtp.front());
      to_receiver_.rtp.pop_front();
      DeliverRtp(packet.first, packet.second);
    }
    while (!to_receiver_.rtcp.empty()) {
      auto packet = std::move(to_receiver_.rtcp.front());
      to_receiver_.rtcp.pop_front();
      receiver_rtp_->IncomingRtcpPacket(packet.data(), packet.size());
    }
    while (!to_sender_.rtcp.empty()) {
      // Moved out and popped before the call, so the loop holds no reference into the deque while
      // the module runs and possibly queues more.
      auto packet = std::move(to_sender_.rtcp.front());
      to_sender_.rtcp.pop_front();
      sender_rtp_->IncomingRtcpPacket(packet.data(), packet.size());
    }
    if (sender_rtp_->TimeUntilNextProcess() <= 0) sender_rtp_->Process();
    if (receiver_rtp_->TimeUntilNextProcess() <= 0) receiver_rtp_->Process();
    if (sender_vcm_->TimeUntilNextProcess() <= 0) sender_vcm_->Process();
    if (receiver_vcm_->TimeUntilNextProcess() <= 0) receiver_vcm_->Process();
    // Decode(0) does not wait for a frame. Any result other than VCM_FRAME_NOT_READY, errors
    // included, goes on to the next try, so the limit of 64 keeps the loop finite.
    for (int i = 0; i < 64 && receiver_->Decode(0) != VCM_FRAME_NOT_READY; ++i) {
    }
    if (to_receiver_.rtp.empty() && to_receiver_.rtcp.empty() && to_sender_.rtcp.empty()) break;
  }
}

int32_t VideoPipeline::OnReceivedPayloadData(const uint8_t* payload, size_t size, const WebRtcRTPHeader* header) {
  return receiver_vcm_->IncomingPacket(payload, size, *header, kSenderSsrc);
}

// The request is queued as RTCP and reaches the sender when Pump() next empties that queue.
int32_t VideoPipeline::RequestKeyFrame() { return receiver_rtp_->RequestKeyFrame(); }

int32_t VideoPipeline::ResendPackets(const uint16_t* sequence_numbers, uint16_t length) {
  // Counts requests, not packets: one call naming five sequence numbers adds one.
  ++nack_requests_sent_;
  return receiver_rtp_->SendNACK(sequence_numbers, length);
}

int32_t VideoPipeline::FrameToRender(VideoFrame& frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Decoded d{frame.timestamp(), frame.render_time_ms(), clock_->TimeInMilliseconds(), frame.isKeyFrame, VideoFrame()};
    // With keep_pictures off the entry keeps its times and key flag but holds an empty frame,
    // which saves memory in long runs.
    if (config_.keep_pictures) d.frame.CopyFrame(frame);
    decoded_.push_back(std::move(d));
  }
  // Handed on after the lock is released, because RenderFrame() takes the same non-recursive
  // mutex.
  if (render_stream_) render_stream_->RenderFrame(0, frame);
  return 0;
}

int32_t VideoPipeline::RenderFrame(const uint32_t /*stream_id*/, const VideoFrame& frame) {
  // Needed because the render stream delivers on its own thread while a test may be reading the
  // list.
  std::lock_guard<std::mutex> lock(mutex_);
  rendered_.push_back({frame.timestamp(), frame.render_time_ms(), clock_->TimeInMilliseconds()});
  return 0;
}

std::vector<VideoPipeline::Decoded> VideoPipeline::decoded() const {
  // The caller gets a copy made under the lock, so later frames do not change it.
  std::lock_guard<std::mutex> lock(mutex_);
  return decoded_;
}

std::vector<VideoPipeline::Rendered> VideoPipeline::rendered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rendered_;
}

}  // namespace test
}  // namespace webrtc
