// The one top-level meeting window: the participants' tiles in the grid (or, in speaker mode, the
// main picture), the participant bookkeeping, frames from engine threads, leave and reset. The
// bars, panels and popups plug in through the names they carry; until they exist the window
// shows the tiles alone.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <list>
#include <map>
#include <set>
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
#include "kestro_process/source/ui/main/mainparticipantsview.h"
#include "kestro_process/source/ui/main/participantui.h"

namespace kestro_native {

class YBottombar;
class YTopbar;
class YChatPanel;
class YTranscriptPanel;
struct YToggleTranscriptData;
struct YTranscriptMsgData;
class YInfoJoinMeeting;
class YInviteMeetingPopup;
class YParticipantSetting;

class YConfirm;
class YDeviceSettingPopup;
class YHostTransferPopup;
class YMenuCam;
class YMenuMic;

class YNoNetworkOverlay;

class KestroWindow : public QWidget, public ARequestListener, public ASignalListener {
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
  void relayout(bool forceUpdate, bool updateMain);
  void setLayoutConfig(const GridLimits& limits);
  void setRenderType(int type) { renderType_ = type; }
  void setUserMode(int mode);

  // Meeting state.
  void onLanguageChanged();
  void setWaitReconnectOverlay(bool on);
  // Turning on a camera or microphone that is not there.
  void toastCameraUnavailable();
  void toastMicUnavailable();
  void hideWindow();
  void resetMeeting();
  void startMeetingTimer(int64_t seconds);
  void onAutoHangup();

  // Invitation: nine lines, for the clipboard and (encoded once as a whole) the mail body.
  QString buildInvitationText() const;
  QString invitationMailUrl() const;
  void requestRoomUsers(const std::string& roomId, const std::string& scrollId);
  void getRoomUsers();
  std::shared_ptr<KestroUserInfo> userRecord(int peerId) const;
  // Test seam: how many user records the window keeps (read by the paging tests).
  size_t userRecordCount() const { return userRecords_.size(); }
  // The room's user pages come from the server: paging also stops on an empty or repeated scroll
  // id, on an answer for another room, and after this many pages, so an answer that always says
  // "more" cannot make the window ask without end.
  static constexpr int kMaxRoomUserPages = 200;

  // ARequestListener (request threads)
  void onRequestSuccess(RequestBase* request) override;
  void onRequestError(RequestBase* request) override;
  // ASignalListener (link thread): the end of this user's screen share.
  void onSignal(ParserBase* result, int command) override;
  static constexpr int kLocalShareStoppedSignal = -201007;

  // Test seam: the window's state, counters and timers the window, UI manager and road tests
  // read (the parts of the window use the members).
  int renderType() const { return renderType_; }
  int viewMode() const { return viewMode_; }
  int currentSpeakerId() const { return currentSpeakerId_; }
  int pinnedId() const { return pinnedId_; }
  int sharerId() const { return sharerId_; }
  int relayoutCount() const { return relayoutCount_; }
  // Test seam: whether the reconnect overlay shows, for a test.
  bool waitReconnectShown() const;
  YNoNetworkOverlay* networkOverlay() const { return networkOverlay_; }
  QTimer* networkOverlayTimer() const { return networkOverlayTimer_; }
  bool temporaryUnmuteActive() const { return temporaryUnmute_; }
  int resetCount() const { return resetCount_; }
  QTimer* newPartnerTimer() const { return newPartnerTimer_; }
  GridParticipantsView* gridView() const { return grid_; }
  ParticipantUI::Ptr participant(int id);
  ParticipantMap participants();
  // Test seam: the tiles' order a test reads.
  std::list<int> tileOrder();

 public slots:
  void changeToGridView();
  void changeToSpeakerView();
  void menuPinPartner(int id, bool pin, bool showIcon);
  void menuMutePartner(int id, bool mute);
  void menuCameraPartner(int id, bool on);
  void updateGridView(int beginIndex);
  void onNewPartnerTimeout();
  void onActionCopyRoomMeeting();
  void onActionInviteViaEmail();
  void networkChanged(bool connected);
  void showOverlayWaitReconect(bool start);

 public:
  // A share stream that the server closed (a refused share): its tile goes, the meeting hears of it.
  void onCloneLeave(uint32_t peerId, const std::string& roomId);

 signals:
  // The bottom bar's raise-hand button goes back to lowered; this user's share is to stop.
  void raiseHandButtonReset();
  void shareScreenStopRequested();

  // ---- Leave confirmation and host transfer (kestrowindowleave.cc) ----
 public:
  // Shows the host-transfer popup; false when nobody is eligible.
  bool offerHostTransfer();
  // Test seam: the leave flow's popups and state (read by the leave tests).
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
  void onRequestFailed(int command);

