// Sockets, the TCP relay, SRTP, the packet dispatcher, the receive path and the send paths of the
// group call peer.
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/conference/controller/yrtp_server_info.h"
#include "rora/conference/groupcall/group_call_peer.h"
#include "rora/media_session/max_packet_size.h"
#include "rora/network/udp_io_thread.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace groupcall {
namespace {

// One datagram's bytes, on the sender's stack: every sent packet passes here.
struct PeerDatagram {
  uint8_t bytes[1500];
  int size = 0;
  uint8_t* data() { return bytes; }
};

// Zero-filled behind the packet, up to `padTo` when that is longer.
bool serializePadded(const YRTPPacketPtr& packet, int padTo, PeerDatagram& out) {
  std::memset(out.bytes, 0, sizeof(out.bytes));
  const int32_t n = packet->serializeTo(out.bytes, static_cast<int32_t>(sizeof(out.bytes)));
  if (n <= 0) return false;
  out.size = n < padTo && padTo < static_cast<int>(sizeof(out.bytes)) ? padTo : n;
  return true;
}

// A refused end request is tried this often, this many ms apart.
constexpr int kEndRequestAttempts = 51;
constexpr int kEndRequestRetryMs = 20;
// The sub-command of an end request that removes a partner rather than ending this member.
constexpr uint8_t kKickPartnerSubCmd = 2;

}  // namespace

// ------------------------------------------------------------------ sockets

bool GroupCallPeer::_createSockets() {
  // The old thread is joined by its destruction; its handler is read by that thread until then.
  releaseUdpThread();
  // The meeting's configuration names its retry switch "enableRetryUdpIO".
  const bool retry = options_.flavor == GroupCallController::Flavor::Meeting ? config_.enableRetryUdpIO
                                                                              : config_.retryNwEnable > 0;
  auto udp = std::make_unique<UdpIOThread>(config_.nwPipe, false, config_.setSocketDF > 0, true, retry, false, false,
                                           false);
  UdpSocketConfig socketConfig;
  socketConfig.selectTimeoutMs = config_.selectTimeoutMs;
  udp->setSocketConfig(socketConfig);
  udp->setRetryParams(config_.retryNwQueue, config_.retryNwTimeMs);
  udp->reset();
  udp->setHandler(this);
  // The sockets are open before the thread starts: its first wait already watches them (a socket
  // added during a wait is only watched from the next one, up to "selectTimeoutMs" later).
  // An IPv6 server needs a dual-stack socket, which also reaches the IPv4 servers of the list.
  int family = controller_.hasIPv6Server() ? kFamilyIPv6 : kFamilyIPv4;
  bool opened = false;
  for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
    UdpSocketRequest request;
    request.family = family;
    if (udp->openSockets(request)) {
      opened = true;
      RORA_LOG("Create socket rtp = %d, rtpport = %d, rtcpPort = %d", request.socket, request.rtpPort,
               request.rtcpPort);
    } else if (family == kFamilyIPv6) {
      RORA_LOG_ERROR("Create IPv6 socket failed, IPv4 only");
      family = kFamilyIPv4;
    }
  }
  udp->start();
  {
    std::lock_guard<std::mutex> g(udpLock_);
    udpIOThread_ = std::move(udp);
  }
  // Reported to the caller: a meeting without a socket cannot reach its server.
  if (!opened) RORA_LOG_ERROR("Create socket failed after 5 attempts");
  return opened;
}

uint32_t GroupCallPeer::getLocalIPv4() {
  // The configured resolver's port 53: connecting sends nothing, it only picks the route.
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(53);
  if (inet_pton(AF_INET, config_.resolverAddress.c_str(), &to.sin_addr) != 1) return 0;
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  uint32_t result = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0) {
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) result = local.sin_addr.s_addr;
  }
  ::close(fd);
  return result;
}

void GroupCallPeer::addServerAddress(GroupServerInfo server) {
  if (server.rtpIp.empty() || server.rtpPort <= 0 || server.rtcpIp.empty() || server.rtcpPort <= 0 ||
      server.type == 1)
    return;
  std::lock_guard<std::mutex> g(udpLock_);
  if (udpIOThread_) udpIOThread_->updateAddress(server.rtpIp, server.rtpPort, server.rtcpIp, server.rtcpPort);
}

