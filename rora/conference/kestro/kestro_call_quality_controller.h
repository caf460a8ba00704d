// The meeting peers' quality controller: the group call quality controller with the meeting
// timing (an increase waits 1000 ms, a decrease applies at once, partners asking for less wait
// 15 s, no requests at all mean no video, and a limit of no video stops the video) and the
// meeting's names for its operations.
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

  QualityId currentTarget() const { return currentQuality(); }
  QualityId partnerLimit() const { return partnersLimit(); }
};

}  // namespace rora
