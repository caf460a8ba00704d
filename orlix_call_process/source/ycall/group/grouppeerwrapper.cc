/*
 * Turns calls from any thread into jobs on one worker thread, which alone makes the changes to the
 * media peer. A public method stores its arguments and posts a job; the job fetches them and calls
 * the peer. Arguments travel in two ways: a list per operation where each call must reach the
 * peer, and one shared record where the latest value is enough. Queries and registerDeviceNotifier
 * skip the worker, because they must return the peer's answer. The peer is created by a first job
 * that the constructor waits for, and it is released only after the worker has stopped.
 */
#include "orlix_call_process/source/ycall/group/grouppeerwrapper.h"

#include "orlix_call_process/source/ycall/common/ycalllog.h"

// A macro rather than a function, so that __FILE__ and __LINE__ name the place of the call.
#define GPW_LOG(...) callLog(kLogFlow, __FILE__, __LINE__, __VA_ARGS__)

namespace rora_call {

namespace {

// Passed to the base class by the constructor. The texts are matched to the members of LogTexts by
// position, so a new one has to go in at the place where that type declares it.
const GroupPeerWrapper::LogTexts kLogTexts = {
    __FILE__,
    "GPW, setLogLevel, %d",
    "GPW, changeAudioInputDevice, %s",
    "GPW, changeAudioOutputDevice, %s",
    "GPW, changeVideoDevice, %s",
    "GPW, setAutoChangeAudioDevice, %d-%d",
    "GPW, changeAudioVolume, %d-%d",
};

}  // namespace

// A wait limit of zero or less is replaced by kEndWaitMs: 0 becomes 6000, while 2500 stays 2500.
GroupPeerWrapper::GroupPeerWrapper(PeerFactory factory, int endWaitMs)
    : YPeerJobOwner(kLogTexts),
      factory_(std::move(factory)), endWaitMs_(endWaitMs > 0 ? endWaitMs : kEndWaitMs) {
  worker_.start();
  GPW_LOG("GPW, GroupPeerWrapper");
  // Creation runs on the worker, where the later jobs also use the peer. The wait means that peer_
  // has its final value before another thread can send a query, which reads it directly.
  worker_.postAndWait(makeJob(&GroupPeerWrapper::createJob, this));
}

GroupPeerWrapper::~GroupPeerWrapper() {
  // The worker goes first because its jobs use both the records and the peer released below.
  worker_.stop();
  clearDeviceRecords();
  peer_.reset();
}

void GroupPeerWrapper::createJob() {
  // With an empty factory peer_ stays null. The jobs then do nothing and the queries return their
  // fallback values.
  if (factory_) peer_ = factory_();
}

void GroupPeerWrapper::stopCapture(bool stop) {
  GPW_LOG("GPW, stopCapture, %d", stop);
  // The value goes into a list and the job takes one entry from it, so stopCapture(true) followed
  // by stopCapture(false) reaches the peer as two calls in that order.
  queue(captureStops_, stop, &GroupPeerWrapper::stopCaptureJob);
}
void GroupPeerWrapper::mute(bool mute) {
  GPW_LOG("GPW, mute, %d", mute);
  queue(mutes_, mute, &GroupPeerWrapper::muteJob);
}
void GroupPeerWrapper::initMeeting(YEngineGroupCallback* callback, const std::string& clientInfo) {
  GPW_LOG("GPW, initMeeting");
  // The lambda captures the arguments by reference, so it must have run by the time post returns.
  // The fields of single_ hold one value each: a second call made before the job runs replaces the
  // first one's values.
  post(&GroupPeerWrapper::initMeetingJob, [&] {
    single_.initCallback = callback;
    single_.clientInfo = clientInfo;
  });
}
void GroupPeerWrapper::makeCall(int userId, const std::string& clientInfo, const std::string& config) {
  GPW_LOG("GPW, makeCall, %d", userId);
  // No callback is stored, because makeMeeting takes none; the engine gets it from an earlier
  // initMeeting.
  post(&GroupPeerWrapper::makeCallJob, [&] {
    single_.userId = userId;
    single_.clientInfo = clientInfo;
    single_.config = config;
  });
}
void GroupPeerWrapper::incomingMeeting(YEngineGroupCallback* callback, int userId, const std::string& clientInfo,
                                       const std::string& config) {
  GPW_LOG("GPW, incomingMeeting, %d", userId);
  post(&GroupPeerWrapper::incomingMeetingJob, [&] {
    // The callback, user id and client info have fields apart from those of initMeeting and
    // makeCall, so the two directions do not overwrite each other. Only config is shared, also
    // with updateServerConfig.
    single_.incomingCallback = callback;
    single_.incomingUserId = userId;
    single_.incomingClientInfo = clientInfo;
    single_.config = config;
  });
}
void GroupPeerWrapper::answerMeeting() {
  GPW_LOG("GPW, answerMeeting");
  post(&GroupPeerWrapper::answerMeetingJob, nullptr);
}
void GroupPeerWrapper::confirmMeeting() {
  GPW_LOG("GPW, confirmMeeting");
  post(&GroupPeerWrapper::confirmMeetingJob, nullptr);
}
int GroupPeerWrapper::endCall() {
  GPW_LOG("GPW, endCall");
  // Blocks the caller until the peer has left or endWaitMs_ has passed, and hands on which of the
  // two it was.
  return postAndWait(&GroupPeerWrapper::endCallJob, endWaitMs_, nullptr);
}
void GroupPeerWrapper::mutePartner(int partnerId, bool mute) {
  GPW_LOG("GPW, mutePartner, %d-%d", partnerId, mute);
  queue(partnerMutes_, std::make_pair(partnerId, mute), &GroupPeerWrapper::mutePartnerJob);
}
void GroupPeerWrapper::requestVideoQuality(const std::map<int, int8_t>& qualities) {
  // The whole map is one list entry, so a single job applies the qualities of all the partners in
  // it.
  queue(qualities_, qualities, &GroupPeerWrapper::requestVideoQualityJob);
}
void GroupPeerWrapper::updateServerConfig(const std::string& config) {
  post(&GroupPeerWrapper::updateServerConfigJob, [&] { single_.config = config; });
}
void GroupPeerWrapper::setAllowStartCamera(bool allow) {
  post(&GroupPeerWrapper::setAllowStartCameraJob, [&] { single_.allowCamera = allow; });
}
bool GroupPeerWrapper::registerDeviceNotifier(YEngineGroupCallback* callback, bool flag) {
  GPW_LOG("GPW, registerDeviceNotifier");
  // Called directly for the sake of its result, so it is not ordered against jobs still waiting on
  // the worker.
  return peer_ ? peer_->registerDeviceNotifier(callback, flag) : false;
}
void GroupPeerWrapper::unRegisterDeviceNotifier() {
  GPW_LOG("GPW, unRegisterDeviceNotifier");
  // Goes through the worker, after the jobs already posted, and holds the caller until it has run
  // or the limit has passed.
  postAndWait(&GroupPeerWrapper::unRegisterDeviceNotifierJob, endWaitMs_, nullptr);
}
void GroupPeerWrapper::notifyPartnerRecordingStateChanged(int partnerId, int state) {
  GPW_LOG("GPW, notifyPartnerRecordingStateChanged, %d-%d", partnerId, state);
  queue(recordingStates_, std::make_pair(partnerId, state), &GroupPeerWrapper::recordingStateJob);
}
void GroupPeerWrapper::notifyPartnerVideoCaptureStateChanged(int partnerId, int state) {
  GPW_LOG("GPW, notifyPartnerVideoCaptureStateChanged, %d-%d", partnerId, state);
  queue(captureStates_, std::make_pair(partnerId, state), &GroupPeerWrapper::captureStateJob);
}
void GroupPeerWrapper::shareScreen(bool on, int screen, const std::string& extra, const std::string& source) {
  // The braces fill Share in the order of its members (on, source, window, screen, extra), which
  // differs from the order of the parameters.
  queue(shares_, Share{on, source, 0, screen, extra}, &GroupPeerWrapper::shareScreenJob);
}
void GroupPeerWrapper::shareScreenEx(bool on, int screen, const std::string& extra, int window) {
  // Shares its list with shareScreen. One entry is added per job and the jobs run in call order,
  // so the entry a job takes is the one stored by its own call.
  queue(shares_, Share{on, std::string(), window, screen, extra}, &GroupPeerWrapper::shareScreenExJob);
}
void GroupPeerWrapper::setShareScreenExcludedApps(bool on, const std::vector<std::string>& apps,
                                                  const std::vector<int32_t>& ids) {
  queue(exclusions_, Exclusions{on, apps, ids}, &GroupPeerWrapper::excludedAppsJob);
}
void GroupPeerWrapper::setShareScreenSound(bool on) { queue(shareSounds_, on, &GroupPeerWrapper::shareSoundJob); }

// Without a peer the result is -1. The session's end log takes a quality as the call status only
// from 0 upwards, so -1 makes it work out the status from the end reason.
int GroupPeerWrapper::getCallQuality() { return peer_ ? peer_->getCallQuality() : -1; }
int GroupPeerWrapper::getStopProgress() { return peer_ ? peer_->getStopProgress() : 0; }
std::string GroupPeerWrapper::getCallStatus() { return peer_ ? peer_->getCallStatus() : std::string(); }
std::string GroupPeerWrapper::getCallSummary(const std::string& text) {
  return peer_ ? peer_->getCallSummary(text) : std::string();
}
bool GroupPeerWrapper::getDeviceList(std::vector<rora::AudioDevicePtr>& microphones,
                                     std::vector<rora::AudioDevicePtr>& speakers) {
  if (!peer_) return false;
  peer_->getDeviceList(microphones, speakers);
  return true;
}
bool GroupPeerWrapper::getVideoDeviceList(std::vector<rora::VideoDevicePtr>& cameras) {
  if (!peer_) return false;
  peer_->getVideoDeviceList(cameras);
  return true;
}

// Jobs, on the worker.

#define GPW_FIFO_JOB(name, fifo, type, call) \
  void GroupPeerWrapper::name() {             \
    type v{};                                 \
    if (!peer_ || !take(fifo, &v)) return;    \
    call;                                     \
  }

// The first job turns the flag round: a stored true (stop) becomes startStopVideoCapture(false).
// The pair types need the aliases IntPair and IntBool, since the comma in a written-out std::pair
// would split the macro argument. A job that finds its list empty returns without calling the
// peer.
GPW_FIFO_JOB(stopCaptureJob, captureStops_, bool, peer_->startStopVideoCapture(!v))
GPW_FIFO_JOB(muteJob, mutes_, bool, peer_->mute(v))
GPW_FIFO_JOB(mutePartnerJob, partnerMutes_, IntBool, peer_->mutePartner(v.first, v.second))
GPW_FIFO_JOB(recordingStateJob, recordingStates_, IntPair, peer_->notifyPartnerRecordingStateChanged(v.first, v.second))
GPW_FIFO_JOB(captureStateJob, captureStates_, IntPair, peer_->notifyPartnerVideoCaptureStateChanged(v.first, v.second))
GPW_FIFO_JOB(excludedAppsJob, exclusions_, Exclusions, peer_->setShareScreenExcludedApps(v.on, v.apps, v.ids))
GPW_FIFO_JOB(shareSoundJob, shareSounds_, bool, peer_->setShareScreenSound(v))

void GroupPeerWrapper::requestVideoQualityJob() {
  std::map<int, int8_t> qualities;
  if (!peer_ || !take(qualities_, &qualities)) return;
  // The peer gets one call per partner, in rising order of partner id.
  for (const auto& entry : qualities) peer_->requestVideoQuality(entry.first, entry.second);
}

void GroupPeerWrapper::shareScreenJob() {
  Share share;
  if (!peer_ || !take(shares_, &share)) return;
  // A stop uses only the flag; the other fields of the entry are ignored.
  if (share.on)
    peer_->startShareScreen(share.screen, share.source, share.extra);
  else
    peer_->stopShareScreen();
}

void GroupPeerWrapper::shareScreenExJob() {
  Share share;
  if (!peer_ || !take(shares_, &share)) return;
  // Here the window number selects what is shared and the source text is left empty. Stopping is
  // the same call as for shareScreenJob.
  if (share.on)
    peer_->startShareScreenEx(share.screen, share.window, std::string(), share.extra);
  else
    peer_->stopShareScreen();
}

void GroupPeerWrapper::initMeetingJob() {
  // Works on a copy, so another thread may store new arguments in single_ while the peer call is
  // running.
  const Single s = read(single_);
  if (peer_) peer_->initMeeting(s.initCallback, s.clientInfo);
}
void GroupPeerWrapper::makeCallJob() {
  const Single s = read(single_);
  if (peer_) peer_->makeMeeting(s.userId, s.clientInfo, s.config);
}
void GroupPeerWrapper::incomingMeetingJob() {
  const Single s = read(single_);
  if (peer_) peer_->incomingMeeting(s.incomingCallback, s.incomingUserId, s.incomingClientInfo, s.config);
}
void GroupPeerWrapper::answerMeetingJob() {
  if (peer_) peer_->answerMeeting(std::string());
}
void GroupPeerWrapper::confirmMeetingJob() {
  if (peer_) peer_->changeToConfirmedMeeting();
}
void GroupPeerWrapper::endCallJob() {
  // The job endCall waits for; the time leaveMeeting takes here is what counts against endWaitMs_.
  if (peer_) peer_->leaveMeeting(false);
}
void GroupPeerWrapper::updateServerConfigJob() {
  const Single s = read(single_);
  // Sends the config that is stored when the job runs, which may be newer than the one it was
  // posted for.
  if (peer_) peer_->updateServerConfig(s.config);
}
void GroupPeerWrapper::setAllowStartCameraJob() {
  const Single s = read(single_);
  if (peer_) peer_->setAllowStartCamera(s.allowCamera);
}
void GroupPeerWrapper::unRegisterDeviceNotifierJob() {
  if (peer_) peer_->unRegisterDeviceNotifier();
}

}  // namespace rora_call
