// Call sockets, the TCP relay, SRTP, the receive path and the send path of the media peer.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>

#include "rora/common/rtc_log.h"
#include "rora/conference/peer/peer.h"
#include "rora/media_session/max_packet_size.h"
#include "rora/network/udp_io_thread.h"
#include "rora/network/udp_network_io_thread.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace {

// Moves a call's packets between the network and the media sessions: it opens the UDP sockets,
// keeps the TCP relay connections, keys SRTP and runs both packet paths. An arriving datagram is
// parsed and queued on the I/O thread; a queue thread then checks its source and passes signalling
// to the controller or, after SRTP, media to the audio or video session. Outgoing media enters at
// sendMedia, which wraps it, has it protected and sent, and counts it. The TCP maps are guarded by
// tcpLock_ and the SRTP transports by srtpLock_, and neither lock is held while data is sent.
bool fromServer(const YRTPServerInfo& s, const sockaddr_storage& from) {
  return sameEndpoint(from, s.rtpIp, s.rtpPort) || sameEndpoint(from, s.rtcpIp, s.rtcpPort);
}

// Relies on the direct media commands being numbered without a gap for other commands. One
// numbered outside this range would be queued as signalling and held to the looser source rule for
// control packets.
bool isDirectMedia(const YRTPPacket& p) { return p.cmd >= kDirectAudioRtp && p.cmd <= kDirectOtherData; }

}  // namespace

// ------------------------------------------------------------------ sockets

bool Peer::createNetworkIOThread() {
  RORA_LOG("Begin _createNetworkIOThread() ...");
  if (udpIOThread_) {
    // The handler is taken off before the stop, so the old thread has no peer to deliver to while
    // it winds down.
    udpIOThread_->setHandler(nullptr);
    udpIOThread_->stop();
  }
  // The queues have to exist before the thread starts below, since received packets are put
  // straight into them and are dropped when there is none.
  createReceiveQueues();
  if (roraCfg_.newUdpIo) {
    udpIOThread_ = std::make_unique<UdpIOThread>(roraCfg_.nwPipe != 0, roraCfg_.timeUdpLog > 0,
                                                 roraCfg_.setSocketDF > 0, roraCfg_.use1Socket, roraCfg_.retryNwEnable > 0,
                                                 controller_.loopbackMode() == 1, false, false);
  } else {
    udpIOThread_ = std::make_unique<UdpNetworkIOThread>();
  }
  UdpSocketConfig config;
  config.socketReset = static_cast<uint8_t>(roraCfg_.socketReset);
  config.socketResetTimerMs = roraCfg_.socketResetTimer;
  config.pendingBufferBytes = roraCfg_.socketPendingBuffer;
  config.maxPendingTimeMs = roraCfg_.socketMaxPendingTime;
  config.selectTimeoutMs = roraCfg_.selectTimeoutMs;
  config.enableDscp = static_cast<uint8_t>(roraCfg_.enableDSCP);
  // Settings, retry parameters and handler are all in place before start(), so the running thread
  // does not begin with defaults or without a receiver.
  udpIOThread_->setSocketConfig(config);
  udpIOThread_->setRetryParams(roraCfg_.retryNwQueue, roraCfg_.retryNwTimeMs);
  udpIOThread_->reset();
  udpIOThread_->setHandler(this);
  udpIOThread_->start();
  const bool preferIPv6 = controller_.isCaller() ? roraCfg_.testIPv6Caller != 0 : roraCfg_.testIPv6Callee != 0;
  // The result speaks for the socket only: when it is false, the I/O thread is still running with
  // this peer as its handler.
  return createCallSocket(preferIPv6);
}

int Peer::resetUdpIoThreadSocket(int reason, bool preferIPv6) {
  if (!udpIOThread_) return 0;
  RORA_LOG_ERROR("resetUdpIoThreadSocket: reason=%d, preferIPv6=%d", reason, preferIPv6 ? 1 : 0);
  // The old sockets are closed first, then the direct path is stopped, and only then are new ones
  // made. The outcome is passed to the controller whether or not the creation worked.
  udpIOThread_->reset();
  // The direct path ran over the closed sockets: it stops, and the partner is told.
  controller_.onSocketResetStopP2P();
  const bool ok = createCallSocket(preferIPv6);
  controller_.noteSocketReset(reason, ok);
  controller_.writeStatEvent(65, std::to_string(ok ? 1 : 0) + "," + (preferIPv6 ? "6" : "4") + "," + std::to_string(reason));
  // The server is read again after the reset and its addresses are given to the I/O thread anew,
  // also when the socket could not be created. Servers of type 1 are left out, as in
  // addServerAddress.
  const YRTPServerInfo current = controller_.currentServer();
  if (current.type != 1 && current.isValid())
    udpIOThread_->updateAddress(current.rtpIp, current.rtpPort, current.rtcpIp, current.rtcpPort);
  return ok ? 1 : 0;
}

