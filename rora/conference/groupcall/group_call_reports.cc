// The group call controller's assessments (levels, render decisions, speakers, auto hang-up),
// its recorders, the partner controls and quality lookups, and the status and summary texts.
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/rtc/time_utils.h"
#include "rora/common/ordered_json.h"
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/conference/groupcall/group_call_controller.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace groupcall {
namespace {

// Ties go to the higher index because the comparison is >=. Counts {0, 2, 0, 0, 2, 0} give 4, and
// six zero counts give 5, so a caller that has counted nothing yet reads the top level.
int indexOfLargest(const AtomicCounter* counts, int n) {
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (counts[i].get() >= counts[best].get()) best = i;
  return best;
}

// Three factors are multiplied, so one bad value pulls the whole score down. Jitter takes off at
// most 30 % (reached at 50 ms), the round trip at most 80 % (reached at 3000 ms), and loss decays
// exponentially as a fraction of 255. Loss 51 with 1500 ms and no jitter gives exp(-0.8) * 0.6,
// about 0.27.
float linkScore(int loss255, int rttMs, int jitterMs) {
  return (1.0f - 0.3f * std::min(1.0f, jitterMs / 50.0f)) * std::exp(-4.0f * loss255 / 255.0f) *
         (1.0f - 0.8f * std::min(1.0f, rttMs / 3000.0f));
}

// The level passed in counts only while the counter is below 2. From there the counter alone
// decides: 2 gives 4, 3 gives 3, 4 or more gives 2. A caller that needs a cap must take the
// minimum itself or pass 5.
int burstOverride(int level, int counter) {
  if (counter >= 4) return 2;
  if (counter == 3) return 3;
  if (counter == 2) return 4;
  return level;
}

// Folds levels 1 to 3 into class 1, so class counters filled through this function use only the
// indexes 1, 4 and 5 of their arrays.
int bucketOf(int level) { return level == 5 ? 5 : level == 4 ? 4 : 1; }

// Picks the events of one kind, in stored order, as [[time, value], ...]. It takes no lock, so
// callers pass a copy made under eventsLock_.
OrderedJson timeValueArray(const std::vector<GroupCallEvent>& events, int kind) {
  OrderedJson a = OrderedJson::array();
  for (const auto& e : events) {
    if (e.kind != kind) continue;
    OrderedJson item = OrderedJson::array();
    item.append(e.time);
    item.append(e.value);
    a.append(std::move(item));
  }
  return a;
}

OrderedJson minAvgMax(const StatCounter& c) {
  OrderedJson a = OrderedJson::array();
  a.append(c.min());
  a.append(c.average());
  a.append(c.max());
  return a;
}

// A refused partner control: an error line in the meeting, an ordinary line in the group call.
void refusal(GroupCallController::Flavor flavor, const std::string& text) {
  if (flavor == GroupCallController::Flavor::Meeting)
    RORA_LOG_ERROR("%s", text.c_str());
  else
    RORA_LOG("%s", text.c_str());
}

}  // namespace

// ---- assessments

// The meeting's own audio score: the exponential in double precision, jitter weighed against
// 500 ms and the round trip against 1 s.
static float meetingAudioScore(int loss255, int jitterMs, int rttMs) {
  const float e = static_cast<float>(std::exp(static_cast<double>(-4.0f * static_cast<float>(loss255) / 255.0f)));
  return e * (1.0f - 0.3f * std::min(1.0f, static_cast<float>(jitterMs) / 500.0f)) *
         (1.0f - 0.8f * std::min(1.0f, static_cast<float>(rttMs) / 1000.0f));
}

// Rates the own audio link (index 0), then gives each active partner a score, a level from 1 to 5
// and an entry in its counts and histories. _reportQualityLevels later reads the networkLevel left
// here. stats_ must be set.
void GroupCallController::_updateNetworkLevels() {
  const float q = flavor_ == Flavor::Meeting
                      ? meetingAudioScore(stats_->linkLoss[0], stats_->linkJitterMs[0], stats_->linkRttMs[0])
                      : linkScore(stats_->linkLoss[0], stats_->linkRttMs[0], stats_->linkJitterMs[0]);
  // The first threshold the score falls below decides, so the three thresholds must ascend. A
  // score equal to a threshold belongs to the level above it.
  auto levelOf = [&](float s) {
    if (s < 0.001f) return 1;
    if (s < thresholdLow_) return 2;
    if (s < thresholdMiddle_) return 3;
    if (s < thresholdHigh_) return 4;
    return 5;
  };
  stats_->ownLinkLevel[0] = levelOf(q);
  // Poor-signal counting needs an application to be set, both rates within 100 and the poor limit
  // not below the normal one. A configured rate above 100 therefore switches the counting off.
  const bool countPoor = tick_ > 2 && app_.load() && config_.lossPkgRatePoor <= 100 && config_.lossPkgRateNormal <= 100 &&
                         config_.lossPkgRatePoor >= config_.lossPkgRateNormal;
  // The meeting weighs jitter against 500 ms and the audio round trip (its RTCP average) against
  // 1 s, and caps the level by the seconds without audio packets.
  const bool meeting = flavor_ == Flavor::Meeting;
  const float jitterScale = meeting ? 500.0f : 50.0f;
  const float rttScale = meeting ? 1000.0f : 3000.0f;
  // The round trip is the own link's and is shared by all partners in the loop; loss and jitter
  // are what tell their scores apart.
  const int rttMs = meeting ? stats_->audioRtt.average() : stats_->ownAvgRttMs;
  for (const auto& p : stats_->partners()) {
    if (!p->isActive()) continue;
    // The meeting takes the loss of the last second, the group call the whole call's.
    const int expected = meeting ? p->audioExpectedInInterval : p->audioRx.expected.get();
    const int lost = meeting ? p->audioLostInInterval : p->audioRx.lost.get();
    // With no packets expected the loss counts as 0, which avoids a division by zero and leaves
    // the score untouched by loss. Example: 5 lost of 50 gives 0.1, so e is exp(-0.4), about 0.67,
    // and with no jitter or delay the scaled score is about 3.35.
    const float loss = expected != 0 ? static_cast<float>(lost) / static_cast<float>(expected) : 0.0f;
    const float e = meeting ? static_cast<float>(std::exp(static_cast<double>(-4.0f * loss))) : std::exp(-4.0f * loss);
    const float score = (1.0f - 0.3f * std::min(1.0f, p->jitterMs / jitterScale)) * e *
                        (1.0f - 0.8f * std::min(1.0f, rttMs / rttScale));
    p->score = score;
    p->ownScore = q;
    p->scaledScore = 5.0f * score;
    if (meeting) {
      // The partner's audio line prints them.
      p->quality[0] = score;
      p->quality[1] = q;
      p->quality[2] = 5.0f * score;
    }
    // The meeting takes the lower of the score's level and the cap for seconds without audio:
    // level 3 with four such ticks becomes 2. The group call lets a loss burst of two or more set
    // the level by itself.
    const int level = meeting ? std::min(levelOf(5.0f * score), burstOverride(5, p->noAudioTicks))
                              : burstOverride(levelOf(5.0f * score), p->lossBurst);
    p->networkLevel = level;
    // The level is between 1 and 5 here, so it is a valid index and slot 0 is not touched.
    // getCallStatusJson and getCallQuality look for the largest of these counts.
    p->qualityStats[level].increment();
    p->networkLevelsShort.add(level);
    p->networkLevelsLong.add(level);
    if (countPoor) {
      const int r = p->lossRate;
      // Two limits give hysteresis. With a poor limit of 20 and a normal limit of 10, a rate of 15
      // clears poorSeconds while the signal is good, and clears normalSeconds while it is poor.
      // The poorSignal flag itself is only read here, not changed.
      if (p->poorSignal) {
        if (r < config_.lossPkgRateNormal) {
          ++p->normalSeconds;
          p->poorSeconds = 0;
        } else {
          p->normalSeconds = 0;
        }
      } else if (r >= config_.lossPkgRatePoor) {
        ++p->poorSeconds;
        p->normalSeconds = 0;
      } else {
        p->poorSeconds = 0;
      }
    }
  }
}

// Rates the own video link (index 1) and, in the group call, runs a small state machine per
// partner on videoState: 0 is not received, 1 is rendered, 2 is held back for a low frame rate.
// Three low ticks in a row lead from 1 to 2, two good ones lead back. stats_ must be set.
void GroupCallController::_updateRenderDecisions() {
  const float q = linkScore(stats_->linkLoss[1], stats_->linkRttMs[1], stats_->linkJitterMs[1]);
  stats_->ownLinkLevel[1] = q < 0.001f ? 1 : q < thresholdLow_ ? 2 : q < thresholdMiddle_ ? 3 : q < thresholdHigh_ ? 4 : 5;
  if (flavor_ == Flavor::Meeting) {
    // The meeting's video level: a camera it receives is 5, capped by the seconds without video
    // packets; otherwise nothing is received and the level is 5.
    for (const auto& p : stats_->partners()) {
      if (!p->isActive()) continue;
      const int camera = p->cameraState.get();
      // Camera states 0 and 2 both count as no picture, here and in the group call's branch below.
      if (camera != 0 && camera != 2 && p->videoState.get() != 0) {
        p->renderLevel = burstOverride(5, p->noVideoTicks);
      } else {
        p->videoQuality.store(0);
        p->renderLevel = 5;
      }
    }
    return;
  }
  for (const auto& p : stats_->partners()) {
    if (!p->isActive()) continue;
    const int camera = p->cameraState.get();
    const int receive = p->videoState.get();
    const int fps = p->videoFps.rate();
    if (camera == 0 || camera == 2 || receive == 0) {
      // Level 5 is neutral: _reportQualityLevels takes the minimum of the audio and render levels,
      // so a partner without video is judged by its audio alone.
      p->videoQuality.store(0);
      p->renderLevel = 5;
    } else if (receive == 1) {
      // A limit of 0 or less turns holding back off, since the low counter then stays at 0. A rate
      // equal to the limit counts as low.
      if (config_.renderFpsLow <= 0 || fps > config_.renderFpsLow) {
        p->lowFpsSeconds = 0;
        ++p->goodFpsSeconds;
      } else {
        ++p->lowFpsSeconds;
        p->goodFpsSeconds = 0;
      }
      // The level climbs slowly and drops at once. With a limit of 5 and a fresh partner, rates of
      // 12, 12, 12 give 3, 3, 5; a following 4 clears the good counter and gives 2, and the third
      // 4 in a row moves on to holding the video back.
      if (p->lowFpsSeconds < 3) {
        if (p->goodFpsSeconds < 3)
          p->renderLevel = fps >= 5 ? 3 : 2;
        else
          p->renderLevel = fps >= 10 ? 5 : fps >= 5 ? 4 : 2;
      } else {
        RORA_LOG("Don't render video frame partnerId=%u", p->id);
        // The state is changed before the application is called directly from this loop, so code
        // that looks at videoState inside the callback already finds 2.
        p->videoState.set(2);
        p->renderLevel = 2;
        if (GroupCallback* app = app_.load()) app->onCallVideoState(static_cast<int32_t>(p->id), 12);
        // Cleared so that, once the video is rendered again, it takes three new low ticks to hold
        // it back.
        p->lowFpsSeconds = 0;
      }
    } else if (receive == 2) {
      // While held back, one tick at or below the limit restarts the count, so the two good ticks
      // must follow each other.
      if (fps > config_.renderFpsLow)
        ++p->goodFpsSeconds;
      else
        p->goodFpsSeconds = 0;
      if (p->goodFpsSeconds >= 2) {
        RORA_LOG("Re-Render video frame partnerId=%u", p->id);
        p->videoState.set(1);
        p->renderLevel = 3;
        if (GroupCallback* app = app_.load()) app->onCallVideoState(static_cast<int32_t>(p->id), 13);
        // Starting again from 0 keeps the resumed video at 3 or lower until three good ticks have
        // passed in state 1.
        p->goodFpsSeconds = 0;
      }
    }
    // The state is read again because the branches above may have changed it since receive was
    // taken. A run of two or more in videoStall then replaces the level found from the frame rate.
    if (camera != 0 && camera != 2 && p->videoState.get() != 0) p->renderLevel = burstOverride(p->renderLevel, p->videoStall.load());
  }
}

// Turns the levels found by _updateNetworkLevels and _updateRenderDecisions into the ones
// reported, so both should have run for the tick. Levels are stored with exchange, which returns
// the previous value, and the application hears of a level only when it differs.
void GroupCallController::_reportQualityLevels() {
  const int timeInit = config_.timeInitStat < 0 ? 3 : config_.timeInitStat;
  int b;
  // The own level stays at 5 until probing has had time to give results, and for good when no
  // probe period is set. A period of 5000 ms gives 5000 / 1000 + 1 = 6, so pingQualityLevel is
  // first used at tick 7, provided timeInit has been reached.
  if (tick_ < timeInit || config_.echoCallPeriod <= 0 || tick_ <= config_.echoCallPeriod / 1000 + 1)
    b = 5;
  else
    b = pingQualityLevel();
  const int previous = stats_->ownQualityLevel.exchange(b);
  if (flavor_ == Flavor::Meeting) stats_->callQuality = b;  // "callQuality" of the statistics JSON
  stats_->ownQualityCounts[bucketOf(b)].increment();
  stats_->ownQualityHistory.add(bucketOf(b));
  // Id 0 stands for the own user, as in the speaking list. The level is captured by value, so the
  // callback does not depend on this function's locals.
  if (b != previous) toApp([b](GroupCallback* app) { app->onCallQualityChanged(0, b, 0); });
  for (const auto& p : stats_->partners()) {
    if (!p->isActive()) continue;
    int d = 5;
    if (tick_ >= timeInit) {
      int a = p->networkLevel;
      // A record gone from the map leaves the network level in force.
      const auto record = stats_->findPartner(p->id);
      if (flavor_ == Flavor::Meeting) {
        // A partner whose microphone is off, that this user does not hear, or whose microphone
        // changed less than 2 s ago is not judged by its audio.
        const int heard = p->hearingState.load();
        const int64_t changed = p->micStateChangedMs.get();
        const int64_t now = currentTimeMs();
        // A negative change time skips the time test. A microphone changed at 10000 ms and checked
        // at 11500 ms is 1500 ms old, so the audio level is set to 5 and only the video can lower
        // the result.
        if ((record && record->micState.load() == 0) || heard == 0 || heard == 2 ||
            (changed >= 0 && now - changed < 2000))
          a = 5;
      } else if (record && (!record->audioReceiving.load() || record->audioReceiveState.load() != 1)) {
        a = 5;
      }
      const int camera = p->cameraState.get();
      const int r = camera == 0 || camera == 2 ? 5 : p->renderLevel;
      // The worse side wins: audio level 4 with render level 2 is reported as 2.
      d = std::min(a, r);
    }
    const int before = p->qualityLevel.exchange(d);
    if (flavor_ == Flavor::Meeting) p->callQuality.store(d);
    // The meeting keeps the classes apart from its audio quality counts, which its call quality
    // and "qualityOverall" read; the group counts both in the one set.
    if (flavor_ == Flavor::Meeting)
      p->networkClassCounts[bucketOf(d)].increment();
    else
      p->qualityStats[bucketOf(d)].increment();
    p->addRecentQuality(bucketOf(d));
    if (d != before) {
      const int32_t id = static_cast<int32_t>(p->id);
      toApp([id, d](GroupCallback* app) { app->onCallQualityChanged(id, d, 0); });
    }
  }
}

// Ranks the own user and the active partners by voiced audio and hands the peer the ids above the
// speech threshold, loudest talker in time first, as JSON text such as [0,17]. Without stats_ the
// list is empty but is still sent.
void GroupCallController::_reportSpeakingPartners() {
  struct Entry {
    int32_t id;
    int received;
    // Called by the speaking list below: filled in its aggregate initialisers.
    int voiced;
  };
  std::vector<Entry> entries;
  if (stats_) {
    // The meeting's own second key is ten times the recording frame rate.
    const int ownKey = flavor_ == Flavor::Meeting ? stats_->recordFps.load() : stats_->ownAudioLevel.get();
    entries.push_back({0, 10 * ownKey, stats_->ownVoicedAudioMs.get()});
    for (const auto& p : stats_->partners())
      if (p->isActive()) entries.push_back({static_cast<int32_t>(p->id), p->receivedAudioMs, p->voicedAudioMs});
  }
  // Voiced time decides first, then received time, then the lower id. Two entries with 800 ms
  // voiced and 900 and 1000 ms received put the second first. With distinct ids the order does not
  // depend on how the partners are stored.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.voiced != b.voiced) return a.voiced > b.voiced;
    if (a.received != b.received) return a.received > b.received;
    return a.id < b.id;
  });
  Json::Value list(Json::arrayValue);
  for (const auto& e : entries)
    if (e.voiced > config_.thresholdSpeechMs) list.append(e.id);
  if (!peer_) return;
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  // The callback captures the pointer and the finished text, not this object, so it does not read
  // peer_ again when it runs.
  CallControllerCallback* peer = peer_;
  const std::string text = Json::writeString(b, list);
  afterLock([peer, text] { peer->onPartnerSpeakingStateChanged(text); });
}

