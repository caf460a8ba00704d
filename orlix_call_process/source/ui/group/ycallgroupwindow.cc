/*
 * Runs the group call window from ringing to teardown. showCall builds the widget tree,
 * updateIncallState turns it into a running call, and hideCall ends in resetWindow, which prepares
 * the object for the next call. Partner tiles live in a map by user id and again in a list that
 * gives their order; the local user's tile is kept apart. Partner events change a tile, then
 * _updateRenderLayout places the tiles, _resizeAllVideoWidget sizes them and records the video
 * quality wanted per partner, and a short timer reports those in one batch. Engine threads deliver
 * frames under _tileMutex, so changes to the tile map, the local tile or the camera preview
 * pointer take that lock.
 */
#include "orlix_call_process/source/ui/group/ycallgroupwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopWidget>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "orlix_call_process/source/ui/control/avatarloader.h"
#include "orlix_call_process/source/ui/control/debuglabel.h"
#include "orlix_call_process/source/ui/control/overlaylabel.h"
#include "orlix_call_process/source/ui/control/popupsharescreenerror.h"
#include "orlix_call_process/source/ui/control/tip.h"
#include "orlix_call_process/source/ui/control/toastcorner.h"
#include "orlix_call_process/source/ui/control/yactionitem.h"
#include "orlix_call_process/source/ui/control/yavatar.h"
#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/control/ybuttonwrapper.h"
#include "orlix_call_process/source/ui/control/ycamerasetting.h"
#include "orlix_call_process/source/ui/control/ydevicesettingv2.h"
#include "orlix_call_process/source/ui/control/ymenusetting.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "orlix_call_process/source/ui/control/ymissingdevicepopup.h"
#include "orlix_call_process/source/ui/control/ysharedwindowspicker.h"
#include "orlix_call_process/source/ui/control/yspeakersetting.h"
#include "orlix_call_process/source/ui/group/groupstyle.h"
#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsborder.h"
#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsmanager.h"
#include "orlix_call_process/source/ui/windows/callsoundplayer.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"
#include "orlix_call_process/source/ui/ycalleewindow.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "platform/rtc/time_utils.h"

// Q_INIT_RESOURCE declares an external function where it is expanded, so it has to stand outside
// any namespace. That is why this helper sits at file scope and the constructor merely calls it.
// Without the call, resources linked in from a static library may not be registered and the icon
// paths would find nothing.
static void initGroupResources() {
  Q_INIT_RESOURCE(groupicons);
  Q_INIT_RESOURCE(callicons);
  Q_INIT_RESOURCE(callwindowicons);
}

