// The one-to-one session as the media peer's listener, and the user's actions from the call
// windows.
#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "orlix_call_process/source/ycall/1_1/ycallinfo.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/common/yutils.h"
#include "orlix_call_process/source/ycall/device/ydeviceinfo.h"

namespace rora_call {

// ---------------------------------------------------------------- engine events

int YCallInfo::getNetworkType() { return 1; }

void YCallInfo::onCallStats(const std::string& statsJson) {
  if (ui_) ui_->updateCallStats(std::make_shared<YCallStatInfo>(statsJson));
}

void YCallInfo::onLogLine(const std::string& line) { YCallLog::getInstance()->write(line); }

// Two engine states drive the handshake. On 4 the caller acknowledges the partner's answer and
// moves its own peer to 5, while a callee only refreshes the window. On 5 either side enters the
// connected state through _onCallConfirmed. Other values are just logged.
void YCallInfo::onCallState(int state) {
  YCALL_LOG(kLogMain, "onCallState: %d", state);
  YCALL_LOG(kLogFlow, "_updateCallInfoFromNative, %d", state);
  if (state == 4) {
    if (ui_) ui_->stateChange(state_);
    CallValues v = values();
    if (v.flags.isCaller) {
      if (link_) link_->sendAnswerAckCall(v.partnerId, v.callId);
      peer_->setCallState(5);
    }
  } else if (state == 5) {
    _onCallConfirmed();
  }
}

// Enters the connected state and stops the three time-outs that would otherwise still run against
// a call that has succeeded. They are stopped outside mutex_, which must not be held while a
// time-out stop runs.
void YCallInfo::_onCallConfirmed() {
  state_ = kInCall;
  if (ui_) ui_->stateChange(kInCall);
  handshakeTimeout_->stop();
  ringTimeout_->stop();
  relayToInCallTimeout_->stop();
  bool tip;
  {
    // The tip is taken and cleared in one locked step, so it shows once even if the engine reports
    // state 5 again.
    std::lock_guard<std::mutex> lock(mutex_);
    tip = deviceTip_;
    deviceTip_ = false;
  }
  if (tip && ui_) ui_->showDeviceChangedTip();
  std::shared_ptr<YCallStatusInfo> status = callStatus();
  // -1 means there is no camera state to report. With any other value the partner and the window
  // learn the camera's state as the call starts.
  if (status->localCameraOff != -1) _handleLocalCameraState(status);
}

std::shared_ptr<YCallStatusInfo> YCallInfo::callStatus() {
  return std::make_shared<YCallStatusInfo>(peer_->getCallStatus());
}

// Runs on the callee once the peer has taken the incoming call. The answer signal is repeated
// every repeatMs (3000 by default) by the schedule thread, so this engine thread does not send it
// itself.
void YCallInfo::onIncomCall() {
  YCALL_LOG(kLogMain, "onIncomCall");
  state_ = kCalleeConnecting;
  repeater_->start(options_.repeatMs, [this] { _sendAnswerJob(); });
  peer_->setCallState(4);
}

// UiShowSettingEvent reads this flag: until it is set, a caller opening the settings gets no
// device rescan.
void YCallInfo::onMakeCall() {
  YCALL_LOG(kLogMain, "onMakeCall");
  engineCalling_ = true;
}

// The end signal and the status text go out first, because the end job resets the call whose
// partner and id they need. The end runs on a task of its own since this is an engine thread, and
// kKeepStatus leaves status 55 in the window.
void YCallInfo::onCallAutoHangup() {
  YCALL_LOG(kLogMain, "onCallAutoHangup");
  CallValues v = values();
  if (link_) link_->sendEndCall(v.partnerId, v.callId);
  if (ui_) ui_->keepShowStatus(55, 60000);
  endOnTask(kKeepStatus, YEndCallReason::kNormal, 0);
}

void YCallInfo::onInitYrtpFailed(int code) {
  YCALL_LOG(kLogError, "intYtpFld, %d", code);
  if (ui_) ui_->keepShowStatus(54, 1000);
  // The engine's code travels as the extra value of the end request, next to the reason.
  endOnTask(kKeepStatus, YEndCallReason::kRelayInitFailed, code);
}

// Records the level, then shows it after mutex_ is released. The level ranks the causes: 1 and 2
// come from call quality, 3 and 4 from a lost connection, 5 from audio state 4. This method does
// not compare levels, so a caller must check that the new one is higher than the current one.
void YCallInfo::showLoading(int level) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    loadingLevel_ = level;
  }
  if (ui_) ui_->showLoadingStatus(level);
}

