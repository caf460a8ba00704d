// What the meeting process root receives from the link: one operation per decoded message.
#pragma once

#include <memory>
#include <string>

#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_common/data/signaldata.h"

namespace kestro_native {

// Callback interface through which messages from the chat client reach the meeting process.
// YMessageDeserializer keeps a plain pointer to the implementer and hands it to the parser chosen
// for a message, along with the command and data. YMessageTransfer calls OnLinkClosed itself when
// the pipe reports its end. That one has an empty default; the other operations are pure virtual
// and must be defined.
class YIncomingMsgHandler {
 public:
  // The chat client closed its end of the link (pipe receive thread).
  virtual void OnLinkClosed() {}
  // A shared record may be kept after the call returns by holding the pointer.
  virtual int OnReceiveInitInfo(std::shared_ptr<YInitInfo> info) = 0;
  virtual int OnReceiveUpdateLocalInfo(std::shared_ptr<YLocalInfo> info) = 0;
  virtual int OnReceiveUpdateLanguage(std::string language) = 0;
  // The room id is only a reference here, so copy it before using it later or on another thread.
  virtual int OnReceiveInterrupt(const std::string& roomId, int peerId) = 0;
  virtual int OnReceiveReqJoinRoom(std::shared_ptr<YJoinMeetingData> data) = 0;
  virtual int OnReceiveReqEndCall(std::shared_ptr<YEndCallData> data) = 0;
  virtual int OnReceiveListDevice(std::shared_ptr<YCallDevice> devices) = 0;
  virtual int OnReceiveFriendList(std::shared_ptr<YFriendListInfo> friends) = 0;
  virtual int OnReceivePing(std::shared_ptr<YPingData> ping) = 0;
  virtual int OnReceiveSignalNewPeerJoin(std::shared_ptr<YNewPeerJoinData> data) = 0;
  virtual int OnReceiveSignalPeerMute(std::shared_ptr<YPeerMuteDeviceData> data) = 0;
  virtual int OnReceiveSignalPeerLeave(std::shared_ptr<YPeerLeaveMeetingData> data) = 0;
  virtual int OnReceiveSignalHostEnd(std::shared_ptr<YHostEndMeetingData> data) = 0;
  virtual int OnReceiveSignalHostMute(std::shared_ptr<YHostMuteData> data) = 0;
  virtual int OnReceiveSignalHostMuteAll(std::shared_ptr<YHostMuteAllData> data) = 0;
  virtual int OnReceiveSignalPeerReqUnmute(std::shared_ptr<YPeerReqUnmuteData> data) = 0;
  virtual int OnReceiveSignalHostKickPeer(std::shared_ptr<YHostKickPeerData> data) = 0;
  virtual int OnReceiveSignalPeerShareScreen(std::shared_ptr<YPeerShareScreenData> data,
                                             int err) = 0;
  virtual int OnReceiveSignalTextFromVoice(std::shared_ptr<YTextFromVoiceData> data) = 0;
  virtual int OnReceiveSignalToggleTranscript(std::shared_ptr<YToggleTranscriptData> data) = 0;
  virtual int OnReceiveCallSetting(std::shared_ptr<YCallSettingData> data) = 0;

 protected:
  // Protected and not virtual: nobody can delete a handler through this interface. Its owner
  // destroys it by its concrete type, and only after the transfer and deserializer that point to
  // it.
  ~YIncomingMsgHandler() = default;
};

}  // namespace kestro_native
