/*
 * Writes call statistics as JSON lines to one file, with a single lock guarding the file pointer
 * and the enabled flag. A line writer asks hasFile first, then formats its text without the lock
 * and hands it to write, which takes the lock again and checks the file once more. A close that
 * slips in between therefore ends in -1 instead of a write to a closed file. Opening, closing and
 * reopening share closeLocked, which expects its caller to hold the lock.
 */
#include "rora/conference/groupcall/call_stat_log.h"

#include "rora/common/ordered_json.h"
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"

namespace rora {
namespace groupcall {

namespace {
std::string esc(const std::string& text) { return OrderedJson::escape(text); }
}  // namespace

double EchoRecord::lossRatio() const {
  if (sent <= 0) return 0.0;
  // The cast makes this a floating-point division: 4 sent and 3 received give 0.25, where integers
  // would give 0.
  return static_cast<double>(sent - received) / sent;
}

// Whole milliseconds, fraction dropped: a sum of 50 over 3 replies gives 16.
int EchoRecord::average() const { return received <= 0 ? 0 : sum / received; }

CallStatLog::~CallStatLog() {
  RORA_LOG("destroy CallStatLog");
  rtc::CritScope lock(&lock_);
  if (file_) {
    fflush(file_);
    fclose(file_);
    file_ = nullptr;
  }
}

bool CallStatLog::open(const std::string& path) {
  RORA_LOG("create call statistic log");
  rtc::CritScope lock(&lock_);
  // Also clears enabled_, so a failed fopen below leaves the log disabled rather than enabled
  // without a file.
  closeLocked();
  file_ = fopen(path.c_str(), "w");
  if (!file_) {
    RORA_LOG("create call statistic log: failed");
    return false;
  }
  enabled_ = true;
  return true;
}

bool CallStatLog::close() {
  rtc::CritScope lock(&lock_);
  return closeLocked();
}

bool CallStatLog::closeLocked() {
  enabled_ = false;
  if (!file_) return true;
  RORA_LOG("close call statistic log");
  fflush(file_);
  const int rc = fclose(file_);
  // Cleared before the result is looked at: after fclose the stream is gone even when it reports
  // an error, so it must not be used again.
  file_ = nullptr;
  if (rc != 0) {
    RORA_LOG("close call statistic log file: failed");
    return false;
  }
  return true;
}

bool CallStatLog::isEnabled() const {
  rtc::CritScope lock(&lock_);
  return enabled_;
}

bool CallStatLog::hasFile() const {
  rtc::CritScope lock(&lock_);
  return file_ != nullptr;
}

int CallStatLog::write(const std::string& line) {
  rtc::CritScope lock(&lock_);
  if (!file_ || line.empty()) {
    RORA_LOG("write log fail");
    return -1;
  }
  // The count can be less than the line's size when the stream fails. Data may stay in the
  // stream's buffer until the file is flushed or closed.
  return static_cast<int>(fwrite(line.data(), 1, line.size(), file_));
}

int CallStatLog::writeUInt(int callTimeSec, int code, uint32_t value) {
  if (!hasFile()) return -1;
  return write(stringFormat("[%d,[%d,[%d,%u]]]\n", 2, callTimeSec, code, value));
}

int CallStatLog::writeInt(int callTimeSec, int code, int32_t value) {
  if (!hasFile()) return -1;
  return write(stringFormat("[%d,[%d,[%d,%d]]]\n", 2, callTimeSec, code, value));
}

int CallStatLog::writeString(int callTimeSec, int code, const std::string& text) {
  if (!hasFile()) return -1;
  return write(stringFormat("[%d,[%d,[%d,\"%s\"]]]\n", 2, callTimeSec, code, esc(text).c_str()));
}

int CallStatLog::writeMember(const ClientInfo& m) {
  if (!hasFile()) return -1;
  return write(stringFormat("[%d,[[%d,\"%s\", \"%s\", %d],[\"%s\"],[\"%s\"],[\"%s\"],[%d]]]\n", 4, m.userId,
                            esc(m.os).c_str(), m.role ? "host" : "partner", 2, esc(m.version).c_str(),
                            esc(m.address).c_str(), esc(m.device).c_str(), m.networkType));
}

int CallStatLog::writeOwnLine(const std::string& line) {
  if (!hasFile()) return -1;
  return write(line);
}

int CallStatLog::writePartnersLine(const std::string& line) {
  if (!hasFile()) return -1;
  return write(line);
}

int CallStatLog::writeFloat(const EchoRecord& echo) {
  if (!hasFile()) return -1;
  // With id 3, 4 sent, 3 received and a sum of 90 the line is [7,[3,[0.25,30]]].
  return write(stringFormat("[%d,[%d,[%.2f,%d]]]\n", 7, echo.id, echo.lossRatio(), echo.average()));
}

int CallStatLog::writeFragment(int callTimeSec, const std::string& json) {
  if (!hasFile()) return -1;
  // The text is spliced in unescaped, so it must already be valid JSON array elements: "1,2" at
  // second 5 gives [11,[5,[1,2]]].
  return write(stringFormat("[%d,[%d,[%s]]]\n", 11, callTimeSec, json.c_str()));
}

int CallStatLog::writeInts(int tick, int cpuSystem, int cpuProcess) {
  if (!hasFile()) return -1;
  return write(stringFormat("[%d,[%d,[%d,%d]]]\n", 10, tick, cpuSystem, cpuProcess));
}

}  // namespace groupcall
}  // namespace rora
