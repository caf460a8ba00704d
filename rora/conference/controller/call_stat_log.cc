/*
 * Formats the records of a call's statistics file as one JSON array per line and appends them
 * through a single locked write. The typed writers ask the open flag without the lock, build their
 * line with free text escaped and hand it to writeLine, which looks at the file again under the
 * lock. The number that opens a record line tells its type. The writers return -1 until create has
 * succeeded and again once close has run.
 */
#include "rora/conference/controller/call_stat_log.h"

#include "rora/common/ordered_json.h"
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"

namespace rora {
namespace {
std::string esc(const std::string& text) { return OrderedJson::escape(text); }
}  // namespace

CallStatLog::~CallStatLog() {
  if (file_) {
    RORA_LOG("destroy CallStatLog");
    close();
  }
}

bool CallStatLog::create(const std::string& path) {
  const bool retry = path == failedPath_;
  if (!retry) RORA_LOG("create call statistic log");
  // A file left from an earlier create is closed first. The call stays outside the block below
  // because close takes lock_ itself.
  close();
  {
    rtc::CritScope cs(&lock_);
    file_ = fopen(path.c_str(), "w");
    if (!file_) {
      if (!retry) RORA_LOG_ERROR("create call statistic log: failed");
      failedPath_ = path;
      return false;
    }
    failedPath_.clear();
    open_ = true;
  }
  writeLine(stringFormat("[\"version\", %d]\n", kVersion));
  return true;
}

bool CallStatLog::close() {
  rtc::CritScope cs(&lock_);
  // Cleared before the file goes, so writers that ask the flag turn away early; one that already
  // passed the check finds file_ null in writeLine and gets -1.
  open_ = false;
  if (!file_) return true;
  RORA_LOG("close call statistic log");
  fflush(file_);
  bool ok = fclose(file_) == 0;
  // Dropped even when fclose fails, since the stream may not be used after that call either way.
  file_ = nullptr;
  if (!ok) RORA_LOG_ERROR("close call statistic log file: failed");
  return ok;
}

int CallStatLog::writeLine(const std::string& text) {
  rtc::CritScope cs(&lock_);
  if (!file_ || text.empty()) {
    RORA_LOG("write log fail");
    return -1;
  }
  size_t n = fwrite(text.data(), 1, text.size(), file_);
  return static_cast<int>(n);
}

std::string CallStatLog::eventLine(int time, int kind, const std::string& text) {
  // Time 30, kind 7 and text "x" give [2,[30,[7,"x"]]].
  return stringFormat("[%d,[%d,[%d,\"%s\"]]]\n", 2, time, kind, esc(text).c_str());
}

int CallStatLog::writeEvent(int time, int kind, const std::string& text) {
  if (!open_) return -1;
  return writeLine(eventLine(time, kind, text));
}

std::string CallStatLog::headerLine(const CallStatHeader& h) {
  return stringFormat(
      "[%d,[[%d,\"%s\", \"%s\", %d],[\"%s\",%d],[\"%s\"],[%d,%d,%d,%d,%d],[\"%s\"],[\"%s\"],[%d]]]\n", 4,
      h.callInfoCode, esc(h.extraInfo).c_str(), h.caller ? "caller" : "callee", h.video ? 1 : 0,
      esc(h.audioCodec).c_str(), h.frameTime, esc(h.serverAddress).c_str(), h.fecType, h.dynamicBitrate ? 1 : 0,
      h.dynamicFptime ? 1 : 0, h.supportDetectCongestion ? 1 : 0, h.p2p ? 1 : 0, esc(h.initServers).c_str(),
      esc(h.probeTarget).c_str(), h.audioDeviceLayer);
}

int CallStatLog::writeHeader(const CallStatHeader& header) {
  if (!open_) return -1;
  return writeLine(headerLine(header));
}

int CallStatLog::writeProbe(int time, float loss, int averageRtt) {
  if (!open_) return -1;
  return writeLine(stringFormat("[%d,[%d,[%.2f,%d]]]\n", 7, time, loss, averageRtt));
}

int CallStatLog::writeTraceroute(int time, const std::vector<TracerouteHop>& hops) {
  if (!open_) return -1;
  std::string list;
  for (size_t i = 0; i < hops.size(); ++i) {
    if (i) list += ",";
    // Hops are numbered by position from 1; an empty list still gives a line, such as [8,[30,[]]].
    list += stringFormat("[%d,\"%s\",%.2f,%d]", static_cast<int>(i + 1), esc(hops[i].address).c_str(), hops[i].rtt,
                         hops[i].result);
  }
  return writeLine(stringFormat("[%d,[%d,[%s]]]\n", 8, time, list.c_str()));
}

int CallStatLog::writeUdpState(int time, const std::string& text) {
  if (!open_) return -1;
  return writeLine(stringFormat("[%d,[%d,[\"%s\"]]]\n", 9, time, esc(text).c_str()));
}

int CallStatLog::writeCpu(int time, int process, int system) {
  if (!open_) return -1;
  return writeLine(stringFormat("[%d,[%d,[%d,%d]]]\n", 10, time, process, system));
}

}  // namespace rora
