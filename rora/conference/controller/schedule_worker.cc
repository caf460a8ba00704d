#include "rora/conference/controller/schedule_worker.h"

#include <algorithm>

#include "rora/common/rtc_log.h"

namespace rora {

bool ScheduleWorker::joinThread() {
  try {
    return thread_.tryJoin(joinMs_);
  } catch (const YException& e) {
    // The loop has returned (the join only fails after its end was seen): nothing is left to wait for.
    RORA_LOG_ERROR("ScheduleWorker: the join of thread %s failed: %s", thread_.name().c_str(), e.what());
    return true;
  }
}

ScheduleWorker::ScheduleWorker(int joinMs) : joinMs_(joinMs > 0 ? joinMs : kJoinMs) {}

ScheduleWorker::~ScheduleWorker() {
  stop();
  // A thread that outlived the bounded join of stop must end before the worker is freed.
  if (threadStarted_.load() && Thread::current() != &thread_) {
    while (!joinThread()) wakeEvent_.Set();
  }
}

void ScheduleWorker::start() {
  running_.store(true);
  thread_.start(*this);
  threadStarted_.store(true);
}

void ScheduleWorker::post(const JobEventPtr& job, int action) {
  if (!job) return;
  {
    rtc::CritScope cs(&actionsLock_);
    actions_.push_back(PendingAction{job, action});
  }
  wakeEvent_.Set();
}

size_t ScheduleWorker::jobCount() const {
  rtc::CritScope cs(&jobsLock_);
  return jobs_.size();
}

void ScheduleWorker::stop() {
  if (!running_.exchange(false)) return;
  std::vector<PendingAction> droppedActions;
  {
    rtc::CritScope cs(&actionsLock_);
    droppedActions.swap(actions_);
  }
  std::vector<JobEventPtr> droppedJobs;
  {
    // Waits for a pass in progress; on the worker thread itself the lock is already held.
    rtc::CritScope cs(&jobsLock_);
    if (Thread::current() != &thread_) droppedJobs.swap(jobs_);
  }
  wakeEvent_.Set();
  if (threadStarted_.load() && Thread::current() != &thread_ && joinThread()) threadStarted_.store(false);
}

void ScheduleWorker::stopAsync() {
  if (running_.exchange(false)) wakeEvent_.Set();
}

void ScheduleWorker::run() {
  while (running_.load()) {
    int waitBound = kMaxWaitMs;
    // The actions are taken out first, so the two locks are never held together here.
    std::vector<PendingAction> pending;
    {
      rtc::CritScope ca(&actionsLock_);
      pending.swap(actions_);
    }
    {
      rtc::CritScope cj(&jobsLock_);
      for (auto& a : pending) {
        if (a.action == kAdd) {
          jobs_.push_back(a.job);
        } else if (a.action == kRemove) {
          auto it = std::find(jobs_.begin(), jobs_.end(), a.job);
          if (it != jobs_.end()) jobs_.erase(it);
        }
      }
    }
    pending.clear();
    bool stopped = false;
    {
      rtc::CritScope cj(&jobsLock_);
      for (size_t i = 0; i < jobs_.size();) {
        JobEventPtr job = jobs_[i];  // keeps the job alive while it runs
        if (!job) {
          jobs_.erase(jobs_.begin() + static_cast<long>(i));
          continue;
        }
        if (job->isAlive()) {
          int wait = 0;
          if (job->timeToRun(wait)) job->run();
          if (wait < waitBound) waitBound = wait;
        }
        if (!running_.load()) {
          // A handler stopped this worker: the pass ends here and the list is dropped.
          jobs_.clear();
          stopped = true;
          break;
        }
        if (!job->isAlive()) {
          jobs_.erase(jobs_.begin() + static_cast<long>(i));
        } else {
          ++i;
        }
      }
    }
    if (stopped || !running_.load()) break;
    bool noActions;
    {
      rtc::CritScope ca(&actionsLock_);
      noActions = actions_.empty();
    }
    if (noActions && waitBound > 0) wakeEvent_.Wait(waitBound);
  }
}

}  // namespace rora
