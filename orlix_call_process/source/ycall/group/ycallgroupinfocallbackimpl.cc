// The group session as the group engine's listener, and the user's actions in the group window.
#include <json/json.h>

#include <QFont>
#include <QGuiApplication>
#include <QString>

#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsmanager.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"
#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/common/yutils.h"
#include "orlix_call_process/source/ycall/device/ydeviceinfo.h"
#include "orlix_call_process/source/ycall/group/ycallgroupinfo.h"

namespace rora_call {


// ------------------------------------------------------------------ engine events

int YCallGroupInfo::getNetworkType() {
  YCALL_LOG(kLogFlow, "NwType");
  return 0;
}

// Ends the set-up phase: the handshake timer is stopped, and confirmed_ lets onShowSetting rescan
// the devices from now on. If the engine's status text reports 0 or 2 for localCameraOff, the
// window and the partners are told that the camera is off.
void YCallGroupInfo::onCallConfirmed() {
  handshakeTimeout_.stop();
  confirmed_ = true;
  Json::Value status;
  // Starts at -1, which matches neither value tested below, so a status text that does not parse
  // leaves the camera state alone.
  int cameraOff = -1;
  if (parseJson(peer_.getCallStatus(), status)) getJsonInt("localCameraOff", status, cameraOff);
  if (cameraOff == 0 || cameraOff == 2) {
    if (ui_) ui_->localCameraStateChange(false);
    // videoState 1 stands for camera off, the same value UiOnOffCameraEvent(0) stores. The record
    // must change before the broadcast, which sends whatever localStatus() returns at that moment.
    updateLocalStatus([](YPingUserData& s) { s.videoState = 1; });
    broadcastLocalStatus();
  }
}

// The handlers with empty bodies leave the session as it is. Neither onCallEnd nor onMeetingEnded,
// for example, ends the call here.
void YCallGroupInfo::onCallEnd() {}
void YCallGroupInfo::onCallInit() { YCALL_LOG(kLogFlow, "on mkcll"); }
void YCallGroupInfo::onCallAutoHangup() {}
void YCallGroupInfo::onInitMeetingFailed(int) {}
void YCallGroupInfo::onMeetingEnded(int) {}
void YCallGroupInfo::onCallErr(int code) { YCALL_LOG(kLogMain, "call err=%d ", code); }
void YCallGroupInfo::onGroupEvent11(int, int, int) {}
void YCallGroupInfo::onCallVideoState(int, int) {}
void YCallGroupInfo::onGroupEvent14(int, int, int) {}
void YCallGroupInfo::onGroupEvent15(int, int) {}
void YCallGroupInfo::onGroupEvent16(int, int) {}
void YCallGroupInfo::onGroupEvent17(int) {}
void YCallGroupInfo::onGroupEvent28() {}

// Sends the current local status record under the current call's ids. Callers run
// updateLocalStatus first, otherwise the partners would receive the old state.
void YCallGroupInfo::broadcastLocalStatus() {
  if (link_) link_->sendBroadcast(hostCall_.load(), callId_.get(), localStatus());
}

// The call set-up divides here once the engine has its servers: the caller sends the call request
// to the invited partners, the callee moves on to accepting the call.
void YCallGroupInfo::onInitYrtpWithServer(const std::string& rtpServer, const std::string& rtcpServer) {
  YCALL_LOG(kLogMain, "onInitYrtpWithServer rtpServer = %s, rtcpServer = %s", rtpServer.c_str(),
            rtcpServer.c_str());
  std::vector<std::string> ids;
  for (const auto& partner : partnerList()) {
    // Partners become kInvited on both sides, but the collected ids are used in the caller's
    // request alone.
    partner->setState(YPartnerInfo::kInvited);
    ids.push_back(partner->getUser()->id);
  }
  std::string session, groupIdText;
  std::shared_ptr<YGroupInfo> group;
  {
    // The servers are stored and the session values copied under the lock, so the sending below
    // runs without holding valuesMutex_.
    std::lock_guard<std::mutex> lock(valuesMutex_);
    rtpServer_ = rtpServer;
    rtcpServer_ = rtcpServer;
    session = session_;
    // An empty group stands in when none is known, because the request below reads group->id, name
    // and avatar without a null check.
    group = groupInfo_ ? groupInfo_ : std::make_shared<YGroupInfo>();
  }
  if (isCaller_) {
    if (link_)
      link_->sendGroupYRtpRequestCall(hostCall_.load(), callId_.get(), 6, session, ids, group->id,
                                      maxUsers_.load(), rtpServer, rtcpServer, "", "", group->name, group->avatar);
    // Lowered from its initial 1 after the request has been handed to the link. The callee branch
    // does not touch it.
    endSent_.set(0);
  } else {
    YCALL_LOG(kLogMain, "on incom");
    // Leaving kIncoming before accepting means that a further UiAnswCall is refused with -7 and an
    // answerJob still in the queue does nothing.
    callState_.set(kAnswering);
    _acceptCurrentCall();
  }
}

// Set-up failure on either side. A callee first sends an answer with code 5, then both timers are
// stopped, the window is told and the call is ended with reason 15 and the engine's code.
void YCallGroupInfo::onInitYrtpFailed(int code) {
  YCALL_LOG(kLogMain, "onInitYrtpFailed, %d", code);
  // A call that is already running is not torn down by a late set-up failure.
  if (callState_.equals(kInCall)) return;
  if (!isCaller_ && link_) {
    std::string session;
    int groupId;
    {
      std::lock_guard<std::mutex> lock(valuesMutex_);
      session = session_;
      groupId = groupId_;
    }
    link_->sendGroupAnswerCall(hostCall_.load(), callId_.get(), callType8(), session, 5, "", "", groupId);
  }
  handshakeTimeout_.stop();
  makeCallTimeout_.stop();
  if (ui_) ui_->onInitYrtpFailed();
  // The end is handed to startAsync instead of being run inside the engine's callback. The code is
  // captured by value because the parameter is gone once this handler returns.
  startAsync([this, code] { _processEndCall(1, 15, code); });
}

// User id 0 means the local side, where codes 7 and 14 become device notices 14 and 15. For other
// ids, codes 100 to 103 report a partner's mute state, and further codes are ignored.
void YCallGroupInfo::onCallAudioState(int userId, int code) {
  YCALL_LOG(kLogFlow, "cllAudSt, %d-%d", userId, code);
  if (!ui_) return;
  if (userId == 0) {
    if (code == 7) {
      ui_->onDeviceStateChange(14);
    } else if (code == 14) {
      std::string name;
      if (deviceInfo_) {
        auto list = deviceInfo_->getDeviceList();
        if (list && list->defaultMic) name = list->defaultMic->name;
      }
      // Notice 15 appears once per microphone name. The first event for a name finds count 0,
      // shows the notice and leaves 1; the second finds 1 and stays quiet. Without a known name
      // there is nothing to count by, so the notice appears each time.
      bool show = true;
      if (!name.empty()) {
        // micWarnings_ is guarded by containerMutex_. The block ends before the window is called,
        // so the lock is not held during that call.
        std::lock_guard<std::mutex> lock(containerMutex_);
        int& count = micWarnings_[name];
        show = count <= 0;
        ++count;
      }
      if (show) ui_->onDeviceStateChange(15);
    }
    return;
  }
  // 100 and 102 mean muted, 101 and 103 mean not muted.
  if (code >= 100 && code <= 103) ui_->onPartnerMuted(userId, code == 100 || code == 102);
}

// Picks one speaker to show from a JSON array of user ids in which 0 means the local user. The
// window gets that id and a flag that is true when the list held a single id. Text that is no
// array, or an empty one, changes nothing.
void YCallGroupInfo::onPartnerSpeakingStateChanged(const std::string& text) {
  if (!callState_.equals(kInCall) || !ui_) return;
  YCALL_LOG(kLogFlow, "onPartnerSpeakingStateChanged=%s ", text.c_str());
  Json::Value list;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &list, &errors) || !list.isArray() || list.empty())
    return;
  std::vector<int> ids;
  for (const auto& element : list) {
    // One element that is no integer discards the whole list, so the window is not updated from a
    // partly read one.
    if (!element.isInt()) {
      YCALL_LOG_ERROR_LIMITED("speaking list holds a non-integer");
      return;
    }
    ids.push_back(element.asInt());
  }
  const int local = localUserId();
  auto resolve = [local](int id) { return id == 0 ? local : id; };
  if (ids.size() == 1) {
    ui_->onPartnerSpeakingStateChanged(resolve(ids[0]), true);
    return;
  }
  // With several speakers the id equal to hostCall_ wins, then the local user if this side is the
  // caller, then the first in the list. With host 7, a callee given [5,7,0] shows 7. A caller with
  // host and local id 9, given [5,0], finds no 9, then finds 0 and shows 9.
  const int host = hostCall_.load();
  const bool caller = isCaller_;
  int chosen = 0;
  bool decided = false;
  for (int id : ids) {
    if (id == host) {
      chosen = caller ? local : host;
      decided = true;
      break;
    }
  }
  if (!decided && caller) {
    for (int id : ids) {
      if (id == 0) {
        chosen = local;
        decided = true;
        break;
      }
    }
  }
  if (!decided) chosen = resolve(ids[0]);
  ui_->onPartnerSpeakingStateChanged(chosen, false);
}

