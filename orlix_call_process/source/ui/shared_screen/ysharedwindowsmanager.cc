/*
 * Holds the state of screen sharing in one process-wide object: the sources on offer, the selected
 * one, the sharer and the shared rectangle. requestShare() marks a request as waiting,
 * onShareStarted() turns a grant into a running capture or hands it back, stopShare() ends the
 * capture and resetShareState() makes the object ready for another share. One non-recursive mutex
 * guards the state, so methods copy what they need under it and run callbacks and signals after
 * releasing it; a callback may therefore call back into the manager.
 */
#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsmanager.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <vector>

#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {

namespace {
constexpr const char* kLogSource = "orlix_call_process/source/ui/shared_screen/ysharedwindowsmanager";
}

// Created on first use, which C++ makes thread-safe for a local static, and not deleted, so late
// callers during shutdown still find it.
YSharedWindowsManager* YSharedWindowsManager::instance() {
  static YSharedWindowsManager* manager = new YSharedWindowsManager();
  return manager;
}

YSharedWindowsManager::YSharedWindowsManager() {
  // At once when made on the GUI thread, else as soon as that thread runs its loop.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, [this] { watchScreens(); }, Qt::AutoConnection);
}

void YSharedWindowsManager::watchScreens() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  // The application is the context: the slots run on the GUI thread wherever the manager lives.
  auto watch = [this, app](QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, app, [this] { refreshDesktopOrigin(); });
    connect(screen, &QScreen::virtualGeometryChanged, app, [this] { refreshDesktopOrigin(); });
  };
  // A screen plugged in later needs its own connections, or changes to its geometry would go
  // unnoticed.
  connect(app, &QGuiApplication::screenAdded, app, [this, watch](QScreen* screen) {
    watch(screen);
    refreshDesktopOrigin();
  });
  connect(app, &QGuiApplication::screenRemoved, app, [this] { refreshDesktopOrigin(); });
  connect(app, &QGuiApplication::primaryScreenChanged, app, [this] { refreshDesktopOrigin(); });
  for (QScreen* screen : QGuiApplication::screens()) watch(screen);
  refreshDesktopOrigin();
}

// The top-left corner of the virtual desktop in Qt's coordinates: with a 1920-wide screen to the
// left of a primary one at (0, 0), it is (-1920, 0). Without a primary screen it is (0, 0). The
// screens are queried before the lock is taken, which keeps the locked part short.
void YSharedWindowsManager::refreshDesktopOrigin() {
  QPoint origin;
  if (QScreen* primary = QGuiApplication::primaryScreen()) origin = primary->virtualGeometry().topLeft();
  std::lock_guard<std::mutex> lock(_mutex);
  _desktopOrigin = origin;
}

void YSharedWindowsManager::setRefreshWindowsCallback(std::function<void(bool)> callback) {
  std::lock_guard<std::mutex> lock(_mutex);
  _refreshWindowsCallback = std::move(callback);
}

void YSharedWindowsManager::setShareSoundCallback(std::function<void(bool)> callback) {
  std::lock_guard<std::mutex> lock(_mutex);
  _shareSoundCallback = std::move(callback);
}

void YSharedWindowsManager::setShareWindowCallback(std::function<void(bool, int, int)> callback) {
  std::lock_guard<std::mutex> lock(_mutex);
  _shareWindowCallback = std::move(callback);
}

void YSharedWindowsManager::setShareScreenCallback(std::function<void(bool, std::string, int)> callback) {
  std::lock_guard<std::mutex> lock(_mutex);
  _shareScreenCallback = std::move(callback);
}

void YSharedWindowsManager::setShareStateCallback(std::function<void(bool)> callback) {
  std::lock_guard<std::mutex> lock(_mutex);
  _shareStateCallback = std::move(callback);
}

// Stored in shareScreenState, which gets true once a granted share has been started and false at
// the end of stopShare().
void YSharedWindowsManager::setShareScreenStateCallback(std::function<void(bool)> callback) {
  std::lock_guard<std::mutex> lock(_mutex);
  shareScreenState = std::move(callback);
}

void YSharedWindowsManager::setListUpdatedCallback(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(_mutex);
  _listUpdatedCallback = std::move(callback);
}

