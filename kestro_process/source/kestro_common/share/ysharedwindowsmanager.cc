/*
 * Passes share events between the code that lists sources, the code that picks one and the code
 * that starts or stops a share. A new window list replaces the old one and runs the refresh
 * callbacks. A pick goes through selectSource, which records the source id before it tells the
 * listeners. stopCurrentShare later uses that id and the stored stream id to choose the callback
 * that ends the share. resetShareState drops the state of one meeting but keeps the registered
 * callbacks and the source lists for the next.
 */
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"

#include "kestro_process/source/kestro_common/data/clientmsginfo.h"

namespace kestro_native {

// The object is created on the first call and never deleted, so it stays usable while other
// statics are destroyed at exit.
YSharedWindowsManager* YSharedWindowsManager::instance() {
  static YSharedWindowsManager* manager = new YSharedWindowsManager();
  return manager;
}

// The middle argument is not used. A later callback of the same type replaces the earlier one, and
// a type other than the two picker constants is dropped without notice.
void YSharedWindowsManager::setCallback(std::function<void()> callback, int, int type) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (type == kPickerOpened) {
    pickerOpened_ = std::move(callback);
  } else if (type == kPickerClosed) {
    pickerClosed_ = std::move(callback);
  }
}

void YSharedWindowsManager::setIdCallback(std::function<void(bool)> callback, int id, int slot) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (slot == kSystemSoundSlot) {
    systemSound_ = std::move(callback);
  } else {
    // These ids share one map with the keys of setSelectCallback. An id already present keeps its
    // first callback, and removeCallbacks with that number removes it.
    selectCallbacks_.emplace(id, std::move(callback));
  }
}

void YSharedWindowsManager::setShareScreenCallback(std::function<void(bool, int, int)> callback) {
  std::lock_guard<std::mutex> guard(mutex_);
  shareScreen_ = std::move(callback);
}

void YSharedWindowsManager::setShareWindowCallback(std::function<void(bool, std::string, int)> callback) {
  std::lock_guard<std::mutex> guard(mutex_);
  shareWindow_ = std::move(callback);
}

void YSharedWindowsManager::addListCallback(RequestFn fn, int kind) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Entries are appended without a check for duplicates, so a function added twice under a kind
  // runs twice per request.
  requestCallbacks_[kind].push_back(std::move(fn));
}

void YSharedWindowsManager::setRefreshCallback(std::function<void()> callback, int key) {
  std::lock_guard<std::mutex> guard(mutex_);
  // emplace does not overwrite. To swap the callback of a key, remove the key first, or the new
  // one is silently discarded.
  refreshCallbacks_.emplace(key, std::move(callback));
}

void YSharedWindowsManager::setSelectCallback(std::function<void(bool)> callback, int key) {
  std::lock_guard<std::mutex> guard(mutex_);
  selectCallbacks_.emplace(key, std::move(callback));
}

void YSharedWindowsManager::setSelectionChangedCallback(std::function<void(int)> callback) {
  std::lock_guard<std::mutex> guard(mutex_);
  selectionChanged_ = std::move(callback);
}

void YSharedWindowsManager::removeCallbacks(int key) {
  std::lock_guard<std::mutex> guard(mutex_);
  refreshCallbacks_.erase(key);
  selectCallbacks_.erase(key);
}

// selectionChanged_ is a single slot without a key, so it is cleared whatever key is passed. A
// select callback under the same key stays registered, unlike in removeCallbacks.
void YSharedWindowsManager::removePickerCallbacks(int key) {
  std::lock_guard<std::mutex> guard(mutex_);
  refreshCallbacks_.erase(key);
  selectionChanged_ = nullptr;
}

int YSharedWindowsManager::nextKey() {
  std::lock_guard<std::mutex> guard(mutex_);
  // The counter starts at 0 and is raised before it is returned, so keys run 1, 2, 3. Removing
  // callbacks does not free a key for reuse.
  return ++lastKey_;
}

