// Small lock-free value holders shared between engine threads. Every operation is sequentially
// consistent; each holder remembers the value it was built with so `reset` can restore it.
#pragma once

#include <atomic>
#include <cstdint>

namespace rora {

template <typename T>
class AtomicValue {
 public:
  explicit AtomicValue(T value = 0) : value_(value), initial_(value) {}
  AtomicValue(const AtomicValue&) = delete;
  AtomicValue& operator=(const AtomicValue&) = delete;

  T get() const { return value_.load(); }
  // Stores `v` and returns the value read back after the store.
  T set(T v) {
    value_.exchange(v);
    return value_.load();
  }
  // Stores `v` and returns the previous value.
  T exchange(T v) { return value_.exchange(v); }
  bool equals(T v) const { return value_.load() == v; }
  // Stores `desired` only while the value is `expected`; true when it stored.
  bool compareExchange(T expected, T desired) { return value_.compare_exchange_strong(expected, desired); }

  // The new value.
  T increment() { return static_cast<T>(value_.fetch_add(1) + 1); }
  T decrement() { return static_cast<T>(value_.fetch_sub(1) - 1); }
  // The previous value.
  T fetchAdd(T n) { return value_.fetch_add(n); }

  // Restores the initial value; returns the previous one.
  T reset() { return value_.exchange(initial_); }

 private:
  std::atomic<T> value_;
  const T initial_;
};

// A byte; its increment/decrement serve as a try-enter marker (increment, and when the result is
// not 1, decrement again and back off).
class AtomicFlag : public AtomicValue<int8_t> {
 public:
  using AtomicValue::AtomicValue;
};

class AtomicCounter : public AtomicValue<int32_t> {
 public:
  using AtomicValue::AtomicValue;
};

class AtomicInt64 : public AtomicValue<int64_t> {
 public:
  using AtomicValue::AtomicValue;
};

}  // namespace rora
