// Statistics of one one-to-one call: counters fed by the media peer and the call controller, and
// the media snapshot the controller refreshes from them once per statistics period.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "rora/conference/call_summary_figures.h"
#include "rora/ycommon/atomic.h"
#include "rora/ycommon/stat_counters.h"

namespace rora {

// The media snapshot. Rates are in the producers' units (the JSON divides the bandwidth rates by
// 128, turning bytes per second into kbit/s).
struct MediaStats {
  int32_t callTimeSec = 0;  // seconds since the call was confirmed
  int32_t audioDelayEstimate = 0;
  int32_t videoDelayEstimate = 0;
  int32_t inputBwWithHeader = 0;
  int32_t inputBw = 0;
  int32_t inputAudioBw = 0;
  int32_t inputVideoBw = 0;
  int32_t outputBwWithHeader = 0;
  int32_t outputBw = 0;
  int32_t outputAudioBw = 0;
  int32_t outputVideoBw = 0;
  int32_t audioBitrate = 0;
  int32_t audioPacketPerSec = 0;
  int32_t audioUpPacketRate = 0;
  int32_t audioRtcpPacketRate = 0;
  int32_t videoUpPacketRate = 0;
  int32_t videoPacketPerSec = 0;
  int32_t videoRtcpPacketRate = 0;
  int32_t videoEncodeTime = 0;
  int32_t videoEncodeTimeMax = 0;
  int32_t videoEncodeDelayTime = 0;
  int32_t videoDecodeTime = 0;
  int32_t decodeQueueSize = 0;
  int32_t renderQueueSize = 0;
  int32_t partnerVideoDecodeTime = 0;
  int32_t audioPacketLoss = 0;
  int32_t audioEncodeTime = 0;
  int32_t totalVideoNack = 0;
  int32_t totalAudioNack = 0;
  int32_t audioNackPktUpload = 0;  // of the period
  int32_t videoNackPktUpload = 0;
  int32_t audioNackBwUpload = 0;
  int32_t videoNackBwUpload = 0;
  int32_t totalAudioLostPacket = 0;
  int32_t captureWidth = 0;
  int32_t captureHeight = 0;
  int32_t captureFps = 0;
  int32_t encodeFps = 0;
  int32_t encodeWidth = 0;
  int32_t encodeHeight = 0;
  int32_t videoWidth = 0;
  int32_t videoHeight = 0;
  int32_t videoFps = 0;
  int32_t recordFps = 0;
  int32_t playoutFps = 0;
  int32_t vidPartnerRenderFps = 0;
  int32_t vidKeyFrameEncode = 0;
  int32_t vidKeyFrameDecode = 0;
  int32_t sendBwEstimate = 0;
  int32_t sendVideoBitrate = 0;
  int32_t remoteBwEstimate = 0;
  float congestionRatio = 0.0f;
  int32_t audioSendBwEstimate = 0;
  int32_t bwProfileId = -1;
  int32_t rtt = 0;
  int32_t remoteRtt = 0;
  int32_t remoteAudioLoss = 0;
  int32_t totalAudioLoss = 0;
  int32_t remoteVideoLoss = 0;
  int32_t remoteVideoJitter = 0;
  std::string rtpServer;
  std::string partnerServer;
  std::string p2pAddress;
  int32_t serverType = 0;         // 1 when the current server is a TCP relay
  int32_t partnerServerType = 0;  // the same for the partner's server
  int32_t initNewServer = 0;
  int32_t cacheServerType = 0;
  int32_t localFTime = 0;
  int32_t partnerFTime = 0;
  int32_t vidEncCodecId = 4;
  int32_t vidDecCodecId = -1;
  int32_t vidHwEnc = -1;
  int32_t vidHwDec = -1;
  int32_t encLevel = -1;
  // H.265 key frames that failed to decode, two counts (-1 until known). No decoder of a one-to-one
  // call reports them (its per-partner decoder figures are dropped), so they stay -1 and the
  // statistics monitor's decoder check never fires; its tests set them.
  int32_t hevcKeyFrameDecodeFail1 = -1;
  int32_t hevcKeyFrameDecodeFail2 = -1;
  int32_t inputLevel = 0;
  int32_t outputLevel = 0;
  int32_t noInputLevelSec = 0;   // seconds without input level while the microphone is on
  int32_t noOutputLevelSec = 0;  // seconds without output level
  int32_t totalSentPackets = 0;        // handed to the sockets, cumulative
  int32_t totalSendFailedPackets = 0;  // whose send failed, cumulative
  int32_t srtpMode = 0;
  int32_t srtpRTCP = 0;
  int32_t agcGain = 0;           // the configured compression gain (dB)
  int32_t agcAdjustedGain = -1;  // the automatic gain's last proposal (-1 none)
  // The UDP I/O thread's send-retry queue: enqueue rate (kbit/s), queue length, and the datagrams
  // queued, sent again and dropped since the thread started.
  int32_t retryEnqueueKbps = 0;
  int32_t retryQueueLength = 0;
  int64_t retryQueued = 0;
  int64_t retryResent = 0;
  int64_t retryDropped = 0;
  // The audio device's last error and its processing levels.
  int32_t lastDeviceError = 0;
  float agcAdaptiveGainDb = 0.0f;
  int32_t microphoneInputLevel = 0;
  float speechLevelWithMargin = 0.0f;
  float limiterAudioLevel = 0.0f;
  float partnerAudioQuality = 0.0f;  // the partner channel's quality score
  // The partner channel's jitter buffer: current and preferred size (ms).
  int32_t audioBufferMs = 0;
  int32_t audioPreferredBufferMs = 0;
  int32_t packetLossRate = 0;        // the congestion controller's packet-loss tracker
  int32_t encodeResolution = 0;      // the video coding's encode resolution (lines)
  int64_t hevcEncodeSeconds = 0;     // seconds the video coding has encoded H.265
  int32_t reservedVideoStat1 = 0;    // two reserved figures, always 0
  int32_t reservedVideoStat2 = 0;
  int32_t audioEncodeQueueSize = 0;  // recorded blocks waiting in the audio encode queue
  // Engine-wide timing figures besides "videoEncodeDelayTime" and "videoDecodeTime" (ms, the
  // first simulcast layer in us, the audio encode in us).
  int32_t videoEncodeDelayMaxTime = 0;
  int32_t videoDecodeMaxTime = 0;
  int32_t screenEncodeDelayTime = 0;
  int32_t screenEncodeDelayMaxTime = 0;
  int32_t layerEncodeDelayUs = 0;
  int32_t audioEncodeMaxTime = 0;
  // Echo canceller (with "aecStats"): average echo return loss and its enhancement (dB).
  int32_t echoReturnLoss = 0;
  int32_t echoReturnLossEnhancement = 0;
  int32_t hevcDecodeHealthy = 0;  // 1 while this side decodes H.265 in time
  int32_t lastVideoEncodeTime = 0;  // "videoEncodeTime" as last sampled
};

class CallStats {
 public:
  CallStats();
  CallStats(const CallStats&) = delete;
  CallStats& operator=(const CallStats&) = delete;

