/*
 * Builds and drives one participant's tile, which exists twice: a main picture and a thumbnail,
 * each a video widget under its own container with name, icons, status layer and signal meter.
 * Setters record a state and apply it to both halves, and frames go to both under viewLock_.
 * Whether video or avatar shows follows from the video state and the camera flag together. Menu
 * choices leave as signals, which the constructor ties to the window's slots by name. release()
 * takes the tile apart and may run before the destructor, so much of the code checks for views or
 * containers that are already gone.
 */
#include "kestro_process/source/ui/main/participantui.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>
#include <functional>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/base/avatarloader.h"
#include "kestro_process/source/ui/control/openglrenderwidget.h"
#include "kestro_process/source/ui/control/popups/raisehandprogress.h"
#include "kestro_process/source/ui/control/tile/overlaystatuswidget.h"
#include "kestro_process/source/ui/control/tile/tilepicture.h"
#include "kestro_process/source/ui/control/tile/tiletextlabel.h"
#include "kestro_process/source/ui/kit/clickablewidget.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ycallsignalwidget.h"
#include "kestro_process/source/ui/uifont.h"
#include "orlix_call_process/source/ui/control/avatar_placeholder.h"

namespace kestro_native {

namespace {

const char kMutedIcon[] = ":/icon/resources/svg/muted.svg";
const char kPinIcon[] = ":/icon/resources/svg/pin.svg";
const char kHostIcon[] = ":/icon/resources/svg/icon-host.svg";

// The object name is the last part of the path, such as "muted.svg", which lets an icon be found
// by name. Icons start hidden and the setters of the states they stand for show them.
YSvgButton* tileIcon(QWidget* parent, const char* svgPath, int size) {
  auto* icon = new YSvgButton(parent);
  icon->setObjectName(QString::fromLatin1(svgPath).section('/', -1));
  icon->setButtonSize(size, size);
  icon->setIconSize(size, size);
  icon->setIconPicture(true);  // painted again with every frame beneath
  icon->setIcon(QString::fromLatin1(svgPath));
  icon->setBackgroundColor(Qt::transparent);
  icon->setCursor(Qt::ArrowCursor);
  icon->hide();
  return icon;
}

YTextLabel* tileName(QWidget* parent) {
  auto* label = new TileNameLabel(parent);
  label->setElideEnabled(false);  // the tile elides to its own width
  label->setStyleSheet(QString("QLabel{background-color: rgba(0, 0, 0, 0);color: #ffffff;font-size: 14px;"
                               "font-family: %1;font-weight:600;}")
                           .arg(kUiFontFamily));
  label->hide();
  return label;
}

// The letters come from the name and the colours from the user id, so a new name alone leaves the
// colours as they are. Without a user both are looked up with empty text.
QPixmap initialsPicture(const std::shared_ptr<KestroUserInfo>& user) {
  const QString name = QString::fromStdString(user ? user->name : std::string());
  const auto colours = ::avatarColours(QString::fromStdString(user ? user->id : std::string()));
  QPixmap picture(120, 120);
  picture.fill(colours.first);
  QPainter painter(&picture);
  painter.setPen(colours.second);
  QFont font(kUiFontFamily);
  font.setPixelSize(44);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(picture.rect(), Qt::AlignCenter, ::avatarInitials(name));
  return picture;
}

QString tileText(int id) { return LanguageManager::instance().getText(id); }

}  // namespace

// A missing user is replaced by a blank record, and updateUserInfo() refuses null, so user_ can be
// read without a check. participantId_ is read from user_, which therefore has to be declared
// before it in the class.
ParticipantUI::ParticipantUI(QWidget* window, RenderWidgetCallback* callback, std::shared_ptr<KestroUserInfo> user,
                             int renderType)
    : user_(user ? user : std::make_shared<KestroUserInfo>()), window_(window),
      participantId_(static_cast<int>(user_->peerId)) {
  QWidget* mainWidget;
  QWidget* thumbWidget;
  // OpenGL is used only for render type 1 and never for the share stream, which gets painted
  // widgets. Either way the thumbnail is given the main widget, so the main one has to be made
  // first.
  if (renderType == 1 && participantId_ != YSharedWindowsManager::instance()->shareStreamId()) {
    mainWidget = new OpenGLRenderWidget(window, participantId_, callback, nullptr);
    thumbWidget = new OpenGLRenderWidget(window, participantId_, nullptr, mainWidget);  // repainted with the main one
  } else {
    auto* painted = new RenderWidget(window, participantId_, callback, nullptr);
    mainWidget = painted;
    thumbWidget = new RenderWidget(window, participantId_, callback, painted);
  }
  mainView_ = std::make_shared<RenderWidgetWrapper>(mainWidget);
  thumbView_ = std::make_shared<RenderWidgetWrapper>(thumbWidget);
  mainView_->setRenderMode(2);
  thumbView_->setRenderMode(2);
  // Id 2 is this user, who sees the own camera as in a mirror.
  if (participantId_ == 2) {
    mainView_->setMirrored(true);
    thumbView_->setMirrored(true);
  }
  // A null pixmap marks that no avatar has been downloaded yet; updateUserInfo() tests for it.
  avatar_ = std::make_shared<QPixmap>();

  // The overlays come before the three calls below, which write to the labels, icons and status
  // layers made here.
  createThumbOverlay(thumbWidget);
  createMainOverlay(mainWidget);

  updateUserInfo(user_);
  setMicMuted(!user_->audioOn);
  // A new tile shows the avatar until setVideoState(1) reports video.
  applyAvatarState(true);
  connect(this, SIGNAL(signalPinPartner(int, bool, bool)), window, SLOT(menuPinPartner(int, bool, bool)));
  connect(this, SIGNAL(signalMutePartner(int, bool)), window, SLOT(menuMutePartner(int, bool)));
  connect(this, SIGNAL(signalCameraPartner(int, bool)), window, SLOT(menuCameraPartner(int, bool)));
  // These two slots are optional for the window. Connecting to a slot that does not exist would
  // fail with a run-time warning, so the window is asked first.
  if (window && window->metaObject()->indexOfSlot("menuKickPartner(uint32_t)") >= 0)
    connect(this, SIGNAL(signalKickPartner(uint32_t)), window, SLOT(menuKickPartner(uint32_t)));
  if (window && window->metaObject()->indexOfSlot("onActionBanShareScreen(uint32_t)") >= 0)
    connect(this, SIGNAL(signalKickShareScreen(uint32_t)), window, SLOT(onActionBanShareScreen(uint32_t)));
  // Set last: release() takes apart only a finished tile, and a downloaded avatar is dropped while
  // this is false.
  ready_ = true;
}

// Stacks everything in one grid cell, so the alignment and the raise() calls decide what is seen.
// The status layer and the signal meter are in no layout; eventFilter() sizes and places them when
// the container is resized.
void ParticipantUI::createThumbOverlay(QWidget* thumbWidget) {
  thumbContainer_ = new ClickableQWidget(window_, participantId_);
  auto* thumbLayout = new QGridLayout(thumbContainer_);
  thumbStatus_ = new OverlayStatusWidget(thumbContainer_);
  thumbMuted_ = tileIcon(thumbContainer_, kMutedIcon, 24);
  thumbHost_ = tileIcon(thumbContainer_, kHostIcon, 24);
  thumbPin_ = tileIcon(thumbContainer_, kPinIcon, 20);
  thumbName_ = tileName(thumbContainer_);
  auto* bar = new TileBar(thumbContainer_);
  bar->setObjectName("bottomInfoWidget1");
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->addSpacing(8);
  barLayout->addWidget(thumbName_, 0, Qt::AlignLeft);
  barLayout->addWidget(thumbHost_, 0, Qt::AlignLeft);
  barLayout->addStretch();
  barLayout->addWidget(thumbMuted_, 0, Qt::AlignLeft);
  barLayout->setContentsMargins(0, 0, 0, 0);
  barLayout->setAlignment(Qt::AlignLeft);
  bar->setStyleSheet("#bottomInfoWidget1{background: qlineargradient(x1 : 0 y1 : 1, x2 : 0 y2 : 0, stop : 0 "
                     "rgba(0,0,0,100), stop : 1 rgba(0,0,0,0));}");
  bar->setMinimumHeight(24);
  thumbLayout->addWidget(thumbWidget, 0, 0, Qt::AlignCenter);
  thumbLayout->addWidget(bar, 0, 0, Qt::AlignBottom);
  thumbLayout->addWidget(thumbPin_, 0, 0, Qt::AlignTop | Qt::AlignLeft);
  thumbLayout->setContentsMargins(0, 0, 0, 0);
  thumbContainer_->setContentsMargins(0, 0, 8, 0);
  thumbContainer_->setMouseTracking(true);
  thumbContainer_->hide();
  thumbContainer_->installEventFilter(this);
  thumbWidget->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(thumbWidget, &QWidget::customContextMenuRequested, this, &ParticipantUI::showThumbContextMenu);
  thumbSignal_ = new YCallSignalWidget(thumbContainer_);
  thumbSignal_->setDisplayMode(1);
  thumbSignal_->setLevel(YCallSignalWidget::levelOfQuality(networkQuality_));
  // The status layer covers the whole tile, so it is raised first and the bar, pin and meter after
  // it; in another order it would hide them.
  thumbStatus_->raise();
  bar->raise();
  thumbMuted_->raise();
  thumbHost_->raise();
  thumbPin_->raise();
  thumbName_->raise();
  thumbSignal_->raise();
}

// Built like the thumbnail's overlay, with the statistics label added. That label stays hidden
// until setOverlayVisible(), while setStatsText() can already fill it.
void ParticipantUI::createMainOverlay(QWidget* mainWidget) {
  mainContainer_ = new QWidget(window_);
  auto* mainLayout = new QGridLayout(mainContainer_);
  mainStatus_ = new OverlayStatusWidget(mainContainer_);
  mainMuted_ = tileIcon(mainContainer_, kMutedIcon, 24);
  mainHost_ = tileIcon(mainContainer_, kHostIcon, 24);
  mainPin_ = tileIcon(mainContainer_, kPinIcon, 24);
  mainName_ = tileName(mainContainer_);
  statsLabel_ = new TileStatsLabel(mainContainer_);
  // The statistics are shown literally, without Qt guessing whether the text is markup.
  statsLabel_->setTextFormat(Qt::PlainText);
  statsLabel_->setStyleSheet(QString("QLabel{background-color: rgba(0, 0, 0, 100);color: #ffffff;font-size: 16px;"
                                     "font-family: %1;font-weight:600;}")
                                 .arg(kUiFontFamily));
  statsLabel_->hide();
  auto* bar = new TileBar(mainContainer_);
  bar->setObjectName("bottomInfoWidget");
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->addSpacing(5);
  barLayout->addWidget(mainName_, 0, Qt::AlignLeft);
  barLayout->addWidget(mainHost_, 0, Qt::AlignLeft);
  barLayout->addWidget(mainMuted_, 0, Qt::AlignLeft);
  barLayout->setContentsMargins(0, 0, 0, 0);
  barLayout->setAlignment(Qt::AlignLeft);
  bar->setStyleSheet("#bottomInfoWidget{background: qlineargradient(x1 : 0 y1 : 1, x2 : 0 y2 : 0, stop : 0 "
                     "rgba(0,0,0,100), stop : 1 rgba(0,0,0,0));}");
  bar->setMinimumHeight(25);
  // Kept as a member because setSpeaking() changes its margins to make room for the border.
  mainInfoLayout_ = new QVBoxLayout();
  mainInfoLayout_->setContentsMargins(0, 0, 0, 0);
  mainInfoLayout_->setSpacing(0);
  mainInfoLayout_->addWidget(bar);
  mainLayout->addWidget(mainWidget, 0, 0, Qt::AlignCenter);
  mainLayout->addLayout(mainInfoLayout_, 0, 0, Qt::AlignBottom);
  mainLayout->addWidget(mainPin_, 0, 0, Qt::AlignTop | Qt::AlignLeft);
  mainLayout->addWidget(statsLabel_, 0, 0, Qt::AlignTop);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainContainer_->setContentsMargins(0, 0, 0, 0);
  mainContainer_->setMouseTracking(true);
  mainContainer_->hide();
  mainContainer_->installEventFilter(this);
  mainWidget->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(mainWidget, &QWidget::customContextMenuRequested, this, &ParticipantUI::showMainContextMenu);
  mainSignal_ = new YCallSignalWidget(mainContainer_);
  mainSignal_->setDisplayMode(1);
  mainSignal_->setLevel(YCallSignalWidget::levelOfQuality(networkQuality_));
  mainStatus_->raise();
  bar->raise();
  mainMuted_->raise();
  mainHost_->raise();
  mainPin_->raise();
  mainName_->raise();
  statsLabel_->raise();
  mainSignal_->raise();
}

ParticipantUI::~ParticipantUI() { release(); }

RaiseHandProgress* ParticipantUI::mainRaiseHand() const { return mainRaiseHand_.data(); }
RaiseHandProgress* ParticipantUI::thumbRaiseHand() const { return thumbRaiseHand_.data(); }

// The caller gets a shared copy, so the wrapper outlives a release() that empties the member
// meanwhile. The result is null after release().
std::shared_ptr<RenderWidgetWrapper> ParticipantUI::mainView() {
  std::lock_guard<std::mutex> lock(viewLock_);
  return mainView_;
}

std::shared_ptr<RenderWidgetWrapper> ParticipantUI::thumbView() {
  std::lock_guard<std::mutex> lock(viewLock_);
  return thumbView_;
}

// The lock is held for both views, so release() cannot take them away in the middle of a frame.
void ParticipantUI::renderFrame(const webrtc::VideoFrame& frame) {
  std::lock_guard<std::mutex> lock(viewLock_);
  if (mainView_) mainView_->renderFrame(frame);
  if (thumbView_) thumbView_->renderFrame(frame);
}

void ParticipantUI::renderRawFrame(const webrtc::DesktopFrame* frame) {
  std::lock_guard<std::mutex> lock(viewLock_);
  // The main view has to come first: the thumbnail is handed an empty frame and depends on the
  // buffer the main view has just received.
  if (mainView_) mainView_->renderFrameBuffer(frame);
  if (thumbView_) thumbView_->renderFrame(webrtc::VideoFrame());  // adopts the main view's buffer
}

void ParticipantUI::repaintVideo() {
  // The first repaint also switches the tile to the video state, which brings back the views that
  // state 0 hid.
  if (videoState_ != 1) setVideoState(1);
  if (mainView_) mainView_->repaintWidget();
  if (thumbView_) thumbView_->repaintWidget();
}

void ParticipantUI::applyAvatarState(bool avatar) {
  if (mainStatus_) mainStatus_->setState(avatar);
  if (thumbStatus_) thumbStatus_->setState(avatar);
  // Both views are set together and taken together by release(), so testing the main one answers
  // for the thumbnail too.
  if (!mainView_) return;
  mainView_->setShowDefaultImage(avatar);
  thumbView_->setShowDefaultImage(avatar);
}

// State 0 means no video and forces the avatar; state 1 means video flows, and then the camera
// flag decides. Other values are stored and change nothing on screen.
void ParticipantUI::setVideoState(int state) {
  videoState_ = state;
  if (state == 0) {
    if (thumbView_) thumbView_->hide();
    applyAvatarState(true);
    if (mainView_) {
      mainView_->refresh();
      thumbView_->refresh();
    }
  } else if (state == 1) {
    // A participant whose camera is off keeps the avatar: no frames come, and the picture would
    // stay black or frozen on the last frame.
    applyAvatarState(!user_->videoOn);
    // Applying the stored modes again is what shows the thumbnail view that state 0 hid, and only
    // if its state says it should be visible.
    setDisplayMode(mainMode_);
    setThumbState(thumbState_);
  }
}

// Modes 1 and 2 show the main picture and 3 hides it. While sharing, a requested 2 is stored as 1,
// which gives render mode 0 instead of 2. The mode is stored even when the views are gone.
void ParticipantUI::setDisplayMode(int mode) {
  if (sharing_ && mode == 2) mode = 1;
  mainMode_ = mode;
  if (!mainView_) return;
  if (mode == 1 || mode == 2) {
    mainName_->show();
    mainContainer_->show();
    mainContainer_->raise();
    mainView_->show();
    // The active speaker keeps its border through a relayout: it goes when the speaking ends, not
    // while the same person talks on.
    if (!speaking_) {
      mainStatus_->setBorderWidth(0);
      mainInfoLayout_->setContentsMargins(0, 0, 0, 0);
    }
    mainView_->setRenderMode(mode == 1 ? 0 : 2);
    mainView_->repaintWidget();
  } else if (mode == 3) {
    mainName_->hide();
    mainContainer_->hide();
  }
}

// 0 shows the thumbnail and 3 hides it. Other values are only stored, and
// MainParticipantsView::requestVideoQuality() counts them as visible.
void ParticipantUI::setThumbState(int state) {
  thumbState_ = state;
  if (!thumbView_) return;
  if (state == 0) {
    thumbName_->show();
    thumbContainer_->show();
    thumbContainer_->raise();
    thumbView_->setRenderMode(2);
    thumbView_->show();
    thumbView_->repaintWidget();
  } else if (state == 3) {
    thumbContainer_->hide();
    thumbName_->hide();
  }
}

void ParticipantUI::setSharingScreen(bool sharing) {
  sharing_ = sharing;
  // Applying the current mode again lets a tile already shown in mode 2 change to 1 as soon as
  // sharing starts.
  setDisplayMode(mainMode_);
}

// The flag is written to the user record as well, since addMenuActions() reads it there to choose
// between muting and unmuting.
void ParticipantUI::setMicMuted(bool muted) {
  mainMuted_->setVisible(muted);
  thumbMuted_->setVisible(muted);
  user_->audioOn = !muted;
}

void ParticipantUI::setCameraOn(bool on) {
  user_->videoOn = on;
  // A camera turned on shows its picture once video flows (video state 1); the avatar stays until.
  applyAvatarState(!on || videoState_ != 1);
  if (!on && mainView_) {
    mainView_->refresh();
    thumbView_->refresh();
  }
}

// The value is turned into a level once, so main picture and thumbnail cannot disagree.
void ParticipantUI::setNetworkQuality(int quality) {
  networkQuality_ = quality;
  const int level = YCallSignalWidget::levelOfQuality(quality);
  if (mainSignal_) mainSignal_->setLevel(level);
  if (thumbSignal_) thumbSignal_->setLevel(level);
}

// The raised hand shares the top left corner with the pin and moves right to x 26 when the pin is
// shown. isVisibleTo() is used because isVisible() would be false for a shown pin inside a hidden
// container. Both setRaiseHand() and setPinned() have to call this.
void ParticipantUI::placeRaiseHands() {
  if (thumbRaiseHand_) thumbRaiseHand_->move(thumbPin_->isVisibleTo(thumbContainer_) ? QPoint(26, 3) : QPoint(4, 3));
  if (mainRaiseHand_) mainRaiseHand_->move(mainPin_->isVisibleTo(mainContainer_) ? QPoint(26, 3) : QPoint(4, 4));
}

// The two progress widgets are made on the first raise and used again later; lowering the hand
// only stops them. After release() the containers are null and nothing is made.
void ParticipantUI::setRaiseHand(bool raised) {
  handRaised_ = raised;
  if (!raised) {
    if (thumbRaiseHand_) thumbRaiseHand_->stop();
    if (mainRaiseHand_) mainRaiseHand_->stop();
    return;
  }
  if (!thumbContainer_ || !mainContainer_) return;
  if (!thumbRaiseHand_) {
    thumbRaiseHand_ = new RaiseHandProgress(thumbContainer_);
    thumbRaiseHand_->setCursor(Qt::ArrowCursor);
    thumbRaiseHand_->move(4, 4);
    thumbRaiseHand_->setFixedSize(20, 20);
  }
  if (!mainRaiseHand_) {
    mainRaiseHand_ = new RaiseHandProgress(mainContainer_);
    mainRaiseHand_->setCursor(Qt::ArrowCursor);
    mainRaiseHand_->move(4, 4);
    mainRaiseHand_->setFixedSize(20, 20);
  }
  placeRaiseHands();
  const int seconds = YConfigApp::instance().timeShowRaiseHand;
  for (RaiseHandProgress* hand : {thumbRaiseHand_.data(), mainRaiseHand_.data()}) {
    hand->setDurationSeconds(seconds);
    hand->start();
    hand->raise();
  }
}

void ParticipantUI::setPinned(bool pinned, bool showIcon) {
  // Stored before the check on showIcon, because the menu offers pinning or unpinning by this
  // value even when no icon is drawn.
  pinned_.store(pinned);
  if (!showIcon) return;
  if (pinned) {
    thumbPin_->show();
    mainPin_->show();
    mainPin_->raise();
    thumbPin_->raise();
  } else {
    thumbPin_->hide();
    mainPin_->hide();
  }
  placeRaiseHands();
}

// The border of 3 is matched by margins of 3 around the bar. setDisplayMode() leaves both alone
// while speaking_ is set, so the flag has to be cleared here for the border to go.
void ParticipantUI::setSpeaking(bool on) {
  speaking_ = on;
  if (on) {
    mainStatus_->setBorderGradient(QColor("#0053ff"), QColor("#00a8ff"));
    mainStatus_->setBorderWidth(3);
    mainInfoLayout_->setContentsMargins(3, 3, 3, 3);  // the bar stays inside the border
    if (mainView_) mainView_->repaintWidget();
  } else {
    mainStatus_->setBorderWidth(0);
    mainInfoLayout_->setContentsMargins(0, 0, 0, 0);
  }
  mainStatus_->update();
}

void ParticipantUI::setHostInfo(int hostPeerId, bool localIsHost) {
  localIsHost_ = localIsHost;
  // This user's tile has the fixed id 2, which the host's peer id need not equal, so it is decided
  // by localIsHost. With hostPeerId 5 and localIsHost false, only tile 5 gets the icon.
  showHostIcon_ = participantId_ == hostPeerId || (participantId_ == 2 && localIsHost);
  mainHost_->setVisible(showHostIcon_);
  thumbHost_->setVisible(showHostIcon_);
}

// Shortens the name to the given width and puts the full name in the tooltip. A container narrower
// than the callers' deduction of 50 would give a negative width, which is raised to 0.
void ParticipantUI::elideName(YTextLabel* label, int width) {
  const QString name = QString::fromStdString(user_->name);
  // Plain text: what a participant typed as a name is never read as markup.
  label->setText(elideText(name, label->font(), std::max(0, width), Qt::ElideRight));
  label->setToolTip(plainToolTip(name));
}

void ParticipantUI::updateUserInfo(std::shared_ptr<KestroUserInfo> user) {
  if (!user) return;
  // The microphone and camera flags on the tile are kept up by setMicMuted() and setCameraOn(), so
  // a new record takes them over and its own values are overwritten. If the same record comes
  // again there is nothing to copy.
  if (user != user_) {
    user->audioOn = user_->audioOn;
    user->videoOn = user_->videoOn;
  }
  {
    std::lock_guard<std::mutex> lock(userLock_);
    user_ = user;
  }
  std::shared_ptr<RenderWidgetWrapper> thumb = thumbView();
  QWidget* thumbWidget = thumb ? thumb->widget() : nullptr;
  elideName(thumbName_, thumbWidget ? thumbWidget->width() - 50 : 200);
  elideName(mainName_, mainContainer_ ? mainContainer_->width() - 50 : 200);
  const QString name = QString::fromStdString(user->name);
  mainStatus_->drawInitials(participantId_, name);
  thumbStatus_->drawInitials(participantId_, name);
  // Skipped until receivePixmapAvatar() has stored a picture, so a new tile shows the initials.
  if (!avatar_->isNull()) {
    mainStatus_->setAvatar(*avatar_);
    thumbStatus_->setAvatar(*avatar_);
  }
  if (mainView_) {
    const QPixmap initials = initialsPicture(user);
    mainView_->setAvatar(initials);
    thumbView_->setAvatar(initials);
  }
  // A download started for an older record may answer after a newer one: only the newest sets
  // the picture.
  if (avatarLoader_) disconnect(avatarLoader_.data(), &AvatarLoader::returnPixmapAvatar, this, nullptr);
  avatarLoader_ = nullptr;
  if (!user->avatarUrl.empty()) {
    auto* loader = new AvatarLoader(nullptr, user->avatarUrl);
    connect(loader, &AvatarLoader::returnPixmapAvatar, this, &ParticipantUI::receivePixmapAvatar);
    // The loader has no parent and deletes itself when finished; avatarLoader_ is kept so that the
    // next update can disconnect it. Both connections are made before start(), so no answer is
    // missed.
    connect(loader, &AvatarLoader::finished, loader, &QObject::deleteLater);
    avatarLoader_ = loader;
    loader->start();
  }
}

// The picture is kept in avatar_ so that a later updateUserInfo() can set it again without waiting
// for a download.
void ParticipantUI::receivePixmapAvatar(QPixmap picture) {
  if (!ready_) return;
  emit returnPixmapAvatar(picture);
  avatar_ = std::make_shared<QPixmap>(picture);
  if (thumbStatus_) thumbStatus_->setAvatar(*avatar_);
  if (mainStatus_) mainStatus_->setAvatar(*avatar_);
}

// Does the placing that no layout does. With a thumbnail container 212 wide and a meter 20 wide,
// the meter goes to x 180. The event is passed on, so the container still handles its own resize.
bool ParticipantUI::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == thumbContainer_.data()) {
      std::shared_ptr<RenderWidgetWrapper> thumb = thumbView();
      QWidget* thumbWidget = thumb ? thumb->widget() : nullptr;
      elideName(thumbName_, thumbWidget ? thumbWidget->width() - 50 : 200);
      thumbSignal_->move(thumbContainer_->width() - thumbSignal_->width() - 12, 5);
      thumbStatus_->setFixedSize(thumbContainer_->size());
    } else if (watched == mainContainer_.data()) {
      elideName(mainName_, mainContainer_->width() - 50);
      mainSignal_->move(mainContainer_->width() - mainSignal_->width() - 10, 5);
      mainStatus_->setFixedSize(mainContainer_->size());
    }
  }
  return QObject::eventFilter(watched, event);
}

