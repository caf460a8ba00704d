// Packets of the group server session reaching the controller, and the quality signalling
// messages (video states, quality profiles, requested qualities, server time).
#include <cstdlib>
#include <cstring>

#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/conference/controller/yrtp_server_info.h"
#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/network/byte_io.h"
#include "rora/ycommon/clock.h"
#include "platform/rtc/time_utils.h"

namespace rora {
namespace groupcall {

// Dispatches one received packet with the state lock held to the end, so the handlers below, and
// the app callbacks they make, all run under that lock. Nothing is processed for a null packet or
// while active_ is false. Echo replies and peer messages arrive with the request type, the other
// commands with the response type. Most branches call fromCurrentServer first; echo replies and
// init answers instead do their own matching, since they can come from servers that are not
// current yet. Unknown commands are ignored.
void GroupCallController::handleServerMessage(const YRTPPacketPtr& packet, int) {
  StateScope l(&stateLock_);
  if (!packet || !active_) return;
  const YRTPPacket& p = *packet;
  if (p.msgType == kYRTPRequest) {
    if (p.cmd == kYRTPCmdEcho) {
      onEchoReply(p);
    } else if (p.cmd == kYRTPCmdP2p) {
      if (!fromCurrentServer(p)) return;
      parseVideoQualityProfiles(p);
    }
    return;
  }
  if (p.msgType != kYRTPResponse) return;
  switch (p.cmd) {
    case kYRTPCmdInitCaller:
    case kYRTPCmdInitCallee:
      onInitAnswer(p);
      break;
    case kYRTPCmdChangeAddress:
      // The request went to the current server; only its answer confirms the move.
      if (roamingInProgress_ && fromCurrentServer(p)) {
        RORA_LOG("Change address successfully");
        // Cleared on the first confirmation, so a repeated answer does not report the move to the
        // app again.
        roamingInProgress_ = false;
        lastAddressChangeTick_ = tick_;
        if (GroupCallback* app = app_.load()) app->onCallAudioState(0, 3);
      }
      break;
    case kYRTPCmdGroup:
      if (fromCurrentServer(p)) _handleYRTPReqGroupCallMessage(p);
      break;
    case kYRTPCmdGroupMessage:
      if (fromCurrentServer(p)) onRoomUpdate(p);
      break;
    case kYRTPCmdEndCall:
      if (fromCurrentServer(p)) onClose(p);
      break;
    default:
      break;
  }
}

// Messages that change the room or the media only count from the accepted server, over the
// transport in use; their headers carry no token to check. Before the meeting knows its server the
// peer takes server messages only from the servers it echoes or joins; from then on only from the
// current server (or the one it moves to), as a stranger that knows the port could otherwise
// rewrite the room.
bool GroupCallController::fromCurrentServer(const YRTPPacket& p) const {
  if (flavor_ == Flavor::Meeting) {
    // With no current address there is nothing to compare with, so the meeting accepts the packet;
    // one that came over TCP (transport 1) is accepted without an address check.
    if (current_.rtpIp.empty() || p.transport == 1) return true;
    if (sameEndpoint(p.sourceAddress, current_.rtpIp, current_.rtpPort)) return true;
    // During a move (updateState_ 1) the target may already be sending while current_ still names
    // the old server, so both endpoints count.
    if (updateState_ == 1 && sameEndpoint(p.sourceAddress, updateTarget_.rtpIp, updateTarget_.rtpPort)) return true;
    uint64_t unlogged = 0;
    if (droppedServerMessageLog_.note(currentTimeMs(), unlogged))
      RORA_LOG_ERROR("Dropped server message cmd=%d subCmd=%d from %s:%d: not the current server%s", p.cmd, p.subCmd,
                     socketAddressToString(p.sourceAddress).c_str(), socketAddressPort(p.sourceAddress),
                     RefusalLog::unloggedSuffix(unlogged).c_str());
    return false;
  }
  // Stays null when the packet is accepted; otherwise it holds the reason and is also the text of
  // the log line.
  const char* why = nullptr;
  if (!inited_) {
    why = "no server accepted";
  } else if (p.transport == 1) {
    if (transport_ != 1) why = "TCP while on UDP";
  } else {
    // A UDP packet is refused while the call runs over TCP, even if its address matches, so only
    // one transport counts at a time.
    if (transport_ == 1 || !sameEndpoint(p.sourceAddress, current_.rtpIp, current_.rtpPort))
      why = "not the current server";
  }
  if (!why) return true;
  uint64_t unlogged = 0;
  if (droppedServerMessageLog_.note(currentTimeMs(), unlogged))
    RORA_LOG_ERROR("Dropped server message cmd=%d subCmd=%d from %s:%d: %s%s", p.cmd, p.subCmd,
                   socketAddressToString(p.sourceAddress).c_str(), socketAddressPort(p.sourceAddress), why,
                   RefusalLog::unloggedSuffix(unlogged).c_str());
  return false;
}

// Turns an echo reply into a round-trip time and credits it by sequence number: the ping range
// feeds the ring of recent figures, the echo range feeds a candidate of the server selection. A
// number in neither range is dropped.
void GroupCallController::onEchoReply(const YRTPPacket& p) {
  // The send time: the text's leading decimal digits, 0 without any.
  long long sent = 0;
  for (char ch : p.text2) {
    // The 2^50 bound stops the loop before the multiplication by ten can overflow 64 bits, however
    // many digits the text holds.
    if (ch < '0' || ch > '9' || sent > (1LL << 50)) break;
    sent = sent * 10 + (ch - '0');
  }
  if (sent < 1) return;
  // Now minus the carried send time: sent at 5000 and read at 5042 gives 42 ms.
  const uint32_t rtt = static_cast<uint32_t>(currentTimeMs() - sent);
  const uint32_t seq = static_cast<uint32_t>(p.seq);
  // Both ranges are half-open: the first number belongs to the range, the end number does not.
  if (seq >= pingFirst_ && seq < pingEnd_) {
    // Pings go to the current server: a reply from elsewhere would hide their loss.
    if (!fromCurrentServer(p)) return;
    // The ring has slots 0 to 4. A reply is credited to the slot that is current when it arrives,
    // and is dropped while no valid slot is selected.
    if (ringIndex_ < 0 || ringIndex_ > 4) return;
    ring_[ringIndex_].totalRtt += rtt;
    ring_[ringIndex_].replies += 1;
    return;
  }
  if (seq >= echoFirst_ && seq < echoEnd_ && echoStep_ > 0) {
    // Each candidate owns echoStep_ consecutive numbers. With echoFirst_ 100 and echoStep_ 5,
    // reply 112 gives (112 - 100) / 5 = 2, the third candidate. The order of candidates_ must
    // therefore not change while its echoes are outstanding.
    const uint32_t index = (seq - echoFirst_) / static_cast<uint32_t>(echoStep_);
    if (index >= candidates_.size()) return;
    GroupServerInfo& s = candidates_[index];
    // A selection echo counts only for the server it was sent to.
    if (flavor_ != Flavor::Meeting && (p.transport == 1 || !sameEndpoint(p.sourceAddress, s.rtpIp, s.rtpPort))) {
      uint64_t unlogged = 0;
      if (droppedServerMessageLog_.note(currentTimeMs(), unlogged))
        RORA_LOG_ERROR("Dropped echo reply %u from %s:%d: not the server it was sent to%s", seq,
                       socketAddressToString(p.sourceAddress).c_str(), socketAddressPort(p.sourceAddress),
                       RefusalLog::unloggedSuffix(unlogged).c_str());
      return;
    }
    s.echoTotalRtt += rtt;
    s.echoReplies += 1;
    // The first candidate to reach echoNeeded_ replies ends the selection early, through the same
    // handler as the timeout. selectionDone_ is set before the call so that later replies cannot
    // start it again.
    if (state_ != CONFIRMED && s.echoReplies >= echoNeeded_ && !selectionDone_) {
      selectionDone_ = true;
      _handleSelectServersTimeout();
    }
  }
}

// Records a server's answer to the init request in each matching entry of initList_, then lets
// _handleInitYRTPSuccessful go on from the list. Answers are ignored once init has failed or a
// server has been accepted.
void GroupCallController::onInitAnswer(const YRTPPacket& p) {
  if (initFailed_) return;
  // Must come before the inited_ test: a meeting moving to another server needs this answer
  // although it may already have an accepted server.
  if (flavor_ == Flavor::Meeting && updateState_ == 1) {
    _handleUpdateYRTPResponse(p);
    return;
  }
  if (inited_) return;
  const int family = p.sourceAddress.ss_family;
  const int port = family == AF_INET || family == AF_INET6 ? socketAddressPort(p.sourceAddress) : -1;
  const std::string host = socketAddressToString(p.sourceAddress);
  RORA_LOG_FILE("Receive Init YRTP successful res = %d token = %d from server = %s:%d", p.result, p.token, host.c_str(),
                port);
  bool matched = false;
  for (auto& s : initList_) {
    if (!sameEndpoint(p.sourceAddress, s.rtpIp, s.rtpPort)) continue;
    // Over the TCP relay only the TCP server answers, over UDP only the UDP servers.
    if ((p.transport == 1) != (s.type == 1)) continue;
    // The first answer stays: a repeated packet cannot replace a token or result code already
    // stored. A result of 0 with token 0 leaves the entry unanswered.
    if (!s.answered()) {
      if (p.result != 0) {
        s.resultCode = p.result;
      } else {
        s.token = p.token;
        s.initText = p.text2;
      }
    }
    // Set for repeated answers too, so the handler below runs again for them.
    matched = true;
  }
  if (matched) _handleInitYRTPSuccessful();
}

// Reads the room's member list, 32-bit ids back to back, and announces the partners not yet known
// as present. The packet must be addressed to the own user id and its length be a multiple of 4:
// 12 bytes give three ids, an empty payload announces nobody.
void GroupCallController::onRoomUpdate(const YRTPPacket& p) {
  if (p.userId != userId_ || p.payloadLength < 0 || p.payloadLength % 4 != 0) return;
  const int n = p.payloadLength / 4;
  RORA_LOG("Received CMD_KESTRO_ROOM_UPDATED : numberOfPartners=%d", n);
  ByteReader r(p.payload, static_cast<size_t>(p.payloadLength));
  for (int i = 0; i < n; ++i) {
    uint32_t id = 0;
    if (!r.readUInt32(id)) {
      RORA_LOG("Invalid partnerId !");
      break;
    }
    RORA_LOG("partnerId=%u", id);
    const int32_t partner = static_cast<int32_t>(id);
    if (partner == userId_) continue;
    // Without statistics or a record the partner counts as new and is announced.
    std::shared_ptr<PartnerStats> record = stats_ ? stats_->findPartner(id) : nullptr;
    // A meeting announces every partner that is not active; a group call waits 5 s after a leave.
    if (record && (flavor_ == Flavor::Meeting ? record->active.load() : !record->isTimedOut())) continue;
    if (peer_) peer_->onPartnerJoinCall(partner);
  }
}

// The sub-command is the reason: 0 and 98 mean that a partner left, 1 that the host ended the
// meeting, 2 that the host removed userId. For 0, 98 and 1 a packet carrying the own id has no
// effect; for 2 the own id ends the call for this user.
void GroupCallController::onClose(const YRTPPacket& p) {
  const int32_t partner = p.userId;
  const int reason = p.subCmd;
  RORA_LOG("Received CMD_CLOSE partnerId=%d, reason=%d", partner, reason);
  const bool own = partner == userId_;
  switch (reason) {
    case 0:
    case 98:
      if (!own) partnerLeaves(partner, reason);
      break;
    case 1:
      if (own) break;
      endReason_ = 1;
      if (GroupCallback* app = app_.load()) {
        appLine("Meeting end by host !!!");
        app->onMeetingEnded(0);
      }
      break;
    case 2:
      if (own) {
        endReason_ = 2;
        if (GroupCallback* app = app_.load()) {
          appLine("You have been kicked by host !!!");
          app->onMeetingEnded(1);
        }
      } else {
        RORA_LOG("Partner has been kicked by host: partnerId=%d", partner);
        partnerLeaves(partner, reason);
      }
      break;
    default:
      break;
  }
}

// Marks the record inactive and stamps the leave time before the peer is told, so a room update
// handled later sees the partner as gone. The peer and the app are told even when no record
// exists.
void GroupCallController::partnerLeaves(int32_t partner, int reason) {
  if (stats_) {
    if (auto record = stats_->findPartner(static_cast<uint32_t>(partner))) {
      record->active.store(false);
      record->leftAtMs.set(rtc::TimeMillis());
    }
  }
  if (peer_) peer_->onPartnerLeaveCall(partner);
  if (GroupCallback* app = app_.load()) app->onPartnerStateChanged(partner, reason);
}

void GroupCallController::handleInitYRTPFailed(int32_t code) {
  // Set even when the call is already confirmed, which makes onInitAnswer ignore later answers;
  // only the log line and the app callback are skipped in that case.
  initFailed_ = true;
  if (state_ == CONFIRMED) return;
  RORA_LOG_ERROR("Init YRTP Failed resCode = %d", code);
  if (GroupCallback* app = app_.load()) app->onInitYrtpFailed(code);
}

// ---- quality signalling

bool GroupCallController::setVideoState(int type) {
  StateScope l(&stateLock_);
  // An unchanged or out-of-range state sends nothing and returns false. The range test also guards
  // the table lookups below.
  if (type == ownVideoState_ || type < 0 || type > 2) return false;
  ownVideoState_ = type;
  // The three tables are indexed by the state: the sub-command sent, the code for the app and the
  // kind in the statistics log. State 1 gives 7, 5 and 18. The sub-commands must agree with cases
  // 7, 8 and 9 of parseVideoQualityProfiles, which map them back to states 1, 0 and 2.
  static const int kSub[3] = {8, 7, 9};
  static const int kCode[3] = {6, 5, 7};
  static const int kKind[3] = {17, 18, 16};
  auto p = YRTPPacket::create();
  p->setP2pRequest(userId_, token_, static_cast<uint8_t>(kSub[type]), 0, std::string());
  sendToCurrent(p);
  if (GroupCallback* app = app_.load()) app->onCallVideoState(0, kCode[type]);
  {
    std::lock_guard<std::mutex> g(eventsLock_);
    cameraEvents_.push_back(GroupCallEvent{0, 5, getCallTimeSec(), type, 0, std::string()});
  }
  if (statLog_.isEnabled()) statLog_.writeString(getCallTimeSec(), kKind[type], std::string());
  return true;
}

// Applies a partner's camera state and reports it once: an unknown partner or an unchanged state
// returns false before anything is reset or sent to the app.
bool GroupCallController::onPartnerVideoState(int32_t partnerId, int state) {
  std::shared_ptr<PartnerStats> record = stats_ ? stats_->findPartner(static_cast<uint32_t>(partnerId)) : nullptr;
  if (!record) return false;
  if (state == record->cameraState.get()) return false;
  int code = 0, kind = 0;
  switch (state) {
    case 0:
      if (flavor_ == Flavor::Meeting) record->clearDeltaHistory();
      if (peer_) peer_->resetPartnerVideo(partnerId, true);
      code = 8;
      kind = 20;
      break;
    case 2:
      if (flavor_ == Flavor::Meeting) record->clearDeltaHistory();
      if (peer_) peer_->resetPartnerVideo(partnerId, true);
      code = 10;
      kind = 22;
      break;
    case 1:
      // State 1 resets the partner's video only when its videoState is 1, and passes false where
      // states 0 and 2 pass true.
      if (peer_ && record->videoState.get() == 1) peer_->resetPartnerVideo(partnerId, false);
      code = 9;
      kind = 21;
      break;
    default:
      break;
  }
  // A state outside 0 to 2 is still stored, but code and kind stay 0, so neither the app nor the
  // log hears of it.
  record->cameraState.set(state);
  if (GroupCallback* app = app_.load(); code && app) app->onCallVideoState(partnerId, code);
  if (kind && statLog_.isEnabled()) statLog_.writeUInt(getCallTimeSec(), kind, static_cast<uint32_t>(partnerId));
  return true;
}

// A malformed server message, a line a second per kind at most; `error`: the meeting logs it as an
// error, whatever the log level.
void GroupCallController::logBadServerMessage(RefusalLog& gate, const char* text, bool error) const {
  uint64_t unlogged = 0;
  if (!gate.note(currentTimeMs(), unlogged)) return;
  if (error && flavor_ == Flavor::Meeting)
    RORA_LOG_ERROR("%s%s", text, RefusalLog::unloggedSuffix(unlogged).c_str());
  else
    RORA_LOG("%s%s", text, RefusalLog::unloggedSuffix(unlogged).c_str());
}

void GroupCallController::parseVideoQualityProfiles(const YRTPPacket& p) {
  if (p.msgType != kYRTPRequest || p.cmd != kYRTPCmdP2p) return;
  const int32_t id = p.userId;
  switch (p.subCmd) {
    case 7:
      onPartnerVideoState(id, 1);
      return;
    case 8:
      onPartnerVideoState(id, 0);
      return;
    case 9:
      onPartnerVideoState(id, 2);
      return;
    case 12: {
      const std::string& body = p.text2;
      ByteReader r(reinterpret_cast<const uint8_t*>(body.data()), body.size());
      uint8_t count = 0;
      if (!r.readUInt8(count)) {
        logBadServerMessage(badProfilesLog_, "Invalid number of profiles !", true);
        return;
      }
      // The entry size tells the two layouts apart: 5 bytes for id and bitrate, 9 with width and
      // height. Two entries in a 19-byte body give (19 - 1) / 2 = 9; in an 11-byte body they give
      // 5, and width and height are not read.
      const size_t per = count > 0 ? (body.size() - 1) / count : 0;
      QualityProfileList list;
      for (int i = 0; i < count; ++i) {
        QualityProfile q;
        uint32_t kbps = 0;
        if (!r.readUInt8(q.qualityId)) {
          logBadServerMessage(badProfilesLog_, "Invalid quality Id !", true);
          return;
        }
        if (!r.readUInt32(kbps)) {
          logBadServerMessage(badProfilesLog_, "Invalid requireBitrateKbps !", true);
          return;
        }
        if (per == 9) {
          if (!r.readUInt16(q.width)) {
            logBadServerMessage(badProfilesLog_, "Invalid width !", true);
            return;
          }
          if (!r.readUInt16(q.height)) {
            logBadServerMessage(badProfilesLog_, "Invalid heigth !", true);
            return;
          }
        }
        q.bitrate = q.bitrateKbps = static_cast<int32_t>(kbps);
        list.push_back(q);
      }
      // The list is stored only after every entry was read, so a truncated message changes
      // nothing. One that carries the own id is applied to the 32 ids from 1000000 to 1000031
      // instead of to a partner.
      if (id == userId_) {
        for (int32_t k = 1000000; k < 1000000 + 32; ++k) setPartnerProfiles(k, list);
      } else {
        setPartnerProfiles(id, list);
      }
      return;
    }
    case 13: {
      const std::string& body = p.text2;
      ByteReader r(reinterpret_cast<const uint8_t*>(body.data()), body.size());
      uint8_t count = 0;
      if (!r.readUInt8(count)) return;
      for (int i = 0; i < count; ++i) {
        uint32_t user = 0;
        uint8_t quality = 0;
        // Unlike the profile list, entries read before a truncated one stay applied.
        if (!r.readUInt32(user) || !r.readUInt8(quality)) break;
        int32_t key;
        // A message under the own id sets the flag of each listed user. One from a partner matters
        // only where it lists the own id, and is then stored under the sender; its other entries
        // are skipped.
        if (id == userId_)
          key = static_cast<int32_t>(user);
        else if (static_cast<int32_t>(user) == userId_)
          key = id;
        else
          continue;
        setPartnerQualityFlag(key, quality);
      }
      return;
    }
    default:
      return;
  }
}

// Hands the server's clock to the peer as the two 32-bit halves of an NTP time, seconds first.
// Nothing is passed on unless both could be read.
void GroupCallController::_handleYRTPReqGroupCallMessage(const YRTPPacket& p) {
  if (p.subCmd != 15) {
    logBadServerMessage(badServerTimeLog_, "Invalid group call message packet.", false);
    return;
  }
  ByteReader r(reinterpret_cast<const uint8_t*>(p.text2.data()), p.text2.size());
  uint32_t seconds = 0, fraction = 0;
  if (!r.readUInt32(seconds)) {
    logBadServerMessage(badServerTimeLog_, "Read ntp sec failed.", false);
    return;
  }
  if (flavor_ != Flavor::Meeting) RORA_LOG("_handleYRTPReqGroupCallMessage");
  if (!r.readUInt32(fraction)) {
    logBadServerMessage(badServerTimeLog_, "Read ntp frac failed.", false);
    return;
  }
  if (peer_) peer_->onServerNtpTime(seconds, fraction);
}

// Sends the own profiles as a count byte followed by 9-byte entries, the longer layout that case
// 12 of parseVideoQualityProfiles reads.
void GroupCallController::_sendQualityProfiles() {
  const QualityProfileList profiles = ownProfiles();
  if (profiles.empty()) return;
  std::string body;
  body.push_back(static_cast<char>(static_cast<uint8_t>(profiles.size())));
  for (const auto& q : profiles) {
    uint8_t entry[9];
    ByteWriter w(entry, sizeof(entry));
    w.writeUInt8(q.qualityId);
    w.writeUInt32(static_cast<uint32_t>(q.bitrateKbps));
    w.writeUInt16(q.width);
    w.writeUInt16(q.height);
    body.append(reinterpret_cast<const char*>(entry), sizeof(entry));
  }
  // A longer list is not sent at all, rather than cut: 113 profiles make 1 + 113 * 9 = 1018 bytes
  // and go out, 114 make 1027 and do not. This also keeps the count within its single byte.
  if (body.size() > 1024) return;
  auto p = YRTPPacket::create();
  p->setGroupListRequest12(userId_, token_, tick_, body);
  sendToCurrent(p);
}

// Sends the wanted quality for each partner with a request, in as many packets as needed. The map
// is copied first, so the lookups and the sending run without requestsLock_.
void GroupCallController::_sendRequestedQualities() {
  std::map<int32_t, std::pair<bool, int>> copy;
  {
    std::lock_guard<std::mutex> g(requestsLock_);
    copy = videoRequests_;
  }
  if (copy.empty()) return;
  auto it = copy.begin();
  while (it != copy.end()) {
    std::string body;
    uint8_t count = 0;
    // Placeholder for the count, which is known only once the batch is filled.
    body.push_back(0);
    // The iterator carries over between batches: 450 requests go out as 200, 200 and 50. A full
    // batch takes 1 + 200 * 5 = 1001 bytes, and its count still fits one byte.
    for (; it != copy.end() && count < 200; ++it, ++count) {
      const int32_t partner = it->first;
      const int8_t cap = getPartnerQualityByType(partner, 3);
      const int8_t wanted = it->second.first ? getPartnerQualityByWidth(partner, static_cast<uint16_t>(it->second.second))
                                             : getPartnerQualityByType(partner, it->second.second);
      // The lower of the two is sent, so a request never exceeds the partner's quality for type 3.
      const int8_t q = wanted < cap ? wanted : cap;
      uint8_t entry[5];
      ByteWriter w(entry, sizeof(entry));
      w.writeUInt32(static_cast<uint32_t>(partner));
      w.writeUInt8(static_cast<uint8_t>(q));
      body.append(reinterpret_cast<const char*>(entry), sizeof(entry));
    }
    body[0] = static_cast<char>(count);
    auto p = YRTPPacket::create();
    p->setGroupListRequest13(userId_, token_, tick_, body);
    sendToCurrent(p);
  }
}

// Keeps one request per partner, the newest replacing the older. The flag tells how value is read
// later: as a width when true, as a quality type when false. Nothing is sent here;
// _sendRequestedQualities picks it up.
void GroupCallController::setVideoRequest(int32_t partnerId, bool byWidth, int value) {
  std::lock_guard<std::mutex> g(requestsLock_);
  videoRequests_[partnerId] = {byWidth, value};
}

void GroupCallController::clearVideoRequest(int32_t partnerId) {
  std::lock_guard<std::mutex> g(requestsLock_);
  videoRequests_.erase(partnerId);
}

std::map<int32_t, std::pair<bool, int>> GroupCallController::videoRequests() const {
  std::lock_guard<std::mutex> g(requestsLock_);
  return videoRequests_;
}

// Returns false and leaves out untouched when the partner has no request.
bool GroupCallController::videoRequest(int32_t partnerId, std::pair<bool, int>& out) const {
  std::lock_guard<std::mutex> g(requestsLock_);
  auto it = videoRequests_.find(partnerId);
  if (it == videoRequests_.end()) return false;
  out = it->second;
  return true;
}

// Called from the video process thread, which the dispatcher may be waiting for while it holds the
// state lock (a leaving partner's stream is taken off that thread): a busy lock skips this turn,
// and the next sync turn asks again.
void GroupCallController::requestServerTime() {
  if (!stateLock_.TryEnter()) return;
  // The thread already owns the lock here, so the scope enters it a second time without waiting.
  // Leave then drops the first entry and the scope alone holds the lock until return. Leaving
  // before the scope is built would open a gap in which this thread could block after all.
  StateScope l(&stateLock_);
  stateLock_.Leave();
  if (!serverTimeFlag_) return;
  auto p = YRTPPacket::create();
  p->setGroupRequest15(userId_, token_, tick_);
  sendToCurrent(p);
}

}  // namespace groupcall
}  // namespace rora
