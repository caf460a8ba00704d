/*
 * Gathers stateless helpers for text, JSON members, socket addresses and small arithmetic, along
 * with a locked sample window and a percentage draw. Failure comes back as false, an empty string
 * or a fallback number, so callers have to look at the result. The JSON getters all go through
 * member(), which does the lookup, and each then applies its own type test. recentAverage() and
 * recentSum() share newestSum(), which reads the window through its public, separately locked
 * calls.
 */
#include "rora/common/utils.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <sstream>

#include <json/json.h>

namespace rora {

std::string stringFormat(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  // vsnprintf returns the full length even when it cuts the text, so one pass both fills the small
  // buffer and measures. Up to 255 characters finish here; a result of 300 takes a second pass
  // into 301 bytes.
  int needed = vsnprintf(small, sizeof(small), format, args);
  va_end(args);
  if (needed < 0) return std::string();
  if (needed < static_cast<int>(sizeof(small))) return std::string(small, needed);
  std::unique_ptr<char[]> big(new (std::nothrow) char[needed + 1]);
  // Without memory for the long form, the caller gets the first 255 characters.
  if (!big) return std::string(small, sizeof(small) - 1);
  // The first vsnprintf used up the argument list, so it must be started again before the second
  // pass.
  va_start(args, format);
  int done = vsnprintf(big.get(), needed + 1, format, args);
  va_end(args);
  if (done < 0) return std::string();
  return std::string(big.get(), done);
}

std::string intToString(int value) { return stringFormat("%d", value); }
int stringToInt(const std::string& text) { return atoi(text.c_str()); }
std::string shortenText(const std::string& text, size_t maximum, const std::string& separator) {
  if (text.size() <= maximum) return text;
  // Signed arithmetic lets a separator longer than the maximum go negative and end in the empty
  // result below. With maximum 11 and a separator of 3, e is 8, then 4 for each side: 4 + 3 + 4 =
  // 11.
  long e = static_cast<long>(maximum) - static_cast<long>(separator.size());
  if (e <= 1) return std::string();
  e /= 2;
  // The tail ends one character before the end of the text.
  return text.substr(0, e) + separator + text.substr(text.size() - 1 - e, e);
}

std::vector<std::string> splitString(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // "a,,b," yields "a", "" and "b"; start then equals the size, 5, and the loop ends without a
  // last empty piece.
  while (start < text.size()) {
    size_t end = text.find(delimiter, start);
    if (end == std::string::npos) {
      pieces.emplace_back(text, start);
      break;
    }
    pieces.emplace_back(text, start, end - start);
    start = end + 1;
  }
  return pieces;
}

bool parseJson(const std::string& text, Json::Value& value) {
  if (text.empty()) return false;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
}

namespace {
const Json::Value* member(const char* name, const Json::Value& object) {
  // jsoncpp's find() does not accept arrays, strings or numbers, so the type is tested first. The
  // returned pointer refers into `object` and lasts only as long as that member does.
  if (!object.isObject()) return nullptr;
  const Json::Value* v = object.find(name, name + strlen(name));
  return v;
}
}  // namespace

bool getJsonBool(const char* name, const Json::Value& object, bool& out) {
  const Json::Value* v = member(name, object);
  if (!v || !v->isBool()) return false;
  out = v->asBool();
  return true;
}

bool getJsonFloat(const char* name, const Json::Value& object, float& out) {
  const Json::Value* v = member(name, object);
  // The separate bool test keeps true and false from being read as 1 and 0.
  if (!v || !v->isNumeric() || v->isBool()) return false;
  // A value beyond the float range has no float conversion: the largest float of its sign.
  const double value = v->asDouble();
  const double largest = static_cast<double>(std::numeric_limits<float>::max());
  out = static_cast<float>(value > largest ? largest : value < -largest ? -largest : value);
  return true;
}

bool getJsonInt(const char* name, const Json::Value& object, int& out) {
  const Json::Value* v = member(name, object);
  if (!v || v->isBool()) return false;
  // 3.0 is accepted as 3, while 3.5 and 3000000000 are refused.
  if (v->isInt()) {  // integer, unsigned up to INT_MAX, or a whole real within range
    out = v->asInt();
    return true;
  }
  return false;
}

bool getJsonString(const char* name, const Json::Value& object, std::string& out) {
  const Json::Value* v = member(name, object);
  if (!v || !v->isString()) return false;
  out = v->asString();
  return true;
}

// Returns the engine's own constants, so "::1" gives 23 and not the system's AF_INET6. A host name
// gives -1, which resolveHostAddress() uses to tell names from numeric addresses.
int addressFamilyOf(const std::string& ip) {
  in_addr a4;
  in6_addr a6;
  if (inet_pton(AF_INET, ip.c_str(), &a4) == 1) return kFamilyIPv4;
  if (inet_pton(AF_INET6, ip.c_str(), &a6) == 1) return kFamilyIPv6;
  return -1;
}

bool makeSocketAddress(sockaddr_storage& out, const std::string& ip, uint16_t port) {
  memset(&out, 0, sizeof(out));
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
  if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
  if (inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    return true;
  }
  memset(&out, 0, sizeof(out));
  return false;
}

bool resolveHostAddress(const std::string& host, std::string& numeric) {
  if (host.empty()) return false;
  if (addressFamilyOf(host) > 0) {
    numeric = host;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps the resolver from listing the same address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  bool ok = false;
  for (const addrinfo* a = found; a != nullptr && !ok; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ai_family == AF_INET)
      ok = inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, text, sizeof(text)) != nullptr;
    else if (a->ai_family == AF_INET6)
      ok = inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr, text, sizeof(text)) !=
           nullptr;
    // Written only after a successful conversion, so a failed lookup leaves the caller's text
    // unchanged.
    if (ok) numeric = text;
  }
  freeaddrinfo(found);
  return ok;
}

