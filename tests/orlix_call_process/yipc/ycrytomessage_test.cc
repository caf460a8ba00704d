/*
 * Checks the pipe cipher, AES-128 in CBC mode with hex as its text form, against fixed answers,
 * the openssl tool and blocks encrypted directly with Crypto++. The ciphers take their key and IV
 * from the fake chat client's settings, which must be the same bytes as the two hex constants here
 * or the comparisons with openssl fail. Further tests cover padding checks, the tolerant hex
 * reader and its block-wise path. The last one loads the key and IV from environment variables,
 * which are state of the whole process, so each of its cases sets or unsets both first.
 */
#include "orlix_call_process/yipc/ycrytomessage.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <cstdio>
#include <string>

#include "tests/support/chat_client/fake_chat_client.h"

namespace {

using rora_call::YCrytoMessage;

const char* kKeyHex = "000102030405060708090a0b0c0d0e0f";
const char* kIvHex = "f0e0d0c0b0a090807060504030201000";

YCrytoMessage makeCipher() {
  auto s = testsupport::FakeChatClient::testSettings();
  return YCrytoMessage(s.key, s.iv);
}

// Cipher text of `plain` made by the openssl command-line tool, as lowercase hex; empty when
// the tool is not there.
std::string opensslHex(const std::string& plain) {
  // mkstemp() writes the final name over the X's, so this must be a writable array and the command
  // can only be built after the call.
  char path[] = "/tmp/cipher_kat_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return std::string();
  if (write(fd, plain.data(), plain.size()) != static_cast<ssize_t>(plain.size())) return "";
  close(fd);
  // With stderr discarded, a missing tool just gives od no input and the result is empty. The -v
  // makes od print repeated lines in full instead of a '*', which would lose digits.
  std::string command = std::string("openssl enc -aes-128-cbc -K ") + kKeyHex + " -iv " + kIvHex +
                        " -in " + path + " 2>/dev/null | od -An -v -tx1";
  FILE* p = popen(command.c_str(), "r");
  std::string hex;
  if (p) {
    int c;
    // od puts spaces and line ends between the bytes; dropping them leaves the same form encrypt()
    // returns.
    while ((c = fgetc(p)) != EOF)
      if (isxdigit(c)) hex += static_cast<char>(c);
    pclose(p);
  }
  unlink(path);
  return hex;
}

TEST(YCrytoMessageTest, MatchesPrecomputedAnswers) {
  YCrytoMessage cipher = makeCipher();
  EXPECT_EQ(cipher.encrypt(R"({"type": "update", "command": "native-ready"})"),
            "28ea2131a9606be8d8f81f7cd2b541525092c1e32dc4566986b9f24360ffe35a"
            "24fba93a17ec90a35de6eb84909de7b6");
  // Padding is added even to an empty text, so one whole block comes out.
  EXPECT_EQ(cipher.encrypt(""), "6431995611c0a30f53df1710cfc3eb76");
}

TEST(YCrytoMessageTest, MatchesTheOpensslToolBothWays) {
  // Stops the test here when the tool is absent, rather than failing on each size below with an
  // empty expected text.
  ASSERT_FALSE(opensslHex("x").empty()) << "the openssl tool (deps/debian-packages.txt) is needed";
  YCrytoMessage cipher = makeCipher();
  // The sizes sit on and beside the 16-byte block borders, where the padding length changes.
  for (size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 1000u, 70000u}) {
    std::string plain;
    // 131 is odd, so the bytes run through all 256 values before repeating, NUL and values above
    // 0x7f included.
    for (size_t i = 0; i < size; ++i) plain += static_cast<char>((i * 131 + 7) & 0xFF);
    std::string expected = opensslHex(plain);
    EXPECT_EQ(cipher.encrypt(plain), expected) << size;
    std::string back;
    ASSERT_TRUE(cipher.decrypt(expected, back)) << size;
    EXPECT_EQ(back, plain) << size;
  }
}

TEST(YCrytoMessageTest, CipherTextLengths) {
  YCrytoMessage cipher = makeCipher();
  EXPECT_EQ(cipher.encrypt("abc").size(), 32u);
  // A text that fills its block gets a further block of padding: 16 + 16 bytes are 64 digits.
  EXPECT_EQ(cipher.encrypt(std::string(16, 'a')).size(), 64u);
  EXPECT_EQ(cipher.encrypt("").size(), 32u);
  // Each call starts again from the same IV; nothing is chained from the call before.
  EXPECT_EQ(cipher.encrypt("same"), cipher.encrypt("same"));
}