// Counts successive ticks with both a ping level of 2 or less and no incoming traffic. Either one
// improving sets the count back to 0. The flag it leaves becomes the last digit of getCallQuality
// and "AutoHangup" in the summary.
void GroupCallController::autoHangupCheck() {
  if (tick_ <= 2 || !stats_) {
    autoHangupRaised_ = false;
    return;
  }
  // Anything arriving in the last second (the tick's network input rate) keeps the call alive.
  if (pingQualityLevel() > 2 || stats_->network->inputBw.get() > 0)
    noMediaSeconds_ = 0;
  else
    ++noMediaSeconds_;
  const int limit = config_.autoHangupTime > 0 ? config_.autoHangupTime : 30;
  // The count is not cleared on reaching the limit, so the application is called again on each
  // further tick without media. With the default of 30 the first call comes on the thirtieth such
  // tick. With no application set the flag stays down.
  if (noMediaSeconds_ >= limit && app_.load()) {
    toApp([](GroupCallback* app) { app->onCallAutoHangup(); });
    autoHangupRaised_ = true;
  } else {
    autoHangupRaised_ = false;
  }
}

// A debugging hook: a file in the working directory stands in for the measured encode and decode
// times while it exists.
void GroupCallController::mockupStats() {
  // The file is opened anew on each call, so creating or deleting it takes effect on the next one.
  // Text that does not parse to an object is logged and leaves the measured values alone. stats_
  // must be set.
  std::ifstream in("mockup_stats.json");
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  Json::Value v;
  if (!parseJson(text.str(), v) || !v.isObject()) {
    RORA_LOG("mockupStats is not json: %s", text.str().c_str());
    return;
  }
  // Indexing a const value with a missing key yields null, which is not an integer, so a file
  // without this key logs the message below and goes on to the decode times.
  const Json::Value& enc = v["video.encoder.avgEncodeTimeMs"];
  if (enc.isInt())
    stats_->avgEncodeTimeMs.store(enc.asInt());
  else
    RORA_LOG("Invalid video.encoder.avgEncodeTimeMs");
  // Partner id → decode time: the group call's in one object, the meeting's in an array of objects.
  auto decodeTimes = [this](const Json::Value& dec) {
    if (!dec.isObject()) return;
    for (const auto& name : dec.getMemberNames()) {
      if (!dec[name].isInt()) continue;
      char* end = nullptr;
      const unsigned long id = strtoul(name.c_str(), &end, 10);
      // The whole name must be a decimal number: "12" is taken, "12x" and an empty name are
      // skipped. An id with no partner is passed over as well.
      if (!end || *end != '\0' || name.empty()) continue;
      // In place of the measured time the decode check reads.
      if (auto p = stats_->findPartner(static_cast<uint32_t>(id))) p->videoDecodeAvgTime = dec[name].asInt();
    }
  };
  const Json::Value& dec = v["video.decoder.avgDecodeTimeMs"];
  // The shape must match the flavor. An object in a meeting or an array in a group call changes
  // nothing.
  if (flavor_ != Flavor::Meeting) {
    decodeTimes(dec);
  } else if (dec.isArray()) {
    for (const auto& element : dec) decodeTimes(element);
  }
}

