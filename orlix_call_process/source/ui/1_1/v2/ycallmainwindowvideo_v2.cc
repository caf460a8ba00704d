#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindowvideo_v2.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include "orlix_call_process/source/ui/1_1/ycallminimainwindow.h"
#include "orlix_call_process/source/ui/control/avatarloader.h"
#include "orlix_call_process/source/ui/control/renderwidget.h"
#include "orlix_call_process/source/ui/control/yavatar.h"
#include "orlix_call_process/source/ui/control/tip.h"
#include "orlix_call_process/source/ui/control/toastcorner.h"
#include "orlix_call_process/source/ui/control/yactionitem.h"
#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/control/ybuttonwrapper.h"
#include "orlix_call_process/source/ui/control/ydevicesettingv2.h"
#include "orlix_call_process/source/ui/control/yimagepopup.h"
#include "orlix_call_process/source/ui/control/ypopup.h"
#include "orlix_call_process/source/ui/control/yeffect.h"
#include "orlix_call_process/source/ui/control/ymenusetting.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "orlix_call_process/source/ui/control/yspeakersetting.h"
#include "orlix_call_process/source/ui/control/ymissingdevicepopup.h"
#include "orlix_call_process/source/ui/control/ytoast.h"
#include "orlix_call_process/source/ui/ycalleewindow.h"
#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "orlix_call_process/source/ui/windows/callsoundplayer.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/yuieventcallback.h"

namespace rora_call {
namespace {

constexpr int kBarHeight = 50;
const char* const kIcons2 = ":/icon2/resources/offical-v2/";
const char* const kSvg = ":/icon/resources/svg/";

QString textOf(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

YButton* roundButton(QWidget* parent, const QString& on, const QString& off, const QString& disabled, int tooltip) {
  auto* button = new YButton(parent);
  button->initRoundIcon(on, off, on, disabled, QSize(40, 40), 2.0);
  button->setToolTipTextId(tooltip, false);
  return button;
}

YButton* dropUpButton(QWidget* parent, int tooltip) {
  auto* button = new YButton(parent);
  const QPixmap on = QIcon(QString(kSvg) + "dropup.svg").pixmap(16, 37);
  button->initIcon(on, QSize(16, 37), on, 1);
  button->setToolTipTextId(tooltip, false);
  return button;
}

YActionItem* menuRow(QWidget* parent, const QString& icon, int textId) {
  return new YActionItem(QIcon(icon), textId, parent, 10);
}

}  // namespace

YCallMainWindowVideo_v2::YCallMainWindowVideo_v2(RenderWidgetCallback* renderCallback,
                                                 YUiEventCallback* eventCallback, QWidget* parent,
                                                 CallSoundPlayer* sounds)
    : QMainWindow(parent), renderCallback_(renderCallback), eventCallback_(eventCallback), sounds_(sounds) {
  YCALL_LOG(kLogFlow, "construct YCallMainWindowVideo_v2");
  callee_ = std::make_shared<YCalleeWindow>(eventCallback, parent, sounds);
  setWindowIcon(QIcon(":/icon/resources/offical/icon-video.ico"));
}

YCallMainWindowVideo_v2::~YCallMainWindowVideo_v2() {
  YCALL_LOG(kLogFlow, "destruct YCallMainWindowVideo_v2");
  std::lock_guard<std::mutex> lock(frameMutex_);
  localView_.reset();
  partnerView_.reset();
}

CallSoundPlayer* YCallMainWindowVideo_v2::sounds() const {
  return sounds_ ? sounds_ : CallSoundPlayer::instance();
}

void YCallMainWindowVideo_v2::report(const std::function<void(YUiEventCallback*)>& fn) {
  if (eventCallback_) fn(eventCallback_);
}

void YCallMainWindowVideo_v2::sendActionLog(int code) {
  report([code](YUiEventCallback* c) { c->sendActionLog(code); });
}

QRect YCallMainWindowVideo_v2::windowGeometryFor(int windowType, QRect available, int titleBar) {
  const int aw = available.width();
  const int ah = available.height();
  int w;
  int h;
  if (windowType == 1) {
    h = ah >= 696 ? 695 : ah - titleBar;
    w = h * 452 / 695;
  } else {
    w = std::max(600, aw / 2);
    h = std::max(300, w * 9 / 16);
  }
  const int x = (aw - w) / 2;
  const int y = titleBar + h < ah ? (ah - h) / 2 : 0;
  return QRect(x, y, w, h);
}

QString YCallMainWindowVideo_v2::timerText(int seconds) {
  const QTime time = QTime(0, 0).addSecs(seconds);
  return time.toString(seconds > 3599 ? "hh:mm:ss" : "mm:ss");
}

QString YCallMainWindowVideo_v2::qualityStyle(int level) {
  const QString base = "background-color: rgba(0, 0, 0, 0);font-weight: 600;font-size: 12px;font-family: Inter;";
  switch (level) {
    case 0:
      return base + "color:rgb(245,166,35)";
    case 1:
      return base + "color:rgb(255,255,255)";
    case 2:
      return base + "color:#15A85F";
    default:
      return QString();
  }
}

std::shared_ptr<RenderWidgetWrapper> YCallMainWindowVideo_v2::localView() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  return localView_;
}

std::shared_ptr<RenderWidgetWrapper> YCallMainWindowVideo_v2::partnerView() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  return partnerView_;
}

bool YCallMainWindowVideo_v2::keepShowTimerActive() const { return keepShowTimer_ && keepShowTimer_->isActive(); }

void YCallMainWindowVideo_v2::setWindowType(int type) {
  windowType_ = type;
  if (type == 1) setWindowIcon(QIcon(":/icon/resources/offical/icon-audio.ico"));
}

void YCallMainWindowVideo_v2::setUserRole(bool role) { userRole_ = role; }

QString YCallMainWindowVideo_v2::partnerDisplayName() const {
  if (!partnerUser_) return QString();
  return QString::fromStdString(partnerUser_->aliasName.empty() ? partnerUser_->getName() : partnerUser_->aliasName);
}

// ---------------------------------------------------------------- showing

void YCallMainWindowVideo_v2::showCall() {
  YCALL_LOG(kLogMain, "YCallMainWindowVideo_v2::showCall");
  if (shown_) {
    YCALL_LOG(kLogError, "reinit showcall");
    return;
  }
  _initGenericUi();
  keepDisplayOn(true);
  QApplication::setWindowIcon(windowIcon());
  if (hasSavedFlags_) setWindowFlags(savedFlags_);
  // Minimised first so that the normal show below restores it to the front. A hidden window is
  // left unminimised: its platform window would otherwise be created iconic and report that
  // state late, after the call is on show, as if the user had minimised it.
  Qt::WindowStates state = windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowActive);
  if (isVisible()) state |= Qt::WindowMinimized;
  setWindowState(state);
  if (userRole_) {
    setVisible(true);
    _initVideoGeneric();
    setFocus(Qt::OtherFocusReason);
    setFocusPolicy(Qt::StrongFocus);
    showNormal();
    activateWindow();
    bringWindowToFront(this);
  } else {
    setVisible(false);
    _initVideoGeneric();
    setFocusPolicy(Qt::StrongFocus);
    callee_->showCall(windowType_);
  }
  shown_ = true;
  for (const auto& pair : {std::make_pair(localUser_, true), std::make_pair(partnerUser_, false)}) {
    if (!pair.first) continue;
    auto* loader = new AvatarLoader(nullptr, pair.first->getAvatar());
    connect(loader, &AvatarLoader::returnPixmapAvatar, this,
            pair.second ? &YCallMainWindowVideo_v2::_updateLocalAvatar : &YCallMainWindowVideo_v2::_updatePartnerAvatar);
    connect(loader, &QThread::finished, loader, &QObject::deleteLater);
    loader->start(QThread::InheritPriority);
  }
}

void YCallMainWindowVideo_v2::_initGenericUi() {
  YCALL_LOG(kLogFlow, "_initGenericUi");
  speakerOn_ = true;
  splitView_ = false;
  sharingScreen_ = false;
  fullScreen_ = false;
  statusTextId_ = -1;
  callSeconds_ = 0;
  if (!debugLabel_) {
    debugLabel_ = new QLabel(this);
    debugLabel_->hide();
  }
  if (!avatar_) {
    avatar_ = new YAvatar(this);
    const int side = windowType_ == 1 ? 125 : 95;
    avatar_->setFixedSize(side, side);
    avatar_->setBorder(5, QColor(250, 250, 250, 50));
  }
  if (!nameLabel_) {
    nameLabel_ = new QLabel(this);
    nameLabel_->setTextFormat(Qt::PlainText);
    nameLabel_->setStyleSheet("font-size: 18px;font-weight: 600;font-family:Inter;color:rgb(255,255,255);");
    nameLabel_->setMinimumWidth(230);
    nameLabel_->setMaximumWidth(300);
    nameLabel_->setAlignment(Qt::AlignCenter);
    nameLabel_->hide();
  }
  if (!statusLabel_) {
    statusLabel_ = new QLabel(this);
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setStyleSheet(
        "background-color: rgba(255, 0, 0, 0);color: rgb(255,255,255);font-size: 14px;font-family: Inter;");
    statusLabel_->setMinimumWidth(230);
    statusLabel_->setMaximumWidth(300);
    statusLabel_->setAlignment(Qt::AlignCenter);
  }
  connect(this, &YCallMainWindowVideo_v2::updateLanguageSignal, this, &YCallMainWindowVideo_v2::refreshStatusLabel,
          Qt::UniqueConnection);
  if (!localStatus_) {
    localStatus_ = new QWidget(this);
    localStatus_->setObjectName("_localStatus");
    localStatus_->setMinimumSize(140, 45);
    localStatus_->setStyleSheet("#_localStatus{background-color:rgba(0, 0, 0, 90%);border-radius:4px;}");
    auto* row = new QHBoxLayout(localStatus_);
    row->setContentsMargins(10, 5, 10, 5);
    localStatusIcon_ = new QLabel(localStatus_);
    localStatusIcon_->setPixmap(QIcon(QString(kSvg) + "micoffsolid.svg").pixmap(22, 22));
    localStatusIcon_->setFixedSize(22, 22);
    localStatusIcon_->hide();
    localStatusText_ = new QLabel(localStatus_);
    localStatusText_->setTextFormat(Qt::PlainText);
    localStatusText_->setStyleSheet("color: white;font-size: 14px;font-weight: 400;font-family: Inter;");
    localStatusText_->setAlignment(Qt::AlignCenter);
    row->addWidget(localStatusIcon_);
    row->addWidget(localStatusText_);
    localStatus_->hide();
  }
  if (!reminderTimer_) {
    reminderTimer_ = std::make_shared<QTimer>();
    reminderTimer_->setInterval(3000);
    connect(reminderTimer_.get(), &QTimer::timeout, this, [this] {
      if (localStatusIcon_) localStatusIcon_->hide();
      if (localStatus_) localStatus_->hide();
    });
  }
  if (!banner_) banner_ = new YBanner(eventCallback_, this);
  connect(banner_, &YBanner::closeBanner, this, &YCallMainWindowVideo_v2::updateBannerMargins, Qt::UniqueConnection);
}