bool Peer::OnReportSendingPacketHasError() {
  LOG(LS_INFO) << "OnReportSendingPacketHasError !!!";
  // Keeps the address family in use at the moment; -1 is the reason recorded for a reset that a
  // send error asked for.
  resetUdpIoThreadSocket(-1, socketIPv6_.load());
  // The server learns the new sockets' ports at once (a roaming controller pings after its own reset).
  controller_._sendRequestYRTPPing();
  return true;
}

void Peer::onServerMediaStarted() {
  // Video is resumed only if it was suspended and the controller reports the isGccSVLR mode;
  // otherwise the start of server media changes nothing here.
  if (!controller_.isGccSVLR() || !videoSuspended_) return;
  if (auto session = std::atomic_load(&videoRtpRtcp_)) session->resumeVideo(1);
}

std::string Peer::getSocketAddressesText() { return udpIOThread_ ? udpIOThread_->addressesText() : std::string(); }

void Peer::addServerAddress(const YRTPServerInfo& server) {
  if (!udpIOThread_ || server.type == 1) return;
  // The I/O thread takes the RTP and RTCP endpoints as a pair, so a server that lacks either one
  // is skipped without a report.
  if (server.rtpIp.empty() || server.rtpPort <= 0 || server.rtcpIp.empty() || server.rtcpPort <= 0) return;
  udpIOThread_->updateAddress(server.rtpIp, server.rtpPort, server.rtcpIp, server.rtcpPort);
}

// ------------------------------------------------------------------ TCP relay

std::shared_ptr<TcpIOThread> Peer::currentTcp() {
  // The caller gets its own reference, so the connection stays alive through a send even if
  // another thread replaces tcpIOThread_ meanwhile.
  std::lock_guard<std::mutex> lock(tcpLock_);
  return tcpIOThread_;
}

void Peer::connectWithTCPServer(const YRTPServerInfo& server) {
  RORA_LOG("connectWithTCPServer: %s", server.rtpAddressText().c_str());
  if (controller_.supportTcp() <= 0) return;
  const std::string key = server.rtpAddressText();
  std::shared_ptr<TcpIOThread> thread;
  {
    std::lock_guard<std::mutex> lock(tcpLock_);
    // There is one connection per host and port. A second request for the same server returns here
    // whatever state the first attempt is in.
    if (mapTcpIOThread_.count(key)) return;
    RORA_LOG("Peer::connectWithTCPServer inetAddr= %u, ipAddress= %s", server.ipv4Value, key.c_str());
    thread = std::make_shared<TcpIOThread>(controller_.loopbackMode() == 1);
    // The thread holds only a raw pointer to its link, so the link has to outlive it. Links stay
    // in tcpLinks_ when their thread is erased and are used again for the same key.
    std::unique_ptr<TcpLink>& link = tcpLinks_[key];
    if (!link) link = std::make_unique<TcpLink>(this, key);
    thread->setHandler(link.get());
    mapTcpIOThread_[key] = thread;
  }
  // Connecting starts after the map entry exists and the lock is released: OnEstablishConnection
  // takes tcpLock_ and finds the thread by this key, so an early answer would otherwise block or
  // find nothing.
  thread->CreateConnection(server.rtpIp, server.rtpPort);
}

void Peer::OnEstablishConnection(bool success, std::string address) {
  RORA_LOG("OnEstablishConnectionTCP %s, success=%d", address.c_str(), success ? 1 : 0);
  if (!controller_.isActive()) {
    RORA_LOG("Not in call: OnEstablishConnection: %d", success ? 1 : 0);
    return;
  }
  if (!success || address.empty()) {
    RORA_LOG("OnEstablishConnection failed or invalid remote address");
    return;
  }
  const int state = controller_.getCallState();
  // A connection is of use only while the call is being set up and no relay has been settled. One
  // that completes later is left unstarted.
  if ((state != CallController::CALLING && state != CallController::INCOMING) || controller_.isYrtpConnected()) {
    RORA_LOG("OnEstablishConnection success but wrong state : %d - %d", state, controller_.isYrtpConnected() ? 1 : 0);
    return;
  }
  // The address is the server's host and port, as the connection was keyed.
  std::shared_ptr<TcpIOThread> thread;
  {
    std::lock_guard<std::mutex> lock(tcpLock_);
    auto it = mapTcpIOThread_.find(address);
    if (it != mapTcpIOThread_.end()) thread = it->second;
  }
  if (!thread) {
    RORA_LOG("Cannot find TCP remote address in cache %s", address.c_str());
    return;
  }
  RORA_LOG("OnEstablishConnection successfully");
  // Called on the local reference with tcpLock_ released, since handler calls from the thread's
  // own workers take that lock.
  thread->Start();
}

