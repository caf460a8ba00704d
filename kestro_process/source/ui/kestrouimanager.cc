/*
 * Carries calls made on any thread over to the GUI thread, where the meeting window lives. Most
 * operations store their data under payloadLock_ and post a numbered message; processThreadMsg
 * then reads the data back and calls the window. Data where the latest value is enough sits in a
 * single field, while events that must not be lost go into queues with one message per entry. Work
 * on the caches and worker_ runs as UIExecutor tasks instead, and video frames go straight to the
 * window on the caller's thread.
 */
#include "kestro_process/source/ui/kestrouimanager.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_common/config/servertimeoffset.h"
#include "kestro_process/source/kestro_common/db/dbutil.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "kestro_process/source/ui/yuiworker.h"
#include "platform/desktop/foreground.h"
#include "platform/desktop/window_state.h"
#include "kestro_process/source/ui/base/keepdisplayawake.h"

namespace kestro_native {

namespace {

void showToastNow(const QString& text) { YToastManager::instance()->showToast(text, 0); }

// Takes the oldest entry under the lock; on an empty queue it returns false and leaves *out
// untouched. Producers push before they post, so a message finds its entry: two quick mic changes
// give two messages 10, and each takes one change.
template <typename Q>
bool popFront(std::mutex& lock, Q& queue, typename Q::value_type* out) {
  std::lock_guard<std::mutex> guard(lock);
  if (queue.empty()) return false;
  *out = std::move(queue.front());
  queue.pop_front();
  return true;
}

}  // namespace

// Qt widgets may be created only on the GUI thread, so the window is built in a task there and can
// still be absent when the constructor returns. Later code therefore tests window_ and worker_
// before using them.
KestroUiManager::KestroUiManager(YUiEventCallback* events) : events_(events) {
  KLOG(kLogFlow, "construct");
  msgQueue_.setProcessor(this);
  // The QPointer turns null once the manager is destroyed, so a task that runs after that returns
  // without touching members through this. The later tasks that use members follow the same
  // pattern.
  UIExecutor::runOnUiThread([this, self = QPointer<KestroUiManager>(this)] {
    if (!self) return;
    createWindow();
    YInfoCache::instance().setObserver(events_);
  });
  speakerChecker_ = new SpeakerChecker(this, this);
}

KestroUiManager::~KestroUiManager() {
  KLOG(kLogFlow, "destruct");
  // The worker was built with the window, so it goes before the window does.
  worker_.reset();
  // Declared outside the locked block so that, if this is the last reference, the window is
  // destroyed after windowLock_ is released. Destroying it under the lock would deadlock if its
  // teardown led to a call of window().
  std::shared_ptr<KestroWindow> gone;
  {
    std::lock_guard<std::mutex> lock(windowLock_);
    gone.swap(window_);
  }
}

// Returns a counted copy, so a caller on another thread keeps the window alive for the length of
// its call even if the destructor lets go of window_ meanwhile.
std::shared_ptr<KestroWindow> KestroUiManager::window() const {
  std::lock_guard<std::mutex> lock(windowLock_);
  return window_;
}

// Reached from the constructor's task and from message 1; the second of them finds window_ set and
// returns, so there is one window and one worker. Code on the GUI thread reads window_ without
// windowLock_ because it is assigned on that same thread; the lock is for callers of window()
// elsewhere.
void KestroUiManager::createWindow() {
  if (window_) return;
  auto window = std::make_shared<KestroWindow>(events_);
  {
    std::lock_guard<std::mutex> lock(windowLock_);
    window_ = window;
  }
  window_->setRenderWidgetCallback(this);
  window_->setUiEventCallback(events_);
  YToastManager::instance()->setParentWidget(window_.get());
  worker_ = std::make_unique<YUIWorker>(events_, window_);
}

// Can differ from what updateInitInfo stored, because checkRenderType and probeRender write 0 back
// when OpenGL cannot be used.
int KestroUiManager::renderType() {
  std::lock_guard<std::mutex> lock(payloadLock_);
  return renderType_;
}

// The cache is given the record even if it is null or has no id. The database is opened by id, so
// that step needs a non-empty one.
void KestroUiManager::registerThisUser(std::shared_ptr<KestroUserInfo> user) {
  MeetingUserCache::instance().setMyInfo(user);
  if (user && !user->id.empty()) DbUtil::instance().openUserDatabase(user->id);
}

// ---- public operations (any thread) ----

void KestroUiManager::showWindow() {
  // Message 32 goes ahead of 2 so that a failed OpenGL probe has already switched the window to
  // render type 0 when it is shown.
  post(32);
  post(2);
}

void KestroUiManager::closeWindow() { post(3); }

void KestroUiManager::changeViewMode(bool speaker) { post(28, speaker ? 1 : 0); }

// The window and the cache learn of the share by separate routes: message 36 and a GUI task. The
// task uses no member, so it needs no check that the manager still exists.
void KestroUiManager::updatePartnerShareScreen(uint32_t userId, bool sharing) {
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    shareStates_.emplace_back(userId, sharing ? 1 : 0);
  }
  post(36);
  UIExecutor::runOnUiThread([userId, sharing] { MeetingUserCache::instance().setSharingByPeer(userId, sharing); });
}

