// Statistics of a group call: the local participant's record with one record per remote
// participant, the per-second statistics tick (statistics JSON and the two statistics-file
// lines), the end-of-meeting summary pieces and the server-ping watchdog.
//
// The media threads feed the counters (atomics and locked counters); the tick runs on the group
// call controller's worker. Slots of the file lines whose meaning belongs to the group call
// engine are plain named members here; the engine fills them.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rora/common/ordered_json.h"
#include "rora/ycommon/atomic.h"
#include "rora/ycommon/stat_counters.h"

namespace rora {
namespace groupcall {

class CallStatLog;

// The decoder codec of the per-stream registry as a statistics codec id: 2 (H.264) gives 4, 10
// (H.265) gives 5, anything else -1.
int decoderCodecIdOf(int registryCodec);

// Network totals as the I/O layer counts them.
struct NetworkTotals {
  AtomicCounter inputBw;
  AtomicCounter outputBw;
  AtomicCounter inputBwWithHeader;
  AtomicCounter outputBwWithHeader;
  // Media datagrams of the call: sent, received, and those the transport refused to send.
  // Called by the send path: counted through its members (increment, set).
  AtomicCounter sentPackets;
  AtomicCounter receivedPackets;
  AtomicCounter sendFailedPackets;
  void copyFrom(const NetworkTotals& other);
};

// Own loss figures of one medium, derived from the partners each tick.
struct LossBlock {
  AtomicCounter averageLoss;     // average partner loss, percent
  AtomicCounter totalReceived;   // packets received from all partners
  AtomicCounter lostInInterval;  // lost in the last interval
  AtomicCounter expectedInInterval;  // expected in the last interval
  AtomicCounter partnersLost;    // summed lost packets of the partners
  AtomicCounter totalLoss;       // lost during the call
  AtomicCounter recovered;       // recovered during the call
};

// Received, lost and recovered packets of one medium from one partner.
struct ReceiveBlock {
  AtomicCounter expected;
  AtomicCounter received;
  AtomicCounter lost;
  AtomicCounter recovered;
  // [round4(lost / n), 0, round4(recovered / n)] with n = received + lost; [0, 0, 0] when n is 0.
  OrderedJson lossRatioJson() const;
};

// [minimum, average, maximum] of a counter.
OrderedJson minAvgMaxJson(const StatCounter& counter);

// A level history of fixed capacity under its own lock; a full history drops its oldest entry.
class LevelHistory {
 public:
  explicit LevelHistory(size_t capacity) : capacity_(capacity) {}
  void add(int level);
  std::vector<int> values() const;  // oldest first

 private:
  const size_t capacity_;
  mutable std::mutex lock_;
  std::deque<int> values_;
};

class PartnerStats {
 public:
  static constexpr int kRecentQualityLimit = 100;
  static constexpr int kDeltaHistoryLimit = 60;
  static constexpr int kShortLevelHistory = 10;
  static constexpr int kLongLevelHistory = 100;

  explicit PartnerStats(uint32_t id) : id(id) {}
  PartnerStats(const PartnerStats&) = delete;
  PartnerStats& operator=(const PartnerStats&) = delete;

  bool isActive() const { return active.load(); }

  // The end-of-meeting summary object of this partner with its newest `n` quality values; the
  // meeting's audio block has no "BufFlushes".
  OrderedJson summaryJson(int n, bool withBufFlushes = true) const;
  void addRecentQuality(int value);
  std::vector<int> recentQualities(int n) const;  // newest first
  // Test seam: the partner's delay history as the assessments keep it.
  std::vector<int> deltaHistory() const;           // oldest first
  void clearDeltaHistory();

  const uint32_t id;
  std::atomic<bool> active{true};
  std::atomic<int> callQuality{0};
  std::atomic<int> videoQuality{0};
  float quality[3] = {0, 0, 0};

  RateCounter inputAudioBw{1000, 500};
  RateCounter audioPacketPerSec{1000, 500};
  RateCounter inputVideoBw{1000, 500};
  RateCounter videoPacketPerSec{1000, 500};
  RateCounter videoRetransmitPacketPerSec{1000, 500};
  AtomicInt64 videoRetransmitBytes;  // received retransmitted video
  std::atomic<bool> renderedVideo{false};    // a picture of the partner was rendered
  RateCounter videoFps{1000, 500};
  RateCounter videoNackRate{1000, 500};
  RateCounter videoFecPacketPerSec{1000, 500};
  RateCounter audioNackRate{1000, 500};
  int videoExpectPacketPerSec = 0;

