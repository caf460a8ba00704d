/*
 * Takes a one-to-one call window through showing, dialling, the call and its end, then strips it
 * so the same object can serve the next call. showCall builds the widgets, the update methods set
 * the status text and phase_ (2 in a call, 3 once an end status is on show), and keepShowStatus
 * starts the timer that runs hideCall and _resetUi. With userRole_ false, callee_ is the window on
 * show until updateIncallState takes over. Window type, role and user records are read by
 * showCall, so they must be set before it.
 */
#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindowvideo_v2.h"
#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindowvideo_v2_internal.h"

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
#include "orlix_call_process/source/ui/control/avatar_placeholder.h"
#include "orlix_call_process/source/ui/control/avatarloader.h"
#include "orlix_call_process/source/ui/control/debuglabel.h"
#include "orlix_call_process/source/ui/control/overlaylabel.h"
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

// Q_INIT_RESOURCE cannot be used inside a namespace, so this wrapper stands before rora_call opens
// and the constructor calls it from within.
static void initCallWindowIcons() { Q_INIT_RESOURCE(callwindowicons); }

namespace rora_call {

using video_window::kBarHeight;
using video_window::kSvg;

namespace {

const char* const kIcons2 = ":/icon2/resources/offical-v2/";

// Looks the text up on each call, so running a label's setter again after a language change gives
// it the new wording.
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

// Makes just the incoming-call window and the icon. The widgets of this window wait for showCall,
// because their sizes depend on the window type, which is set later. The resources are registered
// before an icon path is read.
YCallMainWindowVideo_v2::YCallMainWindowVideo_v2(RenderWidgetCallback* renderCallback,
                                                 YUiEventCallback* eventCallback, QWidget* parent,
                                                 CallSoundPlayer* sounds)
    : QMainWindow(parent), renderCallback_(renderCallback), eventCallback_(eventCallback), sounds_(sounds) {
  YCALL_LOG(kLogFlow, "construct YCallMainWindowVideo_v2");
  initCallWindowIcons();
  callee_ = std::make_shared<YCalleeWindow>(eventCallback, parent, sounds);
  setWindowIcon(QIcon(":/icon/resources/offical/icon-video.ico"));
}

YCallMainWindowVideo_v2::~YCallMainWindowVideo_v2() {
  YCALL_LOG(kLogFlow, "destruct YCallMainWindowVideo_v2");
  // The views are dropped under the lock that localView() and partnerView() take. Code that
  // already holds a copy keeps its view alive until that copy goes.
  std::lock_guard<std::mutex> lock(frameMutex_);
  localView_.reset();
  partnerView_.reset();
}

CallSoundPlayer* YCallMainWindowVideo_v2::sounds() const {
  return sounds_ ? sounds_ : CallSoundPlayer::instance();
}

// The one place that tests the callback for null, so handlers can report without a check of their
// own; with no callback the report is dropped.
void YCallMainWindowVideo_v2::report(const std::function<void(YUiEventCallback*)>& fn) {
  if (eventCallback_) fn(eventCallback_);
}

void YCallMainWindowVideo_v2::sendActionLog(int code) {
  report([code](YUiEventCallback* c) { c->sendActionLog(code); });
}

// Type 1 gives a tall window, other types a 16:9 one. With 1040 pixels available, type 1 is 452 x
// 695; with 600 available and a title bar of 30 the height is 570 and the width 570 * 452 / 695 =
// 370. For the other types an available width of 1920 gives 960 x 540, and a width of 1000 is
// raised to 600 x 337.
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
  return QRect(windowPositionFor(QSize(w, h), available, titleBar), QSize(w, h));
}

// Centres the window, but puts it at the top when title bar and height do not fit with room to
// spare. A 960 x 540 window in 1920 x 1040 with a title bar of 30 goes to (480, 250); at an
// available height of 570 the test 570 < 570 fails and y is 0.
QPoint YCallMainWindowVideo_v2::windowPositionFor(QSize size, QRect available, int titleBar) {
  const int aw = available.width();
  const int ah = available.height();
  return QPoint((aw - size.width()) / 2, titleBar + size.height() < ah ? (ah - size.height()) / 2 : 0);
}

// Hours appear from 3600 seconds on: 3599 gives "59:59" and 3600 gives "01:00:00".
QString YCallMainWindowVideo_v2::timerText(int seconds) {
  const QTime time = QTime(0, 0).addSecs(seconds);
  return time.toString(seconds > 3599 ? "hh:mm:ss" : "mm:ss");
}

// An unknown level gives an empty string, which updateCallQuality takes as a sign to keep the
// colour it has.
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

// Returns a copy of the pointer made under the lock, so the caller can go on using the view after
// _resetUi has swapped it out of the member.
std::shared_ptr<RenderWidgetWrapper> YCallMainWindowVideo_v2::localView() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  return localView_;
}

std::shared_ptr<RenderWidgetWrapper> YCallMainWindowVideo_v2::partnerView() {
  std::lock_guard<std::mutex> lock(frameMutex_);
  return partnerView_;
}

// The timer object exists only from the first keepShowStatus to _resetUi, hence the null test.
// Active means that an end status is on show and hideCall is already scheduled.
bool YCallMainWindowVideo_v2::keepShowTimerActive() const { return keepShowTimer_ && keepShowTimer_->isActive(); }