void ParticipantUI::setStatsText(const QString& text) {
  statsLabel_->setText(text);
  statsLabel_->raise();
}

void ParticipantUI::setOverlayVisible(bool visible) { statsLabel_->setVisible(visible); }

// Fills the menu by role and returns the number of entries, where 0 tells the caller not to open
// it. For example, a host looking at a participant with microphone on, camera off, no sharing and
// pinning allowed gets three: pin, mute and remove.
int ParticipantUI::addMenuActions(QMenu* menu) {
  int added = 0;
  auto add = [&](int textId, std::function<void()> run) {
    QAction* action = menu->addAction(tileText(textId));
    // The tile is given as the context object, so Qt drops the connection when the tile is
    // destroyed and a late click runs nothing.
    connect(action, &QAction::triggered, this, std::move(run));
    ++added;
  };
  const int id = participantId_;
  auto addPin = [&] {
    if (pinned_.load()) {
      add(38, [this, id] { emit signalPinPartner(id, false, true); });
    } else {
      add(37, [this, id] { emit signalPinPartner(id, true, true); });
    }
  };
  const std::shared_ptr<KestroUserInfo> record = user();
  // On the own tile microphone and camera can be switched both ways, so each adds exactly one
  // entry.
  if (id == 2) {
    if (pinAllowed_) addPin();
    if (record->audioOn) {
      add(40, [this] { emit signalMutePartner(2, true); });
    } else {
      add(39, [this] { emit signalMutePartner(2, false); });
    }
    if (record->videoOn) {
      add(42, [this] { emit signalCameraPartner(2, false); });
    } else {
      add(41, [this] { emit signalCameraPartner(2, true); });
    }
  } else if (localIsHost_) {
    if (pinAllowed_) addPin();
    const int shareStreamId = YSharedWindowsManager::instance()->shareStreamId();
    // The share stream's tile gets no microphone, camera or removal entry; those belong to the
    // participant's own tile.
    if (id != shareStreamId) {
      // The host can turn a participant's microphone and camera off, never on.
      if (record->audioOn) add(40, [this, id] { emit signalMutePartner(id, true); });
      if (record->videoOn) add(42, [this, id] { emit signalCameraPartner(id, false); });
      add(101, [id] { emit SignalSender::instance()->actionHostKickout(static_cast<uint32_t>(id)); });
    }
    const MeetingUserCache& cache = MeetingUserCache::instance();
    // Stopping a share is offered on the sharer's tile and on the share stream's tile, but not
    // when the record is this user's own.
    if (!cache.isMe(record->id) && (cache.isSharing(record->id) || id == shareStreamId))
      add(179, [this, id] { emit signalKickShareScreen(static_cast<uint32_t>(id)); });
  } else if (pinAllowed_) {
    addPin();
  }
  return added;
}