  AtomicCounter audioDelayEstimate;
  AtomicCounter targetSpatialId;
  AtomicCounter decodeQueueSize;
  AtomicCounter videoWidth;
  AtomicCounter videoHeight;
  AtomicCounter renderQueueSize;
  AtomicCounter videoState;   // video.state
  AtomicCounter cameraState;  // video.cameraState
  AtomicCounter audioPacketLoss;
  AtomicCounter videoPacketLoss;
  AtomicCounter audioFractionLost;  // RTCP fraction-lost byte
  AtomicCounter videoFractionLost;
  StatCounter videoDelayEstimate;
  int videoDecodeAvgTime = 0;
  FloatStatCounter videoNoSignal;
  std::atomic<uint32_t> partnerFTime{0};
  AtomicCounter totalVideoNack;
  AtomicCounter totalAudioNack;
  AtomicCounter decodedKeyFrames;

  // Called by the statistics tick: written through its members (received, lost, expected).
  ReceiveBlock audioRx;
  // Called by the statistics tick: written through its members (received, lost, expected).
  ReceiveBlock videoRx;
  StatCounter downBitrate;
  // NACK packets sent to the partner, the packets they asked for, frames rebuilt from its FEC.
  StatCounter audioNackRequests;    // per-interval
  StatCounter audioNackPackets;     // per-interval
  StatCounter audioRecovered;       // per-interval
  StatCounter videoNackRequests;    // per-interval
  StatCounter receivedVideoFrames;  // its per-interval delta goes to the history

  AtomicCounter qualityStats[6];
  // The meeting's counts of the partner's network level by class (1, 4 and 5).
  // Called by the assessments: each bucket counted through increment.
  AtomicCounter networkClassCounts[6];
  AtomicCounter videoQualityStats[4];
  AtomicCounter bufFlushes;
  // Called by the render path: written through set.
  AtomicCounter renderWidth;
  // Called by the render path: written through set.
  AtomicCounter renderHeight;
  AtomicCounter vidRxTotalPkt;
  AtomicCounter vidDecodedPkt;

  // Sampled from the decoders' per-stream registry and the coding engine.
  AtomicCounter targetTemporalId;
  AtomicCounter decodeMaxTime;
  AtomicCounter decodeCodecId{-1};
  AtomicCounter receiveQualityLevel;
  // The level of the quality this participant asks of the partner (0: nothing) and the partner's
  // camera flag (its camera state neither 0 nor 2), once a tick.
  AtomicCounter requestedQualityLevel;
  AtomicCounter requestedCamera;
  AtomicCounter videoReceiveDelay;  // the coding engine's receive statistic of the stream
  // Audio/video synchronisation of the partner's stream (ms).
  AtomicCounter avSyncRelativeDelay;
  AtomicCounter avSyncTargetAudioDelay;
  AtomicCounter avSyncTargetVideoDelay;
  // The partner channel's jitter buffer: current and preferred size (ms).
  AtomicCounter audioBufferMs;
  AtomicCounter audioPreferredBufferMs;

