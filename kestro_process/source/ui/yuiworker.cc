#include "kestro_process/source/ui/yuiworker.h"

#include <QPointer>

#include "kestro_process/source/communication/yparser.h"
#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_common/chat/kestrochatmanager.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/kestro_meeting/raisehandworker.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "kestro_process/source/ui/main/kestrowindow.h"

namespace kestro_native {

namespace {

constexpr int kRaiseHand = 511;
constexpr int kBanShareScreen = 514;
constexpr int kChangeSetting = 515;

}  // namespace

YUIWorker::YUIWorker(YUiEventCallback* events, std::shared_ptr<KestroWindow> window)
    : window_(std::move(window)), events_(events) {
  SignalListenerRegistry::instance().addSignalListener(kRaiseHand, this);
  SignalListenerRegistry::instance().addSignalListener(kBanShareScreen, this);
  SignalListenerRegistry::instance().addSignalListener(kChangeSetting, this);
  KestroChatManager::instance().setTransport(events);
  connectSignals();
}

YUIWorker::~YUIWorker() {
  stopRequestCalls();
  SignalListenerRegistry::instance().removeListener(kRaiseHand, this);
  SignalListenerRegistry::instance().removeListener(kBanShareScreen, this);
  SignalListenerRegistry::instance().removeListener(kChangeSetting, this);
  delete raiseHandWorker_;
  window_.reset();
  roomRecord_.reset();
}

void YUIWorker::connectSignals() {
  SignalSender* hub = SignalSender::instance();
  connect(hub, &SignalSender::actionRaiseHand, this, &YUIWorker::onActionRaiseHand);
  connect(hub, &SignalSender::actionTimeoutRaiseHand, this, &YUIWorker::onActionTimeoutRaiseHand);
  connect(hub, &SignalSender::actionKickout, this, &YUIWorker::onActionKickout);
  connect(hub, &SignalSender::actionLockAllShareScreen, this, &YUIWorker::onActionLockAllShareScreen);
  connect(hub, &SignalSender::actionBanShareScreen, this, &YUIWorker::onActionBanShareScreen);
}

void YUIWorker::showToast(int textId) {
  const QString text = LanguageManager::instance().getText(textId);
  if (toast_)
    toast_(text);
  else
    YToastManager::instance()->showToast(text, 0);
}

bool YUIWorker::localSharing() const {
  const MeetingUserCache& cache = MeetingUserCache::instance();
  // The granted share of this user counts too: its stream's peer id need not be in the cache.
  return cache.isSharing(cache.myUserId()) || YSharedWindowsManager::instance()->isSharing();
}

void YUIWorker::syncRaiseHand(const std::shared_ptr<KestroUserInfo>& user) {
  if (user && user->handRaised) updateRaiseHand(user->id, true, false);
}

void YUIWorker::resetMeetingState() {
  MeetingUserCache::instance().clear();
  YInfoCache::instance().resetFlags();
  if (raiseHandWorker_) raiseHandWorker_->clearAll();
  KestroChatManager::instance().clear();
  ownRaised_ = false;
}

void YUIWorker::updateRaiseHand(const std::string& userId, bool raised, bool forced) {
  MeetingUserCache& cache = MeetingUserCache::instance();
  if (!forced && cache.isHandRaised(userId) == raised) return;
  cache.setUserFlag(userId, raised);
  if (window_) window_->updateRaiseHand(cache.peerIdOf(userId), raised, !cache.isMe(userId));
  if (!raiseHandWorker_) raiseHandWorker_ = new RaiseHandWorker();
  raiseHandWorker_->onRaiseHand(QString::fromStdString(userId), raised);
}

void YUIWorker::applyShareScreenLock(bool locked) {
  YInfoCache::instance().setShareScreenFlag(locked);
  if (locked && !isHost_ && localSharing()) {
    if (events_) events_->OnUiShareScreen(false, std::string());
    if (window_) window_->stopShareScreen();
    showToast(183);
  }
}

void YUIWorker::onShareBan(int receiver, bool ban) {
  MeetingUserCache& cache = MeetingUserCache::instance();
  cache.setSharingByPeer(receiver, false);
  // Only a ban aimed at this user, or at this user's own share stream, stops this user's share:
  // acting on any ban while this user shares would stop and ban this user for another
  // participant's ban.
  const bool toMe = receiver == cache.myPeerId() || receiver == static_cast<int>(MeetingUserCache::kMyPeerId);
  bool toMyStream = false;
  if (!toMe && window_) {
    auto clone = window_->findShareCloneOf(cache.myUserId());
    toMyStream = clone && static_cast<int>(clone->peerId) == receiver;
  }
  if (!toMe && !toMyStream) return;
  if (!ban) {
    // The host lifted the ban: the share button works again. Nothing is stopped and
    // "The host stopped you from presenting your screen." would say the opposite, so no toast.
    YInfoCache::instance().setShareScreenBanned(false);
    return;
  }
  if (window_) window_->stopShareScreen();
  YInfoCache::instance().setShareScreenBanned(true);
  showToast(183);
}

// ---- hub actions (GUI thread) ----

void YUIWorker::onActionRaiseHand(bool toggle) {
  // The hand's state follows the cache, which server answers and signals also change.
  if (toggle) ownRaised_ = !MeetingUserCache::instance().isMyHandRaised();
  updateRaiseHand(MeetingUserCache::instance().myUserId(), ownRaised_, true);
  if (events_) events_->OnUiRaiseHand(ownRaised_, this);
}

void YUIWorker::onActionTimeoutRaiseHand(QString userId) {
  const std::string id = userId.toStdString();
  MeetingUserCache& cache = MeetingUserCache::instance();
  if (cache.isMe(id) && ownRaised_) {
    // A lowered hand also ends its timer; only a hand still raised is lowered on the server.
    ownRaised_ = false;
    if (events_) events_->OnUiRaiseHand(false, nullptr);
  }
  updateRaiseHand(id, false, false);
  cache.setUserFlag(id, false);
}

void YUIWorker::onActionKickout(int peerId, bool flag) {
  if (events_) events_->OnUiKickPartner(static_cast<uint32_t>(peerId), flag, this);
}

void YUIWorker::onActionLockAllShareScreen() {
  if (events_) events_->OnUiChangeRoomSetting(!YInfoCache::instance().shareScreenFlag(), this);
}

void YUIWorker::onActionBanShareScreen(int peerId, bool ban) {
  if (events_) events_->OnUiBanShareScreen(static_cast<uint32_t>(peerId), ban, this);
}

// ---- listener operations (any thread) ----

void YUIWorker::onRequestSuccess(RequestBase* request) {
  if (!request) return;
  const int command = request->command();
  QPointer<YUIWorker> self(this);
  if (command == kRaiseHand) {
    auto* answer = dynamic_cast<ParserRaiseHand*>(request->response());
    if (!answer) return;
    const std::string fromId = answer->fromId();
    const bool enable = answer->enable();
    UIExecutor::runOnUiThread([self, fromId, enable] {
      if (self) self->updateRaiseHand(fromId, enable, false);
    });
  } else if (command == kChangeSetting) {
    auto* answer = dynamic_cast<ParserHostChangeSetting*>(request->response());
    if (!answer || answer->subCmd() != 1) return;
    const int status = answer->status1();
    UIExecutor::runOnUiThread([self, status] {
      if (!self) return;
      self->applyShareScreenLock(status == 2);
      if (status == 2) self->showToast(164);
      if (status == 0) self->showToast(165);
    });
  }
}

void YUIWorker::onRequestError(RequestBase* request) {
  if (!request) return;
  const int command = request->command();
  const int error = request->errorCode();
  QPointer<YUIWorker> self(this);
  if (command == kRaiseHand) {
    const Json::Value body = request->data();
    const bool attempted = body.isMember("enable") && (body["enable"].isBool() ? body["enable"].asBool()
                                                                                : body["enable"].asInt() != 0);
    UIExecutor::runOnUiThread([self, attempted] {
      if (!self) return;
      self->showToast(167);
      // Back to the state before the failed change, unless something else changed it since.
      MeetingUserCache& cache = MeetingUserCache::instance();
      if (cache.isMyHandRaised() == attempted) {
        self->ownRaised_ = !attempted;
        self->updateRaiseHand(cache.myUserId(), !attempted, true);
      }
      if (self->window_) self->window_->resetRaiseHandButton();
    });
  } else if (command == kBanShareScreen) {
    UIExecutor::runOnUiThread([self, error] {
      if (self) self->showToast(error == -108 ? 182 : 181);
    });
  }
}

void YUIWorker::onSignal(ParserBase* result, int command) {
  QPointer<YUIWorker> self(this);
  if (command == kRaiseHand) {
    if (auto* signal = dynamic_cast<ParserRaiseHand*>(result)) {
      const std::string fromId = signal->fromId();
      const bool enable = signal->enable();
      UIExecutor::runOnUiThread([self, fromId, enable] {
        if (self) self->updateRaiseHand(fromId, enable, false);
      });
    }
  } else if (command == kBanShareScreen) {
    if (auto* signal = dynamic_cast<ParserHostBanShareScreen*>(result)) {
      const int receiver = signal->receiver();
      const bool ban = signal->ban();
      UIExecutor::runOnUiThread([self, receiver, ban] {
        if (self) self->onShareBan(receiver, ban);
      });
    }
  } else if (command == kChangeSetting) {
    auto* signal = dynamic_cast<ParserHostChangeSetting*>(result);
    if (signal && signal->subCmd() == 1) {
      const int status = signal->status1();
      UIExecutor::runOnUiThread([self, status] {
        if (!self) return;
        self->applyShareScreenLock(status == 2);
        if (status == 2) {
          MeetingUserCache& cache = MeetingUserCache::instance();
          cache.setSharing(cache.myUserId(), false);
        }
      });
    }
  }
  delete result;
}

}  // namespace kestro_native