// Must run before showCall, whose builders read the type for sizes, tooltips and the choice of
// buttons; widgets already built do not change with it.
void YCallMainWindowVideo_v2::setWindowType(int type) {
  windowType_ = type;
  if (type == 1) setWindowIcon(QIcon(":/icon/resources/offical/icon-audio.ico"));
}

// True makes showCall put this window up at once. False leaves the work to callee_ until the call
// is connected.
void YCallMainWindowVideo_v2::setUserRole(bool role) { userRole_ = role; }

// A non-empty alias wins over the user's own name. Without a partner record the result is an empty
// string.
QString YCallMainWindowVideo_v2::partnerDisplayName() const {
  if (!partnerUser_) return QString();
  return QString::fromStdString(partnerUser_->aliasName.empty() ? partnerUser_->getName() : partnerUser_->aliasName);
}

// ---------------------------------------------------------------- showing

void YCallMainWindowVideo_v2::showCall() {
  YCALL_LOG(kLogMain, "YCallMainWindowVideo_v2::showCall");
  // A second call while shown must stop here: _initVideoGeneric makes its widgets without looking
  // for old ones and would leave a first set behind the new one.
  if (shown_) {
    YCALL_LOG(kLogError, "reinit showcall");
    return;
  }
  // Runs before _initVideoGeneric, which puts the avatar, the labels and the local status box made
  // here into its layouts.
  _initGenericUi();
  keepDisplayOn(true);
  QApplication::setWindowIcon(windowIcon());
  // hideCall left the window with tool-tip flags. The real ones come back before the show, because
  // changing the flags of a window hides it.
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
    if (missingDevicePopup_ && missingDevicePopup_->hasFlaggedEntries()) missingDevicePopup_->showCentered();
  } else {
    // For an incoming call the widgets are built but stay hidden, so updateIncallState can show a
    // finished window as soon as the call connects.
    setVisible(false);
    _initVideoGeneric();
    setFocusPolicy(Qt::StrongFocus);
    callee_->showCall(windowType_);
  }
  shown_ = true;
  // Loads both pictures in threads, the local user's first, and skips a user whose record is not
  // set. The flag in the pair chooses which slot gets the picture.
  for (const auto& pair : {std::make_pair(localUser_, true), std::make_pair(partnerUser_, false)}) {
    if (!pair.first) continue;
    auto* loader = new AvatarLoader(nullptr, pair.first->getAvatar());
    connect(loader, &AvatarLoader::returnPixmapAvatar, this,
            pair.second ? &YCallMainWindowVideo_v2::_updateLocalAvatar : &YCallMainWindowVideo_v2::_updatePartnerAvatar);
    // The loader deletes itself once its thread ends, so nothing here owns it. The list holds
    // guarded pointers that turn null by then, and _resetUi uses it to let go of loads still
    // running.
    connect(loader, &QThread::finished, loader, &QObject::deleteLater);
    avatarLoaders_.push_back(loader);
    loader->start(QThread::InheritPriority);
  }
}

// Resets the state of the last call and makes the widgets that are missing. _resetUi clears the
// pointers of the avatar, labels and status box, so those are made anew for the next call, while
// debugLabel_ is not cleared there and lives on.
void YCallMainWindowVideo_v2::_initGenericUi() {
  YCALL_LOG(kLogFlow, "_initGenericUi");
  speakerOn_ = true;
  splitView_ = false;
  sharingScreen_ = false;
  fullScreen_ = false;
  statusTextId_ = -1;
  callSeconds_ = 0;
  if (!debugLabel_) {
    debugLabel_ = new DebugLabel(this, 13);
  }
  if (!avatar_) {
    avatar_ = new YAvatar(this);
    // The ring around the avatar is sized to match: updateDialingState uses 62 for 125 and 47 for
    // 95, half the side rounded down.
    const int side = windowType_ == 1 ? 125 : 95;
    avatar_->setFixedSize(side, side);
    avatar_->setBorder(5, QColor(250, 250, 250, 50));
  }
  if (!nameLabel_) {
    nameLabel_ = new QLabel(this);
    // Names come from users, so they are shown as plain text; automatic detection could take a
    // name with tags in it for markup.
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
  // The connection is made on each showCall and cut in _resetUi. UniqueConnection keeps a repeated
  // run from refreshing the label twice per language change.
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
    // The reminders carry their icon and line break as markup.
    localStatusText_->setTextFormat(Qt::RichText);
    localStatusText_->setStyleSheet("color: white;font-size: 14px;font-weight: 400;font-family: Inter;");
    localStatusText_->setAlignment(Qt::AlignCenter);
    row->addWidget(localStatusIcon_);
    row->addWidget(localStatusText_);
    localStatus_->hide();
  }
  if (!reminderTimer_) {
    reminderTimer_ = std::make_shared<QTimer>();
    // This is just the first interval; showLocalStatus restarts the timer with the time its
    // message needs.
    reminderTimer_->setInterval(3000);
    connect(reminderTimer_.get(), &QTimer::timeout, this, [this] {
      if (localStatusIcon_) localStatusIcon_->hide();
      if (localStatus_) localStatus_->hide();
    });
  }
  ensureBanner();
}

void YCallMainWindowVideo_v2::ensureBanner() {
  // Lets callers ask for the banner at any time without making two. _resetUi deletes it, and the
  // guarded pointer is then null again, so the next call gets a fresh one.
  if (banner_) return;
  banner_ = new YBanner(eventCallback_, this);
  banner_->enableActionLog();
  connect(banner_, &YBanner::closeBanner, this, &YCallMainWindowVideo_v2::updateBannerMargins);
}