// Only one reason is kept: a second call made before message 17 is handled replaces it, and both
// messages then act on the newer reason.
void KestroUiManager::leaveMeeting(int reason) {
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    leaveReason_ = reason;
  }
  post(17);
  UIExecutor::runOnUiThread([this, self = QPointer<KestroUiManager>(this)] {
    if (self && worker_) worker_->resetMeetingState();
  });
}

void KestroUiManager::updateUserRole(bool host) {
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    isHost_ = host;
  }
  post(23);
  UIExecutor::runOnUiThread([this, self = QPointer<KestroUiManager>(this), host] {
    if (self && worker_) worker_->setHost(host);
  });
}

// Splits the start-up record into messages in a fixed order: language (22), render type (29), user
// mode (39), then the local user (6). Each value is stored before its message is posted, so the
// handler cannot read the old one. A null record is ignored.
void KestroUiManager::updateInitInfo(std::shared_ptr<YInitInfo> info) {
  if (!info) return;
  std::shared_ptr<KestroUserInfo> user;
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    initInfo_ = info;
    // Languages come down to two here: a result of 1 sets the flag and any other result clears it,
    // which message 22 turns into setLanguage(0).
    languageFlag_ = LanguageManager::languageOf(info->language) == 1;
  }
  post(22);
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    renderType_ = info->renderType;
    userMode_ = info->userMode;
    // A local user without an id leaves the stored one in place, and then neither message 6 nor
    // the registration below follows.
    if (info->localUser && !info->localUser->id.empty()) localUser_ = user = info->localUser;
  }
  post(29);
  post(39);
  if (user) {
    post(6);
    UIExecutor::runOnUiThread([this, self = QPointer<KestroUiManager>(this), user] {
      if (!self) return;
      registerThisUser(user);
    });
  }
}

// When the record brings no user, the earlier one is kept and handed to the window and the cache
// again. Unlike updateInitInfo, this does not open the user database.
void KestroUiManager::updateLocalUserInfo(std::shared_ptr<YLocalInfo> info) {
  if (!info) return;
  std::shared_ptr<KestroUserInfo> user;
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    if (info->localUser) localUser_ = info->localUser;
    user = localUser_;
    userMode_ = info->userMode;
  }
  post(6);
  post(39);
  if (user) UIExecutor::runOnUiThread([user] { MeetingUserCache::instance().setMyInfo(user); });
}

// Replaces the stored user even if the new id is empty; registerThisUser then updates the cache
// and leaves the database alone.
void KestroUiManager::updateLocalUser(std::shared_ptr<KestroUserInfo> user) {
  if (!user) return;
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    localUser_ = user;
  }
  post(6);
  UIExecutor::runOnUiThread([this, self = QPointer<KestroUiManager>(this), user] {
    if (!self) return;
    registerThisUser(user);
  });
}

void KestroUiManager::setLanguage(const std::string& code) {
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    languageFlag_ = LanguageManager::languageOf(code) == 1;
  }
  post(22);
}

void KestroUiManager::updateLayoutConfig(std::shared_ptr<YConfigLayout> layout) {
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    layoutConfig_ = layout;
  }
  post(30);
}