void YCallMainWindowVideo_v2::_initVideoGeneric() {
  YCALL_LOG(kLogFlow, "_initVideoGeneric");
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 720);
  const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const QRect geometry = windowGeometryFor(windowType_, available, titleBar);
  YCALL_LOG(kLogMain, "backgroundSize %d-%d", geometry.width(), geometry.height());
  setObjectName("_background");
  setStyleSheet("#_background{background: #1A1A1A;}");
  setMinimumSize(windowType_ == 1 ? QSize(420, 400) : QSize(500, 400));
  resize(geometry.size());
  move(geometry.topLeft());

  backgroundLabel_ = new QLabel(this);
  backgroundLabel_->setObjectName("_backgroundWidget");
  backgroundLabel_->setStyleSheet("#_backgroundWidget{background: transparent;}");
  backgroundLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  backgroundLabel_->setGeometry(0, 0, width(), height() - kBarHeight);
  backgroundLabel_->show();
  buildCallBar();
  buildMainArea();

  header_ = new QWidget(this);
  header_->setObjectName("vidHeaderWidget");
  header_->setStyleSheet("#vidHeaderWidget{background: rgba(0,0,0,50%); border-radius:0px;}");
  header_->setAttribute(Qt::WA_TransparentForMouseEvents);
  header_->setGeometry(0, 0, 62, 33);
  auto* headerLayout = new QVBoxLayout(header_);
  headerLayout->setContentsMargins(10, 0, 10, 0);
  timerLabel_ = new QLabel("00:00", header_);
  timerLabel_->setMinimumHeight(25);
  timerLabel_->setAlignment(Qt::AlignCenter);
  headerLayout->addWidget(timerLabel_);
  header_->hide();

  statusArea_ = new QWidget(this);
  statusArea_->setStyleSheet("background-color: rgba(0, 0, 0, 0);color: rgb(255,255,255)");
  statusArea_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* statusGrid = new QGridLayout(statusArea_);
  statusGrid->setContentsMargins(0, 0, 0, 0);
  statusColumn_ = new QWidget(statusArea_);
  statusColumn_->setFixedSize(width(), 220);
  auto* column = new QVBoxLayout(statusColumn_);
  column->setSpacing(5);
  column->addWidget(avatar_, 0, Qt::AlignTop | Qt::AlignHCenter);
  column->addWidget(nameLabel_, 0, Qt::AlignTop | Qt::AlignHCenter);
  column->addWidget(statusLabel_, 0, Qt::AlignTop | Qt::AlignHCenter);
  statusGrid->addWidget(statusColumn_, 0, 0, static_cast<Qt::Alignment>(164));
  avatar_->show();
  statusLabel_->show();
  statusArea_->show();
  placeStatusArea();
  refreshNames();
}

void YCallMainWindowVideo_v2::placeStatusArea() {
  if (!statusArea_) return;
  const int c = windowType_ == 1 ? 220 : height();
  statusArea_->resize(width(), c);
  if (statusColumn_) statusColumn_->setFixedSize(width(), 220);
  const int m = (height() - kBarHeight) / 2;
  statusArea_->move(0, m < c / 2 ? 50 : m - c / 2 + 50);
}

void YCallMainWindowVideo_v2::buildCallBar() {
  callBar_ = new QWidget(this);
  callBar_->setObjectName("_bottomWidget");
  callBar_->setStyleSheet("#_bottomWidget{background: #0A0A0A;}");
  callBar_->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
  auto* grid = new QGridLayout(callBar_);
  grid->setContentsMargins(5, 0, 5, 0);

  cameraButton_ = roundButton(callBar_, QString(kIcons2) + "camera1.svg", QString(kIcons2) + "camera_off1.svg",
                              QString(kIcons2) + "camera_disabled1.svg", windowType_ == 1 ? 211 : 91);
  connect(cameraButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::vidBtnCameraClick);
  endCallButton_ = roundButton(callBar_, QString(kIcons2) + "endcall.svg", QString(kIcons2) + "endcall_selected.svg",
                               QString(kIcons2) + "endcall_disabled.svg", 93);
  endCallButton_->setCheckable(false);
  connect(endCallButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::vidBtnEndcallClick);
  micButton_ = roundButton(callBar_, QString(kIcons2) + "mic3.svg", QString(kIcons2) + "mic3_off.svg",
                           QString(kIcons2) + "mic3_disable.svg", 89);
  connect(micButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::vidBtnMicClick);

  cameraDropUp_ = dropUpButton(callBar_, windowType_ == 1 ? 211 : 92);
  connect(cameraDropUp_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::cameraDropUpClick);
  micDropUp_ = dropUpButton(callBar_, 90);
  connect(micDropUp_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::micDropUpClick);
  auto* cameraWrapper = new YButtonWrapper(callBar_);
  cameraWrapper->setButton(cameraButton_);
  cameraWrapper->setLabel(cameraDropUp_);
  auto* micWrapper = new YButtonWrapper(callBar_);
  micWrapper->setButton(micButton_);
  micWrapper->setLabel(micDropUp_);

  auto* centre = new QWidget(callBar_);
  centre->setFixedWidth(240);
  auto* centreGrid = new QGridLayout(centre);
  centreGrid->setContentsMargins(0, 5, 0, 5);
  centreGrid->addWidget(cameraWrapper, 0, 0, Qt::AlignCenter);
  centreGrid->addWidget(endCallButton_, 0, 1, Qt::AlignCenter);
  centreGrid->addWidget(micWrapper, 0, 2, Qt::AlignCenter);

  shareButton_ = roundButton(callBar_, QString(kSvg) + "sharescreen.svg", QString(kSvg) + "sharescreenoff.svg",
                             QString(kSvg) + "sharescreendisable.svg", windowType_ == 1 ? 210 : 98);
  shareButton_->setButtonEnabled(false);
  connect(shareButton_, &QAbstractButton::pressed, this, &YCallMainWindowVideo_v2::vidBtnShareScreenClick);
  splitButton_ = roundButton(callBar_, QString(kSvg) + "grid.svg", QString(kSvg) + "conference.svg",
                             QString(kSvg) + "griddisable.svg", 71);
  connect(splitButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::vidBtnSplitScreenClick);
  settingButton_ = roundButton(callBar_, QString(kSvg) + "setting.svg", QString(kSvg) + "setting.svg",
                               QString(kSvg) + "settingdisable.svg", 102);
  connect(settingButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::btnSettingClick);
  auto* left = new QWidget(callBar_);
  auto* leftRow = new QHBoxLayout(left);
  leftRow->setContentsMargins(0, 0, 0, 0);
  leftRow->addWidget(shareButton_);
  auto* right = new QWidget(callBar_);
  auto* rightRow = new QHBoxLayout(right);
  rightRow->setContentsMargins(0, 0, 0, 0);
  moreButton_ = new YButton(callBar_);
  moreButton_->initRoundIcon(QString(kSvg) + "more.svg", QString(kSvg) + "more.svg", QString(kSvg) + "more.svg",
                             QString(kSvg) + "moredisable.svg", QSize(32, 40), 2.0);
  moreButton_->setCheckable(true);
  moreButton_->setChecked(true);
  moreButton_->hide();
  connect(moreButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::vidBtnMoreClick);
  rightRow->addWidget(splitButton_);
  rightRow->addWidget(settingButton_);
  rightRow->addWidget(moreButton_);
  grid->addWidget(left, 0, 0, 2, 2, Qt::AlignLeft);
  grid->addWidget(centre, 0, 0, 2, 2, Qt::AlignCenter);
  grid->addWidget(right, 0, 0, 2, 2, Qt::AlignRight);
  if (windowType_ == 1 || !uiOption_.showShareScreenBtn) shareButton_->hide();
  if (windowType_ == 1) splitButton_->hide();
  if (windowType_ == 1)
    callBarItems_ = {centre, moreButton_.data(), settingButton_.data()};
  else
    callBarItems_ = {centre, moreButton_.data(), shareButton_.data(), settingButton_.data(), splitButton_.data()};
  buildCallBarMenu();
  callBar_->show();
}

void YCallMainWindowVideo_v2::buildCallBarMenu() {
  menu_ = new YMenuSetting(this);
  fullScreenRow_ = menuRow(menu_, QString(kIcons2) + "fullscreen.svg", 94);
  connect(fullScreenRow_, &YActionItem::mousePressItem, this, &YCallMainWindowVideo_v2::vidBtnExpandScreenClick);
  splitRow_ = menuRow(menu_, QString(kIcons2) + "split_solid.svg", 71);
  connect(splitRow_, &YActionItem::mousePressItem, this, &YCallMainWindowVideo_v2::vidBtnSplitScreenClick);
  settingRow_ = menuRow(menu_, QString(kIcons2) + "setting.svg", 102);
  connect(settingRow_, &YActionItem::mousePressItem, this, &YCallMainWindowVideo_v2::btnSettingClick);
  shareRow_ = menuRow(menu_, QString(kSvg) + "sharescreendisable.svg", 98);
  connect(shareRow_, &YActionItem::mousePressItem, this, &YCallMainWindowVideo_v2::vidBtnShareScreenClick);
  shareRow_->setDisabled(true);
  addMemberRow_ = menuRow(menu_, QString(kSvg) + "invitedisable.svg", 101);
  addMemberRow_->setDisabled(true);
  for (YActionItem* row : {fullScreenRow_.data(), splitRow_.data(), settingRow_.data(), shareRow_.data(),
                           addMemberRow_.data()})
    menu_->addItem(row);
  menu_->setAnchorButton(moreButton_);
  menu_->hide();
}

size_t YCallMainWindowVideo_v2::fittingCallBarItems(const std::vector<int>& widths, int barWidth) {
  if (widths.size() < 2) return widths.size();
  int room = barWidth - widths[0] - widths[1];
  for (size_t i = 2; i < widths.size(); ++i) {
    if (widths[i] >= room) return i;
    room -= widths[i];
  }
  return widths.size();
}

void YCallMainWindowVideo_v2::fitCallBarItems() {
  if (callBarItems_.size() < 2 || !moreButton_) return;
  std::vector<int> widths;
  for (const auto& item : callBarItems_) widths.push_back(item ? item->width() : 0);
  const size_t fit = fittingCallBarItems(widths, width());
  for (size_t i = 2; i < callBarItems_.size(); ++i) {
    QWidget* item = callBarItems_[i];
    if (!item) continue;
    // The share button stays hidden while the call's options forbid sharing.
    const bool allowed = item != shareButton_.data() || uiOption_.showShareScreenBtn;
    item->setVisible(i < fit && allowed);
  }
  moreButton_->setVisible(fit < callBarItems_.size());
}

