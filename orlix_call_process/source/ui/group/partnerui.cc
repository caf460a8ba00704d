#include "orlix_call_process/source/ui/group/partnerui.h"

#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QTimer>
#include <QTransform>
#include <QVBoxLayout>

#include "orlix_call_process/source/ui/control/debuglabel.h"
#include "orlix_call_process/source/ui/control/overlaylabel.h"
#include "orlix_call_process/source/ui/control/yavatar.h"
#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/group/groupstyle.h"
#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsmanager.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {
namespace {

const char* kNameStyle =
    "QLabel{background-color: rgba(0, 0, 0, 0);color: #ffffff;font-size: 14px;font-family: Segoe UI;font-weight:400;}";
const char* kStatusWhite =
    "background-color:rgba(0, 0, 0, 0);border-radius:3px;font-size: 14px;font-weight: 400;font-family: Segoe "
    "UI;color:#ffffff;";
const char* kStatusRed =
    "background-color:rgba(0, 0, 0, 0);border-radius:3px;font-size: 14px;font-weight: 400;font-family: Segoe "
    "UI;color:#fe5050;";

QString partnerText(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

QLabel* iconLabel(QWidget* parent, const QString& resource, int size) {
  auto* label = new QLabel(parent);
  label->setPixmap(QIcon(resource).pixmap(size, size));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->hide();
  return label;
}

}  // namespace

ClickableQWidget::ClickableQWidget(int userId, QWidget* parent) : QWidget(parent), id(userId) {}

ClickableQWidget::~ClickableQWidget() { YCALL_LOG(kLogFlow, "destruct Clicable"); }

void ClickableQWidget::enterEvent(QEvent* event) {
  if (enabled && !hovered) emit mouseEnterSignal(id);
  if (enabled) hovered = true;
  QWidget::enterEvent(event);
}

void ClickableQWidget::leaveEvent(QEvent* event) {
  if (enabled && hovered) emit mouseLeaveSignal(id);
  if (enabled) hovered = false;
  QWidget::leaveEvent(event);
}

void ClickableQWidget::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (enabled && event->button() == Qt::LeftButton) emit mousePressSignal(id);
}