void GroupCallPeer::releaseUdpThread() {
  std::unique_ptr<UdpIOThreadIf> udp;
  {
    std::lock_guard<std::mutex> g(udpLock_);
    udp = std::move(udpIOThread_);
  }
  // Stopped and destroyed outside the lock: the thread's own handler may still send (and find none).
  if (udp) {
    udp->stop();
    udp.reset();
  }
}

// ------------------------------------------------------------------ TCP relay

std::shared_ptr<TcpIOThread> GroupCallPeer::currentTcp() const {
  std::lock_guard<std::mutex> g(tcpLock_);
  return tcpIOThread_;
}

void GroupCallPeer::connectWithTCPServer(GroupServerInfo server) {
  RORA_LOG("connectWithTCPServer");
  if (!controller_.supportsTcp()) return;
  std::shared_ptr<TcpIOThread> thread;
  {
    std::lock_guard<std::mutex> g(tcpLock_);
    if (tcpStarted_) {
      RORA_LOG("This call started TCPTransport");
      return;
    }
    if (tcpIOThread_) {
      tcpIOThread_->setHandler(nullptr);
      tcpIOThread_->Stop();
    }
    tcpStarted_ = true;
    tcpIOThread_ = std::make_shared<TcpIOThread>(false);
    tcpIOThread_->setHandler(this);
    thread = tcpIOThread_;
  }
  thread->CreateConnection(server.rtpIp, server.rtpPort);
}

void GroupCallPeer::OnEstablishConnection(bool success, std::string) {
  auto thread = currentTcp();
  if (!controller_.isActive() || !thread) {
    RORA_LOG("Not in call: OnEstablishConnection: %d", success ? 1 : 0);
    return;
  }
  if (!success) {
    RORA_LOG("OnEstablishConnection failed");
    return;
  }
  const int state = controller_.getCallState();
  if (state == GroupCallController::INCOMING || state == GroupCallController::CONNECTING) {
    RORA_LOG("OnEstablishConnection successfully");
    thread->Start();
  } else {
    RORA_LOG("OnEstablishConnection success but wrong state : %d", state);
  }
}

// ------------------------------------------------------------------ SRTP

bool GroupCallPeer::createAndInitSRTP(const std::string& key, int suite, int audioNoSeq, int videoNoSeq,
                                      bool loopback) {
  std::lock_guard<std::mutex> g(srtpLock_);
  videoSrtp_.reset();
  audioSrtp_.reset();
  if (key.empty() || suite <= 0) return false;
  auto video = std::make_unique<SrtpTransport>(1, videoNoSeq, loopback);
  auto audio = std::make_unique<SrtpTransport>(1, audioNoSeq, loopback);
  if (!video->setKeys(suite, key, key) || !audio->setKeys(suite, key, key)) {
    RORA_LOG_ERROR("createAndInitSRTP fail");
    return false;
  }
  videoSrtp_ = std::move(video);
  audioSrtp_ = std::move(audio);
  RORA_LOG("createAndInitSRTP success");
  return true;
}

void GroupCallPeer::_releaseSRTP() {
  std::lock_guard<std::mutex> g(srtpLock_);
  videoSrtp_.reset();
  audioSrtp_.reset();
}

bool GroupCallPeer::srtpActive() const {
  std::lock_guard<std::mutex> g(srtpLock_);
  return videoSrtp_ && audioSrtp_;
}

// ------------------------------------------------------------------ dispatcher

void GroupCallPeer::onPacket(const PacketTime& time, const uint8_t* data, int length, int, const sockaddr_storage& from,
                             int) {
  if (length > 0) dispatchPacket(time, data, static_cast<size_t>(length), from, false);
}

void GroupCallPeer::onPacket(const PacketTime& time, const uint8_t* data, uint32_t length,
                             const sockaddr_storage& from) {
  dispatchPacket(time, data, length, from, true);
}

// The UDP thread's datagrams of one read are queued as they come and reach the workers together.
void GroupCallPeer::onPacketsDelivered() {
  if (networkQueue_) networkQueue_->wakeHeld();
  if (networkReceiveJobQueue_) networkReceiveJobQueue_->wakeHeld();
}