void Peer::onTCPServerInitSuccess(const YRTPServerInfo& server) {
  RORA_LOG("onTCPServerInitSuccess %s", server.toString().c_str());
  // Destroyed outside the lock: a destruction joins the connector and I/O threads, whose handler
  // calls take it.
  std::vector<std::shared_ptr<TcpIOThread>> erased;
  {
    std::lock_guard<std::mutex> lock(tcpLock_);
    auto it = mapTcpIOThread_.find(server.rtpAddressText());
    // If the server is not in the map, tcpIOThread_ keeps its earlier value and the clean-up below
    // still runs.
    if (it != mapTcpIOThread_.end()) tcpIOThread_ = it->second;
    else RORA_LOG_ERROR("Server does not exist in _mapTcpIOThread");
    for (auto e = mapTcpIOThread_.begin(); e != mapTcpIOThread_.end();) {
      // Attempts that did not connect are removed, while other live connections stay in the map.
      // If the chosen one has just lost its connection it leaves the map too, but tcpIOThread_
      // still holds it.
      if (e->second->connectionState() != TcpIOThread::kConnected) {
        RORA_LOG("Erase tcpIOThread of server %s, status: %d", e->first.c_str(), e->second->connectionState());
        // The handler is cleared before the reference moves out, so a thread that is about to be
        // destroyed does not report to this peer.
        e->second->setHandler(nullptr);
        erased.push_back(std::move(e->second));
        e = mapTcpIOThread_.erase(e);
      } else {
        ++e;
      }
    }
  }
  erased.clear();
}

// ------------------------------------------------------------------ controller sends

bool Peer::serialize(const YRTPPacketPtr& packet, int minLength, std::vector<uint8_t>& out) const {
  // The buffer is filled with zeros because padding up to minLength exposes bytes the packet did
  // not write.
  out.assign(1500, 0);
  const int32_t n = packet->serializeTo(out.data(), 1500);
  if (n <= 0) return false;
  // With minLength 200 a 40-byte packet goes out as 200 bytes, the last 160 of them padding, and a
  // 300-byte packet stays at 300. A minLength of 1500 or more is ignored, as it does not fit below
  // the buffer size.
  const int length = n < minLength && minLength < 1500 ? minLength : n;
  out.resize(static_cast<size_t>(length));
  return true;
}

bool Peer::sendPacketToServer(const YRTPPacketPtr& packet, const std::string& ip, int port) {
  if (!packet || ip.empty() || port <= 0 || !udpIOThread_) return false;
  std::vector<uint8_t> bytes;
  if (!serialize(packet, 0, bytes)) return false;
  // Goes to the given address, unlike sendPacket, which leaves the destination to the addresses
  // last set with updateAddress.
  return udpIOThread_->sendData(bytes.data(), static_cast<int>(bytes.size()), true, kUdpKindRtp, ip, port);
}

bool Peer::sendPacket(const YRTPPacketPtr& packet, int minLength) {
  if (!packet || !udpIOThread_) return false;
  std::vector<uint8_t> bytes;
  if (!serialize(packet, minLength, bytes)) return false;
  return udpIOThread_->sendDataDefault(bytes.data(), static_cast<int>(bytes.size()), true, kUdpKindRtp);
}

