#include "orlix_call_process/source/ycall/1_1/peerwrapper.h"

#include "orlix_call_process/source/ycall/common/ycalllog.h"

#define PW_LOG(...) callLog(kLogFlow, __FILE__, __LINE__, __VA_ARGS__)

namespace rora_call {

namespace {

const PeerWrapper::LogTexts kLogTexts = {
    __FILE__,
    "PW setLogLevel, %d",
    "PW, changeAudioInputDevice, %s",
    "PW, changeAudioOutputDevice, %s",
    "PW, changeVideoDevice, %s",
    "PW, setAutoChangeAudioDevice, %d-%d",
    "changeAudioVolume, %d-%d",
};

}  // namespace

PeerWrapper::PeerWrapper(PeerFactory factory, int endWaitMs)
    : YPeerJobOwner(kLogTexts),
      factory_(std::move(factory)), endWaitMs_(endWaitMs > 0 ? endWaitMs : kEndWaitMs) {
  worker_.start();
  PW_LOG("PeerWrapper, constr");
  worker_.postAndWait(makeJob(&PeerWrapper::createJob, this));
}

PeerWrapper::~PeerWrapper() {
  worker_.stop();
  clearDeviceRecords();
  {
    std::lock_guard<std::mutex> lock(argsMutex_);
    answers_.clear();
  }
  peer_.reset();
}

void PeerWrapper::createJob() {
  if (factory_) peer_ = factory_();
}

void PeerWrapper::setCallState(int state) {
  PW_LOG("PW setCallState, %d", state);
  queue(callStates_, state, &PeerWrapper::setCallStateJob);
}
void PeerWrapper::stopCapture(bool stop) {
  PW_LOG("PW stopCapture, %d", stop);
  queue(captureStops_, stop, &PeerWrapper::stopCaptureJob);
}
void PeerWrapper::shareScreen(bool on, const std::string& sourceId, bool withSound) {
  PW_LOG("PW shareScreen, %d-%s-%d", on, sourceId.c_str(), withSound);
  queue(shares_, Share{on, sourceId, withSound}, &PeerWrapper::shareScreenJob);
}
void PeerWrapper::mute(bool mute) {
  PW_LOG("PW mute, %d", mute);
  queue(mutes_, mute, &PeerWrapper::muteJob);
}
void PeerWrapper::muteSpeaker(bool mute) {
  PW_LOG("PW, muteSpeaker, %d", mute);
  queue(speakerMutes_, mute, &PeerWrapper::muteSpeakerJob);
}
void PeerWrapper::updateRequestState(int code) { queue(requestStates_, code, &PeerWrapper::updateRequestStateJob); }
void PeerWrapper::updatePartnerPlatform(int platform) {
  PW_LOG("updatePartnerPlatform, %d", platform);
  queue(platforms_, platform, &PeerWrapper::updatePartnerPlatformJob);
}
bool PeerWrapper::updateCallerInfo(const YPeerAnswerRecord* answer) {
  queue(answers_, answer, &PeerWrapper::updateCallerInfoJob);
  return true;
}

bool PeerWrapper::checkDevicePrecall(YEngineCallCallback* callback, bool flag) {
  PW_LOG("PW, checkDevicePrecall");
  postAndWait(&PeerWrapper::checkDevicePrecallJob, 0, [&] {
    check_.callback = callback;
    check_.flag = flag;
  });
  return true;
}

bool PeerWrapper::finishCheckDevicePrecall() {
  PW_LOG("PW, finishCheckDevicePrecall");
  // Waited for with the end-call limit, not forever: the closing dialog's thread (the windows')
  // must not hang on a stuck engine. A late job still runs, before every job posted after it.
  if (postAndWait(&PeerWrapper::finishCheckDevicePrecallJob, endWaitMs_, nullptr) != YWorkerThread::kRan)
    callLog(kLogError, __FILE__, __LINE__, "PW, finishCheckDevicePrecall not done in %d ms", endWaitMs_);
  return true;
}

int PeerWrapper::endCall() {
  PW_LOG("PW, endCall");
  return postAndWait(&PeerWrapper::endCallJob, endWaitMs_, nullptr);
}

void PeerWrapper::unRegisterDeviceNotifier() {
  PW_LOG("unRegisterDeviceNotifier");
  postAndWait(&PeerWrapper::unRegisterDeviceNotifierJob, endWaitMs_, nullptr);
}

bool PeerWrapper::makeCall(const YPeerCallConfig* config, YEngineCallCallback* callback, const std::string& text) {
  PW_LOG("PW, makeCall");
  if (!config) {
    callLog(kLogError, __FILE__, __LINE__, "PW, makeCall without a call configuration");
    return false;
  }
  post(&PeerWrapper::makeCallJob, [&] {
    outgoing_.config = config;
    outgoing_.callback = callback;
    outgoing_.text = text;
  });
  return true;
}

bool PeerWrapper::incomingCall(const YPeerCallConfig* config, YEngineCallCallback* callback,
                               const YPeerCallerRecord* caller, const std::string& a, const std::string& b,
                               const std::string& relays) {
  if (!config || !caller) {
    callLog(kLogError, __FILE__, __LINE__, "PW, incomingCall without a call configuration or caller");
    return false;
  }
  post(&PeerWrapper::incomingCallJob, [&] {
    incoming_.config = config;
    incoming_.callback = callback;
    incoming_.caller = caller;
    incoming_.a = a;
    incoming_.b = b;
    incoming_.relays = relays;
  });
  return true;
}

bool PeerWrapper::registerDeviceNotifier(YEngineCallCallback* callback, bool flag) {
  PW_LOG("registerDeviceNotifier");
  return peer_ ? peer_->registerDeviceNotifier(callback, flag) : false;
}

int PeerWrapper::getCallQuality() { return peer_ ? peer_->getCallQuality() : -1; }
int PeerWrapper::getStopProgress() { return peer_ ? peer_->getStopProgress() : 0; }
std::string PeerWrapper::getCallStatus() { return peer_ ? peer_->getCallStatus() : std::string(); }
std::string PeerWrapper::getCallSummary(int a, int b, const std::string& text) {
  return peer_ ? peer_->getCallSummary(a, b, text) : std::string();
}
std::string PeerWrapper::getAudioCodecInfo() { return peer_ ? peer_->getAudioCodecInfo() : std::string(); }
std::string PeerWrapper::getExtendData() { return peer_ ? peer_->getExtendData() : std::string(); }
std::string PeerWrapper::getRtpServerAddress() { return peer_ ? peer_->getRtpServerAddress() : std::string(); }
std::string PeerWrapper::getRtcpServerAddress() { return peer_ ? peer_->getRtcpServerAddress() : std::string(); }
std::string PeerWrapper::getCurrentDevices() { return peer_ ? peer_->getCurrentDevices() : std::string(); }
void PeerWrapper::getDeviceList(std::vector<rora::AudioDevicePtr>& microphones,
                                std::vector<rora::AudioDevicePtr>& speakers,
                                std::vector<rora::VideoDevicePtr>& cameras, rora::AudioDevicePtr& speakerInUse) {
  microphones.clear();
  speakers.clear();
  cameras.clear();
  speakerInUse = nullptr;
  if (peer_) peer_->getDeviceList(microphones, speakers, cameras, speakerInUse);
}
void PeerWrapper::getVideoDeviceList(std::vector<rora::VideoDevicePtr>& cameras, rora::VideoDevicePtr& current) {
  cameras.clear();
  current = nullptr;
  if (peer_) peer_->getVideoDeviceList(cameras, current);
}

// Jobs, on the worker.

#define PW_FIFO_JOB(name, fifo, type, call) \
  void PeerWrapper::name() {                 \
    type v{};                               \
    if (!peer_ || !take(fifo, &v)) return;  \
    call;                                   \
  }

PW_FIFO_JOB(setCallStateJob, callStates_, int, peer_->setCallState(v))
PW_FIFO_JOB(stopCaptureJob, captureStops_, bool, peer_->stopCapture(v))
PW_FIFO_JOB(muteJob, mutes_, bool, peer_->mute(v))
PW_FIFO_JOB(muteSpeakerJob, speakerMutes_, bool, peer_->muteSpeaker(v))
PW_FIFO_JOB(updateRequestStateJob, requestStates_, int, peer_->updateRequestState(v))
PW_FIFO_JOB(updatePartnerPlatformJob, platforms_, int, peer_->updatePartnerPlatform(v))
PW_FIFO_JOB(updateCallerInfoJob, answers_, const YPeerAnswerRecord*, peer_->updateCallerInfo(v))

void PeerWrapper::shareScreenJob() {
  Share share;
  if (!peer_ || !take(shares_, &share)) return;
  if (share.on) {
    peer_->startShareScreen(share.sourceId);
    peer_->setShareScreenSound(share.withSound);
  } else {
    peer_->stopShareScreen();
  }
}

void PeerWrapper::checkDevicePrecallJob() {
  const auto check = read(check_);
  if (peer_) peer_->checkDevicePrecall(check.callback, check.flag);
}

void PeerWrapper::finishCheckDevicePrecallJob() {
  if (peer_) peer_->finishCheckDevicePrecall();
}

void PeerWrapper::makeCallJob() {
  const auto out = read(outgoing_);
  if (peer_) peer_->makeCall(out.config, out.callback, out.text);
}

void PeerWrapper::incomingCallJob() {
  const auto in = read(incoming_);
  if (peer_) peer_->incomingCall(in.config, in.callback, in.caller, in.a, in.b, in.relays);
}

void PeerWrapper::endCallJob() {
  if (peer_) peer_->endCall(false);
}

void PeerWrapper::unRegisterDeviceNotifierJob() {
  if (peer_) peer_->unRegisterDeviceNotifier();
}

}  // namespace rora_call