// ---- recorders

void GroupCallController::statRecord(int kind, const std::string& text) {
  // An enabled log gets the record at once with the call time. Before that, while joining, the
  // kind is queued in pendingStats_ with time 0. In any other state the record is dropped.
  if (statLog_.isEnabled()) {
    statLog_.writeString(getCallTimeSec(), kind, text);
  } else if (isPreConfirmed()) {
    std::lock_guard<std::mutex> g(eventsLock_);
    pendingStats_.push_back(GroupCallEvent{0, kind, 0, 0, 0, std::string()});
  }
}

// Muting is kept in three places: the flag in the statistics, an event of kind 18 for the
// summary's "Mute" list (muting at 12 s gives [12, 1]) and a statistics record, 5 for muted and 6
// for unmuted.
void GroupCallController::mute(bool muted) {
  if (stats_) stats_->ownMicOn.store(!muted);
  {
    // The block ends the lock before statRecord is called. statRecord may take eventsLock_ too,
    // and a std::mutex locked twice by one thread can deadlock.
    std::lock_guard<std::mutex> g(eventsLock_);
    generalEvents_.push_back(GroupCallEvent{0, 18, getCallTimeSec(), muted ? 1 : 0, 0, std::string()});
  }
  statRecord(muted ? 5 : 6, std::string());
}