  // The group call controller's view of the partner.
  AtomicInt64 leftAtMs{-1};            // kit-clock ms of leaving; -1 never left
  std::atomic<int> micState{-1};       // -1 unknown, 0 off, 1 on
  AtomicInt64 micStateChangedMs{-1};   // engine-clock ms of the last micState report; -1 never
  std::atomic<int> hearingState{1};    // 1 heard, 0 muted locally
  // The partner's voice channel on the audio device: -1 never made, 1 made, 3 removed while muted.
  std::atomic<int> voiceChannelState{-1};
  // Called by updatePartnerAudio and the recording-state report: written through store.
  std::atomic<int> lastVoiceTimeMs{0};  // engine-clock ms of the last voiced frame; 0 not set
  // Counted on the network thread, read by the controller's reports.
  std::atomic<int> lastAudioFrameMs{0};
  std::atomic<int> receivedAudioMs{0};  // of the last second
  std::atomic<int> voicedAudioMs{0};    // of the last second
  std::atomic<int> levelSum{0};
  uint16_t lossBurst = 0;
  // Ticks in a row without a decoded picture while the partner's camera is shown (read by any thread).
  std::atomic<uint16_t> videoStall{0};
  int lossRate = 0;  // percent
  int jitterMs = 0;
  float score = 0, ownScore = 0, scaledScore = 0;
  int networkLevel = 5;
  // The network levels of the last seconds: a short and a long history.
  LevelHistory networkLevelsShort{kShortLevelHistory};
  LevelHistory networkLevelsLong{kLongLevelHistory};
  // Written by each tick of the group call: the partner's audio arrived during the last second;
  // its receive state (1 received and played, 0 held here: its microphone is off or this user
  // muted it). Either one saying otherwise keeps the network level out of the quality level.
  std::atomic<bool> audioReceiving{true};
  std::atomic<int> audioReceiveState{1};
  int renderLevel = 5;
  std::atomic<int> qualityLevel{0};
  int lowFpsSeconds = 0, goodFpsSeconds = 0;
  bool poorSignal = false;
  int poorSeconds = 0, normalSeconds = 0;
  // Not active, left, and more than 5000 ms (kit clock) since.
  bool isTimedOut() const;
  // The FEC-rebuilt frames of the partner's receive buffer at the last look (a new buffer starts
  // at 0 again); the statistics tick's thread only.
  uint32_t fecRecoveredSeen = 0;

  // Per-interval values, set by update and cleared by collect.
  int audioLostInInterval = 0;
  int audioExpectedInInterval = 0;
  int videoLostInInterval = 0;
  // Ticks in a row without audio, respectively video, packets.
  int noAudioTicks = 0;
  int noVideoTicks = 0;

 private:
  friend class PeerStats;
  int lastAudioExpected_ = -1;
  int lastAudioReceived_ = 0;
  int lastVideoExpected_ = -1;
  int lastVideoReceived_ = 0;
  mutable std::mutex recentLock_;
  std::deque<int> recent_;
  std::deque<int> deltaHistory_;
};

class PeerStats {
 public:
  PeerStats() : network(std::make_shared<NetworkTotals>()) {}
  PeerStats(const PeerStats&) = delete;
  PeerStats& operator=(const PeerStats&) = delete;

  // Adds the record; one of the same id from an earlier stay (no longer active) gives way to it.
  // False, and nothing changed, while a record of that id is active. The peers use putPartner; read
  // by tests: the statistics, assessment, report and quality tests of the group and meeting peers
  // set up their partner records with it.
  bool addPartner(std::shared_ptr<PartnerStats> partner);
  // Puts the record in, in place of any record of that id, active or not.
  void putPartner(std::shared_ptr<PartnerStats> partner);
  std::shared_ptr<PartnerStats> findPartner(uint32_t id) const;
  // Copies of the shared pointers, taken under the list lock.
  std::vector<std::shared_ptr<PartnerStats>> partners() const;

  // Statistics tick, first half: counts the tick, copies the I/O totals and updates.
  void beginTick(const NetworkTotals& io);
  // Second half, after the controller stored its quality values and server text: tick duration,
  // collect, and the three file lines when maxLogDuration allows. Returns the statistics JSON.
  std::string finishTick(CallStatLog* log, int maxLogDuration, int cpuSystem, int cpuProcess);
  // Whether tick `count` writes the file lines: not for -1; for 0 always; else from that tick on.
  // The group call compares the tick with the setting unsigned (a negative setting other than -1
  // is never reached), the meeting signed.
  static bool writesFileLines(int maxLogDuration, int count, bool meeting = false);

  void update();
  void collect();
  std::string statsJson() const;
  std::string ownLine() const;
  std::string videoLine() const;
  // The meeting's audio and video lines: the tick number in both, the meeting's groups.
  std::string meetingAudioLine() const;
  std::string meetingVideoLine() const;
  // "[" the items of the active partners, comma-separated, "]".
  std::string activePartnerItems(const std::function<std::string(const PartnerStats&)>& item) const;

