#include "backup_addon/src/base64.h"

#include <gtest/gtest.h>

namespace {

using dbbridge::decodeBase64;

TEST(Base64Test, AlphabetIsTheStandardOne) {
  EXPECT_EQ(dbbridge::kBase64Alphabet,
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

TEST(Base64Test, DecodesUpToTheFirstForeignCharacter) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"", ""},
      {"=", ""},
      {"=QUJD", ""},                       // first character "=": nothing
      {"*QUJD", ""},                       // first character outside the alphabet
      {"QUJD", "ABC"},                     // four characters, three bytes
      {"QUI", "AB"},                       // three characters, two bytes
      {"QQ", "A"},                         // two characters, one byte
      {"Q", ""},                           // a single leftover character gives nothing
      {"QUJDRA==", "ABCD"},                // padded ...
      {"QUJDRA", "ABCD"},                  // ... and unpadded decode alike
      {"QUJDRA==QUJD", "ABCD"},            // everything after "=" is ignored
      {"QUJD RA", "ABC"},                  // a space ends the text too
      {"+/+/", "\xfb\xff\xbf"},
      {"AAAA", std::string(3, '\0')},      // zero bytes anywhere
      {"AEEA", std::string("\0A\0", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeBase64(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(Base64Test, NonAsciiBytesEndTheText) {
  EXPECT_EQ(decodeBase64("QUJD\xc3\xa9QUJD"), "ABC");
  EXPECT_EQ(decodeBase64(std::string("QUJD\0QUJD", 9)), "ABC");
}

}  // namespace