void YCallGroupInfo::onCallStats(const std::string& text) {
  if (ui_) ui_->updatePartnerList(std::make_shared<YCoreStatInfo>(text));
}

void YCallGroupInfo::onLocalVideoFrame(const webrtc::VideoFrame& frame) {
  if (ui_) ui_->renderLocalFrame(frame);
}

void YCallGroupInfo::onShareScreenFrame(const webrtc::DesktopFrame* frame) {
  // Only frames of a running local capture; a stopped share's late frames are dropped.
  YSharedWindowsManager* manager = YSharedWindowsManager::instance();
  if (!manager->isSharingActive()) return;
  // Runs before the null check, so updateSharedRect also receives a null frame. Such a frame is
  // not drawn.
  manager->updateSharedRect(frame);
  if (!frame || !ui_) return;
  RawVideoFrame raw;
  raw.width = frame->size().width();
  raw.height = frame->size().height();
  raw.stride = frame->stride();
  // The pixels are not copied: raw points into the frame and is valid no longer than the frame
  // itself.
  raw.data = frame->data();
  ui_->renderLocalFrameBuffer(raw);
}

void YCallGroupInfo::onWindowListChanged(rora::DesktopFrameNSP::WindowListMapPtr list) {
  YSharedWindowsManager::instance()->updateWindowList(std::move(list));
}

