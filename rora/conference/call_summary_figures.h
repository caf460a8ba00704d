// Figures of a one-to-one call that only the end-of-call summary reads: the media peer refreshes
// them with the rest of its call statistics.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rora/ycommon/stat_counters.h"

namespace rora {

// One audio spectrum recording of the call.
struct SpectrumRecording {
  std::string path;
  int64_t startTime = 0;
  int64_t endTime = 0;
  int32_t sampleRate = 0;
  bool type = false;
  int32_t bandwidth = 0;
};

struct CallSummaryFigures {
  // Receive-side packet counters behind "RxPktStat": lost and late (discarded) packets.
  int32_t audioLostPackets = 0;
  int32_t audioLatePackets = 0;
  int32_t videoLostPackets = 0;
  int32_t videoLatePackets = 0;
  FloatStatCounter jitterBufferScore;
  int32_t bufferFlushes = 0;
  int32_t partialBufferFlushes = 0;
  // Opus packets with in-band FEC received and sent, frames the receive buffer rebuilt from it.
  StatCounter fecReceived;
  StatCounter fecSent;
  StatCounter fecRecovered;
  uint32_t fecRecoveredSeen = 0;  // the receive buffer's total at the previous look
  // The audio quality estimate: mean score (-1 without one), deviation, seconds covered.
  float audioQualityMean = -1.0f;
  float audioQualityStdDev = 0.0f;
  int32_t audioQualityDuration = 0;
  int32_t networkIo[3] = {};
  int32_t audioLayer = 0;
  bool gainControlFlags[4] = {};
  std::vector<SpectrumRecording> spectrum;
  // Video.
  StatCounter encodedFrames;
  StatCounter decodedFrames;  // Test seam: set by the summary tests.
  StatCounter upBitrate;
  StatCounter upEncoderBitrate;
  StatCounter downBitrate;
  StatCounter capturePeriod;
  int32_t enableH265 = 0;
  int32_t decoderFailures[4] = {};
  int32_t detectLossVideo = 0;
};

}  // namespace rora