void YCallMainWindowVideo_v2::vidBtnHideLocalClick() {
  YCALL_LOG(kLogMain, "vidBtnHideLocalClick");
  if (!shown_ || !collapseButton_ || !localArea_) return;
  if (!collapseAnimation_) collapseAnimation_ = std::make_shared<QPropertyAnimation>(localArea_.data(), "maximumWidth");
  collapseAnimation_->stop();
  collapseAnimation_->setDuration(200);
  const bool opening = collapseButton_->isChecked();
  if (opening) {
    collapseAnimation_->setStartValue(30);
    collapseAnimation_->setEndValue(1000);
    collapseAnimation_->setEasingCurve(QEasingCurve::OutInCirc);
  } else {
    collapseAnimation_->setStartValue(width() / 4);
    collapseAnimation_->setEndValue(30);
    collapseAnimation_->setEasingCurve(QEasingCurve::OutExpo);
  }
  collapseAnimation_->start();
  if (localNameBar_) localNameBar_->setVisible(opening);
  refreshMicIndicators();
}

void YCallMainWindowVideo_v2::vidBtnExpandScreenClick() {
  YCALL_LOG(kLogMain, "vidBtnExpandScreenClick");
  if (!shown_) return;
  fullScreen_ = !fullScreen_;
  if (fullScreen_) {
    showMaximized();
    showFullScreen();
  } else {
    showNormal();
  }
  if (fullScreenRow_) fullScreenRow_->setChecked(fullScreen_ ? 95 : 94);
}

void YCallMainWindowVideo_v2::vidBtnMoreClick() {
  YCALL_LOG(kLogMain, "vidBtnMoreClick");
  if (!shown_ || !moreButton_ || !menu_) return;
  if (moreButton_->isChecked()) {
    menu_->hide();
    return;
  }
  menu_->show();
  menu_->raise();
  for (YSettingObject* widget : {static_cast<YSettingObject*>(microSetting_.data()), static_cast<YSettingObject*>(cameraSetting_.data())})
    if (widget && widget->isVisible()) widget->fadeOut();
}

std::shared_ptr<RenderWidgetWrapper> YCallMainWindowVideo_v2::makeView(int type) {
  return std::make_shared<RenderWidgetWrapper>(new RenderWidget(mainArea_ ? mainArea_.data() : this, type,
                                                                renderCallback_, nullptr));
}

void YCallMainWindowVideo_v2::buildMainArea() {
  mainArea_ = new QWidget(this);
  mainArea_->setObjectName("_mainWidget");
  mainArea_->setStyleSheet("#_mainWidget{background: transparent;}");
  mainArea_->setGeometry(0, 0, width(), height() - kBarHeight);
  auto partner = makeView(2);
  auto local = makeView(1);
  for (const auto& view : {partner, local}) {
    view->hide();
    view->setFixedSize(mainArea_->width(), mainArea_->height());
  }
  local->setBorderColor(QColor(255, 255, 255, 50));
  local->setMirrored(true);
  local->setRenderMode(2);
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    partnerView_ = partner;
    localView_ = local;
  }

  auto makeNameBar = [this](const char* name, int fontSize, QPointer<QLabel>* label, QPointer<QLabel>* micOff) {
    auto* bar = new QWidget(mainArea_);
    bar->setObjectName(name);
    bar->setStyleSheet(QString("#%1{background: rgba(0,0,0,50%);}").arg(name));
    bar->setFixedHeight(26);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setAlignment(Qt::AlignLeft);
    *label = new QLabel(bar);
    (*label)->setTextFormat(Qt::PlainText);
    (*label)->setStyleSheet(QString("QLabel{background-color: rgba(0, 0, 0, 0);color: #ffffff;font-size: %1px;"
                                    "font-family: Inter;font-weight:400;}")
                                .arg(fontSize));
    *micOff = new QLabel(bar);
    (*micOff)->setPixmap(QIcon(QString(kSvg) + "micoff.svg").pixmap(20, 20));
    (*micOff)->hide();
    row->addWidget(*label);
    row->addWidget(*micOff);
    return bar;
  };
  localNameBar_ = makeNameBar("_localInfoWidgetBottom", 14, &localNameLabel_, &localMicOff_);
  partnerNameBar_ = makeNameBar("_partnerInfoWidgetBottom", 13, &partnerNameLabel_, &partnerMicOff_);

  localArea_ = new QWidget(mainArea_);
  localArea_->setMouseTracking(true);
  auto* localGrid = new QGridLayout(localArea_);
  localGrid->setContentsMargins(0, 0, 0, 0);
  localGrid->addWidget(local->widget(), 0, 0, 6, 1, Qt::AlignCenter);
  localGrid->addWidget(localNameBar_, 0, 0, 6, 1, Qt::AlignLeft | Qt::AlignBottom);
  collapseButton_ = new YButton(localArea_);
  const QPixmap collapse = QIcon(QString(kSvg) + "collapse.svg").pixmap(35, 35);
  collapseButton_->initIcon(collapse, QSize(35, 35), collapse.transformed(QTransform().rotate(180)), 1);
  collapseButton_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  collapseButton_->setFixedHeight(70);
  collapseButton_->hide();
  connect(collapseButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::vidBtnHideLocalClick);
  localGrid->addWidget(collapseButton_, 0, 0, 6, 1, Qt::AlignLeft);

  partnerArea_ = new QWidget(mainArea_);
  partnerArea_->setMouseTracking(true);
  auto* partnerGrid = new QGridLayout(partnerArea_);
  partnerGrid->setContentsMargins(0, 0, 0, 0);
  partnerGrid->addWidget(partner->widget(), 0, 0, Qt::AlignCenter);
  partnerGrid->addWidget(partnerNameBar_, 0, 0, Qt::AlignLeft | Qt::AlignBottom);
  statusHolder_ = new QWidget(partnerArea_);
  statusHolder_->setStyleSheet("background: rgba(0, 0, 0, 0);");
  auto* holderLayout = new QHBoxLayout(statusHolder_);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  partnerGrid->addWidget(statusHolder_, 0, 0, Qt::AlignCenter);

  mainGrid_ = new QGridLayout(mainArea_);
  mainGrid_->setVerticalSpacing(0);
  mainGrid_->setHorizontalSpacing(3);
  mainGrid_->setContentsMargins(0, 0, 0, 0);
  mainGrid_->addWidget(partnerArea_, 0, 0, 4, 2, Qt::AlignCenter);
  mainGrid_->addWidget(localArea_, 0, 0, 4, 2, Qt::AlignCenter);
  mainGrid_->addWidget(localStatus_, 0, 0, 4, 2, Qt::AlignCenter);
  mainGrid_->addWidget(banner_, 0, 0, 4, 2, Qt::AlignTop);
  localNameBar_->hide();
  if (windowType_ == 1) {
    localNameLabel_->hide();
    partnerNameBar_->hide();
  }
  mainArea_->show();
  phase_ = 1;
}

// ---------------------------------------------------------------- layouts

void YCallMainWindowVideo_v2::prepareCallLayout() {
  auto local = localView();
  auto partner = partnerView();
  if (!local || !partner || !localArea_ || !mainGrid_) return;
  localArea_->show();
  local->setAutoResize(true);
  partner->setAutoResize(false);
  mainGrid_->addWidget(localArea_, 0, 0, 4, 2, Qt::AlignTop | Qt::AlignRight);
  layoutLocalView();
  layoutPartnerView();
  if (windowType_ != 1) local->show();
  partner->show();
  partner->setBackgroundColor(QColor("#1A1A1A"));
  if (partnerArea_) partnerArea_->hide();
  partner->setShowDefaultImage(true);
  if (micButton_) micButton_->setButtonEnabled(false);
  if (windowType_ == 1) {
    if (cameraButton_) cameraButton_->setButtonEnabled(false);
    if (shareButton_) shareButton_->hide();
    if (collapseButton_) collapseButton_->hide();
    local->setShowDefaultImage(true);
    local->hide();
  }
}

void YCallMainWindowVideo_v2::layoutLocalView() {
  auto local = localView();
  if (!local || !mainArea_) return;
  const int mw = mainArea_->width();
  int lw;
  int lh;
  if (splitView_) {
    if (localArea_) localArea_->setContentsMargins(0, 0, 0, 0);
    local->setRenderMode(2);
    lw = mw / 2 - 3;
    lh = static_cast<int>(lw * 0.6);
  } else if (phase_ == 1) {
    local->setRenderMode(2);
    local->setFixedSize(mw, mainArea_->height());
    return;
  } else {
    if (localArea_) localArea_->setContentsMargins(0, 0, 0, 0);
    updateBannerMargins();
    local->setRenderMode(2);
    lw = std::max(170, mw / 6);
    lh = static_cast<int>(lw * local->aspectRatio());
  }
  local->setFixedSize(lw, lh);
  if (localNameLabel_ && localUser_) {
    localNameLabel_->setText(
        elidedText(QString::fromStdString(localUser_->getName()), localNameLabel_->font(), lw - 40));
  }
}

void YCallMainWindowVideo_v2::placeStatusLabel(bool inHolder) {
  if (!statusLabel_) return;
  QWidget* target = inHolder ? statusHolder_.data() : statusColumn_.data();
  if (!target || !target->layout() || statusLabel_->parentWidget() == target) return;
  if (QWidget* from = statusLabel_->parentWidget())
    if (from->layout()) from->layout()->removeWidget(statusLabel_);
  statusLabel_->setParent(target);
  if (inHolder) {
    static_cast<QBoxLayout*>(target->layout())->addWidget(statusLabel_, 0, Qt::AlignBottom);
  } else {
    static_cast<QBoxLayout*>(target->layout())->addWidget(statusLabel_, 0, Qt::AlignCenter);
  }
  statusLabel_->show();
}

void YCallMainWindowVideo_v2::layoutPartnerView() {
  auto partner = partnerView();
  if (!partner || !mainArea_) return;
  partner->setRenderMode(partnerSharing_ ? 0 : 2);
  const int mw = mainArea_->width();
  int pw;
  if (splitView_) {
    pw = mw / 2 - 3;
    partner->setFixedSize(pw, static_cast<int>(pw * 0.6));
    if (statusHolder_) statusHolder_->setFixedHeight(partner->avatarHeight() + 60);
  } else {
    pw = mw;
    partner->setFixedSize(mw, mainArea_->height());
  }
  if (partnerNameLabel_) partnerNameLabel_->setText(elidedText(partnerDisplayName(), partnerNameLabel_->font(), pw - 40));
}

void YCallMainWindowVideo_v2::updateLocalViewSize(QSize) {
  if (localView() && localView()->widget()) layoutLocalView();
}

void YCallMainWindowVideo_v2::updatePartnerViewSize(QSize) {
  if (localView() && localView()->widget()) layoutPartnerView();
}

void YCallMainWindowVideo_v2::updatePartnerShareScreenState(bool sharing) {
  auto partner = partnerView();
  if (!partner) return;
  partnerSharing_ = sharing;
  partner->setRenderMode(sharing ? 0 : 2);
}

void YCallMainWindowVideo_v2::setRenderType(int renderType) { renderType_ = renderType; }