namespace rora_call {
namespace {

QString text(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

// The number of devices of a kind is the length of its list, which holds the chosen device too.
// Without a record there is no count (-1), so no count condition holds.
int micCount(const YCallDevice::Ptr& d) { return d ? static_cast<int>(d->otherMics.size()) : -1; }
int speakerCount(const YCallDevice::Ptr& d) { return d ? static_cast<int>(d->otherSpeakers.size()) : -1; }
int cameraCount(const YCallDevice::Ptr& d) { return d ? static_cast<int>(d->otherCameras.size()) : -1; }

// Going through QIcon lets one helper serve both svg and png resources: an svg is drawn at the
// asked size, a larger png is scaled down, and a smaller png is not enlarged.
QPixmap icon(const char* resource, int w, int h) { return QIcon(resource).pixmap(w, h); }

// The call time: minutes and seconds below an hour, then hours that keep counting past a day.
QString callTimeText(int seconds) {
  // For 3725 seconds h is 1, m is 62 % 60 = 2 and s is 5, which gives "01:02:05"; 65 seconds give
  // "01:05". The hours are not wrapped, so 90000 seconds read "25:00:00".
  const int h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
  if (seconds >= 3600) return QString::asprintf("%02d:%02d:%02d", h, m, s);
  return QString::asprintf("%02d:%02d", m, s);
}

}  // namespace

YCallGroupWindow::YCallGroupWindow(RenderWidgetCallback* renderCallback, YUiEventCallback* uiEventCallback,
                                   QWidget* parent)
    : QWidget(parent), _renderCallback(renderCallback), _uiEventCallback(uiEventCallback) {
  initGroupResources();
  // Both layouts are made here without a parent because updatePartnerInfoId may add thumbnails
  // before showCall has built the widgets. buildVideoArea later hands them to their widgets, and
  // resetWindow replaces them with fresh ones for the next call.
  _gridLayout = new QGridLayout;
  _containerLayout = new QVBoxLayout;
  _calleeWindow = std::make_shared<YCalleeWindow>(uiEventCallback, parent);
  // The default scheduler passes the context object to QTimer::singleShot, which drops the task if
  // that object is destroyed first. Tasks given to after() may therefore capture this. A scheduler
  // put in its place has to keep the same promise.
  _scheduler = [](int ms, QObject* context, std::function<void()> task) {
    QTimer::singleShot(ms, context, std::move(task));
  };
  YCALL_LOG(kLogFlow, "construct");
}

YCallGroupWindow::~YCallGroupWindow() {
  YCALL_LOG(kLogFlow, "destruct");
  // The callback registered by buildBottomBar captures this window, while the manager is a
  // singleton that can outlive it, so it is taken back before anything is torn down.
  YSharedWindowsManager::instance()->setShareScreenStateCallback(nullptr);
  {
    // Engine threads look tiles up under this lock, so once it is released no new frame can reach
    // a tile through the map or the local pointer.
    std::lock_guard<std::mutex> lock(_tileMutex);
    _partnerUis.clear();
    _localPartnerUi.reset();
  }
  // The list holds its own references, so partner tiles that were also in the map normally die
  // here, after the lock has been released.
  _partnerList.clear();
  delete _shareBorder;
  // Deleting a layout detaches it from its parent, so the QWidget destructor that runs afterwards
  // does not delete it a second time.
  delete _gridLayout;
  delete _containerLayout;
}

void YCallGroupWindow::after(int ms, std::function<void()> task) { _scheduler(ms, this, std::move(task)); }

// Returns a shared pointer copied under the lock, so the tile stays alive for the caller even if
// it leaves the map a moment later. The mutex is not recursive: never call this with _tileMutex
// already held. An unknown id gives null, and the local tile has to be asked for through tileOf.
std::shared_ptr<PartnerUI> YCallGroupWindow::tile(int userId) {
  std::lock_guard<std::mutex> lock(_tileMutex);
  auto it = _partnerUis.find(userId);
  return it == _partnerUis.end() ? nullptr : it->second;
}

// Checks the local id first because the local tile is not stored in the map. Until the local info
// has arrived, the lookup falls through to the partners. The result can be null either way.
std::shared_ptr<PartnerUI> YCallGroupWindow::tileOf(int userId) {
  if (_localInfo && userId == _localInfo->userId) return _localPartnerUi;
  return tile(userId);
}

// Front of the list first, without the local user. The grid puts the local tile at index 0, so the
// partner at position i here has tile index i + 1 there.
std::vector<int> YCallGroupWindow::displayOrder() const {
  std::vector<int> ids;
  for (const auto& t : _partnerList) ids.push_back(t->userId());
  return ids;
}

// ------------------------------------------------------------------ show, hide and call states

void YCallGroupWindow::showCall() {
  YCALL_LOG(kLogFlow, "showcall");
  // Zero is the idle state. A second showCall is refused until hideCall or endAndReport has set it
  // back, since building the widget tree twice would leave two sets of controls in the window.
  if (_uiState.load() != 0) {
    YCALL_LOG(kLogError, "reinit groupwindow");
    return;
  }
  _uiState = 1;
  // Has to run before _initVideoGeneric: it creates the toast, and buildVideoArea puts the toast
  // into the overlay only if it exists by then.
  _initGenericUi();
  keepDisplayOn(true);
  _callType = 6;
  qApp->setWindowIcon(QIcon(":/icon/resources/offical/icon-video.ico"));
  setWindowState((windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowActive)) |
                 Qt::WindowMinimized);
  if (_isCaller) {
    setVisible(true);
    _initVideoGeneric();
    // Changing the flags of a top-level widget makes Qt hide it, so the flags are set before
    // showNormal. In the opposite order the caller's window would disappear again.
    setWindowFlags(windowFlags() & ~(Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint));
    setFocus(Qt::OtherFocusReason);
    setFocusPolicy(Qt::StrongFocus);
    showNormal();
    activateWindow();
    bringWindowToFront(this);
    if (_missingDevicePopup && _missingDevicePopup->hasFlaggedEntries()) _missingDevicePopup->showCentered();
  } else {
    // For a callee the whole window is built but stays hidden. The small incoming-call window is
    // shown instead, until updateIncallState swaps the two.
    setVisible(false);
    _initVideoGeneric();
    setWindowFlags(windowFlags() & ~(Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint));
    setFocusPolicy(Qt::StrongFocus);
    _calleeWindow->showCall(6);
  }
  // Button handlers and arriving avatars are ignored while this is false, so it is set only after
  // the widget tree stands.
  _isShown = true;
  // Clears the picture left from an earlier call at once; the loader started next supplies the new
  // one when it finishes.
  _updateAllLocalAvatar(QPixmap());
  if (_localInfo) startAvatarLoader(_localInfo->avatar, 0, true);
  // This label is never shown in the window. It loads the group picture ahead of time so that
  // partnerLeaveCall can copy the pixmap into its notification without waiting.
  if (_groupInfo && !_groupInfo->avatar.empty()) {
    if (!_groupAvatar) {
      _groupAvatar = new YAvatar(this);
      _groupAvatar->setMinimumSize(48, 48);
      _groupAvatar->setMaximumSize(48, 48);
    }
    _groupAvatar->loadAvatarIfChanged(_groupInfo->avatar);
    _groupAvatar->hide();
  }
}

// The flag chooses both the constructor and the signal: a local picture arrives without an id, a
// partner's comes back with the id so that it finds its tile. With local set, userId is unused and
// callers pass 0. An empty url starts no thread.
void YCallGroupWindow::startAvatarLoader(const std::string& url, int userId, bool local) {
  if (url.empty()) return;
  // Without a parent: a loader still retrying when the window goes ends on its own and frees itself
  // (a running thread destroyed with its parent would abort the process).
  auto* loader = local ? new AvatarLoader(nullptr, url) : new AvatarLoader(nullptr, url, userId);
  if (local) {
    connect(loader, &AvatarLoader::returnPixmapAvatar, this, &YCallGroupWindow::_updateLocalAvatar);
  } else {
    connect(loader, &AvatarLoader::returnPixmapAvatarForId, this, &YCallGroupWindow::_updatePartnerAvatar);
  }
  connect(loader, &QThread::finished, loader, &QObject::deleteLater);
  loader->start(QThread::InheritPriority);
}

// Ends the window in one or two passes. If keepShowInSeconds was called, the first pass plays the
// end sound and schedules a second one a second later; that one does the real teardown. The flag
// is cleared before scheduling, otherwise each pass would only schedule another.
void YCallGroupWindow::hideCall() {
  YCALL_LOG(kLogFlow, "hideCall");
  if (!_isCaller) _calleeWindow->hideCall();
  if (_keepShowing) {
    _keepShowing = false;
    CallSoundPlayer::instance()->playEndCall();
    CallSoundPlayer::instance()->stop();
    after(1000, [this] { hideCall(); });
    return;
  }
  // Must come before resetWindow, which disconnects everything attached to this window's signals;
  // emitted later, it would reach nobody.
  emit closeWindowSignal();
  // Both marks are cleared before the teardown, so avatar results, button handlers and share
  // notices arriving from now on are ignored.
  _isShown = false;
  _uiState = 0;
  _hideSettingTip();
  CallSoundPlayer::instance()->stop();
  hide();
  resetWindow();
  if (_uiEventCallback) _uiEventCallback->OnFinishedHide();
  keepDisplayOn(false);
}

void YCallGroupWindow::keepShowInSeconds() {
  YCALL_LOG(kLogFlow, "keepShowInSeconds");
  _keepShowing = true;
}

// The argument is ignored: whatever the caller passes, the window works with type 6, the value its
// other methods test for.
void YCallGroupWindow::setCallType(int) { _callType = 6; }

// The limit counts the local user too: vidBtnAddClick compares the number of partners plus one
// against it.
void YCallGroupWindow::setMAX(int maxUsers) {
  YCALL_LOG(kLogFlow, "setMAX %d", maxUsers);
  _maxUsers = maxUsers;
}

// The three values are assigned by position, so their order has to match the fields of the limits
// struct: the page maximum, then the thresholds for high and medium quality. Null keeps the limits
// in force.
void YCallGroupWindow::setGridLimits(std::shared_ptr<YConfigLayout> limits) {
  if (!limits) return;
  _gridLimits = {limits->gridMaxUser, limits->gridMaxUserHigh, limits->gridMaxUserMedium};
}

void YCallGroupWindow::setGroupInfo(std::shared_ptr<YGroupInfo> info) {
  YCALL_LOG(kLogFlow, "setGroupInfo");
  _groupInfo = std::move(info);
}

void YCallGroupWindow::updateHostInfo(std::shared_ptr<YCallUserInfo> host) {
  YCALL_LOG(kLogFlow, "updateHostInfo %d", host ? host->userId : 0);
  _hostInfo = std::move(host);
}

void YCallGroupWindow::updateUiOption(std::shared_ptr<YShowCallSetting> option) {
  if (!option) return;
  _uiOptions.showDebugInfo = option->showDebugInfo;
  _uiOptions.showShareScreenBtn = option->showShareScreenBtn;
  // The option may arrive before updateIncallState has created the button. In that case only the
  // stored value matters, and updateIncallState applies it.
  if (_debugButton) _debugButton->setVisible(_uiOptions.showDebugInfo);
}

void YCallGroupWindow::updateDialingState() {
  if (_callType != 6) return;
  if (_localPartnerUi && _localPartnerUi->mainView()) _localPartnerUi->mainView()->show();
  CallSoundPlayer::instance()->playConnecting();
}

void YCallGroupWindow::updateCallerRingRingState() {
  if (_callType != 6) return;
  CallSoundPlayer::instance()->playRingback();
}

void YCallGroupWindow::updateCalleeIncomingCallState() {
  if (_callType == 6) {
    _calleeWindow->updateCalleeIncomingCallState();
    updateCalleeCallerList();
  }
  // 4 is the second state from which updateIncallState accepts a call; the first is 1, set by
  // showCall.
  _uiState = 4;
}

void YCallGroupWindow::updateIncallState() {
  YCALL_LOG(kLogFlow, "updateIncallState");
  const int state = _uiState.load();
  // A call can start only from a shown window (1) or a ringing callee (4). In state 0, for example
  // after the user has hung up, a late answer is logged and dropped instead of bringing the window
  // back.
  if (state != 1 && state != 4) {
    YCALL_LOG(kLogError, "invld rndr stt");
    return;
  }
  if (_callType == 6) {
    // Set before anything below because _changeCurrentMainUserId and the split screen handler
    // return at once unless the view state is 2.
    _viewState = 2;
    if (!_isCaller) {
      _calleeWindow->updateIncallState();
      _calleeWindow->hide();
      showNormal();
      activateWindow();
      bringWindowToFront(this);
    }
    if (_localPartnerUi) {
      _localPartnerUi->setHighlighted(false);
      if (_localPartnerUi->thumbSurface()) _localPartnerUi->thumbSurface()->show();
    }
    if (_timerLabel) _timerLabel->show();
    if (_headerWidget) _headerWidget->show();
    if (_conferenceWidget) _conferenceWidget->show();
    if (_btnShareScreen) _btnShareScreen->setButtonEnabled(false);
    // Enabled ahead of the click() further down, since QAbstractButton ignores click() on a
    // disabled button.
    if (_btnSplitScreen) _btnSplitScreen->setButtonEnabled(true);
    if (_btnInvite) _btnInvite->setButtonEnabled(true);
    if (_missingDevicePopup && _missingDevicePopup->hasUnflaggedEntries() && _btnCamera) _btnCamera->setChecked(false);
    // setChecked emits no clicked signal, so vidBtnCameraClick does not run for a button that
    // starts unchecked. The engine is told here that the camera is off.
    if (_btnCamera && _btnCamera->isChecked()) {
      YCALL_LOG(kLogFlow, "camera on");
    } else {
      YCALL_LOG(kLogFlow, "camera off");
      if (_uiEventCallback) _uiEventCallback->UiOnOffCameraEvent(false);
    }
    // A callee may join a call already in progress. If somebody is sharing, the view changes to
    // the speaker layout; click() is used because the handler reads the button's new checked
    // state, and the grid test keeps it from switching back. The host then becomes the main user,
    // or the local user if the host has no tile. A share peer or a pinned partner still takes
    // precedence.
    if (!_isCaller) {
      if (YSharedWindowsManager::instance()->sharePeerId() != 0 && _isGridView && _btnSplitScreen)
        _btnSplitScreen->click();
      if (_hostInfo && tile(_hostInfo->userId)) {
        _changeCurrentMainUserId(_hostInfo->userId);
      } else {
        _changeCurrentMainUserId(localUserId());
      }
    }
    _updateRenderLayout(false);
  }
  // One tick a second drives the time label. resetWindow drops the timer, so each call gets a new
  // one.
  _callTimer = std::make_shared<QTimer>();
  connect(_callTimer.get(), &QTimer::timeout, this, &YCallGroupWindow::_increaseTimeIncall);
  _callTimer->start(1000);
  CallSoundPlayer::instance()->stop();
  if (!_debugButton) {
    _debugButton = new YButton(this);
    _debugButton->initIcon(icon(":/icon/resources/offical/page-1@3x.png", 20, 20), QSize(20, 20), QPixmap(), 0);
    _debugButton->setFixedSize(20, 20);
    connect(_debugButton, &QAbstractButton::clicked, this, &YCallGroupWindow::toogleDebug);
  }
  _debugButton->hide();
  if (_uiOptions.showDebugInfo) _debugButton->show();
}

// Counts timer ticks, not clock time. _initGenericUi sets the count back to zero when the next
// call is shown.
void YCallGroupWindow::_increaseTimeIncall() {
  ++_secondsInCall;
  if (_timerLabel) _timerLabel->setText(callTimeText(_secondsInCall));
}

void YCallGroupWindow::updateLocalInfo(std::shared_ptr<YCallUserInfo> info) {
  YCALL_LOG(kLogFlow, "updateLocalInfo");
  // The old address is read before the record is replaced, because the comparison at the end must
  // load the picture only when it has changed.
  const std::string oldUrl = _localInfo ? _localInfo->avatar : std::string();
  _localInfo = std::move(info);
  if (_isCaller) _hostInfo = _localInfo;
  // The local tile may already exist with the provisional id 1 that updateDeviceSetting gives it,
  // so the real id is passed on as soon as it is known.
  if (_localPartnerUi && _localInfo) _localPartnerUi->setUserId(_localInfo->userId);
  // With view state 0 the window is not built yet, and showCall starts the loader itself; starting
  // one here as well would fetch the same picture twice.
  if (_viewState != 0 && _localInfo && _localInfo->avatar != oldUrl) startAvatarLoader(_localInfo->avatar, 0, true);
}

void YCallGroupWindow::_translateVideoUi() {
  emit _calleeWindow->updateLanguageSignal();
  if (_callType == 6) {
    YCALL_LOG(kLogFlow, "_translateVideoUi");
    // Setting each tile's present state again makes it go through setState once more without
    // changing what the call thinks of the partner.
    for (auto& entry : _partnerUis) entry.second->refreshState();
  }
  if (_settingTip && _settingTip->isVisible()) {
    // showSettingTip keeps a tip that is already open and only extends its time, so the old one
    // has to be closed before one can be built in the new language.
    _hideSettingTip();
    showSettingTip(114);
  }
  emit updateLanguageSignal();
}

// ------------------------------------------------------------------ partner events

void YCallGroupWindow::updatePartnerInfoId(std::shared_ptr<YCallUserInfo> info) {
  // Covers three cases. An unknown id gets a new tile, an avatar loader and a layout pass. A tile
  // whose partner has left but which still waits for its removal is reused through resetInfo. A
  // partner still in the call only gets new data, a redrawn name and a fresh avatar load.
  if (!info) return;
  YCALL_LOG(kLogFlow, "updatePartnerInfoId %d", info->userId);
  auto found = tile(info->userId);
  if (!found) {
    // The tile is built outside the lock and only its insertion is guarded, so engine threads
    // delivering frames to other tiles are not held up by widget construction.
    auto created = std::make_shared<PartnerUI>(this, info->userId, _renderCallback, info, _renderType);
    {
      std::lock_guard<std::mutex> lock(_tileMutex);
      _partnerUis[info->userId] = created;
    }
    // Map and list must hold the same tiles: the map answers lookups by id, the list gives the
    // order on screen. removeTile and resetWindow take a tile out of both.
    _partnerList.push_back(created);
    _containerLayout->addWidget(created->thumbSurface(), 0);
    startAvatarLoader(info->avatar, info->userId, false);
    _updateRenderLayout(false);
    return;
  }
  if (found->hasLeft()) {
    found->resetInfo(info);
    return;
  }
  found->setUserInfo(info);
  found->updateName();
  startAvatarLoader(info->avatar, info->userId, false);
}

void YCallGroupWindow::updatePartnerAliasName(int userId, const std::string& alias) {
  // On the callee's side the host's name also stands in the incoming-call window, so a new host
  // name goes there. All other names, and all names on the caller's side, go to the partner's
  // tile. The shared info record is changed in place.
  if (_isCaller || !_hostInfo || userId != _hostInfo->userId) {
    auto t = tile(userId);
    if (t && t->userInfo()) {
      t->userInfo()->name = alias;
      t->updateName();
    }
    return;
  }
  _hostInfo->name = alias;
  QLabel* status = _calleeWindow->statusLabel();
  if (status) {
    // The name is shortened first and escaped afterwards. The other way round, the cut could fall
    // inside an entity such as "&amp;" and show its remains.
    const QString name = elidedText(QString::fromStdString(alias), status->font(), 100).toHtmlEscaped();
    status->setText(QString("<b>%1</b> ").arg(name) + text(84).toHtmlEscaped());
  }
}

void YCallGroupWindow::partnerRingRing(int userId) {
  YCALL_LOG(kLogFlow, "partnerRingRing %d", userId);
  if (auto t = tile(userId)) t->setState(1);
}

void YCallGroupWindow::partnerIncall(int userId) {
  YCALL_LOG(kLogFlow, "partnerIncall %d", userId);
  if (userId == localUserId()) return;
  auto t = tile(userId);
  if (t) {
    auto info = t->userInfo();
    auto* share = YSharedWindowsManager::instance();
    // In these records 0 means on and other values mean off, as updatePartnerCameraState writes
    // them. A partner who joins with the camera off takes this branch even if they are also the
    // share peer.
    if (info && info->state && info->state->videoState != 0) {
      t->setState(21);
      t->showCameraText(false);
    } else if (share->sharePeerId() != 0 && userId == share->sharePeerId()) {
      t->setState(12);
      t->setSharing(true);
      // Moving the sharer to the front puts the tile right after the local one in the grid and at
      // the top of the thumbnail strip. The local pointer t keeps the tile alive between the two
      // calls.
      _partnerList.remove(t);
      _partnerList.push_front(t);
      if (_isGridView && _btnSplitScreen) _btnSplitScreen->click();
      // When this side's own share is running too, the window shrinks into the upper right corner
      // to leave the screen free: on a 1920 wide screen it stands at x = 1440 with width 450,
      // which leaves 30 pixels to the edge. The geometry saved just before is restored by
      // shareScreenState when the share stops.
      if (share->isShareStarted()) {
        share->setSavedWindowGeometry(geometry());
        const int screenWidth = QApplication::primaryScreen()->geometry().width();
        setGeometry(screenWidth - 480, 60, 450, 300);
      } else {
        showMaximized();
        t->clickCollapse();
      }
      _changeCurrentMainUserId(userId);
    } else {
      t->setState(11);
    }
    if (info && info->state && info->state->audioState != 0) t->setMicState(false);
    // For the caller, the first partner to join becomes the main user. The flag makes this happen
    // once per call, so later arrivals do not take the view away.
    if (_isCaller && !_mainUserChosen.load()) {
      _mainUserChosen = true;
      _changeCurrentMainUserId(userId);
    }
  }
  _updateRenderLayout(false);
}

void YCallGroupWindow::partnerLeaveCall(int userId, int reason) {
  YCALL_LOG(kLogFlow, "partnerLeaveCall %d-%d", userId, reason);
  auto t = tile(userId);
  if (!t) return;
  if (reason == 8) {
    // The share peer's tile goes at once, with no notice of a partner who left; the queue keeps
    // the other leavers in their order.
    _thumbListCollapsed = false;
    // The state is set first because removeTile asks the tile whether its partner is present and
    // leaves it alone if so.
    t->setState(7);
    removeTile(userId);
    return;
  }
  size_t tiles;
  {
    std::lock_guard<std::mutex> lock(_tileMutex);
    tiles = _partnerUis.size();
  }
  // Only the last remaining partner's departure raises a desktop notification. Its picture is the
  // group's if the group has one, otherwise the partner's own.
  if (tiles == 1) {
    const QString name = t->userInfo() ? QString::fromStdString(t->userInfo()->name) : QString();
    QFont font(group_style::kUiFont);
    font.setPointSize(16);
    const QString message = elidedText(name, font, 200) + text(106);
    QPixmap picture;
    if (_groupInfo && !_groupInfo->avatar.empty()) {
      if (_groupAvatar) picture = _groupAvatar->pixmap(Qt::ReturnByValue);
    } else if (t->mainAvatar()) {
      picture = t->mainAvatar()->pixmap(Qt::ReturnByValue);  // null when the label shows none
    }
    auto* corner = ToastCornerManager::instance();
    corner->addToast(0, _groupInfo ? QString::fromStdString(_groupInfo->name) : QString(), message, picture, nullptr,
                     -1);
    corner->showNotification(_groupInfo ? _groupInfo->id : std::string(),
                             t->userInfo() ? t->userInfo()->id : std::string(), "partner_endcall", true);
  }
  // Translates the reason for leaving into the tile state to show; reason 4, for example, becomes
  // state 2. Reasons that are not in the table fall back to state 6.
  static const std::map<int, int> kStates = {{1, 10}, {2, 9}, {3, 8}, {4, 2}, {5, 3}, {6, 4}, {7, 13}};
  auto it = kStates.find(reason);
  t->setState(it == kStates.end() ? 6 : it->second);
  // The tile stays for 3 seconds so that its last state can be read. Each leaver adds one queue
  // entry and one timer of equal length, so the timers fire in the order of the queue and each can
  // take the front entry without carrying an id.
  _leavingPartners.push_back(userId);
  after(3000, [this] { _removePartner(); });
}

void YCallGroupWindow::_removePartner() {
  // resetWindow empties the queue but cannot cancel the timers already running, so a timer from
  // the previous call may find nothing here.
  if (_leavingPartners.empty()) return;
  const int userId = _leavingPartners.front();
  _leavingPartners.pop_front();
  removeTile(userId);
}

void YCallGroupWindow::removeTile(int userId) {
  auto* share = YSharedWindowsManager::instance();
  // The share must be forgotten before a new main user is chosen below: _changeCurrentMainUserId
  // prefers the share peer to the id it is given, and would otherwise choose the tile being
  // removed.
  if (share->sharePeerId() != 0 && userId == share->sharePeerId()) share->resetShareState();
  auto t = tile(userId);
  if (t) {
    // A partner who came back during the 3 seconds has the same tile again, so a tile that reports
    // its partner as present is kept.
    if (t->isPresent()) return;
    _partnerList.remove(t);
    // Done while the tile is still in the map, so that tileOf can find it and take off its
    // highlight. The front of the list takes over, or the local user when no partner remains.
    if (_currentMainUserId.load() == userId) {
      _changeCurrentMainUserId(_partnerList.empty() ? localUserId() : _partnerList.front()->userId());
    }
    if (t->mainSurface()) _gridLayout->removeWidget(t->mainSurface());
    if (t->thumbSurface()) _containerLayout->removeWidget(t->thumbSurface());
    {
      // After this erase, engine threads find no tile for the id. The shared pointer t keeps the
      // object alive until clearWidgets below has finished with its widgets.
      std::lock_guard<std::mutex> lock(_tileMutex);
      _partnerUis.erase(userId);
    }
    t->clearWidgets();
    if (_viewState == 2 || _isGridView) _updateRenderLayout(false);
  }
  YCALL_LOG(kLogFlow, "remove success %d", userId);
}

void YCallGroupWindow::partnerMuted(int userId, bool muted) {
  YCALL_LOG(kLogFlow, "partnerMuted, %d-%d", userId, muted);
  if (auto t = tile(userId)) {
    t->setMutedByPartner(muted);
    t->setHovered(muted);
  }
}

void YCallGroupWindow::updatePartnerCameraState(int userId, bool on) {
  YCALL_LOG(kLogFlow, "updatePartnerCameraState %d", userId);
  if (auto t = tile(userId)) {
    // The record is updated in every view state, even before the call runs, because partnerIncall
    // reads it when the partner joins. Only the tile's appearance waits for view state 2.
    if (auto info = t->userInfo(); info && info->state) info->state->videoState = on ? 0 : 1;
  }
  if (_viewState != 2) return;
  if (auto t = tile(userId)) {
    t->setState(on ? 20 : 21);
    t->showCameraText(on);
  }
}

void YCallGroupWindow::updatePartnerMicState(int userId, bool on) {
  YCALL_LOG(kLogFlow, "updatePartnerMicState %d", userId);
  if (auto t = tile(userId)) {
    if (auto info = t->userInfo(); info && info->state) info->state->audioState = on ? 0 : 1;
  }
  if (_viewState != 2) return;
  if (auto t = tile(userId)) t->setMicState(on);
}

void YCallGroupWindow::updateLocalCameraState(bool on) {
  YCALL_LOG(kLogFlow, "updateLocalCameraState");
  // setChecked does not emit clicked, so bringing the button into line with the engine does not
  // send another camera event back to it.
  if (_btnCamera) _btnCamera->setChecked(on);
  if (_localPartnerUi) {
    if (_localPartnerUi->mainView()) _localPartnerUi->mainView()->setShowDefaultImage(!on);
    if (_localPartnerUi->thumbView()) _localPartnerUi->thumbView()->setShowDefaultImage(!on);
  }
  {
    // renderLocalFrame paints the preview under the same lock on an engine thread, so the preview
    // is touched here only while holding it.
    std::lock_guard<std::mutex> lock(_tileMutex);
    if (_cameraSetting) _cameraSetting->setShowDefaultImage(!on);
  }
  if (on) {
    _toastMessage(text(47), true, false);
  } else if (!_speakerOffReminded) {
    _toastMessage(text(48), true, false);
  }
}

void YCallGroupWindow::updateLocalAudioState(bool on) {
  YCALL_LOG(kLogFlow, "updateLocalAudioState");
  if (_localPartnerUi) {
    _localPartnerUi->setMicState(on);
    _localPartnerUi->statusLabel()->hide();
  }
  // Turning the microphone on takes down a toast still saying that it is off; turning it off puts
  // one up with the microphone icon.
  if (on) {
    _forceHideToastMessage();
  } else {
    if (_toastIcon) _toastIcon->setPixmap(icon(":/icon/resources/svg/micoffsolid.svg", 22, 22));
    _toastMessage(text(42), true, true);
  }
}

// Works out who fills the large view. A share peer wins over a pinned partner, who wins over the
// id asked for: with 7 pinned, a request for 12 selects 7, and if 5 is sharing it selects 5. An
// unchanged result does nothing. In the grid only the highlight moves; the speaker view has to be
// laid out again.
void YCallGroupWindow::_changeCurrentMainUserId(int id) {
  YCALL_LOG(kLogFlow, "_changeCurrentMainUserId %d-%d", _currentMainUserId.load(), id);
  if (_viewState != 2) return;
  const int sharePeer = YSharedWindowsManager::instance()->sharePeerId();
  const int target = sharePeer != 0 ? sharePeer : (_pinnedUserId != 0 ? _pinnedUserId : id);
  const int current = _currentMainUserId.load();
  if (target == current) return;
  if (auto old = tileOf(current)) old->setHighlighted(false);
  if (auto next = tileOf(target)) next->setHighlighted(true);
  _currentMainUserId = target;
  if (!_isGridView) _alignViewInConferenceLayout();
}

// Entry point for automatic speaker changes; immediate skips the wait but restarts it for later
// requests. If the previous request came at 0 ms, requests at 1000 and 3500 ms have gaps of 1000
// and 2500 and change nothing, while one at 7000 ms has a gap of 3500 and switches the view.
void YCallGroupWindow::changeCurrentMainUserId(int userId, bool immediate) {
  const int64_t now = rtc::TimeMillis();
  if (immediate) {
    _lastSpeakerSwitchMs = now;
    _changeCurrentMainUserId(userId);
    return;
  }
  const int64_t diff = now - _lastSpeakerSwitchMs;
  YCALL_LOG(kLogMain, "changeCurrentMainUserId diff=%d ", static_cast<int>(diff));
  // Every request restarts the window: the view follows a speaker only after 3 s without another.
  _lastSpeakerSwitchMs = now;
  if (diff > 3000) _changeCurrentMainUserId(userId);
}

void YCallGroupWindow::menuPinPartner(int id, bool isPin) {
  auto t = tile(id);
  if (!t) return;
  // Unpinning leaves the main view as it is. The next request to _changeCurrentMainUserId is
  // simply no longer overruled.
  if (!isPin) {
    t->setPinned(false);
    _pinnedUserId = 0;
    return;
  }
  // There is one pin at most, so the former holder's tile is told first. The new id is then stored
  // before _changeCurrentMainUserId runs, because that method reads it.
  if (_pinnedUserId != 0 && _pinnedUserId != id) {
    if (auto old = tile(_pinnedUserId)) old->setPinned(false);
  }
  t->setPinned(true);
  _pinnedUserId = id;
  // A pinned partner is meant to fill the large view, so the grid is left. Testing _isGridView
  // keeps the click from toggling a speaker view back to the grid.
  if (_isGridView && _btnSplitScreen) _btnSplitScreen->click();
  _changeCurrentMainUserId(id);
}

void YCallGroupWindow::menuMutePartner(int id, bool isMute) {
  auto t = tile(id);
  if (t && t->inCall() && _uiEventCallback) _uiEventCallback->UiMutePartner(id, isMute);
}

void YCallGroupWindow::_hoverCurrentUser(int id) {
  if (_viewState != 2 || id == localUserId()) return;
  auto t = tile(id);
  if (!t || !t->inCall()) return;
  t->setHovered(true);
  // Kept for _muteCurrentUser, which has no parameter to say whom it concerns. Moving the pointer
  // away does not clear it, so it names the partner hovered last.
  _hoveredUserId = id;
}

void YCallGroupWindow::_unhoverCurrentUser(int id) {
  if (_viewState != 2 || id == localUserId()) return;
  auto t = tile(id);
  if (t && t->inCall()) t->setHovered(false);
}

void YCallGroupWindow::_muteCurrentUser() {
  const int id = _hoveredUserId.load();
  auto t = tile(id);
  if (!t) {
    YCALL_LOG_ERROR_LIMITED("mt prtnr nt fnd, %d", id);
    return;
  }
  if (t->inCall() && _uiEventCallback) _uiEventCallback->UiMutePartner(id, !t->isMuted());
}

void YCallGroupWindow::_updatePartnerAvatar(int id, QPixmap picture) {
  // A loader can finish after the call has been hidden; its picture is dropped here because the
  // tiles are gone or belong to another call.
  if (!_isShown) return;
  YCALL_LOG(kLogFlow, "_updatePartnerAvatar, %d", id);
  if (auto t = tile(id)) {
    t->setAvatarPixmap(picture);
    if (t->mainView()) t->mainView()->setAvatar(picture);
    if (t->thumbView()) t->thumbView()->setAvatar(picture);
  }
}

void YCallGroupWindow::_updateLocalAvatar(QPixmap picture) {
  if (!_isShown) return;
  YCALL_LOG(kLogFlow, "_updateLocalAvatar");
  _updateAllLocalAvatar(picture);
  if (_callType == 6 && _localPartnerUi && _localAvatar) {
    if (_localPartnerUi->mainView()) _localPartnerUi->mainView()->setAvatar(*_localAvatar);
    if (_localPartnerUi->thumbView()) _localPartnerUi->thumbView()->setAvatar(*_localAvatar);
  }
}

void YCallGroupWindow::_updateAllLocalAvatar(QPixmap picture) {
  // The copy is kept besides the one given to the tile because buildVideoArea makes a new local
  // tile and needs the picture again.
  _localAvatar = std::make_shared<QPixmap>(picture);
  if (_localPartnerUi) _localPartnerUi->setAvatarPixmap(picture);
}

// ------------------------------------------------------------------ frames (engine threads)

void YCallGroupWindow::renderLocalFrame(const webrtc::VideoFrame& frame) {
  // The lock is held for the whole painting, not only for the lookup, so the GUI thread cannot
  // drop the local tile or clear the preview pointer in the middle of a frame. In return, GUI code
  // should hold this lock only for short steps, as each one can delay a frame.
  std::lock_guard<std::mutex> lock(_tileMutex);
  if (_localPartnerUi && _localPartnerUi->mainView()) _localPartnerUi->mainView()->renderFrame(frame);
  if (_cameraSetting) _cameraSetting->renderFrame(0, frame);
  if (_localPartnerUi && _localPartnerUi->thumbView()) _localPartnerUi->thumbView()->renderFrame(frame);
}

// These raw frames belong to the share peer: they go to that partner's tile, not to the local one.
// If the peer has no tile, the frame is dropped and the message goes through the limited log,
// since this can happen for many frames in a row.
void YCallGroupWindow::renderLocalFrameBuffer(const RawVideoFrame& frame) {
  const int sharePeer = YSharedWindowsManager::instance()->sharePeerId();
  std::lock_guard<std::mutex> lock(_tileMutex);
  auto it = _partnerUis.find(sharePeer);
  if (it == _partnerUis.end()) {
    YCALL_LOG_ERROR_LIMITED("error, no widget handle: %d", sharePeer);
    return;
  }
  it->second->renderFrameBuffer(frame);
}

void YCallGroupWindow::renderPartnerFrame(int userId, const webrtc::VideoFrame& frame) {
  std::lock_guard<std::mutex> lock(_tileMutex);
  // Uses the map directly instead of tile(), because the lock is already held here and taking it
  // twice would hang the thread.
  auto it = _partnerUis.find(userId);
  if (it == _partnerUis.end()) {
    YCALL_LOG_ERROR_LIMITED("error, no widget handle: %d", userId);
    return;
  }
  it->second->renderFrame(frame);
}

void YCallGroupWindow::repaintLocalViews() {
  if (_localPartnerUi) _localPartnerUi->repaintViews();
  if (_cameraSetting) _cameraSetting->repaintWidget();
}

void YCallGroupWindow::repaintPartnerView(int userId) {
  auto t = tile(userId);
  if (!t) {
    YCALL_LOG_ERROR_LIMITED("error, no widget handle: %d", userId);
    return;
  }
  t->repaintViews();
}

// ------------------------------------------------------------------ controls and window events

void YCallGroupWindow::vidBtnAddClick() {
  YCALL_LOG(kLogMain, "YCallGroupWindow::addClck");
  if (!_isShown) return;
  std::vector<int> ids;
  {
    std::lock_guard<std::mutex> lock(_tileMutex);
    for (const auto& entry : _partnerUis) ids.push_back(entry.first);
  }
  // The local user counts as well. With a limit of 8, six partners make 7 and the request goes
  // out; seven make 8 and the user gets a toast instead.
  if (static_cast<int>(ids.size()) + 1 < _maxUsers) {
    if (_uiEventCallback) _uiEventCallback->UiAddPartnerEvent(ids);
    // Remembers how the window stood: 1 normal, 2 maximised, 3 full screen. A value other than 0
    // also marks that adding people is in progress, which vidBtnExpandScreenClick and the minimum
    // size in _updateRenderLayout take into account. Further clicks keep the first value.
    if (_windowModeBeforeAdd == 0) {
      _windowModeBeforeAdd = isMaximized() ? 2 : (isFullScreen() ? 3 : 1);
      if (_btnInvite) _btnInvite->resetHover();
    }
  } else {
    _toastMessage(text(109), true, false);
  }
}

void YCallGroupWindow::bringToFrontLater() {
  bringWindowToFront(this);
  // A second attempt after half a second covers the case that another window comes forward in the
  // meantime. It is skipped if this window has been hidden by then, for example because the call
  // ended.
  after(500, [this] {
    if (isVisible()) bringWindowToFront(this);
  });
}

void YCallGroupWindow::onAddUserResult(uint8_t result) {
  if (_windowModeBeforeAdd != 0) bringToFrontLater();
  // Cleared before the layout pass, which applies the speaker view's larger minimum size only
  // while no adding is in progress.
  _windowModeBeforeAdd = 0;
  _updateRenderLayout(false);
  if (_btnExpand && !isFullScreen()) _btnExpand->setChecked(true);
  if (result != 0) _toastMessage(text(105), true, false);
}

void YCallGroupWindow::btnSettingClick() {
  YCALL_LOG(kLogMain, "sttngClick");
  if (!_isShown) return;
  if (_uiEventCallback) _uiEventCallback->UiShowSettingEvent(true);
}

void YCallGroupWindow::vidBtnCameraClick() {
  YCALL_LOG(kLogMain, "cmrClck");
  if (!_isShown || !_btnCamera) return;
  // Clicking has already toggled the button, so it is set back when the popup holds such an entry.
  // onDeviceStateChange adds the camera's entry with false and those of the microphone and speaker
  // with true.
  if (_missingDevicePopup && _missingDevicePopup->hasUnflaggedEntries()) {
    _btnCamera->setChecked(false);
    return;
  }
  if (_uiEventCallback) _uiEventCallback->UiOnOffCameraEvent(_btnCamera->isChecked());
}

// Common end for hanging up and closing the window. State 0 makes a late updateIncallState be
// refused. The window disappears at once, and the event follows 200 ms later through the
// scheduler. The widgets remain until hideCall runs.
void YCallGroupWindow::endAndReport(bool close) {
  _uiState = 0;
  CallSoundPlayer::instance()->playEndCall();
  CallSoundPlayer::instance()->stop();
  hide();
  after(200, [this, close] {
    if (!_uiEventCallback) return;
    if (close) {
      _uiEventCallback->UiCloseEvent();
    } else {
      _uiEventCallback->UiEndCallEvent();
    }
  });
}

void YCallGroupWindow::vidBtnEndcallClick() {
  YCALL_LOG(kLogMain, "endcllClck");
  if (!_isShown) return;
  endAndReport(false);
}

void YCallGroupWindow::vidBtnMicClick() {
  YCALL_LOG(kLogMain, "mcClck");
  if (!_isShown || !_btnMic) return;
  if (_uiEventCallback) _uiEventCallback->UiMuteEvent(_btnMic->isChecked());
}

void YCallGroupWindow::vidBtnSplitScreenClick() {
  YCALL_LOG(kLogMain, "vidBtnSplitScreenClick");
  if (!_isShown || _viewState != 2 || !_btnSplitScreen) return;
  // Checked stands for the speaker view, unchecked for the grid. The handler follows the button's
  // state instead of toggling the view, so code that wants to switch calls click(), which flips
  // the state first. If view and state already agree, nothing is laid out again.
  if (_btnSplitScreen->isChecked()) {
    if (!_isGridView) return;
    _isGridView = false;
    if (_actionSplitScreen) _actionSplitScreen->setTextId(71);
    _btnSplitScreen->setToolTipTextId(71, false);
  } else {
    if (_isGridView) return;
    _isGridView = true;
    if (_actionSplitScreen) _actionSplitScreen->setTextId(70);
    _btnSplitScreen->setToolTipTextId(70, false);
  }
  _updateRenderLayout(true);
}

void YCallGroupWindow::vidBtnMoreClick() {
  if (!_isShown || !_btnMore || !_menuSetting) return;
  if (_btnMore->isChecked()) {
    _menuSetting->hide();
    return;
  }
  _menuSetting->show();
  _menuSetting->raise();
  if (_microSetting && _microSetting->isVisible()) _microSetting->fadeOut();
  if (_cameraSetting && _cameraSetting->isVisible()) _cameraSetting->fadeOut();
}

void YCallGroupWindow::vidBtnExpandScreenClick() {
  if (!_isShown) return;
  // While people are being added, this click only brings the window back and ends the adding mode;
  // full screen is left as it was.
  if (_windowModeBeforeAdd != 0) {
    bringToFrontLater();
    _windowModeBeforeAdd = 0;
    _updateRenderLayout(false);
    if (_btnExpand && !isFullScreen()) _btnExpand->setChecked(true);
    return;
  }
  _isFullScreen = !_isFullScreen.load();
  if (_isFullScreen) {
    showMaximized();
    showFullScreen();
  } else {
    showNormal();
  }
}

void YCallGroupWindow::vidBtnShareScreenClick() {
  if (!_isShown) return;
  auto* share = YSharedWindowsManager::instance();
  // One button serves three cases: it stops an own running share, explains through a popup that
  // somebody else is sharing, or opens the picker. The popup deletes itself when closed; the
  // picker is kept and reused until resetWindow.
  if (share->isShareStarted()) {
    share->stopShare();
    return;
  }
  // Checked means that no own share is running. The click has just toggled the button, so it is
  // put back until shareScreenState reports a real start.
  if (_btnShareScreen) _btnShareScreen->setChecked(true);
  if (share->sharePeerId() != 0) {
    auto* popup = new PopupShareScreenError(this);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->showOverParent();
    return;
  }
  if (!_sharePicker) _sharePicker = new YSharedWindowsPicker(this);
  _sharePicker->showOverParent();
}

void YCallGroupWindow::btnNextPageClick() {
  YCALL_LOG(kLogMain, "btnNextPageClick");
  if (!_isShown) return;
  // A page holds as many tiles as the grid has cells, but no more than the configured maximum.
  // Paging makes sense only if all tiles, the local one included, exceed that. A start beyond the
  // end is corrected in _alignViewInGridLayout.
  const int pageSize = std::min(_gridLimits.maxTiles, _gridRows * _gridColumns);
  if (pageSize < static_cast<int>(_partnerUis.size()) + 1) {
    _pageStart += pageSize;
    _alignViewInGridLayout();
  }
}

void YCallGroupWindow::btnPreviousPageClick() {
  YCALL_LOG(kLogMain, "btnPreviousPageClick");
  if (!_isShown) return;
  const int pageSize = std::min(_gridLimits.maxTiles, _gridRows * _gridColumns);
  if (pageSize < static_cast<int>(_partnerUis.size()) + 1) {
    // Stops at the first page: with a page size of 6, a start of 4 becomes 0 and a start of 12
    // becomes 6.
    _pageStart = _pageStart < pageSize ? 0 : _pageStart - pageSize;
    _alignViewInGridLayout();
  }
}

void YCallGroupWindow::collapseThumblistClick() {
  _thumbListCollapsed = !_thumbListCollapsed;
  _resizeAllVideoWidget();
}

// Opens the microphone for as long as the space bar is held. It acts through click(), so the usual
// handler runs and the engine is informed. The flag records that the key opened the microphone;
// one that was already on is not switched off by the release. The toast has no time limit here
// because the key may be held for long.
void YCallGroupWindow::_temporaryMute(bool on) {
  if (!_btnMic) return;
  if (on && !_btnMic->isChecked()) {
    _temporaryUnmute = true;
    _btnMic->click();
    _toastMessage(text(44), false, false);
    return;
  }
  if (_temporaryUnmute) {
    _temporaryUnmute = false;
    _btnMic->click();
  }
}

void YCallGroupWindow::_platformHideCall() {
  CallSoundPlayer::instance()->stop();
  hide();
}

void YCallGroupWindow::_platformShowCall() {
  showNormal();
  activateWindow();
  bringWindowToFront(this);
}

void YCallGroupWindow::mousePressEvent(QMouseEvent* event) {
  emit mousePressSignal(event->pos());
  QWidget::mousePressEvent(event);
}

void YCallGroupWindow::keyPressEvent(QKeyEvent* event) {
  // Escape goes through the menu entry's signal, which is connected to vidBtnExpandScreenClick, so
  // both ways out of full screen run the same code.
  if (_isFullScreen && event->key() == Qt::Key_Escape && _actionFullScreen) emit _actionFullScreen->mousePressItem();
  // A held key sends repeated press and release events. They are filtered out, otherwise the
  // microphone would switch on and off while the space bar is down.
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) _temporaryMute(true);
  QWidget::keyPressEvent(event);
}