void GroupCallController::setSpeakerOn(bool on) { statRecord(on ? 31 : 32, std::string()); }

void GroupCallController::logAudioDeviceEvent(int result, int error, const std::string& message) {
  RORA_LOG("LogAudioDeviceEventType:%d time:%d res:%d, error: %d, msg: %s", 10, getCallTimeSec(), result, error,
           message.c_str());
  std::lock_guard<std::mutex> g(eventsLock_);
  // Events of kind 10 become the summary's "InitDevice" entries, written as [time, result, error,
  // message].
  audioInputEvents_.push_back(GroupCallEvent{0, 10, getCallTimeSec(), result, error, message});
}

void GroupCallController::logAudioDeviceSwitch(int code) {
  {
    // Kind 8 feeds the summary's "SwitchDevice" list. The lock must be released before statRecord,
    // for the same reason as in mute().
    std::lock_guard<std::mutex> g(eventsLock_);
    generalEvents_.push_back(GroupCallEvent{0, 8, getCallTimeSec(), code, 0, std::string()});
  }
  statRecord(26, intToString(code));
}

void GroupCallController::notifyAudioStarting() {
  if (GroupCallback* app = app_.load()) app->onCallAudioState(0, 13);
}

// Written only when the log is enabled. Unlike statRecord, this and the similar log functions
// below queue nothing while the call is joining.
void GroupCallController::logSendQuality(int qualityId) {
  if (statLog_.isEnabled()) statLog_.writeInt(getCallTimeSec(), 108, qualityId);
}

void GroupCallController::logSendQualityLimit(int qualityId, int reason, int maxKbps) {
  if (statLog_.isEnabled()) statLog_.writeString(getCallTimeSec(), 109, stringFormat("%d,%d,%d", qualityId, reason, maxKbps));
}

void GroupCallController::setReceiveLimit(int vq) {
  // The limit is stored whether or not the log is enabled; only the record depends on it.
  receiveLimit_ = vq;
  if (statLog_.isEnabled()) statLog_.writeInt(getCallTimeSec(), 110, vq);
}

void GroupCallController::logVideoFormat(int codec, int width, int height) {
  if (statLog_.isEnabled()) statLog_.writeString(getCallTimeSec(), 35, stringFormat("%d %dx%d", codec, width, height));
}

void GroupCallController::logAudioBitrateUpdate(int audioBitrate, int configured) {
  if (statLog_.isEnabled()) statLog_.writeString(getCallTimeSec(), 67, stringFormat("[%d,%d]", audioBitrate, configured));
}

void GroupCallController::logDecoderReset(uint32_t partnerSsrc, int reason) {
  if (statLog_.isEnabled())
    statLog_.writeString(getCallTimeSec(), 57, stringFormat("%d,%d", static_cast<int>(partnerSsrc), reason));
}

void GroupCallController::logPartnerJoin(int32_t partnerId) {
  statLog_.writeUInt(getCallTimeSec(), 100, static_cast<uint32_t>(partnerId));
}

// ---- partner controls

void GroupCallController::mutePartner(int32_t partnerId, bool muted) {
  auto p = stats_ ? stats_->findPartner(static_cast<uint32_t>(partnerId)) : nullptr;
  if (!p) return;
  RORA_LOG("mutePartner: partnerId=%d, mute=%d", partnerId, muted ? 1 : 0);
  // A hearingState of 1 means heard and 0 muted. Only the moves 1 to 0 and 0 to 1 are accepted; a
  // repeated request, or a partner in any other state, is refused and changes nothing.
  const int s = p->hearingState.load();
  if (muted && s != 1) {
    refusal(flavor_, "Invalid state when mute partner!");
    return;
  }
  if (!muted && s != 0) {
    refusal(flavor_, "Invalid state when unmute partner!");
    return;
  }
  p->hearingState.store(muted ? 0 : 1);
  // Zero means that no reference time is set. The next frame given to updatePartnerAudio sets a
  // new one, so time spent muted is not measured as silence.
  p->lastVoiceTimeMs.store(0);
  statLog_.writeUInt(getCallTimeSec(), muted ? 102 : 103, static_cast<uint32_t>(partnerId));
}

void GroupCallController::requestStartReceiveVideo(int32_t partnerId) {
  auto p = stats_ ? stats_->findPartner(static_cast<uint32_t>(partnerId)) : nullptr;
  if (!p) return;
  // State 2, video held back by the render check, is accepted here like 0, so a request can bring
  // the video back before the frame rate does.
  if (p->videoState.get() == 1) {
    refusal(flavor_, stringFormat("requestStartReceiveVideo invalid state parnterId=%d", partnerId));
    return;
  }
  p->videoState.set(1);
  // The state is read a second time because the render check can set it to 2 in between; the peer
  // is then not asked to restart the video.
  if (p->videoState.get() == 2) return;
  if (peer_) peer_->resetPartnerVideo(partnerId, false);
}

void GroupCallController::requestStopReceiveVideo(int32_t partnerId) {
  auto p = stats_ ? stats_->findPartner(static_cast<uint32_t>(partnerId)) : nullptr;
  if (!p) return;
  // Both 1 and 2 can be stopped. The state goes to 0 before the peer is told, so the render check
  // treats the partner as not received from then on.
  if (p->videoState.get() != 0) {
    p->videoState.set(0);
    if (peer_) peer_->resetPartnerVideo(partnerId, true);
  } else {
    refusal(flavor_, stringFormat("Invalid state when request stop receiving video on partnerId=%d", partnerId));
  }
}

