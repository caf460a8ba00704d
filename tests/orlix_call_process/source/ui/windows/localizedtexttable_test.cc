/*
 * Checks a table of texts in two languages, with ids 0 to 213, from its completeness through
 * formatting to the help link that text() fills into some entries. The language and the help
 * origin are static state shared by the whole process, so the fixture resets them around each
 * test, and a test that wants English selects it first. text() and format() follow the current
 * language, while textFor() takes a language code with each call and leaves the current language
 * as it is.
 */
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using rora_call::LocalizedTextTable;

// Puts the static state back, because no object owns it and a language or origin set by one test
// would otherwise still hold in the next.
class LocalizedTextTableTest : public ::testing::Test {
 protected:
  void SetUp() override { LocalizedTextTable::setLanguage(0); }
  void TearDown() override {
    LocalizedTextTable::setLanguage(0);
    // A refused origin returns false and keeps the old one, so the result is checked; otherwise a
    // later test could run with a leftover link.
    ASSERT_TRUE(LocalizedTextTable::setHelpOrigin("https://help.orlix.invalid"));
  }
};

TEST_F(LocalizedTextTableTest, EveryIdHasBothLanguages) {
  const auto& table = LocalizedTextTable::table();
  // Together with the check that each id from 0 to 213 is present, the exact size proves that
  // there is no id outside that range.
  ASSERT_EQ(table.size(), 214u);
  for (int id = 0; id < 214; ++id) {
    ASSERT_EQ(table.count(id), 1u) << id;
    EXPECT_FALSE(LocalizedTextTable::lookup(table, id, 0).empty()) << id;
    EXPECT_FALSE(LocalizedTextTable::lookup(table, id, 1).empty()) << id;
    // Placeholders match between the languages, so one argument list fits both.
    auto count = [](const std::wstring& s, const std::wstring& p) {
      size_t n = 0;
      // The search resumes one character after a hit, not after the whole pattern. That gives the
      // same count here, since none of these patterns can overlap itself.
      for (size_t at = s.find(p); at != std::wstring::npos; at = s.find(p, at + 1)) ++n;
      return n;
    };
    for (const wchar_t* p : {L"%ls", L"%d", L"{HELP_LINK}", L"SETTING_LINK"}) {
      EXPECT_EQ(count(LocalizedTextTable::lookup(table, id, 0), p),
                count(LocalizedTextTable::lookup(table, id, 1), p))
          << id << " " << std::string(p, p + wcslen(p));
    }
  }
}

TEST_F(LocalizedTextTableTest, KnownTextsInBothLanguages) {
  struct Case {
    int id;
    const wchar_t* vi;
    const wchar_t* en;
  };
  const Case cases[] = {
      {0, L"Đang kết nối ...", L"Connecting ..."},
      {3, L"Orlix: Cuộc gọi thoại đến", L"Orlix: Incoming audio call"},
      {9, L"Kết thúc", L"Call ended"},
      {15, L"Trả lời", L"Accept"},
      {17, L"Trả lời thoại", L"Accept"},
      {24, L"Orlix không tìm thấy micro trên máy tính của bạn.\nVui lòng kiểm tra và thử lại.",
       L"Orlix cannot detect microphone on your computer.\nPlease check and retry."},
      {106, L" đã kết thúc cuộc gọi.", L" ended the call."},
      {111, L"ĐÃ HIỂU", L"OK"},
      {181, L" và %d người khác", L" and %d others"},
      {190, L"Thoát", L"Close"},
      {213, L"Bỏ ghim", L"Unpin partner"},
  };
  // text() takes no language, so it has to be selected before each lookup: id 181 must give the
  // Vietnamese words after setLanguage(0) and the English ones after setLanguage(1).
  for (const Case& c : cases) {
    LocalizedTextTable::setLanguage(0);
    EXPECT_EQ(LocalizedTextTable::text(c.id), c.vi) << c.id;
    LocalizedTextTable::setLanguage(1);
    EXPECT_EQ(LocalizedTextTable::text(c.id), c.en) << c.id;
  }
  LocalizedTextTable::setLanguage(0);
  // Ids 9, 21 and 93 must read the same in Vietnamese; the English texts are not compared here.
  EXPECT_EQ(LocalizedTextTable::text(21), LocalizedTextTable::text(93));
  EXPECT_EQ(LocalizedTextTable::text(9), LocalizedTextTable::text(21));
  // With a start position of 0, rfind can match only at the very beginning, so the result is 0 for
  // a text with this prefix and npos for any other.
  EXPECT_EQ(LocalizedTextTable::text(42).rfind(L"<img src=':/icon/resources/svg/", 0), 0u);
}

