// One chat message as the chat list shows it, and what the chat needs of the list's model.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kestro_process/source/kestro_common/data/ymessage.h"

namespace kestro_native {

class YItemMessageData {
 public:
  virtual ~YItemMessageData() = default;

  void setMessage(YMessagePtr message) { message_ = std::move(message); }
  const YMessagePtr& message() const { return message_; }
  std::string senderId() const { return message_ ? message_->fromId : std::string(); }
  std::vector<std::string> toIds() const {
    return message_ ? message_->toIds : std::vector<std::string>();
  }
  uint64_t time() const { return message_ ? message_->time : 0; }
  void setMsgId(uint64_t msgId) {
    if (message_) message_->msgId = msgId;
  }
  void setSenderAvatar(const std::string& avatar) {
    if (message_) message_->senderAvatar = avatar;
  }
  void setShowTime(bool on);
  void setShowName(bool on);
  void setShowAvatar(bool on);
  void setStatus(int status);  // 1: sending failed

  // Told of every shown-property change; the chat list sets it when it shows the item.
  using ChangeSink = std::function<void(YItemMessageData*, const char* token)>;
  void setChangeSink(ChangeSink sink) { sink_ = std::move(sink); }
  // The time as the list shows it, worked out once.
  const std::string& cachedTimeText() const { return timeText_; }
  void setCachedTimeText(const std::string& text) { timeText_ = text; }

  bool showTime() const { return showTime_; }
  bool showName() const { return showName_; }
  bool showAvatar() const { return showAvatar_; }
  int status() const { return status_; }

 protected:
  // A shown property changed ("changeShowTimeMsg", "changeShowNameMsg", "changeShowAvatarMsg",
  // "changeStatusMessage"); the list refreshes the row.
  virtual void propertyChanged(const char* name) {
    if (sink_) sink_(this, name);
  }

 private:
  YMessagePtr message_;
  bool showAvatar_ = true;
  bool showTime_ = true;
  bool showName_ = true;
  int status_ = 0;
  std::string timeText_;
  ChangeSink sink_;
};

// The list model the chat view shows, in row order.
class ChatListModel {
 public:
  virtual ~ChatListModel() = default;
  virtual void clearItems() = 0;
  virtual void insertItem(int row, YItemMessageData* item) = 0;
};

}  // namespace kestro_native
