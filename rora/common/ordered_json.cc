/*
 * Turns JSON text into OrderedJson trees and trees back into text. Reading is recursive descent
 * over a raw character range: the parser's methods share one cursor, and a false from one of them
 * ends the whole parse. Writing walks the tree recursively and appends to a single string. Objects
 * are a plain vector of members, which is what keeps insertion order and makes key lookup a linear
 * scan.
 */
#include "rora/common/ordered_json.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace rora {

namespace {

// Bounds the recursion of value(), and with it the stack use. The root has depth 0, so a value
// inside 256 containers still parses and one inside 257 fails.
constexpr int kMaxDepth = 256;
// Below this magnitude a double holds every integer exactly, so printing without decimals loses
// nothing.
constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53

// Called by OrderedJson::serializeTo for a real number.
void appendReal(std::string& out, double value, int decimals) {
  // JSON has no spelling for NaN or infinity, and printf would write words that a strict reader
  // refuses.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  if (decimals >= 0) {
    snprintf(buf, sizeof(buf), "%.*f", decimals > 17 ? 17 : decimals, value);
    std::string text = buf;
    // Zeros are trimmed only behind a decimal point, otherwise 100 with 0 decimals would shrink to
    // 1. With 4 decimals 0.5 goes from "0.5000" to "0.5", and 3 goes from "3.0000" over "3." to
    // "3".
    if (text.find('.') != std::string::npos) {
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
    }
    // A small negative can round to nothing: -0.00001 with 4 decimals prints "-0.0000", which the
    // trimming leaves as "-0".
    if (text == "-0") text = "0";
    out += text;
    return;
  }
  if (std::fabs(value) < kExactIntegerLimit && value == std::floor(value)) {
    snprintf(buf, sizeof(buf), "%.0f", value);
    // Negative zero equals its own floor, so it arrives here and has to lose its sign.
    out += strcmp(buf, "-0") == 0 ? "0" : buf;
    return;
  }
  // 17 digits identify any double, so the last pass needs no check. 0.1 stops at 15 digits as
  // "0.1", while the sum 0.1 + 0.2 needs all 17 and prints 0.30000000000000004.
  for (int precision = 15; precision <= 17; ++precision) {
    snprintf(buf, sizeof(buf), "%.*g", precision, value);
    if (precision == 17 || strtod(buf, nullptr) == value) break;
  }
  out += buf;
}

// Bytes from 0x80 up are copied unchanged, so UTF-8 passes through without being validated.
// Reading them as unsigned matters: as negative chars they would fall into the control character
// branch.
void appendEscaped(std::string& out, const std::string& text) {
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof(buf), "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
}