// Builds and places the widgets of one call. It has no guards against a second run, so it relies
// on showCall running it once and on _resetUi clearing up afterwards.
void YCallMainWindowVideo_v2::_initVideoGeneric() {
  YCALL_LOG(kLogFlow, "_initVideoGeneric");
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a screen a 1280 x 720 area is assumed, so the size calculations still have numbers to
  // work on.
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 720);
  const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const QRect geometry = windowGeometryFor(windowType_, available, titleBar);
  YCALL_LOG(kLogMain, "backgroundSize %d-%d", geometry.width(), geometry.height());
  setObjectName("_background");
  setStyleSheet("#_background{background: #1A1A1A;}");
  // The minimum can widen the computed size: a type 1 window worked out as 370 x 570 becomes 420 x
  // 570 in the resize below.
  setMinimumSize(windowType_ == 1 ? QSize(420, 400) : QSize(500, 400));
  resize(geometry.size());
  // Placed by its size after the minimum-size clamp.
  move(windowPositionFor(size(), available, titleBar));

  backgroundLabel_ = new QLabel(this);
  backgroundLabel_->setObjectName("_backgroundWidget");
  backgroundLabel_->setStyleSheet("#_backgroundWidget{background: transparent;}");
  backgroundLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  backgroundLabel_->setGeometry(0, 0, width(), height() - kBarHeight);
  backgroundLabel_->show();
  // The header and the status area are created after these two calls, because Qt stacks later
  // siblings on top and both have to lie over the video.
  buildCallBar();
  buildMainArea();

  header_ = new QWidget(this);
  header_->setObjectName("vidHeaderWidget");
  header_->setStyleSheet("#vidHeaderWidget{background: rgba(0,0,0,50%); border-radius:0px;}");
  header_->setAttribute(Qt::WA_TransparentForMouseEvents);
  header_->setGeometry(0, 0, 62, 33);
  auto* headerLayout = new QVBoxLayout(header_);
  headerLayout->setContentsMargins(10, 0, 10, 0);
  // Over the partner's video, which repaints on every frame: paints its cached text.
  timerLabel_ = new OverlayLabel(header_);
  timerLabel_->setText("00:00");
  // Styled for the current quality level from the start, not only once the first quality report comes.
  timerLabel_->setStyleSheet(qualityStyle(qualityLevel_));
  timerLabel_->setMinimumHeight(25);
  timerLabel_->setAlignment(Qt::AlignCenter);
  headerLayout->addWidget(timerLabel_);
  // Stays hidden until updateIncallState, since there is no call time to show before that.
  header_->hide();

  statusArea_ = new QWidget(this);
  statusArea_->setStyleSheet("background-color: rgba(0, 0, 0, 0);color: rgb(255,255,255)");
  statusArea_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // It and its column lie over the video with a transparent background: a frame's repaint need
  // not paint that background through the style sheet.
  statusArea_->setAttribute(Qt::WA_NoSystemBackground);
  auto* statusGrid = new QGridLayout(statusArea_);
  statusGrid->setContentsMargins(0, 0, 0, 0);
  statusColumn_ = new QWidget(statusArea_);
  statusColumn_->setFixedSize(width(), 220);
  statusColumn_->setAttribute(Qt::WA_NoSystemBackground);
  auto* column = new QVBoxLayout(statusColumn_);
  column->setSpacing(5);
  column->addWidget(avatar_, 0, Qt::AlignTop | Qt::AlignHCenter);
  column->addWidget(nameLabel_, 0, Qt::AlignTop | Qt::AlignHCenter);
  column->addWidget(statusLabel_, 0, Qt::AlignTop | Qt::AlignHCenter);
  statusGrid->addWidget(statusColumn_, 0, 0, static_cast<Qt::Alignment>(164));
  // Shares its grid cell with the status column, so the reminder box appears over the column
  // instead of pushing it aside.
  statusGrid->addWidget(localStatus_, 0, 0, Qt::AlignCenter);
  avatar_->show();
  statusLabel_->show();
  // The audio window's column has room below the avatar for the partner's name.
  if (windowType_ == 1) nameLabel_->show();
  statusArea_->show();
  placeStatusArea();
  // The setters for user records only store them, so this is where the partner's name first
  // reaches the label, the avatar and the title.
  refreshNames();
}

// Works out the height of the area and its place above the call bar. With a 50-pixel bar, a type 1
// window 695 high has m = 322 and c / 2 = 110, so y is 322 - 110 + 50 = 262. For other types c is
// the full window height, m is below c / 2 and y is 50.
void YCallMainWindowVideo_v2::placeStatusArea() {
  if (!statusArea_) return;
  const int c = windowType_ == 1 ? 220 : height();
  statusArea_->resize(width(), c);
  if (statusColumn_) statusColumn_->setFixedSize(width(), 220);
  const int m = (height() - kBarHeight) / 2;
  statusArea_->move(0, m < c / 2 ? 50 : m - c / 2 + 50);
}