bool GroupCallController::isPartnerAudioSilent(int32_t partnerId) const {
  auto p = stats_ ? stats_->findPartner(static_cast<uint32_t>(partnerId)) : nullptr;
  // An unknown partner is reported as not silent. A known one is silent when its microphone is off
  // or its hearingState is anything but 1.
  if (!p) return false;
  if (p->micState.load() == 0) return true;
  return p->hearingState.load() != 1;
}

// Adds one received frame to the partner's totals, which _reportSpeakingPartners ranks by. Frames
// count only in a confirmed call and with a length of 20, 40, 60, 80, 100 or 120 ms; 30 is
// ignored.
void GroupCallController::updatePartnerAudio(int32_t partnerId, int level, int frameMs) {
  auto p = stats_ ? stats_->findPartner(static_cast<uint32_t>(partnerId)) : nullptr;
  if (!p || state_ != CONFIRMED || frameMs < 1 || frameMs > 120 || frameMs % 20 != 0) return;
  p->lastAudioFrameMs = frameMs;
  p->partnerFTime.store(static_cast<uint32_t>(frameMs));  // "partnerFTime" of the statistics
  p->receivedAudioMs += frameMs;
  const int now = static_cast<int>(currentTimeMs());
  // The sign of the level carries the voice decision and its size the loudness. Two 20 ms frames
  // with levels 30 and -10 add 40 ms received, 20 ms voiced and 40 to levelSum.
  if (level > 0) {
    p->voicedAudioMs += frameMs;
    p->lastVoiceTimeMs.store(now);
    p->levelSum += level;
  } else {
    // A frame without voice sets the time only when none is set, so silence is measured from the
    // first frame after joining or after mutePartner cleared it.
    if (p->lastVoiceTimeMs.load() == 0) p->lastVoiceTimeMs.store(now);
    p->levelSum += -level;
  }
}

void GroupCallController::onPartnerRemoved(int32_t partnerId) {
  statLog_.writeUInt(getCallTimeSec(), 101, static_cast<uint32_t>(partnerId));
  {
    // The block releases profilesLock_ before flagsLock_ is taken, so the two are not held
    // together here and impose no lock order.
    std::lock_guard<std::mutex> g(profilesLock_);
    partnerProfiles_.erase(partnerId);
  }
  std::lock_guard<std::mutex> g(flagsLock_);
  partnerFlags_.erase(partnerId);
}

int8_t GroupCallController::getPartnerQuality(int32_t partnerId, bool byWidth, uint16_t value) const {
  return byWidth ? getPartnerQualityByWidth(partnerId, value) : getPartnerQualityByType(partnerId, value);
}

// Copies the list under the lock, so the lookups can walk it afterwards without holding anything.
// False means the partner has no entry, which is different from an entry with an empty list.
bool GroupCallController::partnerProfiles(int32_t partnerId, QualityProfileList& out) const {
  std::lock_guard<std::mutex> g(profilesLock_);
  auto it = partnerProfiles_.find(partnerId);
  if (it == partnerProfiles_.end()) return false;
  out = it->second;
  return true;
}

int8_t GroupCallController::getPartnerQualityByWidth(int32_t partnerId, uint16_t width) const {
  if (width == 0) return -1;
  QualityProfileList list;
  if (!partnerProfiles(partnerId, list)) {
    RORA_LOG("Partner partnerId=%d does not exist, default quality received is -1 !!!", partnerId);
    return -1;
  }
  if (list.empty()) return -1;
  // Searches from the back for the last profile that fits, so the list must ascend in width. With
  // widths 320, 640 and 1280, a width of 800 picks the 640 profile, and 200, too small for any of
  // them, falls back to the first.
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->width <= width) return static_cast<int8_t>(it->qualityId);
  return static_cast<int8_t>(list.front().qualityId);
}

// Type 3 picks the last profile and type 2 the one before it, or the only one when there is just
// one. Ids {1, 2, 4} give 2 for type 2, 4 for type 3 and 0 for other types. An empty list gives
// the caller's own value: -1 for a partner, 0 for the own user.
static int8_t qualityByType(const QualityProfileList& list, int type, int8_t empty) {
  const size_t n = list.size();
  if (n == 0) return empty;
  switch (type) {
    case 2:
      return static_cast<int8_t>(list[n == 1 ? 0 : n - 2].qualityId);
    case 3:
      return static_cast<int8_t>(list.back().qualityId);
    default:
      return 0;
  }
}

int8_t GroupCallController::getPartnerQualityByType(int32_t partnerId, int type) const {
  if (type == 0) return -1;
  QualityProfileList list;
  if (!partnerProfiles(partnerId, list)) return -1;
  return qualityByType(list, type, -1);
}

int8_t GroupCallController::getOwnQualityByType(int type) const {
  if (type == 0) return -1;
  return qualityByType(ownProfiles(), type, 0);
}

void GroupCallController::setPartnerProfiles(int32_t partnerId, const QualityProfileList& list) {
  std::lock_guard<std::mutex> g(profilesLock_);
  // Replaces the whole list. An empty list still creates an entry, so the partner counts as known
  // from then on.
  partnerProfiles_[partnerId] = list;
}

void GroupCallController::setPartnerQualityFlag(int32_t userId, uint8_t value) {
  std::lock_guard<std::mutex> g(flagsLock_);
  partnerFlags_[userId] = value;
}

std::vector<uint8_t> GroupCallController::partnerQualityFlags() const {
  std::lock_guard<std::mutex> g(flagsLock_);
  std::vector<uint8_t> out;
  for (const auto& f : partnerFlags_) out.push_back(f.second);
  return out;
}

int GroupCallController::partnerQualityFlag(int32_t userId) const {
  std::lock_guard<std::mutex> g(flagsLock_);
  auto it = partnerFlags_.find(userId);
  // Stored flags are 0 to 255, so -1 cannot be mistaken for one of them.
  return it == partnerFlags_.end() ? -1 : it->second;
}

void GroupCallController::reportError(int code) {
  toApp([code](GroupCallback* app) { app->onCallErr(code); });
  statLog_.writeString(getCallTimeSec(), 27, intToString(code));
}

// A recording failure goes to the application, to the statistics as record 30 and to the audio
// events as kind 9. The group call's summary shows the first of those events as "NoMic".
void GroupCallController::reportRecordFailure(uint8_t code) {
  toApp([](GroupCallback* app) { app->onCallAudioState(0, 7); });
  statLog_.writeString(getCallTimeSec(), 30, intToString(code));
  std::lock_guard<std::mutex> g(eventsLock_);
  audioInputEvents_.push_back(GroupCallEvent{0, 9, getCallTimeSec(), code, 0, std::string()});
}

