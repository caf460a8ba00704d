// The process-wide "PeerSharedWorkerThread": camera starts, stops and restarts, screen-share
// switches and device changes run on it one at a time while the caller waits. The peer's copy of
// the pointer is set by the set-up and dropped by the stop while capture threads read it.
#include "rora/conference/peer/peer.h"

namespace rora {

std::shared_ptr<WebRtcThread> Peer::sharedWorker() {
  std::lock_guard<std::mutex> lock(workerThreadLock_);
  return workerThread_;
}

void Peer::runOnSharedWorker(const std::function<void()>& job) {
  std::shared_ptr<WebRtcThread> thread = sharedWorker();
  // A thread already stopped answers false: the job then runs here.
  if (!thread || !thread->invoke(job)) job();
}

}  // namespace rora
