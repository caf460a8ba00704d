#include "kestro_process/source/ui/main/kestrowindow.h"
#include "kestro_process/source/ui/control/transcript/ytranscriptpanel.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QUrl>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPointer>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/kit/toastcorner.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "kestro_process/source/ui/uifont.h"
#include "kestro_process/source/ui/main/ybottombar.h"

static void initMainIcons() { Q_INIT_RESOURCE(mainicons); }

namespace kestro_native {

KestroWindow::KestroWindow(YUiEventCallback* events, QWidget* parent) : QWidget(parent), events_(events) {
  initMainIcons();
  connect(SignalSender::instance(), &SignalSender::actionCopyInfoRoomMeeting, this,
          &KestroWindow::onActionCopyRoomMeeting);
  connect(SignalSender::instance(), &SignalSender::actionSendInviteViaEmail, this,
          &KestroWindow::onActionInviteViaEmail);
  setObjectName("KestroWindow");
  setMinimumSize(570, 400);
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet("#KestroWindow{background-color:#222222;}");
  createViews();
  connect(grid_, &GridParticipantsView::signalBeginIndexChanged, this, &KestroWindow::updateGridView);
  waitOverlay_ = new QLabel(this);
  waitOverlay_->setAlignment(Qt::AlignCenter);
  waitOverlay_->setStyleSheet(QString("QLabel{background-color: rgba(0, 0, 0, 160);color: #ffffff;font-size: 16px;"
                                      "font-family: %1;}")
                                  .arg(kUiFontFamily));
  waitOverlay_->hide();
  connectBarSignals();
  connectDeviceSignals();
  connectPanelSignals();
  onLanguageChanged();
}

KestroWindow::~KestroWindow() {
  releaseViews();
  ParticipantMap tiles;
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    tiles.swap(participants_);
    tileOrder_.clear();
  }
  for (auto& [id, tile] : tiles) tile->release();
}

ParticipantUI::Ptr KestroWindow::participant(int id) {
  std::lock_guard<std::mutex> lock(frameLock_);
  auto it = participants_.find(id);
  return it == participants_.end() ? nullptr : it->second;
}

ParticipantMap KestroWindow::participants() {
  std::lock_guard<std::mutex> lock(frameLock_);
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
  return host ? static_cast<int>(host->peerId) : 0;
}

void KestroWindow::upsertUserRecord(std::shared_ptr<KestroUserInfo> user, bool replaceType) {
  const int id = static_cast<int>(user->peerId);
  auto it = userRecords_.find(id);
  if (it != userRecords_.end()) {
    if (!replaceType) user->userType = it->second->userType;
    userRecords_.erase(it);
  }
  userRecords_[id] = user;
}

void KestroWindow::updateLocalPartner(std::shared_ptr<KestroUserInfo> user) {
  if (!user) return;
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
  relayout(true, true);
}

void KestroWindow::addPartner(std::shared_ptr<KestroUserInfo> user, bool notify) {
  if (!user) return;
  const int id = static_cast<int>(user->peerId);
  ParticipantUI::Ptr tile = participant(id);
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    if (participants_.size() <= 1) {
      for (auto& [k, t] : participants_) t->setPinAllowed(true);
    }
  }
  upsertUserRecord(user, false);
  if (tile) {
    tile->updateUserInfo(user);
    tile->setHostInfo(hostPeerId(), isHost_);
    if (sharerId_ != -1) tile->setPinAllowed(false);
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
  if (!newPartnerTimer_->isActive()) newPartnerTimer_->start(400);
  if (notify) noticeJoin(id, user);
}

void KestroWindow::onNewPartnerTimeout() {
  KLOG(kLogMain, "_timerUpdateNewPartner");
  if (newPartnerTimer_) newPartnerTimer_->stop();
  relayout(true, false);
}

