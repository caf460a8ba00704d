// The one top-level meeting window: the participants' tiles in the grid (or, in speaker mode, the
// main picture), the participant bookkeeping, frames from engine threads, leave and reset. The
// bars, panels and popups plug in through the names they carry; until they exist the window
// shows the tiles alone.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_common/data/ycommondata.h"
#include "kestro_process/source/kestro_process/yuieventcallback.h"
#include "kestro_process/source/ui/control/renderwidget.h"
#include "kestro_process/source/ui/main/gridparticipantsview.h"
#include "kestro_process/source/ui/main/participantui.h"

namespace kestro_native {

class YConfirm;
class YHostTransferPopup;

class KestroWindow : public QWidget, public ARequestListener {
  Q_OBJECT
 public:
  explicit KestroWindow(YUiEventCallback* events, QWidget* parent = nullptr);
  ~KestroWindow() override;

  void setRenderWidgetCallback(RenderWidgetCallback* callback) { renderCallback_ = callback; }
  void setUiEventCallback(YUiEventCallback* events) { events_ = events; }

  // Participants (GUI thread).
  void updateLocalPartner(std::shared_ptr<KestroUserInfo> user);
  void addPartner(std::shared_ptr<KestroUserInfo> user, bool notify);
  void removePartner(int id, int reason);
  void updatePartnerMic(int id, bool muted, int by);
  void updatePartnerCamera(int id, bool cameraOn, int by);
  void updatePartnerShareScreen(int id, bool sharing);
  void changeMainSpeaker(int id);
  void repaintPartner(int id);
  void updateLocalMediaState(bool cameraOn, bool micMuted);
  void updateHostRole(bool host);
  void setTileOverlaysVisible(bool visible);
  void setJoinRoomInfo(std::shared_ptr<YRoomInfo> room);

  // Frames (engine threads).
  void renderPartnerFrame(int id, const webrtc::VideoFrame& frame);
  void renderLocalFrameBuffer(const webrtc::DesktopFrame& frame);

  // Views.
  void changeToGridView();
  void changeToSpeakerView();
  void relayout(bool forceUpdate, bool updateMain);
  void setLayoutConfig(const GridLimits& limits);
  void setRenderType(int type) { renderType_ = type; }
  void setUserMode(int mode) { userMode_ = mode; }

  // Meeting state.
  void onLanguageChanged();
  void setWaitReconnectOverlay(bool on);
  void hideWindow();
  void resetMeeting();
  void startMeetingTimer(int64_t seconds) { meetingSeconds_ = seconds; }
  void onAutoHangup();

  // Invitation: nine lines; for e-mail the link is percent-encoded.
  QString buildInvitationText(bool forEmail) const;
  QString invitationMailUrl() const;
  void requestRoomUsers(const std::string& roomId, const std::string& scrollId);
  void getRoomUsers();
  std::shared_ptr<KestroUserInfo> userRecord(int peerId) const;
  size_t userRecordCount() const { return userRecords_.size(); }
  static constexpr int kMaxRoomUserPages = 200;

  // ARequestListener (request threads)
  void onRequestSuccess(RequestBase* request) override;
  void onRequestError(RequestBase* request) override;

  // Read by tests and by the other parts of the window.
  int renderType() const { return renderType_; }
  int viewMode() const { return viewMode_; }
  int currentSpeakerId() const { return currentSpeakerId_; }
  int pinnedId() const { return pinnedId_; }
  int sharerId() const { return sharerId_; }
  int relayoutCount() const { return relayoutCount_; }
  bool waitReconnectShown() const { return waitOverlay_->isVisible(); }
  int resetCount() const { return resetCount_; }
  QTimer* newPartnerTimer() const { return newPartnerTimer_; }
  GridParticipantsView* gridView() const { return grid_; }
  ParticipantUI::Ptr participant(int id);
  ParticipantMap participants();
  std::list<int> tileOrder();

 public slots:
  void menuPinPartner(int id, bool pin, bool showIcon);
  void menuMutePartner(int id, bool mute);
  void menuCameraPartner(int id, bool on);
  void updateGridView(int beginIndex);
  void onNewPartnerTimeout();
  void onActionCopyRoomMeeting();
  void onActionInviteViaEmail();

 signals:
  // The bottom bar's raise-hand button goes back to lowered; this user's share is to stop.
  void raiseHandButtonReset();
  void shareScreenStopRequested();

  // ---- Leave confirmation and host transfer (kestrowindowleave.cc) ----
 public:
  // Shows the host-transfer popup; false when nobody is eligible.
  bool offerHostTransfer();
  YConfirm* leaveConfirm() const { return leaveConfirm_; }
  YHostTransferPopup* hostTransferPopup() const { return hostTransferPopup_; }
  bool leaveConfirmOpen() const { return leaveConfirmOpen_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void openLeaveConfirm();
  void closeLeaveConfirm();
  void leaveMeetingNow();
  void endMeetingForAll();
  void closeHostTransferPopup();
  void onTransferTo(const std::string& userId);
  void resetLeaveState();
  void onGrantHostAnswer(bool ok);

  YConfirm* leaveConfirm_ = nullptr;
  YHostTransferPopup* hostTransferPopup_ = nullptr;
  bool leaveConfirmOpen_ = false;

  // ---- Share clone, raised hands and the request worker's calls (kestrowindowshare.cc) ----
 public:
  // The user record of the share stream that belongs to another participant, or null.
  std::shared_ptr<KestroUserInfo> findShareClone();
  // The share stream record of the given user, or null.
  std::shared_ptr<KestroUserInfo> findShareCloneOf(const std::string& userId);
  int shareStreamId() const { return shareStreamId_; }
  void updateRaiseHand(int id, bool raised, bool notify);
  void resetRaiseHandButton() { emit raiseHandButtonReset(); }
  void stopShareScreen() { emit shareScreenStopRequested(); }

 private:
  bool isShareStream(const std::shared_ptr<KestroUserInfo>& record);

  int shareStreamId_ = -1;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The hold-space unmute may start: the window is active and no text input has the focus.
  bool holdSpaceAllowed() const;
  void upsertUserRecord(std::shared_ptr<KestroUserInfo> user, bool replaceType);
  int hostPeerId() const;

  YUiEventCallback* events_;
  RenderWidgetCallback* renderCallback_ = nullptr;
  std::mutex frameLock_;  // participants_ between frame threads and the GUI thread
  ParticipantMap participants_;
  ParticipantOrder tileOrder_;
  std::map<int, std::shared_ptr<KestroUserInfo>> userRecords_;
  std::shared_ptr<YRoomInfo> roomInfo_;
  GridParticipantsView* grid_ = nullptr;
  QLabel* waitOverlay_ = nullptr;
  QTimer* newPartnerTimer_ = nullptr;
  QTimer* resizeTimer_ = nullptr;
  int renderType_ = 0;
  int userMode_ = -1;
  int viewMode_ = 1;  // 1 grid, 0 speaker
  int currentSpeakerId_ = 2;
  int pinnedId_ = -1;
  int sharerId_ = -1;
  bool isHost_ = false;
  bool tileOverlaysVisible_ = false;
  bool temporaryUnmute_ = false;
  int relayoutCount_ = 0;
  int resetCount_ = 0;
  int64_t meetingSeconds_ = 0;
  // Paging of the room's user list.
  std::vector<std::string> roomUserScrollIds_;
  int roomUserPages_ = 0;
};

}  // namespace kestro_native
