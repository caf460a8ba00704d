/*
 * Keeps the running figures of a call and its partners and turns them, tick by tick, into a JSON
 * text and two log lines. beginTick copies the network totals and has update derive losses,
 * averages and interval values; finishTick then has collect render the texts and start the next
 * interval. The two must run as a pair and in that order, because rates and deltas are taken in
 * collect and are gone for a later reader. The partner list and the finished texts have separate
 * locks, and loops over partners work on a copy of the list. meetingForm chooses between the group
 * and the meeting layout of the texts.
 */
#include "rora/conference/groupcall/peer_stats.h"

#include <json/json.h>

#include <algorithm>
#include <cmath>

#include "rora/common/utils.h"
#include "rora/conference/groupcall/call_stat_log.h"
#include "platform/rtc/time_utils.h"
#include "rora/ycommon/clock.h"

namespace rora {
namespace groupcall {

namespace {

// Keeps four decimals, so 1/3 becomes 0.3333, the same precision the JSON value is then written
// with.
double round4(double x) { return std::round(x * 10000.0) / 10000.0; }

// RTCP fraction-lost byte as a percentage.
int fractionToPercent(int fraction) { return static_cast<int>(static_cast<uint32_t>(fraction) * 100u / 255u); }

// The caller vouches for n: values must point at no fewer than n counters.
OrderedJson intArray(const AtomicCounter* values, int n) {
  OrderedJson a = OrderedJson::array();
  for (int i = 0; i < n; ++i) a.append(values[i].get());
  return a;
}

}  // namespace

// The counters are copied one by one, so counting that goes on meanwhile can leave fields from
// slightly different moments side by side.
void NetworkTotals::copyFrom(const NetworkTotals& o) {
  inputBw.set(o.inputBw.get());
  outputBw.set(o.outputBw.get());
  inputBwWithHeader.set(o.inputBwWithHeader.get());
  outputBwWithHeader.set(o.outputBwWithHeader.get());
  sentPackets.set(o.sentPackets.get());
  receivedPackets.set(o.receivedPackets.get());
  sendFailedPackets.set(o.sendFailedPackets.get());
}

// Gives the lost and the recovered share of all packets, with a fixed 0 between them. 95 received,
// 5 lost and 3 recovered give 0.05, 0, 0.03. The sum is made in 64 bits so that two large counts
// cannot overflow, and a sum of zero or less gives three zeros instead of a division.
OrderedJson ReceiveBlock::lossRatioJson() const {
  const int64_t lostCount = lost.get();
  const int64_t n = static_cast<int64_t>(received.get()) + lostCount;
  OrderedJson a = OrderedJson::array();
  if (n > 0) {
    a.append(OrderedJson::rounded(round4(static_cast<double>(lostCount) / n), 4));
    a.append(0);
    a.append(OrderedJson::rounded(round4(static_cast<double>(recovered.get()) / n), 4));
  } else {
    a.append(0);
    a.append(0);
    a.append(0);
  }
  return a;
}

// A registry codec without a counterpart here gives -1.
int decoderCodecIdOf(int registryCodec) {
  if (registryCodec == 2) return 4;
  if (registryCodec == 10) return 5;
  return -1;
}

// Readers tell the three numbers apart by position alone, so the order is part of the format.
OrderedJson minAvgMaxJson(const StatCounter& counter) {
  OrderedJson a = OrderedJson::array();
  a.append(counter.min());
  a.append(counter.average());
  a.append(counter.max());
  return a;
}

// ---- LevelHistory

void LevelHistory::add(int level) {
  std::lock_guard<std::mutex> lock(lock_);
  values_.push_back(level);
  while (values_.size() > capacity_) values_.pop_front();
}

// Returns a copy, oldest level first, so the caller can work on it without the lock.
std::vector<int> LevelHistory::values() const {
  std::lock_guard<std::mutex> lock(lock_);
  return std::vector<int>(values_.begin(), values_.end());
}

// ---- PartnerStats

void PartnerStats::addRecentQuality(int value) {
  std::lock_guard<std::mutex> lock(recentLock_);
  recent_.push_back(value);
  while (recent_.size() > static_cast<size_t>(kRecentQualityLimit)) recent_.pop_front();
}

// Walks from the back: with 1, 2, 3, 4, 5 stored and n = 2 the result is 5, 4. Fewer are returned
// when fewer are stored, and none when n is zero or negative.
std::vector<int> PartnerStats::recentQualities(int n) const {
  std::lock_guard<std::mutex> lock(recentLock_);
  std::vector<int> out;
  for (auto it = recent_.rbegin(); it != recent_.rend() && static_cast<int>(out.size()) < n; ++it) out.push_back(*it);
  return out;
}

// Oldest first. update appends to this list under the same lock, which also guards the recent
// qualities.
std::vector<int> PartnerStats::deltaHistory() const {
  std::lock_guard<std::mutex> lock(recentLock_);
  return std::vector<int>(deltaHistory_.begin(), deltaHistory_.end());
}

void PartnerStats::clearDeltaHistory() {
  std::lock_guard<std::mutex> lock(recentLock_);
  deltaHistory_.clear();
}

OrderedJson PartnerStats::summaryJson(int n, bool withBufFlushes) const {
  OrderedJson o = OrderedJson::object();
  o.set("Id", id);
  o.set("QualityStats", intArray(qualityStats, 6));
  o.set("VideoQualityStats", intArray(videoQualityStats, 4));
  OrderedJson last = OrderedJson::array();
  for (int q : recentQualities(n)) last.append(q);
  o.set("QualityLast", std::move(last));
  // set hands back a reference to the stored object, so the values go straight into o. The audio
  // part is complete before the next set on o.
  OrderedJson& audio = o.set("Audio", OrderedJson::object());
  audio.set("RxPktStats", audioRx.lossRatioJson());
  if (withBufFlushes) audio.set("BufFlushes", bufFlushes.get());
  OrderedJson& video = o.set("Video", OrderedJson::object());
  video.set("RxPktStats", videoRx.lossRatioJson());
  video.set("DownBitrate", minAvgMaxJson(downBitrate));
  video.set("VidRxTotalPkt", vidRxTotalPkt.get());
  video.set("VidDecodedPkt", vidDecodedPkt.get());
  video.set("VidDecodedKeyFrame", decodedKeyFrames.get());
  video.set("RenderWidth", renderWidth.get());
  video.set("RenderHeight", renderHeight.get());
  // update adds 1 for a tick without signal and 0 for the others, so the average is a share: 3
  // such ticks out of 10 give 0.3.
  video.set("VidNoSignal", OrderedJson::rounded(videoNoSignal.lockedAverage(), 4));
  video.set("VidDelay", videoDelayEstimate.average());
  return o;
}

// A partner times out more than 5 seconds after leaving; at exactly 5000 ms it has not yet. A
// negative leftAtMs means that no leaving time is set. The time must come from rtc::TimeMillis,
// since a value from another clock would make the difference meaningless.
bool PartnerStats::isTimedOut() const {
  const int64_t left = leftAtMs.get();
  return !active.load() && left >= 0 && rtc::TimeMillis() - left > 5000;
}

// ---- PeerStats

bool PeerStats::addPartner(std::shared_ptr<PartnerStats> partner) {
  if (!partner) return false;
  std::lock_guard<std::mutex> lock(partnersLock_);
  for (auto& p : partners_) {
    if (p->id != partner->id) continue;
    if (p->isActive()) return false;
    // The new record takes the old one's place, which keeps the order of the list. Whoever still
    // holds the old shared pointer keeps a valid object that no longer belongs to the list.
    p = std::move(partner);
    return true;
  }
  partners_.push_back(std::move(partner));
  return true;
}

// Unlike addPartner this replaces a record even when it is active, so the figures gathered in the
// old one leave the reports.
void PeerStats::putPartner(std::shared_ptr<PartnerStats> partner) {
  if (!partner) return;
  std::lock_guard<std::mutex> lock(partnersLock_);
  for (auto& p : partners_) {
    if (p->id != partner->id) continue;
    p = std::move(partner);
    return;
  }
  partners_.push_back(std::move(partner));
}

// The shared pointer keeps the record alive after the lock is released, even if putPartner
// replaces it meanwhile. An unknown id gives null, which callers have to check.
std::shared_ptr<PartnerStats> PeerStats::findPartner(uint32_t id) const {
  std::lock_guard<std::mutex> lock(partnersLock_);
  for (const auto& p : partners_)
    if (p->id == id) return p;
  return nullptr;
}

// Copies the list of pointers, not the records. Callers can loop without holding partnersLock_ and
// still see the live counters.
std::vector<std::shared_ptr<PartnerStats>> PeerStats::partners() const {
  std::lock_guard<std::mutex> lock(partnersLock_);
  return partners_;
}

// Joins the texts of the active partners with commas, and gives "[]" when there are none. The item
// function runs without partnersLock_, so it may look up partners itself.
std::string PeerStats::activePartnerItems(const std::function<std::string(const PartnerStats&)>& item) const {
  std::string list = "[";
  bool first = true;
  for (const auto& p : partners()) {
    if (!p->isActive()) continue;
    // The comma depends on what has been written and not on the place in the list, since inactive
    // partners before the first active one are skipped.
    if (!first) list += ",";
    first = false;
    list += item(*p);
  }
  return list + "]";
}

// Decides whether this tick goes to the log file: -1 switches the lines off, 0 writes them at all
// ticks, and a positive value such as 60 starts them at tick 60.
bool PeerStats::writesFileLines(int maxLogDuration, int tick, bool meeting) {
  if (maxLogDuration == -1) return false;
  if (meeting) return maxLogDuration == 0 || maxLogDuration <= tick;
  // The group form compares unsigned: a limit of -2 turns into 4294967294, which the tick does not
  // reach, so nothing is written. In the meeting form the same -2 is below the tick and the lines
  // are written.
  return maxLogDuration == 0 || static_cast<uint32_t>(maxLogDuration) <= static_cast<uint32_t>(tick);
}

// Opens a tick. The clock is read first so that the tick's duration includes update, and count is
// raised before update runs, because update leaves out the long-term averages while count is below
// 3.
void PeerStats::beginTick(const NetworkTotals& io) {
  tickStartMs_ = currentTimeMs();
  ++count;
  // The I/O layer counts into the record's own block: a copy onto itself would lose what it
  // counts meanwhile.
  if (&io != network.get()) network->copyFrom(io);
  update();
}

// Closes the tick that beginTick opened and returns its JSON text, also when log is null or no
// lines are due. What the caller does between the two calls is part of the measured duration.
std::string PeerStats::finishTick(CallStatLog* log, int maxLogDuration, int cpuSystem, int cpuProcess) {
  // Set before collect, because the audio lines print it.
  tickDurationMs = static_cast<int>(currentTimeMs() - tickStartMs_);
  collect();
  // The lines are read back from the stored texts, so collect must have run by now.
  if (log && writesFileLines(maxLogDuration, count, meetingForm.load())) {
    log->writeOwnLine(lastOwnLine());
    log->writePartnersLine(lastVideoLine());
    log->writeInts(count, cpuSystem, cpuProcess);
  }
  return lastStatsJson();
}

// Derives this tick's figures from the raw counters. It has to run before collect, which takes the
// rates and clears the audio times that are read here.
void PeerStats::update() {
  // The quality controller checks the encode time measured since the last tick (the controller's
  // test hook may replace it afterwards).
  avgEncodeTimeMs.store(videoEncodeTime.averageAmount());
  // The encoder output bitrate (kbit/s), sampled while frames are encoded.
  if (videoEncodedBytes.rate() > 0)
    videoEncoderBitrate.add(static_cast<int32_t>(static_cast<int64_t>(videoEncodedBytes.rate()) * 8 / 1000));
  // The report carries the loss as a byte where 255 stands for all packets. The conversion rounds
  // down: 64 gives 25 percent, 3 gives 1 and 2 gives 0, so a very small loss shows as none.
  remoteAudioLoss.set(fractionToPercent(audioFractionLost.get()));
  remoteVideoLoss.set(fractionToPercent(videoFractionLost.get()));
  remoteAudioJitter.set(rtcpAudioJitter.get());
  remoteVideoJitter.set(rtcpVideoJitter.get());

  // The first ticks are kept out of the long-term averages; these begin when count reaches 3.
  if (count >= 3) {
    // Bit rates (bit/s), as the partners' receive rates.
    longInputAudioBw.add(inputAudioBw.rate() * 8);
    longOutputAudioBw.add(outputAudioBw.rate() * 8);
    longInputVideoBw.add(inputVideoBw.rate() * 8);
    longOutputVideoBw.add(outputVideoBw.rate() * 8);
    longSendBwEstimate.add(sendBwEstimate.get());
    if (!meetingForm.load()) {
      // Bytes per second to kbit/s: 250000 gives 2000. The product is made in 64 bits because a
      // rate times 8 can pass the int range before the division brings it down.
      sendBitrate.add(static_cast<int32_t>(static_cast<int64_t>(outputVideoBw.rate()) * 8 / 1000));
      receiveBitrate.add(static_cast<int32_t>(static_cast<int64_t>(inputVideoBw.rate()) * 8 / 1000));
    }
  }

  int active = 0;
  int audioFractionSum = 0;
  int videoFractionSum = 0;
  int audioReceived = 0;
  int videoReceived = 0;
  int audioLost = 0;
  int videoLost = 0;
  int audioExpected = 0;
  int videoExpected = 0;
  int audioLostTotal = 0;
  int videoLostTotal = 0;
  int audioRecovered = 0;
  int videoRecovered = 0;
  int maxAudioDelay = 0;
  int maxVideoDelay = 0;
  int withAudio = 0;
  // Works on a copy of the list, so partners can be added during the loop. Inactive partners are
  // skipped altogether and keep the values of their last active tick.
  for (const auto& p : partners()) {
    if (!p->isActive()) continue;
    ++active;
    const int aExpected = p->audioRx.expected.get();
    const int aReceived = p->audioRx.received.get();
    // The receive counts run on from tick to tick, so the interval is the difference to the last
    // tick. A negative last value marks the first tick, which has no interval and gives 0. Going
    // from 1000 to 1050 expected and from 990 to 1037 received gives 50 expected, 47 received and
    // 3 lost.
    p->audioExpectedInInterval = p->lastAudioExpected_ < 0 ? 0 : std::max(0, aExpected - p->lastAudioExpected_);
    p->audioLostInInterval =
        p->lastAudioExpected_ < 0 ? 0 : std::max(0, (aExpected - p->lastAudioExpected_) - (aReceived - p->lastAudioReceived_));
    // Stored after both differences are taken, since the lines above still need the old values.
    p->lastAudioExpected_ = aExpected;
    p->lastAudioReceived_ = aReceived;
    const int vExpected = p->videoRx.expected.get();
    const int vReceived = p->videoRx.received.get();
    p->videoExpectPacketPerSec = p->lastVideoExpected_ < 0 ? 0 : vExpected - p->lastVideoExpected_;
    // Late or repeated packets can make more arrive than were expected in the interval, so the
    // loss is held at 0 or above.
    p->videoLostInInterval =
        p->lastVideoExpected_ < 0 ? 0 : std::max(0, p->videoExpectPacketPerSec - (vReceived - p->lastVideoReceived_));
    p->lastVideoExpected_ = vExpected;
    p->lastVideoReceived_ = vReceived;
    p->audioPacketLoss.set(fractionToPercent(p->audioFractionLost.get()));
    p->videoPacketLoss.set(fractionToPercent(p->videoFractionLost.get()));
    // Adds a sample at every tick for this partner, also when the signal is there; without the
    // zeros the average would not be a share of time.
    p->videoNoSignal.add(p->videoState.get() == 2 ? 1.0f : 0.0f);
    // The partner's received video rate in bit/s (the summary's "DownBitrate").
    p->downBitrate.add(p->inputVideoBw.rate() * 8);
    maxAudioDelay = std::max(maxAudioDelay, p->audioDelayEstimate.get());
    maxVideoDelay = std::max(maxVideoDelay, p->videoDelayEstimate.last());
    {
      // recentLock_ is held for the history alone, as readers may copy or clear it at the same
      // time. The loop drops the oldest entries beyond the limit.
      std::lock_guard<std::mutex> lock(p->recentLock_);
      p->deltaHistory_.push_back(p->receivedVideoFrames.delta());
      while (p->deltaHistory_.size() > static_cast<size_t>(PartnerStats::kDeltaHistoryLimit))
        p->deltaHistory_.pop_front();
    }
    if (!meetingForm.load()) {
      // receivedAudioMs holds the audio since the last tick until collect clears it, so this
      // question can be answered only here.
      p->audioReceiving.store(p->receivedAudioMs.load() > 0);
      // Receiving counts as 1 when the microphone state is not 0 and the hearing state is exactly
      // 1; all other combinations give 0.
      p->audioReceiveState.store(p->micState.load() == 0 || p->hearingState.load() != 1 ? 0 : 1);
    }
    // Counts ticks in a row without an audio packet and falls back to 0 with the first packet.
    p->noAudioTicks = p->audioPacketPerSec.rate() == 0 ? p->noAudioTicks + 1 : 0;
    if (p->noAudioTicks == 0) ++withAudio;
    p->noVideoTicks = p->videoPacketPerSec.rate() == 0 ? p->noVideoTicks + 1 : 0;
    // What the controller judges the partner by: its audio's current loss (the fraction of the
    // last receive report; the lost counts only move with the reports), the seconds in a row with
    // such loss, and those without a decoded picture while its camera is shown.
    p->lossRate = p->audioPacketLoss.get();
    // The counter stops at 65535. Without the limit the 16-bit value would wrap to 0 and a long
    // run of loss would look like its end.
    p->lossBurst = p->lossRate > 0 ? static_cast<uint16_t>(std::min(0xFFFF, p->lossBurst + 1)) : 0;
    const int receive = p->videoState.get();
    // A picture is missed only while the partner's camera is on and the receive state is 1 or 2.
    // In any other state the stall count below returns to 0, so a camera switched off does not
    // look like a frozen picture.
    const bool pictureDue = p->cameraState.get() == 1 && (receive == 1 || receive == 2);
    p->videoStall.store(pictureDue && p->videoFps.rate() == 0
                            ? static_cast<uint16_t>(std::min(0xFFFF, p->videoStall.load() + 1))
                            : 0);

    audioFractionSum += p->audioFractionLost.get();
    videoFractionSum += p->videoFractionLost.get();
    audioReceived += aReceived;
    videoReceived += vReceived;
    audioLost += p->audioLostInInterval;
    videoLost += p->videoLostInInterval;
    audioExpected += p->audioExpectedInInterval;
    videoExpected += p->videoExpectPacketPerSec;
    audioLostTotal += p->audioRx.lost.get();
    videoLostTotal += p->videoRx.lost.get();
    audioRecovered += p->audioRx.recovered.get();
    videoRecovered += p->videoRx.recovered.get();
  }
  partnersWithAudio.store(withAudio);
  // The loss bytes are averaged first and turned into a percentage afterwards, rounding down
  // twice: 10 and 41 average to 25, which is 9 percent. Without active partners the average is 0
  // and no division takes place.
  const int audioAverage = active ? audioFractionSum / active : 0;
  const int videoAverage = active ? videoFractionSum / active : 0;
  audioLoss.averageLoss.set(fractionToPercent(audioAverage));
  audioLoss.totalReceived.set(audioReceived);
  audioLoss.lostInInterval.set(audioLost);
  audioLoss.expectedInInterval.set(audioExpected);
  // A sum over the partners active now, so it can drop when one leaves.
  audioLoss.partnersLost.set(audioLostTotal);
  audioLoss.recovered.set(audioRecovered);
  // Adds up the interval losses tick by tick, so what a partner lost stays in this total after the
  // partner has gone.
  audioLoss.totalLoss.fetchAdd(audioLost);
  videoLoss.averageLoss.set(fractionToPercent(videoAverage));
  videoLoss.totalReceived.set(videoReceived);
  videoLoss.lostInInterval.set(videoLost);
  videoLoss.expectedInInterval.set(videoExpected);
  videoLoss.partnersLost.set(videoLostTotal);
  videoLoss.recovered.set(videoRecovered);
  videoLoss.totalLoss.fetchAdd(videoLost);
  // The call's delay is that of the slowest partner, not an average.
  audioDelayEstimate.set(maxAudioDelay);
  videoDelayEstimate.set(maxVideoDelay);
}

// Renders the three texts and only then takes the rates and deltas, because the texts still need
// them. Taking them first would leave the report without this tick's figures.
void PeerStats::collect() {
  const std::string json = statsJson();
  const bool meeting = meetingForm.load();
  const std::string own = meeting ? meetingAudioLine() : ownLine();
  const std::string video = meeting ? meetingVideoLine() : videoLine();
  {
    // The texts were built before the lock was taken, so a reader waits just for three
    // assignments. They are replaced together, yet a reader who fetches two of them in two calls
    // may get texts of neighbouring ticks.
    std::lock_guard<std::mutex> lock(textLock_);
    statsJson_ = json;
    ownLine_ = own;
    videoLine_ = video;
  }
  // Every call-wide rate that is to cover one tick belongs in this list; a new RateCounter left
  // out of it would not be taken here with the others.
  RateCounter* own_rates[] = {&inputAudioBw,        &outputAudioBw,       &audioPacketPerSec,
                              &audioUpPacketRate,   &audioRtcpPacketRate, &audioNackBwUpload,
                              &audioFecBwUp,        &audioFecBwDown,
                              &inputVideoBw,        &outputVideoBw,       &videoPacketPerSec,
                              &videoUpPacketRate,   &videoRetransmitPacketPerSec, &videoRtcpPacketRate,
                              &videoFecPacketPerSec, &videoPaddingPacketPerSec, &videoNackBwUpload,
                              &videoEncodeTime,     &encodeFps,           &captureFps,
                              &videoEncodedBytes};
  for (RateCounter* r : own_rates) r->takeRate();
  ownVoicedAudioMs.set(0);  // the speaking list weighs the last second
  outputNormalFrameSize.takeAverageAmount();
  // The same holds for counters reported as a change per tick: their sums run on, and takeDelta
  // marks where the next change starts.
  StatCounter* deltas[] = {&audioNackPktUpload, &videoNackPktUpload, &nackRequested, &nackSent, &nackRetransmitted};
  for (StatCounter* c : deltas) c->takeDelta();
  for (const auto& p : partners()) {
    // Counters of inactive partners are left alone, matching update, which does not read them
    // either.
    if (!p->isActive()) continue;
    RateCounter* rates[] = {&p->inputAudioBw, &p->audioPacketPerSec, &p->inputVideoBw, &p->videoPacketPerSec,
                            &p->videoRetransmitPacketPerSec, &p->videoFps, &p->videoNackRate,
                            &p->videoFecPacketPerSec, &p->audioNackRate};
    for (RateCounter* r : rates) r->takeRate();
    StatCounter* pdeltas[] = {&p->audioNackRequests, &p->audioNackPackets, &p->audioRecovered,
                              &p->videoNackRequests, &p->receivedVideoFrames};
    for (StatCounter* c : pdeltas) c->takeDelta();
    // These three are results of update and not counters; they are cleared once the texts have
    // used them, and the next update sets them anew.
    p->audioLostInInterval = 0;
    p->videoLostInInterval = 0;
    p->videoExpectPacketPerSec = 0;
    // The speaking list weighs the audio of the last second.
    p->receivedAudioMs = 0;
    p->voicedAudioMs = 0;
  }
}

// Builds the JSON from the current values and takes nothing, so the log lines made after it in
// collect see the same rates.
std::string PeerStats::statsJson() const {
  // The meeting's JSON has no header-inclusive rates and no audio processing figures, and gives a
  // partner's no-signal share as a fraction.
  const bool meeting = meetingForm.load();
  Json::Value v(Json::objectValue);
  v["rtpServer"] = server;
  if (!meeting) {
    v["inputBwWithHeader"] = network->inputBwWithHeader.get();
    v["outputBwWithHeader"] = network->outputBwWithHeader.get();
  }
  v["inputBw"] = network->inputBw.get();
  v["outputBw"] = network->outputBw.get();
  // Dividing a byte rate by 128 is the same as times 8 over 1024: 12800 bytes per second are shown
  // as 100. The log lines print the undivided rate, so the two outputs differ in unit.
  v["inputAudioBw"] = divideBy128(inputAudioBw.rate());
  v["inputVideoBw"] = divideBy128(inputVideoBw.rate());
  v["outputAudioBw"] = divideBy128(outputAudioBw.rate());
  v["outputVideoBw"] = divideBy128(outputVideoBw.rate());
  v["audioUpPacketRate"] = audioUpPacketRate.rate();
  v["audioPacketPerSec"] = audioPacketPerSec.rate();
  v["audioRtcpPacketRate"] = audioRtcpPacketRate.rate();
  v["videoUpPacketRate"] = videoUpPacketRate.rate();
  v["videoPacketPerSec"] = videoPacketPerSec.rate();
  v["videoRetransmitPacketPerSec"] = videoRetransmitPacketPerSec.rate();
  v["videoRtcpPacketRate"] = videoRtcpPacketRate.rate();
  v["sendBwEstimate"] = sendBwEstimate.get();
  v["sendVideoBitrate"] = sendVideoBitrate.get();
  v["remoteBwEstimate"] = remoteBwEstimate.get();
  v["congestionRatio"] = congestionRatio;
  v["targetSpatialId"] = targetSpatialId.get();
  v["targetTemporalId"] = targetTemporalId.get();
  Json::Value maxTimes(Json::arrayValue);
  Json::Value avgTimes(Json::arrayValue);
  // The JSON carries five layers; the video log lines print the averages of the first three.
  for (int i = 0; i < 5; ++i) {
    maxTimes.append(layerEncodeDelayMaxUs[i]);
    avgTimes.append(layerEncodeDelayAvgUs[i]);
  }
  v["layerVideoEncodeDelayMaxTimesUs"] = maxTimes;
  v["layerVideoEncodeDelayAvgTimesUs"] = avgTimes;
  v["outputNormalFrameSize"] = outputNormalFrameSize.averageAmount();
  v["outputKeyFrameSize"] = outputKeyFrameSize.get();
  // The meeting shows the average that update stored, the group form asks the counter directly.
  v["videoEncodeTime"] = meeting ? avgEncodeTimeMs.load() : videoEncodeTime.averageAmount();
  v["videoEncodeDelayMaxTime"] = videoEncodeDelayMaxTime;
  v["videoEncodeDelayAvgTime"] = videoEncodeDelayAvgTime;
  v["encodeQueueSize"] = encodeQueueSize.get();
  v["encodeFps"] = encodeFps.rate();
  v["sendQuality"] = sendQuality.load();
  v["captureWidth"] = captureWidth.get();
  v["captureHeight"] = captureHeight.get();
  v["captureFps"] = captureFps.rate();
  v["recordFps"] = recordFps.load();
  v["playoutFps"] = playoutFps.load();
  v["audioInputLevel"] = audioInputLevel.get();
  v["audioOutputLevel"] = audioOutputLevel.get();
  v["audioEncodeTime"] = audioEncodeTime;
  v["audioBitrate"] = audioBitrate.get();
  v["localFTime"] = localFTime;
  if (!meeting) {
    v["microphoneInputLevel"] = microphoneInputLevel;
    v["agcAdaptiveGainDb"] = agcAdaptiveGainDb;
    v["speechLevelWithMargin"] = speechLevelWithMargin;
    v["limiterAudioLevel"] = limiterAudioLevel;
  }
  v["totalAudioNack"] = totalAudioNack.get();
  v["totalVideoNack"] = totalVideoNack.get();
  v["audioNackPktUpload"] = audioNackPktUpload.sum();
  v["videoNackPktUpload"] = videoNackPktUpload.sum();
  v["audioNackBwUpload"] = divideBy128(audioNackBwUpload.rate());
  v["audioFecBwUp"] = divideBy128(audioFecBwUp.rate());
  v["audioFecBwDown"] = divideBy128(audioFecBwDown.rate());
  v["videoNackBwUpload"] = divideBy128(videoNackBwUpload.rate());
  v["audioRtt"] = audioRtt.last();
  v["videoRtt"] = videoRtt.last();
  // The meeting reports the losses of the partners present now, the group the total kept since the
  // start, which does not fall when a partner leaves.
  v["totalAudioLoss"] =
      static_cast<Json::Int64>(meeting ? audioLoss.partnersLost.get() : audioLoss.totalLoss.get());
  v["remoteAudioLoss"] = remoteAudioLoss.get();
  v["remoteVideoLoss"] = remoteVideoLoss.get();
  v["remoteVideoJitter"] = remoteVideoJitter.get();
  v["audioDelayEstimate"] = audioDelayEstimate.get();
  v["videoDelayEstimate"] = videoDelayEstimate.get();
  v["vidKeyFrameEncode"] = videoEncodedKeyFrames.get();
  // No decoder codec id is kept for the group; the encoder's is reported under both keys.
  v["vidEncCodecId"] = vidEncCodecId;
  v["vidDecCodecId"] = vidEncCodecId;
  v["callQuality"] = callQuality;

  int keyFrames = 0;
  Json::Value list(Json::arrayValue);
  // Skips inactive partners as activePartnerItems does, so the JSON and the log lines list
  // partners by the same rule.
  for (const auto& p : partners()) {
    if (!p->isActive()) continue;
    // Summed over the active partners, so the figure for the call goes down when one of them
    // leaves.
    keyFrames += p->decodedKeyFrames.get();
    Json::Value o(Json::objectValue);
    o["id"] = p->id;
    o["callQuality"] = p->callQuality.load();
    o["videoQuality"] = p->videoQuality.load();
    o["inputAudioBw"] = divideBy128(p->inputAudioBw.rate());
    o["inputVideoBw"] = divideBy128(p->inputVideoBw.rate());
    o["videoPacketPerSec"] = p->videoPacketPerSec.rate();
    o["videoRetransmitPacketPerSec"] = p->videoRetransmitPacketPerSec.rate();
    // Still holds this tick's value, because collect clears it after this text is built.
    o["videoExpectPacketPerSec"] = p->videoExpectPacketPerSec;
    o["audioDelayEstimate"] = p->audioDelayEstimate.get();
    o["videoDelayEstimate"] = p->videoDelayEstimate.last();
    o["targetSpatialId"] = p->targetSpatialId.get();
    o["videoDecodeAvgTime"] = p->videoDecodeAvgTime;
    o["decodeQueueSize"] = p->decodeQueueSize.get();
    o["videoFps"] = p->videoFps.rate();
    o["videoWidth"] = p->videoWidth.get();
    o["videoHeight"] = p->videoHeight.get();
    const double noSignal = p->videoNoSignal.lockedAverage();
    if (meeting)
      o["videoNoSignal"] = noSignal;
    else
      o["videoNoSignal"] = static_cast<int>(noSignal);
    o["renderQueueSize"] = p->renderQueueSize.get();
    o["video.state"] = p->videoState.get();
    o["video.cameraState"] = p->cameraState.get();
    o["partnerFTime"] = p->partnerFTime.load();
    o["totalVideoNack"] = static_cast<Json::Int64>(p->totalVideoNack.get());
    o["totalAudioNack"] = static_cast<Json::Int64>(p->totalAudioNack.get());
    o["audioPacketLoss"] = p->audioPacketLoss.get();
    list.append(o);
  }
  v["vidKeyFrameDecode"] = keyFrames;
  v["partners"] = list;
  // FastWriter puts the whole document on one line and ends it with a line break.
  Json::FastWriter writer;
  return writer.write(v);
}

// Builds the group form's audio line, which starts with 5; the video lines start with 6. Fields
// are known by position alone, so a value added or moved here changes the format for whoever reads
// the log. The arguments must match the format string in number, order and type: counts are passed
// as int, and floats are cast to double for %.2lf.
std::string PeerStats::ownLine() const {
  const NetworkTotals& n = *network;
  std::string line = stringFormat(
      "[%d,[%d,[[%d,%d],[%.2lf,%.2lf,%.2lf],[%d,%d,%d,%d],[%d,%d,%d,%d],[%d,%d,%d,%d],[%d,%d,%d],[%d,%d,%d],"
      "[%d,%d,%d],[%d,%d,%d,%d],[%d,%d,%d,%d,%d],",
      5, ownLineId, audioRtt.average(), audioRtt.last(), static_cast<double>(quality[0]),
      static_cast<double>(quality[1]), static_cast<double>(quality[2]), inputAudioBw.rate(),
      audioPacketPerSec.rate(), outputAudioBw.rate(), audioUpPacketRate.rate(), audioLoss.lostInInterval.get(),
      audioLoss.partnersLost.get(), audioLoss.totalLoss.get(), audioLoss.totalReceived.get(),
      audioLoss.averageLoss.get(), remoteAudioLoss.get(), remoteAudioJitter.get(), audioLoss.recovered.get(),
      audioFractionLost.get(), audioNackPktUpload.delta(), audioNackBwUpload.rate(), nackRequested.delta(),
      nackSent.delta(), nackRetransmitted.delta(), n.inputBwWithHeader.get(), n.outputBwWithHeader.get(),
      n.sendFailedPackets.get(), tickDurationMs, audioDelayEstimate.get(), audioInputLevel.get(),
      audioOutputLevel.get(), recordFps.load(), playoutFps.load(), audioEncodeTime, recordDelay, playoutDelay);
  // The head of the line leaves three brackets open after its value groups; the partner list goes
  // inside them, and the end of the line closes them.
  line += activePartnerItems([](const PartnerStats& p) {
    return stringFormat(
        "[%u,[[%d,%d],[%.2lf,%.2lf,%.2lf],[%d,%d,%d,%d],[%d,%d],[%d,%d,%d],[%d,%d,%d],[%d,%d,%d,%d],[%d,%d,%d]]]",
        p.id, p.inputAudioBw.rate(), p.audioPacketPerSec.rate(), static_cast<double>(p.quality[0]),
        static_cast<double>(p.quality[1]), static_cast<double>(p.quality[2]), p.audioRx.received.get(),
        p.audioRx.lost.get(), p.audioRx.recovered.get(), p.audioRx.expected.get(), p.audioLostInInterval,
        p.totalAudioNack.get(), p.audioNackRequests.delta(), p.audioNackPackets.delta(), p.audioRecovered.delta(),
        p.audioNackRate.rate(), p.noAudioTicks, p.audioPacketLoss.get(), p.callQuality.load(),
        p.audioDelayEstimate.get(), static_cast<int>(p.partnerFTime.load()), p.videoQuality.load(),
        p.qualityStats[0].get(), p.qualityStats[1].get(), p.qualityStats[2].get());
  });
  line += ",";
  // Packet totals and the audio processing figures follow the partner list. The meeting's audio
  // line has neither group and closes right after the list.
  line += stringFormat("[%d,%d]", n.sentPackets.get(), n.receivedPackets.get());
  line += ",";
  line += stringFormat("[%d,%.2lf,%.2lf,%.2lf]", microphoneInputLevel, static_cast<double>(agcAdaptiveGainDb),
                       static_cast<double>(speechLevelWithMargin), static_cast<double>(limiterAudioLevel));
  line += "]]]\n";
  return line;
}

// Builds the group form's video line. It carries count as its second field, where the group's
// audio line has ownLineId.
std::string PeerStats::videoLine() const {
  std::string line = stringFormat(
      "[%d,[%d,[[%d,%d],[%d,%d,%d,%d],[%d,%d,%d,%d],[%d,%d,%d,%d],[%d,%d,%d],[%d,%d,%d],[%d,%d,%d,%d,%d],"
      "[%d,%d,%d],[%d,%d,%.2lf,%d],[%d,%d,%d,%d,%d],",
      6, count, videoRtt.average(), videoRtt.last(), inputVideoBw.rate(), videoPacketPerSec.rate(),
      outputVideoBw.rate(), videoUpPacketRate.rate(), videoLoss.lostInInterval.get(), videoLoss.partnersLost.get(),
      videoLoss.totalLoss.get(), videoLoss.totalReceived.get(), videoLoss.averageLoss.get(),
      videoLoss.recovered.get(), remoteVideoLoss.get(), remoteVideoJitter.get(), totalVideoNack.get(),
      videoNackPktUpload.delta(), videoNackBwUpload.rate(), captureFps.rate(), captureWidth.get(),
      captureHeight.get(), encodeFps.rate(), targetSpatialId.get(), targetTemporalId.get(),
      videoEncodeTime.averageAmount(), videoEncodeTime.maxAmount(), layerEncodeDelayAvgUs[0],
      layerEncodeDelayAvgUs[1], layerEncodeDelayAvgUs[2], sendBwEstimate.get(), sendVideoBitrate.get(),
      congestionRatio, remoteBwEstimate.get(), videoDelayEstimate.get(), videoRtcpPacketRate.rate(),
      videoFecPacketPerSec.rate(), videoPaddingPacketPerSec.rate(), videoRetransmitPacketPerSec.rate());
  // A partner's groups: receive rates; receive block and the interval's expected packets; the
  // interval's loss and the loss percent; NACKs (total, of the second, rate); decoding; quality;
  // state and delay; two more rates.
  line += activePartnerItems([](const PartnerStats& p) {
    return stringFormat(
        "[%u,[[%d,%d],[%d,%d,%d,%d],[%d,%d],[%d,%d,%d],[%d,%d,%d,%d,%d,%d,%d],[%d,%d,%d,%d],[%d,%d,%d],[%d,%d]]]",
        p.id, p.inputVideoBw.rate(), p.videoPacketPerSec.rate(), p.videoRx.received.get(), p.videoRx.lost.get(),
        p.videoRx.recovered.get(), p.videoExpectPacketPerSec, p.videoLostInInterval, p.videoPacketLoss.get(),
        p.totalVideoNack.get(), p.videoNackRequests.delta(), p.videoNackRate.rate(), p.decodedKeyFrames.get(),
        p.videoFps.rate(), p.videoWidth.get(), p.videoHeight.get(), p.videoDecodeAvgTime,
        p.renderQueueSize.get(), p.vidDecodedPkt.get(), p.videoQuality.load(),
        p.videoPacketLoss.get(), p.targetSpatialId.get(), p.noVideoTicks, p.videoState.get(),
        p.cameraState.get(), p.videoDelayEstimate.last(), p.videoRetransmitPacketPerSec.rate(),
        p.videoFecPacketPerSec.rate());
  });
  // Closes the three brackets opened at the head of the line.
  line += "]]]\n";
  return line;
}

// The meeting's audio line looks like ownLine but is not interchangeable with it. The loss group
// gives the expected packets of the interval and leaves out the running total, and recovered comes
// before jitter. A reader has to know the form before taking fields by position.
std::string PeerStats::meetingAudioLine() const {
  const NetworkTotals& n = *network;
  std::string line = stringFormat(
      "[%d,[%d,[[%d,%d],[%.2lf,%.2lf,%.2lf],[%d,%d,%d,%d],[%d,%d,%d,%d],[%d,%d,%d,%d],[%d,%d,%d],[%d,%d,%d],"
      "[%d,%d,%d],[%d,%d,%d,%d],[%d,%d,%d,%d,%d],",
      5, count, audioRtt.average(), audioRtt.last(), static_cast<double>(quality[0]), static_cast<double>(quality[1]),
      static_cast<double>(quality[2]), inputAudioBw.rate(), audioPacketPerSec.rate(), outputAudioBw.rate(),
      audioUpPacketRate.rate(), audioLoss.lostInInterval.get(), audioLoss.expectedInInterval.get(),
      audioLoss.partnersLost.get(), audioLoss.totalReceived.get(), audioLoss.averageLoss.get(), remoteAudioLoss.get(),
      audioLoss.recovered.get(), remoteAudioJitter.get(), totalAudioNack.get(), audioNackPktUpload.delta(),
      audioNackBwUpload.rate(), nackRequested.delta(), nackSent.delta(), nackRetransmitted.delta(),
      n.inputBwWithHeader.get(), n.outputBwWithHeader.get(), n.sendFailedPackets.get(), tickDurationMs,
      audioDelayEstimate.get(), audioInputLevel.get(), audioOutputLevel.get(), recordFps.load(), playoutFps.load(),
      audioEncodeTime, recordDelay, playoutDelay);
  line += activePartnerItems([](const PartnerStats& p) {
    // A partner's first group has three values here, with the average amount added, against two in
    // the group form. The loss values of the interval come before the totals.
    return stringFormat(
        "[%u,[[%d,%d,%d],[%.2lf,%.2lf,%.2lf],[%d,%d,%d,%d],[%d,%d],[%d,%d,%d],[%d,%d,%d],[%d,%d,%d,%d],[%d,%d,%d]]]",
        p.id, p.inputAudioBw.rate(), p.audioPacketPerSec.rate(), p.inputAudioBw.averageAmount(),
        static_cast<double>(p.quality[0]), static_cast<double>(p.quality[1]), static_cast<double>(p.quality[2]),
        p.audioLostInInterval, p.audioExpectedInInterval, p.audioRx.received.get(), p.audioRx.recovered.get(),
        p.audioPacketLoss.get(), p.audioRx.lost.get(), p.totalAudioNack.get(), p.audioNackRequests.delta(),
        p.audioNackRate.rate(), p.audioNackRequests.delta(), p.audioNackPackets.delta(), p.audioRecovered.delta(),
        p.micState.load(), p.callQuality.load(), p.audioDelayEstimate.get(),
        static_cast<int>(p.partnerFTime.load()),
        p.qualityStats[0].get(), p.qualityStats[1].get(), p.qualityStats[2].get());
  });
  line += "]]]\n";
  return line;
}

// The meeting's video line has the same bracket layout as videoLine, so the two cannot be told
// apart by shape. In the encoder group encoderValues stands where videoLine prints the target
// layers, and the average encode time is the one stored by update.
std::string PeerStats::meetingVideoLine() const {
  std::string line = stringFormat(
      "[%d,[%d,[[%d,%d],[%d,%d,%d,%d],[%d,%d,%d,%d],[%d,%d,%d,%d],[%d,%d,%d],[%d,%d,%d],[%d,%d,%d,%d,%d],"
      "[%d,%d,%d],[%d,%d,%.2lf,%d],[%d,%d,%d,%d,%d],",
      6, count, videoRtt.average(), videoRtt.last(), inputVideoBw.rate(), videoPacketPerSec.rate(),
      outputVideoBw.rate(), videoUpPacketRate.rate(), videoLoss.lostInInterval.get(),
      videoLoss.expectedInInterval.get(), videoLoss.partnersLost.get(), videoLoss.totalReceived.get(),
      videoLoss.averageLoss.get(), remoteVideoLoss.get(), videoLoss.recovered.get(), remoteVideoJitter.get(),
      totalVideoNack.get(), videoNackPktUpload.delta(), videoNackBwUpload.rate(), captureFps.rate(),
      captureWidth.get(), captureHeight.get(), encodeFps.rate(), encoderValues[0], encoderValues[1],
      avgEncodeTimeMs.load(), videoEncodeTime.maxAmount(), layerEncodeDelayAvgUs[0],
      layerEncodeDelayAvgUs[1], layerEncodeDelayAvgUs[2], sendBwEstimate.get(), sendVideoBitrate.get(),
      congestionRatio, remoteBwEstimate.get(), videoDelayEstimate.get(), videoRtcpPacketRate.rate(),
      videoFecPacketPerSec.rate(), videoPaddingPacketPerSec.rate(), videoRetransmitPacketPerSec.rate());
  // A partner's second group starts with the loss and the expected packets of the interval, while
  // videoLine starts it with the received and lost totals. The decode group ends with the decode
  // queue and the longest decode time.
  line += activePartnerItems([](const PartnerStats& p) {
    return stringFormat(
        "[%u,[[%d,%d],[%d,%d,%d,%d],[%d,%d],[%d,%d,%d],[%d,%d,%d,%d,%d,%d,%d],[%d,%d,%d,%d],[%d,%d,%d],[%d,%d]]]",
        p.id, p.inputVideoBw.rate(), p.videoPacketPerSec.rate(), p.videoLostInInterval,
        p.videoExpectPacketPerSec, p.videoRx.received.get(), p.videoRx.recovered.get(), p.videoPacketLoss.get(),
        p.videoRx.lost.get(), p.totalVideoNack.get(), p.videoNackRequests.delta(), p.videoNackRate.rate(),
        p.decodedKeyFrames.get(), p.videoFps.rate(), p.videoWidth.get(), p.videoHeight.get(),
        p.videoDecodeAvgTime, p.decodeQueueSize.get(), p.decodeMaxTime.get(), p.videoQuality.load(),
        p.receiveQualityLevel.get(), p.targetSpatialId.get(), p.targetTemporalId.get(), p.videoState.get(),
        p.renderQueueSize.get(), p.videoDelayEstimate.last(), p.inputVideoBw.averageAmount(),
        p.videoRetransmitPacketPerSec.rate());
  });
  line += "]]]\n";
  return line;
}

// Returns a copy made under textLock_, so the caller keeps a whole text even if collect replaces
// the stored one right after. It shows the last finished tick and not the live counters.
std::string PeerStats::lastStatsJson() const {
  std::lock_guard<std::mutex> lock(textLock_);
  return statsJson_;
}
// Holds the meeting's audio line when the last tick was rendered in the meeting form, and the
// group's line otherwise.
std::string PeerStats::lastOwnLine() const {
  std::lock_guard<std::mutex> lock(textLock_);
  return ownLine_;
}
// finishTick writes this text as the partners' line of the log; like the audio line it follows the
// form of the last rendered tick.
std::string PeerStats::lastVideoLine() const {
  std::lock_guard<std::mutex> lock(textLock_);
  return videoLine_;
}

}  // namespace groupcall
}  // namespace rora
