// Debounces the engine's active-speaker reports: the latest one is kept, and every 3000 ms (on
// the rtc clock, so tests drive it with a fake one) the callback is asked to apply it.
#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <mutex>

namespace kestro_native {

class SpeakerCheckerCallback {
 public:
  virtual ~SpeakerCheckerCallback() = default;
  virtual void onSpeakerCheck() = 0;
};

class SpeakerChecker : public QObject {
  Q_OBJECT
 public:
  static constexpr int64_t kPeriodMs = 3000;
  // A thread-safe membership query on the meeting's participants.
  using Source = std::function<bool(int userId)>;

  SpeakerChecker(SpeakerCheckerCallback* callback, QObject* parent);
  ~SpeakerChecker() override;

  void setSource(Source source);
  void setSpeaker(int userId, int tag);
  void validateSpeaker();
  int currentSpeaker();
  void start();
  void stop();
  // Test seam: whether the checker runs (read by the UI manager's tests).
  bool isRunning() const { return running_; }
  // Calls the callback when a period has passed since the start or the last reset or tick.
  void poll();

 signals:
  void signalReset();

 private:
  std::mutex lock_;
  QTimer* timer_;
  SpeakerCheckerCallback* callback_;
  int currentSpeakerId_ = 2;
  int speakerTag_ = 2;
  Source source_;
  bool running_ = false;
  int64_t dueMs_ = 0;
};

}  // namespace kestro_native