// Builds the bar at the bottom edge. Items are made for all window types and then hidden where
// they do not apply, so code elsewhere can reach the share and split buttons in a type 1 window
// too.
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
  // Ending is an action, not a state, so this button must not toggle as the microphone and camera
  // buttons do.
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
  // Sharing needs a connected call: updateIncallState enables the button and its menu row for
  // window type 3, and showEndView disables the button again.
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
  // Checked means that the menu is closed. A click toggles the button before the handler runs, so
  // the first click finds it unchecked and opens the menu.
  moreButton_->setChecked(true);
  moreButton_->hide();
  connect(moreButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::vidBtnMoreClick);
  rightRow->addWidget(splitButton_);
  rightRow->addWidget(settingButton_);
  rightRow->addWidget(moreButton_);
  // The three groups share the same cells and differ in alignment. That keeps the middle group
  // centred on the bar, however wide the left and right groups are.
  grid->addWidget(left, 0, 0, 2, 2, Qt::AlignLeft);
  grid->addWidget(centre, 0, 0, 2, 2, Qt::AlignCenter);
  grid->addWidget(right, 0, 0, 2, 2, Qt::AlignRight);
  if (windowType_ == 1 || !uiOption_.showShareScreenBtn) shareButton_->hide();
  if (windowType_ == 1) splitButton_->hide();
  // The order is a priority list for fitCallBarItems. The first two entries are never hidden for
  // lack of room and the rest drop out from the end, so in a type 3 window the split button goes
  // first, then settings, then share.
  if (windowType_ == 1)
    callBarItems_ = {centre, moreButton_.data(), settingButton_.data()};
  else
    callBarItems_ = {centre, moreButton_.data(), shareButton_.data(), settingButton_.data(), splitButton_.data()};
  // Comes after the more button is made, because the menu is anchored to it.
  buildCallBarMenu();
  callBar_->show();
}

// Offers call bar actions as rows, wired to the same handlers as the buttons, so an action stays
// within reach when its button no longer fits.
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

// Returns how many leading items fit; the first two are always counted. With widths 240, 32, 40,
// 40, 40 and a bar of 360, the room is 88, then 48, then 8, and the last 40 does not fit, so the
// result is 4. An item exactly as wide as the room left counts as not fitting. Lists shorter than
// two are returned whole.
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
  // An item that has been destroyed counts as width 0, which keeps the indexes in step with
  // callBarItems_.
  for (const auto& item : callBarItems_) widths.push_back(item ? item->width() : 0);
  const size_t fit = fittingCallBarItems(widths, width());
  for (size_t i = 2; i < callBarItems_.size(); ++i) {
    QWidget* item = callBarItems_[i];
    if (!item) continue;
    // The share button stays hidden while the call's options forbid sharing.
    const bool allowed = item != shareButton_.data() || uiOption_.showShareScreenBtn;
    item->setVisible(i < fit && allowed);
  }
  // Shown just when something was left out. A share button hidden by the options does not count as
  // left out.
  moreButton_->setVisible(fit < callBarItems_.size());
}

void YCallMainWindowVideo_v2::vidBtnHideLocalClick() {
  YCALL_LOG(kLogMain, "vidBtnHideLocalClick");
  // The handler needs the collapse button and the local area, which may not exist in the current
  // layout.
  if (!shown_ || !collapseButton_ || !localArea_) return;
  if (!collapseAnimation_) collapseAnimation_ = std::make_shared<QPropertyAnimation>(localArea_.data(), "maximumWidth");
  // A quick second click can come while the animation still runs, so it is stopped before its
  // values are replaced.
  collapseAnimation_->stop();
  collapseAnimation_->setDuration(200);
  // The click has already toggled the button, so its state is the wanted one: checked opens the
  // strip. The animation moves the maximum width between 30 pixels and a limit of 1000 on opening,
  // and from a quarter of the window down to 30 on closing.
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
  // The row is given a text id here, not a flag: 95 while in full screen and 94 otherwise, the id
  // it was created with.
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
  // The menu and the device popups should not be open together, so visible ones fade out when the
  // menu opens.
  for (YSettingObject* widget : {static_cast<YSettingObject*>(microSetting_.data()), static_cast<YSettingObject*>(cameraSetting_.data())})
    if (widget && widget->isVisible()) widget->fadeOut();
}

// ---------------------------------------------------------------- progress

void YCallMainWindowVideo_v2::setStatus(int textId) {
  // The id is kept as well as shown: a language or alias change rebuilds the text from it, and
  // vidBtnEndcallClick reads it to tell how far dialling had got.
  statusTextId_ = textId;
  refreshStatusLabel();
}

void YCallMainWindowVideo_v2::refreshStatusLabel() {
  if (!statusLabel_) return;
  // Status 1 is the one text that carries the partner's name, shortened to 100 pixels. This is why
  // updatePartnerAliasName refreshes the label for that id alone.
  if (statusTextId_ == 1) {
    statusLabel_->setText(textOf(1) + " " + elidedText(partnerDisplayName(), statusLabel_->font(), 100));
  } else {
    statusLabel_->setText(textOf(statusTextId_));
  }
}

void YCallMainWindowVideo_v2::dropRing() {
  if (!ring_) return;
  // deleteLater waits for the event loop, so the ring is detached first and does not keep
  // following the avatar until then.
  ring_->detach();
  ring_->deleteLater();
  ring_ = nullptr;
}

