#include "kestro_process/source/ui/control/participant/namesearch.h"

#include <gtest/gtest.h>

namespace kestro_native {
namespace {

TEST(NameSearchTest, EveryWordOccursWithAccentsAndCaseIgnored) {
  struct Case {
    const char* name;
    const char* query;
    bool match;
  } cases[] = {
      {"Nguyễn Văn A", "nguyen", true},
      {"Nguyễn Văn A", "NGUYEN VAN", true},
      {"Nguyễn Văn A", "VAN a", true},
      {"Nguyễn Văn A", "a van", true},  // any order
      {"Nguyễn Văn A", "van  a", true},
      {"Nguyễn Văn A", "nguyễn", true},
      {"Nguyễn Văn A", "nguyen b", false},  // every word must occur
      {"Nguyễn Văn A", "nguyenvan", false},
      {"Đức Dũng", "duc dung", true},
      {"Đạt", "ĐẠT", true},
      {"dat", "ĐẠT", true},
      {"Trần Thị Bích", "bich", true},
      {"Trần Thị Bích", "tram", false},
      {"Lê Hoàng", "", true},
      {"Lê Hoàng", "   ", true},
      {"Phạm Quỳnh", "quynh", true},
      {"Phạm Quỳnh", "ngoc", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nameMatches(QString::fromUtf8(c.name), QString::fromUtf8(c.query)), c.match) << c.name << " / " << c.query;
  }
}

TEST(NameSearchTest, KeyIsFoldedLowerCaseOfTheSameLength) {
  EXPECT_EQ(searchKey(QString::fromUtf8("Nguyễn Văn Ánh ĐẠT")), "nguyen van anh dat");
  EXPECT_EQ(searchKey(QString::fromUtf8("Émile")), "emile");
  EXPECT_EQ(searchKey(QString::fromUtf8(" Đặng  Thùy ")), " dang  thuy ");
  EXPECT_LT(searchKey("anna"), searchKey("Bob"));
  EXPECT_LT(searchKey("Bob"), searchKey(QString::fromUtf8("Émile")));
}

}  // namespace
}  // namespace kestro_native