// Going back to 0 lets a later cause of any rank show its text again.
void YCallInfo::hideLoading() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    loadingLevel_ = 0;
  }
  if (ui_) ui_->hideLoadingStatus();
}

void YCallInfo::onCallQualityChanged(int quality) {
  YCALL_LOG(kLogMain, "onCallQualityChanged: %d", quality);
  // Quality 4 gives level 1, quality 5 gives level 2, and anything else gives 0. Here a nonzero
  // level is the good case that hides the loading text; 0 goes on to show it.
  const int level = quality == 4 ? 1 : quality == 5 ? 2 : 0;
  if (!ui_) return;
  ui_->callQualityChange(level);
  if (level != 0) {
    hideLoading();
    return;
  }
  const int poorSide = callStatus()->poorSide;
  int current;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current = loadingLevel_;
  }
  // The text only moves up in rank. With poorSide 2 and nothing shown, level 1 appears; if
  // poorSide then changes to another value, level 2 replaces it; a return to 2 leaves level 2 in
  // place until the text is hidden.
  if (poorSide == 2 && current < 1)
    showLoading(1);
  else if (poorSide != 2 && current < 2)
    showLoading(2);
}

void YCallInfo::onInitYrtpWithServer(const std::string& rtp, const std::string& rtcp) {
  YCALL_LOG(kLogMain, "onInitYrtpWithServer");
  YCALL_LOG(kLogFlow, "rtp: %s, rtcp:%s", rtp.c_str(), rtcp.c_str());
  _requestCallYrtp(rtp, rtcp);
}

// Audio states 3 and 21 hide the loading text, 4 and 20 raise it, and 7 and 14 become device
// notices. States 20 and 21 count only when the init record enables unstable-connection handling,
// so without that record they are ignored.
void YCallInfo::onCallAudioState(int code) {
  YCALL_LOG(kLogMain, "onCallAudioState, %d", code);
  int current;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    current = loadingLevel_;
  }
  std::shared_ptr<YInitInfo> init = initInfo();
  const bool unstable = init && init->enableUnstableConnecting != 0;
  switch (code) {
    case 3:
      hideLoading();
      break;
    case 4:
      // 5 is the highest level used, so no quality or lost-connection event can replace this text
      // before it is hidden.
      if (current < 5) showLoading(5);
      break;
    case 7:
      if (ui_) ui_->onDeviceStateChange(14);
      break;
    case 14: {
      rora::AudioDevicePtr mic = devices_ ? devices_->currentMicrophone() : nullptr;
      const std::string name = mic ? mic->name : std::string();
      YCALL_LOG(kLogMain, "curDevc: %s", name.c_str());
      bool warn = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // A microphone name not seen before starts at 0, so its first event raises the count to 1
        // and warns. Later events for the same name find 1 and stay quiet, while another
        // microphone still gets its own warning.
        int& count = micWarnings_[name];
        if (count < 1) {
          ++count;
          warn = true;
        }
      }
      if (warn && ui_) ui_->onDeviceStateChange(15);
      break;
    }
    case 20:
      if (!unstable) break;
      // Side 2 shows level 3 and any other side level 4. Both override the quality levels 1 and 2,
      // and a change from 4 back to side 2 does not lower the text.
      if (callStatus()->lostConnectionSide == 2) {
        if (current < 3) showLoading(3);
      } else if (current < 4) {
        showLoading(4);
      }
      break;
    case 21:
      if (unstable) hideLoading();
      break;
    default:
      break;
  }
}

