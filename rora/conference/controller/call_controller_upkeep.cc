// In-call relay upkeep, received control packets and video notices of the call controller.
#include <cstring>

#include "platform/rtc/logging.h"
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/conference/controller/call_controller.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace {

// Writes the lowest byte first on any host: 258 becomes 2, 1, 0, 0. Shifting the unsigned value
// keeps negative numbers well defined, and -1 gives four bytes of 0xFF.
std::string le32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return s;
}
// Reverses le32. The caller must make sure that four bytes exist at the offset. The cast to
// uint8_t keeps bytes of 0x80 and above from spreading their sign over the higher bits.
int32_t readLe32(const std::string& s, size_t offset) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[offset + static_cast<size_t>(i)])) << (8 * i);
  return static_cast<int32_t>(v);
}
// Needs two bytes at the offset, which the caller checks; the bytes 1, 2 read as 513.
uint16_t readLe16(const std::string& s, size_t offset) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[offset]) | (static_cast<uint8_t>(s[offset + 1]) << 8));
}

}  // namespace

// ---- sending

void CallController::sendToCurrent(const YRTPPacketPtr& packet, int minLength) {
  if (!callControllerCallback_) return;
  // The flag is set by _updateAddressSocket whenever it hands over the current server, so the path
  // taken here follows the last switch.
  if (currentServerOnTcp_)
    callControllerCallback_.load()->sendPacketTCP(packet, minLength);
  else
    callControllerCallback_.load()->sendPacket(packet, minLength);
}

void CallController::sendToServer(const YRTPServerInfo& server, const YRTPPacketPtr& packet) {
  if (!callControllerCallback_) return;
  if (server.type == 1) {
    // An end request names its server because _releaseSelectedServers sends it to relays that did
    // not become part of the call.
    if (packet->isEndCallRequest())
      callControllerCallback_.load()->sendPacketTCPToServer(server, packet, 0);
    else
      callControllerCallback_.load()->sendPacketTCP(packet, 0);
  } else {
    callControllerCallback_.load()->sendPacketToServer(packet, server.rtpIp, server.rtpPort);
  }
}

// ---- jobs

void CallController::_pingJob() {
  if (!yrtpConnected_) return;
  // Before the call is confirmed, a single echo goes out under the fixed number 19999. The echo
  // passes wrap their numbers to stay below it, so its reply isn't credited to a tested server.
  if (callState_ != CONFIRMED) {
    auto p = YRTPPacket::create();
    p->setEchoRequest(19999, intToString(static_cast<int>(currentTimeMs())));
    sendToCurrent(p, callConfig_.sizeEchoBeforeCall);
    return;
  }
  int first;
  {
    rtc::CritScope cd(&callDataLock_);
    if (echoSlotIndex_ >= 0 && echoSlotIndex_ <= 4) {
      EchoSlot& open = echoSlots_[echoSlotIndex_];
      // Closing a burst adds its mean to the history: 240 ms over 3 replies adds 80. A burst
      // without replies is left out, which avoids a division by zero and keeps silence from
      // lowering the average.
      if (open.count > 0 && open.rttTotal != 0) serverRtt_.add(open.rttTotal / open.count);
      open.startTime = 0;
    }
    // Five slots are used in a ring; the added 5 keeps the operand positive, so -1 leads to slot 0
    // and 4 leads back to 0.
    echoSlotIndex_ = static_cast<int16_t>((echoSlotIndex_ + 1 + 5) % 5);
    echoSlots_[echoSlotIndex_] = EchoSlot{0, 0, static_cast<int32_t>(currentTimeMs())};
    // The window covers this burst alone, so a late reply to an earlier one isn't counted in the
    // new slot. Slot and window are ready before the packets leave, and a quick reply finds them
    // in place.
    inCallEchoSeqFirst_ = inCallEchoSeq_;
    inCallEchoSeqEnd_ = inCallEchoSeq_ + 3;
    // The first number is copied because the packets are sent after the lock has been released.
    first = inCallEchoSeq_;
    inCallEchoSeq_ += 3;
  }
  for (int i = 0; i < 3; ++i) {
    auto p = YRTPPacket::create();
    p->setEchoRequest(first + i, intToString(static_cast<int>(currentTimeMs())));
    sendToCurrent(p, 0);
  }
}

void CallController::_sendForwardJob() {
  // Runs between the end of the init exchange and the confirmation of the call, as an alternative
  // to the echo of _pingJob. It uses the ping sub command of pingListCurrentServer with sequence
  // 0.
  if (!yrtpConnected_ || callState_ == CONFIRMED) return;
  auto p = YRTPPacket::create();
  p->setP2pRequest(static_cast<int32_t>(userId_), currentToken_, 11, 0, "");
  sendToCurrent(p, callConfig_.sizeEchoBeforeCall);
}