void YCallMainWindowVideo_v2::updateDialingState() {
  YCALL_LOG(kLogFlow, "updateDialingState");
  setStatus(0);
  sounds()->playConnecting();
  // Removes a ring left from an earlier dialling state, so that two never run around the same
  // avatar.
  dropRing();
  if (avatar_) {
    ring_ = new YEffectRunRing(this);
    // Half the avatar's side as set in _initGenericUi, so the ring follows the edge of the disc.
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
  // Restarts the ring from dialling with a new value. If there is none, no new ring is made.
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
  // The ring belongs to dialling; once the partner's side rings, the sound takes over and it is
  // removed.
  dropRing();
}

void YCallMainWindowVideo_v2::updateCallerConnectingState() {
  YCALL_LOG(kLogFlow, "updateCallerConnectingState");
  setStatus(8);
}

void YCallMainWindowVideo_v2::updateCalleeIncomingCallState() {
  YCALL_LOG(kLogFlow, "updateCalleeIncomingCallState");
  // Just the id is stored, without refreshing the label, because callee_ is the window that shows
  // this state. Window type 3 takes text 4 and the others text 3.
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
  // From here on the end of the call is shown in this window, also for an incoming call, and the
  // action logs use their in-call codes.
  phase_ = 2;
  // No visible change: the banner has one look before and during a call.
  if (banner_) banner_->setInCall();
  if (backgroundLabel_) backgroundLabel_->hide();
  if (auto local = localView()) local->setOverlayFlags(true, true);
  layoutLocalView();
  // For an incoming call this is where callee_ hands over: it is hidden and this window comes to
  // the front. The layout is prepared now because the dialling state, which does it for an
  // outgoing call, was never entered.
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
    // With such entries in the missing-device popup the button is forced off first, so the test
    // below takes the branch that reports the camera as off.
    if (missingDevicePopup_ && missingDevicePopup_->hasUnflaggedEntries() && cameraButton_) {
      cameraButton_->setChecked(false);
    }
    // Only the off state is reported; a checked button is just logged.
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
  // Each timeout adds one second to the call time, so the interval has to be close to exact. Qt's
  // default coarse timer may be off by about five percent, which would show up in a long call.
  incallTimer_->setTimerType(Qt::PreciseTimer);
  connect(incallTimer_.get(), &QTimer::timeout, this, &YCallMainWindowVideo_v2::_increaseTimeIncall);
  incallTimer_->start(1000);
  // Ends the connecting or ringback sound left over from the earlier states.
  sounds()->stop();
  if (ring_) ring_->detach();
  if (!debugButton_) {
    debugButton_ = new YButton(this);
    debugButton_->initIcon(QIcon(":/icon/resources/offical/debug.svg").pixmap(20, 20), QSize(20, 20), QPixmap(), 1);
    connect(debugButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::_toogleDebug);
  }
  debugButton_->setVisible(uiOption_.showDebugInfo);
  placeDebugButton();
  refreshMicIndicators();
}

void YCallMainWindowVideo_v2::placeDebugButton() {
  // Beside the call timer, not over it.
  if (!debugButton_ || !header_) return;
  // QRect::right() is the last pixel inside, so with the header at 0 and 62 wide it is 61, and the
  // button starts at x = 67. A button 20 high in the 33 high header gets y = 6.
  const QRect h = header_->geometry();
  debugButton_->move(h.right() + 6, h.top() + (h.height() - debugButton_->height()) / 2);
  debugButton_->raise();
}

void YCallMainWindowVideo_v2::updateEndingState() {
  YCALL_LOG(kLogFlow, "updateEndingState");
  // Nothing is hidden here. With the flag off, handlers that test shown_ do nothing, and
  // keepShowStatus returns before it builds the end view, so a status to be shown must be sent
  // before this.
  shown_ = false;
}

// ---------------------------------------------------------------- ending

void YCallMainWindowVideo_v2::keepShowStatus(int status, int durationMs) {
  YCALL_LOG(kLogMain, "YCallMainWindowVideo_v2::keepShowStatus: %d", status);
  // An incoming call that was never connected ends in the callee window, which shows the status
  // itself. This window then just runs the timer that leads to hideCall.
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
  // An active timer means the end view is already up, so a second status neither rebuilds it nor
  // plays its sound again.
  if (!keepShowTimer_->isActive()) {
    showEndView();
    sounds()->playForEndStatus(status);
  }
  // The first end status wins. A later one changes neither the text nor the time left.
  if (phase_ == 3) return;
  switch (status) {
    case 106: {
      setStatus(9);
      // The name is taken from the label, where it may already be shortened, and is shortened
      // again to 150 pixels for the toasts.
      const QString name = elidedText(nameLabel_ ? nameLabel_->text() : QString(), font(), 150);
      YToast::showText(name + textOf(106), this, durationMs);
      // Without a partner record the id 0 is used for the notification.
      const int partnerId = partnerUser_ ? partnerUser_->userId : 0;
      ToastCornerManager::instance()->addToast(partnerId, name, textOf(106), partnerAvatar_, nullptr, 0);
      const std::string id = std::to_string(partnerId);
      ToastCornerManager::instance()->showNotification(id, id, "partner_endcall", false);
      break;
    }
    // The popup has to follow this window, so it is tied to both signals: it is translated with
    // the rest of the window and closed when hideCall emits closeWindowSignal.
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
  // Set after the end view and the status are done, because showEndView tests for phase 2 to
  // decide whether the call bar is shown.
  phase_ = 3;
  keepShowTimer_->start(durationMs);
}

// Turns the call layout into the end layout without destroying it; the widgets are freed later by
// _resetUi. Both views switch to their default image, so no last frame stays visible.
void YCallMainWindowVideo_v2::showEndView() {
  for (const auto& view : {localView(), partnerView()})
    if (view) view->setShowDefaultImage(true);
  if (localArea_) localArea_->hide();
  if (partnerArea_) partnerArea_->hide();
  placeStatusLabel(false);
  if (avatar_) avatar_->show();
  if (statusLabel_) statusLabel_->show();
  if (windowType_ == 1 && nameLabel_) nameLabel_->show();
  if (backgroundLabel_) backgroundLabel_->show();
  if (header_) header_->hide();
  // These buttons act on a running call, so they are disabled. The end-call button stays usable
  // and then closes the window through vidBtnEndcallClick.
  for (YButton* button : {cameraButton_.data(), micButton_.data(), moreButton_.data(), shareButton_.data()})
    if (button) button->setButtonEnabled(false);
  if (ring_) ring_->detach();
  if (timerLabel_) timerLabel_->hide();
  if (phase_ == 2 && callBar_) callBar_->show();
  if (menu_) menu_->hide();
  if (miniWindow_) {
    miniWindow_->hide();
    if (border_) border_->hide();
    // Cleared with the mini window, because a later focus loss would otherwise run the sharing
    // branch of focusOutEvent.
    sharingScreen_ = false;
  }
  if (missingDevicePopup_) missingDevicePopup_->hide();
}

// Puts a bar with close and recall in the place of the call bar, with the same position and size,
// and closes the old one at the end.
void YCallMainWindowVideo_v2::showAfterCallBar() {
  afterCallBar_ = new QWidget(this);
  afterCallBar_->setObjectName("_aftercallBottomWidget");
  afterCallBar_->setStyleSheet("#_aftercallBottomWidget{background: black;}");
  afterCallBar_->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
  // The bar's margins are its layout's only ones: the style's default layout margins would push the
  // 40-pixel buttons below the 50-pixel bar and out of the window.
  auto* row = new QHBoxLayout(afterCallBar_);
  row->setContentsMargins(5, 0, 5, 0);
  auto* group = new QWidget(afterCallBar_);
  group->setFixedWidth(240);
  auto* groupRow = new QHBoxLayout(group);
  groupRow->setSpacing(30);
  groupRow->setContentsMargins(0, 5, 0, 5);
  closeButton_ = roundButton(group, QString(kIcons2) + "close.svg", QString(kIcons2) + "close_selected.svg",
                             QString(kIcons2) + "close_disable.svg", 190);
  closeButton_->setCheckable(false);
  const QString accept = windowType_ == 3 ? "accept_videocall" : "accept_audiocall";
  recallButton_ = roundButton(group, QString(kIcons2) + accept + ".svg", QString(kIcons2) + accept + "_selected.svg",
                              QString(kIcons2) + accept + "_disabled.svg", 191);
  recallButton_->setCheckable(false);
  // Close shares the handler of the end-call button. By the time the user can click, the
  // keepShowTimer_ is running, so the handler goes straight to hideCall and reports no end of
  // call.
  connect(closeButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::vidBtnEndcallClick);
  connect(recallButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::vidBtnRecallClick);
  groupRow->addWidget(closeButton_);
  groupRow->addWidget(recallButton_);
  row->addWidget(group, 0, Qt::AlignCenter);
  afterCallBar_->show();
  if (callBar_) callBar_->close();
}

// The single way out of a call, reached from the timer, the buttons and the close event. It closes
// what hangs on closeWindowSignal, hides the window, clears it and reports that it is done.
void YCallMainWindowVideo_v2::hideCall() {
  YCALL_LOG(kLogMain, "YCallMainWindowVideo_v2::hideCall");
  if (!userRole_) callee_->hideCall();
  emit closeWindowSignal();
  // Saved for showCall to put back. With tool-tip flags the idle window has no taskbar entry
  // between calls.
  savedFlags_ = windowFlags();
  hasSavedFlags_ = true;
  setWindowFlags(Qt::ToolTip);
  shown_ = false;
  _hideSettingTip();
  sounds()->stop();
  hide();
  _resetUi();
  // Reported after the reset, so a listener that prepares the next call finds cleared widgets and
  // state.
  report([](YUiEventCallback* c) { c->OnFinishedHide(); });
  keepDisplayOn(false);
  YCALL_LOG(kLogMain, "YCallMainWindowVideo_v2::endhideCall");
}

// Brings the object back to where showCall can build a new call. User records, window type and
// role are kept; options return to their defaults and must be sent again for the next call.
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
  // The window serves the next call too: that call starts without this partner's picture (it
  // may have none, or none that loads), and a load of this call still running lets go, so
  // its answer cannot reach the next call.
  for (const QPointer<AvatarLoader>& loader : avatarLoaders_) {
    if (!loader) continue;
    // Cuts just the connections to this window. The loader's own finished-to-deleteLater
    // connection remains, so it still frees itself.
    disconnect(loader, nullptr, this, nullptr);
    loader->quit();
  }
  avatarLoaders_.clear();
  partnerAvatar_ = QPixmap();
  backgroundPicture_ = QPixmap();
  // The animation works on an area of the old layout, so it goes too, and the next call makes one
  // for its own area.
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
  _resetMenuSetting();
  std::shared_ptr<RenderWidgetWrapper> local;
  std::shared_ptr<RenderWidgetWrapper> partner;
  {
    // The members are emptied under the lock, but the views are released after it, so code asking
    // for a view does not have to wait while widgets are destroyed. From then on it gets null.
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
  // Deleted at once, unlike the areas below. Deleting null does nothing, so a missing banner needs
  // no test.
  delete banner_.data();
  // Deletion is deferred because this can run inside a click handler of a button in one of these
  // areas: the close and recall buttons both lead here through hideCall.
  for (QWidget* area : {static_cast<QWidget*>(backgroundLabel_.data()), mainArea_.data(), statusArea_.data(),
                        header_.data(), callBar_.data(), afterCallBar_.data(), localStatus_.data(),
                        static_cast<QWidget*>(avatar_.data()), static_cast<QWidget*>(nameLabel_.data()),
                        static_cast<QWidget*>(statusLabel_.data()), static_cast<QWidget*>(debugButton_.data())}) {
    if (area) area->deleteLater();
  }
  // The objects still exist until the event loop runs, so guarded pointers are not null yet. They
  // are cleared by hand, otherwise the tests in _initGenericUi would keep widgets that are about
  // to vanish.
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
  // Cuts all receivers of the two signals, including the status label refresh, which
  // _initGenericUi connects again for the next call.
  disconnect(this, &YCallMainWindowVideo_v2::updateLanguageSignal, nullptr, nullptr);
  disconnect(this, &YCallMainWindowVideo_v2::closeWindowSignal, nullptr, nullptr);
}

void YCallMainWindowVideo_v2::vidBtnEndcallClick() {
  YCALL_LOG(kLogMain, "vidBtnEndcallClick");
  // The logged code tells whether the call was connected, dialled with success (status 1) or still
  // dialling (status 0). Other states log nothing.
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
  // The call is already over and just its end view is up, so the window closes and no second end
  // is reported.
  if (keepShowTimerActive()) {
    hideCall();
    return;
  }
  sounds()->stop();
  hide();
  // The window disappears first and the end is reported 200 ms later. With this object as context
  // the report is cancelled if the window is destroyed before then.
  QTimer::singleShot(200, this, [this] { report([](YUiEventCallback* c) { c->UiEndCallEvent(); }); });
}

void YCallMainWindowVideo_v2::closeEvent(QCloseEvent* event) {
  YCALL_LOG(kLogMain, "closeEvent");
  // Follows the path of vidBtnEndcallClick, but with its own log codes and with UiCloseEvent, so
  // the callback can tell a closed window from a pressed button.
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
  // Partner and type are copied before hideCall, so the recall does not depend on what the reset
  // or the OnFinishedHide listener does to the members.
  auto partner = partnerUser_;
  const int type = windowType_;
  hideCall();
  report([partner, type](YUiEventCallback* c) { c->UiRecallEvent(partner, type); });
}

void YCallMainWindowVideo_v2::changeEvent(QEvent* event) {
  // Logs minimising during a connected call and nothing else; the event goes on to the base class
  // in all cases.
  if (event->type() == QEvent::WindowStateChange && phase_ == 2 && isVisible() &&
      (windowState() & Qt::WindowMinimized)) {
    sendActionLog(1150412);
  }
  QMainWindow::changeEvent(event);
}

// ---------------------------------------------------------------- controls and indicators

void YCallMainWindowVideo_v2::refreshMicIndicators() {
  // Called after most changes to microphones, cameras and layout, so it tests each widget and does
  // nothing outside a shown call.
  if (!shown_) return;
  if (localMicOff_ && micButton_) localMicOff_->setVisible(!micButton_->isChecked());
  if (partnerMicOff_) partnerMicOff_->setVisible(!partnerMicOn_);
  // In a type 1 window the partner's name bar appears just while the microphone is off.
  if (windowType_ == 1 && partnerNameBar_) partnerNameBar_->setVisible(!partnerMicOn_);
}

void YCallMainWindowVideo_v2::updateCameraButton() {
  if (windowType_ != 3 || !cameraButton_) return;
  // Without a device record yet, a camera is assumed. The button is disabled when the record lists
  // no cameras, and also while the screen is shared.
  const bool noCamera = device_ && device_->otherCameras.empty();
  cameraButton_->setButtonEnabled(!sharingScreen_ && !noCamera);
}

void YCallMainWindowVideo_v2::showLocalStatus(int textId, int restartMs, bool showIcon) {
  if (!localStatus_ || !localStatusText_) return;
  localStatusText_->setText(textOf(textId));
  if (localStatusIcon_) localStatusIcon_->setVisible(showIcon);
  localStatus_->show();
  localStatus_->raise();
  // With 0 the timer is left alone, so the message stays until something hides it; push-to-talk
  // uses this.
  if (restartMs > 0 && reminderTimer_) reminderTimer_->start(restartMs);
}

void YCallMainWindowVideo_v2::vidBtnMicClick() {
  YCALL_LOG(kLogMain, "vidBtnMicClick");
  if (!shown_ || !micButton_) return;
  // The click has already toggled the button, so unchecked means that the user has just muted. The
  // callback gets 1 for muted and 0 for open.
  const bool muted = !micButton_->isChecked();
  report([muted](YUiEventCallback* c) { c->UiMuteEvent(muted ? 1 : 0); });
  if (!muted) {
    // Opening the microphone makes the reminder untrue, so both its timer and its box go at once.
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
    // Undoes the toggle made by the click and reports nothing, since there is a missing-device
    // entry in the way.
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
  // While the precall menu is open or the screen is shared, a camera state from outside must not
  // change the button or the pictures.
  if (precallMenu_ || sharingScreen_) return;
  // setChecked does not emit clicked, so this does not send the state back through
  // vidBtnCameraClick.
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
  // With the microphone already open there is nothing to do, and spaceUnmuted_ stays false, so
  // releasing the key will not mute the user.
  if (!micButton_ || micButton_->isChecked()) return;
  spaceUnmuted_ = true;
  // Goes through the normal click, so the mute event and the indicators follow. That handler also
  // hides the status box and stops its timer, so the push-to-talk message has to come after it.
  micButton_->click();
  if (localStatusIcon_) localStatusIcon_->hide();
  showLocalStatus(44, 0, false);
}

void YCallMainWindowVideo_v2::endPushToTalk() {
  // Mutes again only what startPushToTalk opened, so a second call, from key release and then
  // focus loss, has no effect.
  if (!spaceUnmuted_) return;
  spaceUnmuted_ = false;
  if (micButton_) micButton_->click();
  // The click above brings up the muted reminder, which is hidden again because the user muted by
  // letting go of the key.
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
  // Once the focus is gone, the release of the space key goes to another window, and the
  // microphone would stay open.
  endPushToTalk();
  emit focusOutSignal();
  QMainWindow::focusOutEvent(event);
  if (!sharingScreen_) return;
  // Focus that moved into one of this call's own device popups does not count as leaving, so the
  // mini window is not brought up over it.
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
  // Just stored; showCall starts the load of the picture, so a record that arrives later does not
  // change the picture of a call already shown.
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
  // Shortened to the label's maximum width of 300 pixels, so a long name does not spill over.
  if (nameLabel_) nameLabel_->setText(elidedText(name, nameLabel_->font(), nameLabel_->maximumWidth()));
  if (avatar_) {
    // Until a picture arrives (and for a partner who has none) the disc shows the initials.
    avatar_->setInitials(avatarInitials(name));
    const auto colours = avatarColours(name);
    avatar_->setPlaceholderColours(colours.first, colours.second);
  }
  setWindowTitle(textOf(29) + " - " + name);
  layoutPartnerView();
}

void YCallMainWindowVideo_v2::updatePartnerAliasName(const std::string& alias) {
  YCALL_LOG(kLogFlow, "updatePartnerAliasName");
  // Writes into the shared record, so other holders of that record see the alias too. An empty
  // alias brings the user's own name back.
  if (partnerUser_) partnerUser_->aliasName = alias;
  refreshNames();
  if (statusTextId_ == 1) refreshStatusLabel();
  callee_->updatePartnerAliasName(alias);
}

void YCallMainWindowVideo_v2::updateCallQuality(int level) {
  YCALL_LOG(kLogFlow, "updateCallQuality");
  // Kept even if no timer label exists yet, because _initVideoGeneric styles the new label from
  // it.
  qualityLevel_ = level;
  const QString style = qualityStyle(level);
  if (timerLabel_ && !style.isEmpty()) timerLabel_->setStyleSheet(style);
  if (miniWindow_ && miniWindow_->isVisible()) miniWindow_->updateCallQuality(level);
}

void YCallMainWindowVideo_v2::_increaseTimeIncall() {
  // Counts ticks of incallTimer_ and does not read a clock. The count starts at 0 in
  // _initGenericUi, so the first tick shows "00:01".
  ++callSeconds_;
  const QString text = timerText(callSeconds_);
  if (timerLabel_) timerLabel_->setText(text);
  if (miniWindow_ && miniWindow_->isVisible()) miniWindow_->setDurationText(text);
}

void YCallMainWindowVideo_v2::updateUiOption(std::shared_ptr<YShowCallSetting> option) {
  if (!option) return;
  // Copied, so later changes to the caller's object have no effect here.
  uiOption_ = *option;
  if (debugButton_) debugButton_->setVisible(uiOption_.showDebugInfo);
  if (shareButton_) shareButton_->setVisible(uiOption_.showShareScreenBtn && windowType_ != 1);
  // The visibility set just above looks at options and type alone; this step then hides what the
  // bar has no room for.
  fitCallBarItems();
}

void YCallMainWindowVideo_v2::_toogleDebug() {
  if (debugLabel_) debugLabel_->setVisible(!debugLabel_->isVisible());
}

void YCallMainWindowVideo_v2::updateCallStats(std::shared_ptr<YCallStatInfo> stats) {
  // The statistics text is not built while the debug label is hidden, so reports cost next to
  // nothing then.
  if (!stats || !debugLabel_ || !debugLabel_->isVisible()) return;
  stats->rendererText = renderType_ == 1 ? "OpenGl" : "NoOpenGl";
  debugLabel_->setWideText(std::wstring());
  debugLabel_->setText(QString::fromStdString(callStatsToText(*stats)));
}

void YCallMainWindowVideo_v2::translateUi() {
  callee_->updateLanguage();
  refreshMicIndicators();
  // Texts made from ids are rebuilt by the receivers of this signal, among them the status label
  // and an open end popup.
  emit updateLanguageSignal();
}

void YCallMainWindowVideo_v2::showLoadingStatus(int code) {
  // These notices are about a running call, so one that arrives before or after it is ignored.
  if (phase_ != 2) return;
  struct Notice {
    int code;
    bool loadingIcon;
    int text;
    int second;
    bool named;
  };
  // Code 1, for example, shows texts 60 and 66 with a loading icon and then hands the toast the
  // partner's name, while code 4 shows texts 64 and 63 without icon or name.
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
  // Plays for any code, also one the table does not have; hideLoadingStatus stops it.
  sounds()->playDisconnect();
  refreshMicIndicators();
}

void YCallMainWindowVideo_v2::hideLoadingStatus() {
  if (phase_ != 2) return;
  YToast::hideIfIdle();
  sounds()->stopDisconnect();
  refreshMicIndicators();
}

}  // namespace rora_call
