/*
 * Keeps a countdown per user id: raising a hand starts one, and both lowering it and the timeout
 * go through stopTimer, which removes the entry before it signals. A repeated stop therefore finds
 * nothing and stays silent.
 */
#include "kestro_process/source/kestro_meeting/raisehandworker.h"

#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_process/signalsender.h"

namespace kestro_native {

RaiseHandWorker::~RaiseHandWorker() { clearAll(); }

void RaiseHandWorker::onRaiseHand(const QString& userId, bool raised) {
  if (raised)
    startTimer(userId);
  else
    stopTimer(userId);
}

void RaiseHandWorker::startTimer(const QString& userId) {
  auto it = timers_.find(userId);
  if (it != timers_.end() && it->second) return;
  auto* timer = new QTimer();
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, this, [this, userId] { stopTimer(userId); });
  // The setting is in seconds: 10 becomes 10000 ms.
  timer->start(YConfigApp::instance().timeShowRaiseHand * 1000);
  timers_[userId] = timer;
}

void RaiseHandWorker::stopTimer(const QString& userId) {
  auto it = timers_.find(userId);
  if (it == timers_.end() || !it->second) return;
  QTimer* timer = it->second;
  timer->stop();
  // Erased before the emit, so a slot that raises the same hand again gets a new timer instead of
  // being ignored.
  timers_.erase(it);
  emit SignalSender::instance()->actionTimeoutRaiseHand(userId);
  timer->deleteLater();  // it may be the sender of the timeout being handled
}

void RaiseHandWorker::clearAll() {
  for (auto& [id, timer] : timers_) {
    if (!timer) continue;
    timer->stop();
    delete timer;
  }
  timers_.clear();
}

}  // namespace kestro_native