  std::string lastStatsJson() const;
  std::string lastOwnLine() const;
  std::string lastVideoLine() const;

  // Identity.
  int count = 0;
  // Active partners whose audio packets arrived during the last tick (recounted by each tick).
  std::atomic<int> partnersWithAudio{0};
  int tickDurationMs = 0;
  std::string server = "null";
  int ownLineId = 0;
  // The meeting's form of the file lines and of the JSON's audio loss total (the partners'
  // cumulative losses); set by the meeting's controller before the first tick.
  std::atomic<bool> meetingForm{false};

  std::shared_ptr<NetworkTotals> network;

  // Audio send and receive.
  RateCounter inputAudioBw{1000, 500};
  RateCounter outputAudioBw{1000, 500};
  RateCounter audioPacketPerSec{1000, 500};
  RateCounter audioUpPacketRate{1000, 500};
  RateCounter audioRtcpPacketRate{1000, 500};
  AtomicCounter totalAudioNack;  // NACK packets received for our audio
  StatCounter audioNackPktUpload;
  RateCounter audioNackBwUpload{1000, 500};
  // Bytes of the Opus frames with in-band FEC sent and received.
  RateCounter audioFecBwUp{1000, 500};
  RateCounter audioFecBwDown{1000, 500};
  StatCounter audioRtt;
  // Called by the statistics tick: written through its members.
  LossBlock audioLoss;
  AtomicCounter remoteAudioLoss;
  AtomicCounter remoteAudioJitter;
  AtomicCounter audioDelayEstimate;
  // Audio NACK packets received for our stream, sent for the partners', and our packets resent.
  StatCounter nackRequested;      // per-interval
  StatCounter nackSent;           // per-interval
  StatCounter nackRetransmitted;  // per-interval
  AtomicCounter audioFractionLost;  // from the RTCP report of our audio stream
  AtomicCounter rtcpAudioJitter;

  // Audio device.
  AtomicCounter audioBitrate;
  AtomicCounter audioInputLevel;
  AtomicCounter audioOutputLevel;
  int audioEncodeTime = 0;  // the voice encoder's average time per frame (us)
  // Written by the statistics tick, and by the device monitor before the meeting is confirmed.
  std::atomic<int> recordFps{0};
  std::atomic<int> playoutFps{0};
  int recordDelay = 0;
  int playoutDelay = 0;
  int localFTime = 0;
  int microphoneInputLevel = 0;
  float agcAdaptiveGainDb = 0;
  float speechLevelWithMargin = 0;
  float limiterAudioLevel = 0;
  AtomicCounter speakerVolume;
  AtomicCounter microphoneVolume;
  AtomicCounter speakerMuted;
  AtomicCounter microphoneMuted;
  AtomicCounter agcGain;  // the configured gain-control compression gain (dB), set at the media start

  // Send-retry path of the UDP I/O thread.
  AtomicCounter retryEnqueueKbps;
  AtomicCounter retryQueueLength;
  AtomicInt64 retryQueued;
  AtomicInt64 retryResent;
  AtomicInt64 retryDropped;

  // Video send and receive.
  RateCounter inputVideoBw{1000, 500};
  RateCounter outputVideoBw{1000, 500};
  RateCounter videoPacketPerSec{1000, 500};
  RateCounter videoUpPacketRate{1000, 500};
  RateCounter videoRetransmitPacketPerSec{1000, 500};
  AtomicInt64 videoRetransmitBytes;  // received retransmitted video
  RateCounter videoRtcpPacketRate{1000, 500};
  RateCounter videoFecPacketPerSec{1000, 500};
  RateCounter videoPaddingPacketPerSec{1000, 500};
  AtomicCounter totalVideoNack;  // NACK packets received for our video
  StatCounter videoNackSent;      // NACK packets sent for the partners' video
  StatCounter videoNackPktUpload;
  RateCounter videoNackBwUpload{1000, 500};
  StatCounter videoRtt;
  // Called by the statistics tick: written through its members.
  LossBlock videoLoss;
  AtomicCounter remoteVideoLoss;
  AtomicCounter remoteVideoJitter;
  AtomicCounter videoDelayEstimate;
  AtomicCounter videoFractionLost;
  AtomicCounter rtcpVideoJitter;