void KestroUiManager::startMeetingTimer(int64_t seconds) {
  UIExecutor::runOnUiThread([this, self = QPointer<KestroUiManager>(this), seconds] {
    if (!self) return;
    if (window_) window_->startMeetingTimer(seconds);
  });
}

// Gives the checker a test for whether a speaker id is still in the meeting. partners is called
// anew for each test, so the answer follows joins and departures. A null partners takes the test
// away.
void KestroUiManager::setSpeakerSource(PartnerSnapshot partners) {
  if (!speakerChecker_) return;
  if (!partners) {
    speakerChecker_->setSource(nullptr);
    return;
  }
  speakerChecker_->setSource([partners](int id) {
    // 2 is the id of this user's own picture, as in renderLocalFrame, and passes without asking
    // partners.
    if (id == 2) return true;
    const auto members = partners();
    return members.count(static_cast<uint32_t>(id)) > 0;
  });
}

void KestroUiManager::updateCurrentDevice(std::shared_ptr<rora_call::YCallDevice> devices, int kind) {
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    deviceChanges_.emplace_back(devices, kind);
  }
  post(15);
}

void KestroUiManager::updateDeviceList(int kind) {
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    deviceListKinds_.push_back(kind);
  }
  post(16);
}

void KestroUiManager::updateRecordDevicePower() { post(13); }
void KestroUiManager::updateRecordDeviceVolume() { post(12); }
void KestroUiManager::updatePlayoutDeviceVolume() { post(14); }

// Lines are queued, not kept as a latest value, so those added while the GUI thread is busy still
// reach the window one by one and in order.
void KestroUiManager::addTranscript(std::shared_ptr<YTranscriptMsgData> message) {
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    transcriptLines_.push_back(message);
  }
  post(41);
}

void KestroUiManager::toggleTranscript(std::shared_ptr<YToggleTranscriptData> toggle) {
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    transcriptToggles_.push_back(toggle);
  }
  post(42);
}

void KestroUiManager::updateFriendList(std::shared_ptr<YFriendListInfo> friends) {
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    friendList_ = friends;
  }
  post(21);
}

void KestroUiManager::setRoomUsersToStore(uint32_t myPeerId) { setMyPeerId(static_cast<int>(myPeerId)); }

void KestroUiManager::setTileOverlaysVisible(bool visible) { post(18, visible ? 1 : 0); }

// Message 19 gives the window whatever room is stored when it is handled, while the task gives the
// worker and the cache the very room passed in this call.
void KestroUiManager::setJoinRoomInfo(std::shared_ptr<YRoomInfo> room) {
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    roomRecord_ = room;
  }
  post(19);
  UIExecutor::runOnUiThread([this, self = QPointer<KestroUiManager>(this), room] {
    if (!self) return;
    if (worker_) worker_->setJoinRoomInfo(room);
    YInfoCache::instance().setRoom(room);
  });
}

void KestroUiManager::showInfoMeeting() { post(24); }
void KestroUiManager::hideWaitReconnect() { post(25); }
void KestroUiManager::showJoinSuccess() { post(26); }

// Both values change under one lock, so the handlers of messages 20 and 26 read a matching pair.
// Since 26 reads them too, call this before showJoinSuccess if the notice is to show the new
// state.
void KestroUiManager::setLocalMediaState(bool cameraOn, bool micMuted) {
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    cameraOn_ = cameraOn;
    micMuted_ = micMuted;
  }
  post(20);
}

// notify travels through the queue with the user and ends up as the second argument of the
// window's addPartner. The cache is updated even if the manager is gone by then; only the
// raised-hand step needs the worker.
void KestroUiManager::addPartner(std::shared_ptr<KestroUserInfo> user, bool notify) {
  if (!user) return;
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    partnerAdds_.emplace_back(user->peerId, user, notify);
  }
  post(7);
  UIExecutor::runOnUiThread([this, self = QPointer<KestroUiManager>(this), user] {
    MeetingUserCache::instance().addUser(user);
    if (self && worker_) worker_->syncRaiseHand(user);
  });
}