TEST(YCrytoMessageTest, CapitalHexDecryptsLikeLowercase) {
  YCrytoMessage cipher = makeCipher();
  std::string hex = cipher.encrypt("hello");
  std::string upper;
  for (char c : hex) upper += static_cast<char>(toupper(c));
  std::string plain;
  ASSERT_TRUE(cipher.decrypt(upper, plain));
  EXPECT_EQ(plain, "hello");
}

TEST(YCrytoMessageTest, RefusesBadCipherTexts) {
  YCrytoMessage cipher = makeCipher();
  std::string good = cipher.encrypt("hello world");
  std::string bad = good;
  // Changing one digit of the last cipher block scrambles that whole block when it is decrypted,
  // not just one byte.
  bad[bad.size() - 1] = bad.back() == '0' ? '1' : '0';  // breaks the padding (almost always)
  std::string otherKeyText = YCrytoMessage(std::string(16, 'k'), std::string(16, 'i')).encrypt("x");
  struct Case { const char* name; std::string hex; } cases[] = {
      {"empty", ""},
      {"15 bytes", std::string(30, 'a')},
      {"odd digits", good.substr(0, 31)},
      {"not hex", std::string(32, 'z')},
      {"other key", otherKeyText},
      {"bad padding", bad},
  };
  for (const auto& c : cases) {
    // Starts filled, to show that a refused text clears the output instead of leaving old content
    // in it.
    std::string plain = "untouched";
    EXPECT_FALSE(cipher.decrypt(c.hex, plain)) << c.name;
    EXPECT_TRUE(plain.empty()) << c.name;
  }
}

// Two blocks encrypted without padding, so the last bytes are whatever padding the case gives.
TEST(YCrytoMessageTest, PaddingIsCheckedByteByByte) {
  auto settings = testsupport::FakeChatClient::testSettings();
  YCrytoMessage cipher(settings.key, settings.iv);
  // Encrypts by hand because encrypt() would add valid padding of its own. The tail ends a 32-byte
  // text otherwise filled with 'p'.
  auto raw = [&](const std::string& tail) {
    std::string plain = std::string(32 - tail.size(), 'p') + tail;
    // Made anew for each call, since a CBC object carries its last block over into the next text.
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption e(reinterpret_cast<const CryptoPP::byte*>(settings.key.data()),
                                                    16, reinterpret_cast<const CryptoPP::byte*>(settings.iv.data()));
    std::string out(32, '\0');
    e.ProcessData(reinterpret_cast<CryptoPP::byte*>(&out[0]), reinterpret_cast<const CryptoPP::byte*>(plain.data()), 32);
    return YCrytoMessage::toHex(out);
  };
  // length is what remains of the 32 bytes once the padding is cut, so two bytes of 2 leave 30; a
  // refused text leaves 0. In "short run" the last byte asks for two bytes of 2 but a 'p' stands
  // before it, and 0x11 is 17, more than a block.
  struct Case {
    const char* name;
    std::string tail;
    bool ok;
    size_t length;
  } cases[] = {
      {"one byte of 1", "\x01", true, 31},
      {"two bytes of 2", "\x02\x02", true, 30},
      {"a whole block of 16", std::string(16, '\x10'), true, 16},
      {"zero", std::string(1, '\0'), false, 0},
      {"above a block", "\x11", false, 0},
      {"uneven", "\x03\x02", false, 0},
      {"short run", "p\x02", false, 0},
  };
  for (const Case& c : cases) {
    std::string plain = "untouched";
    EXPECT_EQ(c.ok, cipher.decrypt(raw(c.tail), plain)) << c.name;
    EXPECT_EQ(c.length, plain.size()) << c.name;
  }
}