void GroupCallPeer::onNetworkError(int error) { RORA_LOG("Network error:%d", error); }

void GroupCallPeer::dispatchPacket(const PacketTime& time, const uint8_t* data, size_t length,
                                   const sockaddr_storage& from, bool tcp) {
  if (length < 4 || !data) return;
  const int64_t now = currentTimeMs();
  if (!controller_.isActive() || stopping_) return;
  const uint8_t type = data[0];
  switch (type) {
    case kYRTPRequest:
    case kYRTPResponse: {
      // Over UDP anyone who knows the port can send: only the call's servers are heard, and a
      // stranger's datagram takes no place in the queue. The TCP relay is the connection this
      // peer opened.
      if (!tcp && !controller_.isServerSender(from)) {
        ++refusedSignals_;
        uint64_t unlogged = 0;
        if (refusedSignalLog_.note(now, unlogged))
          RORA_LOG_ERROR("Server message type %d from %s:%d refused: not a server of this call%s", type,
                         socketAddressToString(from).c_str(), socketAddressPort(from),
                         RefusalLog::unloggedSuffix(unlogged).c_str());
        return;
      }
      YRTPPacketPtr packet = YRTPPacket::create();
      if (!packet->parseFrom(data, length, from)) return;
      if (tcp) packet->transport = 1;
      if (networkReceiveJobQueue_ && !(tcp ? networkReceiveJobQueue_->enqueue(SignalItem{packet, now})
                                           : networkReceiveJobQueue_->enqueueHeld(SignalItem{packet, now})))
        noteQueueFull(*networkReceiveJobQueue_, droppedSignalLog_, now);
      return;
    }
    case kYRTPAudioRtpRecv:
    case kYRTPAudioRtcp:
    case kYRTPOtherData:
    case kYRTPVideoRtpRecv:
    case kYRTPVideoRtcp: {
      YRTPPacketPtr packet = YRTPPacket::create();
      if (!packet->parseFrom(data, length, from)) {
        ++malformedMedia_;
        uint64_t unlogged = 0;
        if (malformedMediaLog_.note(now, unlogged))
          RORA_LOG("Fail to deserialize RORA %s packet:%d%s",
                   type == kYRTPAudioRtcp || type == kYRTPVideoRtcp ? "rtcp" : "voice", static_cast<int>(length),
                   RefusalLog::unloggedSuffix(unlogged).c_str());
        return;
      }
      // Media counts only from the call's server: over UDP its endpoint, otherwise the TCP relay
      // connection this peer opened.
      if (!tcp && !controller_.isCallServer(from)) {
        ++refusedMedia_;
        uint64_t unlogged = 0;
        if (refusedMediaLog_.note(now, unlogged))
          RORA_LOG_ERROR("Media type %d from %s:%d refused: not the call's server%s", type,
                         socketAddressToString(from).c_str(), socketAddressPort(from),
                         RefusalLog::unloggedSuffix(unlogged).c_str());
        return;
      }
      if (tcp) packet->transport = 1;
      stats()->network->receivedPackets.increment();
      if (networkQueue_ && networkQueue_->isStarted() &&
          !(tcp ? networkQueue_->enqueue(MediaItem{packet, now, time})
                : networkQueue_->enqueueHeld(MediaItem{packet, now, time})))
        noteQueueFull(*networkQueue_, droppedMediaLog_, now);
      return;
    }
    default:
      return;
  }
}

template <typename Queue>
void GroupCallPeer::noteQueueFull(Queue& queue, RefusalLog& gate, int64_t now) {
  ++droppedReceived_;
  uint64_t unlogged = 0;
  if (gate.note(now, unlogged))
    RORA_LOG_ERROR("%s full, packet dropped%s", queue.name().c_str(), RefusalLog::unloggedSuffix(unlogged).c_str());
}

void GroupCallPeer::_processSignal(SignalItem& item) {
  if (!item.packet || stopping_ || !controller_.isActive()) return;
  controller_.handleServerMessage(item.packet, 0);
}

// ------------------------------------------------------------------ receive path

