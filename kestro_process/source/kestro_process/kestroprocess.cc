/*
 * Turns calls from the link and from the windows into calls on the current meeting manager, and
 * fixes the order in which these parts are built and taken down. Handlers load the manager pointer
 * atomically and hold their own reference, so the manager outlives a call already running when the
 * destructor swaps the member for null. From then on link handlers normally answer -2 and window
 * actions are dropped. Requests going out take another way, through LinkRequestSink, which stores
 * them until the constructor attaches the link.
 */
#include "kestro_process/source/kestro_process/kestroprocess.h"

#include <QCoreApplication>

#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_common/klog.h"

namespace kestro_native {

// The waiting requests are swapped out under the lock but sent after it is released, so the link's
// code never runs while mutex_ is held. Attaching null deletes them, and since link_ then stays
// null, later requests queue again.
void LinkRequestSink::attach(std::shared_ptr<YMessageTransfer> link) {
  std::deque<RequestBase*> waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    link_ = link;
    waiting.swap(waiting_);
  }
  for (RequestBase* request : waiting) {
    if (link)
      link->sendRequest(request);
    else
      delete request;
  }
}

// The sink owns a request while it waits here, and hands it to the link otherwise. A 0 for a
// queued request only means that it was stored: the link's own result is known only when a link is
// attached. Null is ignored, also with 0.
int LinkRequestSink::sendRequest(RequestBase* request) {
  if (!request) return 0;
  std::shared_ptr<YMessageTransfer> link;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!link_) {
      waiting_.push_back(request);
      return 0;
    }
    // The local copy keeps the link alive for the call below, which runs without the lock.
    link = link_;
  }
  return link->sendRequest(request);
}

// link_ stays set after closing, so a request made later still goes to the link instead of joining
// the waiting queue.
void LinkRequestSink::close() {
  std::shared_ptr<YMessageTransfer> link;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    link = link_;
  }
  if (link) link->close();
}

KestroProcess::KestroProcess(std::string pipeNames, KestroProcessOptions options) {
  KLOG(kLogFlow, "construct");
  // The factory gets this object before a manager or a sink exists. A window action raised during
  // the call is therefore dropped, and a request passed to OnUiSendRequest is deleted.
  uiManager_ = options.uiFactory ? options.uiFactory(this) : nullptr;
  deviceInfo_ = std::make_shared<YDeviceInfo>();
  sink_ = std::make_shared<LinkRequestSink>();
  // The manager is given the sink because the link does not exist yet. Only options.meeting is
  // moved from, so options.linkFactory is still usable below.
  std::atomic_store(&meetingManager_, std::make_shared<YMeetingManager>(uiManager_, sink_, deviceInfo_,
                                                                         std::move(options.meeting)));
  // The link starts only now, so every message it delivers meets the meeting manager.
  messageTransfer_ = options.linkFactory ? options.linkFactory(pipeNames, this)
                                         : std::make_shared<YMessageTransfer>(pipeNames, this);
  // Whatever the manager put into the sink while it was being built leaves here, or is deleted if
  // linkFactory returned null.
  sink_->attach(messageTransfer_);
  // The configuration's listener exists before its request goes out: a quick answer is not lost.
  YConfigApp::instance();
  // This takes the same path as a window's request, so it needs the manager stored above. Called
  // from a constructor, it runs this class's own version even if a derived class overrides it.
  OnUiRequestConfigApp();
  if (messageTransfer_) messageTransfer_->sendNativeReady();
}

namespace {
// Beyond the engine's own leave limit: the summary and the requests before it.
constexpr int kLeaveEndMarginMs = 5000;
}  // namespace