// Shares the queue and message of addPartner, so joins coming through either method reach the
// window in the order they were stored.
void KestroUiManager::addPartnerFromSignal(std::shared_ptr<KestroUserInfo> user, bool flag) {
  if (!user) return;
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    partnerAdds_.emplace_back(user->peerId, user, flag);
  }
  post(7);
  UIExecutor::runOnUiThread([this, self = QPointer<KestroUiManager>(this), user] {
    MeetingUserCache::instance().addUser(user);
    if (self && worker_) worker_->syncRaiseHand(user);
  });
}

void KestroUiManager::updateRoomInfo(std::shared_ptr<KestroUserInfo> user) {
  // This user's fresher record (a ping changed its name, avatar or host flag): it goes to this
  // user's own tile and cache entry, never to a tile of its own under the real peer id.
  updateLocalUser(std::move(user));
}

// A main speaker who leaves is replaced in the checker by 2, this user's own id, before the
// removal is queued. If 57 is speaking and 57 leaves, the checker is reset and set to 2; if 57
// leaves while 60 is speaking, the checker is not touched.
void KestroUiManager::removePartner(uint32_t userId, int cause) {
  if (speakerChecker_ && speakerChecker_->currentSpeaker() == static_cast<int>(userId)) {
    emit speakerChecker_->signalReset();
    speakerChecker_->setSpeaker(2, 0);
  }
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    partnerRemovals_.emplace_back(userId, cause);
  }
  post(8);
  UIExecutor::runOnUiThread([userId] { MeetingUserCache::instance().removeUserByPeerId(static_cast<int>(userId)); });
}

// With immediate set, a GUI task switches the window to the speaker directly and the checker is
// reset before it takes the new id. Otherwise only the checker is told, and the window follows
// when onSpeakerCheck runs.
void KestroUiManager::activeSpeakerChanged(uint32_t userId, bool immediate) {
  if (immediate) {
    UIExecutor::runOnUiThread([this, self = QPointer<KestroUiManager>(this), userId] {
      if (!self) return;
      if (window_) window_->changeMainSpeaker(static_cast<int>(userId));
    });
  }
  if (speakerChecker_) {
    if (immediate) emit speakerChecker_->signalReset();
    speakerChecker_->setSpeaker(static_cast<int>(userId), 0);
  }
}

void KestroUiManager::partnerMicStateChange(uint32_t userId, bool muted, int cause) {
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    micStates_.emplace_back(userId, muted, cause);
  }
  post(10);
}

void KestroUiManager::partnerCameraStateChange(uint32_t userId, bool cameraOn, int cause) {
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    cameraStates_.emplace_back(userId, cameraOn, cause);
  }
  post(11);
}

void KestroUiManager::showMuteAllToast(bool host) { post(27, host ? 1 : 0); }
// Called when this user turns on a camera or microphone that is not there.
void KestroUiManager::toastCameraOffByHost() { post(33); }
void KestroUiManager::toastMicOffByHost() { post(34); }
void KestroUiManager::setShareScreenLayout(bool sharing) { post(38, sharing ? 1 : 0); }
void KestroUiManager::setLocalShareScreen(bool sharing) { post(37, sharing ? 1 : 0); }

void KestroUiManager::onAutoHangup() {
  if (auto w = window()) w->onAutoHangup();
}

void KestroUiManager::updateRoomUsers(std::shared_ptr<KestroStatInfo> stats) {
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    callStats_ = stats;
  }
  post(40);
}

// Codes -127 and 102 have texts of their own. Any other code is inserted into text 128 through
// arg, so code 5 gives that text with 5 in it.
QString KestroUiManager::shareScreenErrorText(int code) {
  const LanguageManager& texts = LanguageManager::instance();
  if (code == -127) return texts.getText(127);
  if (code == 102) return texts.getText(129);
  return texts.getText(128).arg(code);
}

// The text is looked up here and not in the handler, so it keeps the language in force at the time
// of the call. Message 43 shows it even if there is no window.
void KestroUiManager::showShareScreenError(int code) {
  const QString text = shareScreenErrorText(code);
  if (text.isEmpty()) return;
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    errorTexts_.push_back(text);
  }
  post(43);
}