void YCallGroupInfo::onScreenListChanged(rora::DesktopFrameNSP::WindowListMapPtr list) {
  YSharedWindowsManager::instance()->updateScreenList(std::move(list));
}

// A share the engine could not keep up ends as if the user had stopped it.
void YCallGroupInfo::onShareScreenRefused() {
  if (ui_) ui_->showToastMessage(194, 2000);
  YSharedWindowsManager* manager = YSharedWindowsManager::instance();
  // The toast appears in either case, but a share that is no longer started is not stopped again.
  if (manager->isShareStarted()) manager->stopShare();
}

void YCallGroupInfo::onShareScreenStopped() {
  if (ui_) ui_->showToastMessage(195, 2000);
  YSharedWindowsManager* manager = YSharedWindowsManager::instance();
  if (manager->isShareStarted()) manager->stopShare();
}

void YCallGroupInfo::onPartnerVideoFrame(int userId, const webrtc::VideoFrame& frame) {
  // A video frame proves that the partner has joined, so the record moves to kInCall and the
  // window entry is refreshed if setState returns true. The frame is passed on to the window even
  // when no partner record is found.
  if (auto partner = findPartner(userId))
    if (partner->setState(YPartnerInfo::kInCall)) updatePartnerUi(userId);
  if (ui_) ui_->renderPartnerFrame(userId, frame);
}

// ---- devices

void YCallGroupInfo::onVidDeviceConnected(rora::VideoDevicePtr device) {
  const std::string name = device ? device->name : std::string();
  YCALL_LOG(kLogMain, "onVdDevcConnt, %s", name.c_str());
  if (ui_) ui_->showToastText("Camera connected: " + name);
  // The device list is rescanned and rebuilt before the window gets its notice, so a window
  // reading the list in response finds the new state.
  _rescanListDevice(true, false);
  if (deviceInfo_) deviceInfo_->rebuildVidList();
  if (ui_) ui_->onDeviceStateChange(11);
}

