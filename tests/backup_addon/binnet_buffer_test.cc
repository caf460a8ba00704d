#include "backup_addon/src/binnet_buffer.h"

#include <gtest/gtest.h>

#include "tests/backup_addon/backup_tools.h"

namespace {

using dbbridge::BinNetAssertion;
using dbbridge::BinNetBuffer;
using dbbridge_test::be32;

std::string entry(uint32_t id, const std::string& value) {
  return be32(id) + be32(static_cast<uint32_t>(value.size())) + value;
}

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The assertion text a parse raises, or "" when it succeeds.
std::string parseOutcome(const std::string& record) {
  BinNetBuffer b;
  try {
    b.parse(bytes(record), record.size());
  } catch (const BinNetAssertion& e) {
    return e.what();
  }
  return "";
}

TEST(BinNetBufferTest, MalformedRecordsRaiseTheirAssertion) {
  const std::string kOffset = "ASSERT : 'offset + sizeof(int) < buffersize'";
  struct Case {
    const char* name;
    std::string record;
    std::string assertion;
  } cases[] = {
      {"one entry", entry(7, "abc"), ""},
      {"two entries", entry(7, "abc") + entry(9, "x"), ""},
      {"empty value not last", entry(7, "") + entry(9, "x"), ""},
      {"seven bytes", std::string(7, '\x01'), kOffset},
      {"four bytes", std::string(4, '\x01'), kOffset},
      {"eight bytes: no value byte", be32(1) + be32(0), kOffset},
      {"last entry empty", entry(7, "abc") + entry(9, ""), kOffset},
      {"negative length", be32(1) + be32(0x80000000u) + "xyz", "ASSERT : 'length>=0'"},
      {"length -1", be32(1) + be32(0xFFFFFFFFu) + "xyz", "ASSERT : 'length>=0'"},
      {"length one past the end", be32(1) + be32(4) + "xyz", "ASSERT : 'offset + length <= buffersize'"},
      {"huge length", be32(1) + be32(0x7FFFFFFFu) + "xyz", "ASSERT : 'offset + length <= buffersize'"},
      {"trailing partial id", entry(7, "abc") + "\x01\x02", kOffset},
  };
  for (const Case& c : cases) EXPECT_EQ(parseOutcome(c.record), c.assertion) << c.name;
}

TEST(BinNetBufferTest, EmptyOrRepeatedParse) {
  BinNetBuffer b;
  EXPECT_FALSE(b.parse(nullptr, 10));
  const std::string none;
  EXPECT_THROW(
      {
        try {
          b.parse(bytes(none), 0);
        } catch (const BinNetAssertion& e) {
          EXPECT_STREQ(e.what(), "ASSERT : 'buffersize>0'");
          throw;
        }
      },
      BinNetAssertion);
  const std::string r = entry(1, "a");
  EXPECT_TRUE(b.parse(bytes(r), r.size()));
  EXPECT_FALSE(b.parse(bytes(r), r.size()));  // already filled
}

TEST(BinNetBufferTest, ReadsFieldsFromTheFirstEntryOfAnId) {
  const std::string record = entry(3, "\xff\xff\xff\xff") + entry(4, std::string("\0\0\0\x2a\x99", 5)) +
                             entry(5, std::string("\x80\0\0\0\0\0\0\x01", 8)) + entry(6, "first") +
                             entry(3, std::string("\0\0\0\x01", 4)) + entry(6, "second") + entry(8, "") +
                             entry(9, "z");
  BinNetBuffer b;
  ASSERT_TRUE(b.parse(bytes(record), record.size()));
  EXPECT_EQ(b.ids(), (std::vector<uint32_t>{3, 4, 5, 6, 3, 6, 8, 9}));
  int32_t i32 = 0;
  EXPECT_TRUE(b.readInt32(3, i32));
  EXPECT_EQ(i32, -1);
  EXPECT_TRUE(b.readInt32(4, i32));
  EXPECT_EQ(i32, 42);  // a longer value is read from its first four bytes
  int64_t i64 = 0;
  EXPECT_TRUE(b.readInt64(5, i64));
  EXPECT_EQ(i64, INT64_MIN + 1);
  EXPECT_FALSE(b.readInt32(77, i32));
  EXPECT_FALSE(b.readInt64(77, i64));
  EXPECT_EQ(b.readString(6), "first");
  EXPECT_EQ(b.readString(77), "");
  try {
    b.readString(8);
    ADD_FAILURE() << "an empty value must raise";
  } catch (const BinNetAssertion& e) {
    EXPECT_STREQ(e.what(), "ASSERT : 'length>0'");
  }
  auto sixes = b.entriesOf(6);
  ASSERT_EQ(sixes.size(), 2u);
  EXPECT_EQ(sixes[0]->value, "first");
  EXPECT_EQ(sixes[1]->value, "second");
  EXPECT_EQ(sixes[1]->length, 6);
  EXPECT_TRUE(b.entriesOf(77).empty());
}

TEST(BinNetBufferTest, KeepsItsOwnCopyOfTheBytes) {
  std::string record = entry(1, "abc") + entry(2, "z");
  BinNetBuffer b;
  ASSERT_TRUE(b.parse(bytes(record), record.size()));
  record.assign(record.size(), 'X');
  EXPECT_EQ(b.readString(1), "abc");
}

}  // namespace
