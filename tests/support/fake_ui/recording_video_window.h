// A one-to-one call window that records every operation as a line of text, for facade tests.
// Creates no widget.
#pragma once

#include <atomic>
#include <string>

#include "orlix_call_process/source/ui/1_1/v2/ycallvideowindowinterface.h"
#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "tests/support/fake_ui/recording_one_to_one_ops.h"

namespace testing_support {

class RecordingVideoWindow : public RecordingOneToOneOps<rora_call::YCallVideoWindowInterface> {
 public:
  std::atomic<bool> visible{false};  // what isVisible answers

  bool isVisible() const override { return visible; }
  void setWindowType(int type) override { add(std::string("setWindowType") + " " + n(type)); }
  void setUserRole(bool role) override { add(std::string("setUserRole") + " " + n(role)); }
  void Video_updateLocalInfo(std::shared_ptr<rora_call::YCallUserInfo> user) override {
    add(std::string("Video_updateLocalInfo") + " " + userText(user));
  }
  void Video_updatePartnerInfo(std::shared_ptr<rora_call::YCallUserInfo> user) override {
    add(std::string("Video_updatePartnerInfo") + " " + userText(user));
  }
  void updateLocalCameraState(bool on) override { add(std::string("updateLocalCameraState") + " " + n(on)); }
};

}  // namespace testing_support