void YCallGroupInfo::onVidDeviceDisconnected(rora::VideoDevicePtr device) {
  const std::string name = device ? device->name : std::string();
  YCALL_LOG(kLogMain, "onVdDevcDisConnt, %s", name.c_str());
  if (ui_) ui_->showToastText("Camera disconnected: " + name);
  auto list = deviceInfo_ ? deviceInfo_->getDeviceList() : nullptr;
  // The comparison comes before the rescan, while the list still names the camera that was in use.
  // Notice 10 reports the loss of that camera, and notice 12 below follows for any disconnected
  // camera.
  if (list && list->defaultCamera && list->defaultCamera->name == name && ui_) ui_->onDeviceStateChange(10);
  _rescanListDevice(true, false);
  if (deviceInfo_) deviceInfo_->rebuildVidList();
  if (ui_) ui_->onDeviceStateChange(12);
}

// Shared path of the four microphone and speaker events. The text tables are indexed by
// [input][connected], with false as 0 and true as 1, so input true and connected false selects
// "Micro disconnected: ".
void YCallGroupInfo::onAudioDeviceEvent(bool input, bool connected, const rora::AudioDevicePtr& device) {
  const std::string name = device ? device->name : std::string();
  static const char* const kLogs[2][2] = {{"onPlyDevcDisConnt, %s", "onPlyDevcConnt, %s"},
                                          {"onRcrdDevcDisConnt, %s", "onRcrdDevcConnt, %s"}};
  static const char* const kPrefixes[2][2] = {{"Speaker disconnected: ", "Speaker connected: "},
                                              {"Micro disconnected: ", "Micro connected: "}};
  YCALL_LOG(kLogMain, kLogs[input][connected], name.c_str());
  if (ui_) ui_->showToastText(kPrefixes[input][connected] + name);
  if (!connected && deviceInfo_ && ui_) {
    auto list = deviceInfo_->getDeviceList();
    auto current = list ? (input ? list->defaultMic : list->defaultSpeaker) : nullptr;
    // Checked before the rescan can change the defaults. Unplugging the microphone in use gives
    // notice 2 and then 4 below; for the speaker in use it is 6 and then 8.
    if (current && current->name == name) ui_->onDeviceStateChange(input ? 2 : 6);
  }
  _rescanListDevice(true, true);
  if (deviceInfo_) {
    if (input)
      deviceInfo_->rebuildAudInputList();
    else
      deviceInfo_->rebuildAudOutputList();
  }
  if (ui_) ui_->onDeviceStateChange(input ? (connected ? 3 : 4) : (connected ? 7 : 8));
}

void YCallGroupInfo::onRecordDeviceConnected(rora::AudioDevicePtr device) { onAudioDeviceEvent(true, true, device); }
void YCallGroupInfo::onRecordDeviceDisconnected(rora::AudioDevicePtr device) {
  onAudioDeviceEvent(true, false, device);
}
void YCallGroupInfo::onPlayoutDeviceConnected(rora::AudioDevicePtr device) {
  onAudioDeviceEvent(false, true, device);
}
void YCallGroupInfo::onPlayoutDeviceDisconnected(rora::AudioDevicePtr device) {
  onAudioDeviceEvent(false, false, device);
}

void YCallGroupInfo::onCurrentRecordDeviceChanged(rora::AudioDevicePtr device, int reason) {
  YCALL_LOG(kLogMain, "onCurRcrdDevcChng, %s-%d", device ? device->name.c_str() : "", reason);
  if (!deviceInfo_) return;
  // The new default is stored first because the list handed to the window on the next line has to
  // contain it.
  deviceInfo_->setDefaultAudInput(device);
  if (ui_) ui_->updateDeviceSetting(deviceInfo_->getDeviceList(), 2);
}

void YCallGroupInfo::onCurrentPlayoutDeviceChanged(rora::AudioDevicePtr device, int reason) {
  YCALL_LOG(kLogMain, "onCurPlyDevcChng, %s-%d", device ? device->name.c_str() : "", reason);
  if (!deviceInfo_) return;
  deviceInfo_->setDefaultAudOutput(device);
  if (ui_) ui_->updateDeviceSetting(deviceInfo_->getDeviceList(), 2);
  // Unlike the microphone and camera handlers, a speaker change is also passed on through
  // _updateListDeviceToMain. Reason 1 additionally shows a toast.
  _updateListDeviceToMain();
  if (reason == 1 && ui_) ui_->showToastMessage(193, 2000);
}

