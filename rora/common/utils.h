// Shared engine helpers: text, JSON member getters, socket addresses, numbers, simulated loss.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtc/critical_section.h"

namespace Json {
class Value;
}

namespace rora {

// Address family values as the engine stores them (23 is the IPv6 family number of the
// original platform; the socket helpers map it to AF_INET6).
constexpr int kFamilyIPv4 = 2;
constexpr int kFamilyIPv6 = 23;

// ---- text
std::string stringFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string intToString(int value);
int stringToInt(const std::string& text);
std::string shortenText(const std::string& text, size_t maximum, const std::string& separator);
// Splits like repeated line reading with `delimiter`: every delimiter ends a piece, two in a row
// give an empty piece, a delimiter at the very end adds no empty last piece, "" gives none.
std::vector<std::string> splitString(const std::string& text, char delimiter);
// "host<sep>port" split at the last separator; a host in square brackets keeps them. True when
// the separator is neither first nor last, the host is not empty and the port (leading digits,
// 0 when none) is 1..65535. Host and port are written even when the result is false.
bool splitHostPort(const std::string& text, char separator, std::string& host, int& port);

// ---- JSON (jsoncpp). Each getter reads one member of an object (or null) value; on false the
// output is left as it was.
bool parseJson(const std::string& text, Json::Value& value);
bool getJsonBool(const char* name, const Json::Value& object, bool& out);
bool getJsonFloat(const char* name, const Json::Value& object, float& out);
bool getJsonInt(const char* name, const Json::Value& object, int& out);
bool getJsonString(const char* name, const Json::Value& object, std::string& out);

// ---- socket addresses
int addressFamilyOf(const std::string& ip);
// Zero-fills `out`; IPv4 first, then IPv6; false (family 0) when neither parses.
bool makeSocketAddress(sockaddr_storage& out, const std::string& ip, uint16_t port);
// A numeric address as it is; a host name as the first address the resolver gives for it (it may
// block on a name lookup). False when the name does not resolve.
bool resolveHostAddress(const std::string& host, std::string& numeric);

// ---- numbers
float bytesPerSecToKbps(int bytesPerSecond);
int divideBy128(int value);
bool isValidAudioFrameTime(int ms);
void aspectRatio(int a, int b, float& ratio, int& smaller);
void scaleToEvenSize(int width, int height, int shortSide, float ratio, int& outWidth, int& outHeight);
// The platform code the capability exchange sends the partner: 2.
int platformId();
// Processors in the process's affinity mask (its low 32 bits); the video coding's core count.
int cpuCoreCount();
bool randomPercentHit(int percent);

// A bounded window of 32-bit samples under its own lock, oldest first.
class LockedIntWindow {
 public:
  explicit LockedIntWindow(int capacity) : capacity_(capacity) {}
  // Appends; drops the oldest when the count then exceeds the capacity.
  void push(int32_t value);
  int count() const;
  // Oldest first; 0 when out of range.
  int32_t at(int index) const;
  void clear();

 private:
  const int capacity_;
  std::deque<int32_t> values_;
  mutable std::mutex lock_;
};

// Integer average / sum of the newest min(n, count) samples (0 when none).
int recentAverage(const LockedIntWindow& history, int n);
int recentSum(const LockedIntWindow& history, int n);

// Simulated loss: decide() is true for about `percent` of the calls.
class RandomDecision {
 public:
  void setPercent(int percent);
  bool decide();

 private:
  int percent_ = 0;
  rtc::CriticalSection lock_;
};

}  // namespace rora