TEST(YCrytoMessageTest, LenientHexReading) {
  // Digits are taken in pairs, and each pair is read as far as it makes sense: "1g" stops at the
  // 'g' and gives 1, "g1" gives 0, " f" skips the space, and "-1" wraps to 0xff. Expected bytes
  // that contain a NUL need an explicit length, or the string would end there.
  struct Case { std::string hex; std::string bytes; } cases[] = {
      {"00ff7A", std::string("\x00\xff\x7a", 3)},
      {"a", "\x0a"},
      {"g1", std::string("\x00", 1)},
      {"1g", "\x01"},
      {" f", "\x0f"},
      {"-1", "\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(YCrytoMessage::fromHex(c.hex), c.bytes) << c.hex;
  EXPECT_EQ(YCrytoMessage::toHex(std::string("\x00\x0f\xf0", 3)), "000ff0");
}

// Long texts are read 32 digits at a time; every block, also one holding a stray character
// anywhere, reads as its digit pairs do one by one.
TEST(YCrytoMessageTest, BlockReadingMatchesPairByPairReading) {
  const char alphabet[] = "0123456789abcdefABCDEF";
  // Mostly the direct neighbours of the digit ranges, such as '/' before '0', ':' after '9' and
  // '`' before 'a', where a range check off by one would show. The others are signs, a space, NUL
  // and bytes with the high bit set.
  const char strays[] = {'g', 'G', ' ', '-', '+', '/', ':', '@', '`', 'z', '\x80', '\xff', '\0'};
  // A fixed seed gives the same texts on every run, so a failure can be repeated from its length
  // and round.
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (size_t length : {31u, 32u, 33u, 64u, 65u, 100u, 257u}) {
    for (int round = 0; round < 40; ++round) {
      std::string hex;
      for (size_t i = 0; i < length; ++i) hex += alphabet[next() % (sizeof(alphabet) - 1)];
      // Round 0 stays free of strays, so plain digits are covered at each length too.
      if (round > 0) hex[next() % length] = strays[next() % sizeof(strays)];
      std::string pairwise;
      // Two digits never fill a 32-digit block, so this takes the pair path only. With an odd
      // length the last call gets a single digit.
      for (size_t i = 0; i < length; i += 2) pairwise += YCrytoMessage::fromHex(hex.substr(i, 2));
      ASSERT_EQ(YCrytoMessage::fromHex(hex), pairwise) << length << " round " << round;
    }
  }
}

TEST(YCrytoMessageTest, SettingsComeFromTheEnvironmentWhichForgetsThem) {
  struct Case {
    const char* name;
    const char* key;  // null: unset
    const char* iv;
    bool ok;
    const char* errorNames;
  };
  const Case cases[] = {
      {"no key", nullptr, kIvHex, false, "ORLIX_PIPE_KEY"},
      {"a short key", "0001020304", kIvHex, false, "ORLIX_PIPE_KEY"},
      {"a key with a non-digit", "000102030405060708090a0b0c0d0e0g", kIvHex, false, "ORLIX_PIPE_KEY"},
      {"an empty IV", kKeyHex, "", false, "ORLIX_PIPE_IV"},
      {"no IV", kKeyHex, nullptr, false, "ORLIX_PIPE_IV"},
      {"both, the IV in capitals", kKeyHex, "F0E0D0C0B0A090807060504030201000", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are put into a known state for each case, as the test process may have been
    // started with them set.
    if (c.key)
      setenv(rora_call::kPipeKeyVariable, c.key, 1);
    else
      unsetenv(rora_call::kPipeKeyVariable);
    if (c.iv)
      setenv(rora_call::kPipeIvVariable, c.iv, 1);
    else
      unsetenv(rora_call::kPipeIvVariable);
    rora_call::PipeCipherSettings s;
    std::string error;
    EXPECT_EQ(rora_call::loadPipeCipherSettings(s, error), c.ok);
    if (c.ok) {
      EXPECT_EQ(s.key, testsupport::FakeChatClient::testSettings().key);
      EXPECT_EQ(s.iv, testsupport::FakeChatClient::testSettings().iv);
    } else {
      EXPECT_NE(error.find(c.errorNames), std::string::npos) << error;
      // A null key cannot be searched for, and an empty one would be found at position 0 of any
      // text.
      if (c.key && *c.key) {
        EXPECT_EQ(error.find(c.key), std::string::npos) << "the value is never shown";
      }
    }
    // Whatever was read is gone, so no child process inherits it.
    EXPECT_EQ(getenv(rora_call::kPipeKeyVariable), nullptr);
    EXPECT_EQ(getenv(rora_call::kPipeIvVariable), nullptr);
  }
}

}  // namespace
