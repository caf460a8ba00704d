#include "kestro_process/source/kestro_common/chat/yitemmessagedata.h"

namespace kestro_native {

void YItemMessageData::setShowTime(bool on) {
  if (on == showTime_) return;
  showTime_ = on;
  propertyChanged("changeShowTimeMsg");
}

void YItemMessageData::setShowName(bool on) {
  if (on == showName_) return;
  showName_ = on;
  propertyChanged("changeShowNameMsg");
}

void YItemMessageData::setShowAvatar(bool on) {
  if (on == showAvatar_) return;
  showAvatar_ = on;
  propertyChanged("changeShowAvatarMsg");
}

void YItemMessageData::setStatus(int status) {
  status_ = status;
  propertyChanged("changeStatusMessage");
}

}  // namespace kestro_native
