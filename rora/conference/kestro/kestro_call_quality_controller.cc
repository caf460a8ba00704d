#include "rora/conference/kestro/kestro_call_quality_controller.h"

#include <algorithm>

#include "platform/rtc/checks.h"
#include "rora/common/rtc_log.h"

namespace rora {

KestroCallQualityController::KestroCallQualityController(Callback* callback) : callback_(callback) {
  RTC_CHECK(callback_);
}

void KestroCallQualityController::setupConfigs(const Profiles& table, int maxEncodeTimeMs, int maxDecodeTimeMs,
                                               int8_t initialPartnerLimit) {
  rtc::CritScope l(&lock_);
  maxEncodeTimeMs_ = maxEncodeTimeMs;
  maxDecodeTimeMs_ = maxDecodeTimeMs;
  table_ = table;
  hasTable_.store(!table_.empty());
  if (table_.empty()) return;
  RORA_LOG("Setup quality/bitrate configs:");
  for (const auto& p : table_)
    RORA_LOG("--- id=%d, minRequireBitrateKbps=%d, requireBitrateKbps=%d, res=%dx%d", p.qualityId, p.bitrate,
             p.bitrateKbps, p.width, p.height);
  const int8_t best = static_cast<int8_t>(table_.back().qualityId);
  muteLimit_.store(best);
  encodeLimit_.store(best);
  partnerLimit_.store(initialPartnerLimit);
  limit_.store(std::min(initialPartnerLimit, best));
  callback_->OnRequestVideoQualitySendingLimit(limit_.load(), kPartnerDown);
  receiveLimit_.store(3);
}

void KestroCallQualityController::onBitrateChanged(uint32_t bitrateBps) {
  Profiles table;
  {
    rtc::CritScope l(&lock_);
    if (table_.empty()) return;
    table = table_;
  }
  const uint32_t kbps = bitrateBps / 1000;
  bitrateKbps_.store(static_cast<int32_t>(kbps));
  size_t i = 0;
  while (i + 1 < table.size() && !(static_cast<int64_t>(kbps) < table[i + 1].bitrate)) ++i;
  const int8_t id = static_cast<int8_t>(table[i].qualityId);
  const int8_t target = target_.load();
  if (id > target) {
    if (id > limit_.load()) return;
    increaseHold_.setRunning(true);
    next_.store(id);
  } else if (id < target) {
    increaseHold_.stop();
    target_.store(id);
    next_.store(id);
    RORA_LOG("**** DECREASE SENDING TARGET QUALITY for bitrate_kbit=%u, quality_id_=%d", kbps, id);
    callback_->OnRequestVideoQualitySending(id);
  }
}

void KestroCallQualityController::Process() {
  const int8_t newLimit = std::min({partnerLimit_.load(), encodeLimit_.load(), muteLimit_.load()});
  if (newLimit != limit_.load()) {
    limit_.store(newLimit);
    callback_->OnRequestVideoQualitySendingLimit(newLimit, reasons_.exchange(0));
    if (newLimit < target_.load()) {
      target_.store(newLimit);
      next_.store(newLimit);
      callback_->OnRequestVideoQualitySending(newLimit);
      return;
    }
  }
  const int8_t next = next_.load();
  if (next != target_.load() && increaseHold_.hasElapsed(1000) && next <= limit_.load()) {
    target_.store(next);
    RORA_LOG("**** INCREASE SENDING TARGET QUALITY: %d", next);
    callback_->OnRequestVideoQualitySending(next);
    increaseHold_.stop();
  }
}

void KestroCallQualityController::checkEncodeAndDecode(const groupcall::PeerStats& stats) {
  rtc::CritScope l(&lock_);
  checkEncode(stats);
  checkDecode(stats);
}

void KestroCallQualityController::checkAll(const groupcall::PeerStats& stats,
                                           const std::vector<int8_t>& partnerRequests) {
  rtc::CritScope l(&lock_);
  checkPartners(partnerRequests);
  checkEncode(stats);
  checkDecode(stats);
}

void KestroCallQualityController::checkPartners(const std::vector<int8_t>& requests) {
  const int8_t limit = partnerLimit_.load();
  int8_t wanted = -1;
  if (requests.empty()) {
    partnerUp_.stop();
    partnerDown_.setRunning(true);
  } else {
    wanted = *std::max_element(requests.begin(), requests.end());
    if (wanted > limit) {
      partnerUp_.setRunning(true);
      partnerDown_.stop();
    } else if (wanted < limit) {
      partnerDown_.setRunning(true);
      partnerUp_.stop();
    } else {
      partnerUp_.stop();
      partnerDown_.stop();
    }
  }
  if (partnerDown_.hasElapsed(15000)) {
    if (!requests.empty())
      RORA_LOG("Decrease limit send quality id by partners request: %d --> %d", limit, wanted);
    partnerLimit_.store(wanted);
    reasons_.fetch_or(kPartnerDown);
  } else if (partnerUp_.isRunning()) {
    RORA_LOG("Increase limit send quality id by partner request: %d --> %d", limit, wanted);
    partnerLimit_.store(wanted);
    reasons_.fetch_or(kPartnerUp);
  }
}

int KestroCallQualityController::indexOf(int8_t qualityId) const {
  for (size_t i = 0; i < table_.size(); ++i)
    if (static_cast<int8_t>(table_[i].qualityId) == qualityId) return static_cast<int>(i);
  return -1;
}

void KestroCallQualityController::checkEncode(const groupcall::PeerStats& stats) {
  const int idxTarget = indexOf(target_.load());
  const int idxLimit = indexOf(encodeLimit_.load());
  if (idxTarget < 0 || idxLimit < 0) return;
  const int encodeTime = stats.avgEncodeTimeMs.load();
  if (encodeTime > maxEncodeTimeMs_) {
    encodeHigh_.setRunning(true);
    encodeNormal_.stop();
    RORA_LOG("High encode time detected: averageEncodeTimeMs=%d", encodeTime);
  } else {
    encodeHigh_.stop();
    encodeNormal_.setRunning(true);
  }
  int32_t elapsed = 0;
  if (encodeHigh_.hasElapsedGet(3000, elapsed)) {
    RORA_LOG("Encode slow detected for: %d", elapsed);
    if (idxTarget == 0 && idxLimit == 0) return;
    encodeLimit_.store(static_cast<int8_t>(table_[static_cast<size_t>(std::max(idxTarget - 1, 0))].qualityId));
    reasons_.fetch_or(kEncodeDown);
    encodeHigh_.stop();
    encodeNormal_.stop();
    return;
  }
  const int32_t stable = (encodeRaises_ + 1) * 15000;
  if (encodeRaises_ < 4 && encodeNormal_.hasElapsed(stable) && idxLimit + 1 < static_cast<int>(table_.size())) {
    RORA_LOG("Encoder time is stable for: %d", stable);
    encodeLimit_.store(static_cast<int8_t>(table_[static_cast<size_t>(idxLimit + 1)].qualityId));
    reasons_.fetch_or(kEncodeUp);
    encodeHigh_.stop();
    encodeNormal_.stop();
    ++encodeRaises_;
  }
}

void KestroCallQualityController::checkDecode(const groupcall::PeerStats& stats) {
  const auto partners = stats.partners();
  int maxDecode = 0;
  int quality = 0;
  for (const auto& p : partners) {
    maxDecode = std::max(maxDecode, p->videoDecodeAvgTime);
    quality = std::max(quality, p->videoQuality.load());
  }
  if (maxDecode > maxDecodeTimeMs_) {
    RORA_LOG("High decode time detected: maxAverageDecodeTimeAllPartner=%d", maxDecode);
    decodeHigh_.setRunning(true);
    decodeNormal_.stop();
  } else {
    decodeHigh_.stop();
    decodeNormal_.setRunning(true);
  }
  int32_t elapsed = 0;
  if (decodeHigh_.hasElapsedGet(3000, elapsed)) {
    RORA_LOG("Decode slow detected for: %d", elapsed);
    if (quality < 2) return;
    receiveLimit_.store(static_cast<int8_t>(quality - 1));
    callback_->OnRequestVideoQualityReceivingLimit(receiveLimit_.load());
    decodeHigh_.stop();
    decodeNormal_.stop();
    return;
  }
  if (receiveRaises_ < 4 && decodeNormal_.hasElapsed((receiveRaises_ + 1) * 15000) && receiveLimit_.load() != 3) {
    receiveLimit_.store(static_cast<int8_t>(receiveLimit_.load() + 1));
    callback_->OnRequestVideoQualityReceivingLimit(receiveLimit_.load());
    decodeNormal_.stop();
    ++receiveRaises_;
  }
}

void KestroCallQualityController::onPartnerQualityRequest(int8_t q) {
  const int8_t target = target_.load();
  if (q <= target || q > limit_.load()) return;
  RORA_LOG("Force increase video quality id by partner: %d --> %d", target, q);
  reasons_.fetch_or(kPartnerUp);
  next_.store(q);
  target_.store(q);
  callback_->OnRequestVideoQualitySending(q);
}

void KestroCallQualityController::setMuteLimit(int8_t q) {
  const int8_t mute = muteLimit_.load();
  if (q > mute) reasons_.fetch_or(kMuteUp);
  if (q < mute) reasons_.fetch_or(kMuteDown);
  muteLimit_.store(q);
}

}  // namespace rora
