/*
 * Runs meeting operations on a peer object through one worker thread, so callers need not wait for
 * the engine. A request stores its arguments in a queue for its kind and posts a job, which takes
 * them out again and calls the peer. argsMutex_ guards the queues. The peer is created on the
 * worker by the constructor and released in shutdown after the worker is stopped. The getters skip
 * the queue and call the peer on the caller's thread.
 */
#include "kestro_process/source/kestro_meeting/peerwrapper.h"

#include "kestro_process/source/kestro_common/klog.h"

namespace kestro_native {

PeerWrapper::PeerWrapper(PeerFactory factory) : factory_(std::move(factory)) {
  worker_.start();
  // Waiting here means peer_ is settled before the constructor returns, so the direct getters can
  // read it at once.
  worker_.postAndWait(makeJob(&PeerWrapper::createPeerJob, this));
}

PeerWrapper::~PeerWrapper() { shutdown(); }

void PeerWrapper::shutdown() {
  // The worker is stopped first because its jobs use both the queues and peer_, which are cleared
  // next.
  worker_.stop();
  {
    std::lock_guard<std::mutex> lock(argsMutex_);
    // Devices still waiting are dropped before the peer is released, so no entry in these queues
    // outlives it.
    microphones_.clear();
    speakers_.clear();
    cameras_.clear();
  }
  peer_.reset();
}

void PeerWrapper::createPeerJob() {
  // Without a factory peer_ stays null, and jobs then use up their arguments without calling
  // anything.
  if (factory_) peer_ = factory_();
}

// Shortens a run of on/off requests while keeping the last change and the final state. With true,
// false, true, false queued, the first job drops two and takes true, the second takes false, and
// the other two find the queue empty and return false.
template <typename V>
bool PeerWrapper::takeNewestTwo(std::deque<V>& fifo, V* value) {
  std::lock_guard<std::mutex> lock(argsMutex_);
  if (fifo.empty()) return false;
  while (fifo.size() > 2) fifo.pop_front();
  *value = fifo.front();
  fifo.pop_front();
  return true;
}

// ---------------------------------------------------------------- queued operations

bool PeerWrapper::initMeeting(rora::KestroCallback* callback, const std::string& clientInfo) {
  // The true returned below means the request was queued, not that the peer accepted it. The same
  // goes for the other bool operations here.
  queue(inits_, Init{callback, clientInfo}, &PeerWrapper::initMeetingJob);
  return true;
}

bool PeerWrapper::joinMeeting(int32_t userId, const std::string& clientInfo, const std::string& config) {
  queue(joins_, Join{userId, clientInfo, config}, &PeerWrapper::joinMeetingJob);
  return true;
}

// There are no arguments to store, so the job is posted alone and its body has no queue to read.
void PeerWrapper::joinMeetingSuccess() { post(&PeerWrapper::joinMeetingSuccessJob, nullptr); }

int PeerWrapper::leaveMeeting(bool endMeeting, int waitLimitMs) {
  if (worker_.onWorkerThread()) {
    // A job that waited for a job behind it could never be served: leave here and now.
    if (peer_) peer_->leaveMeeting(endMeeting);
    return kRan;
  }
  // Jobs posted earlier, such as a join, come before the leave. The direct path above overtakes
  // them instead, and they still run afterwards.
  return postAndWait(&PeerWrapper::leaveMeetingJob, waitLimitMs, [&] { leaves_.push_back(endMeeting); });
}

bool PeerWrapper::kickPartner(int32_t partnerId) {
  queue(kicks_, partnerId, &PeerWrapper::kickPartnerJob);
  return true;
}

bool PeerWrapper::updateServerConfig(const std::string& config) {
  queue(serverConfigs_, config, &PeerWrapper::updateServerConfigJob);
  return true;
}

bool PeerWrapper::startStopVideoCapture(bool start) {
  // The capture and mute jobs read with takeNewestTwo, so quick toggling does not make the peer go
  // through each step.
  queue(captures_, start, &PeerWrapper::startStopVideoCaptureJob);
  return true;
}

void PeerWrapper::notifyPartnerRecordingStateChanged(int32_t partnerId, int32_t state) {
  queue(recordingStates_, std::make_pair(partnerId, state), &PeerWrapper::notifyRecordingJob);
}

void PeerWrapper::notifyPartnerVideoCaptureStateChanged(int32_t partnerId, int32_t state) {
  queue(captureStates_, std::make_pair(partnerId, state), &PeerWrapper::notifyVideoCaptureJob);
}

void PeerWrapper::requestVideoQuality(int32_t partnerId, int32_t qualityId) {
  queue(qualities_, std::make_pair(partnerId, qualityId), &PeerWrapper::requestVideoQualityJob);
}

void PeerWrapper::requestVideoQualities(const std::map<int32_t, int32_t>& qualities) {
  // The whole map is one queue entry, so one job handles all its partners together.
  queue(qualityMaps_, qualities, &PeerWrapper::requestVideoQualitiesJob);
}

void PeerWrapper::startShareScreen(bool start, const std::string& source) {
  Share share;
  share.start = start;
  share.window = source;
  // All three share operations put their entries in shares_ but post different jobs. Each must add
  // exactly one entry per job, or a job would take the arguments of another request.
  queue(shares_, share, &PeerWrapper::stopShareJob);
}

void PeerWrapper::shareWindowByText(bool start, int32_t shareStreamId, const std::string& session,
                                    const std::string& window) {
  Share share;
  share.start = start;
  share.window = window;
  share.shareStreamId = shareStreamId;
  share.session = session;
  queue(shares_, share, &PeerWrapper::shareWindowJob);
}

void PeerWrapper::shareScreenById(bool start, int32_t shareStreamId, const std::string& session,
                                  int32_t screenSourceId) {
  Share share;
  share.start = start;
  share.shareStreamId = shareStreamId;
  share.session = session;
  share.screenSourceId = screenSourceId;
  queue(shares_, share, &PeerWrapper::shareScreenJob);
}

void PeerWrapper::setShareScreenExcludedApps(bool on, const std::vector<std::string>& names,
                                             const std::vector<int32_t>& ids) {
  // The switch and both lists travel as one entry, so values from two requests cannot mix.
  queue(excluded_, Excluded{on, names, ids}, &PeerWrapper::excludedAppsJob);
}

void PeerWrapper::setShareScreenSound(bool on) { queue(shareSounds_, on, &PeerWrapper::shareSoundJob); }
void PeerWrapper::mute(bool mute) { queue(mutes_, mute, &PeerWrapper::muteJob); }
void PeerWrapper::changeAudioInputDevice(rora::AudioDevicePtr device) {
  queue(microphones_, std::move(device), &PeerWrapper::audioInputJob);
}
void PeerWrapper::changeAudioOutputDevice(rora::AudioDevicePtr device) {
  queue(speakers_, std::move(device), &PeerWrapper::audioOutputJob);
}
void PeerWrapper::changeVideoDevice(rora::VideoDevicePtr device) {
  queue(cameras_, std::move(device), &PeerWrapper::videoDeviceJob);
}
void PeerWrapper::setAutoChangeAudioDevice(bool autoInput, bool autoOutput) {
  queue(autoChanges_, std::make_pair(autoInput, autoOutput), &PeerWrapper::autoChangeJob);
}
void PeerWrapper::changeAudioVolume(int32_t inputVolume, int32_t outputVolume) {
  queue(volumes_, std::make_pair(inputVolume, outputVolume), &PeerWrapper::volumeJob);
}

// ---------------------------------------------------------------- direct calls

std::string PeerWrapper::getCallSummary() { return peer_ ? peer_->getCallSummary() : std::string(); }
// Runs on the caller's thread, so it may overtake operations still queued. A null peer gives 0.
int32_t PeerWrapper::getCallDuration() { return peer_ ? peer_->getCallDuration() : 0; }

void PeerWrapper::getDeviceList(std::vector<rora::AudioDevicePtr>& microphones,
                                rora::AudioDevicePtr& currentMicrophone, std::vector<rora::AudioDevicePtr>& speakers,
                                rora::AudioDevicePtr& currentSpeaker) {
  // Without a peer the output arguments keep what the caller put in them.
  if (peer_) peer_->getDeviceList(microphones, currentMicrophone, speakers, currentSpeaker);
}

void PeerWrapper::getVideoDeviceList(std::vector<rora::VideoDevicePtr>& cameras,
                                     rora::VideoDevicePtr& currentCamera) {
  if (peer_) peer_->getVideoDeviceList(cameras, currentCamera);
}

// ---------------------------------------------------------------- jobs

void PeerWrapper::initMeetingJob() {
  Init init;
  // take comes before the test of peer_, so the entry leaves the queue even when there is no peer.
  // The other jobs keep this order, which holds entries and jobs in step.
  if (take(inits_, &init) && peer_) peer_->initMeeting(init.callback, init.clientInfo);
}

void PeerWrapper::joinMeetingJob() {
  Join join;
  if (take(joins_, &join) && peer_) peer_->joinMeeting(join.userId, join.clientInfo, join.config);
}

void PeerWrapper::joinMeetingSuccessJob() {
  if (peer_) peer_->joinMeetingSuccess();
}

void PeerWrapper::leaveMeetingJob() {
  bool endMeeting = false;
  // If no entry is left, the peer is not called, so the false above is never used as a real
  // request.
  if (take(leaves_, &endMeeting) && peer_) peer_->leaveMeeting(endMeeting);
}

void PeerWrapper::kickPartnerJob() {
  int32_t id = 0;
  if (take(kicks_, &id) && peer_) peer_->kickPartner(id);
}

void PeerWrapper::updateServerConfigJob() {
  std::string config;
  if (take(serverConfigs_, &config) && peer_) peer_->updateServerConfig(config);
}

void PeerWrapper::startStopVideoCaptureJob() {
  bool start = false;
  if (takeNewestTwo(captures_, &start) && peer_) peer_->startStopVideoCapture(start);
}

void PeerWrapper::notifyRecordingJob() {
  std::pair<int32_t, int32_t> v;
  if (take(recordingStates_, &v) && peer_) peer_->notifyPartnerRecordingStateChanged(v.first, v.second);
}

void PeerWrapper::notifyVideoCaptureJob() {
  std::pair<int32_t, int32_t> v;
  if (take(captureStates_, &v) && peer_) peer_->notifyPartnerVideoCaptureStateChanged(v.first, v.second);
}

void PeerWrapper::requestVideoQualityJob() {
  std::pair<int32_t, int32_t> v;
  if (take(qualities_, &v) && peer_) peer_->requestVideoQuality(v.first, v.second);
}

void PeerWrapper::requestVideoQualitiesJob() {
  std::map<int32_t, int32_t> map;
  if (!take(qualityMaps_, &map) || !peer_) return;
  // Partner 2 is passed over and the rest follow in ascending id: {2: 1, 5: 3, 7: 0} gives calls
  // for 5 with 3 and 7 with 0.
  for (const auto& [partner, quality] : map)
    if (partner != 2) peer_->requestVideoQuality(partner, quality);
}

void PeerWrapper::stopShareJob() {
  Share share;
  // This job acts on a stop alone. An entry with start set is taken off the queue and makes no
  // call, so the next share job still finds its own entry.
  if (take(shares_, &share) && peer_ && !share.start) peer_->stopShareScreen();
}

void PeerWrapper::shareWindowJob() {
  Share share;
  if (!take(shares_, &share) || !peer_) return;
  // Starting needs the stream id, window text and session from the entry; stopping uses none of
  // them and is the same call for windows and screens.
  if (share.start)
    peer_->startShareScreen(share.shareStreamId, share.window, share.session);
  else
    peer_->stopShareScreen();
}

void PeerWrapper::shareScreenJob() {
  Share share;
  if (!take(shares_, &share) || !peer_) return;
  // A screen is named by its numeric source id, where shareWindowJob passes the window's text.
  if (share.start)
    peer_->startShareScreenEx(share.shareStreamId, share.screenSourceId, std::string(), share.session);
  else
    peer_->stopShareScreen();
}

void PeerWrapper::excludedAppsJob() {
  Excluded e;
  if (take(excluded_, &e) && peer_) peer_->setShareScreenExcludedApps(e.on, e.names, e.ids);
}

void PeerWrapper::shareSoundJob() {
  bool on = false;
  if (take(shareSounds_, &on) && peer_) peer_->setShareScreenSound(on);
}

void PeerWrapper::muteJob() {
  bool mute = false;
  // A job left over after older entries were dropped finds the queue empty here and does nothing.
  if (takeNewestTwo(mutes_, &mute) && peer_) peer_->mute(mute);
}

void PeerWrapper::audioInputJob() {
  rora::AudioDevicePtr device;
  // Unlike mute, device changes are not shortened: three queued changes reach the peer as three
  // calls.
  if (take(microphones_, &device) && peer_) peer_->changeAudioInputDevice(device);
}

void PeerWrapper::audioOutputJob() {
  rora::AudioDevicePtr device;
  if (take(speakers_, &device) && peer_) peer_->changeAudioOutputDevice(device);
}

void PeerWrapper::videoDeviceJob() {
  rora::VideoDevicePtr device;
  if (take(cameras_, &device) && peer_) peer_->changeVideoDevice(device);
}

void PeerWrapper::autoChangeJob() {
  std::pair<bool, bool> v;
  if (take(autoChanges_, &v) && peer_) peer_->setAutoChangeAudioDevice(v.first, v.second);
}

void PeerWrapper::volumeJob() {
  std::pair<int32_t, int32_t> v;
  if (take(volumes_, &v) && peer_) peer_->changeAudioVolume(v.first, v.second);
}

}  // namespace kestro_native
