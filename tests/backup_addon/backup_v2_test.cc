#include "backup_addon/src/backup_v2.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "backup_addon/src/file_io.h"
#include "tests/backup_addon/backup_tools.h"

namespace {

using namespace dbbridge_test;
using dbbridge::restoreArchive;

const std::string kKey = "0123456789abcdef0123456789ABCDEF";

struct Carried {
  std::string name;
  std::string bytes;
};

std::string fileList(const std::vector<Carried>& files) {
  std::string list = be32(static_cast<uint32_t>(files.size()));
  for (const Carried& f : files)
    list += be32(static_cast<uint32_t>(f.name.size())) + f.name + be32(static_cast<uint32_t>(f.bytes.size()));
  return list;
}

std::string joined(const std::vector<Carried>& files) {
  std::string all;
  for (const Carried& f : files) all += f.bytes;
  return all;
}

// "YDB4.0", L, XXH32 (from xxhsum) and `body` (what follows offset 14); `filler` lies after L.
std::string content(const std::string& body, const std::string& filler = "") {
  return "YDB4.0" + be32(static_cast<uint32_t>(14 + body.size())) + be32(xxh32(body)) + body + filler;
}

std::string archiveOf(const std::vector<Carried>& files) {
  return content(fileList(files) + xzCompress(joined(files)));
}

// Each 64 KiB segment through `openssl enc -aes-256-cbc` with a zero IV; the content is first
// filled up to whole blocks (bytes after L are ignored).
std::string encryptArchive(std::string plain, const std::string& key = kKey) {
  plain.resize((plain.size() + 15) / 16 * 16, '\0');
  std::string keyBytes = key.substr(0, 32);
  keyBytes.resize(32, '\0');
  std::string out;
  for (size_t at = 0; at < plain.size(); at += 65536)
    out += encrypt("aes-256-cbc", keyBytes, std::string(16, '\0'), plain.substr(at, 65536));
  return out;
}

class BackupV2Test : public ::testing::Test {
 protected:
  // Restores `archive` (written to a file) into out/; returns the code.
  int restore(const std::string& archive, const std::string& key = kKey) {
    writeFile(input(), archive);
    return restoreArchive(input(), folder(), key, failure_);
  }
  std::string input() const { return dir_.file("backup.bin"); }
  std::string folder() const { return dir_.file("out") + "/"; }
  void SetUp() override { mkdir(folder().c_str(), 0755); }

