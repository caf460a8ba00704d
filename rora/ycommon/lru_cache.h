// A least-recently-used map of fixed capacity. It takes no lock: its owner locks around calls.
#pragma once

#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

namespace rora {

template <class Key, class Value, template <class...> class Map = std::unordered_map>
class lru_cache_using_std {
 public:
  enum PutMode { kNone = 0, kInsertOnly = 1, kUpdateOnly = 2, kInsertOrUpdate = 3 };
  enum PutResult { kDone = 0, kModeNone = 100, kKeyExists = 101, kKeyMissing = 102 };

  explicit lru_cache_using_std(int capacity) : capacity_(capacity) {}
  virtual ~lru_cache_using_std() = default;

  // 0 done; 100 for mode 0; 101 when inserting only and the key exists; 102 when updating only
  // and the key is missing.
  int put(const Key& key, const Value& value, int mode) {
    if (mode == kNone) return kModeNone;
    auto it = map_.find(key);
    if (it != map_.end()) {
      if (mode == kInsertOnly) return kKeyExists;
      it->second->second = value;
      entries_.splice(entries_.end(), entries_, it->second);
      return kDone;
    }
    if (mode == kUpdateOnly) return kKeyMissing;
    while (!entries_.empty() && static_cast<int>(entries_.size()) >= capacity_) {
      map_.erase(entries_.front().first);
      entries_.pop_front();
    }
    entries_.emplace_back(key, value);
    map_[key] = std::prev(entries_.end());
    return kDone;
  }

  // True when the key exists; it becomes the most recently used.
  bool touch(const Key& key) {
    auto it = map_.find(key);
    if (it == map_.end()) return false;
    entries_.splice(entries_.end(), entries_, it->second);
    return true;
  }

  // Test seam: tests read a value without making it the most recent. The value when present.
  bool peek(const Key& key, Value& value) const {
    auto it = map_.find(key);
    if (it == map_.end()) return false;
    value = it->second->second;
    return true;
  }

  virtual size_t size() const { return map_.size(); }  // Read by tests: what the capacity keeps

 private:
  using Entries = std::list<std::pair<Key, Value>>;
  const int capacity_;
  Entries entries_;  // least recently used first
  Map<Key, typename Entries::iterator> map_;
};

}  // namespace rora
