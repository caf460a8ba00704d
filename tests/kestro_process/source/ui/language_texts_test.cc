// The English wording of the screen-share texts a participant reads when presenting fails.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kestro_process/source/kestro_process/languagemanager.h"

namespace kestro_native {
namespace {

TEST(LanguageTextsTest, ScreenShareTextsInEnglish) {
  LanguageManager& lang = LanguageManager::instance();
  // The language belongs to the whole process, so it is remembered here and put back at the end
  // for the tests that follow.
  const int before = lang.language();
  lang.setLanguage(1);
  // The texts are UTF-16 literals because they hold typographic quotes, which then do not depend
  // on the source or execution character set. The comparison is exact, markup and entities
  // included.
  const std::vector<std::pair<int, std::u16string>> rows = {
      {179, u"Stop sharing screen"},
      {209, u"To present screen, you need to grant the <b>Screen Recording</b> permission for Kestro at <b>Privacy</b> setting.<br><br>Click on <b>\"Open Setting\"</b> button and do guideline steps when the dialog <b>\"Security & Privacy\"</b> displays.<br><br>1. &nbsp; Click on the “Lock” icon to unlock changes.<br>2. &nbsp; Click on the checkbox next to Kestro app.<br><p style=\"color:#72808e;font-size:160%;\">Note: If you cannot present screen after finishing guideline steps, please unmark and re-mark on the checkbox next to <b>Kestro</b> app at the <b>\"Screen Recording\"</b> section</p>"},
      {210, u"Open setting"},
      {211, u"Grant Screen Recording permission"},
  };
  // The failing key is printed, since the long rows are hard to tell apart in a failure message.
  for (const auto& [key, text] : rows) EXPECT_EQ(lang.getText(key), QString::fromStdU16String(text)) << key;
  lang.setLanguage(0);
  // rows.back() is the row of key 211, so both sides speak of the same text.
  EXPECT_NE(lang.getText(211), QString::fromStdU16String(rows.back().second)) << "Vietnamese has its own row";
  lang.setLanguage(before);
}

}  // namespace
}  // namespace kestro_native
