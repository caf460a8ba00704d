/*
 * Holds the meeting window's state and keeps participants, screen share, pinning, host role,
 * overlays and push-to-talk in step with it. Calls from the meeting logic, the menus and
 * SignalSender change the tile map and the ids of sharer, pinned user and main speaker, and most
 * layout changes then go through relayout(). frameLock_ guards the tile map, the tile order and
 * the ids of frames without a tile, because frames are drawn outside the GUI thread. Request
 * answers are passed to the GUI thread before they touch the window. Peer id 2 stands for the
 * local user throughout.
 */
#include "kestro_process/source/ui/main/kestrowindow.h"
#include "kestro_process/source/ui/control/transcript/ytranscriptpanel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QUrl>
#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/communication/yparser.h"
#include "kestro_process/source/kestro_common/data/signaldata.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/kit/toastcorner.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "kestro_process/source/ui/kit/ytopbar.h"
#include "kestro_process/source/ui/control/participant/yinvitemeetingpopup.h"
#include "kestro_process/source/ui/control/yinfomeeting.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/smallwidgets.h"
#include "kestro_process/source/ui/base/keepdisplayawake.h"
#include "kestro_process/source/ui/uifont.h"
#include "kestro_process/source/ui/main/ybottombar.h"

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one.
static void initMainIcons() { Q_INIT_RESOURCE(mainicons); }

namespace kestro_native {

KestroWindow::KestroWindow(YUiEventCallback* events, QWidget* parent) : QWidget(parent), events_(events) {
  initMainIcons();
  setObjectName("KestroWindow");
  setMinimumSize(570, 500);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet("#KestroWindow{background-color:#222222;}");
  // The views have to exist before the connects below, which use grid_.
  createViews();
  connect(grid_, &GridParticipantsView::signalBeginIndexChanged, this, &KestroWindow::updateGridView);
  connectBarSignals();
  connectSignalSender();
  connectDeviceSignals();
  connectPanelSignals();
  onLanguageChanged();
  // Installed on the application, so the space key is seen whichever widget has the focus. The
  // destructor takes the filter and the signal listener back.
  qApp->installEventFilter(this);
  SignalListenerRegistry::instance().addSignalListener(kLocalShareStoppedSignal, this);
}

void KestroWindow::connectSignalSender() {
  // These string-based connects are checked at run time: after a slot is renamed or its parameters
  // change, the line still compiles but no longer connects.
  SignalSender* hub = SignalSender::instance();
  connect(hub, SIGNAL(actionMuteAllPartner(bool)), this, SLOT(menuMuteAllPartner(bool)));
  connect(hub, SIGNAL(actionShowInviteParticipant()), this, SLOT(showInviteMeetingPopup()));
  connect(hub, SIGNAL(actionShowDeviceSettingPopup()), this, SLOT(showDeviceSettingPopup()));
  connect(hub, SIGNAL(actionLockMeeting(bool)), this, SLOT(menuLockRoom(bool)));
  connect(hub, SIGNAL(actionNetworkChanged(bool)), this, SLOT(networkChanged(bool)));
  connect(hub, SIGNAL(actionOverlayWaitReconect(bool)), this, SLOT(showOverlayWaitReconect(bool)));
  connect(hub, SIGNAL(actionCopyInfoRoomMeeting()), this, SLOT(onActionCopyRoomMeeting()));
  connect(hub, SIGNAL(actionHostKickout(uint32_t)), this, SLOT(menuKickPartner(uint32_t)));
  connect(hub, SIGNAL(actionNewMessage()), this, SLOT(onActionNewMessage()));
  connect(hub, SIGNAL(actionEnableTranscript()), this, SLOT(onActionEnableTranscript()));
  connect(hub, SIGNAL(actionDisableTranscript()), this, SLOT(onActionDisableTranscript()));
  connect(hub, SIGNAL(actionEnableMeetingNote()), this, SLOT(onActionEnableMeetingNote()));
  connect(hub, SIGNAL(actionDisableMeetingNote()), this, SLOT(onActionDisableMeetingNote()));
  connect(hub, SIGNAL(actionChangeStateToggleNote(bool)), this, SLOT(onActionChangeStateTogglePanel(bool)));
  connect(hub, SIGNAL(actionChangeStateToggleChatAndTrans(bool)), this, SLOT(onActionChangeStateTogglePanel(bool)));
  connect(hub, SIGNAL(actionSendInviteViaEmail()), this, SLOT(onActionInviteViaEmail()));
  connect(hub, &SignalSender::actionCloneLeave, this,
          [this](uint32_t peerId, std::string roomId) { onCloneLeave(peerId, roomId); });
}

KestroWindow::~KestroWindow() {
  stopRequestCalls();
  SignalListenerRegistry::instance().removeListener(kLocalShareStoppedSignal, this);
  if (qApp) qApp->removeEventFilter(this);
  releaseViews();
  // The tiles are swapped out under the lock and released after it is dropped. A frame arriving
  // meanwhile finds no tile, and release() does not run with the lock held.
  ParticipantMap tiles;
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    tiles.swap(participants_);
    tileOrder_.clear();
  }
  for (auto& [id, tile] : tiles) tile->release();
}

