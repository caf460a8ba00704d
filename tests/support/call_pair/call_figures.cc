/*
 * Turns what a call between test processes leaves behind (stored messages, frame-time lines, Y4M
 * and WAV files, standard error) into figures, and the figures into text. The measuring functions
 * find a side's files through its Side object, have media_tools decode and compare them, and fill
 * a struct that the format functions print. An input that is missing leaves the struct's default
 * in place or gives "n/a", so one absent file does not stop the other figures. measureUsage works
 * differently: it pumps the call itself between two readings of the counters, so it needs the
 * processes running.
 */
#include "tests/support/call_pair/call_figures.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include <unistd.h>

#include "tests/support/call_pair/process_usage.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/video/frame_recorder.h"

namespace testing_support {

namespace {

bool parseText(const std::string& text, Json::Value& out) {
  Json::CharReaderBuilder b;
  std::string errors;
  std::istringstream in(text);
  return Json::parseFromStream(b, in, &out, &errors);
}

// Strings come back without their JSON quotes and other values as one-line JSON. The number 0 and
// the string "0" thus both read as "0", which the SrtpMode test in measureSide relies on.
std::string valueText(const Json::Value& v) {
  if (v.isString()) return v.asString();
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  return Json::writeString(b, v);
}

// Depth-first search in which a key of the object itself wins over the same key further down, and
// the first hit ends the search. `out` is written only when the result is true.
bool findValue(const Json::Value& v, const std::string& key, std::string& out, int depth) {
  // Objects, arrays and JSON texts inside strings each use up one level. The value passed in is
  // level 0 and level 6 is the last one looked at, which bounds the recursion.
  if (depth > 6) return false;
  if (v.isObject()) {
    if (v.isMember(key)) {
      out = valueText(v[key]);
      return true;
    }
    for (const auto& name : v.getMemberNames())
      if (findValue(v[name], key, out, depth + 1)) return true;
  } else if (v.isArray()) {
    for (const auto& e : v)
      if (findValue(e, key, out, depth + 1)) return true;
  } else if (v.isString()) {
    const std::string& s = v.asString();
    Json::Value inner;
    // Only a string that begins like an object or array is parsed. For {"a": "{\"RTT\": 12}"} and
    // the key RTT, the member `a` is reached at depth 1, its text is parsed and searched at depth
    // 2, and the result is "12".
    if (!s.empty() && (s[0] == '{' || s[0] == '[') && parseText(s, inner)) return findValue(inner, key, out, depth + 1);
  }
  return false;
}

}  // namespace

// Each line holds kind, number, microseconds, width and height: "partner:42 7 1500000 640 360" is
// frame 7 of partner 42. Reading stops at the first entry that does not yield all five fields and
// keeps those before it; a file that cannot be opened gives an empty list.
std::vector<FrameTime> readFrameTimes(const std::string& path) {
  std::vector<FrameTime> out;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return out;
  // The width 15 in the scan format leaves room for the terminating zero, so the two numbers must
  // change together.
  char kind[16];
  FrameTime t;
  while (std::fscanf(f, "%15s %d %lld %d %d", kind, &t.number, &t.us, &t.width, &t.height) == 5) {
    const std::string k = kind;
    // `t` is reused for every line, so both partner fields are assigned each time; otherwise a
    // local frame would keep the id of the partner frame before it.
    t.partner = k.rfind("partner", 0) == 0;
    // Index 7 is the character right after "partner", and a size above 8 means that something
    // follows the colon. A plain "partner" gets id 0.
    t.partnerId = k.size() > 8 && k[7] == ':' ? std::atoi(k.c_str() + 8) : 0;
    out.push_back(t);
  }
  std::fclose(f);
  return out;
}

// The keys are tried in order over the whole summary, so an earlier key found deep down beats a
// later key at the top.
std::string findSummaryValue(const Json::Value& summary, const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& k : keys)
    if (findValue(summary, k, out, 0)) return out;
  return "n/a";
}

// Only the audio count is required. A summary without a video count adds 0 for it, so 1500 audio
// packets alone give 1500, while a missing audio count gives -1 even if video is there.
long long sentRtpPackets(const Json::Value& summary) {
  const std::string audio = findSummaryValue(summary, {"TxTotalPkt"});
  const std::string video = findSummaryValue(summary, {"VidTxTotalPkt"});
  if (audio == "n/a") return -1;
  return std::atoll(audio.c_str()) + (video == "n/a" ? 0 : std::atoll(video.c_str()));
}