// The wait for the leave is the manager's own limit plus the margin: with leaveWaitMs() at 10000
// it lasts up to 15000 ms. The destructor can block its thread for that long.
KestroProcess::~KestroProcess() {
  KLOG(kLogFlow, "destruct");
  // The link stops delivering before the manager goes.
  if (messageTransfer_) messageTransfer_->close();
  // After this exchange new handler calls find null, while a handler that loaded the pointer
  // earlier still holds its own reference.
  std::shared_ptr<YMeetingManager> manager = std::atomic_exchange(&meetingManager_, std::shared_ptr<YMeetingManager>());
  // A leave the engine never finishes must not keep the process after its link closed.
  if (manager && !manager->waitLeaveDone(manager->leaveWaitMs() + kLeaveEndMarginMs)) {
    // The process was ended; an exit that returns (tests) leaves the stuck manager alive.
    new std::shared_ptr<YMeetingManager>(std::move(manager));
    // The copy allocated above is never freed, so the manager's reference count cannot reach zero.
    // Returning here skips only the ordered resets; the members are still destroyed when the
    // destructor ends.
    return;
  }
  // The explicit resets set the order in which this object gives up its references. Left to the
  // language, members go in reverse order of declaration, which would release messageTransfer_
  // before sink_.
  manager.reset();
  uiManager_.reset();
  deviceInfo_.reset();
  sink_.reset();
  messageTransfer_.reset();
}

