// The end-of-call summary of a one-to-one call: one compact JSON object whose member order is
// fixed. Texts that come from outside (extra JSON, traceroute, file names, addresses) go in as
// JSON strings and are escaped by the writer; the session id and keys are never written.
#include <cmath>
#include <cstdio>

#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"
#include "rora/conference/controller/call_controller.h"
#include "rora/ycommon/clock.h"

namespace rora {

namespace {

// The readers of the array go by position: minimum, average, maximum.
OrderedJson minAvgMax(const StatCounter& c) {
  OrderedJson a = OrderedJson::array();
  a.append(c.min());
  a.append(c.average());
  a.append(c.max());
  return a;
}

// Scales, rounds to a whole number and scales back, so 0.12344 becomes 1234 and then 0.1234;
// round2 does the same with two decimals.
OrderedJson round4(float v) { return OrderedJson::rounded(std::round(v * 10000.0f) / 10000.0f, 4); }
OrderedJson round2(float v) { return OrderedJson::rounded(std::round(v * 100.0f) / 100.0f, 2); }

// Shares of the packets expected, as [lost, 0, late]. The total is lost plus received, and late
// packets are not added to it: 5 lost, 2 late and 95 received give [0.05, 0, 0.02]. With nothing
// lost or received the result is three zeros, which avoids dividing by zero.
OrderedJson packetStat(int32_t lost, int32_t late, int64_t received) {
  OrderedJson a = OrderedJson::array();
  const double total = static_cast<double>(lost) + static_cast<double>(received);
  if (total <= 0) {
    for (int i = 0; i < 3; ++i) a.append(0);
    return a;
  }
  a.append(round4(static_cast<float>(lost / total)));
  a.append(0);
  a.append(round4(static_cast<float>(late / total)));
  return a;
}

// [[time, value], ...] of the entries of `kind`.
OrderedJson timeValues(const std::vector<CallStatEvent>& events, int kind) {
  // Entries keep the order they have in the event list, and no match gives an empty array. Callers
  // that want the member left out instead ask hasKind first.
  OrderedJson a = OrderedJson::array();
  for (const auto& e : events) {
    if (e.kind != kind) continue;
    OrderedJson pair = OrderedJson::array();
    pair.append(e.time);
    pair.append(e.value);
    a.append(pair);
  }
  return a;
}

bool hasKind(const std::vector<CallStatEvent>& events, int kind) {
  for (const auto& e : events)
    if (e.kind == kind) return true;
  return false;
}

// Six (or nine) arrays, one per class, of the times of the `kind` entries with that class.
OrderedJson timesByClass(const std::vector<CallStatEvent>& events, int kind, int classes) {
  // The position in the outer array is the class, so a class without entries still gets an empty
  // array. With 6 classes, entries of value 1 at times 3 and 9 give [[],[3,9],[],[],[],[]]. A
  // value outside 0 to classes - 1 shows up nowhere.
  OrderedJson a = OrderedJson::array();
  for (int c = 0; c < classes; ++c) {
    OrderedJson times = OrderedJson::array();
    for (const auto& e : events)
      if (e.kind == kind && e.value == c) times.append(e.time);
    a.append(times);
  }
  return a;
}

// One IPv4 text, followed by the IPv6 text only when the server has twin set, so the array holds
// one or two entries.
OrderedJson addressPair(const YRTPServerInfo& s, bool rtp) {
  OrderedJson a = OrderedJson::array();
  a.append(rtp ? s.ipv4RtpText() : s.ipv4RtcpText());
  if (s.twin) a.append(rtp ? s.ipv6RtpText() : s.ipv6RtcpText());
  return a;
}

// Keeps what follows the last slash. The backslash is searched for only when the path has no slash
// at all, and a path with neither comes back whole.
std::string fileName(const std::string& path) {
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) cut = path.rfind('\\');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Without times the "time" member stays as an empty array, so the object has the same four members
// in either case.
OrderedJson p2pAttempt(const P2pAttemptSummary& r, bool withTimes) {
  OrderedJson o = OrderedJson::object();
  OrderedJson times = OrderedJson::array();
  if (withTimes)
    for (int32_t t : r.times) times.append(t);
  o.set("time", times);
  o.set("ip", r.ip);
  o.set("type", r.type);
  o.set("status", r.status);
  return o;
}

void addIncomingDebug(OrderedJson& s) {
  s.set("IncomingDebug", CallProgress::incomingMarker().load());
  s.set("IncomingDebugStr", CallProgress::incomingMarkerText());
}

}  // namespace

// Copies the top-level members of the extra text into the object. An empty text is passed over
// silently; text that does not parse, or parses to something other than an object, is logged and
// adds nothing, so the rest of the summary still goes out.
void CallController::mergeExtraJson(OrderedJson& object, const std::string& extraJson) {
  if (extraJson.empty()) return;
  OrderedJson extra;
  if (!OrderedJson::parse(extraJson, extra) || !extra.isObject()) {
    RORA_LOG("mergeExtraJson: the extra text is not a JSON object, ignored");
    return;
  }
  for (const auto& m : extra.members()) object.set(m.key, m.value);
}

std::vector<P2pAttemptSummary> CallController::p2pAttempts() const {
  rtc::CritScope lock(&p2pLock_);
  // The history is copied under p2pLock_ together with the state, so the test below and the
  // records belong to the same moment.
  std::vector<P2pRecord> records = p2p_.p2pHistory;
  const int state = p2p_.p2pState;
  // The attempt still under way has not been filed yet.
  if (state >= P2pNegotiation::kNegotiating && state <= P2pNegotiation::kActive) {
    // The running attempt goes last, after the filed ones. Its candidate is taken from the
    // nominated one, replacing whatever the record itself holds.
    records.push_back(p2p_.p2pRecord);
    records.back().candidate = p2p_.nominatedCandidate;
  }
  std::vector<P2pAttemptSummary> out;
  for (const auto& r : records) {
    P2pAttemptSummary a;
    a.status = r.p2pStatus;
    // The order of the four times is fixed: negotiation start, rating start, active start, end.
    // p2pAttempt writes them out by position.
    a.times[0] = r.negotiateStart;
    a.times[1] = r.ratingStart;
    a.times[2] = r.activeStart;
    a.times[3] = r.endTime;
    a.type = r.candidate.type;
    a.ip = r.candidate.addressText();
    out.push_back(a);
  }
  return out;
}

// Empty when probing is off (mode 0 or below). An empty host falls back to the current server's
// address in every other mode, but the port falls back only in mode 2 with port 0; in mode 1 a
// port of 0 stays 0.
std::string CallController::probeTargetAddress() const {
  const ProbeSettings& p = callConfig_.ping;
  if (p.mode <= 0) return std::string();
  const YRTPServerInfo cur = currentServer();
  const std::string host = p.host.empty() ? cur.rtpIp : p.host;
  const int port = p.mode == 2 && p.port == 0 ? cur.rtpPort : p.port;
  return formatAddress(host, port);
}

// Gives one of three answers by call state: a short object when the call is not active, a set-up
// object from CALLING to CONNECTING, and the full summary when CONFIRMED. The arguments a and b
// reach only the full one, where they go into "Network".
std::string CallController::getCallSummary(int32_t a, int32_t b, const std::string& extraJson) {
  OrderedJson s = OrderedJson::object();
  // Read once, so the branch taken and the CurState reported agree even if the call moves on
  // meanwhile.
  const int state = callState_;
  if (!active_) {
    s.set("requestState", 0);
    s.set("CurState", state);
    addIncomingDebug(s);
    mergeExtraJson(s, extraJson);
    return s.serialize();
  }
  if (state >= CALLING && state <= CONNECTING) {
    // Written only when it applies; a missing member means IPv6 is not in use.
    if (useIPv6_) s.set("useSocketIPv6", 1);
    const YRTPServerInfo cur = currentServer();
    std::string rtp, rtp6;
    {
      rtc::CritScope ss(&serverLock_);
      if (cur.isValid()) {
        rtp = cur.ipv4RtpText();
        rtp6 = cur.ipv6RtpText();
      } else if (!selectedServers_.empty()) {
        rtp = selectedServers_.front().ipv4RtcpText();
        rtp6 = selectedServers_.front().ipv6RtcpText();
      }
    }
    // With neither a valid current server nor a selected one this is an empty string, whereas the
    // IPv6 member is left out when empty.
    s.set("rtpAddr", rtp);
    if (!rtp6.empty()) s.set("rtpAddrIPv6", rtp6);
    writeEchoData(s);
    {
      rtc::CritScope cd(&callDataLock_);
      if (!tracerouteText_.empty()) s.set("TraceRoute", tracerouteText_);
    }
    writeRequestState(s);
    mergeExtraJson(s, extraJson);
    s.set("CurState", state);
    if (!caller_) addIncomingDebug(s);
    return s.serialize();
  }
  // An empty string, not an empty object, tells the caller there is no summary: any state not
  // handled above, or a confirmed call without its callback or media statistics. The two pointer
  // checks also cover writeConfirmedSummary, which dereferences both without asking.
  if (state != CONFIRMED || !callControllerCallback_ || !mediaStats_) return std::string();
  writeConfirmedSummary(s, a, b, extraJson);
  return s.serialize();
}

// Works in two phases. First it takes a fresh sample and collects whatever needs other locks or
// calls outside; then it holds callDataLock_ to the end and writes the members. mediaSampleLock_
// is held throughout and is taken before callDataLock_. A new value that needs the server lock or
// the callback belongs in the first phase.
void CallController::writeConfirmedSummary(OrderedJson& s, int32_t a, int32_t b, const std::string& extraJson) {
  rtc::CritScope sample(&mediaSampleLock_);
  // Runs before any figure is read, so the summary includes the time since the last regular
  // sample.
  sampleMediaStats();
  const int d = getCallTimeSec();
  CallStats& st = *mediaStats_;
  const MediaStats& m = st.media;
  const CallSummaryFigures& f = st.summary;
  const RoraConfig& rc = roraConfig_;
  // The video figures the peer answers are read before the data lock is taken.
  const int h265 = std::min(d, callControllerCallback_.load()->getH265EncodeDuration());
  // Capped at the call length like the H.265 duration: with a call of 60 seconds, an answer of 75
  // is reported as 60.
  const int shareScreen = std::min(d, callControllerCallback_.load()->getShareScreenDuration());
  const float echoRating = inCallEchoRating();
  std::function<std::vector<P2pAttemptSummary>()> source;
  {
    rtc::CritScope cd(&callDataLock_);
    // Only copied here and called after the lock is released, so the source does not run inside
    // the data lock. When none is set, this object's own p2pAttempts answers.
    source = p2pAttemptSource_;
  }
  const std::vector<P2pAttemptSummary> attempts = source ? source() : p2pAttempts();
  // Server lists are read under their own lock, never inside the data lock.
  OrderedJson echoData = OrderedJson::object();
  // Collected in an object of its own, because the member has its place much further down.
  // writeEchoData must set "EchoData" there, as the later find is dereferenced directly.
  writeEchoData(echoData);
  const std::string probeTarget = probeTargetAddress();
  ServerList history, servers, results;
  int numServers;
  {
    rtc::CritScope ss(&serverLock_);
    // Copies, so serverLock_ is free again before callDataLock_ is taken and the lists can be
    // walked without it.
    history = serverHistory_;
    servers = callServers_;
    results = partnerServerResults_;
    numServers = numServers_;
  }

  rtc::CritScope cd(&callDataLock_);
  const std::vector<CallStatEvent>& ev = callEvents_;

  // Receive path and codec.
  s.set("RxPktStat", packetStat(f.audioLostPackets, f.audioLatePackets, st.audioPacketsReceived.sum64()));
  s.set("RTT", minAvgMax(st.audioRtt));
  OrderedJson network = OrderedJson::array();
  network.append(a);
  network.append(b);
  network.append(static_cast<unsigned>(thisNetworkType_));
  s.set("Network", network);
  if (gccSVLR_) s.set("timeSuspend", suspendedVideoSeconds_.load());
  s.set("neteqScore", round2(f.jitterBufferScore.lockedAverage()));
  {
    std::string name;
    int rate = 0, channels = 0;
    getAudioCodecParams(name, rate, channels);
    OrderedJson codec = OrderedJson::array();
    // The codec is a pair of strings, and the frame time is text too, for example
    // ["opus/48000/2","20"].
    codec.append(stringFormat("%s/%d/%d", name.c_str(), rate, channels));
    codec.append(intToString(frameTime_));
    s.set("Codec", codec);
  }
  if (useIPv6_) s.set("useIPv6", 1);
  if (!history.empty()) {
    // Only the first entry of the server history is reported; without a history both address
    // members are missing.
    s.set("RTPIP", addressPair(history.front(), true));
    s.set("RTCPIP", addressPair(history.front(), false));
  }
  s.set("RxTotalPkt", st.audioPacketsReceived.sum64());
  s.set("TxTotalPkt", st.audioPacketsSent.count());
  s.set("LastEchoRating", round4(echoRating));
  s.set("FecType", fecType_);
  // The three packet counts appear only with a FEC type above 0, while FecType itself is written
  // in any case.
  if (fecType_ > 0) {
    s.set("RxFecPkt", f.fecReceived.sum64());
    s.set("TxFecPkt", f.fecSent.sum64());
    s.set("RecoverFecPkt", f.fecRecovered.sum64());
  }
  s.set("TotalLoss", m.totalAudioLostPacket);
  if (audQualityEst_) {
    s.set("AudQualityEst", 1);
    s.set("AQMOS", f.audioQualityMean);
    s.set("AQStdDev", f.audioQualityStdDev);
    s.set("AQDur", f.audioQualityDuration);
  }
  s.set("BufFlushes", f.bufferFlushes);
  s.set("PartialBufFlushes", f.partialBufferFlushes);

  // Servers.
  if (numServers > 0 && servers.size() > 1) {
    // A list with a single server is not worth a member, so it is written from two servers on.
    OrderedJson list = OrderedJson::array();
    for (const auto& server : servers) list.append(server.rtpAddressText());
    s.set("ListServer", list);
  }
  if (!serverSwitches_.empty()) {
    OrderedJson list = OrderedJson::array();
    for (const auto& e : serverSwitches_) {
      OrderedJson entry = OrderedJson::array();
      entry.append(e.time);
      // The kind is reduced to a flag, 1 for kind 16 and 0 for the others. An entry of kind 16 at
      // time 40 with value 2 and extra 3 becomes [40,1,2,3].
      entry.append(e.kind == 16 ? 1 : 0);
      entry.append(e.value);
      entry.append(e.extra);
      list.append(entry);
    }
    s.set("SwitchServer", list);
  }
  s.set("EchoData", *echoData.find("EchoData"));
  if (!results.empty()) {
    OrderedJson list = OrderedJson::array();
    for (const auto& r : results) {
      OrderedJson e = OrderedJson::object();
      e.set("server", r.rtpAddressText());
      e.set("numRecv", static_cast<int>(r.echoRecv));
      // echoRtt is a sum over the replies, so 4 replies totalling 200 average 50. A server that
      // never replied gets 0 instead of a division by zero.
      e.set("rttAvg", r.echoRecv > 0 ? r.echoRtt / r.echoRecv : 0);
      list.append(e);
    }
    s.set("ResultServers", list);
  }
  if (!rc.cleanStats406) s.set("WarningPopup", 0);
  if (!dynamicQualityEvents_.empty()) s.set("DynamicQuality", timeValues(dynamicQualityEvents_, 1));

  // Direct path.
  {
    const bool enabled = callConfig_.p2pEnabled;
    OrderedJson p2p = OrderedJson::object();
    p2p.set("enable", enabled ? 1 : 0);
    // The first attempt is spread into the p2p object itself and later ones go into "renegotiate":
    // of three attempts, one is flat and two are listed. Without attempts a default summary fills
    // the same members. Times are given only while p2p is enabled in the configuration.
    const OrderedJson first = p2pAttempt(attempts.empty() ? P2pAttemptSummary() : attempts.front(),
                                         enabled && !attempts.empty());
    for (const auto& member : first.members()) p2p.set(member.key, member.value);
    p2p.set("renegoConfig", callConfig_.p2pReNegotiate);
    OrderedJson more = OrderedJson::array();
    for (size_t i = 1; i < attempts.size(); ++i) more.append(p2pAttempt(attempts[i], enabled));
    p2p.set("renegotiate", more);
    s.set("p2p", p2p);
  }

  // Transport and audio.
  s.set("NewRORA", partnerNewRora_ ? 1 : 0);
  s.set("SrtpMode", srtpMode_.load());
  s.set("TotalAudioLoss", m.totalAudioLoss);
  s.set("NACKAud", static_cast<long long>(st.audioNackTotal.get()));
  s.set("NACKAudSend", st.audioNackUploadPackets.sum64());
  // Left out until there is at least one loss sample, so the averages do not stand on nothing.
  if (pingLossStat_.count() >= 1) {
    OrderedJson ping = OrderedJson::object();
    ping.set("Server", probeTarget);
    ping.set("Loss", round4(pingLossStat_.lockedAverage()));
    ping.set("Rtt", minAvgMax(pingRttStat_));
    s.set("Ping", ping);
  }
  OrderedJson io = OrderedJson::array();
  for (int32_t v : f.networkIo) io.append(v);
  s.set("IONw", io);
  if (hasKind(ev, 7)) s.set("ResetSocket", timeValues(ev, 7));
  // Written even as an empty array, unlike the socket resets above and the device switches below,
  // which are missing when there were none.
  s.set("Mute", timeValues(ev, 18));
  s.set("AudioLayer", f.audioLayer);
  if (hasKind(ev, 8)) s.set("SwitchDevice", timeValues(ev, 8));

  // Devices.
  for (const auto& e : ev) {
    if (e.kind != 9) continue;
    OrderedJson noMic = OrderedJson::array();
    noMic.append(e.time);
    noMic.append(e.value);
    s.set("NoMic", noMic);
    // Only the first such entry is reported, as a flat pair rather than a list of pairs.
    break;
  }
  if (hasKind(ev, 15)) {
    OrderedJson low = OrderedJson::array();
    for (const auto& e : ev)
      if (e.kind == 15) low.append(e.time);
    s.set("LowMic", low);
  }
  if (hasKind(ev, 10)) {
    OrderedJson init = OrderedJson::array();
    for (const auto& e : ev) {
      if (e.kind != 10) continue;
      // Device initialisation keeps all four fields of the event, including its text, so
      // timeValues with its pairs would not do.
      OrderedJson entry = OrderedJson::array();
      entry.append(e.time);
      entry.append(e.value);
      entry.append(e.extra);
      entry.append(e.text);
      init.append(entry);
    }
    s.set("InitDevice", init);
  }
  s.set("StartMic", startMicResult_);
  s.set("StartSpeaker", startSpeakerResult_);
  // The media check's seconds without microphone signal (unmuted) and without speaker sound.
  s.set("MicEmpty", m.noInputLevelSec);
  s.set("SpeakerEmpty", m.noOutputLevelSec);

  // Quality and congestion control.
  OrderedJson stats = OrderedJson::array();
  for (uint32_t c : qualityClassHistogram_) stats.append(c);
  s.set("QualityStats", stats);
  OrderedJson last = OrderedJson::array();
  const int held = qualityClasses_.count();
  // Runs from the highest index down and stops after qualityStorage entries. With 5 held and a
  // storage of 3 it takes indexes 4, 3 and 2; with fewer held than that it takes them all.
  for (int i = held - 1; i >= 0 && held - i <= rc.qualityStorage; --i) last.append(qualityClasses_.at(i));
  s.set("QualityLast", last);
  if (rc.logQualityChange > 0) s.set("QualityChange", timesByClass(ev, 19, 6));
  {
    // -1 (no duration) is stored back, so it must read as -1 again on the next summary.
    int64_t listen = static_cast<int64_t>(listenStartUs_.load());
    // Values below -1 become 0 and values above 45000 become -1; 45000 itself is kept, and -1
    // passes both tests unchanged.
    if (listen < -1) listen = 0;
    if (listen > 45000) listen = -1;
    // The field is unsigned, so -1 is stored as its largest value; the signed cast above turns it
    // back into -1.
    listenStartUs_ = static_cast<uint64_t>(listen);
    s.set("TimeListen", static_cast<long long>(listen));
  }
  s.set("packetMode", packetMode_);
  s.set("gccMode", gccMode_);
  s.set("gccAudio", gccAudio_ ? 1 : 0);
  s.set("gccEarlyCall", gccEarlyCall_ ? 1 : 0);
  // Reported as 0 unless the early-call mode is on, whatever startBitrate_ holds.
  s.set("startBitrate", gccEarlyCall_ ? startBitrate_ : 0);
  s.set("gccSVLB", gccSVLR_ ? 1 : 0);
  s.set("maxFT", maxFrameTime_);

  // Set-up record.
  writeRequestState(s);
  // The extra members enter here, after the set-up record and ahead of the call type, video,
  // spectrum and gain members. Moving the call changes the fixed member order.
  mergeExtraJson(s, extraJson);

  // Call type.
  s.set("CallType", videoCall_ ? 1 : 0);
  s.set("LostConnection", timeValues(ev, 23));

  if (videoCall_) {
    // The video figures are built as a nested object and attached as "Video" at the end of the
    // block; an audio call has no such member.
    OrderedJson v = OrderedJson::object();
    v.set("RxPktStat", packetStat(f.videoLostPackets, f.videoLatePackets, st.videoPacketsReceived.sum64()));
    v.set("RTT", minAvgMax(st.videoRtt));
    v.set("VidRxTotalPkt", st.videoPacketsReceived.sum64());
    v.set("VidTxTotalPkt", st.videoPacketsSent.count());
    v.set("VidEncodedPkt", f.encodedFrames.sum64());
    v.set("VidDecodedPkt", f.decodedFrames.sum64());
    v.set("VidEncodedKeyframe", st.encodedKeyFrames.load());
    v.set("VidDecodedKeyFrame", st.decodedKeyFrames.load());
    v.set("CaptureWidth", m.captureWidth);
    v.set("CaptureHeight", m.captureHeight);
    v.set("EncodeWidth", m.encodeWidth);
    v.set("EncodeHeight", m.encodeHeight);
    v.set("RenderWidth", m.videoWidth);
    v.set("RenderHeight", m.videoHeight);
    v.set("VidNoSignal", st.noSignal.lockedAverage());
    v.set("VidDelay", st.videoDelay.average());
    v.set("UpBitrate", minAvgMax(f.upBitrate));
    v.set("UpEncoderBitrate", minAvgMax(f.upEncoderBitrate));
    v.set("DownBitrate", minAvgMax(f.downBitrate));
    v.set("CameraOnOff", timeValues(ev, 5));
    v.set("SwitchCamera", OrderedJson::array());
    v.set("PeriodCapture", f.capturePeriod.average());
    v.set("NACKVid", static_cast<long long>(st.videoNackTotal.get()));
    v.set("NACKVidSend", st.videoNackUploadPackets.sum64());
    v.set("HwEncodeStart", hwEncodeStart_ ? 1 : 0);
    v.set("HwEncodeEnd", hwEncodeEnd_ ? 1 : 0);
    v.set("HwDecodeType", hwDecodeType_.load());
    v.set("H265EncDur", h265);
    v.set("enableH265", f.enableH265);
    if (hasKind(ev, 12)) v.set("ChangeCodec", timeValues(ev, 12));
    if (hasKind(ev, 22)) v.set("ChangeDecCodec", timeValues(ev, 22));
    v.set("shrScrnDur", shareScreen);
    // Derived from the capped duration, so flag and duration cannot contradict each other: 0
    // seconds gives 0, anything above gives 1.
    v.set("enbShrScrn", shareScreen > 0 ? 1 : 0);
    if (hasKind(ev, 11)) v.set("ResetEncoder", timeValues(ev, 11));
    // "answerLockScreen" would follow for a call answered from the lock screen; the call process
    // answers none there.
    OrderedJson down = OrderedJson::array();
    for (int i = 0; i < 5; ++i) down.append(downStats_[i]);
    v.set("DownStats", down);
    // Label of each histogram slot, by index: slot 4 is written as [240, count]. The table and
    // both histograms must keep the same length and order. Slots with a count of 0 are written as
    // well.
    static const int kLabels[9] = {0, 1, 2, 144, 240, 360, 480, 720, 1080};
    OrderedJson encode = OrderedJson::array(), decode = OrderedJson::array();
    for (int i = 0; i < 9; ++i) {
      OrderedJson e = OrderedJson::array();
      e.append(kLabels[i]);
      e.append(encodeResolutionHistogram_[i]);
      encode.append(e);
      OrderedJson d = OrderedJson::array();
      d.append(kLabels[i]);
      d.append(decodeResolutionHistogram_[i]);
      decode.append(d);
    }
    v.set("ResolutionEncode", encode);
    int failures = 0;
    // Summed first so that "DecFail" is missing altogether when no decoder failed.
    for (int32_t n : f.decoderFailures) failures += n;
    if (failures > 0) {
      OrderedJson fail = OrderedJson::array();
      for (int k = 0; k < 4; ++k) {
        if (f.decoderFailures[k] <= 0) continue;
        OrderedJson e = OrderedJson::array();
        // Slots are numbered from 1 and those without failures are skipped: counts 0, 3, 0, 1 give
        // [[2,3],[4,1]].
        e.append(k + 1);
        e.append(f.decoderFailures[k]);
        fail.append(e);
      }
      v.set("DecFail", fail);
    }
    v.set("ResolutionDecode", decode);
    if (rc.logQualityChange > 0) {
      // Tied to the same setting as "QualityChange"; each has nine arrays, where the quality
      // classes have six.
      v.set("ResEncodeChange", timesByClass(ev, 20, 9));
      v.set("ResDecodeChange", timesByClass(ev, 21, 9));
    }
    v.set("DetectLossVideo", f.detectLossVideo);
    s.set("Video", v);
  }

  if (!f.spectrum.empty()) {
    OrderedJson list = OrderedJson::array();
    for (const auto& r : f.spectrum) {
      OrderedJson e = OrderedJson::object();
      // The directory part is cut off, so only the file's own name leaves the device.
      e.set("filename", fileName(r.path));
      e.set("startTime", static_cast<long long>(r.startTime));
      e.set("endTimne", static_cast<long long>(r.endTime));
      e.set("sampleRate", r.sampleRate);
      e.set("type", r.type ? 1 : 0);
      e.set("bandwidth", r.bandwidth);
      list.append(e);
    }
    s.set("spectrum", list);
  }
  // A bit mask: bit 0 is the configured gain control and bits 1 to 4 are the four flags in order.
  // Control on with flags 0 and 2 set gives 1 + 2 + 8 = 11.
  int agc = rc.audioGainControl ? 1 : 0;
  for (int i = 0; i < 4; ++i)
    if (f.gainControlFlags[i]) agc |= 1 << (i + 1);
  s.set("agcModeStatus", agc);
}

}  // namespace rora