  // Encoder.
  AtomicCounter sendBwEstimate;
  AtomicCounter sendVideoBitrate;
  AtomicCounter remoteBwEstimate;
  double congestionRatio = 0;
  AtomicCounter targetSpatialId;
  AtomicCounter targetTemporalId;
  int layerEncodeDelayAvgUs[5] = {0, 0, 0, 0, 0};
  int layerEncodeDelayMaxUs[5] = {0, 0, 0, 0, 0};
  RateCounter outputNormalFrameSize{1000, 500};
  AtomicCounter outputKeyFrameSize;
  RateCounter videoEncodeTime{1000, 500};
  int videoEncodeDelayMaxTime = 0;
  int videoEncodeDelayAvgTime = 0;
  AtomicCounter encodeQueueSize;
  RateCounter encodeFps{1000, 500};
  std::atomic<int> sendQuality{0};  // written by the statistics tick, read by any thread
  AtomicCounter captureWidth;
  AtomicCounter captureHeight;
  AtomicCounter encodeWidth;  // the last encoded size
  AtomicCounter encodeHeight;
  RateCounter captureFps{1000, 500};
  uint32_t vidEncCodecId = 0;
  AtomicCounter videoTargetBitrate;  // kbit/s
  int encoderValues[2] = {0, 0};

  // Quality, computed by the controller each tick.
  int callQuality = 0;
  float quality[3] = {0, 0, 0};

  // Figures the group call controller reads and writes each second.
  AtomicCounter ownVoicedAudioMs;   // own voiced audio of the last second
  AtomicCounter ownAudioLevel;
  std::atomic<int> ownQualityLevel{5};
  AtomicCounter ownQualityCounts[6];
  LevelHistory ownQualityHistory{PartnerStats::kRecentQualityLimit};  // buckets 5, 4 and 1
  AtomicCounter sendQualityCounts[4];
  std::atomic<int> ownLinkLevel[2]{};  // read by any thread
  int linkLoss[2] = {0, 0};    // 0..255
  int linkRttMs[2] = {0, 0};
  int linkJitterMs[2] = {0, 0};
  int ownAvgRttMs = 0;
  uint32_t initDurationMs = 0;
  float pingAvgRtt = 0, pingLoss = 0, pingRating = 0;
  int sendKbps = 0, receiveKbps = 0;
  std::string rtpServer;
  std::atomic<bool> ownMicOn{true};
  std::atomic<int> avgEncodeTimeMs{0};
  std::atomic<int> audioDeviceLayer{-1};  // the layer the audio device started on
  // Audio packets received carrying in-band FEC, sent carrying it, and frames the partners'
  // receive buffers rebuilt from it.
  AtomicCounter audioRxPackets, audioTxPackets, audioFecRx, audioFecTx, audioFecRecovered;
  // Blocks of the last second that carried sound: recorded by the microphone, played out. The
  // media check counts the seconds without any (the empty-microphone and empty-speaker seconds).
  AtomicCounter micSoundBlocks, speakerSoundBlocks;
  AtomicCounter micEmpty, speakerEmpty;
  AtomicCounter videoRxPackets, videoTxPackets, videoEncodedPackets, videoEncodedKeyFrames;
  StatCounter videoEncoderBitrate;  // kbit/s, sampled each tick while frames are encoded
  RateCounter videoEncodedBytes{1000, 500};
  // The group's video send and receive rates (kbit/s), sampled from the third tick on.
  StatCounter sendBitrate;
  StatCounter receiveBitrate;
  StatCounter capturePeriod;

  // Long-term figures, fed from the third tick on.
  StatCounter longInputAudioBw;
  StatCounter longOutputAudioBw;
  StatCounter longInputVideoBw;
  StatCounter longOutputVideoBw;
  StatCounter longSendBwEstimate;

 private:
  mutable std::mutex partnersLock_;
  std::vector<std::shared_ptr<PartnerStats>> partners_;
  int64_t tickStartMs_ = 0;
  mutable std::mutex textLock_;
  std::string statsJson_;
  std::string ownLine_;
  std::string videoLine_;
};

}  // namespace groupcall
}  // namespace rora