void KestroUiManager::setMyPeerId(int peerId) {
  UIExecutor::runOnUiThread([peerId] { MeetingUserCache::instance().setMyPeerId(peerId); });
}

// Only the value 2 turns the share-screen flag on; 1 or 3 would turn it off. A null setting leaves
// both cached values as they were.
void KestroUiManager::applyRoomSetting(std::shared_ptr<YRoomSetting> setting) {
  if (!setting) return;
  UIExecutor::runOnUiThread([setting] {
    YInfoCache::instance().setShareScreenFlag(setting->shareScreenConfig == 2);
    YInfoCache::instance().setAllowParticipantChat(setting->allowParticipantChat);
  });
}

// The comparison is made inside the task because setMyPeerId also stores the id on the GUI thread.
// A setting for another peer changes nothing; for this user, 1 sets the ban and any other value
// lifts it.
void KestroUiManager::applyHostSetting(uint32_t peerId, int value) {
  UIExecutor::runOnUiThread([peerId, value] {
    if (static_cast<int>(peerId) == MeetingUserCache::instance().myPeerId())
      YInfoCache::instance().setShareScreenBanned(value == 1);
  });
}

void KestroUiManager::showToastMessage(int textId) {
  UIExecutor::runOnUiThread([textId] { showToastNow(LanguageManager::instance().getText(textId)); });
}

void KestroUiManager::getRoomUsers() { post(44); }

void KestroUiManager::updateServerTime(uint64_t uTimeMs, uint64_t startTimePing) {
  UIExecutor::runOnUiThread([uTimeMs, startTimePing] {
    ServerTimeOffset::instance().update(static_cast<int64_t>(startTimePing), uTimeMs);
  });
}

// Frames bypass the message queue and reach the window on the calling thread. Before the window
// exists, or after the destructor has taken it, they are dropped.
void KestroUiManager::renderLocalFrame(const webrtc::VideoFrame& frame) {
  if (auto w = window()) w->renderPartnerFrame(2, frame);
}

void KestroUiManager::renderLocalFrameBuffer(const webrtc::DesktopFrame& frame) {
  if (auto w = window()) w->renderLocalFrameBuffer(frame);
}

void KestroUiManager::renderPartnerFrame(uint32_t userId, const webrtc::VideoFrame& frame) {
  if (auto w = window()) w->renderPartnerFrame(static_cast<int>(userId), frame);
}

void KestroUiManager::OnRepaintRenderWidget(int participantId) {
  // One repaint waits per participant at most: while the GUI thread is behind, later frames only
  // change what that repaint shows, so a stall cannot pile up queued repaints. The mark is cleared
  // before painting, so a frame arriving during the paint queues the next one.
  {
    std::lock_guard<std::mutex> lock(repaintLock_);
    // insert reports false in second when the id is already waiting: three frames for participant
    // 5 before the GUI thread gets to run lead to one queued repaint.
    if (!pendingRepaints_.insert(participantId).second) return;
  }
  // Always queued: a frame handed over on the GUI thread itself arrives under the window's frame
  // lock, which the repaint takes again.
  UIExecutor::postToUiThread([this, self = QPointer<KestroUiManager>(this), participantId] {
    if (!self) return;
    {
      std::lock_guard<std::mutex> lock(repaintLock_);
      pendingRepaints_.erase(participantId);
    }
    if (window_) window_->repaintPartner(participantId);
  });
}

// Validation comes first so that the id read next reflects its outcome. The id is copied into the
// task, so a later change in the checker does not alter what this task shows.
void KestroUiManager::onSpeakerCheck() {
  if (!speakerChecker_) return;
  speakerChecker_->validateSpeaker();
  const int id = speakerChecker_->currentSpeaker();
  UIExecutor::runOnUiThread([this, self = QPointer<KestroUiManager>(this), id] {
    if (!self) return;
    if (window_) window_->changeMainSpeaker(id);
  });
}

// ---- GUI thread ----