void KestroWindow::removePartner(int id, int reason) {
  const int mainId = noticeMainId();
  userRecords_.erase(id);
  ParticipantUI::Ptr tile = participant(id);
  if (tile) {
    if (id != 2 && id != mainId && tile->user()) {
      ToastCornerManager::instance()->addToast(id, QString::fromStdString(tile->user()->name),
                                               LanguageManager::instance().getText(reason == 5 ? 23 : 24), QPixmap(),
                                               nullptr, -1);
    }
    if (id == sharerId_) sharerId_ = -1;
    if (id == pinnedId_) pinnedId_ = -1;
    if (id == currentSpeakerId_) {
      currentSpeakerId_ = 2;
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
    relayout(true, true);
  }
  emit SignalSender::instance()->actionParterLeave(id);
}

void KestroWindow::updatePartnerMic(int id, bool muted, int by) {
  (void)by;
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
  if (id == 2) return;
  auto tile = participant(id);
  if (tile) tile->setSharingScreen(sharing);
  if (sharing && tile) {
    for (auto& [k, t] : participants()) t->setPinAllowed(false);
    sharerId_ = id;
    currentSpeakerId_ = id;
    relayout(true, true);
  } else if (!sharing) {
    for (auto& [k, t] : participants()) t->setPinAllowed(true);
    sharerId_ = -1;
    currentSpeakerId_ = pinnedId_ != -1 ? pinnedId_ : 2;
    relayout(true, true);
  }
}

void KestroWindow::changeMainSpeaker(int id) {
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
  if (viewMode_ == 1)
    grid_->setHighlightedUser(participants(), id);
  else
    mainView_->setMainUser(participants(), id, true, true);
}

void KestroWindow::repaintPartner(int id) {
  if (auto tile = participant(id)) tile->repaintVideo();
  if (id == 2) repaintPreviews();
}

void KestroWindow::renderPartnerFrame(int id, const webrtc::VideoFrame& frame) {
  std::lock_guard<std::mutex> lock(frameLock_);
  auto it = participants_.find(id);
  if (it == participants_.end()) {
    KLOG(kLogError, "renderPartnerFrame: no tile for %d", id);
    return;
  }
  it->second->renderFrame(frame);
  if (id == 2) renderPreviewFrame(frame);
}

void KestroWindow::renderLocalFrameBuffer(const webrtc::DesktopFrame& frame) {
  std::lock_guard<std::mutex> lock(frameLock_);
  // This user's own screen share is shown under the share stream id once it has a tile.
  for (auto& [id, tile] : participants_) {
    if (id != 2 && tile->user() && MeetingUserCache::instance().isMe(tile->user()->id)) {
      tile->renderRawFrame(&frame);
      return;
    }
  }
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
}

void KestroWindow::updateHostRole(bool host) {
  const bool wasHost = isHost_;
  isHost_ = host;
  for (auto& [id, tile] : participants()) tile->setHostInfo(hostPeerId(), isHost_);
  // The first role of a meeting is no change to announce.
  if (!firstHostRole_) {
    const LanguageManager& t = LanguageManager::instance();
    if (wasHost && !host) {
      const auto host = roomInfo_ ? roomInfo_->host() : nullptr;
      const QString owner = host ? QString::fromStdString(host->name) : QString();
      YToastManager::instance()->showToast(t.getText(203).arg(owner), 0);
    } else if (!wasHost && host) {
      YToastManager::instance()->showToast(t.getText(202), 0);
    }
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
  roomInfo_ = room;
  YSharedWindowsManager::instance()->setRoomInfo(room);
  ensureSidePanel();
  sidePanel_->setMeetingInfo(room, isHost_);
  sidePanel_->notifyEvent4();
  sidePanel_->notifyEvent6();
  if (room) requestRoomUsers(room->id, std::string());
  for (auto& [id, tile] : participants()) tile->setHostInfo(hostPeerId(), isHost_);
}

void KestroWindow::setLayoutConfig(const GridLimits& limits) { grid_->setLayoutConfig(limits); }

void KestroWindow::onLanguageChanged() {
  setWindowTitle("Kestro");
  waitOverlay_->setText(LanguageManager::instance().getText(28));
  emit SignalSender::instance()->actionChangeLanguage();
}

void KestroWindow::setWaitReconnectOverlay(bool on) {
  waitOverlay_->setGeometry(rect());
  waitOverlay_->setVisible(on);
  if (on) waitOverlay_->raise();
  emit SignalSender::instance()->actionOverlayWaitReconect(on);
}

void KestroWindow::hideWindow() { hide(); }

void KestroWindow::resetMeeting() {
  ++resetCount_;
  resetViews();
  ParticipantMap tiles;
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    tiles.swap(participants_);
    tileOrder_.clear();
  }
  for (auto& [id, tile] : tiles) tile->release();
  userRecords_.clear();
  roomInfo_.reset();
  YSharedWindowsManager::instance()->resetShareState();
  sharerId_ = -1;
  pinnedId_ = -1;
  currentSpeakerId_ = 2;
  isHost_ = false;
  viewMode_ = 0;
  firstHostRole_ = true;
  resetLeaveState();
  resetControls();
  resetDeviceWidgets();
  if (sidePanel_) sidePanel_->reset();
  if (newPartnerTimer_) newPartnerTimer_->stop();
  emit SignalSender::instance()->actionEndMeeting();
  relayout(true, true);
}

void KestroWindow::onAutoHangup() {
  if (localCallQuality_.load() <= 2) emit SignalSender::instance()->actionNetworkChanged(false);
}

void KestroWindow::menuPinPartner(int id, bool pin, bool showIcon) {
  if (events_) events_->OnPinPartnerVid(static_cast<uint32_t>(id), pin);
  auto tile = participant(id);
  if (!tile) return;
  if (pin) {
    if (pinnedId_ != -1 && pinnedId_ != id) {
      if (auto old = participant(pinnedId_)) old->setPinned(false, showIcon);
    }
    tile->setPinned(true, showIcon);
    pinnedId_ = id;
    currentSpeakerId_ = sharerId_ != -1 ? sharerId_ : id;
  } else {
    tile->setPinned(false, showIcon);
    if (id == currentSpeakerId_) currentSpeakerId_ = 2;
    pinnedId_ = -1;
  }
  if (viewMode_ == 0) {
    relayout(true, true);
  } else if (pin) {
    changeToSpeakerView();
  }
}

void KestroWindow::menuMutePartner(int id, bool mute) {
  if (events_) events_->OnUiMutePartner(static_cast<uint32_t>(id), mute);
}

void KestroWindow::menuCameraPartner(int id, bool on) {
  if (events_) events_->OnUiEnableVideoPartner(static_cast<uint32_t>(id), on);
}

void KestroWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  waitOverlay_->setGeometry(rect());
  placeBottomBar();
  placeSidePanel();
  if (!resizeTimer_) {
    resizeTimer_ = new QTimer(this);
    resizeTimer_->setSingleShot(true);
    connect(resizeTimer_, &QTimer::timeout, this, [this] { relayout(false, true); });
  }
  if (!resizeTimer_->isActive()) resizeTimer_->start(200);
}