// Pings the relays that hold a session of this call. Before confirmation these are the selected
// servers with a token, afterwards the call's own list. The lists are copied, so sending needs no
// lock.
void CallController::_sendRequestYRTPPing() {
  if (!yrtpConnected_) return;
  ServerList targets;
  YRTPServerInfo current;
  bool confirmed = callState_ == CONFIRMED;
  {
    rtc::CritScope ss(&serverLock_);
    current = currentServer_;
    targets = confirmed ? callServers_ : selectedServers_;
  }
  if (confirmed) {
    RORA_LOG("_sendRequestYRTPPing to %s", current.rtpAddressText().c_str());
    auto p = YRTPPacket::create();
    p->setPingRequest(static_cast<int32_t>(userId_), currentToken_, sessionId_);
    sendToCurrent(p, 0);
    for (const auto& s : targets) {
      // The current server was already pinged just above, over the path and with the token in use.
      if (s.sameServer(current)) continue;
      RORA_LOG("_sendRequestYRTPPing to %s", s.rtpAddressText().c_str());
      auto q = YRTPPacket::create();
      q->setPingRequest(static_cast<int32_t>(userId_), s.token, sessionId_);
      sendToServer(s, q);
    }
    return;
  }
  for (const auto& s : targets) {
    // A token of 0 means that this server has granted no session, so there is nothing to ping.
    if (s.token == 0) continue;
    RORA_LOG("_sendRequestYRTPPing to %s", s.rtpAddressText().c_str());
    auto q = YRTPPacket::create();
    q->setPingRequest(static_cast<int32_t>(userId_), s.token, sessionId_);
    sendToServer(s, q);
  }
}

// Starts a race between the relays of the call: a ping goes through each, the partner answers on
// the same path, and the first matching pong makes _handleRelayRequest switch to that relay. With
// one relay or none there is no choice to make.
void CallController::pingListCurrentServer() {
  ServerList targets = callServers();
  if (targets.size() <= 1) return;
  int seq;
  {
    rtc::CritScope cd(&callDataLock_);
    // Raising the number outdates pongs of earlier rounds. From 4 it goes to 5; the first pong
    // with 5 raises it to 6, and the slower ones no longer match.
    seq = ++curSeq_;
  }
  RORA_LOG("pingListCurrentServer seq = %d", seq);
  writeStatEvent(52, "");
  for (const auto& s : targets) {
    auto p = YRTPPacket::create();
    p->setP2pRequest(static_cast<int32_t>(userId_), s.token, 11, seq, "");
    sendToServer(s, p);
  }
}

// Moves the call to another entry of callServers_. ownChoice tells a switch decided on this side
// from one that was not, and it selects the event codes reported.
void CallController::switchCurrentServer(int index, bool ownChoice) {
  rtc::CritScope ss(&serverLock_);
  const int size = static_cast<int>(callServers_.size());
  RORA_LOG("switchCurrentServer ind = %d, curSize = %d, curServerIndex = %d", index, size, curServerIndex_);
  // The index may come from a copy of the list taken earlier, so it is checked again against the
  // current size under the lock.
  if (index < 0 || index >= size || size <= 1) return;
  const int now = getCallTimeSec();
  // Leaving times are kept for the first five servers; those further down the list have no record.
  if (curServerIndex_ < 5) serverLeftTime_[curServerIndex_] = now;
  const int left = index < 5 ? serverLeftTime_[index] : 0;
  curServerIndex_ = index;
  // Coming back to a relay soon after leaving it is noted as an ineffective switch, though the
  // switch still goes ahead. With 3 servers and a threshold of 10, that is within 20 seconds. The
  // unsigned cast makes a negative difference huge, so it doesn't qualify.
  if (left != 0 && roraConfig_.thresholdSwitch > 0 &&
      static_cast<unsigned>(now - left) <= static_cast<unsigned>((size - 1) * roraConfig_.thresholdSwitch)) {
    RORA_LOG("switchCurrentServer not effect");
    ineffectiveSwitchTick_ = housekeepingTicks_;
  }
  // Nothing is counted or reported if the entry is invalid or already is the current server.
  if (!setCurrentServer(callServers_[static_cast<size_t>(index)])) return;
  ++switchCount_;
  switchMark_ = 1;
  {
    // The data lock is taken inside the server lock. Code that needs both must keep this order, or
    // two threads could block each other.
    rtc::CritScope cd(&callDataLock_);
    // The recovery time is measured later (network decision).
    serverSwitches_.emplace_back(ownChoice ? 16 : 17, now, 0, index, "");
  }
  writeStatEvent(ownChoice ? 46 : 47, currentServer_.rtpAddressText());
  if (auto* callback = callCallback_.load()) callback->onCallAudioState(ownChoice ? 15 : 16);
  awaitRecovery_ = true;
}

// Returns true only when the server really changed. It changes the current server but not
// callServers_, which callers maintain themselves.
bool CallController::setCurrentServer(const YRTPServerInfo& server) {
  rtc::CritScope ss(&serverLock_);
  if (!server.isValid() || server.sameServer(currentServer_)) return false;
  {
    // The entry is written under both locks, so a reader holding either one sees it whole. The
    // token is set in the same step, which keeps the two in line.
    rtc::CritScope cd(&callDataLock_);
    currentServer_ = server;
    // Echo figures from the selection are dropped; in the call the quality is measured in the echo
    // slots instead.
    currentServer_.echoRtt = 0;
    currentServer_.echoRecv = 0;
    currentServer_.rating = 0;
    currentToken_ = server.token;
  }
  // Called after the data lock has been released, because it calls out to the peer.
  _updateAddressSocket();
  std::string line = stringFormat("Set current YRTP Server: isTCP=%d, isDualIP=%d==== Ipv4: %s%s",
                                  server.type == 1 ? 1 : 0, server.twin ? 1 : 0, server.ipv4RtcpText().c_str(),
                                  useIPv6_ ? "" : "  (Active)");
  if (server.twin) line += "==== Ipv6: " + server.ipv6RtcpText() + (useIPv6_ ? "  (Active)" : "");
  RORA_LOG("%s", line.c_str());
  return true;
}

