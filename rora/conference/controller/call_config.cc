/*
 * Fills the per-call settings in two ways: a built-in set for a new or reset object, and a parse
 * of the configuration JSON. Typed helpers read each key and put in a fallback when it is absent
 * or of another type, so one malformed value does not reject the rest. These fallbacks are
 * separate from the built-in values and differ from them in places.
 */
#include "rora/conference/controller/call_config.h"

#include <json/json.h>

#include "rora/common/utils.h"

namespace rora {
namespace {

// JsonCpp's isInt also accepts a whole-valued real, so 20.0 reads as 20, while 20.5 or a string
// takes the fallback.
bool isInt32(const Json::Value& v) { return v.isInt() && !v.isBool(); }

int readInt(const Json::Value& root, const char* key, int absent) {
  const Json::Value& v = root[key];
  return isInt32(v) ? v.asInt() : absent;
}
// A JSON true reads as false here: only the number 1 sets a flag.
bool readFlag(const Json::Value& root, const char* key) { return readInt(root, key, 0) == 1; }
double readNumber(const Json::Value& root, const char* key, double absent) {
  const Json::Value& v = root[key];
  return v.isNumeric() && !v.isBool() ? v.asDouble() : absent;
}
// Needs exactly three elements, otherwise the old values stay. An element that is no number keeps
// its own old value: [1, "x", 3] over 0.5, 1.5, 3.0 gives 1, 1.5, 3.
void readTriple(const Json::Value& root, const char* key, double* out) {
  const Json::Value& v = root[key];
  if (!v.isArray() || v.size() != 3) return;
  for (Json::ArrayIndex i = 0; i < 3; ++i)
    if (v[i].isNumeric() && !v[i].isBool()) out[i] = v[i].asDouble();
}
int arrayInt(const Json::Value& a, Json::ArrayIndex i) { return i < a.size() && isInt32(a[i]) ? a[i].asInt() : 0; }
std::string arrayText(const Json::Value& a, Json::ArrayIndex i) {
  return i < a.size() && a[i].isString() ? a[i].asString() : std::string();
}

}  // namespace

std::string& CallConfig::defaultProbeHost() {
  static std::string host = "8.8.8.8";
  return host;
}

// Must assign every field, because the constructor relies on it and the plain members have no
// initializers.
void CallConfig::setBuiltIn() {
  dynamicBitrate = false;
  supportDetectCongestion = true;
  p2pEnabled = true;
  p2pReNegotiate = 5;
  p2pCheckPkgRec = 5;
  periodEchoBeforeCall = 500;
  sizeEchoBeforeCall = 40;
  checkPkgSent = 20;
  checkPkgRec = 14;
  checkTimeOut = 2000;
  voipResetTime = 0;
  echoLossThreshold = 0.3;
  echoLossIncallThreshold = 0.334;
  voipFTimeWifi = 20;
  voipFTime3G = 40;
  dynamicFptime = true;
  iosCallkit = 0;
  fromNoti = -1;
  rangeRating[0] = 0.5, rangeRating[1] = 1.5, rangeRating[2] = 3.0;
  rangeRemoteRating[0] = 1.2, rangeRemoteRating[1] = 2.7, rangeRemoteRating[2] = 3.8;
  congestThreshold[0] = 2.0, congestThreshold[1] = 4.0, congestThreshold[2] = 8.0;
  ping = ProbeSettings{0, 5000, defaultProbeHost(), 33433, 3000, 3, 1500};
  traceroute = TracerouteSettings{0, 120000, "", 33433, 10000, 3, 25, 4000};
  tracerouteInitFailed = 2;
  supportCallBusy = 0;
  timeInitStat = 3;
  sendForwardBefCall = false;
  isSlowEncode = false;
  resSlowEncode = 0;
  appDemo = false;
  useIPv6 = false;
}

bool CallConfig::parse(const std::string& text) {
  Json::Value root;
  if (!parseJson(text, root) || !root.isObject()) return false;
  // From here a missing key does not keep the built-in value: an empty object turns p2pEnabled
  // from true to false and periodEchoBeforeCall from 500 to 200.
  dynamicBitrate = readFlag(root, "dynamicBitrate");
  supportDetectCongestion = readFlag(root, "supportDetectCongestion");
  p2pEnabled = readFlag(root, "p2p");
  p2pReNegotiate = readInt(root, "p2pReNegotiate", 0);
  p2pCheckPkgRec = readInt(root, "p2pCheckPkgRec", 0);
  periodEchoBeforeCall = readInt(root, "periodEchoBeforeCall", 200);
  sizeEchoBeforeCall = readInt(root, "sizeEchoBeforeCall", 200);
  checkPkgSent = static_cast<uint16_t>(readInt(root, "checkPkgSent", 20));
  checkPkgRec = static_cast<uint16_t>(readInt(root, "checkPkgRec", 14));
  checkTimeOut = static_cast<uint16_t>(readInt(root, "checkTimeOut", 2000));
  voipResetTime = readInt(root, "voipResetTime", 0);
  echoLossThreshold = readNumber(root, "echoLossThreshold", 0.0);
  echoLossIncallThreshold = readNumber(root, "echoLossIncallThreshold", 0.0);
  voipFTimeWifi = readInt(root, "voipFTimeWifi", 20);
  voipFTime3G = readInt(root, "voipFTime3G", 40);
  dynamicFptime = readFlag(root, "dynamicFptime");
  iosCallkit = readInt(root, "iosCallkit", 0);
  fromNoti = readInt(root, "fromNoti", -1);
  readTriple(root, "rangeRating", rangeRating);
  readTriple(root, "rangeRemoteRating", rangeRemoteRating);
  readTriple(root, "congestThreshold", congestThreshold);
  const Json::Value& p = root["ping"];
  // Read by position. Without an array the old settings stay; a short one leaves the rest at 0 or
  // empty before the minimums apply, so [1, 5000] gives an empty host, port 0, timeout 2000 and
  // count 1.
  if (p.isArray()) {
    ping.mode = arrayInt(p, 0);
    ping.periodMs = arrayInt(p, 1);
    ping.host = arrayText(p, 2);
    ping.port = arrayInt(p, 3);
    ping.timeoutMs = arrayInt(p, 4);
    ping.count = arrayInt(p, 5);
    ping.firstDelayMs = arrayInt(p, 6);
    if (ping.timeoutMs <= 0) ping.timeoutMs = 2000;
    if (ping.count <= 0) ping.count = 1;
  }
  const Json::Value& t = root["traceroute"];
  if (t.isArray()) {
    traceroute.mode = arrayInt(t, 0);
    traceroute.periodMs = arrayInt(t, 1);
    traceroute.host = arrayText(t, 2);
    traceroute.port = arrayInt(t, 3);
    traceroute.timeoutMs = arrayInt(t, 4);
    traceroute.triesPerHop = arrayInt(t, 5);
    traceroute.maxHops = arrayInt(t, 6);
    traceroute.firstDelayMs = arrayInt(t, 7);
    if (traceroute.timeoutMs <= 0) traceroute.timeoutMs = 10000;
    if (traceroute.triesPerHop <= 0) traceroute.triesPerHop = 1;
    if (traceroute.maxHops <= 0) traceroute.maxHops = 25;
  }
  tracerouteInitFailed = readInt(root, "tracerouteInitFailed", 5);
  supportCallBusy = readInt(root, "supportCallBusy", 0);
  timeInitStat = readInt(root, "timeInitStat", 3);
  sendForwardBefCall = readFlag(root, "sendForwardBefCall");
  isSlowEncode = readFlag(root, "isSlowEncode");
  resSlowEncode = readInt(root, "resSlowEncode", 0);
  return true;
}

}  // namespace rora