void GroupCallController::writeShareStats(const std::string& json) {
  if (!json.empty()) statLog_.writeFragment(getCallTimeSec(), json);
}

void GroupCallController::reportEncoderReset(int reason) {
  statLog_.writeString(getCallTimeSec(), 33, intToString(reason));
}

// Maps device events to statistics kinds: 101 to 104 become 42 to 45, 105 to 107 become 49 to 51,
// and 108 and 109 become 54 and 55. Outside a meeting only 107 is known. An unknown event leaves
// kind at -1 and ends without a record.
void GroupCallController::onDeviceEvent(int event) {
  int kind = -1;
  std::string text;
  bool joiningOnly = false;  // queued only while joining, else unless CONFIRMED
  if (flavor_ == Flavor::Meeting && event >= 101 && event <= 104) {
    // Device routes the application reports (42..45).
    if (!active_) return;
    {
      std::lock_guard<std::mutex> g(eventsLock_);
      // The route is kept for the summary's "DeviceRoute" list whether or not the log is enabled;
      // routes reported while joining get time 0.
      deviceRoutes_.push_back(GroupCallEvent{0, event, isPreConfirmed() ? 0 : getCallTimeSec(), 0, 0, std::string()});
    }
    kind = 41 + (event - 100);
    joiningOnly = true;
  } else if (flavor_ == Flavor::Meeting && (event == 108 || event == 109)) {
    kind = event == 108 ? 54 : 55;  // share-screen start and stop
  } else if (event == 107 || (flavor_ == Flavor::Meeting && (event == 105 || event == 106))) {
    int recording = -1, playout = -1, video = -1;
    CallControllerCallback* peer = nullptr;
    {
      // Device events come from the application's and the peer's threads.
      StateScope l(&stateLock_);
      // Only the pointer is read under stateLock_. The peer is called after the scope has ended,
      // so its code does not run inside this lock. Without a peer the three selections stay at -1.
      peer = peer_;
    }
    if (peer) peer->getSelectedDevices(recording, playout, video);
    kind = 49 + (event - 105);
    text = intToString(event == 105 ? recording : event == 106 ? playout : video);
  }
  if (kind < 0) return;
  if (statLog_.isEnabled()) {
    statLog_.writeString(getCallTimeSec(), kind, text);
  } else if (joiningOnly ? isPreConfirmed() : state_ != CONFIRMED) {
    std::lock_guard<std::mutex> g(eventsLock_);
    pendingStats_.push_back(GroupCallEvent{0, kind, 0, 0, 0, text});
  }
}

void GroupCallController::setStartDuration(bool microphone, int ms) {
  if (microphone)
    startMicMs_ = ms;
  else
    startSpeakerMs_ = ms;
}

// ---- server list

void GroupCallController::parseServerList(const Json::Value& v) {
  // Adds the servers of a JSON array. An entry that is not an object, has an address that cannot
  // be split or a name that does not resolve is skipped, and the rest are still added.
  if (!v.isArray()) return;
  for (const auto& e : v) {
    if (!e.isObject()) continue;
    const std::string rtp = e["rtpaddr"].isString() ? e["rtpaddr"].asString() : std::string();
    const std::string rtcp = e["rtcpaddr"].isString() ? e["rtcpaddr"].asString() : std::string();
    GroupServerInfo s;
    if (!splitHostPort(rtp, ':', s.rtpIp, s.rtpPort) || !splitHostPort(rtcp, ':', s.rtcpIp, s.rtcpPort)) continue;
    if (!s.resolveNames()) continue;
    // A missing or non-integer member counts as 0, so the echo counters and "spTcp" are optional
    // in the list.
    auto intOf = [&](const char* key) { return e[key].isInt() ? e[key].asInt() : 0; };
    s.echoSent = intOf("sent");
    s.echoReplies = static_cast<int16_t>(intOf("recv"));
    s.echoTotalRtt = static_cast<uint16_t>(intOf("rtt"));
    s.type = 0;
    AddServer(s, true);
    if (intOf("spTcp") == 1) {
      // Copied after the names were resolved and the echo counters filled, so the TCP entry needs
      // no second lookup and starts with the same counters.
      GroupServerInfo t = s;
      // One TCP connection carries both: its RTCP address is the RTP one, name included.
      t.rtcpIp = t.rtpIp;
      t.rtcpName = t.rtpName;
      t.rtcpPort = t.rtpPort;
      t.type = 1;
      AddTCPServer(t, true);
    }
  }
}

// ---- status and summary

std::string GroupCallController::getCallStatusJson() const {
  // The lock is held until the text is built, so state, server and partners belong together.
  // Fields without a meaning in the current state get a fixed value: -1 for camera and video
  // states, 0 for quality and duration.
  StateScope l(&stateLock_);
  const int state = state_;
  Json::Value v(Json::objectValue);
  v["role"] = isHost_;
  v["active"] = active_.load();
  v["state"] = state;
  v["isYrtpConnected"] = inited_;
  v["yrtpInitDuration"] = inited_ && stats_ ? stats_->initDurationMs : 0u;
  v["type"] = 1;
  v["duration"] = state == 5 || state == 6 ? getCallTimeSec() : 0;
  v["localCameraOff"] = state == 5 ? ownVideoState_.load() : -1;
  v["cameraBack"] = !localCamera_;
  v["isRoaming"] = state == 5 ? roamingInProgress_ : false;
  v["rtpAddress"] = current_.isValid() ? current_.rtpAddressText() : std::string();
  v["rtcpAddress"] = current_.isValid() ? current_.rtcpAddressText() : std::string();
  v["sessionId"] = reportedSession();
  Json::Value partners(Json::arrayValue);
  if (stats_) {
    for (const auto& p : stats_->partners()) {
      if (!p->isActive()) continue;
      Json::Value o(Json::objectValue);
      o["id"] = p->id;
      o["quality"] = state == 5 ? p->qualityLevel.load() : 0;
      // State 6 still reports the overall quality and the duration, while the current quality
      // needs state 5. A partner with no counts yet is given as 5, since ties go to the highest
      // index.
      o["qualityOverall"] = state == 5 || state == 6 ? indexOfLargest(p->qualityStats, 6) : 0;
      o["videoState"] = state == 5 ? p->videoState.get() : -1;
      o["cameraState"] = state == 5 ? p->cameraState.get() : -1;
      partners.append(o);
    }
  }
  v["partners"] = partners;
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v) + "\n";
}

