#include "backup_addon/src/backup_v1.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "tests/backup_addon/backup_tools.h"

namespace {

using namespace dbbridge_test;

const std::string kPassword = "correct horse";
const std::string kIv = "\x10\x32\x54\x76\x98\xba\xdc\xfe\x01\x23\x45\x67\x89\xab\xcd\xef";

struct V1Options {
  std::string leading = "\x01\x02\x03\x04";
  std::string digestTail = std::string(32, '\x77');
  std::string iv = kIv;
  // Final short piece; empty means one byte counting the stream's bytes in its last block.
  std::string finalPiece;
  bool withFinalPiece = true;
};

// The file as the writer lays it out: leading field, digest field, IV, the stream encrypted with
// `openssl enc -aes-128-cbc` under the first 16 characters of the password's MD5 text, final piece.
std::string v1File(const std::string& stream, const std::string& password, const V1Options& o = {}) {
  const std::string keyText = md5HexOf(password);
  std::string digest = md5HexOf("database digest");
  for (size_t i = 0; i < 32; ++i) digest[i] ^= keyText[i];
  std::string padded = stream;
  padded.resize((stream.size() + 15) / 16 * 16, '\0');
  std::string file = o.leading + digest + o.digestTail + o.iv +
                     encrypt("aes-128-cbc", keyText.substr(0, 16), o.iv, padded);
  if (o.withFinalPiece)
    file += o.finalPiece.empty() ? std::string(1, static_cast<char>(stream.size() % 16)) : o.finalPiece;
  return file;
}

// An LZMA-alone stream whose header gives the size (the xz tool writes "unknown" and an end mark).
std::string withKnownSize(std::string stream, uint64_t size) {
  for (int i = 0; i < 8; ++i) stream[5 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return stream;
}

class BackupV1Test : public ::testing::Test {
 protected:
  int decode(const std::string& file, const std::string& password = kPassword) {
    writeFile(input(), file);
    message_[0] = '\0';
    return dbbridge::decodeBackupV1(input(), output(), reinterpret_cast<const uint8_t*>(password.data()),
                                    password.size(), message_);
  }
  std::string input() const { return dir_.file("backup.db.enc"); }
  std::string output() const { return dir_.file("chat.db"); }

  TempDir dir_;
  char message_[dbbridge::kBackupV1MessageSize];
};

TEST_F(BackupV1Test, RestoresAcrossManyBatches) {
  const std::string db = sampleBytes(700000, 11);
  const std::string stream = lzmaAloneCompress(db);
  ASSERT_GT(stream.size(), 3 * 65536u);
  testing::internal::CaptureStdout();
  int code = decode(v1File(stream, kPassword));
  std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(code, 0) << message_;
  EXPECT_EQ(readFile(output()), db);
  // The digest text is not printed: with the file it would give away the key text.
  EXPECT_EQ(printed, "MD5 read from encrypted file: \n");
  EXPECT_EQ(listFolder(dir_.path()), (std::vector<std::string>{"backup.db.enc", "chat.db"}));
}

TEST_F(BackupV1Test, SizeKnownOrUnknown) {
  for (size_t n : {1u, 15u, 16u, 17u, 65536u, 200003u}) {
    const std::string db = sampleBytes(n, static_cast<uint32_t>(n));
    const std::string unknown = lzmaAloneCompress(db);
    ASSERT_EQ(unknown.substr(5, 8), std::string(8, '\xff'));
    EXPECT_EQ(decode(v1File(unknown, kPassword)), 0) << n << " " << message_;
    EXPECT_EQ(readFile(output()), db) << n;
    EXPECT_EQ(decode(v1File(withKnownSize(unknown, n), kPassword)), 0) << n << " " << message_;
    EXPECT_EQ(readFile(output()), db) << n;
  }
}

TEST_F(BackupV1Test, LeadingAndDigestFieldsAreNotInterpreted) {
  const std::string db = sampleBytes(5000, 12);
  const std::string stream = lzmaAloneCompress(db);
  V1Options other;
  other.leading = "\xff\xff\xff\xff";
  other.digestTail = std::string(32, '\0');
  EXPECT_EQ(decode(v1File(stream, kPassword)), 0);
  EXPECT_EQ(readFile(output()), db);
  std::string file = v1File(stream, kPassword, other);
  for (size_t i = 4; i < 36; ++i) file[i] = static_cast<char>(i);  // any digest text
  EXPECT_EQ(decode(file), 0);
  EXPECT_EQ(readFile(output()), db);
}

TEST_F(BackupV1Test, FinalPieceCountsTheLastBlock) {
  // A stream that fills its last block needs all 16 bytes (count 0); cut to 5 it is incomplete.
  // Each search starts at the first seed that fits with xz 5.4 (another version searches on from there:
  // every step runs xz).
  std::string db, stream;
  for (uint32_t seed = 204;; ++seed) {
    db = sampleBytes(3000 + seed, seed);
    stream = lzmaAloneCompress(db);
    if (stream.size() % 16 == 0) break;
  }
  V1Options o;
  for (std::string piece : {std::string("\x00", 1), std::string("\xf0\x99\x99"), std::string("\x10")}) {
    o.finalPiece = piece;
    EXPECT_EQ(decode(v1File(stream, kPassword, o)), 0) << hex(piece) << " " << message_;
    EXPECT_EQ(readFile(output()), db);
  }
  o.finalPiece = "\x05";
  EXPECT_EQ(decode(v1File(stream, kPassword, o)), dbbridge::kDecodeTruncated);

  // A stream with 5 bytes in its last block: count 5 (or any byte whose low bits are 5) is enough.
  for (uint32_t seed = 210;; ++seed) {
    db = sampleBytes(3000 + seed, seed);
    stream = lzmaAloneCompress(db);
    if (stream.size() % 16 == 5) break;
  }
  for (std::string piece : {std::string("\x05"), std::string("\xa5\x00")}) {
    o.finalPiece = piece;
    EXPECT_EQ(decode(v1File(stream, kPassword, o)), 0) << hex(piece) << " " << message_;
    EXPECT_EQ(readFile(output()), db);
  }
}

TEST_F(BackupV1Test, FailureTable) {
  const std::string stream = lzmaAloneCompress(sampleBytes(40000, 15));
  const std::string good = v1File(stream, kPassword);
  struct Case {
    const char* name;
    std::function<std::string()> file;
    int code;
    std::string message;
    std::string password = kPassword;
  } cases[] = {
      {"empty password", [&] { return good; }, -1, "Password can not empty. FAIL", ""},
      {"password starting with a zero byte", [&] { return good; }, -1, "Password can not empty. FAIL",
       std::string("\0abc", 4)},
      {"3 bytes", [&] { return good.substr(0, 3); }, -3, ""},
      {"50 bytes", [&] { return good.substr(0, 50); }, -4, ""},
      {"70 bytes", [&] { return good.substr(0, 70); }, -5, ""},
      {"84 bytes", [&] { return good.substr(0, 84); }, -6, ""},
      {"size 0", [&] { return v1File(withKnownSize(stream, 0), kPassword); }, -8, ""},
      {"properties above 224", [&] { std::string s = stream; s[0] = '\xe1'; return v1File(s, kPassword); }, -4, ""},
      {"properties of 224 with lc+lp above 4",
       [&] { std::string s = stream; s[0] = '\xe0'; return v1File(s, kPassword); }, -4, ""},
      {"broken range coder start",
       [&] { V1Options o; o.iv[13] ^= 0x40; std::string f = v1File(stream, kPassword, o); f.replace(68, 16, kIv); return f; },
       dbbridge::kDecodeDataError, "Res != SZ_OK"},
      {"stream cut short", [&] { return v1File(stream.substr(0, stream.size() / 2), kPassword); },
       dbbridge::kDecodeTruncated, "Z_ERROR_DATA"},
      {"no final piece",
       [&] { V1Options o; o.withFinalPiece = false; return v1File(stream, kPassword, o); },
       dbbridge::kDecodeTruncated, "Z_ERROR_DATA"},
      {"known size larger than the data", [&] { return v1File(withKnownSize(stream, 40001), kPassword); },
       dbbridge::kDecodeDataError, "Res != SZ_OK"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.file(), c.password), c.code) << c.name;
    EXPECT_EQ(std::string(message_), c.message) << c.name;
    EXPECT_FALSE(fileExists(output())) << c.name;
    EXPECT_EQ(listFolder(dir_.path()), std::vector<std::string>{"backup.db.enc"}) << c.name;
  }
}

TEST_F(BackupV1Test, BrokenFilesNeverSucceed) {
  const std::string good = v1File(lzmaAloneCompress(sampleBytes(40000, 20)), kPassword);
  // A partial first block, a wrong password, or a file cut anywhere.
  EXPECT_NE(decode(good.substr(0, 90)), 0);
  EXPECT_NE(decode(good, "wrong"), 0);
  for (size_t cut = 85; cut < good.size(); cut += 997) EXPECT_NE(decode(good.substr(0, cut)), 0) << cut;
  EXPECT_FALSE(fileExists(output()));
}

TEST_F(BackupV1Test, PathFailures) {
  const uint8_t* pw = reinterpret_cast<const uint8_t*>(kPassword.data());
  EXPECT_EQ(dbbridge::decodeBackupV1("", output(), pw, kPassword.size(), message_), -1);
  EXPECT_STREQ(message_, "Input & output file path can not empty. FAIL");
  EXPECT_EQ(dbbridge::decodeBackupV1(input(), "", pw, kPassword.size(), message_), -1);
  EXPECT_STREQ(message_, "Input & output file path can not empty. FAIL");
  EXPECT_EQ(dbbridge::decodeBackupV1(dir_.file("missing"), output(), pw, kPassword.size(), message_), -2);
  EXPECT_STREQ(message_, "Can't access input file. FAIL");

  writeFile(input(), v1File(lzmaAloneCompress("abc"), kPassword));
  for (std::string out : {dir_.file("no/such/folder/chat.db"), dir_.path(), output() + std::string("\0x", 2)}) {
    message_[0] = '\0';
    testing::internal::CaptureStdout();
    int code = dbbridge::decodeBackupV1(input(), out, pw, kPassword.size(), message_);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, -2) << out;
    EXPECT_STREQ(message_, "") << out;
    EXPECT_EQ(printed, "Decode FAIL: can not open output file\n") << out;
  }
  EXPECT_EQ(listFolder(dir_.path()), std::vector<std::string>{"backup.db.enc"});
}