// Increments under the lock, so two callers do not get the same key.
int YSharedWindowsManager::nextItemKey() {
  std::lock_guard<std::mutex> lock(_mutex);
  return ++_itemKeyCounter;
}

void YSharedWindowsManager::registerItemCallback(int itemKey, std::function<void(bool)> callback) {
  std::lock_guard<std::mutex> lock(_mutex);
  _itemCallbacks[itemKey] = std::move(callback);
}

void YSharedWindowsManager::unregisterItemCallback(int itemKey) {
  std::lock_guard<std::mutex> lock(_mutex);
  _itemCallbacks.erase(itemKey);
}

// A null map leaves an empty list and null entries are skipped, so readers of windows() and
// screens() need not expect null pointers.
void YSharedWindowsManager::flatten(const WindowMapPtr& map, std::list<WindowInfoPtr>* out) {
  out->clear();
  if (!map) return;
  for (const auto& entry : *map) {
    if (entry.second) out->push_back(entry.second);
  }
}

void YSharedWindowsManager::updateWindowList(WindowMapPtr windows) {
  std::function<void()> listUpdated;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _windowMap = windows;
    flatten(_windowMap, &_windows);
    // Copied here and run after the block: a listener that calls windows() takes the same mutex
    // and would deadlock inside it.
    listUpdated = _listUpdatedCallback;
  }
  if (listUpdated) listUpdated();
}

// Tells no listener, unlike updateWindowList(), so screens set before the windows are already in
// place when that listener runs.
void YSharedWindowsManager::updateScreenList(WindowMapPtr screens) {
  std::lock_guard<std::mutex> lock(_mutex);
  _screenMap = screens;
  flatten(_screenMap, &_screens);
}

// The caller holds _mutex. Windows are searched before screens, so an id present in both yields
// the window.
YSharedWindowsManager::WindowInfoPtr YSharedWindowsManager::findSourceLocked(int id) const {
  for (const WindowMapPtr& map : {_windowMap, _screenMap}) {
    if (!map) continue;
    auto it = map->find(id);
    if (it != map->end() && it->second) return it->second;
  }
  return nullptr;
}

YSharedWindowsManager::WindowInfoPtr YSharedWindowsManager::findSource(int id) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return findSourceLocked(id);
}

// Each registered item is told whether it is the chosen one: with keys 1, 2 and 3 and itemKey 2
// they get false, true, false, which also clears the earlier choice. The loop runs over a
// snapshot, so a callback may register or unregister items.
void YSharedWindowsManager::selectSource(int sourceId, int itemKey) {
  std::vector<std::pair<int, std::function<void(bool)>>> items;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _selectedSourceId = sourceId;
    items.assign(_itemCallbacks.begin(), _itemCallbacks.end());
  }
  for (auto& item : items) {
    if (item.second) item.second(item.first == itemKey);
  }
  emit selectWindowSignal(sourceId);
}

void YSharedWindowsManager::notifyPickerVisible(bool visible) {
  std::function<void(bool)> refresh;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    refresh = _refreshWindowsCallback;
  }
  if (refresh) refresh(visible);
}

void YSharedWindowsManager::requestShare() {
  std::function<void(bool)> shareState;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // Set before the callback runs, because onShareStarted() starts a share only with a request
    // waiting, and the answer might arrive before the callback returns.
    _sharePending = true;
    shareState = _shareStateCallback;
  }
  if (shareState) shareState(true);
}