PartnerUI::PartnerUI(QWidget* window, int userId, RenderWidgetCallback* renderCallback,
                     std::shared_ptr<YCallUserInfo> info, int renderType)
    : QObject(window),
      _renderCallback(renderCallback),
      _userInfo(std::move(info)),
      _renderType(renderType),
      _window(window),
      _userId(userId) {
  auto* mainRender = new RenderWidget(window, userId, renderCallback, nullptr);
  auto* thumbRender = new RenderWidget(window, userId, renderCallback, mainRender);
  _mainView = std::make_shared<RenderWidgetWrapper>(mainRender);
  _thumbView = std::make_shared<RenderWidgetWrapper>(thumbRender);
  _thumbView->setBorderWidth(0);
  _mainView->setBorderColor(QColor(group_style::kAccentColour));
  _thumbView->setBorderColor(QColor(group_style::kAccentColour));
  _thumbView->setRenderMode(2);
  _thumbView->hide();

  const std::string url = _userInfo ? _userInfo->avatar : std::string();
  auto makeAvatar = [&](int size) {
    auto* avatar = new YAvatar(window);
    avatar->setMinimumSize(size, size);
    avatar->setMaximumSize(size, size);
    avatar->setAvatarUrl(url);
    avatar->hide();
    return avatar;
  };
  _hiddenAvatar = makeAvatar(30);
  _mainAvatar = makeAvatar(30);
  _smallAvatar = makeAvatar(24);

  _muteButton = new YButton(window);
  _muteButton->initCheckableDiscIcon(QIcon(":/icon/resources/offical/icn_call_speaker_nosound_active.png").pixmap(20, 20),
                                     QColor(0, 0, 0, 51), QIcon(":/icon/resources/offical/icn-call-speaker@3x.png").pixmap(20, 20),
                                     QColor(0, 0, 0, 153), 32, 33, Qt::white);
  connect(_muteButton, SIGNAL(clicked()), window, SLOT(_muteCurrentUser()));
  QSizePolicy keep = _muteButton->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  _muteButton->setSizePolicy(keep);
  _muteButton->hide();

  _statusBox = new QWidget(window);
  _statusBox->setStyleSheet("background: rgba(0, 0, 0, 0);");
  _statusBox->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Transparent over the video: its background is not painted on every frame.
  _statusBox->setAttribute(Qt::WA_NoSystemBackground);
  auto* statusLayout = new QHBoxLayout(_statusBox);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  _statusLabel = new OverlayLabel(window);
  _statusLabel->setStyleSheet(
      "background-color:rgba(0, 0, 0, 153);border-radius:3px;font-size: 14px;font-weight: 400;font-family: Segoe "
      "UI;color:#ffffff;");
  _statusLabel->setTextFormat(Qt::PlainText);
  _statusLabel->setAlignment(Qt::AlignCenter);
  _statusLabel->setMinimumWidth(window->width() / 6);
  _statusLabel->setMaximumWidth(window->width() / 5);
  _statusLabel->setMinimumHeight(32);
  _statusLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
  QSizePolicy keepStatus = _statusLabel->sizePolicy();
  keepStatus.setRetainSizeWhenHidden(true);
  _statusLabel->setSizePolicy(keepStatus);
  statusLayout->addWidget(_statusLabel, 0, Qt::AlignBottom);
  _statusTimer = new QTimer(this);
  _statusTimer->setSingleShot(true);
  connect(_statusTimer, &QTimer::timeout, _statusLabel, &QLabel::hide);

  // Thumbnail surface.
  _thumbName = new OverlayLabel(window);
  _thumbName->setStyleSheet(kNameStyle);
  _thumbName->setTextFormat(Qt::PlainText);
  _thumbMicOff = iconLabel(window, ":/icon/resources/svg/micoff.svg", 20);
  _thumbPin = iconLabel(window, ":/icon/resources/svg/pin.svg", 20);
  _shareIcon = iconLabel(window, ":/icon/resources/offical/sharescreen.png", 25);
  _thumbSurface = new ClickableQWidget(userId, window);
  _thumbSurfaceLayout = new QHBoxLayout(_thumbSurface);
  _thumbInfo = new QWidget;
  _thumbInfo->setObjectName("thumbInfoWidget");
  _thumbInfo->setStyleSheet("#thumbInfoWidget{background: rgba(0,0,0,50%);}");
  _thumbInfo->hide();
  _thumbInfo->setFixedHeight(27);
  auto* thumbInfoLayout = new QHBoxLayout(_thumbInfo);
  thumbInfoLayout->setContentsMargins(5, 5, 5, 5);
  thumbInfoLayout->addWidget(_thumbName, 0, Qt::AlignLeft | Qt::AlignBottom);
  thumbInfoLayout->addWidget(_thumbMicOff, 0, Qt::AlignLeft | Qt::AlignBottom);
  thumbInfoLayout->addWidget(_thumbPin, 0, Qt::AlignLeft | Qt::AlignBottom);
  _thumbInfoWrap = new QHBoxLayout;
  _thumbInfoWrap->setSpacing(0);
  _thumbInfoWrap->setContentsMargins(0, 0, 0, 0);
  _thumbInfoWrap->addWidget(_thumbInfo, 1, Qt::AlignLeft | Qt::AlignBottom);
  _thumbTopBar = new QHBoxLayout;
  auto* inner = new QWidget(window);
  _thumbGrid = new QGridLayout(inner);
  _thumbGrid->addWidget(thumbRender, 0, 0, 7, 1, Qt::AlignCenter);
  _thumbGrid->addWidget(_shareIcon, 0, 0, 7, 1, Qt::AlignCenter);
  _thumbGrid->addWidget(_statusLabel, 5, 0, 1, 1, Qt::AlignCenter);
  _thumbGrid->addLayout(_thumbInfoWrap, 0, 0, 7, 1, Qt::AlignBottom);
  _thumbGrid->addLayout(_thumbTopBar, 0, 0, 7, 1, Qt::AlignTop);
  _thumbGrid->setContentsMargins(0, 0, 0, 0);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setStyleSheet("background-color:rgba(0, 0, 0, 0);");
  inner->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  _thumbSurfaceLayout->addWidget(inner, 0);
  _thumbSurface->setContentsMargins(0, 0, 3, 0);
  _thumbSurfaceLayout->setContentsMargins(0, 0, 0, 0);
  _thumbSurfaceLayout->setSpacing(5);
  _thumbSurface->setObjectName("_thumbWidget");
  _thumbSurface->setStyleSheet("background-color:rgba(0, 0, 0, 0);");
  _thumbSurface->setMouseTracking(true);
  _thumbSurface->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  thumbRender->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(thumbRender, &QWidget::customContextMenuRequested, this,
          [this, thumbRender](const QPoint& p) { showContextMenu(thumbRender->mapToGlobal(p)); });
  connect(this, SIGNAL(signalPinPartner(int, bool)), window, SLOT(menuPinPartner(int, bool)));
  connect(_thumbSurface, SIGNAL(mouseEnterSignal(int)), window, SLOT(_hoverCurrentUser(int)));
  connect(_thumbSurface, SIGNAL(mouseLeaveSignal(int)), window, SLOT(_unhoverCurrentUser(int)));
  _thumbSurface->installEventFilter(this);

  // Main surface.
  _mainName = new OverlayLabel(window);
  _mainName->setStyleSheet(kNameStyle);
  _mainName->setTextFormat(Qt::PlainText);
  _mainMicOff = iconLabel(window, ":/icon/resources/svg/micoff.svg", 20);
  _mainPin = iconLabel(window, ":/icon/resources/svg/pin.svg", 20);
  _collapseButton = new YButton(window);
  _collapseButton->setCheckable(true);
  _collapseButton->setChecked(true);
  const QPixmap collapse = QIcon(":/icon/resources/svg/collapse.svg").pixmap(30, 30);
  _collapseButton->initIcon(collapse, QSize(30, 30), collapse.transformed(QTransform().rotate(180)), 0);
  _collapseButton->setFixedHeight(200);
  _collapseButton->setFixedWidth(30);
  connect(_collapseButton, SIGNAL(clicked()), window, SLOT(collapseThumblistClick()));
  _collapseBox = new QWidget(window);
  _collapseBox->setObjectName("buttonCollapse");
  _collapseBox->setStyleSheet(
      "#buttonCollapse{background: qlineargradient(x1 : 0 y1 : 0, x2 : 1 y2 : 0, stop : 0 rgba(0,0,0,0), stop : 1 "
      "rgba(0,0,0,150));}");
  auto* collapseLayout = new QVBoxLayout(_collapseBox);
  collapseLayout->setContentsMargins(0, 0, 0, 0);
  collapseLayout->addWidget(_collapseButton);
  _collapseBox->hide();
  _mainSurface = new ClickableQWidget(userId, window);
  auto* mainInfo = new QWidget(window);
  mainInfo->setObjectName("mainInfoWidget");
  mainInfo->setStyleSheet("#mainInfoWidget{background: rgba(0,0,0,50%);}");
  mainInfo->setFixedHeight(27);
  _mainInfoLayout = new QHBoxLayout(mainInfo);
  _mainInfoLayout->setContentsMargins(5, 5, 5, 5);
  _mainInfoLayout->setAlignment(Qt::AlignLeft);
  _mainInfoLayout->addWidget(_mainAvatar, 0, Qt::AlignLeft);
  _mainInfoLayout->addWidget(_mainName, 0, Qt::AlignLeft);
  _mainInfoLayout->addWidget(_mainMicOff, 0, Qt::AlignLeft);
  _mainInfoLayout->addWidget(_mainPin, 0, Qt::AlignLeft);
  _mainInfoWrap = new QHBoxLayout;
  _mainInfoWrap->setSpacing(0);
  _mainInfoWrap->setContentsMargins(0, 0, 0, 0);
  _mainInfoWrap->addWidget(mainInfo, 1, Qt::AlignLeft | Qt::AlignBottom);
  _mainGrid = new QGridLayout(_mainSurface);
  _mainGrid->addWidget(mainRender, 0, 0, 5, 1, Qt::AlignCenter);
  _mainGrid->addWidget(_collapseBox, 0, 0, 5, 1, Qt::AlignRight);
  _mainGrid->addLayout(_mainInfoWrap, 0, 0, 5, 1, Qt::AlignLeft | Qt::AlignBottom);
  _mainGrid->addWidget(_statusBox, 0, 0, 5, 1, Qt::AlignCenter);
  _mainGrid->setContentsMargins(0, 0, 0, 0);
  _mainSurface->setStyleSheet("background-color:rgba(0, 0, 0, 0);");
  _mainSurface->setMouseTracking(true);
  mainRender->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(mainRender, &QWidget::customContextMenuRequested, this,
          [this, mainRender](const QPoint& p) { showContextMenu(mainRender->mapToGlobal(p)); });
  connect(_mainSurface, SIGNAL(mouseEnterSignal(int)), window, SLOT(_hoverCurrentUser(int)));
  connect(_mainSurface, SIGNAL(mouseLeaveSignal(int)), window, SLOT(_unhoverCurrentUser(int)));
  _mainSurface->installEventFilter(this);
  _mainSurface->hide();

  _avatar = std::make_shared<QPixmap>();
  setAvatarPixmap(QPixmap());
  updateName();
  setState(0);
  _thumbDebugLabel = new DebugLabel(thumbRender, 15);
  _mainDebugLabel = new DebugLabel(mainRender, 15);
  _thumbDebugLabel->hide();
  _mainDebugLabel->hide();
}

