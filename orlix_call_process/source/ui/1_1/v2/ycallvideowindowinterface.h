// What the one-to-one facade asks of each of its two call windows (one for audio calls, one for
// video calls). GUI thread, except the three frame operations, which engine threads call.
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

class YCallVideoWindowInterface : public YOneToOneWindowOps {
 public:
  virtual void setWindowType(int type) = 0;  // 1 audio, 3 video
  virtual bool isVisible() const = 0;
  virtual void setUserRole(bool role) = 0;
  virtual void Video_updateLocalInfo(std::shared_ptr<YCallUserInfo> user) = 0;
  virtual void Video_updatePartnerInfo(std::shared_ptr<YCallUserInfo> user) = 0;
  virtual void updateLocalCameraState(bool on) = 0;
};

}  // namespace rora_call