void YCallGroupInfo::onCurrentVideoDeviceChanged(rora::VideoDevicePtr device, int reason) {
  YCALL_LOG(kLogMain, "onCurCmrChng, %s-%d", device ? device->name.c_str() : "", reason);
  if (!deviceInfo_) return;
  deviceInfo_->setDefaultVidDevice(device);
  if (ui_) ui_->updateDeviceSetting(deviceInfo_->getDeviceList(), 2);
}

void YCallGroupInfo::onRecordDevicePower(int value) {
  // The comma expression stores the level and then returns true, so the list counts as changed
  // even if the value is the same. The next three handlers work the same way.
  if (deviceInfo_) deviceInfo_->changeDeviceList([value](YCallDevice& d) { return (d.micLevel = value), true; });
  if (ui_) ui_->updateRecordDevicePower();
}
void YCallGroupInfo::onPlayoutDevicePower(int value) {
  if (deviceInfo_) deviceInfo_->changeDeviceList([value](YCallDevice& d) { return (d.speakerLevel = value), true; });
  if (ui_) ui_->updatePlayoutDevicePower();
}
void YCallGroupInfo::onRecordDeviceVolume(int value) {
  if (deviceInfo_) deviceInfo_->changeDeviceList([value](YCallDevice& d) { return (d.micVolume = value), true; });
  if (ui_) ui_->updateRecordDeviceVolume();
}
void YCallGroupInfo::onPlayoutDeviceVolume(int value) {
  if (deviceInfo_) deviceInfo_->changeDeviceList([value](YCallDevice& d) { return (d.speakerVolume = value), true; });
  if (ui_) ui_->updatePlayoutDeviceVolume();
}

void YCallGroupInfo::onDeviceAvailable(int kind, bool available) {
  if (!ui_ || kind < 0 || kind > 2) return;
  // Each kind has a pair of notices, the even one for available and the odd one for unavailable.
  // Kind 1 gives 22 or 23, and the whole range is 20 to 25, which is why other kinds are dropped
  // above.
  ui_->onDeviceStateChange(20 + 2 * kind + (available ? 0 : 1));
}

// The engine has already stopped the camera, so unlike UiOnOffCameraEvent this makes no
// stopCapture call and just brings the status, the partners and the window into line.
void YCallGroupInfo::onLocalCameraStopped() {
  updateLocalStatus([](YPingUserData& s) { s.videoState = 1; });
  broadcastLocalStatus();
  if (ui_) ui_->localCameraStateChange(false);
}

// Sets one boolean of the device list, chosen by a member pointer, and notifies the window if the
// value really changed. Repeated reports of the same state stay quiet. The code is the same for
// set and cleared, so it does not tell which of the two happened.
void YCallGroupInfo::onDeviceFlag(bool YCallDevice::*flag, bool value, int code) {
  if (!deviceInfo_) return;
  const bool changed = deviceInfo_->changeDeviceList([flag, value](YCallDevice& d) {
    if (d.*flag == value) return false;
    d.*flag = value;
    return true;
  });
  if (changed && ui_) ui_->onDeviceStateChange(code);
}

void YCallGroupInfo::onCameraUnusable(bool unusable) { onDeviceFlag(&YCallDevice::cameraUnusable, unusable, 17); }
void YCallGroupInfo::onMicrophoneUnusable(bool unusable) { onDeviceFlag(&YCallDevice::micUnusable, unusable, 16); }
void YCallGroupInfo::onSpeakerUnusable(bool unusable) { onDeviceFlag(&YCallDevice::speakerUnusable, unusable, 18); }
void YCallGroupInfo::onMicrophoneTooQuiet(bool quiet) { onDeviceFlag(&YCallDevice::micTooQuiet, quiet, 19); }

void YCallGroupInfo::onMicOffReminder() {
  if (ui_) ui_->showMicOffReminder();
}
void YCallGroupInfo::onSpeakerOffReminder() {
  if (ui_) ui_->showSpeakerOffReminder();
}

// ------------------------------------------------------------------ window events

