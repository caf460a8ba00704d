// A small JSON value for texts whose member order is part of the output: objects keep their
// members in insertion order, setting an existing key replaces its value in place, and the
// serialisation is compact (no spaces, no line end).
//
//   rora::OrderedJson summary = rora::OrderedJson::object();
//   summary.set("Duration", 12);
//   summary.set("Rating", rora::OrderedJson::rounded(0.12345f, 4));   // 0.1235
//   rora::OrderedJson& list = summary.set("ListServer", rora::OrderedJson::array());
//   list.append("10.0.0.1:5000");
//   summary.serialize();   // {"Duration":12,"Rating":0.1235,"ListServer":["10.0.0.1:5000"]}
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rora {

class OrderedJson {
 public:
  enum class Type { Null, Bool, Int, Real, String, Array, Object };
  struct Member;

  OrderedJson() = default;
  OrderedJson(std::nullptr_t) {}
  OrderedJson(bool value) : type_(Type::Bool), bool_(value) {}
  OrderedJson(int value) : type_(Type::Int), int_(value) {}
  OrderedJson(unsigned value) : type_(Type::Int), int_(value) {}
  OrderedJson(long value) : type_(Type::Int), int_(value) {}
  OrderedJson(long long value) : type_(Type::Int), int_(value) {}
  // Integers above the signed 64-bit range become reals.
  OrderedJson(unsigned long value);
  OrderedJson(unsigned long long value);
  // Printed as an integer when integral (and below 2^53), otherwise with the fewest significant
  // digits that read back as the same double; NaN and infinities print as null.
  OrderedJson(double value) : type_(Type::Real), real_(value) {}
  OrderedJson(float value) : type_(Type::Real), real_(value) {}
  OrderedJson(const char* value) : type_(Type::String), string_(value ? value : "") {}
  OrderedJson(std::string value) : type_(Type::String), string_(std::move(value)) {}

  static OrderedJson array() { return OrderedJson(Type::Array); }
  static OrderedJson object() { return OrderedJson(Type::Object); }
  // A real printed with at most `decimals` decimals, trailing zeros dropped (0.5, 0.1235, 3).
  static OrderedJson rounded(double value, int decimals);

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::Null; }  // Read by tests: a refused text leaves null
  bool isObject() const { return type_ == Type::Object; }
  bool isArray() const { return type_ == Type::Array; }

  int64_t asInt() const;

  // Objects. `set` turns a null value into an object; it replaces the value of an existing key
  // in place and otherwise appends. It returns the stored value.
  OrderedJson& set(const std::string& key, OrderedJson value);
  const OrderedJson* find(const std::string& key) const;
  OrderedJson* find(const std::string& key);
  const std::vector<Member>& members() const { return members_; }

  // Arrays. `append` turns a null value into an array and returns the stored value.
  OrderedJson& append(OrderedJson value);
  const std::vector<OrderedJson>& items() const { return items_; }

  // Members of an object or items of an array; 0 for scalars.
  size_t size() const;

  // Number forms: Shortest as described at the constructors; CFormat writes a number equal to
  // its signed 32-bit conversion with "%d", others with "%g" between 0.0001 and 100 (both
  // excluded) and with "%f" otherwise (a rounded real is rounded first).
  enum class NumberStyle { Shortest, CFormat };
  std::string serialize(NumberStyle style = NumberStyle::Shortest) const;
  void serializeTo(std::string& out, NumberStyle style = NumberStyle::Shortest) const;

  // Strict JSON (RFC 8259) with member order kept; a repeated key replaces the earlier value in
  // place. On failure `out` is null and the result false. Nesting deeper than 256 fails.
  static bool parse(const std::string& text, OrderedJson& out);

  // The text between the quotes of a JSON string for `text`.
  static std::string escape(const std::string& text);

 private:
  explicit OrderedJson(Type type) : type_(type) {}

  Type type_ = Type::Null;
  bool bool_ = false;
  int64_t int_ = 0;
  double real_ = 0.0;
  int decimals_ = -1;  // -1: shortest form
  std::string string_;
  std::vector<OrderedJson> items_;
  std::vector<Member> members_;  // filled by set(), called by every object writer
};

struct OrderedJson::Member {
  std::string key;
  OrderedJson value;
};

}  // namespace rora