ParticipantUI::Ptr KestroWindow::participant(int id) {
  // The returned shared pointer keeps the tile alive after the lock is dropped, even if it is
  // removed from the map. The mutex is not recursive, so this and the two getters below must not
  // be called with frameLock_ held.
  std::lock_guard<std::mutex> lock(frameLock_);
  auto it = participants_.find(id);
  return it == participants_.end() ? nullptr : it->second;
}

ParticipantMap KestroWindow::participants() {
  std::lock_guard<std::mutex> lock(frameLock_);
  // A copy, so that callers can loop over the tiles and call them without holding the lock.
  return participants_;
}

std::list<int> KestroWindow::tileOrder() {
  std::lock_guard<std::mutex> lock(frameLock_);
  std::list<int> ids;
  for (const auto& tile : tileOrder_) ids.push_back(tile->participantId());
  return ids;
}

int KestroWindow::hostPeerId() const {
  const auto host = roomInfo_ ? roomInfo_->host() : nullptr;
  // 0 stands for no host known, either without a room or without a host in it.
  return host ? static_cast<int>(host->peerId) : 0;
}

std::shared_ptr<KestroUserInfo> KestroWindow::takeUserRecord(int id) {
  auto it = userRecords_.find(id);
  if (it == userRecords_.end()) return nullptr;
  std::shared_ptr<KestroUserInfo> record = std::move(it->second);
  userRecords_.erase(it);
  return record;
}

void KestroWindow::upsertUserRecord(std::shared_ptr<KestroUserInfo> user, bool replaceType) {
  const int id = static_cast<int>(user->peerId);
  const std::shared_ptr<KestroUserInfo> previous = takeUserRecord(id);
  // Without replaceType the user type already on record wins over the new one. addPartner() works
  // this way, while the room's user list replaces the type.
  if (previous && !replaceType) user->userType = previous->userType;
  userRecords_[id] = user;
}

void KestroWindow::updateLocalPartner(std::shared_ptr<KestroUserInfo> user) {
  if (!user) return;
  // Written into the caller's object: whatever id came in, the local user is kept under 2.
  user->peerId = 2;
  upsertUserRecord(user, true);
  ParticipantUI::Ptr tile = participant(2);
  if (!tile) {
    tile = std::make_shared<ParticipantUI>(this, renderCallback_, user, renderType_);
    {
      std::lock_guard<std::mutex> lock(frameLock_);
      if (participants_.size() < 2) tile->setPinAllowed(false);
      participants_[2] = tile;
      tileOrder_.push_back(tile);
    }
    tile->setHostInfo(hostPeerId(), isHost_);
    tile->setVideoState(1);
    if (bottomBar_) bottomBar_->setLocalParticipant(tile);
  } else {
    tile->updateUserInfo(user);
    tile->setHostInfo(hostPeerId(), isHost_);
  }
  currentSpeakerId_ = 2;
  updateOwnShareTile();
  relayout(true, true);
}

void KestroWindow::addPartner(std::shared_ptr<KestroUserInfo> user, bool notify) {
  if (!user) return;
  const int id = static_cast<int>(user->peerId);
  ParticipantUI::Ptr tile = participant(id);
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    // With one tile at most so far, pinning was off, and the newcomer makes it useful.
    // removePartner() turns it off again when one tile is left.
    if (participants_.size() <= 1) {
      for (auto& [k, t] : participants_) t->setPinAllowed(true);
    }
  }
  upsertUserRecord(user, false);
  // A partner who already has a tile is updated in place, without a new layout or a join notice.
  if (tile) {
    tile->updateUserInfo(user);
    tile->setHostInfo(hostPeerId(), isHost_);
    // updatePartnerShareScreen() turned pinning off for the tiles present when the share began; a
    // tile that is added or updated during the share has to follow.
    if (sharerId_ != -1) tile->setPinAllowed(false);
    updateOwnShareTile();
    return;
  }
  tile = std::make_shared<ParticipantUI>(this, renderCallback_, user, renderType_);
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    participants_[id] = tile;
    tileOrder_.push_back(tile);
  }
  tile->setOverlayVisible(tileOverlaysVisible_);
  tile->setHostInfo(hostPeerId(), isHost_);
  tile->setVideoState(1);
  if (sharerId_ != -1) tile->setPinAllowed(false);
  if (!newPartnerTimer_) {
    newPartnerTimer_ = new QTimer(this);
    connect(newPartnerTimer_, &QTimer::timeout, this, &KestroWindow::onNewPartnerTimeout);
  }
  // A running timer is not restarted, so joins close together share one layout: joins at 0, 100
  // and 300 ms lead to a single one at 400 ms.
  if (!newPartnerTimer_->isActive()) newPartnerTimer_->start(400);
  updateOwnShareTile();
  if (notify) noticeJoin(id, user);
}

