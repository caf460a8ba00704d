// The meeting facts many windows read: the chat client's network state, the room and its
// screen-share and chat settings. Lives on the GUI thread; its listener operations only copy and
// post their data there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_process/yuieventcallback.h"

namespace kestro_native {

class YInfoCache : public ARequestListener, public ASignalListener {
 public:
  using Clock = std::function<int64_t()>;  // ms since 1970
  static constexpr int64_t kQuickReconnectMs = 20000;

  // Created on first use; registers for -20071 and takes the link's keep-alive states.
  static YInfoCache& instance();
  explicit YInfoCache(Clock clock = Clock());
  ~YInfoCache() override;

  void setNetworkState(int state);
  bool isNetworkGood() const { return networkState_ == 2; }
  void setShareScreenBanned(bool banned) { shareScreenBanned_ = banned; }
  bool isShareScreenBanned() const { return shareScreenBanned_; }
  void setShareScreenFlag(bool flag) { shareScreenFlag_ = flag; }
  bool shareScreenFlag() const { return shareScreenFlag_; }
  void setAllowParticipantChat(int value) { allowParticipantChat_ = value; }
  int allowParticipantChat() const { return allowParticipantChat_; }
  void setRoom(std::shared_ptr<YRoomInfo> room) { room_ = std::move(room); }
  std::shared_ptr<YRoomInfo> room() const { return room_; }
  std::string roomIdText() const { return room_ ? room_->id : std::string(); }
  std::string ownerIdText() const {
    const auto host = room_ ? room_->host() : nullptr;
    return host ? host->id : std::string();
  }
  void resetFlags();
  void setObserver(YUiEventCallback* requester) { roomInfoRequester_ = requester; }
  // The back-off delay before a room refresh after a reconnection; advances the counters.
  int64_t getTimeCheckNetwork();

  // GUI-thread handling of one network-change event.
  void applyNetworkChange(int status);
  // GUI-thread handling of the room setting text of a room-info answer.
  void applyRoomSetting(const std::string& text);

  void onRequestSuccess(RequestBase* request) override;
  void onRequestError(RequestBase*) override {}
  void onSignal(ParserBase* result, int command) override;

 private:
  Clock clock_;
  int networkState_ = 2;
  bool shareScreenBanned_ = false;
  bool shareScreenFlag_ = false;
  int64_t lostAt_ = 0;
  int64_t lastCheckAt_ = 0;
  int quickReconnects_ = 0;
  std::shared_ptr<YRoomInfo> room_;
  int allowParticipantChat_ = 0;
  YUiEventCallback* roomInfoRequester_ = nullptr;
};

}  // namespace kestro_native
