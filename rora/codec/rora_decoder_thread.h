// One decode thread of the video engine: polls its receivers, decoding with a 1 ms wait each,
// and sleeps 10 ms when nothing was decoded (100 ms with no receivers), woken early by stop.
// The meeting engine's form has no wake event: its sleeps run to their end, and so stop waits.
#pragma once

#include <atomic>
#include <memory>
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

  RoraDecoderThread(const std::string& name, int priority, bool wakeEvent = true);
  ~RoraDecoderThread() override;

  int start();
  int stop();
  bool addReceiver(const ReceiverPtr& receiver);
  bool dropReceiver(const ReceiverPtr& receiver) override;
  ReceiverPtr popLastReceiver();
  int receiverCount() const;
  int clearReceivers();
  std::vector<ReceiverPtr> receivers() const;
  const std::string& name() const { return name_; }
  bool hasWakeEvent() const { return wakeEvent_; }
  // Turns the thread has made (each poll of its receivers, or each idle wait).
  int turns() const { return turns_.load(); }
  bool running() const { return running_.load(); }

 private:
  static bool Run(void* obj);
  bool turn();
  // Waits `ms`; false when stop signalled the wake event.
  bool pause(int ms);
  void logCount(char sign, const ReceiverPtr& receiver, size_t count) const;

  mutable rtc::CriticalSection lock_;
  std::vector<ReceiverPtr> receivers_;
  const std::string name_;
  rtc::PlatformThread thread_;
  std::atomic<bool> running_{false};
  const bool wakeEvent_;
  std::atomic<int> turns_{0};
  rtc::Event wake_event_{false, false};
};

}  // namespace rora