void YCallMainWindowVideo_v2::vidBtnSplitScreenClick() {
  YCALL_LOG(kLogMain, "vidBtnSplitScreenClick");
  if (!shown_ || !mainGrid_) return;
  splitView_ = !splitView_;
  const bool inCall = phase_ == 2;
  sendActionLog(splitView_ ? (inCall ? 1150406 : 1150205) : (inCall ? 1150407 : 1150206));
  auto partner = partnerView();
  if (splitView_) {
    if (backgroundLabel_) backgroundLabel_->hide();
    if (partner) partner->setAutoResize(true);
    mainGrid_->addWidget(partnerArea_, 0, 1, 4, 1, Qt::AlignCenter);
    mainGrid_->addWidget(localArea_, 0, 0, 4, 1, Qt::AlignCenter);
    if (localArea_) localArea_->setMaximumWidth(QWIDGETSIZE_MAX);
    if (collapseButton_) {
      collapseButton_->setChecked(true);
      collapseButton_->hide();
      if (localArea_ && localArea_->layout()) localArea_->layout()->removeWidget(collapseButton_);
    }
    if (localNameBar_) localNameBar_->show();
    if (partner) partner->setBackgroundColor(Qt::black);
    if (phase_ == 1 && partnerArea_) {
      partnerArea_->show();
      if (avatar_) avatar_->hide();
      placeStatusLabel(true);
      if (avatar_) avatar_->hide();
      if (nameLabel_) nameLabel_->hide();
      if (ring_) ring_->hide();
    }
  } else {
    if (backgroundLabel_) backgroundLabel_->show();
    if (partner) {
      partner->setAutoResize(false);
      partner->setBorderWidth(0);
      partner->setBackgroundColor(QColor("#1A1A1A"));
    }
    mainGrid_->addWidget(partnerArea_, 0, 0, 4, 2, Qt::AlignCenter);
    mainGrid_->addWidget(localArea_, 0, 0, 4, 2, Qt::AlignTop | Qt::AlignRight);
    if (collapseButton_ && localArea_) {
      if (auto* grid = qobject_cast<QGridLayout*>(localArea_->layout()))
        grid->addWidget(collapseButton_, 0, 0, 6, 1, Qt::AlignLeft);
      if (inCall) {
        collapseButton_->show();
        collapseButton_->raise();
      }
    }
    if (phase_ == 1) {
      if (partnerArea_) partnerArea_->hide();
      if (avatar_) avatar_->show();
      if (ring_) ring_->show();
      placeStatusLabel(false);
    }
  }
  if (splitButton_) splitButton_->setToolTipTextId(splitView_ ? 70 : 71, false);
  if (splitRow_) splitRow_->setChecked(splitView_ ? 70 : 71);
  layoutLocalView();
  layoutPartnerView();
  refreshMicIndicators();
}

void YCallMainWindowVideo_v2::resizeEvent(QResizeEvent* event) {
  placeStatusArea();
  _updateSettingTip();
  if (callBar_) callBar_->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
  fitCallBarItems();
  if (afterCallBar_) afterCallBar_->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
  if (mainArea_) mainArea_->setGeometry(0, 0, width(), height() - kBarHeight);
  if (backgroundLabel_) backgroundLabel_->setGeometry(0, 0, width(), height() - kBarHeight);
  if (phase_ == 1 || phase_ == 2) {
    layoutLocalView();
    layoutPartnerView();
  }
  QMainWindow::resizeEvent(event);
  rebuildBackground();
}

QPixmap YCallMainWindowVideo_v2::buildBackgroundPicture(const QPixmap& avatar) {
  constexpr int kSide = 1920;
  QPixmap square(kSide, kSide);
  square.fill(QColor(26, 26, 26));
  QPainter painter(&square);
  if (avatar.width() > 0 && avatar.height() > 0) {
    QPixmap part;
    if (avatar.height() / avatar.width() < 1) {
      const QPixmap scaled = avatar.scaledToHeight(kSide, Qt::SmoothTransformation);
      part = scaled.copy((scaled.width() - kSide) / 2, 0, kSide, kSide);
    } else {
      const QPixmap scaled = avatar.scaledToWidth(kSide, Qt::SmoothTransformation);
      part = scaled.copy(0, (scaled.height() - kSide) / 2, kSide, kSide);
    }
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(part);
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(85.7);
    blur->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
    item->setGraphicsEffect(blur);
    scene.addItem(item);
    scene.render(&painter, QRectF(0, 0, kSide, kSide), QRectF(0, 0, kSide, kSide));
  }
  painter.fillRect(0, 0, kSide, kSide, QColor(0, 0, 0, 104));
  return square;
}

QPixmap YCallMainWindowVideo_v2::coverPicture(const QPixmap& square, const QSize& size) {
  if (square.isNull() || size.width() <= 0 || size.height() <= 0) return QPixmap();
  if (size.width() < size.height()) {
    const QPixmap scaled = square.scaledToHeight(size.height(), Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - size.width()) / 2, 0, size.width(), size.height());
  }
  const QPixmap scaled = square.scaledToWidth(size.width(), Qt::SmoothTransformation);
  return scaled.copy(0, (scaled.height() - size.height()) / 2, size.width(), size.height());
}

void YCallMainWindowVideo_v2::rebuildBackground() {
  if (!backgroundLabel_) return;
  if (backgroundPicture_.isNull()) backgroundPicture_ = buildBackgroundPicture(partnerAvatar_);
  backgroundLabel_->setPixmap(coverPicture(backgroundPicture_, backgroundLabel_->size()));
}

// ---------------------------------------------------------------- progress

void YCallMainWindowVideo_v2::setStatus(int textId) {
  statusTextId_ = textId;
  refreshStatusLabel();
}

void YCallMainWindowVideo_v2::refreshStatusLabel() {
  if (!statusLabel_) return;
  if (statusTextId_ == 1) {
    statusLabel_->setText(textOf(1) + " " + elidedText(partnerDisplayName(), statusLabel_->font(), 100));
  } else {
    statusLabel_->setText(textOf(statusTextId_));
  }
}

void YCallMainWindowVideo_v2::dropRing() {
  if (!ring_) return;
  ring_->detach();
  ring_->deleteLater();
  ring_ = nullptr;
}

void YCallMainWindowVideo_v2::updateDialingState() {
  YCALL_LOG(kLogFlow, "updateDialingState");
  setStatus(0);
  sounds()->playConnecting();
  dropRing();
  if (avatar_) {
    ring_ = new YEffectRunRing(this);
    ring_->setRadius(windowType_ == 1 ? 62 : 47);
    ring_->setStep(5.0);
    ring_->setColor(QColor(200, 200, 200, 255));
    ring_->start(45000);
    ring_->attachTo(avatar_);
  }
  if (statusArea_) statusArea_->raise();
  if (auto local = localView()) local->setOverlayFlags(false, false);
  prepareCallLayout();
}

void YCallMainWindowVideo_v2::updateDialSuccessState() {
  YCALL_LOG(kLogFlow, "updateDialSuccessState");
  setStatus(1);
  if (ring_) ring_->start(15000);
}

void YCallMainWindowVideo_v2::updateCheckingState() {
  YCALL_LOG(kLogFlow, "updateCheckingState");
  setStatus(11);
}

void YCallMainWindowVideo_v2::updateCallerRingRingState() {
  YCALL_LOG(kLogFlow, "updateCallerRingRingState");
  setStatus(2);
  sounds()->playRingback();
  dropRing();
}

void YCallMainWindowVideo_v2::updateCallerConnectingState() {
  YCALL_LOG(kLogFlow, "updateCallerConnectingState");
  setStatus(8);
}

void YCallMainWindowVideo_v2::updateCalleeIncomingCallState() {
  YCALL_LOG(kLogFlow, "updateCalleeIncomingCallState");
  statusTextId_ = windowType_ == 3 ? 4 : 3;
  callee_->updateCalleeIncomingCallState();
}

void YCallMainWindowVideo_v2::updateCalleeConnectingState() {
  YCALL_LOG(kLogFlow, "updateCalleeConnectingState");
  statusTextId_ = 8;
  callee_->updateCalleeConnectingState();
}

void YCallMainWindowVideo_v2::updateIncallState() {
  YCALL_LOG(kLogFlow, "updateIncallState");
  phase_ = 2;
  if (banner_) banner_->setInCall();
  if (backgroundLabel_) backgroundLabel_->hide();
  if (auto local = localView()) local->setOverlayFlags(true, true);
  layoutLocalView();
  if (!userRole_) {
    callee_->updateIncallState();
    callee_->hideCall();
    showNormal();
    activateWindow();
    bringWindowToFront(this);
    prepareCallLayout();
  }
  if (partnerArea_) partnerArea_->show();
  if (micButton_) micButton_->setButtonEnabled(true);
  if (statusLabel_) statusLabel_->hide();
  if (avatar_) avatar_->hide();
  if (nameLabel_) nameLabel_->hide();
  if (header_) header_->show();
  if (timerLabel_) timerLabel_->show();
  if (windowType_ == 3) {
    if (collapseButton_ && !splitView_) collapseButton_->show();
    if (localNameBar_) localNameBar_->show();
    if (shareButton_) shareButton_->setButtonEnabled(true);
    if (shareRow_) shareRow_->setDisabled(false);
    if (missingDevicePopup_ && missingDevicePopup_->hasUnflaggedEntries() && cameraButton_) {
      cameraButton_->setChecked(false);
    }
    if (cameraButton_ && cameraButton_->isChecked()) {
      YCALL_LOG(kLogFlow, "camera on");
    } else {
      YCALL_LOG(kLogFlow, "camera off");
      report([](YUiEventCallback* c) { c->UiOnOffCameraEvent(false); });
    }
    updateCameraButton();
    if (auto partner = partnerView()) partner->setShowDefaultImage(!partnerCameraOn_);
  }
  incallTimer_ = std::make_shared<QTimer>();
  incallTimer_->setTimerType(Qt::PreciseTimer);
  connect(incallTimer_.get(), &QTimer::timeout, this, &YCallMainWindowVideo_v2::_increaseTimeIncall);
  incallTimer_->start(1000);
  sounds()->stop();
  if (ring_) ring_->detach();
  if (!debugButton_) {
    debugButton_ = new YButton(this);
    debugButton_->initIcon(QPixmap(20, 20), QSize(20, 20), QPixmap(), 1);
    connect(debugButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::_toogleDebug);
  }
  debugButton_->setVisible(uiOption_.showDebugInfo);
  refreshMicIndicators();
}

void YCallMainWindowVideo_v2::updateEndingState() {
  YCALL_LOG(kLogFlow, "updateEndingState");
  shown_ = false;
}

// ---------------------------------------------------------------- ending

