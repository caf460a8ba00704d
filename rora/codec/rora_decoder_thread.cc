#include "rora/codec/rora_decoder_thread.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/rtc/logging.h"

namespace rora {

RoraDecoderThread::RoraDecoderThread(const std::string& name, int /*priority*/, bool wakeEvent, int idleWaitMs)
    : name_(name), thread_(&RoraDecoderThread::Run, this, name), wakeEvent_(wakeEvent), idleWaitMs_(idleWaitMs) {}

RoraDecoderThread::~RoraDecoderThread() {
  stop();
  // Receivers may outlive the thread: none keeps a link to it.
  clearReceivers();
}

int RoraDecoderThread::start() {
  if (running_.load()) return -1;
  {
    std::lock_guard<std::mutex> lock(waitMutex_);
    stopRequested_ = false;
  }
  running_ = true;
  thread_.Start();
  return 0;
}

int RoraDecoderThread::stop() {
  if (!running_.load()) return -1;
  if (wakeEvent_) {
    std::lock_guard<std::mutex> lock(waitMutex_);
    stopRequested_ = true;
    waitCv_.notify_all();
  }
  thread_.Stop();
  // The stopped thread holds no receiver.
  turnList_.clear();
  turnListVersion_ = ~uint64_t{0};
  running_ = false;
  return 0;
}

void RoraDecoderThread::workArrived() {
  if (!wakeEvent_) return;  // the meeting form's sleeps run their full length
  std::lock_guard<std::mutex> lock(waitMutex_);
  workPending_ = true;
  waitCv_.notify_all();
}

void RoraDecoderThread::logCount(char sign, const ReceiverPtr& receiver, size_t count) const {
  RTC_LOG(LS_INFO) << sign << "RoraDecoderThread: thread [" << name_ << "], " << sign
                   << "receiver=" << (receiver ? receiver->partnerSsrc() : 0) << ", now have [" << count
                   << "] receiver(s) !!!";
}

bool RoraDecoderThread::addReceiver(const ReceiverPtr& receiver) {
  {
    rtc::CritScope cs(&lock_);
    if (!receiver || std::find(receivers_.begin(), receivers_.end(), receiver) != receivers_.end()) return false;
    receivers_.push_back(receiver);
    ++listVersion_;
    logCount('+', receiver, receivers_.size());
  }
  workArrived();  // it may hold frames already
  return true;
}

bool RoraDecoderThread::dropReceiver(const ReceiverPtr& receiver) {
  rtc::CritScope cs(&lock_);
  auto it = std::find(receivers_.begin(), receivers_.end(), receiver);
  if (it == receivers_.end()) return false;
  receivers_.erase(it);
  ++listVersion_;
  logCount('-', receiver, receivers_.size());
  return true;
}

RoraDecoderThread::ReceiverPtr RoraDecoderThread::popLastReceiver() {
  rtc::CritScope cs(&lock_);
  if (receivers_.empty()) return nullptr;
  ReceiverPtr last = receivers_.back();
  receivers_.pop_back();
  ++listVersion_;
  logCount('-', last, receivers_.size());
  return last;
}

int RoraDecoderThread::receiverCount() const {
  rtc::CritScope cs(&lock_);
  return static_cast<int>(receivers_.size());
}

int RoraDecoderThread::clearReceivers() {
  std::vector<ReceiverPtr> gone;
  {
    rtc::CritScope cs(&lock_);
    gone.swap(receivers_);
    ++listVersion_;
  }
  for (const ReceiverPtr& receiver : gone) receiver->forgetDecodeThread(this);
  return 0;
}

std::vector<RoraDecoderThread::ReceiverPtr> RoraDecoderThread::receivers() const {
  rtc::CritScope cs(&lock_);
  return receivers_;
}

bool RoraDecoderThread::Run(void* obj) { return static_cast<RoraDecoderThread*>(obj)->turn(); }

bool RoraDecoderThread::pause(int ms) {
  if (!wakeEvent_) {
    // Nothing ends the sleep; the thread loop sees the stop flag after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
  }
  std::unique_lock<std::mutex> lock(waitMutex_);
  waitCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return workPending_ || stopRequested_; });
  return !stopRequested_;
}

int RoraDecoderThread::waitAfter(const std::vector<ReceiverPtr>& list) const {
  int wait = idleWaitMs_;
  for (const ReceiverPtr& receiver : list) {
    const int64_t next = receiver->NextDecodeWaitMs();
    if (next == webrtc::VCMReceiver::kWaitForPackets) continue;  // only a packet brings it work
    const int64_t ms = next == webrtc::VCMReceiver::kDueUnknown ? kNothingDecodedWaitMs : next;
    wait = static_cast<int>(std::min<int64_t>(wait, ms));
  }
  return wait;
}

bool RoraDecoderThread::turn() {
  {
    // Work arriving from here on ends the coming wait.
    std::lock_guard<std::mutex> lock(waitMutex_);
    workPending_ = false;
  }
  {
    // The list is copied again only after it changed.
    rtc::CritScope cs(&lock_);
    const uint64_t version = listVersion_.load();
    if (version != turnListVersion_) {
      turnList_ = receivers_;
      turnListVersion_ = version;
    }
  }
  ++turns_;  // once the turn holds its receivers: a receiver attached after it waits for the next
  const bool go_on = decodeTurn(turnList_);
  // A receiver taken off the list is let go as the turn that held it ends.
  if (listVersion_.load() != turnListVersion_) {
    turnList_.clear();
    turnListVersion_ = ~uint64_t{0};
  }
  return go_on;
}

bool RoraDecoderThread::decodeTurn(const std::vector<ReceiverPtr>& list) {
  if (list.empty()) return pause(idleWaitMs_);
  bool decoded = false;
  for (const ReceiverPtr& receiver : list)
    if (receiver->Decode(kDecodeWaitMs) == 0) decoded = true;
  if (decoded) return true;
  return pause(wakeEvent_ ? waitAfter(list) : kNothingDecodedWaitMs);
}

}  // namespace rora
