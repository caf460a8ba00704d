#include "backup_addon/src/base64.h"

#include <gtest/gtest.h>

namespace {

using dbbridge::decodeBase64;

// The test vectors of RFC 4648, section 10, and every character of the alphabet at its place:
// the 64 values 0..63 in order pack into these 48 bytes.
TEST(Base64Test, AlphabetIsTheStandardOne) {
  struct Case {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeBase64(c.text), c.bytes) << c.text;
  std::string packed;
  for (int v = 0; v < 64; v += 4) {
    const unsigned bits = unsigned(v) << 18 | unsigned(v + 1) << 12 | unsigned(v + 2) << 6 | unsigned(v + 3);
    packed += {char(bits >> 16), char(bits >> 8 & 0xff), char(bits & 0xff)};
  }
  EXPECT_EQ(decodeBase64("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"), packed);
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
