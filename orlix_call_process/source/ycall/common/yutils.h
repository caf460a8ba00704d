// Shared helpers of the call process's application layer: clock, formatting, JSON in and out,
// typed JSON member getters, text splitting and UTF-8 conversion.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace rora_call {

struct YAudioDevice;
struct YVideoDevice;

// Raised by the int-or-text getters (and the readers built on them) when a text member holds no
// decimal number or one outside the target range; the message being read is then dropped.
class JsonConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Wall-clock milliseconds since 1970 kept to their low 31 bits (wraps every 2^31 ms); for log
// texts and wire values only.
uint32_t getTickMs();
// Wall-clock milliseconds since 1970, full width; for elapsed-time checks inside the process.
int64_t getTickMs64();

// Called by the statistics texts (ycommontypes_stats.cc).
std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatStringV(const char* format, va_list args);

// Styled form: tab indentation, members sorted by key, short arrays on one line, non-ASCII
// UTF-8 as it is, a line feed at the end. Every outbound message is written with it.
std::string jsonToString(const Json::Value& value);
// Compact form: no whitespace between tokens, a line feed at the end.
std::string jsonToCompactString(const Json::Value& value);

// {"id": int, "name", "guid"} / {"id": text, "name"}; null for an empty pointer.
Json::Value audioDeviceToJson(const std::shared_ptr<YAudioDevice>& device);
Json::Value videoDeviceToJson(const std::shared_ptr<YVideoDevice>& device);

// Getters: false and the output untouched unless `value` is an object whose member `key` has an
// accepted type.
bool getJsonInt(const char* key, const Json::Value& value, int& out);
bool getJsonInt64(const char* key, const Json::Value& value, int64_t& out);
bool getJsonBool(const char* key, const Json::Value& value, bool& out);
bool getJsonFloat(const char* key, const Json::Value& value, float& out);
bool getJsonString(const char* key, const Json::Value& value, std::string& out);
// Also a string member read as a decimal number (leading white space and sign allowed, reading
// stops at the first non-digit); throws JsonConversionError for a text without digits or out
// of range.
bool getJsonIntOrString(const char* key, const Json::Value& value, int& out);
bool getJsonInt64OrString(const char* key, const Json::Value& value, int64_t& out);
// Empties `out`; true when the member is an array of ints (all appended); stops with false at
// the first element that is not an int, keeping those before it.
// Called by the statistics parser (ycommontypes_stats.cc).
bool getJsonIntList(const char* key, const Json::Value& value, std::vector<int>& out);

// Decimal text as the int-or-text getters read it; throws JsonConversionError.
int decimalTextToInt(const std::string& text);
int64_t decimalTextToInt64(const std::string& text);

// Null first; true only when the text parses (comments allowed) and its root is an object.
bool parseJson(const std::string& text, Json::Value& value);
// False for an empty list (output untouched); else an array of the texts in order.
bool stringListToJson(const std::vector<std::string>& list, Json::Value& out);

// One wide unit per character, the whole Unicode range; malformed input becomes U+FFFD.
std::wstring utf8ToWide(const std::string& text);
// Also joins UTF-16 surrogate pairs held in wide units; lone surrogates become U+FFFD.
std::string wideToUtf8(const std::wstring& text);

}  // namespace rora_call
