// One decode thread of the video engine: polls its receivers, decoding with a 1 ms wait each.
// When nothing was decoded it waits for work: until the earliest frame that waits for its time
// falls due, 10 ms while a receiver holds frames with no such time, 100 ms when its receivers hold
// no frame (or it has none). A packet that begins or completes a frame of one of its receivers
// ends the wait at once, and so does stop. The meeting engine's form has no wake event: it sleeps
// 100 ms without receivers and 10 ms when nothing was decoded, nothing cuts a sleep short, and
// stop waits for the sleep to end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/event.h"
#include "platform/rtc/platform_thread.h"
#include "rora/webrtc/modules/video_coding/video_receiver.h"

namespace rora {

class RoraDecoderThread : public webrtc::vcm::DecodeThreadLink {
 public:
  using ReceiverPtr = std::shared_ptr<webrtc::vcm::VideoReceiver>;
  static constexpr int kIdleWaitMs = 100;
  static constexpr int kNothingDecodedWaitMs = 10;
  static constexpr uint16_t kDecodeWaitMs = 1;

  // `idleWaitMs`: the longest wait, the sleep without receivers in the meeting form (kIdleWaitMs;
  // tests give a longer one to see what ends it).
  RoraDecoderThread(const std::string& name, int priority, bool wakeEvent = true, int idleWaitMs = kIdleWaitMs);
  ~RoraDecoderThread() override;

  int start();
  int stop();
  bool addReceiver(const ReceiverPtr& receiver);
  bool dropReceiver(const ReceiverPtr& receiver) override;
  void workArrived() override;
  ReceiverPtr popLastReceiver();
  int receiverCount() const;
  int clearReceivers();
  std::vector<ReceiverPtr> receivers() const;
  const std::string& name() const { return name_; }
  bool hasWakeEvent() const { return wakeEvent_; }  // Read by tests: the meeting form has none
  // Turns the thread has made (each poll of its receivers, or each idle wait).
  int turns() const { return turns_.load(); }
  bool running() const { return running_.load(); }  // Read by the engine's start and stop tests

 private:
  static bool Run(void* obj);
  bool turn();
  bool decodeTurn(const std::vector<ReceiverPtr>& list);
  // Waits up to `ms` for work; false when stop ended the wait.
  bool pause(int ms);
  // How long a turn that decoded nothing waits.
  int waitAfter(const std::vector<ReceiverPtr>& list) const;
  void logCount(char sign, const ReceiverPtr& receiver, size_t count) const;

  mutable rtc::CriticalSection lock_;
  std::vector<ReceiverPtr> receivers_;
  // Bumped under lock_ with every change of receivers_.
  std::atomic<uint64_t> listVersion_{0};
  // The turn's copy of receivers_ (decode thread only), kept across turns while the list stays the same.
  std::vector<ReceiverPtr> turnList_;
  uint64_t turnListVersion_ = ~uint64_t{0};
  const std::string name_;
  rtc::PlatformThread thread_;
  std::atomic<bool> running_{false};
  const bool wakeEvent_;
  const int idleWaitMs_;
  std::atomic<int> turns_{0};
  std::mutex waitMutex_;
  std::condition_variable waitCv_;
  bool stopRequested_ = false;  // under waitMutex_
  bool workPending_ = false;    // under waitMutex_
};

}  // namespace rora