bool KestroUiManager::probeOpenGl(bool checkVersion) {
  // Some platforms back an offscreen surface with a hidden window, so it has to be created on the
  // GUI thread, and this method must be called there.
  QOffscreenSurface surface(QGuiApplication::primaryScreen());
  QSurfaceFormat format = QSurfaceFormat::defaultFormat();
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  surface.setFormat(format);
  surface.create();
  QOpenGLContext context;
  context.setFormat(format);
  const bool created = context.create();
  bool ok = false;
  // No OpenGL function may be called until makeCurrent has succeeded, so the version check sits
  // inside this branch. Without checkVersion, getting this far is enough for a true result.
  if (surface.isValid() && created && context.makeCurrent(&surface) && context.isValid()) {
    ok = true;
    if (checkVersion) {
      QOpenGLFunctions* f = context.functions();
      auto text = [f](GLenum name) {
        const GLubyte* s = f->glGetString(name);
        // glGetString returns null on an error, and a null pointer must not be given to %s, so an
        // empty text takes its place.
        return s ? reinterpret_cast<const char*>(s) : "";
      };
      KLOG(kLogMain, "checkRenderType: versionGL:%s shading:%s renderer:%s", text(GL_VERSION),
           text(GL_SHADING_LANGUAGE_VERSION), text(GL_RENDERER));
      // After create() the context's format holds the version really obtained, not the one asked
      // for. Desktop OpenGL needs major version 4 and OpenGL ES needs 3: desktop 3.3 fails, ES 3.0
      // passes.
      const int major = context.format().majorVersion();
      if ((context.isOpenGLES() && major < 3) || (!context.isOpenGLES() && major < 4)) ok = false;
    }
    // The context has to let go of the surface before the surface is destroyed below.
    context.doneCurrent();
  }
  surface.destroy();
  return ok;
}

// Settles the render type for message 29. Only type 1 is probed, version included; a failed probe
// or a stored type such as 2 ends as 0. The fallback is written back so that renderType() reports
// it as well.
void KestroUiManager::checkRenderType() {
  int type;
  {
    // The lock covers just the copy. Holding it during the probe would block other threads that
    // store payloads while an OpenGL context is being created.
    std::lock_guard<std::mutex> lock(payloadLock_);
    type = renderType_;
  }
  if (type != 1 || !probeOpenGl(true)) {
    KLOG(kLogMain, "fallback NoOpenGL");
    type = 0;
    std::lock_guard<std::mutex> lock(payloadLock_);
    renderType_ = 0;
  }
  if (window_) window_->setRenderType(type);
}

// A lighter check than checkRenderType, made before the window is shown: it ignores the version
// and leaves types other than 1 alone. Desktop OpenGL 3.3 passes here although it fails there.
void KestroUiManager::probeRender() {
  int type;
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    type = renderType_;
  }
  if (type != 1 || probeOpenGl(false)) return;
  // No current context at all: paint instead of leaving the meeting without a window.
  KLOG(kLogMain, "fallback NoOpenGL");
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    renderType_ = 0;
  }
  if (window_) window_->setRenderType(0);
}

void KestroUiManager::onMsgShowWindow() {
  keepDisplayAwake(true);
  if (window_) {
    // Only a hidden window is maximized, so a repeated request does not change the size of a
    // window the user is already working with.
    if (window_->isHidden()) {
      KLOG(kLogMain, "maximize window");
      window_->showMaximized();
    } else {
      KLOG(kLogMain, "not maximize window, KestroWindow is showing");
      window_->show();
    }
    desktop::bringWindowToTop(window_.get());
  }
  if (speakerChecker_) speakerChecker_->start();
}

// Reasons 1, 8, 10, 11 and 12 hide the window silently; 4, 5 and 9 hide it and show a text, so 4
// gives text 20. Reason 13 keeps it visible under the reconnect overlay, and any other reason just
// leaves it visible. If a window exists, its meeting is reset whatever the reason.
void KestroUiManager::onMsgLeaveMeeting() {
  int reason;
  {
    std::lock_guard<std::mutex> lock(payloadLock_);
    reason = leaveReason_;
  }
  bool hideWindow = false;
  int toast = 0;
  switch (reason) {
    case 1: case 8: case 10: case 11: case 12: hideWindow = true; break;
    case 4: hideWindow = true; toast = 20; break;
    case 5: hideWindow = true; toast = 21; break;
    case 9: hideWindow = true; toast = 28; break;
    default: break;
  }
  const bool waitReconnect = reason == 13;
  if (waitReconnect) KLOG(kLogError, "[wait reconnect] close and wait");
  if (!window_) return;
  if (hideWindow) window_->hideWindow();
  if (toast) {
    auto* t = new Toast(nullptr, LanguageManager::instance().getText(toast), 3000, true, 0);
    t->showToast();
  }
  window_->resetMeeting();
  // Called for every reason, so leaving with one other than 13 also removes an overlay that an
  // earlier 13 put up.
  window_->setWaitReconnectOverlay(waitReconnect);
}