PartnerUI::~PartnerUI() { clearWidgets(); }

QString PartnerUI::participantName() const {
  if (!_userInfo) return QString();
  return QString::fromStdString(_userInfo->name);
}

void PartnerUI::setUserId(int id) {
  _userId = id;
  if (_thumbSurface) _thumbSurface->id = id;
  if (_mainSurface) _mainSurface->id = id;
}

void PartnerUI::applyStatusStyle(bool red) { _statusLabel->setStyleSheet(red ? kStatusRed : kStatusWhite); }

void PartnerUI::bothDefaultImage(bool on) {
  if (_mainView) _mainView->setShowDefaultImage(on);
  if (_thumbView) _thumbView->setShowDefaultImage(on);
}

void PartnerUI::defaultStatus(bool red) {
  bothDefaultImage(true);
  applyStatusStyle(red);
  _inCall = false;
  _infoVisible = true;
  if (_thumbView) _thumbView->show();
  _thumbInfo->show();
}

void PartnerUI::connected() {
  _inCall = true;
  _infoVisible = true;
  setViewMode(_viewMode);
  setCameraState(_cameraState);
}

void PartnerUI::setState(int state) {
  _state = state;
  applyStatusStyle(false);
  auto plain = [this](int textId, bool red) {
    _statusLabel->setText(partnerText(textId));
    _statusLabel->show();
    defaultStatus(red);
  };
  switch (state) {
    case 0: plain(0, false); break;
    case 1: plain(2, false); break;
    case 2: plain(79, true); break;
    case 3: plain(83, true); break;
    case 4: plain(82, true); break;
    case 8: plain(80, true); break;
    case 9: plain(77, true); break;
    case 10: plain(81, true); break;
    case 6:
    case 7:
      showStatusText(state == 6 ? 74 : 99);
      applyStatusStyle(true);
      bothDefaultImage(true);
      _inCall = false;
      _infoVisible = true;
      break;
    case 11:
      showStatusText(73);
      bothDefaultImage(true);
      connected();
      break;
    case 12:
      showStatusText(72);
      if (_thumbView) _thumbView->setShowDefaultImage(false);
      if (_mainView) _mainView->setShowDefaultImage(true);
      connected();
      break;
    case 13:
      showStatusText(78);
      applyStatusStyle(true);
      bothDefaultImage(true);
      _inCall = true;
      _infoVisible = true;
      break;
    case 20:
      if (!_statusTimer || !_statusTimer->isActive()) _statusLabel->hide();
      if (_thumbView) _thumbView->show();
      bothDefaultImage(false);
      connected();
      break;
    case 21:
    case 25:
      bothDefaultImage(true);
      connected();
      break;
    default:
      _statusLabel->setText("Connecting...");
      break;
  }
}