void YSharedWindowsManager::onShareStarted(std::shared_ptr<YGroupResponseShareScreen> response) {
  if (!response) {
    callLog(kLogError, kLogSource, __LINE__, "share screen: response without content dropped");
    return;
  }
  int sourceId = -1;
  bool release = false;
  std::function<void(bool)> shareState;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // A status other than 0 is a refusal and ends the waiting request; the selection stays, so the
    // same source can be requested again.
    if (response->status != 0) {
      callLog(kLogMain, kLogSource, __LINE__, "share screen: refused with status %d", response->status);
      _sharePending = false;
      return;
    }
    if (_shareStarted) {
      // The own share runs or is being stopped: a further grant is a duplicate, and must not start a
      // capture over a peer that is on its way out.
      callLog(kLogError, kLogSource, __LINE__, "share screen: grant %d while a share runs ignored",
              response->shareScreenId);
      _sharePending = false;
      return;
    }
    // Read before it is cleared, so one request is good for one grant.
    const bool pending = _sharePending;
    _sharePending = false;
    if (!pending || _selectedSourceId < 0) {
      // A grant with no request waiting, or with nothing selected any more, is not shared: hand the slot
      // back. The session has already registered the granted id as the sharer, so leaving the manager
      // idle would make this side's own peer look like someone else sharing (the share button blocked,
      // a stopped toast with the user's own name). Stopped with the peer not yet gone instead: the
      // server's answer to the "off" removes the peer quietly and resets the manager.
      callLog(kLogError, kLogSource, __LINE__, "share screen: grant %d %s released", response->shareScreenId,
              pending ? "without a selected source" : "without a pending request");
      // _sharingActive is not set here, so updateSharedRect() keeps ignoring frames, while
      // _shareStarted turns away further grants until resetShareState().
      _sharePeerId = response->shareScreenId;
      _shareStarted = true;
      release = true;
      shareState = _shareStateCallback;
    } else {
      _sharePeerId = response->shareScreenId;
      _shareStarted = true;
      _sharingActive = true;
      // Copied under the lock, so a selection made meanwhile does not change which source this
      // grant shares.
      sourceId = _selectedSourceId;
    }
  }
  if (release) {
    if (shareState) shareState(false);
    return;
  }
  startSharing(response->shareScreenId, sourceId);
  std::function<void(bool)> stateChanged;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    stateChanged = shareScreenState;
  }
  if (stateChanged) stateChanged(true);
}

// Screens are handed over by title, windows by id. A source that has left the lists counts as a
// window and is passed on with its bare id. The sound callback follows in both cases, also with
// false, so an earlier choice does not linger.
void YSharedWindowsManager::startSharing(int peerId, int sourceId) {
  WindowInfoPtr source;
  std::function<void(bool, std::string, int)> shareScreen;
  std::function<void(bool, int, int)> shareWindow;
  std::function<void(bool)> shareSoundCallback;
  bool sound = false;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    source = findSourceLocked(sourceId);
    shareScreen = _shareScreenCallback;
    shareWindow = _shareWindowCallback;
    shareSoundCallback = _shareSoundCallback;
    sound = _shareSound;
  }
  if (source && source->isScreen) {
    if (shareScreen) shareScreen(true, source->title, peerId);
  } else if (shareWindow) {
    shareWindow(true, sourceId, peerId);
  }
  if (shareSoundCallback) shareSoundCallback(sound);
}

// _shareStarted and _sharePeerId stay as they are until resetShareState(), so a grant that arrives
// in between is ignored as a duplicate.
void YSharedWindowsManager::stopShare() {
  WindowInfoPtr source;
  int sourceId = -1;
  int peerId = 0;
  std::function<void(bool)> shareState;
  std::function<void(bool, std::string, int)> shareScreen;
  std::function<void(bool, int, int)> shareWindow;
  std::function<void(bool)> stateChanged;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _sharePending = false;
    sourceId = _selectedSourceId;
    peerId = _sharePeerId;
    source = findSourceLocked(sourceId);
    shareState = _shareStateCallback;
    shareScreen = _shareScreenCallback;
    shareWindow = _shareWindowCallback;
    stateChanged = shareScreenState;
    // Cleared before the callbacks run, so frames still in flight no longer change the rectangle.
    _sharingActive = false;
  }
  if (shareState) shareState(false);
  if (source && source->isScreen) {
    if (shareScreen) shareScreen(false, source->title, peerId);
  } else if (shareWindow) {
    shareWindow(false, sourceId, peerId);
  }
  if (stateChanged) stateChanged(false);
}

// Forgets the share but keeps the source lists, the sound choice, the saved geometry and the
// callbacks, which outlast a single share. The -1 marks an empty selection, which onShareStarted()
// tests with < 0.
void YSharedWindowsManager::resetShareState() {
  std::lock_guard<std::mutex> lock(_mutex);
  _selectedSourceId = -1;
  _sharePeerId = 0;
  _shareConfig.clear();
  _sharer.reset();
  _shareStarted = false;
  _sharingActive = false;
  _sharePending = false;
  _sharedRect = SharedRect();
}

