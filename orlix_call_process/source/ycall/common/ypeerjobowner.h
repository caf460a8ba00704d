// The part the two engine wrappers share: the peer, and the log level, device and volume
// operations, each a job on the wrapper's worker in call order. `T` is the wrapper, `Peer` its
// peer interface; both interfaces name these operations alike.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/common/ydevicetext.h"
#include "orlix_call_process/source/ycall/common/yjobowner.h"

namespace rora_call {

template <typename T, typename Peer>
class YPeerJobOwner : protected YJobOwner<T> {
 public:
  // The wrapper's flow-log texts of these operations, and its source file.
  struct LogTexts {
    const char* source;
    const char* logLevel;       // %d
    const char* inputDevice;    // %s
    const char* outputDevice;   // %s
    const char* videoDevice;    // %s
    const char* autoChange;     // %d-%d
    const char* volume;         // %d-%d
  };

  explicit YPeerJobOwner(const LogTexts& texts) : texts_(texts) {}

  void setLogLevel(int level) {
    flow(texts_.logLevel, level);
    this->queue(logLevels_, level, job(&YPeerJobOwner::setLogLevelJob));
  }
  void changeAudioInputDevice(rora::AudioDevicePtr device) {
    if (device) flow(texts_.inputDevice, deviceText(device).c_str());
    this->queue(microphones_, std::move(device), job(&YPeerJobOwner::changeAudioInputDeviceJob));
  }
  void changeAudioOutputDevice(rora::AudioDevicePtr device) {
    if (device) flow(texts_.outputDevice, deviceText(device).c_str());
    this->queue(speakers_, std::move(device), job(&YPeerJobOwner::changeAudioOutputDeviceJob));
  }
  void changeVideoDevice(rora::VideoDevicePtr device) {
    if (device) flow(texts_.videoDevice, deviceText(device).c_str());
    this->queue(cameras_, std::move(device), job(&YPeerJobOwner::changeVideoDeviceJob));
  }
  void setAutoChangeAudioDevice(bool input, bool output) {
    flow(texts_.autoChange, input, output);
    this->queue(autoChanges_, std::make_pair(input, output), job(&YPeerJobOwner::setAutoChangeAudioDeviceJob));
  }
  void changeAudioVolume(int a, int b) {
    flow(texts_.volume, a, b);
    this->queue(volumes_, std::make_pair(a, b), job(&YPeerJobOwner::changeAudioVolumeJob));
  }

 protected:
  // Drops the device records still queued (the wrapper's destructor, after its worker stopped).
  void clearDeviceRecords() {
    std::lock_guard<std::mutex> lock(this->argsMutex_);
    microphones_.clear();
    speakers_.clear();
    cameras_.clear();
  }

  std::shared_ptr<Peer> peer_;

 private:
  using Job = typename YJobOwner<T>::Job;
  static Job job(void (YPeerJobOwner::*member)()) { return static_cast<Job>(member); }

  template <typename... Args>
  void flow(const char* format, Args... args) {
    callLog(kLogFlow, texts_.source, __LINE__, format, args...);
  }

  template <typename V, typename Apply>
  void run(std::deque<V>& fifo, Apply apply) {
    V v{};
    if (!peer_ || !this->take(fifo, &v)) return;
    apply(v);
  }
  void setLogLevelJob() {
    run(logLevels_, [this](int v) { peer_->SetLogLevel(v); });
  }
  void changeAudioInputDeviceJob() {
    run(microphones_, [this](const rora::AudioDevicePtr& v) { peer_->changeAudioInputDevice(v); });
  }
  void changeAudioOutputDeviceJob() {
    run(speakers_, [this](const rora::AudioDevicePtr& v) { peer_->changeAudioOutputDevice(v); });
  }
  void changeVideoDeviceJob() {
    run(cameras_, [this](const rora::VideoDevicePtr& v) { peer_->changeVideoDevice(v); });
  }
  void setAutoChangeAudioDeviceJob() {
    run(autoChanges_, [this](const std::pair<bool, bool>& v) { peer_->setAutoChangeAudioDevice(v.first, v.second); });
  }
  void changeAudioVolumeJob() {
    run(volumes_, [this](const std::pair<int, int>& v) { peer_->changeAudioVolume(v.first, v.second); });
  }

  const LogTexts texts_;
  std::deque<int> logLevels_;
  std::deque<rora::AudioDevicePtr> microphones_, speakers_;
  std::deque<rora::VideoDevicePtr> cameras_;
  std::deque<std::pair<bool, bool>> autoChanges_;
  std::deque<std::pair<int, int>> volumes_;
};

}  // namespace rora_call