// Packs two values into one number: the tens are the level, the last digit is 1 while the auto
// hang-up is raised. Level 4 with it raised gives 41. Without a confirmed call the result is -1.
int GroupCallController::getCallQuality() const {
  if (state_ != CONFIRMED || !stats_) return -1;
  if (flavor_ == Flavor::Meeting) {
    // The best of the partners' most frequent levels.
    int best = 0;
    // Inactive partners are not skipped here. With no partners at all the level stays 0.
    for (const auto& p : stats_->partners()) best = std::max(best, indexOfLargest(p->qualityStats, 6));
    return 10 * best + (autoHangupRaised_ ? 1 : 0);
  }
  return 10 * indexOfLargest(stats_->ownQualityCounts, 6) + (autoHangupRaised_ ? 1 : 0);
}

// Fills the members for the joining summary. The confirmed summary calls this on a temporary
// object and takes only "EchoData" from it.
void GroupCallController::fillSharedSummary(OrderedJson& s) const {
  OrderedJson echo = OrderedJson::array();
  for (const auto& e : echoData_) {
    OrderedJson o = OrderedJson::object();
    o.set("server", e.rtpAddressText());
    o.set("numRecv", e.echoReplies);
    // The average uses whole-number division: a total of 250 over 3 replies gives 83. Without
    // replies it is 0, which also avoids dividing by zero.
    o.set("rttAvg", e.echoReplies > 0 ? static_cast<int>(e.echoTotalRtt / static_cast<uint32_t>(e.echoReplies)) : 0);
    o.set("rating", OrderedJson::rounded(e.rating, 4));
    echo.append(std::move(o));
  }
  s.set("EchoData", std::move(echo));
  s.set("joinMeeting", joinMeeting_);
  s.set(flavor_ == Flavor::Meeting ? "joinMeetingSuccess" : "changeToConfirmed", changeToConfirmed_);
  fillDeviceRoutes(s);
  if (slowDevice_) s.set("slowEncode", 1);
}

// Adds [time, event] pairs with the event codes 101 to 104 as reported. The key is left out when
// there are none. It takes eventsLock_, so a caller must not hold that lock.
void GroupCallController::fillDeviceRoutes(OrderedJson& s) const {
  if (flavor_ != Flavor::Meeting) return;
  OrderedJson routes = OrderedJson::array();
  {
    std::lock_guard<std::mutex> g(eventsLock_);
    for (const auto& e : deviceRoutes_) {
      OrderedJson item = OrderedJson::array();
      item.append(e.time);
      item.append(e.kind);
      routes.append(std::move(item));
    }
  }
  if (routes.size() > 0) s.set("DeviceRoute", std::move(routes));
}

// Copies the members of the caller's JSON object into the summary. Text that is empty, does not
// parse or is not an object adds nothing and stops nothing.
static void mergeExtra(OrderedJson& s, const std::string& extra) {
  if (extra.empty()) return;
  OrderedJson e;
  if (!OrderedJson::parse(extra, e) || !e.isObject()) return;
  for (const auto& m : e.members()) s.set(m.key, m.value);
}