void YSharedWindowsManager::notifyPickerOpened() {
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The copy keeps the function alive for the call below even if another thread replaces the
    // slot meanwhile. The other notify and invoke methods copy for the same reason.
    fn = pickerOpened_;
  }
  if (fn) fn();
}

void YSharedWindowsManager::notifyPickerClosed() {
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    fn = pickerClosed_;
  }
  if (fn) fn();
}

// Null records are left out and the order follows the map's ids: {3: A, 7: null, 9: B} gives A, B.
// A null map gives an empty list.
void YSharedWindowsManager::flatten(const WindowMapPtr& map, WindowList* out) {
  out->clear();
  if (!map) return;
  for (const auto& entry : *map) {
    if (entry.second) out->push_back(entry.second);
  }
}

void YSharedWindowsManager::updateWindowList(WindowMapPtr windows) {
  std::vector<std::function<void()>> callbacks;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The map and its flat list change under one lock, so windowList() and windowInfo() cannot
    // answer from different updates.
    windowMap_ = std::move(windows);
    flatten(windowMap_, &windows_);
    // A callback copied here still runs if its key is removed before the loop below reaches it, so
    // whatever it captures has to outlive that call.
    for (const auto& entry : refreshCallbacks_) callbacks.push_back(entry.second);
  }
  for (const auto& fn : callbacks) {
    if (fn) fn();
  }
}

// No callback runs here. Refresh listeners learn of new screens at the next updateWindowList, so
// screens stored before the windows are there when those listeners read the lists.
void YSharedWindowsManager::updateScreenList(WindowMapPtr screens) {
  std::lock_guard<std::mutex> guard(mutex_);
  screenMap_ = std::move(screens);
  flatten(screenMap_, &screens_);
}

YSharedWindowsManager::WindowList YSharedWindowsManager::windowList() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return windows_;
}

YSharedWindowsManager::WindowList YSharedWindowsManager::screenList() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return screens_;
}

// The caller must hold mutex_, which is not recursive, so locking again here would hang. An id
// whose window record is null is still looked for among the screens.
YSharedWindowsManager::WindowInfoPtr YSharedWindowsManager::windowInfoLocked(int id) const {
  for (const WindowMapPtr* map : {&windowMap_, &screenMap_}) {
    if (!*map) continue;
    const auto it = (*map)->find(id);
    if (it != (*map)->end() && it->second) return it->second;
  }
  return nullptr;
}

YSharedWindowsManager::WindowInfoPtr YSharedWindowsManager::windowInfo(int id) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return windowInfoLocked(id);
}

void YSharedWindowsManager::selectSource(int sourceId, int key) {
  std::vector<std::pair<int, std::function<void(bool)>>> callbacks;
  std::function<void(int)> changed;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // The id is stored before the callbacks run, so a callback that reads currentSourceId() gets
    // the new one.
    currentSourceId_ = sourceId;
    for (const auto& entry : selectCallbacks_) callbacks.emplace_back(entry.first, entry.second);
    changed = selectionChanged_;
  }
  for (const auto& entry : callbacks) {
    // Every select callback hears of the pick, so the old choice can be unmarked too. With keys 1,
    // 2, 3 and key 2 picked they get false, true, false; an unknown key gives false to all.
    if (entry.second) entry.second(entry.first == key);
  }
  if (changed) changed(sourceId);
}

void YSharedWindowsManager::invokeShareScreen(bool start, int sourceId, int shareStreamId) {
  std::function<void(bool, int, int)> fn;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    fn = shareScreen_;
  }
  if (fn) fn(start, sourceId, shareStreamId);
}

void YSharedWindowsManager::invokeShareWindow(bool start, const std::string& title, int shareStreamId) {
  std::function<void(bool, std::string, int)> fn;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    fn = shareWindow_;
  }
  if (fn) fn(start, title, shareStreamId);
}

void YSharedWindowsManager::invokeSystemSound(bool on) {
  std::function<void(bool)> fn;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    fn = systemSound_;
  }
  if (fn) fn(on);
}

