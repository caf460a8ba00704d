/*
 * Turns bitrate updates, encode and decode times and partner requests into a target quality and a
 * cap on it, and tells the owner through callbacks. onBitrateChanged picks a table row: a lower
 * one is applied there after its hold, a higher one is only parked in pending_ until Process
 * raises to it. The checks move separate limits and collect reason bits; Process merges the
 * limits, reports a change and cuts the target if needed. Targets and limits are atomics shared by
 * these paths, while lock_ guards the table and the checks. setupConfigs has to come first, since
 * bitrate updates and the encode check do nothing with an empty table.
 */
#include "rora/conference/groupcall/group_call_quality_controller.h"

#include <algorithm>

#include "platform/rtc/checks.h"
#include "platform/rtc/logging.h"
#include "platform/rtc/time_utils.h"
#include "rora/common/rtc_log.h"

namespace rora {
namespace {

// kNoVideoQuality ranks below every id; the log lines show it as -1.
int rank(QualityId id) { return id == kNoVideoQuality ? -1 : static_cast<int>(id); }
// Compare ids through rank: as a raw number kNoVideoQuality (255) would come out above every real
// quality.
bool below(QualityId a, QualityId b) { return rank(a) < rank(b); }
QualityId lowest(QualityId a, QualityId b) { return below(b, a) ? b : a; }

}  // namespace

// Section kind 2 fills minimum, required bitrate and size; kind 1 fills only the required bitrate
// and leaves the minimum at 0. A section without layers gives an empty table.
QualityTable buildShareScreenQualityTable(const GroupVideoProfile& section, bool accumulate, int baseWidth,
                                          int baseHeight) {
  QualityTable out;
  const int temporal = section.temporalNum;
  const int spatial = std::min<int>(section.layerCount, static_cast<int>(section.layers.size()));
  if (temporal == 0 || spatial == 0) return out;
  uint32_t sum = 0;
  uint32_t minimum = 0;
  uint32_t required = 0;
  for (int i = 0; i < spatial; ++i) {
    const SpatialLayer& layer = section.layers[static_cast<size_t>(i)];
    for (int j = 0; j < temporal; ++j) {
      QualityRow row;
      // The factor 3 is fixed, so with two temporal layers the ids run 0, 1, 3, 4. An id is
      // therefore not a row index; use indexOf to get from one to the other.
      row.qualityId = static_cast<QualityId>(3 * i + j);
      const int shift = temporal - 1 - j;
      // Each temporal layer below the top halves the bitrate: 900000 bit/s with three layers gives
      // 225, 450, 900. Negative bitrates count as 0, and the shift is capped because shifting a
      // 32-bit value by 32 or more is undefined.
      const uint32_t w = (static_cast<uint32_t>(std::max(0, layer.bitrate)) / 1000) >> std::min(shift, 31);
      if (section.kind == 2) {
        if (accumulate) {
          // The minimum uses the sum of the rows before this one, so it must be read before sum
          // grows. With shares 225, 450, 900 and a layer minimum of 50 kbit/s, the minimums are
          // 50, 275, 725 and the required bitrates 225, 675, 1575.
          minimum = sum + static_cast<uint32_t>(std::max(0, layer.minBitrate)) / 1000;
          required = sum + w;
          sum += w;
        } else {
          minimum = w;
          required = w;
        }
        const int den = layer.factorDen != 0 ? layer.factorDen : 1;
        row.width = static_cast<uint16_t>(baseWidth * layer.factorNum / den);
        row.height = static_cast<uint16_t>(baseHeight * layer.factorNum / den);
      } else if (section.kind == 1) {
        required = w;
        // Adds the full bitrate of the layer just below, not of all lower layers. With layers of
        // 200 and 800 kbit/s and two temporal layers, ids 3 and 4 require 600 and 1000.
        if (i >= 1) required += static_cast<uint32_t>(std::max(0, section.layers[static_cast<size_t>(i - 1)].bitrate)) / 1000;
      }
      row.bitrate = static_cast<int32_t>(minimum);
      row.bitrateKbps = static_cast<int32_t>(required);
      out.push_back(row);
    }
  }
  return out;
}

QualityBitrateRange qualityTableRange(const QualityTable& table, float paddingRatio) {
  QualityBitrateRange r;
  if (table.empty()) return r;
  r.minKbps = table.front().bitrate;
  r.maxKbps = static_cast<int>(static_cast<float>(table.back().bitrateKbps) * (1.0f + paddingRatio));
  return r;
}

QualityBitrateRange qualityTableRange(const QualityTable& table, float paddingRatio, QualityId qualityId) {
  QualityBitrateRange r;
  if (table.empty()) return r;
  r.minKbps = table.front().bitrate;
  size_t row = 0;
  // Row 0 is already the default, so it needs no test, and stopping at 1 keeps the unsigned index
  // from wrapping. An id that is not in the table also ends up at row 0.
  for (size_t i = table.size() - 1; i >= 1; --i) {
    if (table[i].qualityId == qualityId) {
      row = i;
      break;
    }
  }
  r.maxKbps = static_cast<int>(static_cast<float>(table[row].bitrateKbps) * (1.0f + paddingRatio));
  return r;
}

GroupCallQualityController::GroupCallQualityController(Callback* callback, const Options& options)
    : callback_(callback), options_(options) {
  RTC_CHECK(callback_);
}

// Call with lock_ held. An empty table still replaces the old one, but the limits then keep their
// values. The current target is not touched, so it climbs from where it stands.
void GroupCallQualityController::installTable(const QualityTable& table, int maxEncodeAllowMs,
                                              int maxDecodeAllowMs) {
  maxEncodeAllowMs_ = maxEncodeAllowMs;
  maxDecodeAllowMs_ = maxDecodeAllowMs;
  config_ = table;
  if (config_.empty()) return;
  RORA_LOG("Setup quality/bitrate configs:");
  for (const auto& p : config_)
    RORA_LOG("--- id=%d, minRequireBitrateKbps=%d, requireBitrateKbps=%d, res=%dx%d", p.qualityId, p.bitrate,
             p.bitrateKbps, p.width, p.height);
  const QualityId top = config_.back().qualityId;
  ownerLimit_.store(top);
  encodeLimit_.store(top);
  partnersLimit_.store(top);
  receiveLimit_.store(3);
}

void GroupCallQualityController::setupConfigs(const QualityTable& table, int maxEncodeAllowMs, int maxDecodeAllowMs) {
  rtc::CritScope l(&lock_);
  installTable(table, maxEncodeAllowMs, maxDecodeAllowMs);
  if (config_.empty()) return;
  // Stored directly, so the next Process sees no change and reports nothing unless a limit has
  // moved since.
  limit_.store(lowest(partnersLimit_.load(), encodeLimit_.load()));
}

void GroupCallQualityController::setupConfigs(const QualityTable& table, int maxEncodeAllowMs, int maxDecodeAllowMs,
                                              QualityId initialPartnerLimit) {
  rtc::CritScope l(&lock_);
  installTable(table, maxEncodeAllowMs, maxDecodeAllowMs);
  if (config_.empty()) return;
  partnersLimit_.store(initialPartnerLimit);
  limit_.store(lowest(initialPartnerLimit, encodeLimit_.load()));
  // Reported here because limit_ already holds the value and Process would see no change. The
  // callback runs with lock_ held.
  callback_->OnRequestVideoQualitySendingLimit(limit_.load(), kPartnerDown);
}

// A copy lets onBitrateChanged walk the rows and call back without holding lock_.
QualityTable GroupCallQualityController::tableCopy() const {
  rtc::CritScope l(&lock_);
  return config_;
}

void GroupCallQualityController::onBitrateChanged(uint32_t bitrateBps) {
  const QualityTable table = tableCopy();
  if (table.empty()) return;
  const uint32_t kbps = bitrateBps / 1000;
  bitrateKbps_.store(kbps);
  // Climbs while the next row's minimum is met. With minimums 50, 275, 725, a bitrate of 400
  // kbit/s stops at row 1. Row 0 is used even below its own minimum, so low bitrate never turns
  // video off.
  size_t i = 0;
  while (i + 1 < table.size() && static_cast<int64_t>(kbps) >= table[i + 1].bitrate) ++i;
  const QualityId candidate = table[i].qualityId;
  const QualityId current = quality_.load();
  if (below(current, candidate)) {
    if (below(limit_.load(), candidate)) return;
    increase_.setRunning(true);
    decrease_.stop();
    pending_.store(candidate);
  } else if (below(candidate, current)) {
    increase_.stop();
    decrease_.setRunning(true);
    // The hold is tested only here, so a delayed decrease takes effect on a later bitrate update,
    // not in Process.
    if (!decrease_.hasElapsedOrZero(options_.decreaseHoldMs)) return;
    quality_.store(candidate);
    // Without this, Process could climb back to an older, higher pending quality.
    pending_.store(candidate);
    RORA_LOG("**** DECREASE SENDING TARGET QUALITY for bitrate_kbit=%u, quality_id_=%d", kbps, candidate);
    callback_->OnRequestVideoQualitySending(candidate);
    decrease_.stop();
  }
}

void GroupCallQualityController::Process() {
  QualityId newLimit = lowest(lowest(partnersLimit_.load(), encodeLimit_.load()), ownerLimit_.load());
  if (newLimit == kNoVideoQuality && options_.noVideoLimitSendsLowest) newLimit = 0;
  if (newLimit != limit_.load()) {
    limit_.store(newLimit);
    // Taking and clearing the bits in one step reports each once. A reason whose limit did not
    // move the combined one stays set and goes out with the next change.
    callback_->OnRequestVideoQualitySendingLimit(newLimit, reasons_.exchange(0));
    // A limit below the target cuts it at once, without the decrease hold. pending_ is lowered
    // too, so the old goal is dropped.
    if (below(newLimit, quality_.load())) {
      quality_.store(newLimit);
      pending_.store(newLimit);
      callback_->OnRequestVideoQualitySending(newLimit);
      return;
    }
  }
  const QualityId pending = pending_.load();
  // The limit is tested again because it may have fallen since pending_ was stored; the raise then
  // waits until the limit allows it.
  if (pending != quality_.load() && increase_.isRunning() && increase_.hasElapsed(options_.increaseHoldMs) &&
      !below(limit_.load(), pending)) {
    quality_.store(pending);
    RORA_LOG("**** INCREASE SENDING TARGET QUALITY: %d", pending);
    callback_->OnRequestVideoQualitySending(pending);
    increase_.stop();
  }
}

// The lock is held throughout, so the receive limit callback from checkDecode runs under it.
void GroupCallQualityController::checkQuality(const groupcall::PeerStats& stats) {
  rtc::CritScope l(&lock_);
  checkEncode(stats);
  checkDecode(stats);
}

void GroupCallQualityController::checkQuality(const groupcall::PeerStats& stats,
                                              const std::vector<QualityId>& partnerRequests) {
  rtc::CritScope l(&lock_);
  checkPartners(partnerRequests);
  checkEncode(stats);
  checkDecode(stats);
}

// The highest request wins: kNoVideoQuality, 3 and 1 give 3. Raising is immediate, with
// partnerRaise_ serving only as a flag, while lowering must outlast its hold.
void GroupCallQualityController::checkPartners(const std::vector<QualityId>& requests) {
  const QualityId limit = partnersLimit_.load();
  QualityId wanted = kNoVideoQuality;
  if (requests.empty()) {
    if (!options_.noRequestsMeanNoVideo) return;
    partnerRaise_.stop();
    partnerLower_.setRunning(true);
  } else {
    wanted = requests.front();
    for (QualityId q : requests)
      if (below(wanted, q)) wanted = q;
    if (below(limit, wanted)) {
      partnerRaise_.setRunning(true);
      partnerLower_.stop();
    } else if (below(wanted, limit)) {
      partnerRaise_.stop();
      partnerLower_.setRunning(true);
    } else {
      // A request equal to the limit cancels a lowering in progress, so the hold has to start
      // over.
      partnerRaise_.stop();
      partnerLower_.stop();
    }
  }
  if (partnerLower_.isRunning() && partnerLower_.hasElapsed(options_.partnerLowerHoldMs)) {
    if (!requests.empty())
      RORA_LOG("Decrease limit send quality id by partners request: %d --> %d", rank(limit), rank(wanted));
    // Takes the latest wanted value, not the one that started the hold: with limit 5, requests of
    // 3 and then 1 at expiry lower it straight to 1.
    partnersLimit_.store(wanted);
    reasons_.fetch_or(kPartnerDown);
  } else if (partnerRaise_.isRunning()) {
    RORA_LOG("Increase limit send quality id by partner request: %d --> %d", rank(limit), rank(wanted));
    partnersLimit_.store(wanted);
    reasons_.fetch_or(kPartnerUp);
  }
}

int GroupCallQualityController::indexOf(QualityId qualityId) const {
  for (size_t i = 0; i < config_.size(); ++i)
    if (config_[i].qualityId == qualityId) return static_cast<int>(i);
  return -1;
}

void GroupCallQualityController::checkEncode(const groupcall::PeerStats& stats) {
  const int cur = indexOf(quality_.load());
  const int lim = indexOf(encodeLimit_.load());
  // A target of kNoVideoQuality is not in the table, so encode times are ignored while no video is
  // sent.
  if (cur < 0 || lim < 0) return;
  const int encodeTime = stats.avgEncodeTimeMs.load();
  if (encodeTime > maxEncodeAllowMs_) {
    encodeSlow_.setRunning(true);
    encodeStable_.stop();
    uint64_t unlogged = 0;
    if (highEncodeLog_.note(rtc::TimeMillis(), unlogged))
      RTC_LOG(LS_WARNING) << "High encode time detected: averageEncodeTimeMs=" << encodeTime
                          << RefusalLog::unloggedSuffix(unlogged);
  } else {
    encodeSlow_.stop();
    encodeStable_.setRunning(true);
  }
  int32_t elapsed = 0;
  if (encodeSlow_.hasElapsedGet(kSlowHoldMs, elapsed)) {
    RTC_LOG(LS_WARNING) << "Encode slow detected for: " << elapsed;
    if (cur == 0 && lim == 0) return;
    // Steps down from the row being sent, not from the old limit: sending row 2 under a limit at
    // row 5 gives row 1. Going from 5 to 4 would not relieve the encoder.
    encodeLimit_.store(config_[static_cast<size_t>(std::max(cur - 1, 0))].qualityId);
    reasons_.fetch_or(kEncodeDown);
    encodeSlow_.stop();
    encodeStable_.stop();
    return;
  }
  // The count is not reset by a later decrease, so after four raises the encode limit can only
  // fall.
  if (encodeIncreases_ >= kMaxRaises) return;
  // Each raise needs a longer stable time: 15, 30, 45, then 60 seconds.
  const int32_t wait = (encodeIncreases_ + 1) * kStablePeriodMs;
  if (encodeStable_.hasElapsed(wait) && lim + 1 < static_cast<int>(config_.size())) {
    RORA_LOG("Encoder time is stable for: %d", wait);
    encodeLimit_.store(config_[static_cast<size_t>(lim + 1)].qualityId);
    reasons_.fetch_or(kEncodeUp);
    encodeSlow_.stop();
    encodeStable_.stop();
    ++encodeIncreases_;
  }
}

void GroupCallQualityController::checkDecode(const groupcall::PeerStats& stats) {
  const auto partners = stats.partners();
  int maxDecode = 0;
  int top = 0;
  for (const auto& p : partners) {
    // A partner that left is no longer decoded: its last figures would hold the limit down.
    if (!p->isActive()) continue;
    maxDecode = std::max(maxDecode, p->videoDecodeAvgTime);
    // The level of the layers received from the partner.
    top = std::max(top, static_cast<int>(p->receiveQualityLevel.get()));
  }
  if (maxDecode > maxDecodeAllowMs_) {
    decodeSlow_.setRunning(true);
    decodeStable_.stop();
    uint64_t unlogged = 0;
    if (highDecodeLog_.note(rtc::TimeMillis(), unlogged))
      RTC_LOG(LS_WARNING) << "High decode time detected: maxAverageDecodeTimeAllPartner=" << maxDecode
                          << RefusalLog::unloggedSuffix(unlogged);
  } else {
    decodeSlow_.stop();
    decodeStable_.setRunning(true);
  }
  int32_t elapsed = 0;
  if (decodeSlow_.hasElapsedGet(kSlowHoldMs, elapsed)) {
    RTC_LOG(LS_WARNING) << "Decode slow detected for: " << elapsed;
    // Below level 2 there is no lower level to ask for.
    if (top < 2) return;
    // Based on the highest level actually received, so receiving level 3 sets the limit to 2.
    receiveLimit_.store(static_cast<uint8_t>(top - 1));
    callback_->OnRequestVideoQualityReceivingLimit(receiveLimit_.load());
    decodeSlow_.stop();
    decodeStable_.stop();
    return;
  }
  // Same growing waits and cap of four as for encoding, with a separate count. At level 3 nothing
  // is raised and no raise is used up.
  if (decodeIncreases_ < kMaxRaises && decodeStable_.hasElapsed((decodeIncreases_ + 1) * kStablePeriodMs) &&
      receiveLimit_.load() != 3) {
    receiveLimit_.store(static_cast<uint8_t>(receiveLimit_.load() + 1));
    callback_->OnRequestVideoQualityReceivingLimit(receiveLimit_.load());
    decodeStable_.stop();
    ++decodeIncreases_;
  }
}

// Moves ownerLimit_; partnersLimit_ belongs to checkPartners. The old value is read first to tell
// the direction, and an equal value adds no reason.
void GroupCallQualityController::setPartnerLimit(QualityId qualityId) {
  const QualityId owner = ownerLimit_.load();
  if (below(owner, qualityId)) reasons_.fetch_or(kOwnerUp);
  if (below(qualityId, owner)) reasons_.fetch_or(kOwnerDown);
  ownerLimit_.store(qualityId);
}

void GroupCallQualityController::onPartnerQualityRequest(QualityId qualityId) {
  const QualityId target = quality_.load();
  // kNoVideoQuality ranks below every target, so such a request is ignored here.
  if (!below(target, qualityId) || below(limit_.load(), qualityId)) return;
  RORA_LOG("Force increase video quality id by partner: %d --> %d", rank(target), rank(qualityId));
  reasons_.fetch_or(kPartnerUp);
  // Kept equal to the target, as Process would otherwise apply an older pending quality over this
  // one.
  pending_.store(qualityId);
  quality_.store(qualityId);
  callback_->OnRequestVideoQualitySending(qualityId);
}

}  // namespace rora