bool KestroWindow::holdSpaceAllowed() const {
  if (!isActiveWindow()) return false;
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return true;
  if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
      qobject_cast<QAbstractSpinBox*>(focus))
    return false;
  if (auto* combo = qobject_cast<QComboBox*>(focus); combo && combo->isEditable()) return false;
  return !focus->testAttribute(Qt::WA_InputMethodEnabled);
}

void KestroWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && !temporaryUnmute_ && holdSpaceAllowed()) {
    temporaryUnmute_ = true;
    emit SignalSender::instance()->actionTemporaryUnmute(true);
    return;
  }
  QWidget::keyPressEvent(event);
}

void KestroWindow::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && temporaryUnmute_) {
    temporaryUnmute_ = false;
    emit SignalSender::instance()->actionTemporaryUnmute(false);
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void KestroWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow() && temporaryUnmute_) {
    temporaryUnmute_ = false;
    emit SignalSender::instance()->actionTemporaryUnmute(false);
  }
  QWidget::changeEvent(event);
}

std::shared_ptr<KestroUserInfo> KestroWindow::userRecord(int peerId) const {
  auto it = userRecords_.find(peerId);
  return it == userRecords_.end() ? nullptr : it->second;
}

QString KestroWindow::buildInvitationText(bool forEmail) const {
  if (!roomInfo_) return QString();
  const LanguageManager& t = LanguageManager::instance();
  QString link = QString::fromStdString(roomInfo_->shareLink);
  if (forEmail) link = QString::fromLatin1(QUrl::toPercentEncoding(link));
  const QString id = QString::fromStdString(roomInfo_->id);
  QStringList groups;
  for (int i = 0; i < id.size(); i += 4) groups << id.mid(i, 4);
  const auto host = roomInfo_->host();
  const QString owner = host ? QString::fromStdString(host->name) : QString();
  return t.getText(115) + "\n" + "\n" + t.getText(95) + " " + QString::fromStdString(roomInfo_->name) + "\n" +
         t.getText(96) + " " + owner + "\n" + "\n" + t.getText(97) + " " + link + "\n" + "\n" + t.getText(98) +
         " " + groups.join("-") + "\n" + t.getText(99) + " " + QString::fromStdString(roomInfo_->password);
}

