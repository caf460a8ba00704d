/*
 * Looks up a member of a JSON object and hands it out when its type and range fit the caller's
 * variable. The getters go through jsonMember, so a value that is no object and a missing key both
 * end as false.
 */
#include "kestro_process/source/kestro_common/kjson.h"

#include <chrono>
#include <climits>
#include <cstring>

namespace kestro_native {

const Json::Value* jsonMember(const char* key, const Json::Value& value) {
  if (!value.isObject()) return nullptr;
  return value.find(key, key + strlen(key));
}

bool getJsonUInt(const char* key, const Json::Value& value, uint32_t& out) {
  const Json::Value* v = jsonMember(key, value);
  if (!v || v->isBool() || !v->isUInt()) return false;
  out = v->asUInt();
  return true;
}

bool getJsonUInt64(const char* key, const Json::Value& value, uint64_t& out) {
  const Json::Value* v = jsonMember(key, value);
  if (!v || v->isBool() || !v->isUInt64()) return false;
  out = v->asUInt64();
  return true;
}

bool getJsonUIntOrString(const char* key, const Json::Value& value, int& out) {
  const Json::Value* v = jsonMember(key, value);
  if (!v || v->isBool()) return false;
  if (v->isUInt()) {
    // 3000000000 passes isUInt but lies above INT_MAX (2147483647), so it is refused instead of
    // being cast to a wrong int.
    if (v->asUInt() > static_cast<unsigned>(INT_MAX)) return false;
    out = static_cast<int>(v->asUInt());
    return true;
  }
  if (!v->isString()) return false;
  out = rora_call::decimalTextToInt(v->asString());
  return true;
}

bool getJsonStringList(const char* key, const Json::Value& value, std::vector<std::string>& out) {
  out.clear();
  const Json::Value* v = jsonMember(key, value);
  if (!v || !v->isArray()) return false;
  // Elements gather in a local list, so ["a", 1] fails at the 1 with out still empty, not holding
  // "a".
  std::vector<std::string> list;
  for (const Json::Value& element : *v) {
    if (!element.isString()) return false;
    list.push_back(element.asString());
  }
  out.swap(list);
  return true;
}

// The system clock can be set back, so a later reading may be smaller than an earlier one.
int64_t wallClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace kestro_native
