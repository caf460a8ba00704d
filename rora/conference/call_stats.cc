/*
 * Renders a call's statistics as one line of JSON from a single printf-style format. The format
 * fixes the key names and their order, while toJson() supplies the values purely by position, so a
 * key and its argument must be added, moved or removed together. Most values come from the `media`
 * snapshot; the NACK packet sums, the no-signal average and the two round-trip times are read from
 * live counters at the moment of the call.
 */
#include "rora/conference/call_stats.h"

#include "rora/common/ordered_json.h"
#include "rora/common/utils.h"

namespace rora {

namespace {

// Keys and order of the statistics line.
const char kStatsFormat[] =
    "{"
    "\"rtt\":%d,\"audioDelayEstimate\":%d,\"videoDelayEstimate\":%d,\"inputBwWithHeader\":%d,\"outputBwWithHeader\":%d,"
    "\"inputBw\":%d,\"outputBw\":%d,\"inputVideoBw\":%d,\"inputAudioBw\":%d,\"outputAudioBw\":%d,"
    "\"outputVideoBw\":%d,\"videoEncodeTime\":%d,\"videoEncodeDelayTime\":%d,\"videoDecodeTime\":%d,\"audioPacketLoss\":%d,"
    "\"audioEncodeTime\":%d,\"decodeQueueSize\":%d,\"renderQueueSize\":%d,\"totalVideoNack\":%lld,\"totalAudioNack\":%lld,"
    "\"audioNackPktUpload\":%d,\"videoNackPktUpload\":%d,\"audioNackBwUpload\":%d,\"videoNackBwUpload\":%d,\"captureWidth\":%d,"
    "\"captureHeight\":%d,\"encodeWidth\":%d,\"encodeHeight\":%d,\"captureFps\":%d,\"encodeFps\":%d,"
    "\"recordFps\":%d,\"playoutFps\":%d,\"videoFps\":%d,\"videoWidth\":%d,\"videoHeight\":%d,"
    "\"videoNoSignal\":%d,\"sendBwEstimate\":%d,\"sendVideoBitrate\":%d,\"remoteBwEstimate\":%d,\"congestionRatio\":%.2lf,"
    "\"audioSendBwEstimate\":%d,\"bwProfileId\":%d,\"remoteRtt\":%d,\"remoteAudioLoss\":%d,\"totalAudioLoss\":%lld,"
    "\"remoteVideoLoss\":%d,\"remoteVideoJitter\":%d,\"audioBitrate\":%d,\"audioUpPacketRate\":%d,\"videoUpPacketRate\":%d,"
    "\"audioPacketPerSec\":%d,\"videoPacketPerSec\":%d,\"videoRtcpPacketRate\":%d,\"audioRtcpPacketRate\":%d,\"audioRtt\":%d,"
    "\"videoRtt\":%d,\"rtpServer\":\"%s\",\"partnerServer\":\"%s\",\"p2pAddress\":\"%s\",\"localFTime\":%d,"
    "\"partnerFTime\":%d,\"vidPartnerRenderFps\":%d,\"vidKeyFrameEncode\":%d,\"vidKeyFrameDecode\":%d,\"vidEncCodecId\":%d,"
    "\"vidHwEnc\":%d,\"vidDecCodecId\":%d,\"vidHwDec\":%d,\"encLevel\":%d,\"inputLevel\":%d,"
    "\"outputLevel\":%d,\"initNewServer\":%d,\"cacheServerType\":%d,\"srtpMode\":%d,\"srtpRTCP\":%d,"
    "\"totalAudioLostPacket\":%d,\"serverType\":%d,\"partnerServerType\":%d"
    "}";

}  // namespace

CallStats::CallStats() = default;

// Each argument must match its conversion in type as well as place, which is why the 32-bit totals
// are widened to long long for %lld. Audio, video and NACK bandwidths pass through divideBy128(),
// so 64000 prints as 500, while inputBw and outputBw print as stored. The no-signal average loses
// its fraction, and congestionRatio is rounded to two decimals.
std::string CallStats::toJson() const {
  // This is a reference and not a copy, so no other thread may write `media`, least of all its
  // strings, during the call. The c_str() pointers below stay valid because temporaries live until
  // the whole return expression ends, by which time stringFormat() has copied the text.
  const MediaStats& m = media;
  // Texts are escaped so that the line stays JSON whatever a server text holds.
  return stringFormat(kStatsFormat,
      m.rtt, m.audioDelayEstimate, m.videoDelayEstimate, m.inputBwWithHeader,
      m.outputBwWithHeader, m.inputBw, m.outputBw, divideBy128(m.inputVideoBw),
      divideBy128(m.inputAudioBw), divideBy128(m.outputAudioBw), divideBy128(m.outputVideoBw), m.videoEncodeTime,
      m.videoEncodeDelayTime, m.videoDecodeTime, m.audioPacketLoss, m.audioEncodeTime,
      m.decodeQueueSize, m.renderQueueSize, static_cast<long long>(m.totalVideoNack), static_cast<long long>(m.totalAudioNack),
      audioNackUploadPackets.sum(), videoNackUploadPackets.sum(), divideBy128(m.audioNackBwUpload), divideBy128(m.videoNackBwUpload),
      m.captureWidth, m.captureHeight, m.encodeWidth, m.encodeHeight,
      m.captureFps, m.encodeFps, m.recordFps, m.playoutFps,
      m.videoFps, m.videoWidth, m.videoHeight, static_cast<int>(noSignal.lockedAverage()),
      m.sendBwEstimate, m.sendVideoBitrate, m.remoteBwEstimate, static_cast<double>(m.congestionRatio),
      m.audioSendBwEstimate, m.bwProfileId, m.remoteRtt, m.remoteAudioLoss,
      static_cast<long long>(m.totalAudioLoss), m.remoteVideoLoss, m.remoteVideoJitter, m.audioBitrate,
      m.audioUpPacketRate, m.videoUpPacketRate, m.audioPacketPerSec, m.videoPacketPerSec,
      m.videoRtcpPacketRate, m.audioRtcpPacketRate, audioRtt.last(), videoRtt.last(),
      OrderedJson::escape(m.rtpServer).c_str(), OrderedJson::escape(m.partnerServer).c_str(), OrderedJson::escape(m.p2pAddress).c_str(), m.localFTime,
      m.partnerFTime, m.vidPartnerRenderFps, m.vidKeyFrameEncode, m.vidKeyFrameDecode,
      m.vidEncCodecId, m.vidHwEnc, m.vidDecCodecId, m.vidHwDec,
      m.encLevel, m.inputLevel, m.outputLevel, m.initNewServer,
      m.cacheServerType, m.srtpMode, m.srtpRTCP, m.totalAudioLostPacket,
      m.serverType, m.partnerServerType);
}

}  // namespace rora