int YCallGroupInfo::UiAnswCall(bool accept, bool audioOnly) {
  YCALL_LOG(kLogMain, "UiAnswCall, %d", accept ? 1 : 0);
  // An answer is valid only while the call is still ringing here. A second click, or a call that
  // has ended meanwhile, gets -7 and has no effect.
  if (!callState_.equals(kIncoming)) return -7;
  unregisterNotifier();
  if (!accept) {
    _rejectCurrentCall(9, 0);
    return 0;
  }
  // The camera ban has to reach the engine before the answer job runs, otherwise the answer could
  // start with the camera allowed.
  if (audioOnly) peer_.setAllowStartCamera(false);
  answered_ = true;
  worker_.postAndWait(makeJob(&YCallGroupInfo::answerJob, this));
  return 0;
}

// Runs on the worker and checks the state again, because the call may have left kIncoming between
// the click and this job. The accept itself follows in onInitYrtpWithServer, when the servers are
// known.
void YCallGroupInfo::answerJob() {
  if (callState_.equals(kIncoming)) peer_.answerMeeting();
}

void YCallGroupInfo::UiMuteEvent(int on) {
  YCALL_LOG(kLogMain, "UiMuteEvent, %d", on);
  // A nonzero value means the microphone is on, so the engine gets the inverse. With on = 0 the
  // engine is muted and the partners receive audioState 1.
  peer_.mute(!on);
  if (ui_) ui_->onLocalMuted(on != 0);
  updateLocalStatus([on](YPingUserData& s) { s.audioState = on ? 0 : 1; });
  broadcastLocalStatus();
}

void YCallGroupInfo::UiOnOffSpeakerEvent(int on) { YCALL_LOG(kLogMain, "UiOnOffSpeakerEvent, %d", on); }

void YCallGroupInfo::UiOnOffCameraEvent(int on) {
  YCALL_LOG(kLogMain, "UiOnOffCameraEvent, %d", on);
  // The engine call asks for a stop, hence the inversion: on = 1 gives stopCapture(false) and
  // videoState 0, on = 0 gives stopCapture(true) and videoState 1.
  peer_.stopCapture(!on);
  if (ui_) ui_->localCameraStateChange(on != 0);
  updateLocalStatus([on](YPingUserData& s) { s.videoState = on ? 0 : 1; });
  broadcastLocalStatus();
}

// Shared by the end button and the closing of the window; the call state decides what happens. An
// ended call just has its window hidden, and an idle session does nothing. Before the call is
// running, the caller cancels and the callee rejects.
void YCallGroupInfo::endFromWindow() {
  const int state = callState_.get();
  if (state == kEnding) {
    if (ui_) ui_->hideCall();
  } else if (state == kIdle) {
  } else if (state == kInCall) {
    // A running call with partners in it is ended normally. With nobody else in it, it is
    // cancelled like an unanswered one.
    if (countPartnersInCall() > 0)
      _endCurrentCall(1, 1, 0);
    else
      _cancelCurrentCall(1, 0);
  } else if (isCaller_) {
    _cancelCurrentCall(1, 0);
  } else {
    _rejectCurrentCall(1, 0);
  }
}

void YCallGroupInfo::UiEndCallEvent() {
  YCALL_LOG(kLogMain, "UiEndCallEvent, %d", callState_.get());
  YSharedWindowsManager* manager = YSharedWindowsManager::instance();
  // The share is stopped while the call is still in kInCall, because onShareState sends its signal
  // with the current call's ids.
  if (callState_.equals(kInCall) && manager->isShareStarted()) manager->stopShare();
  endFromWindow();
}

void YCallGroupInfo::UiCloseEvent() {
  YCALL_LOG(kLogMain, "UiCloseEvent, %d", callState_.get());
  endFromWindow();
}

void YCallGroupInfo::UiIgnoreEvent() {
  const int state = callState_.get();
  YCALL_LOG(kLogMain, "UiCloseEvent, %d", state);
  // Acts in the prompt, set-up and ringing states alone. It goes directly to _processEndCall and
  // does not pass through _rejectCurrentCall as UiAnswCall does.
  if (state != kIdle && state != kInCall && state != kEnding) _processEndCall(1, 1, 0);
}