void YCallGroupWindow::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && _temporaryUnmute) {
    _temporaryUnmute = false;
    if (_btnMic) _btnMic->click();
  }
  QWidget::keyReleaseEvent(event);
}

void YCallGroupWindow::focusOutEvent(QFocusEvent* event) {
  // Opening a popup menu also takes the focus but does not mean that the user has left the window,
  // so it is not announced.
  if (event->reason() != Qt::PopupFocusReason) emit focusOutSignal();
  QWidget::focusOutEvent(event);
}

void YCallGroupWindow::closeEvent(QCloseEvent* event) {
  YCALL_LOG(kLogMain, "closeEvent");
  endAndReport(true);
  event->accept();
}

void YCallGroupWindow::resizeEvent(QResizeEvent* event) {
  // Before buildVideoArea sets the view state there are no finished widgets to place, and the
  // builders compute their own first sizes.
  if (_viewState == 0) return;
  if (_bottomWidget) {
    _bottomWidget->setFixedSize(width(), 50);
    _bottomWidget->move(0, height() - 50);
  }
  if (_headerWidget) {
    _headerWidget->setFixedSize(62, 33);
    _headerWidget->move(0, (_banner && _banner->hasMessages()) ? 40 : 0);
  }
  // The main area is the window without the 50 pixel bottom bar. It has to be sized before
  // _resizeAllVideoWidget below, because the grid and the thumbnail strip take their height from
  // it.
  if (_mainWidget) {
    _mainWidget->setFixedSize(width(), height() - 50);
    _mainWidget->move(0, 0);
  }
  if (_banner) {
    _banner->setFixedWidth(width());
    _banner->move(0, 0);
  }
  _updateSettingTip();
  _resizeAllVideoWidget();
  _resizeControlButton();
  QWidget::resizeEvent(event);
}

