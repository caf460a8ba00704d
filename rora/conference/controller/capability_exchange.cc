/*
 * Turns this side's call capabilities into JSON for the partner and reduces both sides' settings
 * to what they share. A caller sends the lists from getAudioCodecJson and buildExtendData; the
 * callee runs negotiateIncomingCall on them, then answers through the same two builders, which now
 * return the agreed values. The caller feeds that answer to updateCallerInfo, which goes through
 * updatePartnerInfo. Both directions share parseExtendData, which writes the outcome straight into
 * the controller's fields, so it has to run before code that depends on the agreed modes or the
 * partner's servers. Server lists are copied or changed under serverLock_, and callbacks run
 * outside it.
 */
#include "rora/conference/controller/capability_exchange.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>

#include "platform/voice/audio_codec.h"
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"

namespace rora {

namespace {

// Accepts a number only if it is whole and fits 32 bits, so 20.0 gives 20 while 20.5, NaN and
// 3000000000 are refused. The range test must precede the cast, because converting an out-of-range
// double to int is undefined. On failure out keeps its value.
bool asInt32(const Json::Value& m, int& out) {
  if (!m.isNumeric() || m.isBool()) return false;
  const double d = m.asDouble();
  if (std::floor(d) != d || d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max())
    return false;
  out = static_cast<int>(d);
  return true;
}

// Same RTP and RTCP address texts and ports, whatever the transport.
bool sameAddress(const YRTPServerInfo& a, const YRTPServerInfo& b) {
  return a.rtpIp == b.rtpIp && a.rtcpIp == b.rtcpIp && a.rtpPort == b.rtpPort && a.rtcpPort == b.rtcpPort;
}

}  // namespace

// A missing key, a text such as "5", a boolean or a fraction all yield def, so callers can pick a
// default that marks absence, as the -1 for supportHevcDecode does.
int readJsonInt(const Json::Value& v, const char* key, int def) {
  if (!v.isObject()) return def;
  int out = def;
  return asInt32(v[key], out) ? out : def;
}

// Unlike readJsonInt this also takes numbers sent as text: "20" gives 20, and text without leading
// digits gives 0.
int readIntOrText(const Json::Value& v, const char* key) {
  if (!v.isObject()) return 0;
  const Json::Value& m = v[key];
  if (m.isString()) return std::atoi(m.asCString());
  int out = 0;
  return asInt32(m, out) ? out : 0;
}

Json::Value audioCodecToJson(const AudioCodecInfo& c) {
  Json::Value v(Json::objectValue);
  v["name"] = c.name;
  v["payload"] = c.payload;
  v["frmPtime"] = c.frameTime;
  v["dynamicFptime"] = c.dynamicFrameTime;
  return v;
}

// A non-object leaves c untouched, but an object overwrites all four fields, with missing ones
// becoming empty or 0. An empty name is what callers test for as no codec.
void audioCodecFromJson(const Json::Value& v, AudioCodecInfo& c) {
  if (!v.isObject()) return;
  c.name = v["name"].isString() ? v["name"].asString() : std::string();
  c.payload = readIntOrText(v, "payload");
  c.frameTime = readIntOrText(v, "frmPtime");
  c.dynamicFrameTime = readIntOrText(v, "dynamicFptime");
}

Json::Value videoCodecToJson(const VideoCodecInfo& c) {
  Json::Value v(Json::objectValue);
  v["name"] = c.name;
  v["payload"] = c.payload;
  return v;
}

// The payload must be a JSON number here; the text "97" reads as 0 and so would not match an
// offered 97.
void videoCodecFromJson(const Json::Value& v, VideoCodecInfo& c) {
  if (!v.isObject()) return;
  c.name = v["name"].isString() ? v["name"].asString() : std::string();
  c.payload = readJsonInt(v, "payload");
}

std::string compactJson(const Json::Value& v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

// Own order decides: the first own codec that the partner also lists with the same name and
// payload wins, wherever it stands in the partner's list. Bad JSON, a non-array or no match
// returns a default codec.
AudioCodecInfo selectAudioCodec(const std::string& own, const std::string& partner, int fTimeWifi, int fTime3G) {
  Json::Value a, b;
  if (!parseJson(own, a) || !parseJson(partner, b) || !a.isArray() || !b.isArray()) return AudioCodecInfo();
  auto read = [](const Json::Value& arr) {
    std::vector<AudioCodecInfo> out;
    for (const auto& e : arr) {
      if (!e.isObject()) continue;
      AudioCodecInfo c;
      audioCodecFromJson(e, c);
      out.push_back(c);
    }
    return out;
  };
  const auto mine = read(a), theirs = read(b);
  for (const auto& m : mine) {
    for (const auto& t : theirs) {
      if (m.name != t.name || m.payload != t.payload) continue;
      AudioCodecInfo r;
      r.name = t.name;
      r.payload = t.payload;
      // With voipFTimeWifi above voipFTime3G the shorter frame time wins, otherwise the longer.
      // With settings 20 and 40, an own 20 against a partner's 40 gives 40; with 40 and 20 it
      // gives 20.
      r.frameTime = fTimeWifi > fTime3G ? std::min(m.frameTime, t.frameTime) : std::max(m.frameTime, t.frameTime);
      if (!isValidAudioFrameTime(r.frameTime)) r.frameTime = 20;
      // Zero means no dynamic frame time, so either side can switch it off. Failing that, a 60 on
      // either side wins, and any other pair falls back to the frame time agreed above.
      if (m.dynamicFrameTime == 0 || t.dynamicFrameTime == 0)
        r.dynamicFrameTime = 0;
      else if (m.dynamicFrameTime == 60 || t.dynamicFrameTime == 60)
        r.dynamicFrameTime = 60;
      else
        r.dynamicFrameTime = r.frameTime;
      return r;
    }
  }
  return AudioCodecInfo();
}

// Own order has priority here too. videoCodecs is still null when the partner sent no video
// section, which fails the array test and yields a default codec.
VideoCodecInfo selectVideoCodec(const Json::Value& own, const Json::Value& partner) {
  if (!own.isArray() || !partner.isArray()) return VideoCodecInfo();
  for (const auto& o : own) {
    if (!o.isObject()) continue;
    VideoCodecInfo m;
    videoCodecFromJson(o, m);
    for (const auto& p : partner) {
      if (!p.isObject()) continue;
      VideoCodecInfo t;
      videoCodecFromJson(p, t);
      if (m.name == t.name && m.payload == t.payload) return t;
    }
  }
  return VideoCodecInfo();
}

// 30 is the 16 key bytes plus the 14 salt bytes that srtpKeySaltLengths reports.
int srtpKeyLength(int mode) { return isValidSrtpMode(mode) ? 30 : 0; }
// For an invalid mode it returns false and leaves both lengths unchanged, so check the result
// before using them.
bool srtpKeySaltLengths(int mode, int& keyLength, int& saltLength) {
  if (!isValidSrtpMode(mode)) return false;
  keyLength = 16;
  saltLength = 14;
  return true;
}
int srtpAuthTagLength(int mode) { return mode == 1 || mode == 2 ? 10 : 0; }
bool isGcmSrtpMode(int mode) { return mode == 7 || mode == 8; }

// ---- CallController side

int CallController::srtpOverhead() const { return srtpAuthTagLength(srtpMode_); }

Json::Value CallController::offeredVideoCodecsJson() {
  Json::Value arr(Json::arrayValue);
  arr.append(videoCodecToJson(VideoCodecInfo{"h264", 97}));
  return arr;
}

// Builds the audio offer and, as a side effect, stores the frame times for the current network in
// audioCodecs_. An inactive controller uses the defaults: 20 ms, no dynamic frame time.
Json::Value CallController::offeredAudioCodecsJson() {
  int network = 1;
  int wifi = 20, mobile = 40;
  bool dynamic = false;
  if (active_) {
    {
      CallCallback* app = callCallback_;
      network = app ? app->getNetworkType() : 0;
    }
    wifi = callConfig_.voipFTimeWifi;
    mobile = callConfig_.voipFTime3G;
    dynamic = callConfig_.dynamicFptime;
  }
  Json::Value arr(Json::arrayValue);
  // Walks backwards, so the codec added last is offered first. Since selectAudioCodec favours own
  // order, the order of addAudioCodec calls sets the preference.
  for (auto it = audioCodecs_.rbegin(); it != audioCodecs_.rend(); ++it) {
    if (network == 2 || network == 3) {
      it->frameTime = mobile;
      // With dynamic frame time on, network 3 announces 60 whatever the configured value, while
      // network 2 announces its voipFTime3G value.
      it->dynamicFrameTime = dynamic ? (network == 3 ? 60 : it->frameTime) : 0;
    } else {
      it->frameTime = wifi;
      it->dynamicFrameTime = dynamic ? it->frameTime : 0;
    }
    arr.append(audioCodecToJson(*it));
  }
  return arr;
}

// Once a codec is agreed the array holds just that one, which is why updatePartnerInfo reads
// element 0 of the answer. Before that a caller gets the full offer and a callee an empty array.
Json::Value CallController::getAudioCodecJson() {
  if (!agreedAudioCodec_.name.empty()) {
    Json::Value arr(Json::arrayValue);
    arr.append(audioCodecToJson(agreedAudioCodec_));
    return arr;
  }
  if (active_ && caller_) return offeredAudioCodecsJson();
  return Json::Value(Json::arrayValue);
}

// Writes the keys that parseExtendData reads on the other side, so names and value forms must
// change in both together. Returns an empty object while the controller is inactive.
Json::Value CallController::buildExtendData() {
  Json::Value d(Json::objectValue);
  if (!active_) return d;
  const RoraConfig& cfg = roraConfig_;
  if (callConfig_.p2pEnabled) d["p2p"] = p2pLocalCandidatesJson();
  if (videoSupported_) {
    Json::Value codecs(Json::arrayValue);
    // The caller lists what it can do; the callee lists only the codec chosen in
    // negotiateIncomingCall, or nothing if none was.
    if (caller_) {
      codecs = offeredVideoCodecsJson();
    } else if (!videoCodecName_.empty() && videoCodecPayload_ != 0) {
      codecs.append(videoCodecToJson(VideoCodecInfo{videoCodecName_, videoCodecPayload_}));
    }
    d["video"]["codec"] = codecs;
  }
  d["callType"] = videoSupported_ && videoCall_ ? 1 : 0;
  d["newRora"] = partnerNewRora_ ? 1 : 0;
  d["platform"] = platformId();
  d["packetMode"] = packetMode_;
  d["gccMode"] = gccMode_;
  d["srtpMode"] = srtpMode_.load();
  d["sP2P"] = sP2P_ ? 1 : 0;
  d["srtcp"] = srtcp_ ? 1 : 0;
  d["gccAudio"] = gccAudio_ ? 1 : 0;
  d["gccSVLR"] = gccSVLR_ ? 1 : 0;
  // One copy serves tpType, spTcp, the type filter and serverAddr, so they describe the same
  // server even if the current one changes meanwhile.
  const YRTPServerInfo cur = currentServer();
  d["tpType"] = cur.type == 1 ? 1 : 0;
  d["spTcp"] = cur.spTcp ? 1 : 0;
  d["gccEarlyCall"] = gccEarlyCall_ ? 1 : 0;
  // The caller announces its configured limit, the callee the limit already reduced in
  // parseExtendData.
  if (gccAudio_ && cfg.maxFT > 0) d["maxFT"] = caller_ ? cfg.maxFT : maxFrameTime_;
  if (extraInfoJson_.isObject()) d["extraInfo"] = extraInfoJson_;
  d["supportCallBusy"] = callConfig_.supportCallBusy;
  d["supportHevcDecode"] = cfg.vieHevcDecoder != 0 && cfg.vieHevcDecoder != 1 ? 1 : 0;
  if (caller_ && cfg.selectServer2Side == 1 && cfg.numSelectedServer > 1) {
    ServerList selected;
    {
      rtc::CritScope lock(&serverLock_);
      selected = selectedServers_;
    }
    if (selected.size() > 1) {
      Json::Value results(Json::arrayValue);
      // numSelectedServer bounds the entries looked at, not those sent: with a limit of 3 and one
      // of the first three on another transport type, two results go out.
      for (size_t i = 0; i < selected.size() && static_cast<int>(i) < cfg.numSelectedServer; ++i) {
        if (selected[i].token != 0 && selected[i].type == cur.type) results.append(selected[i].toJsonWithResult());
      }
      d["serverResult"] = results;
      // numServers_ counts servers beyond the first, so it is lowered to what was really sent:
      // three results turn 5 into 2 but leave 1 alone. The unsigned comparison makes a negative
      // count look huge, so it is replaced too.
      if (!results.empty() && static_cast<uint32_t>(results.size() - 1) < static_cast<uint32_t>(numServers_))
        numServers_ = static_cast<int>(results.size()) - 1;
      d["numServers"] = std::max(numServers_, 0);
    }
  }
  // The application builds the answer on its own thread while the controller's threads change the
  // server list: it is read as one copy under the server lock.
  ServerList callServers;
  bool select2side = false;
  {
    rtc::CritScope lock(&serverLock_);
    callServers = callServers_;
    select2side = select2side_;
  }
  if (!caller_ && cfg.selectServer2Side == 1) {
    d["select2side"] = select2side ? 1 : 0;
    d["numServers"] = static_cast<int>(callServers.size()) - 1;
  }
  // The current server must come first, because updatePartnerInfo takes element 0 as the partner's
  // choice and the rest as further servers.
  if (cur.isValid()) {
    Json::Value addr(Json::arrayValue);
    addr.append(cur.toJson());
    if (!caller_ && cfg.selectServer2Side == 1 && callServers.size() > 1) {
      for (const auto& s : callServers)
        if (!s.sameServer(cur)) addr.append(s.toJson());
    }
    d["serverAddr"] = addr;
  }
  d["fecTP"] = fecType_;
  return d;
}

// The raw text is stored even when it does not parse; the type, id and JSON object then keep their
// earlier values.
void CallController::setExtraInfo(const std::string& text) {
  extraInfo_ = text;
  Json::Value v;
  if (text.empty() || !parseJson(text, v) || !v.isObject()) return;
  extraInfoType_ = readJsonInt(v, "type", -1);
  extraInfoId_ = readJsonInt(v, "id", 0);
  extraInfoJson_ = v;
}

// Any name other than pcmu or pcma is treated as opus. The codec name combines all three parts, so
// opus at 16000 with one channel becomes "opus/16000/1" with payload 112. Setting it makes
// getAudioCodecJson return this codec alone.
void CallController::setAudioCodec(const std::string& name, int sampleRate, int channels, int frameTime) {
  std::string n = name;
  int payload;
  if (n == "pcmu") {
    payload = 0;
  } else if (n == "pcma") {
    payload = 8;
  } else {
    n = "opus";
    payload = sampleRate == 16000 ? 112 : 113;
  }
  agreedAudioCodec_.name = n + "/" + std::to_string(sampleRate) + "/" + std::to_string(channels);
  agreedAudioCodec_.payload = payload;
  agreedAudioCodec_.frameTime = frameTime;
  audioCodec_ = agreedAudioCodec_.name;
}

// The name must keep this name/rate/channels form, since selectAudioCodec compares whole strings.
// The two zero frame times are filled in when the offer is built.
void CallController::addAudioCodec(const webrtc::CodecInst& codec) {
  audioCodecs_.push_back(AudioCodecInfo{
      stringFormat("%s/%d/%d", codec.plname, codec.plfreq, static_cast<int>(codec.channels)), codec.pltype, 0, 0});
}

// Lowers this side's settings to what the partner confirmed. The reference arguments may be left
// unchanged, on bad JSON or when their section is absent, so callers must initialise them.
void CallController::parseExtendData(const std::string& text, int& callType, Json::Value& videoCodecs,
                                     bool& select2side, int& platform) {
  partnerNewRora_ = false;
  Json::Value p;
  if (!parseJson(text, p) || !p.isObject()) {
    RORA_LOG_ERROR("_parseExtendData: the partner's extend data is not a JSON object, capabilities off");
    // Without readable data the optional features are turned off, rather than left at values the
    // partner never confirmed.
    packetMode_ = 2;
    if (srtpMode_ != 0) {
      srtpNotAgreed_ = true;
      RORA_LOG_ERROR("_parseExtendData: SRTP not agreed, the call goes on without SRTP");
      if (auto* callback = callControllerCallback_.load()) callback->releaseSRTP();
    }
    srtpMode_ = 0;
    srtcp_ = sP2P_ = false;
    gccMode_ = 0;
    gccAudio_ = gccSVLR_ = gccEarlyCall_ = false;
    fecType_ = 0;
    numServers_ = 0;
    maxFrameTime_ = 60;
    return;
  }
  const RoraConfig& cfg = roraConfig_;
  partnerP2pInfo_ = p.isMember("p2p") ? p["p2p"] : Json::Value();
  p2pNoteAnnouncedCandidates(partnerP2pInfo_);
  callType = readJsonInt(p, "callType");
  if (p["video"].isObject()) videoCodecs = p["video"]["codec"];
  partnerNewRora_ = readJsonInt(p, "newRora") == 1;
  // A missing key reads as 0, so a local mode of 1 becomes 2, while a local 0 stays.
  if (readJsonInt(p, "packetMode") != packetMode_ || packetMode_ < 0) packetMode_ = 2;
  if (readJsonInt(p, "gccMode") != cfg.gccMode) gccMode_ = 0;
  if (gccMode_ == 1) {
    gccAudio_ = readJsonInt(p, "gccAudio") == 1 && cfg.gccAudio;
    gccEarlyCall_ = readJsonInt(p, "gccEarlyCall") == 1 && cfg.gccEarlyCall;
    // gccSVLR_ depends on gccAudio_ as just agreed, so it has to be evaluated after it.
    gccSVLR_ = gccAudio_ && readJsonInt(p, "gccSVLR") == 1 && cfg.gccSuspendVideoLowBitrate;
  } else {
    gccAudio_ = gccSVLR_ = gccEarlyCall_ = false;
  }
  // Compares with srtpModeLocal_, not the current mode, so a later parse can agree again after an
  // earlier one set it to 0. srtcp_ and sP2P_ are only ever cleared in this method.
  srtpMode_ = readJsonInt(p, "srtpMode") == srtpModeLocal_ ? srtpModeLocal_ : 0;
  if (readJsonInt(p, "srtcp") != (srtcpLocal_ ? 1 : 0)) srtcp_ = false;
  if (readJsonInt(p, "sP2P") != (sP2PLocal_ ? 1 : 0)) sP2P_ = false;
  // Also reached when SRTP is off locally: no error is recorded then, but the dependent flags are
  // cleared and releaseSRTP is still called.
  if (srtpMode_ == 0 || !isValidSrtpMode(srtpMode_)) {
    if (srtpModeLocal_ != 0) {
      // Never silent: the call continues unprotected.
      srtpNotAgreed_ = true;
      RORA_LOG_ERROR("_parseExtendData: SRTP mode %d not agreed by the partner (%d), the call goes on without SRTP",
                     srtpModeLocal_, readJsonInt(p, "srtpMode"));
    }
    srtpMode_ = 0;
    srtcp_ = sP2P_ = false;
    if (auto* callback = callControllerCallback_.load()) callback->releaseSRTP();
  }
  log("_parseExtendData srtpMode = %d", srtpMode_.load());
  // Agreed gccAudio_ switches off the three other audio adaptation settings for this call. The
  // frame limit becomes the smaller of the two, for example 60 and 40 give 40, and stays as it was
  // if either is missing or the result is not a valid frame time.
  if (gccAudio_) {
    callConfig_.dynamicBitrate = false;
    callConfig_.dynamicFptime = false;
    callConfig_.supportDetectCongestion = false;
    const int partnerMax = readJsonInt(p, "maxFT");
    if (cfg.maxFT > 0 && partnerMax > 0) {
      const int m = std::min(cfg.maxFT, partnerMax);
      if (isValidAudioFrameTime(m)) maxFrameTime_ = m;
    }
  }
  platform = readJsonInt(p, "platform");
  if (readJsonInt(p, "fecTP") != fecType_) fecType_ = 0;
  // The -1 default tells a partner that did not send the key from one that sent 0.
  partnerSupportHevcDecode_ = readJsonInt(p, "supportHevcDecode", -1);
  if (partnerSupportHevcDecode_ == -1) {
    log("partner using old version, not support hevc decode");
    partnerHevcDecodeState_ = -1;
  } else {
    log("partner support hevc decode = %d", partnerSupportHevcDecode_);
    partnerHevcDecodeState_ = 0;
  }
  partnerOnTcp_ = readJsonInt(p, "tpType") == 1;
  partnerSupportsTcp_ = readJsonInt(p, "spTcp") != 0;
  if (caller_) {
    if (p["serverAddr"].isArray()) {
      // Entries are appended, so the caller's list must be emptied first, as updatePartnerInfo
      // does. Those that fromJson rejects are skipped.
      rtc::CritScope lock(&serverLock_);
      for (const auto& e : p["serverAddr"]) {
        YRTPServerInfo s;
        if (s.fromJson(e)) partnerServers_.push_back(s);
      }
      select2side = readJsonInt(p, "select2side") == 1;
    }
  } else {
    if (p["extraInfo"].isObject()) {
      extraInfoType_ = readJsonInt(p["extraInfo"], "type", -1);
      extraInfoId_ = readJsonInt(p["extraInfo"], "id", 0);
    }
    if (cfg.selectServer2Side == 1 && p["serverResult"].isArray() && !p["serverResult"].empty()) {
      rtc::CritScope lock(&serverLock_);
      for (const auto& e : p["serverResult"]) {
        YRTPServerInfo s;
        if (s.fromJson(e)) partnerServerResults_.push_back(s);
      }
    }
  }
  numServers_ = readJsonInt(p, "numServers");
  // The callee caps the caller's wish: 3 requested with fallbackServers at 1 gives 1.
  if (!caller_ && numServers_ > cfg.fallbackServers) numServers_ = cfg.fallbackServers;
}

// Uses the dynamic frame time only if it is a positive multiple of 20 and the config allows it.
// Otherwise the fixed one applies and dynamicFptime is turned off for the call: dynamic 0 with
// frame time 40 gives 40.
static void applyFrameTime(const AudioCodecInfo& c, CallConfig& config, int& frameTime) {
  if (c.dynamicFrameTime > 0 && c.dynamicFrameTime % 20 == 0 && config.dynamicFptime) {
    frameTime = c.dynamicFrameTime;
  } else {
    frameTime = c.frameTime;
    config.dynamicFptime = false;
  }
  if (frameTime <= 0) frameTime = 20;
}

// Callee side. A shared audio codec is mandatory, and without one it returns false before any
// agreed value is stored. Unreadable extend data or no shared video codec does not fail the call;
// it just leaves video off.
bool CallController::negotiateIncomingCall(const std::string& codecText, const std::string& extendText) {
  const std::string own = compactJson(offeredAudioCodecsJson());
  if (codecText.empty() || own.empty()) return false;
  const AudioCodecInfo chosen = selectAudioCodec(own, codecText, callConfig_.voipFTimeWifi, callConfig_.voipFTime3G);
  if (chosen.name.empty()) return false;
  agreedAudioCodec_ = chosen;
  audioCodec_ = chosen.name;
  int frameTime = frameTime_;
  applyFrameTime(chosen, callConfig_, frameTime);
  frameTime_ = frameTime;
  int callType = 0, platform = 0;
  Json::Value videoCodecs;
  bool unusedSelect2side = false;
  parseExtendData(extendText, callType, videoCodecs, unusedSelect2side, platform);
  partnerPlatform_ = platform;
  const VideoCodecInfo video = selectVideoCodec(offeredVideoCodecsJson(), videoCodecs);
  // Cleared first, so that video needs a shared codec, local support and a callType of 1.
  videoCall_ = false;
  if (!video.name.empty() && videoSupported_) {
    videoCodecName_ = video.name;
    videoCodecPayload_ = video.payload;
    videoCall_ = callType == 1;
  }
  return true;
}

bool CallController::updateCallerInfo(const std::string& codecText, const std::string& extendText) {
  updateRequestState(14);
  Json::Value codecs;
  if (!parseJson(codecText, codecs)) return false;
  return updatePartnerInfo(codecs, extendText);
}

bool CallController::updatePartnerInfo(const Json::Value& codecs, const std::string& extendText) {
  if (!codecs.isArray() || codecs.empty() || !codecs[0].isObject()) return false;
  {
    rtc::CritScope lock(&serverLock_);
    partnerServers_.clear();
  }
  int callType = 0, platform = 0;
  Json::Value videoCodecs;
  // Starts from the current value because parseExtendData sets it only when the partner sent a
  // serverAddr array.
  bool select2side = select2side_;
  parseExtendData(extendText, callType, videoCodecs, select2side, platform);
  select2side_ = select2side;
  log("_updatePartnerInfo partnerPlatfrom = %d", partnerPlatform_.load());
  // A repeated answer from the same known platform has refreshed the capabilities above, but must
  // not redo the codec and server choice below. Platform 0 counts as unknown and goes through in
  // full.
  if (const int known = partnerPlatform_; known != 0 && known == platform) return true;
  partnerPlatform_ = platform;
  AudioCodecInfo c;
  audioCodecFromJson(codecs[0], c);
  if (c.name.empty()) return false;
  agreedAudioCodec_ = c;
  audioCodec_ = c.name;
  int frameTime = frameTime_;
  applyFrameTime(c, callConfig_, frameTime);
  frameTime_ = frameTime;
  partnerChoseOtherServer_ = false;
  // Returns to the initial server before the comparison below, so cur and the fallback do not
  // depend on an earlier switch.
  setCurrentServer(initServer_);
  bool videoTaken = false;
  if (videoCodecs.isArray() && !videoCodecs.empty()) {
    VideoCodecInfo v;
    videoCodecFromJson(videoCodecs[0], v);
    if (!v.name.empty()) {
      videoCodecName_ = v.name;
      videoCodecPayload_ = v.payload;
      videoTaken = true;
    }
  }
  // Can only take video away: a call that was audio so far stays audio.
  if (videoCall_) videoCall_ = callType != 0 && videoTaken;
  ServerList partners = partnerServers();
  const YRTPServerInfo cur = currentServer();
  if (!partners.empty() && partners[0].isValid()) {
    if (!sameAddress(partners[0], cur) && !partnerOnTcp_ && select2side_) partnerChoseOtherServer_ = true;
    // Zero limits the loop below to a single server. A callee with an empty list sends -1, which
    // is covered here as well.
    if (!select2side_ || numServers_ < 0) numServers_ = 0;
    ServerList selected;
    {
      rtc::CritScope lock(&serverLock_);
      callServers_.clear();
      selected = selectedServers_;
    }
    for (size_t i = 0; i < partners.size(); ++i) {
      {
        rtc::CritScope lock(&serverLock_);
        // At most numServers_ + 1 servers are kept, the current one included: a count of 2 stops
        // after three.
        if (static_cast<int>(callServers_.size()) > numServers_) break;
      }
      const YRTPServerInfo* found = nullptr;
      const YRTPServerInfo* firstMatch = nullptr;
      for (const auto& s : selected) {
        if (!sameAddress(s, partners[i])) continue;
        if (!firstMatch) firstMatch = &s;
        // The same address can appear under several transports. An entry of the initial server's
        // type is preferred, else the first match is taken. The pointers refer to the local copy,
        // so they stay valid without the lock.
        if (s.type == initServer_.type) found = &s;
      }
      if (!found) found = firstMatch;
      if (!found) continue;
      // Only the partner's first entry can move the current server; if it matches none of the
      // selected ones, the initial server stays.
      if (i == 0) setCurrentServer(*found);
      addCallServer(*found, true);
    }
  } else {
    rtc::CritScope lock(&serverLock_);
    // With no usable address from the partner, the current server stands in as its only one.
    partnerServers_.assign(1, cur);
  }
  if (callControllerCallback_) {
    ServerList call;
    {
      rtc::CritScope lock(&serverLock_);
      call = callServers_;
    }
    for (const auto& s : call) {
      // Only the first server of type 1 is reported. Looping over a copy keeps serverLock_ free
      // during the callback.
      if (s.type == 1) {
        callControllerCallback_.load()->onTCPServerInitSuccess(s);
        break;
      }
    }
    if (select2side_ && roraConfig_.preConnectExpire > 0 && roraConfig_.selectedServer < 0 && !partnerOnTcp_)
      callControllerCallback_.load()->updatePreCache(static_cast<int32_t>(partnerId_), roraConfig_.zone,
                                              roraConfig_.partnerIP, partnerServers(), 2);
  }
  return true;
}

}  // namespace rora