void KestroWindow::onNewPartnerTimeout() {
  KLOG(kLogMain, "_timerUpdateNewPartner");
  // The timer repeats by default, so it is stopped here until the next join starts it.
  if (newPartnerTimer_) newPartnerTimer_->stop();
  relayout(true, false);
}

void KestroWindow::removePartner(int id, int reason) {
  // Read first, because the ids reset below may change who the main participant is.
  const int mainId = noticeMainId();
  takeUserRecord(id);
  ParticipantUI::Ptr tile = participant(id);
  if (tile) {
    // No leave notice for the local user or the main participant. It comes before release()
    // because it takes name and picture from the tile.
    if (id != 2 && id != mainId && tile->user()) {
      ToastCornerManager::instance()->addToast(id, QString::fromStdString(tile->user()->name),
                                               LanguageManager::instance().getText(reason == 5 ? 23 : 24),
                                               tilePicture(tile), nullptr, -1);
    }
    // An id left pointing at the departed participant would keep the share or pin rules in force
    // without a tile.
    if (id == sharerId_) sharerId_ = -1;
    if (id == pinnedId_) pinnedId_ = -1;
    if (id == currentSpeakerId_) {
      currentSpeakerId_ = 2;
      // Runs while the tile is still in the map, so the layout has turned to the local user before
      // the tile is released. The relayout at the end then works without it.
      relayout(true, true);
    }
    {
      std::lock_guard<std::mutex> lock(frameLock_);
      tileOrder_.remove(tile);
      participants_.erase(id);
      if (participants_.size() <= 1) {
        for (auto& [k, t] : participants_) t->setPinAllowed(false);
      }
    }
    tile->release();
    updateOwnShareTile();
    relayout(true, true);
  }
  // Emitted even when the id had no tile, so listeners hear of each departure reported here.
  emit SignalSender::instance()->actionParterLeave(id);
}

void KestroWindow::updatePartnerMic(int id, bool muted, int by) {
  // A screen share is a second peer with its owner's user id. With owner 12 and share stream 31, a
  // report for 31 just copies the owner's state to tile 31 and returns without a signal, while a
  // report for 12 updates both tiles and goes on to the bottom bar check and the signal.
  const auto clone = findShareClone();
  if (clone) {
    const int cloneId = static_cast<int>(clone->peerId);
    ParticipantUI::Ptr cloneTile = participant(cloneId);
    if (id == cloneId) {
      // A share stream's microphone icon follows its owner's microphone, not its own reports.
      for (auto& [pid, t] : participants()) {
        const auto owner = t->user();
        if (pid == cloneId || !owner || owner->id != clone->id) continue;
        if (cloneTile) cloneTile->setMicMuted(!owner->audioOn);
        break;
      }
      return;
    }
    const auto record = userRecord(id);
    if (record && record->id == clone->id && cloneTile) cloneTile->setMicMuted(muted);
  }
  if (auto tile = participant(id)) tile->setMicMuted(muted);
  if (id == 2 && bottomBar_) bottomBar_->updateMicState(muted, by);
  emit SignalSender::instance()->actionUpdateMuteParticipant(id, muted);
}

void KestroWindow::updatePartnerCamera(int id, bool cameraOn, int by) {
  (void)by;
  if (auto tile = participant(id)) {
    tile->setCameraOn(cameraOn);
    if (id == 2) setPreviewCameraOn(cameraOn);
  }
  if (id == 2 && bottomBar_) bottomBar_->updateCameraState(cameraOn, by);
  emit SignalSender::instance()->actionUpdateCameraParticipant(id, cameraOn);
}

void KestroWindow::updatePartnerShareScreen(int id, bool sharing) {
  // The local user's own share is not handled here; its tile is tracked by updateOwnShareTile().
  if (id == 2) return;
  auto tile = participant(id);
  if (tile) tile->setSharingScreen(sharing);
  if (sharing && tile) {
    // The share's owner: the record of the same user that is no share stream.
    int ownerId = id;
    if (const auto record = userRecord(id)) {
      for (const auto& [pid, r] : userRecords_) {
        // A videoState of 2 marks a share stream, so the first other record of the same user is
        // the owner. If none is found, the sharing id itself is used.
        if (r && r->id == record->id && r->videoState != 2) {
          ownerId = pid;
          break;
        }
      }
    }
    // While a share runs it takes the main place, so pinning is off until it ends.
    for (auto& [k, t] : participants()) t->setPinAllowed(false);
    if (participant(ownerId)) changeToSpeakerView();
    sharerId_ = id;
    currentSpeakerId_ = id;
    relayout(true, true);
  } else if (!sharing) {
    for (auto& [k, t] : participants()) t->setPinAllowed(true);
    sharerId_ = -1;
    // After the share the pinned user gets the main place back, or the local user when nobody is
    // pinned. A start reported for an id without a tile reaches neither branch and leaves the
    // layout alone.
    currentSpeakerId_ = pinnedId_ != -1 ? pinnedId_ : 2;
    relayout(true, true);
  }
}