TEST_F(LocalizedTextTableTest, MissingIdGivesEmptyText) {
  // The neighbours on both sides of the valid range and one distant id. A missing id gives an
  // empty string, also when format() is handed an argument for it.
  for (int id : {-1, 214, 100000}) {
    EXPECT_TRUE(LocalizedTextTable::text(id).empty());
    EXPECT_TRUE(LocalizedTextTable::textFor("en", id).empty());
    EXPECT_TRUE(LocalizedTextTable::format(id, 3).empty());
  }
}

TEST_F(LocalizedTextTableTest, SetLanguageReportsOnlyAChange) {
  // SetUp() left the language at 0, so the first call is a change and its repetition is not.
  EXPECT_TRUE(LocalizedTextTable::setLanguage(1));
  EXPECT_FALSE(LocalizedTextTable::setLanguage(1));
  EXPECT_EQ(LocalizedTextTable::language(), 1);
  EXPECT_TRUE(LocalizedTextTable::setLanguage(0));
  EXPECT_EQ(LocalizedTextTable::language(), 0);
}

TEST_F(LocalizedTextTableTest, TextForMatchesTheCodeExactly) {
  LocalizedTextTable::setLanguage(1);
  EXPECT_EQ(LocalizedTextTable::textFor("vi", 110), L"Thông báo");
  EXPECT_EQ(LocalizedTextTable::textFor("en", 110), L"Notification");
  // Only an exact match counts: EN and en-US are not taken for en and fall back to Vietnamese,
  // even though the current language is English at this point.
  for (const char* code : {"EN", "en-US", "", "fr"}) {
    EXPECT_FALSE(LocalizedTextTable::textFor(code, 108).empty()) << code;
    EXPECT_EQ(LocalizedTextTable::textFor(code, 110), L"Thông báo") << code;
  }
  EXPECT_EQ(LocalizedTextTable::language(), 1) << "textFor leaves the language alone";
}

TEST_F(LocalizedTextTableTest, FormatsArguments) {
  EXPECT_EQ(LocalizedTextTable::format(181, 3), L" và 3 người khác");
  EXPECT_EQ(LocalizedTextTable::format(57, L"Minh Anh"),
            L"Minh Anh đã nhận một cuộc gọi khác.\nBạn có thể gọi lại sau ít phút nữa");
  LocalizedTextTable::setLanguage(1);
  EXPECT_EQ(LocalizedTextTable::format(181, 12), L" and 12 others");
  // Accents and an emoji in a name must come through the %ls placeholder unchanged.
  EXPECT_EQ(LocalizedTextTable::format(34, L"Ngọc 😀"), L"You and Ngọc 😀 turned mic off");
}

TEST_F(LocalizedTextTableTest, LongResultIsCutTo255Characters) {
  // The name alone is longer than the limit. Text 33 starts with its placeholder, so the 255
  // characters kept are all from the name and none of the words after it remain.
  std::wstring name(400, L'ư');
  std::wstring out = LocalizedTextTable::format(33, name.c_str());
  ASSERT_EQ(out.size(), 255u);
  EXPECT_EQ(out, name.substr(0, 255));
}

TEST_F(LocalizedTextTableTest, FormatNeverChangesTheLocale) {
  // Copied into a string, because a later setlocale() call may overwrite the buffer that the
  // returned pointer refers to.
  std::string before = std::setlocale(LC_ALL, nullptr);
  // The locale belongs to the whole process, so a format() that switched it even briefly would
  // disturb the other threads. Four threads with 500 calls each give such a switch a chance to
  // show as a wrong result, and the comparison after the joins catches a change left behind.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) {
        std::wstring s = LocalizedTextTable::format(181, i);
        if (s.find(std::to_wstring(i)) == std::wstring::npos) ADD_FAILURE() << i;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(before, std::setlocale(LC_ALL, nullptr));
}