bool Peer::sendPacketTCPToServer(const YRTPServerInfo& server, const YRTPPacketPtr& packet, int flag) {
  if (!packet) return false;
  std::shared_ptr<TcpIOThread> thread;
  {
    std::lock_guard<std::mutex> lock(tcpLock_);
    auto it = mapTcpIOThread_.find(server.rtpAddressText());
    if (it != mapTcpIOThread_.end()) thread = it->second;
  }
  if (!thread) {
    RORA_LOG_ERROR("Cannot send packet to server not exist in cache %s", server.rtpAddressText().c_str());
    return false;
  }
  // Done before the send and regardless of its result: after the end-call request a connection
  // closed by the server must not be opened again.
  if (packet->isEndCallRequest()) thread->setAutoReconnect(false);
  std::vector<uint8_t> bytes;
  // The flag serves as the minimum length, so it pads the packet just as minLength does in the
  // other senders.
  if (!serialize(packet, flag, bytes)) return false;
  if (!thread->SendData(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    RORA_LOG_ERROR("Peer: sendPacketTCPToServer: %s failed!", server.rtpAddressText().c_str());
    return false;
  }
  return true;
}

bool Peer::sendPacketTCP(const YRTPPacketPtr& packet, int minLength) {
  // Uses the connection picked by onTCPServerInitSuccess; until one has been picked, the send
  // returns false.
  auto thread = currentTcp();
  if (!packet || !thread) return false;
  std::vector<uint8_t> bytes;
  if (!serialize(packet, minLength, bytes)) return false;
  return thread->SendData(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// ------------------------------------------------------------------ SRTP

bool Peer::createAndInitSRTP(const std::string& key, int mode, int noSeq) {
  // A call without a key or mode also drops transports from an earlier keying, so old keys do not
  // linger.
  if (key.empty() || mode <= 0) {
    releaseSRTP();
    return false;
  }
  // The negotiated mode (1..3) is the cipher suite; both sides use the one key both ways.
  auto video = std::make_shared<SrtpTransport>(1, noSeq, false);
  auto audio = std::make_shared<SrtpTransport>(1, noSeq, false);
  // The new transports are built aside, and a failure on either one releases the pair in use as
  // well. After a false result no transport is left, so nothing goes on under the previous key.
  if (!isValidSrtpMode(mode) || !video->setKeys(mode, key, key) || !audio->setKeys(mode, key, key)) {
    releaseSRTP();
    RORA_LOG_ERROR("createAndInitSRTP fail");
    return false;
  }
  // Both are exchanged under one lock, so another thread cannot meet a new video transport beside
  // an old audio one.
  std::lock_guard<std::mutex> lock(srtpLock_);
  videoSrtp_ = video;
  audioSrtp_ = audio;
  RORA_LOG("createAndInitSRTP success");
  return true;
}

void Peer::releaseSRTP() {
  std::lock_guard<std::mutex> lock(srtpLock_);
  videoSrtp_.reset();
  audioSrtp_.reset();
}

bool Peer::srtpActive() const {
  std::lock_guard<std::mutex> lock(srtpLock_);
  return videoSrtp_ && audioSrtp_;
}

// Which session protects this packet, if any; the choice does not depend on the sessions existing.
Peer::SrtpStream Peer::srtpStreamFor(const YRTPPacket& packet) const {
  // The flag decides for relayed RTCP alone; RTP of both kinds is assigned a session whatever its
  // value.
  const bool srtcp = controller_.isSrtcp();
  switch (packet.msgType) {
    case kYRTPVideoRtpSend:
    case kYRTPVideoRtpRecv:
      return SrtpStream::kVideo;
    case kYRTPVideoRtcp:
      return srtcp ? SrtpStream::kVideo : SrtpStream::kNone;
    case kYRTPAudioRtpSend:
    case kYRTPAudioRtpRecv:
      return SrtpStream::kAudio;
    case kYRTPAudioRtcp:
      return srtcp ? SrtpStream::kAudio : SrtpStream::kNone;
    case kYRTPDirect:
      // Without SP2P the direct path has no SRTP session, so its media counts as clear by
      // agreement and the srtpRequired() checks let it through.
      if (!controller_.isSP2P()) return SrtpStream::kNone;
      // Direct RTCP (7 and 9) is sent and accepted in the clear whatever the SRTCP flag says:
      // the partner sends and expects it so. Relayed RTCP follows the flag.
      switch (packet.cmd) {
        case kDirectVideoRtp:
          return SrtpStream::kVideo;
        case kDirectAudioRtp:
          return SrtpStream::kAudio;
        default:
          return SrtpStream::kNone;
      }
    default:
      return SrtpStream::kNone;
  }
}

// Called with srtpLock_ held; the sessions are not safe for use from two threads at once.
SrtpTransport* Peer::srtpTransportFor(const YRTPPacket& packet) const {
  // Transports left from the keying do not protect a call that went on without SRTP.
  if (controller_.srtpMode() == 0) return nullptr;
  switch (srtpStreamFor(packet)) {
    case SrtpStream::kVideo:
      return videoSrtp_.get();
    case SrtpStream::kAudio:
      return audioSrtp_.get();
    default:
      return nullptr;
  }
}

// A call that keyed SRTP and whose partner agreed it (the controller's mode stays non-zero only
// then) sends and accepts no clear media. A partner that did not agree leaves the call in the clear.
bool Peer::srtpRequired() const { return controller_.srtpMode() != 0; }

// ------------------------------------------------------------------ receive path

void Peer::onPacket(const PacketTime& time, const uint8_t* data, int length, int, const sockaddr_storage& from, int) {
  // The socket is not read: a datagram from the network is never taken for a replayed one.
  if (length > 0) onReceivedPacket(time, data, static_cast<size_t>(length), from, PacketSource::kUdp);
}

// The kTcp mark becomes transport 1 on the packet, which later makes acceptSource pass it without
// comparing addresses.
void Peer::onPacket(const PacketTime& time, const uint8_t* data, uint32_t length, const sockaddr_storage& from) {
  onReceivedPacket(time, data, length, from, PacketSource::kTcp);
}

// Receive errors can be caused from outside (oversized datagrams, ICMP answers): one line a second.
void Peer::onNetworkError(int error) {
  uint64_t unlogged = 0;
  if (networkErrorLog_.note(currentTimeMs(), unlogged))
    LOG(LS_ERROR) << "Network error: error=" << error << RefusalLog::unloggedSuffix(unlogged);
}

bool Peer::acceptSource(const YRTPPacket& p, const sockaddr_storage& from, bool tcp) {
  // A TCP relay connection is one this peer opened itself.
  if (tcp) return true;
  // Holds only while the direct path is active and only for the exact address and port in use.
  const bool directPartner =
      controller_.isP2pActive() && sameEndpoint(from, controller_.getP2pAddress(), controller_.getP2pPort());
  if (p.msgType == kYRTPDirect) {
    if (directPartner) return true;
    // Direct media has to come from that exact endpoint; only direct control packets may go on to
    // the wider rule below.
    if (isDirectMedia(p)) return false;
    // Binding checks come from the partner's candidates, which it may use before this side's
    // confirmed call has taken them, or through a NAT from another port of their address.
    return controller_.p2pAcceptsControlFrom(p.cmd, socketAddressToString(from), socketAddressPort(from));
  }
  const YRTPServerInfo current = controller_.currentServer();
  // Either of the server's two endpoints will do, so RTP arriving from the RTCP port is accepted
  // as well.
  if (fromServer(current, from)) return true;
  // Relayed media ends here: it is taken from the current server alone, while requests and
  // responses may come from the other servers of the call.
  if (p.msgType != kYRTPRequest && p.msgType != kYRTPResponse) return false;
  // While the relay is being chosen, answers come from every server of the call.
  for (const ServerList& list : {controller_.offeredServers(), controller_.selectedServers(),
                                 controller_.callServers(), controller_.partnerServers(),
                                 controller_.echoServers()})
    for (const YRTPServerInfo& s : list)
      if (fromServer(s, from)) return true;
  return false;
}

void Peer::onReceivedPacket(const PacketTime& time, const uint8_t* data, size_t length, const sockaddr_storage& from,
                            PacketSource source, const std::string& relayServer) {
  // The length test comes before the read of data[0], so an empty datagram is never touched.
  if (!hasCallMedia() || length < 4 || stopping_) return;
  const int64_t now = currentTimeMs();
  const uint8_t type = data[0];
  const bool signalling = type == kYRTPRequest || type == kYRTPResponse || type == kYRTPDirect;
  // Relayed media arrives under the Recv types. The Send types used for outgoing packets are not
  // listed, so a datagram carrying one is dropped below.
  const bool media = type == kYRTPAudioRtpRecv || type == kYRTPAudioRtcp || type == kYRTPOtherData ||
                     type == kYRTPVideoRtpRecv || type == kYRTPVideoRtcp;
  if (!signalling && !media) return;
  const bool replay = source == PacketSource::kReplay;
  // Counted before parsing, so malformed relayed media is included. Direct media is counted
  // further down, as its cmd is known only once the packet is parsed.
  if (media && !replay) ioReceivedPackets_.fetch_add(1, std::memory_order_relaxed);
  YRTPPacketPtr packet = YRTPPacket::create();
  if (source == PacketSource::kTcp) packet->transport = 1;
  const bool parsed = packet->parseFrom(data, length, from);
  if (source == PacketSource::kTcp) packet->relayServer = relayServer;
  {
    // Every routed datagram as it arrived, parsed or not; the recorder keeps its media kinds.
    std::lock_guard<std::mutex> lock(packetRecorderLock_);
    if (packetRecorder_) packetRecorder_->recordPacket(time.timestamp, packet, data, length);
  }
  if (!parsed) {
    // Ping answers keep the relay's binding alive; nothing in them is read.
    if (YRTPPacket::isPingResponse(data, length)) {
      // Ping answers fail the parse as well, so they are picked out here before they can raise the
      // malformed count.
      ++pingAnswers_;
      return;
    }
    ++malformed_;
    uint64_t unlogged = 0;
    // Malformed signalling is counted but not logged; the log line is for media kinds and is
    // limited in rate.
    if (media && malformedMediaLog_.note(now, unlogged))
      RORA_LOG_ERROR("Fail to deserialize RORA %s packet:%d%s",
                     type == kYRTPAudioRtcp || type == kYRTPVideoRtcp ? "rtcp" : "voice", static_cast<int>(length),
                     RefusalLog::unloggedSuffix(unlogged).c_str());
    return;
  }
  const bool directMedia = type == kYRTPDirect && isDirectMedia(*packet);
  // Media on the direct path are media datagrams too.
  if (directMedia && !replay) ioReceivedPackets_.fetch_add(1, std::memory_order_relaxed);
  ReceivedItem item{packet, now, time, replay};
  if (signalling && !directMedia) {
    if (replay) return;  // a capture holds received media only
    // A full queue drops the packet and counts it, so the I/O thread does not wait for the
    // controller to catch up.
    if (networkReceiveJobQueue_ && !networkReceiveJobQueue_->enqueue(item)) ++receiveDrops_;
    return;
  }
  // Until networkQueueStarted_ is set, relayed media is discarded without raising receiveDrops_,
  // while direct media is already queued.
  if (!networkQueue_ || (!networkQueueStarted_ && type != kYRTPDirect)) return;
  if (!networkQueue_->enqueue(item)) ++receiveDrops_;
}

// The source check runs on the queue threads: the I/O threads only parse and queue, and never
// wait for the controller.
void Peer::handleSignallingJob(ReceivedItem& item) {
  // These conditions held when the packet was queued, but the call may have ended while it waited,
  // so they are tested again.
  if (!item.packet || !hasCallMedia() || stopping_) return;
  const YRTPPacket& p = *item.packet;
  if (!acceptSource(p, p.sourceAddress, p.transport == 1)) {
    ++refusedSources_;
    uint64_t unlogged = 0;
    if (refusedControlLog_.note(currentTimeMs(), unlogged))
      RORA_LOG_ERROR("Dropped control packet type %d from unknown source %s:%d%s",
                     p.msgType, socketAddressToString(p.sourceAddress).c_str(), socketAddressPort(p.sourceAddress),
                     RefusalLog::unloggedSuffix(unlogged).c_str());
    return;
  }
  // Passes on the time taken at arrival, not the present time, so the wait in the queue does not
  // shift it.
  controller_.handleYRTPMessage(item.packet, item.receiveMs);
}

void Peer::handleMediaJob(ReceivedItem& item) {
  YRTPPacketPtr packet = item.packet;
  if (!packet || stopping_) return;
  // A replayed packet has no live sender to compare, so its recorded address is not checked.
  // Refused media is only counted, without the log line that signalling gets.
  if (!item.replay && !acceptSource(*packet, packet->sourceAddress, packet->transport == 1)) {
    ++refusedSources_;
    return;
  }
  const bool direct = packet->msgType == kYRTPDirect;
  // A direct packet is told apart by its cmd, the others by msgType, which is why the tests
  // against direct commands below also ask for the direct flag.
  const int kind = direct ? packet->cmd : packet->msgType;
  const bool audio = kind == kYRTPAudioRtpRecv || kind == kYRTPAudioRtcp ||
                     (direct && (kind == kDirectAudioRtp || kind == kDirectAudioRtcp));
  const bool video = kind == kYRTPVideoRtpRecv || kind == kYRTPVideoRtcp ||
                     (direct && (kind == kDirectVideoRtp || kind == kDirectVideoRtcp));
  const bool audioRtp = kind == kYRTPAudioRtpRecv || (direct && kind == kDirectAudioRtp);
  const bool videoRtp = kind == kYRTPVideoRtpRecv || (direct && kind == kDirectVideoRtp);
  // Does nothing for RTCP. The length depends on the caller: if SRTP adds 10 bytes, a 170-byte
  // payload counts as 170 when no session takes it and as 160 once it has been unprotected.
  auto countRtp = [&](int length) {
    if (audioRtp) {
      countTraffic(kAudioIn, length);
      if (callStats_) {
        callStats_->audioPacketsReceived.add(1);
        callStats_->audioInputRate.add(length);
      }
    } else if (videoRtp) {
      countTraffic(kVideoIn, length);
      if (callStats_) {
        callStats_->videoPacketsReceived.add(1);
        callStats_->videoInputRate.add(length);
      }
    }
  };
  // The session that takes the packet, before the SRTP check records its index: while a session
  // is made again there is none, and a packet checked then but not taken would have the partner's
  // resend of it refused as a replay. Such a packet is counted (RTP, as it came; RTCP is not) and
  // dropped unchecked.
  const auto audioSession = audio ? std::atomic_load(&audioRtpRtcp_) : nullptr;
  const auto videoSession = video ? std::atomic_load(&videoRtpRtcp_) : nullptr;
  if (!audioSession && !videoSession) {
    countRtp(packet->payloadLength);
    return;
  }
  {
    // The lock covers the decryption alone; the session gets the packet after it is released, so a
    // slow session does not hold up the sending side.
    std::lock_guard<std::mutex> lock(srtpLock_);
    if (SrtpTransport* srtp = srtpTransportFor(*packet)) {
      const int length = srtp->unprotect(packet->payload, packet->payloadLength);
      // A packet that fails authentication or the replay check is dropped before the traffic
      // figures and the session see it.
      if (length < 0) return;
      packet->payloadLength = length;
    } else if (srtpStreamFor(*packet) != SrtpStream::kNone && srtpRequired()) {
      return;  // an SRTP call accepts no clear media, also before its keys are set
    }
  }
  if (audioRtp) {
    countRtp(packet->payloadLength);
    // The packet has been counted by now, so one the session refuses still shows in the received
    // figures.
    if (!audioSession->incomingRtpPacket(packet.get(), item.time.timestamp)) {
      uint64_t unlogged = 0;
      if (invalidRtpLog_.note(currentTimeMs(), unlogged))
        RORA_LOG_ERROR("Invalid RTP packet%s", RefusalLog::unloggedSuffix(unlogged).c_str());
    }
  } else if (kind == kYRTPAudioRtcp || (direct && kind == kDirectAudioRtcp)) {
    countTraffic(kAudioRtcpIn, packet->payloadLength);
    if (callStats_) {
      callStats_->audioRtcpPackets.add(1);
      callStats_->audioRtcpInputRate.add(packet->payloadLength);
    }
    audioSession->incomingRtcpPacket(packet->payload, static_cast<size_t>(packet->payloadLength));
  } else if (videoRtp) {
    countRtp(packet->payloadLength);
    webrtc::RTPHeader header;
    videoSession->incomingRtpPacket(item.time, packet.get(), &header);
  } else if (kind == kYRTPVideoRtcp || (direct && kind == kDirectVideoRtcp)) {
    countTraffic(kVideoRtcpIn, packet->payloadLength);
    if (callStats_) {
      callStats_->videoRtcpPackets.add(1);
      callStats_->videoRtcpInputRate.add(packet->payloadLength);
    }
    videoSession->incomingRtcpPacket(packet.get());
  }
}

// ------------------------------------------------------------------ send path

bool Peer::sendMediaPacket(const YRTPPacketPtr& packet, const std::string& ip, int port) {
  if (!packet) return false;
  // The one place where sent and refused packets are counted, so each way out of
  // sendMediaPacketNow ends up in one of the two.
  const bool sent = sendMediaPacketNow(packet, ip, port);
  (sent ? ioSentPackets_ : ioRefusedPackets_).fetch_add(1, std::memory_order_relaxed);
  return sent;
}

bool Peer::sendMediaPacketNow(const YRTPPacketPtr& packet, const std::string& ip, int port) {
  {
    std::lock_guard<std::mutex> lock(srtpLock_);
    if (SrtpTransport* srtp = srtpTransportFor(*packet)) {
      // Protection works in place and lengthens the payload, hence the capacity argument. The new
      // length is stored before serialize, which would otherwise cut off what SRTP added.
      const int length = srtp->protect(packet->payload, packet->payloadLength, YRTPPacket::kMaxPayloadSize);
      if (length < 0) return false;
      packet->payloadLength = length;
    } else if (srtpStreamFor(*packet) != SrtpStream::kNone && srtpRequired()) {
      // An SRTP call whose transports are gone (released at the stop): never sent in the clear.
      unkeyedDrops_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
  }
  if (!udpIOThread_) return false;
  std::vector<uint8_t> bytes;
  switch (packet->msgType) {
    case kYRTPAudioRtpSend:
    case kYRTPAudioRtcp:
    case kYRTPOtherData:
    case kYRTPVideoRtpSend:
    case kYRTPVideoRtcp: {
      if (!serialize(packet, 0, bytes)) return false;
      // The transport choice concerns relayed media only. With TCP in use but no connection picked
      // the packet is refused and does not fall back to UDP.
      if (controller_.isTcpTransport()) {
        auto thread = currentTcp();
        return thread && thread->SendData(bytes.data(), static_cast<uint32_t>(bytes.size()));
      }
      // Relayed RTCP is marked with its own kind for the I/O thread; direct packets below go out
      // as kUdpKindRtp, their RTCP included.
      const int kind = packet->msgType == kYRTPAudioRtcp || packet->msgType == kYRTPVideoRtcp ? kUdpKindRtcp
                                                                                               : kUdpKindRtp;
      return udpIOThread_->sendDataDefault(bytes.data(), static_cast<int>(bytes.size()), true, kind);
    }
    case kYRTPDirect:
      // Direct packets need an explicit destination, so an empty address fails the send and the
      // packet is not turned over to the relay.
      if (ip.empty() || port <= 0 || !serialize(packet, 0, bytes)) return false;
      return udpIOThread_->sendData(bytes.data(), static_cast<int>(bytes.size()), true, kUdpKindRtp, ip, port);
    default:
      return false;
  }
}

void Peer::sendMedia(bool audio, bool rtcp, const uint8_t* data, size_t length, bool retransmission) {
  if (stopping_) return;
  // Simulated loss applies to RTP alone and returns before any counter, so a dropped packet
  // appears neither as sent nor as refused.
  if (!rtcp && (audio ? audioLossSimulator_ : videoLossSimulator_).decide()) {
    RORA_LOG(audio ? "Drop audio packet" : "Drop video packet");
    return;
  }
  // Media that is not allowed yet still goes out while the early call estimate runs, because the
  // estimate needs traffic to measure.
  if (!(audio ? isAudioAllowed() : isVideoAllowed()) && !isEarlyCallEstimating()) return;
  // The limit is applied to the data as the session made it, before SRTP lengthens it.
  const int limit = maxPacketSize();
  if (static_cast<int>(length) > limit) {
    RORA_LOG_ERROR("Too large %s %s data size:%d", rtcp ? "RTCP" : "RTP", audio ? "audio" : "video",
                   static_cast<int>(length));
    return;
  }
  YRTPPacketPtr packet = YRTPPacket::create();
  // Read once, so the packet's header and its destination follow the same path even if the direct
  // path changes state while the packet is being built.
  const bool direct = controller_.isP2pActive();
  const int32_t session = static_cast<int32_t>(controller_.getCallId());
  if (audio) packet->setAudioMedia(controller_.isCaller(), session, controller_.getRelayToken(), direct, rtcp);
  else packet->setVideoMedia(controller_.isCaller(), session, controller_.getRelayToken(), direct, rtcp);
  if (!packet->setPayload(data, length)) return;
  const std::string ip = direct ? controller_.getP2pAddress() : std::string();
  const int port = direct ? controller_.getP2pPort() : 0;
  // On failure the method leaves before the traffic and call figures, which therefore hold only
  // packets the transport accepted.
  if (!sendMediaPacket(packet, ip, port)) {
    uint64_t unlogged = 0;
    if (sendFailureLog_.note(currentTimeMs(), unlogged))
      RORA_LOG_ERROR("Fail to send %s %s%s:%d%s", rtcp ? "RTCP" : "RTP", audio ? "audio" : "video",
                     audio && rtcp ? "" : " packet", static_cast<int>(packet->encodedSize()),
                     RefusalLog::unloggedSuffix(unlogged).c_str());
    return;
  }
  if (!rtcp) {
    // The length is the one SRTP left on the packet: if protection adds 10 bytes, 160 bytes of RTP
    // are counted as 170.
    countTraffic(audio ? kAudioOut : kVideoOut, packet->payloadLength);
    controller_.noteMediaSent();
  }
  CallStats* stats = callStats_.get();
  if (!stats) return;
  const int32_t bytes = static_cast<int32_t>(packet->payloadLength);
  // RTCP has its own packet and rate figures and ends here, so it enters neither the RTP totals
  // nor the retransmission counts.
  if (rtcp) {
    (audio ? stats->audioRtcpPacketsSent : stats->videoRtcpPacketsSent).add(1);
    (audio ? stats->audioRtcpOutputRate : stats->videoRtcpOutputRate).add(bytes);
    return;
  }
  (audio ? stats->audioPacketsSent : stats->videoPacketsSent).add(1);
  (audio ? stats->audioOutputRate : stats->videoOutputRate).add(bytes);
  // A repeat is counted on top of the totals above, not in place of them: 100 packets of which 5
  // are repeats give 100 sent and 5 retransmitted.
  if (retransmission) {
    (audio ? stats->audioRetransmittedPackets : stats->videoRetransmittedPackets).add(1);
    (audio ? stats->audioRetransmittedBytes : stats->videoRetransmittedBytes).add(bytes);
    // Sent again because the partner asked: the NACK upload figures.
    (audio ? stats->audioNackUploadPackets : stats->videoNackUploadPackets).add(1);
    (audio ? stats->audioNackUploadRate : stats->videoNackUploadRate).add(bytes);
  }
}

void Peer::onSendRtp(const uint8_t* data, size_t length, bool retransmission) {
  sendMedia(true, false, data, length, retransmission);
}
void Peer::onSendRtcp(const uint8_t* data, size_t length) { sendMedia(true, true, data, length); }
// The retransmission mark comes from the options that the video session attaches to the packet,
// whereas audio receives it as a plain argument.
void Peer::onSendVideoRtp(const uint8_t* data, size_t length, const webrtc::PacketOptions& options) {
  sendMedia(false, false, data, length, options.is_retransmit);
}
void Peer::onSendVideoRtcp(const uint8_t* data, size_t length) { sendMedia(false, true, data, length); }

}  // namespace rora