void KestroWindow::changeMainSpeaker(int id) {
  // A share outranks a pin, and a pin outranks the speaker reported here. In those two cases the
  // call just restores the id that the share or pin demands.
  if (sharerId_ != -1) {
    currentSpeakerId_ = sharerId_;
    return;
  }
  if (pinnedId_ != -1) {
    currentSpeakerId_ = pinnedId_;
    return;
  }
  if (id == currentSpeakerId_) return;
  currentSpeakerId_ = id;
  // The grid moves the highlight and the speaker view changes its main picture; neither needs a
  // full relayout.
  if (viewMode_ == 1)
    grid_->setHighlightedUser(participants(), id);
  else
    mainView_->setMainUser(participants(), id, true, true);
}

void KestroWindow::repaintPartner(int id) {
  if (auto tile = participant(id)) {
    tile->repaintVideo();
  } else {
    bool firstMiss = false;
    {
      std::lock_guard<std::mutex> lock(frameLock_);
      // insert() reports true the first time an id is added, which limits the log to one line per
      // id until resetMeeting() clears the set.
      firstMiss = unknownFrameIds_.insert(id).second;
    }
    logMissingTile(id, firstMiss);
  }
  if (id == 2) repaintPreviews();
}

void KestroWindow::logMissingTile(int id, bool firstMiss) {
  // Once per id and meeting: frames and repaints of a participant without a tile come at frame rate.
  if (firstMiss) KLOG(kLogError, "error, no widget handle: %d", id);
}

void KestroWindow::renderPartnerFrame(int id, const webrtc::VideoFrame& frame) {
  bool firstMiss = false;
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    auto it = participants_.find(id);
    if (it != participants_.end()) {
      // Drawn with the lock held: removePartner() needs the same lock to take the tile out of the
      // map, so it cannot release the tile in the middle of a frame. Nothing called from here may
      // lock frameLock_ again.
      it->second->renderFrame(frame);
      if (id == 2) renderPreviewFrame(frame);
      return;
    }
    firstMiss = unknownFrameIds_.insert(id).second;
  }
  logMissingTile(id, firstMiss);
}

void KestroWindow::renderLocalFrameBuffer(const webrtc::DesktopFrame& frame) {
  // This user's share tile, found on the GUI thread (updateOwnShareTile); -1 before it exists.
  const int id = ownShareTileId_.load();
  bool firstMiss = false;
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    // An id of -1 skips the lookup; the frame is dropped and counts as a miss like one for an
    // unknown id.
    auto it = id < 0 ? participants_.end() : participants_.find(id);
    if (it != participants_.end()) {
      it->second->renderRawFrame(&frame);
      return;
    }
    firstMiss = unknownFrameIds_.insert(id).second;
  }
  logMissingTile(id, firstMiss);
}

void KestroWindow::updateOwnShareTile() {
  // This user's own screen share shows under its share stream id once it has a tile.
  int own = -1;
  const MeetingUserCache& cache = MeetingUserCache::instance();
  // Looks for a tile with this user's id under a peer id other than 2. It has to run again after
  // tiles are added, updated or removed, since the frame code reads just the stored number.
  for (auto& [id, tile] : participants()) {
    if (id != 2 && cache.isMe(tile->userId())) {
      own = id;
      break;
    }
  }
  ownShareTileId_.store(own);
}

void KestroWindow::updateLocalMediaState(bool cameraOn, bool micMuted) {
  if (auto tile = participant(2)) {
    tile->setCameraOn(cameraOn);
    tile->setMicMuted(micMuted);
  }
  if (bottomBar_) {
    bottomBar_->updateCameraState(cameraOn, 5);
    bottomBar_->updateMicState(micMuted, 5);
    bottomBar_->setGridView(viewMode_ == 1);
  }
  if (topBar_) topBar_->setGridView(viewMode_ == 1);
}

void KestroWindow::updateHostRole(bool host) {
  const bool wasHost = isHost_;
  isHost_ = host;
  for (auto& [id, tile] : participants()) tile->setHostInfo(hostPeerId(), isHost_);
  // The first role of a meeting is no change to announce.
  if (!firstHostRole_) {
    const LanguageManager& t = LanguageManager::instance();
    if (wasHost && !host) {
      // In this branch host is the room's host record and hides the bool parameter. The name shown
      // comes from roomInfo_, so the toast names whoever the room lists as host at this moment.
      const auto host = roomInfo_ ? roomInfo_->host() : nullptr;
      const QString owner = host ? QString::fromStdString(host->name) : QString();
      YToastManager::instance()->showToast(t.getText(203).arg(owner), 0);
    } else if (!wasHost && host) {
      YToastManager::instance()->showToast(t.getText(202), 0);
    }
    // Sent for each call after the first one of a meeting, even when the role stayed the same.
    emit SignalSender::instance()->actionChangeHost();
  }
  firstHostRole_ = false;
  if (bottomBar_) bottomBar_->setHost(host);
  if (sidePanel_) sidePanel_->setMeetingInfo(roomInfo_, host);
}