// Builds one of two texts under stateLock_: a short one while joining, from the server lists, and
// the full one for a confirmed call, from the statistics. The result is empty when the call is
// inactive, in another state, or confirmed without a peer or statistics.
std::string GroupCallController::getCallSummary(const std::string& extraJson) {
  StateScope l(&stateLock_);
  if (!active_) return std::string();
  const int state = state_;
  OrderedJson s = OrderedJson::object();
  // The meeting's join summary belongs to CALLING and INCOMING only.
  const bool joining = flavor_ == Flavor::Meeting ? state == CALLING || state == INCOMING : state > 0 && state < 5;
  if (joining) {
    s.set("Duration", 0);
    s.set("PeerId", static_cast<uint32_t>(userId_));
    s.set("rtpAddr", current_.isValid() ? current_.rtpAddressText() : std::string());
    s.set("Session", reportedSession());
    OrderedJson list = OrderedJson::array();
    for (const auto& c : candidates_) list.append(c.rtpAddressText());
    s.set("ListServer", std::move(list));
    fillSharedSummary(s);
    mergeExtra(s, extraJson);
    s.set("CurState", state);
    return s.serialize(OrderedJson::NumberStyle::CFormat);
  }
  if (state != CONFIRMED || !peer_ || !stats_) return std::string();
  peer_->getMediaStats();
  const PeerStats& st = *stats_;
  s.set("Duration", getCallTimeSec());
  s.set("AutoHangup", autoHangupRaised_ ? 1 : 0);
  s.set("PeerId", static_cast<uint32_t>(userId_));
  {
    OrderedJson rx = OrderedJson::array();
    const int lost = st.audioLoss.totalLoss.get();
    const int received = st.audioRxPackets.get();
    const int recovered = st.audioLoss.recovered.get();
    // The shares are taken of received plus lost, as a double so the division keeps its fraction.
    // With 950 received, 50 lost and 20 recovered the entry is [0.05, 0, 0.02]. When nothing was
    // received or lost, both shares are 0.
    const double n = static_cast<double>(received) + lost;
    rx.append(OrderedJson::rounded(n > 0 ? lost / n : 0.0, 4));
    rx.append(0);
    rx.append(OrderedJson::rounded(n > 0 ? recovered / n : 0.0, 4));
    s.set("RxPktStat", std::move(rx));
  }
  s.set("RTT", minAvgMax(st.audioRtt));
  {
    OrderedJson nw = OrderedJson::array();
    nw.append(0);
    nw.append(0);
    nw.append(roamingCount_);
    s.set("Network", std::move(nw));
  }
  {
    OrderedJson codec = OrderedJson::array();
    codec.append(stringFormat("%s/%d/%d", "opus", config_.audioSampleRate, config_.audioChannel));
    codec.append(intToString(config_.audioFrameTime));
    s.set("Codec", std::move(codec));
  }
  OrderedJson rtpip = OrderedJson::array();
  // "RTPIP" is an array that is present even when empty, while "RTCPIP" is a plain string that is
  // left out when there is no address.
  if (!usedServers_.empty() && !usedServers_.front().rtpAddressText().empty())
    rtpip.append(usedServers_.front().rtpAddressText());
  s.set("RTPIP", std::move(rtpip));
  if (!usedServers_.empty() && !usedServers_.front().rtcpAddressText().empty())
    s.set("RTCPIP", usedServers_.front().rtcpAddressText());
  s.set("RxTotalPkt", st.audioRxPackets.get());
  s.set("TxTotalPkt", st.audioTxPackets.get());
  s.set("CallToken", static_cast<uint32_t>(token_));
  s.set("InitYrtpDuration", st.initDurationMs);
  s.set("nwProtocol", transport_ == 1 ? 1 : 0);
  s.set("FecInband", config_.audioFecInband ? 1 : 0);
  if (config_.audioFecInband) {
    s.set("RxFecPkt", st.audioFecRx.get());
    s.set("TxFecPkt", st.audioFecTx.get());
    s.set("RecoverFecPkt", st.audioFecRecovered.get());
  }
  {
    // The other shared members are set further down in this function, so the helper writes to a
    // temporary and only the echo data is carried over.
    OrderedJson tmp = OrderedJson::object();
    fillSharedSummary(tmp);
    if (auto* e = tmp.find("EchoData")) s.set("EchoData", *e);
  }
  s.set("TotalAudioLoss", st.audioLoss.totalLoss.get());
  s.set("NACKAud", st.totalAudioNack.get());
  s.set("NACKAudSend", st.nackSent.sum());
  // Without a probe result there is no average to give, so "Ping" is left out. The loss is rounded
  // to four decimals: 0.123456 becomes 0.1235.
  if (probeLoss_.count() > 0) {
    OrderedJson ping = OrderedJson::object();
    ping.set("Server", probeTargetText());
    ping.set("Loss", OrderedJson::rounded(std::round(probeLoss_.lockedAverage() * 10000.0) / 10000.0, 4));
    ping.set("Rtt", minAvgMax(probeRtt_));
    s.set("Ping", std::move(ping));
  }
  {
    OrderedJson io = OrderedJson::array();
    io.append(st.network->sentPackets.get());
    io.append(st.network->receivedPackets.get());
    io.append(st.network->sendFailedPackets.get());
    s.set("IONw", std::move(io));
  }
  std::vector<GroupCallEvent> general, camera, audioIn;
  {
    // The three lists are copied so the lock is held briefly. It must also be free again before
    // fillDeviceRoutes below, which takes the same mutex.
    std::lock_guard<std::mutex> g(eventsLock_);
    general = generalEvents_;
    camera = cameraEvents_;
    audioIn = audioInputEvents_;
  }
  s.set("Mute", timeValueArray(general, 18));
  s.set("AudioLayer", audioLayer_);
  OrderedJson sw = timeValueArray(general, 8);
  if (sw.size() > 0) s.set("SwitchDevice", std::move(sw));
  OrderedJson noMic = timeValueArray(audioIn, 9);
  // Only the first recording failure is given, as a single [time, code] pair, and only for a group
  // call.
  if (noMic.size() > 0 && flavor_ != Flavor::Meeting) s.set("NoMic", noMic.items().front());
  OrderedJson init = OrderedJson::array();
  for (const auto& e : audioIn) {
    if (e.kind != 10) continue;
    OrderedJson item = OrderedJson::array();
    item.append(e.time);
    item.append(e.value);
    item.append(e.extra);
    item.append(e.text);
    init.append(std::move(item));
  }
  if (init.size() > 0) s.set("InitDevice", std::move(init));
  s.set("StartMic", startMicMs_.load());
  s.set("StartSpeaker", startSpeakerMs_.load());
  s.set("MicEmpty", st.micEmpty.get());
  s.set("SpeakerEmpty", st.speakerEmpty.get());
  // One bit per gain control setting: 1, 2, 4, 8 and 16 in the order tested. audioGainControl
  // together with agc2Enabled gives 1 + 8 = 9.
  const int agc = (config_.audioGainControl ? 1 : 0) | (config_.agc1Enabled ? 2 : 0) |
                  (config_.agc1AdaptiveDigitalEnabled ? 4 : 0) | (config_.agc2Enabled ? 8 : 0) |
                  (config_.agc2AdaptiveDigitalEnabled ? 16 : 0);
  if (flavor_ != Flavor::Meeting) s.set("agcModeStatus", agc);
  s.set("joinMeeting", joinMeeting_);
  s.set(flavor_ == Flavor::Meeting ? "joinMeetingSuccess" : "changeToConfirmed", changeToConfirmed_);
  fillDeviceRoutes(s);
  if (slowDevice_) s.set("slowEncode", 1);
  mergeExtra(s, extraJson);
  s.set("CallType", 2);
  {
    OrderedJson v = OrderedJson::object();
    OrderedJson rx = OrderedJson::array();
    const int lost = st.videoLoss.totalLoss.get();
    const int received = st.videoRxPackets.get();
    const int recovered = st.videoLoss.recovered.get();
    // Same calculation as for the audio packets above, again with 0 when there were no packets.
    const double n = static_cast<double>(received) + lost;
    rx.append(OrderedJson::rounded(n > 0 ? lost / n : 0.0, 4));
    rx.append(0);
    rx.append(OrderedJson::rounded(n > 0 ? recovered / n : 0.0, 4));
    v.set("RxPktStat", std::move(rx));
    v.set("RTT", minAvgMax(st.videoRtt));
    v.set("VidRxTotalPkt", st.videoRxPackets.get());
    v.set("VidTxTotalPkt", st.videoTxPackets.get());
    v.set("VidEncodedPkt", st.videoEncodedPackets.get());
    v.set("VidEncodedKeyframe", st.videoEncodedKeyFrames.get());
    v.set("CaptureWidth", st.captureWidth.get());
    v.set("CaptureHeight", st.captureHeight.get());
    const bool meeting = flavor_ == Flavor::Meeting;
    v.set("EncodeWidth", st.encodeWidth.get());
    v.set("EncodeHeight", st.encodeHeight.get());
    // The meeting's own bit-rate statistics: the video rates sampled from the third tick on.
    v.set("UpBitrate", minAvgMax(meeting ? st.longOutputVideoBw : st.sendBitrate));
    v.set("DownBitrate", minAvgMax(meeting ? st.longInputVideoBw : st.receiveBitrate));
    v.set("UpEncoderBitrate", minAvgMax(st.videoEncoderBitrate));
    v.set("CameraOnOff", timeValueArray(camera, 5));
    // A group call gets an empty array here, so the key is present in both flavors.
    v.set("SwitchCamera", meeting ? timeValueArray(camera, 6) : OrderedJson::array());
    v.set("PeriodCapture", st.capturePeriod.average());
    v.set("NACKVid", st.totalVideoNack.get());
    v.set("NACKVidSend", st.videoNackSent.sum());
    OrderedJson sq = OrderedJson::array();
    for (const auto& c : st.sendQualityCounts) sq.append(c.get());
    v.set("SendQualityStats", std::move(sq));
    s.set("Video", std::move(v));
  }
  OrderedJson partners = OrderedJson::array();
  // Inactive partners are included, unlike in the status text, so the summary covers everyone that
  // partners() still holds.
  for (const auto& p : st.partners())
    partners.append(p->summaryJson(config_.qualityStorage, flavor_ != Flavor::Meeting));
  s.set("Partners", std::move(partners));
  if (flavor_ != Flavor::Meeting) s.set("nwPipeStatus", static_cast<int>(summaryFlag_));
  return s.serialize(OrderedJson::NumberStyle::CFormat);
}

}  // namespace groupcall
}  // namespace rora
