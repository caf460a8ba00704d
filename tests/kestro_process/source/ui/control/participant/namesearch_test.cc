#include "kestro_process/source/ui/control/participant/namesearch.h"

#include <gtest/gtest.h>

namespace kestro_native {
namespace {

TEST(NameSearchTest, AccentsAndCaseAreIgnored) {
  struct Case {
    const char* name;
    const char* query;
    bool match;
  } cases[] = {
      {"Nguyễn Văn A", "nguyen", true},
      {"Nguyễn Văn A", "NGUYEN VAN", true},
      {"Nguyễn Văn A", "van  a", true},
      {"Nguyễn Văn A", "nguyễn", true},
      {"Đức Dũng", "duc dung", true},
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
  EXPECT_EQ(searchKey(QString::fromUtf8("  Đặng   Thùy ")), "dang thuy");
}

}  // namespace
}  // namespace kestro_native