void GroupCallPeer::_processNetworkPacket(MediaItem& item) {
  YRTPPacketPtr packet = item.packet;
  if (!packet || stopping_) return;
  const uint8_t type = packet->msgType;
  {
    std::lock_guard<std::mutex> g(srtpLock_);
    SrtpTransport* srtp = type == kYRTPAudioRtpSend || type == kYRTPAudioRtpRecv   ? audioSrtp_.get()
                          : type == kYRTPVideoRtpSend || type == kYRTPVideoRtpRecv ? videoSrtp_.get()
                                                                                   : nullptr;
    if (srtp) {
      const int length = srtp->unprotect(packet->payload, packet->payloadLength);
      if (length < 0) return;
      packet->payloadLength = length;
    }
  }
  std::shared_ptr<PeerStats> s = stats();
  const int length = packet->payloadLength;
  switch (type) {
    case kYRTPAudioRtpRecv: {
      s->inputAudioBw.add(length);
      s->audioPacketPerSec.add(1);
      s->audioRxPackets.fetchAdd(1);
      controller_.bandwidthMeter().addReceived(length);
      auto session = audioRtpRtcp_;
      if (!session) return;
      webrtc::RTPHeader header{};
      if (session->incomingRtpPacket(packet.get(), item.time.timestamp, &header)) {
        // Group sessions fold the SSRC: the sender is the original one.
        if (auto p = s->findPartner(header.StreamSsrc())) {
          p->inputAudioBw.add(length);
          p->audioPacketPerSec.add(1);
        }
      } else {
        uint64_t unlogged = 0;
        if (invalidAudioLog_.note(currentTimeMs(), unlogged))
          RORA_LOG_ERROR("Invalid RTP packet%s", RefusalLog::unloggedSuffix(unlogged).c_str());
      }
      return;
    }
    case kYRTPVideoRtpRecv: {
      s->inputVideoBw.add(length);
      s->videoPacketPerSec.add(1);
      s->videoRxPackets.fetchAdd(1);
      controller_.bandwidthMeter().addReceived(length);
      auto session = videoRtpRtcp_;
      if (!session) return;
      webrtc::RTPHeader header{};
      session->incomingRtpPacket(item.time, packet.get(), &header);
      if (auto p = s->findPartner(header.StreamSsrc())) {
        p->inputVideoBw.add(length);
        p->videoPacketPerSec.add(1);
        p->videoRx.received.increment();
        p->vidRxTotalPkt.increment();
        if (header.hasLayerInfo && header.retransmitted) {
          // A retransmission answers a loss: the packet is recovered.
          p->videoRx.recovered.increment();
          p->videoRetransmitPacketPerSec.add(1);
          p->videoRetransmitBytes.fetchAdd(length);
          s->videoRetransmitPacketPerSec.add(1);
          s->videoRetransmitBytes.fetchAdd(length);
        }
      }
      return;
    }
    case kYRTPVideoRtcp:
      s->videoRtcpPacketRate.add(1);
      if (auto session = videoRtpRtcp_) session->incomingRtcpPacket(packet.get());
      return;
    case kYRTPAudioRtcp:
      s->audioRtcpPacketRate.add(1);
      if (auto session = audioRtpRtcp_) session->incomingRtcpPacket(packet->payload, static_cast<size_t>(length));
      return;
    default:
      return;
  }
}

// ------------------------------------------------------------------ send paths

bool GroupCallPeer::sendToServer(const YRTPPacketPtr& packet) {
  const uint8_t type = packet->msgType;
  {
    std::lock_guard<std::mutex> g(srtpLock_);
    SrtpTransport* srtp = type == kYRTPAudioRtpSend || type == kYRTPAudioRtpRecv   ? audioSrtp_.get()
                          : type == kYRTPVideoRtpSend || type == kYRTPVideoRtpRecv ? videoSrtp_.get()
                                                                                   : nullptr;
    if (srtp) {
      const int length = srtp->protect(packet->payload, packet->payloadLength, YRTPPacket::kMaxPayloadSize);
      if (length < 0) return false;
      packet->payloadLength = length;
    }
  }
  PeerDatagram bytes;
  if (!serializePadded(packet, 0, bytes)) return false;
  if (type != kYRTPAudioRtpSend && type != kYRTPAudioRtcp && type != kYRTPOtherData && type != kYRTPVideoRtpSend &&
      type != kYRTPVideoRtcp)
    return false;
  const int n = bytes.size;
  if (!controller_.isTcp()) {
    // Without an I/O thread nothing was sent, and the sender hears so.
    std::lock_guard<std::mutex> g(udpLock_);
    if (!udpIOThread_) return false;
    const bool rtcp = type == kYRTPAudioRtcp || type == kYRTPVideoRtcp;
    return udpIOThread_->sendDataDefault(bytes.data(), n, true, rtcp ? kUdpKindRtcp : kUdpKindRtp);
  }
  auto tcp = currentTcp();
  return tcp && tcp->SendData(bytes.data(), static_cast<uint32_t>(n));
}

