// Key tables of the configuration tests: for every key its default, a value of the right type
// that is taken, what the member then holds, and the complaint logged when the key is missing
// or of the wrong type (null: silent).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace config_test {

template <class Values>
struct IntKey {
  const char* key;
  int Values::*member;
  int dflt;
  int given;
  int expected;
  const char* complaint;
};
template <class Values>
struct BoolKey {
  const char* key;
  bool Values::*member;
  bool dflt;
  bool given;
  bool expected;
  const char* complaint;
};
template <class Values>
struct FloatKey {
  const char* key;
  float Values::*member;
  float dflt;
  float given;
  float expected;
  const char* complaint;
};
// A string key's given value is taken as it is.
template <class Values>
struct StringKey {
  const char* key;
  std::string Values::*member;
  const char* dflt;
  const char* given;
  const char* complaint;
};

// {"key":json}
inline std::string oneKeyJson(const char* key, const std::string& json) {
  return std::string("{\"") + key + "\":" + json + "}";
}

// The configuration parsed from `text`, which must parse.
template <class Config>
Config parsedConfig(const std::string& text) {
  Config config;
  EXPECT_TRUE(config.parse(text)) << text;
  return config;
}

// Every member of the tables at its default (`intDefault` gives an integer key's).
template <class Config, class Values, size_t NI, size_t NB, size_t NF, size_t NS, class IntDefault>
void expectTableDefaults(const Config& c, const IntKey<Values> (&ints)[NI], const BoolKey<Values> (&bools)[NB],
                         const FloatKey<Values> (&floats)[NF], const StringKey<Values> (&strings)[NS],
                         IntDefault intDefault) {
  for (const auto& k : ints) EXPECT_EQ(c.*k.member, intDefault(k)) << k.key;
  for (const auto& k : bools) EXPECT_EQ(c.*k.member, k.dflt) << k.key;
  for (const auto& k : floats) EXPECT_FLOAT_EQ(c.*k.member, k.dflt) << k.key;
  for (const auto& k : strings) EXPECT_EQ(c.*k.member, k.dflt) << k.key;
}

}  // namespace config_test