// Passes the current server on to the packet sender and sets which transport sendToCurrent uses.
// It works on a copy of the entry.
void CallController::_updateAddressSocket() {
  YRTPServerInfo cur = currentServer();
  if (!cur.isValid() || !callControllerCallback_) return;
  currentServerOnTcp_ = cur.type == 1;
  RORA_LOG("_updateAddressSocket server = %s", cur.toString().c_str());
  callControllerCallback_.load()->addServerAddress(cur);
}

// The tick is recorded at the start and at the end of roaming, so it tells when the state was last
// set.
void CallController::setRoaming(bool on) {
  RORA_LOG("Roaming %s ...", on ? "start" : "stop");
  rtc::CritScope cd(&callDataLock_);
  roaming_ = on;
  roamingTick_ = housekeepingTicks_;
}

// Compares the local address with the one last used and, after a change, moves the call's relay
// traffic to the new one.
void CallController::_checkLocalActiveIps() {
  // A failed probe keeps the check running even with automatic checks off, so a network that
  // returns is noticed.
  if (!roraConfig_.autoCheckRoaming && !roaming_ && !activeIpProbeFailed_) return;
  if (!callControllerCallback_) return;
  bool firstProbe = false;
  if (!activeIp_.valid) {
    activeIp_ = callControllerCallback_.load()->getLocalAddress(!useIPv6_);
    if (!activeIp_.valid) {
      RORA_LOG("Can not get local active ip addresss 1 !!!");
      return;
    }
    // Marks that no earlier address was known. The change is then carried out even if both
    // readings agree, for instance when the same address returns after a loss.
    firstProbe = true;
  }
  IPAddress fresh = callControllerCallback_.load()->getLocalAddress(!useIPv6_);
  if (!fresh.valid) {
    RORA_LOG("Can not get local active ip addresss 2 !!!");
    // Forgetting the old address makes the next successful probe count as a first one.
    activeIp_.valid = false;
    activeIpProbeFailed_ = true;
    return;
  }
  activeIpProbeFailed_ = false;
  if (roraConfig_.testRoamingIPv6) {
    // In this test mode the first run just records the address pair; later runs compare against
    // it, and a new IPv6 address forces a move.
    if (!localIpPair_.ipv4.valid && !localIpPair_.ipv6.valid) {
      localIpPair_ = callControllerCallback_.load()->getLocalAddresses();
      RORA_LOG("Can not getLocalActiveIps() !");
      return;
    }
    IPAddressPair pair = callControllerCallback_.load()->getLocalAddresses();
    RORA_LOG("New active ips: ipv4=%s, ipv6=%s", pair.ipv4.valid ? pair.ipv4.toString().c_str() : "null",
             pair.ipv6.valid ? pair.ipv6.toString().c_str() : "null");
    if (pair.ipv6.valid && pair.ipv6 != localIpPair_.ipv6) {
      fresh = pair.ipv6;
      RORA_LOG("TEST: force roaming to IPv6 address: %s", fresh.toString().c_str());
    }
    localIpPair_ = pair;
  }
  if (fresh == activeIp_ && !firstProbe) return;
  // A direct connection to the partner was set up from the old address, so it is stopped before
  // the sockets are reset.
  if (isP2pActive()) _p2pStopP2P(true);
  RORA_LOG("Roaming from: %s ===> %s", activeIp_.toString().c_str(), fresh.toString().c_str());
  const bool toIPv6 = fresh.family == IPAddress::kFamilyIPv6;
  if (fresh.family == activeIp_.family) {
    RORA_LOG("Roaming same IP version family=%d", fresh.family);
    activeIp_ = fresh;
    thisNetworkType_ = getNetworkType();
    // Roaming has to be on before the change request goes out: handleYRTPMessage ignores the
    // answer, and the time-out handler stops, while it is off.
    setRoaming(true);
    if (auto* callback = callCallback_.load()) callback->onCallAudioState(4);
    callControllerCallback_.load()->updateNetworkSettings();
    // The reset comes before the ping and the change request, so that those packets already use
    // the new socket.
    callControllerCallback_.load()->resetUdpIoThreadSocket(1, toIPv6);
    _updateAddressSocket();
    _sendRequestYRTPPing();
  } else {
    RORA_LOG("Roaming different IP version from family=%d to family=%d", activeIp_.family, fresh.family);
    YRTPServerInfo cur = currentServer();
    // Without a known counterpart, one is built from the IPv4 address in mapped form. Type and
    // token carry over because it stands for the same relay.
    if (!cur.twin) {
      YRTPServerInfo t;
      t.parseRtpAddress("::FFFF:" + cur.ipv4RtpText(), ':');
      t.parseRtcpAddress("::FFFF:" + cur.ipv4RtcpText(), ':');
      t.type = cur.type;
      t.token = cur.token;
      cur.pairWith(t);
    }
    RORA_LOG("Current server is dual ip: ipv4=%s, ipv6=%s", cur.ipv4RtpText().c_str(), cur.ipv6RtpText().c_str());
    thisNetworkType_ = getNetworkType();
    setRoaming(true);
    if (auto* callback = callCallback_.load()) callback->onCallAudioState(4);
    callControllerCallback_.load()->updateNetworkSettings();
    callControllerCallback_.load()->resetUdpIoThreadSocket(1, toIPv6);
    YRTPServerInfo use = *cur.twin;
    YRTPServerInfo old = cur;
    // The two entries swap roles: the counterpart becomes the one in use and the old entry its
    // twin. Clearing the old entry's own twin first keeps shared pointers from forming a cycle,
    // which would never be freed.
    old.twin.reset();
    use.twin = std::make_shared<YRTPServerInfo>(old);
    use.token = cur.token;
    {
      rtc::CritScope ss(&serverLock_);
      // The list is rebuilt with this one relay, so there are no others to switch to afterwards.
      // The lock spans clearing and adding, and no reader finds the list empty in between.
      callServers_.clear();
      addCallServer(use, true);
      setCurrentServer(use);
    }
    _sendRequestYRTPPing();
  }
  // Each address change gets a full series of attempts.
  changeAddressAttempts_ = 0;
  _sendRequestYRTPChangeAddress();
  activeIp_ = fresh;
  if (roraConfig_.testRoamingIPv6) localIpPair_ = callControllerCallback_.load()->getLocalAddresses();
  if (statLog_.isOpen()) statLog_.writeEvent(statTimeSec_, 1, fresh.toString());
}