void GroupCallPeer::sendMedia(bool audio, bool rtcp, const uint8_t* data, size_t length, bool flagged) {
  if (stopping_ || !inConfirmedCall()) return;
  const char* kind = rtcp ? "RTCP" : "RTP";
  const char* medium = audio ? "audio" : "video";
  // A configured maximum above the packet's payload still ends at the packet's.
  if (static_cast<int>(length) > std::min(maxPacketSize(), YRTPPacket::kMaxPayloadSize)) {
    RORA_LOG("Too large %s %s data size:%d", kind, medium, static_cast<int>(length));
    oversizeDrops_.fetch_add(1);
    return;
  }
  YRTPPacketPtr packet = YRTPPacket::create();
  if (audio) packet->setAudioMedia(false, 0, controller_.getToken(), false, rtcp);
  else packet->setVideoMedia(false, 0, controller_.getToken(), false, rtcp);
  if (!packet->setPayload(data, length)) return;
  const int payload = packet->payloadLength;
  std::shared_ptr<PeerStats> s = stats();
  if (!sendToServer(packet)) {
    s->network->sendFailedPackets.increment();
    uint64_t unlogged = 0;
    if (!sendFailureLog_[(audio ? 0 : 2) + (rtcp ? 1 : 0)].note(currentTimeMs(), unlogged)) return;
    const std::string more = RefusalLog::unloggedSuffix(unlogged);
    if (audio && rtcp) RORA_LOG("Fail to send RTCP audio:%d%s", static_cast<int>(packet->encodedSize()), more.c_str());
    else RORA_LOG("Fail to send %s %s packet:%d%s", kind, medium, static_cast<int>(packet->encodedSize()), more.c_str());
    return;
  }
  s->network->sentPackets.increment();
  controller_.bandwidthMeter().addSent(payload);
  if (rtcp && !options_.countSentRtcp) return;
  if (audio) {
    s->audioTxPackets.fetchAdd(1);
    s->audioUpPacketRate.add(1);
    s->outputAudioBw.add(payload);
    if (flagged) {
      s->audioNackPktUpload.add(1);
      s->nackRetransmitted.add(1);
      s->audioNackBwUpload.add(payload);
    }
  } else {
    s->videoTxPackets.fetchAdd(1);
    s->videoUpPacketRate.add(1);
    s->outputVideoBw.add(payload);
    if (flagged) {
      s->videoNackPktUpload.add(1);
      s->videoNackBwUpload.add(payload);
    }
  }
}

void GroupCallPeer::onSendRtp(const uint8_t* data, size_t length, bool retransmission) {
  sendMedia(true, false, data, length, retransmission);
}
void GroupCallPeer::onSendRtcp(const uint8_t* data, size_t length) { sendMedia(true, true, data, length, false); }
void GroupCallPeer::onSendVideoRtp(const uint8_t* data, size_t length, const webrtc::PacketOptions& options) {
  sendMedia(false, false, data, length, options.is_retransmit);
}
void GroupCallPeer::onSendVideoRtcp(const uint8_t* data, size_t length) { sendMedia(false, true, data, length, false); }