void YCallInfo::onCallChangeYRTP(int result, const std::string& rtp, const std::string& rtcp) {
  YCALL_LOG(kLogMain, "onCallChangeYRTP");
  YCALL_LOG(kLogFlow, "ret:%d, rtpAddr:%s, rtcpAddr:%s", result, rtp.c_str(), rtcp.c_str());
}

void YCallInfo::onCallUpdateP2PStatus(int state, int status) {
  YCALL_LOG(kLogMain, "onCallUpdateP2PStatus");
  YCALL_LOG(kLogFlow, "state=%d, status=%d", state, status);
}

void YCallInfo::onCallVideoState(int code) {
  YCALL_LOG(kLogMain, "onCallVideoState, %d", code);
  std::shared_ptr<YCallStatusInfo> status = callStatus();
  // Codes 5 and 6 carry no camera value themselves, so the state is taken from the peer's status
  // record. Codes 12 and 13 turn the video-loss notice on and off.
  if (code == 5 || code == 6)
    _handleLocalCameraState(status);
  else if (code == 12 && ui_)
    ui_->onDetectVideoLoss(true);
  else if (code == 13 && ui_)
    ui_->onDetectVideoLoss(false);
}

// Tells the partner and the window whether the local camera is on. The window is updated even when
// there is no partner to signal.
void YCallInfo::_handleLocalCameraState(const std::shared_ptr<YCallStatusInfo>& status) {
  YCALL_LOG(kLogFlow, "_handleLocalCameraState, stat=%d", state_.load());
  if (!status) {
    YCALL_LOG_ERROR_LIMITED("Invalid call stat info");
    return;
  }
  const int off = status->localCameraOff;
  if (off != 0 && off != 1 && off != 2 && off != 3) return;
  // Despite the field's name, 1 and 3 are the values treated as camera on, 0 and 2 as camera off.
  // Values outside 0 to 3 have already returned, so they never reach the partner as "off".
  const bool on = off == 1 || off == 3;
  CallValues v = values();
  // The camera value is followed by -1 in the microphone's place. UiMuteEvent does the reverse, so
  // each signal speaks of one device only.
  if (hasPartner(v) && link_) link_->sendOnOffMicCam(v.partnerId, v.callId, on ? 1 : 0, -1, "");
  if (ui_) ui_->localCameraStateChange(on);
}

void YCallInfo::onVideoSizeChange(int width, int size, bool local) {
  YCALL_LOG(kLogMain, "onVideoSizeChange");
  YCALL_LOG(kLogFlow, "width=%d, size=%d, local=%d", width, size, local);
}

void YCallInfo::onCallErr(int code) { YCALL_LOG(kLogError, "onCllErr, %d", code); }

void YCallInfo::onRequestNewServer(const std::string&) {}

void YCallInfo::onLocalVideoFrame(const webrtc::VideoFrame& frame) {
  if (ui_) ui_->renderLocalFrame(frame);
}

void YCallInfo::onLocalFrameBuffer(const RawVideoFrame& frame) {
  if (ui_) ui_->renderLocalFrameBuffer(frame);
}

void YCallInfo::onPartnerVideoFrame(int handle, const webrtc::VideoFrame& frame) {
  if (ui_) ui_->renderPartnerFrame(handle, frame);
}

void YCallInfo::onLocalCameraStopped() {
  CallValues v = values();
  if (hasPartner(v) && link_) link_->sendOnOffMicCam(v.partnerId, v.callId, 0, -1, "");
  if (ui_) ui_->localCameraStateChange(false);
}

