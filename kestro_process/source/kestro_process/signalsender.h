// The process-wide hub of UI signals, used on the GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <string>

namespace kestro_native {

// Lets parts of the UI talk without knowing each other: one emits on the single object that
// instance() returns, the others connect to it. The private constructor keeps outside code from
// making a second one. The class holds no state, so a receiver that connects late hears nothing of
// earlier signals.
class SignalSender : public QObject {
  Q_OBJECT

 public:
  // Created on first use, never destroyed.
  static SignalSender* instance();

 signals:
  void actionUpdateMuteParticipant(int32_t partnerId, bool isMute);
  void actionUpdateCameraParticipant(int32_t partnerId, bool isMute);
  void actionParterLeave(int32_t partnerId);
  void actionChangeLanguage();
  void actionEndMeeting();
  void actionMuteAllPartner(bool isMute);
  void actionLockMeeting(bool isLock);
  void actionLockAllShareScreen();
  void actionShowInviteParticipant();
  void actionShowDeviceSettingPopup();
  void actionTemporaryUnmute(bool start);
  void actionOverlayWaitReconect(bool start);
  void actionNetworkChanged(bool good);
  void actionCopyInfoRoomMeeting();
  void actionRaiseHand(bool isChanged);
  void actionTimeoutRaiseHand(QString userId);
  void actionKickout(int id, bool isBan);
  void actionHostKickout(uint32_t id);
  void actionBanShareScreen(int id, bool isBan);
  void actionEnableTranscript();
  void actionDisableTranscript();
  void actionEnableMeetingNote();
  void actionDisableMeetingNote();
  void showTranscript(bool isShow);
  void showNote(bool show);
  void actionChangeStateToggleNote(bool isToggle);
  void actionChangeStateToggleChatAndTrans(bool isToggle);
  // std::string and the fixed-width integers are not Qt types; instance() registers them under
  // these spellings before the object exists, so a connection made on it can already queue them. A
  // further type of this kind belongs there as well.
  void changeHostId(std::string userId, bool selected);
  void actionCloneLeave(uint32_t id, std::string roomId);
  void actionNewMessage();
  void clearUnread();
  void actionSendInviteViaEmail();
  void actionChangeHost();

 private:
  SignalSender() = default;
};

}  // namespace kestro_native