void CallController::_sendRequestYRTPChangeAddress() {
  // Before confirmation there is no call to move, and no time-out is started either.
  if (callState_ != CONFIRMED) return;
  RORA_LOG("_sendRequestYRTPChangeAddress");
  // The time-out counts from the request.
  scheduleOnMain(Job::oneShot(1000, &CallController::_handleChangeAddressTimeout, this));
  auto p = YRTPPacket::create();
  p->setChangeAddressRequest(static_cast<int32_t>(userId_), currentToken_, 0, sessionId_);
  sendToCurrent(p, 0);
}

void CallController::_handleChangeAddressTimeout() {
  // A successful answer turns roaming off, and this test then ends the chain of time-outs.
  if (callState_ != CONFIRMED || !roaming_) return;
  ++changeAddressAttempts_;
  RORA_LOG("_handleChangeAddressTimeout");
  // The first request plus a repeat after each of time-outs 1 to 15 makes 16 requests, about one
  // second apart; the sixteenth time-out sends no more.
  if (changeAddressAttempts_ < 16) {
    _sendRequestYRTPChangeAddress();
    return;
  }
  // No request goes out any more. While the call has recovered anyway, roaming is given up;
  // otherwise it stays on: the roaming check keeps running, a further address change starts a
  // new series and a late answer still ends it.
  if (flowingSeconds_ < 5 && !isInCallEchoGood()) return;
  setRoaming(false);
  networkActionHoldOff_.start(10);
  if (auto* callback = callCallback_.load()) callback->onCallAudioState(3);
}

// Evaluates an echo pass made during the call and, if the current relay does badly, proposes a
// better one.
void CallController::_selectServersChangeYRTPTimeout() {
  rtc::CritScope ss(&serverLock_);
  RORA_LOG("_selectServersChangeYRTPTimeout");
  if (callState_ != CONFIRMED) return;
  // Late replies would still change the counts compared below, so the window is closed first.
  echoSeqFirst_ = echoSeqEnd_ = 0;
  // The caller alone decides, so the two sides don't propose different relays; with a quality
  // level of 4 or more it doesn't look for another.
  if (!caller_ || qualityLevel_ >= 4) return;
  int found = -1;
  for (size_t i = 0; i < offeredServers_.size(); ++i)
    if (offeredServers_[i].sameEndpoint(currentServer_)) found = static_cast<int>(i);
  // If the current relay wasn't among those tested, there is no figure to compare it with.
  if (found < 0) return;
  const auto& cur = offeredServers_[static_cast<size_t>(found)];
  // The current relay stays while it passes its own threshold, even if another one measured
  // faster.
  if (estimateServerEcho(callConfig_.checkPkgSent, cur.echoRecv, cur.echoRtt)) return;
  int best = bestEchoServerIndex();
  if (best < 0 || best == found) return;
  RORA_LOG("ChangeYRTP: Caller select server = %d", best);
  networkActionHoldOff_.start(20);
  const auto& b = offeredServers_[static_cast<size_t>(best)];
  // The switch isn't made here: the application gets the new addresses and acts on them. The
  // hold-off started above keeps other network actions back meanwhile.
  if (auto* callback = callCallback_.load()) callback->onCallChangeYRTP(0, b.rtpAddressText(), b.rtcpAddressText(), "");
  writeStatEvent(39, "");
}

void CallController::_sendRequestYRTPEndCall(YRTPServerInfo server) {
  // A server that sent no answer to the init request is not sent an end request.
  if (!server.answered()) return;
  RORA_LOG("_sendRequestYRTPEndCall to %s", server.rtpAddressText().c_str());
  auto p = YRTPPacket::create();
  p->setEndCallRequest(static_cast<int32_t>(userId_), static_cast<int32_t>(callId_), server.token, 0);
  sendToServer(server, p);
}

