/*
 * Stateless helpers for clock readings, printf-style text, reading and writing JSON, and
 * converting between UTF-8 and wide strings. The JSON readers tell by their return value whether
 * the key held a usable value. The two that also accept numbers sent as strings try the plain
 * reader first and then the decimal text functions, which throw JsonConversionError, so their
 * callers have to expect both false and an exception. The UTF-8 conversions put U+FFFD in place of
 * malformed input instead of failing.
 */
#include "orlix_call_process/source/ycall/common/yutils.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>

#include <json/json.h>

#include "orlix_call_process/source/ycall/common/ycommontypes.h"
#include "rora/common/utils.h"

namespace rora_call {

// This is wall-clock time, not a steady clock: after the system clock is set back, a later call
// can return a smaller value.
int64_t getTickMs64() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The mask keeps the low 31 bits, so the value also fits a signed int and starts again at 0 after
// 2^31 ms, about every 24.8 days.
uint32_t getTickMs() { return static_cast<uint32_t>(getTickMs64() & 0x7FFFFFFF); }

std::string formatStringV(const char* format, va_list args) {
  char small[256];
  // vsnprintf uses up the list it is given and a long text needs two passes, so each pass gets its
  // own copy of args.
  va_list copy;
  va_copy(copy, args);
  int needed = vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  if (needed < 0) return std::string();
  // needed does not count the final zero: 255 characters still fit the array, while 256 go to the
  // heap in a buffer of 257.
  if (needed < static_cast<int>(sizeof(small))) return std::string(small, needed);
  std::unique_ptr<char[]> big(new (std::nothrow) char[needed + 1]);
  if (!big) return std::string(small, sizeof(small) - 1);
  va_copy(copy, args);
  int done = vsnprintf(big.get(), needed + 1, format, copy);
  va_end(copy);
  if (done < 0) return std::string();
  return std::string(big.get(), done);
}

std::string formatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatStringV(format, args);
  va_end(args);
  return text;
}

namespace {

std::string writeJson(const Json::Value& value, const char* indentation) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = indentation;
  builder["emitUTF8"] = true;
  builder["commentStyle"] = "None";
  std::ostringstream out;
  std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
  writer->write(value, &out);
  out << '\n';
  return out.str();
}

// A key that holds JSON null gives a pointer to a null value, not nullptr. The pointer refers into
// value and must not outlive it.
const Json::Value* member(const char* key, const Json::Value& value) {
  if (!value.isObject()) return nullptr;
  return value.find(key, key + strlen(key));
}

}  // namespace

std::string jsonToString(const Json::Value& value) { return writeJson(value, "\t"); }

// Without indentation the writer keeps everything on one line, but writeJson still ends the text
// with a line break.
std::string jsonToCompactString(const Json::Value& value) { return writeJson(value, ""); }

Json::Value audioDeviceToJson(const std::shared_ptr<YAudioDevice>& device) {
  if (!device) return Json::Value();
  Json::Value v(Json::objectValue);
  v["id"] = device->id;
  v["name"] = device->name;
  v["guid"] = device->guid;
  return v;
}

Json::Value videoDeviceToJson(const std::shared_ptr<YVideoDevice>& device) {
  if (!device) return Json::Value();
  Json::Value v(Json::objectValue);
  v["id"] = device->id;
  v["name"] = device->name;
  return v;
}

bool getJsonInt(const char* key, const Json::Value& value, int& out) {
  return rora::getJsonInt(key, value, out);
}

bool getJsonInt64(const char* key, const Json::Value& value, int64_t& out) {
  const Json::Value* v = member(key, value);
  // isInt64 also accepts a real number without a fraction: 5.0 gives 5, while 5.5 is refused.
  if (!v || v->isBool() || !v->isInt64()) return false;
  out = v->asInt64();
  return true;
}

bool getJsonBool(const char* key, const Json::Value& value, bool& out) {
  return rora::getJsonBool(key, value, out);
}

bool getJsonFloat(const char* key, const Json::Value& value, float& out) {
  return rora::getJsonFloat(key, value, out);
}

bool getJsonString(const char* key, const Json::Value& value, std::string& out) {
  return rora::getJsonString(key, value, out);
}

