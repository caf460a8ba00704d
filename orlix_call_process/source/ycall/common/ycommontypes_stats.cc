/*
 * Turns JSON reports about a call into plain structs and renders two of those structs as
 * multi-line text. Each constructor parses its text into a local root and copies the values out
 * one by one; text that is not a JSON object ends the constructor before a value is read.
 * callStatsToText and groupStatsToText work on the structs alone, so a new figure needs both a
 * read in the constructor and an entry in the text.
 */
#include <json/json.h>

#include <algorithm>

#include "orlix_call_process/source/ycall/common/ycommontypes.h"
#include "orlix_call_process/source/ycall/common/yutils.h"

namespace rora_call {

// The member's name is also the JSON key: READ_INT(rtt) becomes getJsonInt("rtt", root, rtt).
// Renaming a member therefore changes the key that is looked up, and the code still compiles. The
// macro needs a local called root where it is used.
#define READ_INT(field) getJsonInt(#field, root, field)

// Refused text gives no error: the members just keep the values they started with. The result of
// each single read is ignored too, so an absent key does not keep the later ones from being read.
YCallStatusInfo::YCallStatusInfo(const std::string& text) {
  Json::Value root;
  if (!parseJson(text, root)) return;
  getJsonBool("active", root, active);
  getJsonBool("cameraBack", root, cameraBack);
  getJsonBool("isImproving", root, isImproving);
  getJsonBool("isRoaming", root, isRoaming);
  getJsonBool("isYrtpConnected", root, isYrtpConnected);
  getJsonBool("role", root, role);
  getJsonBool("type", root, type);
  READ_INT(localCameraOff);
  READ_INT(mediaStatus);
  READ_INT(partnerCameraOff);
  READ_INT(poorSide);
  READ_INT(qualityOverall);
  READ_INT(duration);
  READ_INT(state);
  READ_INT(yrtpInitDuration);
  READ_INT(lostConnectionSide);
  getJsonString("rtcpAddress", root, rtcpAddress);
  getJsonString("rtpAddress", root, rtpAddress);
  getJsonString("sessionId", root, sessionId);
}

namespace {

// Codec 5 with flag 1 gives "H265(Hw)", and 4 with 0 gives "H264(Sw)". The two parts are decided
// separately, so codec 4 with flag 7 gives "H264(Unknown)".
std::string codecText(const Json::Value& root, const char* codecKey, const char* hwKey) {
  // -1 matches none of the values tested below, so a number that is not filled in ends as Unknown;
  // starting hw at 0 would report a software codec instead.
  int codec = -1, hw = -1;
  getJsonInt(codecKey, root, codec);
  getJsonInt(hwKey, root, hw);
  std::string text = codec == 4 ? "H264" : codec == 5 ? "H265" : "Unknown";
  text += hw == 0 ? "(Sw)" : hw == 1 ? "(Hw)" : "(Unknown)";
  return text;
}

// Styled text of one partner object with quotes, blanks and line breaks removed and every comma
// turned into a blank: {id:7 videoFps:30}.
std::string partnerText(const Json::Value& element) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "   ";
  builder["commentStyle"] = "None";
  std::string styled = Json::writeString(builder, element);
  std::string out;
  out.reserve(styled.size());
  for (char c : styled) {
    // The filter does not tell strings from structure, so it changes values too: a name "a b,c"
    // comes out as ab c. The result is for reading and cannot be parsed back as JSON.
    if (c == '"' || c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    out += c == ',' ? ' ' : c;
  }
  return out;
}

}  // namespace

YCallStatInfo::YCallStatInfo(const std::string& text) {
  Json::Value root;
  if (!parseJson(text, root)) return;
  READ_INT(outputBw); READ_INT(inputBw); READ_INT(outputAudioBw); READ_INT(inputAudioBw);
  READ_INT(audioUpPacketRate); READ_INT(audioPacketPerSec); READ_INT(audioDelayEstimate);
  READ_INT(totalAudioNack); READ_INT(audioNackPktUpload); READ_INT(totalVideoNack);
  READ_INT(videoNackPktUpload); READ_INT(fecTotalSentPacket); READ_INT(fecTotalReceivePacket);
  READ_INT(rtt); READ_INT(audioPacketLoss); READ_INT(remoteVideoLoss); READ_INT(totalAudioLoss);
  READ_INT(outputVideoBw); READ_INT(inputVideoBw); READ_INT(videoUpPacketRate);
  READ_INT(videoPacketPerSec); READ_INT(videoDelayEstimate); READ_INT(sendBwEstimate);
  READ_INT(remoteBwEstimate); READ_INT(sendVideoBitrate);
  // Two keys are folded into one text, so this constructor does not keep the codec number itself;
  // YCoreStatInfo stores vidEncCodecId and vidDecCodecId as integers instead.
  encoderText = codecText(root, "vidEncCodecId", "vidHwEnc");
  READ_INT(vidKeyFrameEncode); READ_INT(videoEncodeTime); READ_INT(encodeFps);
  READ_INT(encodeWidth); READ_INT(encodeHeight);
  decoderText = codecText(root, "vidDecCodecId", "vidHwDec");
  READ_INT(vidKeyFrameDecode); READ_INT(videoDecodeTime); READ_INT(captureWidth);
  READ_INT(captureHeight); READ_INT(videoFps); READ_INT(videoWidth); READ_INT(videoHeight);
  READ_INT(renderQueueSize); READ_INT(vidPartnerRenderFps);
  READ_INT(inputLevel); READ_INT(outputLevel); READ_INT(inputAudioFrameSize);
  READ_INT(outputAudioFrameSize);
  getJsonString("rtpServer", root, rtpServer);
  getJsonString("p2pAddress", root, p2pAddress);
  getJsonString("partnerServer", root, partnerServer);
  READ_INT(srtpMode); READ_INT(srtpRTCP);
}

YCoreStatInfo::YCoreStatInfo(const std::string& text) {
  Json::Value root;
  if (!parseJson(text, root)) return;
  READ_INT(audioBitrate); READ_INT(audioDelayEstimate); READ_INT(audioEncodeTime);
  READ_INT(audioFecBwDown); READ_INT(audioFecBwUp); READ_INT(audioInputLevel);
  READ_INT(audioNackBwUpload); READ_INT(audioNackPktUpload); READ_INT(audioOutputLevel);
  READ_INT(audioPacketPerSec); READ_INT(audioRtcpPacketRate); READ_INT(audioRtt);
  READ_INT(audioUpPacketRate); READ_INT(captureFps); READ_INT(captureHeight);
  READ_INT(captureWidth);
  getJsonFloat("congestionRatio", root, congestionRatio);
  READ_INT(encodeFps); READ_INT(encodeQueueSize); READ_INT(inputAudioBw); READ_INT(inputBw);
  READ_INT(inputVideoBw);
  // Either list can end up empty or shorter than the one sent: getJsonIntList clears its target,
  // then stops at the first element that is no int, and its return value is not used here.
  getJsonIntList("layerVideoEncodeDelayAvgTimesUs", root, layerVideoEncodeDelayAvgTimesUs);
  getJsonIntList("layerVideoEncodeDelayMaxTimesUs", root, layerVideoEncodeDelayMaxTimesUs);
  READ_INT(localFTime); READ_INT(outputAudioBw); READ_INT(outputBw);
  READ_INT(outputKeyFrameSize); READ_INT(outputNormalFrameSize); READ_INT(outputVideoBw);
  READ_INT(recordFps); READ_INT(remoteAudioLoss); READ_INT(remoteBwEstimate);
  READ_INT(remoteVideoJitter); READ_INT(remoteVideoLoss);
  getJsonString("rtpServer", root, rtpServer);
  READ_INT(sendBwEstimate); READ_INT(sendVideoBitrate); READ_INT(targetSpatialId);
  READ_INT(targetTemporalId); READ_INT(totalAudioLoss); READ_INT(totalAudioNack);
  READ_INT(totalVideoNack); READ_INT(vidDecCodecId); READ_INT(vidEncCodecId);
  READ_INT(vidKeyFrameDecode); READ_INT(vidKeyFrameEncode); READ_INT(videoDelayEstimate);
  READ_INT(videoEncodeDelayAvgTime); READ_INT(videoEncodeDelayMaxTime);
  READ_INT(videoEncodeTime); READ_INT(videoNackBwUpload); READ_INT(videoNackPktUpload);
  READ_INT(videoPacketPerSec); READ_INT(videoRtcpPacketRate); READ_INT(videoRtt);
  READ_INT(videoUpPacketRate);
  // root is not const, so this lookup adds a null member when the key is absent, and the isArray
  // test then turns it away. The lookup needs root to be an object, which parseJson has ensured.
  // The reference points into root and must not outlive it.
  const Json::Value& list = root["partners"];
  // Reads placed below this return would be skipped for a report without a partner list, so the
  // single figures stand above it.
  if (!list.isArray()) return;
  for (const Json::Value& element : list) {
    if (!element.isObject()) continue;
    int id = 0;
    getJsonInt("id", element, id);
    // The first entry with an id wins: of the ids 7, 7 and 9 the second is skipped before its text
    // is built. Partners whose id is not filled in share the key 0, so at most one of them is
    // kept.
    if (partners.count(id)) continue;
    auto partner = std::make_shared<YGroupCoreStatPartnerInfo>();
    partner->text = partnerText(element);
    partners.emplace(id, partner);
  }
}

#undef READ_INT

namespace {

// Label and value pairs appended in order.
class TextBuilder {
 public:
  // Returns the builder itself so that calls can be chained. Nothing is put between entries: a
  // label brings its own leading blank to continue the line or a line break to start a new one.
  TextBuilder& add(const char* label, int value) {
    text_ += label;
    text_ += std::to_string(value);
    return *this;
  }
  TextBuilder& add(const char* label, const std::string& value) {
    text_ += label;
    text_ += value;
    return *this;
  }
  TextBuilder& raw(const char* text) {
    text_ += text;
    return *this;
  }
  std::string str() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

// The constructor above does not set rendererText and inputDeviceText, so they must be assigned
// separately to show a value. Some labels differ from the member they print: "real:" is
// sendVideoBitrate, "remb:" is remoteBwEstimate, and under "Loss:" the local figure is
// audioPacketLoss while the remote one is remoteVideoLoss.
std::string callStatsToText(const YCallStatInfo& s) {
  TextBuilder t;
  t.add("rtt:", s.rtt).raw("ms").add(" outputBw:", s.outputBw).add(" inputBw:", s.inputBw)
      .add("\nAud: BwUp:", s.outputAudioBw).add(" bwDown:", s.inputAudioBw)
      .add(" pkgUp:", s.audioUpPacketRate).add(" pkgDown:", s.audioPacketPerSec)
      .add(" delay:", s.audioDelayEstimate)
      .add("\nNack: VidReq:", s.totalVideoNack).add(" AudReq:", s.totalAudioNack)
      .add(" AudSent:", s.audioNackPktUpload).add(" VidSent:", s.videoNackPktUpload)
      .add("\nFec: up:", s.fecTotalSentPacket).add(" down:", s.fecTotalReceivePacket)
      .add("\nLoss: local:", s.audioPacketLoss).add(" remote:", s.remoteVideoLoss)
      .add(" num:", s.totalAudioLoss)
      .add("\nVid: up:", s.outputVideoBw).add(" down:", s.inputVideoBw)
      .add(" pkgUp:", s.videoUpPacketRate).add(" pkgDown:", s.videoPacketPerSec)
      .add(" delay:", s.videoDelayEstimate)
      .add("\nBwe: send:", s.sendBwEstimate).add(" remb:", s.remoteBwEstimate)
      .add(" real:", s.sendVideoBitrate)
      .add("\nDec: decoder:", s.decoderText).add(" keyNum:", s.vidKeyFrameDecode)
      .add(" time:", s.videoDecodeTime)
      .add("\nEnc: encoder:", s.encoderText).add(" keyNum:", s.vidKeyFrameEncode)
      .add(" time:", s.videoEncodeTime).add(" fps:", s.encodeFps)
      .add(" width:", s.encodeWidth).add(" height:", s.encodeHeight)
      .add("\ncaptureWidth:", s.captureWidth).add(" captureHeight:", s.captureHeight)
      .add("\nVideo: fps:", s.videoFps).add(" width:", s.videoWidth)
      .add(" height:", s.videoHeight)
      .add("\nrenderQueueSize:", s.renderQueueSize)
      .add(" renderRemoteFps:", s.vidPartnerRenderFps).add(" renderer:", s.rendererText)
      .add("\n Audio: levelIn:", s.inputLevel).add(" levelOut:", s.outputLevel)
      .add(" capFrameLocal:", s.inputAudioFrameSize)
      .add(" capFramePartner:", s.outputAudioFrameSize).add(" devcIn:", s.inputDeviceText)
      .add("\nrtpServer:", s.rtpServer).add("\np2pAddress:", s.p2pAddress)
      .add("\npartnerServer:", s.partnerServer)
      .add("\nsrtpMode:", s.srtpMode).add(" srtpRTCP:", s.srtpRTCP);
  return t.str();
}

// The partners and the two layer delay lists are read by the constructor but are not part of this
// text. congestionRatio goes through formatString because the builder takes only ints and strings:
// passed directly, 0.75 would be cut to the int 0, while "%f" gives 0.750000.
std::string groupStatsToText(const YCoreStatInfo& s) {
  TextBuilder t;
  t.add("AUDIO bitrate:", s.audioBitrate).add(" delayEstimate:", s.audioDelayEstimate)
      .add(" encodeTime:", s.audioEncodeTime).add(" fecBwDown:", s.audioFecBwDown)
      .add(" fecBwUp:", s.audioFecBwUp).add(" inputLv:", s.audioInputLevel)
      .add(" nackBwUpload:", s.audioNackBwUpload).add(" nackPktUpload:", s.audioNackPktUpload)
      .add(" outputLv:", s.audioOutputLevel).add(" packetPerSec:", s.audioPacketPerSec)
      .add(" rtcpPacketRate:", s.audioRtcpPacketRate).add(" rtt:", s.audioRtt)
      .add(" upPacketRate:", s.audioUpPacketRate)
      .add("\nCAPTURE fps:", s.captureFps).add(" height:", s.captureHeight)
      .add(" width:", s.captureWidth)
      .add("\ncongestionRatio:", formatString("%f", s.congestionRatio))
      .add("\nEncodefps:", s.encodeFps).add(" EncodequeueSz:", s.encodeQueueSize)
      .add("\nINPUT: AudioBw:", s.inputAudioBw).add(" Bw:", s.inputBw)
      .add(" VideoBw:", s.inputVideoBw).add(" localFTime:", s.localFTime)
      .add("\nOUTPUT: AudioBw:", s.outputAudioBw).add(" Bw:", s.outputBw)
      .add(" KeyFrame:", s.outputKeyFrameSize).add(" NormalFrame:", s.outputNormalFrameSize)
      .add(" VideoBw:", s.outputVideoBw)
      .add("\nREMOTE: AudioLoss:", s.remoteAudioLoss).add(" BwEstimate:", s.remoteBwEstimate)
      .add(" VideoJitter:", s.remoteVideoJitter).add(" VideoLoss:", s.remoteVideoLoss)
      .add("\nrtpServer:", s.rtpServer)
      .add("\nsendBwEstimate:", s.sendBwEstimate).add(" sendVideoBitrate:", s.sendVideoBitrate)
      .add(" targetSpatialId:", s.targetSpatialId).add(" targetTemporalId:", s.targetTemporalId)
      .add("\ntotalAudioLoss:", s.totalAudioLoss).add(" totalAudioNack:", s.totalAudioNack)
      .add(" totalVideoNack:", s.totalVideoNack)
      .add("\nVIDEO: DecCodecId:", s.vidDecCodecId).add(" EncCodecId:", s.vidEncCodecId)
      .add(" KeyFrameDecode:", s.vidKeyFrameDecode).add(" KeyFrameEncode:", s.vidKeyFrameEncode)
      .add(" DelayEstimate:", s.videoDelayEstimate)
      .add(" EncodeDelayAvgTime:", s.videoEncodeDelayAvgTime)
      .add(" EncodeDelayMaxTime:", s.videoEncodeDelayMaxTime)
      .add(" EncodeTime:", s.videoEncodeTime).add(" NackBwUpload:", s.videoNackBwUpload)
      .add(" NackPktUpload:", s.videoNackPktUpload).add(" PacketPerSec:", s.videoPacketPerSec)
      .add(" RtcpPacketRate:", s.videoRtcpPacketRate).add(" Rtt:", s.videoRtt)
      .add(" UpPacketRate:", s.videoUpPacketRate);
  return t.str();
}

}  // namespace rora_call