void YCallInfo::onMicOffReminder() {
  // No reminder appears in the pre-call state, where a device check or a missing-device prompt may
  // be open instead of a call.
  if (state_ != kPreCall && ui_) ui_->showMicOffReminder();
}

void YCallInfo::onSpeakerOffReminder() {
  if (state_ != kPreCall && ui_) ui_->showSpeakerOffReminder();
}

// ---------------------------------------------------------------- device events

void YCallInfo::deviceToast(const char* prefix, const std::string& name) {
  if (ui_) ui_->showToastText(std::string(prefix) + name);
}

void YCallInfo::onVidDeviceConnected(rora::VideoDevicePtr device) {
  const std::string name = device ? device->name : std::string();
  YCALL_LOG(kLogMain, "onVdDevcConnt, %s", name.c_str());
  // The inventory is refreshed before the window gets code 11, so a window that reads the list on
  // that notice finds the new camera in it.
  if (devices_) {
    std::vector<rora::VideoDevicePtr> cameras;
    rora::VideoDevicePtr current;
    peer_->getVideoDeviceList(cameras, current);
    devices_->setVideoDevices(std::move(cameras));
    devices_->rebuildVidList();
  }
  deviceToast("Camera connected: ", name);
  if (ui_) ui_->onDeviceStateChange(11);
}

void YCallInfo::onVidDeviceDisconnected(rora::VideoDevicePtr device) {
  const std::string name = device ? device->name : std::string();
  YCALL_LOG(kLogMain, "onVdDevcDisConnt, %s", name.c_str());
  deviceToast("Camera disconnected: ", name);
  if (devices_) {
    // The current camera is read before the list is replaced, so the lost device is compared with
    // the one that was in use. Devices are matched by name: losing the one in use posts code 10
    // first, and 12 follows for any loss.
    rora::VideoDevicePtr current = devices_->currentCamera();
    if (current && current->name == name && ui_) ui_->onDeviceStateChange(10);
    std::vector<rora::VideoDevicePtr> cameras;
    rora::VideoDevicePtr engineCurrent;
    peer_->getVideoDeviceList(cameras, engineCurrent);
    devices_->setVideoDevices(std::move(cameras));
    devices_->rebuildVidList();
  }
  if (ui_) ui_->onDeviceStateChange(12);
}

namespace {

// Reloads microphones and speakers together, whichever kind changed, because the peer returns them
// in one call. The cameras and the device in use are fetched but not used. The caller still has to
// rebuild the input or output list it shows.
void refreshAudio(PeerWrapper& peer, YDeviceInfo& devices) {
  std::vector<rora::AudioDevicePtr> microphones, speakers;
  std::vector<rora::VideoDevicePtr> cameras;
  rora::AudioDevicePtr inUse;
  peer.getDeviceList(microphones, speakers, cameras, inUse);
  devices.setAudioDevices(std::move(microphones), std::move(speakers));
}

}  // namespace

void YCallInfo::onRecordDeviceConnected(rora::AudioDevicePtr device) {
  const std::string name = device ? device->name : std::string();
  YCALL_LOG(kLogMain, "onRcrdDevcConnt, %s", name.c_str());
  if (devices_) {
    refreshAudio(*peer_, *devices_);
    devices_->rebuildAudInputList();
  }
  deviceToast("Micro connected: ", name);
  if (ui_) ui_->onDeviceStateChange(3);
}

void YCallInfo::onRecordDeviceDisconnected(rora::AudioDevicePtr device) {
  const std::string name = device ? device->name : std::string();
  YCALL_LOG(kLogMain, "onRcrdDevcDisConnt, %s", name.c_str());
  deviceToast("Micro disconnected: ", name);
  if (devices_) {
    // As with cameras, the comparison must come before refreshAudio replaces the devices. Code 2
    // is posted only for the microphone in use, code 4 for every loss.
    rora::AudioDevicePtr current = devices_->currentMicrophone();
    if (current && current->name == name && ui_) ui_->onDeviceStateChange(2);
    refreshAudio(*peer_, *devices_);
    devices_->rebuildAudInputList();
  }
  if (ui_) ui_->onDeviceStateChange(4);
}