namespace {

// The refused text as the error quotes it: the chat client's text can be of any length, so only
// its start (cut on a character boundary) and its length in bytes reach the log.
std::string quotedForError(const std::string& text) {
  constexpr size_t kQuotedMax = 32;
  if (text.size() <= kQuotedMax) return "\"" + text + "\"";
  // The text is longer than 32 bytes here, so text[32] exists. If a three-byte character fills
  // bytes 31 to 33, byte 32 is a continuation byte, and the loop steps back to 31 and leaves the
  // whole character out.
  size_t cut = kQuotedMax;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + text.substr(0, cut) + "...\" (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace

// Leading white space and a sign are accepted, and reading stops at the first character that is no
// digit: "12abc" gives 12, while "" and "abc" throw. errno is cleared first because strtoll sets
// it on overflow but never resets it.
int64_t decimalTextToInt64(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  long long n = strtoll(begin, &end, 10);
  if (end == begin) throw JsonConversionError("no decimal number in " + quotedForError(text));
  if (errno == ERANGE) throw JsonConversionError("number out of range in " + quotedForError(text));
  return n;
}

int decimalTextToInt(const std::string& text) {
  int64_t n = decimalTextToInt64(text);
  // "3000000000" passes the 64-bit conversion and is stopped here, before the cast could change
  // its value.
  if (n < INT_MIN || n > INT_MAX) throw JsonConversionError("number out of range in " + quotedForError(text));
  return static_cast<int>(n);
}

bool getJsonIntOrString(const char* key, const Json::Value& value, int& out) {
  if (getJsonInt(key, value, out)) return true;
  const Json::Value* v = member(key, value);
  if (!v || !v->isString()) return false;
  out = decimalTextToInt(v->asString());
  return true;
}

bool getJsonInt64OrString(const char* key, const Json::Value& value, int64_t& out) {
  if (getJsonInt64(key, value, out)) return true;
  const Json::Value* v = member(key, value);
  if (!v || !v->isString()) return false;
  out = decimalTextToInt64(v->asString());
  return true;
}

// A false return does not mean an empty list: [3, 4, "x"] returns false with 3 and 4 already in
// out.
bool getJsonIntList(const char* key, const Json::Value& value, std::vector<int>& out) {
  out.clear();
  const Json::Value* v = member(key, value);
  if (!v || !v->isArray()) return false;
  for (const Json::Value& element : *v) {
    if (element.isBool() || !element.isInt()) return false;
    out.push_back(element.asInt());
  }
  return true;
}

bool parseJson(const std::string& text, Json::Value& value) {
  // Resetting first means that a failed parse leaves null, not the previous content. Valid JSON
  // that is no object, such as [1], counts as a failure too.
  value = Json::Value();
  Json::Value parsed;
  if (!rora::parseJson(text, parsed) || !parsed.isObject()) return false;
  value.swap(parsed);
  return true;
}

bool stringListToJson(const std::vector<std::string>& list, Json::Value& out) {
  if (list.empty()) return false;
  Json::Value array(Json::arrayValue);
  for (const auto& text : list) array.append(text);
  out.swap(array);
  return true;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::wstring utf8ToWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    int extra;
    char32_t c;
    // The smallest code point allowed for this length. It refuses overlong forms: E0 80 80 decodes
    // to 0, which is below 0x800.
    char32_t minimum;
    if (b < 0x80) {
      out += static_cast<wchar_t>(b);
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F, minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F, minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07, minimum = 0x10000;
    } else {
      out += static_cast<wchar_t>(kReplacement);
      ++i;
      continue;
    }
    int k = 1;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC. The loop stops
    // at the first byte that does not belong, so k is the number of bytes used. For E2 82 41 it
    // ends at 2, one U+FFFD is written, and 41 is decoded next as a character of its own.
    for (; k <= extra && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) c = (c << 6) | (s[i + k] & 0x3F);
    if (k <= extra || c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += static_cast<wchar_t>(kReplacement);
      i += k;  // skip the lead byte and the continuation bytes that were read
      continue;
    }
    out += static_cast<wchar_t>(c);
    i += k;
  }
  return out;
}

std::string wideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      char32_t low = static_cast<char32_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Joins a surrogate pair: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. A
        // surrogate without its partner stays as it is and becomes U+FFFD in appendUtf8.
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    appendUtf8(out, c);
  }
  return out;
}

}  // namespace rora_call