// A negative RTP count means unknown, and one such count is enough to fall back to the short line.
// With 500 relayed, 900 sent by the caller and 800 by the callee, 1700 were sent and 1200 went
// direct.
std::string formatRelayFigures(int relayed, int relayedRtp, long long sentRtpCaller, long long sentRtpCallee) {
  char buf[256];
  if (relayedRtp < 0 || sentRtpCaller < 0 || sentRtpCallee < 0) {
    std::snprintf(buf, sizeof(buf), "relayed media packets: %d\n", relayed);
    return buf;
  }
  const long long sent = sentRtpCaller + sentRtpCallee;
  // If the relay counted more than the sides report as sent, the direct share is shown as 0, not
  // as a negative number.
  const long long direct = sent > relayedRtp ? sent - relayedRtp : 0;
  std::snprintf(buf, sizeof(buf),
                "relayed media packets: %d (RTP %d); RTP sent %lld (caller %lld, callee %lld), %lld on the direct path\n",
                relayed, relayedRtp, sent, sentRtpCaller, sentRtpCallee, direct);
  return buf;
}

CallFigures measureSide(TwoProcessCall& call, int side, const std::string& sourceY4m) {
  CallFigures f;
  CallProcesses::Side& s = call.side(side);
  // CallProcesses::pumpOnce stores numeric commands as text, so this matches the number 406 as
  // well as the string. The loop does not stop at a match, so a later summary replaces an earlier
  // one.
  for (const auto& m : s.messages)
    if (m.type == "sendSignal" && m.command == "406") {
      const Json::Value& data = m.data["data"];
      // The summary may arrive as JSON text or as a JSON value; text is parsed so that the lookups
      // below work on either form.
      if (data.isString()) parseText(data.asString(), f.summary);
      else f.summary = data;
    }
  if (call.answeredMs() >= 0 && call.dialMs() >= 0) f.connectedMs = double(call.answeredMs() - call.dialMs());
  const auto times = readFrameTimes(s.frameTimes());
  // Stays negative until the first partner frame is met. Both times are in microseconds: a dial at
  // 2000000 and a first frame at 3250000 give 1250 ms.
  long long firstPartner = -1;
  for (const auto& t : times) {
    if (t.partner) {
      ++f.framesReceived;
      // Overwritten by every partner frame, so the size that remains is that of the last one.
      f.width = t.width;
      f.height = t.height;
      if (firstPartner < 0) firstPartner = t.us;
    } else {
      ++f.framesSent;
    }
  }
  if (firstPartner >= 0 && call.dialMonotonicUs() >= 0)
    f.firstFrameMs = double(firstPartner - call.dialMonotonicUs()) / 1000.0;
  if (!sourceY4m.empty()) {
    std::vector<media_tools::Frame> source, received;
    if (media_tools::readY4m(sourceY4m, source) && media_tools::readY4m(s.receivedY4m(), received)) {
      const auto st = media_tools::compareVideo(source, received);
      f.psnrDb = st.psnrDb;
      f.psnrFrames = st.numbered;
    }
  }
  std::vector<int16_t> audio;
  int rate = 0;
  if (media_tools::readWav(s.speakerWav(), audio, rate)) {
    const auto st = media_tools::analyseAudio(audio, rate);
    f.levelDbfs = st.levelDbfs;
    f.toneHz = st.dominantHz;
    f.activeSeconds = st.activeSeconds;
  }
  f.rtt = findSummaryValue(f.summary, {"RTT", "rtt"});
  // The parts are looked up separately, so an empty summary reads "n/a kbps video (packets sent
  // n/a)".
  f.sendBitrate = findSummaryValue(f.summary, {"UpBitrate"}) + " kbps video (packets sent " +
                  findSummaryValue(f.summary, {"TxTotalPkt"}) + ")";
  f.packetsLost = findSummaryValue(f.summary, {"TotalLoss"});
  const std::string srtp = findSummaryValue(f.summary, {"SrtpMode"});
  // An absent mode stays "n/a", so that unknown is not reported as unprotected. Mode 0 gives "not
  // protected" and mode 1 gives "SRTP mode 1".
  f.protection = srtp == "n/a" ? srtp : srtp == "0" ? "not protected" : "SRTP mode " + srtp;
  return f;
}