void YCallMainWindowVideo_v2::keepShowStatus(int status, int durationMs) {
  YCALL_LOG(kLogMain, "YCallMainWindowVideo_v2::keepShowStatus: %d", status);
  if (!userRole_ && phase_ != 2) callee_->keepShowStatus(status, durationMs);
  if (!shown_) return;
  if (!keepShowTimer_) {
    keepShowTimer_ = std::make_shared<QTimer>();
    keepShowTimer_->setSingleShot(true);
    connect(keepShowTimer_.get(), &QTimer::timeout, this, &YCallMainWindowVideo_v2::hideCall);
  }
  if (!userRole_ && phase_ != 2) {
    keepShowTimer_->start(durationMs);
    return;
  }
  if (!keepShowTimer_->isActive()) {
    showEndView();
    sounds()->playForEndStatus(status);
  }
  if (phase_ == 3) return;
  switch (status) {
    case 106: {
      setStatus(9);
      const QString name = elidedText(nameLabel_ ? nameLabel_->text() : QString(), font(), 150);
      YToast::showText(name + textOf(106), this, durationMs);
      const int partnerId = partnerUser_ ? partnerUser_->userId : 0;
      ToastCornerManager::instance()->addToast(partnerId, name, textOf(106), partnerAvatar_, nullptr, 0);
      const std::string id = std::to_string(partnerId);
      ToastCornerManager::instance()->showNotification(id, id, "partner_endcall", false);
      break;
    }
    case 56:
      if (YPopup* popup =
              makeNamePopup(56, 57, elidedText(partnerDisplayName(), font(), 150), 111, this)) {
        connect(this, &YCallMainWindowVideo_v2::updateLanguageSignal, popup, &YPopup::updateLanguage);
        connect(this, &YCallMainWindowVideo_v2::closeWindowSignal, popup, &QWidget::close);
      }
      setStatus(9);
      showAfterCallBar();
      YToast::hideIfIdle();
      break;
    case 55:
      setStatus(10);
      showAfterCallBar();
      YToast::hideIfIdle();
      break;
    case 54:
      setStatus(9);
      YToast::showTextWithIcon(QIcon(QString(kIcons2) + "warning.svg"), 54, -1, this, false, durationMs);
      break;
    default:
      setStatus(status);
      break;
  }
  phase_ = 3;
  keepShowTimer_->start(durationMs);
}

void YCallMainWindowVideo_v2::showEndView() {
  for (const auto& view : {localView(), partnerView()})
    if (view) view->setShowDefaultImage(true);
  if (localArea_) localArea_->hide();
  if (partnerArea_) partnerArea_->hide();
  placeStatusLabel(false);
  if (avatar_) avatar_->show();
  if (statusLabel_) statusLabel_->show();
  if (backgroundLabel_) backgroundLabel_->show();
  if (header_) header_->hide();
  for (YButton* button : {cameraButton_.data(), micButton_.data(), moreButton_.data(), shareButton_.data()})
    if (button) button->setButtonEnabled(false);
  if (ring_) ring_->detach();
  if (timerLabel_) timerLabel_->hide();
  if (phase_ == 2 && callBar_) callBar_->show();
  if (menu_) menu_->hide();
  if (miniWindow_) {
    miniWindow_->hide();
    if (border_) border_->hide();
    sharingScreen_ = false;
  }
  if (missingDevicePopup_) missingDevicePopup_->hide();
}

void YCallMainWindowVideo_v2::showAfterCallBar() {
  afterCallBar_ = new QWidget(this);
  afterCallBar_->setObjectName("_aftercallBottomWidget");
  afterCallBar_->setStyleSheet("#_aftercallBottomWidget{background: black;}");
  afterCallBar_->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
  afterCallBar_->setContentsMargins(5, 0, 5, 0);
  auto* row = new QHBoxLayout(afterCallBar_);
  auto* group = new QWidget(afterCallBar_);
  group->setFixedWidth(240);
  auto* groupRow = new QHBoxLayout(group);
  groupRow->setSpacing(30);
  groupRow->setContentsMargins(0, 5, 0, 5);
  closeButton_ = roundButton(group, QString(kIcons2) + "endcall.svg", QString(kIcons2) + "endcall_selected.svg",
                             QString(kIcons2) + "endcall_disabled.svg", 190);
  closeButton_->setCheckable(false);
  const QString accept = windowType_ == 3 ? "accept_videocall" : "accept_audiocall";
  recallButton_ = roundButton(group, QString(kIcons2) + accept + ".svg", QString(kIcons2) + accept + "_selected.svg",
                              QString(kIcons2) + accept + "_disabled.svg", 191);
  recallButton_->setCheckable(false);
  connect(closeButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::vidBtnEndcallClick);
  connect(recallButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::vidBtnRecallClick);
  groupRow->addWidget(closeButton_);
  groupRow->addWidget(recallButton_);
  row->addWidget(group, 0, Qt::AlignCenter);
  afterCallBar_->show();
  if (callBar_) callBar_->close();
}

void YCallMainWindowVideo_v2::hideCall() {
  YCALL_LOG(kLogMain, "YCallMainWindowVideo_v2::hideCall");
  if (!userRole_) callee_->hideCall();
  emit closeWindowSignal();
  savedFlags_ = windowFlags();
  hasSavedFlags_ = true;
  setWindowFlags(Qt::ToolTip);
  shown_ = false;
  _hideSettingTip();
  sounds()->stop();
  hide();
  _resetUi();
  report([](YUiEventCallback* c) { c->OnFinishedHide(); });
  keepDisplayOn(false);
  YCALL_LOG(kLogMain, "YCallMainWindowVideo_v2::endhideCall");
}

void YCallMainWindowVideo_v2::_resetUi() {
  setWindowTitle(textOf(29));
  phase_ = 0;
  uiOption_ = YShowCallSetting();
  precallMenu_ = false;
  sharingScreen_ = false;
  partnerMicOn_ = true;
  partnerCameraOn_ = true;
  partnerSharing_ = false;
  spaceUnmuted_ = false;
  backgroundPicture_ = QPixmap();
  collapseAnimation_.reset();
  incallTimer_.reset();
  keepShowTimer_.reset();
  reminderTimer_.reset();
  _hideSettingTip();
  dropRing();
  if (menu_) {
    menu_->close();
    menu_->deleteLater();
    menu_ = nullptr;
  }
  dropShareBorder();
  miniWindowConnected_ = false;
  _resetMenuSetting();
  std::shared_ptr<RenderWidgetWrapper> local;
  std::shared_ptr<RenderWidgetWrapper> partner;
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    local.swap(localView_);
    partner.swap(partnerView_);
    if (miniWindow_) {
      miniWindow_->close();
      miniWindow_->deleteLater();
      miniWindow_ = nullptr;
    }
  }
  local.reset();
  partner.reset();
  if (missingDevicePopup_) missingDevicePopup_->close();
  missingDevicePopup_.reset();
  delete banner_.data();
  for (QWidget* area : {static_cast<QWidget*>(backgroundLabel_.data()), mainArea_.data(), statusArea_.data(),
                        header_.data(), callBar_.data(), afterCallBar_.data(), localStatus_.data(),
                        static_cast<QWidget*>(avatar_.data()), static_cast<QWidget*>(nameLabel_.data()),
                        static_cast<QWidget*>(statusLabel_.data()), static_cast<QWidget*>(debugButton_.data())}) {
    if (area) area->deleteLater();
  }
  backgroundLabel_ = nullptr;
  mainArea_ = nullptr;
  mainGrid_ = nullptr;
  statusHolder_ = nullptr;
  statusArea_ = nullptr;
  header_ = nullptr;
  callBar_ = nullptr;
  callBarItems_.clear();
  afterCallBar_ = nullptr;
  localStatus_ = nullptr;
  avatar_ = nullptr;
  nameLabel_ = nullptr;
  statusLabel_ = nullptr;
  debugButton_ = nullptr;
  disconnect(this, &YCallMainWindowVideo_v2::updateLanguageSignal, nullptr, nullptr);
  disconnect(this, &YCallMainWindowVideo_v2::closeWindowSignal, nullptr, nullptr);
}

void YCallMainWindowVideo_v2::vidBtnEndcallClick() {
  YCALL_LOG(kLogMain, "vidBtnEndcallClick");
  if (phase_ == 2) {
    sendActionLog(1150411);
  } else if (statusTextId_ == 1) {
    sendActionLog(1150202);
  } else if (statusTextId_ == 0) {
    sendActionLog(1150201);
  }
  sharingScreen_ = false;
  if (!shown_) return;
  sounds()->playEndCall();
  if (keepShowTimerActive()) {
    hideCall();
    return;
  }
  sounds()->stop();
  hide();
  QTimer::singleShot(200, this, [this] { report([](YUiEventCallback* c) { c->UiEndCallEvent(); }); });
}

void YCallMainWindowVideo_v2::closeEvent(QCloseEvent* event) {
  YCALL_LOG(kLogMain, "closeEvent");
  sendActionLog(phase_ == 2 ? 1150431 : 1150208);
  shown_ = false;
  sounds()->playEndCall();
  if (keepShowTimerActive()) {
    hideCall();
  } else {
    sounds()->stop();
    hide();
    QTimer::singleShot(200, this, [this] { report([](YUiEventCallback* c) { c->UiCloseEvent(); }); });
  }
  event->accept();
}

void YCallMainWindowVideo_v2::vidBtnRecallClick() {
  if (!shown_) return;
  auto partner = partnerUser_;
  const int type = windowType_;
  hideCall();
  report([partner, type](YUiEventCallback* c) { c->UiRecallEvent(partner, type); });
}

void YCallMainWindowVideo_v2::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange && phase_ == 2 && isVisible() &&
      (windowState() & Qt::WindowMinimized)) {
    sendActionLog(1150412);
  }
  QMainWindow::changeEvent(event);
}

// ---------------------------------------------------------------- controls and indicators

void YCallMainWindowVideo_v2::refreshMicIndicators() {
  if (!shown_) return;
  if (localMicOff_ && micButton_) localMicOff_->setVisible(!micButton_->isChecked());
  if (partnerMicOff_) partnerMicOff_->setVisible(!partnerMicOn_);
  if (windowType_ == 1 && partnerNameBar_) partnerNameBar_->setVisible(!partnerMicOn_);
}

void YCallMainWindowVideo_v2::updateCameraButton() {
  if (windowType_ != 3 || !cameraButton_) return;
  const bool noCamera = device_ && !device_->defaultCamera && device_->otherCameras.empty();
  cameraButton_->setButtonEnabled(!sharingScreen_ && !noCamera);
}

void YCallMainWindowVideo_v2::showLocalStatus(int textId, int restartMs, bool showIcon) {
  if (!localStatus_ || !localStatusText_) return;
  localStatusText_->setText(textOf(textId));
  if (localStatusIcon_) localStatusIcon_->setVisible(showIcon);
  localStatus_->show();
  localStatus_->raise();
  if (restartMs > 0 && reminderTimer_) reminderTimer_->start(restartMs);
}

void YCallMainWindowVideo_v2::vidBtnMicClick() {
  YCALL_LOG(kLogMain, "vidBtnMicClick");
  if (!shown_ || !micButton_) return;
  const bool muted = !micButton_->isChecked();
  report([muted](YUiEventCallback* c) { c->UiMuteEvent(muted ? 1 : 0); });
  if (!muted) {
    if (reminderTimer_) reminderTimer_->stop();
    if (localStatus_) localStatus_->hide();
  } else {
    showLocalStatus(42, 3000, false);
  }
  refreshMicIndicators();
}