// Expects a code point that is not a surrogate; string() has combined or refused those before
// calling. U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Keeps pointers into the caller's text, which must outlive the parser. The cursor never passes
// end_, so each read is preceded by a bounds check. After a failure the cursor and the output
// value are left half-way and must not be used.
class Parser {
 public:
  explicit Parser(const std::string& text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool document(OrderedJson& out) {
    if (!value(out, 0)) return false;
    space();
    // Anything but whitespace after the first value is an error, so "{} x" fails.
    return p_ == end_;
  }

 private:
  // Accepts just the four whitespace characters of JSON; isspace would also take vertical tab and
  // form feed.
  void space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  // Called by value() for true, false and null.
  bool literal(const char* word) {
    size_t n = strlen(word);
    // The length test comes first so that memcmp stays inside the text. What follows the word is
    // left to the caller: "truex" matches here and then fails on the x.
    if (static_cast<size_t>(end_ - p_) < n || memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  bool value(OrderedJson& out, int depth) {
    if (depth > kMaxDepth) return false;
    space();
    if (p_ >= end_) return false;
    switch (*p_) {
      case '{': return object(out, depth);
      case '[': return array(out, depth);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = OrderedJson(std::move(s));
        return true;
      }
      // The value is stored before the word is checked, which does no harm because a mismatch
      // fails the parse and parse() drops the tree.
      case 't': out = OrderedJson(true); return literal("true");
      case 'f': out = OrderedJson(false); return literal("false");
      case 'n': out = OrderedJson(); return literal("null");
      // Stray characters also end up here, since number() refuses whatever does not start with a
      // minus sign or a digit.
      default: return number(out);
    }
  }

  bool object(OrderedJson& out, int depth) {
    ++p_;
    out = OrderedJson::object();
    space();
    // The empty object is handled outside the loop, so that inside it a key is required after each
    // comma and {"a":1,} fails.
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      space();
      std::string key;
      if (p_ >= end_ || *p_ != '"' || !string(key)) return false;
      space();
      if (p_ >= end_ || *p_ != ':') return false;
      ++p_;
      OrderedJson member;
      if (!value(member, depth + 1)) return false;
      // Going through set() gives repeated keys their meaning: {"a":1,"b":2,"a":3} becomes a=3,
      // b=2, in that order.
      out.set(key, std::move(member));
      space();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == '}') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  bool array(OrderedJson& out, int depth) {
    ++p_;
    out = OrderedJson::array();
    space();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      OrderedJson item;
      // After a comma this must find a value, so in "[1,]" the closing bracket reaches number()
      // and the array is refused.
      if (!value(item, depth + 1)) return false;
      out.append(std::move(item));
      space();
      if (p_ < end_ && *p_ == ',') {
        ++p_;
        continue;
      }
      if (p_ < end_ && *p_ == ']') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  bool hex4(uint32_t& cp) {
    if (end_ - p_ < 4) return false;
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      char c = *p_++;
      cp <<= 4;
      if (c >= '0' && c <= '9') cp |= c - '0';
      else if (c >= 'a' && c <= 'f') cp |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') cp |= c - 'A' + 10;
      else return false;
    }
    return true;
  }

  // Entered with the cursor on the opening quote. Decoded bytes are appended to `out`, and running
  // out of text before the closing quote is a failure.
  bool string(std::string& out) {
    ++p_;  // opening quote
    while (p_ < end_) {
      unsigned char c = static_cast<unsigned char>(*p_++);
      if (c == '"') return true;
      // Raw control characters, line breaks included, are valid in a JSON string only in escaped
      // form.
      if (c < 0x20) return false;
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (p_ >= end_) return false;
      char e = *p_++;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t low;
            if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // A low surrogate without its high half is no character and has no UTF-8 form.
            return false;
          }
          appendUtf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // Checks the grammar by hand because strtod is more lenient: it would also take hexadecimal,
  // "inf" and a leading plus sign.
  bool number(OrderedJson& out) {
    const char* start = p_;
    bool integral = true;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ >= end_) return false;
    // A leading zero ends the integer part, so "012" leaves "12" unread and the caller rejects it.
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      integral = false;
      ++p_;
      if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integral = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ >= end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    // The copy supplies the terminator that strtoll and strtod rely on; the source range has none
    // at the end of the number.
    const std::string text(start, p_);
    if (integral) {
      // strtoll sets errno on overflow but does not clear it on success. An integer outside the
      // 64-bit range, such as 9223372036854775808, falls through and is kept as a real.
      errno = 0;
      long long v = strtoll(text.c_str(), nullptr, 10);
      if (errno == 0) {
        out = OrderedJson(v);
        return true;
      }
    }
    out = OrderedJson(strtod(text.c_str(), nullptr));
    return true;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

OrderedJson::OrderedJson(unsigned long value) : OrderedJson(static_cast<unsigned long long>(value)) {}

// The range test precedes the cast because a value such as 2^63 does not fit int64_t; as a real it
// keeps its size but only 53 bits of precision.
OrderedJson::OrderedJson(unsigned long long value) {
  if (value > static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())) {
    type_ = Type::Real;
    real_ = static_cast<double>(value);
  } else {
    type_ = Type::Int;
    int_ = static_cast<int64_t>(value);
  }
}

OrderedJson OrderedJson::rounded(double value, int decimals) {
  OrderedJson v(value);
  // Negative counts are raised to 0 because -1 in decimals_ selects the shortest form. The stored
  // value itself is not rounded; that happens when it is printed.
  v.decimals_ = decimals < 0 ? 0 : decimals;
  return v;
}

int64_t OrderedJson::asInt() const {
  if (type_ == Type::Int) return int_;
  // Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
  if (type_ == Type::Real && std::isfinite(real_)) return static_cast<int64_t>(real_);
  return 0;
}

// Meant for null and object values: other types keep their type, and the added member is then
// neither counted nor printed. The returned reference points into the vector, so adding another
// key may invalidate it.
OrderedJson& OrderedJson::set(const std::string& key, OrderedJson value) {
  if (type_ == Type::Null) type_ = Type::Object;
  for (auto& m : members_) {
    if (m.key == key) {
      m.value = std::move(value);
      return m.value;
    }
  }
  members_.push_back(Member{key, std::move(value)});
  return members_.back().value;
}

const OrderedJson* OrderedJson::find(const std::string& key) const {
  for (const auto& m : members_)
    if (m.key == key) return &m.value;
  return nullptr;
}

OrderedJson* OrderedJson::find(const std::string& key) {
  for (auto& m : members_)
    if (m.key == key) return &m.value;
  return nullptr;
}

// As with set(), the returned reference lasts only until the next append may move the items.
OrderedJson& OrderedJson::append(OrderedJson value) {
  if (type_ == Type::Null) type_ = Type::Array;
  items_.push_back(std::move(value));
  return items_.back();
}

size_t OrderedJson::size() const {
  if (type_ == Type::Object) return members_.size();
  if (type_ == Type::Array) return items_.size();
  return 0;
}

namespace {
// Called by OrderedJson::serializeTo for numbers in the C format style.
void appendCFormatNumber(std::string& out, double value, int decimals) {
  // Rounding first can change the chosen format: 2.999 with 2 decimals becomes 3 and prints as
  // "3".
  if (decimals >= 0 && std::isfinite(value)) {
    const double scale = std::pow(10.0, decimals);
    value = std::round(value * scale) / scale;
  }
  // Large enough for "%f" of the largest double, which has 309 digits before the point.
  char buf[400];
  // The range is tested before the cast, as converting an out-of-range double to int32_t is
  // undefined. Results: 5.0 gives "5", 0.5 gives "0.5", 123.5 gives "123.500000" and -0.5 gives
  // "-0.500000".
  if (std::isfinite(value) && value >= -2147483648.0 && value <= 2147483647.0 &&
      value == static_cast<double>(static_cast<int32_t>(value)))
    snprintf(buf, sizeof(buf), "%d", static_cast<int32_t>(value));
  else if (value > 0.0001 && value < 100)
    snprintf(buf, sizeof(buf), "%g", value);
  else
    snprintf(buf, sizeof(buf), "%f", value);
  out += buf;
}
}  // namespace

std::string OrderedJson::serialize(NumberStyle style) const {
  std::string out;
  serializeTo(out, style);
  return out;
}

void OrderedJson::serializeTo(std::string& out, NumberStyle style) const {
  if (style == NumberStyle::CFormat && (type_ == Type::Int || type_ == Type::Real)) {
    // Integers pass -1 so that no rounding is applied to them.
    appendCFormatNumber(out, type_ == Type::Int ? static_cast<double>(int_) : real_, type_ == Type::Real ? decimals_ : -1);
    return;
  }
  switch (type_) {
    case Type::Null: out += "null"; break;
    case Type::Bool: out += bool_ ? "true" : "false"; break;
    case Type::Int: out += std::to_string(int_); break;
    case Type::Real: appendReal(out, real_, decimals_); break;
    case Type::String:
      out.push_back('"');
      appendEscaped(out, string_);
      out.push_back('"');
      break;
    case Type::Array:
      out.push_back('[');
      for (size_t i = 0; i < items_.size(); ++i) {
        if (i) out.push_back(',');
        items_[i].serializeTo(out, style);
      }
      out.push_back(']');
      break;
    case Type::Object:
      out.push_back('{');
      for (size_t i = 0; i < members_.size(); ++i) {
        if (i) out.push_back(',');
        out.push_back('"');
        appendEscaped(out, members_[i].key);
        out += "\":";
        members_[i].value.serializeTo(out, style);
      }
      out.push_back('}');
      break;
  }
}

bool OrderedJson::parse(const std::string& text, OrderedJson& out) {
  Parser parser(text);
  // Parsing into a local keeps a half-built tree from ever reaching the caller.
  OrderedJson result;
  if (!parser.document(result)) {
    out = OrderedJson();
    return false;
  }
  out = std::move(result);
  return true;
}

std::string OrderedJson::escape(const std::string& text) {
  std::string out;
  appendEscaped(out, text);
  return out;
}

}  // namespace rora
