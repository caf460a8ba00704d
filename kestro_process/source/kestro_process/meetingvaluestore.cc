/*
 * Keeps keyed values and transcript records, plus a list of callbacks per event number, all behind
 * one mutex. Getters return copies, so callers hold no reference into the maps, though the record
 * objects themselves stay shared with the store. A key never set reads as empty text, 0, or true
 * for a flag.
 */
#include "kestro_process/source/kestro_process/meetingvaluestore.h"

#include <algorithm>
#include <cstdlib>

namespace kestro_native {

// The instance is never deleted, so it can still be used while other static objects are destroyed
// at exit.
MeetingValueStore& MeetingValueStore::instance() {
  static MeetingValueStore* store = new MeetingValueStore();
  return *store;
}

void MeetingValueStore::setNote(const std::string& key, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  notes_[key] = text;
}

std::string MeetingValueStore::getNote(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = notes_.find(key);
  return it == notes_.end() ? std::string() : it->second;
}

// A record with a msgId already present replaces the earlier one, so an updated message does not
// appear twice. Null is ignored.
void MeetingValueStore::setRecord(const std::string& key, const std::shared_ptr<YTranscriptMsgData>& record) {
  if (!record) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto room = records_[key];
  room[record->msgId] = record;
  records_[key] = std::move(room);
}

std::vector<std::shared_ptr<YTranscriptMsgData>> MeetingValueStore::getRecords(const std::string& key) {
  std::vector<std::shared_ptr<YTranscriptMsgData>> out;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = records_.find(key);
    if (it == records_.end()) return out;
    for (const auto& [id, record] : it->second) out.push_back(record);
  }
  // Sorting runs on the local list, outside the lock. The comparison is numeric, so "9" comes
  // before "10", and records with equal times stay in ascending msgId order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::strtoll(a->ts.c_str(), nullptr, 10) < std::strtoll(b->ts.c_str(), nullptr, 10);
  });
  return out;
}

void MeetingValueStore::setString(const std::string& key, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  strings_[key] = text;
}

std::string MeetingValueStore::getString(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = strings_.find(key);
  return it == strings_.end() ? std::string() : it->second;
}

void MeetingValueStore::setInt(const std::string& key, int value) {
  std::lock_guard<std::mutex> lock(mutex_);
  ints_[key] = value;
}

int MeetingValueStore::getInt(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Reading an unknown key also inserts it with 0.
  return ints_[key];
}

void MeetingValueStore::setFlag(const std::string& key, bool value) {
  std::lock_guard<std::mutex> lock(mutex_);
  flags_[key] = value;
}

bool MeetingValueStore::getFlag(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = flags_.find(key);
  return it == flags_.end() ? true : it->second;
}

void MeetingValueStore::setTranscriptOn(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  transcriptOn_ = on;
}

bool MeetingValueStore::transcriptOn() {
  std::lock_guard<std::mutex> lock(mutex_);
  return transcriptOn_;
}

void MeetingValueStore::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  notes_.clear();
  records_.clear();
  strings_.clear();
  ints_.clear();
  transcriptOn_ = false;
}

void MeetingValueStore::addListener(const Listener& listener, int event) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto list = listeners_[event];
  list.push_back(listener);
  listeners_[event] = std::move(list);
}

// Callbacks run on the caller's thread from a copied list, so they may call the store again
// without deadlocking on mutex_. A listener added meanwhile first runs at the next notify.
void MeetingValueStore::notify(ARequestListener* sender, int event, const MeetingEventArgs& args) {
  std::vector<Listener> list;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    list = listeners_[event];
  }
  for (const Listener& listener : list) {
    Listener copy = listener;
    if (copy) copy(sender, args);
  }
}

}  // namespace kestro_native
