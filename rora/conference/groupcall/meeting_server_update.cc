// The meeting controller's move to another server while the meeting runs: the keep-alive request
// sent by UDP to the new server with a one-second time-out and retries, and its answer.
#include <netinet/in.h>

#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/conference/controller/yrtp_server_info.h"
#include "rora/conference/groupcall/group_call_controller.h"

namespace rora {
namespace groupcall {

GroupServerInfo GroupCallController::updateTarget() const {
  StateScope l(&stateLock_);
  return updateTarget_;
}

// A move that is not started is answered at once, so that the update is never left in progress:
// a server that cannot be reached (a host that does not resolve, a port outside 1..65535, which
// the sockets would take modulo 65536) fails as a move without answer does; the current server
// itself is where the meeting already is, and the move is done.
bool GroupCallController::_doUpdateYRTPServer(const GroupServerInfo& given) {
  GroupServerInfo server = given;
  // The name lookup runs before the state lock is taken.
  const bool resolved = server.resolveNames();
  StateScope l(&stateLock_);
  RORA_LOG("Do update yrtp server:%s", server.toString().c_str());
  const bool inRange = server.rtpPort <= 65535 && server.rtcpPort <= 65535;
  if (!resolved || !server.isValid() || !inRange) {
    RORA_LOG_ERROR("Update yrtp server refused: %s", server.toString().c_str());
    _answerUpdate(2, -99);
    return false;
  }
  if (server.sameServer(current_)) {
    RORA_LOG("Update yrtp server: already on %s", server.toString().c_str());
    _answerUpdate(3, 3);
    return true;
  }
  updateTarget_ = server;
  _setCallServers();
  updateTriesMax_ = config_.maxRetryInitYRTP;
  updateTries_ = 0;
  _sendUpdateYRTPRequest(updateTarget_);
  schedule(Job::oneShot(1000, &GroupCallController::_handleUpdateYRTPTimeout, this));
  return true;
}

void GroupCallController::_answerUpdate(int state, int result) {
  // Only an update the peer started is answered.
  if (updateState_ != 1) return;
  updateState_ = state;
  if (GroupCallback* app = app_.load()) app->onUpdateServerResult(result);
}

void GroupCallController::_sendUpdateYRTPRequest(const GroupServerInfo& server) {
  if (!inited_ || !peer_) return;
  auto p = YRTPPacket::create();
  p->setMeetingAliveRequest(userId_, callId_, token_, isHost_, getSession(), debugLoopback_, meetingVideoText());
  // UDP also while the meeting runs over the TCP relay.
  peer_->sendPacketTo(p, server.rtpIp, server.rtpPort);
}

void GroupCallController::_handleUpdateYRTPTimeout() {
  ++jobsEntered_;
  StateScope l(&stateLock_);
  if (updateState_ != 1) return;
  ++updateTries_;
  RORA_LOG("_handleUpdateYRTPTimeout numRetry=%d", updateTries_);
  if (updateTries_ >= updateTriesMax_) {
    updateState_ = 2;
    if (GroupCallback* app = app_.load()) app->onUpdateServerResult(-99);
    return;
  }
  _sendUpdateYRTPRequest(updateTarget_);
  schedule(Job::oneShot(1000, &GroupCallController::_handleUpdateYRTPTimeout, this));
}

void GroupCallController::_handleUpdateYRTPResponse(const YRTPPacket& p) {
  const std::string host = socketAddressToString(p.sourceAddress);
  const int port = p.sourceAddress.ss_family == AF_INET || p.sourceAddress.ss_family == AF_INET6
                       ? socketAddressPort(p.sourceAddress)
                       : -1;
  RORA_LOG("KestroCallPeer receive YRTP server update response= %d, token=%d, from YRTPServer=%s:%d", p.result,
           p.token, host.c_str(), port);
  // The request went by UDP: only a UDP answer from the target counts.
  if (p.transport == 1 || !sameEndpoint(p.sourceAddress, updateTarget_.rtpIp, updateTarget_.rtpPort)) return;
  if (p.result != 0) {
    updateState_ = 2;
    if (GroupCallback* app = app_.load()) app->onUpdateServerResult(p.result);
    return;
  }
  updateTarget_.token = p.token;
  updateTarget_.initText = p.text2;
  updateTarget_.extra = p.sourceAddress.ss_family == AF_INET
                            ? static_cast<int32_t>(reinterpret_cast<const sockaddr_in&>(p.sourceAddress).sin_addr.s_addr)
                            : 0;
  _updateAddressSocket(updateTarget_);
  updateState_ = 3;
  if (GroupCallback* app = app_.load()) app->onUpdateServerResult(3);
}

}  // namespace groupcall
}  // namespace rora
