#include "rora/codec/rora_decoder_thread.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/rtc/logging.h"

namespace rora {

RoraDecoderThread::RoraDecoderThread(const std::string& name, int /*priority*/, bool wakeEvent)
    : name_(name), thread_(&RoraDecoderThread::Run, this, name), wakeEvent_(wakeEvent) {}

RoraDecoderThread::~RoraDecoderThread() { stop(); }

int RoraDecoderThread::start() {
  if (running_.load()) return -1;
  running_ = true;
  thread_.Start();
  return 0;
}

int RoraDecoderThread::stop() {
  if (!running_.load()) return -1;
  wake_event_.Set();
  thread_.Stop();
  running_ = false;
  return 0;
}

void RoraDecoderThread::logCount(char sign, const ReceiverPtr& receiver, size_t count) const {
  RTC_LOG(LS_INFO) << sign << "RoraDecoderThread: thread [" << name_ << "], " << sign
                   << "receiver=" << (receiver ? receiver->partnerSsrc() : 0) << ", now have [" << count
                   << "] receiver(s) !!!";
}

bool RoraDecoderThread::addReceiver(const ReceiverPtr& receiver) {
  rtc::CritScope cs(&lock_);
  if (!receiver || std::find(receivers_.begin(), receivers_.end(), receiver) != receivers_.end()) return false;
  receivers_.push_back(receiver);
  logCount('+', receiver, receivers_.size());
  return true;
}

bool RoraDecoderThread::dropReceiver(const ReceiverPtr& receiver) {
  rtc::CritScope cs(&lock_);
  auto it = std::find(receivers_.begin(), receivers_.end(), receiver);
  if (it == receivers_.end()) return false;
  receivers_.erase(it);
  logCount('-', receiver, receivers_.size());
  return true;
}

RoraDecoderThread::ReceiverPtr RoraDecoderThread::popLastReceiver() {
  rtc::CritScope cs(&lock_);
  if (receivers_.empty()) return nullptr;
  ReceiverPtr last = receivers_.back();
  receivers_.pop_back();
  logCount('-', last, receivers_.size());
  return last;
}

int RoraDecoderThread::receiverCount() const {
  rtc::CritScope cs(&lock_);
  return static_cast<int>(receivers_.size());
}

int RoraDecoderThread::clearReceivers() {
  rtc::CritScope cs(&lock_);
  receivers_.clear();
  return 0;
}

std::vector<RoraDecoderThread::ReceiverPtr> RoraDecoderThread::receivers() const {
  rtc::CritScope cs(&lock_);
  return receivers_;
}

bool RoraDecoderThread::Run(void* obj) { return static_cast<RoraDecoderThread*>(obj)->turn(); }

bool RoraDecoderThread::pause(int ms) {
  if (wakeEvent_) return !wake_event_.Wait(ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return true;  // the thread loop sees the stop flag after the sleep
}

bool RoraDecoderThread::turn() {
  ++turns_;
  const std::vector<ReceiverPtr> list = receivers();
  if (list.empty()) return pause(kIdleWaitMs);
  bool decoded = false;
  for (const ReceiverPtr& receiver : list)
    if (receiver->Decode(kDecodeWaitMs) == 0) decoded = true;
  if (decoded) return true;
  return pause(kNothingDecodedWaitMs);
}

}  // namespace rora