// Ends the sessions on servers that were tried but not taken into the call. Relays in callServers_
// are spared, so that list has to be complete before this runs.
void CallController::_releaseSelectedServers() {
  rtc::CritScope ss(&serverLock_);
  for (const auto& s : ServerList(selectedServers_)) {
    if (!s.isValid() || !s.answered()) continue;
    bool inCall = false;
    for (const auto& c : callServers_) inCall = inCall || c.sameServer(s);
    if (!inCall) _sendRequestYRTPEndCall(s);
  }
  // After this the selection no longer vouches for packet sources, so a released server is
  // accepted only if another list still holds it.
  selectedServers_.clear();
}

// ---- received packets

bool CallController::matchesServer(const YRTPServerInfo& server, const YRTPPacket& packet) const {
  // The transport has to agree as well: a relay may be listed once for UDP and once for TCP, and
  // an answer must go to the right entry.
  if (server.type != (packet.transport == 1 ? 1 : 0)) return false;
  // A relay connection reports no source address after it reconnected, nor for a relay given by
  // host name: a packet that came on a connection is from the server the connection was opened to.
  if (packet.transport == 1 && !packet.relayServer.empty()) {
    if (packet.relayServer == server.rtpAddressText()) return true;
    return server.twin && packet.relayServer == server.twin->rtpAddressText();
  }
  if (sameEndpoint(server.rtpAddress, packet.sourceAddress)) return true;
  // A relay with addresses of both families may answer from either one.
  if (server.twin && sameEndpoint(server.twin->rtpAddress, packet.sourceAddress)) return true;
  return false;
}

// Decides whether handleYRTPMessage accepts a request or response. Offered and TCP servers are
// included because echo replies and first answers arrive before a server has been chosen.
bool CallController::isCallServerSource(const YRTPPacket& packet) const {
  rtc::CritScope ss(&serverLock_);
  if (currentServer_.isValid() && matchesServer(currentServer_, packet)) return true;
  for (const ServerList* list : {&offeredServers_, &selectedServers_, &callServers_, &tcpServers_})
    for (const auto& s : *list)
      if (matchesServer(s, packet)) return true;
  return false;
}

void CallController::handleYRTPMessage(const YRTPPacketPtr& packet, int64_t receiveTimeMs) {
  // Held through the whole handling, so received packets are processed one after another, and
  // active_ cannot change under this lock while one is in work.
  rtc::CritScope cs(&stateLock_);
  if (!packet || !active_) return;
  const YRTPPacket& p = *packet;
  // Packets of the direct path come from the partner and not from a relay, so they skip the source
  // check below.
  if (p.msgType == kYRTPDirect) {
    _handleYRTPP2PPacket(p);
    return;
  }
  if (p.msgType != kYRTPRequest && p.msgType != kYRTPResponse) return;
  if (!isCallServerSource(p)) {
    RORA_LOG("handleYRTPMessage: packet from %s:%d is not from a server of the call, dropped",
             socketAddressToString(p.sourceAddress).c_str(), socketAddressPort(p.sourceAddress));
    return;
  }
  if (p.msgType == kYRTPRequest) {
    if (p.cmd == kYRTPCmdEcho)
      onEchoReply(p);
    else if (p.cmd == kYRTPCmdP2p)
      _handleRelayRequest(p);
    return;
  }
  if (p.cmd == kYRTPCmdInitCaller || p.cmd == kYRTPCmdInitCallee) {
    // An answer that arrives after the exchange was given up is ignored.
    if (!initFailed_) onInitAnswer(p, receiveTimeMs);
  } else if (p.cmd == kYRTPCmdChangeAddress) {
    if (roaming_) onChangeAddressAnswer(p);
  }
}

// Credits an echo reply either to the in-call burst or to a server of the echo pass, depending on
// which window its number falls in.
void CallController::onEchoReply(const YRTPPacket& p) {
  const int sent = stringToInt(p.text2);
  if (sent <= 0) return;
  // The text holds this device's own send time, so no clocks need to agree: sent at 1000 and back
  // at 1080 gives 80 ms.
  const uint32_t rtt = static_cast<uint32_t>(static_cast<int32_t>(currentTimeMs()) - sent);
  const uint32_t seq = static_cast<uint32_t>(p.seq);
  {
    rtc::CritScope cd(&callDataLock_);
    if (p.seq >= inCallEchoSeqFirst_ && p.seq < inCallEchoSeqEnd_) {
      if (echoSlotIndex_ >= 0 && echoSlotIndex_ <= 4) {
        EchoSlot& s = echoSlots_[echoSlotIndex_];
        s.rttTotal = static_cast<uint16_t>(s.rttTotal + rtt);
        s.count = static_cast<uint16_t>(s.count + 1);
      }
      return;
    }
  }
  // The data lock has been released by now. Taking the server lock inside it would reverse the
  // order used in switchCurrentServer.
  rtc::CritScope ss(&serverLock_);
  // Besides replies outside the window, this stops a setting of 0 before it becomes the divisor
  // below.
  if (seq < echoSeqFirst_ || seq >= echoSeqEnd_ || callConfig_.checkPkgSent == 0) return;
  const size_t index = (seq - echoSeqFirst_) / callConfig_.checkPkgSent;
  if (index >= offeredServers_.size()) return;
  YRTPServerInfo& server = offeredServers_[index];
  server.addEcho(static_cast<uint16_t>(rtt));
  // In a confirmed call the replies are just collected; the timer evaluates them.
  if (callState_ == CONFIRMED) return;
  if (!caller_ && select2side_) {
    // With selection by both sides, one server with checkPkgRec replies is enough to end the pass.
    if (server.echoRecv >= callConfig_.checkPkgRec) _handleSelectServersTimeout();
  } else if (!caller_) {
    // Here the callee waits for the full number sent; echoDone_ makes sure that this happens once.
    if (server.echoRecv >= callConfig_.checkPkgSent && !echoDone_) {
      echoDone_ = true;
      RORA_LOG("Receive enough echo data from server %s. Run a job after %d", server.rtpAddressText().c_str(),
               server.relayTime);
      _handleSelectServersTimeout();
    }
  } else if (server.echoRecv >= callConfig_.checkPkgRec && !echoDone_) {
    echoDone_ = true;
    // The caller may give slower servers a little longer, so the first to reply doesn't win by
    // default. With no wait set or a single server it selects at once.
    const int wait = roraConfig_.timeWaitSelectServer;
    if (wait > 0 && offeredServers_.size() > 1 && scheduleWorker_) {
      RORA_LOG("Wait more time for other server %d ms", wait);
      scheduleOnMain(Job::oneShot(static_cast<uint32_t>(wait), &CallController::_handleSelectServersTimeout, this));
    } else {
      _handleSelectServersTimeout();
    }
  }
}