void YCallGroupInfo::onShowSetting(int kind) {
  if (!deviceInfo_) return;
  // Before the call is confirmed the existing list is used without a rescan.
  if (confirmed_) _rescanListDevice(true, true);
  deviceInfo_->updateDeviceSetting();
  YCALL_LOG(kLogFlow, "_rescanListDevice done");
  if (ui_) ui_->updateDeviceSetting(deviceInfo_->getDeviceList(), kind);
}

void YCallGroupInfo::onPrecallSettingClosed() {
  // Test and change are one atomic step. With a separate check, an incoming call arriving in
  // between could have its state overwritten by kIdle. The call type returns to its initial 1 only
  // when the prompt state was really left.
  if (callState_.compareExchange(kDevicePrompt, kIdle)) callType_ = 1;
}

void YCallGroupInfo::onPrecallDialogClosed() { onPrecallSettingClosed(); }

int YCallGroupInfo::UiAddPartnerEvent(const std::vector<int>& userIds) {
  YCALL_LOG(kLogMain, "UiAddPartnerEvent");
  const int maxUsers = maxUsers_.load();
  // With a maximum of 8, six ids pass (7 < 8) and seven are dropped (8 >= 8). While maxUsers_ is
  // still 0 even an empty list is dropped. The result is 0 in each case, so the window cannot tell
  // a dropped request from a sent one.
  if (static_cast<int>(userIds.size()) + 1 >= maxUsers || !link_) return 0;
  int groupId;
  {
    std::lock_guard<std::mutex> lock(valuesMutex_);
    groupId = groupId_;
  }
  // A nonzero group id sends the request for that group; with 0 the request names no group.
  if (groupId != 0)
    link_->sendRequestAddUser(userIds, maxUsers, groupId);
  else
    link_->sendRequestAddFriend(userIds, maxUsers);
  return 0;
}

void YCallGroupInfo::UiMutePartner(int userId, int mute) {
  YCALL_LOG(kLogMain, "UiMutePartner %d-%d", userId, mute);
  // Changes the engine and this window. In contrast to UiMuteEvent, the local status is neither
  // changed nor broadcast.
  peer_.mutePartner(userId, mute != 0);
  if (ui_) ui_->onPartnerMuted(userId, mute != 0);
}

void YCallGroupInfo::UiRequestVideoQuality(const std::vector<YVideoQualityRequest>& requests) {
  std::map<int, int8_t> qualities;
  // One entry is kept per partner, so the last request for an id wins. The quality is narrowed to
  // 8 bits and must lie within -128 to 127.
  for (const auto& request : requests) qualities[request.partnerId] = static_cast<int8_t>(request.qualityId);
  peer_.requestVideoQuality(qualities);
}

void YCallGroupInfo::onWindowHidden() {
  // The session leaves kEnding here, when the window has gone and not when the call ended. The
  // chat client is told after the state has changed.
  callState_.set(kIdle);
  if (link_) link_->sendUpdateCallState(false);
  freeAfterEnd_ = true;
}

// ------------------------------------------------------------------ screen sharing

void YCallGroupInfo::registerShareCallbacks() {
  // The handler names do not match the callbacks they serve: the sound switch goes to onStopShare,
  // a window share to onShareScreen and a screen share to onShareWindow. The lambdas hold a plain
  // this pointer, and each callback set here needs its counterpart in clearShareCallbacks.
  YSharedWindowsManager* manager = YSharedWindowsManager::instance();
  manager->setRefreshWindowsCallback([this](bool on) { setExcludedApps(on); });
  manager->setShareSoundCallback([this](bool on) { onStopShare(on); });
  manager->setShareWindowCallback([this](bool on, int window, int peerId) { onShareScreen(on, window, peerId); });
  manager->setShareScreenCallback(
      [this](bool on, std::string screen, int peerId) { onShareWindow(on, screen, peerId); });
  manager->setShareStateCallback([this](bool on) { onShareState(on); });
}

// The manager outlives the session: it must not call into a destroyed one.
void YCallGroupInfo::clearShareCallbacks() {
  YSharedWindowsManager* manager = YSharedWindowsManager::instance();
  manager->setRefreshWindowsCallback(nullptr);
  manager->setShareSoundCallback(nullptr);
  manager->setShareWindowCallback(nullptr);
  manager->setShareScreenCallback(nullptr);
  manager->setShareStateCallback(nullptr);
}

bool YCallGroupInfo::isLocalSharing() const { return YSharedWindowsManager::instance()->isShareStarted(); }

