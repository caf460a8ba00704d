// A one-to-one call window facade that records every operation as a line of text
// ("updateCallQuality 3"), for UI-manager tests. Creates no widget.
#pragma once

#include <atomic>
#include <string>

#include "orlix_call_process/source/ui/ycallmainwindowinterface.h"
#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "tests/support/fake_ui/recording_one_to_one_ops.h"

namespace testing_support {

class RecordingMainWindow : public RecordingOneToOneOps<rora_call::YCallMainWindowInterface> {
 public:
  void setCallType(int callType) override { add(std::string("setCallType") + " " + n(callType)); }
  void updateLocalInfo(std::shared_ptr<rora_call::YCallUserInfo> user) override {
    add(std::string("updateLocalInfo") + " " + userText(user));
  }
  void updatePartnerInfo(std::shared_ptr<rora_call::YCallUserInfo> user) override {
    add(std::string("updatePartnerInfo") + " " + userText(user));
  }
  int updateLocalCameraState(bool on) override {
    add(std::string("updateLocalCameraState") + " " + n(on));
    return 0;
  }
  void setUserRole(uint8_t role) override { add(std::string("setUserRole") + " " + n(role)); }
};

}  // namespace testing_support