void KestroWindow::setTileOverlaysVisible(bool visible) {
  tileOverlaysVisible_ = visible;
  for (auto& [id, tile] : participants()) tile->setOverlayVisible(visible);
}

void KestroWindow::setJoinRoomInfo(std::shared_ptr<YRoomInfo> room) {
  // Stored before the rest, because hostPeerId() and the later calls read it. A null room clears
  // the name and the lock signs.
  roomInfo_ = room;
  if (topBar_) topBar_->setRoomName(room ? QString::fromStdString(room->name) : QString());
  if (bottomBar_) bottomBar_->setLocked(room && room->locked);
  if (topBar_) topBar_->setLocked(room && room->locked);
  YSharedWindowsManager::instance()->setRoomInfo(room);
  ensureSidePanel();
  sidePanel_->setMeetingInfo(room, isHost_);
  sidePanel_->notifyEvent4();
  sidePanel_->notifyEvent6();
  // An empty scroll id asks for the first page; onRequestSuccess() asks for the following ones.
  if (room) requestRoomUsers(room->id, std::string());
  // The host's peer id comes from the room just stored, so the existing tiles have to be told
  // again.
  for (auto& [id, tile] : participants()) tile->setHostInfo(hostPeerId(), isHost_);
}

void KestroWindow::setLayoutConfig(const GridLimits& limits) { grid_->setLayoutConfig(limits); }

void KestroWindow::onLanguageChanged() {
  setWindowTitle("Kestro");
  emit SignalSender::instance()->actionChangeLanguage();
}

// Takes the way over SignalSender, whose signal this window has connected to
// showOverlayWaitReconect().
void KestroWindow::setWaitReconnectOverlay(bool on) { emit SignalSender::instance()->actionOverlayWaitReconect(on); }

void KestroWindow::toastCameraUnavailable() {
  YToastManager::instance()->showToast(LanguageManager::instance().getText(122), 0);
}

void KestroWindow::toastMicUnavailable() {
  YToastManager::instance()->showToast(LanguageManager::instance().getText(123), 0);
}

bool KestroWindow::waitReconnectShown() const { return networkOverlay_ && networkOverlay_->isVisible(); }

void KestroWindow::showOverlayWaitReconect(bool start) {
  if (!networkOverlay_) networkOverlay_ = new YNoNetworkOverlay(this);
  // A two-second timer left from networkChanged() would otherwise close an overlay that is meant
  // to stay until the reconnect ends.
  if (networkOverlayTimer_) networkOverlayTimer_->stop();
  if (start) {
    networkOverlay_->showOverlay();
  } else {
    networkOverlay_->close();
  }
}

void KestroWindow::networkChanged(bool connected) {
  // Back online: the overlay of the last loss closes when its time is up.
  if (connected) return;
  if (!networkOverlay_) networkOverlay_ = new YNoNetworkOverlay(this);
  if (!networkOverlay_->isVisible()) networkOverlay_->showOverlay();
  if (!networkOverlayTimer_) {
    networkOverlayTimer_ = new QTimer(this);
    connect(networkOverlayTimer_, &QTimer::timeout, this, [this] {
      networkOverlay_->close();
      networkOverlayTimer_->stop();
    });
  }
  // Starting a running timer begins its two seconds anew, so repeated losses keep the overlay
  // open. Its handler stops it because the timer repeats.
  networkOverlayTimer_->start(2000);
}

void KestroWindow::onCloneLeave(uint32_t peerId, const std::string& roomId) {
  // A leave for another room, or one arriving with no room set, is ignored.
  if (!roomInfo_ || roomInfo_->id != roomId) return;
  removePartner(static_cast<int>(peerId), 0);
  if (!events_) return;
  // The constructor needs a JSON value, so it gets an empty one and the two fields are filled in
  // by hand.
  Json::Value none;
  auto leave = std::make_shared<YPeerLeaveMeetingData>(none);
  leave->id = static_cast<int>(peerId);
  leave->roomId = roomId;
  events_->OnUiPeerLeave(leave);
}

void KestroWindow::onSignal(ParserBase* result, int command) {
  // This function owns the parser object, and the unique pointer frees it on the early return as
  // well.
  std::unique_ptr<ParserBase> owned(result);
  if (command != kLocalShareStoppedSignal) return;
  // The window may be gone by the time the posted call runs; the guarded pointer is then null and
  // the call does nothing.
  QPointer<KestroWindow> self(this);
  UIExecutor::runOnUiThread([self] {
    if (self && self->bottomBar_) self->stopShareScreen();
  });
}

