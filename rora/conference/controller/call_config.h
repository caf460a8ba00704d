// Per-call switches and thresholds read from the call configuration JSON. Flags are JSON
// integers, true only for 1; a key of the wrong type takes its "absent" value.
#pragma once

#include <cstdint>
#include <string>

namespace rora {

struct ProbeSettings {
  int mode = 0;
  int periodMs = 0;
  std::string host;
  int port = 0;
  int timeoutMs = 0;
  int count = 0;
  int firstDelayMs = 0;
};

struct TracerouteSettings {
  int mode = 0;
  int periodMs = 0;
  std::string host;
  int port = 0;
  int timeoutMs = 0;
  int triesPerHop = 0;
  int maxHops = 0;
  int firstDelayMs = 0;
};

struct CallConfig {
  // The probe host used when the call configuration names none; a setting.
  static std::string& defaultProbeHost();

  CallConfig() { setBuiltIn(); }
  // The values after a controller reset.
  void setBuiltIn();
  // Reads the keys of `text`; false (nothing changed) when it is not a JSON object.
  bool parse(const std::string& text);

  bool dynamicBitrate;
  bool supportDetectCongestion;
  bool p2pEnabled;
  int p2pReNegotiate;
  int p2pCheckPkgRec;
  int periodEchoBeforeCall;
  int sizeEchoBeforeCall;
  uint16_t checkPkgSent;
  uint16_t checkPkgRec;
  uint16_t checkTimeOut;
  int voipResetTime;
  double echoLossThreshold;
  double echoLossIncallThreshold;
  int voipFTimeWifi;
  int voipFTime3G;
  bool dynamicFptime;
  int iosCallkit;
  int fromNoti;
  double rangeRating[3];
  double rangeRemoteRating[3];
  double congestThreshold[3];
  ProbeSettings ping;
  TracerouteSettings traceroute;
  int tracerouteInitFailed;
  int supportCallBusy;
  int timeInitStat;
  bool sendForwardBefCall;
  bool isSlowEncode;
  int resSlowEncode;
  bool appDemo;
  bool useIPv6;
};

}  // namespace rora