TEST_F(BackupV1Test, FailureKeepsTheExistingOutput) {
  const std::string stream = lzmaAloneCompress(sampleBytes(100000, 16));
  writeFile(output(), "the database restored last week");
  EXPECT_NE(decode(v1File(stream, kPassword), "wrong password"), 0);
  EXPECT_NE(decode(v1File(stream.substr(0, 30000), kPassword)), 0);
  EXPECT_EQ(readFile(output()), "the database restored last week");
  EXPECT_EQ(listFolder(dir_.path()), (std::vector<std::string>{"backup.db.enc", "chat.db"}));
}

TEST_F(BackupV1Test, SuccessReplacesTheOutputKeepingItsMode) {
  const std::string db = sampleBytes(20000, 17);
  writeFile(output(), "old");
  chmod(output().c_str(), 0640);
  EXPECT_EQ(decode(v1File(lzmaAloneCompress(db), kPassword)), 0);
  EXPECT_EQ(readFile(output()), db);
  struct stat st;
  ASSERT_EQ(stat(output().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(BackupV1Test, OutputMayBeTheInput) {
  const std::string db = sampleBytes(90000, 18);
  writeFile(input(), v1File(lzmaAloneCompress(db), kPassword));
  EXPECT_EQ(dbbridge::decodeBackupV1(input(), input(), reinterpret_cast<const uint8_t*>(kPassword.data()),
                                     kPassword.size(), message_), 0);
  EXPECT_EQ(readFile(input()), db);
}

TEST_F(BackupV1Test, ShortWriteIsReported) {
  writeFile(input(), v1File(lzmaAloneCompress(sampleBytes(300000, 19)), kPassword));
  // In a child limited to small files, so that the output cannot take the decoded bytes.
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    char message[dbbridge::kBackupV1MessageSize] = {0};
    int code = dbbridge::decodeBackupV1(input(), output(), reinterpret_cast<const uint8_t*>(kPassword.data()),
                                        kPassword.size(), message);
    _exit(code == -7 && std::string(message) == "Can't write to output. FAIL" ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fileExists(output()));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(BackupV1Test, DecoderOutOfMemoryIsMinusTwo) {
  // A 4 GiB dictionary in a child whose address space is limited to 1 GiB.
  std::string stream = lzmaAloneCompress(sampleBytes(1000, 21));
  stream.replace(1, 4, std::string(4, '\xff'));
  writeFile(input(), v1File(stream, kPassword));
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit limit = {1ul << 30, 1ul << 30};
    setrlimit(RLIMIT_AS, &limit);
    char message[dbbridge::kBackupV1MessageSize] = {0};
    int code = dbbridge::decodeBackupV1(input(), output(), reinterpret_cast<const uint8_t*>(kPassword.data()),
                                        kPassword.size(), message);
    _exit(code == -2 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fileExists(output()));
}
#endif

TEST(Md5HexTest, MatchesOpenssl) {
  for (std::string text : {std::string(""), std::string("abc"), std::string("\0\xff", 2)}) {
    EXPECT_EQ(dbbridge::md5Hex(reinterpret_cast<const uint8_t*>(text.data()), text.size()), md5HexOf(text));
  }
  EXPECT_EQ(dbbridge::md5Hex(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