void PartnerUI::resetInfo(std::shared_ptr<YCallUserInfo> info) {
  _userInfo = std::move(info);
  _state = 11;
  _isSharing = false;
  _isMuted = false;
  _isPinned = false;
}

void PartnerUI::elideNames() {
  const QString name = participantName();
  const int width = (_thumbView && _thumbView->widget()) ? _thumbView->widget()->width() : 200;
  const QString tip = name.toHtmlEscaped();
  _thumbName->setText(elidedText(name, _thumbName->font(), width - 60));
  _thumbName->setToolTip(tip);
  const int mainWidth = _mainSurface ? _mainSurface->width() : 200;
  _mainName->setText(elidedText(name, _mainName->font(), mainWidth - 50));
  _mainName->setToolTip(tip);
}

void PartnerUI::updateName() { elideNames(); }

void PartnerUI::setAvatarPixmap(const QPixmap& picture) {
  _avatar = std::make_shared<QPixmap>(picture);
  for (YAvatar* a : {_hiddenAvatar.data(), _mainAvatar.data(), _smallAvatar.data()})
    if (a) a->setPixmap(picture);
}

void PartnerUI::renderFrame(const webrtc::VideoFrame& frame) {
  if (_mainView) _mainView->renderFrame(frame);
  if (_thumbView) _thumbView->renderFrame(frame);
  const int s = _state.load();
  if (s == 11 || s == 12 || s >= 25) queueVideoShown(false);
}