  YConfirm* leaveConfirm_ = nullptr;
  YHostTransferPopup* hostTransferPopup_ = nullptr;
  bool leaveConfirmOpen_ = false;
  // A grant-host request waits for its answer: only then does an answer leave the meeting.
  bool grantHostPending_ = false;

  // ---- Bars, panels and popups (kestrowindowcontrols.cc) ----
 public:
  // Test seam: the bar, the mute-all state and the panels a test drives or reads.
  YBottombar* bottomBar() const { return bottomBar_; }
  bool muteAllOn() const { return muteAllOn_; }
  YParticipantSetting* participantPanel() const { return participantPanel_; }
  YInviteMeetingPopup* invitePopup() const { return invitePopup_; }
  void setOthersSharing(bool on);
  void setShareScreenLayout(bool sharing);

 public slots:
  void menuLockRoom(bool isLock);
  void menuMuteAllPartner(bool isMute);
  void menuKickPartner(uint32_t id);
  void onActionBanShareScreen(uint32_t id);
  void showInviteMeetingPopup();
  void showInfoMeeting(bool isInitMeeting = false);
  void showInfoJoinMeetingSuccess(bool isOffMic, bool isOffCam);
  void showSettingParticipant();
  void onActionNewMessage();

 private:
  void connectBarSignals();
  void connectSignalSender();
  void placeBottomBar();
  void resetControls();

  YBottombar* bottomBar_ = nullptr;
  YParticipantSetting* participantPanel_ = nullptr;
  YInviteMeetingPopup* invitePopup_ = nullptr;
  QPointer<YInfoJoinMeeting> joinInfoPopup_;
  bool muteAllOn_ = false;
  QRect savedGeometry_;
  bool savedMaximized_ = false;
  // The compact share layout is on: a second "on" for the same share keeps the geometry saved
  // by the first.
  bool compactLayout_ = false;

  // ---- Device, friend-list, statistics and transcript updates (kestrowindowupdates.cc) ----
 public:
  void updateCallStats(std::shared_ptr<KestroStatInfo> stats);
  void updateCurrentDevice(std::shared_ptr<rora_call::YCallDevice> device, int kind);
  void updateFriendList(std::shared_ptr<YFriendListInfo> friends);
  // Test seam: this user's call quality and the engine's device record (read by the manager and
  // panel tests).
  int localCallQuality() const { return localCallQuality_.load(); }
  std::shared_ptr<rora_call::YCallDevice> currentDevice() const { return currentDevice_; }

 private:
  std::atomic<int> localCallQuality_{5};
  std::shared_ptr<rora_call::YCallDevice> currentDevice_;
  std::shared_ptr<YFriendListInfo> friendList_;

  // ---- Device settings popup and the quick device menus (kestrowindowdevices.cc) ----
 public:
  void updateRecordDevicePower();
  void updatePlayoutDeviceVolume();
  void updateDeviceList(int kind);
  // Test seam: the device popup and menus (read by the panel tests and the recording test program).
  YDeviceSettingPopup* deviceSettingPopup() const { return deviceSettingPopup_; }
  YMenuMic* micMenu() const { return micMenu_; }
  YMenuCam* cameraMenu() const { return cameraMenu_; }

 public slots:
  void showDeviceSettingPopup();
  void showSettingMic();
  void showSettingCam();

 private:
  // The device widgets' own copy of the current device record.
  std::shared_ptr<YCallDevice> deviceRecord();
  void connectDeviceSignals();
  void resetDeviceWidgets();
  void setPreviewCameraOn(bool on);
  // Engine threads, under frameLock_.
  void renderPreviewFrame(const webrtc::VideoFrame& frame);
  void repaintPreviews();

  YDeviceSettingPopup* deviceSettingPopup_ = nullptr;
  YMenuMic* micMenu_ = nullptr;
  YMenuCam* cameraMenu_ = nullptr;
  std::shared_ptr<YCallDevice> deviceRecord_;

  // ---- The side panel: chat, transcript and note (kestrowindowpanel.cc) ----
 public:
  // Test seam: the side panel, the chat panel and whether the panel shows (read by the road tests).
  YTranscriptPanel* sidePanel() const { return sidePanel_; }
  YChatPanel* chatPanel() const { return chatPanel_; }
  bool sidePanelOpen() const { return sidePanelOpen_; }
  void addTranscript(std::shared_ptr<YTranscriptMsgData> line);
  void toggleTranscript(std::shared_ptr<YToggleTranscriptData> toggle);

