#include "kestro_process/source/ui/main/participantui.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QSvgRenderer>

#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/ui/control/openglrenderwidget.h"
#include "kestro_process/source/ui/kit/ycallsignalwidget.h"
#include "kestro_process/source/ui/uifont.h"
#include "orlix_call_process/source/ui/control/avatar_placeholder.h"

namespace kestro_native {

namespace {

// A small icon drawn from one of our SVG files, sharp on high-density screens.
QLabel* makeMark(QWidget* parent, const char* svgPath, int size) {
  auto* mark = new QLabel(parent);
  mark->setObjectName(QString::fromLatin1(svgPath).section('/', -1));
  const qreal ratio = parent ? parent->devicePixelRatioF() : 1.0;
  QPixmap picture(QSize(size, size) * ratio);
  picture.fill(Qt::transparent);
  QSvgRenderer renderer(QString::fromLatin1(svgPath));
  QPainter painter(&picture);
  renderer.render(&painter);
  painter.end();
  picture.setDevicePixelRatio(ratio);
  mark->setPixmap(picture);
  mark->setFixedSize(size, size);
  mark->setStyleSheet("QLabel{background-color: transparent;}");
  mark->hide();
  return mark;
}

const char kMicOffIcon[] = ":/meeting/resources/svg/mic-off.svg";
const char kPinIcon[] = ":/meeting/resources/svg/pin.svg";
const char kHostIcon[] = ":/meeting/resources/svg/host.svg";
const char kRaiseHandIcon[] = ":/meeting/resources/svg/raisehand.svg";

QString nameStyle(int px) {
  return QString("QLabel{background-color: rgba(0, 0, 0, 0);color: #ffffff;font-size: %1px;font-family: %2;"
                 "font-weight:600;}")
      .arg(px)
      .arg(kUiFontFamily);
}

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

}  // namespace

ParticipantUI::ParticipantUI(QWidget* window, RenderWidgetCallback* callback, std::shared_ptr<KestroUserInfo> user,
                             int renderType, int shareStreamId)
    : user_(user ? user : std::make_shared<KestroUserInfo>()), window_(window),
      participantId_(static_cast<int>(user_->peerId)) {
  QWidget* mainWidget;
  QWidget* thumbWidget;
  if (renderType == 1 && participantId_ != shareStreamId) {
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
  if (participantId_ == 2) {
    mainView_->setMirrored(true);
    thumbView_->setMirrored(true);
  }

  thumbContainer_ = new ClickableQWidget(window, participantId_);
  auto* thumbLayout = new QGridLayout(thumbContainer_);
  thumbLayout->setContentsMargins(0, 0, 0, 0);
  thumbName_ = new QLabel(thumbContainer_);
  thumbName_->setStyleSheet(nameStyle(14));
  thumbMuted_ = makeMark(thumbContainer_, kMicOffIcon, 16);
  thumbPin_ = makeMark(thumbContainer_, kPinIcon, 16);
  thumbHand_ = makeMark(thumbContainer_, kRaiseHandIcon, 16);
  auto* thumbBar = new QWidget(thumbContainer_);
  thumbBar->setObjectName("bottomInfoWidget1");
  thumbBar->setStyleSheet("#bottomInfoWidget1{background: qlineargradient(x1 : 0 y1 : 1, x2 : 0 y2 : 0, stop : 0 "
                          "rgba(0,0,0,100), stop : 1 rgba(0,0,0,0));}");
  thumbBar->setMinimumHeight(24);
  auto* thumbBarLayout = new QHBoxLayout(thumbBar);
  thumbBarLayout->setContentsMargins(8, 0, 0, 0);
  thumbBarLayout->addWidget(thumbName_, 0, Qt::AlignLeft);
  thumbBarLayout->addStretch();
  thumbBarLayout->addWidget(thumbHand_, 0, Qt::AlignLeft);
  thumbBarLayout->addWidget(thumbMuted_, 0, Qt::AlignLeft);
  thumbLayout->addWidget(thumbWidget, 0, 0, Qt::AlignCenter);
  thumbLayout->addWidget(thumbBar, 0, 0, Qt::AlignBottom);
  thumbLayout->addWidget(thumbPin_, 0, 0, Qt::AlignTop | Qt::AlignLeft);
  thumbBar->raise();
  thumbMuted_->raise();
  thumbPin_->raise();
  thumbContainer_->hide();

  mainContainer_ = new QWidget(window);
  auto* mainLayout = new QGridLayout(mainContainer_);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainName_ = new QLabel(mainContainer_);
  mainName_->setStyleSheet(nameStyle(14));
  mainMuted_ = makeMark(mainContainer_, kMicOffIcon, 16);
  mainHost_ = makeMark(mainContainer_, kHostIcon, 16);
  mainPin_ = makeMark(mainContainer_, kPinIcon, 18);
  mainHand_ = makeMark(mainContainer_, kRaiseHandIcon, 20);
  statsLabel_ = new QLabel(mainContainer_);
  statsLabel_->setStyleSheet(nameStyle(16).replace("rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 100)"));
  statsLabel_->hide();
  mainBar_ = new QWidget(mainContainer_);
  mainBar_->setObjectName("bottomInfoWidget");
  mainBar_->setStyleSheet("#bottomInfoWidget{background: qlineargradient(x1 : 0 y1 : 1, x2 : 0 y2 : 0, stop : 0 "
                          "rgba(0,0,0,100), stop : 1 rgba(0,0,0,0));}");
  mainBar_->setMinimumHeight(25);
  auto* mainBarLayout = new QHBoxLayout(mainBar_);
  mainBarLayout->setContentsMargins(5, 0, 0, 0);
  mainBarLayout->addWidget(mainName_, 0, Qt::AlignLeft);
  mainBarLayout->addWidget(mainHost_, 0, Qt::AlignLeft);
  mainBarLayout->addWidget(mainMuted_, 0, Qt::AlignLeft);
  mainBarLayout->addWidget(mainHand_, 0, Qt::AlignLeft);
  signal_ = new YCallSignalWidget(mainBar_);
  signal_->setDisplayMode(1);
  signal_->setLevel(YCallSignalWidget::levelOfQuality(networkQuality_));
  mainBarLayout->addWidget(signal_, 0, Qt::AlignLeft);
  mainBarLayout->addStretch();
  mainLayout->addWidget(mainWidget, 0, 0, Qt::AlignCenter);
  mainLayout->addWidget(mainBar_, 0, 0, Qt::AlignBottom);
  mainLayout->addWidget(mainPin_, 0, 0, Qt::AlignTop | Qt::AlignLeft);
  mainLayout->addWidget(statsLabel_, 0, 0, Qt::AlignTop);
  mainBar_->raise();
  mainPin_->raise();
  statsLabel_->raise();
  mainContainer_->hide();

  updateUserInfo(user_);
  setMicMuted(!user_->audioOn);
  applyAvatarState(true);
  connect(this, SIGNAL(signalPinPartner(int, bool, bool)), window, SLOT(menuPinPartner(int, bool, bool)));
  connect(this, SIGNAL(signalMutePartner(int, bool)), window, SLOT(menuMutePartner(int, bool)));
  connect(this, SIGNAL(signalCameraPartner(int, bool)), window, SLOT(menuCameraPartner(int, bool)));
  ready_ = true;
}

ParticipantUI::~ParticipantUI() { release(); }

std::shared_ptr<RenderWidgetWrapper> ParticipantUI::mainView() {
  std::lock_guard<std::mutex> lock(viewLock_);
  return mainView_;
}

std::shared_ptr<RenderWidgetWrapper> ParticipantUI::thumbView() {
  std::lock_guard<std::mutex> lock(viewLock_);
  return thumbView_;
}

void ParticipantUI::renderFrame(const webrtc::VideoFrame& frame) {
  std::lock_guard<std::mutex> lock(viewLock_);
  if (mainView_) mainView_->renderFrame(frame);
  if (thumbView_) thumbView_->renderFrame(frame);
}

void ParticipantUI::renderRawFrame(const webrtc::DesktopFrame* frame) {
  std::lock_guard<std::mutex> lock(viewLock_);
  if (mainView_) mainView_->renderFrameBuffer(frame);
  if (thumbView_) thumbView_->renderFrame(webrtc::VideoFrame());  // adopts the main view's buffer
}

void ParticipantUI::repaintVideo() {
  if (videoState_ != 1) setVideoState(1);
  if (mainView_) mainView_->repaintWidget();
  if (thumbView_) thumbView_->repaintWidget();
}

void ParticipantUI::applyAvatarState(bool avatar) {
  if (!mainView_) return;
  mainView_->setShowDefaultImage(avatar);
  thumbView_->setShowDefaultImage(avatar);
}

void ParticipantUI::setVideoState(int state) {
  videoState_ = state;
  if (state == 0) {
    if (thumbView_) thumbView_->hide();
    applyAvatarState(true);
  } else if (state == 1) {
    applyAvatarState(!user_->videoOn);
    setDisplayMode(mainMode_);
    setThumbState(thumbState_);
  }
}

void ParticipantUI::setDisplayMode(int mode) {
  if (sharing_ && mode == 2) mode = 1;
  mainMode_ = mode;
  if (!mainView_) return;
  if (mode == 1 || mode == 2) {
    mainName_->show();
    mainContainer_->show();
    mainContainer_->raise();
    mainView_->show();
    mainView_->setRenderMode(mode == 1 ? 0 : 2);
    mainView_->repaintWidget();
  } else if (mode == 3) {
    mainName_->hide();
    mainContainer_->hide();
  }
}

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
  setDisplayMode(mainMode_);
}

void ParticipantUI::setMicMuted(bool muted) {
  mainMuted_->setVisible(muted);
  thumbMuted_->setVisible(muted);
  user_->audioOn = !muted;
}

void ParticipantUI::setCameraOn(bool on) {
  user_->videoOn = on;
  applyAvatarState(!on || videoState_ != 1);
  if (!on && mainView_) {
    mainView_->refresh();
    thumbView_->refresh();
  }
}

void ParticipantUI::setNetworkQuality(int quality) {
  networkQuality_ = quality;
  if (signal_) signal_->setLevel(YCallSignalWidget::levelOfQuality(quality));
}

void ParticipantUI::setRaiseHand(bool raised) {
  handRaised_ = raised;
  if (mainHand_) mainHand_->setVisible(raised);
  if (thumbHand_) thumbHand_->setVisible(raised);
}

void ParticipantUI::setPinned(bool pinned, bool showIcon) {
  pinned_.store(pinned);
  if (!showIcon) return;
  mainPin_->setVisible(pinned);
  thumbPin_->setVisible(pinned);
  if (pinned) {
    mainPin_->raise();
    thumbPin_->raise();
  }
}

void ParticipantUI::setSpeaking(bool on) {
  speaking_ = on;
  // Stand-in for the status overlay's gradient border.
  mainContainer_->setObjectName("tileMain");
  mainContainer_->setStyleSheet(on ? "#tileMain{border: 3px solid #0053ff;}" : QString());
  mainContainer_->layout()->setContentsMargins(on ? 3 : 0, on ? 3 : 0, on ? 3 : 0, on ? 3 : 0);
  if (mainView_) mainView_->repaintWidget();
}

void ParticipantUI::setHostInfo(int hostPeerId, bool localIsHost) {
  showHostIcon_ = participantId_ == hostPeerId || (participantId_ == 2 && localIsHost);
  mainHost_->setVisible(showHostIcon_);
}

void ParticipantUI::updateUserInfo(std::shared_ptr<KestroUserInfo> user) {
  if (!user) return;
  user_ = user;
  const QString name = QString::fromStdString(user->name);
  mainName_->setText(name);
  thumbName_->setText(name);
  mainName_->setToolTip(name.toHtmlEscaped());
  if (mainView_) {
    const QPixmap initials = initialsPicture(user);
    mainView_->setAvatar(initials);
    thumbView_->setAvatar(initials);
  }
}

void ParticipantUI::setStatsText(const QString& text) {
  statsLabel_->setText(text);
  statsLabel_->raise();
}

void ParticipantUI::setOverlayVisible(bool visible) { statsLabel_->setVisible(visible); }

void ParticipantUI::release() {
  std::shared_ptr<RenderWidgetWrapper> main, thumb;
  {
    std::lock_guard<std::mutex> lock(viewLock_);
    main = std::move(mainView_);
    thumb = std::move(thumbView_);
  }
  if (!ready_) return;
  ready_ = false;
  // The thumbnail reads the main view's buffer: it goes first.
  if (thumb) thumb->deleteWidget();
  if (main) main->deleteWidget();
  if (thumbContainer_) thumbContainer_->deleteLater();
  if (mainContainer_) mainContainer_->deleteLater();
  thumbContainer_ = nullptr;
  mainContainer_ = nullptr;
}

}  // namespace kestro_native