void PartnerUI::renderFrameBuffer(const RawVideoFrame& frame) {
  if (_mainView) _mainView->renderFrameBuffer(frame);
  if (_thumbView) _thumbView->renderFrameBuffer(frame);
  const int s = _state.load();
  if (s == 11 || s == 12 || s == 25) queueVideoShown(true);
}

// The move to 20 runs later on the GUI thread: a state the window set meanwhile (camera off,
// left) stays, and of several early frames only the first moves the tile.
// The call by name carries only a copied flag through the event loop, no function object the
// render thread built.
void PartnerUI::queueVideoShown(bool fromBuffer) {
  QMetaObject::invokeMethod(this, "showVideoIfStillWaiting", Qt::QueuedConnection, Q_ARG(bool, fromBuffer));
}

void PartnerUI::showVideoIfStillWaiting(bool fromBuffer) {
  const int now = _state.load();
  if (now == 11 || now == 12 || (fromBuffer ? now == 25 : now >= 25)) setState(20);
}

void PartnerUI::repaintViews() {
  if (_mainView) _mainView->repaintWidget();
  if (_thumbView) _thumbView->repaintWidget();
}

void PartnerUI::setCameraState(int mode) {
  _cameraState = mode;
  if (mode == 0) {
    if (_infoVisible) {
      if (_thumbView) {
        _thumbView->show();
        _thumbView->repaintWidget();
      }
      _thumbInfo->show();
    } else {
      _statusLabel->show();
    }
  } else if (mode == 3) {
    if (_thumbView) _thumbView->hide();
    _thumbInfo->hide();
  }
}

void PartnerUI::setViewMode(int mode) {
  _viewMode = mode;
  const int border = _cameraState == 3 ? _borderWidth : 0;
  if (_mainView) _mainView->setBorderWidth(border);
  _mainInfoWrap->setContentsMargins(border / 2, border / 2, border / 2, border / 2);
  if (mode == 1 || mode == 2) {
    if (_mainSurface) _mainSurface->show();
    if (_mainView) {
      _mainView->show();
      _mainView->repaintWidget();
      _mainView->setRenderMode(mode == 1 ? 0 : 2);
    }
  } else if (mode == 3) {
    if (_mainSurface) _mainSurface->hide();
  }
}

void PartnerUI::setHighlighted(bool on) {
  if (on) {
    _borderWidth = 2;
    if (_thumbView) {
      _thumbView->setBorderWidth(2);
      _thumbInfoWrap->setContentsMargins(1, 1, 1, 1);
      _thumbView->repaintWidget();
    }
    if (_cameraState == 3 && _mainView) {
      _mainView->setBorderWidth(2);
      _mainInfoWrap->setContentsMargins(1, 1, 1, 1);
      _mainView->repaintWidget();
    }
  } else {
    _borderWidth = 0;
    if (_thumbView) _thumbView->setBorderWidth(0);
    if (_mainView) _mainView->setBorderWidth(0);
    _thumbInfoWrap->setContentsMargins(0, 0, 0, 0);
    _mainInfoWrap->setContentsMargins(0, 0, 0, 0);
    if (_thumbView) _thumbView->repaintWidget();
    if (_mainView) _mainView->repaintWidget();
  }
}

void PartnerUI::setMicState(bool on) {
  showStatusText(on ? 40 : 41);
  _mainMicOff->setVisible(!on);
  _thumbMicOff->setVisible(!on);
}

void PartnerUI::setMutedByPartner(bool muted) {
  if (_muteButton) {
    if (muted) {
      _muteButton->setChecked(false);
      if (!_isMuted) showStatusText(87);
    } else {
      _muteButton->setChecked(true);
      if (_isMuted) showStatusText(86);
    }
  }
  _isMuted = muted;
}

void PartnerUI::setSharing(bool sharing) {
  _isSharing = sharing;
  if (sharing) {
    _shareIcon->show();
    _shareIcon->raise();
  } else {
    _shareIcon->hide();
  }
}

bool PartnerUI::isPresent() const {
  const int s = _state.load();
  return s == 0 || s == 11 || s >= 20;
}

bool PartnerUI::hasLeft() const {
  const int s = _state.load();
  return s >= 2 && s <= 10;
}

void PartnerUI::clickCollapse() {
  if (_collapseButton) _collapseButton->click();
}