void YCallInfo::onPlayoutDeviceConnected(rora::AudioDevicePtr device) {
  const std::string name = device ? device->name : std::string();
  YCALL_LOG(kLogMain, "onPlyDevcConnt, %s", name.c_str());
  if (devices_) {
    refreshAudio(*peer_, *devices_);
    devices_->rebuildAudOutputList();
  }
  deviceToast("Speaker connected: ", name);
  if (ui_) ui_->onDeviceStateChange(7);
}

void YCallInfo::onPlayoutDeviceDisconnected(rora::AudioDevicePtr device) {
  const std::string name = device ? device->name : std::string();
  YCALL_LOG(kLogMain, "onPlyDevcDisConnt, %s", name.c_str());
  deviceToast("Speaker disconnected: ", name);
  if (devices_) {
    // Read before the refresh for the same reason; code 6 marks the loss of the speaker in use,
    // code 8 any loss.
    rora::AudioDevicePtr current = devices_->currentSpeaker();
    if (current && current->name == name && ui_) ui_->onDeviceStateChange(6);
    refreshAudio(*peer_, *devices_);
    devices_->rebuildAudOutputList();
  }
  if (ui_) ui_->onDeviceStateChange(8);
}

void YCallInfo::onCurrentRecordDeviceChanged(rora::AudioDevicePtr device, int value) {
  YCALL_LOG(kLogMain, "onCurRcrdDevcChng, %s-%d", device ? device->name.c_str() : "", value);
  if (devices_) devices_->setDefaultAudInput(device);
  if (ui_) ui_->updateDeviceSetting(deviceList(), 2);
}

// Goes further than the microphone and camera handlers: the new list is also sent on through
// _updateListDeviceToMain, and a value of 1 adds a toast for 2000 ms. The default is set first so
// that both receivers get a list built after the change.
void YCallInfo::onCurrentPlayoutDeviceChanged(rora::AudioDevicePtr device, int value) {
  YCALL_LOG(kLogMain, "onCurPlyDevcChng, %s-%d", device ? device->name.c_str() : "", value);
  if (devices_) devices_->setDefaultAudOutput(device);
  if (ui_) ui_->updateDeviceSetting(deviceList(), 2);
  _updateListDeviceToMain();
  if (value == 1 && ui_) ui_->showToastMessage(193, 2000);
}

void YCallInfo::onCurrentVideoDeviceChanged(rora::VideoDevicePtr device, int value) {
  YCALL_LOG(kLogMain, "onCurCmrChng, %s-%d", device ? device->name.c_str() : "", value);
  if (devices_) devices_->setDefaultVidDevice(device);
  if (ui_) ui_->updateDeviceSetting(deviceList(), 2);
}

void YCallInfo::onRecordDevicePower(int level) {
  // The comma expression stores the level and then returns true, so the edit always reports a
  // change. The flag edits in changeDeviceFlag return false when nothing differs.
  if (devices_) devices_->changeDeviceList([level](YCallDevice& d) { return d.micLevel = level, true; });
  if (ui_) ui_->updateRecordDevicePower();
}

void YCallInfo::onPlayoutDevicePower(int level) {
  if (devices_) devices_->changeDeviceList([level](YCallDevice& d) { return d.speakerLevel = level, true; });
  if (ui_) ui_->updatePlayoutDevicePower();
}

void YCallInfo::onRecordDeviceVolume(int volume) {
  if (devices_) devices_->changeDeviceList([volume](YCallDevice& d) { return d.micVolume = volume, true; });
  if (ui_) ui_->updateRecordDeviceVolume();
}

