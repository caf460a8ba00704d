#include "orlix_call_process/source/ycall/common/ycalllog.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "orlix_call_process/source/ycall/common/yutils.h"

namespace rora_call {

namespace {

std::atomic<int> g_level{kLogMain};

constexpr size_t kMessageBuffer = 8192;
constexpr size_t kFlowTextLimit = 8172;
constexpr const char* kLineEnd = "\r\n";

// Low 7 bits through an odd multiplier and an offset (a bijection modulo 128); the top bit is
// kept, so bytes from 0x80 up land in the upper half and the table is a full permutation.
constexpr std::array<uint8_t, 256> makeTable() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    int low = ((b & 0x7F) * 53 + 0x2B) & 0x7F;
    t[b] = static_cast<uint8_t>((b & 0x80) | (low ^ 0x15));
  }
  return t;
}
constexpr std::array<uint8_t, 256> kTable = makeTable();

constexpr std::array<int16_t, 256> makeInverse() {
  std::array<int16_t, 256> inv{};
  for (int b = 0; b < 256; ++b) inv[kTable[b]] = static_cast<int16_t>(b);
  return inv;
}
constexpr std::array<int16_t, 256> kInverse = makeInverse();

std::string baseName(const char* source) {
  if (!source) return std::string();
  const char* base = source;
  for (const char* p = source; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

std::string threadIdText() { return std::to_string(static_cast<long>(syscall(SYS_gettid))); }

std::string formatMessage(const char* format, va_list args) {
  char buffer[kMessageBuffer];
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(buffer, sizeof(buffer), format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  return std::string(buffer, static_cast<size_t>(n) < sizeof(buffer) ? n : sizeof(buffer) - 1);
}

std::string flowText(const char* source, int line, const std::string& message) {
  std::string place = baseName(source).substr(0, 20) + ":" + std::to_string(line);
  if (place.size() < 25) place.append(25 - place.size(), ' ');
  std::string text = threadIdText() + " " + place + " " + message;
  if (text.size() > kFlowTextLimit) text.resize(kFlowTextLimit);
  return text;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int callLogLevel() { return g_level.load(std::memory_order_relaxed); }

void setCallLogLevel(int level) { g_level.store(level, std::memory_order_relaxed); }

void applyShowDebugInfo(bool showDebugInfo) {
  if (!showDebugInfo) {
    setCallLogLevel(kLogMain);
  } else if (callLogLevel() < kLogFlow) {
    setCallLogLevel(kLogFlow);
  }
}

std::string callLogText(int level, const char* source, int line, const std::string& message) {
  if (level == kLogFlow) return flowText(source, line, message);
  std::string text = threadIdText() + " " + message;
  return level == kLogError ? "YErr:" + text : text;
}

void callLogV(int level, const char* source, int line, const char* format, va_list args) {
  if (level > callLogLevel()) return;
  std::string text = callLogText(level, source, line, formatMessage(format, args));
  if (level == kLogFlow && text.empty()) return;
  YCallLog::getInstance()->write(text);
}

void callLog(int level, const char* source, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  callLogV(level, source, line, format, args);
  va_end(args);
}

void callLogConsole(int level, const char* source, int line, const char* format, ...) {
  fputs("\n", stdout);
  fflush(stdout);
  if (level > callLogLevel()) return;
  va_list args;
  va_start(args, format);
  std::string message = formatMessage(format, args);
  va_end(args);
  unsigned tick = getTickMs() % 100000;
  if (level == kLogFlow) {
    printf("___{[%s]}%u___\n", flowText(source, line, message).c_str(), tick);
  } else if (level == kLogError) {
    printf("___YErr{[%s]}%u___\n", message.c_str(), tick);
  } else {
    printf("___{[%s]}%u___\n", message.c_str(), tick);
  }
  fflush(stdout);
}

YCallLog* YCallLog::getInstance() {
  static YCallLog* instance = new YCallLog();
  return instance;
}

uint8_t YCallLog::scrambleByte(uint8_t byte) { return kTable[byte]; }

std::string YCallLog::scramble(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(text.size() * 2);
  for (unsigned char c : text) {
    uint8_t s = kTable[c];
    hex += kDigits[s >> 4];
    hex += kDigits[s & 0x0F];
  }
  return hex;
}

bool YCallLog::descramble(const std::string& hex, std::string* text) {
  if (hex.size() % 2 != 0) return false;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(kInverse[(hi << 4) | lo]);
  }
  *text = std::move(out);
  return true;
}

bool YCallLog::open(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (folder.empty()) {
    // No log folder, no log: never a file in whatever folder the process happens to run in.
    path_.clear();
    return false;
  }
  if (folder.back() == '/' || folder.back() == '\\') {
    path_ = folder + "voip.log";
  } else {
    path_ = folder + "/voip.log";
  }
  FILE* f = fopen(path_.c_str(), "rb");
  if (!f) {
    createFileLocked();
    return true;
  }
  int first = 0;
  bool haveFirst = fscanf(f, "%d", &first) == 1;
  fclose(f);
  struct stat st;
  int64_t size = stat(path_.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  if (!haveFirst || first != 1 || size > kMaxFileSize) {
    size_t dot = path_.find_last_of('.');
    std::string older = dot == std::string::npos
                            ? path_ + ".old."
                            : path_.substr(0, dot) + ".old." + path_.substr(dot + 1);
    remove(older.c_str());
    rename(path_.c_str(), older.c_str());
    createFileLocked();
  }
  return true;
}

void YCallLog::createFileLocked() {
  FILE* f = fopen(path_.c_str(), "ab");
  if (!f) return;
  fputs("1", f);
  fputs(kLineEnd, f);
  fclose(f);
}

void YCallLog::write(const std::string& text) {
  std::string hex = scramble(text);
  std::lock_guard<std::mutex> lock(mutex_);
  if (path_.empty()) return;
  FILE* f = fopen(path_.c_str(), "ab");
  if (!f) return;
  char stamp[64];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  size_t n = strftime(stamp, sizeof(stamp), "%Y-%m-%d %X", &local);
  fwrite(stamp, 1, n, f);
  fputc('\t', f);
  fwrite(hex.data(), 1, hex.size(), f);
  fputs(kLineEnd, f);
  fclose(f);
}

std::string YCallLog::path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

void YCallLog::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  path_.clear();
}

}  // namespace rora_call