void KestroUiManager::onMsgAddPartner() {
  std::tuple<uint32_t, std::shared_ptr<KestroUserInfo>, bool> add;
  // The pop stands first in the condition, so the entry is used up even without a window. Testing
  // window_ first would leave the entry behind, and each later message would then handle an older
  // join than its own.
  if (popFront(payloadLock_, partnerAdds_, &add) && window_) window_->addPartner(std::get<1>(add), std::get<2>(add));
}

void KestroUiManager::onMsgCurrentDeviceChanged() {
  std::pair<std::shared_ptr<rora_call::YCallDevice>, int> change;
  if (popFront(payloadLock_, deviceChanges_, &change) && window_) window_->updateCurrentDevice(change.first, change.second);
}

// Handlers copy their data under payloadLock_ and call the window after releasing it. Window code
// can therefore call back into methods that take the lock, such as renderType(), without a
// deadlock.
void KestroUiManager::processThreadMsg(int msgId, void* data) {
  // Yes-or-no messages such as 18 and 28 carry their 1 or 0 in the pointer itself, so it is
  // compared with null and never dereferenced.
  const bool flag = data != nullptr;
  // Stays null for this whole call if the window does not exist yet, even when message 1 creates
  // it below.
  KestroWindow* w = window_.get();
  switch (msgId) {
    case 1: createWindow(); break;
    case 2: onMsgShowWindow(); break;
    case 3: if (w) w->close(); break;
    case 6: {
      std::shared_ptr<KestroUserInfo> user;
      {
        std::lock_guard<std::mutex> lock(payloadLock_);
        // The window gets its own copy of the record, so replacing a field in one does not change
        // the other while other threads use localUser_.
        if (localUser_) user = std::make_shared<KestroUserInfo>(*localUser_);
      }
      if (w && user) w->updateLocalPartner(user);
      break;
    }
    case 7: onMsgAddPartner(); break;
    case 8: {
      std::pair<uint32_t, int> removal;
      if (popFront(payloadLock_, partnerRemovals_, &removal) && w) w->removePartner(removal.first, removal.second);
      break;
    }
    case 10: {
      std::tuple<uint32_t, bool, int> s;
      if (popFront(payloadLock_, micStates_, &s) && w) w->updatePartnerMic(std::get<0>(s), std::get<1>(s), std::get<2>(s));
      break;
    }
    case 11: {
      std::tuple<uint32_t, bool, int> s;
      if (popFront(payloadLock_, cameraStates_, &s) && w)
        w->updatePartnerCamera(std::get<0>(s), std::get<1>(s), std::get<2>(s));
      break;
    }
    case 15: onMsgCurrentDeviceChanged(); break;
    case 13: if (w) w->updateRecordDevicePower(); break;
    case 14: if (w) w->updatePlayoutDeviceVolume(); break;
    case 16: {
      int kind;
      if (popFront(payloadLock_, deviceListKinds_, &kind) && w) w->updateDeviceList(kind);
      break;
    }
    case 17: onMsgLeaveMeeting(); break;
    case 18: if (w) w->setTileOverlaysVisible(flag); break;
    case 19: {
      std::shared_ptr<YRoomInfo> room;
      {
        std::lock_guard<std::mutex> lock(payloadLock_);
        room = roomRecord_;
      }
      if (w) w->setJoinRoomInfo(room);
      break;
    }
    case 20: {
      bool camera, muted;
      {
        std::lock_guard<std::mutex> lock(payloadLock_);
        camera = cameraOn_;
        muted = micMuted_;
      }
      if (w) w->updateLocalMediaState(camera, muted);
      break;
    }
    case 22: {
      bool english;
      {
        std::lock_guard<std::mutex> lock(payloadLock_);
        english = languageFlag_;
      }
      // The language is switched before the window is told, so texts it fetches in
      // onLanguageChanged are already in the new one.
      LanguageManager::instance().setLanguage(english ? 1 : 0);
      if (w) w->onLanguageChanged();
      break;
    }
    case 23: {
      bool host;
      {
        std::lock_guard<std::mutex> lock(payloadLock_);
        host = isHost_;
      }
      if (w) w->updateHostRole(host);
      break;
    }
    // Takes down the overlay that leave reason 13 puts up.
    case 25: if (w) w->setWaitReconnectOverlay(false); break;
    case 27: showToastNow(LanguageManager::instance().getText(flag ? 13 : 14)); break;
    case 28:
      if (w) flag ? w->changeToSpeakerView() : w->changeToGridView();
      break;
    case 29: checkRenderType(); break;
    case 30: {
      std::shared_ptr<YConfigLayout> layout;
      {
        std::lock_guard<std::mutex> lock(payloadLock_);
        layout = layoutConfig_;
      }
      if (w && layout) {
        // The three user limits come from the layout record, while the cap of five columns is
        // fixed here. Without a layout the window keeps the limits it has.
        GridLimits limits;
        limits.gridMaxUser = layout->gridMaxUser;
        limits.gridMaxUserHigh = layout->gridMaxUserHigh;
        limits.gridMaxUserMedium = layout->gridMaxUserMedium;
        limits.maxColumns = 5;
        w->setLayoutConfig(limits);
      }
      break;
    }
    case 32: probeRender(); break;
    case 33:
      if (window_) window_->toastCameraUnavailable();
      break;
    case 34:
      if (window_) window_->toastMicUnavailable();
      break;
    case 36: {
      std::pair<uint32_t, int> share;
      if (popFront(payloadLock_, shareStates_, &share) && w) w->updatePartnerShareScreen(share.first, share.second != 0);
      break;
    }
    case 39: {
      int mode;
      {
        std::lock_guard<std::mutex> lock(payloadLock_);
        mode = userMode_;
      }
      if (w) w->setUserMode(mode);
      break;
    }
    case 41: {
      std::shared_ptr<YTranscriptMsgData> line;
      if (popFront(payloadLock_, transcriptLines_, &line) && w) w->addTranscript(line);
      break;
    }
    case 42: {
      std::shared_ptr<YToggleTranscriptData> toggle;
      if (popFront(payloadLock_, transcriptToggles_, &toggle) && w) w->toggleTranscript(toggle);
      break;
    }
    case 43: {
      QString text;
      if (popFront(payloadLock_, errorTexts_, &text)) showToastNow(text);
      break;
    }
    case 44: if (w) w->getRoomUsers(); break;
    case 21: {
      std::shared_ptr<YFriendListInfo> friends;
      {
        std::lock_guard<std::mutex> lock(payloadLock_);
        friends = friendList_;
      }
      if (w) w->updateFriendList(friends);
      break;
    }
    case 24: if (w) w->showInfoMeeting(true); break;
    case 26: {
      bool camera, muted;
      {
        std::lock_guard<std::mutex> lock(payloadLock_);
        camera = cameraOn_;
        muted = micMuted_;
      }
      // The second argument means camera off, the reverse of cameraOn_: a muted mic with the
      // camera on gives (true, false).
      if (w) w->showInfoJoinMeetingSuccess(muted, !camera);
      break;
    }
    case 37: if (w) w->setOthersSharing(flag); break;
    case 38: if (w) w->setShareScreenLayout(flag); break;
    case 40: {
      std::shared_ptr<KestroStatInfo> stats;
      {
        std::lock_guard<std::mutex> lock(payloadLock_);
        stats = callStats_;
      }
      if (w) w->updateCallStats(stats);
      break;
    }
    default:
      break;  // 4, 5, 9, 12, 13, 14, 31: the bars and panels handle these
  }
}

}  // namespace kestro_native