void KestroWindow::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), QColor("#222222"));
}

void KestroWindow::hideWindow() {
  keepDisplayAwake(false);
  hide();
}

void KestroWindow::resetMeeting() {
  ++resetCount_;
  resetViews();
  // Emptied under the lock and released outside it, as in the destructor.
  ParticipantMap tiles;
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    tiles.swap(participants_);
    tileOrder_.clear();
  }
  for (auto& [id, tile] : tiles) tile->release();
  // From here on a late frame of the local share finds no tile and is dropped.
  ownShareTileId_.store(-1);
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    // Lets the next meeting log its own missing tiles once more.
    unknownFrameIds_.clear();
  }
  userRecords_.clear();
  YSharedWindowsManager::instance()->resetShareState();
  sharerId_ = -1;
  pinnedId_ = -1;
  currentSpeakerId_ = 2;
  isHost_ = false;
  tileOverlaysVisible_ = false;
  viewMode_ = 0;
  // The first role reported in the next meeting is then taken over without a toast.
  firstHostRole_ = true;
  if (topBar_) {
    topBar_->setLocked(false);
    topBar_->setGridView(false);
  }
  resetLeaveState();
  resetControls();
  resetDeviceWidgets();
  if (sidePanel_) sidePanel_->reset();
  if (newPartnerTimer_) newPartnerTimer_->stop();
  // Listeners end their part of the meeting on this signal; a top bar whose clock was started
  // stops it and shows zeros.
  emit SignalSender::instance()->actionEndMeeting();
  // The joined-meeting notice goes with its meeting: left over, it would stay over a wait for
  // reconnect and show the old topic over the next meeting's window.
  if (joinInfoPopup_) {
    joinInfoPopup_->hideModal();
    joinInfoPopup_->deleteLater();
    joinInfoPopup_ = nullptr;
  }
  relayout(true, true);
}

void KestroWindow::onAutoHangup() {
  // Ends no call itself: at a quality of 2 or lower it reports a lost network, which this window
  // answers with the two-second overlay.
  if (localCallQuality_.load() <= 2) emit SignalSender::instance()->actionNetworkChanged(false);
}

void KestroWindow::menuPinPartner(int id, bool pin, bool showIcon) {
  // The meeting logic is told first, even when the id has no tile here.
  if (events_) events_->OnPinPartnerVid(static_cast<uint32_t>(id), pin);
  auto tile = participant(id);
  if (!tile) return;
  if (pin) {
    // One participant at most is pinned, so an earlier pin is taken off before the new one is set.
    if (pinnedId_ != -1 && pinnedId_ != id) {
      if (auto old = participant(pinnedId_)) old->setPinned(false, showIcon);
    }
    tile->setPinned(true, showIcon);
    pinnedId_ = id;
    // A running share keeps the main place; the pin takes effect when the share ends.
    currentSpeakerId_ = sharerId_ != -1 ? sharerId_ : id;
  } else {
    tile->setPinned(false, showIcon);
    if (id == currentSpeakerId_) currentSpeakerId_ = 2;
    pinnedId_ = -1;
  }
  // In speaker view the layout follows at once. In the grid a new pin switches to speaker view,
  // and an unpin leaves the grid as it is.
  if (viewMode_ == 0) {
    relayout(true, true);
  } else if (pin) {
    changeToSpeakerView();
  }
}

void KestroWindow::menuMutePartner(int id, bool mute) {
  if (!participant(id)) return;
  // Just asks the meeting logic; the microphone icon is not touched here and changes through
  // updatePartnerMic().
  if (events_) events_->OnUiMutePartner(static_cast<uint32_t>(id), mute);
}

void KestroWindow::menuCameraPartner(int id, bool on) {
  if (!participant(id)) return;
  if (events_) events_->OnUiEnableVideoPartner(static_cast<uint32_t>(id), on);
}

void KestroWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The bars follow each resize at once, while the tiles wait for the timer below.
  placeBottomBar();
  placeSidePanel();
  if (!resizeTimer_) {
    resizeTimer_ = new QTimer(this);
    resizeTimer_->setSingleShot(true);
    connect(resizeTimer_, &QTimer::timeout, this, [this] { relayout(false, true); });
  }
  // The running timer is not restarted, so a long drag lays the tiles out about every 200 ms
  // instead of once at its end.
  if (!resizeTimer_->isActive()) resizeTimer_->start(200);
}

namespace {

// Text typed into these is no push-to-talk.
bool isTextInput(const QObject* o) {
  // qobject_cast of a null pointer gives null, so having no focus widget counts as no text input.
  if (qobject_cast<const QTextEdit*>(o) || qobject_cast<const QPlainTextEdit*>(o) || qobject_cast<const QLineEdit*>(o) ||
      qobject_cast<const QAbstractSpinBox*>(o))
    return true;
  auto* combo = qobject_cast<const QComboBox*>(o);
  return combo && combo->isEditable();
}

}  // namespace