// Figures that were not measured are printed with their defaults, so a call that was not answered
// shows "connected after -1 ms".
std::string formatFigures(const std::string& name, const CallFigures& f) {
  char buf[1024];
  std::snprintf(buf, sizeof(buf),
                "%s:\n"
                "  connected after      %.0f ms (first partner frame after %.0f ms)\n"
                "  frames sent/received %d / %d\n"
                "  received resolution  %dx%d\n"
                "  PSNR vs source       %.1f dB (%d frames)\n"
                "  received audio       %.1f dBFS, tone %.0f Hz, %.1f s\n"
                "  RTT                  %s\n"
                "  send bitrate         %s\n"
                "  packets lost         %s\n"
                "  media protection     %s\n",
                name.c_str(), f.connectedMs, f.firstFrameMs, f.framesSent, f.framesReceived, f.width, f.height, f.psnrDb, f.psnrFrames,
                f.levelDbfs, f.toneHz, f.activeSeconds, f.rtt.c_str(), f.sendBitrate.c_str(), f.packetsLost.c_str(),
                f.protection.c_str());
  return buf;
}

// The position in the result is the member's index. Three members give tone0.wav at 440 Hz,
// tone1.wav at 660 Hz and tone2.wav at 880 Hz.
std::vector<std::string> writeMemberTones(const std::string& dir, int members) {
  std::vector<std::string> wavs;
  for (int i = 0; i < members; ++i) {
    media_tools::ToneParams t;
    t.toneHz = 440 + 220 * i;
    t.seconds = 4;
    // Member 0 keeps the default clicks and level of ToneParams. Click delays can therefore be
    // measured only with member 0 as the sender.
    if (i > 0) {
      t.clickEveryMs = 0;
      t.toneDbfs = -40;
    }
    wavs.push_back(dir + "/tone" + std::to_string(i) + ".wav");
    media_tools::writeWav(wavs.back(), media_tools::makeTone(t), t.rate);
  }
  return wavs;
}

// `delays` is taken by value because it is cut to ten entries here. The goal is a strict limit: a
// median of exactly goalMs prints MISSED.
void printMouthToEar(const std::string& label, std::vector<double> delays, double goalMs) {
  if (delays.size() > 10) delays.resize(10);
  if (delays.empty()) {
    std::printf("  %s n/a (nothing matched)   goal < %.0f ms\n", label.c_str(), goalMs);
    return;
  }
  const double m = media_tools::median(delays);
  std::printf("  %s %.1f ms (median of %zu)   goal < %.0f ms %s\n", label.c_str(), m, delays.size(), goalMs,
              m < goalMs ? "ok" : "MISSED");
}

// Reads the counters of every side, lets the call run, reads them again and divides the
// differences by the elapsed time. At 100 ticks per second, 50 ticks over 2 s are a share of 0.25.
// The figures are filled in even when the result is false.
bool measureUsage(CallProcesses& call, int ms, ProcessUsage& usage) {
  const size_t n = size_t(call.sideCount());
  std::vector<long long> ticks0(n), recorder0(n);
  for (size_t i = 0; i < n; ++i) {
    ticks0[i] = cpuTicks(call.side(int(i)).child.pid());
    recorder0[i] = FrameRecorder::readCost(call.side(int(i)).frameTimes());
  }
  // The elapsed time is measured, not taken from `ms`, because run() returns early when a process
  // ends.
  const double t0 = monoSeconds();
  const bool ran = call.run(ms);
  const double wall = monoSeconds() - t0;
  const double hz = double(sysconf(_SC_CLK_TCK));
  usage.cpuShare.assign(n, 0);
  usage.rssKb.assign(n, -1);
  usage.recorderShare.assign(n, -1);
  for (size_t i = 0; i < n; ++i) {
    const pid_t pid = call.side(int(i)).child.pid();
    usage.cpuShare[i] = double(cpuTicks(pid) - ticks0[i]) / hz / wall;
    usage.rssKb[i] = statusKb(pid, "VmRSS");
    const long long recorder1 = FrameRecorder::readCost(call.side(int(i)).frameTimes());
    // The recorder's cost is in microseconds, hence the 1e6. The share stays -1 unless both
    // readings exist and the cost has not gone down between them.
    if (recorder0[i] >= 0 && recorder1 >= recorder0[i]) usage.recorderShare[i] = double(recorder1 - recorder0[i]) / 1e6 / wall;
  }
  return ran;
}