void YCallMainWindowVideo_v2::vidBtnCameraClick() {
  YCALL_LOG(kLogMain, "vidBtnCameraClick");
  if (!shown_ || !cameraButton_) return;
  if (missingDevicePopup_ && missingDevicePopup_->hasUnflaggedEntries()) {
    cameraButton_->setChecked(false);
    return;
  }
  const bool on = cameraButton_->isChecked();
  report([on](YUiEventCallback* c) { c->UiOnOffCameraEvent(on ? 1 : 0); });
}

void YCallMainWindowVideo_v2::vidBtnVolumeClick() {
  speakerOn_ = !speakerOn_;
  const bool on = speakerOn_;
  report([on](YUiEventCallback* c) { c->UiOnOffSpeakerEvent(on ? 1 : 0); });
}

void YCallMainWindowVideo_v2::updateLocalCameraState(bool on) {
  YCALL_LOG(kLogFlow, "updateLocalCameraState");
  if (precallMenu_ || sharingScreen_) return;
  if (cameraButton_) cameraButton_->setChecked(on);
  if (auto local = localView()) local->setShowDefaultImage(!on);
  if (cameraSetting_) cameraSetting_->setShowDefaultImage(!on);
  refreshMicIndicators();
}

void YCallMainWindowVideo_v2::updatePartnerCameraState(bool on, std::shared_ptr<OnoffCamMicInfo>) {
  YCALL_LOG(kLogFlow, "updatePartnerCameraState");
  partnerCameraOn_ = on;
  if (auto partner = partnerView()) partner->setShowDefaultImage(!on);
  layoutPartnerView();
  if (miniWindow_) miniWindow_->setPartnerVideoShown(on);
  refreshMicIndicators();
}

void YCallMainWindowVideo_v2::updatePartnerMicState(bool micOn) {
  partnerMicOn_ = micOn;
  refreshMicIndicators();
}

void YCallMainWindowVideo_v2::showMicOffReminder() {
  if (!shown_ || !micButton_ || micButton_->isChecked()) return;
  showLocalStatus(42, 3000, false);
}

void YCallMainWindowVideo_v2::showSpeakerOffReminder() {
  if (!shown_) return;
  showLocalStatus(43, 5000, false);
}

void YCallMainWindowVideo_v2::startPushToTalk() {
  if (!micButton_ || micButton_->isChecked()) return;
  spaceUnmuted_ = true;
  micButton_->click();
  if (localStatusIcon_) localStatusIcon_->hide();
  showLocalStatus(44, 0, false);
}

void YCallMainWindowVideo_v2::endPushToTalk() {
  if (!spaceUnmuted_) return;
  spaceUnmuted_ = false;
  if (micButton_) micButton_->click();
  if (localStatus_) localStatus_->hide();
}

void YCallMainWindowVideo_v2::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && fullScreen_) {
    vidBtnExpandScreenClick();
  } else if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
    startPushToTalk();
    if (phase_ == 2) sendActionLog(1150403);
  }
  QMainWindow::keyPressEvent(event);
}

void YCallMainWindowVideo_v2::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) endPushToTalk();
  QMainWindow::keyReleaseEvent(event);
}

void YCallMainWindowVideo_v2::focusOutEvent(QFocusEvent* event) {
  endPushToTalk();
  emit focusOutSignal();
  QMainWindow::focusOutEvent(event);
  if (!sharingScreen_) return;
  if (YDeviceSetting2::instance()->isVisible()) return;
  for (YSettingObject* widget : {static_cast<YSettingObject*>(cameraSetting_.data()), static_cast<YSettingObject*>(microSetting_.data()),
                                 static_cast<YSettingObject*>(speakerSetting_.data())})
    if (widget && widget->hasFocusInside()) return;
  if (miniWindow_) _showMiniWindowCall();
}

void YCallMainWindowVideo_v2::mousePressEvent(QMouseEvent* event) {
  emit mousePressSignal(event->pos());
  QMainWindow::mousePressEvent(event);
}

// ---------------------------------------------------------------- names, options, statistics

void YCallMainWindowVideo_v2::Video_updateLocalInfo(std::shared_ptr<YCallUserInfo> user) {
  YCALL_LOG(kLogFlow, "Video_updateLocalInfo");
  localUser_ = user;
  callee_->updateLocalInfo(user);
}

void YCallMainWindowVideo_v2::Video_updatePartnerInfo(std::shared_ptr<YCallUserInfo> user) {
  YCALL_LOG(kLogFlow, "Video_updatePartnerInfo");
  partnerUser_ = user;
  callee_->updatePartnerInfo(user);
}

void YCallMainWindowVideo_v2::refreshNames() {
  const QString name = partnerDisplayName();
  if (nameLabel_) nameLabel_->setText(elidedText(name, nameLabel_->font(), nameLabel_->maximumWidth()));
  setWindowTitle(textOf(29) + " - " + name);
  layoutPartnerView();
}

void YCallMainWindowVideo_v2::updatePartnerAliasName(const std::string& alias) {
  YCALL_LOG(kLogFlow, "updatePartnerAliasName");
  if (partnerUser_) partnerUser_->aliasName = alias;
  refreshNames();
  if (statusTextId_ == 1) refreshStatusLabel();
  callee_->updatePartnerAliasName(alias);
}

void YCallMainWindowVideo_v2::updateCallQuality(int level) {
  YCALL_LOG(kLogFlow, "updateCallQuality");
  qualityLevel_ = level;
  const QString style = qualityStyle(level);
  if (timerLabel_ && !style.isEmpty()) timerLabel_->setStyleSheet(style);
  if (miniWindow_ && miniWindow_->isVisible()) miniWindow_->updateCallQuality(level);
}

void YCallMainWindowVideo_v2::_increaseTimeIncall() {
  ++callSeconds_;
  const QString text = timerText(callSeconds_);
  if (timerLabel_) timerLabel_->setText(text);
  if (miniWindow_ && miniWindow_->isVisible()) miniWindow_->setDurationText(text);
}

void YCallMainWindowVideo_v2::updateUiOption(std::shared_ptr<YShowCallSetting> option) {
  if (!option) return;
  uiOption_ = *option;
  if (debugButton_) debugButton_->setVisible(uiOption_.showDebugInfo);
  if (shareButton_) shareButton_->setVisible(uiOption_.showShareScreenBtn && windowType_ != 1);
  fitCallBarItems();
}

void YCallMainWindowVideo_v2::_toogleDebug() {
  if (debugLabel_) debugLabel_->setVisible(!debugLabel_->isVisible());
}

void YCallMainWindowVideo_v2::updateCallStats(std::shared_ptr<YCallStatInfo> stats) {
  if (!stats || !debugLabel_ || !debugLabel_->isVisible()) return;
  stats->rendererText = renderType_ == 1 ? "OpenGl" : "NoOpenGl";
  debugLabel_->setText(QString::fromStdString(callStatsToText(*stats)));
}

void YCallMainWindowVideo_v2::translateUi() {
  callee_->updateLanguage();
  refreshMicIndicators();
  emit updateLanguageSignal();
}

void YCallMainWindowVideo_v2::showLoadingStatus(int code) {
  if (phase_ != 2) return;
  struct Notice {
    int code;
    bool loadingIcon;
    int text;
    int second;
    bool named;
  };
  static const Notice kNotices[] = {
      {1, true, 60, 66, true}, {2, true, 59, 63, false}, {3, false, 61, 65, true},
      {4, false, 64, 63, false}, {5, false, 62, -1, false},
  };
  for (const Notice& n : kNotices) {
    if (n.code != code) continue;
    const QIcon icon = n.loadingIcon ? QIcon(QString(kIcons2) + "loading.svg") : QIcon();
    YToast::showTextWithIcon(icon, n.text, n.second, this, n.loadingIcon, -1);
    if (n.named) YToast::setText(elidedText(partnerDisplayName(), font(), 100).toStdWString());
  }
  sounds()->playDisconnect();
  refreshMicIndicators();
}

void YCallMainWindowVideo_v2::hideLoadingStatus() {
  if (phase_ != 2) return;
  YToast::hideIfIdle();
  sounds()->stopDisconnect();
  refreshMicIndicators();
}

// ---------------------------------------------------------------- devices

void YCallMainWindowVideo_v2::btnSettingClick() {
  YCALL_LOG(kLogMain, "vidBtnSettingClick");
  if (!shown_) return;
  report([](YUiEventCallback* c) { c->UiShowSettingEvent(1); });
  sendActionLog(phase_ == 2 ? 1150408 : 1150207);
}

void YCallMainWindowVideo_v2::showSettingMenu(std::shared_ptr<YSettingMenuConfig> config) {
  if (config && config->precall) precallMenu_ = true;
  report([](YUiEventCallback* c) { c->UiShowSettingEvent(1); });
}

void YCallMainWindowVideo_v2::updateDeviceSetting(std::shared_ptr<YCallDevice> device, int kind) {
  device_ = std::move(device);
  if (kind == 2) {
    for (YSettingObject* widget : {static_cast<YSettingObject*>(microSetting_.data()),
                                   static_cast<YSettingObject*>(speakerSetting_.data()),
                                   windowType_ == 3 ? static_cast<YSettingObject*>(cameraSetting_.data()) : nullptr})
      if (widget && widget->isVisible()) widget->fillDeviceMenu();
    return;
  }
  if (kind != 0 && kind != 1) return;
  _resetMenuSetting();
  if (windowType_ == 3) {
    if (!localView()) {
      auto view = makeView(1);
      std::lock_guard<std::mutex> lock(frameMutex_);
      localView_ = view;
    }
    YCameraSetting* camera = makeCameraSetting();
    std::lock_guard<std::mutex> lock(frameMutex_);
    cameraSetting_ = camera;
  }
  microSetting_ = new YMicroSetting(this, device_);
  speakerSetting_ = new YSpeakerSetting(this, device_);
  for (YSettingObject* widget : {static_cast<YSettingObject*>(cameraSetting_.data()), static_cast<YSettingObject*>(microSetting_.data()),
                                 static_cast<YSettingObject*>(speakerSetting_.data())})
    if (widget) connect(widget, &YSettingObject::saveNewSetting, this, &YCallMainWindowVideo_v2::_updateSettingInfo);
  YDeviceSetting2* dialog = YDeviceSetting2::instance();
  if (kind == 0) {
    dialog->hide();
    return;
  }
  if (!isVisible()) QApplication::setWindowIcon(windowIcon());
  dialog->showSettings(cameraSetting_, microSetting_, speakerSetting_, precallMenu_, windowType_ == 3,
                       precallMenu_ ? nullptr : this);
  if (precallMenu_)
    dialog->addConnection(
        connect(dialog, &QDialog::finished, this, &YCallMainWindowVideo_v2::closeMenuSettingPrecall));
  dialog->addConnection(
      connect(dialog, &YDeviceSetting2::saveNewSetting, this, &YCallMainWindowVideo_v2::_updateSettingInfo));
  dialog->addConnection(
      connect(this, &YCallMainWindowVideo_v2::updateLanguageSignal, dialog, &YDeviceSetting2::updateLanguage));
  QPointer<YDeviceSetting2> shown(dialog);
  QTimer::singleShot(0, dialog, [shown] {
    if (!shown) return;
    shown->show();
    shown->raise();
    bringWindowToFront(shown);
  });
  dialog->updateAcceptButton();
}