void ParticipantUI::createMenuContextAction(QMenu* menu, QPoint globalPos) {
  if (!menu) return;
  if (addMenuActions(menu) == 0) {
    // A menu that was never opened is never closed either, so delete-on-close would not free it.
    menu->deleteLater();
    return;
  }
  // The tile may be released while the menu runs: nothing of it is touched afterwards.
  menu->exec(globalPos);
}

void ParticipantUI::showContextMenu(QWidget* from, QPoint pos) {
  if (!from || !window_) return;
  // The menu's parent is the window and not a part of the tile, so it survives when the tile is
  // released while the menu is open.
  auto* menu = new QMenu(window_);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  createMenuContextAction(menu, from->mapToGlobal(pos));
}

// After release() the view is null and showContextMenu() returns without opening anything.
void ParticipantUI::showThumbContextMenu(QPoint pos) {
  std::shared_ptr<RenderWidgetWrapper> view = thumbView();
  showContextMenu(view ? view->widget() : nullptr, pos);
}

void ParticipantUI::showMainContextMenu(QPoint pos) {
  std::shared_ptr<RenderWidgetWrapper> view = mainView();
  showContextMenu(view ? view->widget() : nullptr, pos);
}

// Can be called more than once: the destructor calls it again, and ready_ lets the teardown run a
// single time.
void ParticipantUI::release() {
  std::shared_ptr<RenderWidgetWrapper> main, thumb;
  {
    std::lock_guard<std::mutex> lock(viewLock_);
    // The views are moved out under the lock, so a frame arriving from now on finds null, and the
    // widgets are deleted later without holding it.
    main = std::move(mainView_);
    thumb = std::move(thumbView_);
  }
  videoState_ = 0;
  if (!ready_) return;
  ready_ = false;
  // Cuts everything connected to this tile's signals, so nothing reaches the window from a tile
  // being taken apart.
  disconnect();
  if (thumbContainer_) {
    // The filter is removed before closing, so no further resize event makes eventFilter() touch
    // the overlays.
    thumbContainer_->removeEventFilter(this);
    thumbContainer_->close();
  }
  if (mainContainer_) {
    mainContainer_->removeEventFilter(this);
    mainContainer_->close();
  }
  if (thumbContainer_) thumbContainer_->deleteLater();
  if (mainContainer_) mainContainer_->deleteLater();
  // The thumbnail reads the main view's buffer: it goes first.
  if (thumb) thumb->deleteWidget();
  if (main) main->deleteWidget();
  if (thumbRaiseHand_) thumbRaiseHand_->deleteLater();
  if (mainRaiseHand_) mainRaiseHand_->deleteLater();
  // Cleared at once although deletion is deferred, so that setRaiseHand() makes no new widgets in
  // a container about to go.
  thumbContainer_ = nullptr;
  mainContainer_ = nullptr;
}

}  // namespace kestro_native
