// What the meeting windows, panels and the chat ask of the meeting process root: every user
// action, on the GUI thread (OnUiSendRequest on the caller's thread).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestro_native {

class ARequestListener;
class RequestBase;
struct YCallDevice;
struct YPeerLeaveMeetingData;

class YUiEventCallback {
 public:
  virtual ~YUiEventCallback() = default;
  virtual void OnUiEndMeeting() = 0;
  virtual void OnUIMute(bool mute, int cause) = 0;
  virtual void OnUiOnOffCamera(bool on) = 0;
  virtual void OnUiLeaveMeeting() = 0;
  virtual void OnUiRaiseHand(bool raise, ARequestListener* listener) = 0;
  virtual void OnUiLockMeeting(bool lock) = 0;
  virtual void OnUiShareScreen(bool start, const std::string& source) = 0;
  virtual void OnUiMutePartner(uint32_t userId, bool mute) = 0;
  virtual void OnUiEnableVideoPartner(uint32_t userId, bool on) = 0;
  virtual void OnUiKickPartner(uint32_t userId, bool ban, ARequestListener* listener) = 0;
  virtual void OnUiRequestVideoQuality(const std::map<int, int>& qualities) = 0;
  virtual void OnUiShowSetting(int kind) = 0;
  // Kind 1: the input volume; any other kind: the chosen devices.
  virtual void OnUiUpdateDevice(std::shared_ptr<YCallDevice> devices, int kind) = 0;
  virtual void OnUiInviteMembers(const std::vector<std::string>& userIds) = 0;
  virtual void OnUiMuteAllPartner(bool mute, ARequestListener* listener) = 0;
  virtual void OnPinPartnerVid(uint32_t userId, bool pin) = 0;
  virtual void OnUiChangeRoomSetting(bool on, ARequestListener* listener) = 0;
  virtual void OnUiBanShareScreen(uint32_t receiver, bool ban, ARequestListener* listener) = 0;
  virtual void OnUiRequestRoomInfo(ARequestListener* listener) = 0;
  // Sends a request built by the UI through the link; the callee owns it from then on.
  virtual void OnUiSendRequest(RequestBase* request) = 0;
  virtual void OnUiRequestRoomUser(const std::string& roomId, const std::string& userId,
                                   ARequestListener* listener) = 0;
  virtual void OnUiRequestConfigApp() = 0;
  virtual void OnUiRequestRoomUsers(const std::string& id, const std::string& scrollId,
                                    ARequestListener* listener) = 0;
  virtual void OnUiPeerLeave(std::shared_ptr<YPeerLeaveMeetingData> data) = 0;
  virtual void OnUiRequestFriendList() = 0;
};

}  // namespace kestro_native
