// Locks of the real-time kit: a re-entrant critical section (callbacks are raised under locks)
// and a reader/writer lock.
#pragma once

#include <mutex>
#include <shared_mutex>

namespace rtc {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() const { mutex_.lock(); }
  bool TryEnter() const { return mutex_.try_lock(); }
  void Leave() const { mutex_.unlock(); }

  // For std::unique_lock with std::try_to_lock.
  void unlock() const { Leave(); }
  bool try_lock() const { return TryEnter(); }

 private:
  mutable std::recursive_mutex mutex_;
};

class CritScope {
 public:
  explicit CritScope(const CriticalSection* cs) : cs_(cs) { cs_->Enter(); }
  ~CritScope() { cs_->Leave(); }
  CritScope(const CritScope&) = delete;
  CritScope& operator=(const CritScope&) = delete;

 private:
  const CriticalSection* cs_;
};

}  // namespace rtc

namespace webrtc {

class RWLockWrapper {
 public:
  void AcquireLockExclusive() { mutex_.lock(); }
  void ReleaseLockExclusive() { mutex_.unlock(); }
  void AcquireLockShared() { mutex_.lock_shared(); }
  void ReleaseLockShared() { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
};

class ReadLockScoped {
 public:
  explicit ReadLockScoped(RWLockWrapper& lock) : lock_(lock) { lock_.AcquireLockShared(); }
  ~ReadLockScoped() { lock_.ReleaseLockShared(); }
  ReadLockScoped(const ReadLockScoped&) = delete;
  ReadLockScoped& operator=(const ReadLockScoped&) = delete;

 private:
  RWLockWrapper& lock_;
};

class WriteLockScoped {
 public:
  explicit WriteLockScoped(RWLockWrapper& lock) : lock_(lock) { lock_.AcquireLockExclusive(); }
  ~WriteLockScoped() { lock_.ReleaseLockExclusive(); }
  WriteLockScoped(const WriteLockScoped&) = delete;
  WriteLockScoped& operator=(const WriteLockScoped&) = delete;

 private:
  RWLockWrapper& lock_;
};

}  // namespace webrtc