void YCallInfo::onPlayoutDeviceVolume(int volume) {
  if (devices_) devices_->changeDeviceList([volume](YCallDevice& d) { return d.speakerVolume = volume, true; });
  if (ui_) ui_->updatePlayoutDeviceVolume();
}

void YCallInfo::onDeviceState(int kind, int value) {
  if (kind < 0 || kind > 2 || !ui_) return;
  // Each kind owns a pair of codes from 20 up, the even one for a nonzero value and the odd one
  // for 0. Kind 1 with value 0 gives 20 + 2 + 1 = 23, and kind 2 with value 1 gives 24. The range
  // check above keeps the result within 20 to 25.
  ui_->onDeviceStateChange(20 + 2 * kind + (value == 0 ? 1 : 0));
}

// Stores one warning flag through a member pointer, so the four handlers below share the
// compare-and-set. They notify the window only on a true result, which keeps repeated engine
// reports of the same value from posting again.
bool YCallInfo::changeDeviceFlag(bool YCallDevice::*flag, uint8_t value) {
  if (!devices_) return false;
  // The device record holds these flags as bools (the inventory's record decides), so the engine's
  // byte is compared as set or clear.
  const bool on = value != 0;
  return devices_->changeDeviceList([flag, on](YCallDevice& d) {
    if (d.*flag == on) return false;
    d.*flag = on;
    return true;
  });
}

void YCallInfo::onCameraUnusable(uint8_t flag) {
  // The same code is posted whether the flag was set or cleared, so the code alone does not tell
  // which of the two happened.
  if (changeDeviceFlag(&YCallDevice::cameraUnusable, flag) && ui_) ui_->onDeviceStateChange(17);
}

void YCallInfo::onMicrophoneUnusable(uint8_t flag) {
  if (changeDeviceFlag(&YCallDevice::micUnusable, flag) && ui_) ui_->onDeviceStateChange(16);
}

void YCallInfo::onSpeakerUnusable(uint8_t flag) {
  if (changeDeviceFlag(&YCallDevice::speakerUnusable, flag) && ui_) ui_->onDeviceStateChange(18);
}

void YCallInfo::onMicrophoneTooQuiet(uint8_t flag) {
  if (changeDeviceFlag(&YCallDevice::micTooQuiet, flag) && ui_) ui_->onDeviceStateChange(19);
}

// ---------------------------------------------------------------- user actions

int YCallInfo::UiAnswerCallEvent(bool accept, bool audioOnly) {
  // Returns 0 when the choice was taken for an incoming call and -7 in any other state. Nothing
  // here waits for the worker: accepting posts a job, and refusing sends its signal and queues the
  // end.
  YCALL_LOG(kLogMain, "UiAnswerCallEvent, %d", accept);
  int state;
  {
    // The state is tested under the lock the end's reset takes to replace the call record: tested
    // outside it, a reset in between would leave this answer's choice on the next call's record.
    // Every answer sets the choice, so a normal answer never inherits an audio-only one.
    std::lock_guard<std::mutex> lock(mutex_);
    state = state_;
    if (state == kIncoming && accept) config_->audioOnlyAnswer = audioOnly;
  }
  if (state != kIncoming) {
    // The call was already accepted and is still connecting, so a further answer event ends it,
    // whatever `accept` says. If the answer signal has gone out, the partner needs an end signal;
    // if not, a refusing answer with status 3 is enough.
    if (state == kCalleeConnecting) {
      CallValues v = values();
      if (v.flags.answerSent) {
        if (link_) link_->sendEndCall(v.partnerId, v.callId);
      } else {
        sendAnswer(v, 3);
      }
      _processEndcall(kHideWindow, YEndCallReason::kLocalRefused, 0, false);
    }
    return -7;
  }
  if (!accept) {
    sendAnswer(values(), 3);
    _processEndcall(kHideWindow, YEndCallReason::kLocalRefused, 0, false);
    return 0;
  }
  postJob(&YCallInfo::_answerCallJob);
  return 0;
}