  // The one-line statistics JSON (no line end). Reads the snapshot and five counters; no lock.
  std::string toJson() const;

  StatCounter videoDelay;
  RateCounter videoInputRate{1000, 500};
  RateCounter audioInputRate{1000, 500};
  RateCounter audioOutputRate{1000, 500};
  RateCounter videoOutputRate{1000, 500};
  RateCounter videoEncodeTime{1000, 500};
  AtomicInt64 videoNackTotal;
  AtomicInt64 audioNackTotal;
  StatCounter audioNackUploadPackets;
  StatCounter videoNackUploadPackets;
  RateCounter audioNackUploadRate{1000, 500};
  RateCounter videoNackUploadRate{1000, 500};
  StatCounter captureFrames;
  StatCounter encodedFrames;
  StatCounter receivedVideoFrames;
  FloatStatCounter noSignal;
  StatCounter audioPacketsReceived;
  StatCounter audioPacketsSent;
  StatCounter audioRtcpPackets;
  StatCounter audioRtt;
  StatCounter videoRtt;
  StatCounter videoPacketsReceived;
  StatCounter videoPacketsSent;
  StatCounter videoRtcpPackets;
  // Received RTCP bytes (after SRTP).
  RateCounter audioRtcpInputRate{1000, 500};
  RateCounter videoRtcpInputRate{1000, 500};
  // Sent RTCP packets and their bytes (as protected); RTP packets the sessions sent again.
  StatCounter audioRtcpPacketsSent;
  StatCounter videoRtcpPacketsSent;
  RateCounter audioRtcpOutputRate{1000, 500};
  RateCounter videoRtcpOutputRate{1000, 500};
  StatCounter audioRetransmittedPackets;
  StatCounter audioRetransmittedBytes;
  StatCounter videoRetransmittedPackets;
  StatCounter videoRetransmittedBytes;
  // The partner channel's audio quality scores, one per statistics period.
  FloatStatCounter partnerAudioQuality;
  // Changes of the received audio between 16 kHz mono and 48 kHz stereo.
  StatCounter receivedAudioFormatChanges;
  // The video session's current target bitrate (bit/s).
  std::atomic<uint32_t> targetVideoBitrate{0};
  // Kept by the media threads; copied into `media` with the period's other figures.
  std::atomic<int32_t> bandwidthProfileId{-1};
  std::atomic<int32_t> encodedKeyFrames{0};
  std::atomic<int32_t> decodedKeyFrames{0};

  MediaStats media;
  CallSummaryFigures summary;
};

}  // namespace rora