// As with the time-out, the notice goes to the application after the server lock has been
// released.
void CallController::onInitAnswer(const YRTPPacket& p, int64_t receiveTimeMs) {
  onInitAnswerLocked(p, receiveTimeMs);
  deliverInitNotice();
}

void CallController::onInitAnswerLocked(const YRTPPacket& p, int64_t receiveTimeMs) {
  rtc::CritScope ss(&serverLock_);
  if (callState_ == CONFIRMED || yrtpConnected_ || initFailed_) return;
  // A test setting that drops UDP answers, so the exchange has to succeed over TCP.
  if (roraConfig_.testInitYrtpUdpFail && p.transport != 1) return;
  const std::string ip = socketAddressToString(p.sourceAddress);
  const int port = socketAddressPort(p.sourceAddress);
  RORA_LOG("Receive Init YRTP successful res = %d token = %d from server = %s:%d type = %d", p.result, p.token,
           ip.c_str(), port, p.transport);
  log("Receive Init YRTP successful res = %d token = %d from server = %s:%d isTcp = %d", p.result, p.token, ip.c_str(),
      port, p.transport);
  RTC_LOG(LS_VERBOSE) << "Receive Init YRTP successful res=" << p.result << ", token=" << p.token
                      << " from server= " << ip << ":" << port << " isTcp=" << p.transport;
  bool matched = false;
  bool recorded = false;
  for (auto& s : selectedServers_) {
    if (!matchesServer(s, p)) continue;
    matched = true;
    // The first answer counts. Repeated requests can bring several, and a later one must not
    // replace the token or the time of arrival.
    if (s.answered()) continue;
    recorded = true;
    if (p.result != 0) {
      // A refusal leaves the token at 0, which is how _handleInitYRTPSuccessful tells it from a
      // grant.
      s.initResult = p.result;
    } else {
      s.token = p.token;
      s.initAnswerText = p.text2;
      s.initSuccessTime = static_cast<int32_t>(receiveTimeMs);
      RORA_LOG("LOG INIT SUCCESS TIME from: %s time: %d", ip.c_str(), s.initSuccessTime);
    }
  }
  // The source may be a known relay that isn't in the selection; its answer must not end the
  // exchange.
  if (!matched) return;
  if (is2SideSelection() && selectedServers_.size() > 1) {
    int answered = 0, valid = 0;
    for (const auto& s : selectedServers_) {
      if (!s.isValid()) continue;
      ++valid;
      if (s.answered()) ++answered;
    }
    if (answered < valid) {
      const int wait = roraConfig_.timeWaitInitServer;
      // The first answer limits the wait for the rest. At try 1 with a wait of 2, a limit of 10
      // drops to 3; the comparison ensures that the limit is lowered and not raised.
      if (recorded && answered == 1 && maxInitTries_ > initTries_ + wait) {
        RORA_LOG("Receive First RESPONSE, start wait timer = %d second", wait);
        maxInitTries_ = initTries_ + wait;
      }
      return;
    }
    RORA_LOG("Receive FULL RESPONSE from Servers");
  }
  // Reached when the first answer is enough or when no valid server is left to wait for.
  _handleInitYRTPSuccessful();
}

void CallController::onChangeAddressAnswer(const YRTPPacket& p) {
  // Only a success from the server the call now uses confirms the move.
  if (p.result != 0 || !matchesServer(currentServer(), p)) {
    RORA_LOG("Change address answer ignored: result %d", p.result);
    return;
  }
  RORA_LOG("Change address successfully");
  setRoaming(false);
  networkActionHoldOff_.start(20);
  // Shortens a longer hold-off to 3 seconds, so quality can be lowered soon after the move; a
  // shorter one is left as it is.
  if (stepDownHoldOff_.remainingSeconds() > 3) stepDownHoldOff_.start(3);
  if (auto* callback = callCallback_.load()) callback->onCallAudioState(3);
  writeStatEvent(48, "");
  if (auto* callback = callControllerCallback_.load()) callback->onServerMediaStarted();
}

