// The JSON value of `text`, parsed by the call process's reader; a parse failure fails the test.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include "orlix_call_process/source/ycall/common/yutils.h"

namespace ycall_test {

inline Json::Value parsed(const char* text) {
  Json::Value v;
  EXPECT_TRUE(rora_call::parseJson(text, v)) << text;
  return v;
}

}  // namespace ycall_test
