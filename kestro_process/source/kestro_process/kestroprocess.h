// The one root object of the meeting process: creates the meeting UI manager, the device
// inventory, the meeting manager and then the link, announces the process to the chat client,
// and receives both inward flows (the chat client's messages and the windows' actions).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "kestro_process/source/communication/yincomingmsghandler.h"
#include "kestro_process/source/communication/ymessagetransfer.h"
#include "kestro_process/source/kestro_device/ydeviceinfo.h"
#include "kestro_process/source/kestro_meeting/ymeetingmanager.h"
#include "kestro_process/source/kestro_process/kestrouimanagerapi.h"
#include "kestro_process/source/kestro_process/yuieventcallback.h"

namespace kestro_native {

// The link as the meeting manager sees it. Requests made before the link exists wait, in
// order, and leave once it is attached.
class LinkRequestSink : public RequestSink {
 public:
  void attach(std::shared_ptr<YMessageTransfer> link);
  int sendRequest(RequestBase* request) override;
  void close() override;

 private:
  std::mutex mutex_;
  std::shared_ptr<YMessageTransfer> link_;
  std::deque<RequestBase*> waiting_;
};

struct KestroProcessOptions {
  MeetingManagerOptions meeting;
  // Builds the meeting UI manager over the root's UI event interface.
  std::function<std::shared_ptr<KestroUiManagerApi>(YUiEventCallback*)> uiFactory;
  // Builds the link (tests give pipe settings of their own).
  // Test seam: a link of the test's own.
  std::function<std::shared_ptr<YMessageTransfer>(const std::string&, YIncomingMsgHandler*)> linkFactory;
};

class KestroProcess : public YIncomingMsgHandler, public YUiEventCallback {
 public:
  KestroProcess(std::string pipeNames, KestroProcessOptions options);
  ~KestroProcess() override;

  bool isIpcReady();
  // Test seam: the meeting manager a test drives as the link would.
  std::shared_ptr<YMeetingManager> meetingManager() const { return std::atomic_load(&meetingManager_); }

  // YIncomingMsgHandler
  // The event loop ends: the process runs only while the link is up.
  void OnLinkClosed() override;
  int OnReceiveInitInfo(std::shared_ptr<YInitInfo> info) override;
  int OnReceiveUpdateLocalInfo(std::shared_ptr<YLocalInfo> info) override;
  int OnReceiveUpdateLanguage(std::string language) override;
  int OnReceiveInterrupt(const std::string& roomId, int peerId) override;
  int OnReceiveReqJoinRoom(std::shared_ptr<YJoinMeetingData> data) override;
  int OnReceiveReqEndCall(std::shared_ptr<YEndCallData> data) override;
  int OnReceiveListDevice(std::shared_ptr<YCallDevice> devices) override;
  int OnReceiveFriendList(std::shared_ptr<YFriendListInfo> friends) override;
  int OnReceivePing(std::shared_ptr<YPingData> ping) override;
  int OnReceiveSignalNewPeerJoin(std::shared_ptr<YNewPeerJoinData> data) override;
  int OnReceiveSignalPeerMute(std::shared_ptr<YPeerMuteDeviceData> data) override;
  int OnReceiveSignalPeerLeave(std::shared_ptr<YPeerLeaveMeetingData> data) override;
  int OnReceiveSignalHostEnd(std::shared_ptr<YHostEndMeetingData> data) override;
  int OnReceiveSignalHostMute(std::shared_ptr<YHostMuteData> data) override;
  int OnReceiveSignalHostMuteAll(std::shared_ptr<YHostMuteAllData> data) override;
  int OnReceiveSignalPeerReqUnmute(std::shared_ptr<YPeerReqUnmuteData> data) override;
  int OnReceiveSignalHostKickPeer(std::shared_ptr<YHostKickPeerData> data) override;
  int OnReceiveSignalPeerShareScreen(std::shared_ptr<YPeerShareScreenData> data, int err) override;
  int OnReceiveSignalTextFromVoice(std::shared_ptr<YTextFromVoiceData> data) override;
  int OnReceiveSignalToggleTranscript(std::shared_ptr<YToggleTranscriptData> data) override;
  int OnReceiveCallSetting(std::shared_ptr<YCallSettingData> data) override;

  // YUiEventCallback
  void OnUiEndMeeting() override;
  void OnUIMute(bool mute, int cause) override;
  void OnUiOnOffCamera(bool on) override;
  void OnUiLeaveMeeting() override;
  void OnUiRaiseHand(bool raise, ARequestListener* listener) override;
  void OnUiLockMeeting(bool lock) override;
  void OnUiShareScreen(bool start, const std::string& source) override;
  void OnUiMutePartner(uint32_t userId, bool mute) override;
  void OnUiEnableVideoPartner(uint32_t userId, bool on) override;
  void OnUiKickPartner(uint32_t userId, bool ban, ARequestListener* listener) override;
  void OnUiRequestVideoQuality(const std::map<int, int>& qualities) override;
  void OnUiShowSetting(int kind) override;
  void OnUiUpdateDevice(std::shared_ptr<YCallDevice> devices, int kind) override;
  void OnUiInviteMembers(const std::vector<std::string>& userIds) override;
  void OnUiMuteAllPartner(bool mute, ARequestListener* listener) override;
  void OnPinPartnerVid(uint32_t userId, bool pin) override;
  void OnUiChangeRoomSetting(bool on, ARequestListener* listener) override;
  void OnUiBanShareScreen(uint32_t receiver, bool ban, ARequestListener* listener) override;
  void OnUiRequestRoomInfo(ARequestListener* listener) override;
  void OnUiSendRequest(RequestBase* request) override;
  void OnUiRequestRoomUser(const std::string& roomId, const std::string& userId,
                           ARequestListener* listener) override;
  void OnUiRequestConfigApp() override;
  void OnUiRequestRoomUsers(const std::string& id, const std::string& scrollId,
                            ARequestListener* listener) override;
  void OnUiPeerLeave(std::shared_ptr<YPeerLeaveMeetingData> data) override;
  void OnUiRequestFriendList() override;

 private:
  std::shared_ptr<YMeetingManager> manager() const { return std::atomic_load(&meetingManager_); }

  std::shared_ptr<YMeetingManager> meetingManager_;  // read and written atomically
  std::shared_ptr<LinkRequestSink> sink_;
  std::shared_ptr<YMessageTransfer> messageTransfer_;
  std::shared_ptr<YDeviceInfo> deviceInfo_;
  std::shared_ptr<KestroUiManagerApi> uiManager_;
};

}  // namespace kestro_native