bool KestroWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // The release of a held key may go to another window, so losing the focus ends the hold and the
  // microphone does not stay open.
  if (type == QEvent::FocusOut) {
    // Only when our own hold is running: every widget's focus change passes here.
    if (temporaryUnmute_) {
      KLOG(kLogError, "[tempmute] handle focus out");
      endTemporaryUnmute();
    }
    return false;
  }
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Space) return false;
  // A key event not taken by its receiver goes on to the parents, through this filter again.
  auto* widget = qobject_cast<QWidget*>(watched);
  // Recognises the same event on its way up to a parent. A space typed into a line edit of a
  // dialog comes by for the line edit and, if not taken, again for the dialog; without this test
  // the second pass would see no text input and start the unmute. The type is compared too, as a
  // later event can have the same address.
  if (event == lastSpaceEvent_ && int(type) == lastSpaceType_ && widget && lastSpaceReceiver_ &&
      widget != lastSpaceReceiver_ && widget->isAncestorOf(lastSpaceReceiver_))
    return false;
  lastSpaceEvent_ = event;
  lastSpaceType_ = type;
  lastSpaceReceiver_ = widget;
  // A held key sends repeated events; acting on them would end and restart the hold again and
  // again.
  if (key->isAutoRepeat()) {
    KLOG(kLogError, "[tempmute] handle [space] auto");
    return false;
  }
  KLOG(kLogError, "[tempmute] handle [space]");
  if (type == QEvent::KeyPress) {
    KLOG(kLogError, "[tempmute] press [space]");
    if (widget && !isTextInput(widget)) startTemporaryUnmute(true);
  } else {
    KLOG(kLogError, "[tempmute] release [space]");
    endTemporaryUnmute();
  }
  // False on each path: the filter watches the key and leaves it to its receiver.
  return false;
}

void KestroWindow::startTemporaryUnmute(bool start) {
  if (!start) {
    endTemporaryUnmute();
    return;
  }
  // The space key belongs to the invitation popup while that is open.
  if (invitePopup_ && !invitePopup_->isHidden()) {
    KLOG(kLogError, "[tempmute] call start but inviteMeeting popup is show => discard");
    return;
  }
  if (!invitePopup_) {
    KLOG(kLogError, "[tempmute] call start inviteMeeting popup is null");
  } else {
    KLOG(kLogError, "[tempmute] call start inviteMeeting popup is Hidden = true");
  }
  // Space typed into a text input that has the focus (the key sent to its window) is text.
  if (isTextInput(QApplication::focusWidget())) return;
  if (temporaryUnmute_) return;  // held: the key repeats as presses on some systems
  // The flag pairs the signals: one true when the hold begins and one false when it ends, however
  // many presses or focus changes come between.
  temporaryUnmute_ = true;
  emit SignalSender::instance()->actionTemporaryUnmute(true);
}

void KestroWindow::endTemporaryUnmute() {
  // Happens in normal use, for instance on the release after a space typed into a text field,
  // where no hold was started.
  if (!temporaryUnmute_) {
    KLOG(kLogError, "[tempmute] call stop but not in temporaryUnmute mode");
    return;
  }
  temporaryUnmute_ = false;
  emit SignalSender::instance()->actionTemporaryUnmute(false);
}

std::shared_ptr<KestroUserInfo> KestroWindow::userRecord(int peerId) const {
  auto it = userRecords_.find(peerId);
  return it == userRecords_.end() ? nullptr : it->second;
}

QString KestroWindow::buildInvitationText() const {
  if (!roomInfo_) return QString();
  const LanguageManager& t = LanguageManager::instance();
  const QString link = QString::fromStdString(roomInfo_->shareLink);
  const QString id = QString::fromStdString(roomInfo_->id);
  QStringList groups;
  // Splits the room id into groups of four for reading: 1234567890 becomes 1234-5678-90. The last
  // group may be shorter.
  for (int i = 0; i < id.size(); i += 4) groups << id.mid(i, 4);
  const auto host = roomInfo_->host();
  const QString owner = host ? QString::fromStdString(host->name) : QString();
  return t.getText(115) + "\n" + "\n" + t.getText(95) + " " + QString::fromStdString(roomInfo_->name) + "\n" +
         t.getText(96) + " " + owner + "\n" + "\n" + t.getText(97) + " " + link + "\n" + "\n" + t.getText(98) +
         " " + groups.join("-") + "\n" + t.getText(99) + " " + QString::fromStdString(roomInfo_->password);
}

QString KestroWindow::invitationMailUrl() const {
  // Both parts are percent-encoded once, so that a "&", "#" or line break in them (the room name,
  // the link's query) cannot cut the URL; the body is the plain invitation, so the mail program's
  // one decoding gives the reader a link that opens (a link encoded beforehand would arrive
  // encoded).
  return "mailto:?subject=" + QString::fromLatin1(QUrl::toPercentEncoding(LanguageManager::instance().getText(106))) +
         "&body=" + QString::fromLatin1(QUrl::toPercentEncoding(buildInvitationText()));
}