// Handles commands that arrive through a relay. The cases for video do nothing in a call without
// it.
void CallController::_handleRelayRequest(const YRTPPacket& p) {
  switch (p.subCmd) {
    case 2:
      if (callConfig_.p2pEnabled) _p2pStopP2P(false);
      return;
    case 3:
      onP2pRestartRequest();
      return;
    case 1:
      if (!callConfig_.supportDetectCongestion) return;
      // Quality drops one level per report at most, and not below 0 or while the hold-off lasts.
      if (dynamicQualityLevel_ > 0 && stepDownHoldOff_.isExpired())
        adjustDynamicQuality(dynamicQualityLevel_ - 1, false);
      // Pushes the next increase at least 30 seconds away without cutting a longer hold-off short.
      if (stepUpHoldOff_.remainingSeconds() < 30) stepUpHoldOff_.start(30);
      return;
    case 7:
    case 8:
    case 9: {
      if (!videoCall_) return;
      const int value = p.text2.size() >= 4 ? readLe32(p.text2, 0) : 0;
      // Undoes the mapping in setVideoState: sub commands 7, 8 and 9 become modes 1, 0 and 2. A
      // body of fewer than four bytes counts as value 0.
      const int mode = p.subCmd == 7 ? 1 : p.subCmd == 8 ? 0 : 2;
      if (auto* callback = callControllerCallback_.load()) callback->onPartnerVideoState(mode, value);
      return;
    }
    case 10: {
      if (!roraConfig_.manualControlPkt || p.text2.empty()) return;
      // Reports must carry rising numbers; a repeated or overtaken one would bring back older
      // figures.
      if (static_cast<uint32_t>(p.seq) <= partnerReportSeq_) return;
      partnerReportSeq_ = static_cast<uint32_t>(p.seq);
      bool networkChanged = false;
      {
        rtc::CritScope cd(&callDataLock_);
        const std::string& b = p.text2;
        if (b.size() < 4) return;
        // The body holds four-byte fields, and each length check admits the next ones. A body of
        // 12 bytes fills the first two entries and the network type and leaves entries 3 and 4
        // unchanged.
        partnerReport_[0] = readLe32(b, 0);
        partnerReport_[1] = b.size() >= 8 ? readLe32(b, 4) : 0;
        if (b.size() < 8) return;
        if (partnerHevcDecodeState_ == -1) partnerHevcDecodeState_ = 0;
        if (b.size() >= 12) {
          const int nt = readLe32(b, 8);
          networkChanged = nt != partnerNetworkType_;
          partnerNetworkType_ = nt;
          if (b.size() >= 16) {
            partnerReport_[3] = readLe32(b, 12);
            partnerReport_[4] = b.size() >= 20 ? readLe32(b, 16) : 0;
          }
        }
      }
      // The peer is called without the data lock held.
      if (networkChanged && callControllerCallback_) callControllerCallback_.load()->updateNetworkSettings();
      return;
    }
    case 11:
    case 16: {
      const std::string ip = socketAddressToString(p.sourceAddress);
      const int port = socketAddressPort(p.sourceAddress);
      ServerList servers = callServers();
      if (servers.empty()) return;
      if (p.subCmd == 11)
        RORA_LOG("Receive ping seq = %d from server = %s:%d", p.seq, ip.c_str(), port);
      else
        RORA_LOG("Receive pong seq = %d, curSeq = %d from server = %s:%d", p.seq, curSeq(), ip.c_str(), port);
      // The source shows which relay the packet travelled through; for a pong, that relay is the
      // one to switch to.
      int index = -1;
      for (size_t i = 0; i < servers.size(); ++i)
        if (matchesServer(servers[i], p)) {
          index = static_cast<int>(i);
          break;
        }
      if (index < 0) return;
      const YRTPServerInfo& s = servers[static_cast<size_t>(index)];
      if (p.subCmd == 11) {
        auto pong = YRTPPacket::create();
        // The pong repeats the ping's number and text, which lets the other side match it to its
        // current round.
        pong->setP2pRequest(static_cast<int32_t>(userId_), s.token, 16, p.seq, p.text2);
        auto* callback = callControllerCallback_.load();
        if (!callback) return;
        if (p.transport == 1) {
          // The relay connection's remote address gives no port a UDP answer would reach (none at
          // all once it reconnected): the pong goes back on the connection the ping came on.
          const bool onTwin = s.twin && p.relayServer == s.twin->rtpAddressText();
          callback->sendPacketTCPToServer(onTwin ? *s.twin : s, pong, 0);
        } else {
          // The answer goes to the port the ping came from, which may differ from the one listed
          // for the relay.
          callback->sendPacketToServer(pong, s.rtpIp, port);
        }
        return;
      }
      {
        rtc::CritScope cd(&callDataLock_);
        // The first pong of the round wins, and the increment rejects the rest. The lock ends
        // before the switch, which takes the server lock first.
        if (p.seq != curSeq_) return;
        ++curSeq_;
      }
      writeStatEvent(53, formatAddress(ip, port));
      switchCurrentServer(index, true);
      return;
    }
    case 17: {
      if (!videoCall_) return;
      // An empty body means suspended, a short one is judged by its first byte, and from four
      // bytes on there are two 16-bit fields, state and reason, as sendVideoSuspend writes them.
      bool suspended = true;
      int reason = 0;
      if (p.text2.size() >= 4) {
        suspended = readLe16(p.text2, 0) == 1;
        reason = readLe16(p.text2, 2);
      } else if (!p.text2.empty()) {
        suspended = static_cast<uint8_t>(p.text2[0]) == 1;
      }
      partnerVideoSuspended_.set(suspended ? 1 : 0);
      // A time of -1 stands for video that is not suspended.
      partnerSuspendTime_ = suspended ? static_cast<int64_t>(currentTimeMs()) : -1;
      writeStatEvent(suspended ? 63 : 64, stringFormat("%d", reason));
      if (auto* callback = callCallback_.load()) callback->onCallVideoState(suspended ? 17 : 18);
      RORA_LOG("Partner %s video, reason=%d", suspended ? "suspend" : "resume", reason);
      return;
    }
    default:
      return;
  }
}