// Converts to float before multiplying, so the factor 8 cannot overflow an int: 128000 gives 1000.
// The step through unsigned makes a negative input a large positive rate.
float bytesPerSecToKbps(int bytesPerSecond) {
  return static_cast<float>(static_cast<unsigned>(bytesPerSecond)) * 8 / 1024;
}

// The same 8/1024 factor in whole numbers, with the fraction dropped: 1000 gives 7.
int divideBy128(int value) { return value / 128; }

// Accepts exactly 20, 40, 60, 80, 100 and 120.
bool isValidAudioFrameTime(int ms) { return ms >= 1 && ms <= 120 && ms % 20 == 0; }

void aspectRatio(int a, int b, float& ratio, int& smaller) {
  if (a == 0 || b == 0) {
    ratio = 1.0f;
    smaller = 0;
    return;
  }
  int larger = a > b ? a : b;
  smaller = a > b ? b : a;
  ratio = static_cast<float>(larger) / static_cast<float>(smaller);
}

// Width and height only choose the orientation, and a square counts as portrait. For a landscape
// source, shortSide 270 and ratio 1.5 give 405 x 270, then 404 x 270 once the odd side is lowered.
// A side of 1 stays, as lowering it would give 0.
void scaleToEvenSize(int width, int height, int shortSide, float ratio, int& outWidth, int& outHeight) {
  int longSide = static_cast<int>(shortSide * ratio);
  if (width > height) {
    outWidth = longSide;
    outHeight = shortSide;
  } else {
    outWidth = shortSide;
    outHeight = longSide;
  }
  if (outWidth > 1 && outWidth % 2) --outWidth;
  if (outHeight > 1 && outHeight % 2) --outHeight;
}

int platformId() { return 2; }

int cpuCoreCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  int n = 0;
  for (int i = 0; i < 32; ++i)
    if (CPU_ISSET(i, &set)) ++n;
  return n;
}

bool randomPercentHit(int percent) {
  if (percent < 1) return false;
  if (percent >= 100) return true;
  // The remainder is 0 to 99, so 30 percent hits on 0 to 29.
  return rand() % 100 < percent;
}

void LockedIntWindow::push(int32_t value) {
  std::lock_guard<std::mutex> lock(lock_);
  values_.push_back(value);
  while (static_cast<int>(values_.size()) > capacity_) values_.pop_front();
}

int LockedIntWindow::count() const {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<int>(values_.size());
}

int32_t LockedIntWindow::at(int index) const {
  std::lock_guard<std::mutex> lock(lock_);
  // The range is tested under the same lock as the read, because the window may have been cleared
  // since the caller asked for count().
  if (index < 0 || index >= static_cast<int>(values_.size())) return 0;
  return values_[index];
}

void LockedIntWindow::clear() {
  std::lock_guard<std::mutex> lock(lock_);
  values_.clear();
}

namespace {
// Sum of the newest min(n, count) samples, newest first; `taken` receives how many.
int64_t newestSum(const LockedIntWindow& history, int n, int& taken) {
  // Each call locks separately, so the sum is one consistent snapshot only while no other thread
  // changes the window. For samples 10, 20, 30 and n = 2 it adds 30 and 20. A negative n adds
  // nothing and leaves `taken` negative, which recentAverage() turns into 0.
  int count = history.count();
  taken = n < count ? n : count;
  int64_t sum = 0;
  for (int i = 0; i < taken; ++i) sum += history.at(count - 1 - i);
  return sum;
}
}  // namespace

int recentAverage(const LockedIntWindow& history, int n) {
  int taken = 0;
  int64_t sum = newestSum(history, n, taken);
  return taken <= 0 ? 0 : static_cast<int>(sum / taken);
}

int recentSum(const LockedIntWindow& history, int n) {
  int taken = 0;
  return static_cast<int>(newestSum(history, n, taken));
}

void RandomDecision::setPercent(int percent) {
  rtc::CritScope cs(&lock_);
  percent_ = percent;
}

bool RandomDecision::decide() {
  rtc::CritScope cs(&lock_);
  return randomPercentHit(percent_);
}

bool splitHostPort(const std::string& text, char separator, std::string& host, int& port) {
  const size_t pos = text.rfind(separator);
  // Returns before either output is written. Searching from the right keeps the colons of an IPv6
  // host out of the way: "[::1]:8080" splits into "[::1]" and 8080.
  if (pos == std::string::npos || pos == 0 || pos + 1 >= text.size()) return false;
  // An IPv6 host keeps its brackets: the text names the server as it was given.
  host = text.substr(0, pos);
  // The loop stops once the value passes 65536, so a long digit string cannot overflow: "99999999"
  // stops at 99999 and is refused below.
  long value = 0;
  for (size_t i = pos + 1; i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= 65536; ++i)
    value = value * 10 + (text[i] - '0');
  port = static_cast<int>(value);
  return !host.empty() && port >= 1 && port <= 65535;
}

}  // namespace rora
