// A meeting UI event receiver whose operations do nothing; tests override what they watch.
#pragma once

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/kestro_process/yuieventcallback.h"

namespace testing_support {

class KestroUiEventsStub : public kestro_native::YUiEventCallback {
 public:
  void OnUiEndMeeting() override {}
  void OnUIMute(bool, int) override {}
  void OnUiOnOffCamera(bool) override {}
  void OnUiLeaveMeeting() override {}
  void OnUiRaiseHand(bool, kestro_native::ARequestListener*) override {}
  void OnUiLockMeeting(bool) override {}
  void OnUiShareScreen(bool, const std::string&) override {}
  void OnUiMutePartner(uint32_t, bool) override {}
  void OnUiEnableVideoPartner(uint32_t, bool) override {}
  void OnUiKickPartner(uint32_t, bool, kestro_native::ARequestListener*) override {}
  void OnUiRequestVideoQuality(const std::map<int, int>&) override {}
  void OnUiShowSetting(int) override {}
  void OnUiUpdateDevice(std::shared_ptr<kestro_native::YCallDevice>, int) override {}
  void OnUiInviteMembers(const std::vector<std::string>&) override {}
  void OnUiMuteAllPartner(bool, kestro_native::ARequestListener*) override {}
  void OnPinPartnerVid(uint32_t, bool) override {}
  void OnUiChangeRoomSetting(bool, kestro_native::ARequestListener*) override {}
  void OnUiBanShareScreen(uint32_t, bool, kestro_native::ARequestListener*) override {}
  void OnUiRequestRoomInfo(kestro_native::ARequestListener*) override {}
  void OnUiSendRequest(kestro_native::RequestBase* request) override { delete request; }  // the sink owns it
  void OnUiRequestRoomUser(const std::string&, const std::string&, kestro_native::ARequestListener*) override {}
  void OnUiRequestConfigApp() override {}
  void OnUiRequestRoomUsers(const std::string&, const std::string&, kestro_native::ARequestListener*) override {}
  void OnUiPeerLeave(std::shared_ptr<kestro_native::YPeerLeaveMeetingData>) override {}
  void OnUiRequestFriendList() override {}
};

}  // namespace testing_support