  TempDir dir_;
  std::string failure_;
};

TEST_F(BackupV2Test, RestoresFilesAcrossSegmentsByteForByte) {
  std::vector<Carried> files = {
      {"chat.db", sampleBytes(600000, 1)},
      {"empty.log", ""},
      {"chat.db-wal", sampleBytes(70000, 2)},
      {"t", "tiny!"},
  };
  std::string archive = encryptArchive(archiveOf(files));
  ASSERT_GT(archive.size(), 2 * 65536u);  // several segments
  testing::internal::CaptureStdout();
  int code = restore(archive);
  std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_EQ(code, 0) << failure_;
  EXPECT_EQ(failure_, "");
  for (const Carried& f : files) EXPECT_EQ(readFile(folder() + f.name), f.bytes) << f.name;
  EXPECT_EQ(listFolder(folder()), (std::vector<std::string>{"chat.db", "chat.db-wal", "empty.log", "t"}));
  std::string expected;
  for (const Carried& f : files) expected += "found file: " + folder() + f.name + "\n";
  expected += "start decompress\nlist_files.size(): 4\n";
  EXPECT_EQ(printed, expected);
}

TEST_F(BackupV2Test, KeyIsCutOrZeroFilledToThirtyTwoBytes) {
  std::vector<Carried> files = {{"a", "alpha"}};
  for (std::string key : {std::string("short"), kKey + "ignored tail", std::string("k\0y", 3)}) {
    failure_.clear();
    EXPECT_EQ(restore(encryptArchive(archiveOf(files), key), key), 0) << failure_;
    EXPECT_EQ(readFile(folder() + "a"), "alpha");
  }
}

TEST_F(BackupV2Test, FailureTable) {
  const std::vector<Carried> one = {{"a.db", "0123456789"}};
  const std::string good = archiveOf(one);
  struct Case {
    const char* name;
    std::function<std::string()> archive;
    int code;
    std::string text;
    std::string key = kKey;
    int otherCode = 1;  // a second outcome the row accepts, with its text
    std::string otherText{};
  } cases[] = {
      // Rows with an empty key read plain content, so that it can end anywhere.
      {"wrong key", [&] { return encryptArchive(good, "another key"); }, -110, "invalid signature"},
      {"not this format", [&] { return encryptArchive("YDB3.9" + good.substr(6)); }, -110, "invalid signature"},
      {"plain content read with a key", [&] { return good; }, -110, "invalid signature"},
      {"L of 13", [&] { return encryptArchive("YDB4.0" + be32(13) + good.substr(10)); }, -112, "invalid hash data length"},
      {"L unreadable", [&] { return std::string("YDB4.0\x01\x02"); }, -112, "invalid hash data length", ""},
      {"checksum", [&] { std::string c = good; c[13] ^= 1; return encryptArchive(c); }, -102, "checksum mismatch"},
      {"content changed", [&] { std::string c = good; c.back() ^= 1; return encryptArchive(c); }, -102, "checksum mismatch"},
      {"name length 129", [&] { return encryptArchive(content(be32(1) + be32(129) + std::string(129, 'n') + be32(1) + "xz")); },
       -103, "read header fail. error:-2"},
      {"name of 200", [&] { return encryptArchive(content(be32(1) + be32(200) + std::string(200, 'n') + be32(1) + "xz")); },
       -103, "read header fail. error:-2"},
      {"size 2000000001", [&] { return encryptArchive(content(be32(1) + be32(1) + "a" + be32(2000000001u) + "xz")); },
       -103, "read header fail. error:-5"},
      {"name length cut", [&] { return content(be32(1) + std::string(2, '\0')); }, -103, "read header fail. error:-1", ""},
      {"name cut", [&] { return content(be32(1) + be32(9) + "abc"); }, -103, "read header fail. error:-3", ""},
      {"size cut", [&] { return content(be32(1) + be32(1) + "a" + std::string(2, '\0')); }, -103, "read header fail. error:-4", ""},
      {"ends after N", [&] { return content(be32(1)); }, -104, "EOF while restoring", ""},
      {"ends after the list", [&] { return content(fileList(one)); }, -104, "EOF while restoring", ""},
      {"N unreadable", [&] { return content(""); }, -104, "EOF while restoring", ""},
      {"broken xz", [&] { return encryptArchive(content(fileList(one) + "this is not xz at all")); }, -5, "decompress fail"},
      {"no stream bytes inside L",
       [&] { std::string body = fileList(one); return encryptArchive(content(body, xzCompress("0123456789"))); }, -5,
       "decompress fail"},
      // Cipher bytes taken as L fail the length test when L - 14 is negative, else the checksum.
      {"encrypted file read as plain", [&] { return encryptArchive(good); }, -102, "checksum mismatch", "", -112,
       "invalid hash data length"},
  };
  for (const Case& c : cases) {
    failure_.clear();
    int code = restore(c.archive(), c.key);
    if (code == c.otherCode) {
      EXPECT_EQ(failure_, c.otherText) << c.name;
      continue;
    }
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(failure_, c.text) << c.name;
  }
}

TEST_F(BackupV2Test, InputAndOutputFailures) {
  EXPECT_EQ(restoreArchive(dir_.file("missing"), folder(), kKey, failure_), -1);
  EXPECT_EQ(failure_, "can't open input file");
  failure_.clear();
  EXPECT_EQ(restoreArchive(folder(), folder(), kKey, failure_), -1);  // a folder is no input file
  failure_.clear();
  EXPECT_EQ(restoreArchive(input() + std::string("\0x", 2), folder(), kKey, failure_), -1);

  writeFile(input(), encryptArchive(archiveOf({{"a", "x"}})));
  failure_.clear();
  EXPECT_EQ(restoreArchive(input(), dir_.file("no/such/folder/"), kKey, failure_), -5);
  EXPECT_EQ(failure_, "decompress fail");
}

TEST_F(BackupV2Test, WrongKeyLeavesTheInputUnchanged) {
  const std::string archive = encryptArchive(archiveOf({{"a", sampleBytes(100000, 3)}}));
  EXPECT_EQ(restore(archive, "not the key"), -110);
  EXPECT_EQ(readFile(input()), archive);
  EXPECT_TRUE(listFolder(folder()).empty());
}

TEST_F(BackupV2Test, EntryNamesLeavingTheFolderAreRefused) {
  struct Case {
    std::string name;
    bool accepted;
  } cases[] = {
      {"db/../../evil", false}, {"../evil", false}, {"..", false}, {"a/..", false},
      {"..\\evil", false},      {"/tmp/evil", false}, {"\\evil", false}, {"C:evil", false},
      {"c:\\evil", false},      {std::string("a\0b", 3), false}, {std::string("\0", 1), false},
      {"..evil", true},         {"evil..", true},     {"a.b", true},     {"...", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dbbridge::isSafeEntryName(c.name), c.accepted) << c.name;
    if (c.accepted) continue;
    failure_.clear();
    EXPECT_EQ(restore(encryptArchive(archiveOf({{"ok", "fine"}, {c.name, "evil"}}))), -103) << c.name;
    EXPECT_EQ(failure_, "read header fail. error:-6") << c.name;
    EXPECT_TRUE(listFolder(folder()).empty()) << c.name;  // refused before anything is written
  }
  EXPECT_FALSE(fileExists(dir_.file("evil")));
  EXPECT_EQ(listFolder(dir_.path()), (std::vector<std::string>{"backup.bin", "out"}));
}

TEST_F(BackupV2Test, PlainArchiveWithAnEmptyKey) {
  std::vector<Carried> files = {{"plain.db", sampleBytes(5000, 4)}};
  EXPECT_EQ(restore(archiveOf(files), ""), 0) << failure_;
  EXPECT_EQ(readFile(folder() + "plain.db"), files[0].bytes);
  // No magic check without a key: only the length and the checksum guard it.
  std::string noMagic = "XXXXXX" + archiveOf(files).substr(6);
  EXPECT_EQ(restore(noMagic, ""), 0) << failure_;
}

TEST_F(BackupV2Test, LengthBoundsOfTheHeader) {
  // L of exactly 14 hashes no bytes; with N of 0 nothing is written.
  std::string empty = "YDB4.0" + be32(14) + be32(xxh32("")) + be32(0);
  ASSERT_EQ(xxh32(""), 0x02CC5D05u);
  EXPECT_EQ(restore(encryptArchive(empty)), 0) << failure_;
  EXPECT_TRUE(listFolder(folder()).empty());

  // Name length 128 and size 2,000,000,000 are accepted (the stream simply ends early).
  std::string name(128, 'n');
  std::string body = be32(1) + be32(128) + name + be32(2000000000u) + xzCompress("short");
  failure_.clear();
  EXPECT_EQ(restore(encryptArchive(content(body))), 0) << failure_;
  EXPECT_EQ(readFile(folder() + name), "short");
}

TEST_F(BackupV2Test, LengthIsCheckedAsASignedDifference) {
  // L - 14 is taken as a signed 32-bit number: from 0x8000000E up it is negative and refused.
  // The checksum covers the body, so an accepted L reads the body up to the content's end.
  std::vector<Carried> files = {{"db", "payload"}};
  std::string body = fileList(files) + xzCompress(joined(files));
  struct Case {
    uint32_t length;
    int code;
  } cases[] = {{0, -112}, {13, -112}, {0x8000000Eu, -112}, {0x90000000u, -112}, {0xFFFFFFFFu, -112},
               {0x8000000Du, 0}, {static_cast<uint32_t>(14 + body.size()), 0}};
  for (const Case& c : cases) {
    failure_.clear();
    // The encryption fills the content up to whole blocks; an L past the end hashes that filler.
    std::string filler((16 - (14 + body.size()) % 16) % 16, '\0');
    uint32_t sum = c.length == 14 + body.size() ? xxh32(body) : xxh32(body + filler);
    std::string archive = "YDB4.0" + be32(c.length) + be32(sum) + body;
    EXPECT_EQ(restore(encryptArchive(archive)), c.code) << std::hex << c.length << ": " << failure_;
    if (c.code == 0) {
      EXPECT_EQ(readFile(folder() + "db"), "payload") << std::hex << c.length;
      unlink((folder() + "db").c_str());
    } else {
      EXPECT_EQ(failure_, "invalid hash data length") << std::hex << c.length;
      EXPECT_FALSE(fileExists(folder() + "db")) << std::hex << c.length;
    }
  }
}

TEST_F(BackupV2Test, FolderWithoutSeparatorPrefixesTheNames) {
  writeFile(input(), encryptArchive(archiveOf({{"-chat.db", "abc"}})));
  EXPECT_EQ(restoreArchive(input(), dir_.file("out"), kKey, failure_), 0) << failure_;
  EXPECT_EQ(readFile(dir_.file("out-chat.db")), "abc");
  EXPECT_TRUE(listFolder(folder()).empty());
}

TEST_F(BackupV2Test, ManySmallFilesInOneDecodedBuffer) {
  for (size_t count : {3u, 4u, 50u, 2000u}) {
    std::vector<Carried> files;
    for (size_t i = 0; i < count; ++i)
      files.push_back({"f" + std::to_string(count) + "_" + std::to_string(i), sampleBytes(10, static_cast<uint32_t>(i))});
    failure_.clear();
    ASSERT_EQ(restore(encryptArchive(archiveOf(files))), 0) << count << ": " << failure_;
    for (const Carried& f : files) ASSERT_EQ(readFile(folder() + f.name), f.bytes) << f.name;
  }
}

TEST_F(BackupV2Test, StreamShorterThanTheList) {
  std::string body = fileList({{"a", "0123456789"}, {"b", "abcdef"}, {"c", "never"}}) + xzCompress("0123456789abc");
  EXPECT_EQ(restore(encryptArchive(content(body))), 0) << failure_;
  EXPECT_EQ(readFile(folder() + "a"), "0123456789");
  EXPECT_EQ(readFile(folder() + "b"), "abc");
  EXPECT_FALSE(fileExists(folder() + "c"));
}

TEST_F(BackupV2Test, ConcatenatedStreamsFillerAndSurplusBytes) {
  std::vector<Carried> files = {{"a", sampleBytes(90000, 5)}, {"b", sampleBytes(1000, 6)}};
  // Two XZ streams, surplus decoded bytes after the last file, and garbage filler after L.
  std::string stream = xzCompress(files[0].bytes.substr(0, 50000)) +
                       xzCompress(files[0].bytes.substr(50000) + files[1].bytes + "surplus");
  std::string archive = content(fileList(files) + stream, std::string(40, '\x5a'));
  EXPECT_EQ(restore(encryptArchive(archive)), 0) << failure_;
  EXPECT_EQ(readFile(folder() + "a"), files[0].bytes);
  EXPECT_EQ(readFile(folder() + "b"), files[1].bytes);
}

TEST_F(BackupV2Test, ZeroFilesAndEmptyInput) {
  EXPECT_EQ(restore(encryptArchive(content(be32(0) + xzCompress("")))), 0) << failure_;
  EXPECT_TRUE(listFolder(folder()).empty());
  failure_.clear();
  // An empty file decrypts to empty content, which has no length.
  EXPECT_EQ(restore(""), -112);
  EXPECT_EQ(failure_, "invalid hash data length");
}

TEST_F(BackupV2Test, DecryptedContentLeavesNoFileBehind) {
  EXPECT_EQ(restore(encryptArchive(archiveOf({{"a", sampleBytes(200000, 7)}}))), 0) << failure_;
  EXPECT_EQ(listFolder(folder()), std::vector<std::string>{"a"});
  EXPECT_EQ(listFolder(dir_.path()), (std::vector<std::string>{"backup.bin", "out"}));
  failure_.clear();
  EXPECT_EQ(restore(encryptArchive(content(fileList({{"b", "x"}}) + "broken"))), -5);
  EXPECT_EQ(listFolder(dir_.path()), (std::vector<std::string>{"backup.bin", "out"}));
}

TEST(PrivateTempFileTest, IsOwnerOnlyAndUnnamed) {
  TempDir dir;
  dbbridge::FileHandle f = dbbridge::createPrivateTempFile(dir.path() + "/");
  ASSERT_TRUE(f.valid());
  struct stat st;
  ASSERT_EQ(fstat(f.get(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_TRUE(listFolder(dir.path()).empty());
  // A folder that cannot hold it falls back to the system's temporary folder.
  dbbridge::FileHandle g = dbbridge::createPrivateTempFile(dir.path() + "/missing/");
  EXPECT_TRUE(g.valid());
}

TEST(ParentFolderTest, OfPrefixes) {
  EXPECT_EQ(dbbridge::parentFolderOf("/a/b/"), "/a/b/");
  EXPECT_EQ(dbbridge::parentFolderOf("/a/b"), "/a/");
  EXPECT_EQ(dbbridge::parentFolderOf("b"), "./");
}

}  // namespace