YCameraSetting* YCallMainWindowVideo_v2::makeCameraSetting() {
  auto local = localView();
  const bool defaultImage = (local && local->isShowDefaultImage()) || sharingScreen_;
  return new YCameraSetting(renderCallback_, local, defaultImage, 0, this, device_);
}

void YCallMainWindowVideo_v2::_resetMenuSetting() {
  YSettingObject* camera = nullptr;
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    camera = cameraSetting_.data();
    cameraSetting_ = nullptr;
  }
  for (YSettingObject* widget : {camera, static_cast<YSettingObject*>(microSetting_.data()),
                                 static_cast<YSettingObject*>(speakerSetting_.data())}) {
    if (!widget) continue;
    widget->close();
    widget->deleteLater();
  }
  microSetting_ = nullptr;
  speakerSetting_ = nullptr;
  speakerHosted_ = false;
  YDeviceSetting2* dialog = YDeviceSetting2::instance();
  dialog->hide();
  dialog->disconnectAll();
}

void YCallMainWindowVideo_v2::_updateSettingInfo(YCallDevice::Ptr device, int kind) {
  report([device, kind](YUiEventCallback* c) { c->UiUpdateDeviceEvent(device, kind); });
}

void YCallMainWindowVideo_v2::closeMenuSettingPrecall(int result) {
  precallMenu_ = false;
  _resetMenuSetting();
  const bool accepted = result == 1;
  report([accepted](YUiEventCallback* c) { c->UiClosePrecallSettingEvent(accepted); });
}

void YCallMainWindowVideo_v2::updateRecordDevicePower() {
  if (microSetting_) microSetting_->updateRecordDevicePower();
}

void YCallMainWindowVideo_v2::updatePlayoutDevicePower() {
  if (speakerSetting_) speakerSetting_->updatePlayoutDevicePower();
}

void YCallMainWindowVideo_v2::updateRecordDeviceVolume() {
  if (microSetting_) microSetting_->updateRecordDeviceVolume();
}

void YCallMainWindowVideo_v2::updatePlayoutDeviceVolume() {
  if (speakerSetting_) speakerSetting_->updatePlayoutDeviceVolume();
}

void YCallMainWindowVideo_v2::showSettingFloating(YSettingObject* widget, YButton* anchor, int mode,
                                                  bool dropUp) {
  report([](YUiEventCallback* c) { c->UiShowSettingEvent(0); });
  widget->showFloating(anchor, mode);
  widget->fadeIn();
  if (dropUp) {
    widget->fillDeviceMenu();
    widget->setAnchorButton(anchor);
  }
  // A fade-out drops the widget's connections; each opening makes them again.
  connect(widget, &YSettingObject::saveNewSetting, this, &YCallMainWindowVideo_v2::_updateSettingInfo,
          Qt::UniqueConnection);
  connect(this, &YCallMainWindowVideo_v2::updateLanguageSignal, widget, &YSettingObject::updateLanguage,
          Qt::UniqueConnection);
}

bool YCallMainWindowVideo_v2::openDropUp(YButton* dropUp, YSettingObject* widget, int mode) {
  if (!shown_ || !dropUp) return false;
  if (menu_ && menu_->isVisible()) menu_->hide();
  YDeviceSetting2* dialog = YDeviceSetting2::instance();
  if (dropUp->isChecked()) {
    if (widget && widget->isVisible()) widget->fadeOut();
    return false;
  }
  if (!dialog->isHidden()) {
    dropUp->setChecked(true);
    dialog->show();
    dialog->raise();
    return false;
  }
  if (!widget || widget->isVisible()) {
    if (!widget) dropUp->setChecked(true);
    return false;
  }
  showSettingFloating(widget, dropUp, mode, true);
  return true;
}

void YCallMainWindowVideo_v2::cameraDropUpClick() {
  if (!openDropUp(cameraDropUp_, cameraSetting_, 0)) return;
  sendActionLog(phase_ == 2 ? 1150402 : 1150204);
}

void YCallMainWindowVideo_v2::micDropUpClick() {
  if (speakerSetting_ && microSetting_ && !speakerHosted_) {
    speakerSetting_->attachTo(microSetting_);
    speakerHosted_ = true;
  }
  if (!openDropUp(micDropUp_, microSetting_, 2)) return;
  if (speakerSetting_)
    connect(speakerSetting_, &YSpeakerSetting::settingOptionClicked, this,
            &YCallMainWindowVideo_v2::speakerOptionClicked, Qt::UniqueConnection);
  sendActionLog(phase_ == 2 ? 1150404 : 1150203);
}

void YCallMainWindowVideo_v2::speakerOptionClicked() {
  if (!shown_) return;
  report([](YUiEventCallback* c) { c->UiShowSettingEvent(1); });
  if (phase_ == 2) sendActionLog(1150405);
}

void YCallMainWindowVideo_v2::_showCameraSetting() {
  if (cameraSetting_ && !cameraSetting_->isVisible()) showSettingFloating(cameraSetting_, cameraButton_, 0, false);
}

void YCallMainWindowVideo_v2::_showMicroSetting() {
  if (microSetting_ && !microSetting_->isVisible()) showSettingFloating(microSetting_, micButton_, 2, false);
}

namespace {

template <class List, class Default>
int deviceCount(const List& others, const Default& fallback) {
  if (!others.empty()) return static_cast<int>(others.size());
  return fallback ? 1 : 0;
}

}  // namespace

void YCallMainWindowVideo_v2::onDeviceStateChange(int code) {
  callee_->checkMissingDevice(code);
  if (!missingDevicePopup_) {
    missingDevicePopup_ = std::make_shared<YMissingDevicePopup>(eventCallback_, this);
    missingDevicePopup_->hide();
  }
  if (!banner_) {
    banner_ = new YBanner(eventCallback_, this);
    connect(banner_, &YBanner::closeBanner, this, &YCallMainWindowVideo_v2::updateBannerMargins);
  }
  const int mics = device_ ? deviceCount(device_->otherMics, device_->defaultMic) : 0;
  const int speakers = device_ ? deviceCount(device_->otherSpeakers, device_->defaultSpeaker) : 0;
  const int cameras = device_ ? deviceCount(device_->otherCameras, device_->defaultCamera) : 0;
  auto unusable = [this](int textId, bool flagged, int count, YSettingObject* widget) {
    if (device_ && flagged && count > 0) {
      banner_->addMessage(textId, 1);
    } else {
      banner_->removeMessage(textId, 1);
    }
    if (widget) widget->checkMissingState();
  };
  auto refill = [](YSettingObject* widget) {
    if (widget && widget->isVisible()) widget->fillDeviceMenu();
  };
  switch (code) {
    case 3:
      if (device_ && mics == 1) banner_->removeMessage(153, 1);
      [[fallthrough]];
    case 4:
      if (device_ && mics == 0) banner_->addMessage(153, 1);
      refill(microSetting_);
      break;
    case 7:
      if (device_ && speakers == 1) banner_->removeMessage(154, 1);
      [[fallthrough]];
    case 8:
      if (device_ && speakers == 0) banner_->addMessage(154, 1);
      refill(speakerSetting_);
      break;
    case 11:
      if (device_) {
        banner_->removeMessage(155, 1);
        updateCameraButton();
      }
      [[fallthrough]];
    case 12:
      if (device_ && cameras == 0) {
        banner_->addMessage(155, 1);
        updateCameraButton();
      }
      refill(cameraSetting_);
      [[fallthrough]];
    case 24:
      missingDevicePopup_->removeMissing(152, false);
      banner_->removeMessage(155, 0);
      break;
    case 16:
      unusable(156, device_ && device_->micUnusable, mics, microSetting_);
      break;
    case 17:
      unusable(158, device_ && device_->cameraUnusable, cameras, cameraSetting_);
      break;
    case 18:
      unusable(157, device_ && device_->speakerUnusable, speakers, speakerSetting_);
      break;
    case 19:
      if (device_ && device_->micTooQuiet && mics > 0) {
        banner_->addMessage(159, 0);
      } else {
        banner_->removeMessage(159, 0);
      }
      break;
    case 20:
      missingDevicePopup_->removeMissing(150, true);
      banner_->removeMessage(153, 1);
      break;
    case 21:
      missingDevicePopup_->addMissing(150, true);
      banner_->addMessage(153, 1);
      break;
    case 22:
      missingDevicePopup_->removeMissing(151, true);
      banner_->removeMessage(154, 1);
      break;
    case 23:
      missingDevicePopup_->addMissing(151, true);
      banner_->addMessage(154, 1);
      break;
    case 25:
      missingDevicePopup_->addMissing(152, false);
      banner_->addMessage(155, 0);
      break;
    default:
      break;
  }
  updateBannerMargins();
  YDeviceSetting2* dialog = YDeviceSetting2::instance();
  if (!dialog->isHidden()) dialog->updateAcceptButton();
}

void YCallMainWindowVideo_v2::updateBannerMargins() {
  if (splitView_ || !banner_) return;
  const int top = banner_->hasMessages() ? 40 : 0;
  if (localArea_) localArea_->setContentsMargins(0, top, 0, 0);
  if (header_) header_->move(0, top);
}

// ---------------------------------------------------------------- settings tip

void YCallMainWindowVideo_v2::showDeviceChangedTip() {
  if (!YDeviceSetting2::instance()->isHidden()) return;
  if (tip_ && tipTimer_) {
    tipTimer_->start(10000);
    return;
  }
  if (!settingButton_) return;
  const QPoint at = settingButton_->mapToGlobal(QPoint(3, 0));
  tip_ = new Tip(this, 114, at, QColor(78, 200, 237, 240), 1);
  tipTimer_ = std::make_shared<QTimer>();
  tipTimer_->setSingleShot(true);
  connect(tipTimer_.get(), &QTimer::timeout, this, &YCallMainWindowVideo_v2::_hideSettingTip);
  connect(settingButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::_hideSettingTip,
          Qt::UniqueConnection);
  connect(tip_, &Tip::onExitClicked, this, &YCallMainWindowVideo_v2::_hideSettingTip);
  connect(tip_, &Tip::onTipClicked, this, &YCallMainWindowVideo_v2::_hideSettingTipAndOpenDevcSetting);
  connect(this, &YCallMainWindowVideo_v2::updateLanguageSignal, tip_, &Tip::updateLanguage);
  tip_->show();
  tipTimer_->start(10000);
}

void YCallMainWindowVideo_v2::_hideSettingTip() {
  if (tipTimer_) {
    tipTimer_->stop();
    tipTimer_.reset();
  }
  if (tip_) {
    tip_->close();
    tip_->deleteLater();
    tip_ = nullptr;
  }
}

void YCallMainWindowVideo_v2::_hideSettingTipAndOpenDevcSetting() {
  _hideSettingTip();
  report([](YUiEventCallback* c) { c->UiShowSettingEvent(1); });
}