// ------------------------------------------------------------------ devices, banners, toasts

void YCallGroupWindow::updateDeviceSetting(std::shared_ptr<YCallDevice> device, int kind) {
  // The record is stored for every kind. Kind 3 stops there, kind 2 refreshes the menus that are
  // open, and other values rebuild the three device panels. Kind 1 then opens the settings dialog
  // with them, while the rest keep it hidden.
  _deviceInfo = device;
  if (kind == 3) return;
  if (kind == 2) {
    if (_microSetting && _microSetting->isVisible()) _microSetting->fillDeviceMenu();
    if (_speakerSetting && _speakerSetting->isVisible()) _speakerSetting->fillDeviceMenu();
    if (_cameraSetting && _cameraSetting->isVisible()) _cameraSetting->fillDeviceMenu();
    return;
  }
  _resetMenuSetting();
  if (_callType == 6) {
    // The camera panel needs the local tile's view, and device settings can arrive before
    // showCall. A provisional tile with id 1 fills the gap; buildVideoArea replaces it with the
    // real one.
    if (!_localPartnerUi) {
      auto provisional = std::make_shared<PartnerUI>(this, 1, _renderCallback, nullptr, _renderType);
      std::lock_guard<std::mutex> lock(_tileMutex);
      _localPartnerUi = provisional;
    }
    auto* camera = new YCameraSetting(_renderCallback, _localPartnerUi->mainView(),
                                      _localPartnerUi->mainView() && _localPartnerUi->mainView()->isShowDefaultImage(),
                                      0, this, device);
    // The panel is constructed first and published under the lock, because from then on
    // renderLocalFrame on an engine thread may paint into it.
    std::lock_guard<std::mutex> lock(_tileMutex);
    _cameraSetting = camera;
  }
  _microSetting = new YMicroSetting(this, device);
  _speakerSetting = new YSpeakerSetting(this, device);
  for (YSettingObject* w : std::initializer_list<YSettingObject*>{_cameraSetting.data(), _microSetting.data(),
                                                                  _speakerSetting.data()}) {
    if (w) connect(w, &YSettingObject::saveNewSetting, this, &YCallGroupWindow::_updateSettingInfo);
  }
  auto* dialog = YDeviceSetting2::instance();
  if (kind == 1) {
    dialog->showSettings(_cameraSetting, _microSetting, _speakerSetting, false, _callType == 6, this);
    // The dialog is a singleton that outlives these panels. Its connections are registered with it
    // so that disconnectAll in _resetMenuSetting can remove them; otherwise each opening would add
    // another delivery of the same change.
    dialog->addConnection(connect(dialog, &YDeviceSetting2::saveNewSetting, this, &YCallGroupWindow::_updateSettingInfo));
    dialog->addConnection(connect(this, &YCallGroupWindow::updateLanguageSignal, dialog, &YDeviceSetting2::updateLanguage));
    // Queued, so the dialog is shown and raised only after the current event has been handled,
    // when nothing in this call can put another window above it.
    QMetaObject::invokeMethod(
        this,
        [] {
          auto* d = YDeviceSetting2::instance();
          d->show();
          d->raise();
          bringWindowToFront(d);
        },
        Qt::QueuedConnection);
    dialog->updateAcceptButton();
  } else {
    dialog->hide();
  }
}

void YCallGroupWindow::_resetMenuSetting() {
  // Guarded pointers are copied before the members are cleared: a panel may be set to delete
  // itself on close, and the copy then turns null, which deleteLater's caller must not assume away
  // when changing this loop.
  QPointer<YSettingObject> widgets[] = {_cameraSetting.data(), _microSetting.data(), _speakerSetting.data()};
  {
    // The engine threads paint the camera preview under the tile lock.
    std::lock_guard<std::mutex> lock(_tileMutex);
    _cameraSetting = nullptr;
  }
  _microSetting = nullptr;
  _speakerSetting = nullptr;
  for (auto& w : widgets) {
    if (!w) continue;
    w->close();
    w->deleteLater();
  }
  auto* dialog = YDeviceSetting2::instance();
  dialog->hide();
  dialog->disconnectAll();
}

void YCallGroupWindow::_updateSettingInfo(YCallDevice::Ptr deviceInfo, int changeType) {
  if (_uiEventCallback) _uiEventCallback->UiUpdateDeviceEvent(deviceInfo, changeType);
}

void YCallGroupWindow::onDeviceStateChange(int code) {
  _calleeWindow->checkMissingDevice(code);
  // The text id is worked out first and used at the very end, after buttons, banner and menus have
  // caught up with the change.
  const int tipText = newDeviceTextId(code);
  if (!_missingDevicePopup) {
    _missingDevicePopup = std::make_shared<YMissingDevicePopup>(_uiEventCallback, this);
    _missingDevicePopup->hide();
  }
  ensureBanner();
  const YCallDevice::Ptr& d = _deviceInfo;
  auto fill = [](YSettingObject* w) {
    if (w && w->isVisible()) w->fillDeviceMenu();
  };
  auto flagged = [this](bool add, int banner, bool primary) {
    if (add) {
      _banner->addMessage(banner, primary);
    } else {
      _banner->removeMessage(banner, primary);
    }
  };
  switch (code) {
    case 3:
    case 4:
      // Exactly one device after an arrival means that there was none before, so the warning is
      // withdrawn and the button enabled. Further arrivals change nothing here. The zero test
      // below applies to both codes, arrival and removal.
      if (code == 3 && micCount(d) == 1) {
        _banner->removeMessage(153, true);
        if (_btnMic) _btnMic->setButtonEnabled(true);
      }
      if (micCount(d) == 0) {
        _banner->addMessage(153, true);
        if (_btnMic) _btnMic->setButtonEnabled(false);
      }
      fill(_microSetting);
      break;
    case 7:
    case 8:
      if (code == 7 && speakerCount(d) == 1) _banner->removeMessage(154, true);
      if (speakerCount(d) == 0) _banner->addMessage(154, true);
      fill(_speakerSetting);
      break;
    case 11:
    case 12:
      if (code == 11 && cameraCount(d) == 1) {
        _banner->removeMessage(155, true);
        if (_btnCamera) _btnCamera->setButtonEnabled(true);
      }
      if (cameraCount(d) == 0) {
        _banner->addMessage(155, true);
        if (_btnCamera) _btnCamera->setButtonEnabled(false);
      }
      fill(_cameraSetting);
      // Besides the primary message handled above, the camera has a second one, added with false
      // by code 25. A change in the camera list withdraws it together with its popup entry.
      _banner->removeMessage(155, false);
      _missingDevicePopup->removeMissing(152, false);
      break;
    case 16:
      // An unusable device is reported only if there is a device at all; with none, the message
      // about the missing device already says enough. Without a device record the condition is
      // false and the message is removed.
      flagged(d && d->micUnusable && micCount(d) != 0, 156, true);
      if (_microSetting) _microSetting->checkMissingState();
      break;
    case 17:
      flagged(d && d->cameraUnusable && cameraCount(d) != 0, 158, true);
      if (_cameraSetting) _cameraSetting->checkMissingState();
      break;
    case 18:
      flagged(d && d->speakerUnusable && speakerCount(d) != 0, 157, true);
      if (_speakerSetting) _speakerSetting->checkMissingState();
      break;
    case 19:
      flagged(d && d->micTooQuiet && micCount(d) != 0, 159, false);
      break;
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 25: {
      static const std::map<int, std::pair<int, int>> kPairs = {{20, {153, 150}}, {22, {154, 151}}, {24, {155, 152}}};
      // Codes 20 to 25 come in pairs: the odd one adds, the even one removes. Code 23 gives base
      // 22 and adds banner text 154 and popup text 151; code 22 removes the same two. The base is
      // 20, 22 or 24, so the lookup finds an entry each time. Only base 24, the camera, is not
      // primary.
      const int base = code - (code % 2);
      const auto& p = kPairs.at(base);
      const bool add = code % 2 == 1;
      const bool primary = base != 24;
      if (add) {
        _banner->addMessage(p.first, primary);
        _missingDevicePopup->addMissing(p.second, primary);
      } else {
        _banner->removeMessage(p.first, primary);
        _missingDevicePopup->removeMissing(p.second, primary);
      }
      break;
    }
    default:
      break;
  }
  // Messages may have come or gone in any of the cases above, so the room kept for the banner is
  // worked out again.
  placeBannerLayout();
  auto* dialog = YDeviceSetting2::instance();
  if (dialog->isVisible()) dialog->updateAcceptButton();
  if (tipText > 0) {
    // An open tip would only have its time extended and keep its old text, so it is closed before
    // the new one is shown.
    _hideSettingTip();
    showSettingTip(tipText);
  }
}

void YCallGroupWindow::placeBannerLayout() {
  const bool messages = _banner && _banner->hasMessages();
  // With messages, the strip starts 50 pixels down and the header 40, which keeps both clear of
  // the banner. resizeEvent uses the same 40 for the header, so the two values have to change
  // together.
  if (_conferenceWidget) _conferenceWidget->setContentsMargins(5, messages ? 50 : 0, 0, 0);
  if (_headerWidget) _headerWidget->move(0, messages ? 40 : 0);
}

void YCallGroupWindow::onNetworkError(uint8_t on) {
  ensureBanner();
  if (on) {
    _banner->setPinnedMessage(176);
  } else {
    _banner->clearPinnedMessage();
  }
  placeBannerLayout();
}

void YCallGroupWindow::showDeviceChangedTip() { showSettingTip(114); }

void YCallGroupWindow::showMicOffReminder() {
  if (!_btnMic || _btnMic->isChecked()) return;
  if (_toastIcon) _toastIcon->setPixmap(icon(":/icon/resources/svg/micoffsolid.svg", 22, 22));
  _toastMessage(text(42), true, true);
}