void KestroProcess::OnLinkClosed() {
  KLOG(kLogMain, "link closed: the process ends");
  QCoreApplication* app = QCoreApplication::instance();
  // The queued call runs in the application object's thread once its event loop gets to it, not
  // inside the link's callback. If the loop has not started yet the call waits for it, whereas a
  // direct quit() would have no effect. The lambda captures nothing, so it does not depend on this
  // object still existing.
  if (app) QMetaObject::invokeMethod(app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

bool KestroProcess::isIpcReady() { return messageTransfer_ && messageTransfer_->isReady(); }

// ---------------------------------------------------------------- chat client

int KestroProcess::OnReceiveInitInfo(std::shared_ptr<YInitInfo> info) {
  KLOG(kLogFlow, "on OnReceiveInitInfo");
  auto m = manager();
  if (!m) {
    KLOG(kLogFlow, "receive info but no handler");
    return -2;
  }
  const int r = m->onReceiveInitInfo(std::move(info));
  KLOG(kLogFlow, "not in debug api mode");
  return r;
}

int KestroProcess::OnReceiveUpdateLocalInfo(std::shared_ptr<YLocalInfo> info) {
  KLOG(kLogFlow, "on OnReceiveUpdateLocalInfo");
  auto m = manager();
  return m ? m->onReceiveUpdateLocalInfo(std::move(info)) : -2;
}

// Declares m and returns, so it has to be the last statement of a handler. The argument is
// evaluated only when a manager exists, so a std::move inside it does not happen on the -2 path.
#define FORWARD(call) \
  auto m = manager(); \
  return m ? m->call : -2

int KestroProcess::OnReceiveUpdateLanguage(std::string language) { FORWARD(onReceiveUpdateLanguage(language)); }
int KestroProcess::OnReceiveInterrupt(const std::string& roomId, int peerId) {
  FORWARD(onReceiveInterrupt(roomId, peerId));
}
int KestroProcess::OnReceiveReqJoinRoom(std::shared_ptr<YJoinMeetingData> data) {
  FORWARD(onReceiveReqJoinRoom(std::move(data)));
}
int KestroProcess::OnReceiveReqEndCall(std::shared_ptr<YEndCallData> data) {
  FORWARD(receiveReqEndCall(std::move(data)));
}
// Written out because the answer here is a fixed 0 rather than the manager's result. The false
// tells this call apart from the one in OnUiUpdateDevice, which passes true.
int KestroProcess::OnReceiveListDevice(std::shared_ptr<YCallDevice> devices) {
  auto m = manager();
  if (!m) return -2;
  m->recvUpdateListDevice(std::move(devices), false);
  return 0;
}
int KestroProcess::OnReceiveFriendList(std::shared_ptr<YFriendListInfo> friends) {
  FORWARD(onReceiveFriendList(std::move(friends)));
}
int KestroProcess::OnReceivePing(std::shared_ptr<YPingData> ping) { FORWARD(onReceivePing(std::move(ping))); }
int KestroProcess::OnReceiveSignalNewPeerJoin(std::shared_ptr<YNewPeerJoinData> data) {
  FORWARD(onReceiveSignalNewPeerJoin(std::move(data)));
}
int KestroProcess::OnReceiveSignalPeerMute(std::shared_ptr<YPeerMuteDeviceData> data) {
  FORWARD(onReceiveSignalPeerMute(std::move(data)));
}
int KestroProcess::OnReceiveSignalPeerLeave(std::shared_ptr<YPeerLeaveMeetingData> data) {
  FORWARD(onReceiveSignalPeerLeave(std::move(data)));
}
int KestroProcess::OnReceiveSignalHostEnd(std::shared_ptr<YHostEndMeetingData> data) {
  FORWARD(onReceiveSignalHostEnd(std::move(data)));
}
int KestroProcess::OnReceiveSignalHostMute(std::shared_ptr<YHostMuteData> data) {
  FORWARD(onReceiveSignalHostMute(std::move(data)));
}
int KestroProcess::OnReceiveSignalHostMuteAll(std::shared_ptr<YHostMuteAllData> data) {
  FORWARD(OnReceiveSignalHostMuteAll(std::move(data)));
}
int KestroProcess::OnReceiveSignalPeerReqUnmute(std::shared_ptr<YPeerReqUnmuteData> data) {
  FORWARD(onReceiveSignalPeerReqUnmute(std::move(data)));
}
int KestroProcess::OnReceiveSignalHostKickPeer(std::shared_ptr<YHostKickPeerData> data) {
  FORWARD(onReceiveSignalHostKickPeer(std::move(data)));
}
// An error is handled before anything else: err 5 reaches the manager as
// onShareScreenSignalFailed(5), data is not read, and the answer is -1 even without a manager.
int KestroProcess::OnReceiveSignalPeerShareScreen(std::shared_ptr<YPeerShareScreenData> data, int err) {
  auto m = manager();
  if (err != 0) {
    if (m) m->onShareScreenSignalFailed(err);
    return -1;
  }
  if (!m) return -2;
  // This must come before the next line, which moves data away. Status 2 with id 7 gives
  // onPeerShareScreenState(true, 7), and any other status gives false. Null data skips this step
  // but is still passed on.
  if (data) m->onPeerShareScreenState(data->status == 2, data->id);
  return m->OnReceiveSignalPeerShareScreen(std::move(data));
}
int KestroProcess::OnReceiveSignalTextFromVoice(std::shared_ptr<YTextFromVoiceData> data) {
  FORWARD(onReceiveSignalTextFromVoice(std::move(data)));
}
int KestroProcess::OnReceiveSignalToggleTranscript(std::shared_ptr<YToggleTranscriptData> data) {
  FORWARD(onReceiveSignalToggleTranscript(std::move(data)));
}
int KestroProcess::OnReceiveCallSetting(std::shared_ptr<YCallSettingData> data) {
  FORWARD(onReceiveCallSetting(std::move(data)));
}
#undef FORWARD

// ---------------------------------------------------------------- windows

#define FORWARD_UI(call) \
  if (auto m = manager()) m->call

void KestroProcess::OnUiEndMeeting() { FORWARD_UI(OnUiEndMeeting()); }
void KestroProcess::OnUIMute(bool mute, int cause) { FORWARD_UI(OnUIMute(mute, cause)); }
void KestroProcess::OnUiOnOffCamera(bool on) { FORWARD_UI(OnUiOnOffCamera(on)); }
void KestroProcess::OnUiLeaveMeeting() { FORWARD_UI(OnUiLeaveMeeting()); }
// Without a manager the listener is not called from here, so its owner must not count on an
// answer. The same holds for the other actions that take a listener.
void KestroProcess::OnUiRaiseHand(bool raise, ARequestListener* listener) { FORWARD_UI(OnUiRaiseHand(raise, listener)); }
void KestroProcess::OnUiLockMeeting(bool lock) { FORWARD_UI(OnUiLockMeeting(lock)); }
void KestroProcess::OnUiShareScreen(bool start, const std::string& source) { FORWARD_UI(OnUiShareScreen(start, source)); }
void KestroProcess::OnUiMutePartner(uint32_t userId, bool mute) { FORWARD_UI(OnUiMutePartner(userId, mute)); }
void KestroProcess::OnUiEnableVideoPartner(uint32_t userId, bool on) { FORWARD_UI(OnUiEnableVideoPartner(userId, on)); }
void KestroProcess::OnUiKickPartner(uint32_t userId, bool ban, ARequestListener* listener) {
  FORWARD_UI(OnUiKickPartner(userId, ban, listener));
}
void KestroProcess::OnUiRequestVideoQuality(const std::map<int, int>& qualities) {
  FORWARD_UI(OnUiRequestVideoQuality(qualities));
}
void KestroProcess::OnUiShowSetting(int kind) { FORWARD_UI(OnUiShowSetting(kind)); }
// Kind 1 goes to the input volume update; every other kind is treated as a device list update.
void KestroProcess::OnUiUpdateDevice(std::shared_ptr<YCallDevice> devices, int kind) {
  auto m = manager();
  if (!m) return;
  if (kind == 1)
    m->recvUpdateInputVolume(std::move(devices));
  else
    m->recvUpdateListDevice(std::move(devices), true);
}
void KestroProcess::OnUiInviteMembers(const std::vector<std::string>& userIds) { FORWARD_UI(OnUiInviteMembers(userIds)); }
// Only muting is passed on. With mute false the call ends here and the listener hears nothing.
void KestroProcess::OnUiMuteAllPartner(bool mute, ARequestListener* listener) {
  if (!mute) return;
  FORWARD_UI(OnUiMuteAllPartner(true, listener));
}
void KestroProcess::OnPinPartnerVid(uint32_t userId, bool pin) { FORWARD_UI(OnPinPartnerVid(userId, pin)); }
void KestroProcess::OnUiChangeRoomSetting(bool on, ARequestListener* listener) {
  FORWARD_UI(OnUiChangeRoomSetting(on, listener));
}
void KestroProcess::OnUiBanShareScreen(uint32_t receiver, bool ban, ARequestListener* listener) {
  FORWARD_UI(OnUiBanShareScreen(receiver, ban, listener));
}
void KestroProcess::OnUiRequestRoomInfo(ARequestListener* listener) { FORWARD_UI(OnUiRequestRoomInfo(listener)); }
// Goes straight to the sink, past the manager, so it also works while no manager is held. The
// request is given up by the caller in both branches.
void KestroProcess::OnUiSendRequest(RequestBase* request) {
  if (sink_)
    sink_->sendRequest(request);
  else
    delete request;
}
void KestroProcess::OnUiRequestRoomUser(const std::string& roomId, const std::string& userId,
                                        ARequestListener* listener) {
  FORWARD_UI(OnUiRequestRoomUser(roomId, userId, listener));
}
void KestroProcess::OnUiRequestConfigApp() { FORWARD_UI(OnUiRequestConfigApp()); }
void KestroProcess::OnUiRequestRoomUsers(const std::string& id, const std::string& scrollId,
                                         ARequestListener* listener) {
  FORWARD_UI(OnUiRequestRoomUsers(id, scrollId, listener));
}
void KestroProcess::OnUiPeerLeave(std::shared_ptr<YPeerLeaveMeetingData> data) { FORWARD_UI(OnUiPeerLeave(std::move(data))); }
void KestroProcess::OnUiRequestFriendList() { FORWARD_UI(OnUiRequestFriendList()); }
#undef FORWARD_UI

}  // namespace kestro_native