void GroupCallPeer::sendPacketTo(const YRTPPacketPtr& packet, const std::string& host, int port) {
  if (!packet || host.empty() || port <= 0) return;
  PeerDatagram bytes;
  if (!serializePadded(packet, 0, bytes)) return;
  if (!packet->isEndCallRequest()) {
    std::lock_guard<std::mutex> g(udpLock_);
    if (udpIOThread_) udpIOThread_->sendData(bytes.data(), bytes.size, true, kUdpKindRtp, host, port);
    return;
  }
  // An end request is the last the server hears of this call, and the sockets close right after
  // it: it does not wait behind the retry queue (which goes with the sockets), and a send the socket
  // refuses (a full send buffer, a firewall) is tried again for a short while before the leave
  // goes on. The server would otherwise keep the member until its own time-out.
  sendEndRequestNow(udpLock_, udpIOThread_, bytes.data(), bytes.size, host, port);
}

bool sendEndRequestNow(std::mutex& lock, const std::unique_ptr<UdpIOThreadIf>& udp, const uint8_t* data, int length,
                       const std::string& host, int port) {
  for (int attempt = 1;; ++attempt) {
    {
      std::lock_guard<std::mutex> g(lock);
      if (!udp) return false;
      if (udp->sendDataNow(data, length, kUdpKindRtp, host, port)) {
        if (attempt > 1) RORA_LOG("End request to %s:%d sent at attempt %d", host.c_str(), port, attempt);
        return true;
      }
    }
    if (attempt >= kEndRequestAttempts) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kEndRequestRetryMs));
  }
  static RefusalLog refusedEndLog;
  uint64_t unlogged = 0;
  if (refusedEndLog.note(currentTimeMs(), unlogged))
    RORA_LOG_ERROR("End request to %s:%d not sent: the socket refused it %d times in %d ms%s", host.c_str(), port,
                   kEndRequestAttempts, (kEndRequestAttempts - 1) * kEndRequestRetryMs,
                   RefusalLog::unloggedSuffix(unlogged).c_str());
  return false;
}

void GroupCallPeer::sendPacket(const YRTPPacketPtr& packet, int minLength) {
  if (!packet) return;
  PeerDatagram bytes;
  if (!serializePadded(packet, minLength, bytes)) return;
  std::lock_guard<std::mutex> g(udpLock_);
  if (udpIOThread_) udpIOThread_->sendDataDefault(bytes.data(), bytes.size, true, kUdpKindRtp);
}

void GroupCallPeer::sendPacketTCP(const YRTPPacketPtr& packet, int minLength) {
  if (!packet) return;
  PeerDatagram bytes;
  auto tcp = currentTcp();
  if (!serializePadded(packet, minLength, bytes) || !tcp) return;
  // Only this member's own end is followed by the relay closing on purpose: a host's removal of a
  // partner (sub-command 2) leaves the connection reconnecting, or the host's call would stay cut
  // off after the next drop.
  if (packet->isEndCallRequest() && packet->subCmd != kKickPartnerSubCmd) tcp->setAutoReconnect(false);
  // Not connected: the frame waits in the relay's queue, and the stop that follows an end request
  // reports it as not written.
  if (!tcp->SendData(bytes.data(), static_cast<uint32_t>(bytes.size)) && packet->isEndCallRequest())
    RORA_LOG_ERROR("End request waits for the TCP relay: not connected");
}

void GroupCallPeer::onRecordedAudio(const void* samples, size_t samplesPerChannel, size_t bytesPerSample,
                                    size_t channels, uint32_t sampleRate, uint32_t totalDelayMs, int32_t clockDrift,
                                    uint32_t micLevel, bool keyPressed) {
  if (stopping_ || !audioEncodeQueue_ || !config_.audioEncodeWorker) return;
  if (bytesPerSample == 2 * channels && hasSound(samples, samplesPerChannel * channels))
    stats()->micSoundBlocks.increment();
  const size_t bytes = samplesPerChannel * bytesPerSample;
  if (bytes >= 3841) {
    RORA_LOG("Too large audio raw size:%d", static_cast<int>(bytes));
    return;
  }
  AudioEncodeWorkerData block;
  if (!block.assign(samples, samplesPerChannel, bytesPerSample, channels, sampleRate, totalDelayMs, clockDrift,
                    micLevel, keyPressed))
    return;
  audioEncodeQueue_->enqueue(block);
}

void GroupCallPeer::_encodeAudio(AudioEncodeWorkerData& block) {
  if (stopping_) return;
  if (auto audio = audioDevice_) audio->encodeRecordedFrame(block);
}

}  // namespace groupcall
}  // namespace rora