void YCallGroupWindow::showSpeakerOffReminder() {
  if (!_isShown || !_toastTimer) return;
  if (_toastIcon) _toastIcon->setPixmap(icon(":/icon/resources/svg/speakeroff.svg", 22, 22));
  // This reminder stays for 5 seconds instead of 3. The interval is set before _toastMessage
  // starts the timer, and the timeout handler restores 3 seconds when it sees the flag set below.
  _toastTimer->setInterval(5000);
  _toastMessage(text(43), true, true);
  _speakerOffReminded = true;
}

void YCallGroupWindow::updateRecordDevicePower() {
  if (_microSetting) _microSetting->updateRecordDevicePower();
}
void YCallGroupWindow::updatePlayoutDevicePower() {
  if (_speakerSetting) _speakerSetting->updatePlayoutDevicePower();
}
void YCallGroupWindow::updateRecordDeviceVolume() {
  if (_microSetting) _microSetting->updateRecordDeviceVolume();
}
void YCallGroupWindow::updatePlayoutDeviceVolume() {
  if (_speakerSetting) _speakerSetting->updatePlayoutDeviceVolume();
}

void YCallGroupWindow::_toastMessage(QString text, bool autoHide, bool showIcon) {
  if (!_toastWidget) return;
  _toastIcon->setVisible(showIcon);
  _toastLabel->setText(text);
  _toastWidget->show();
  _toastWidget->raise();
  // Starting a running timer begins its time anew, so each toast gets its full duration. Without
  // autoHide the timer is stopped, and the text stays until another toast or
  // _forceHideToastMessage ends it.
  if (autoHide) {
    _toastTimer->start();
  } else {
    _toastTimer->stop();
  }
}

void YCallGroupWindow::_forceHideToastMessage() {
  if (_toastTimer) _toastTimer->stop();
  if (_toastWidget) _toastWidget->hide();
  if (_toastIcon) _toastIcon->hide();
}

void YCallGroupWindow::toogleDebug() {
  if (!_localPartnerUi) return;
  // The local tile's label decides for all tiles. Each tile toggling its own label would leave a
  // partner who joined later showing the opposite of the others.
  const bool show = _localPartnerUi->mainDebugLabel()->isHidden();
  _localPartnerUi->mainDebugLabel()->setVisible(show);
  for (auto& entry : _partnerUis) {
    entry.second->mainDebugLabel()->setVisible(show);
    entry.second->thumbDebugLabel()->setVisible(show);
  }
}

void YCallGroupWindow::updatePartnerList(std::shared_ptr<YCoreStatInfo> stats) {
  // The statistics are turned into text only while the labels can be seen. Partners missing from
  // the report keep the text they had.
  if (!stats || !_localPartnerUi || _localPartnerUi->mainDebugLabel()->isHidden()) return;
  _localPartnerUi->mainDebugLabel()->setText(QString::fromStdString(groupStatsToText(*stats)));
  for (auto& entry : _partnerUis) {
    auto it = stats->partners.find(entry.first);
    if (it == stats->partners.end() || !it->second) continue;
    const QString summary = QString::fromStdString(it->second->toText());
    entry.second->mainDebugLabel()->setText(summary);
    entry.second->thumbDebugLabel()->setText(summary);
  }
}

void YCallGroupWindow::_hideSettingTip() {
  if (!_settingTip) return;
  if (_settingTipTimer) _settingTipTimer->stop();
  _settingTipTimer.reset();
  _settingTip->close();
  _settingTip->deleteLater();
  _settingTip = nullptr;
}

void YCallGroupWindow::_hideSettingTipAndOpenDevcSetting() {
  _hideSettingTip();
  if (_uiEventCallback) _uiEventCallback->UiShowSettingEvent(true);
}

void YCallGroupWindow::_updateSettingTip() {
  if (_settingTip && _settingTip->isVisible() && _callType == 6 && _btnSetting)
    _settingTip->moveWind(_btnSetting->mapTo(window(), QPoint(10, 0)));
}

void YCallGroupWindow::showSettingTip(int textId) {
  auto* dialog = YDeviceSetting2::instance();
  // With the settings dialog open, a tip that points to the settings button would tell the user
  // nothing new.
  if (!dialog->isHidden()) return;
  // An open tip keeps its text and gets another 3 seconds. A caller that needs different text has
  // to call _hideSettingTip first.
  if (_settingTip) {
    if (_settingTipTimer) _settingTipTimer->start(3000);
    return;
  }
  if (_callType != 6 || !_btnSetting) return;
  _settingTip = new Tip(this, textId, _btnSetting->mapToGlobal(QPoint(-5, 0)), QColor(78, 200, 237), true);
  _settingTipTimer = std::make_shared<QTimer>();
  connect(_settingTipTimer.get(), &QTimer::timeout, this, &YCallGroupWindow::_hideSettingTip);
  _settingTipTimer->start(3000);
  connect(_btnSetting, &QAbstractButton::clicked, this, &YCallGroupWindow::_hideSettingTip);
  connect(_settingTip, &Tip::onTipClicked, this, &YCallGroupWindow::_hideSettingTipAndOpenDevcSetting);
  connect(_settingTip, &Tip::onExitClicked, this, &YCallGroupWindow::_hideSettingTip);
}

// ------------------------------------------------------------------ widget tree

void YCallGroupWindow::_initGenericUi() {
  YCALL_LOG(kLogFlow, "_initGenericUi");
  _isFullScreen = false;
  _secondsInCall = 0;
  if (!_toastWidget) {
    _toastWidget = new QWidget(this);
    _toastWidget->setObjectName("_toastLabel");
    _toastWidget->setMinimumSize(140, 45);
    _toastWidget->setStyleSheet("#_toastLabel{background-color:rgba(0, 0, 0, 90%);border-radius:4px;}");
    auto* layout = new QHBoxLayout(_toastWidget);
    layout->setContentsMargins(10, 5, 10, 5);
    _toastIcon = new QLabel(_toastWidget);
    _toastIcon->setPixmap(icon(":/icon/resources/svg/micoffsolid.svg", 22, 22));
    layout->addWidget(_toastIcon, 0);
    _toastLabel = new QLabel(_toastWidget);
    _toastLabel->setStyleSheet("color: white;font-size: 17px;font-weight: 400;font-family: Segoe UI;");
    _toastLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(_toastLabel, 1);
    QSizePolicy keep = _toastWidget->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    _toastWidget->setSizePolicy(keep);
    _toastWidget->hide();
    _toastIcon->hide();
  }
  if (!_toastTimer) {
    _toastTimer = std::make_shared<QTimer>();
    _toastTimer->setSingleShot(true);
    _toastTimer->setInterval(3000);
    connect(_toastTimer.get(), &QTimer::timeout, this, [this] {
      // The timer is single shot and therefore inactive when it fires. If it is active here, a
      // newer toast has started it again in the meantime and must not be hidden.
      if (_toastTimer && _toastTimer->isActive()) return;
      if (_toastWidget) _toastWidget->hide();
      if (_toastIcon) _toastIcon->hide();
      if (_toastLabel) _toastLabel->clear();
      if (_speakerOffReminded) {
        _speakerOffReminded = false;
        _toastTimer->setInterval(3000);
      }
    });
  }
  ensureBanner();
}

void YCallGroupWindow::ensureBanner() {
  if (!_banner) {
    _banner = new YBanner(_uiEventCallback, this, false);
    _banner->enableActionLog();
    connect(_banner, &YBanner::closeBanner, _banner, [this] { placeBannerLayout(); }, Qt::DirectConnection);
  }
  // The banner gets its place in a queued call, once the current event is done and the window's
  // width has settled. The pointer is tested again there because a reset may have deleted the
  // banner by that time.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!_banner) return;
        _banner->setFixedWidth(width());
        _banner->move(0, 0);
      },
      Qt::QueuedConnection);
}

void YCallGroupWindow::_initVideoGeneric() {
  YCALL_LOG(kLogFlow, "_initVideoGeneric");
  // The geometry comes first because the builders read width() and height() for the bars. The
  // video area comes before the header, which is thereby created above the tiles.
  applyDefaultGeometry();
  buildBottomBar();
  buildVideoArea();
  buildHeader();
}

void YCallGroupWindow::applyDefaultGeometry() {
  const QRect screen = QApplication::primaryScreen()->geometry();
  // Half the screen's width in 16:9 format, centred: a 1920 x 1080 screen gives 960 x 540 at (480,
  // 270). The lower bounds act on small screens; at a width of 1000 the window becomes 600 x 337.
  const int w = std::max(600, screen.width() / 2);
  const int h = std::max(300, w * 9 / 16);
  setGeometry((screen.width() - w) / 2, (screen.height() - h) / 2, w, h);
  setObjectName("_background");
  setStyleSheet("#_background{background: #1A1A1A;}");
  // A QWidget subclass paints the background from its style sheet only with this attribute set;
  // without it the dark ground would be missing.
  setAttribute(Qt::WA_StyledBackground);
  setMinimumSize(260, 173);
  _updateResolution();
}

void YCallGroupWindow::buildBottomBar() {
  _bottomWidget = new QWidget(this);
  _bottomWidget->setObjectName("_bottomWidget");
  _bottomWidget->setStyleSheet("#_bottomWidget{background: #0A0A0A;}");
  _bottomWidget->setAttribute(Qt::WA_StyledBackground);
  _bottomWidget->setFixedSize(width(), 50);
  _bottomWidget->move(0, height() - 50);
  _bottomWidget->show();
  auto* grid = new QGridLayout(_bottomWidget);
  grid->setContentsMargins(5, 0, 5, 0);

  _actionFullScreen = new YActionItem(QIcon(":/icon2/resources/offical-v2/fullscreen.png"), 94, this, 10);
  _actionSetting = new YActionItem(QIcon(":/icon2/resources/offical-v2/setting.png"), 102, this, 10);
  _actionSplitScreen = new YActionItem(QIcon(":/icon2/resources/offical-v2/split_solid.png"), 71, this, 10);
  _actionShareScreen = new YActionItem(QIcon(":/icon/resources/svg/sharescreendisable.svg"), 98, this, 10);
  _actionInvite = new YActionItem(QIcon(":/icon/resources/svg/invitedisable.svg"), 101, this, 10);
  connect(_actionFullScreen, &YActionItem::mousePressItem, this, &YCallGroupWindow::vidBtnExpandScreenClick);
  connect(_actionSetting, &YActionItem::mousePressItem, this, &YCallGroupWindow::btnSettingClick);
  connect(_actionSplitScreen, &YActionItem::mousePressItem, this, &YCallGroupWindow::vidBtnSplitScreenClick);
  connect(_actionInvite, &YActionItem::mousePressItem, this, &YCallGroupWindow::vidBtnAddClick);
  _actionSplitScreen->setEnabled(false);
  _actionInvite->setEnabled(false);

  _btnExpand = new YButton(_bottomWidget);
  _btnExpand->setCheckable(true);
  _btnExpand->setChecked(true);
  _btnExpand->initIcon(icon(":/icon/resources/offical/icn-call-expandwindow@3x.png", 40, 40), QSize(16, 16),
                       icon(":/icon/resources/offical/icn-call-minimizewindow@3x.png", 40, 40), 1);
  connect(_btnExpand, &QAbstractButton::clicked, this, &YCallGroupWindow::vidBtnExpandScreenClick);
  _btnExpand->hide();

  _btnMore = new YButton(this);
  _btnMore->initCheckableIcon(QIcon(":/icon/resources/svg/more.svg"), QIcon(), QIcon(":/icon/resources/svg/moredisable.svg"),
                              QSize(32, 40));
  connect(_btnMore, &QAbstractButton::clicked, this, &YCallGroupWindow::vidBtnMoreClick);
  _btnMore->hide();
  _menuSetting = new YMenuSetting(this);
  for (QWidget* row : std::initializer_list<QWidget*>{_actionFullScreen, _actionSplitScreen, _actionSetting,
                                                      _actionShareScreen, _actionInvite})
    _menuSetting->addItem(row);
  _menuSetting->setAnchorButton(_btnMore);
  _menuSetting->hide();

  // The buttons are created with the window as parent, but adding them to the layouts at the end
  // moves them into the bottom bar's containers. That is why resetWindow only clears their
  // pointers and deletes the bar.
  auto checkable = [this](const char* checked, const char* unchecked, const char* disabled, int tip) {
    auto* b = new YButton(this);
    b->initCheckableIcon(QIcon(checked), QIcon(unchecked), QIcon(disabled), QSize(40, 40));
    if (tip >= 0) b->setToolTipTextId(tip, false);
    return b;
  };
  _btnSetting = checkable(":/icon/resources/svg/setting.svg", ":/icon/resources/svg/setting.svg",
                          ":/icon/resources/svg/settingdisable.svg", 102);
  connect(_btnSetting, &QAbstractButton::clicked, this, &YCallGroupWindow::btnSettingClick);
  _btnInvite = checkable(":/icon/resources/svg/invite.svg", ":/icon/resources/svg/invite.svg",
                         ":/icon/resources/svg/invitedisable.svg", 101);
  connect(_btnInvite, &QAbstractButton::clicked, this, &YCallGroupWindow::vidBtnAddClick);
  _btnInvite->setButtonDisabled(true);
  _btnShareScreen = checkable(":/icon/resources/svg/sharescreen.svg", ":/icon/resources/svg/sharescreenoff.svg",
                              ":/icon/resources/svg/sharescreendisable.svg", 98);
  connect(_btnShareScreen, &QAbstractButton::clicked, this, &YCallGroupWindow::vidBtnShareScreenClick);
  _btnShareScreen->setButtonDisabled(true);
  // The manager keeps this function beyond the call, so resetWindow and the destructor take it
  // back. The state test ignores notices while idle, and the queued call moves the work into the
  // window's own thread, whichever thread reports.
  YSharedWindowsManager::instance()->setShareScreenStateCallback([this](bool started) {
    if (_uiState.load() == 0) return;
    QMetaObject::invokeMethod(this, [this, started] { shareScreenState(started); }, Qt::QueuedConnection);
  });
  if (!_uiOptions.showShareScreenBtn) _btnShareScreen->hide();
  _btnSplitScreen = checkable(":/icon/resources/svg/grid.svg", ":/icon/resources/svg/conference.svg",
                              ":/icon/resources/svg/conferencedisable.svg", 70);
  connect(_btnSplitScreen, &QAbstractButton::clicked, this, &YCallGroupWindow::vidBtnSplitScreenClick);
  _btnSplitScreen->setChecked(false);
  _btnSplitScreen->setButtonDisabled(true);

  auto round = [this](const char* checked, const char* unchecked, const char* checkedHover, const char* uncheckedHover,
                      const char* disabled, double ring, int tip) {
    auto* b = new YButton(this);
    QPixmap c = icon(checked, 40, 40), ch = icon(checkedHover, 40, 40);
    b->initRoundIconAlpha(c, icon(unchecked, 40, 40), ch, icon(uncheckedHover, 40, 40), icon(disabled, 40, 40),
                          QSize(40, 40), ring);
    b->setToolTipTextId(tip, false);
    return b;
  };
  _btnCamera = round(":/icon2/resources/offical-v2/camera1.png", ":/icon2/resources/offical-v2/camera_off1.png",
                     ":/icon2/resources/offical-v2/camera1.png", ":/icon2/resources/offical-v2/camera_off1.png",
                     ":/icon2/resources/offical-v2/camera_disabled1.png", 0.0, 91);
  connect(_btnCamera, &QAbstractButton::clicked, this, &YCallGroupWindow::vidBtnCameraClick);
  _btnCameraMenu = new YButton(this);
  _btnCameraMenu->initCheckableIcon2(QIcon(":/icon/resources/svg/dropup.svg"), QIcon(),
                                     QIcon(":/icon/resources/svg/dropupdisable.svg"), QSize(37, 37));
  _btnCameraMenu->setToolTipTextId(92, false);
  connect(_btnCameraMenu, &QAbstractButton::clicked, this, &YCallGroupWindow::cameraMenuClicked);
  _btnEndCall = round(":/icon2/resources/offical-v2/endcall.png", ":/icon2/resources/offical-v2/endcall_disabled.png",
                      ":/icon2/resources/offical-v2/endcall_selected.png",
                      ":/icon2/resources/offical-v2/endcall_selected.png",
                      ":/icon2/resources/offical-v2/endcall_disabled.png", 2.0, 93);
  connect(_btnEndCall, &QAbstractButton::clicked, this, &YCallGroupWindow::vidBtnEndcallClick);
  _btnMic = round(":/icon2/resources/offical-v2/mic3.png", ":/icon2/resources/offical-v2/mic3_off.png",
                  ":/icon2/resources/offical-v2/mic3.png", ":/icon2/resources/offical-v2/mic3_off.png",
                  ":/icon2/resources/offical-v2/mic3_disabled.png", 0.0, 89);
  connect(_btnMic, &QAbstractButton::clicked, this, &YCallGroupWindow::vidBtnMicClick);
  _btnMicMenu = new YButton(this);
  _btnMicMenu->initCheckableIcon2(QIcon(":/icon/resources/svg/dropup.svg"), QIcon(),
                                  QIcon(":/icon/resources/svg/dropupdisable.svg"), QSize(37, 37));
  _btnMicMenu->setToolTipTextId(90, false);
  connect(_btnMicMenu, &QAbstractButton::clicked, this, &YCallGroupWindow::microMenuClicked);

  auto* cameraWrapper = new YButtonWrapper(this);
  cameraWrapper->setButton(_btnCamera);
  cameraWrapper->setLabel(_btnCameraMenu);
  auto* micWrapper = new YButtonWrapper(this);
  micWrapper->setButton(_btnMic);
  micWrapper->setLabel(_btnMicMenu);

  auto* centre = new QWidget(this);
  auto* centreLayout = new QGridLayout(centre);
  centreLayout->setContentsMargins(0, 5, 0, 5);
  centreLayout->addWidget(cameraWrapper, 0, 0, Qt::AlignCenter);
  centreLayout->addWidget(_btnEndCall, 0, 1, Qt::AlignCenter);
  centreLayout->addWidget(micWrapper, 0, 2, Qt::AlignCenter);
  centre->setFixedWidth(240);
  auto* left = new QWidget(this);
  auto* leftLayout = new QHBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(_btnShareScreen);
  leftLayout->addWidget(_btnInvite);
  auto* right = new QWidget(this);
  auto* rightLayout = new QHBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(_btnSplitScreen);
  rightLayout->addWidget(_btnSetting);
  rightLayout->addWidget(_btnMore);
  // All three groups occupy the same cells and differ only in alignment. This keeps the camera,
  // hang-up and microphone group in the exact middle however wide the groups at the sides are.
  grid->addWidget(left, 0, 0, 2, 2, Qt::AlignLeft);
  grid->addWidget(centre, 0, 0, 2, 2, Qt::AlignHCenter);
  grid->addWidget(right, 0, 0, 2, 2, Qt::AlignRight);
}

