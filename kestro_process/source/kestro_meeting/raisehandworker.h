// One single-shot timer per raised hand; when it runs out, or the hand is lowered, the end is
// announced once through the UI signal hub. GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <map>

namespace kestro_native {

class RaiseHandWorker : public QObject {
  Q_OBJECT

 public:
  RaiseHandWorker() = default;
  ~RaiseHandWorker() override;

  void onRaiseHand(const QString& userId, bool raised);
  // A hand already raised keeps its first timer.
  void startTimer(const QString& userId);
  void stopTimer(const QString& userId);
  // Stops and deletes every timer without announcing anything.
  void clearAll();
  // Test seam: whether a hand's timer runs (read by the worker tests).
  bool isRaised(const QString& userId) const { return timers_.count(userId) != 0; }

 private:
  std::map<QString, QTimer*> timers_;
};

}  // namespace kestro_native
