// JSON helpers of the meeting process: the shared getters plus the unsigned ones only the meeting
// records use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "orlix_call_process/source/ycall/common/yutils.h"

namespace kestro_native {

using rora_call::getJsonBool;
using rora_call::getJsonInt;
using rora_call::getJsonInt64;
using rora_call::getJsonIntOrString;
using rora_call::getJsonString;
using rora_call::JsonConversionError;
using rora_call::jsonToCompactString;
using rora_call::jsonToString;
using rora_call::parseJson;

// The member when `value` is an object holding it, else null.
const Json::Value* jsonMember(const char* key, const Json::Value& value);

// A non-negative integer (a whole real number too) within the range of the output.
bool getJsonUInt(const char* key, const Json::Value& value, uint32_t& out);
bool getJsonUInt64(const char* key, const Json::Value& value, uint64_t& out);
// An unsigned integer within the int range, or a decimal text (throws JsonConversionError when
// the text holds no number or one outside the int range).
bool getJsonUIntOrString(const char* key, const Json::Value& value, int& out);
// An array whose elements are all strings; `out` is emptied first and stays empty otherwise.
bool getJsonStringList(const char* key, const Json::Value& value, std::vector<std::string>& out);

// Milliseconds since 1970 of the local wall clock.
int64_t wallClockMs();

}  // namespace kestro_native