void YCallGroupWindow::buildVideoArea() {
  // Replaces a provisional tile left by updateDeviceSetting. The new one is built outside the lock
  // and exchanged under it, since engine threads may already be delivering local frames.
  auto local = std::make_shared<PartnerUI>(this, localUserId(), _renderCallback, _localInfo, _renderType);
  {
    std::lock_guard<std::mutex> lock(_tileMutex);
    _localPartnerUi = local;
  }
  local->setPinDisabled(true);
  local->thumbView()->setRenderMode(2);
  local->mainView()->setRenderMode(2);
  // Only the local tile is mirrored in this window, so that users see themselves as in a mirror;
  // partner tiles are left as they are created.
  local->mainView()->setMirrored(true);
  local->thumbView()->setMirrored(true);
  local->thumbView()->show();
  local->setState(20);
  local->thumbSurface()->hide();
  if (_localAvatar) local->setAvatarPixmap(*_localAvatar);

  auto* container = new QWidget(this);
  container->setObjectName("containter");
  container->setStyleSheet("#containter{background: transparent; border:none;}");
  container->setLayout(_containerLayout);
  container->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  _containerLayout->setSpacing(5);
  _containerLayout->setContentsMargins(0, 0, 0, 0);
  _containerLayout->setAlignment(Qt::AlignTop);
  _scrollArea = new QScrollArea;
  _scrollArea->setWidget(container);
  _scrollArea->setFocusPolicy(Qt::NoFocus);
  _scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scrollArea->verticalScrollBar()->setCursor(Qt::PointingHandCursor);
  _scrollArea->setWidgetResizable(true);
  _scrollArea->setObjectName("scrollArea");
  _scrollArea->setStyleSheet(
      "#scrollArea{background: transparent; border:none;}QScrollBar:vertical{  background-color:transparent;  "
      "width:5px;  margin: 0px;  border-radius:2px;  border:none;}QScrollBar::handle:vertical{  background:white;  "
      "min-height:20px;  margin: 0px;  border-radius:2px;  border:none;}QScrollBar::handle:vertical:hover{  "
      "background-color:#1167b1;}QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical{  background: none;  "
      "border-radius:2px;}QScrollBar::add-line:vertical{  background:none;  border:none;}QScrollBar::sub-line:vertical{  "
      "background:none;  border:none;}");
  _scrollArea->viewport()->setAutoFillBackground(false);
  container->setAutoFillBackground(false);
  // Partners announced before the window was built are already in the layout in order of arrival.
  // They are taken out and added again in list order, which may differ because a sharer is moved
  // to the front.
  for (auto& entry : _partnerUis) _containerLayout->removeWidget(entry.second->thumbSurface());
  for (auto& t : _partnerList) _containerLayout->addWidget(t->thumbSurface(), 0);
  _conferenceLayout = new QVBoxLayout;
  _conferenceLayout->setAlignment(Qt::AlignTop);
  _conferenceLayout->setContentsMargins(0, 0, 0, 0);
  // The local thumbnail stands above the scroll area, not inside it, and so stays visible while
  // the partners' thumbnails scroll.
  _conferenceLayout->addWidget(local->thumbSurface());
  _conferenceLayout->addWidget(_scrollArea);

  _gridWidget = new QWidget(this);
  _gridWidget->setContentsMargins(0, 0, 0, 0);
  _gridWidget->setMouseTracking(true);
  _gridLayout->setContentsMargins(0, 0, 0, 0);
  _gridLayout->setSpacing(5);
  _gridLayout->addWidget(local->mainSurface(), 0, 0, 1, 1, Qt::AlignCenter);
  _conferenceWidget = new QWidget(this);
  _conferenceWidget->setLayout(_conferenceLayout);
  _conferenceWidget->setMouseTracking(true);
  _conferenceWidget->show();
  placeBannerLayout();

  _btnNextPage = new YButton(this);
  _btnNextPage->initDiscIcon(icon(":/icon/resources/offical/next.png", 40, 40), QColor(255, 255, 255, 50), 40, 40);
  connect(_btnNextPage, &QAbstractButton::clicked, this, &YCallGroupWindow::btnNextPageClick);
  _btnNextPage->hide();
  _btnPreviousPage = new YButton(this);
  _btnPreviousPage->initDiscIcon(icon(":/icon/resources/offical/prev.png", 40, 40), QColor(255, 255, 255, 50), 40, 40);
  connect(_btnPreviousPage, &QAbstractButton::clicked, this, &YCallGroupWindow::btnPreviousPageClick);
  _btnPreviousPage->hide();
  auto* page = new QGridLayout(_gridWidget);
  page->setContentsMargins(0, 0, 0, 0);
  // The tiles and both page buttons share one cell of the outer layout, so the buttons float over
  // the left and right edges without taking width from the tiles.
  page->addLayout(_gridLayout, 0, 0, Qt::AlignVCenter);
  page->addWidget(_btnNextPage, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
  page->addWidget(_btnPreviousPage, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);

  _mainWidget = new QWidget(this);
  _mainWidget->setObjectName("_mainWidget");
  _mainWidget->setStyleSheet("#_mainWidget{background: transparent;}");
  _mainWidget->setFixedSize(width(), height() - 50);
  _mainWidget->move(0, 0);
  _mainWidget->show();
  // The overlay covers the whole video area to centre the toast. Without this attribute it would
  // swallow the clicks and hovering meant for the tiles underneath.
  _mainWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Lies over the tiles with a transparent background: a frame's repaint need not paint that
  // background through the style sheet.
  _mainWidget->setAttribute(Qt::WA_NoSystemBackground);
  auto* overlay = new QGridLayout(_mainWidget);
  overlay->setSpacing(0);
  overlay->setContentsMargins(0, 0, 0, 0);
  if (_toastWidget) overlay->addWidget(_toastWidget, 0, 0, Qt::AlignCenter);
  // From here on resizeEvent takes part in the layout. It is set before the sizing call, which
  // gives the local picture the full area in view state 1 when the speaker view is in use.
  _viewState = 1;
  _resizeAllVideoWidget();
}

QString YCallGroupWindow::partnerTitle(const QFont& font) const {
  std::vector<std::shared_ptr<PartnerUI>> partners;
  for (const auto& entry : _partnerUis) partners.push_back(entry.second);
  // Names at most three partners, who share 280 units of width. Five partners give three names of
  // up to 93 each and a suffix for the other 2; two partners get 140 each and no suffix. With none
  // the loop does not run, so nothing is divided by zero. The map is unordered, so the names need
  // not follow the order on screen.
  const int k = std::min<int>(static_cast<int>(partners.size()), 3);
  QStringList names;
  for (int i = 0; i < k; ++i) {
    const auto info = partners[i]->userInfo();
    names << elidedText(info ? QString::fromStdString(info->name) : QString(), font, 280 / k);
  }
  QString title = names.join(", ");
  const int others = static_cast<int>(partners.size()) - k;
  if (others > 0) title += QString::fromStdWString(LocalizedTextTable::format(181, others));
  return title;
}

void YCallGroupWindow::buildHeader() {
  _headerWidget = new QWidget(this);
  _headerWidget->setObjectName("vidHeaderWidget");
  _headerWidget->setStyleSheet("#vidHeaderWidget{background: rgba(0,0,0,50%); border-radius:0px;}");
  _headerWidget->setAttribute(Qt::WA_StyledBackground);
  // The header lies over the tiles, so the mouse has to pass through it to reach them.
  _headerWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
  _headerWidget->setFixedSize(62, 33);
  _headerWidget->move(0, 0);
  _headerWidget->hide();
  // Over the tiles' video, which repaints on every frame: paints its cached text.
  if (!_timerLabel) _timerLabel = new OverlayLabel(this);
  _timerLabel->setText("00:00");
  _timerLabel->setMinimumHeight(25);
  _timerLabel->setAlignment(Qt::AlignCenter);
  _timerLabel->setStyleSheet(
      "background-color: rgba(0, 0, 0, 0);font-weight: 600;font-size: 14px;font-family: Segoe UI;color:rgb(66,213,140)");
  _timerLabel->hide();
  auto* layout = new QVBoxLayout(_headerWidget);
  layout->setContentsMargins(10, 0, 10, 0);
  layout->addWidget(_timerLabel);
  if (!_titleLabel) _titleLabel = new QLabel(this);
  _titleLabel->setStyleSheet("font-size: 16px;font-weight: 600;font-family: Segoe UI;color: white;");
  _titleLabel->setMinimumSize(230, 25);
  _titleLabel->setAlignment(Qt::AlignLeft);
  _titleLabel->setTextFormat(Qt::PlainText);
  // The label is never shown: it supplies the font for shortening the names and holds the text
  // that goes into the window title.
  _titleLabel->hide();
  if (_groupInfo && !_groupInfo->name.empty()) {
    _titleLabel->setText(QString::fromStdString(_groupInfo->name));
  } else {
    _titleLabel->setText(partnerTitle(_titleLabel->font()));
  }
  setWindowTitle(text(29) + " - " + _titleLabel->text());
}

void YCallGroupWindow::updateCalleeCallerList() {
  if (QLabel* status = _calleeWindow->statusLabel(); status && _hostInfo) {
    // Names are outside input: escaped before they go into the rich text.
    const QString name = elidedText(QString::fromStdString(_hostInfo->name), status->font(), 100).toHtmlEscaped();
    status->setText(QString("<b>%1</b> ").arg(name) + text(84).toHtmlEscaped());
  }
  if (QLabel* info = _calleeWindow->infoLabel()) {
    // Group and partner names come from other people; as plain text, any markup in them is shown
    // literally.
    info->setTextFormat(Qt::PlainText);
    if (_groupInfo && !_groupInfo->name.empty()) {
      info->setText(QString::fromStdString(_groupInfo->name));
    } else {
      info->setText(partnerTitle(info->font()));
    }
  }
  QGridLayout* layout = _calleeWindow->contentLayout();
  QWidget* content = _calleeWindow->contentWidget();
  if (!layout || !content) return;
  if (_groupInfo && !_groupInfo->avatar.empty()) {
    content->setFixedSize(60, 60);
    if (!_calleeGroupAvatar) {
      _calleeGroupAvatar = new YAvatar(this);
      _calleeGroupAvatar->setMinimumSize(60, 60);
      _calleeGroupAvatar->setMaximumSize(60, 60);
    }
    _calleeGroupAvatar->loadAvatarIfChanged(_groupInfo->avatar);
    _calleeGroupAvatar->show();
    layout->addWidget(_calleeGroupAvatar, 0, 0, 1, 1, Qt::AlignCenter);
    return;
  }
  // Without a group picture, the partners' avatars are put together in a 70 pixel square. Each is
  // 42 pixels wide, so two side by side overlap by 14 pixels.
  content->setFixedSize(70, 70);
  std::vector<std::shared_ptr<PartnerUI>> partners;
  for (const auto& entry : _partnerUis) partners.push_back(entry.second);
  const int n = static_cast<int>(partners.size());
  static const Qt::Alignment kCorners[] = {Qt::AlignTop | Qt::AlignLeft, Qt::AlignTop | Qt::AlignRight,
                                           Qt::AlignBottom | Qt::AlignLeft, Qt::AlignBottom | Qt::AlignRight};
  auto place = [&](int index, Qt::Alignment alignment) {
    auto* avatar = new YAvatar(this);
    avatar->setMinimumSize(42, 42);
    avatar->setMaximumSize(42, 42);
    if (index >= 0) {
      auto info = partners[index]->userInfo();
      if (info) avatar->loadAvatarIfChanged(info->avatar);
    } else {
      // Only the fourth place of a group of five or more is called with index -1. It shows how
      // many are left after the first three, so six partners give "+3".
      avatar->setInitials("+" + QString::number(n - 3));
    }
    avatar->show();
    layout->addWidget(avatar, 0, 0, 1, 1, alignment);
  };
  if (n == 1) {
    place(0, Qt::AlignCenter);
  } else if (n == 2) {
    place(0, Qt::AlignLeft | Qt::AlignVCenter);
    place(1, Qt::AlignRight | Qt::AlignVCenter);
  } else if (n == 3) {
    place(0, kCorners[0]);
    place(1, kCorners[1]);
    place(2, Qt::AlignBottom | Qt::AlignHCenter);
  } else if (n == 4) {
    for (int i = 0; i < 4; ++i) place(i, kCorners[i]);
  } else if (n >= 5) {
    for (int i = 0; i < 3; ++i) place(i, kCorners[i]);
    place(-1, kCorners[3]);
  }
}

// Returns the object to its state before showCall so that it can serve another call. The pieces go
// in a fixed order: tiles, layouts, timers, controls, device panels, bars and last the local tile.
// Members set by the setters, such as the group info and the limits, are not touched here.
void YCallGroupWindow::resetWindow() {
  setWindowTitle(text(112));
  _pageStart = 0;
  _thumbListCollapsed = false;
  _isGridView = true;
  _callType = 6;
  _viewState = 0;
  _mainUserChosen = false;
  _temporaryUnmute = false;
  _windowModeBeforeAdd = 0;
  _keepShowing = false;
  _currentMainUserId = 0;
  _hoveredUserId = 0;
  _pinnedUserId = 0;
  _uiOptions = YShowCallSetting();
  _lastSpeakerSwitchMs = 0;
  std::unordered_map<int, std::shared_ptr<PartnerUI>> gone;
  {
    std::lock_guard<std::mutex> lock(_tileMutex);
    // The map is emptied under the lock by a swap, and the tiles are taken apart after it is
    // released. Engine threads find no tile from this moment and do not have to wait for the
    // widgets to go.
    gone.swap(_partnerUis);
    _partnerUis.rehash(8);
  }
  for (auto& entry : gone) entry.second->clearWidgets();
  gone.clear();
  _partnerList.clear();
  _leavingPartners.clear();
  delete _containerLayout;
  delete _gridLayout;
  delete _scrollArea;
  _scrollArea = nullptr;
  if (_conferenceWidget) _conferenceWidget->deleteLater();
  if (_gridWidget) _gridWidget->deleteLater();
  _conferenceWidget = _gridWidget = nullptr;
  _conferenceLayout = nullptr;
  _lastRowLayout = nullptr;
  _lastRowWidget = nullptr;
  _lastRowWidgets.clear();
  _containerLayout = new QVBoxLayout;
  _gridLayout = new QGridLayout;
  _callTimer.reset();
  _toastTimer.reset();
  _settingTipTimer.reset();
  _qualityPending = false;
  // Makes a quality report that is still scheduled recognise itself as outdated, since its shot
  // number no longer matches.
  ++_qualityShot;
  CallSoundPlayer::instance()->stop();
  _calleeGroupAvatar = nullptr;  // lives in the incoming-call window's content
  // The group avatar and the title label are hidden direct children that no container takes with it.
  if (_groupAvatar) _groupAvatar->deleteLater();
  _groupAvatar = nullptr;
  if (_debugButton) _debugButton->deleteLater();
  _debugButton = nullptr;
  _settingTip = nullptr;
  _toastWidget = nullptr;
  _toastLabel = nullptr;
  _toastIcon = nullptr;
  _timerLabel = nullptr;
  if (_titleLabel) _titleLabel->deleteLater();
  _titleLabel = nullptr;
  _btnExpand = _btnCamera = _btnEndCall = _btnMic = _btnShareScreen = _btnMore = _btnSplitScreen = _btnInvite =
      _btnSetting = _btnCameraMenu = _btnMicMenu = _btnNextPage = _btnPreviousPage = nullptr;
  // Done before the local tile is released at the end, because the camera panel was constructed
  // with that tile's main view.
  _resetMenuSetting();
  if (_menuSetting) {
    _menuSetting->close();
    delete _menuSetting;
  }
  if (_missingDevicePopup) _missingDevicePopup->close();
  _missingDevicePopup.reset();
  delete _banner;
  // The buttons, wrappers, button groups, the timer label and the toast go with their containers.
  for (QWidget* w : std::initializer_list<QWidget*>{_bottomWidget.data(), _headerWidget.data(), _mainWidget.data()})
    if (w) w->deleteLater();
  _bottomWidget = _headerWidget = _mainWidget = nullptr;
  delete _sharePicker;
  delete _shareBorder;
  _shareBorder = nullptr;
  YSharedWindowsManager::instance()->setShareScreenStateCallback(nullptr);
  {
    std::lock_guard<std::mutex> lock(_tileMutex);
    _localPartnerUi.reset();
  }
  // Cuts everything connected to this window's own signals, such as the language updates.
  // Listeners have to connect again for the next call, and a signal meant for them must be emitted
  // before this point, as hideCall does.
  QObject::disconnect(this, nullptr, nullptr, nullptr);
  YCALL_LOG(kLogFlow, "reset completed");
}

// ------------------------------------------------------------------ layouts

void YCallGroupWindow::_updateResolution() {
  const int height = QApplication::primaryScreen()->geometry().height();
  // The smallest tile width the grid aims at comes from a sixth of the screen's height in the
  // ratio 1.7: a height of 1080 gives 180 and so 306.
  _tileUnitWidth = static_cast<int>(static_cast<float>(height / 6) * 1.7f);
}

// Looks for the smallest number of columns at which all tiles fit with the ratio 1.7, and returns
// whether the shape differs from the previous one. In an area of 960 x 490 with a unit of 306, at
// most 3 columns are tried. For two tiles, one column would need a height of 558 and fails; two
// columns give 470 x 276 in one row and are taken.
bool YCallGroupWindow::computeGridShape(int tileCount, int width, int height) {
  if (tileCount == 0) return false;
  const int t = std::min(tileCount, _gridLimits.maxTiles);
  const int oldColumns = _gridColumns, oldRows = _gridRows;
  const int unit = std::max(1, _tileUnitWidth);
  const int maxCols = std::max(1, width / unit);
  const float fh = static_cast<float>(height);
  bool accepted = false;
  for (int c = 1; c <= maxCols && !accepted; ++c) {
    int off = 0;
    const bool narrow = (t <= 4 && c == 2) || (t >= 5 && t <= 9 && (c == 3 || c == 4)) ||
                        (t >= 10 && t <= 16 && (c == 4 || c == 5));
    // The tile width that one more column would give. Shrinking tiles below this is pointless, as
    // the next column count would show them larger.
    const float minWidth = static_cast<float>(width) / (c + 1) - 10;
    if (narrow) {
      // Gives up width in steps of 50 so that the tiles become flatter and another row fits. Four
      // tiles in 960 x 490 with two columns: at full width only one row fits, but at off = 150 the
      // tile is 395 x 232, two rows fit and the 2 x 2 grid is found.
      for (off = 0; off < 800; off += 50) {
        const float w = static_cast<float>(width - off) / c - 10;
        const float h = w / 1.7f;
        if (fh > h && w > minWidth && static_cast<int>(fh / h) * c >= t) break;
      }
    }
    const float w = static_cast<float>(width - off) / c - 10;
    const float h = w / 1.7f;
    // Also catches a search that ran out at 800 without a fit and left the tiles too narrow.
    if (off != 0 && minWidth > w) continue;
    if (h > fh) continue;
    const int maxRows = static_cast<int>(fh / h);
    int rows = maxRows;
    for (int r = 1; r <= maxRows; ++r) {
      if (r * c >= t) {
        rows = r;
        break;
      }
    }
    // Refuses two rows that would leave more than half a row empty. Five tiles in four columns
    // leave 3 gaps, more than 2, so this is skipped; in three columns they leave 1 and are
    // accepted.
    if (rows == 2 && c > 2 && 2 * c - t > c / 2) continue;
    if (rows * c >= t) {
      _gridColumns = c;
      _gridRows = rows;
      accepted = true;
    }
  }
  // Not all tiles fit, so the grid takes the most columns and as many rows as tiles of the
  // smallest size allow, and paging shows the rest. Ten tiles in 960 x 490 with a unit of 306 give
  // 3 columns and 490 / 180, rounded down, 2 rows: six tiles a page. At least one row is kept
  // however low the area is.
  if (!accepted) {
    const int maxRows = static_cast<int>(fh / (static_cast<float>(unit) / 1.7f));
    int rows = maxRows;
    for (int r = 1; r <= maxRows - 1; ++r) {
      if (r * maxCols >= t) {
        rows = r;
        break;
      }
    }
    if (rows == 2 && maxCols > 2 && 2 * maxCols - t > maxCols / 2) rows = 1;
    if (rows <= 0) rows = 1;
    _gridColumns = maxCols;
    _gridRows = rows;
  }
  return _gridColumns != oldColumns || _gridRows != oldRows;
}

void YCallGroupWindow::_updateRenderLayout(bool resetPage) {
  YCALL_LOG(kLogFlow, "_updateRenderLayout");
  // Emptied so that partners who have left are not asked for again; recordQualities fills it with
  // the present ones at the end of the pass.
  _requestedQualities.clear();
  if (_isGridView) {
    for (auto& entry : _partnerUis) entry.second->placeControlsOnMainView();
    if (resetPage) _pageStart = 0;
    if (!_isShown || !_gridWidget) return;
    YCALL_LOG(kLogFlow, "_updateGridLayout");
    _updateResolution();
    setMinimumSize(260, 173);
    if (_conferenceWidget) _conferenceWidget->hide();
    // The return value does not matter here because the tiles are laid out in any case. The shape
    // has to be known first, since _alignViewInGridLayout works from the rows and columns stored
    // by it.
    computeGridShape(static_cast<int>(_partnerUis.size()) + 1, _gridWidget->width(), _gridWidget->height());
    _alignViewInGridLayout();
  } else {
    for (auto& entry : _partnerUis) entry.second->placeControlsOnThumbnail();
    YCALL_LOG(kLogMain, "_updatelayout");
    // The speaker view needs room for its strip, which _resizeListThumbBar drops below a width of
    // 450. While people are being added the window may stay smaller.
    if (_windowModeBeforeAdd == 0) setMinimumSize(450, 300);
    if (_conferenceWidget) _conferenceWidget->show();
    if (_btnNextPage) _btnNextPage->hide();
    if (_btnPreviousPage) _btnPreviousPage->hide();
    _alignViewInConferenceLayout();
  }
}

void YCallGroupWindow::_alignViewInGridLayout() {
  const int P = static_cast<int>(_partnerList.size());
  const int n = P + 1;
  // With no partner there is nothing to distribute, and with no rows or columns the divisions
  // below would fail, so only the sizes are brought up to date.
  if (P == 0 || !_localPartnerUi || _gridColumns <= 0 || _gridRows <= 0) {
    _resizeAllVideoWidget();
    return;
  }
  _gridLayout->setAlignment(Qt::AlignCenter);
  if (_btnPreviousPage) _btnPreviousPage->hide();
  if (_btnNextPage) _btnNextPage->hide();
  const int cap = std::min(_gridRows * _gridColumns, _gridLimits.maxTiles);
  const int s = std::max(1, std::min(cap, n));
  const int pages = n / s + (n % s ? 1 : 0);
  // Brings the start back to the beginning of a page after tiles have gone or the shape has
  // changed. With ten tiles and six a page, a start of 12 is first cut to 9, which lies between 6
  // and 12 and so becomes 6. A start that already begins a page is left alone.
  if (_pageStart > P) _pageStart = P;
  for (int k = pages - 1; k >= 0; --k) {
    if (k * s < _pageStart && _pageStart < k * s + s) _pageStart = k * s;
  }
  if (_pageStart > 0 && _btnPreviousPage) _btnPreviousPage->show();
  if (_pageStart + s < n && _btnNextPage) _btnNextPage->show();
  // The last page may be shorter: ten tiles from start 6 leave 4.
  const int count = _pageStart + s <= n ? s : n - _pageStart;

  // The tiles of this page in tile order (index 0 the local tile).
  std::vector<std::shared_ptr<PartnerUI>> order;
  order.push_back(_localPartnerUi);
  for (auto& t : _partnerList) order.push_back(t);
  std::vector<std::shared_ptr<PartnerUI>> page;
  for (int i = _pageStart; i < _pageStart + count && i < n; ++i) page.push_back(order[i]);

  int slot = 0;
  size_t first = 0;
  // The local tile is index 0 and so belongs to the first page, where it takes the first cell. On
  // later pages it is hidden and the cells start with a partner.
  if (_pageStart == 0) {
    _localPartnerUi->setCameraState(3);
    _localPartnerUi->setViewMode(2);
    _gridLayout->addWidget(_localPartnerUi->mainSurface(), 0, 0, 1, 1, Qt::AlignCenter);
    slot = 1;
    first = 1;
  } else {
    _localPartnerUi->mainSurface()->hide();
  }
  for (int i = 1; i < _pageStart && i < n; ++i) {
    order[i]->setViewMode(3);
    order[i]->setCameraState(3);
  }
  // An incomplete last row is kept in a box of its own, so that it can be centred instead of
  // starting at the left. Five tiles in three columns: three fill row 0, and the other two go into
  // the box, which spans all columns of row 1.
  const int rem = count % _gridColumns;
  const int full = count - rem;
  size_t next = first;
  for (; slot < full && next < page.size(); ++slot, ++next) {
    page[next]->setCameraState(3);
    page[next]->setViewMode(2);
    _gridLayout->addWidget(page[next]->mainSurface(), slot / _gridColumns, slot % _gridColumns, 1, 1,
                           Qt::AlignCenter);
  }
  if (rem == 0) {
    if (_lastRowWidget) {
      _gridLayout->removeWidget(_lastRowWidget);
      _lastRowWidget->hide();
    }
  } else {
    if (!_lastRowLayout || !_lastRowWidget) {
      _lastRowWidgets.clear();
      _lastRowWidget = new QWidget(this);
      _lastRowLayout = new QHBoxLayout(_lastRowWidget);
      _lastRowLayout->setSpacing(3);
      _lastRowLayout->setContentsMargins(0, 0, 0, 0);
    }
    // The box is reused between passes, so the surfaces of the previous pass are taken out before
    // this page's are added.
    for (auto& w : _lastRowWidgets)
      if (w) _lastRowLayout->removeWidget(w);
    _lastRowWidgets.clear();
    // With fewer tiles than columns there is no full row, and the local tile, placed in the grid
    // above, moves into the box to be centred with the others. On a later page it is hidden again
    // afterwards.
    if (full == 0) {
      _lastRowLayout->addWidget(_localPartnerUi->mainSurface());
      _lastRowWidgets.push_back(_localPartnerUi->mainSurface());
      if (_pageStart != 0) _localPartnerUi->mainSurface()->hide();
    }
    for (; next < page.size(); ++next) {
      page[next]->setCameraState(3);
      page[next]->setViewMode(2);
      _lastRowLayout->addWidget(page[next]->mainSurface());
      _lastRowWidgets.push_back(page[next]->mainSurface());
    }
    _gridLayout->addWidget(_lastRowWidget, full / _gridColumns, 0, 1, _gridColumns, Qt::AlignCenter);
    _lastRowWidget->show();
  }
  for (int i = _pageStart + count; i < n; ++i) {
    order[i]->setViewMode(3);
    order[i]->setCameraState(3);
  }
  _resizeAllVideoWidget();
}

void YCallGroupWindow::_alignViewInConferenceLayout() {
  if (!_localPartnerUi) return;
  // Everything is first taken out of both layouts and then added again in list order. Otherwise
  // tiles of the last grid page would remain in the large area, and a changed order would not show
  // in the strip.
  _gridLayout->removeWidget(_localPartnerUi->mainSurface());
  _localPartnerUi->setCameraState(0);
  for (auto& entry : _partnerUis) {
    _gridLayout->removeWidget(entry.second->mainSurface());
    _containerLayout->removeWidget(entry.second->thumbSurface());
    entry.second->setViewMode(3);
    entry.second->setCameraState(3);
  }
  if (_lastRowWidget) {
    _gridLayout->removeWidget(_lastRowWidget);
    _lastRowWidget->hide();
  }
  for (auto& t : _partnerList) {
    _containerLayout->addWidget(t->thumbSurface());
    t->thumbSurface()->show();
    t->setCameraState(0);
  }
  ClickableQWidget* chosen = nullptr;
  const int main = _currentMainUserId.load();
  if (main == localUserId()) {
    _localPartnerUi->setViewMode(2);
    chosen = _localPartnerUi->mainSurface();
  } else {
    _localPartnerUi->mainSurface()->hide();
    auto t = tile(main);
    // The main user may be unset or already gone. The strip is then still sized, and the large
    // area stays empty until another main user is chosen.
    if (!t) {
      _resizeAllVideoWidget();
      return;
    }
    // The sharer's large view gets mode 1, other partners get mode 2. The thumbnail is a separate
    // view, so the main partner stays in the strip as well.
    t->setViewMode(main == YSharedWindowsManager::instance()->sharePeerId() ? 1 : 2);
    chosen = t->mainSurface();
  }
  _gridLayout->addWidget(chosen, 0, 0, 1, 1, Qt::AlignCenter);
  _resizeAllVideoWidget();
}

void YCallGroupWindow::_resizeMainView() {
  if (!_gridWidget || !_mainWidget) return;
  _gridWidget->setFixedHeight(_mainWidget->height());
  // Takes off the width of the strip computed by _resizeListThumbBar, which therefore has to run
  // before this in the speaker view.
  _gridWidget->setFixedWidth((_viewState == 2 && !_isGridView) ? width() - _thumbBarWidth : width());
  _gridWidget->show();
  _gridWidget->move(_mainWidget->rect().topLeft());
}

void YCallGroupWindow::_resizeListThumbBar() {
  if (!_conferenceWidget || !_mainWidget) return;
  _conferenceWidget->setFixedHeight(_mainWidget->height());
  // A quarter of the window, but between 200 and 290: a width of 960 gives 240, and with it
  // thumbnails of 230 x 149. A collapsed strip or a narrow window sets it to 0, which makes the
  // thumbnail width -10; the callers take anything below 1 as hidden.
  _thumbBarWidth = std::min(290, std::max(200, width() / 4));
  if (_viewState == 2 && (_thumbListCollapsed || _mainWidget->width() < 450)) _thumbBarWidth = 0;
  _conferenceWidget->move(_mainWidget->width() - _thumbBarWidth, _mainWidget->rect().top());
  _conferenceWidget->setFixedWidth(_thumbBarWidth);
  _thumbWidth = _thumbBarWidth - 10;
  _thumbHeight = static_cast<int>(_thumbWidth * 0.65);
}

void YCallGroupWindow::_resizeAllVideoWidget() {
  if (!_gridWidget || !_localPartnerUi) return;
  if (_isGridView) {
    _resizeMainView();
    const int W = _gridWidget->width(), H = _gridWidget->height();
    // A new window size can call for another shape. The tiles are then distributed again, which
    // leads back here; the size is the same the second time, so the shape no longer changes and
    // the recursion ends.
    if (computeGridShape(static_cast<int>(_partnerUis.size()) + 1, W, H)) {
      _alignViewInGridLayout();
      return;
    }
    if (_gridColumns <= 0 || _gridRows <= 0) return;
    // The 5 pixel gaps lie only between tiles, so one gap fewer than there are columns is taken
    // off: 960 with three columns gives (960 - 15 + 5) / 3 = 316. The height follows from the
    // ratio, here 185; if it exceeds the row height, the row height decides and the width follows
    // from it.
    int tileW = (W - _gridColumns * 5 + 5) / _gridColumns;
    const int hRow = (H - _gridRows * 5 + 5) / _gridRows;
    int tileH = static_cast<int>(tileW / 1.7f);
    if (tileH > hRow) {
      tileH = hRow;
      tileW = static_cast<int>(hRow * 1.7f);
    }
    tileW = std::max(tileW, 1);
    tileH = std::max(tileH, 1);
    if (_pageStart == 0) _localPartnerUi->mainView()->setFixedSize(tileW, tileH);
    for (auto& entry : _partnerUis) entry.second->mainView()->setFixedSize(tileW, tileH);
  } else {
    _resizeListThumbBar();
    _resizeMainView();
    for (auto& entry : _partnerUis) {
      auto& t = entry.second;
      if (_thumbWidth >= 1 && _thumbHeight >= 1) {
        t->thumbView()->show();
        t->thumbView()->setFixedSize(_thumbWidth, _thumbHeight);
      } else {
        t->thumbView()->hide();
      }
      const int nameWidth = std::max(0, std::min(_thumbWidth, 120));
      t->thumbName()->setMinimumWidth(nameWidth);
      t->thumbName()->setMaximumWidth(nameWidth);
    }
    // Before the call runs, the local picture fills the whole area and its thumbnail gets no size.
    // During the call, the main user's large view takes the area and the local thumbnail has the
    // size of the others.
    if (_viewState == 1) {
      _localPartnerUi->mainView()->setRenderMode(2);
      _localPartnerUi->thumbView()->setFixedSize(0, 0);
      _localPartnerUi->mainView()->setFixedSize(_gridWidget->width(), _gridWidget->height());
    } else if (_viewState == 2) {
      _localPartnerUi->thumbView()->setFixedSize(std::max(_thumbWidth, 0), std::max(_thumbHeight, 0));
      const int main = _currentMainUserId.load();
      if (main == localUserId()) {
        _localPartnerUi->mainView()->setFixedSize(_gridWidget->width(), _gridWidget->height());
      } else if (auto t = tile(main)) {
        t->mainView()->setFixedSize(_gridWidget->width(), _gridWidget->height());
      }
    }
  }
  // Recorded after the sizing because it reads the page, the visibility of the views and the
  // thumbnail width fixed above.
  recordQualities();
  if (_viewState == 2) startQualityTimer();
  // Each raise puts a widget above those before it, so the order fixes the stack: page buttons
  // lowest, then the banner, the overlay with the toast, the bottom bar and the header on top.
  if (_btnPreviousPage) _btnPreviousPage->raise();
  if (_btnNextPage) _btnNextPage->raise();
  if (_banner) _banner->raise();
  if (_mainWidget) _mainWidget->raise();
  if (_bottomWidget) _bottomWidget->raise();
  if (_headerWidget) _headerWidget->raise();
}

void YCallGroupWindow::_resizeControlButton() {
  // The same limit of 450 below which _resizeListThumbBar drops the thumbnail strip.
  const bool wide = width() >= 450;
  for (YButton* b : {_btnSetting, _btnSplitScreen, _btnShareScreen, _btnInvite})
    if (b) b->setVisible(wide);
}

// ------------------------------------------------------------------ quality requests

void YCallGroupWindow::recordQualities() {
  if (_isGridView) {
    const int cap = std::min(_gridRows * _gridColumns, _gridLimits.maxTiles);
    const int n = static_cast<int>(_partnerUis.size()) + 1;
    // Estimates how many partner pictures share the page: the cells, less one if the local tile is
    // visible. Six cells with ten tiles and the local one in view give 5. Fewer pictures get a
    // better level; with thresholds of 4 and 9, 5 means level 2.
    int q = cap <= n ? cap : cap + 1;
    if (_localPartnerUi && _localPartnerUi->mainSurface() && !_localPartnerUi->mainSurface()->isHidden()) --q;
    const uint8_t level = q <= _gridLimits.high ? 3 : (q <= _gridLimits.medium ? 2 : 1);
    int i = 0;
    for (auto& t : _partnerList) {
      // Index 0 is the local tile, so partners count from 1, as in _alignViewInGridLayout.
      // Partners on other pages get 0.
      const int index = i + 1;
      const bool off = index < _pageStart || index >= _pageStart + _gridRows * _gridColumns;
      _requestedQualities[static_cast<uint32_t>(t->userId())] = off ? 0 : level;
      ++i;
    }
  } else {
    for (auto& t : _partnerList) {
      // In the strip a visible thumbnail needs only the lowest level, and a hidden one gets 0. The
      // main partner's entry is overwritten with 3 below, so this loop has to come first.
      QWidget* w = t->thumbView() ? t->thumbView()->widget() : nullptr;
      _requestedQualities[static_cast<uint32_t>(t->userId())] = (w && !w->isHidden() && _thumbWidth >= 1) ? 1 : 0;
    }
    const int main = _currentMainUserId.load();
    if (_viewState == 2 && main != 0 && main != localUserId()) _requestedQualities[static_cast<uint32_t>(main)] = 3;
  }
}

void YCallGroupWindow::startQualityTimer() {
  if (_qualityPending) return;  // a burst of relayouts sends once
  _qualityPending = true;
  // A reset forgets the shots it could not cancel: one due from the last call sends nothing.
  const uint64_t shot = ++_qualityShot;
  // The report reads the table when the timer fires, not when it is started, so a burst of changes
  // within 400 ms sends the latest state.
  after(400, [this, shot] {
    if (shot == _qualityShot) _reportQualityReqChange();
  });
}

void YCallGroupWindow::_reportQualityReqChange() {
  if (!_qualityPending) return;
  YCALL_LOG(kLogFlow, "_reportQualityReqChange");
  auto* share = YSharedWindowsManager::instance();
  // While an own share is running, no video is requested from the partner who is recorded as
  // sharing, even if the layout has asked for it.
  if (share->isShareStarted() && share->sharePeerId() != 0)
    _requestedQualities[static_cast<uint32_t>(share->sharePeerId())] = 0;
  std::vector<YVideoQualityRequest> requests;
  for (const auto& entry : _requestedQualities) {
    YVideoQualityRequest r;
    r.partnerId = static_cast<int>(entry.first);
    r.qualityId = entry.second;
    requests.push_back(r);
  }
  if (_uiEventCallback) _uiEventCallback->UiRequestVideoQuality(requests);
  // Cleared only after the report, so that the next layout pass can start a new timer.
  _qualityPending = false;
}

// ------------------------------------------------------------------ own share, device menus

void YCallGroupWindow::shareScreenState(bool started) {
  YCALL_LOG(kLogMain, "YSharedWindowsManager::shareScreenState: %d", started);
  if (!_isShown) return;
  if (started) {
    // The border is a window of its own without a parent, so no container deletes it; resetWindow
    // and the destructor do.
    if (!_shareBorder) _shareBorder = new YSharedWindowsBorder(nullptr);
    _shareBorder->updateBorder();
    if (_btnShareScreen) {
      _btnShareScreen->setChecked(false);
      _btnShareScreen->setToolTipTextId(99, false);
    }
    return;
  }
  if (_shareBorder) _shareBorder->closeAll();
  if (_btnShareScreen) {
    _btnShareScreen->setChecked(true);
    _btnShareScreen->setToolTipTextId(98, false);
  }
  // Undoes the small corner window that partnerIncall sets up. If nothing was saved the rectangle
  // is invalid and the window stays where it is.
  const QRect saved = YSharedWindowsManager::instance()->savedWindowGeometry();
  if (saved.isValid()) setGeometry(saved);
  if (isMinimized()) {
    setWindowState(Qt::WindowNoState);
    showNormal();
  }
  bringWindowToFront(this);
}

void YCallGroupWindow::cameraMenuClicked() {
  if (!_isShown || !_btnCameraMenu) return;
  if (_btnCameraMenu->isChecked()) {
    if (_cameraSetting && _cameraSetting->isVisible()) _cameraSetting->fadeOut();
    return;
  }
  auto* dialog = YDeviceSetting2::instance();
  // The full settings dialog and this floating menu are both ways to the same device settings, so
  // an open dialog is brought forward and no menu is opened.
  if (!dialog->isHidden()) {
    _btnCameraMenu->setChecked(true);
    dialog->show();
    dialog->raise();
    return;
  }
  if (_cameraSetting && _cameraSetting->isVisible()) return;
  // The listener may answer by calling updateDeviceSetting, which replaces the panel. The pointer
  // is therefore tested and used only after this call; one fetched earlier could refer to the old
  // panel.
  if (_uiEventCallback) _uiEventCallback->UiShowSettingEvent(false);
  if (!_cameraSetting) return;
  _cameraSetting->showFloating(_btnCameraMenu, 2);
  _cameraSetting->fadeIn();
  _cameraSetting->initMenuMode();
  _cameraSetting->setAnchorButton(_btnCameraMenu);
  connect(this, &YCallGroupWindow::updateLanguageSignal, _cameraSetting, &YSettingObject::updateLanguage);
}

void YCallGroupWindow::microMenuClicked() {
  if (!_isShown || !_btnMicMenu) return;
  if (_btnMicMenu->isChecked()) {
    if (_microSetting && _microSetting->isVisible()) _microSetting->fadeOut();
    return;
  }
  auto* dialog = YDeviceSetting2::instance();
  if (!dialog->isHidden()) {
    _btnMicMenu->setChecked(true);
    dialog->show();
    dialog->raise();
    return;
  }
  if (_microSetting && _microSetting->isVisible()) return;
  // As with the camera menu, the panels may be replaced during this call, so they are read again
  // afterwards.
  if (_uiEventCallback) _uiEventCallback->UiShowSettingEvent(false);
  if (!_microSetting) return;
  _microSetting->showFloating(_btnMicMenu, 2);
  _microSetting->fadeIn();
  _microSetting->initMenuMode();
  _microSetting->setAnchorButton(_btnMicMenu);
  connect(this, &YCallGroupWindow::updateLanguageSignal, _microSetting, &YSettingObject::updateLanguage);
  // The speaker panel has no button of its own: it is attached to the microphone panel and opens
  // together with it.
  if (_speakerSetting) {
    _speakerSetting->attachTo(_microSetting);
    _speakerSetting->initMenuMode();
    connect(_speakerSetting, &YSpeakerSetting::settingOptionClicked, this, &YCallGroupWindow::btnSettingClick);
    connect(this, &YCallGroupWindow::updateLanguageSignal, _speakerSetting, &YSettingObject::updateLanguage);
  }
}

}  // namespace rora_call