TEST_F(LocalizedTextTableTest, HelpLinkIsTheHelpSiteFollowedByTheArticlesPath) {
  LocalizedTextTable::setLanguage(1);
  EXPECT_EQ(LocalizedTextTable::text(138),
            L"Microphone not found. <a href=https://help.orlix.invalid/help/article/"
            L"loi-khong-goi-duoc>See how to fix</a>");
  struct Case {
    const char* origin;
    const char* link;  // null: refused, the link stays
  } cases[] = {
      {"https://example.test", "https://example.test/help/article/loi-khong-goi-duoc"},
      {"http://help.example.test:8080/", "http://help.example.test:8080/help/article/loi-khong-goi-duoc"},
      {"HTTPS://Help.Example.Test", "https://help.example.test/help/article/loi-khong-goi-duoc"},
      {"ftp://example.test", nullptr},
      {"https://", nullptr},
      {"example.test", nullptr},
      {"https://example.test/other/path", nullptr},
      {"https://example.test?q=1", nullptr},
      {"https://user@example.test", nullptr},
      {"https://exa mple.test", nullptr},
      {"https://example.test\"><script>", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    // Each case starts from a known origin, so a refusal shows as a link still on before.test and
    // not on whatever an earlier case had set.
    ASSERT_TRUE(LocalizedTextTable::setHelpOrigin("https://before.test"));
    EXPECT_EQ(LocalizedTextTable::setHelpOrigin(c.origin), c.link != nullptr);
    const std::string link = c.link ? c.link : "https://before.test/help/article/loi-khong-goi-duoc";
    EXPECT_EQ(LocalizedTextTable::helpLink(), link);
    // Widening character by character is enough because these links are plain ASCII.
    const std::wstring wide(link.begin(), link.end());
    // The text is looked up after the origin changed, so the link has to be filled in at lookup
    // time and not once when the table is built.
    EXPECT_NE(LocalizedTextTable::text(153).find(L"href=" + wide + L">"), std::wstring::npos);
  }
  EXPECT_EQ(LocalizedTextTable::text(153).find(L"{HELP_LINK}"), std::wstring::npos);
  // Only the help placeholder is replaced; SETTING_LINK stays in the text as the target of its
  // link.
  EXPECT_NE(LocalizedTextTable::text(156).find(L"href=SETTING_LINK>"), std::wstring::npos);
  EXPECT_NE(LocalizedTextTable::text(156).find(L"style=\"color:#0068FF\""), std::wstring::npos);
}

TEST_F(LocalizedTextTableTest, PermissionTextsNameTheSettingsPath) {
  LocalizedTextTable::setLanguage(1);
  EXPECT_EQ(LocalizedTextTable::text(185),
            L"To make video call, you need to give Orlix permission to use camera<br><br>Please select <b>Orlix</b> in "
            L"<b>System Preferences \\ Security<br>& Privacy \\ Privacy \\ Camera.");
  EXPECT_EQ(LocalizedTextTable::text(186),
            L"To make call, you need to give Orlix permission to use mic<br><br>Please select <b>Orlix</b> in "
            L"<b>System Preferences \\ Security<br>& Privacy \\ Privacy \\ Microphone.</b>");
  EXPECT_EQ(LocalizedTextTable::text(187),
            L"To use share screen feature, you need to give Orlix permission to record screen,<br>instruction:<br><br>"
            L"Please select <b>Orlix</b> in <b>System Preferences \\ Security<br>& Privacy \\ Privacy \\ Screen "
            L"Recording.</b><br><br>Please try to <b>unselect then select again</b> if continue seeing this "
            L"notification.");
}

TEST_F(LocalizedTextTableTest, AFormattedNameIsNeverTakenForTheHelpLink) {
  LocalizedTextTable::setLanguage(1);
  // The help link must not be looked for in a text that already holds its arguments: a partner
  // whose name reads like the placeholder has to appear under exactly that name.
  EXPECT_EQ(LocalizedTextTable::format(34, L"{HELP_LINK}"), L"You and {HELP_LINK} turned mic off");
}

}  // namespace