 private slots:
  void onActionEnableTranscript();
  void onActionDisableTranscript();
  void onActionEnableMeetingNote();
  void onActionDisableMeetingNote();
  void onActionToggleNote();
  void onActionToggleChat();
  void onActionChangeStateTogglePanel(bool);

 private:
  void connectPanelSignals();
  void ensureSidePanel();
  void placeSidePanel();
  void openSidePanelPart(int bit);
  void setSidePanelOpen(bool open);
  // The width the views leave to the side panel: its width while it shows.
  int sidePanelWidth() const;

  YTranscriptPanel* sidePanel_ = nullptr;
  YChatPanel* chatPanel_ = nullptr;
  bool sidePanelOpen_ = false;

  // ---- The grid, the speaker view and the thumbnail strip (kestrowindowviews.cc) ----
 public:
  // Test seam: the views and the top bar (read by the window and road tests).
  MainParticipantsView* mainView() const { return mainView_; }
  ParticipantsBar* speakerStrip() const { return speakerStrip_; }
  YTopbar* topBar() const { return topBar_; }
  static constexpr int kBarHeight = 55;

 public slots:
  void updateSpeakerList();

 private:
  void createViews();
  void resetViews();
  void releaseViews();
  void layoutSingleView(const ParticipantMap& map, int panelWidth, bool forceUpdate, bool updateMain);

  MainParticipantsView* mainView_ = nullptr;
  ParticipantsBar* speakerStrip_ = nullptr;
  YTopbar* topBar_ = nullptr;
  int stripWidth_ = 222;

  // ---- Share clone, raised hands and the request worker's calls (kestrowindowshare.cc) ----
 public:
  // The user record of the share stream that belongs to another participant, or null.
  std::shared_ptr<KestroUserInfo> findShareClone();
  // The share stream record of the given user, or null.
  std::shared_ptr<KestroUserInfo> findShareCloneOf(const std::string& userId);
  void updateRaiseHand(int id, bool raised, bool notify);
  static QPixmap tilePicture(const ParticipantUI::Ptr& tile);
  void resetRaiseHandButton() { emit raiseHandButtonReset(); }
  void stopShareScreen() { emit shareScreenStopRequested(); }

 private:
  bool isShareStream(const std::shared_ptr<KestroUserInfo>& record);
  // The participant whose joins and leaves are not announced (a share stream), or -1.
  int noticeMainId();
  void noticeJoin(int id, const std::shared_ptr<KestroUserInfo>& user);

  int shareStreamId_ = -1;
  // The tile of this user's own screen share, -1 for none; set on the GUI thread, read by the
  // capture thread that hands over the shared frames.
  std::atomic<int> ownShareTileId_{-1};
  void updateOwnShareTile();
  void logMissingTile(int id, bool firstMiss);
  std::set<int> unknownFrameIds_;  // under frameLock_: ids whose frames or repaints found no tile, logged once

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Sees the key and focus events of the whole application for the hold-space unmute.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void startTemporaryUnmute(bool start);
  void endTemporaryUnmute();
  const QEvent* lastSpaceEvent_ = nullptr;
  int lastSpaceType_ = 0;
  QPointer<QWidget> lastSpaceReceiver_;
  void upsertUserRecord(std::shared_ptr<KestroUserInfo> user, bool replaceType);
  std::shared_ptr<KestroUserInfo> takeUserRecord(int id);
  int hostPeerId() const;

  YUiEventCallback* events_;
  RenderWidgetCallback* renderCallback_ = nullptr;
  std::mutex frameLock_;  // participants_ between frame threads and the GUI thread
  ParticipantMap participants_;
  ParticipantOrder tileOrder_;
  std::map<int, std::shared_ptr<KestroUserInfo>> userRecords_;
  std::shared_ptr<YRoomInfo> roomInfo_;
  GridParticipantsView* grid_ = nullptr;
  YNoNetworkOverlay* networkOverlay_ = nullptr;
  QTimer* networkOverlayTimer_ = nullptr;
  QTimer* newPartnerTimer_ = nullptr;
  QTimer* resizeTimer_ = nullptr;
  int renderType_ = 0;
  int userMode_ = -1;
  int viewMode_ = 0;  // 1 grid, 0 speaker
  int currentSpeakerId_ = 2;
  int pinnedId_ = -1;
  int sharerId_ = -1;
  bool isHost_ = false;
  bool firstHostRole_ = true;
  bool tileOverlaysVisible_ = false;
  bool temporaryUnmute_ = false;
  int relayoutCount_ = 0;
  int resetCount_ = 0;
  // Paging of the room's user list.
  std::vector<std::string> roomUserScrollIds_;
  int roomUserPages_ = 0;
};

}  // namespace kestro_native
