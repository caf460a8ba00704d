/*
 * Checks the one-line JSON report that CallStats::toJson builds from the plain fields of its media
 * member and from its own accumulators. The line is compared as a whole string, so names, order
 * and number formats are all fixed by these tests. One test covers a fresh record and one a filled
 * record, whose values pass through the scaling, rounding and escaping on the way out. The last
 * one looks at the truncation of the no-signal average alone.
 */
#include "rora/conference/call_stats.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include "rora/common/utils.h"

namespace {

// The line of a record nobody has written to. Not everything starts at 0: bwProfileId, encLevel,
// vidDecCodecId and the two hardware flags start at -1, and vidEncCodecId at 4. congestionRatio is
// printed with two decimals even when it is zero.
const char kFreshLine[] =
    R"({"rtt":0,"audioDelayEstimate":0,"videoDelayEstimate":0,"inputBwWithHeader":0,"outputBwWithHeader":0,)"
    R"("inputBw":0,"outputBw":0,"inputVideoBw":0,"inputAudioBw":0,"outputAudioBw":0,"outputVideoBw":0,)"
    R"("videoEncodeTime":0,"videoEncodeDelayTime":0,"videoDecodeTime":0,"audioPacketLoss":0,"audioEncodeTime":0,)"
    R"("decodeQueueSize":0,"renderQueueSize":0,"totalVideoNack":0,"totalAudioNack":0,"audioNackPktUpload":0,)"
    R"("videoNackPktUpload":0,"audioNackBwUpload":0,"videoNackBwUpload":0,"captureWidth":0,"captureHeight":0,)"
    R"("encodeWidth":0,"encodeHeight":0,"captureFps":0,"encodeFps":0,"recordFps":0,"playoutFps":0,"videoFps":0,)"
    R"("videoWidth":0,"videoHeight":0,"videoNoSignal":0,"sendBwEstimate":0,"sendVideoBitrate":0,)"
    R"("remoteBwEstimate":0,"congestionRatio":0.00,"audioSendBwEstimate":0,"bwProfileId":-1,"remoteRtt":0,)"
    R"("remoteAudioLoss":0,"totalAudioLoss":0,"remoteVideoLoss":0,"remoteVideoJitter":0,"audioBitrate":0,)"
    R"("audioUpPacketRate":0,"videoUpPacketRate":0,"audioPacketPerSec":0,"videoPacketPerSec":0,)"
    R"("videoRtcpPacketRate":0,"audioRtcpPacketRate":0,"audioRtt":0,"videoRtt":0,"rtpServer":"",)"
    R"("partnerServer":"","p2pAddress":"","localFTime":0,"partnerFTime":0,"vidPartnerRenderFps":0,)"
    R"("vidKeyFrameEncode":0,"vidKeyFrameDecode":0,"vidEncCodecId":4,"vidHwEnc":-1,"vidDecCodecId":-1,)"
    R"("vidHwDec":-1,"encLevel":-1,"inputLevel":0,"outputLevel":0,"initNewServer":0,"cacheServerType":0,)"
    R"("srtpMode":0,"srtpRTCP":0,"totalAudioLostPacket":0,"serverType":0,"partnerServerType":0})";

TEST(CallStatsTest, FreshRecordLine) {
  rora::CallStats stats;
  EXPECT_EQ(stats.toJson(), kFreshLine);
  // These two fields do not appear in the line, so their starting values are checked directly.
  EXPECT_EQ(stats.media.hevcKeyFrameDecodeFail1, -1);
  EXPECT_EQ(stats.media.hevcKeyFrameDecodeFail2, -1);
}

// Every slot with its own value, so a swapped argument shows.
TEST(CallStatsTest, FilledRecordLine) {
  rora::CallStats s;
  rora::MediaStats& m = s.media;
  // Most numbers below equal the member's place in the line, from 1 for rtt to 78 for
  // partnerServerType, so a mismatch points at the slot. The others exercise a conversion or a
  // signed limit.
  m.rtt = 1;
  m.audioDelayEstimate = 2;
  m.videoDelayEstimate = 3;
  m.inputBwWithHeader = 4;
  m.outputBwWithHeader = 5;
  m.inputBw = 6;
  m.outputBw = 7;
  // The four audio and video bandwidths are divided by 128, which turns bytes per second into
  // kilobits of 1024 bits: 25600 * 8 / 1024 = 200. The totals inputBw and outputBw above are
  // written as they are.
  m.inputVideoBw = 25600;   // 200
  m.inputAudioBw = -200;    // -1: truncated toward zero
  m.outputAudioBw = 127;    // 0
  m.outputVideoBw = 1280;   // 10
  m.videoEncodeTime = 12;
  m.videoEncodeDelayTime = 13;
  m.videoDecodeTime = 14;
  m.audioPacketLoss = 15;
  m.audioEncodeTime = 16;
  m.decodeQueueSize = 17;
  m.renderQueueSize = 18;
  m.totalVideoNack = -1;
  m.totalAudioNack = 2147483647;
  // The upload counters add up: 20 + 1 is reported as 21.
  s.audioNackUploadPackets.add(20);
  s.audioNackUploadPackets.add(1);
  s.videoNackUploadPackets.add(22);
  m.audioNackBwUpload = 128 * 23;
  // The division drops the remainder, so the extra 5 still gives 24.
  m.videoNackBwUpload = 128 * 24 + 5;
  m.captureWidth = 25;
  m.captureHeight = 26;
  m.encodeWidth = 27;
  m.encodeHeight = 28;
  m.captureFps = 29;
  m.encodeFps = 30;
  m.recordFps = 31;
  m.playoutFps = 32;
  m.videoFps = 33;
  m.videoWidth = 34;
  m.videoHeight = 35;
  // noSignal reports an average, here 2 / 3, and the line carries just its whole part.
  s.noSignal.add(1.0f);
  s.noSignal.add(1.0f);
  s.noSignal.add(0.0f);  // 0.67 -> 0
  m.sendBwEstimate = 37;
  m.sendVideoBitrate = 38;
  m.remoteBwEstimate = 39;
  // Rounded to two decimals, not cut: the line shows 0.46.
  m.congestionRatio = 0.456f;
  m.audioSendBwEstimate = 41;
  m.bwProfileId = 42;
  m.remoteRtt = 43;
  m.remoteAudioLoss = 44;
  m.totalAudioLoss = -45;
  m.remoteVideoLoss = 46;
  m.remoteVideoJitter = 47;
  m.audioBitrate = 48;
  m.audioUpPacketRate = 49;
  m.videoUpPacketRate = 50;
  m.audioPacketPerSec = 51;
  m.videoPacketPerSec = 52;
  m.videoRtcpPacketRate = 53;
  m.audioRtcpPacketRate = 54;
  // The newer value is reported: 99 followed by 55 gives 55, neither the sum 154 nor the average
  // 77.
  s.audioRtt.add(99);
  s.audioRtt.add(55);
  s.videoRtt.add(56);
  m.rtpServer = "10.0.0.1:5000";
  m.partnerServer = "[2001:db8::1]:5001";
  // The quote and the backslash must be escaped in the line, or they would end the string early
  // and break the JSON.
  m.p2pAddress = "a\"b\\c";
  m.localFTime = 60;
  m.partnerFTime = 61;
  m.vidPartnerRenderFps = 62;
  m.vidKeyFrameEncode = 63;
  m.vidKeyFrameDecode = 64;
  m.vidEncCodecId = 65;
  m.vidHwEnc = 66;
  m.vidDecCodecId = 67;
  m.vidHwDec = 68;
  m.encLevel = 69;
  m.inputLevel = 70;
  m.outputLevel = 71;
  m.initNewServer = 72;
  m.cacheServerType = 73;
  m.srtpMode = 74;
  m.srtpRTCP = 75;
  m.totalAudioLostPacket = 76;
  m.serverType = 77;
  m.partnerServerType = 78;
  // Member order is part of the comparison, so a new, renamed or moved member in toJson needs the
  // same change here and in kFreshLine.
  const char expected[] =
      R"({"rtt":1,"audioDelayEstimate":2,"videoDelayEstimate":3,"inputBwWithHeader":4,"outputBwWithHeader":5,)"
      R"("inputBw":6,"outputBw":7,"inputVideoBw":200,"inputAudioBw":-1,"outputAudioBw":0,"outputVideoBw":10,)"
      R"("videoEncodeTime":12,"videoEncodeDelayTime":13,"videoDecodeTime":14,"audioPacketLoss":15,)"
      R"("audioEncodeTime":16,"decodeQueueSize":17,"renderQueueSize":18,"totalVideoNack":-1,)"
      R"("totalAudioNack":2147483647,"audioNackPktUpload":21,"videoNackPktUpload":22,"audioNackBwUpload":23,)"
      R"("videoNackBwUpload":24,"captureWidth":25,"captureHeight":26,"encodeWidth":27,"encodeHeight":28,)"
      R"("captureFps":29,"encodeFps":30,"recordFps":31,"playoutFps":32,"videoFps":33,"videoWidth":34,)"
      R"("videoHeight":35,"videoNoSignal":0,"sendBwEstimate":37,"sendVideoBitrate":38,"remoteBwEstimate":39,)"
      R"("congestionRatio":0.46,"audioSendBwEstimate":41,"bwProfileId":42,"remoteRtt":43,"remoteAudioLoss":44,)"
      R"("totalAudioLoss":-45,"remoteVideoLoss":46,"remoteVideoJitter":47,"audioBitrate":48,)"
      R"("audioUpPacketRate":49,"videoUpPacketRate":50,"audioPacketPerSec":51,"videoPacketPerSec":52,)"
      R"("videoRtcpPacketRate":53,"audioRtcpPacketRate":54,"audioRtt":55,"videoRtt":56,)"
      R"("rtpServer":"10.0.0.1:5000","partnerServer":"[2001:db8::1]:5001","p2pAddress":"a\"b\\c",)"
      R"("localFTime":60,"partnerFTime":61,"vidPartnerRenderFps":62,"vidKeyFrameEncode":63,)"
      R"("vidKeyFrameDecode":64,"vidEncCodecId":65,"vidHwEnc":66,"vidDecCodecId":67,"vidHwDec":68,)"
      R"("encLevel":69,"inputLevel":70,"outputLevel":71,"initNewServer":72,"cacheServerType":73,"srtpMode":74,)"
      R"("srtpRTCP":75,"totalAudioLostPacket":76,"serverType":77,"partnerServerType":78})";
  const std::string line = s.toJson();
  EXPECT_EQ(line, expected);
  // The escaped text keeps the line readable JSON.
  Json::Value parsed;
  ASSERT_TRUE(rora::parseJson(line, parsed));
  EXPECT_EQ(parsed["p2pAddress"].asString(), "a\"b\\c");
  // Parsing merges repeated names, so a count of 78 also shows that no member name is used twice.
  EXPECT_EQ(parsed.size(), 78u);
}

TEST(CallStatsTest, NoSignalAverageTruncatesTowardZero) {
  rora::CallStats s;
  s.noSignal.add(1.0f);
  s.noSignal.add(1.0f);
  Json::Value parsed;
  ASSERT_TRUE(rora::parseJson(s.toJson(), parsed));
  // With no sample below 1 the average is exactly 1 and survives the truncation; a single 0 among
  // the samples would bring the reported value down to 0.
  EXPECT_EQ(parsed["videoNoSignal"].asInt(), 1);
}

}  // namespace