// Each process logs the start times of both its audio files. The sender's input start and the
// receiver's output start place the two recordings on one time line; without either there is no
// delay to compute and the list is empty.
std::vector<media_tools::TimedDelay> timedMouthToEar(CallProcesses& call, int from, int to, const std::string& sentWav) {
  int64_t inStart = -1, outStartUnused = -1, inStartUnused = -1, outStart = -1;
  if (!CallProcesses::fileTimes(CallProcesses::readText(call.side(from).stderrPath()), inStart, outStartUnused) ||
      !CallProcesses::fileTimes(CallProcesses::readText(call.side(to).stderrPath()), inStartUnused, outStart) ||
      inStart < 0 || outStart < 0)
    return {};
  std::vector<int16_t> sent, received;
  int rate = 0, rate2 = 0;
  if (!media_tools::readWav(sentWav, sent, rate) || !media_tools::readWav(call.side(to).speakerWav(), received, rate2))
    return {};
  if (rate != rate2) {
    // The speaker may play at another rate: compare at the speaker's rate by sample index scaling.
    std::vector<int16_t> scaled(static_cast<size_t>(double(sent.size()) * rate2 / rate));
    // From 48000 Hz to 16000 Hz, 4800 samples become 1600 and index 100 takes sample 300.
    for (size_t i = 0; i < scaled.size(); ++i) scaled[i] = sent[static_cast<size_t>(double(i) * rate / rate2)];
    sent.swap(scaled);
  }
  // Both recordings are at the speaker's rate by now, so one rate serves for the two.
  return media_tools::timedClickDelays(sent, inStart, received, outStart, rate2);
}

std::vector<double> mouthToEar(CallProcesses& call, int from, int to, const std::string& sentWav) {
  std::vector<double> out;
  for (const auto& d : timedMouthToEar(call, from, to, sentWav)) out.push_back(d.ms);
  return out;
}

std::vector<media_tools::TimedDelay> timedGlassToGlass(CallProcesses& call, int from, int to, int settleMs) {
  // A multimap, because the same frame number can be shown locally more than once.
  std::multimap<int, long long> shown;  // number -> local times at the sender
  for (const auto& t : readFrameTimes(call.side(from).frameTimes()))
    if (!t.partner && t.number >= 0) shown.emplace(t.number, t.us);
  std::vector<media_tools::TimedDelay> out;
  long long first = -1;
  for (const auto& t : readFrameTimes(call.side(to).frameTimes())) {
    if (!t.partner || t.number < 0) continue;
    // Set before the settle test, so the settling time counts from the first numbered partner
    // frame. With settleMs 2000, frames less than 2000000 us after it are skipped.
    if (first < 0) first = t.us;
    if (t.us - first < static_cast<long long>(settleMs) * 1000) continue;
    // The latest local showing of that number before it arrived.
    long long best = -1;
    // A number shown at 1000000 and 5000000 that arrives at 5080000 is matched with the later
    // showing and gives 80 ms. Showings after the arrival are passed over, so no delay is
    // negative, and a frame without an earlier showing adds nothing.
    auto range = shown.equal_range(t.number);
    for (auto it = range.first; it != range.second; ++it)
      if (it->second <= t.us && it->second > best) best = it->second;
    if (best >= 0) out.push_back({t.us, double(t.us - best) / 1000.0});
  }
  return out;
}

std::vector<double> glassToGlass(CallProcesses& call, int from, int to, int settleMs) {
  std::vector<double> out;
  for (const auto& d : timedGlassToGlass(call, from, to, settleMs)) out.push_back(d.ms);
  return out;
}

void largestPartnerFrame(const std::vector<FrameTime>& times, int partnerId, int* width, int* height) {
  *width = *height = 0;
  for (const FrameTime& t : times) {
    if (!t.partner || t.partnerId != partnerId) continue;
    // The product is formed in 64 bits to avoid int overflow. The comparison is strict, so of
    // 320x180 followed by 180x320 the first is kept.
    if (int64_t{t.width} * t.height > int64_t{*width} * *height) {
      *width = t.width;
      *height = t.height;
    }
  }
}

