// What the UI manager asks of the one-to-one call window facade. Every operation runs on the GUI
// thread, except the three frame operations, which engine threads call.
#pragma once

#include <QSize>

#include <cstdint>
#include <memory>
#include <string>

#include "orlix_call_process/source/ui/yonetoonewindowops.h"
#include "orlix_call_process/source/ycall/common/ycommontypes.h"
#include "platform/media/video_frame.h"

namespace rora_call {

struct YSettingMenuConfig;

class YCallMainWindowInterface : public YOneToOneWindowOps {
 public:
  virtual void setCallType(int callType) = 0;
  virtual void updateLocalInfo(std::shared_ptr<YCallUserInfo> user) = 0;
  virtual void updatePartnerInfo(std::shared_ptr<YCallUserInfo> user) = 0;
  virtual int updateLocalCameraState(bool on) = 0;  // 0 when not forwarded
  virtual void setUserRole(uint8_t role) = 0;
};

}  // namespace rora_call