void KestroWindow::onActionCopyRoomMeeting() {
  if (!roomInfo_) return;
  QGuiApplication::clipboard()->setText(buildInvitationText(), QClipboard::Clipboard);
  YToastManager::instance()->showToast(LanguageManager::instance().getText(109), 0);
}

void KestroWindow::onActionInviteViaEmail() {
  if (!roomInfo_) return;
  // The address is already percent-encoded, so strict mode is used to keep the parser from trying
  // to correct it.
  QDesktopServices::openUrl(QUrl(invitationMailUrl(), QUrl::StrictMode));
}

void KestroWindow::requestRoomUsers(const std::string& roomId, const std::string& scrollId) {
  // An empty scroll id begins a new run through the pages, so the seen ids and the page count
  // start afresh. The count includes the first page.
  if (scrollId.empty()) {
    roomUserScrollIds_.clear();
    roomUserPages_ = 0;
  }
  ++roomUserPages_;
  if (events_) events_->OnUiRequestRoomUsers(roomId, scrollId, this);
}

void KestroWindow::getRoomUsers() {
  if (roomInfo_) requestRoomUsers(roomInfo_->id, std::string());
}

void KestroWindow::onRequestSuccess(RequestBase* request) {
  if (!request) return;
  // Command 513 is answered without looking at the response; 2071 is a page of the room's users,
  // and other commands are ignored.
  if (request->command() == 513) {
    QPointer<KestroWindow> self(this);
    UIExecutor::runOnUiThread([self] {
      if (self) self->onGrantHostAnswer(true);
    });
    return;
  }
  if (request->command() != 2071) return;
  auto* page = dynamic_cast<ParserRoomUsers*>(request->response());
  if (!page) return;
  // What the GUI thread needs is copied out here, so the posted call does not depend on the
  // request still existing.
  const int hasMore = page->hasMore();
  const std::string roomId = page->id();
  const std::string scrollId = page->scrollId();
  const auto users = page->users();
  QPointer<KestroWindow> self(this);
  UIExecutor::runOnUiThread([self, hasMore, roomId, scrollId, users] {
    if (!self) return;
    // The user may have left or changed the meeting while the answer was on its way; its users
    // must not enter another room's records.
    if (!self->roomInfo_ || self->roomInfo_->id != roomId) {
      KLOG_ERROR_LIMITED("room users: answer for another room dropped");
      return;
    }
    auto local = self->userRecord(2);
    for (const auto& u : users) {
      if (!u) continue;
      // The local user is kept under id 2 and must not get a second record under the peer id the
      // list gives, so the user ids are compared.
      if (local && u->id == local->id) continue;
      auto record = std::make_shared<KestroUserInfo>();
      record->peerId = static_cast<uint32_t>(u->peer);
      record->id = u->id;
      record->name = u->name;
      record->avatarUrl = u->avatarUrl;
      record->userType = u->type;
      self->upsertUserRecord(record, true);
    }
    if (hasMore != 1) return;
    auto& seen = self->roomUserScrollIds_;
    // An empty id would start again at the first page, and a repeated one would lead round in a
    // circle: after the pages A and B, a further A stops the paging.
    if (scrollId.empty() || std::find(seen.begin(), seen.end(), scrollId) != seen.end()) {
      KLOG_ERROR_LIMITED("room users: paging stopped on an empty or repeated scroll id");
      return;
    }
    // A second stop, for a list that keeps sending new scroll ids without end.
    if (self->roomUserPages_ >= kMaxRoomUserPages) {
      KLOG_ERROR_LIMITED("room users: page limit reached");
      return;
    }
    seen.push_back(scrollId);
    self->requestRoomUsers(roomId, scrollId);
  });
}

void KestroWindow::onRequestError(RequestBase* request) {
  if (!request) return;
  const int command = request->command();
  // Failures of other commands are dropped without notice to the user.
  if (command != 513 && command != 509 && command != 506) return;
  QPointer<KestroWindow> self(this);
  UIExecutor::runOnUiThread([self, command] {
    if (self) self->onRequestFailed(command);
  });
}

void KestroWindow::onRequestFailed(int command) {
  if (command == 513) {
    onGrantHostAnswer(false);
    return;
  }
  // 509 mute all, 506 host mute of one participant.
  YToastManager::instance()->showToast(LanguageManager::instance().getText(134), 0);
  // A failed mute of one participant ends with the toast. A failed mute-all also has to take back
  // the button and the flag, or the window would go on showing everyone as muted.
  if (command != 509) return;
  if (bottomBar_) bottomBar_->setAllMuted(false);
  muteAllOn_ = false;
}

}  // namespace kestro_native