void YCallMainWindowVideo_v2::_updateSettingTip() {
  if (tip_ && tip_->isVisible() && settingButton_) tip_->moveWind(settingButton_->mapTo(this, QPoint(10, 0)));
}

// ---------------------------------------------------------------- screen sharing

namespace {
const char* const kUnnamedScreen = "THE_MISTERIOUS_SCREEN";
}  // namespace

QScreen* YCallMainWindowVideo_v2::screenToShare() {
  const QList<QScreen*> screens = QGuiApplication::screens();
  return screens.isEmpty() ? nullptr : screens.last();
}

QScreen* YCallMainWindowVideo_v2::screenNamed(const QString& name) {
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen->name() == name || (screen->name().isEmpty() && name == kUnnamedScreen)) return screen;
  }
  return nullptr;
}

QRegion YCallMainWindowVideo_v2::borderMask(QSize size) {
  const QRect full(QPoint(0, 0), size);
  return QRegion(full).subtracted(QRegion(full.adjusted(3, 3, -3, -3)));
}

void YCallMainWindowVideo_v2::setShareTexts(int textId) {
  if (shareButton_) shareButton_->setToolTipTextId(textId, false);
  if (shareRow_) shareRow_->setChecked(textId);
}

void YCallMainWindowVideo_v2::vidBtnShareScreenClick() {
  YCALL_LOG(kLogMain, "vidBtnShareScreenClick");
  if (!shown_) return;
  if (sharingScreen_) {
    stopShare();
  } else {
    startShare();
  }
  refreshMicIndicators();
}

int YCallMainWindowVideo_v2::confirmShare() {
  shareSound_ = false;
  QPointer<YImagePopup> popup = new YImagePopup(100, 200, this);
  connect(popup, &YImagePopup::checkBoxChanged, this, [this](int state) { shareSound_ = state != 0; });
  connect(this, &YCallMainWindowVideo_v2::updateLanguageSignal, popup, &YImagePopup::updateLanguage);
  const int result = popup->exec();
  delete popup.data();
  return result;
}

void YCallMainWindowVideo_v2::startShare() {
  if (phase_ == 2) sendActionLog(1150409);
  if (shareButton_) shareButton_->setChecked(true);
  if (confirmShare() != 1 || !shown_) return;
  if (collapseButton_ && collapseButton_->isChecked() && !splitView_) {
    collapseButton_->setChecked(false);
    vidBtnHideLocalClick();
  }
  if (shareButton_) shareButton_->setChecked(false);
  setShareTexts(99);
  auto mini = new YCallMiniMainWindow(renderCallback_, partnerView(), renderType_, partnerUser_, this);
  connect(this, &YCallMainWindowVideo_v2::updateLanguageSignal, mini, &YCallMiniMainWindow::updateLanguage);
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    miniWindow_ = mini;
  }
  setFocus(Qt::OtherFocusReason);
  setFocusPolicy(Qt::StrongFocus);
  sharingScreen_ = true;
  updateCameraButton();
  if (auto local = localView()) {
    local->setShowDefaultImage(false);
    local->setAutoResize(true);
    local->setMirrored(false);
  }
  if (cameraSetting_) cameraSetting_->setShowDefaultImage(true);
  if (!border_) {
    border_ = new QFrame(nullptr);
    border_->setFrameStyle(QFrame::Box | QFrame::Plain);
    border_->setStyleSheet("border: 3px solid #db342e;");
    border_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                            Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
  }
  QScreen* screen = screenToShare();
  sharedScreenName_ = screen ? (screen->name().isEmpty() ? QString(kUnnamedScreen) : screen->name()) : QString();
  if (!sharedScreenName_.isEmpty()) {
    _changeGeometryScreenBorder();
    screenConnections_.push_back(
        connect(qApp, &QGuiApplication::screenRemoved, this, &YCallMainWindowVideo_v2::_screenRemoved));
    screenConnections_.push_back(
        connect(qApp, &QGuiApplication::screenAdded, this, &YCallMainWindowVideo_v2::_screenAdded));
    connectSharedScreen(screen);
    border_->show();
  }
  const std::string name = sharedScreenName_.toStdString();
  const bool sound = shareSound_;
  report([name, sound](YUiEventCallback* c) { c->UiShareScreenEvent(true, name, sound); });
}

void YCallMainWindowVideo_v2::connectSharedScreen(QScreen* screen) {
  if (!screen) return;
  screenConnections_.push_back(connect(screen, &QScreen::availableGeometryChanged, this,
                                       &YCallMainWindowVideo_v2::_changeGeometryScreenBorder));
}

void YCallMainWindowVideo_v2::dropShareBorder() {
  if (border_) {
    border_->close();
    border_->deleteLater();
    border_ = nullptr;
  }
  if (!sharedScreenName_.isEmpty()) {
    dropScreenConnections();
    sharedScreenName_.clear();
  }
}

void YCallMainWindowVideo_v2::dropScreenConnections() {
  for (const auto& connection : screenConnections_) disconnect(connection);
  screenConnections_.clear();
}

void YCallMainWindowVideo_v2::stopShare() {
  if (border_) border_->hide();
  report([](YUiEventCallback* c) { c->UiShareScreenEvent(false, std::string(), false); });
  if (auto local = localView()) {
    local->setAutoResize(true);
    local->setMirrored(true);
  }
  if (cameraSetting_) cameraSetting_->setShowDefaultImage(false);
  setShareTexts(98);
  YCallMiniMainWindow* mini = nullptr;
  {
    std::lock_guard<std::mutex> lock(frameMutex_);
    mini = miniWindow_;
    miniWindow_ = nullptr;
  }
  if (mini) {
    mini->close();
    mini->deleteLater();
  }
  miniWindowConnected_ = false;
  dropShareBorder();
  sharingScreen_ = false;
  updateCameraButton();
}

void YCallMainWindowVideo_v2::_changeGeometryScreenBorder() {
  if (!border_ || sharedScreenName_.isEmpty()) return;
  if (QScreen* screen = screenNamed(sharedScreenName_)) {
    border_->setGeometry(screen->geometry());
    border_->setMask(borderMask(screen->geometry().size()));
  }
  layoutLocalView();
  layoutPartnerView();
}

void YCallMainWindowVideo_v2::restoreWindow() {
  if (isMinimized()) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    showNormal();
  } else {
    show();
  }
}

void YCallMainWindowVideo_v2::_screenRemoved(QScreen* removed) {
  if (!border_ || sharedScreenName_.isEmpty()) return;
  // The removed screen is still listed while this signal runs.
  for (QScreen* screen : QGuiApplication::screens()) {
    if (screen == removed) continue;
    if (screen->name() == sharedScreenName_ || (screen->name().isEmpty() && sharedScreenName_ == kUnnamedScreen))
      return;
  }
  vidBtnShareScreenClick();
  restoreWindow();
  showScreenLostNotice();
}

void YCallMainWindowVideo_v2::showScreenLostNotice() {
  YPopup* popup = makeSingleButtonPopup(110, 128, 111, nullptr);
  if (!popup) return;
  connect(this, &YCallMainWindowVideo_v2::updateLanguageSignal, popup, &YPopup::updateLanguage);
  connect(this, &YCallMainWindowVideo_v2::closeWindowSignal, popup, &QWidget::close);
}

void YCallMainWindowVideo_v2::_screenAdded(QScreen*) {
  if (!border_ || sharedScreenName_.isEmpty()) return;
  QScreen* screen = screenNamed(sharedScreenName_);
  if (!screen) return;
  _changeGeometryScreenBorder();
  connectSharedScreen(screen);
  border_->show();
}

void YCallMainWindowVideo_v2::_showMiniWindowCall() {
  if (!shown_ || !miniWindow_) return;
  hide();
  QPixmap avatar = partnerAvatar_;
  auto partner = partnerView();
  miniWindow_->showMiniWindow(qualityLevel_, &avatar, partner && !partner->isShowDefaultImage());
  if (!miniWindowConnected_) {
    miniWindowConnected_ = true;
    connect(miniWindow_->endButton(), &QAbstractButton::clicked, this,
            &YCallMainWindowVideo_v2::_miniWindowEndcallClicked);
    connect(miniWindow_->shareButton(), &QAbstractButton::clicked, this,
            &YCallMainWindowVideo_v2::_miniWindowShareScreenClicked);
    connect(miniWindow_->expandButton(), &QAbstractButton::clicked, this,
            &YCallMainWindowVideo_v2::_miniWindowMaximizeClicked);
    connect(miniWindow_, &YCallMiniMainWindow::maximizeEvent, this,
            &YCallMainWindowVideo_v2::_miniWindowMaximizeClicked);
  }
}

void YCallMainWindowVideo_v2::_miniWindowEndcallClicked() {
  if (!shown_) return;
  if (miniWindow_) miniWindow_->close();
  if (endCallButton_) endCallButton_->click();
}

void YCallMainWindowVideo_v2::_miniWindowShareScreenClicked() {
  if (!shown_) return;
  restoreWindow();
  if (miniWindow_) miniWindow_->hide();
  vidBtnShareScreenClick();
}

void YCallMainWindowVideo_v2::_miniWindowMaximizeClicked() {
  if (!shown_) return;
  _showNomalWindowCall();
}

void YCallMainWindowVideo_v2::_showNomalWindowCall() {
  restoreWindow();
  if (miniWindow_) miniWindow_->hide();
}

void YCallMainWindowVideo_v2::_platformHideCall() {
  sounds()->stop();
  hide();
}

void YCallMainWindowVideo_v2::_platformShowCall() {
  showNormal();
  activateWindow();
  bringWindowToFront(this);
}

// ---------------------------------------------------------------- avatars and frames

void YCallMainWindowVideo_v2::_updateLocalAvatar(QPixmap pixmap) {
  if (!shown_) return;
  YCALL_LOG(kLogFlow, "_updateLocalAvatar");
  if (auto local = localView()) local->setAvatar(pixmap);
}

void YCallMainWindowVideo_v2::_updatePartnerAvatar(QPixmap pixmap) {
  if (!shown_) return;
  YCALL_LOG(kLogFlow, "_updatePartnerAvatar");
  partnerAvatar_ = pixmap;
  if (avatar_) avatar_->setPixmap(pixmap);
  if (auto partner = partnerView()) partner->setAvatar(pixmap);
  backgroundPicture_ = QPixmap();
  rebuildBackground();
}

void YCallMainWindowVideo_v2::renderLocalFrame(const webrtc::VideoFrame& frame) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (localView_) localView_->renderFrame(frame);
  if (cameraSetting_) cameraSetting_->renderFrame(0, frame);
}

void YCallMainWindowVideo_v2::renderLocalFrameBuffer(const RawVideoFrame& frame) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (localView_) localView_->renderFrameBuffer(frame);
}

void YCallMainWindowVideo_v2::renderPartnerFrame(int handle, const webrtc::VideoFrame& frame) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (partnerView_) partnerView_->renderFrame(frame);
  if (miniWindow_) miniWindow_->renderFrame(handle, frame);
}

}  // namespace rora_call