QString KestroWindow::invitationMailUrl() const {
  // Both parts are percent-encoded, so that a "&", "#" or line break in them cannot cut the URL.
  return "mailto:?subject=" + QString::fromLatin1(QUrl::toPercentEncoding(LanguageManager::instance().getText(106))) +
         "&body=" + QString::fromLatin1(QUrl::toPercentEncoding(buildInvitationText(true)));
}

void KestroWindow::onActionCopyRoomMeeting() {
  if (!roomInfo_) return;
  QGuiApplication::clipboard()->setText(buildInvitationText(false), QClipboard::Clipboard);
  YToastManager::instance()->showToast(LanguageManager::instance().getText(109), 0);
}

void KestroWindow::onActionInviteViaEmail() {
  if (!roomInfo_) return;
  QDesktopServices::openUrl(QUrl(invitationMailUrl(), QUrl::StrictMode));
}

void KestroWindow::requestRoomUsers(const std::string& roomId, const std::string& scrollId) {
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
  const int hasMore = page->hasMore();
  const std::string roomId = page->id();
  const std::string scrollId = page->scrollId();
  const auto users = page->users();
  QPointer<KestroWindow> self(this);
  UIExecutor::runOnUiThread([self, hasMore, roomId, scrollId, users] {
    if (!self) return;
    if (!self->roomInfo_ || self->roomInfo_->id != roomId) {
      KLOG(kLogError, "room users: answer for another room dropped");
      return;
    }
    auto local = self->userRecord(2);
    for (const auto& u : users) {
      if (!u) continue;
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
    if (scrollId.empty() || std::find(seen.begin(), seen.end(), scrollId) != seen.end()) {
      KLOG(kLogError, "room users: paging stopped on an empty or repeated scroll id");
      return;
    }
    if (self->roomUserPages_ >= kMaxRoomUserPages) {
      KLOG(kLogError, "room users: page limit reached");
      return;
    }
    seen.push_back(scrollId);
    self->requestRoomUsers(roomId, scrollId);
  });
}

void KestroWindow::onRequestError(RequestBase* request) {
  if (!request || request->command() != 513) return;
  QPointer<KestroWindow> self(this);
  UIExecutor::runOnUiThread([self] {
    if (self) self->onGrantHostAnswer(false);
  });
}

}  // namespace kestro_native