int YSharedWindowsManager::invokeListCallbacks(ARequestListener* listener, int kind, const std::string& roomId,
                                               const std::string& token) {
  std::vector<RequestFn> fns;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = requestCallbacks_.find(kind);
    if (it == requestCallbacks_.end()) return 0;
    fns = it->second;
  }
  int ran = 0;
  for (const auto& fn : fns) {
    // An entry added under this kind without a request function is skipped and not counted: two
    // entries, one of them without it, return 1.
    if (!fn.request) continue;
    fn.request(listener, roomId, token);
    ++ran;
  }
  return ran;
}

int YSharedWindowsManager::invokeListCallbacks(ARequestListener* listener, int kind, int peerId,
                                               const std::string& roomId, int status) {
  std::vector<RequestFn> fns;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto it = requestCallbacks_.find(kind);
    // Returning 0 tells the caller that no request went out, so there is no answer to wait for.
    if (it == requestCallbacks_.end()) return 0;
    fns = it->second;
  }
  int ran = 0;
  for (const auto& fn : fns) {
    if (!fn.status) continue;
    fn.status(listener, peerId, roomId, status);
    ++ran;
  }
  return ran;
}

void YSharedWindowsManager::stopCurrentShare() {
  std::function<void(bool, int, int)> screen;
  std::function<void(bool, std::string, int)> window;
  WindowInfoPtr record;
  int sourceId;
  int streamId;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    sourceId = currentSourceId_;
    streamId = shareStreamId_;
    // The locked lookup is used because the mutex is already held, and it takes the source, stream
    // and callbacks from one moment.
    record = windowInfoLocked(sourceId);
    screen = shareScreen_;
    window = shareWindow_;
  }
  // Only a record known to be a window takes the window path, which needs its title. A screen, an
  // id no longer listed and the -1 of no selection all go to the screen callback.
  if (record && !record->isScreen) {
    if (window) window(false, record->title, streamId);
  } else if (screen) {
    screen(false, sourceId, streamId);
  }
}

void YSharedWindowsManager::setRoomInfo(std::shared_ptr<YRoomInfo> room) {
  std::lock_guard<std::mutex> guard(mutex_);
  roomInfo_ = std::move(room);
}

std::string YSharedWindowsManager::roomId() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return roomInfo_ ? roomInfo_->id : std::string();
}

std::string YSharedWindowsManager::tokenOf(const std::string& shareLink) {
  static const std::string kKey = "token=";
  const size_t at = shareLink.find(kKey);
  if (at == std::string::npos) return {};
  const size_t begin = at + kKey.size();
  const size_t end = shareLink.find_first_of("&#", begin);
  // In "r?token=ab#t" the key is at 2, so begin is 8, end is 10 and the result is "ab". Without a
  // separator the rest of the text is taken.
  return shareLink.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string YSharedWindowsManager::tokenFromUrl() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return roomInfo_ ? tokenOf(roomInfo_->shareLink) : std::string();
}

int YSharedWindowsManager::currentSourceId() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return currentSourceId_;
}

int YSharedWindowsManager::shareStreamId() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return shareStreamId_;
}

void YSharedWindowsManager::setShareStreamId(int id) {
  std::lock_guard<std::mutex> guard(mutex_);
  shareStreamId_ = id;
}

std::string YSharedWindowsManager::shareConfig() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return shareConfig_;
}

void YSharedWindowsManager::setShareConfig(const std::string& config) {
  std::lock_guard<std::mutex> guard(mutex_);
  shareConfig_ = config;
}

bool YSharedWindowsManager::isSharing() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return sharing_;
}

void YSharedWindowsManager::setSharing(bool sharing) {
  std::lock_guard<std::mutex> guard(mutex_);
  sharing_ = sharing;
}

// Nobody is called here, so a running share has to be stopped beforehand, while the source and
// stream ids are still set.
void YSharedWindowsManager::resetShareState() {
  std::lock_guard<std::mutex> guard(mutex_);
  currentSourceId_ = -1;
  roomInfo_.reset();
  shareStreamId_ = 0;
  shareConfig_.clear();
  // A meeting that ended while presenting must not leave the next one "sharing".
  sharing_ = false;
}

}  // namespace kestro_native
