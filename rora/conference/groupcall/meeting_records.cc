// Meeting-only records of the controller: partner recording events, the audio a partner's state
// blocks, and the camera facing.
#include "rora/conference/groupcall/group_call_controller.h"

#include "rora/common/utils.h"

namespace rora {
namespace groupcall {

// State 0 is logged as event 102 and state 1 as 103; other values are dropped.
void GroupCallController::notifyPartnerRecordingState(int32_t partnerId, int state) {
  if (state != 0 && state != 1) return;
  if (statLog_.isEnabled()) statLog_.writeUInt(getCallTimeSec(), state == 0 ? 102 : 103, static_cast<uint32_t>(partnerId));
}

void GroupCallController::logServerConfigUpdate(const std::string& host, int rtpPort, int rtcpPort) {
  if (statLog_.isEnabled())
    statLog_.writeString(getCallTimeSec(), 111, stringFormat("%s,%d,%d", host.c_str(), rtpPort, rtcpPort));
}

// A partner without a record counts as not blocked. Otherwise a microphone state of 0, or a
// hearing state of 0 or 2, blocks the audio.
bool GroupCallController::isPartnerAudioBlocked(int32_t partnerId) const {
  auto p = stats_ ? stats_->findPartner(static_cast<uint32_t>(partnerId)) : nullptr;
  if (!p) return false;
  const int heard = p->hearingState.load();
  return p->micState.load() == 0 || heard == 0 || heard == 2;
}

// The event list has its own lock, which is released before the callback, so the app may call back
// into the controller without meeting it.
void GroupCallController::setFrontCamera(bool front) {
  localCamera_ = front ? 1 : 0;
  {
    std::lock_guard<std::mutex> g(eventsLock_);
    cameraEvents_.push_back(GroupCallEvent{0, 6, getCallTimeSec(), front ? 1 : 0, 0, std::string()});
  }
  if (GroupCallback* app = app_.load()) app->onCallVideoState(0, front ? 17 : 18);
  statRecord(front ? 14 : 15, std::string());
}

}  // namespace groupcall
}  // namespace rora