void YCallInfo::_answerCallJob() {
  // The state is tested again because the call may have ended or been refused between the click
  // and this job's turn on the worker.
  if (state_ != kIncoming) return;
  unregisterNotifier();
  // Everything the engine needs is picked up in one locked step, so the parts belong to the same
  // call, and the peer is then called without holding mutex_.
  const YPeerCallConfig* config;
  const YPeerCallerRecord* caller;
  std::string rtp, rtcp, spare;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    flags_.userAccepted = true;
    config = config_.get();
    caller = caller_.get();
    rtp = callerRtp_;
    rtcp = callerRtcp_;
    spare = spareText_;
  }
  // The state moves on before the peer starts, so an answer event that comes meanwhile no longer
  // finds an incoming call to accept.
  state_ = kCalleeConnecting;
  if (ui_) ui_->stateChange(kCalleeConnecting);
  peer_->incomingCall(config, this, caller, rtp, rtcp, spare);
}

void YCallInfo::UiMuteEvent(bool muted) {
  YCALL_LOG(kLogMain, "UiMuteEvent, %d", muted);
  // The peer is muted whether or not there is a partner; only the signal depends on one.
  peer_->mute(muted);
  CallValues v = values();
  if (hasPartner(v) && link_) link_->sendOnOffMicCam(v.partnerId, v.callId, -1, muted ? 1 : 0, "");
}

void YCallInfo::UiOnOffSpeakerEvent(bool on) {
  YCALL_LOG(kLogMain, "UiOnOffSpeakerEvent, %d", on);
  // The window reports "on" while the peer takes "muted", hence the inversion. stopCapture in the
  // camera handler is inverted likewise.
  peer_->muteSpeaker(!on);
}

void YCallInfo::UiOnOffCameraEvent(bool on) {
  YCALL_LOG(kLogMain, "UiOnOffCameraEvent, %d", on);
  if (ui_) ui_->localCameraStateChange(on);
  peer_->stopCapture(!on);
  CallValues v = values();
  if (hasPartner(v) && link_) link_->sendOnOffMicCam(v.partnerId, v.callId, on ? 1 : 0, -1, "");
}

void YCallInfo::UiShareScreenEvent(bool on, const std::string& sourceId, bool withSound) {
  // Sharing starts only in a connected call; stopping is always passed on. The signal goes to
  // the current call's partner only.
  if (on && state_ != kInCall) {
    YCALL_LOG(kLogError, "share screen refused, state %d", state_.load());
    return;
  }
  peer_->shareScreen(on, sourceId, withSound);
  CallValues v = values();
  // The state is read again here because a stop gets past the check above in any state. Outside a
  // connected call it still reaches the peer, but the partner is not signalled.
  if (state_ == kInCall && hasPartner(v) && link_) link_->sendOnOffSharescreen(v.partnerId, v.callId, on ? 1 : 0);
}

int YCallInfo::UiEndCallEvent() {
  const int state = state_;
  YCALL_LOG(kLogMain, "UiEndCallEvent, %d", state);
  // A second click while the end is running only hides the window; another end request would add
  // nothing.
  if (state == kEnding) {
    if (ui_) ui_->hideCall();
    return 0;
  }
  if (state == kIdle) return 0;
  if (state == kInCall) {
    CallValues v = values();
    if (link_) link_->sendEndCall(v.partnerId, v.callId);
  } else {
    // A call not yet connected is cancelled rather than ended. The cancel is posted before the end
    // request because the end's reset clears the call.
    postJob(&YCallInfo::_cancelCallJob);
  }
  _processEndcall(kHideWindow, YEndCallReason::kNormal, 0, false);
  return 0;
}

