// The meeting peers' quality controller: the group call quality controller with the meeting
// timing (an increase waits 1000 ms, a decrease applies at once, partners asking for less wait
// 15 s, no requests at all mean no video, and a limit of no video stops the video) and the
// meeting's names for its operations: the checks, the mute limit and the partners' limit.
#pragma once

#include <vector>

#include "rora/conference/groupcall/group_call_quality_controller.h"

namespace rora {

class KestroCallQualityController : public GroupCallQualityController {
 public:
  using Profile = QualityRow;  // bitrate: the minimum kbit/s of the quality
  using Profiles = QualityTable;

  explicit KestroCallQualityController(Callback* callback)
      : GroupCallQualityController(callback, Options::meeting()) {}

  // The peer's once-a-second checks: encode and decode; with the quality ids the partners ask of
  // this participant ("partnerLimitVQ"), the partner check first.
  void checkEncodeAndDecode(const groupcall::PeerStats& stats) { GroupCallQualityController::checkQuality(stats); }
  void checkAll(const groupcall::PeerStats& stats, const std::vector<QualityId>& partnerRequests) {
    GroupCallQualityController::checkQuality(stats, partnerRequests);
  }
  // The limit the peer sets while its microphone is muted; applied at the next Process.
  void setMuteLimit(QualityId qualityId) { GroupCallQualityController::setPartnerLimit(qualityId); }

  // Read by tests.
  QualityId currentTarget() const { return currentQuality(); }
  // Read by tests.
  QualityId partnerLimit() const { return partnersLimit(); }
  QualityId muteLimit() const { return ownerLimit(); }

 private:
  // The shared peer's calls of the group's operations reach the meeting's; on this class only the
  // meeting's names are public (its partner limit is the partners' one, not the mute limit).
  void checkQuality(const groupcall::PeerStats& stats) override { checkEncodeAndDecode(stats); }
  void checkQuality(const groupcall::PeerStats& stats, const std::vector<QualityId>& partnerRequests) override {
    checkAll(stats, partnerRequests);
  }
  void setPartnerLimit(QualityId qualityId) override { setMuteLimit(qualityId); }
};

}  // namespace rora