void YSharedWindowsManager::setSharer(std::shared_ptr<YCallUserInfo> sharer) {
  std::lock_guard<std::mutex> lock(_mutex);
  // Has to come before the move below, which empties sharer. A null sharer gives peer id 0.
  _sharePeerId = sharer ? sharer->userId : 0;
  _sharer = std::move(sharer);
}

void YSharedWindowsManager::updateSharedRect(const webrtc::DesktopFrame* frame) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // Frames outside an active share are dropped before any work. A null frame clears the
    // rectangle and signals once; further null frames find it already null and return quietly.
    if (!_sharingActive) return;
    if (!frame) {
      if (_sharedRect.isNull()) return;
      _sharedRect = SharedRect();
    }
  }
  if (!frame) {
    emit signalUpdateBorderGeometry();
    return;
  }
  // Frame positions are relative to the virtual desktop's corner; the whole virtual desktop, task bars
  // included, is the reference (the available area would shift the border by the task bar's size).
  QPoint origin;
  {
    std::lock_guard<std::mutex> lock(_mutex);
    origin = _desktopOrigin;
  }
  // With origin (-1920, 0), a frame at (2020, 50) of 800 x 600 gives left 100, top 50, right 900,
  // bottom 650. Right and bottom are exclusive, so right - left is the width.
  SharedRect rect;
  rect.left = frame->top_left().x + origin.x();
  rect.top = frame->top_left().y + origin.y();
  rect.right = rect.left + frame->size().width();
  rect.bottom = rect.top + frame->size().height();
  {
    std::lock_guard<std::mutex> lock(_mutex);
    // Tested again because the lock was released since the first check and stopShare() may have
    // run. An unchanged rectangle also ends here, so a window that stays put causes no border
    // update for each frame.
    if (!_sharingActive || rect == _sharedRect) return;
    _sharedRect = rect;
  }
  callLog(kLogFlow, kLogSource, __LINE__, "RECT frame: %d %d %d %d", rect.left, rect.top, rect.right - rect.left,
          rect.bottom - rect.top);
  // Emitted without the lock, since a directly connected slot that calls sharedRect() takes the
  // same mutex.
  emit signalUpdateBorderGeometry();
}

int YSharedWindowsManager::sharePeerId() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _sharePeerId;
}

std::shared_ptr<YCallUserInfo> YSharedWindowsManager::sharer() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _sharer;
}

// Stays true after stopShare() until resetShareState(), whereas isSharingActive() turns false as
// soon as stopShare() runs.
bool YSharedWindowsManager::isShareStarted() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _shareStarted;
}

bool YSharedWindowsManager::isSharingActive() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _sharingActive;
}

bool YSharedWindowsManager::isSharePending() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _sharePending;
}

bool YSharedWindowsManager::shareSound() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _shareSound;
}

void YSharedWindowsManager::setShareSound(bool on) {
  std::lock_guard<std::mutex> lock(_mutex);
  _shareSound = on;
}

int YSharedWindowsManager::selectedSourceId() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _selectedSourceId;
}

std::string YSharedWindowsManager::shareConfig() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _shareConfig;
}

// Copies the four edges together, so a reader does not get a mix of two updates.
YSharedWindowsManager::SharedRect YSharedWindowsManager::sharedRect() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _sharedRect;
}

QRect YSharedWindowsManager::savedWindowGeometry() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _savedWindowGeometry;
}

void YSharedWindowsManager::setSavedWindowGeometry(const QRect& geometry) {
  std::lock_guard<std::mutex> lock(_mutex);
  _savedWindowGeometry = geometry;
}

// Returns a copy of the list, which can be walked while updates go on; the entries themselves are
// shared, not copied.
std::list<YSharedWindowsManager::WindowInfoPtr> YSharedWindowsManager::windows() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _windows;
}

std::list<YSharedWindowsManager::WindowInfoPtr> YSharedWindowsManager::screens() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _screens;
}

}  // namespace rora_call