// Closing the window ends the call like the end button, except for a callee who is not yet
// connected: there it counts as a refusal and ends with kLocalRefused.
int YCallInfo::UiCloseEvent() {
  const int state = state_;
  YCALL_LOG(kLogMain, "UiCloseEvent, %d", state);
  if (state == kEnding) {
    if (ui_) ui_->hideCall();
    return 0;
  }
  if (state == kIdle) return 0;
  CallValues v = values();
  if (state == kInCall) {
    if (link_) link_->sendEndCall(v.partnerId, v.callId);
    _processEndcall(kHideWindow, YEndCallReason::kNormal, 0, false);
  } else if (v.flags.isCaller) {
    postJob(&YCallInfo::_cancelCallJob);
    _processEndcall(kHideWindow, YEndCallReason::kNormal, 0, false);
  } else {
    // An answer already sent can only be followed by an end signal. Before that, a ringing or
    // connecting call is refused with status 3. In the remaining states nothing is sent and the
    // session just ends.
    if (state == kCalleeConnecting && v.flags.answerSent) {
      if (link_) link_->sendEndCall(v.partnerId, v.callId);
    } else if (state == kIncoming || state == kCalleeConnecting) {
      sendAnswer(v, 3);
    }
    _processEndcall(kHideWindow, YEndCallReason::kLocalRefused, 0, false);
  }
  return 0;
}

// Ends a call that is not connected without signalling the partner from here, unlike refusing it.
// The reason kIgnored is what sets the two apart for the end job.
void YCallInfo::UiIgnoreEvent() {
  const int state = state_;
  YCALL_LOG(kLogMain, "UiIgnoreEvent, %d", state);
  if (state != kIdle && state != kInCall && state != kEnding)
    _processEndcall(kHideWindow, YEndCallReason::kIgnored, 0, false);
}

void YCallInfo::UiShowSettingEvent(int kind) {
  YCALL_LOG(kLogMain, "UiShowSettingEvent");
  CallValues v = values();
  // The rescan is skipped only for a caller whose engine has not yet reported onMakeCall. Everyone
  // else gets a fresh list before the settings are shown.
  if (!(v.flags.isCaller && !engineCalling_)) _rescanListDevice(3);
  if (devices_) devices_->updateDeviceSetting();
  YCALL_LOG(kLogFlow, "_rescanListDevice done");
  if (ui_) ui_->updateDeviceSetting(deviceList(), kind);
}

bool YCallInfo::closeCheckDevice() {
  // checkMutex_ is taken before mutex_ and held to the end, while mutex_ is held only for short
  // steps so that the peer and the link are called without it. Keep this order in any code that
  // needs both.
  std::lock_guard<std::mutex> check(checkMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kind 3 is the device check. Clearing it claims the close, so a second close returns false
    // without touching the peer.
    if (precallKind_ != 3) return false;
    precallKind_ = 0;
  }
  peer_->finishCheckDevicePrecall();
  // Only a new call's forget (which waits for this close) takes the session out of the check.
  if (state_ != kPreCall) return false;
  if (link_) link_->sendUpdateCallState(false);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callType_ = 1;
  }
  state_ = kIdle;
  return true;
}

bool YCallInfo::closePrecallPrompt() {
  std::lock_guard<std::mutex> check(checkMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kind 1 is the missing-device prompt. Kind and state are tested together, so a session that
    // has moved on to an incoming call is left unchanged.
    if (precallKind_ != 1 || state_ != kPreCall) return false;
    precallKind_ = 0;
  }
  // "free" goes before the state reads idle, so a call request that sees idle sends its "busy" after.
  if (link_) link_->sendUpdateCallState(false);
  // Raised before endRunning_ is read, so that an end job still running can find the request when
  // the state is left to it.
  idleAfterEnd_ = true;
  if (!endRunning_) state_ = kIdle;
  return true;
}

void YCallInfo::setIdle() {
  idleAfterEnd_ = true;
  // While an end job runs it returns the state to idle itself once the call is reset.
  if (!endRunning_) state_ = kIdle;
  if (link_) link_->sendUpdateCallState(false);
}

}  // namespace rora_call