int YCallGroupInfo::sharerId() const { return YSharedWindowsManager::instance()->sharePeerId(); }

// The call's own windows stay out of the shared picture.
void YCallGroupInfo::setExcludedApps(bool on) {
  if (on)
    peer_.setShareScreenExcludedApps(true, {"Orlix Call", "OrlixCall", "OrlixApp"}, {});
  else
    peer_.setShareScreenExcludedApps(false, {}, {});
}

// Switches the sound of the share on or off; the share itself goes on.
void YCallGroupInfo::onStopShare(bool on) { peer_.setShareScreenSound(on); }

void YCallGroupInfo::onShareScreen(bool start, int window, int screen) {
  peer_.shareScreenEx(start, screen, YSharedWindowsManager::instance()->shareConfig(), window);
}

void YCallGroupInfo::onShareWindow(bool start, const std::string& source, int screen) {
  peer_.shareScreen(start, screen, YSharedWindowsManager::instance()->shareConfig(), source);
}

void YCallGroupInfo::onShareState(bool on) {
  if (!link_) return;
  // The status record carries just the local user id. The sharing participant is identified by the
  // manager's share peer id, sent next to it.
  auto status = std::make_shared<YPingUserData>();
  status->userId = localUserId();
  link_->sendGroupShareScreen(hostCall_.load(), callId_.get(), on ? 1 : 0, status,
                              YSharedWindowsManager::instance()->sharePeerId());
}

void YCallGroupInfo::_addSharePartner(const std::shared_ptr<YPingUserData>& status) {
  if (!status) return;
  // A partner that turns into a share participant keeps its record; anyone else gets a new one.
  auto partner = findPartner(status->userId);
  std::shared_ptr<YCallUserInfo> user = partner ? partner->getUser() : std::make_shared<YCallUserInfo>();
  if (!partner) {
    user->userId = status->userId;
    // The status is copied, so the new record does not share an object with the signal it came
    // from.
    user->state = std::make_shared<YPingUserData>(*status);
  }
  // A share participant has its own id but is shown under its owner's name and picture. If
  // participant 900 has owner 42, the name, alias and avatar of 42 are taken. With an unknown
  // owner the fields stay as they are.
  if (auto owner = findPartner(status->ownerId)) {
    auto ownerUser = owner->getUser();
    user->avatar = ownerUser->avatar;
    user->name = ownerUser->name;
    user->aliasName = ownerUser->aliasName;
  }
  // Inserted after the owner's details are filled in, so the partner map does not receive a
  // nameless record when the owner is known.
  if (!partner) partner = insertPartner(user);
  if (!partner) return;
  YSharedWindowsManager::instance()->setSharer(user);
  showShareStartedToast(user);
  if (ui_) ui_->updatePartnerUserInfo(user);
  if (partner->setState(YPartnerInfo::kInCall)) updatePartnerUi(user->userId);
}

void YCallGroupInfo::showShareToast(int textId, const std::shared_ptr<YCallUserInfo>& sharer) {
  if (!ui_ || !sharer) return;
  // The alias takes precedence over the name when there is one.
  const std::string& shown = sharer->aliasName.empty() ? sharer->name : sharer->aliasName;
  std::wstring name = utf8ToWide(shown);
  // Font metrics need the GUI application; without one the name is shown whole.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QFont font("Segoe UI");
    font.setPointSize(15);
    name = elidedText(QString::fromStdString(shown), font, 200).toStdWString();
  }
  std::wstring text = LocalizedTextTable::text(textId);
  // The marker is replaced as plain text and not by a format call, so a percent sign in a name
  // does no harm. "%ls shares" with the name Ann becomes "Ann shares"; a text without the marker
  // gets the name put in front.
  const size_t marker = text.find(L"%ls");
  if (marker != std::wstring::npos)
    text.replace(marker, 3, name);
  else
    text = name + text;
  ui_->showToast(text, 3000);
}

void YCallGroupInfo::showShareStartedToast(const std::shared_ptr<YCallUserInfo>& sharer) { showShareToast(205, sharer); }
void YCallGroupInfo::showShareStoppedToast(const std::shared_ptr<YCallUserInfo>& sharer) { showShareToast(206, sharer); }

}  // namespace rora_call