void PartnerUI::setHovered(bool on) {
  const QPoint cursor = QCursor::pos();
  auto inside = [&cursor](ClickableQWidget* w) {
    return w && w->enabled && w->isVisible() && w->rect().contains(w->mapFromGlobal(cursor));
  };
  if (_isSharing) {
    if (!on) {
      _collapseBox->hide();
      return;
    }
    if (inside(_thumbSurface)) return;
    _collapseBox->show();
    return;
  }
  if (on) {
    _muteButton->show();
    return;
  }
  if (_isMuted || inside(_mainSurface) || inside(_thumbSurface)) return;
  _muteButton->hide();
}

void PartnerUI::placeControlsOnMainView() {
  if (_thumbSurface) _thumbSurface->enabled = false;
  if (_mainSurface) _mainSurface->enabled = !_isSharing;
  _statusBox->layout()->addWidget(_statusLabel);
  static_cast<QHBoxLayout*>(_statusBox->layout())->setAlignment(_statusLabel, Qt::AlignBottom);
  _mainGrid->addWidget(_muteButton, 0, 0, 5, 1, Qt::AlignRight | Qt::AlignTop);
}

void PartnerUI::placeControlsOnThumbnail() {
  if (!_isSharing) {
    if (_thumbSurface) _thumbSurface->enabled = _inCall;
    if (_mainSurface) _mainSurface->enabled = false;
  } else if (_inCall) {
    if (_thumbSurface) _thumbSurface->enabled = true;
    if (_mainSurface) _mainSurface->enabled = true;
  }
  _thumbGrid->addWidget(_statusLabel, 5, 0, 1, 1, Qt::AlignCenter);
  _thumbTopBar->addWidget(_muteButton, 1, Qt::AlignRight);
}

std::vector<int> PartnerUI::contextMenuEntries() const {
  std::vector<int> entries;
  auto* share = YSharedWindowsManager::instance();
  const int sharePeer = share->sharePeerId();
  if (!_pinDisabled && sharePeer == 0) entries.push_back(_isPinned ? 213 : 212);
  if (sharePeer != 0 && sharePeer == _userId && share->isShareStarted()) entries.push_back(99);
  return entries;
}

void PartnerUI::showContextMenu(QPoint point) {
  const std::vector<int> entries = contextMenuEntries();
  if (entries.empty()) return;
  QMenu menu(_window);
  menu.setStyleSheet(
      "QMenu {icon-size: 25px; background-color:white; color:black;}QMenu::item {background-color:transparent; "
      "padding : 2px 5px 2px 5px;}QMenu::item:selected {background-color:#90c8f6;}");
  for (int id : entries) {
    if (id == 99) {
      menu.addAction(QIcon(":/icon/resources/offical/ic-call-no-sharescreen.png"), partnerText(99),
                     [] { YSharedWindowsManager::instance()->stopShare(); });
    } else {
      const bool pin = id == 212;
      menu.addAction(QIcon(pin ? ":/icon/resources/svg/pin.svg" : ":/icon/resources/svg/unpin.svg"), partnerText(id),
                     [this, pin] { emit signalPinPartner(_userId, pin); });
    }
  }
  menu.exec(point);
}

bool PartnerUI::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _thumbSurface && event->type() == QEvent::Resize) {
    elideNames();
  } else if (watched == _mainSurface && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
    elideNames();
    if (_statusBox && _mainView) _statusBox->setFixedHeight(_mainView->avatarHeight() + 70);
  }
  return false;
}

void PartnerUI::clearWidgets() {
  for (QWidget* w : std::initializer_list<QWidget*>{_mainAvatar.data(), _smallAvatar.data(), _hiddenAvatar.data(),
                                                    _thumbSurface.data(), _mainSurface.data()}) {
    if (!w) continue;
    w->close();
    w->disconnect();
    w->deleteLater();
  }
  // Until its controls are placed on a surface, the mute button is a direct child of the window.
  if (_muteButton) {
    _muteButton->disconnect();
    _muteButton->deleteLater();
  }
  for (auto* view : {&_mainView, &_thumbView}) {
    if (*view && (*view)->widget()) {
      (*view)->widget()->close();
      (*view)->widget()->disconnect();
    }
    view->reset();
  }
  if (_statusTimer) {
    _statusTimer->stop();
    _statusTimer->disconnect();
    _statusTimer->deleteLater();
  }
  _state = 0;
}

void PartnerUI::showStatusText(int textId) {
  _statusLabel->setText(partnerText(textId));
  _statusLabel->show();
  if (_statusTimer) _statusTimer->start(group_style::kStatusMs);
}

}  // namespace rora_call