// The speaker file holds all partners mixed together, so its level and active time describe the
// whole mix, and a single partner is picked out by the frequency of its tone. Video needs no such
// step, as each partner has a file of its own.
GroupFigures measureGroupSide(CallProcesses& call, int side, const std::string& sourceY4m,
                              const std::vector<double>& toneHz) {
  GroupFigures f;
  CallProcesses::Side& s = call.side(side);
  const std::vector<FrameTime> times = readFrameTimes(s.frameTimes());
  for (const auto& t : times)
    if (!t.partner) ++f.framesSent;
  std::vector<int16_t> audio;
  int rate = 0;
  const bool haveAudio = media_tools::readWav(s.speakerWav(), audio, rate);
  if (haveAudio) {
    const auto st = media_tools::analyseAudio(audio, rate);
    f.levelDbfs = st.levelDbfs;
    f.activeSeconds = st.activeSeconds;
  }
  std::vector<media_tools::Frame> source;
  // Without a source path the list stays empty, which skips the PSNR below while frames and sizes
  // are still collected.
  if (!sourceY4m.empty()) media_tools::readY4m(sourceY4m, source);
  for (int i = 0; i < call.sideCount(); ++i) {
    // A side is not its own partner, so the result has sideCount() - 1 entries, in side order.
    if (i == side) continue;
    PartnerFigures p;
    p.name = call.side(i).name;
    p.userId = call.side(i).userId;
    largestPartnerFrame(times, p.userId, &p.maxWidth, &p.maxHeight);
    std::vector<media_tools::Frame> received;
    const std::string path = s.folder + "/received-" + std::to_string(p.userId) + ".y4m";
    if (media_tools::readY4m(path, received)) {
      p.frames = static_cast<int>(received.size());
      if (!received.empty()) {
        p.width = received.back().width;
        p.height = received.back().height;
      }
      if (!source.empty()) {
        const auto st = media_tools::compareVideo(source, received);
        p.psnrDb = st.psnrDb;
        p.psnrFrames = st.numbered;
      }
    }
    // `toneHz` may be shorter than the list of sides; a partner beyond its end keeps 0 Hz and -200
    // dBFS.
    if (size_t(i) < toneHz.size()) {
      p.toneHz = toneHz[size_t(i)];
      if (haveAudio) p.toneDbfs = media_tools::toneDbfs(audio, rate, p.toneHz);
    }
    f.partners.push_back(p);
  }
  return f;
}

std::string formatGroupFigures(const std::string& name, const GroupFigures& f) {
  char buf[320];
  std::snprintf(buf, sizeof(buf), "%s:\n  own frames shown     %d\n  received audio       %.1f dBFS, %.1f s\n",
                name.c_str(), f.framesSent, f.levelDbfs, f.activeSeconds);
  // Copied out first, because the loop below reuses `buf` for every partner.
  std::string out = buf;
  for (const PartnerFigures& p : f.partners) {
    std::snprintf(buf, sizeof(buf),
                  "  from %-14s video %d frames up to %dx%d, PSNR %.1f dB (%d frames); tone %.0f Hz at %.1f dBFS\n",
                  p.name.c_str(), p.frames, p.maxWidth, p.maxHeight, p.psnrDb, p.psnrFrames, p.toneHz, p.toneDbfs);
    out += buf;
  }
  return out;
}

media_tools::Frame syntheticShareScreen() {
  media_tools::Frame f;
  f.width = 320;
  f.height = 240;
  // One luma byte per pixel plus two quarter-size chroma planes: 76800 + 2 * 19200 = 115200 bytes.
  // The loop below overwrites only the luma, so the chroma stays at the neutral 128.
  f.data.assign(size_t(320 * 240 * 3 / 2), 128);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) f.data[size_t(y * 320 + x)] = (x >= 20 && x < 180 && y >= 20 && y < 140) ? 173 : 72;
  return f;
}

// The stream id selects the recording in the side's folder. If it cannot be read or has no frames,
// both luma values stay -1.
ShareFigures measureShare(const CallProcesses::Side& s, int streamId) {
  ShareFigures f;
  std::vector<media_tools::Frame> frames;
  if (!media_tools::readY4m(s.folder + "/received-" + std::to_string(streamId) + ".y4m", frames) || frames.empty())
    return f;
  const media_tools::Frame& last = frames.back();
  f.frames = int(frames.size());
  f.width = last.width;
  f.height = last.height;
  f.psnrDb = media_tools::psnr(syntheticShareScreen(), last);
  auto at = [&](int x, int y) { return int(last.y()[size_t(y) * size_t(last.width) + size_t(x)]); };
  // The points scale with the received size. At 320x240 they are (288, 216), outside the window,
  // and (100, 80), its centre; at 640x480 the window is read at (200, 160), again its centre.
  f.backgroundLuma = at(last.width * 9 / 10, last.height * 9 / 10);
  f.windowLuma = at(last.width * 100 / 320, last.height * 80 / 240);
  return f;
}

}  // namespace testing_support