// ---- video notices

void CallController::sendRelayNotice(uint8_t subCmd, const std::string& body) {
  // Sends a notice to the partner over the current relay. It goes out once and no reply is
  // awaited.
  auto p = YRTPPacket::create();
  p->setP2pRequest(static_cast<int32_t>(userId_), currentToken_, subCmd, 0, body);
  sendToCurrent(p, 0);
}

bool CallController::setVideoState(int state, int value) {
  // Returns false without a notice if the state is unchanged, even with a different value, or if
  // it lies outside 0 to 2.
  if (state == localVideoState_ || state < 0 || state > 2) return false;
  localVideoState_ = state;
  localVideoValue_ = value;
  {
    rtc::CritScope cd(&callDataLock_);
    // The -1 stays until the partner's next report, sub command 10, writes a fresh number here.
    partnerReport_[0] = -1;
  }
  // States 0, 1 and 2 travel as sub commands 8, 7 and 9, with the value as four bytes.
  sendRelayNotice(state == 0 ? 8 : state == 1 ? 7 : 9, le32(value));
  if (auto* callback = callCallback_.load()) callback->onCallVideoState(state == 0 ? 6 : state == 1 ? 5 : 7);
  {
    rtc::CritScope cd(&callDataLock_);
    callEvents_.emplace_back(5, getCallTimeSec(), state);
  }
  writeStatEvent(state == 0 ? 17 : state == 1 ? 18 : 16, "");
  return true;
}

// Tells the partner about video before the call without touching localVideoState_, so a later
// setVideoState isn't mistaken for a repetition.
void CallController::sendVideoOffBeforeCall(bool off, const std::string& reason) {
  const int value = off && reason != "callkit" ? 9 : 0;
  sendRelayNotice(off ? 8 : 7, le32(value));
  writeStatEvent(off ? 40 : 41, reason);
}

void CallController::sendVideoSuspend(bool suspended, int reason) {
  // The body has two little-endian fields, state and then reason. A reason of 300 is sent as 44
  // and 1, since 1 * 256 + 44 = 300; the second byte stays 0.
  std::string body(4, '\0');
  body[0] = suspended ? 1 : 0;
  body[2] = static_cast<char>(reason & 0xFF);
  body[3] = static_cast<char>((reason >> 8) & 0xFF);
  sendRelayNotice(17, body);
}

// Records a suspension on this side only; telling the partner is the job of sendVideoSuspend.
void CallController::noteVideoSuspend(bool suspended, int reason) {
  writeStatEvent(suspended ? 28 : 29, std::to_string(reason));
  lowBandwidthVideoSuspended_ = suspended;
}

// Returns true if the partner's message brought something new. The lock covers the comparison and
// the update, while callbacks and statistics follow after its release.
bool CallController::onPartnerVideoStateChanged(int mode, int value) {
  // Decided under the lock the housekeeping tick's render check takes for the same state.
  bool held = false, stateChanged = false;
  {
    rtc::CritScope cd(&callDataLock_);
    // In state 4 a switch to mode 1 is held back: an event is written, but the state remains.
    if (partnerVideoState_ == 4 && mode == 1) {
      held = true;
    } else if (mode == partnerVideoState_) {
      // A repeated message with the same mode and value is dropped here, so the application isn't
      // told twice.
      if (value == partnerVideoValue_) return false;
    } else {
      partnerVideoValue_ = value;
      partnerVideoState_ = mode;
      stateChanged = true;
    }
  }
  if (held) {
    writeStatEvent(9, "");
    return false;
  }
  if (stateChanged) {
    // The peer is called outside the data lock; frame counts of the old state leave the link
    // report's average.
    if ((mode == 0 || mode == 2) && callControllerCallback_) callControllerCallback_.load()->setVideoRenderPaused(0);
    videoSampleWindow_.clear();
  }
  if (mode >= 0 && mode <= 2) {
    // The code is derived from the mode: mode 1 is reported as 9 and logged as 21. A new value in
    // the same mode reaches the application but adds no statistics event.
    if (auto* callback = callCallback_.load()) callback->onCallVideoState(8 + mode);
    if (stateChanged) writeStatEvent(20 + mode, "");
  }
  return true;
}

}  // namespace rora
