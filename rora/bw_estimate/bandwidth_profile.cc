/*
 * Holds the ladder of bitrate profiles and moves current_ along it as the measured bandwidth
 * changes. loadProfiles can replace the built-in table; selectProfile compares the bandwidth with
 * the current rate for the codec in use and hands over to decrease or increase, which are paced by
 * timers and votes. lock_ guards current_ and tableLock_ guards table_, while the id bounds,
 * counters and callback are atomics. selectProfile looks up profiles while it holds lock_, so code
 * that holds tableLock_ must not take lock_.
 */
#include "rora/bw_estimate/bandwidth_profile.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "rora/common/ordered_json.h"
#include "rora/common/redact.h"
#include "rora/common/rtc_log.h"

namespace rora {
namespace {

constexpr int kCodecH264 = 4;
constexpr int kCodecH265 = 5;

BandwidthProfilePtr makeProfile() { return new rtc::RefCountedObject<BandwidthProfile>(); }

struct BuiltIn {
  int id, fps, bitrate, hevcBitrate, audioBitrate, res;
};

// Rates must rise with the id, since the search in profileForCodec stops at the first fit from the
// top. The H.265 rate is 60 % of the H.264 one throughout.
constexpr BuiltIn kBuiltIn[] = {
    {1, 8, 30, 18, 32, 240},      {2, 10, 100, 60, 32, 240},    {3, 10, 200, 120, 32, 240},
    {4, 15, 300, 180, 32, 360},   {5, 15, 400, 240, 64, 360},   {6, 20, 500, 300, 64, 360},
    {7, 24, 600, 360, 64, 360},   {8, 24, 700, 420, 64, 360},   {9, 24, 800, 480, 64, 360},
    {10, 30, 900, 540, 64, 0},    {11, 30, 1000, 600, 64, 0},   {12, 30, 1100, 660, 64, 0},
    {13, 30, 1200, 720, 64, 0},   {14, 30, 1300, 780, 64, 0},   {15, 30, 1400, 840, 64, 0},
    {16, 30, 1500, 900, 64, 0},
};

// An integer member; false when missing, of another type or beyond 32 bits.
bool readInt(const OrderedJson& object, const char* key, int32_t& out) {
  const OrderedJson* value = object.find(key);
  if (!value || value->type() != OrderedJson::Type::Int) return false;
  const int64_t v = value->asInt();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

BandwidthProfileManager::BandwidthProfileManager()
    : increaseTimer_(new rtc::RefCountedObject<JobTimerShared>(500)),
      decreaseTimer_(new rtc::RefCountedObject<JobTimerShared>(1000)) {
  for (const BuiltIn& b : kBuiltIn) {
    BandwidthProfilePtr p = makeProfile();
    p->id = b.id;
    p->fps = b.fps;
    p->bitrate = b.bitrate;
    p->hevcBitrate = b.hevcBitrate;
    p->audioBitrate = b.audioBitrate;
    p->res = b.res;
    if (b.id <= 9) p->reserved = false;
    table_[b.id] = p;
  }
  current_ = table_[4];
  increaseTimer_->enable();
  decreaseTimer_->enable();
}

// Builds the whole list aside and swaps it in at the end, so a bad entry leaves the old table in
// force. current_ is not touched: it holds its old profile by reference count until a selection or
// setter replaces it.
bool BandwidthProfileManager::loadProfiles(const std::string& text, const std::string& key) {
  // The text carries the call's keys: only its redacted form is logged.
  const std::string shown = redactSecrets(text);
  OrderedJson root;
  if (!OrderedJson::parse(text, root) || !root.isObject()) {
    RORA_LOG("Config is not json:%s", shown.c_str());
    return false;
  }
  const OrderedJson* list = root.find(key);
  if (!list || !list->isArray()) {
    RORA_LOG("Profiles is not array:%s", shown.c_str());
    return false;
  }
  if (list->items().empty()) {
    RORA_LOG("Profiles Array empty");
    return false;
  }
  std::vector<BandwidthProfilePtr> loaded;
  for (const OrderedJson& item : list->items()) {
    if (!item.isObject()) {
      RORA_LOG("Profile is not object:%s", shown.c_str());
      return false;
    }
    BandwidthProfilePtr p = makeProfile();
    p->reserved = false;
    if (!readInt(item, "id", p->id)) {
      RORA_LOG("Invalid profile id:%s", shown.c_str());
      return false;
    }
    if (!readInt(item, "bitrate", p->bitrate)) {
      RORA_LOG("Invalid profile bitrate:%s", shown.c_str());
      return false;
    }
    // Uses the coefficient held at load time, so setIntervals has to come first for its values to
    // count here, as for the forced resolution below. A bitrate of 500 with 0.6 gives 300.
    if (!readInt(item, "hevcBitrate", p->hevcBitrate))
      p->hevcBitrate = static_cast<int32_t>(static_cast<float>(p->bitrate) * intervals_.hevcCoef);
    if (!readInt(item, "fps", p->fps)) {
      RORA_LOG("Invalid profile fps:%s", shown.c_str());
      return false;
    }
    if (!readInt(item, "res", p->res)) {
      RORA_LOG("Invalid profile res:%s", shown.c_str());
      p->res = 0;
    }
    if (intervals_.forcedResolution > 0) {
      p->res = intervals_.forcedResolution;
      RORA_LOG("Force resolution %d", intervals_.forcedResolution);
    }
    struct Optional {
      const char* key;
      int32_t* field;
      const char* message;
    } optional[] = {
        {"audioBitrate", &p->audioBitrate, "Invalid profile audioBitrate:%s"},
        {"audioSampleRate", &p->audioSampleRate, "Invalid profile audioSampleRate:%s"},
        {"audioFrameTime", &p->audioFrameTime, "Invalid profile audioFrameTime:%s"},
        {"requireRttMs", &p->requireRttMs, "Invalid profile requireRttMs:%s"},
        {"encId", &p->encId, "Invalid profile codecId:%s"},
        {"encType", &p->encType, "Invalid profile codecType:%s"},
        {"encLevel", &p->encLevel, "Invalid profile encoderLevel:%s"},
    };
    // Unlike id, bitrate and fps, a missing optional member does not reject the list; it is logged
    // and stands as 0.
    for (const Optional& o : optional) {
      if (!readInt(item, o.key, *o.field)) {
        *o.field = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        RORA_LOG(o.message, shown.c_str());
#pragma GCC diagnostic pop
      }
    }
    loaded.push_back(p);
  }
  int lowest = loaded.front()->id;
  int highest = loaded.front()->id;
  {
    rtc::CritScope cs(&tableLock_);
    table_.clear();
    for (const BandwidthProfilePtr& p : loaded) {
      // A repeated id replaces the earlier entry.
      table_[p->id] = p;
      lowest = std::min(lowest, p->id);
      highest = std::max(highest, p->id);
    }
    lowestId_ = lowest;
    highestId_ = highest;
    // A new table lifts any limit set before.
    limitId_ = highest;
  }
  return true;
}

void BandwidthProfileManager::dump() {
  rtc::CritScope cs(&tableLock_);
  RORA_LOG("Total video profile:%d, min:%d, max:%d, limit:%d", static_cast<int>(table_.size()),
           lowestId_.load(), highestId_.load(), limitId_.load());
  for (const auto& entry : table_) {
    const BandwidthProfile& p = *entry.second;
    RORA_LOG("[Id:%d, Bitrate:%d, HevcBitrate:%d, Fps:%d, res:%d, audioBitrate:%d]", p.id,
             p.bitrate, p.hevcBitrate, p.fps, p.res, p.audioBitrate);
  }
  RORA_LOG("Increase interval:%d, decrease interval:%d, increase step by step:%s",
           intervals_.increaseIntervalMs, intervals_.decreaseIntervalMs,
           intervals_.increaseStepByStep ? "true" : "false");
}

void BandwidthProfileManager::setIntervals(const BandwidthProfileIntervals& intervals) {
  intervals_ = intervals;
  increaseTimer_->setInterval(intervals.increaseIntervalMs);
  decreaseTimer_->setInterval(intervals.decreaseIntervalMs);
}

void BandwidthProfileManager::setCallback(BandwidthProfileManagerCb* callback) {
  callback_ = callback;
}

BandwidthProfilePtr BandwidthProfileManager::currentProfile() {
  rtc::CritScope cs(&lock_);
  return current_;
}

int BandwidthProfileManager::codecType() {
  // Loaded once, so that a callback cleared by another thread cannot turn null between the test
  // and the call. Its object must still outlive the call.
  BandwidthProfileManagerCb* callback = callback_.load();
  return callback ? callback->currentCodecType() : kCodecH264;
}

int BandwidthProfileManager::rateOf(const BandwidthProfile& p, int codecType) {
  return codecType == kCodecH265 ? p.hevcBitrate : p.bitrate;
}

BandwidthProfilePtr BandwidthProfileManager::profileById(int id) {
  rtc::CritScope cs(&tableLock_);
  auto it = table_.find(id);
  // The counted reference keeps the profile alive even if loadProfiles clears the table right
  // after.
  return it == table_.end() ? nullptr : it->second;
}

BandwidthProfilePtr BandwidthProfileManager::highestProfile() { return profileById(highestId_); }
BandwidthProfilePtr BandwidthProfileManager::lowestProfile() { return profileById(lowestId_); }
BandwidthProfilePtr BandwidthProfileManager::limitProfile() { return profileById(limitId_); }

bool BandwidthProfileManager::isLimited() { return highestProfile() != limitProfile(); }

BandwidthProfilePtr BandwidthProfileManager::profileFor(int bandwidthKbps) {
  return profileForCodec(bandwidthKbps, codecType());
}

// Picks the highest level whose rate fits. With the built-in H.264 rates, 450 gives level 5 (400),
// and 10 gives level 1 although its 30 does not fit, so low bandwidth still yields a profile. Null
// for other codecs.
BandwidthProfilePtr BandwidthProfileManager::profileForCodec(int bandwidthKbps, int codecType) {
  if (codecType != kCodecH264 && codecType != kCodecH265) return nullptr;
  BandwidthProfilePtr highest = highestProfile();
  if (highest && bandwidthKbps >= rateOf(*highest, codecType)) return highest;
  BandwidthProfilePtr lowest = lowestProfile();
  if (lowest && bandwidthKbps <= rateOf(*lowest, codecType)) return lowest;
  // Walks the table, not the id range: ids may lie far apart.
  rtc::CritScope cs(&tableLock_);
  for (auto it = table_.rbegin(); it != table_.rend(); ++it) {
    if (it->first > highestId_ || it->first < lowestId_) continue;
    if (rateOf(*it->second, codecType) <= bandwidthKbps) return it->second;
  }
  return nullptr;
}

void BandwidthProfileManager::setCurrentProfile(int id) {
  BandwidthProfilePtr p = profileById(id);
  if (!p) return;
  rtc::CritScope cs(&lock_);
  current_ = p;
}

// Moves the ceiling and leaves current_ alone, even when it lies above; increase then refuses to
// climb further. setProfileLimit moves both.
void BandwidthProfileManager::setMaxProfile(int id) {
  if (id > highestId_ || !profileById(id)) return;
  limitId_ = id;
}

void BandwidthProfileManager::setProfileLimit(int id) {
  BandwidthProfilePtr p = profileById(id);
  if (!p || id > highestId_) return;
  rtc::CritScope cs(&lock_);
  limitId_ = id;
  current_ = p;
}

void BandwidthProfileManager::setStartBitrate(int kbps) {
  BandwidthProfilePtr p = profileFor(kbps);
  if (!p) return;
  rtc::CritScope cs(&lock_);
  current_ = p;
}

BandwidthProfilePtr BandwidthProfileManager::selectProfile(int bandwidthKbps, int avgRttMs) {
  rtc::CritScope cs(&lock_);
  if (!current_) return nullptr;
  const int codec = codecType();
  if (codec != kCodecH264 && codec != kCodecH265) return current_;
  const int rate = rateOf(*current_, codec);
  if (bandwidthKbps < rate) {
    // Bounds the fall, by 200 kbit/s at first and 200 more after each drop in a row. From level 16
    // (1500) with 100 kbit/s measured, the targets are 1300, 900, 300 and then 100: levels 14, 10,
    // 4 and 2.
    decrease(std::max(bandwidthKbps, rate - 200 * (changeCount_ + 1)), codec);
    trackers_[2].reset();
    trackers_[3].reset();
  } else if (bandwidthKbps > rate) {
    if (increaseTimer_->isDue()) {
      increase(bandwidthKbps, avgRttMs, codec);
      // Restarted after refused attempts too, so a profile gains at most one vote per interval.
      increaseTimer_->restart();
    }
  }
  return current_;
}

void BandwidthProfileManager::decrease(int targetKbps, int codec) {
  if (current_->id == lowestId_ || !decreaseTimer_->isDue()) return;
  BandwidthProfilePtr target = profileForCodec(targetKbps, codec);
  if (!target) return;
  if (target->id != lowestId_) {
    current_ = target;
    ++changeCount_;
    return;
  }
  // The lowest level is taken on every third request for it; the two before leave current_ as it
  // is. increase clears the count when it moves up.
  if (++bottomCount_ % 3 == 0) {
    current_ = target;
    ++changeCount_;
  }
}

// Gates in order: ceiling, candidate, round-trip time, resolution, votes. A refusal at the first
// four leaves votes and changeCount_ untouched. Needs lock_ held and current_ set, as decrease
// does.
void BandwidthProfileManager::increase(int bandwidthKbps, int avgRttMs, int codec) {
  if (current_->id == highestId_ || current_->id >= limitId_) return;
  // Step by step looks for id + 1 exactly, so a gap in the ids ends the climb; the comparison with
  // the maximum avoids overflow in that sum. Otherwise the candidate may lie several levels up.
  BandwidthProfilePtr candidate = intervals_.increaseStepByStep
                                      ? (current_->id < std::numeric_limits<int32_t>::max()
                                             ? profileById(current_->id + 1) : nullptr)
                                      : profileForCodec(bandwidthKbps, codec);
  // The limit is the highest profile that may be selected, also when the bandwidth allows more.
  if (candidate && candidate->id > limitId_) candidate = profileById(limitId_);
  if (!candidate) return;
  if (candidate->requireRttMs > 0 && avgRttMs >= candidate->requireRttMs) return;
  BandwidthProfileManagerCb* callback = callback_.load();
  if (candidate->res > 0 && callback) {
    const int resolution = callback->currentResolution();
    if (resolution > 0 && resolution < candidate->res) return;
  }
  // The count must exceed the threshold: 0 moves on the first vote, 2 on the third. Votes stay on
  // the profile between calls.
  if (++candidate->increaseVotes > candidate->voteThreshold) {
    candidate->increaseVotes = 0;
    current_ = candidate;
    trackers_[2].reset();
    trackers_[3].reset();
    trackers_[0].setActive(true);
    // The wait before the next drop starts anew with the rise.
    decreaseTimer_->restart();
    bottomCount_ = 0;
  }
  // Reached also while votes are still too few, so the next fall is bounded to 200 kbit/s again.
  changeCount_ = 0;
}

// Returns kbit/s and leaves current_ alone. With 650 kbit/s on the built-in H.264 ladder and a
// resolution of 240, level 7 is blocked, as are 6, 5 and 4 (all 360), so level 3 sets the answer:
// 200. Without a callback or a profile it returns 0.
int BandwidthProfileManager::limitByRttAndResolution(int bandwidthKbps, int avgRttMs) {
  BandwidthProfileManagerCb* callback = callback_.load();
  if (!callback) return 0;
  const int codec = codecType();
  BandwidthProfilePtr p = profileForCodec(bandwidthKbps, codec);
  if (!p) return 0;
  const int resolution = callback->currentResolution();
  if (resolution == 0) return bandwidthKbps;
  bool stepped = false;
  for (;;) {
    const bool rttBlocks = p->requireRttMs > 0 && p->requireRttMs <= avgRttMs;
    const bool resBlocks = p->res > 0 && p->res > resolution;
    if (!rttBlocks && !resBlocks) break;
    if (p->id == std::numeric_limits<int32_t>::min()) break;
    // A gap in the ids ends the walk, even on a level that is still blocked.
    BandwidthProfilePtr lower = profileById(p->id - 1);
    if (!lower) break;
    p = lower;
    stepped = true;
  }
  return stepped ? std::min(bandwidthKbps, rateOf(*p, codec)) : bandwidthKbps;
}

}  // namespace rora
