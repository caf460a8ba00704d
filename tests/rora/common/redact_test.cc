/*
 * Checks which member names count as secret and how redactSecrets blanks their values in JSON-like
 * text while copying the rest unchanged.
 */
#include "rora/common/redact.h"

#include <gtest/gtest.h>

namespace {

TEST(RedactTest, SecretMemberNames) {
  struct Case {
    const char* name;
    bool secret;
  } cases[] = {{"srtpKey", true},       {"key", true},         {"aesKEY", true},     {"session", true},
               {"sessionId", true},     {"SessionID", true},   {"token", true},      {"password", true},
               {"clientSecret", true},  {"keyFrameIntervalMs", false}, {"vidKeyFrameEncode", false},
               {"srtpMode", false},     {"", false},           {"ke", false}};
  // Case does not matter. "key" counts at the end of a name, as in aesKEY, but not at its start,
  // as in keyFrameIntervalMs.
  for (const auto& c : cases) EXPECT_EQ(rora::isSecretMemberName(c.name), c.secret) << c.name;
}

TEST(RedactTest, BlanksSecretValuesAndKeepsTheRest) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"srtpKey":"abc","srtpMode":2})", R"({"srtpKey":"***","srtpMode":2})"},
      {R"({ "srtpKey" : "a\"b" , "x":1})", R"({ "srtpKey" : "***" , "x":1})"},
      {R"({"sessionId":123456,"n":"key"})", R"({"sessionId":"***","n":"key"})"},
      {R"({"a":{"session":"s1"},"b":["key",{"token":true}]})", R"({"a":{"session":"***"},"b":["key",{"token":"***"}]})"},
      {R"({"srtpKey":"unterminated)", R"({"srtpKey":"***")"},
      {R"({"srtpKey":)", R"({"srtpKey":)"},
      {R"(plain text, "key" without colon)", R"(plain text, "key" without colon)"},
      {"", ""},
  };
  // A secret value of whatever type, number and boolean included, becomes the string "***", and
  // the spacing around it stays. An unterminated string is blanked to the end of the text. A
  // string "key" that is a value, or has no colon after it, is left alone.
  for (const auto& c : cases) EXPECT_EQ(rora::redactSecrets(c.in), c.out) << c.in;
}

}  // namespace
